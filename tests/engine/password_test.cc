// Setting, changing and removing the database password of existing files and
// of files the engine creates, read back by our reader, by mdb-reader and by
// the tool.
#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/testing/fault_env.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// The handle from Open is a temporary that is dropped at once, so the file is closed again before
// this returns and callers can reopen it for writing.
jet::ErrorKind OpenError(const std::string& path, const std::string& password) {
  try {
    jet::Database::Open(path, {.password = password});
  } catch (const jet::Error& e) {
    return e.kind();
  }
  return jet::ErrorKind::kInvalidArgument;  // stands for "opened"
}

bool Opens(const std::string& path, const std::string& password) {
  return OpenError(path, password) == jet::ErrorKind::kInvalidArgument;
}

// What mdb-reader's getPassword() says of a Jet 4 file, as JSON text; *ran is
// false when node or mdb-reader is missing.
std::string MdbReaderPassword(const std::string& path, const std::string& password, bool* ran) {
  *ran = false;
  // Two parents up from tests/engine/password_test.cc is tests, so the script is looked for in
  // tests/node. The path is fixed when this is compiled, so the source tree must still be there at
  // run time.
  fs::path script = fs::path(__FILE__).parent_path().parent_path() / "node" / "dump_created.mjs";
  if (!testutil::HaveProgram("node") || !fs::exists(script.parent_path() / "node_modules" / "mdb-reader")) return "";
  testutil::CommandResult r = testutil::RunCommand({"node", script.string(), path, password});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  *ran = true;
  // The key with its quotes and colon is 11 characters long, hence at + 11. From
  // "password":"x","tables" the result is "x" with its JSON quotes still on, which the caller's
  // expected string must include.
  size_t at = r.out.find("\"password\":");
  if (at == std::string::npos) return "";
  size_t end = r.out.find(",\"tables\"", at);
  return r.out.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
}

}  // namespace

// Each case works on its own file in a fresh directory, so the corpus itself is never written. The
// steps build on each other: every SetPassword opens the file with the password the step before
// left.
TEST(Password, SetChangeAndRemoveOnEveryFormat) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char* file;   // copied from the corpus, or "" for a file we create
    const char* table;
    bool jet4;
  };
  const Case cases[] = {
      {"jackcess/V1997/testV1997.mdb", "Table1", false},
      {"jackcess/V2000/testV2000.mdb", "Table1", true},
      {"jackcessencrypt/db97-enc.mdb", "Table1", false},
      {"jackcessencrypt/db-enc.mdb", "Table1", true},
      {"", "aromatherapy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.file ? c.file : "created");
    TempDir dir;
    std::string path = dir.File("db.mdb");
    if (*c.file) {
      testutil::CopyFile(testutil::CorpusFile(c.file), path);
    } else {
      jet::Database::Create(path, {}, {{"aromatherapy", {{"Key", jet::ColumnType::kText, 255}}, {}}});
    }
    // Counted before any password is set; the same number must come back once the password is set
    // and again after it is removed.
    uint32_t rows = jet::Database::Open(path)->OpenTable(c.table)->row_count();
    // A file without a password opens whatever is given.
    EXPECT_TRUE(Opens(path, "anything"));

    // The two escaped bytes are one accented letter in UTF-8, so the password also has to survive
    // conversion from the engine's UTF-8 to the form the file stores.
    jet::Database::Open(path, testutil::Writable())->SetPassword("Ros\xC3\xA9-Geranium 9");
    EXPECT_EQ(OpenError(path, ""), jet::ErrorKind::kWrongPassword);
    EXPECT_EQ(OpenError(path, "ros\xC3\xA9-geranium 9"), jet::ErrorKind::kWrongPassword);  // case counts
    // ASSERT rather than EXPECT, because the next line opens with the same password outside any
    // try block and would throw.
    ASSERT_TRUE(Opens(path, "Ros\xC3\xA9-Geranium 9"));
    auto db = jet::Database::Open(path, {.password = "Ros\xC3\xA9-Geranium 9"});
    EXPECT_TRUE(db->info().has_password);
    EXPECT_EQ(db->OpenTable(c.table)->row_count(), rows);
    // Closes this handle first, so the check opens the file with no other handle of the test on
    // it.
    db.reset();
    EXPECT_TRUE(jet::CheckDatabase(path, {.password = "Ros\xC3\xA9-Geranium 9"}).empty());
    if (c.jet4) {
      bool ran;
      std::string seen = MdbReaderPassword(path, "Ros\xC3\xA9-Geranium 9", &ran);
      if (ran) {
        EXPECT_EQ(seen, "\"Ros\xC3\xA9-Geranium 9\"");
      }
    }

    // Change, then remove.
    jet::Database::Open(path, {.password = "Ros\xC3\xA9-Geranium 9", .writable = true})->SetPassword("x");
    EXPECT_TRUE(Opens(path, "x"));
    EXPECT_FALSE(Opens(path, "Ros\xC3\xA9-Geranium 9"));
    jet::Database::Open(path, {.password = "x", .writable = true})->SetPassword("");
    EXPECT_TRUE(Opens(path, ""));
    // Opening proves little here, since a file without a password accepts any; the flag shows that
    // the password is really gone.
    EXPECT_FALSE(jet::Database::Open(path)->info().has_password);
    EXPECT_EQ(jet::Database::Open(path)->OpenTable(c.table)->row_count(), rows);
  }
}

TEST(Password, RefusesWhatTheHeaderCannotHold) {
  TempDir dir;
  std::string path = dir.File("db.mdb");
  jet::Database::Create(path, {}, {{"t", {{"a", jet::ColumnType::kText, 10}}, {}}});
  auto db = jet::Database::Open(path, testutil::Writable());
  // The first string is 21 plain characters. The second is one four-byte character repeated 11
  // times, split across literals in mid-character: just 11 characters, but 22 UTF-16 units, so a
  // limit that counted characters would let it through.
  for (const char* bad : {"123456789012345678901", "\xF0\x9F\x8C\xBF\xF0\x9F\x8C\xBF\xF0\x9F\x8C\xBF\xF0\x9F\x8C"
                                                  "\xBF\xF0\x9F\x8C\xBF\xF0\x9F\x8C\xBF\xF0\x9F\x8C\xBF\xF0\x9F\x8C"
                                                  "\xBF\xF0\x9F\x8C\xBF\xF0\x9F\x8C\xBF\xF0\x9F\x8C\xBF"}) {
    try {
      // Both strings go to the same handle, so it also has to stay usable after the first refusal.
      db->SetPassword(bad);
      ADD_FAILURE() << "accepted a password the header cannot hold";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument);
    }
  }
  // Closes the writing handle, so the checks below see what is in the file and not what the handle
  // remembers.
  db.reset();
  EXPECT_TRUE(Opens(path, ""));  // nothing changed
  EXPECT_FALSE(jet::Database::Open(path)->info().has_password);
}

TEST(Password, ToolReadsTheNewPasswordFromStandardInput) {
  TempDir dir;
  std::string path = dir.File("db.mdb");
  jet::Database::Create(path, {}, {{"t", {{"a", jet::ColumnType::kText, 10}}, {}}});
  testutil::ChildStreams streams;
  streams.input = dir.File("new-password");
  testutil::WriteBytes(streams.input, "Neroli-21\n");
  testutil::ChildProcess tool({VERDALUNE_TOOL, "--password", "", "set-password", path}, streams);
  const std::string out = tool.Read();
  EXPECT_EQ(tool.Wait().code, 0);
  EXPECT_EQ(out.find("Neroli"), std::string::npos);
  EXPECT_TRUE(Opens(path, "Neroli-21"));
  EXPECT_FALSE(Opens(path, ""));
}

// The handle that changes the password goes on with the new one: it says so,
// and what it writes later keeps it.
TEST(Password, HandleThatSetsItKeepsIt) {
  TempDir dir;
  std::string path = dir.File("db.mdb");
  jet::Database::Create(path, {.password = "old"}, {{"t", {{"a", jet::ColumnType::kText, 10}}, {}}});
  jet::Row row(1);
  row[0].null = false;
  row[0].bytes = "x";
  {
    auto db = jet::Database::Open(path, {.password = "old", .writable = true});
    db->SetPassword("new");
    EXPECT_TRUE(db->info().has_password);
    // No Begin here, so this append commits by itself, right after the password change; the later
    // one runs in an explicit transaction.
    db->OpenTable("t")->Append(row);
    db->SetPassword("");
    EXPECT_FALSE(db->info().has_password);
    db->SetPassword("newer");
    db->Begin();
    db->OpenTable("t")->Append(row);
    db->Commit();
    EXPECT_TRUE(db->info().has_password);
    // Inside a transaction the change waits for the commit; a rollback drops it.
    db->Begin();
    db->SetPassword("");
    db->Rollback();
    EXPECT_TRUE(db->info().has_password);
  }
  // The block above has closed the handle, so these opens depend on the file alone. Both earlier
  // passwords must fail, which shows that no later write brought one back.
  EXPECT_EQ(OpenError(path, "old"), jet::ErrorKind::kWrongPassword);
  EXPECT_EQ(OpenError(path, "new"), jet::ErrorKind::kWrongPassword);
  ASSERT_TRUE(Opens(path, "newer"));
  // One row was appended under "new" and one under "newer", with a removal in between; both must
  // be readable with the last password.
  EXPECT_EQ(jet::Database::Open(path, {.password = "newer"})->OpenTable("t")->row_count(), 2u);
  EXPECT_TRUE(jet::CheckDatabase(path, {.password = "newer"}).empty());
}

// Once the file holds the new header and is synced, the password is set:
// should every write fail from then on, SetPassword says the change stands,
// and the file opens with the new password only.
TEST(Password, FailuresAfterTheCommitPointLeaveTheNewPassword) {
  TempDir dir;
  std::string path = dir.File("db.mdb");
  jet::Database::Create(path, {.password = "old"}, {{"t", {{"a", jet::ColumnType::kText, 10}}, {}}});
  jet::FaultEnv env(jet::Env::Default());
  env.OnStep([&](const jet::FaultEnv::Step& step) {
    if (step.op == jet::FaultEnv::Op::kSync && step.path == path)
      env.FailAt(env.steps().size() + 1, jet::FaultEnv::Fault::kFromHereOn);
  });
  {
    auto db = jet::Database::Open(path, {.password = "old", .writable = true, .env = &env});
    try {
      db->SetPassword("new");
      ADD_FAILURE() << "emptying the journal did not fail";
    } catch (const jet::Error& e) {
      EXPECT_TRUE(e.committed()) << e.what();
    }
    EXPECT_TRUE(env.fault_happened());
    EXPECT_EQ(db->info().has_password, true);
  }
  EXPECT_EQ(OpenError(path, "old"), jet::ErrorKind::kWrongPassword);
  EXPECT_TRUE(Opens(path, "new"));
  EXPECT_TRUE(jet::CheckDatabase(path, {.password = "new"}).empty());
}
