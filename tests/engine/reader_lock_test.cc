// Readers and writers of one file: a reader sees one commit whole and notices
// other writers' commits; a waiting writer gets in; no wait is unbounded;
// rollbacks keep readers out. Most cases run two handles on a MemEnv, whose
// locks behave as another program's and whose clock moves only when someone
// waits, so each interleaving is exact; the last ones run real processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/testing/fault_env.h"
#include "jet/journal.h"
#include "jet/testing/mem_env.h"
#include "modDB.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

const std::string kDb = "db.mdb";

// Appends `n` rows to table "t" in one transaction.
void AppendRows(jet::Database& db, int n, const std::string& prefix = "row ") {
  auto t = db.OpenTable("t");
  db.Begin();
  for (int i = 0; i < n; ++i) {
    jet::Row row(1);
    row[0] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = prefix + std::to_string(i)};
    t->Append(row);
  }
  db.Commit();
}

size_t CountRows(jet::Table& t) {
  jet::Cursor cursor = t.Scan();
  jet::Row row;
  size_t n = 0;
  while (cursor.Next(&row)) ++n;
  return n;
}

template <typename Body>
jet::ErrorKind KindThrown(Body body) {
  try {
    body();
  } catch (const jet::Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no jet::Error thrown";
  return jet::ErrorKind::kCorruption;
}

// A database with `rows` rows in its table "t".
void MakeDb(const std::string& path, jet::Env* env, int rows) {
  jet::CreateOptions options;
  options.env = env;
  jet::Database::Create(path, options, {{"t", {{"a", jet::ColumnType::kText, 50}}, {}}});
  AppendRows(*jet::Database::Open(path, testutil::Writable(env)), rows);
}

jet::OpenOptions ReadOnly(jet::Env* env) {
  jet::OpenOptions o;
  o.env = env;
  return o;
}

// A database of 500 rows, in memory, and handles on it.
struct Mem {
  Mem() { MakeDb(kDb, &env, 500); }
  std::unique_ptr<jet::Database> Reader() { return jet::Database::Open(kDb, ReadOnly(&env)); }
  std::unique_ptr<jet::Database> Writer() { return jet::Database::Open(kDb, testutil::Writable(&env)); }
  jet::MemEnv env;
};

// ---------------------------------------------------------------------------
// A handle that another writer has committed to reads the file afresh.

TEST(ReaderLock, AHandleReadsWhatAnotherWriterCommittedSinceItLooked) {
  // The other writer's rows fill new pages at the end of the file; a handle
  // that kept its page count or the table's definition would miss them and
  // call the table miscounted.
  for (bool table_opened_before : {true, false}) {
    SCOPED_TRACE(table_opened_before ? "table opened before the commit" : "table opened after it");
    Mem m;
    auto reader = m.Reader();
    if (table_opened_before) reader->OpenTable("t");
    AppendRows(*m.Writer(), 3000);
    auto t = reader->OpenTable("t");
    EXPECT_EQ(t->row_count(), 3500u);
    EXPECT_EQ(CountRows(*t), 3500u);
    EXPECT_EQ(reader->info().page_count, uint32_t(m.env.ReadAll(kDb).size() / reader->info().page_size));
    // Again through the same handles, the table's kept.
    AppendRows(*m.Writer(), 10);
    EXPECT_EQ(CountRows(*t), 3510u);
    EXPECT_EQ(t->row_count(), 3510u);
  }
}

TEST(ReaderLock, AScanSeesOneCommitWholeAndTheWriterWaitsForIt) {
  Mem m;
  auto reader = m.Reader();
  auto t = reader->OpenTable("t");
  jet::Cursor cursor = t->Scan();
  jet::Row row;
  size_t rows = 0;
  ASSERT_TRUE(cursor.Next(&row));
  ++rows;
  // The writer commits while the scan is under way: it waits, and while it
  // waits the scan runs to its end, on the old state.
  int waits = 0;
  m.env.OnSleep([&] {
    if (waits++ == 0) {
      while (cursor.Next(&row)) ++rows;
    }
  });
  AppendRows(*m.Writer(), 3000);
  m.env.OnSleep(nullptr);
  EXPECT_EQ(rows, 500u);
  EXPECT_GT(waits, 0) << "the commit did not wait for the scan";
  EXPECT_EQ(CountRows(*t), 3500u);
}

TEST(ReaderLock, ARecordSetOpenedBeforeAnotherWritersCommitKeepsItsRows) {
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  MakeDb(path, nullptr, 300);
  std::shared_ptr<modDB::Connection> connection;
  modDB::OpenConnection(connection, path);
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenRecordset(rs, connection, "select * from t");
  // Rows on new pages, by another handle, before any column is read.
  AppendRows(*jet::Database::Open(path, testutil::Writable()), 3000, "new ");
  ASSERT_EQ(rs->RecordCount(), 300);
  rs->MoveFirst();
  for (int i = 0; i < 300; ++i, rs->MoveNext()) ASSERT_EQ(rs->Field("a"), "row " + std::to_string(i));
  EXPECT_TRUE(rs->EOF_());
}

// ---------------------------------------------------------------------------
// A waiting writer gets in; no wait lasts longer than a few seconds.

TEST(ReaderLock, NewReadersQueueBehindAWaitingWriter) {
  Mem m;
  auto first = m.Reader();
  auto t = first->OpenTable("t");
  jet::Cursor cursor = t->Scan();
  jet::Row row;
  ASSERT_TRUE(cursor.Next(&row));
  // While the writer waits for the scan another reader comes. Were it let in
  // ahead of the writer, readers taking turns would starve it; it waits and
  // gives up within seconds. Then the scan ends and the writer goes in.
  bool came = false;
  jet::ErrorKind latecomer = jet::ErrorKind::kInvalidArgument;
  uint64_t latecomer_wait = 0;
  m.env.OnSleep([&] {
    if (came) return;
    came = true;
    uint64_t start = m.env.NowMicros();
    latecomer = KindThrown([&] { m.Reader(); });
    latecomer_wait = m.env.NowMicros() - start;
    while (cursor.Next(&row)) {
    }
  });
  AppendRows(*m.Writer(), 10);
  m.env.OnSleep(nullptr);
  EXPECT_EQ(latecomer, jet::ErrorKind::kBusy);
  EXPECT_LE(latecomer_wait, 5'000'000u);
  EXPECT_EQ(CountRows(*m.Reader()->OpenTable("t")), 510u);
}

TEST(ReaderLock, EveryWaitEndsInBusyWithinSecondsAndChangesNothing) {
  // The other side does not let go: a scan of another handle, or another
  // program's lock.
  struct Case {
    const char* name;
    unsigned hold;  // the locks another program holds; 0: a scan
    bool exclusive;
    bool writer_waits;  // else a reader's open waits
  };
  const Case cases[] = {
      {"an append waits for a scan", 0, false, true},
      {"an append waits for a program reading", jet::FileLocks::kReaders, false, true},
      {"an append waits for another writer", jet::FileLocks::kWriter, true, true},
      {"a reader waits for a program writing", jet::FileLocks::kReaders, true, false},
      {"a reader waits behind a waiting writer", jet::FileLocks::kPending, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mem m;
    const std::string before = m.env.ReadAll(kDb);
    auto reader = m.Reader();
    auto writer = m.Writer();
    std::unique_ptr<jet::FileLocks> held;
    std::unique_ptr<jet::Cursor> cursor;
    if (c.hold) {
      held = jet::HoldLocks(m.env, kDb, c.hold, c.exclusive);
    } else {
      cursor = std::make_unique<jet::Cursor>(reader->OpenTable("t")->Scan());
      jet::Row row;
      ASSERT_TRUE(cursor->Next(&row));
    }
    const uint64_t start = m.env.NowMicros();
    if (c.writer_waits) {
      EXPECT_EQ(KindThrown([&] { AppendRows(*writer, 10); }), jet::ErrorKind::kBusy);
    } else {
      EXPECT_EQ(KindThrown([&] { m.Reader(); }), jet::ErrorKind::kBusy);
    }
    const uint64_t waited = m.env.NowMicros() - start;
    EXPECT_GE(waited, 1'000'000u);
    EXPECT_LE(waited, 5'000'000u);
    EXPECT_EQ(m.env.ReadAll(kDb), before);
    EXPECT_FALSE(jet::JournalIsActive(m.env, kDb));
    // Once the other side lets go, both get on.
    held.reset();
    cursor.reset();
    AppendRows(*writer, 10);
    EXPECT_EQ(CountRows(*m.Reader()->OpenTable("t")), 510u);
  }
}

// A second writer waits for the first one's transaction to end, as readers
// do, instead of giving up at once.
TEST(ReaderLock, AWriterWaitsForAnotherWritersTransaction) {
  Mem m;
  auto first = m.Writer();
  auto t = first->OpenTable("t");
  first->Begin();
  jet::Row row(1);
  row[0] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = "the first writer's"};
  t->Append(row);
  int waits = 0;
  m.env.OnSleep([&] {
    if (waits++ == 2) first->Commit();
  });
  EXPECT_NO_THROW(AppendRows(*m.Writer(), 10));
  m.env.OnSleep(nullptr);
  EXPECT_GT(waits, 2);
  EXPECT_EQ(CountRows(*m.Reader()->OpenTable("t")), 511u);
}

// ---------------------------------------------------------------------------
// Every rollback rewrites pages with the readers shut out.

TEST(ReaderLock, EveryRollbackKeepsReadersOut) {
  enum Where { kFailedCommit, kWritableOpen, kReadOnlyOpen, kBegin };
  for (Where where : {kFailedCommit, kWritableOpen, kReadOnlyOpen, kBegin}) {
    SCOPED_TRACE(where);
    Mem m;
    const std::string original = m.env.ReadAll(kDb);
    const std::string journal_path = jet::JournalPath(kDb);
    jet::FaultEnv env(&m.env);
    // The steps of appending a row; the commit's second page write is the
    // one to fail, with pages of the journal already written over.
    std::vector<jet::FaultEnv::Step> steps;
    {
      auto db = jet::Database::Open(kDb, testutil::Writable(&env));
      env.ResetSteps();
      AppendRows(*db, 1);
      steps = env.steps();
      m.env.WriteAll(kDb, original);
    }
    size_t fail_at = 0, db_writes = 0;
    for (size_t k = 0; k < steps.size() && fail_at == 0; ++k) {
      if (steps[k].op == jet::FaultEnv::Op::kWrite && steps[k].path == kDb && ++db_writes == 2) fail_at = k + 1;
    }
    ASSERT_GT(fail_at, 1u);
    // Each write to the database file, from here on, finds readers shut out.
    int unguarded = 0, db_writes_seen = 0;
    std::string journal, at_crash;
    env.OnStep([&](const jet::FaultEnv::Step& s) {
      if (s.path != kDb || (s.op != jet::FaultEnv::Op::kWrite && s.op != jet::FaultEnv::Op::kTruncate)) return;
      if (journal.empty() && m.env.FileExists(journal_path)) journal = m.env.ReadAll(journal_path);
      // The file as a crash at the failing write would leave it: the pages
      // before it written, that one not yet.
      if (s.op == jet::FaultEnv::Op::kWrite && ++db_writes_seen == 2) at_crash = m.env.ReadAll(kDb);
      try {
        jet::HoldLocks(m.env, kDb, jet::FileLocks::kReaders, false);
        ++unguarded;
      } catch (const jet::Error&) {
      }
    });
    auto writer = jet::Database::Open(kDb, testutil::Writable(&env));
    env.ResetSteps();
    env.FailAt(fail_at, jet::FaultEnv::Fault::kShortWrite);
    EXPECT_EQ(KindThrown([&] { AppendRows(*writer, 1); }), jet::ErrorKind::kIOError);
    env.ClearFault();
    EXPECT_EQ(m.env.ReadAll(kDb), original);
    ASSERT_FALSE(journal.empty());
    if (where != kFailedCommit) {
      // What a crash at that write leaves: the journal, and a page of the
      // file overwritten.
      ASSERT_NE(at_crash, original);
      m.env.WriteAll(kDb, at_crash);
      m.env.WriteAll(journal_path, journal);
      if (where == kWritableOpen) jet::Database::Open(kDb, testutil::Writable(&env));
      if (where == kReadOnlyOpen) jet::Database::Open(kDb, ReadOnly(&env));
      if (where == kBegin) {
        writer->Begin();
        writer->Rollback();
      }
      EXPECT_EQ(m.env.ReadAll(kDb), original);
    }
    EXPECT_FALSE(jet::JournalIsActive(m.env, kDb));
    EXPECT_EQ(unguarded, 0) << "a rollback rewrote pages while readers could read them";
  }
}

// ---------------------------------------------------------------------------
// A failed read is an I/O error, not damage, and leaves no lock behind.

TEST(ReaderLock, AFailedReadIsAnIOErrorAndLeavesNoLockBehind) {
  Mem m;
  jet::FaultEnv env(&m.env);
  auto read_all = [&] {
    auto db = jet::Database::Open(kDb, ReadOnly(&env));
    return CountRows(*db->OpenTable("t"));
  };
  env.ResetSteps();
  ASSERT_EQ(read_all(), 500u);
  const uint64_t reads = env.reads();
  ASSERT_GT(reads, 3u);
  for (uint64_t k = 1; k <= reads; ++k) {
    SCOPED_TRACE("read " + std::to_string(k) + " of " + std::to_string(reads));
    env.ResetSteps();
    env.FailReadAt(k);
    EXPECT_EQ(KindThrown(read_all), jet::ErrorKind::kIOError);
    env.ClearFault();
    // A writer gets in at once, and a reader reads it all.
    const uint64_t start = m.env.NowMicros();
    AppendRows(*m.Writer(), 1);
    EXPECT_EQ(m.env.NowMicros(), start) << "the failed reader kept its lock";
    EXPECT_EQ(read_all(), 500u + k);
  }
}

void ExpectSound(jet::Database& db) {
  for (const std::string& problem : jet::CheckDatabase(db)) ADD_FAILURE() << "check: " << problem;
}

// A handle opened before a writer died mid-commit, and the handle whose own
// commit failed and could not be undone, read the file as it was before the
// commit until someone rolls the journal back: no damage that is not there.
TEST(ReaderLock, AWriterThatDiedMidCommitLeavesReadersTheOldState) {
  for (int k : {2, 3, 8}) {
    SCOPED_TRACE("died at page write " + std::to_string(k));
    Mem m;
    auto reader = m.Reader();
    auto t = reader->OpenTable("t");
    ASSERT_EQ(CountRows(*t), 500u);
    const std::string before = m.env.ReadAll(kDb);
    testutil::DyingWriter dying(&m.env, kDb, k);
    auto writer = jet::Database::Open(kDb, testutil::Writable(&dying.env));
    EXPECT_THROW(AppendRows(*writer, 3000), jet::Error);
    ASSERT_TRUE(dying.dead);
    ASSERT_NE(m.env.ReadAll(kDb), before) << "nothing reached the file";
    ASSERT_TRUE(jet::JournalIsActive(m.env, kDb));
    for (jet::Database* db : {reader.get(), writer.get()}) {
      auto table = db->OpenTable("t");
      EXPECT_EQ(table->row_count(), 500u);
      EXPECT_EQ(CountRows(*table), 500u);
      ExpectSound(*db);
    }
    EXPECT_EQ(CountRows(*t), 500u);
    // Once the journal is rolled back, both go on with the file.
    writer.reset();
    AppendRows(*m.Writer(), 10);
    EXPECT_EQ(CountRows(*t), 510u);
    ExpectSound(*reader);
  }
}

// The same with a writer in another process killed while it writes pages,
// and a reader that had the file open before.
TEST(ReaderLock, AReaderOpenBeforeAnotherProcessDiedMidCommitReadsTheOldState) {
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  MakeDb(path, nullptr, 500);
  auto reader = jet::Database::Open(path);
  auto t = reader->OpenTable("t");
  ASSERT_EQ(CountRows(*t), 500u);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    jet::FaultEnv env(jet::Env::Default());
    int writes = 0;
    env.OnStep([&](const jet::FaultEnv::Step& step) {
      if (step.op == jet::FaultEnv::Op::kWrite && step.path == path && ++writes == 3) _exit(0);
    });
    try {
      AppendRows(*jet::Database::Open(path, testutil::Writable(&env)), 3000);
    } catch (...) {
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not die mid-commit";
  ASSERT_TRUE(jet::JournalIsActive(*jet::Env::Default(), path));
  EXPECT_EQ(t->row_count(), 500u);
  EXPECT_EQ(CountRows(*t), 500u);
  EXPECT_EQ(CountRows(*reader->OpenTable("t")), 500u);
  ExpectSound(*reader);
}

TEST(ReaderLock, CommitWaitsForAScanInAnotherProcess) {
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  jet::Database::Create(path, {}, {{"t", {{"a", jet::ColumnType::kText, 50}}, {}}});
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto t = db->OpenTable("t");
    db->Begin();
    for (int i = 0; i < 500; ++i) {
      jet::Row row(1);
      row[0] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = "row " + std::to_string(i)};
      t->Append(row);
    }
    db->Commit();
  }
  int to_parent[2];
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The reader: one row, a pause mid-scan, then the rest.
    close(to_parent[0]);
    int rows = 0;
    try {
      auto db = jet::Database::Open(path);
      auto t = db->OpenTable("t");
      jet::Cursor cursor = t->Scan();
      jet::Row row;
      if (cursor.Next(&row)) ++rows;
      (void)!write(to_parent[1], "R", 1);
      usleep(300 * 1000);
      while (cursor.Next(&row)) ++rows;
    } catch (...) {
      _exit(2);
    }
    (void)!write(to_parent[1], "D", 1);
    _exit(rows == 500 ? 0 : 1);
  }
  close(to_parent[1]);
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'R');
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto t = db->OpenTable("t");
    jet::Row row(1);
    row[0] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = "late"};
    t->Append(row);  // commits: must wait until the reader is done
  }
  // The reader finished its scan before the commit could overwrite a page.
  fcntl(to_parent[0], F_SETFL, O_NONBLOCK);
  ASSERT_EQ(read(to_parent[0], &c, 1), 1) << "the commit did not wait for the reader";
  EXPECT_EQ(c, 'D');
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw a changing table";
  EXPECT_EQ(jet::Database::Open(path)->OpenTable("t")->row_count(), 501u);
}

TEST(ReaderLock, ExportsInAnotherProcessSeeEveryCommitWhole) {
  // The command line's export in a loop against a loop of appends: each
  // export sees one commit whole, never a table that seems to miscount.
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  MakeDb(path, nullptr, 2000);
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exports until the parent's appends are done (its end of the pipe closes).
    close(to_parent[0]);
    close(to_child[1]);
    fcntl(to_child[0], F_SETFL, O_NONBLOCK);
    alarm(60);  // a hung child must not hang the suite
    int bad = 0;
    char c;
    for (int i = 0; bad == 0; ++i) {
      try {
        auto db = jet::Database::Open(path);
        auto t = db->OpenTable("t");
        size_t rows = CountRows(*t);
        if (rows < 2000 || (rows - 2000) % 100 != 0) bad = 1;
      } catch (const jet::Error& e) {
        if (e.kind() != jet::ErrorKind::kBusy) bad = 2;
      }
      if (i == 0) (void)!write(to_parent[1], "R", 1);
      if (read(to_child[0], &c, 1) == 0) break;
    }
    _exit(bad);
  }
  close(to_parent[1]);
  close(to_child[0]);
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  int busy = 0;
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    for (int i = 0; i < 40; ++i) {
      try {
        AppendRows(*db, 100);
      } catch (const jet::Error& e) {
        ASSERT_EQ(e.kind(), jet::ErrorKind::kBusy) << e.what();
        ++busy;
      }
    }
  }
  close(to_child[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader died";
  EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 1 ? "an export saw part of a commit"
                                                                  : "an export failed on a sound file");
  EXPECT_EQ(busy, 0) << "appends were kept out by the readers";
}

}  // namespace
