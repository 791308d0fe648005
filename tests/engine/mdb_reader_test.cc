// Rows we append, read back by independent readers: the npm package
// mdb-reader (run with node), on Jet 3 and Jet 4 files, corpus copies and a
// dictionary we create.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Two steps up from this source file's directory entry lead to the tests directory. The path is
// the one given at compile time, so the source tree must still be there when the test runs.
fs::path DumpScript() { return fs::path(__FILE__).parent_path().parent_path() / "node" / "dump_created.mjs"; }

bool HaveMdbReader() {
  return testutil::HaveProgram("node") && fs::exists(DumpScript().parent_path() / "node_modules" / "mdb-reader");
}

// Appends `count` rows whose text columns hold "<marker><i>", whose integer
// columns hold 10000 + i and whose other columns stay Null (autonumbers are
// filled in).
void AppendMarked(const std::string& path, const std::string& table, const std::string& marker, int count) {
  auto db = jet::Database::Open(path, testutil::Writable());
  auto t = db->OpenTable(table);
  // One transaction holds all the rows: if an Append throws, Commit is not reached.
  db->Begin();
  for (int i = 0; i < count; ++i) {
    jet::Row row(t->columns().size());
    for (size_t c = 0; c < row.size(); ++c) {
      const jet::Column& col = t->columns()[c];
      if (col.type == jet::ColumnType::kText || col.type == jet::ColumnType::kMemo) {
        std::string text = marker + std::to_string(i);
        // For Jet 4 the column length counts two bytes a character, so a length of 100 has room
        // for 50 characters there and for 100 in Jet 3. The markers are ASCII, so text.size()
        // counts characters.
        size_t room = col.type == jet::ColumnType::kText ? col.length / (db->info().version == jet::Version::kJet4 ? 2 : 1) : 1000;
        // A text that does not fit is left Null, not cut, so no shortened marker gets into the
        // file.
        if (text.size() <= room) row[c] = jet::BytesValue(text);
      } else if (col.type == jet::ColumnType::kBoolean) {
        row[c].null = false;
      } else if (col.type == jet::ColumnType::kLong || col.type == jet::ColumnType::kInteger) {
        // Row i gets the same number in each table, which is how a child row finds its parent. The
        // highest, 10299, still fits a 16-bit integer column.
        row[c] = jet::IntValue(10000 + i);
      }
    }
    t->Append(row);
  }
  db->Commit();
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(MdbReader, ReadsAppendedRows) {
  if (!HaveMdbReader()) GTEST_SKIP() << "node or mdb-reader missing";
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char* file;
    const char* table;
    // Filled first, so the table's foreign keys (10000 + i) find their rows.
    std::vector<const char*> parents = {};
  };
  const Case cases[] = {
      {"jackcess/V1997/testV1997.mdb", "Table1"},
      {"jackcess/V2000/testV2000.mdb", "Table1"},
      {"jackcess/V1997/compIndexTestV1997.mdb", "Table1"},
      {"jackcess/V2000/indexTestV2000.mdb", "Table1", {"Table2", "Table3"}},
      {"jackcess/V2003/delColTestV2003.mdb", "Table1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new directory for each case, so the appends go to a copy and the corpus file stays as it
    // was.
    TempDir dir;
    std::string path = testutil::CopyCorpusFile(dir, c.file);
    // The database is a temporary that is gone at the end of this statement, before AppendMarked
    // opens the file for writing.
    uint32_t before = jet::Database::Open(path)->OpenTable(c.table)->row_count();
    // The parents get another marker, so that their rows do not add to the "zq" counts below.
    for (const char* parent : c.parents) AppendMarked(path, parent, "zp", 300);
    AppendMarked(path, c.table, "zq", 300);
    testutil::ExpectConsistent(path);
    testutil::CommandResult r = testutil::RunCommand({"node", DumpScript().string(), path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Every appended row, with its text, and the old rows still there.
    for (int i : {0, 1, 150, 299}) EXPECT_GE(Occurrences(r.out, "\"zq" + std::to_string(i) + "\""), 1u) << i;
    // At least 300, not exactly: a table with several text columns shows the marker more than once
    // a row.
    EXPECT_GE(Occurrences(r.out, "\"zq"), 300u);
    EXPECT_EQ(jet::Database::Open(path)->OpenTable(c.table)->row_count(), before + 300);
  }
}

TEST(MdbReader, ReadsACreatedDictionaryWithItsPasswordAndAppends) {
  if (!HaveMdbReader()) GTEST_SKIP() << "node or mdb-reader missing";
  TempDir dir;
  std::string path = dir.File("aroma.dll");
  jet::Database::Create(path, {.version = jet::Version::kJet4, .password = "Clary-Sage 3"},
                        {{"aromatherapy",
                          {{"Key", jet::ColumnType::kText, 255},
                           {"Link", jet::ColumnType::kText, 255},
                           {"Names", jet::ColumnType::kText, 50}},
                          {}}});
  {
    // The block ends the writer's life before node opens the file.
    auto db = jet::Database::Open(path, {.password = "Clary-Sage 3", .writable = true});
    auto t = db->OpenTable("aromatherapy");
    db->Begin();
    for (int i = 0; i < 2000; ++i) {
      jet::Row row(3);
      // Names is not set and goes in as Null.
      row[0] = jet::BytesValue("Term \xC3\xA9" + std::to_string(i));
      row[1] = jet::BytesValue("https://example.org/" + std::to_string(i));
      t->Append(row);
    }
    db->Commit();
  }
  testutil::CommandResult r = testutil::RunCommand({"node", DumpScript().string(), path, "Clary-Sage 3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"password\":\"Clary-Sage 3\""), std::string::npos);
  // Exact here, since only the Link column holds such a text, once in each row.
  EXPECT_EQ(Occurrences(r.out, "\"https://example.org/"), 2000u);
  // The literal is split because a hex escape takes in all hex digits that follow: unsplit, 1999
  // would become part of \xA9.
  EXPECT_NE(r.out.find("\"Term \xC3\xA9" "1999\""), std::string::npos);
}

// Text that starts with U+FEFF, in a text column under an index and in a
// memo (short, and long enough for a page of its own): read back as written
// by us, mdb-export and mdb-reader, and the index still matches its rows.
TEST(CrossRead, TextStartingWithByteOrderMarkReadsTheSameEverywhere) {
  TempDir dir;
  const std::string path = dir.File("bom.mdb");
  jet::Database::Create(path, {},
                        {{"terms",
                          {{"Key", jet::ColumnType::kText, 255}, {"Note", jet::ColumnType::kMemo, 0}},
                          {{"KeyIndex", {"Key"}, false, false}}}});
  // U+FEFF in UTF-8. In UTF-16LE it is the bytes FF FE, which are also what marks a Jet 4 text as
  // compressed, so a reader could take the character for that mark and drop it.
  const std::string bom = "\xEF\xBB\xBF";
  // After the mark come plain ASCII, then letters inside and beyond Latin-1, then nothing at all.
  const std::vector<std::string> texts = {bom + "Lavender", bom + "N\xC3\xA9roli \xD0\xBB\xD0\xB0", bom};
  const std::string long_note = bom + std::string(2500, 'm') + "\xD0\xBB";
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto t = db->OpenTable("terms");
    for (size_t i = 0; i < texts.size(); ++i) {
      jet::Row row(2);
      row[0] = jet::BytesValue(texts[i]);
      // Only row 0 has the long memo; the other rows hold the same text in both columns. The
      // checks below make the same choice by i == 0.
      row[1] = jet::BytesValue(i == 0 ? long_note : texts[i]);
      t->Append(row);
    }
  }
  testutil::ExpectConsistent(path);
  auto db = jet::Database::Open(path);
  std::vector<jet::Row> rows = testutil::ScanAll(*db->OpenTable("terms"));
  // Stops here on a wrong count, as the loop below indexes rows by the number of texts.
  ASSERT_EQ(rows.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(rows[i][0].bytes, texts[i]);
    EXPECT_EQ(rows[i][1].bytes, i == 0 ? long_note : texts[i]);
  }
  // A tool that is not installed leaves out only its own part; our own reading has been checked by
  // now.
  if (testutil::HaveMdbTools()) {
    testutil::Csv csv = testutil::MdbExport(path, "terms");
    // The first record is the header, so row i of the table is record i + 1.
    ASSERT_EQ(csv.records.size(), texts.size() + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(csv.records[i + 1][0], texts[i]) << "mdb-export, row " << i;
      EXPECT_EQ(csv.records[i + 1][1], i == 0 ? long_note : texts[i]) << "mdb-export, row " << i;
    }
  }
  if (HaveMdbReader()) {
    testutil::CommandResult r = testutil::RunCommand({"node", DumpScript().string(), path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The quotes on both sides make this count whole values: the mark alone does not match inside
    // the longer texts. Rows 1 and 2 show their text twice, as Key and as Note, and row 0 once,
    // its Note being the long one.
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(Occurrences(r.out, "\"" + texts[i] + "\""), i == 0 ? 1u : 2u) << "mdb-reader, row " << i;
    EXPECT_EQ(Occurrences(r.out, "\"" + long_note + "\""), 1u) << "mdb-reader";
  }
}

}  // namespace
