// import_bench: the update import the program runs (verdalune::ImportUpdate,
// what File > Update calls) against two others, on a dictionary and an
// update file of the same size written by our engine: 32,767 rows each, then
// 1,000,000 each.
//
// - Its floor, bench/import_floor: the same rows appended to the same file by
//   the least a streamed import on our engine does (local Links once into the
//   import's own set of keyed Link hashes, update rows streamed, new rows
//   appended in one transaction as they come). Both run in fresh processes, in turns, --runs
//   times each, for their time and the peak resident memory of the whole
//   process, and the minimum of each is compared.
// - The straightforward import: walk the local record set from its first row
//   for every update row, each new row committed by itself.
//
//   import_bench [--rows N] [--dup F] [--runs N] [--cap SECONDS] [--seed N] [--walk-limit N] [--keep]
//
// --rows runs one size only. --dup is the fraction of update rows whose Link
// the dictionary already has (0.3). A few more update rows repeat a Link of an
// earlier update row or differ from a dictionary Link in case only, and a few
// have no Link, so every rule of the test is exercised. Every update row
// carries the marker "astro". The record-set walk is quadratic: it runs until
// --cap seconds (3) have passed and the whole import is extrapolated from the
// rows it did. The rows the import must append come from a first-match walk
// over plain strings, done in full up to --walk-limit rows (50,000) and by
// first positions in a hash map beyond; the two are compared where both run,
// and the files both imports leave are checked to hold exactly them.
//
//   import_bench --import LOCAL UPDATE
//
// is the program's import alone, as the fresh process runs it: it prints the
// seconds, the rows appended, the peak resident memory and the resident
// memory once the import has ended.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "bench_util.h"
#include "jet/database.h"
#include "modDB.h"
#include "update_import.h"

namespace {

using Text = std::optional<std::string>;

struct UpdateRow {
  std::string key;
  Text link;
};

void WriteDictionary(const std::string& path, const std::vector<std::string>& keys, const std::vector<Text>& links,
                     const std::vector<bool>& astro) {
  jet::Database::Create(path, {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()},
                        {bench::DictionarySpec()});
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword(), .writable = true});
  auto table = db->OpenTable("aromatherapy");
  jet::Row row(3);
  db->Begin();
  for (size_t i = 0; i < keys.size(); ++i) {
    bench::SetText(row[0], keys[i]);
    if (links[i]) {
      bench::SetText(row[1], *links[i]);
    } else {
      bench::SetNull(row[1]);
    }
    if (astro[i]) {
      bench::SetText(row[2], "astro");
    } else {
      bench::SetNull(row[2]);
    }
    table->Append(row);
  }
  db->Commit();
}

// Every Link of a file, through the record set, in order.
std::vector<Text> ReadLinks(const std::string& path) {
  std::shared_ptr<modDB::Connection> c;
  modDB::OpenConnection(c, path);
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenRecordset(rs, c, "Select * from aromatherapy");
  std::vector<Text> out;
  if (rs->RecordCount() == 0) return out;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) out.push_back(rs->Field("Link"));
  return out;
}

bool SameLink(const Text& a, const Text& b) { return a && b && *a == *b; }

// A Link's length and hash in one word, so the full walk below can skip most
// string comparisons; Null gets a tag no text has.
uint64_t Tag(const Text& t) {
  if (!t) return ~uint64_t(0);
  return (std::hash<std::string>{}(*t) << 8 | (t->size() & 0xFF)) & (~uint64_t(0) >> 1);
}

// The first-match walk over plain strings, in full: the rows to append and the
// number of Link comparisons the record-set walk makes for the same import.
// Every row up to the first equal one is looked at, as in the record-set walk;
// the tag only makes an unequal row cheap to pass.
std::vector<size_t> WalkStrings(std::vector<Text> local, const std::vector<Text>& update, uint64_t* comparisons) {
  std::vector<uint64_t> tags;
  for (const Text& l : local) tags.push_back(Tag(l));
  std::vector<size_t> out;
  uint64_t n = 0;
  for (size_t i = 0; i < update.size(); ++i) {
    uint64_t tag = Tag(update[i]);
    bool found = false;
    size_t j = 0;
    for (; j < local.size(); ++j) {
      if (tags[j] == tag && SameLink(local[j], update[i])) {
        found = true;
        break;
      }
    }
    n += found ? j + 1 : j;
    if (!found) {
      out.push_back(i);
      local.push_back(update[i]);
      tags.push_back(tag);
    }
  }
  *comparisons = n;
  return out;
}

struct WalkSample {
  size_t update_rows = 0;  // update rows done before the cap
  uint64_t comparisons = 0;
  double walk_s = 0;
  size_t appended = 0;
  double append_s = 0;
  std::vector<size_t> rows;  // update rows appended
};

// The import as the program does it: the local record set walked from its first
// row for each update row, and each new row added with AddNew/SetField/Update
// (each Update committed at once). Stops when `cap` seconds have passed.
WalkSample WalkRecordset(const std::string& local_path, const std::string& update_path, double cap) {
  WalkSample s;
  std::shared_ptr<modDB::Connection> lc, uc;
  std::shared_ptr<modDB::Recordset> local, upd;
  modDB::OpenConnection(lc, local_path);
  modDB::OpenRecordset(local, lc, "Select * from aromatherapy");
  modDB::OpenConnection(uc, update_path);
  modDB::OpenRecordset(upd, uc, "Select * from aromatherapy");
  double start = bench::Now();
  size_t i = 0;
  for (upd->MoveFirst(); !upd->EOF_(); upd->MoveNext(), ++i) {
    if (bench::Now() - start > cap) break;
    Text link = upd->Field("Link");
    double t0 = bench::Now();
    bool found = false;
    for (local->MoveFirst(); !local->EOF_(); local->MoveNext()) {
      ++s.comparisons;
      if (SameLink(local->Field("Link"), link)) {
        found = true;
        break;
      }
    }
    double t1 = bench::Now();
    s.walk_s += t1 - t0;
    if (!found) {
      local->AddNew();
      local->SetField("Names", "astro");
      local->SetField("Key", upd->Field("Key"));
      local->SetField("Link", link);
      local->Update();
      s.append_s += bench::Now() - t1;
      ++s.appended;
      s.rows.push_back(i);
    }
    ++s.update_rows;
  }
  return s;
}

// The first-match walk's answer without the walk: a Link is found at the
// first row that holds it, so the walk's comparisons for an update row are
// that row's place + 1, or every row so far when none holds it.
std::vector<size_t> FirstMatchByPlace(const std::vector<Text>& local, const std::vector<Text>& update,
                                      uint64_t* comparisons) {
  std::unordered_map<std::string_view, size_t> first;
  first.reserve(local.size() + update.size());
  size_t rows = 0;
  for (const Text& l : local) {
    if (l) first.emplace(*l, rows);
    ++rows;
  }
  std::vector<size_t> out;
  uint64_t n = 0;
  for (size_t i = 0; i < update.size(); ++i) {
    auto it = update[i] ? first.find(*update[i]) : first.end();
    if (it != first.end()) {
      n += it->second + 1;
      continue;
    }
    n += rows;
    if (update[i]) first.emplace(*update[i], rows);
    ++rows;
    out.push_back(i);
  }
  *comparisons = n;
  return out;
}

// The update file's rows in the order a scan gives them (the order the import
// sees; the engine may place a row in an earlier page with room, so it need not
// be the order they were written in).
std::vector<UpdateRow> ReadUpdate(const std::string& path) {
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  auto table = db->OpenTable("aromatherapy");
  jet::Cursor cursor = table->Scan();
  jet::Row row;
  std::vector<UpdateRow> out;
  while (cursor.Next(&row)) out.push_back({row[0].bytes, row[1].null ? Text() : Text(row[1].bytes)});
  return out;
}

// Checks that the file holds the dictionary's rows and exactly the expected
// update rows (Names "astro"), in whatever order the pages give them.
bool CheckAppended(const std::string& path, const std::vector<std::string>& keys, const std::vector<Text>& links,
                   const std::vector<bool>& astro, const std::vector<UpdateRow>& update,
                   const std::vector<size_t>& expected) {
  using Tuple = std::tuple<Text, Text, Text>;
  std::vector<Tuple> want, got;
  for (size_t i = 0; i < keys.size(); ++i) want.emplace_back(keys[i], links[i], astro[i] ? Text("astro") : Text());
  for (size_t i : expected) want.emplace_back(update[i].key, update[i].link, Text("astro"));
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  auto table = db->OpenTable("aromatherapy");
  jet::Cursor cursor = table->Scan();
  jet::Row row;
  auto text = [](const jet::Value& v) { return v.null ? Text() : Text(v.bytes); };
  while (cursor.Next(&row)) got.emplace_back(text(row[0]), text(row[1]), text(row[2]));
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  if (want != got) {
    std::vector<Tuple> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    std::fprintf(stderr, "the file has %zu rows, %zu expected; %zu missing, %zu unexpected\n", got.size(),
                 want.size(), missing.size(), extra.size());
    auto show = [](const char* what, const Tuple& t) {
      auto s = [](const Text& x) { return x ? *x : std::string("(Null)"); };
      std::fprintf(stderr, "  %s: %s | %s | %s\n", what, s(std::get<0>(t)).c_str(), s(std::get<1>(t)).c_str(),
                   s(std::get<2>(t)).c_str());
    };
    for (size_t i = 0; i < missing.size() && i < 3; ++i) show("missing", missing[i]);
    for (size_t i = 0; i < extra.size() && i < 3; ++i) show("unexpected", extra[i]);
    return false;
  }
  return true;
}

// What one run of an import in a process of its own printed: its time, the
// rows it appended, the peak resident memory of the process (its own count:
// the kernel's count for a child includes what the parent had when it
// forked) and, for ours, the resident memory once the import had ended.
struct ChildRun {
  bool ok = false;
  double seconds = 0;
  size_t appended = 0;
  double peak_mb = 0;
  double rss_after_mb = 0;
};

ChildRun RunChild(const std::vector<std::string>& args) {
  ChildRun run;
  const std::optional<std::string> text = bench::RunCapturingOutput(args);
  run.ok = text && std::sscanf(text->c_str(), "%lf %zu %lf %lf", &run.seconds, &run.appended, &run.peak_mb,
                               &run.rss_after_mb) >= 3;
  return run;
}

// The program's import alone, for RunChild.
int ImportAlone(const std::string& local, const std::string& update) {
  const double t0 = bench::Now();
  const verdalune::ImportReport report = verdalune::ImportUpdate(update, local);
  const double seconds = bench::Now() - t0;
  if (report.status != verdalune::ImportStatus::kUpdated || report.skipped != 0) return 1;
  std::printf("%.6f %zu %.1f %.1f\n", seconds, report.appended, bench::PeakRssMb(), bench::RssMb());
  return 0;
}

struct Options {
  int runs = 3;
  double dup = 0.3;
  double cap = 3.0;
  uint64_t seed = 42;
  size_t walk_limit = 50000;
  bool keep = false;  // leave the files behind for a look
};

// One size: both files written, the exact answer, the capped record-set walk
// and the program's import. Returns whether every check held.
bool RunSize(size_t rows, const Options& o) {
  bench::ScratchDir dir;
  if (o.keep) {
    dir.Keep();
    bench::Print("files kept in %s\n", dir.path().c_str());
  }
  bench::RowMaker maker(o.seed);

  // The dictionary.
  std::vector<std::string> keys(rows);
  std::vector<Text> links(rows);
  std::vector<bool> astro(rows);
  for (size_t i = 0; i < rows; ++i) {
    keys[i] = maker.Key();
    links[i] = maker.Link(i);
    astro[i] = maker.Astro();
  }
  // The update set: a fraction of Links from the dictionary, some repeated
  // within the update, some differing in case only, a few Null.
  std::vector<UpdateRow> update(rows);
  size_t n_dup = 0, n_repeat = 0, n_case = 0, n_null = 0;
  for (size_t i = 0; i < rows; ++i) {
    update[i].key = maker.Key();
    double r = maker.Real();
    if (r < o.dup) {
      update[i].link = links[maker.Uniform(0, rows - 1)];
      ++n_dup;
    } else if (r < o.dup + 0.02 && i > 0) {
      update[i].link = update[maker.Uniform(0, i - 1)].link;
      ++n_repeat;
    } else if (r < o.dup + 0.03) {
      std::string l = *links[maker.Uniform(0, rows - 1)];
      l[30] = char(std::islower(static_cast<unsigned char>(l[30])) ? std::toupper(l[30]) : std::tolower(l[30]));
      update[i].link = l;
      ++n_case;
    } else if (r < o.dup + 0.031) {
      update[i].link = std::nullopt;
      ++n_null;
    } else {
      update[i].link = maker.Link(1000000000 + i);
    }
  }
  std::vector<std::string> ukeys(rows);
  std::vector<Text> ulinks(rows);
  for (size_t i = 0; i < rows; ++i) {
    ukeys[i] = update[i].key;
    ulinks[i] = update[i].link;
  }

  double t0 = bench::Now();
  std::string local_path = dir.File("local.mdb");
  std::string update_path = dir.File("update.mdb");
  WriteDictionary(local_path, keys, links, astro);
  WriteDictionary(update_path, ukeys, ulinks, std::vector<bool>(rows, true));
  bench::Print("dictionary %zu rows, update %zu rows (seed %llu), both written by our engine in %.2f s\n", rows, rows,
               (unsigned long long)o.seed, bench::Now() - t0);
  bench::Print("update rows: %zu with a dictionary Link, %zu repeating an earlier update Link, %zu differing in "
               "case only, %zu Null Link\n\n",
               n_dup, n_repeat, n_case, n_null);

  // The exact answer.
  std::vector<Text> local_links = ReadLinks(local_path);
  std::vector<Text> update_links = ReadLinks(update_path);
  uint64_t comparisons = 0;
  t0 = bench::Now();
  std::vector<size_t> expected = FirstMatchByPlace(local_links, update_links, &comparisons);
  bench::Print("%-44s %9.3f s   %zu rows to append, %.3g Link comparisons in a first-match walk\n",
               "first-match answer by first places", bench::Now() - t0, expected.size(), double(comparisons));
  bool walk_same = true;
  if (rows <= o.walk_limit) {
    uint64_t walked_comparisons = 0;
    t0 = bench::Now();
    std::vector<size_t> walked = WalkStrings(local_links, update_links, &walked_comparisons);
    walk_same = walked == expected && walked_comparisons == comparisons;
    bench::Print("%-44s %9.3f s   the same rows and comparisons: %s\n", "first-match walk over plain strings (full)",
                 bench::Now() - t0, walk_same ? "yes" : "NO");
  }

  // The record-set walk, on a copy, capped.
  std::string naive_path = dir.File("naive.mdb");
  std::filesystem::copy_file(local_path, naive_path);
  WalkSample s = WalkRecordset(naive_path, update_path, o.cap);
  bool sample_same = s.rows.size() <= expected.size() && std::equal(s.rows.begin(), s.rows.end(), expected.begin());
  double per_cmp = s.comparisons ? s.walk_s / double(s.comparisons) : 0;
  double per_append = s.appended ? s.append_s / double(s.appended) : 0;
  double naive_est = per_cmp * double(comparisons) + per_append * double(expected.size());
  bool complete = s.update_rows == rows;
  bench::Print("%-44s %9.3f s   %s: %zu of %zu update rows in %.2f s (%.1f ns a comparison, %.2f ms an "
               "Update committed alone, %zu appended)\n",
               "record-set walk, each Update committed", naive_est, complete ? "measured" : "EXTRAPOLATED",
               s.update_rows, rows, s.walk_s + s.append_s, per_cmp * 1e9, per_append * 1e3, s.appended);
  bench::Print("  of which walking %.1f s (%.3g comparisons) and committing %.1f s (%zu Updates)\n",
               per_cmp * double(comparisons), double(comparisons), per_append * double(expected.size()),
               expected.size());
  bench::Print("  rows it appended agree with the exact answer: %s\n", sample_same ? "yes" : "NO");

  // The program's import and its floor, each in a fresh process on a fresh
  // copy, in turns.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string fast_path = dir.File("fast.mdb"), floor_path = dir.File("floor.mdb");
  std::vector<ChildRun> ours, floors;
  bool all_ran = true;
  for (int run = 0; run < o.runs; ++run) {
    std::filesystem::remove(fast_path);
    std::filesystem::copy_file(local_path, fast_path);
    ours.push_back(RunChild({self, "--import", fast_path, update_path}));
    std::filesystem::remove(floor_path);
    std::filesystem::copy_file(local_path, floor_path);
    floors.push_back(RunChild({VERDALUNE_IMPORT_FLOOR, floor_path, update_path}));
    all_ran = all_ran && ours.back().ok && floors.back().ok && ours.back().appended == expected.size() &&
              floors.back().appended == expected.size();
  }
  const std::vector<UpdateRow> update_rows = ReadUpdate(update_path);
  const bool stored = CheckAppended(fast_path, keys, links, astro, update_rows, expected);
  const bool floor_stored = CheckAppended(floor_path, keys, links, astro, update_rows, expected);
  const verdalune::ImportReport report = [&] {
    std::filesystem::remove(fast_path);
    std::filesystem::copy_file(local_path, fast_path);
    return verdalune::ImportUpdate(update_path, fast_path);
  }();
  const bool same = report.appended_records == expected;

  auto range = [](const std::vector<ChildRun>& runs, double ChildRun::*field) {
    double lo = 1e300, hi = 0;
    for (const ChildRun& r : runs) {
      lo = std::min(lo, r.*field);
      hi = std::max(hi, r.*field);
    }
    return std::pair(lo, hi);
  };
  const auto [import_s, import_s_max] = range(ours, &ChildRun::seconds);
  const auto [floor_s, floor_s_max] = range(floors, &ChildRun::seconds);
  const auto [peak, peak_max] = range(ours, &ChildRun::peak_mb);
  const auto [floor_peak, floor_peak_max] = range(floors, &ChildRun::peak_mb);
  const auto [after, after_max] = range(ours, &ChildRun::rss_after_mb);
  bench::Print("%-44s %9.3f s   (%.3f-%.3f s over %d runs) %zu appended, %zu known; both files opened and read, "
               "commit included\n",
               "ImportUpdate (File > Update), fresh process", import_s, import_s, import_s_max, o.runs,
               report.appended, report.known);
  bench::Print("%-44s %9.3f s   (%.3f-%.3f s) the same rows appended to the same file\n",
               "floor: streamed import (bench/import_floor)", floor_s, floor_s, floor_s_max);
  bench::Print("  all runs finished with the rows expected: %s; same rows as the first-match walk: %s; the files "
               "hold exactly them: %s, floor's: %s\n",
               all_ran ? "yes" : "NO", same ? "yes" : "NO", stored ? "yes" : "NO", floor_stored ? "yes" : "NO");

  const double target = rows <= 32767 ? 1.0 : 10.0;
  bench::Print("\n%-44s %9.0fx\n", "record-set walk / ImportUpdate", naive_est / import_s);
  bench::Print("%-44s %9.3f s   target < %.0f s  %s\n", "ImportUpdate total", import_s, target,
               import_s < target ? "met" : "MISSED");
  bench::Print("%-44s %9.2fx   floor %.3f s, goal <= 1.5x  %s\n", "ImportUpdate / its floor", import_s / floor_s,
               floor_s, import_s <= 1.5 * floor_s ? "met" : "MISSED");
  bench::Print("%-44s %9.0f MB  (%.0f-%.0f MB) floor %.0f MB (%.0f-%.0f MB), goal <= 400 MB  %s\n",
               "peak RSS of the whole process, ImportUpdate", peak, peak, peak_max, floor_peak, floor_peak,
               floor_peak_max, peak_max <= 400 ? "met" : "MISSED");
  bench::Print("%-44s %9.0f MB  (%.0f-%.0f MB) once the import has ended\n\n", "resident memory after it", after,
               after, after_max);
  const bool imported = all_ran;
  return imported && same && stored && floor_stored && sample_same && walk_same;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {32767, 1000000};
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--import" && argc == 4) {
      try {
        return ImportAlone(argv[2], argv[3]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 2;
      }
    }
    if (a == "--rows" && i + 1 < argc) {
      sizes = {std::stoul(argv[++i])};
    } else if (a == "--runs" && i + 1 < argc) {
      o.runs = std::max(1, std::stoi(argv[++i]));
    } else if (a == "--dup" && i + 1 < argc) {
      o.dup = std::stod(argv[++i]);
    } else if (a == "--cap" && i + 1 < argc) {
      o.cap = std::stod(argv[++i]);
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--seed" && i + 1 < argc) {
      o.seed = std::stoull(argv[++i]);
    } else if (a == "--walk-limit" && i + 1 < argc) {
      o.walk_limit = std::stoul(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rows N] [--dup F] [--runs N] [--cap SECONDS] [--seed N] [--walk-limit N] [--keep]\n", argv[0]);
      return 2;
    }
  }
  try {
    bool ok = true;
    for (size_t rows : sizes) ok = RunSize(rows, o) && ok;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import_bench: %s\n", e.what());
    return 2;
  }
}
