// Small helpers shared by the benchmark commands: clocks, peak memory, a
// scratch directory, dictionary-like random rows and the engine's file layout
// for the dictionary table.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "jet/database.h"

extern "C" char** environ;

namespace bench {

inline double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs `fn` `runs` times and returns the shortest wall time in seconds.
inline double BestOf(int runs, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    double t0 = Now();
    fn();
    best = std::min(best, Now() - t0);
  }
  return best;
}

// A value of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 if unavailable.
inline long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return 0;
}

// Peak resident memory of the process so far, in MB (getrusage as fallback).
inline double PeakRssMb() {
  long kb = StatusKb("VmHWM");
  if (kb == 0) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    kb = ru.ru_maxrss;
  }
  return double(kb) / 1024.0;
}

inline double RssMb() { return double(StatusKb("VmRSS")) / 1024.0; }

// Resets the peak to the current resident size, so each phase can report its
// own peak. Returns false where the kernel does not allow it; the figures are
// then the peak of the whole process so far.
inline bool ResetPeakRss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// Runs `argv` (its program first) in a process of its own and returns what
// it wrote to standard output; nullopt unless it ran and exited with 0. The
// benchmarks that measure a whole process's peak memory run themselves so.
inline std::optional<std::string> RunCapturingOutput(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// A fresh directory under the system's temporary directory, removed with the
// object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "verdalune-bench-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = buf.data();
  }
  ~ScratchDir() {
    if (keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool keep_ = false;
};

// The dictionary table: Key, Link, Names.
inline jet::TableSpec DictionarySpec() {
  jet::TableSpec layout;
  layout.name = "aromatherapy";
  layout.columns = {{.name = "Key", .type = jet::ColumnType::kText, .length = 255},
                  {.name = "Link", .type = jet::ColumnType::kText, .length = 255},
                  {.name = "Names", .type = jet::ColumnType::kText, .length = 50}};
  return layout;
}

// Dictionary-like rows: keys of 10-30 characters (words, sometimes with a
// space or an accented letter), links of 40-80 characters into the wiki,
// Names Null or "astro". Deterministic for a seed.
class RowMaker {
 public:
  explicit RowMaker(uint64_t seed) : rng_(seed) {}

  std::string Key() {
    size_t len = Uniform(10, 30);
    std::string s;
    while (s.size() < len) {
      if (!s.empty()) s += Uniform(0, 5) == 0 ? ' ' : '-';
      s += Word(Uniform(3, 9));
    }
    s.resize(len);
    if (s.back() == ' ' || s.back() == '-') s.back() = 'a';
    s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    if (Uniform(0, 19) == 0) s += "\xC3\xA9";  // e acute: not every key is ASCII
    return s;
  }

  // A link with a unique tail (`serial`), so links are distinct unless asked.
  std::string Link(uint64_t serial) {
    std::string s = "https://en.wikipedia.org/wiki/";
    size_t len = Uniform(40, 80);
    std::string tail(1, '_');
    tail += std::to_string(serial);
    while (s.size() + tail.size() < len) {
      if (s.size() > 30) s += '_';
      std::string w = Word(Uniform(3, 10));
      w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
      s += w;
    }
    s.resize(std::max(len, tail.size() + 31) - tail.size());
    return s + tail;
  }

  bool Astro() { return Uniform(0, 4) == 0; }

  size_t Uniform(size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng_); }
  double Real() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

 private:
  std::string Word(size_t len) {
    static const char kLetters[] = "etaoinshrdlucmfwypvbgkqjxz";
    std::string w;
    for (size_t i = 0; i < len; ++i) {
      // Skewed towards common letters, like real words.
      size_t r = Uniform(0, 25);
      w += kLetters[(r * r) / 26];
    }
    return w;
  }

  std::mt19937_64 rng_;
};

inline void SetText(jet::Value& v, const std::string& s) {
  v.null = false;
  v.bytes = s;
}

inline void SetNull(jet::Value& v) {
  v.null = true;
  v.bytes.clear();
}

// Writes a dictionary of `terms` rows made by RowMaker(seed), in one
// transaction, protected with `password`.
inline void WriteTermsFile(const std::string& path, size_t terms, const std::string& password, uint64_t seed = 1) {
  jet::Database::Create(path, {.version = jet::Version::kJet4, .password = password}, {DictionarySpec()});
  auto db = jet::Database::Open(path, {.password = password, .writable = true});
  auto table = db->OpenTable("aromatherapy");
  RowMaker maker(seed);
  jet::Row row(3);
  db->Begin();
  for (size_t i = 0; i < terms; ++i) {
    SetText(row[0], maker.Key());
    SetText(row[1], maker.Link(i));
    if (maker.Astro()) {
      SetText(row[2], "astro");
    } else {
      SetNull(row[2]);
    }
    table->Append(row);
  }
  db->Commit();
}

inline void Print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The options of a benchmark over a CachedDictionary: --rows N, --runs N,
// --rebuild, and one of its own that takes a value (`extra`, such as
// "--tool"; its value goes to *extra_value). Anything else prints the usage
// line (`usage`, after the program's name) and returns false.
struct CachedDictionaryOptions {
  uint64_t rows = 1000000;
  int runs = 3;
  bool rebuild = false;
};
inline bool ParseCachedDictionaryOptions(int argc, char** argv, const char* extra, std::string* extra_value,
                                         const char* usage, CachedDictionaryOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      options->rows = std::stoull(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      options->runs = std::max(1, std::stoi(argv[++i]));
    } else if (a == extra && i + 1 < argc) {
      *extra_value = argv[++i];
    } else if (a == "--rebuild") {
      options->rebuild = true;
    } else {
      std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
      return false;
    }
  }
  return true;
}

// A dictionary of `rows` RowMaker rows kept in the temporary directory under
// verdalune-bench-cache/ between runs (`name` tells the benchmarks' files
// apart); written again when missing, not of that size, or when `rebuild`.
// Returns its path.
inline std::string CachedDictionary(const std::string& name, uint64_t rows, const std::string& password,
                                    bool rebuild, uint64_t seed = 20240601) {
  // Bump when the generated rows or the table layout change.
  constexpr int kLayoutVersion = 1;
  const auto dir = std::filesystem::temp_directory_path() / "verdalune-bench-cache";
  std::filesystem::create_directories(dir);
  const std::string path =
      (dir / (name + "-v" + std::to_string(kLayoutVersion) + "-" + std::to_string(rows) + ".mdb")).string();
  bool usable = false;
  try {
    usable = !rebuild && std::filesystem::exists(path) &&
             jet::Database::Open(path, {.password = password})->OpenTable("aromatherapy")->row_count() == rows;
  } catch (const std::exception&) {
  }
  if (usable) {
    Print("using cached %s (--rebuild to write it again)\n", path.c_str());
    return path;
  }
  const std::string part = path + ".part";
  std::filesystem::remove(part);
  const double t0 = Now();
  WriteTermsFile(part, rows, password, seed);
  std::filesystem::rename(part, path);
  const double t = Now() - t0;
  Print("built %s: %llu rows in %.2f s (%.0f rows/s appended in one transaction), %.1f MB\n", path.c_str(),
        (unsigned long long)rows, t, double(rows) / t, double(std::filesystem::file_size(path)) / (1024.0 * 1024.0));
  return path;
}

inline void Print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void Print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

}  // namespace bench
