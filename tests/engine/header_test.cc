// What the header page tells about a file, and files it rules out.
#include <gtest/gtest.h>

#include "jet/coding.h"
#include "jet/database.h"
#include "jet/rc4.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

jet::ErrorKind OpenError(const std::string& path) {
  try {
    jet::Database::Open(path);
  } catch (const jet::Error& e) {
    return e.kind();
  }
  return jet::ErrorKind::kInvalidArgument;  // stands for "opened"
}

// Rewrites the code page in a Jet 3 file's masked header.
void SetJet3CodePage(const std::string& path, uint16_t code_page) {
  std::string bytes = testutil::ReadBytes(path);
  auto* page = reinterpret_cast<uint8_t*>(bytes.data());
  jet::MaskHeader(page + 0x18, 126);
  jet::Store16(page + 0x3C, code_page);
  jet::MaskHeader(page + 0x18, 126);
  testutil::WriteBytes(path, bytes);
}

TEST(Header, Jet3FilesInAnotherCodePageAreRefusedNotMisread) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  std::string path = testutil::CopyCorpusFile(dir, "jackcess/V1997/testV1997.mdb");
  ASSERT_EQ(jet::Database::Open(path)->info().code_page, 1252);
  SetJet3CodePage(path, 1251);
  EXPECT_EQ(OpenError(path), jet::ErrorKind::kNotSupported);
  SetJet3CodePage(path, 1252);
  EXPECT_EQ(OpenError(path), jet::ErrorKind::kInvalidArgument);
}

TEST(Header, ForeignAndTruncatedFilesAreCorruptNotCrashes) {
  TempDir dir;
  std::string path = dir.File("x.mdb");
  const std::string jet4 = std::string("\x00\x01\x00\x00", 4) + "Standard Jet DB" + std::string(1, '\0');
  const std::string cases[] = {
      "",                                    // empty
      "hello, this is not a database",       // text
      jet4,                                  // a signature and nothing else
      jet4 + std::string(2000, '\0'),        // less than a page
  };
  for (const std::string& bytes : cases) {
    testutil::WriteBytes(path, bytes);
    EXPECT_EQ(OpenError(path), jet::ErrorKind::kCorruption) << bytes.size() << " bytes";
  }
  // A header of zeros unmasks to a password of noise: refused, whatever the
  // reason given.
  testutil::WriteBytes(path, jet4 + std::string(8192, '\0'));
  EXPECT_NE(OpenError(path), jet::ErrorKind::kInvalidArgument);
}

}  // namespace
