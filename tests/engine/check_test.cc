// The whole-file check on damage it must find and on what it can check only
// in part, which it must say.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/coding.h"
#include "jet/database.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

constexpr size_t kJet4Page = 4096;

bool AnyMentions(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// The catalog's rows are where every table is found: with its data pages
// zeroed the file lists no table at all, and that is damage, not an empty
// file.
TEST(CheckCatalog, ZeroedCatalogRowsAreAProblem) {
  TempDir dir;
  const std::string path = dir.File("dictionary.mdb");
  jet::Database::Create(path, {},
                        {{"terms", {{"Key", jet::ColumnType::kText, 255}, {"Link", jet::ColumnType::kText, 255}}, {}}});
  EXPECT_TRUE(jet::CheckDatabase(path, {}).empty());

  std::string bytes = testutil::ReadBytes(path);
  int zeroed = 0;
  for (size_t page = 0; page < bytes.size(); page += kJet4Page) {
    // Data pages (type 1) owned by the catalog's definition on page 2.
    if (bytes[page] == 0x01 && jet::Load32(reinterpret_cast<const uint8_t*>(bytes.data()) + page + 4) == 2) {
      bytes.replace(page, kJet4Page, kJet4Page, '\0');
      ++zeroed;
    }
  }
  ASSERT_GT(zeroed, 0);
  testutil::WriteBytes(path, bytes);
  ASSERT_TRUE(jet::Database::Open(path)->TableNames().empty());

  const std::vector<std::string> problems = jet::CheckDatabase(path, {});
  EXPECT_TRUE(AnyMentions(problems, "MSysObjects: owned page")) << testing::PrintToString(problems);
  EXPECT_TRUE(AnyMentions(problems, "the catalog does not list its own table")) << testing::PrintToString(problems);
}

// TableUnique1_temp's index on data (root page 57) lists its 4 Null rows, as
// an index that keeps Nulls must. Marked as one that ignores Nulls (flags
// 0x81 -> 0x83), those 4 entries are too many.
TEST(CheckIndexes, IndexThatIgnoresNullsMustListNoNullRow) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  const std::string path = testutil::CopyCorpusFile(dir, "jackcess/V2000/testIndexPropertiesV2000.mdb");
  ASSERT_TRUE(jet::CheckDatabase(path, {}).empty());

  // In the table definition (page 51), a physical index descriptor holds its
  // root page, 4 more bytes and then its flags.
  std::string bytes = testutil::ReadBytes(path);
  const size_t at = bytes.find(std::string("\x39\x00\x00\x00", 4), 51 * kJet4Page);
  ASSERT_LT(at, 52 * kJet4Page);
  ASSERT_EQ(uint8_t(bytes[at + 8]), 0x81);
  bytes[at + 8] = char(0x83);
  testutil::WriteBytes(path, bytes);

  const std::vector<std::string> problems = jet::CheckDatabase(path, {});
  EXPECT_TRUE(AnyMentions(problems, "TableUnique1_temp: index on column 1: 10 entries do not match the 6 rows"))
      << testing::PrintToString(problems);
}

// Jet 3 keys text by Windows-1252 sort codes; the five bytes that code page
// leaves undefined have none we know. A key holding one is not compared, and
// the check says so instead of passing in silence.
TEST(CheckIndexes, SaysWhichKeysItCouldNotCompare) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  const std::string path = testutil::CopyCorpusFile(dir, "jackcess/V1997/testV1997.mdb");
  std::string bytes = testutil::ReadBytes(path);
  const size_t at = bytes.find("abcdefg");  // column A of Table1's second row, under its primary key
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] = char(0x81);
  testutil::WriteBytes(path, bytes);

  std::vector<std::string> notes;
  jet::CheckDatabase(path, {}, &notes);
  EXPECT_TRUE(AnyMentions(notes, "Table1: index on column 0: keys not compared")) << testing::PrintToString(notes);
  EXPECT_TRUE(AnyMentions(notes, "0x81")) << testing::PrintToString(notes);
}

}  // namespace
