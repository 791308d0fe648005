// libFuzzer target: arbitrary bytes as an update file, merged into a small
// sound dictionary the way File > Update does it (ImportUpdate), both files in
// memory.
//
// The data layer opens both with the password the input's header stores (the
// dictionary has none, so it opens with any). Whatever the update file holds,
// the import must answer with a report, never throw or crash; and the
// dictionary must come out sound, holding its own rows and exactly the ones
// the report says were appended.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "dictionary_file.h"
#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/header.h"
#include "jet/testing/mem_env.h"
#include "modDB.h"
#include "update_import.h"

namespace {

constexpr char kUpdatePath[] = "update.mdb";
constexpr char kLocalPath[] = "aroma.dll";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "import_fuzz: %s\n", what.c_str());
  std::abort();
}

std::string StoredPassword(const uint8_t* data, size_t size) {
  try {
    return jet::DecodeHeader(data, size).password;
  } catch (const jet::Error&) {
    return {};
  }
}

// The dictionary every input is merged into, made once: two terms, one of
// them with a Link the sample update file holds too.
const std::string& LocalDictionary() {
  static const std::string bytes = [] {
    jet::MemEnv env;
    jet::Database::Create(kLocalPath, {.version = jet::Version::kJet4, .env = &env},
                          {verdalune::dictionary::Layout()});
    auto db = jet::Database::Open(kLocalPath, {.writable = true, .env = &env});
    auto table = db->OpenTable(verdalune::dictionary::kTable);
    for (const char* link : {"https://en.wikipedia.org/wiki/Lavender_oil", "https://example.org/basil"}) {
      jet::Row row(3);
      row[0] = jet::BytesValue("term");
      row[1] = jet::BytesValue(link);
      table->Append(row);
    }
    db.reset();
    return env.ReadAll(kLocalPath);
  }();
  return bytes;
}

uint32_t LocalRows(jet::MemEnv& env) {
  return jet::Database::Open(kLocalPath, {.env = &env})->OpenTable(verdalune::dictionary::kTable)->row_count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jet::MemEnv env;
  env.WriteAll(kUpdatePath, std::string_view(reinterpret_cast<const char*>(data), size));
  env.WriteAll(kLocalPath, LocalDictionary());
  modDB::DatabaseEnv() = &env;
  modDB::DatabasePassword() = StoredPassword(data, size);
  const uint32_t before = LocalRows(env);

  const verdalune::ImportReport report = verdalune::ImportUpdate(kUpdatePath, kLocalPath);
  if (report.status == verdalune::ImportStatus::kLocalUnusable) Fail("the sound dictionary was unusable: " + report.detail);
  if (report.appended != report.appended_records.size()) Fail("the report miscounts the appended records");
  if (report.appended + report.known + report.skipped > report.update_records)
    Fail("the report counts more records than the update file holds");

  const std::vector<std::string> problems = jet::CheckDatabase(kLocalPath, {.env = &env});
  if (!problems.empty()) Fail("the dictionary is no longer sound: " + problems[0]);
  if (LocalRows(env) != before + report.appended) Fail("the dictionary holds other rows than the report says");
  modDB::DatabaseEnv() = nullptr;
  return 0;
}
