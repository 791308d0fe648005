// Appending rows to copies of real Access files, checked by a reader that
// shares no code with the engine: after every write, mdb-export must print the
// rows the file started with (the corpus's expected export) followed by the
// new ones with the values given, mdb-count must agree, and the engine's own
// scan must return the same values. Refused rows and rolled-back transactions
// must leave the file byte for byte as it was.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/database_internal.h"
#include "jet/index_page.h"
#include "jet/journal.h"
#include "jet/pager.h"
#include "test_util.h"

namespace {

using testutil::Csv;
using testutil::TempDir;

// One field of a new row: the value handed to Append and what mdb-export
// prints for it (quoted or not).
struct Cell {
  jet::Value value;
  std::string text;
  bool quoted = false;
};


Cell Int(int64_t v) { return {jet::IntValue(v), std::to_string(v), false}; }
Cell Bool(bool b) { return {jet::IntValue(b ? 1 : 0), b ? "1" : "0", false}; }
Cell Text(const std::string& s) { return {jet::BytesValue(s), s, !s.empty()}; }
Cell Real(double v, const std::string& text) { return {jet::RealValue(v), text, false}; }
Cell Date(double days, const std::string& text) { return {jet::RealValue(days), text, true}; }
Cell Money(int64_t scaled, const std::string& text) { return {jet::IntValue(scaled), text, false}; }
Cell Decimal(const std::string& digits) { return {jet::BytesValue(digits), digits, false}; }
// Binary and OLE: mdb-export strips them to an empty quoted field.
Cell Blob(const std::string& bytes) { return {jet::BytesValue(bytes), "", true}; }
Cell Null() { return {}; }

// A new row by column name; columns not named are Null (booleans false).
using NewRow = std::vector<std::pair<std::string, Cell>>;

struct Built {
  jet::Row row;
  std::vector<Cell> cells;  // in column order
};

Built Build(const jet::Table& table, const NewRow& fields) {
  Built b;
  for (const jet::Column& c : table.columns()) {
    Cell cell = c.type == jet::ColumnType::kBoolean ? Bool(false) : Null();
    b.cells.push_back(cell);
  }
  for (const auto& [name, cell] : fields) {
    int i = table.FindColumn(name);
    if (i < 0) {
      ADD_FAILURE() << "no column " << name << " in " << table.name();
      continue;
    }
    b.cells[size_t(i)] = cell;
  }
  for (const Cell& c : b.cells) b.row.push_back(c.value);
  return b;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Text of `n` characters that does not repeat in short runs, so neither
// compression nor a lucky page boundary hides a misplaced byte.
std::string LongText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"alder ", "birch ", "cedar ", "dogwood ", "elm ", "fir ",
                                       "ginkgo ", "hazel ", "Ilex ", "juniper ", "Kauri ", "larch "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += kWords[(seed >> 16) % 12];
    s += std::to_string(s.size());
  }
  s.resize(n);
  return s;
}

bool SameValue(const jet::Column& c, const jet::Value& got, const jet::Value& want) {
  if (got.null != want.null) return false;
  if (want.null) return true;
  using T = jet::ColumnType;
  switch (c.type) {
    case T::kBoolean:
    case T::kByte:
    case T::kInteger:
    case T::kLong:
    case T::kCurrency:
      return got.integer == want.integer;
    case T::kSingle:
      return float(got.real) == float(want.real);
    case T::kDouble:
    case T::kDateTime:
      return got.real == want.real;
    default:
      return got.bytes == want.bytes;
  }
}

std::string Brief(const std::string& s) { return s.size() > 80 ? s.substr(0, 80) + "...(" + std::to_string(s.size()) + " bytes)" : s; }

// A record as mdb-export prints it, quotes included, for matching.
std::string RecordKey(const std::vector<std::string>& fields, const std::vector<bool>& quoted) {
  std::string key;
  for (size_t i = 0; i < fields.size(); ++i) {
    key += quoted[i] ? "\"" + fields[i] + "\"" : fields[i];
    key += '\x1F';
  }
  return key;
}

std::string RecordKey(const std::vector<Cell>& cells) {
  std::vector<std::string> fields;
  std::vector<bool> quoted;
  for (const Cell& c : cells) {
    fields.push_back(c.text);
    quoted.push_back(c.quoted);
  }
  return RecordKey(fields, quoted);
}

// The file at `path`, a copy of corpus file `rel`, holds the rows it started
// with and `added`, for mdb-export, mdb-count and the engine alike. The old
// rows keep their order; a new row may land on any page with room, so new
// rows are matched wherever storage put them, and the engine's scan must meet
// every row where mdb-export met it.
void ExpectTableHolds(const std::string& path, const std::string& rel, const std::string& table_name,
                      const std::vector<std::vector<Cell>>& added) {
  const Csv old = testutil::ExpectedExport(rel, table_name);
  ASSERT_FALSE(old.records.empty());
  const size_t old_rows = old.records.size() - 1;

  const Csv now = testutil::MdbExport(path, table_name);
  ASSERT_FALSE(now.records.empty()) << "mdb-export printed nothing";
  EXPECT_EQ(now.records[0], old.records[0]) << "header";
  ASSERT_EQ(now.records.size(), old.records.size() + added.size()) << "records exported by mdb-export";

  std::multimap<std::string, size_t> wanted;  // record -> index into `added`
  for (size_t i = 0; i < added.size(); ++i) wanted.emplace(RecordKey(added[i]), i);
  // For each record in storage order: the new row it is, or -1 for an old row.
  std::vector<long> label;
  size_t next_old = 1;
  int mismatches = 0;
  for (size_t r = 1; r < now.records.size(); ++r) {
    if (next_old <= old_rows && now.records[r] == old.records[next_old] && now.quoted[r] == old.quoted[next_old]) {
      label.push_back(-1);
      ++next_old;
      continue;
    }
    auto it = wanted.find(RecordKey(now.records[r], now.quoted[r]));
    if (it == wanted.end()) {
      label.push_back(-2);
      if (++mismatches <= 10) {
        std::string shown;
        for (size_t c = 0; c < now.records[r].size(); ++c)
          shown += now.records[0][c] + "=" + Brief(now.records[r][c]) + (now.quoted[r][c] ? "(q) " : " ");
        ADD_FAILURE() << "mdb-export record " << r << " is neither an old row in order nor a new row: " << shown;
      }
      continue;
    }
    label.push_back(long(it->second));
    wanted.erase(it);
  }
  EXPECT_EQ(next_old, old_rows + 1) << "old rows missing or out of order";
  for (const auto& [key, i] : wanted) {
    if (++mismatches > 10) break;
    std::string shown;
    for (size_t c = 0; c < added[i].size(); ++c)
      shown += now.records[0][c] + "=" + Brief(added[i][c].text) + (added[i][c].quoted ? "(q) " : " ");
    ADD_FAILURE() << "new row " << i << " not exported as expected: " << shown;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(testutil::MdbCount(path, table_name), long(old_rows + added.size()));

  auto db = jet::Database::Open(path);
  auto table = db->OpenTable(table_name);
  EXPECT_EQ(table->row_count(), old_rows + added.size());
  std::vector<jet::Row> rows;
  ASSERT_NO_THROW(rows = testutil::ScanAll(*table));
  ASSERT_EQ(rows.size(), label.size());
  const auto& columns = table->columns();
  mismatches = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (label[r] < 0) continue;
    const std::vector<Cell>& want = added[size_t(label[r])];
    for (size_t c = 0; c < columns.size(); ++c) {
      if (SameValue(columns[c], rows[r][c], want[c].value)) continue;
      if (++mismatches <= 10)
        ADD_FAILURE() << "row " << r << " (new row " << label[r] << ") column " << columns[c].name
                      << " reads back as " << Brief(jet::ValueToText(columns[c], rows[r][c]));
    }
  }
  EXPECT_EQ(mismatches, 0);
  table.reset();
  db.reset();
  testutil::ExpectConsistent(path);
}

class AppendTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
    if (!testutil::HaveMdbTools()) GTEST_SKIP() << "mdbtools not installed";
  }
  std::string Copy(const std::string& rel) { return testutil::CopyCorpusFile(dir_, rel); }
  TempDir dir_;
};

// ------------------------------------------------------------ typed values

struct TypedCase {
  const char* name;
  std::string file;
  std::string table;
  std::vector<NewRow> rows;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

const std::vector<TypedCase>& TypedCases() {
  // Table1 of testV1997 / testV2000: A Text(50) unique and required, B
  // Text(100) indexed, C Byte, D Integer, E Long, F Double, G DateTime,
  // H Currency, I Boolean.
  auto all_types = [](const std::string& a, const std::string& b) {
    return NewRow{{"A", Text(a)},
                  {"B", Text(b)},
                  {"C", Int(255)},
                  {"D", Int(-32768)},
                  {"E", Int(2147483647)},
                  {"F", Real(-1234.25, "-1234.25")},
                  {"G", Date(29221.5, "1980-01-01 12:00:00")},
                  {"H", Money(-1234567, "-123.4567")},
                  {"I", Bool(true)}};
  };
  auto extremes = [](const std::string& a) {
    return NewRow{{"A", Text(a)},
                  {"C", Int(0)},
                  {"D", Int(32767)},
                  {"E", Int(-2147483647 - 1)},
                  {"F", Real(1e10, "10000000000")},
                  {"G", Date(45000.25, "2023-03-15 06:00:00")},
                  {"H", Money(922337203685477, "92233720368.5477")},
                  {"I", Bool(false)}};
  };
  auto nulls = [](const std::string& a) { return NewRow{{"A", Text(a)}, {"I", Bool(true)}}; };
  static const std::vector<TypedCase> cases = {
      {"Jet3AllTypes",
       "jackcess/V1997/testV1997.mdb",
       "Table1",
       {all_types("new one", "caf\xC3\xA9 cr\xC3\xA8me"), extremes(std::string(50, 'x')), nulls("zz nulls"),
        // Text(100) in the file's code page: 100 characters, 200 bytes of UTF-8.
        {{"A", Text("accents")}, {"B", Text(Repeat("\xC3\xA9", 100))}, {"I", Bool(true)}}}},
      {"Jet4AllTypes",
       "jackcess/V2000/testV2000.mdb",
       "Table1",
       {all_types("new one", "Gr\xC3\xBC\xC3\x9F" "e, cr\xC3\xA8me"), extremes(std::string(50, 'x')),
        nulls("zz nulls"),
        // 50 characters outside the compressible range still fit Text(50).
        {{"A", Text(Repeat("\xC5\x93", 50))}, {"B", Text("mixed \xC5\x93 and ascii")}, {"I", Bool(true)}}}},
      {"Jet4IndexedWithDeletedColumn",
       "jackcess/V2000/indexTestV2000.mdb",
       "Table1",
       {{{"id", Int(10)}, {"otherfk1", Int(2)}, {"otherfk2", Int(12)}, {"data", Text("new")}, {"otherfk3", Int(-5)}},
        {{"id", Int(-1)}, {"data", Text("before all")}},
        {{"id", Int(4)}, {"otherfk1", Int(1)}, {"otherfk2", Int(11)}, {"data", Text("")}}}},
      {"Jet3CompositeIndexFile",
       "jackcess/V1997/compIndexTestV1997.mdb",
       "Table1",
       {{{"CD_AGENTE", Int(19)}, {"RS_AGENTE", Text("abc")}, {"DC_AGENTE", Text("same key as row 1")}},
        {{"CD_AGENTE", Int(-100)}, {"RS_AGENTE", Text("first")}},
        {{"CD_AGENTE", Int(1000000)}, {"DC_AGENTE", Text(std::string(55, 'z'))}}}},
      {"Jet4DeletedColumns",
       "jackcess/V2003/delColTestV2003.mdb",
       "Table1",
       {{{"id", Int(1)}, {"id2", Int(2)}, {"data", Text("baz")}, {"data2", Text("baz2")}},
        {{"id", Int(9)}, {"data2", Text("only data2")}}}},
      {"Jet4NumericAndMemo",
       "jackcess/V2000/fixedNumericTestV2000.mdb",
       "test",
       {{{"col1", Text("short memo")},
         {"col2", Decimal("123")},
         {"col3", Decimal("-45")},
         {"col4", Decimal("0")},
         {"col5", Decimal("2147483648")},
         {"col6", Decimal("-99999999")},
         {"col7", Decimal("7")}},
        {{"col1", Text(LongText(300, 1))}, {"col2", Decimal("1")}}}},
      {"Jet4WideTableMemoOle",
       "jackcess/V2000/test2V2000.mdb",
       "MSP_PROJECTS",
       {{{"PROJ_ID", Int(2)},
         {"PROJ_NAME", Text("Project2")},
         {"PROJ_PROP_AUTHOR", Text("someone")},
         {"PROJ_OPT_CALC_ACT_COSTS", Bool(true)},
         {"PROJ_OPT_CURRENCY_SYMBOL", Text("\xE2\x82\xAC")},
         {"PROJ_PROP_TITLE", Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xCE\xB1\xCE\xB2")},
         {"PROJ_OPT_MINUTES_PER_DAY", Int(420)},
         {"PROJ_INFO_CURRENT_DATE", Date(38751.5, "2006-02-03 12:00:00")},
         {"RESERVED_BINARY_DATA", Blob(std::string("\x00\x01\x02\xFF", 4))}}}},
      {"Jet3WideTableMemoOle",
       "jackcess/V1997/test2V1997.mdb",
       "MSP_PROJECTS",
       {{{"PROJ_ID", Int(2)},
         {"PROJ_NAME", Text("Project2")},
         {"PROJ_PROP_AUTHOR", Text("caf\xC3\xA9")},
         {"PROJ_OPT_HONOR_CONSTRAINTS", Bool(true)},
         {"PROJ_OPT_MINUTES_PER_WEEK", Int(2100)}}}},
  };
  return cases;
}

class AppendTyped : public AppendTest, public testing::WithParamInterface<TypedCase> {};

// One row per Append, each committed by itself.
TEST_P(AppendTyped, EachAutoCommittedRowReadsBackEverywhere) {
  const TypedCase& c = GetParam();
  const std::string path = Copy(c.file);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable(c.table);
    const uint32_t before = table->row_count();
    for (const NewRow& fields : c.rows) {
      Built b = Build(*table, fields);
      ASSERT_NO_THROW(table->Append(b.row));
      added.push_back(b.cells);
      EXPECT_FALSE(db->in_transaction());
    }
    EXPECT_EQ(table->row_count(), before + c.rows.size());
  }
  EXPECT_FALSE(jet::JournalIsActive(*jet::Env::Default(), path));
  ExpectTableHolds(path, c.file, c.table, added);
}

INSTANTIATE_TEST_SUITE_P(Corpus, AppendTyped, testing::ValuesIn(TypedCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ long values

struct LongValueCase {
  const char* name;
  std::string file;
  size_t memo_chars;
  bool ascii;
  size_t ole_bytes;
};

void PrintTo(const LongValueCase& c, std::ostream* os) { *os << c.name; }

class AppendLongValue : public AppendTest, public testing::WithParamInterface<LongValueCase> {};

std::string HexOf(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Memo and OLE values that need a long-value page of their own or a chain of
// them, several in one transaction so their pages are shared and chained.
TEST_P(AppendLongValue, MemoAndOleSurviveLongValuePages) {
  const LongValueCase& c = GetParam();
  const std::string path = Copy(c.file);
  const std::string memo_unit = c.ascii ? "" : "\xC3\xA9\xE6\x97\xA5";  // é and 日: 2 characters
  std::string ole;
  for (size_t i = 0; i < c.ole_bytes; ++i) ole += char((i * 131 + 7) & 0xFF);
  std::vector<std::vector<Cell>> added;
  std::vector<std::string> ole_values;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("MSP_PROJECTS");
    db->Begin();
    for (int i = 0; i < 3; ++i) {
      std::string memo = c.ascii ? LongText(c.memo_chars + size_t(i) * 701, uint32_t(i))
                                 : Repeat(memo_unit, (c.memo_chars + size_t(i) * 701) / 2);
      std::string blob = ole.substr(size_t(i));
      Built b = Build(*table, {{"PROJ_ID", Int(10 + i)},
                               {"PROJ_NAME", Text("long " + std::to_string(i))},
                               {"PROJ_PROP_AUTHOR", Text(memo)},
                               {"PROJ_PROP_KEYWORDS", Text(LongText(100, uint32_t(i + 7)))},
                               {"RESERVED_BINARY_DATA", Blob(blob)}});
      ASSERT_NO_THROW(table->Append(b.row));
      added.push_back(b.cells);
      ole_values.push_back(blob);
    }
    db->Commit();
  }
  ExpectTableHolds(path, c.file, "MSP_PROJECTS", added);
  // The OLE bytes as mdb-export reads them.
  Csv hex = testutil::MdbExport(path, "MSP_PROJECTS", "hex");
  ASSERT_GE(hex.records.size(), 4u);
  const size_t col = hex.records[0].size() - 1;
  ASSERT_EQ(hex.records[0][col], "RESERVED_BINARY_DATA");
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(hex.records[hex.records.size() - 3 + i][col], HexOf(ole_values[i])) << "OLE value of new row " << i;
}

INSTANTIATE_TEST_SUITE_P(Corpus, AppendLongValue,
                         testing::Values(LongValueCase{"Jet4Ascii", "jackcess/V2000/test2V2000.mdb", 9000, true, 7000},
                                         LongValueCase{"Jet4Wide", "jackcess/V2000/test2V2000.mdb", 3000, false, 3000},
                                         LongValueCase{"Jet3Ascii", "jackcess/V1997/test2V1997.mdb", 6000, true, 5000},
                                         LongValueCase{"Jet3Single", "jackcess/V1997/test2V1997.mdb", 1500, true, 1200}),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ many rows

struct BulkCase {
  const char* name;
  std::string file;
  std::string table;
  int rows;
  std::function<NewRow(int)> make;
  std::string unique_column;  // empty: none; else a row made by make(i) for a
                              // committed i must be refused
};

void PrintTo(const BulkCase& c, std::ostream* os) { *os << c.name; }

class AppendBulk : public AppendTest, public testing::WithParamInterface<BulkCase> {};

const std::vector<BulkCase>& BulkCases() {
  static const std::vector<BulkCase> cases = {
      // Text keys in an order unrelated to insertion: splits all over the tree.
      {"Jet4TextIndexes", "jackcess/V2000/testV2000.mdb", "Table1", 4000,
       [](int i) {
         int k = (i * 7919) % 4000;
         return NewRow{{"A", Text("key " + std::to_string(k))},
                       {"B", Text(LongText(size_t(10 + i % 40), uint32_t(i)))},
                       {"E", Int(i)},
                       {"I", Bool(i % 2 == 0)}};
       },
       "A"},
      {"Jet3TextIndexes", "jackcess/V1997/testV1997.mdb", "Table1", 3000,
       [](int i) {
         int k = (i * 7919) % 3000;
         return NewRow{{"A", Text("Key " + std::to_string(k))}, {"B", Text(LongText(20, uint32_t(i)))},
                       {"D", Int(i % 30000)}, {"I", Bool(true)}};
       },
       "A"},
      // Descending ids: every entry goes in front of all others.
      {"Jet4DescendingUniqueIds", "jackcess/V2000/indexTestV2000.mdb", "Table1", 5000,
       [](int i) {
         // The foreign keys refer to Table2's ids 0-2 and Table3's 10-13.
         return NewRow{{"id", Int(-1 - i)}, {"otherfk1", Int(i % 3)}, {"otherfk2", Int(10 + i % 4)},
                       {"data", Text("row " + std::to_string(i))}};
       },
       "id"},
      // Duplicates of the existing keys, interleaved with them.
      {"Jet3DuplicateKeys", "jackcess/V1997/compIndexTestV1997.mdb", "Table1", 3000,
       [](int i) {
         return NewRow{{"CD_AGENTE", Int((i * 37) % 1000)}, {"RS_AGENTE", Text("r" + std::to_string(i))},
                       {"DC_AGENTE", Text("d")}};
       },
       ""},
  };
  return cases;
}

// Thousands of rows in one transaction: new data pages, index page splits,
// usage maps that outgrow their pages.
TEST_P(AppendBulk, ManyRowsInOneTransaction) {
  const BulkCase& c = GetParam();
  const std::string path = Copy(c.file);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable(c.table);
    db->Begin();
    for (int i = 0; i < c.rows; ++i) {
      Built b = Build(*table, c.make(i));
      ASSERT_NO_THROW(table->Append(b.row)) << "row " << i;
      added.push_back(std::move(b.cells));
    }
    // Inside the transaction too, whether the earlier key's entry still
    // waits to be merged into its leaf or already is.
    if (!c.unique_column.empty()) {
      for (int i : {c.rows - 1, c.rows - 2, c.rows / 2, 0}) {
        Built dup = Build(*table, c.make(i));
        EXPECT_THROW(table->Append(dup.row), jet::Error) << "a duplicate of row " << i << " was accepted";
      }
    }
    ASSERT_NO_THROW(db->Commit());
  }
  ExpectTableHolds(path, c.file, c.table, added);
  if (c.unique_column.empty()) return;

  // The unique index still finds every key, wherever its entry went.
  const std::string committed = testutil::ReadBytes(path);
  auto db = jet::Database::Open(path, testutil::Writable());
  auto table = db->OpenTable(c.table);
  for (int i : {0, 1, c.rows / 3, c.rows / 2, c.rows - 2, c.rows - 1}) {
    Built b = Build(*table, c.make(i));
    try {
      table->Append(b.row);
      ADD_FAILURE() << "a duplicate of new row " << i << " in " << c.unique_column << " was accepted";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument) << e.what();
    }
  }
  db.reset();
  EXPECT_TRUE(testutil::ReadBytes(path) == committed) << "a refused row changed the file";
}

INSTANTIATE_TEST_SUITE_P(Corpus, AppendBulk, testing::ValuesIn(BulkCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ autonumbers

struct AutonumberCase {
  const char* name;
  std::string file;
  std::string table;
  std::string id_column;
  int64_t last;  // the last number the file handed out
  std::string other_column;  // a text column to fill
};

void PrintTo(const AutonumberCase& c, std::ostream* os) { *os << c.name; }

class AppendAutonumber : public AppendTest, public testing::WithParamInterface<AutonumberCase> {};

// Each new row gets the last number + 1, in the row passed to Append, in the
// file, and after a reopen the count goes on where it stopped.
TEST_P(AppendAutonumber, NumbersFollowTheLastOne) {
  const AutonumberCase& c = GetParam();
  const std::string path = Copy(c.file);
  std::vector<std::vector<Cell>> added;
  int64_t expect = c.last;
  auto append = [&](jet::Table& table, const std::string& text) {
    Built b = Build(table, {{c.other_column, Text(text)}});
    const size_t id = size_t(table.FindColumn(c.id_column));
    ASSERT_TRUE(b.row[id].null);
    table.Append(b.row);
    ++expect;
    EXPECT_FALSE(b.row[id].null);
    EXPECT_EQ(b.row[id].integer, expect);
    b.cells[id] = Int(expect);
    added.push_back(b.cells);
  };
  for (int session = 0; session < 2; ++session) {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable(c.table);
    append(*table, "auto " + std::to_string(session));
    db->Begin();
    append(*table, "in transaction a");
    append(*table, "in transaction b");
    db->Commit();
  }
  ExpectTableHolds(path, c.file, c.table, added);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, AppendAutonumber,
    testing::Values(AutonumberCase{"Jet4", "mdb-reader/password/V2000_no-password.mdb", "Table1", "ID", 3, "Data"},
                    AutonumberCase{"Jet4Compressed", "jackcess/V2003/testUnicodeCompV2003.mdb", "Table", "ID", 8,
                                   "Unicode"},
                    AutonumberCase{"Jet3Encoded", "jackcessencrypt/db97-enc.mdb", "Table1", "ID", 2, "col1"},
                    AutonumberCase{"Jet4Encoded", "jackcessencrypt/db-enc.mdb", "Table1", "ID", 2, "col1"}),
    [](const auto& p) { return std::string(p.param.name); });

// A GUID autonumber gets a fresh random (version 4) GUID per row; mdb-export
// (binary as raw) prints it with the first three groups little-endian, as
// Access shows it.
TEST_F(AppendTest, GuidAutonumberIsFilledIn) {
  const std::string rel = "jackcess/V2000/testV2000.mdb";
  const std::string path = Copy(rel);
  std::vector<std::vector<Cell>> added;
  std::set<std::string> seen;
  std::vector<std::string> shown;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table4");
    const size_t col = size_t(table->FindColumn("data"));
    for (int i = 0; i < 3; ++i) {
      Built b = Build(*table, {});
      table->Append(b.row);
      const std::string& g = b.row[col].bytes;
      ASSERT_FALSE(b.row[col].null);
      ASSERT_EQ(g.size(), 16u);
      EXPECT_EQ(uint8_t(g[7]) >> 4, 4) << "not a version 4 GUID";
      EXPECT_EQ(uint8_t(g[8]) >> 6, 2) << "not an RFC 4122 variant";
      EXPECT_TRUE(seen.insert(g).second) << "GUID handed out twice";
      char text[40];
      auto u = [&](int k) { return unsigned(uint8_t(g[size_t(k)])); };
      // mdbtools writes the last two groups as one.
      std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X%02X%02X}", u(3),
                    u(2), u(1), u(0), u(5), u(4), u(7), u(6), u(8), u(9), u(10), u(11), u(12), u(13), u(14), u(15));
      shown.push_back(text);
      b.cells[col] = Blob(g);
      added.push_back(b.cells);
    }
  }
  ExpectTableHolds(path, rel, "Table4", added);
  Csv raw = testutil::MdbExport(path, "Table4", "raw");
  ASSERT_EQ(raw.records.size(), 4u);
  std::set<std::string> printed, want(shown.begin(), shown.end());
  for (size_t r = 1; r < raw.records.size(); ++r) printed.insert(raw.records[r][1]);
  EXPECT_EQ(printed, want);
}

// ------------------------------------------------------------ refused rows

struct RefusalCase {
  const char* name;
  std::string file;
  std::string table;
  NewRow row;        // refused
  NewRow good_a, good_b;  // accepted rows of the same table
  jet::ErrorKind kind = jet::ErrorKind::kInvalidArgument;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const std::vector<RefusalCase>& RefusalCases() {
  const NewRow good_a = {{"A", Text("good a")}, {"I", Bool(true)}};
  const NewRow good_b = {{"A", Text("good b")}, {"I", Bool(false)}};
  const NewRow idx_a = {{"id", Int(100)}, {"data", Text("good a")}};
  const NewRow idx_b = {{"id", Int(101)}, {"data", Text("good b")}};
  const NewRow fk_good = {{"id", Int(100)}, {"otherfk1", Int(2)}, {"otherfk2", Int(13)}, {"data", Text("good a")}};
  static const std::vector<RefusalCase> cases = {
      {"Jet4TextTooLong", "jackcess/V2000/testV2000.mdb", "Table1", {{"A", Text(std::string(51, 'x'))}}, good_a, good_b},
      {"Jet4WideTextTooLong", "jackcess/V2000/testV2000.mdb", "Table1",
       {{"A", Text("ok")}, {"B", Text(Repeat("\xC5\x93", 101))}}, good_a, good_b},
      {"Jet3TextTooLong", "jackcess/V1997/testV1997.mdb", "Table1",
       {{"A", Text("ok")}, {"B", Text(std::string(101, 'y'))}}, good_a, good_b},
      {"Jet4ByteOutOfRange", "jackcess/V2000/testV2000.mdb", "Table1", {{"A", Text("ok")}, {"C", Int(256)}}, good_a, good_b},
      {"Jet4IntegerOutOfRange", "jackcess/V2000/testV2000.mdb", "Table1", {{"A", Text("ok")}, {"D", Int(32768)}}, good_a, good_b},
      {"Jet3LongOutOfRange", "jackcess/V1997/testV1997.mdb", "Table1", {{"A", Text("ok")}, {"E", Int(int64_t(1) << 31)}}, good_a, good_b},
      {"Jet4UniqueDuplicate", "jackcess/V2000/indexTestV2000.mdb", "Table1", {{"id", Int(2)}, {"data", Text("dup")}}, idx_a, idx_b},
      {"Jet3UniqueDuplicate", "jackcess/V1997/indexTestV1997.mdb", "Table1", {{"id", Int(3)}, {"data", Text("dup")}}, idx_a, idx_b},
      // Table1.otherfk1 refers to Table2.id (0-2), otherfk2 to Table3.id
      // (10-13), both with integrity enforced; a Null key refers to nothing.
      {"Jet4ForeignKeyWithoutParent", "jackcess/V2000/indexTestV2000.mdb", "Table1",
       {{"id", Int(50)}, {"otherfk1", Int(99)}, {"otherfk2", Int(10)}}, fk_good, idx_b},
      {"Jet4SecondForeignKeyWithoutParent", "jackcess/V2000/indexTestV2000.mdb", "Table1",
       {{"id", Int(50)}, {"otherfk1", Int(0)}, {"otherfk2", Int(14)}}, fk_good, idx_b},
      {"Jet3ForeignKeyWithoutParent", "jackcess/V1997/indexTestV1997.mdb", "Table1",
       {{"id", Int(50)}, {"otherfk1", Int(-1)}}, fk_good, idx_b},
      {"Jet4UniqueTextDuplicate", "jackcess/V2000/testV2000.mdb", "Table1", {{"A", Text("abcdefg")}}, good_a, good_b},
      // Text indexes ignore case, so this is the same key.
      {"Jet4UniqueTextOtherCase", "jackcess/V2000/testV2000.mdb", "Table1", {{"A", Text("ABCDEFG")}}, good_a, good_b},
      {"Jet3UniqueTextOtherCase", "jackcess/V1997/testV1997.mdb", "Table1", {{"A", Text("A")}}, good_a, good_b},
      {"Jet4UniqueNameInWideTable", "jackcess/V2000/test2V2000.mdb", "MSP_PROJECTS",
       {{"PROJ_ID", Int(5)}, {"PROJ_NAME", Text("project1")}},
       {{"PROJ_ID", Int(6)}, {"PROJ_NAME", Text("good a")}}, {{"PROJ_ID", Int(7)}, {"PROJ_NAME", Text("good b")}}},
      // A is the required key of a required index.
      {"Jet4RequiredIndexColumnNull", "jackcess/V2000/testV2000.mdb", "Table1", {{"B", Text("no key")}}, good_a, good_b},
      // Jet 3 text is stored in Windows-1252, which has no CJK.
      {"Jet3TextOutsideItsCodePage", "jackcess/V1997/testV1997.mdb", "Table1", {{"A", Text("\xE6\x97\xA5\xE6\x9C\xAC")}},
       good_a, good_b},
  };
  return cases;
}

class AppendRefused : public AppendTest, public testing::WithParamInterface<RefusalCase> {};

void ExpectRefused(jet::Table& table, jet::Row row, jet::ErrorKind kind = jet::ErrorKind::kInvalidArgument) {
  try {
    table.Append(row);
    ADD_FAILURE() << "the row was accepted";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
    EXPECT_STRNE(e.what(), "");
  }
}

TEST_P(AppendRefused, LeavesTheFileUntouched) {
  const RefusalCase& c = GetParam();
  const std::string path = Copy(c.file);
  const std::string before = testutil::ReadBytes(path);
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable(c.table);
    const uint32_t count = table->row_count();
    ExpectRefused(*table, Build(*table, c.row).row, c.kind);
    EXPECT_EQ(table->row_count(), count);
    EXPECT_FALSE(db->in_transaction());
    std::vector<jet::Row> rows;
    ASSERT_NO_THROW(rows = testutil::ScanAll(*table));
    EXPECT_EQ(rows.size(), count);
  }
  EXPECT_TRUE(testutil::ReadBytes(path) == before) << "file bytes changed";
  EXPECT_FALSE(jet::JournalIsActive(*jet::Env::Default(), path));
}

// Inside a transaction a refused row drops only itself.
TEST_P(AppendRefused, KeepsTheRestOfTheTransaction) {
  const RefusalCase& c = GetParam();
  const std::string path = Copy(c.file);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable(c.table);
    const uint32_t count = table->row_count();
    db->Begin();
    Built a = Build(*table, c.good_a);
    ASSERT_NO_THROW(table->Append(a.row));
    ExpectRefused(*table, Build(*table, c.row).row, c.kind);
    EXPECT_TRUE(db->in_transaction());
    EXPECT_EQ(table->row_count(), count + 1);
    Built b = Build(*table, c.good_b);
    ASSERT_NO_THROW(table->Append(b.row));
    ASSERT_NO_THROW(db->Commit());
    added = {a.cells, b.cells};
  }
  ExpectTableHolds(path, c.file, c.table, added);
}

INSTANTIATE_TEST_SUITE_P(Corpus, AppendRefused, testing::ValuesIn(RefusalCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Every kind of row the engine refuses, inside a transaction after a good row:
// the refusal is a bad argument, the transaction stays open with the good row
// in it, and the refused row leaves no trace in the file, whether the
// transaction then commits (the file equals a twin that never saw the refused
// row) or rolls back (the file equals the one before Begin).
TEST(AppendRefusedInTransaction, LeavesTheTransactionAsItWas) {
  constexpr int kKeys = 10;
  jet::TableSpec layout;
  layout.name = "wide";
  layout.columns = {{.name = "Serial", .type = jet::ColumnType::kLong, .autonumber = true},
                    {.name = "Id", .type = jet::ColumnType::kLong},
                    {.name = "Short", .type = jet::ColumnType::kText, .length = 10}};
  jet::IndexSpec wide{.name = "Wide", .columns = {}};
  for (int k = 0; k < kKeys; ++k) {
    layout.columns.push_back({.name = "K" + std::to_string(k), .type = jet::ColumnType::kText, .length = 255});
    wide.columns.push_back("K" + std::to_string(k));
  }
  layout.indexes = {{.name = "PrimaryKey", .columns = {"Id"}, .primary_key = true}, wide};
  // Id, Short, and every key column set to `key`.
  auto make_row = [&](int64_t id, const std::string& short_text, const std::string& key) {
    jet::Row row(layout.columns.size());
    row[1] = jet::IntValue(id);
    row[2] = jet::BytesValue(short_text);
    for (int k = 0; k < kKeys; ++k) row[3 + size_t(k)] = jet::BytesValue(key);
    return row;
  };

  struct Case {
    const char* name;
    jet::Row row;
    const char* said;  // part of the message, naming the reason
    jet::ErrorKind kind = jet::ErrorKind::kInvalidArgument;
  };
  jet::Row null_id = make_row(3, "c", "c"), short_row = make_row(3, "c", "c");
  null_id[1] = jet::Value{};
  short_row.pop_back();
  const Case cases[] = {
      {"key too long for an index page", make_row(3, "c", Repeat("\xC3\xA9", 250)), "index"},
      {"text too long for its column", make_row(3, "12345678901", "c"), "Short"},
      {"required key missing", null_id, "required"},
      {"duplicate of the transaction's row", make_row(1, "c", "c"), "duplicate"},
      {"row too big for a page", make_row(3, "c", Repeat("\xC5\x93", 255)), "does not fit a page"},
      {"wrong field count", short_row, "fields"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("refused.mdb"), twin = dir.File("twin.mdb"), rolled = dir.File("rolled.mdb");
    jet::Database::Create(path, {}, {layout});
    testutil::CopyFile(path, twin);
    testutil::CopyFile(path, rolled);
    const std::string before = testutil::ReadBytes(path);

    for (const std::string& file : {path, rolled}) {
      auto db = jet::Database::Open(file, testutil::Writable());
      auto table = db->OpenTable("wide");
      db->Begin();
      jet::Row a = make_row(1, "a", "a");
      table->Append(a);
      jet::Row refused = c.row;
      try {
        table->Append(refused);
        ADD_FAILURE() << "the row was accepted";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      }
      EXPECT_TRUE(db->in_transaction());
      if (!db->in_transaction()) continue;
      EXPECT_EQ(table->row_count(), 1u);
      EXPECT_EQ(testutil::ScanAll(*table).size(), 1u);
      if (file == rolled) {
        db->Rollback();
        continue;
      }
      jet::Row b = make_row(2, "b", "b");
      table->Append(b);
      EXPECT_EQ(b[0].integer, 2) << "the refused row used up an autonumber";
      db->Commit();
    }
    {
      auto db = jet::Database::Open(twin, testutil::Writable());
      auto table = db->OpenTable("wide");
      db->Begin();
      jet::Row a = make_row(1, "a", "a"), b = make_row(2, "b", "b");
      table->Append(a);
      table->Append(b);
      db->Commit();
    }
    EXPECT_TRUE(testutil::ReadBytes(path) == testutil::ReadBytes(twin)) << "the refused row changed the file";
    EXPECT_TRUE(testutil::ReadBytes(rolled) == before) << "the rollback left something behind";
    testutil::ExpectConsistent(path);
  }
}

TEST_F(AppendTest, RefusesDuplicateOfRowAddedEarlierInTheTransaction) {
  const std::string rel = "jackcess/V2000/testV2000.mdb";
  const std::string path = Copy(rel);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table1");
    db->Begin();
    Built a = Build(*table, {{"A", Text("fresh key")}, {"I", Bool(true)}});
    table->Append(a.row);
    ExpectRefused(*table, Build(*table, {{"A", Text("Fresh Key")}}).row);
    db->Commit();
    added = {a.cells};
  }
  ExpectTableHolds(path, rel, "Table1", added);
}

TEST_F(AppendTest, RefusesRowWithWrongFieldCount) {
  const std::string path = Copy("jackcess/V2000/indexTestV2000.mdb");
  const std::string before = testutil::ReadBytes(path);
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table1");
    jet::Row row(table->columns().size() - 1);
    row[0] = Int(50).value;
    ExpectRefused(*table, row);
  }
  EXPECT_TRUE(testutil::ReadBytes(path) == before);
}

// ------------------------------------------------------------ transactions

TEST_F(AppendTest, RollbackDiscardsEverything) {
  const std::string rel = "jackcess/V2000/testV2000.mdb";
  const std::string path = Copy(rel);
  const std::string before = testutil::ReadBytes(path);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table1");
    db->Begin();
    for (int i = 0; i < 600; ++i) {
      Built b = Build(*table, {{"A", Text("rolled back " + std::to_string(i))}, {"B", Text(LongText(60, uint32_t(i)))}});
      table->Append(b.row);
    }
    EXPECT_EQ(testutil::ScanAll(*table).size(), 602u);
    db->Rollback();
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(table->row_count(), 2u);
    std::vector<jet::Row> rows;
    ASSERT_NO_THROW(rows = testutil::ScanAll(*table));
    EXPECT_EQ(rows.size(), 2u);
  }
  EXPECT_TRUE(testutil::ReadBytes(path) == before) << "rolled-back transaction changed the file";
  EXPECT_FALSE(jet::JournalIsActive(*jet::Env::Default(), path));

  // The same handle goes on writing after a rollback, even a key it rolled back.
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table1");
    db->Begin();
    for (int i = 0; i < 300; ++i) {
      Built b = Build(*table, {{"A", Text("again " + std::to_string(i))}});
      table->Append(b.row);
    }
    db->Rollback();
    Built b = Build(*table, {{"A", Text("again 7")}, {"E", Int(7)}, {"I", Bool(true)}});
    ASSERT_NO_THROW(table->Append(b.row));
    added.push_back(b.cells);
    db->Begin();
    Built c = Build(*table, {{"A", Text("again 8")}, {"E", Int(8)}});
    ASSERT_NO_THROW(table->Append(c.row));
    db->Commit();
    added.push_back(c.cells);
  }
  ExpectTableHolds(path, rel, "Table1", added);
}

TEST_F(AppendTest, RowsAreVisibleInsideTheTransaction) {
  const std::string rel = "jackcess/V2000/indexTestV2000.mdb";
  const std::string path = Copy(rel);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table1");
    auto same_table = db->OpenTable("table1");
    db->Begin();
    jet::Cursor early = table->Scan();
    for (int i = 0; i < 3; ++i) {
      Built b = Build(*table, {{"id", Int(200 + i)}, {"data", Text("visible " + std::to_string(i))}});
      table->Append(b.row);
      added.push_back(b.cells);
      EXPECT_EQ(table->row_count(), 5u + i);
      EXPECT_EQ(same_table->row_count(), 5u + i);
      std::vector<jet::Row> rows = testutil::ScanAll(*same_table);
      ASSERT_EQ(rows.size(), 5u + i);
      EXPECT_EQ(rows.back()[0].integer, 200 + i);
      EXPECT_EQ(rows.back()[3].bytes, "visible " + std::to_string(i));
    }
    // A cursor begun before the appends ends without calling the table damaged.
    jet::Row row;
    EXPECT_NO_THROW(while (early.Next(&row)) {});
    db->Commit();
  }
  ExpectTableHolds(path, rel, "Table1", added);
}

// Appends to two tables in one transaction commit together.
TEST_F(AppendTest, OneTransactionOverTwoTables) {
  const std::string rel = "jackcess/V2000/indexTestV2000.mdb";
  const std::string path = Copy(rel);
  std::vector<std::vector<Cell>> added1, added2;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto t1 = db->OpenTable("Table1");
    auto t2 = db->OpenTable("Table2");
    db->Begin();
    for (int i = 0; i < 200; ++i) {
      Built a = Build(*t1, {{"id", Int(1000 + i)}, {"data", Text("one " + std::to_string(i))}});
      Built b = Build(*t2, {{"id", Int(1000 + i)}, {"data", Text("two " + std::to_string(i))}});
      t1->Append(a.row);
      t2->Append(b.row);
      added1.push_back(a.cells);
      added2.push_back(b.cells);
    }
    db->Commit();
  }
  ExpectTableHolds(path, rel, "Table1", added1);
  ExpectTableHolds(path, rel, "Table2", added2);
  ExpectTableHolds(path, rel, "Table3", {});
}


// The global page map is one row on page 1. A file with more pages than that
// row can cover (some 130 MB in Jet 4) still takes appends: pages past the
// map's end count as in use, which is what every reader takes them for.
TEST(AppendLarge, FileOutgrowsItsGlobalPageMap) {
  TempDir dir;
  const std::string path = dir.File("large.mdb");
  jet::TableSpec wide;
  wide.name = "wide";
  for (const char* name : {"A", "B", "C", "D"})
    wide.columns.push_back({.name = name, .type = jet::ColumnType::kText, .length = 255});
  jet::Database::Create(path, {}, {wide});
  // Four 250-character texts: three rows to a page.
  const uint32_t kBeyondTheMap = (4096 - 16 - 5) * 8 + 1000;
  uint64_t rows = 0;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("wide");
    jet::Row row(4);
    while (std::filesystem::file_size(path) / 4096 < kBeyondTheMap) {
      db->Begin();
      for (int i = 0; i < 10000; ++i, ++rows) {
        for (int c = 0; c < 4; ++c) {
          row[c].null = false;
          row[c].bytes = std::to_string(rows) + std::string(240, char('a' + c)) + std::to_string(rows);
        }
        table->Append(row);
      }
      db->Commit();
    }
  }
  testutil::ExpectConsistent(path);
  auto db = jet::Database::Open(path, {});
  EXPECT_GT(db->info().page_count, kBeyondTheMap);
  auto table = db->OpenTable("wide");
  EXPECT_EQ(table->row_count(), rows);
  uint64_t seen = 0;
  jet::Cursor cursor = table->Scan();
  for (jet::Row row; cursor.Next(&row); ++seen) {
    ASSERT_EQ(row[3].bytes, std::to_string(seen) + std::string(240, 'd') + std::to_string(seen));
  }
  EXPECT_EQ(seen, rows);
  if (testutil::HaveMdbTools()) {
    EXPECT_EQ(testutil::MdbCount(path, "wide"), long(rows));
  }
}

// A data page whose header promises room its rows do not leave (a damaged or
// hostile file) refuses the row as corruption and is left as it was.
TEST(AppendDamaged, PageWhoseFreeSpaceLiesRefusesTheRow) {
  TempDir dir;
  const std::string path = dir.File("damaged.mdb");
  jet::TableSpec layout;
  layout.name = "t";
  layout.columns = {{.name = "A", .type = jet::ColumnType::kText, .length = 100}};
  jet::Database::Create(path, {}, {layout});
  uint32_t data_page = 0;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("t");
    jet::Row row(1);
    row[0].null = false;
    row[0].bytes = std::string(60, 'x');
    table->Append(row);
    jet::Cursor cursor = table->Scan();
    ASSERT_TRUE(cursor.Next(&row));
    data_page = cursor.page();
  }
  // The page claims nearly all of itself free while its one row sits just
  // past the slot table.
  std::string bytes = testutil::ReadBytes(path);
  char* page = bytes.data() + size_t(data_page) * 4096;
  page[2] = char(0xA0);  // free space 4000
  page[3] = char(0x0F);
  page[14] = 20;  // row 0 starts at offset 20
  page[15] = 0;
  testutil::WriteBytes(path, bytes);

  auto db = jet::Database::Open(path, testutil::Writable());
  auto table = db->OpenTable("t");
  jet::Row row(1);
  row[0].null = false;
  row[0].bytes = std::string(100, 'y');
  ExpectRefused(*table, row, jet::ErrorKind::kCorruption);
  db.reset();
  EXPECT_TRUE(testutil::ReadBytes(path) == bytes) << "a refused row changed the file";
}
// Keys up to the longest an index takes, between short ones and out of
// order: every page split must leave two halves that fit.
TEST(AppendLongestKeys, SplitPagesAlwaysFit) {
  constexpr int kParts = 8;
  TempDir dir;
  const std::string path = dir.File("longest.mdb");
  jet::TableSpec layout;
  layout.name = "longest";
  jet::IndexSpec index{.name = "Parts", .columns = {}};
  for (int k = 0; k < kParts; ++k) {
    layout.columns.push_back({.name = "P" + std::to_string(k), .type = jet::ColumnType::kText, .length = 255});
    index.columns.push_back("P" + std::to_string(k));
  }
  layout.indexes = {index};
  jet::Database::Create(path, {}, {layout});
  // Every part `fill` characters long after a distinct prefix.
  auto make_row = [&](const std::string& prefix, size_t fill) {
    jet::Row row(kParts);
    for (int k = 0; k < kParts; ++k) row[size_t(k)] = jet::BytesValue(prefix + std::string(fill, char('a' + k)));
    return row;
  };
  auto db = jet::Database::Open(path, testutil::Writable());
  auto table = db->OpenTable("longest");
  db->Begin();
  // The longest parts the index takes; the refused tries leave nothing behind.
  size_t low = 0, high = 250;
  while (low < high) {
    size_t mid = (low + high + 1) / 2;
    jet::Row row = make_row("zz", mid);
    try {
      table->Append(row);
      db->Rollback();
      db->Begin();
      low = mid;
    } catch (const jet::Error& e) {
      ASSERT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument) << e.what();
      high = mid - 1;
    }
  }
  ASSERT_GT(low, 150u);
  ASSERT_LT(low, 250u);
  uint32_t rows = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string prefix = std::to_string(1000 + (i * 37) % 300);
    jet::Row row = make_row(prefix, i % 3 == 0 ? low - prefix.size() : 1);
    table->Append(row);
    ++rows;
  }
  db->Commit();
  db.reset();
  testutil::ExpectConsistent(path);
  EXPECT_EQ(jet::Database::Open(path)->OpenTable("longest")->row_count(), rows);
  if (testutil::HaveMdbTools()) {
    EXPECT_EQ(testutil::MdbCount(path, "longest"), long(rows));
  }
}


// The pages a Jet 4 file's global map (row 0 of page 1) lists as free, read
// here straight from the bytes. A reference map's zero entries list none.
std::vector<uint32_t> GlobalFreePages(const std::string& path) {
  const std::string bytes = testutil::ReadBytes(path);
  const size_t kPage = 4096;
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t start = kPage + (u16(kPage + 14) & 0x1FFF), end = 2 * kPage;
  const size_t pages = bytes.size() / kPage;
  std::vector<uint32_t> free;
  auto add = [&](size_t bits, size_t n, uint64_t first) {
    for (size_t i = 0; i < n * 8; ++i) {
      if (first + i < pages && (uint8_t(bytes[bits + i / 8]) >> (i % 8) & 1)) free.push_back(uint32_t(first + i));
    }
  };
  if (bytes[start] == 0) {
    add(start + 5, end - start - 5, u32(start + 1));
  } else {
    for (size_t i = 0; start + 1 + 4 * i + 4 <= end; ++i) {
      const uint32_t map = u32(start + 1 + 4 * i);
      const uint64_t first = uint64_t(i) * (kPage - 4) * 8;
      if (map != 0 && first < pages) add(size_t(map) * kPage + 4, kPage - 4, first);
    }
  }
  return free;
}

// The global page map of this file is a reference map whose entries are all
// zero: no map page, so every page counts as in use. The page map page an
// append adds must keep them in use and mark only pages past the end free.
TEST_F(AppendTest, GlobalReferenceMapKeepsEveryPageItHad) {
  const std::string rel = "jackcess/V2000/testRefGlobalV2000.mdb";
  const std::string path = Copy(rel);
  const std::vector<uint32_t> free_before = GlobalFreePages(path);
  const uint32_t pages_before = uint32_t(std::filesystem::file_size(path) / 4096);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table4");
    Built b = Build(*table, {{"name", Text("one more")}});
    ASSERT_NO_THROW(table->Append(b.row));
    const size_t guid = size_t(table->FindColumn("data"));  // an autonumber
    b.cells[guid] = Blob(b.row[guid].bytes);
    added.push_back(b.cells);
  }
  std::vector<uint32_t> free_after = GlobalFreePages(path);
  std::erase_if(free_after, [&](uint32_t p) { return p >= pages_before; });
  EXPECT_EQ(free_after, free_before) << "the pages the file had changed state";
  ExpectTableHolds(path, rel, "Table4", added);
}

// A file cut short: table maps list pages past its end. The first page an
// append would add is one of them, and would get two owners; the append is
// refused as corruption before anything is written, and check reports it.
struct TruncatedCase {
  const char* name;
  size_t bytes;  // the file is cut to this size
};

void PrintTo(const TruncatedCase& c, std::ostream* os) { *os << c.name; }

class AppendTruncated : public AppendTest, public testing::WithParamInterface<TruncatedCase> {};

TEST_P(AppendTruncated, IsRefusedAndReported) {
  const std::string path = Copy("jackcess/V2000/testPromotionV2000.mdb");
  std::filesystem::resize_file(path, GetParam().bytes);
  const std::string before = testutil::ReadBytes(path);

  const std::vector<std::string> problems = jet::CheckDatabase(path, {});
  EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                          [](const std::string& p) { return p.find("past the end of the file") != std::string::npos; }))
      << problems.size() << " problems, none about the end of the file";
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("jobDB1");
    ExpectRefused(*table, Build(*table, {{"ID", Int(1)}, {"JobName", Text("x")}}).row, jet::ErrorKind::kCorruption);
    EXPECT_FALSE(db->in_transaction());
  }
  EXPECT_TRUE(testutil::ReadBytes(path) == before) << "a refused row changed the file";
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(Corpus, AppendTruncated,
                         testing::Values(TruncatedCase{"AnotherTablesPageCut", 50 * 4096},
                                         TruncatedCase{"OwnAndAnotherTablesPagesCut", 49 * 4096}),
                         [](const auto& p) { return std::string(p.param.name); });

// Long keys inserted out of order grow an index several levels deep: leaves
// and nodes split over and over, their new entries wait in batches, and a
// second transaction goes on from pages read back from the file.
TEST(AppendDeepIndex, LongKeysOutOfOrderBuildADeepTree) {
  TempDir dir;
  const std::string path = dir.File("deep.mdb");
  jet::TableSpec layout;
  layout.name = "deep";
  layout.columns = {{.name = "Key", .type = jet::ColumnType::kText, .length = 255}};
  layout.indexes = {{.name = "Key", .columns = {"Key"}, .unique = true}};
  jet::Database::Create(path, {}, {layout});
  constexpr int kRows = 40000;
  auto key = [](int i) { return "term " + std::to_string(100000 + (i * 7919) % kRows) + std::string(110, 'x'); };
  for (int half = 0; half < 2; ++half) {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("deep");
    db->Begin();
    jet::Row row(1);
    row[0].null = false;
    for (int i = half * kRows / 2; i < (half + 1) * kRows / 2; ++i) {
      row[0].bytes = key(i);
      table->Append(row);
    }
    db->Commit();
  }
  testutil::ExpectConsistent(path);

  // More than one node page in a file with one index: a root over nodes.
  const std::string bytes = testutil::ReadBytes(path);
  int nodes = 0;
  for (size_t at = 0; at + 4096 <= bytes.size(); at += 4096) nodes += bytes[at] == 0x03;
  EXPECT_GE(nodes, 2);

  auto db = jet::Database::Open(path, testutil::Writable());
  auto table = db->OpenTable("deep");
  EXPECT_EQ(table->row_count(), uint32_t(kRows));
  jet::Row row(1);
  row[0].null = false;
  for (int i : {0, 1, kRows / 3, kRows / 2, kRows - 1}) {
    row[0].bytes = key(i);
    ExpectRefused(*table, row);
  }
  row[0].bytes = "term 99999";  // sorts before every key
  EXPECT_NO_THROW(table->Append(row));
  db.reset();
  testutil::ExpectConsistent(path);
  if (testutil::HaveMdbTools()) {
    EXPECT_EQ(testutil::MdbCount(path, "deep"), long(kRows + 1));
  }
}

// A writer whose index batches are merged into their trees every few rows,
// its leaves written to the file as it goes: a unique index on Key, one
// with many equal keys on Link.
class AppendIndexBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("batches.mdb");
    jet::TableSpec layout;
    layout.name = "terms";
    layout.columns = {{.name = "Key", .type = jet::ColumnType::kText, .length = 255},
                      {.name = "Link", .type = jet::ColumnType::kText, .length = 255}};
    layout.indexes = {{.name = "Key", .columns = {"Key"}, .unique = true}, {.name = "Link", .columns = {"Link"}}};
    jet::Database::Create(path_, {}, {layout});
  }

  std::unique_ptr<jet::Database> OpenWriter() {
    auto db = jet::Database::Open(path_, testutil::Writable());
    db->state().index_pages.batch_limit = 2048;
    db->state().pager->set_transaction_memory(64 << 10);
    return db;
  }

  static jet::Row RowFor(int i) {
    jet::Row row(2);
    // Keys in no order; Links shared by every seventh row, across batches.
    row[0] = jet::BytesValue("term " + std::to_string(100000 + (i * 7919) % 20000) + std::string(40, 'k'));
    row[1] = jet::BytesValue("https://example.org/wiki/" + std::to_string(i % 7) + std::string(30, 'l'));
    return row;
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(AppendIndexBatches, RefuseDuplicatesInTheBatchAndInTheTree) {
  constexpr int kRows = 3000;
  {
    auto db = OpenWriter();
    auto table = db->OpenTable("terms");
    db->Begin();
    for (int i = 0; i < kRows; ++i) {
      jet::Row row = RowFor(i);
      table->Append(row);
      // The row just appended waits in the batch; row 0 went into the tree
      // long ago.
      if (i % 500 == 250) {
        ExpectRefused(*table, RowFor(i));
        ExpectRefused(*table, RowFor(0));
      }
    }
    EXPECT_EQ(table->row_count(), uint32_t(kRows));
    EXPECT_GT(std::filesystem::file_size(path_), size_t(1) << 20) << "the index pages stayed in memory";
    db->Commit();
  }
  testutil::ExpectConsistent(path_);
  auto db = OpenWriter();
  auto table = db->OpenTable("terms");
  EXPECT_EQ(table->row_count(), uint32_t(kRows));
  for (int i : {0, 1, kRows / 2, kRows - 1}) ExpectRefused(*table, RowFor(i));
  jet::Row next = RowFor(kRows);
  EXPECT_NO_THROW(table->Append(next));
  db.reset();
  testutil::ExpectConsistent(path_);
  if (testutil::HaveMdbTools()) {
    EXPECT_EQ(testutil::MdbCount(path_, "terms"), long(kRows + 1));
  }
}

TEST_F(AppendIndexBatches, RollbackForgetsMergedAndWaitingEntries) {
  const std::string before = testutil::ReadBytes(path_);
  auto db = OpenWriter();
  auto table = db->OpenTable("terms");
  db->Begin();
  for (int i = 0; i < 2000; ++i) {
    jet::Row row = RowFor(i);
    table->Append(row);
  }
  db->Rollback();
  EXPECT_TRUE(testutil::ReadBytes(path_) == before) << "the rolled back rows left pages behind";
  // Neither the batches nor what the trees took may refuse the same keys now.
  db->Begin();
  for (int i = 0; i < 1000; ++i) {
    jet::Row row = RowFor(i);
    table->Append(row);
  }
  db->Commit();
  db.reset();
  testutil::ExpectConsistent(path_);
  EXPECT_EQ(jet::Database::Open(path_)->OpenTable("terms")->row_count(), 1000u);
}

// ------------------------------------------------------------ relationships

// Sets the grbit of relationship `name` in MSysRelationships in place (the
// engine has no call that changes a system table): how a test makes a file
// whose relationship was not enforced when some of its rows were written.
void SetRelationshipFlags(const std::string& path, const std::string& name, int64_t expected, int64_t flags) {
  uint32_t page = 0;
  uint8_t row_number = 0;
  size_t offset = 0;
  {
    auto db = jet::Database::Open(path);
    ASSERT_EQ(db->info().version, jet::Version::kJet4);
    ASSERT_EQ(db->info().encoding_key, 0u);
    auto table = db->OpenTable("MSysRelationships");
    int grbit = table->FindColumn("grbit"), rel = table->FindColumn("szRelationship");
    ASSERT_GE(grbit, 0);
    ASSERT_GE(rel, 0);
    offset = table->columns()[size_t(grbit)].fixed_offset;
    jet::Cursor cursor = table->Scan();
    jet::Row row;
    while (cursor.Next(&row)) {
      if (row[size_t(rel)].bytes != name) continue;
      ASSERT_EQ(row[size_t(grbit)].integer, expected);
      page = cursor.page();
      row_number = cursor.row_number();
    }
  }
  ASSERT_NE(page, 0u) << "no relationship " << name;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  char slot[2];
  f.seekg(std::streamoff(page) * 4096 + 14 + 2 * row_number);
  f.read(slot, 2);
  const size_t start = (uint8_t(slot[0]) | uint8_t(slot[1]) << 8) & 0x1FFF;
  // A Jet 4 row starts with its 2-byte column count; the fixed columns follow.
  f.seekp(std::streamoff(page) * 4096 + std::streamoff(start + 2 + offset));
  const char bytes[4] = {char(flags), char(flags >> 8), char(flags >> 16), char(flags >> 24)};
  f.write(bytes, 4);
  ASSERT_TRUE(f.good());
}

TEST_F(AppendTest, ForeignKeyFindsParentAddedEarlierInTheTransaction) {
  const std::string rel = "jackcess/V2000/indexTestV2000.mdb";
  const std::string path = Copy(rel);
  std::vector<std::vector<Cell>> added;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto parent = db->OpenTable("Table2"), child = db->OpenTable("Table1");
    db->Begin();
    Built p = Build(*parent, {{"id", Int(77)}, {"data", Text("new parent")}});
    parent->Append(p.row);
    Built c = Build(*child, {{"id", Int(60)}, {"otherfk1", Int(77)}, {"otherfk2", Int(12)}, {"data", Text("kid")}});
    ASSERT_NO_THROW(child->Append(c.row));
    ExpectRefused(*child, Build(*child, {{"id", Int(61)}, {"otherfk1", Int(78)}}).row);
    db->Commit();
    added = {c.cells};
  }
  ExpectTableHolds(path, rel, "Table1", added);
  testutil::ExpectConsistent(path);
}

TEST_F(AppendTest, CheckReportsRowsWithoutParentOfEnforcedRelationships) {
  const std::string path = Copy("jackcess/V2000/indexTestV2000.mdb");
  const int64_t kCascadeDeletes = 0x1000, kNotEnforced = 0x2;
  SetRelationshipFlags(path, "Table2Table1", kCascadeDeletes, kCascadeDeletes | kNotEnforced);
  {
    // Not enforced: the row goes in, and the file is sound.
    auto db = jet::Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("Table1");
    Built orphan = Build(*table, {{"id", Int(50)}, {"otherfk1", Int(99)}, {"otherfk2", Int(11)}});
    ASSERT_NO_THROW(table->Append(orphan.row));
  }
  testutil::ExpectConsistent(path);
  SetRelationshipFlags(path, "Table2Table1", kCascadeDeletes | kNotEnforced, kCascadeDeletes);
  std::vector<std::string> problems = jet::CheckDatabase(path, {});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Table2Table1"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("otherfk1 = 99"), std::string::npos) << problems[0];
}

}  // namespace

// Files damaged on purpose, as a damaged or hostile file may come (some of
// them found by fuzzing appends): a small table of Long columns, a few bytes
// of its file changed, then what check says and what an append does. A
// refused append leaves the file as it was.
TEST(AppendToADamagedFile, RefusesWhatItCannotWriteSoundly) {
  using Bytes = std::string;
  // The table definition pages of a file of 4 KB pages.
  auto definitions = [](const Bytes& bytes) {
    std::vector<size_t> pages;
    for (size_t page = 0; page < bytes.size(); page += 4096) {
      if (bytes[page] == 0x02) pages.push_back(page);
    }
    return pages;
  };
  struct Case {
    const char* what;
    std::vector<const char*> columns;
    std::vector<jet::Row> before;             // appended before the damage
    std::function<bool(Bytes&)> damage;       // false: the place was not found
    const char* problem;                      // what check names; nullptr: not asked
    jet::Row appended;
    bool refused;                             // else the row goes in and reads back
  };
  const Case cases[] = {
      // Fixed columns sharing bytes of the row read, but a row written for
      // them would store another value than the one indexed.
      {"two fixed columns overlap",
       {"Id", "Other"},
       {{jet::IntValue(1), jet::IntValue(2)}},
       [&](Bytes& bytes) {
         // Other's column block on the last definition page written (type
         // at 0, number at 5, fixed offset at 21) moved onto Id's bytes.
         size_t block = 0;
         for (size_t page : definitions(bytes)) {
           for (size_t at = page; at + 25 <= page + 4096; ++at) {
             if (bytes[at] == 0x04 && bytes[at + 5] == 1 && bytes[at + 6] == 0 && bytes[at + 21] == 4 &&
                 bytes[at + 22] == 0)
               block = at;
           }
         }
         if (block == 0) return false;
         bytes[block + 21] = 0;
         return true;
       },
       "Id and Other share bytes",
       {jet::IntValue(3), jet::IntValue(4)},
       true},
      // A deleted slot may have any bounds, so a writer never goes through
      // one: a global page map row marked deleted, with bounds past the
      // page, is damage rather than a place to write outside the page.
      {"a map row marked deleted",
       {"Id"},
       {},
       [](Bytes& bytes) {
         const size_t slot = 4096 + 14;  // page 1, the first entry of its row table
         bytes[slot] = char(0xFF);
         bytes[slot + 1] = char(0x9F);  // deleted, starting at 0x1FFF
         return true;
       },
       nullptr,
       {jet::IntValue(1)},
       true},
      // A definition that counts variable-size slots no column uses now (its
      // text columns deleted) has rows with an offset table all the same, and
      // readers expect one: without it they would take Other's high bytes
      // for the slot count.
      {"variable slots without columns",
       {"Id", "Other"},
       {},
       [&](Bytes& bytes) {
         // The user table's definition (type 0x4E at 40, variable slots at
         // 43, columns at 45) gets one variable slot.
         size_t tdef = 0;
         for (size_t page : definitions(bytes)) {
           if (uint8_t(bytes[page + 40]) == 0x4E && bytes[page + 45] == 2 && bytes[page + 46] == 0) tdef = page;
         }
         if (tdef == 0) return false;
         bytes[tdef + 43] = 1;
         return true;
       },
       nullptr,
       {jet::IntValue(7), jet::IntValue(0x12345678)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("damaged.mdb");
    jet::TableSpec layout;
    layout.name = "t";
    for (const char* name : c.columns) layout.columns.push_back({.name = name, .type = jet::ColumnType::kLong});
    jet::Database::Create(path, {}, {layout});
    if (!c.before.empty()) {
      auto db = jet::Database::Open(path, testutil::Writable());
      for (jet::Row row : c.before) db->OpenTable("t")->Append(row);
    }
    Bytes bytes = testutil::ReadBytes(path);
    ASSERT_TRUE(c.damage(bytes));
    testutil::WriteBytes(path, bytes);
    if (c.problem) {
      const auto problems = jet::CheckDatabase(path, {});
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }

    {
      auto db = jet::Database::Open(path, testutil::Writable());
      auto table = db->OpenTable("t");
      EXPECT_EQ(testutil::ScanAll(*table).size(), c.before.size()) << "it still reads";
      jet::Row row = c.appended;
      try {
        table->Append(row);
        EXPECT_FALSE(c.refused) << "the row was accepted";
      } catch (const jet::Error& e) {
        EXPECT_TRUE(c.refused) << e.what();
        EXPECT_EQ(e.kind(), jet::ErrorKind::kCorruption) << e.what();
      }
    }
    if (c.refused) {
      EXPECT_TRUE(testutil::ReadBytes(path) == bytes);
      continue;
    }
    auto db = jet::Database::Open(path, {});
    const auto rows = testutil::ScanAll(*db->OpenTable("t"));
    ASSERT_EQ(rows.size(), c.before.size() + 1);
    for (size_t i = 0; i < c.appended.size(); ++i) EXPECT_EQ(rows.back()[i].integer, c.appended[i].integer);
    testutil::ExpectConsistent(path);
  }
}

// Nulls in indexes, on the tables Access made in testIndexPropertiesV2000.mdb
// (columns row and data, an index on data). TableIgnoreNulls1's ignores
// Nulls: Access gave its 10 rows, 4 of them Null, 6 entries. TableUnique1_temp's
// is unique and holds 4 Null entries: Nulls duplicate nothing, values do.
TEST(AppendNullKeys, FollowTheIndexProperties) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  const std::string path = testutil::CopyCorpusFile(dir, "jackcess/V2000/testIndexPropertiesV2000.mdb");
  const jet::Value null;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto ignoring = db->OpenTable("TableIgnoreNulls1");
    for (const char* key : {"row10", "row11"}) {
      jet::Row row = {jet::BytesValue(key), null};
      ignoring->Append(row);
    }
    jet::Row valued = {jet::BytesValue("row12"), jet::BytesValue("plenty")};
    ignoring->Append(valued);

    auto unique = db->OpenTable("TableUnique1_temp");
    for (const char* key : {"row10", "row11"}) {
      jet::Row row = {jet::BytesValue(key), null};
      unique->Append(row);
    }
    jet::Row duplicate = {jet::BytesValue("row12"), jet::BytesValue("stuff")};
    try {
      unique->Append(duplicate);
      ADD_FAILURE() << "a duplicate value was accepted";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument) << e.what();
    }
    EXPECT_EQ(ignoring->row_count(), 13u);
    EXPECT_EQ(unique->row_count(), 12u);
  }
  // The ignoring index is a single leaf (page 27): one more entry, for the
  // value only.
  const std::string bytes = testutil::ReadBytes(path);
  const jet::IndexPage leaf =
      jet::DecodeIndexPage(jet::Version::kJet4, jet::Slice(reinterpret_cast<const uint8_t*>(bytes.data()) + 27 * 4096, 4096));
  EXPECT_EQ(leaf.type, 0x04);
  EXPECT_EQ(leaf.entries.size(), 7u);
  testutil::ExpectConsistent(path);
}

// A transaction larger than the memory it may hold writes the pages it adds
// to the file as it goes: the file grows before the commit, while readers
// still see it as last committed, and a rollback (or a handle given up in
// the middle) cuts them off again, leaving the file byte for byte as it was.
class AppendPastItsMemory : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("big.mdb");
    jet::TableSpec layout;
    layout.name = "terms";
    layout.columns = {{.name = "Key", .type = jet::ColumnType::kText, .length = 255},
                      {.name = "Notes", .type = jet::ColumnType::kMemo}};
    layout.indexes = {{.name = "Key", .columns = {"Key"}}};
    jet::Database::Create(path_, {}, {layout});
    // Some rows committed first: pages the file had, changed again below.
    Append(0, 50, 0);
    before_ = testutil::ReadBytes(path_);
  }

  static jet::Row RowFor(int i) {
    jet::Row row(2);
    row[0] = jet::BytesValue("term " + std::to_string((i * 7919) % 100003) + std::string(40, 'k'));
    // Every tenth a memo on pages of its own, the rest inline.
    row[1] = jet::BytesValue(std::string(i % 10 == 0 ? 5000 : 300, char('a' + i % 26)) + std::to_string(i));
    return row;
  }

  // Appends rows [from, to) in one transaction, holding at most `memory`
  // bytes of pages (0: the default), and commits.
  void Append(int from, int to, size_t memory) {
    auto db = jet::Database::Open(path_, testutil::Writable());
    if (memory) db->state().pager->set_transaction_memory(memory);
    auto table = db->OpenTable("terms");
    db->Begin();
    for (int i = from; i < to; ++i) {
      jet::Row row = RowFor(i);
      table->Append(row);
    }
    db->Commit();
  }

  std::unique_ptr<jet::Database> OpenWriter(size_t memory) {
    auto db = jet::Database::Open(path_, testutil::Writable());
    db->state().pager->set_transaction_memory(memory);
    return db;
  }

  TempDir dir_;
  std::string path_, before_;
};

TEST_F(AppendPastItsMemory, WritesAddedPagesEarlyAndReadersSeeTheOldFile) {
  constexpr int kRows = 3000;  // about 1.5 MB of pages
  {
    auto db = OpenWriter(64 << 10);
    auto table = db->OpenTable("terms");
    auto reader = jet::Database::Open(path_, {});
    auto read_table = reader->OpenTable("terms");
    const uint32_t pages_before = reader->info().page_count;
    db->Begin();
    for (int i = 50; i < kRows; ++i) {
      jet::Row row = RowFor(i);
      table->Append(row);
    }
    EXPECT_GT(std::filesystem::file_size(path_), before_.size() + (1 << 20)) << "the new pages stayed in memory";
    EXPECT_EQ(table->row_count(), uint64_t(kRows));
    EXPECT_EQ(testutil::ScanAll(*table).size(), size_t(kRows)) << "the writer reads its own pages back";
    // Readers, old and new, see the file as committed, pages and rows.
    EXPECT_EQ(testutil::ScanAll(*read_table).size(), 50u);
    EXPECT_EQ(reader->state().pager->page_count(), pages_before);
    auto fresh = jet::Database::Open(path_, {});
    EXPECT_EQ(fresh->info().page_count, pages_before);
    EXPECT_EQ(fresh->OpenTable("terms")->row_count(), 50u);
    EXPECT_TRUE(jet::CheckDatabase(*fresh).empty());
    jet::OpenOptions never_write;
    never_write.never_write = true;
    std::unique_ptr<jet::Database> careful;
    ASSERT_NO_THROW(careful = jet::Database::Open(path_, never_write)) << "a reader that never writes was kept out";
    EXPECT_EQ(testutil::ScanAll(*careful->OpenTable("terms")).size(), 50u);
    db->Commit();
    EXPECT_EQ(testutil::ScanAll(*read_table).size(), size_t(kRows));
    EXPECT_EQ(uint64_t(reader->state().pager->page_count()) * 4096, std::filesystem::file_size(path_));
  }
  testutil::ExpectConsistent(path_);
  auto db = jet::Database::Open(path_, {});
  std::multiset<std::string> want, got;
  for (int i = 0; i < kRows; ++i) {
    jet::Row row = RowFor(i);
    want.insert(row[0].bytes + "|" + row[1].bytes);
  }
  for (const jet::Row& row : testutil::ScanAll(*db->OpenTable("terms"))) got.insert(row[0].bytes + "|" + row[1].bytes);
  EXPECT_TRUE(got == want);
}

TEST_F(AppendPastItsMemory, RollbackAndAbandonedHandleCutTheNewPagesOff) {
  for (bool roll_back : {true, false}) {
    SCOPED_TRACE(roll_back ? "rolled back" : "handle closed in the transaction");
    {
      auto db = OpenWriter(64 << 10);
      auto table = db->OpenTable("terms");
      db->Begin();
      for (int i = 50; i < 2000; ++i) {
        jet::Row row = RowFor(i);
        table->Append(row);
      }
      ASSERT_GT(std::filesystem::file_size(path_), before_.size());
      if (roll_back) {
        db->Rollback();
        EXPECT_EQ(testutil::ScanAll(*table).size(), 50u);
      }
    }
    EXPECT_TRUE(testutil::ReadBytes(path_) == before_) << "the file differs from before the transaction";
    EXPECT_FALSE(jet::JournalIsActive(*jet::Env::Default(), path_));
  }
  Append(50, 60, 0);
  testutil::ExpectConsistent(path_);
}

// Handles of their own, one a thread, share nothing: two threads appending
// to two files at once, GUID autonumbers (drawn at random) and all.
TEST(AppendOnThreads, EachThreadWithItsOwnHandleAppendsAlone) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"a.mdb", "b.mdb"}) {
    paths.push_back(dir.File(name));
    testutil::CopyFile(testutil::CorpusFile("jackcess/V2000/testV2000.mdb"), paths.back());
  }
  constexpr size_t kRows = 200;
  std::vector<std::set<std::string>> guids(paths.size());
  std::vector<std::string> failures(paths.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < paths.size(); ++t) {
    threads.emplace_back([&, t] {
      try {
        auto db = jet::Database::Open(paths[t], testutil::Writable());
        auto table = db->OpenTable("Table4");
        const size_t guid = size_t(table->FindColumn("data"));
        db->Begin();
        for (size_t i = 0; i < kRows; ++i) {
          jet::Row row(table->columns().size());
          table->Append(row);
          guids[t].insert(row[guid].bytes);
        }
        db->Commit();
      } catch (const jet::Error& e) {
        failures[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < paths.size(); ++t) {
    EXPECT_EQ(failures[t], "");
    EXPECT_EQ(guids[t].size(), kRows) << "a GUID handed out twice";
    testutil::ExpectConsistent(paths[t]);
  }
}

// Two handles of one file, on two threads, are kept apart as two programs
// are: every scan of the reader finds the rows of whole commits only.
TEST(AppendOnThreads, AReaderOnAnotherThreadSeesWholeCommits) {
  TempDir dir;
  const std::string path = dir.File("shared.mdb");
  jet::TableSpec layout;
  layout.name = "t";
  layout.columns = {{.name = "Text", .type = jet::ColumnType::kMemo}};
  jet::Database::Create(path, {}, {layout});
  constexpr size_t kCommits = 30, kRowsEach = 20;
  std::string writer_failure;
  std::thread writer([&] {
    try {
      auto db = jet::Database::Open(path, testutil::Writable());
      auto table = db->OpenTable("t");
      for (size_t c = 0; c < kCommits; ++c) {
        db->Begin();
        for (size_t i = 0; i < kRowsEach; ++i) {
          jet::Row row = {jet::BytesValue(std::string(500, char('a' + c % 26)))};
          table->Append(row);
        }
        db->Commit();
      }
    } catch (const jet::Error& e) {
      writer_failure = e.what();
    }
  });
  auto db = jet::Database::Open(path, {});
  size_t seen = 0;
  std::string reader_failure;
  while (seen < kCommits * kRowsEach && writer_failure.empty() && reader_failure.empty()) {
    try {
      const size_t rows = testutil::ScanAll(*db->OpenTable("t")).size();
      if (rows % kRowsEach != 0 || rows < seen)
        reader_failure = std::to_string(rows) + " rows after " + std::to_string(seen);
      seen = rows;
    } catch (const jet::Error& e) {
      reader_failure = e.what();
    }
  }
  writer.join();
  EXPECT_EQ(reader_failure, "");
  EXPECT_EQ(writer_failure, "");
  EXPECT_EQ(testutil::ScanAll(*db->OpenTable("t")).size(), kCommits * kRowsEach);
}
