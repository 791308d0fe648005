// Database::Create and CreateWithRows: new Jet 4 files checked with readers
// that share no code with ours (mdbtools' command-line tools, the npm package
// mdb-reader) and with our own reader.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jet/create.h"
#include "jet/database.h"
#include "jet/testing/fault_env.h"
#include "jet/testing/mem_env.h"
#include "jet/row_encode.h"

namespace fs = std::filesystem;
using jet::ColumnType;

namespace {

// Runs a command through the shell and returns what it printed, with stderr folded into stdout.
// The exact comparisons below therefore also fail when a tool prints a warning. `status` receives
// the raw result of pclose, which is zero only when the command exited with 0.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

bool HaveTool(const std::string& name) {
  int rc = 0;
  Shell("command -v " + name + " >/dev/null", &rc);
  return rc == 0;
}

// Wraps a string in single quotes for the shell, so that spaces and special characters reach the
// tool unchanged. A quote inside closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// tests/node next to this file's directory.
fs::path NodeDir() { return fs::path(__FILE__).parent_path().parent_path() / "node"; }

// A default Value is Null, so each of these three helpers has to clear `null` as well as fill its
// field. Text also carries memo, OLE, binary and GUID bytes, and Int also carries Boolean, Byte
// and Currency values.
jet::Value Text(std::string s) { jet::Value v; v.null = false; v.bytes = std::move(s); return v; }
jet::Value Int(int64_t i) { jet::Value v; v.null = false; v.integer = i; return v; }
jet::Value Real(double d) { jet::Value v; v.null = false; v.real = d; return v; }

// The order matters: MakeSample pairs row lists with these tables by position, and TermsSpec takes
// the first entry. In a column, the number is the length and the last flag asks for autonumbering.
// In an index, the two flags are primary and unique, so both the "Key" and "Title" indexes accept
// duplicates.
std::vector<jet::TableSpec> Tables() {
  return {
      {"aromatherapy",
       {{"Key", ColumnType::kText, 255}, {"Link", ColumnType::kText, 255}, {"Names", ColumnType::kText, 50}},
       {{"Key", {"Key"}, false, false}}},
      {"Mixed",
       {{"ID", ColumnType::kLong, 0, true},   {"Flag", ColumnType::kBoolean},      {"Small", ColumnType::kByte},
        {"Count", ColumnType::kInteger},       {"Price", ColumnType::kCurrency},    {"Ratio", ColumnType::kSingle},
        {"Weight", ColumnType::kDouble},       {"Seen", ColumnType::kDateTime},     {"Note", ColumnType::kMemo},
        {"Blob", ColumnType::kOle},            {"Guid", ColumnType::kGuid},         {"Raw", ColumnType::kBinary, 16},
        {"Title", ColumnType::kText, 100}},
       {{"PrimaryKey", {"ID"}, true, true}, {"Title", {"Title"}, false, false}}},
  };
}

// 330 terms, as many as the bundled dictionary has, so its index spans
// several leaf pages.
std::vector<jet::Row> Terms() {
  std::vector<jet::Row> rows;
  // The keys run from "Term 1000" to "Term 1329", all of one width, so key order and insertion
  // order agree. Every third row, starting with row 0, gets the name with two accented letters
  // given as UTF-8.
  for (int i = 0; i < 330; ++i)
    rows.push_back({Text("Term " + std::to_string(1000 + i)),
                    Text("https://example.org/oils/" + std::to_string(i) + "/a-fairly-long-address-for-the-link"),
                    Text(i % 3 ? "Lavender" : "Ylang-ylang \xC3\xA9t\xC3\xA9")});
  return rows;
}

std::vector<jet::Row> MixedRows() {
  std::vector<jet::Row> rows;
  for (int i = 0; i < 3; ++i) {
    jet::Row r(13);  // ID left Null: numbered 1, 2, 3
    r[1] = Int(i % 2);
    // 250 to 252 lie above 127, so a reader that took the Byte column as signed would show
    // negative numbers.
    r[2] = Int(250 + i);
    r[3] = Int(-300 * i);
    // Currency is passed as an integer count of ten-thousandths: 35000 stands for 3.5000.
    r[4] = Int(35000 * (i + 1));  // 3.5000, 7.0000, 10.5000
    r[5] = Real(0.5 * i);
    r[6] = Real(-94.43 * (i + 1));
    // Dates are passed as a count of days, with the time as the fraction, so .5 is noon.
    r[7] = Real(44000.5 + i);    // 2020-06-18 12:00:00 ...
    r[8] = Text(i == 0 ? "short" : std::string(i == 1 ? 300 : 9000, char('a' + i)));  // inline, one page, a chain
    // The lengths are 0, 100 and 200 bytes, so the first row holds an empty value that is still
    // not Null.
    r[9] = Text(std::string(size_t(i) * 100, '\x07'));
    // All 16 bytes are equal within a row, so the printed GUID does not depend on the byte order
    // of its groups. The third row uses 0x12 throughout.
    r[10] = Text(std::string(16, char(0x10 + i)));
    r[11] = Text(std::string("\x01\x02\x03", 3));
    r[12] = Text("Title " + std::to_string(i));
    rows.push_back(r);
  }
  return rows;
}

// Gives each test a folder of its own under the system's temporary directory. The process id and
// the test name are both part of the folder name, so tests running in parallel processes do not
// share files.
class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("verdalune-create-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an interrupted run could carry the same name.
    // Clearing it matters for the tests that list the whole folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  // The dictionary and the mixed table with their rows.
  std::string MakeSample(const std::string& password = "") {
    std::string path = Path("sample.mdb");
    jet::CreateOptions o;
    o.password = password;
    // Row lists match tables by position: Terms() goes into "aromatherapy" and MixedRows() into
    // "Mixed".
    jet::CreateWithRows(path, o, Tables(), {Terms(), MixedRows()});
    return path;
  }

  fs::path dir_;
};

TEST_F(CreateTest, MdbtoolsReadsSchemaAndRows) {
  if (!HaveTool("mdb-export")) GTEST_SKIP() << "mdbtools not installed";
  std::string path = MakeSample();
  EXPECT_EQ(Shell("mdb-ver " + Quote(path)), "JET4\n");
  EXPECT_EQ(Shell("mdb-tables -1 " + Quote(path)), "aromatherapy\nMixed\n");
  // With -S the system tables are listed too. The comparison is exact, so it fixes the set of
  // system tables in a new file as well as their order.
  EXPECT_EQ(Shell("mdb-tables -S -1 " + Quote(path)),
            "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\naromatherapy\nMixed\n");
  std::string schema = Shell("mdb-schema " + Quote(path) + " access");
  // Each column is searched for by itself, so the rest of the schema text, such as its header, may
  // vary between versions of the tool.
  for (const char* want : {"[Key]\t\t\tText (255)", "[Link]\t\t\tText (255)", "[Names]\t\t\tText (50)",
                           "[ID]\t\t\tLong Integer", "[Flag]\t\t\tBoolean", "[Small]\t\t\tByte",
                           "[Count]\t\t\tInteger", "[Price]\t\t\tCurrency", "[Ratio]\t\t\tSingle",
                           "[Weight]\t\t\tDouble", "[Seen]\t\t\tDateTime", "[Note]\t\t\tMemo/Hyperlink",
                           "[Blob]\t\t\tOLE", "[Guid]\t\t\tReplication ID", "[Raw]\t\t\tBinary",
                           "[Title]\t\t\tText (100)"})
    EXPECT_NE(schema.find(want), std::string::npos) << want << "\n" << schema;

  EXPECT_EQ(Shell("mdb-count " + Quote(path) + " aromatherapy"), "330\n");
  std::string terms = Shell("mdb-export " + Quote(path) + " aromatherapy");
  EXPECT_EQ(terms.substr(0, terms.find('\n')), "Key,Link,Names");
  EXPECT_NE(terms.find("\"Term 1000\",\"https://example.org/oils/0/a-fairly-long-address-for-the-link\","
                       "\"Ylang-ylang \xC3\xA9t\xC3\xA9\"\n"),
            std::string::npos);
  EXPECT_NE(terms.find("\"Term 1329\""), std::string::npos);

  // Both date formats are given explicitly so that the output does not hang on the tool's
  // defaults, and `-b strip` leaves binary contents out of the export.
  std::string mixed = Shell("mdb-export -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' -b strip " + Quote(path) + " Mixed");
  std::string note300(300, 'b'), note9000(9000, 'c');
  // This is row 0: the Null ID became 1, 35000 became 3.5000, and -94.43 appears with enough
  // digits to show the nearest double. The next check takes row 1 the same way: -300 * 1, 0.5 * 1
  // and -94.43 * 2 = -188.86.
  EXPECT_NE(mixed.find("1,0,250,0,3.5000,0,-94.43000000000001,\"2020-06-18 12:00:00\",\"short\","), std::string::npos)
      << mixed.substr(0, 400);
  EXPECT_NE(mixed.find("2,1,251,-300,7.0000,0.5,-188.86,\"2020-06-19 12:00:00\",\"" + note300 + "\","),
            std::string::npos);
  EXPECT_NE(mixed.find("\"" + note9000 + "\""), std::string::npos);
}

TEST_F(CreateTest, MdbReaderReadsRowsAndPassword) {
  if (!HaveTool("node") || !fs::exists(NodeDir() / "node_modules" / "mdb-reader"))
    GTEST_SKIP() << "node or tests/node/node_modules/mdb-reader missing";
  std::string path = MakeSample("s3cr\xC3\xA9t pw");
  std::string script = (NodeDir() / "dump_created.mjs").string();
  int rc = 0;
  // The password contains a space and a non-ASCII letter, so it must be quoted here, and it also
  // exercises the encoding of the stored password. A nonzero exit status stops the test and shows
  // the script's output.
  std::string json = Shell("node " + Quote(script) + " " + Quote(path) + " " + Quote("s3cr\xC3\xA9t pw"), &rc);
  ASSERT_EQ(rc, 0) << json;
  // The values come from the third mixed row, i = 2: Flag 2 % 2 = 0, Small 250 + 2, Count -300 *
  // 2, Price 35000 * 3 = 105000 or 10.5000, Ratio 0.5 * 2, and Seen 44002.5, which is noon two
  // days after the first row.
  for (const char* want :
       {"\"password\":\"s3cr\xC3\xA9t pw\"", "\"tables\":[\"aromatherapy\",\"Mixed\"]",
        "{\"Key\":\"Term 1000\",\"Link\":\"https://example.org/oils/0/a-fairly-long-address-for-the-link\","
        "\"Names\":\"Ylang-ylang \xC3\xA9t\xC3\xA9\"}",
        "{\"Key\":\"Term 1329\"",
        "{\"name\":\"ID\",\"type\":\"long\",\"size\":4,\"autoLong\":true}",
        "\"ID\":3,\"Flag\":false,\"Small\":252,\"Count\":-600,\"Price\":\"10.5000\",\"Ratio\":1,",
        "\"Seen\":\"2020-06-20T12:00:00.000Z\"", "\"Guid\":\"12121212-1212-1212-1212-121212121212\"",
        "\"Raw\":\"hex:010203\""})
    EXPECT_NE(json.find(want), std::string::npos) << want << "\n" << json.substr(0, 600);
  EXPECT_NE(json.find("\"Note\":\"" + std::string(9000, 'c') + "\""), std::string::npos);
  // The third row's Blob is 2 * 100 bytes of 0x07, which the script prints as two hex digits per
  // byte.
  std::string blob_hex;
  for (int i = 0; i < 200; ++i) blob_hex += "07";
  EXPECT_NE(json.find("\"Blob\":\"hex:" + blob_hex + "\""), std::string::npos);

  // Without a password the header holds only the date mask: mdb-reader reports none.
  std::string plain = Path("plain.mdb");
  jet::Database::Create(plain, {}, Tables());
  json = Shell("node " + Quote(script) + " " + Quote(plain), &rc);
  ASSERT_EQ(rc, 0) << json;
  EXPECT_NE(json.find("\"password\":null"), std::string::npos) << json.substr(0, 200);
  EXPECT_NE(json.find("\"data\":{\"aromatherapy\":[],\"Mixed\":[]}"), std::string::npos) << json.substr(0, 300);
}

TEST_F(CreateTest, OwnReaderScansWhatWasWritten) {
  std::string path = MakeSample("pw");
  std::unique_ptr<jet::Database> db;
  // Only "not supported" turns into a skip. Any other error, a wrong password included, is thrown
  // on and fails the test.
  try {
    db = jet::Database::Open(path, {.password = "pw"});
  } catch (const jet::Error& e) {
    if (e.kind() == jet::ErrorKind::kNotSupported) GTEST_SKIP() << e.what();
    throw;
  }
  EXPECT_TRUE(db->info().has_password);
  EXPECT_EQ(db->info().version, jet::Version::kJet4);
  EXPECT_EQ(db->TableNames(), (std::vector<std::string>{"aromatherapy", "Mixed"}));
  auto terms = db->OpenTable("aromatherapy");
  EXPECT_EQ(terms->row_count(), 330u);
  jet::Cursor c = terms->Scan();
  jet::Row row;
  std::vector<jet::Row> want = Terms();
  size_t n = 0;
  while (c.Next(&row)) {
    // Stops before indexing `want` when the scan returns more rows than were written. The count
    // after the loop catches the opposite case, too few rows. Comparing by position also requires
    // that a scan returns rows in insertion order.
    ASSERT_LT(n, want.size());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(row[i].bytes, want[n][i].bytes);
    ++n;
  }
  EXPECT_EQ(n, 330u);
  auto mixed = db->OpenTable("Mixed");
  jet::Cursor m = mixed->Scan();
  ASSERT_TRUE(m.Next(&row));
  EXPECT_EQ(row[0].integer, 1);
  EXPECT_EQ(row[8].bytes, "short");
  // The second row is only stepped over. The third holds the 9000-byte memo that spans a chain of
  // pages, so reading it back tests the whole chain.
  ASSERT_TRUE(m.Next(&row));
  ASSERT_TRUE(m.Next(&row));
  EXPECT_EQ(row[0].integer, 3);
  EXPECT_EQ(row[8].bytes, std::string(9000, 'c'));
  EXPECT_EQ(row[9].bytes, std::string(200, '\x07'));
  EXPECT_FALSE(m.Next(&row));

  // The password differs from "pw" only in case, so this also shows that case counts. EXPECT_THROW
  // checks just the exception's type; the inner handler checks its kind and then throws it on so
  // that the outer check still sees it.
  EXPECT_THROW(
      {
        try {
          jet::Database::Open(path, {.password = "PW"});
        } catch (const jet::Error& e) {
          EXPECT_EQ(e.kind(), jet::ErrorKind::kWrongPassword);
          throw;
        }
      },
      jet::Error);
}

// The database object's properties (MSysDb's LvProp): readers tell the
// Access version a Jet 4 file was made for by its AccessVersion. A new file
// holds what Access 2000 writes into a new database.
std::string DatabaseProperties(const std::string& path) {
  // Finds the columns by name, then scans for the row named "MSysDb". A Null value and an absent
  // row return different marker texts, so a failed comparison shows which of them happened.
  auto db = jet::Database::Open(path);
  auto objects = db->OpenTable("MSysObjects");
  const size_t name = size_t(objects->FindColumn("Name")), properties = size_t(objects->FindColumn("LvProp"));
  jet::Cursor cursor = objects->Scan();
  for (jet::Row row; cursor.Next(&row);) {
    if (row[name].bytes == "MSysDb") return row[properties].null ? "(Null)" : row[properties].bytes;
  }
  return "(no MSysDb)";
}

TEST_F(CreateTest, DatabasePropertiesAreThoseOfAnAccess2000File) {
#ifndef VERDALUNE_CORPUS_DIR
  GTEST_SKIP() << "no corpus";
#else
  const fs::path access = fs::path(VERDALUNE_CORPUS_DIR) / "jackcess/V2000/testV2000.mdb";
  if (!fs::exists(access)) GTEST_SKIP() << "no corpus";
  const std::string made_by_access = DatabaseProperties(access.string());
  // Without this check the comparison below could pass on two equal marker texts. The literal is
  // split after each \x00 because a hex escape would otherwise swallow the digit that follows. The
  // length 10 is explicit because the five UTF-16 characters contain zero bytes, at which a plain
  // C string would end.
  ASSERT_NE(made_by_access.find(std::string("0\x00" "8\x00" ".\x00" "5\x00" "0\x00", 10)), std::string::npos);  // "08.50"
  EXPECT_EQ(DatabaseProperties(MakeSample()), made_by_access);
#endif
}

TEST_F(CreateTest, RefusesWhatItCannotWrite) {
  using jet::ColumnSpec;
  using jet::IndexSpec;
  using jet::TableSpec;
  const ColumnSpec key{"Key", ColumnType::kText, 20};
  // One refused request: `rows` goes with `tables` by position and stays empty where the table
  // definitions alone must be rejected.
  struct Case {
    const char* what;
    jet::Version version;
    std::vector<TableSpec> tables;
    std::vector<std::vector<jet::Row>> rows;
    jet::ErrorKind kind;
  };
  // Several cases differ only in letter case, "Key" and "KEY", "T" and "t", "same" and "SAME",
  // because names and indexed text are compared without regard to case. The length cases sit one
  // past the limit: 256 for a text column, and 21 characters in a column of 20.
  const std::vector<Case> cases = {
      {"Jet 3", jet::Version::kJet3, {{"T", {key}, {}}}, {}, jet::ErrorKind::kNotSupported},
      {"text longer than 255", jet::Version::kJet4, {{"T", {{"Key", ColumnType::kText, 256}}, {}}}, {},
       jet::ErrorKind::kInvalidArgument},
      {"two columns of one name", jet::Version::kJet4, {{"T", {key, {"KEY", ColumnType::kLong}}, {}}}, {},
       jet::ErrorKind::kInvalidArgument},
      {"two tables of one name", jet::Version::kJet4, {{"T", {key}, {}}, {"t", {key}, {}}}, {},
       jet::ErrorKind::kInvalidArgument},
      {"reserved table name", jet::Version::kJet4, {{"MSysMine", {key}, {}}}, {}, jet::ErrorKind::kInvalidArgument},
      {"autonumber text", jet::Version::kJet4, {{"T", {{"Key", ColumnType::kText, 20, true}}, {}}}, {},
       jet::ErrorKind::kInvalidArgument},
      {"index on a missing column", jet::Version::kJet4, {{"T", {key}, {{"I", {"Nope"}, false, false}}}}, {},
       jet::ErrorKind::kInvalidArgument},
      {"two primary keys", jet::Version::kJet4,
       {{"T", {key}, {{"A", {"Key"}, true, true}, {"B", {"Key"}, true, true}}}}, {},
       jet::ErrorKind::kInvalidArgument},
      {"duplicate in a unique index", jet::Version::kJet4, {{"T", {key}, {{"U", {"Key"}, false, true}}}},
       {{{Text("same")}, {Text("SAME")}}}, jet::ErrorKind::kInvalidArgument},
      {"Null in a primary key", jet::Version::kJet4, {{"T", {key}, {{"P", {"Key"}, true, true}}}},
       {{{jet::Value{}}}}, jet::ErrorKind::kInvalidArgument},
      {"value longer than its column", jet::Version::kJet4, {{"T", {key}, {}}},
       {{{Text(std::string(21, 'x'))}}}, jet::ErrorKind::kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Path("refused.mdb");
    jet::CreateOptions o;
    o.version = c.version;
    try {
      jet::CreateWithRows(path, o, c.tables, c.rows);
      ADD_FAILURE() << "created";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
    // This also keeps the cases independent. They share one path, and a file left by one would
    // make the next fail because the name is taken, with the same kInvalidArgument that many of
    // them expect.
    EXPECT_FALSE(fs::exists(path));
  }

  // An existing file is never overwritten.
  std::string existing = Path("existing.mdb");
  // The temporary stream is destroyed at the end of this statement, so the text is in the file
  // before Create looks at it.
  std::ofstream(existing) << "keep";
  try {
    jet::Database::Create(existing, {}, Tables());
    ADD_FAILURE() << "overwrote";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument);
  }
  std::ifstream in(existing);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

// An Env whose sync fails: the half-written file must not stay behind.
class FailingSyncEnv : public jet::EnvWrapper {
 public:
  class F : public jet::FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    void Sync() override { jet::Throw(jet::ErrorKind::kIOError, "sync failed on purpose"); }
  };
  FailingSyncEnv() : EnvWrapper(jet::Env::Default()) {}
  std::unique_ptr<jet::File> OpenFile(const std::string& p, jet::OpenMode m, const jet::FileOptions& o = {}) override {
    return std::make_unique<F>(EnvWrapper::OpenFile(p, m, o));
  }
  std::unique_ptr<jet::File> CreateUnnamedFile(const std::string& p) override {
    auto file = EnvWrapper::CreateUnnamedFile(p);
    // A null result has to stay null: it says that the file system cannot make unnamed files.
    // Wrapped in an F it would look like a usable file.
    return file ? std::make_unique<F>(std::move(file)) : nullptr;
  }
};

TEST_F(CreateTest, FailedWriteLeavesNoFile) {
  FailingSyncEnv env;
  std::string path = Path("failed.mdb");
  jet::CreateOptions o;
  o.env = &env;
  try {
    jet::Database::Create(path, o, Tables());
    ADD_FAILURE() << "created";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.kind(), jet::ErrorKind::kIOError);
  }
  EXPECT_FALSE(fs::exists(path));
}

// Jet 3 rows past 255 bytes need the jump table. Read the offsets back the
// way mdbtools does: the jump table tells, per 256-byte step, from which
// offset entry on the high byte is one more.
TEST(RowEncodeTest, Jet3OffsetsBeyond255UseTheJumpTable) {
  std::vector<jet::Column> cols(4);
  for (uint16_t i = 0; i < 4; ++i) {
    cols[i].name = "c" + std::to_string(i);
    cols[i].type = ColumnType::kText;
    cols[i].number = i;
    cols[i].var_index = i;
    cols[i].length = 255;
  }
  // Data starts at offset 1, so the columns begin at 1, 201, 456 and 466, and the data ends at
  // 721. A one-byte offset holds at most 255, so entry 2 needs one step of 256 and entry 4 needs
  // two: 456 = 256 + 200 and 721 = 512 + 209.
  const std::vector<size_t> sizes = {200, 255, 10, 255};
  jet::Row row;
  for (size_t s : sizes) row.push_back(Text(std::string(s, 'x')));
  std::string out;
  jet::EncodeRow(jet::Version::kJet3, cols, 4, 0, row, {}, &out);
  const auto* b = reinterpret_cast<const uint8_t*>(out.data());
  // The row is read from its end: the null mask, one byte for four columns, comes last, before it
  // the number of variable columns, then the jump table, then the offsets.
  const size_t len = out.size(), mask = 1, nvar = 4;
  ASSERT_EQ(b[len - mask - 1], nvar);
  size_t jumps = (len - 1) / 256;
  // Points at offset entry 0. The entries are stored backwards, so entry i is at `col_ptr - i`,
  // and entry nvar, the end of the data, has the lowest address.
  size_t col_ptr = len - 1 - mask - jumps - 1;
  // The first estimate uses the whole row length, trailer included. When only the trailer crosses
  // a multiple of 256, the data needs one jump fewer. Here two jumps make 730 bytes: 729 / 256 =
  // 2, col_ptr = 725, and (725 - 4) / 256 = 2, so both stay.
  if ((col_ptr - nvar) / 256 < jumps) --jumps;
  size_t used = 0;
  std::vector<size_t> offsets;
  // Runs to nvar inclusive, because the end of the data is stored as one more offset. Each jump
  // byte names the entry from which another 256 is added. `used` only grows, so offsets must not
  // decrease from one entry to the next.
  for (size_t i = 0; i <= nvar; ++i) {
    while (used < jumps && i == b[len - 1 - mask - used - 1]) ++used;
    offsets.push_back(b[col_ptr - i] + used * 256);
  }
  size_t at = 1;  // after the column count
  for (size_t i = 0; i < nvar; ++i) {
    EXPECT_EQ(offsets[i], at) << i;
    at += sizes[i];
  }
  EXPECT_EQ(offsets[nvar], at);  // end of data
  EXPECT_EQ(b[len - 1], 0x0F);   // all four present
}

// ---------------------------------------------------------------------------
// Creating is all or nothing: the name appears only on a complete file, and a
// file that was there, or appeared meanwhile, is never replaced nor removed.

const std::string kNewDb = "dir/new.mdb";

// Returns a copy, since the vector that Tables() builds is gone after the statement. It relies on
// the dictionary being the first table.
jet::TableSpec TermsSpec() { return Tables()[0]; }

// The two ways to make a filled file: rows built in, or appended to the new
// file before it gets its name (as the tool's `create` does).
struct Maker {
  const char* name;
  std::function<void(jet::Env*)> make;
};

std::vector<Maker> Makers() {
  return {
      {"CreateWithRows",
       [](jet::Env* env) {
         jet::CreateOptions o;
         o.env = env;
         jet::CreateWithRows(kNewDb, o, {TermsSpec()}, {Terms()});
       }},
      {"CreateAndFill",
       [](jet::Env* env) {
         jet::CreateOptions o;
         o.env = env;
         jet::CreateAndFill(kNewDb, o, {TermsSpec()}, [](jet::Database& db) {
           auto table = db.OpenTable("aromatherapy");
           // All appends go into one transaction, which must be committed before the callback
           // returns.
           db.Begin();
           for (jet::Row& row : Terms()) table->Append(row);
           db.Commit();
         });
       }},
  };
}

// Opens the file directly on the memory file system instead of through the fault or rival wrapper,
// so an injected fault cannot disturb the check itself.
uint32_t RowsIn(jet::MemEnv& mem, const std::string& path) {
  jet::OpenOptions o;
  o.env = &mem;
  return jet::Database::Open(path, o)->OpenTable("aromatherapy")->row_count();
}

// A file system that cannot make a file without a name: files are built
// under a temporary one instead.
class NoUnnamedFiles : public jet::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::unique_ptr<jet::File> CreateUnnamedFile(const std::string&) override { return nullptr; }
};

TEST(CreateAtomically, EveryFailedStepAndCrashLeavesNoFileOrACompleteOne) {
  using Fault = jet::FaultEnv::Fault;
  for (bool unnamed : {true, false}) {
    for (const Maker& maker : Makers()) {
      // A first run without faults counts the steps. The loop then fails step 1, step 2 and so on,
      // up to one past the last, where the fault should not be reached and the create has to
      // succeed.
      uint64_t steps = 0;
      {
        jet::MemEnv mem;
        NoUnnamedFiles named(&mem);
        // NoUnnamedFiles sits between the fault layer and the memory files, so the same maker is
        // driven through both ways of building. The cast is there because the two branches of the
        // conditional have unrelated pointer types.
        jet::FaultEnv env(unnamed ? static_cast<jet::Env*>(&mem) : &named);
        maker.make(&env);
        steps = env.steps().size();
      }
      for (uint64_t k = 1; k <= steps + 1; ++k) {
        for (Fault fault : {Fault::kError, Fault::kShortWrite, Fault::kFailedSync, Fault::kDiskFull}) {
          for (int crash = 0; crash < 3; ++crash) {  // none, losing unsynced writes, keeping them
            jet::MemEnv mem;
            NoUnnamedFiles named(&mem);
            jet::FaultEnv env(unnamed ? static_cast<jet::Env*>(&mem) : &named);
            env.FailAt(k, fault);
            bool threw = false;
            std::string step;
            try {
              maker.make(&env);
            } catch (const jet::Error&) {
              threw = true;
            }
            // Steps are numbered from 1 while the list starts at 0. With k past the last step
            // there is no entry, and the trace shows an empty step.
            if (k <= env.steps().size()) step = env.steps()[k - 1].ToString();
            const std::string trace = std::string(maker.name) + (unnamed ? "" : " under a temporary name") +
                                      ", fault " + std::to_string(int(fault)) + " at step " + std::to_string(k) +
                                      " (" + step + "), crash " + std::to_string(crash);
            if (crash == 1) mem.SimulateCrash();
            if (crash == 2) mem.SimulateCrash({kNewDb});
            // A create that returned normally has promised a lasting file, so the file must exist
            // even after a crash that drops unsynced writes. After an exception both outcomes are
            // allowed, no file or a complete one, since the fault may strike after the file got
            // its name.
            if (!threw) {
              ASSERT_TRUE(mem.FileExists(kNewDb)) << trace << ": reported success, but the file is gone";
            }
            // Only a crash may leave the temporary name behind.
            if (unnamed || crash == 0) {
              for (const std::string& name : mem.FileNames()) {
                EXPECT_EQ(name, kNewDb) << trace << ": left behind";
              }
            }
            if (mem.FileExists(kNewDb)) {
              uint32_t rows = 0;
              try {
                rows = RowsIn(mem, kNewDb);
              } catch (const jet::Error& e) {
                ADD_FAILURE() << trace << ": a broken file under the final name: " << e.what();
              }
              EXPECT_EQ(rows, Terms().size()) << trace;
            }
            // Each step is tried with four faults and three crash modes for both makers and both
            // ways of building, so one defect could repeat hundreds of times. Stopping here
            // reports the first combination only.
            if (testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

// The folder sync after the file got its name is past the point where the
// file is made: its failure says the file stands, and it does.
TEST(CreateAtomically, AFailedFolderSyncAfterNamingSaysTheFileIsMade) {
  for (bool unnamed : {true, false}) {
    for (const Maker& maker : Makers()) {
      const std::string trace = std::string(maker.name) + (unnamed ? "" : " under a temporary name");
      uint64_t steps = 0;
      {
        jet::MemEnv mem;
        NoUnnamedFiles named(&mem);
        jet::FaultEnv env(unnamed ? static_cast<jet::Env*>(&mem) : &named);
        maker.make(&env);
        steps = env.steps().size();
        ASSERT_EQ(env.steps().back().op, jet::FaultEnv::Op::kSyncDir) << trace;
      }
      jet::MemEnv mem;
      NoUnnamedFiles named(&mem);
      jet::FaultEnv env(unnamed ? static_cast<jet::Env*>(&mem) : &named);
      env.FailAt(steps, jet::FaultEnv::Fault::kFailedSync);
      try {
        maker.make(&env);
        ADD_FAILURE() << trace << ": the folder sync did not fail";
      } catch (const jet::Error& e) {
        EXPECT_TRUE(e.committed()) << trace << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(kNewDb), std::string::npos) << trace << ": " << e.what();
      }
      EXPECT_EQ(mem.FileNames(), std::vector<std::string>{kNewDb}) << trace;
      EXPECT_EQ(RowsIn(mem, kNewDb), Terms().size()) << trace;
    }
  }
}

// Another program's file, or another create of the same name, gets there
// while ours is being built: ours is refused and theirs stays as it was,
// whether or not the power fails right after.
TEST(CreateAtomically, AFileThatAppearsMeanwhileIsNeitherReplacedNorRemoved) {
  // Runs `rival` when the first file is created, that is once our create has
  // looked and found the name free.
  class RivalEnv : public jet::FaultEnv {
   public:
    RivalEnv(jet::Env* base, std::function<void()> rival) : FaultEnv(base), rival_(std::move(rival)) {}
    std::unique_ptr<jet::File> OpenFile(const std::string& path, jet::OpenMode mode,
                                        const jet::FileOptions& options = {}) override {
      // std::exchange empties `rival_` before calling it, so the rival runs once whichever of the
      // two overrides is reached first. Only kCreate sets it off; opening a file in another mode
      // leaves it waiting.
      if (mode == jet::OpenMode::kCreate && rival_) std::exchange(rival_, nullptr)();
      return FaultEnv::OpenFile(path, mode, options);
    }
    std::unique_ptr<jet::File> CreateUnnamedFile(const std::string& path) override {
      // Needed as well as OpenFile, because a create that builds in an unnamed file may get this
      // far without opening anything in kCreate mode.
      if (rival_) std::exchange(rival_, nullptr)();
      return FaultEnv::CreateUnnamedFile(path);
    }

   private:
    std::function<void()> rival_;
  };
  for (const Maker& maker : Makers()) {
    for (bool second_create : {false, true}) {
      SCOPED_TRACE(std::string(maker.name) + (second_create ? ", against a second create" : ", against a file"));
      jet::MemEnv mem;
      // The rival works on `mem` and not on `env`, so its own file operations do not pass through
      // these overrides.
      RivalEnv env(&mem, [&] {
        if (second_create) {
          jet::CreateOptions o;
          o.env = &mem;
          // Two rows against the 330 of ours: the row count alone tells whose file is under the
          // name afterwards.
          jet::CreateWithRows(kNewDb, o, {TermsSpec()}, {{Terms()[0], Terms()[1]}});
        } else {
          mem.WriteAll(kNewDb, "another program's file");
        }
      });
      try {
        maker.make(&env);
        ADD_FAILURE() << "replaced the file";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument) << e.what();
      }
      mem.SimulateCrash();
      if (second_create) {
        EXPECT_EQ(RowsIn(mem, kNewDb), 2u);
      } else {
        // Compared with == inside EXPECT_TRUE, so a failure prints the short message and not the
        // bytes of an entire database.
        EXPECT_TRUE(mem.ReadAll(kNewDb) == "another program's file") << "replaced";
      }
    }
  }
}

// The same on real files, where the rename refuses an existing name by
// itself: no temporary file stays behind, whichever way it ends.
TEST_F(CreateTest, CreateAndFillOnRealFilesLeavesOnlyTheFinishedFile) {
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path(""))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string path = Path("dict.mdb");
  auto fill_terms = [](jet::Database& db) {
    auto table = db.OpenTable("aromatherapy");
    std::vector<jet::Row> terms = Terms();
    for (int i = 0; i < 3; ++i) table->Append(terms[size_t(i)]);
  };
  jet::CreateAndFill(path, {}, {TermsSpec()}, fill_terms);
  EXPECT_EQ(listing(), std::vector<std::string>{"dict.mdb"});
  EXPECT_EQ(jet::Database::Open(path)->OpenTable("aromatherapy")->row_count(), 3u);

  const std::string other = Path("other.mdb");
  try {
    jet::CreateAndFill(other, {}, {TermsSpec()}, [&](jet::Database& db) {
      fill_terms(db);
      std::ofstream(other) << "keep";
    });
    ADD_FAILURE() << "replaced the file";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument) << e.what();
  }
  EXPECT_EQ((std::vector<std::string>{"dict.mdb", "other.mdb"}), listing());
  std::ifstream in(other);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");

  try {
    jet::CreateAndFill(Path("failed.mdb"), {}, {TermsSpec()},
                       [](jet::Database&) { throw std::runtime_error("the CSV is broken"); });
    ADD_FAILURE() << "created";
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ((std::vector<std::string>{"dict.mdb", "other.mdb"}), listing());
}

#if !defined(_WIN32)  // Windows makes no file without a name: a kill leaves the temporary one
// Killed while it fills the new file, a create leaves nothing in the folder:
// no file under the name, and none under any other.
TEST_F(CreateTest, AKilledCreateLeavesNothingBehind) {
  int filled[2];
  ASSERT_EQ(::pipe(filled), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(filled[0]);
    try {
      jet::CreateAndFill(Path("dict.mdb"), {}, {TermsSpec()}, [&](jet::Database& db) {
        auto table = db.OpenTable("aromatherapy");
        for (jet::Row& row : Terms()) table->Append(row);
        if (::write(filled[1], "x", 1) != 1) ::_exit(2);
        ::pause();
      });
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(filled[1]);
  char c = 0;
  const bool reached = ::read(filled[0], &c, 1) == 1;
  ::close(filled[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(reached) << "the child never filled the file";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Path(""))) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
}
#endif

}  // namespace
