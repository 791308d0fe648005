// Helpers shared by the engine tests that write: the corpus, scratch
// directories, running the mdbtools programs and reading what they print.
//
// Header-only, so each test file that needs it simply includes it.
#pragma once

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>  // mkdtemp
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "csv.h"
#include "jet/database.h"

#include "jet/check.h"
#include "jet/testing/fault_env.h"

namespace testutil {

namespace fs = std::filesystem;

#ifdef VERDALUNE_CORPUS_DIR
inline const fs::path kCorpusDir = VERDALUNE_CORPUS_DIR;
#else
inline const fs::path kCorpusDir;
#endif

inline jet::OpenOptions Writable(jet::Env* env = nullptr) {
  jet::OpenOptions o;
  o.writable = true;
  o.env = env;
  return o;
}

inline bool HaveCorpus() { return !kCorpusDir.empty() && fs::exists(kCorpusDir / "manifest.tsv"); }
inline fs::path CorpusFile(const std::string& rel) { return kCorpusDir / rel; }

// A fresh directory in the system's temporary folder ($TMPDIR, or /tmp, on
// POSIX systems), removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    const fs::path base = fs::temp_directory_path();
#if defined(_WIN32)
    // No mkdtemp: a random name, made only if it is not taken.
    std::random_device random;
    for (;;) {
      path_ = base / ("verdalune-test-" + std::to_string(random()));
      if (fs::create_directory(path_)) break;
    }
#else
    std::string pattern = (base / "verdalune-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A file that reads as zeros without end, and one that every write to
// fails as on a full disk; "" where the system has none (Windows).
#if defined(_WIN32)
inline std::string EndlessFile() { return ""; }
inline std::string DiskFullFile() { return ""; }
#else
inline std::string EndlessFile() { return "/dev/zero"; }
inline std::string DiskFullFile() { return fs::exists("/dev/full") ? "/dev/full" : ""; }
#endif

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows of a tab-separated file (the corpus manifests), its header line
// left out.
inline std::vector<std::vector<std::string>> ReadTsv(const fs::path& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A descriptor every write to fails: the full device where the system has
// one (ENOSPC), else the null device opened read-only. -1 when it cannot be
// opened.
inline int OpenUnwritable() {
#if defined(_WIN32)
  return ::_open("NUL", _O_RDONLY | _O_BINARY);
#else
  return ::open("/dev/full", O_WRONLY);
#endif
}

// Copies the bytes only: the copy is writable whatever the source's mode.
inline void CopyFile(const fs::path& from, const fs::path& to) { WriteBytes(to, ReadBytes(from)); }

// Copies a corpus file into `dir` and returns the copy's path.
inline std::string CopyCorpusFile(const TempDir& dir, const std::string& rel) {
  std::string to = dir.File(fs::path(rel).filename().string());
  CopyFile(CorpusFile(rel), to);
  return to;
}

struct CommandResult {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up in PATH) without a shell and collects its output.
// mdbtools gets the environment its expected files were made in.
#if defined(_WIN32)
// The other readers (mdbtools, Node.js) are not run on Windows: the tests
// that need them skip.
inline CommandResult RunCommand(const std::vector<std::string>&) { return {127, "", "not run on Windows"}; }
#else
inline CommandResult RunCommand(const std::vector<std::string>& argv) {
  // env(1) looks the program up and sets its environment.
  std::vector<std::string> command = {"/usr/bin/env", "-u", "MDBICONV", "-u", "MDB_JET3_CHARSET", "LC_ALL=C.UTF-8"};
  command.insert(command.end(), argv.begin(), argv.end());
  const TempDir scratch;
  ChildStreams streams;
  streams.error = scratch.File("err");
  CommandResult r;
  {
    ChildProcess child(command, streams);
    r.out = child.Read();
    const ChildProcess::Exit exit = child.Wait();
    if (!exit.killed) r.exit_code = exit.code;
  }
  r.err = ReadBytes(streams.error);
  return r;
}
#endif

inline bool HaveProgram(const std::string& name) {
  return RunCommand({"sh", "-c", "command -v " + name}).exit_code == 0;
}

inline bool HaveMdbTools() {
  static const bool have = HaveProgram("mdb-export") && HaveProgram("mdb-count");
  return have;
}

// Records of a CSV file, with whether each field was quoted.
struct Csv {
  std::vector<std::vector<std::string>> records;
  std::vector<std::vector<bool>> quoted;
};

inline Csv ParseCsv(std::string_view text) {
  Csv c;
  c.records = csv::Parse(text, &c.quoted);
  return c;
}

// What mdb-export prints for a table, with the options the corpus's expected
// files were made with. Fails the test when mdb-export fails.
// `binary` is how binary and OLE values come out: "strip" (the expected
// files' choice) or "hex".
inline Csv MdbExport(const std::string& path, const std::string& table, const std::string& binary = "strip") {
  CommandResult r = RunCommand({"mdb-export", "-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S", "-b", binary,
                                path, table});
  EXPECT_EQ(r.exit_code, 0) << "mdb-export " << table << ": " << r.err;
  return ParseCsv(r.out);
}

// The corpus's expected export of a table (the rows a copy starts with).
inline Csv ExpectedExport(const std::string& rel, const std::string& table) {
  return ParseCsv(ReadBytes(kCorpusDir / "expected" / rel / (table + ".csv")));
}

// mdb-count's row count; -1 when it fails.
inline long MdbCount(const std::string& path, const std::string& table) {
  CommandResult r = RunCommand({"mdb-count", path, table});
  if (r.exit_code != 0) {
    ADD_FAILURE() << "mdb-count " << table << ": " << r.err;
    return -1;
  }
  return std::stol(r.out);
}

inline std::vector<jet::Row> ScanAll(jet::Table& table) {
  std::vector<jet::Row> rows;
  jet::Cursor cursor = table.Scan();
  for (jet::Row row; cursor.Next(&row);) rows.push_back(row);
  return rows;
}

// Runs the engine's whole-file check on the database at `path` and fails the
// test for every problem it reports.
inline void ExpectConsistent(const std::string& path, jet::Env* env = nullptr) {
  jet::OpenOptions options;
  options.env = env;
  const std::vector<std::string> problems = jet::CheckDatabase(path, options);
  for (size_t i = 0; i < problems.size() && i < 10; ++i) ADD_FAILURE() << "check: " << problems[i];
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems in " << path;
}

// An Env on which a writer's commit dies at its `k`-th page write to
// `path`, every later step failing too (its undo among them): what a writer
// killed mid-commit leaves, a journal and a half-written file.
struct DyingWriter {
  DyingWriter(jet::Env* base, std::string path, int k) : env(base) {
    env.OnStep([this, path = std::move(path), k](const jet::FaultEnv::Step& step) {
      if (!dead && step.op == jet::FaultEnv::Op::kWrite && step.path == path && ++writes == k) dead = true;
      if (dead) throw jet::Error(jet::ErrorKind::kIOError, "the writer died");
    });
  }
  jet::FaultEnv env;
  bool dead = false;
  int writes = 0;
};

}  // namespace testutil
