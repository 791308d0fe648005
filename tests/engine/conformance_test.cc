// The engine against the shared corpus of real Access files: every user table
// of every .mdb is read and compared, value by value and in storage order, with
// what mdbtools exported from it (expected/<file>/<table>.csv). Engine values
// are formatted the way mdb-export formats them; nothing else is normalised.

#include <cstring>
#include <algorithm>
#include <array>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "csv.h"
#include "jet/check.h"
#include "jet/database.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

using testutil::kCorpusDir;

// One line of manifest.tsv: a table of a file, or a file without user tables
// (empty `table`).
struct Entry {
  // Relative to kCorpusDir, like expected_csv.
  std::string path;
  // 0 stands for Jet 3 with 2048-byte pages; HeaderAndCatalog takes any other number as Jet 4 with
  // 4096-byte pages.
  int jet_version = 0;
  std::string password;
  bool encoded = false;
  std::string table;
  uint32_t rows = 0;
  // Empty when there is nothing to compare with: the table then gets no ConformanceTable test, but
  // its name still counts in HeaderAndCatalog.
  std::string expected_csv;
};

// Fields are taken by position. A version or row count that is not a number makes std::stoi or
// std::stoul throw, so it ends the load instead of dropping the line.
std::vector<Entry> LoadManifest() {
  std::vector<Entry> entries;
  for (const std::vector<std::string>& f : testutil::ReadTsv(kCorpusDir / "manifest.tsv")) {
    // f[9] is the highest index read below; shorter lines are passed over without a message.
    if (f.size() < 10) continue;
    Entry e;
    e.path = f[0];
    e.jet_version = std::stoi(f[2]);
    e.password = f[3];
    e.encoded = f[4] == "yes";
    e.table = f[5];
    // std::stoul throws on an empty string, so a missing count has to become 0 here.
    e.rows = f[6].empty() ? 0 : static_cast<uint32_t>(std::stoul(f[6]));
    e.expected_csv = f[9];
    entries.push_back(e);
  }
  return entries;
}

// Loaded on the first call and shared afterwards; the reference stays valid for the rest of the
// run.
const std::vector<Entry>& Manifest() {
  static const std::vector<Entry> entries = LoadManifest();
  return entries;
}

bool IsMdb(const std::string& path) { return path.ends_with(".mdb"); }

// One entry per file.
std::vector<Entry> Files(bool mdb) {
  // Only the last file kept is compared, so the lines of one file must stand together in the
  // manifest: a, a, b gives a, b, but a, b, a would give a twice and two tests of the same name.
  std::vector<Entry> files;
  for (const Entry& e : Manifest())
    if (IsMdb(e.path) == mdb && (files.empty() || files.back().path != e.path)) files.push_back(e);
  return files;
}

std::vector<Entry> TablesWithCsv() {
  std::vector<Entry> tables;
  for (const Entry& e : Manifest())
    if (IsMdb(e.path) && !e.expected_csv.empty()) tables.push_back(e);
  return tables;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and each name once
// per suite. "V2000/a b.mdb" becomes "V2000_a_b_mdb"; paths that differ only in punctuation would
// collide. The cast matters because std::isalnum is undefined for negative char values.
std::string TestName(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// Only the path comes from the entry; its own password is not used unless the caller passes it.
std::unique_ptr<jet::Database> OpenCorpusFile(const Entry& e, const std::string& password) {
  return jet::Database::Open((kCorpusDir / e.path).string(), {.password = password});
}

// Where mdb-export is wrong and the engine right: (file, table, column) and
// why. A null column means the record order; such tables are compared as a
// multiset of records.
struct KnownOracleFault {
  const char* path;
  const char* table;
  const char* column;
  const char* reason;
};
constexpr KnownOracleFault kKnownOracleFaults[] = {
    // mdbtools 1.0.0 reads the row-offset flags 0x4000 and 0x8000 the wrong
    // way round: it skips an overflow row's pointer slot and meets the row
    // where its data lies, on a later page. Rows 3 and 5 come out last.
    {"jackcess/V2000/overflowTestV2000.mdb", "Table1", nullptr, "overflow rows out of place"},
    {"jackcess/V2003/overflowTestV2003.mdb", "Table1", nullptr, "overflow rows out of place"},
};

// Two names are compared as text. Otherwise the pointers are compared, which holds only when both
// are null: asking about a column never matches a record-order entry, and asking with null never
// matches a column entry.
bool IsOracleFault(const Entry& e, const char* column) {
  for (const KnownOracleFault& f : kKnownOracleFaults)
    if (e.path == f.path && e.table == f.table && (column && f.column ? std::string_view(column) == f.column
                                                                      : column == f.column))
      return true;
  return false;
}

// A field as mdb-export writes it.
struct Field {
  std::string text;
  // Part of the comparison: a Null is an unquoted empty field, while a stripped binary value is a
  // quoted empty one, and the two must not pass for each other.
  bool quoted = false;
  bool operator==(const Field&) const = default;
};

std::string Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The value is in ten-thousandths: -12345 gives "-1.2345". The sign is written apart from the
// digits, since -5 / 10000 is 0 and would lose it; this way -5 gives "-0.0005". Negating as
// unsigned keeps the smallest int64_t from overflowing.
std::string Currency(int64_t scaled) {
  uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%04" PRIu64, scaled < 0 ? "-" : "", magnitude / 10000,
                magnitude % 10000);
  return buf;
}

// Days since 1899-12-30 as %Y-%m-%d %H:%M:%S, seconds rounded.
std::string DateTime(double days) {
  // The whole part counts days with its sign, but the fraction is a time of day going forward even
  // before day 0: -1.25 is day -1 at 06:00, so 1899-12-29 06:00:00.
  double whole = std::trunc(days);
  auto day = static_cast<int64_t>(whole);
  auto seconds = static_cast<int64_t>(std::fabs(days - whole) * 86400.0 + 0.5);
  // Rounding can reach a full day: 0.999999 gives 86400 seconds, which must become 00:00:00 of the
  // next day, not 24:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  int64_t z = day - 25569 + 719468;
  // Division truncates towards zero, so negative z is shifted first to round down: z = -1 gives
  // era -1 and doe 146096, keeping doe within 0 to 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Years here start on 1 March, which puts the leap day last. Day 25569 gives z 719468, era 4,
  // doe 135080, yoe 369, doy 306, mp 10, and so 1970-01-01.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February are months 10 and 11 of a year that began in March, so they belong to the
  // next calendar year.
  int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64
                ":%02" PRId64, y, m, d, seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

// mdbtools decodes Jet 3 text with cp1252, which leaves five bytes undefined;
// it writes those as '?', where the engine gives the C1 control characters.
std::string Cp1252Undefined(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // At the end of the text 0 matches none of the five bytes, so a final 0xC2 is copied as it is.
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && (next == 0x81 || next == 0x8D || next == 0x8F || next == 0x90 || next == 0x9D)) {
      out += '?';
      // Both bytes of the UTF-8 pair become one '?', so the second must not be copied too.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The result is compared with the CSV field including its quoting: a branch that gives no second
// member yields an unquoted field. Null comes first, so it is an unquoted empty field for every
// type.
Field AsOracle(const jet::Column& column, const jet::Value& v, jet::Version version) {
  if (v.null) return {};
  using T = jet::ColumnType;
  switch (column.type) {
    case T::kBoolean:
      return {v.integer ? "1" : "0"};
    case T::kByte:
    case T::kInteger:
    case T::kLong:
      return {std::to_string(v.integer)};
    case T::kCurrency:
      return {Currency(v.integer)};
    case T::kSingle:
      // Eight significant digits hide the noise of widening a single to double: 0.1f prints as
      // 0.1.
      return {Printf("%.8g", static_cast<float>(v.real))};
    case T::kDouble:
      return {Printf("%.16g", v.real)};
    case T::kDateTime:
      return {DateTime(v.real), true};
    case T::kNumeric:
      return {v.bytes};
    case T::kText:
    case T::kMemo: {
      if (v.bytes.empty()) return {};  // the empty text is written like Null
      return {version == jet::Version::kJet3 ? Cp1252Undefined(v.bytes) : v.bytes, true};
    }
    case T::kBinary:
    case T::kOle:
    case T::kGuid:
      // The export holds no binary contents, so for these types the comparison tells only Null
      // from not Null.
      return {"", true};  // -b strip
  }
  return {jet::ValueToText(column, v)};
}

// For failure messages: "(empty)" and "\"\"" keep an unquoted empty field apart from a quoted one,
// and long values are cut at 200 bytes.
std::string Show(const Field& f) {
  std::string s = f.quoted ? "\"" + f.text + "\"" : f.text;
  if (!f.quoted && s.empty()) s = "(empty)";
  return s.size() > 200 ? s.substr(0, 200) + "..." : s;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Entry's namespace;
// without it the parameter would be printed as raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.path << " " << e.table; }

class ConformanceTable : public testing::TestWithParam<Entry> {};

TEST_P(ConformanceTable, MatchesMdbExport) {
  const Entry& e = GetParam();
  std::vector<std::vector<bool>> quoted;
  auto expected = csv::Parse(testutil::ReadBytes(kCorpusDir / e.expected_csv), &quoted);
  ASSERT_FALSE(expected.empty()) << e.expected_csv << ": no header";

  auto db = OpenCorpusFile(e, e.password);
  auto table = db->OpenTable(e.table);
  const auto& columns = table->columns();
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(c.name);
  // Order counts as well as names, and a mismatch ends the test, because cells are matched by
  // column position from here on.
  ASSERT_EQ(names, expected[0]) << e.path << " " << e.table << ": columns";
  // This is the count the table reports; the number of records a scan really yields is checked
  // separately below.
  EXPECT_EQ(table->row_count(), e.rows);

  using Record = std::vector<Field>;
  std::vector<Record> want, got;
  // Record 0 is the header, so expected[r] belongs to the scan's record r - 1.
  for (size_t r = 1; r < expected.size(); ++r) {
    ASSERT_EQ(expected[r].size(), columns.size()) << e.expected_csv << " record " << r;
    Record record;
    for (size_t c = 0; c < columns.size(); ++c) record.push_back({expected[r][c], quoted[r][c]});
    want.push_back(record);
  }
  jet::Cursor cursor = table->Scan();
  for (jet::Row row; cursor.Next(&row);) {
    ASSERT_EQ(row.size(), columns.size());
    Record record;
    for (size_t c = 0; c < columns.size(); ++c)
      record.push_back(AsOracle(columns[c], row[c], db->info().version));
    got.push_back(record);
  }
  // Must end the test on a difference, since the loops below index want by got's positions.
  ASSERT_EQ(got.size(), want.size()) << e.path << " " << e.table << ": records";
  // Rows handed out as views hold the same values as rows copied out.
  {
    // Two cursors walk the table in step, one copying rows and one giving views.
    jet::Cursor copies = table->Scan(), views = table->Scan();
    jet::Row row;
    jet::RowView view;
    for (size_t r = 0; copies.Next(&row); ++r) {
      ASSERT_TRUE(views.Next(&view)) << e.path << " " << e.table << ": the views end at record " << r + 1;
      ASSERT_EQ(view.size(), row.size());
      for (size_t c = 0; c < row.size(); ++c) {
        // For a Null only the flag counts. The doubles are compared by their bytes, so a NaN
        // equals itself while 0.0 and -0.0 differ.
        const bool same = view[c].null == row[c].null &&
                          (row[c].null || (view[c].integer == row[c].integer &&
                                           std::memcmp(&view[c].real, &row[c].real, sizeof(double)) == 0 &&
                                           view[c].bytes == row[c].bytes));
        ASSERT_TRUE(same) << e.path << " " << e.table << " record " << r + 1 << " column " << columns[c].name;
      }
    }
    // The loop stops with the copies, so a surplus view would show only here.
    EXPECT_FALSE(views.Next(&view));
  }
  if (IsOracleFault(e, nullptr)) {
    auto less = [](const Record& a, const Record& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](const Field& x, const Field& y) { return x.text < y.text; });
    };
    // Sorting both sides alike makes the comparison by position ignore storage order, while a
    // missing, changed or repeated record still shows.
    std::sort(want.begin(), want.end(), less);
    std::sort(got.begin(), got.end(), less);
  }
  size_t mismatches = 0;
  for (size_t r = 0; r < got.size(); ++r) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (got[r][c] == want[r][c] || IsOracleFault(e, columns[c].name.c_str())) continue;
      // Only the first ten are printed, but all are counted for the check at the end.
      if (++mismatches <= 10)
        ADD_FAILURE() << e.path << " table " << e.table << " record " << r + 1 << " column "
                      << columns[c].name << " (" << jet::ColumnTypeName(columns[c].type)
                      << "): expected " << Show(want[r][c]) << ", got " << Show(got[r][c]);
    }
  }
  EXPECT_EQ(mismatches, 0u) << e.path << " " << e.table << ": mismatching values";
}

INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceTable, testing::ValuesIn(TablesWithCsv()),
                         [](const auto& p) { return TestName(p.param.path + "_" + p.param.table); });
// An empty manifest yields no parameters, which GoogleTest would otherwise report as a failure;
// ManifestCoversTheCorpus reports it instead when the manifest exists.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConformanceTable);

class ConformanceFile : public testing::TestWithParam<Entry> {};

TEST_P(ConformanceFile, HeaderAndCatalog) {
  const Entry& file = GetParam();
  auto db = OpenCorpusFile(file, file.password);
  const jet::DatabaseInfo& info = db->info();
  EXPECT_EQ(info.version, file.jet_version == 0 ? jet::Version::kJet3 : jet::Version::kJet4);
  EXPECT_EQ(info.page_size, file.jet_version == 0 ? 2048u : 4096u);
  // Also shows that the file ends on a page boundary.
  EXPECT_EQ(info.page_count * info.page_size, fs::file_size(kCorpusDir / file.path));
  EXPECT_EQ(info.encoding_key != 0, file.encoded);
  EXPECT_EQ(info.has_password, !file.password.empty());

  std::set<std::string> want;
  // The parameter is only the file's first manifest line, so its other tables are gathered from
  // the whole manifest.
  for (const Entry& e : Manifest())
    if (e.path == file.path && !e.table.empty()) want.insert(e.table);
  auto names = db->TableNames();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
  // The set comparison above cannot see a name listed twice; the sizes can.
  EXPECT_EQ(names.size(), want.size()) << "duplicate table names";
  for (const std::string& name : names)
    if (want.count(name)) {
      EXPECT_EQ(db->OpenTable(name)->name(), name);
    }
}

// What Access wrote passes the whole-file check, index trees included: the
// check's rules on separators, levels and leaf chains are Access's own.
TEST_P(ConformanceFile, PassesTheWholeFileCheck) {
  const Entry& file = GetParam();
  jet::OpenOptions options;
  options.password = file.password;
  const std::vector<std::string> problems = jet::CheckDatabase((kCorpusDir / file.path).string(), options);
  // At most ten problems are listed; the check below fails on any number.
  for (size_t i = 0; i < problems.size() && i < 10; ++i) ADD_FAILURE() << file.path << ": " << problems[i];
  EXPECT_TRUE(problems.empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceFile, testing::ValuesIn(Files(true)),
                         [](const auto& p) { return TestName(p.param.path); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConformanceFile);

class CorpusTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skips, rather than fails, every CorpusTest on a machine without the corpus.
    if (!fs::exists(kCorpusDir / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << kCorpusDir;
  }
  static jet::ErrorKind OpenError(const std::string& path, const std::string& password) {
    try {
      jet::Database::Open((kCorpusDir / path).string(), {.password = password});
    } catch (const jet::Error& e) {
      return e.kind();
    }
    ADD_FAILURE() << path << " opened with password '" << password << "'";
    // No caller expects this kind, so their own comparison fails too.
    return jet::ErrorKind::kInvalidArgument;
  }
};

TEST_F(CorpusTest, PasswordIsChecked) {
  const std::string path = "mdb-reader/password/V2000_with-password.mdb";
  // Near misses of "password": other case, one letter short, a trailing space.
  for (const char* wrong : {"", "Password", "passwor", "password ", VERDALUNE_DB_PASSWORD})
    EXPECT_EQ(OpenError(path, wrong), jet::ErrorKind::kWrongPassword) << "'" << wrong << "'";
  auto db = jet::Database::Open((kCorpusDir / path).string(), {.password = "password"});
  EXPECT_TRUE(db->info().has_password);
  // Files without a password open whatever is given.
  auto plain = jet::Database::Open((kCorpusDir / "mdb-reader/password/V2000_no-password.mdb").string(),
                                   {.password = "anything"});
  EXPECT_FALSE(plain->info().has_password);
}

TEST_F(CorpusTest, AccdbFilesAreNotSupported) {
  auto files = Files(false);
  // With no such files the loop would check nothing and still pass.
  ASSERT_FALSE(files.empty());
  for (const Entry& e : files) {
    EXPECT_EQ(OpenError(e.path, e.password), jet::ErrorKind::kNotSupported) << e.path;
  }
}

TEST_F(CorpusTest, ManifestCoversTheCorpus) {
  // Guards the parameterised suites above against an unreadable manifest.
  EXPECT_FALSE(TablesWithCsv().empty());
  EXPECT_FALSE(Files(true).empty());
}

}  // namespace
