// The dictionary file: where it is, and what the user is told when it cannot
// be opened, for files the engine really opens and for failures decided by
// their kind and cause alone.
#include "dictionary_file.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/error.h"
#include "modDB.h"
#include "test_util.h"

namespace {

namespace dictionary = verdalune::dictionary;
using dictionary::Problem;

TEST(DictionaryFileTest, ThePathIsTheFolderTheSeparatorAndTheName) {
#ifdef _WIN32
  EXPECT_EQ(dictionary::PathIn("C:\\Program Files\\Verdalune"), "C:\\Program Files\\Verdalune\\aroma.dll");
  EXPECT_EQ(dictionary::PathIn("C:\\"), "C:\\\\aroma.dll");  // nothing is checked
#else
  EXPECT_EQ(dictionary::PathIn("/usr/lib/verdalune"), "/usr/lib/verdalune/aroma.dll");
  EXPECT_EQ(dictionary::PathIn("/"), "//aroma.dll");  // nothing is checked
#endif
}

// What opening a file as the dictionary runs into, and the sentence the user
// reads: a missing file and an Access file without the table of terms are
// told apart.
TEST(DictionaryFileTest, AFileThatCannotBeOpenedIsNamedWithItsReason) {
  testutil::TempDir dir;
  const std::string path = dir.File("aroma.dll");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}, "there is no such file"},
#ifndef _WIN32  // there a folder is refused as not allowed
      {"a folder in its place", [&] { std::filesystem::create_directory(path); }, "reading it failed"},
#endif
      {"text", [&] { testutil::WriteBytes(path, std::string(8192, 'x')); }, "it is damaged, or it is not a dictionary"},
      {"another password",
       [&] {
         jet::Database::Create(path, {.version = jet::Version::kJet4, .password = "not ours"},
                               {dictionary::Layout()});
       },
       "it is protected with another password"},
      {"an Access file without the table",
       [&] {
         jet::Database::Create(path, {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()},
                               {{"other", {{"Key", jet::ColumnType::kText, 255}}, {}}});
       },
       "it holds no table of terms (aromatherapy), so it is not a dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.make();
    std::shared_ptr<modDB::Connection> connection;
    std::shared_ptr<modDB::Recordset> recordset;
    try {
      dictionary::Open(connection, recordset, path);
      ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
      EXPECT_EQ(dictionary::CannotReadText(dictionary::ProblemOf(std::current_exception()), "aroma.dll"),
                "The dictionary \"aroma.dll\" cannot be read: " + c.reason + ".")
          << e.what();
    }
  }
  // The table as the program makes it opens, empty.
  std::filesystem::remove_all(path);
  jet::Database::Create(path, {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()},
                        {dictionary::Layout()});
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  dictionary::Open(connection, recordset, path);
  EXPECT_EQ(recordset->RecordCount(), 0);
}

// Failures a real file is hard to make fail with: decided by kind and cause,
// whatever the message says.
TEST(DictionaryFileTest, AProblemIsDecidedByKindAndCause) {
  struct Case {
    jet::ErrorKind kind;
    jet::Cause cause;
    Problem problem;
  };
  const std::vector<Case> cases = {
      {jet::ErrorKind::kFileNotFound, jet::Cause::kNotFound, Problem::kMissing},
      // Gone between looking and opening, or a folder of its path missing.
      {jet::ErrorKind::kIOError, jet::Cause::kNotFound, Problem::kMissing},
      {jet::ErrorKind::kTableNotFound, jet::Cause::kNone, Problem::kNoTable},
      {jet::ErrorKind::kIOError, jet::Cause::kPermission, Problem::kNotReadable},
      {jet::ErrorKind::kIOError, jet::Cause::kStrayFile, Problem::kInTheWay},
      {jet::ErrorKind::kIOError, jet::Cause::kNoSpace, Problem::kDiskFull},
      {jet::ErrorKind::kIOError, jet::Cause::kOther, Problem::kReadFailed},
      {jet::ErrorKind::kBusy, jet::Cause::kBusy, Problem::kBusy},
      {jet::ErrorKind::kNotSupported, jet::Cause::kNone, Problem::kUnsupported},
      {jet::ErrorKind::kInvalidArgument, jet::Cause::kNone, Problem::kUnknown},
  };
  for (const Case& c : cases) {
    const jet::Error error(c.kind, "no such file or table: words decide nothing", c.cause);
    EXPECT_EQ(dictionary::ProblemOf(error), c.problem) << error.what();
  }
  EXPECT_EQ(dictionary::ProblemOf(std::runtime_error("not the engine's")), Problem::kUnknown);
  EXPECT_EQ(dictionary::CannotReadText(Problem::kUnknown, "d"), "The dictionary \"d\" cannot be read: it cannot be read.");
  EXPECT_EQ(dictionary::CannotReadText(Problem::kBusy, "d"), "The dictionary is busy, try again.");
}

}  // namespace
