// append_bench: rows appended per second in one transaction, to a table
// without indexes and to one with an integer primary key and a text index; and
// what one durable single-row append costs next to one fsync of the same file.
//
//   append_bench [--rows N] [--indexed-rows N] [--singles N] [--base N] [--runs N] [--only a|b|c]
//
// The single-row appends go to a table that already holds --base rows (32,767,
// a dictionary's size). Every file is written by our engine in a fresh temporary directory. The
// transaction figures are the best of --runs (3) runs and include the commit.
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "bench_util.h"
#include "jet/check.h"
#include "modDB.h"

namespace {

constexpr uint64_t kSeed = 7;

jet::TableSpec IndexedSpec() {
  jet::TableSpec layout;
  layout.name = "aromatherapy";
  layout.columns = {{.name = "ID", .type = jet::ColumnType::kLong},
                  {.name = "Key", .type = jet::ColumnType::kText, .length = 255},
                  {.name = "Link", .type = jet::ColumnType::kText, .length = 255},
                  {.name = "Names", .type = jet::ColumnType::kText, .length = 50}};
  layout.indexes = {{.name = "PrimaryKey", .columns = {"ID"}, .primary_key = true, .unique = true},
                  {.name = "Key", .columns = {"Key"}}};
  return layout;
}

// Rows made before the clock starts, so only the engine is timed.
std::vector<jet::Row> MakeRows(size_t n, bool with_id) {
  bench::RowMaker maker(kSeed);
  std::vector<jet::Row> rows(n);
  for (size_t i = 0; i < n; ++i) {
    jet::Row& r = rows[i];
    r.resize(with_id ? 4 : 3);
    size_t c = 0;
    if (with_id) {
      // Primary key values in a shuffled order: an import does not arrive sorted.
      r[c].null = false;
      r[c].integer = int64_t((i * 2654435761u) % 1000000007u);
      ++c;
    }
    bench::SetText(r[c++], maker.Key());
    bench::SetText(r[c++], maker.Link(i));
    if (maker.Astro()) {
      bench::SetText(r[c], "astro");
    } else {
      bench::SetNull(r[c]);
    }
  }
  return rows;
}

struct TxResult {
  double append_s = 0;  // Begin through the last Append
  double commit_s = 0;
  double total() const { return append_s + commit_s; }
};

TxResult AppendInOneTransaction(const std::string& path, const jet::TableSpec& layout, std::vector<jet::Row>& rows) {
  std::filesystem::remove(path);
  jet::Database::Create(path, {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()}, {layout});
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword(), .writable = true});
  auto table = db->OpenTable(layout.name);
  TxResult r;
  double t0 = bench::Now();
  db->Begin();
  for (jet::Row& row : rows) table->Append(row);
  double t1 = bench::Now();
  db->Commit();
  r.append_s = t1 - t0;
  r.commit_s = bench::Now() - t1;
  if (table->row_count() != rows.size()) throw std::runtime_error("row count after the commit is wrong");
  return r;
}

TxResult Best(int runs, const std::function<TxResult()>& fn) {
  TxResult best;
  for (int i = 0; i < runs; ++i) {
    TxResult r = fn();
    if (i == 0 || r.total() < best.total()) best = r;
  }
  return best;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The whole-file check on what a run wrote, outside the timing.
void CheckWritten(const std::string& path) {
  std::vector<std::string> problems = jet::CheckDatabase(path, {.password = modDB::DatabasePassword()});
  bench::Print("    whole-file check of the file written: %s\n", problems.empty() ? "passed" : problems.front().c_str());
  if (!problems.empty()) throw std::runtime_error("the written file fails the check");
}

void Report(const char* what, size_t n, const TxResult& r, double target) {
  double rate = double(n) / r.total();
  bench::Print("%-40s %8zu rows  %7.3f s (appends %.3f s, commit %.3f s)  %9.0f rows/s  target %.0f  %s\n", what, n,
               r.total(), r.append_s, r.commit_s, rate, target, rate >= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  size_t rows = 200000;
  size_t indexed_rows = 100000;
  size_t singles = 100;
  size_t base = 32767;
  int runs = 3;
  std::string only;  // one measurement alone (for a profiler)
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      rows = std::stoul(argv[++i]);
    } else if (a == "--indexed-rows" && i + 1 < argc) {
      indexed_rows = std::stoul(argv[++i]);
    } else if (a == "--singles" && i + 1 < argc) {
      singles = std::max<size_t>(1, std::stoul(argv[++i]));
    } else if (a == "--base" && i + 1 < argc) {
      base = std::stoul(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::stoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--indexed-rows N] [--singles N] [--base N] [--runs N] [--only a|b|c]\n", argv[0]);
      return 2;
    }
  }

  try {
    bench::ScratchDir dir;
    bench::Print("files in a fresh directory under %s; best of %d runs\n\n",
                 std::filesystem::temp_directory_path().c_str(), runs);

    // (a) no indexes.
    if (only.empty() || only == "a") {
      std::vector<jet::Row> plain = MakeRows(rows, false);
      TxResult a =
          Best(runs, [&] { return AppendInOneTransaction(dir.File("plain.mdb"), bench::DictionarySpec(), plain); });
      Report("(a) one transaction, no index", rows, a, 500000);
      CheckWritten(dir.File("plain.mdb"));
    }

    // (b) an integer primary key and a text index.
    if (only.empty() || only == "b") {
      std::vector<jet::Row> keyed = MakeRows(indexed_rows, true);
      TxResult b = Best(runs, [&] { return AppendInOneTransaction(dir.File("indexed.mdb"), IndexedSpec(), keyed); });
      Report("(b) one transaction, Long PK + text index", indexed_rows, b, 100000);
      CheckWritten(dir.File("indexed.mdb"));
    }
    if (!only.empty() && only != "c") return 0;

    // (c) durable single-row transactions against a bare fsync of the same file.
    std::string path = dir.File("single.mdb");
    std::vector<jet::Row> prefill = MakeRows(base + singles, false);
    std::vector<jet::Row> some(prefill.begin() + long(base), prefill.end());
    prefill.resize(base);
    AppendInOneTransaction(path, bench::DictionarySpec(), prefill);
    // The two are timed in turn, so both see the same state of the disk. The
    // fsync rewrites a page of the file with its own bytes (read afresh each
    // time): the cheapest durable change there is.
    // A third figure, for information: the writes a rollback journal makes
    // for such an append, without the engine (the journal of two pages and
    // its sync, then two pages of the file apart from each other and its
    // sync), to show what of the ratio is the disk's.
    std::vector<double> append_times, sync_times, pattern_times;
    {
      auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword(), .writable = true});
      auto table = db->OpenTable("aromatherapy");
      int fd = ::open(path.c_str(), O_RDWR);
      if (fd < 0) throw std::runtime_error("cannot open " + path);
      const std::string scratch = dir.File("scratch-journal");
      int jfd = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      if (jfd < 0) throw std::runtime_error("cannot create " + scratch);
      std::vector<char> page(4096), other(4096), journal(60 + 2 * (4 + 4096 + 72), 0);
      const off_t far = off_t(::lseek(fd, 0, SEEK_END) / 4096 - 1) * 4096;
      for (jet::Row& row : some) {
        double t0 = bench::Now();
        table->Append(row);  // no Begin: committed before it returns
        append_times.push_back(bench::Now() - t0);
        if (::pread(fd, page.data(), page.size(), 0) != ssize_t(page.size())) throw std::runtime_error("pread");
        if (::pread(fd, other.data(), other.size(), far) != ssize_t(other.size())) throw std::runtime_error("pread");
        t0 = bench::Now();
        if (::pwrite(fd, page.data(), page.size(), 0) != ssize_t(page.size())) throw std::runtime_error("pwrite");
        if (::fsync(fd) != 0) throw std::runtime_error("fsync failed");
        sync_times.push_back(bench::Now() - t0);
        t0 = bench::Now();
        if (::pwrite(jfd, journal.data(), journal.size(), 0) != ssize_t(journal.size()) || ::fdatasync(jfd) != 0 ||
            ::pwrite(fd, page.data(), page.size(), 0) != ssize_t(page.size()) ||
            ::pwrite(fd, other.data(), other.size(), far) != ssize_t(other.size()) || ::fdatasync(fd) != 0)
          throw std::runtime_error("the journal's writes failed");
        pattern_times.push_back(bench::Now() - t0);
      }
      ::close(jfd);
      ::close(fd);
    }
    double append_med = Median(append_times), sync_med = Median(sync_times), pattern_med = Median(pattern_times);
    bench::Print("%-40s %8zu rows  median %.3f ms a row (%.0f rows/s), to a table of %zu rows\n",
                 "(c) one durable single-row append", singles, append_med * 1e3, 1.0 / append_med, base);
    bench::Print("%-40s %8zu      median %.3f ms\n", "    4 KB pwrite + fsync of the same file", singles,
                 sync_med * 1e3);
    bench::Print("%-40s %8.1fx\n", "    single-row append / one fsync", append_med / sync_med);
    bench::Print("%-40s %8zu      median %.3f ms (%.1fx one fsync)\n", "    its writes alone, without the engine",
                 singles, pattern_med * 1e3, pattern_med / sync_med);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "append_bench: %s\n", e.what());
    return 2;
  }
}
