// libFuzzer target: arbitrary bytes through the whole-file consistency check
// (`verdalune-dict check`), which also walks every index tree and rebuilds
// index keys from rows: code a plain scan never reaches.
//
// CheckDatabase promises to report problems, never to throw, whatever the
// file holds; an exception escaping it is a bug, as are crashes, sanitizer
// reports, leaks, hangs and oversized allocations.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "jet/check.h"
#include "jet/error.h"
#include "jet/header.h"
#include "jet/testing/mem_env.h"

namespace {

constexpr char kPath[] = "fuzz.mdb";

volatile size_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jet::MemEnv env;
  env.WriteAll(kPath, std::string_view(reinterpret_cast<const char*>(data), size));
  jet::OpenOptions options;
  options.env = &env;
  try {
    options.password = jet::DecodeHeader(data, size).password;  // get past a password
  } catch (const jet::Error&) {
  }
  std::vector<std::string> problems;
  try {
    problems = jet::CheckDatabase(kPath, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check_fuzz: CheckDatabase threw: %s\n", e.what());
    std::abort();
  }
  size_t work = 0;
  for (const std::string& p : problems) work += p.size();
  g_sink = work;
  return 0;
}
