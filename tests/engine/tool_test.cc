// The verdalune-dict command-line tool, run as a separate process on the
// shared corpus: exit status, standard output and standard error.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv.h"
#include "jet/check.h"
#include "jet/database.h"
#include "jet/env.h"
#include "child_process.h"
#include "modDB.h"
#include "test_util.h"
#include "tests/web_address_cases.h"

namespace fs = std::filesystem;

namespace {

using testutil::kCorpusDir;
using testutil::ReadBytes;
using testutil::ReadTsv;
using testutil::WriteBytes;

// Drives a separately built program through RunTool, which waits for the process to end and hands
// back its status and captured text as a Result. LoadFiles turns the corpus manifests into the
// expected tables, row counts and columns that the parameterised tests compare with the tool's
// answers. The other tests build or copy a database in a TempDir, change it through the tool or
// the library, then reopen the file to see what was really stored. Handles that write to a
// database are closed before the tool or another reader opens it, except where a held lock is the
// point of the test.
struct Result {
  int status = -1;  // exit status; -1 if the tool did not exit normally
  std::string out, err;
};

// Runs the tool with `args`, standard output and error going to files;
// standard input from `in` and output to `out` when they are given.
Result RunTool(const std::vector<std::string>& args, const std::string& in = "", const std::string& out = "") {
  // One directory serves the whole test process, and the names in it are the same for each call.
  // That works because a run has ended and its files have been read into the Result before the
  // next one starts; two overlapping calls would mix their output.
  static const testutil::TempDir scratch;
  const std::string out_path = out.empty() ? scratch.File("out") : out, err_path = scratch.File("err");
  std::vector<std::string> argv = {VERDALUNE_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r;
  {
    testutil::ChildProcess tool(argv, {.input = in, .output = out_path, .error = err_path});
    const testutil::ChildProcess::Exit exit = tool.Wait();
    // A killed tool leaves status at -1, which no test here expects, so a crash cannot pass for an
    // ordinary failure with status 1.
    if (!exit.killed) r.status = exit.code;
  }
  // Output sent to a file of the caller's choice is not read back, so r.out stays empty then.
  // Callers use this for the device that is always full.
  if (out.empty()) r.out = ReadBytes(out_path);
  r.err = ReadBytes(err_path);
  return r;
}

// A failure reported the way the tool promises: status 1, one line on stderr.
void ExpectOneLineError(const Result& r) {
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("verdalune-dict: ")) << r.err;
  // One newline in the text and, below, a newline at its very end together mean exactly one
  // finished line. Either check alone would let through "a\nb" or a second line left open.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
}

// What the manifests promise for one table. `columns` keeps the order of the lines in columns.tsv,
// and the export test compares it with the CSV header in that order.
struct CorpusTable {
  std::string name;
  size_t rows = 0;
  std::vector<std::string> columns;
};

// One database with its expectations. A `jet_version` of 0 is taken for Jet 3 and any other number
// for Jet 4; an empty `password` means the file has none.
struct CorpusFile {
  std::string path;
  int jet_version = 0;
  std::string password;
  std::vector<CorpusTable> tables;
};

// The .mdb files of the corpus with their tables, from manifest.tsv and columns.tsv.
std::vector<CorpusFile> LoadFiles() {
  std::vector<CorpusFile> files;
  for (const auto& f : ReadTsv(kCorpusDir / "manifest.tsv")) {
    // Cell 6 is the highest one used below, so a shorter line is dropped before it can be indexed.
    if (f.size() < 7 || !f[0].ends_with(".mdb")) continue;
    // The manifest has a line for each table, and neighbouring lines with the same path are folded
    // into one CorpusFile. Just the last entry is compared, so the lines of a file must stand
    // together; split up, they would make two entries with the same path and so the same test
    // name.
    if (files.empty() || files.back().path != f[0]) files.push_back({f[0], std::stoi(f[2]), f[3], {}});
    // A line with an empty table name still leaves its file in the list, with no tables, so a
    // database without tables is tested as well.
    if (!f[5].empty()) files.back().tables.push_back({f[5], std::stoul(f[6]), {}});
  }
  for (const auto& c : ReadTsv(kCorpusDir / "columns.tsv")) {
    if (c.size() < 4) continue;
    // Path and table name are matched together, since different files may hold tables of the same
    // name. Lines for files that were left out above match nothing and are ignored.
    for (CorpusFile& file : files)
      if (file.path == c[0])
        for (CorpusTable& t : file.tables)
          if (t.name == c[1]) t.columns.push_back(c[3]);
  }
  return files;
}

// GoogleTest takes letters, digits and underscores in a parameter's name, so a path has to be
// rewritten: "a/b-1.mdb" becomes "a_b_1_mdb". Paths that differ in punctuation alone would come
// out the same, and test names must be unique. The cast matters because isalnum is undefined for
// negative char values.
std::string TestName(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// A newline at the end adds no empty line: "a\nb\n" and "a\nb" both give two. The size of the
// result therefore counts lines of output, but does not show whether the last one was ended.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CorpusFile. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const CorpusFile& f, std::ostream* os) { *os << f.path; }

// Needs no check for the corpus: without one, LoadFiles returns nothing and no test of this suite
// is made.
class ToolOnCorpus : public testing::TestWithParam<CorpusFile> {
 protected:
  // Adds the option even when the password is empty, so a file without one is opened with an
  // explicit empty password and not with the tool's default.
  std::vector<std::string> With(std::vector<std::string> args) const {
    args.push_back("--password");
    args.push_back(GetParam().password);
    return args;
  }
  std::string Path() const { return (kCorpusDir / GetParam().path).string(); }
};

TEST_P(ToolOnCorpus, Info) {
  const CorpusFile& file = GetParam();
  Result r = RunTool(With({"info", Path()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string format = file.jet_version == 0 ? "Format: Jet 3 (Access 97)\n" : "Format: Jet 4 (Access 2000/2003)\n";
  EXPECT_TRUE(r.out.starts_with(format)) << r.out;
  EXPECT_NE(r.out.find(file.jet_version == 0 ? "Page size: 2048\n" : "Page size: 4096\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(file.password.empty() ? "Password set: no\n" : "Password set: yes\n"), std::string::npos);
  EXPECT_NE(r.out.find("Tables: " + std::to_string(file.tables.size()) + "\n"), std::string::npos) << r.out;
  for (const CorpusTable& t : file.tables) {
    // The two leading spaces and the line end are part of the search, so a table "Oil" with 1 row
    // is not found inside "  Oil: 11 rows" or behind a longer name. The singular is used for
    // exactly 1; 0 takes "rows".
    std::string line = "  " + t.name + ": " + std::to_string(t.rows) + (t.rows == 1 ? " row\n" : " rows\n");
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  if (!file.password.empty()) {
    // Looks for the password at the end of a line, where a printed value would stand. The bare
    // word could turn up in ordinary output, such as the "Password set" line.
    EXPECT_EQ(r.out.find(file.password + "\n"), std::string::npos) << r.out;
  }
}

TEST_P(ToolOnCorpus, Tables) {
  Result r = RunTool(With({"tables", Path()}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> want;
  for (const CorpusTable& t : GetParam().tables) want.push_back(t.name);
  std::vector<std::string> got = Lines(r.out);
  // Both lists are sorted, so the order in which the tool names the tables is left open, while a
  // missing, extra or repeated name still fails.
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST_P(ToolOnCorpus, ExportEveryTable) {
  for (const CorpusTable& t : GetParam().tables) {
    SCOPED_TRACE(t.name);
    Result r = RunTool(With({"export", Path(), t.name}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto records = csv::Parse(r.out);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], t.columns);
    // Record 0 is the header, so an empty table must give exactly one record. The assertion that
    // `records` is not empty keeps both the index above and this subtraction valid.
    EXPECT_EQ(records.size() - 1, t.rows);
    for (const auto& record : records) ASSERT_EQ(record.size(), t.columns.size());
    EXPECT_TRUE(r.out.ends_with("\r\n"));
  }
}

std::vector<CorpusFile> CorpusFiles() {
  // The manifests are read on the first call and kept for the life of the process; callers get a
  // copy.
  static const std::vector<CorpusFile> files = LoadFiles();
  return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ToolOnCorpus, testing::ValuesIn(CorpusFiles()),
                         [](const auto& p) { return TestName(p.param.path); });
// With no corpus the generator yields no parameters, which GoogleTest would otherwise report as a
// failure of the suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ToolOnCorpus);

// Tests that need corpus files. The skip is in SetUp, so the body does not run at all without a
// corpus; tests that change a database work on a copy in a TempDir.
class Tool : public testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus at " << kCorpusDir;
  }
  static std::string Corpus(const char* path) { return (kCorpusDir / path).string(); }
};

TEST_F(Tool, WrongPasswordIsOneLineThatShowsNoPassword) {
  // A copy with a password that cannot turn up in a message by chance.
  testutil::TempDir dir;
  const std::string file = dir.File("password.mdb");
  fs::copy_file(Corpus("mdb-reader/password/V2000_with-password.mdb"), file,
                fs::copy_options::overwrite_existing);
  const std::string secret = "Amber-7-Vetiver";
  // The corpus file opens with "password" and is given the new one here. The database is a
  // temporary that goes at the end of this statement, so the file is closed before the tool opens
  // it.
  jet::Database::Open(file, {.password = "password", .writable = true})->SetPassword(secret);

  for (std::vector<std::string> args : {std::vector<std::string>{"info", file},  // the default password
                                         {"info", file, "--password", "Guess-4711"},
                                         {"export", file, "Table1", "--password=Guess-4711"},
                                         {"--pasword=Guess-4711", "info", file},  // a mistyped option
                                         {"-pGuess-4711", "info", file},
                                         {"tables", file, "--password", "password"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Result r = RunTool(args);
    ExpectOneLineError(r);
    EXPECT_EQ(r.out, "");
    // The real password, the guess and the built-in default must all stay out of the message. This
    // matters most for the mistyped options, where the guess is part of the very argument being
    // refused. The last case's "password" is not searched for, as it is an ordinary word in such
    // messages.
    for (const std::string& p : {secret, std::string("Guess-4711"), std::string(VERDALUNE_DB_PASSWORD)})
      EXPECT_EQ(r.err.find(p), std::string::npos) << r.err;
  }
  // Shows that the file is intact and opens with the new password, so the refusals above came from
  // the arguments and not from a damaged copy.
  EXPECT_EQ(RunTool({"tables", file, "--password", secret}).out, "Table1\n");
}

TEST_F(Tool, PasswordFromFileOrStandardInput) {
  testutil::TempDir dir;
  const std::string file = dir.File("password.mdb"), secret_file = dir.File("secret.txt");
  fs::copy_file(Corpus("mdb-reader/password/V2000_with-password.mdb"), file);
  // The first line without its line end, CRLF included; the rest is ignored.
  WriteBytes(secret_file, "password\r\nnot this\n");
  // The option is tried before the command, after it with "=", and as "-" for standard input.
  // Standard input is the same file in each run, though just the last form asks for it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--password-file", secret_file, "tables", file},
                                               {"tables", file, "--password-file=" + secret_file},
                                               {"--password-file", "-", "tables", file}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Result r = RunTool(args, secret_file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Table1\n");
  }
  // A byte-order mark is not part of the password.
  WriteBytes(secret_file, "\xEF\xBB\xBFpassword\n");
  EXPECT_EQ(RunTool({"--password-file", secret_file, "tables", file}).out, "Table1\n");
  // A file that never ends is read only as far as a password can run.
  if (const std::string endless_file = testutil::EndlessFile(); !endless_file.empty()) {
    // The endless file has no line end, so a reader waiting for one would never return. The tool
    // has to give up by itself and say that the first line is the trouble.
    Result endless = RunTool({"--password-file", endless_file, "tables", file});
    ExpectOneLineError(endless);
    EXPECT_NE(endless.err.find("first line"), std::string::npos) << endless.err;
    // Here the current password comes from the option and the new one from standard input. The
    // read fails, and the listing below shows that the old password still opens the file.
    endless = RunTool({"--password", "password", "set-password", file}, endless_file);
    ExpectOneLineError(endless);
    EXPECT_EQ(RunTool({"tables", file, "--password", "password"}).out, "Table1\n");
  }

  WriteBytes(secret_file, "Guess-4711\n");
  // A wrong password in the file, a missing file and a folder in its place must each end in one
  // line, and what the file holds must not be quoted in it.
  for (const std::string& password_file : {secret_file, dir.File("no-such-file"), dir.path().string()}) {
    Result r = RunTool({"--password-file", password_file, "tables", file});
    ExpectOneLineError(r);
    EXPECT_EQ(r.err.find("Guess-4711"), std::string::npos) << r.err;
  }
}

// A small database of our own with one column of each kind a CSV can fill.
class ToolAppend : public testing::Test {
 protected:
  // The database has no password. The column order fixes the indices the tests use on Rows(): Flag
  // 0, Count 1, Ratio 2, Word 3, Small 4.
  void SetUp() override {
    jet::Database::Create(db_, {}, {{"Mixed",
                                     {{"Flag", jet::ColumnType::kBoolean},
                                      {"Count", jet::ColumnType::kLong},
                                      {"Ratio", jet::ColumnType::kDouble},
                                      {"Word", jet::ColumnType::kText, 50},
                                      {"Small", jet::ColumnType::kSingle}},
                                     {}}});
  }
  // Overwrites the same CSV file each time, while the table keeps what earlier calls stored. Tests
  // that call this repeatedly count rows before and after, or expect none.
  Result Append(const std::string& csv, const std::string& out = "") {
    WriteBytes(csv_, csv);
    return RunTool({"append", db_, "Mixed", csv_}, "", out);
  }
  // Every row, Null fields as "<null>".
  std::vector<std::vector<std::string>> Rows() const {
    // Opens the file afresh on each call, so it sees what the tool really left on disk, and closes
    // it on return, so the next run of the tool meets no open handle.
    auto db = jet::Database::Open(db_);
    auto table = db->OpenTable("Mixed");
    std::vector<std::vector<std::string>> rows;
    jet::Cursor cursor = table->Scan();
    for (jet::Row row; cursor.Next(&row);) {
      rows.emplace_back();
      for (size_t i = 0; i < row.size(); ++i)
        rows.back().push_back(row[i].null ? "<null>" : jet::ValueToText(table->columns()[i], row[i]));
    }
    return rows;
  }
  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in the order they are declared.
  testutil::TempDir dir_;
  const std::string db_ = dir_.File("append.mdb");
  const std::string csv_ = db_ + ".csv";
};

TEST_F(ToolAppend, ValuesAreCheckedAndRefusalsNameTheirPlace) {
  struct Case {
    std::string column, field;
    std::string stored;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"Flag", "-1", "1"},     {"Flag", "1", "1"},       {"Flag", "TRUE", "1"},  {"Flag", "Yes", "1"},
      {"Flag", "on", "1"},     {"Flag", "0", "0"},       {"Flag", "false", "0"}, {"Flag", "NO", "0"},
      {"Flag", "Off", "0"},    {"Flag", "banana", ""},   {"Flag", "2", ""},      {"Flag", "\"\"", ""},
      {"Ratio", "1.5", "1.5"}, {"Ratio", "nan", ""},     {"Ratio", "inf", ""},   {"Ratio", "-Infinity", ""},
      {"Ratio", "1e999", ""},  {"Count", "-12", "-12"},  {"Count", "12x", ""},   {"Count", "\"\"", ""},
      {"Small", "0.25", "0.25"}, {"Small", "1e300", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column + " = " + c.field);
    // Rows of earlier cases are still in the table, so the test compares with this count and not
    // with a fixed number.
    const size_t before = Rows().size();
    // Line 2 is a good record, so the bad one is on line 3.
    Result r = Append("Word," + c.column + "\r\nfirst,\r\nsecond," + c.field + "\r\n");
    if (c.stored.empty()) {
      ExpectOneLineError(r);
      EXPECT_NE(r.err.find("line 3, column 2 (" + c.column + ")"), std::string::npos) << r.err;
      EXPECT_EQ(Rows().size(), before) << "a refused CSV changed the table";
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      const auto rows = Rows();
      // Both records are stored: "first" with its second field Null, then "second" with the value
      // under test. The scan returns rows in the order they were added, so rows.back() is the one
      // to look at.
      ASSERT_EQ(rows.size(), before + 2);
      EXPECT_EQ(rows.back()[size_t(jet::Database::Open(db_)->OpenTable("Mixed")->FindColumn(c.column))], c.stored);
    }
  }
}

TEST_F(ToolAppend, EmptyFieldIsNullQuotedEmptyIsEmptyText) {
  // The first record is two bare empty fields, both Null. The second has a quoted empty Word,
  // which is kept as text of length zero, and a bare empty Count, which is Null.
  Result r = Append("Word,Count\r\n,\r\n\"\",\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "<null>");
  EXPECT_EQ(rows[1][3], "");
  EXPECT_EQ(rows[1][1], "<null>");
}

// Export writes Null as an empty field and the empty text as "", as append
// reads them: appending a table's export appends the same rows again.
TEST_F(ToolAppend, ExportThenAppendRoundTripsNullAndEmptyText) {
  ASSERT_EQ(Append("Word,Count,Ratio\r\n,1,\r\n\"\",2,0.5\r\n\"a,b\",,-1\r\n").status, 0);
  Result exported = RunTool({"export", db_, "Mixed"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The exported header names all five columns, though the first CSV filled three. Rows 3 to 5
  // must then equal rows 0 to 2 in every column, including the quoted "a,b" with its comma.
  ASSERT_EQ(Append(exported.out).status, 0);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1][3], "");
  EXPECT_EQ(rows[0][3], "<null>");
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(rows[r + 3], rows[r]) << r;
}

// Records that do not say what to store are refused with their line, and
// nothing is stored; empty lines at the end are no records.
TEST_F(ToolAppend, MalformedRecordsAreRefusedAtTheirLine) {
  struct Case {
    std::string csv, message;
  };
  // The first two cases differ in line ends and in the number of empty lines: with two in a row,
  // the first is the one reported. The NUL case is built from pieces because a string literal
  // passed as a C string would end at that byte.
  const std::vector<Case> cases = {
      {"Word,Count\r\nfirst,1\r\n\r\nthird,3\r\n", "line 3: an empty line"},
      {"Word,Count\nfirst,1\n\n\nfourth,4\n", "line 3: an empty line"},
      {"Word,Count\r\nfirst,1\r\nsecond\r\n", "line 3: the record has 1 field, the header 2"},
      {"Word,Count\r\nfirst,1,2\r\n", "line 2: the record has 3 fields, the header 2"},
      {std::string("Word,Count\r\nfirst,1\r\nse") + '\0' + "cond,2\r\n", "line 3: a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result r = Append(c.csv);
    ExpectOneLineError(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Every case but the one with three fields has a good record before the bad one, so an empty
  // table shows that those were not stored either.
  EXPECT_TRUE(Rows().empty());
  // Two empty lines follow the record, one ended by CRLF and one by LF, and neither counts as a
  // record.
  Result r = Append("Word\r\none\r\n\r\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Rows().size(), 1u);

  if (const std::string endless = testutil::EndlessFile(); !endless.empty()) {
    // The endless file is all zero bytes, so the refusal of NUL is also what stops the reading.
    r = RunTool({"append", db_, "Mixed", endless});
    ExpectOneLineError(r);
    EXPECT_NE(r.err.find("NUL"), std::string::npos) << r.err;
  }
}

// Values and names from the CSV are echoed with their control characters
// escaped: a message cannot clear the terminal or forge a line.
TEST_F(ToolAppend, ControlCharactersInMessagesAreEscaped) {
  // Three ways to smuggle a control character in: an escape byte in a value, a line end and a raw
  // 0x9B byte in a column name, and the same control in UTF-8 as C2 9B. The last literal is split
  // so that the digit 5 is not read as part of the hex escape.
  for (const std::string& bad : {std::string("Word,Count\r\nx,\x1b[2J12\r\n"), std::string("\"Wo\nrd\x9b\"\r\nx\r\n"),
                                 std::string("Word,Count\r\nx,\xC2\x9B" "5\r\n")}) {
    Result r = Append(bad);
    ExpectOneLineError(r);
    // The final line end is cut off first, as it is the one byte below 0x20 that belongs in the
    // message.
    for (char c : r.err.substr(0, r.err.size() - 1)) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << r.err;
    EXPECT_EQ(r.err.find("\x9b"), std::string::npos) << r.err;
    // The loop shares one check, so finding any of the three escaped forms is enough; it shows
    // that the character was replaced and not silently dropped.
    EXPECT_TRUE(r.err.find("\\x1b[2J") != std::string::npos || r.err.find("\\x9b") != std::string::npos ||
                r.err.find("\\xc2\\x9b") != std::string::npos)
        << r.err;
  }
}

TEST_F(ToolAppend, HugeBadValueIsQuotedShortAtItsLine) {
  // The second record spans lines 2 and 3, so the bad one starts on line 4.
  std::string huge(10 << 20, '7');
  // 10 << 20 is 10,485,760 digits, and the letter at the very end makes the value no number. The
  // message must stay under 200 bytes all the same.
  huge += 'x';
  Result r = Append("Word,Count\r\n\"two\nlines\",1\r\nthird," + huge + "\r\n");
  ExpectOneLineError(r);
  EXPECT_LT(r.err.size(), 200u) << r.err.substr(0, 300);
  EXPECT_NE(r.err.find("line 4, column 2 (Count)"), std::string::npos) << r.err.substr(0, 300);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(ToolAppend, HeaderAndFileAreChecked) {
  // "Word" and "word" count as the same column, so the comparison of names ignores case.
  Result r = Append("Word,Count,word\r\na,1,b\r\n");
  ExpectOneLineError(r);
  EXPECT_NE(r.err.find("twice"), std::string::npos) << r.err;
  r = RunTool({"append", db_, "Mixed", dir_.path().string()});
  ExpectOneLineError(r);
  EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
  EXPECT_TRUE(Rows().empty());
  // A byte-order mark is not part of the first column's name.
  r = Append("\xEF\xBB\xBFWord\r\nhello\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0][3], "hello");
}

// Once the rows are committed the command has succeeded: a report that cannot
// be printed is a warning, and a new dictionary is kept.
TEST_F(ToolAppend, CommittedChangeSucceedsWhenItsReportCannotBePrinted) {
  const std::string full = testutil::DiskFullFile();
  if (full.empty()) GTEST_SKIP() << "no file that is always full";
  // Standard output goes to the full device, so the report is lost after the rows are stored.
  // Status 1 would tell a script to append them a second time.
  Result r = Append("Word\r\none\r\ntwo\r\n", full);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_EQ(Rows().size(), 2u);

  const std::string created = db_ + ".new.mdb";
  WriteBytes(csv_, "Key,Link\r\nrose,r.html\r\n");
  r = RunTool({"create", created, csv_}, "", full);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(created));
  // Opening with the default password works because create was given none. The count of 1 shows
  // that the kept file is complete, not merely present.
  EXPECT_EQ(jet::Database::Open(created, {.password = VERDALUNE_DB_PASSWORD})->OpenTable("aromatherapy")->row_count(), 1u);
}

TEST_F(Tool, AccdbIsUnsupported) {
  // The second file has a password and none is given: the answer must still be about the format,
  // not about the password.
  for (const char* path : {"jackcess/V2007/testV2007.accdb", "mdb-reader/password/V2010_with-password.accdb"}) {
    Result r = RunTool({"info", Corpus(path)});
    ExpectOneLineError(r);
    EXPECT_NE(r.err.find("unsupported"), std::string::npos) << r.err;
  }
}

TEST_F(Tool, FailuresAreOneLine) {
  const std::string mdb = Corpus("jackcess/V2000/testV2000.mdb");
  const std::vector<std::vector<std::string>> cases = {
      {},                                     // no command
      {"frobnicate", mdb},                    // unknown command
      {"--colour", "info", mdb},              // unknown option
      {"info"},                               // missing file argument
      {"export", mdb},                        // missing table argument
      {"tables", mdb, "extra"},               // one argument too many
      {"info", mdb, "--password"},            // option without its value
      {"info", Corpus("no/such/file.mdb")},   // missing file
      {"info", Corpus("manifest.tsv")},       // not an Access file
      {"export", mdb, "NoSuchTable"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    Result r = RunTool(args);
    ExpectOneLineError(r);
    EXPECT_EQ(r.out, "");
  }
}

// Every link of the dictionary at `path` through the data layer, in file order.
std::vector<std::string> LinksThroughModDB(const std::string& path) {
  std::shared_ptr<modDB::Connection> conn;
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenConnection(conn, path);
  modDB::OpenRecordset(rs, conn, "Select * from aromatherapy");
  std::vector<std::string> links;
  // An empty table has no record to move to, so it returns before MoveFirst.
  if (rs->RecordCount() == 0) return links;
  rs->MoveFirst();
  const size_t link = rs->FieldIndex("Link");
  for (long i = 0; i < rs->RecordCount(); ++i, rs->MoveNext()) {
    // Reads the same field by name and by index; the two ways must agree on each record.
    EXPECT_EQ(rs->Field("Link"), std::optional<std::string>(rs->FieldView(link).value_or("<null>")));
    links.emplace_back(rs->FieldView(link).value_or("<null>"));
  }
  return links;
}

// Addresses longer than a text column holds: create keeps them whole, and the
// data layer, mdb-export and mdb-reader read them back; the data layer appends
// to new dictionaries (long Link) and old ones (Text(255) Link) alike.
TEST_F(Tool, CreateKeepsLongLinksAndAppendsToNewAndOldDictionaries) {
  testutil::TempDir dir;
  auto link = [](size_t n, char fill) { return "https://example.org/" + std::string(n - 20, fill); };
  const std::vector<std::string> links = {link(300, 'a'), link(70000, 'b'), "https://example.org/short"};
  {
    // The block closes the stream, which flushes it, before the tool reads the file.
    std::ofstream csv_file(dir.File("terms.csv"), std::ios::binary);
    csv_file << csv::FormatRecord({"Key", "Link", "Names"});
    for (size_t i = 0; i < links.size(); ++i) csv_file << csv::FormatRecord({"Term " + std::to_string(i), links[i], "n"});
  }
  const std::string fresh = dir.File("aroma.dll"), old = dir.File("old.dll");
  Result r = RunTool({"create", fresh, dir.File("terms.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LinksThroughModDB(fresh), links);
  if (testutil::HaveMdbTools()) {
    testutil::Csv exported = testutil::MdbExport(fresh, "aromatherapy");
    ASSERT_EQ(exported.records.size(), links.size() + 1);
    for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(exported.records[i + 1][1], links[i]) << i;
  }
  // An optional reader: without Node.js or the installed package this part is passed over and the
  // rest of the test goes on. The folder is found from this source file's own path, two levels up
  // and then "node".
  if (testutil::HaveProgram("node") && fs::exists(fs::path(__FILE__).parent_path().parent_path() / "node" / "node_modules" / "mdb-reader")) {
    testutil::CommandResult dump = testutil::RunCommand(
        {"node", (fs::path(__FILE__).parent_path().parent_path() / "node" / "dump_created.mjs").string(), fresh,
         modDB::DatabasePassword()});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    // The quotes around the address make a cut-off or lengthened one fail. The message gives the
    // length, as the text itself may be 70,000 characters.
    for (const std::string& l : links) EXPECT_NE(dump.out.find("\"" + l + "\""), std::string::npos) << l.size();
  }

  // Built through the library, because create makes a long Link column and the older layout is
  // wanted here.
  jet::Database::Create(old, {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()},
                        {{"aromatherapy",
                          {{"Key", jet::ColumnType::kText, 255},
                           {"Link", jet::ColumnType::kText, 255},
                           {"Names", jet::ColumnType::kText, 50}},
                          {}}});
  struct Case {
    std::string path, link;
    std::vector<std::string> before;
  };
  // The new file takes another 70,000 characters after its three links. The old one starts empty
  // and gets 20 + 235 = 255 characters, exactly what its column holds.
  for (const Case& c : {Case{fresh, link(70000, 'c'), links}, Case{old, link(255, 'd'), {}}}) {
    SCOPED_TRACE(c.path);
    {
      std::shared_ptr<modDB::Connection> conn;
      std::shared_ptr<modDB::Recordset> rs;
      modDB::OpenConnection(conn, c.path);
      modDB::OpenRecordset(rs, conn, "Select * from aromatherapy");
      rs->AddNew();
      rs->SetField("Key", "Appended");
      rs->SetField("Link", c.link);
      rs->Update();
      // After Update the recordset must stand on the record just added, so its Link reads back at
      // once. The block then ends, closing recordset and connection before the file is opened
      // again.
      EXPECT_EQ(rs->Field("Link"), std::optional<std::string>(c.link));
    }
    std::vector<std::string> expected = c.before;
    expected.push_back(c.link);
    EXPECT_EQ(LinksThroughModDB(c.path), expected);
    EXPECT_TRUE(jet::CheckDatabase(c.path, {.password = modDB::DatabasePassword()}).empty());
  }
}

TEST(ToolHelp, HelpAndVersionSucceed) {
  Result help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"info", "tables", "export", "--password", "--password-file", "other users", "\"\"",
                           "2 the file could not be"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  Result version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("verdalune-dict ")) << version.out;
  EXPECT_EQ(Lines(version.out).size(), 1u) << version.out;
  // Output that cannot be written is a failure, told on standard error.
  if (const std::string full = testutil::DiskFullFile(); !full.empty()) {
    // Here the text is the whole purpose of the command, so losing it is status 1, unlike an
    // append whose rows are already stored.
    for (const char* option : {"--help", "--version"}) {
      Result lost = RunTool({option}, "", full);
      EXPECT_EQ(lost.status, 1) << option;
      EXPECT_TRUE(lost.err.starts_with("verdalune-dict: ")) << option << ": " << lost.err;
      EXPECT_EQ(Lines(lost.err).size(), 1u) << option << ": " << lost.err;
    }
  }
}

// check: 0 when sound, 1 with the problems on standard output, 2 with the
// reason on standard error when it could not look.
TEST(ToolCheck, StatusTellsProblemsFromFilesThatCannotBeChecked) {
  testutil::TempDir dir;
  const std::string sound = dir.File("sound.mdb"), truncated = dir.File("truncated.mdb"),
                    wiped = dir.File("wiped.mdb"), wiped_definition = dir.File("definition.mdb"),
                    text = dir.File("terms.csv");
  WriteBytes(text, "Key,Link\r\nRose,https://example.org/rose\r\nBasil,https://example.org/basil\r\n");
  ASSERT_EQ(RunTool({"--password", "pw", "create", sound, text}).status, 0);
  fs::copy_file(sound, truncated);
  fs::resize_file(truncated, 4096);  // the header page alone
  // The last page holds the rows; the page it names, the table's definition.
  std::string bytes = ReadBytes(sound);
  const size_t last = bytes.size() - 4096;
  // Makes sure the last page is of the kind that holds rows. If the layout of a new file changes,
  // the test stops here and does not wipe some other page and test the wrong damage.
  ASSERT_EQ(bytes[last], 0x01);
  // The page number is read from two bytes, low byte first; the shift binds tighter than the "|".
  // Bytes 0x2A 0x01 give 42 + 256 = 298, and times 4096 the offset 1,220,608. The casts keep bytes
  // above 0x7F from turning negative.
  const size_t definition = 4096 * (static_cast<unsigned char>(bytes[last + 4]) |
                                    size_t(static_cast<unsigned char>(bytes[last + 5])) << 8);
  ASSERT_LT(definition, last);
  std::string rows_wiped = bytes, definition_wiped = bytes;
  std::fill_n(rows_wiped.begin() + long(last), 4096, '\0');
  std::fill_n(definition_wiped.begin() + long(definition), 4096, '\0');
  WriteBytes(wiped, rows_wiped);
  WriteBytes(wiped_definition, definition_wiped);
  struct Case {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string out;  // start of standard output
  };
  const std::vector<Case> cases = {
      {"sound", {"--password", "pw", "check", sound}, 0, "no problems found\n"},
      {"a Jet file that does not open", {"--password", "pw", "check", truncated}, 1, "corrupt"},
      {"damaged rows", {"--password", "pw", "check", wiped}, 1, "aromatherapy"},
      {"damaged table definition", {"--password", "pw", "check", wiped_definition}, 1, "table aromatherapy"},
      {"missing", {"--password", "pw", "check", dir.File("none.mdb")}, 2, ""},
      {"not a database", {"--password", "pw", "check", text}, 2, ""},
      {"wrong password", {"--password", "guess", "check", sound}, 2, ""},
      {"no file named", {"check"}, 2, ""},
      {"password file unreadable", {"--password-file", dir.File("none"), "check", sound}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    // The two streams are kept apart: findings, or their absence, go to standard output with
    // statuses 0 and 1, and the reason for not looking goes to standard error with status 2. An
    // empty `out` in a case matches any start, so emptiness is checked on its own here.
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("verdalune-dict: ")) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  // Another program writing past the wait.
  auto lock = jet::HoldLocks(*jet::Env::Default(), sound, jet::FileLocks::kReaders, true);
  // `lock` lives to the end of the test, so the file stays held for the whole run of the tool.
  // Being unable to look is status 2, not a finding about the file.
  Result busy = RunTool({"--password", "pw", "check", sound});
  EXPECT_EQ(busy.status, 2) << busy.out << busy.err;
  EXPECT_EQ(busy.out, "");
}

// A dictionary with a second name (a hard link) is read through either
// name and written through neither.
TEST(ToolHardLinks, AppendIsRefusedExportIsNot) {
  testutil::TempDir dir;
  const std::string a = dir.File("a.mdb"), b = dir.File("b.mdb"), text = dir.File("terms.csv");
  WriteBytes(text, "Key,Link\r\nRose,https://example.org/rose\r\n");
  ASSERT_EQ(RunTool({"create", a, text}).status, 0);
  fs::create_hard_link(a, b);
  // Taken before the refused append and compared after it, byte for byte, so even a write that
  // left the rows alone would show.
  const std::string before = ReadBytes(a);
  Result append = RunTool({"append", b, "aromatherapy", text});
  EXPECT_EQ(append.status, 1);
  EXPECT_EQ(Lines(append.err).size(), 1u) << append.err;
  EXPECT_NE(append.err.find(b + " has 2 names (hard links); writes are refused because an interrupted write could "
                                "not be recovered through the other name\n"),
            std::string::npos)
      << append.err;
  EXPECT_EQ(ReadBytes(a), before);
  Result exported = RunTool({"export", b, "aromatherapy"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  // The CSV had no Names column, yet create made one; its Null comes out as an empty field, hence
  // the comma at the end of the record.
  EXPECT_EQ(exported.out, "Key,Link,Names\r\nRose,https://example.org/rose,\r\n");
}

// Links that the display window shows no page for are named, as warnings:
// the file is sound.
TEST(ToolCheck, LinksTheDisplayWindowShowsNoPageForAreWarnings) {
  testutil::TempDir dir;
  const std::string db = dir.File("links.mdb"), text = dir.File("links.csv");
  const std::vector<LinkCase>& links = LinkCases();
  std::string csv_text = "Key,Link\r\n";
  // Terms are numbered from 1 like the records in the warnings, so links[0] is "Term1" in record 1
  // and the two numbers agree in the expected text.
  for (size_t i = 0; i < links.size(); ++i)
    csv_text += csv::FormatRecord({"Term" + std::to_string(i + 1), OnSite(links[i].link, "example.org")});
  csv_text += "Empty,\r\n";  // Null: no address at all
  WriteBytes(text, csv_text);
  ASSERT_EQ(RunTool({"create", db, text}).status, 0);
  Result r = RunTool({"check", db});
  // Warnings change neither the status nor standard output; they show up on standard error alone.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "no problems found\n");
  std::vector<std::string> warned;
  for (const std::string& line : Lines(r.err)) {
    EXPECT_TRUE(line.starts_with("verdalune-dict: warning: aromatherapy record ")) << line;
    warned.push_back(line);
  }
  std::vector<std::string> expected;
  for (size_t i = 0; i < links.size(); ++i)
    if (links[i].shows != LinkShows::kPage) expected.push_back("record " + std::to_string(i + 1) + " (\"Term" + std::to_string(i + 1) + "\")");
  // Lines and expectations are then compared pair by pair, so the warnings must come in record
  // order, and equal sizes keep the index in range. The extra record with a Null link must add no
  // line. The quoted term in each expectation keeps "record 1" from matching "record 12".
  ASSERT_EQ(warned.size(), expected.size()) << r.err;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NE(warned[i].find(expected[i]), std::string::npos) << warned[i];
}

}  // namespace
