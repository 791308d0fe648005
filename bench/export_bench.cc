// export_bench: how fast `verdalune-dict export` writes a whole dictionary as
// CSV, against the engine's plain scan of the same file (what the export has
// to format) and against mdbtools' mdb-export of the same table.
//
//   export_bench [--rows N] [--runs N] [--rebuild] [--tool PATH]
//
// The dictionary (1,000,000 rows by default) is written by our engine once and
// kept in <temp>/verdalune-bench-cache/ for later runs (--rebuild writes it
// again). The export and mdb-export run as processes with their output going
// to /dev/null; the scan runs in this process, opening the file as the tool
// does. The three take turns; every figure is the best of --runs turns (5).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "bench_util.h"
#include "modDB.h"

namespace {

// Runs `argv` with standard output to `out`; returns its exit status (-1 when
// it did not exit normally).
int Run(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The engine's plain scan, the way the export reads: open, every row with
// all its columns decoded, handed out as views.
uint64_t Scan(const std::string& path) {
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  jet::Cursor cursor = db->OpenTable("aromatherapy")->Scan();
  uint64_t rows = 0;
  for (jet::RowView row; cursor.Next(&row);) ++rows;
  return rows;
}

bool HaveMdbExport() { return Run({"sh", "-c", "command -v mdb-export"}, "/dev/null") == 0; }

}  // namespace

int main(int argc, char** argv) {
#ifdef VERDALUNE_TOOL
  std::string tool = VERDALUNE_TOOL;
#else
  std::string tool = "verdalune-dict";
#endif
  bench::CachedDictionaryOptions options;
  options.runs = 5;
  if (!bench::ParseCachedDictionaryOptions(argc, argv, "--tool", &tool,
                                           "[--rows N] [--runs N] [--rebuild] [--tool PATH]", &options))
    return 2;
  const uint64_t rows = options.rows;
  const int runs = options.runs;
  const bool rebuild = options.rebuild;

  try {
    const std::string path = bench::CachedDictionary("export", rows, modDB::DatabasePassword(), rebuild);
    const std::vector<std::string> ours = {tool, "export", path, "aromatherapy"};
    const std::vector<std::string> theirs = {"mdb-export", path, "aromatherapy"};
    const bool peer = HaveMdbExport();

    // Once into a file, to check that the export is whole: a header and one
    // record per row. This also brings the file into the page cache.
    bench::ScratchDir scratch;
    const std::string csv = scratch.File("export.csv");
    if (Run(ours, csv) != 0) throw std::runtime_error("the export failed: " + tool);
    std::ifstream in(csv, std::ios::binary);
    uint64_t records = 0;
    for (std::string line; std::getline(in, line);) records += line.ends_with('\r');
    const uint64_t csv_bytes = std::filesystem::file_size(csv);
    if (records != rows + 1) throw std::runtime_error("the export holds " + std::to_string(records) + " records");
    std::filesystem::remove(csv);
    bench::Print("file: %.1f MB; CSV: %.1f MB; best of %d turns each\n\n",
                 double(std::filesystem::file_size(path)) / 1048576.0, double(csv_bytes) / 1048576.0, runs);

    double export_s = 1e300, scan_s = 1e300, peer_s = 1e300;
    for (int r = 0; r < runs; ++r) {
      export_s = std::min(export_s, bench::BestOf(1, [&] {
                            if (Run(ours, "/dev/null") != 0) throw std::runtime_error("the export failed");
                          }));
      scan_s = std::min(scan_s, bench::BestOf(1, [&] {
                          if (Scan(path) != rows) throw std::runtime_error("the scan found another row count");
                        }));
      if (peer)
        peer_s = std::min(peer_s, bench::BestOf(1, [&] {
                            if (Run(theirs, "/dev/null") != 0) throw std::runtime_error("mdb-export failed");
                          }));
    }
    const double mrows = double(rows) / 1e6;
    bench::Print("%-40s %8.1f ms  %6.2f M rows/s  %6.0f MB/s of CSV\n", "ours: verdalune-dict export > /dev/null",
                 export_s * 1e3, mrows / export_s, double(csv_bytes) / 1048576.0 / export_s);
    bench::Print("%-40s %8.1f ms  %6.2f M rows/s\n", "engine: open + Scan + Next(RowView), all", scan_s * 1e3,
                 mrows / scan_s);
    if (peer) {
      bench::Print("%-40s %8.1f ms  %6.2f M rows/s\n", "mdb-export > /dev/null", peer_s * 1e3, mrows / peer_s);
    } else {
      bench::Print("mdb-export: not installed\n");
    }
    const double ratio = export_s / scan_s;
    bench::Print("\n%-40s %8.2fx  goal <= 3x %s\n", "export time / scan time", ratio, ratio <= 3 ? "met" : "MISSED");
    if (peer)
      bench::Print("%-40s %8.2fx  goal >= 5x %s\n", "export vs mdb-export (speed)", peer_s / export_s,
                   peer_s / export_s >= 5 ? "met" : "MISSED");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    return 2;
  }
}
