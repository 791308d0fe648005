// memory_bench: the peak resident memory of the largest transactions the
// program runs, each in a fresh process, beside a floor: a fresh process of
// the same program streaming the same file's bytes.
//
//   memory_bench [--rows N] [--append-mb N] [--indexed-rows N] [--runs N] [--keep]
//
// - create: a new dictionary of --rows (4,000,000) rows made as
//   `verdalune-dict create` makes one (CreateAndFill, every row appended in
//   one transaction), each row made as it is appended and none kept.
//   Goal: at most 100 MB.
// - append: --append-mb (1,100) MB of memos, as stored, appended to a table
//   in one transaction. Goal: at most 100 MB, as for create (a transaction holds
//   64 MB of pages at most).
// - indexed: --indexed-rows (1,000,000) dictionary rows appended in one
//   transaction to a table with a unique index on Key and one on Link.
//   Goal: at most 100 MB.
// - floor: the file each case wrote, copied a megabyte at a time to a new
//   file and synced, in a process of its own, in turns with the case.
// Each figure is the least of --runs (1) runs; --keep leaves the files
// behind for a look. The update import, the third
// large transaction, is import_bench --rows 4000000.
//
//   memory_bench --create FILE ROWS | --append FILE MB | --indexed FILE ROWS | --copy FROM TO
//
// is one case alone, as the fresh process runs it: it prints the seconds and
// the peak resident memory.
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "bench_util.h"
#include "jet/create.h"

namespace {

// The dictionary table with a unique index on Key and one on Link.
jet::TableSpec IndexedSpec() {
  jet::TableSpec layout = bench::DictionarySpec();
  layout.indexes = {{.name = "Key", .columns = {"Key"}, .unique = true}, {.name = "Link", .columns = {"Link"}}};
  return layout;
}

jet::TableSpec MemoSpec() {
  jet::TableSpec layout;
  layout.name = "notes";
  layout.columns = {{.name = "Key", .type = jet::ColumnType::kText, .length = 255},
                    {.name = "Notes", .type = jet::ColumnType::kMemo}};
  return layout;
}

int Create(const std::string& path, size_t rows) {
  const double t0 = bench::Now();
  jet::CreateAndFill(path, {}, {bench::DictionarySpec()}, [&](jet::Database& db) {
    auto table = db.OpenTable("aromatherapy");
    bench::RowMaker maker(11);
    jet::Row row(3);
    db.Begin();
    for (size_t i = 0; i < rows; ++i) {
      bench::SetText(row[0], maker.Key());
      bench::SetText(row[1], maker.Link(i));
      if (maker.Astro()) {
        bench::SetText(row[2], "astro");
      } else {
        bench::SetNull(row[2]);
      }
      table->Append(row);
    }
    db.Commit();
  });
  std::printf("%.6f %.1f\n", bench::Now() - t0, bench::PeakRssMb());
  return 0;
}

// Dictionary rows, unique keys, into a table with two indexes.
int AppendIndexed(const std::string& path, size_t rows) {
  const double t0 = bench::Now();
  jet::OpenOptions options;
  options.writable = true;
  auto db = jet::Database::Open(path, options);
  auto table = db->OpenTable("aromatherapy");
  bench::RowMaker maker(13);
  jet::Row row(3);
  db->Begin();
  for (size_t i = 0; i < rows; ++i) {
    bench::SetText(row[0], maker.Key() + " " + std::to_string(i));
    bench::SetText(row[1], maker.Link(i));
    bench::SetNull(row[2]);
    table->Append(row);
  }
  db->Commit();
  std::printf("%.6f %.1f\n", bench::Now() - t0, bench::PeakRssMb());
  return 0;
}

// Memos of `megabytes` MB in all, as stored: two bytes a character.
int Append(const std::string& path, size_t megabytes) {
  const double t0 = bench::Now();
  jet::OpenOptions options;
  options.writable = true;
  auto db = jet::Database::Open(path, options);
  auto table = db->OpenTable("notes");
  constexpr size_t kMemo = 60000;
  jet::Row row(2);
  db->Begin();
  for (size_t i = 0; 2 * i * kMemo < megabytes << 20; ++i) {
    bench::SetText(row[0], "note " + std::to_string(i));
    bench::SetText(row[1], std::string(kMemo - 8, char('a' + i % 26)) + std::to_string(10000000 + i));
    table->Append(row);
  }
  db->Commit();
  std::printf("%.6f %.1f\n", bench::Now() - t0, bench::PeakRssMb());
  return 0;
}

int Copy(const std::string& from, const std::string& to) {
  const double t0 = bench::Now();
  const int in = open(from.c_str(), O_RDONLY);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (in < 0 || out < 0) return 1;
  std::vector<char> buf(1 << 20);
  for (ssize_t n; (n = read(in, buf.data(), buf.size())) > 0;) {
    if (write(out, buf.data(), size_t(n)) != n) return 1;
  }
  if (fsync(out) != 0) return 1;
  close(in);
  close(out);
  std::printf("%.6f %.1f\n", bench::Now() - t0, bench::PeakRssMb());
  return 0;
}

struct Run {
  bool ok = false;
  double seconds = 0, peak_mb = 0;
};

// Runs this program with `args` in a fresh process and reads what it printed.
Run RunChild(const std::vector<std::string>& args) {
  std::vector<std::string> all = {std::filesystem::read_symlink("/proc/self/exe").string()};
  all.insert(all.end(), args.begin(), args.end());
  Run run;
  const std::optional<std::string> text = bench::RunCapturingOutput(all);
  run.ok = text && std::sscanf(text->c_str(), "%lf %lf", &run.seconds, &run.peak_mb) == 2;
  return run;
}

// One case against its floor, in turns; `prepare` makes the case's file
// anew before each run. Returns whether every run worked and the goal held.
bool Measure(const char* what, const bench::ScratchDir& dir, int runs, const std::function<void()>& prepare,
             const std::vector<std::string>& args, const std::string& file, double goal_mb, const char* goal) {
  Run best{.ok = true, .seconds = 1e300, .peak_mb = 1e300}, floor = best;
  const std::string copy = dir.File("copy.mdb");
  double file_mb = 0;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const Run r = RunChild(args);
    std::filesystem::remove(copy);
    const Run f = RunChild({"--copy", file, copy});
    if (!r.ok || !f.ok) {
      std::fprintf(stderr, "memory_bench: %s: a run failed\n", what);
      return false;
    }
    file_mb = double(std::filesystem::file_size(file)) / (1 << 20);
    best = {true, std::min(best.seconds, r.seconds), std::min(best.peak_mb, r.peak_mb)};
    floor = {true, std::min(floor.seconds, f.seconds), std::min(floor.peak_mb, f.peak_mb)};
  }
  const bool met = best.peak_mb <= goal_mb;
  bench::Print("%-44s %8.0f MB peak RSS  %7.2f s   %.0f MB file\n", what, best.peak_mb, best.seconds, file_mb);
  bench::Print("%-44s %8.0f MB peak RSS  %7.2f s   the same bytes streamed\n", "  floor: copying the file it wrote",
               floor.peak_mb, floor.seconds);
  bench::Print("%-44s %8.0f MB           %.1fx the floor; goal %s  %s\n\n", "  above the floor",
               best.peak_mb - floor.peak_mb, best.peak_mb / floor.peak_mb, goal, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  size_t rows = 4000000, append_mb = 1100, indexed_rows = 1000000;
  int runs = 1;
  bool keep = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--create" && argc == 4) return Create(argv[2], std::stoul(argv[3]));
      if (a == "--append" && argc == 4) return Append(argv[2], std::stoul(argv[3]));
      if (a == "--copy" && argc == 4) return Copy(argv[2], argv[3]);
      if (a == "--indexed" && argc == 4) return AppendIndexed(argv[2], std::stoul(argv[3]));
      if (a == "--rows" && i + 1 < argc) {
        rows = std::stoul(argv[++i]);
      } else if (a == "--indexed-rows" && i + 1 < argc) {
        indexed_rows = std::stoul(argv[++i]);
      } else if (a == "--append-mb" && i + 1 < argc) {
        append_mb = std::stoul(argv[++i]);
      } else if (a == "--runs" && i + 1 < argc) {
        runs = std::max(1, std::stoi(argv[++i]));
      } else if (a == "--keep") {
        keep = true;
      } else {
        std::fprintf(stderr, "usage: %s [--rows N] [--append-mb N] [--indexed-rows N] [--runs N] [--keep]\n", argv[0]);
        return 2;
      }
    }
    bench::ScratchDir dir;
    if (keep) dir.Keep();
    bench::Print("files in a fresh directory under %s; each figure the least of %d run(s), each in a fresh "
                 "process\n\n",
                 std::filesystem::temp_directory_path().c_str(), runs);
    const std::string created = dir.File("created.mdb"), appended = dir.File("appended.mdb");
    bool ok = Measure(("create, " + std::to_string(rows) + " rows in one transaction").c_str(), dir, runs,
                      [&] { std::filesystem::remove(created); }, {"--create", created, std::to_string(rows)}, created,
                      100, "<= 100 MB");
    ok = Measure(("append, " + std::to_string(append_mb) + " MB of memos in one transaction").c_str(), dir, runs,
                 [&] {
                   std::filesystem::remove(appended);
                   jet::Database::Create(appended, {}, {MemoSpec()});
                 },
                 {"--append", appended, std::to_string(append_mb)}, appended, 100, "<= 100 MB") &&
         ok;
    const std::string indexed = dir.File("indexed.mdb");
    ok = Measure(("append, " + std::to_string(indexed_rows) + " rows to a table with two indexes").c_str(), dir, runs,
                 [&] {
                   std::filesystem::remove(indexed);
                   jet::Database::Create(indexed, {}, {IndexedSpec()});
                 },
                 {"--indexed", indexed, std::to_string(indexed_rows)}, indexed, 100, "<= 100 MB") &&
         ok;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memory_bench: %s\n", e.what());
    return 2;
  }
}
