// scan_bench: how fast the engine reads a whole dictionary, against libmdb
// (mdbtools) on the same file and against reading the file's bytes alone.
//
//   scan_bench [--rows N] [--runs N] [--rebuild] [--only floor|ours|views|libmdb|recordset]
//
// The engine's scan is timed both ways it hands out rows: copied into Values
// (Next(Row*)) and as views into the pages (Next(RowView*)); the goal is
// the views' scan against read(2) of the file, each read the same rows, Nulls
// and text bytes as libmdb.
//
// The dictionary (1,000,000 rows by default) is written by our engine once and
// kept in <temp>/verdalune-bench-cache/ for later runs (the name carries a
// layout version and the row count; --rebuild writes it again). Every figure is
// the best of --runs runs (3).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "bench_util.h"
#include "modDB.h"

#ifdef VERDALUNE_HAVE_LIBMDB
#include <mdbtools.h>
#endif

namespace {

struct Totals {
  uint64_t rows = 0;
  uint64_t bytes = 0;  // text bytes of non-Null fields, UTF-8
  uint64_t nulls = 0;
  bool operator==(const Totals&) const = default;
};

Totals ScanOurs(const std::string& path) {
  Totals t;
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  auto table = db->OpenTable("aromatherapy");
  jet::Cursor cursor = table->Scan();
  jet::Row row;
  while (cursor.Next(&row)) {
    ++t.rows;
    for (const jet::Value& v : row) {
      if (v.null) {
        ++t.nulls;
      } else {
        t.bytes += v.bytes.size();
      }
    }
  }
  return t;
}

// The same scan with every field handed out as a view (Next(RowView*)).
Totals ScanOursViews(const std::string& path) {
  Totals t;
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  auto table = db->OpenTable("aromatherapy");
  jet::Cursor cursor = table->Scan();
  jet::RowView row;
  while (cursor.Next(&row)) {
    ++t.rows;
    for (const jet::ValueView& v : row) {
      if (v.null) {
        ++t.nulls;
      } else {
        t.bytes += v.bytes.size();
      }
    }
  }
  return t;
}

#ifdef VERDALUNE_HAVE_LIBMDB
std::optional<Totals> ScanLibmdb(const std::string& path) {
  MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (!mdb) return std::nullopt;
  Totals t;
  bool ok = false;
  if (mdb_read_catalog(mdb, MDB_ANY)) {
    std::string name = "aromatherapy";
    MdbTableDef* table = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
    if (table) {
      mdb_read_columns(table);
      mdb_rewind_table(table);
      size_t n = table->num_cols;
      std::vector<std::vector<char>> bound(n, std::vector<char>(MDB_BIND_SIZE));
      std::vector<int> lens(n);
      for (size_t i = 0; i < n; ++i) mdb_bind_column(table, int(i + 1), bound[i].data(), &lens[i]);
      while (mdb_fetch_row(table)) {
        ++t.rows;
        for (size_t i = 0; i < n; ++i) {
          // libmdb gives a Null as an empty field.
          if (lens[i] == 0) {
            ++t.nulls;
          } else {
            t.bytes += size_t(lens[i]);
          }
        }
      }
      mdb_free_tabledef(table);
      ok = true;
    }
  }
  mdb_close(mdb);
  if (!ok) return std::nullopt;
  return t;
}
#endif

// The floor: the file's bytes through read(2) in 1 MB chunks, one load per page.
uint64_t ReadFloor(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::vector<unsigned char> buf(1 << 20);
  uint64_t sum = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("read failed");
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; i += 4096) sum += buf[size_t(i)];
  }
  ::close(fd);
  return sum;
}

// The record set as the program's handlers use it: open the connection and
// the record set, then walk every row reading `fields` by their places,
// without copies (the list fill and the searches read Key alone).
Totals ScanRecordset(const std::string& path, const std::vector<std::string>& fields, double* peak_mb) {
  bench::ResetPeakRss();
  Totals t;
  std::shared_ptr<modDB::Connection> connection;
  modDB::OpenConnection(connection, path);
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenRecordset(rs, connection, "Select * from aromatherapy");
  long count = rs->RecordCount();
  std::vector<size_t> indexes;
  for (const std::string& name : fields) indexes.push_back(rs->FieldIndex(name));
  if (count > 0) rs->MoveFirst();
  for (long i = 0; i < count; ++i) {
    ++t.rows;
    for (const size_t index : indexes) {
      std::optional<std::string_view> v = rs->FieldView(index);
      if (v) {
        t.bytes += v->size();
      } else {
        ++t.nulls;
      }
    }
    rs->MoveNext();
  }
  *peak_mb = bench::PeakRssMb();
  return t;
}

const std::vector<std::string> kKeyOnly = {"Key"};
const std::vector<std::string> kAllFields = {"Key", "Link", "Names"};

}  // namespace

int main(int argc, char** argv) {
  std::string only;  // run one measurement alone (for a profiler)
  bench::CachedDictionaryOptions options;
  if (!bench::ParseCachedDictionaryOptions(argc, argv, "--only", &only,
                                           "[--rows N] [--runs N] [--rebuild] [--only floor|ours|views|libmdb|recordset]",
                                           &options))
    return 2;
  const uint64_t rows = options.rows;
  const int runs = options.runs;
  const bool rebuild = options.rebuild;

  try {
    const std::string path = bench::CachedDictionary("scan", rows, modDB::DatabasePassword(), rebuild);
    uint64_t file_bytes = std::filesystem::file_size(path);
    bench::Print("file: %.1f MB, %llu pages of 4 KB; best of %d runs each\n\n", double(file_bytes) / 1048576.0,
                 (unsigned long long)(file_bytes / 4096), runs);
    double mrows = double(rows) / 1e6;
    if (!only.empty()) {
      double t = 0;
      if (only == "floor") t = bench::BestOf(runs, [&] { ReadFloor(path); });
      if (only == "ours") t = bench::BestOf(runs, [&] { ScanOurs(path); });
      if (only == "views") t = bench::BestOf(runs, [&] { ScanOursViews(path); });
#ifdef VERDALUNE_HAVE_LIBMDB
      if (only == "libmdb") t = bench::BestOf(runs, [&] { ScanLibmdb(path); });
#endif
      if (only == "recordset") {
        // Key alone, then every field.
        for (const auto* fields : {&kKeyOnly, &kAllFields}) {
          double peak = 0, worst_peak = 0;
          t = bench::BestOf(runs, [&] {
            ScanRecordset(path, *fields, &peak);
            worst_peak = std::max(worst_peak, peak);
          });
          bench::Print("recordset, %s: %.1f ms, %.2f M rows/s, peak RSS %.1f MB\n",
                       fields == &kKeyOnly ? "Key only" : "all fields", t * 1e3, mrows / t, worst_peak);
        }
        return 0;
      }
      if (t == 0) throw std::runtime_error("unknown measurement: " + only);
      bench::Print("%s: %.1f ms, %.2f M rows/s\n", only.c_str(), t * 1e3, mrows / t);
      return 0;
    }

    // (c) the floor, first, so the file is in the page cache for everyone;
    // (a) our engine, both ways. They take turns, so that all meet the machine
    // in the same state: on a shared machine a neighbour's load comes and goes.
    ReadFloor(path);
    bench::ResetPeakRss();
    double base_mb = bench::RssMb();
    Totals ours, views;
    double floor_s = 1e300, ours_s = 1e300, views_s = 1e300;
    for (int r = 0; r < runs; ++r) {
      floor_s = std::min(floor_s, bench::BestOf(1, [&] { ReadFloor(path); }));
      ours_s = std::min(ours_s, bench::BestOf(1, [&] { ours = ScanOurs(path); }));
      views_s = std::min(views_s, bench::BestOf(1, [&] { views = ScanOursViews(path); }));
    }
    double ours_peak = bench::PeakRssMb();
    bench::Print("%-34s %8.1f ms  %8.0f MB/s\n", "floor: read(2) 1 MB chunks", floor_s * 1e3,
                 double(file_bytes) / 1048576.0 / floor_s);
    if (ours.rows != rows) throw std::runtime_error("our scan found a different row count");
    if (views != ours) throw std::runtime_error("the scan with views read other rows than the scan with copies");
    bench::Print("%-34s %8.1f ms  %8.2f M rows/s  peak RSS %.1f MB (start %.1f)\n", "ours: Scan + Next(Row), all columns",
                 ours_s * 1e3, mrows / ours_s, ours_peak, base_mb);
    bench::Print("%-34s %8.1f ms  %8.2f M rows/s\n", "ours: Scan + Next(RowView), all", views_s * 1e3, mrows / views_s);

    // (b) libmdb.
    double mdb_s = 0;
#ifdef VERDALUNE_HAVE_LIBMDB
    bench::ResetPeakRss();
    base_mb = bench::RssMb();
    std::optional<Totals> theirs;
    mdb_s = bench::BestOf(runs, [&] { theirs = ScanLibmdb(path); });
    double mdb_peak = bench::PeakRssMb();
    if (!theirs) {
      bench::Print("libmdb: could not read the table\n");
      mdb_s = 0;
    } else {
      bench::Print("%-34s %8.1f ms  %8.2f M rows/s  peak RSS %.1f MB (start %.1f)\n", "libmdb: mdb_fetch_row, all bound",
                   mdb_s * 1e3, mrows / mdb_s, mdb_peak, base_mb);
      bench::Print("  same rows, Nulls and text bytes as ours: %s (rows %llu/%llu, bytes %llu/%llu, nulls %llu/%llu)\n",
                   *theirs == ours ? "yes" : "NO", (unsigned long long)ours.rows, (unsigned long long)theirs->rows,
                   (unsigned long long)ours.bytes, (unsigned long long)theirs->bytes,
                   (unsigned long long)ours.nulls, (unsigned long long)theirs->nulls);
    }
#else
    bench::Print("libmdb: not built in (pkg-config libmdb not found)\n");
#endif

    // (d) the record set, for information: Key alone (the list fill) and every
    // field, each checked against our scan.
    for (const auto* fields : {&kKeyOnly, &kAllFields}) {
      double rs_peak = 0, peak = 0;
      Totals got;
      double rs_s = bench::BestOf(runs, [&] {
        got = ScanRecordset(path, *fields, &peak);
        rs_peak = std::max(rs_peak, peak);
      });
      bool all = fields == &kAllFields;
      bench::Print("%-34s %8.1f ms  %8.2f M rows/s  peak RSS %.1f MB\n",
                   all ? "modDB: OpenRecordset, all fields" : "modDB: OpenRecordset, Key only", rs_s * 1e3,
                   mrows / rs_s, rs_peak);
      if (got.rows != ours.rows || (all && got != ours))
        throw std::runtime_error("the record set read different rows than our scan");
    }
    bench::Print("\n");
    auto check = [&](const char* what, double value, const char* unit, bool ok, const char* target) {
      bench::Print("%-34s %8.2f%-3s goal %-8s %s\n", what, value, unit, target, ok ? "met" : "MISSED");
    };
    check("ours rows/s (M), views", mrows / views_s, "", mrows / views_s >= 5.0, ">= 5");
    if (mdb_s > 0) check("ours vs libmdb (speed), views", mdb_s / views_s, "x", mdb_s / views_s >= 8.0, ">= 8x");
    bench::Print("%-34s %8.1f ms against read(2) %.1f ms, same run\n", "full scan, every column, views", views_s * 1e3,
                 floor_s * 1e3);
    check("full scan / read(2)", views_s / floor_s, "x", views_s / floor_s <= 3.0, "<= 3x");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_bench: %s\n", e.what());
    return 2;
  }
}
