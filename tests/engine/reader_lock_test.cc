// Readers and writers of one file: a reader sees one commit whole and notices
// other writers' commits; a waiting writer gets in; no wait is unbounded;
// rollbacks keep readers out. Most cases run two handles on a MemEnv, whose
// locks behave as another program's and whose clock moves only when someone
// waits, so each interleaving is exact; the last ones run real processes.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/testing/fault_env.h"
#include "jet/journal.h"
#include "jet/testing/mem_env.h"
#include "child_process.h"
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

// A reader's scan under way: its first row read.
struct Scan {
  explicit Scan(Mem& m) : db(m.Reader()), table(db->OpenTable("t")), cursor(table->Scan()) {
    EXPECT_TRUE(cursor.Next(&row)) << "no first row";
  }
  // Reads the rest; returns how many rows that was.
  size_t Finish() {
    size_t n = 0;
    while (cursor.Next(&row)) ++n;
    return n;
  }
  std::unique_ptr<jet::Database> db;
  std::shared_ptr<jet::Table> table;
  jet::Cursor cursor;
  jet::Row row;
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
  Scan scan(m);
  size_t rows = 1;
  // The writer commits while the scan is under way: it waits, and while it
  // waits the scan runs to its end, on the old state.
  int waits = 0;
  m.env.OnSleep([&] {
    if (waits++ == 0) rows += scan.Finish();
  });
  AppendRows(*m.Writer(), 3000);
  m.env.OnSleep(nullptr);
  EXPECT_EQ(rows, 500u);
  EXPECT_GT(waits, 0) << "the commit did not wait for the scan";
  EXPECT_EQ(CountRows(*scan.table), 3500u);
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
  Scan scan(m);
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
    scan.Finish();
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
    std::function<std::unique_ptr<jet::FileLock>(jet::MemEnv&)> hold;  // nullptr: a scan
    bool writer_waits;  // else a reader's open waits
  };
  const Case cases[] = {
      {"an append waits for a scan", nullptr, true},
      {"an append waits for a program reading", [](jet::MemEnv& e) { return e.LockReaders(kDb, false); }, true},
      {"an append waits for another writer", [](jet::MemEnv& e) { return e.LockExclusive(kDb); }, true},
      {"a reader waits for a program writing", [](jet::MemEnv& e) { return e.LockReaders(kDb, true); }, false},
      {"a reader waits behind a waiting writer", [](jet::MemEnv& e) { return e.LockPending(kDb, true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mem m;
    const std::string before = m.env.ReadAll(kDb);
    auto reader = m.Reader();
    auto writer = m.Writer();
    std::unique_ptr<jet::FileLock> held;
    std::unique_ptr<jet::Cursor> cursor;
    if (c.hold) {
      held = c.hold(m.env);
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
        m.env.LockReaders(kDb, false);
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

// In a child: a writer that dies at its third page write to the file (the
// first argument), in the middle of its commit. Exit code 0 when it died
// there.
const testutil::ChildStep kDieMidCommit("die-mid-commit", [](const std::vector<std::string>& args) {
  const std::string& path = args.at(0);
  jet::FaultEnv env(jet::Env::Default());
  int writes = 0;
  env.OnStep([&](const jet::FaultEnv::Step& step) {
    if (step.op == jet::FaultEnv::Op::kWrite && step.path == path && ++writes == 3) std::_Exit(0);
  });
  try {
    AppendRows(*jet::Database::Open(path, testutil::Writable(&env)), 3000);
  } catch (...) {
  }
  return 1;
});

// The same with a writer in another process dying while it writes pages,
// and a reader that had the file open before.
TEST(ReaderLock, AReaderOpenBeforeAnotherProcessDiedMidCommitReadsTheOldState) {
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  MakeDb(path, nullptr, 500);
  auto reader = jet::Database::Open(path);
  auto t = reader->OpenTable("t");
  ASSERT_EQ(CountRows(*t), 500u);
  ASSERT_EQ(testutil::ChildProcess(kDieMidCommit, {path}).Wait().code, 0) << "the writer did not die mid-commit";
  ASSERT_TRUE(jet::JournalIsActive(*jet::Env::Default(), path));
  EXPECT_EQ(t->row_count(), 500u);
  EXPECT_EQ(CountRows(*t), 500u);
  EXPECT_EQ(CountRows(*reader->OpenTable("t")), 500u);
  ExpectSound(*reader);
}

// In a child: a reader of the file's 500 rows that reads one, tells the
// parent "R", pauses, reads the others and tells "D" while its scan still
// holds the file. Exit code 0 when it read them all, unchanged.
const testutil::ChildStep kScanSlowly("scan-slowly", [](const std::vector<std::string>& args) {
  size_t rows = 0;
  try {
    auto db = jet::Database::Open(args.at(0));
    auto t = db->OpenTable("t");
    jet::Cursor cursor = t->Scan();
    jet::Row row;
    if (cursor.Next(&row)) ++rows;
    testutil::TellParent("R");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while (rows < 500 && cursor.Next(&row)) ++rows;
    testutil::TellParent("D");
    if (cursor.Next(&row)) ++rows;  // the end, which lets go of the file
  } catch (...) {
    return 2;
  }
  return rows == 500 ? 0 : 1;
});

TEST(ReaderLock, CommitWaitsForAScanInAnotherProcess) {
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  MakeDb(path, nullptr, 500);
  testutil::ChildProcess reader(kScanSlowly, {path});
  ASSERT_EQ(reader.Read(1), "R");
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto t = db->OpenTable("t");
    jet::Row row(1);
    row[0] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = "late"};
    t->Append(row);  // commits: must wait until the reader is done
  }
  // The reader finished its scan before the commit could overwrite a page.
  EXPECT_EQ(reader.ReadReady(), "D") << "the commit did not wait for the reader";
  EXPECT_EQ(reader.Wait().code, 0) << "the reader saw a changing table";
  EXPECT_EQ(jet::Database::Open(path)->OpenTable("t")->row_count(), 501u);
}

// In a child: reads the whole table (2000 rows, then whole commits of 100)
// over and over until the file named by the second argument is there; tells
// the parent "R" after the first time. Exit code 0: every read saw whole
// commits, 1: one saw part of a commit, 2: one failed on a sound file, 3: the
// parent never said stop.
const testutil::ChildStep kReadUntilStopped("read-until-stopped", [](const std::vector<std::string>& args) {
  const std::string &path = args.at(0), &stop = args.at(1);
  // A parent that hangs must not hang its child too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; !std::filesystem::exists(stop); ++i) {
    try {
      auto db = jet::Database::Open(path);
      const size_t rows = CountRows(*db->OpenTable("t"));
      if (rows < 2000 || (rows - 2000) % 100 != 0) return 1;
    } catch (const jet::Error& e) {
      if (e.kind() != jet::ErrorKind::kBusy) return 2;
    }
    if (i == 0) testutil::TellParent("R");
    if (std::chrono::steady_clock::now() > deadline) return 3;
  }
  return 0;
});

TEST(ReaderLock, ExportsInAnotherProcessSeeEveryCommitWhole) {
  // Reads of the whole table in a loop against a loop of appends: each one
  // sees one commit whole, never a table that seems to miscount.
  TempDir dir;
  const std::string path = dir.File("db.mdb"), stop = dir.File("stop");
  MakeDb(path, nullptr, 2000);
  testutil::ChildProcess reader(kReadUntilStopped, {path, stop});
  ASSERT_EQ(reader.Read(1), "R");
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
  testutil::WriteBytes(stop, "");
  const int code = reader.Wait().code;
  EXPECT_NE(code, 1) << "a read saw part of a commit";
  EXPECT_NE(code, 2) << "a read failed on a sound file";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(busy, 0) << "appends were kept out by the readers";
}

}  // namespace
