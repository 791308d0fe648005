// Crash safety of appends: a transaction that fails at any step, or whose
// process or machine dies at any moment, leaves the file holding either all
// of it or none of it once it is next opened for writing; and two writers
// never write at once.

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jet/create.h"
#include "jet/database.h"
#include "jet/database_internal.h"
#include "jet/env.h"
#include "jet/testing/fault_env.h"
#include "jet/journal.h"
#include "jet/pager.h"
#include "jet/testing/mem_env.h"
#include "child_process.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using Fault = jet::FaultEnv::Fault;

const std::string kDb = "db/data.mdb";
const std::string kJournal = "db/data.mdb-journal";

// Every user table as text, row by row, to tell whether a table changed:
// exactly, and with autonumbers masked.
struct Snapshot {
  std::map<std::string, std::vector<std::string>> rows, masked;
};

// A row as text; autonumbers as "*" when `mask_autonumbers`.
std::string RowText(const jet::Table& table, const jet::Row& row, bool mask_autonumbers) {
  std::string text;
  for (size_t c = 0; c < row.size(); ++c) {
    const jet::Column& col = table.columns()[c];
    text += mask_autonumbers && col.autonumber ? "*" : jet::ValueToText(col, row[c]);
    text += '|';
  }
  return text;
}

Snapshot TakeSnapshot(jet::Database& db) {
  Snapshot s;
  for (const std::string& name : db.TableNames()) {
    auto table = db.OpenTable(name);
    for (const jet::Row& row : testutil::ScanAll(*table)) {
      s.rows[name].push_back(RowText(*table, row, false));
      s.masked[name].push_back(RowText(*table, row, true));
    }
  }
  return s;
}

// A transaction to interrupt: `rows` appends to `table` of a corpus file.
struct Scenario {
  const char* name;
  std::string file;
  std::string table;
  int rows;
  // Fills new row i (all fields Null beforehand).
  std::function<void(const jet::Table&, int, jet::Row*)> fill;
  // The bytes of pages the transaction may hold before it writes those it
  // adds to the file; 0: as many as a real one (it never does here).
  size_t memory = 0;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

void Set(const jet::Table& t, jet::Row* row, const char* column, int64_t v) {
  jet::Value& x = (*row)[size_t(t.FindColumn(column))];
  x.null = false;
  x.integer = v;
}

void Set(const jet::Table& t, jet::Row* row, const char* column, const std::string& v) {
  jet::Value& x = (*row)[size_t(t.FindColumn(column))];
  x.null = false;
  x.bytes = v;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      // Six indexes, four of them on text, one unique: new data pages and
      // leaf splits; a fixed-length text column.
      {"Jet4Indexed", "jackcess/V2000/fixedTextTestV2000.mdb", "users", 200,
       [](const jet::Table& t, int i, jet::Row* row) {
         const int k = 100 + (i * 389) % 200;
         Set(t, row, "i_user_id", k);
         Set(t, row, "c_user_login", "login " + std::to_string(k));
         Set(t, row, "c_user_pwd", "pw");
         Set(t, row, "c_user_session", "session " + std::to_string(i));
         Set(t, row, "c_user_name", "User number " + std::to_string(k) + " with a longer display name");
         Set(t, row, "i_user_flags", 1);
         Set(t, row, "i_user_type", i);
         Set(t, row, "i_user_merch", -1);
         Set(t, row, "c_flag_", "Y");
         jet::Value& d = (*row)[size_t(t.FindColumn("d_stamp_"))];
         d.null = false;
         d.real = 40000.5 + i;
       }},
      // Long memo values on long-value pages of a 2 KB-page file.
      {"Jet3Memo", "jackcess/V1997/test2V1997.mdb", "MSP_PROJECTS", 12,
       [](const jet::Table& t, int i, jet::Row* row) {
         Set(t, row, "PROJ_ID", 100 + i);
         Set(t, row, "PROJ_NAME", "memo project " + std::to_string(i));
         std::string memo;
         while (memo.size() < 1500 + size_t(i) * 300) memo += "memo text " + std::to_string(memo.size()) + " ";
         Set(t, row, "PROJ_PROP_AUTHOR", memo);
       }},
      // RC4-encoded pages, an autonumber.
      {"Jet4Encoded", "jackcessencrypt/db-enc.mdb", "Table1", 300,
       [](const jet::Table& t, int i, jet::Row* row) {
         Set(t, row, "col1", "encoded " + std::to_string(i));
         Set(t, row, "col2", i);
       }},
  };
  // The same transactions past their memory: the pages they add go to the
  // file before the commit, a few at a time.
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> out = scenarios;
    const std::pair<const char*, size_t> spilling[] = {
        {"Jet4IndexedPastMemory", 8 * 4096}, {"Jet3MemoPastMemory", 6 * 2048}, {"Jet4EncodedPastMemory", 4 * 4096}};
    for (size_t i = 0; i < 3; ++i) {
      out.push_back(scenarios[i]);
      out.back().name = spilling[i].first;
      out.back().memory = spilling[i].second;
    }
    return out;
  }();
  return all;
}

jet::Row NewRow(const jet::Table& t, const Scenario& s, int i) {
  jet::Row row(t.columns().size());
  for (size_t c = 0; c < row.size(); ++c) {
    if (t.columns()[c].type == jet::ColumnType::kBoolean) row[c].null = false;  // booleans are never Null
  }
  s.fill(t, i, &row);
  return row;
}

// Runs the scenario's transaction on `env`. Throws what the engine throws.
void RunTransaction(jet::Env* env, const Scenario& s) {
  auto db = jet::Database::Open(kDb, testutil::Writable(env));
  if (s.memory) db->state().pager->set_transaction_memory(s.memory);
  auto table = db->OpenTable(s.table);
  db->Begin();
  for (int i = 0; i < s.rows; ++i) {
    jet::Row row = NewRow(*table, s, i);
    table->Append(row);
  }
  db->Commit();
}

enum class Outcome { kOld, kNew };

// Opens what is left on `env` for writing (rolling back any journal) and
// checks it is the file before the transaction, byte for byte, or the file
// with all of the transaction. `trace` says what led here.
Outcome ExpectOldOrNew(jet::MemEnv& env, const Scenario& s, const std::string& original, const Snapshot& before,
                       const std::string& trace) {
  SCOPED_TRACE(trace);
  std::unique_ptr<jet::Database> db;
  try {
    db = jet::Database::Open(kDb, testutil::Writable(&env));
  } catch (const jet::Error& e) {
    ADD_FAILURE() << "cannot open after the failure: " << e.what();
    return Outcome::kOld;
  }
  EXPECT_FALSE(jet::JournalIsActive(env, kDb)) << "journal left after a writable open";
  auto table = db->OpenTable(s.table);
  const size_t old_rows = before.rows.at(s.table).size();
  Snapshot now;
  try {
    now = TakeSnapshot(*db);
  } catch (const jet::Error& e) {
    ADD_FAILURE() << "rows do not decode: " << e.what();
    return Outcome::kOld;
  }
  for (const auto& [name, rows] : before.rows)
    if (name != s.table) {
      EXPECT_EQ(now.rows[name], rows) << "table " << name << " changed";
    }
  const auto& rows = now.rows[s.table];
  if (rows.size() == old_rows) {
    EXPECT_EQ(rows, before.rows.at(s.table));
    db.reset();
    EXPECT_TRUE(env.ReadAll(kDb) == original) << "the transaction was undone but the file differs";
    return Outcome::kOld;
  }
  EXPECT_EQ(rows.size(), old_rows + size_t(s.rows)) << "part of the transaction survived";
  EXPECT_EQ(table->row_count(), rows.size());
  // Every new row, whatever page it landed on; autonumbers are whatever the
  // engine handed out.
  std::multiset<std::string> got(now.masked[s.table].begin(), now.masked[s.table].end());
  std::multiset<std::string> want(before.masked.at(s.table).begin(), before.masked.at(s.table).end());
  for (int i = 0; i < s.rows; ++i) want.insert(RowText(*table, NewRow(*table, s, i), true));
  EXPECT_TRUE(got == want) << "the committed rows differ from those appended";
  table.reset();
  db.reset();
  testutil::ExpectConsistent(kDb, &env);
  return Outcome::kNew;
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  }
};

class CrashScenario : public CrashTest, public testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    CrashTest::SetUp();
    if (IsSkipped()) return;
    original_ = testutil::ReadBytes(testutil::CorpusFile(GetParam().file));
    jet::MemEnv env;
    env.WriteAll(kDb, original_);
    auto db = jet::Database::Open(kDb, testutil::Writable(&env));
    before_ = TakeSnapshot(*db);
    db.reset();
    // The steps of an undisturbed run.
    jet::FaultEnv counter(&env);
    RunTransaction(&counter, GetParam());
    steps_ = counter.steps();
    ASSERT_GT(steps_.size(), 4u);
    if (GetParam().memory) {
      // The file is written before the commit's journal.
      auto is = [](const jet::FaultEnv::Step& step, const std::string& path) {
        return step.op == jet::FaultEnv::Op::kWrite && step.path == path;
      };
      auto first_db = std::find_if(steps_.begin(), steps_.end(), [&](const auto& step) { return is(step, kDb); });
      ASSERT_TRUE(std::any_of(first_db, steps_.end(), [&](const auto& step) { return is(step, kJournal); }))
          << "the transaction held every page until its commit";
    }
    RecordProperty("steps", int(steps_.size()));
  }

  // A MemEnv holding the original file.
  std::unique_ptr<jet::MemEnv> FreshEnv() const {
    auto env = std::make_unique<jet::MemEnv>();
    env->WriteAll(kDb, original_);
    return env;
  }

  std::string original_;
  Snapshot before_;
  std::vector<jet::FaultEnv::Step> steps_;
};

std::string StepName(const std::vector<jet::FaultEnv::Step>& steps, size_t k) {
  return "step " + std::to_string(k) + " of " + std::to_string(steps.size()) + " (" + steps[k - 1].ToString() + ")";
}

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kError: return "error";
    case Fault::kShortWrite: return "short write";
    case Fault::kJunkWrite: return "junk write";
    case Fault::kDiskFull: return "disk full";
    case Fault::kFailedSync: return "failed sync";
    case Fault::kFromHereOn: return "every step failing";
  }
  return "?";
}

// Each step fails in turn, each way it can: the commit reports it, and the
// next writable open finds the old file or the new one.
TEST_P(CrashScenario, EveryFailedStepLeavesOldOrNew) {
  const Scenario& s = GetParam();
  for (Fault fault : {Fault::kError, Fault::kShortWrite, Fault::kJunkWrite, Fault::kDiskFull, Fault::kFailedSync}) {
    for (size_t k = 1; k <= steps_.size(); ++k) {
      const std::string trace = std::string(FaultName(fault)) + " at " + StepName(steps_, k);
      auto env = FreshEnv();
      jet::FaultEnv faulty(env.get());
      faulty.FailAt(k, fault);
      bool threw = false, committed = false;
      try {
        RunTransaction(&faulty, s);
      } catch (const jet::Error& e) {
        threw = true;
        committed = e.committed();
        EXPECT_TRUE(faulty.fault_happened()) << trace << ": " << e.what();
      }
      // A full disk at a step that writes nothing new may go unnoticed, and
      // so may a failed removal of the empty journal as the handle closes;
      // any other fault must be reported.
      const bool closing = k == steps_.size() && steps_[k - 1].op == jet::FaultEnv::Op::kRemove;
      if (fault != Fault::kDiskFull && !closing) {
        EXPECT_TRUE(threw) << trace << ": the commit succeeded";
      }
      Outcome o = ExpectOldOrNew(*env, s, original_, before_, trace);
      if (!threw) {
        EXPECT_EQ(o, Outcome::kNew) << trace << ": reported success, but the rows are gone";
      } else {
        // A failure says whether it came after the commit point: the caller
        // must not report committed rows as lost.
        EXPECT_EQ(committed, o == Outcome::kNew) << trace << ": the error says committed() = " << committed;
      }
      if (testing::Test::HasFailure()) return;  // one broken step is enough to read
    }
  }
}

// Once the file holds every page of the transaction and is synced, the
// change stands: when every step from there on fails (emptying the journal,
// removing it as the handle closes), the commit says it is committed and the
// close says what it could not do, and the rows are in the file.
TEST_P(CrashScenario, FailuresAfterTheCommitPointLeaveTheChangeCommitted) {
  const Scenario& s = GetParam();
  size_t file_synced = 0;
  for (size_t k = 1; k <= steps_.size(); ++k)
    if (steps_[k - 1].op == jet::FaultEnv::Op::kSync && steps_[k - 1].path == kDb) file_synced = k;
  ASSERT_GT(file_synced, 0u);
  ASSERT_LT(file_synced, steps_.size());
  for (size_t k = file_synced + 1; k <= steps_.size(); ++k) {
    const std::string trace = "every step failing from " + StepName(steps_, k);
    auto env = FreshEnv();
    jet::FaultEnv faulty(env.get());
    faulty.FailAt(k, Fault::kFromHereOn);
    std::string reported;
    {
      auto db = jet::Database::Open(kDb, testutil::Writable(&faulty));
      if (s.memory) db->state().pager->set_transaction_memory(s.memory);
      auto table = db->OpenTable(s.table);
      db->Begin();
      for (int i = 0; i < s.rows; ++i) {
        jet::Row row = NewRow(*table, s, i);
        table->Append(row);
      }
      try {
        db->Commit();
      } catch (const jet::Error& e) {
        EXPECT_TRUE(e.committed()) << trace << ": the commit failed: " << e.what();
        reported = e.what();
      }
      try {
        db->Close();
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::kIOError) << trace;
        reported += e.what();
      }
    }
    EXPECT_TRUE(faulty.fault_happened()) << trace;
    EXPECT_FALSE(reported.empty()) << trace << ": nothing told of the failure";
    faulty.ClearFault();
    EXPECT_EQ(ExpectOldOrNew(*env, s, original_, before_, trace), Outcome::kNew) << trace;
    if (testing::Test::HasFailure()) return;
  }
}

// A Env that dies after a given number of steps: every later change fails, as
// if the process had stopped there. What it wrote is then subject to a crash.
class DyingEnv : public jet::EnvWrapper {
 public:
  DyingEnv(jet::Env* base, uint64_t steps) : EnvWrapper(base), left_(steps) {}

  std::unique_ptr<jet::File> OpenFile(const std::string& path, jet::OpenMode mode,
                                      const jet::FileOptions& options = {}) override {
    if (mode == jet::OpenMode::kCreate || mode == jet::OpenMode::kCreateNew) Step();
    return std::make_unique<DyingFile>(this, EnvWrapper::OpenFile(path, mode, options));
  }
  std::unique_ptr<jet::File> CreateUnnamedFile(const std::string& path) override {
    Step();
    auto file = EnvWrapper::CreateUnnamedFile(path);
    return file ? std::make_unique<DyingFile>(this, std::move(file)) : nullptr;
  }
  void RemoveFile(const std::string& path) override {
    Step();
    EnvWrapper::RemoveFile(path);
  }
  void RenameNoReplace(const std::string& from, const std::string& to) override {
    Step();
    EnvWrapper::RenameNoReplace(from, to);
  }
  void SyncParentDir(const std::string& path) override {
    Step();
    EnvWrapper::SyncParentDir(path);
  }
  bool dead() const { return dead_; }

 private:
  class DyingFile : public jet::FileWrapper {
   public:
    DyingFile(DyingEnv* env, std::unique_ptr<jet::File> target) : FileWrapper(std::move(target)), env_(env) {}
    void Write(uint64_t offset, const uint8_t* buf, size_t n) override {
      env_->Step();
      FileWrapper::Write(offset, buf, n);
    }
    void Truncate(uint64_t size) override {
      env_->Step();
      FileWrapper::Truncate(size);
    }
    void Sync() override {
      env_->Step();
      FileWrapper::Sync();
    }
    void LinkAs(const std::string& path) override {
      env_->Step();
      FileWrapper::LinkAs(path);
    }

   private:
    DyingEnv* env_;
  };

  void Step() {
    if (left_ == 0) {
      dead_ = true;
      jet::Throw(jet::ErrorKind::kIOError, "the process is gone");
    }
    --left_;
  }

  uint64_t left_;
  bool dead_ = false;
};

// The machine loses power after each step, keeping any mix of the unsynced
// writes of the file and its journal; then, when a journal survived, power
// fails again at each step of the recovery.
TEST_P(CrashScenario, PowerCutAfterEveryStepLeavesOldOrNew) {
  const Scenario& s = GetParam();
  const std::vector<std::vector<std::string>> kept_sets = {{}, {kDb}, {kJournal}, {kDb, kJournal}};
  for (size_t k = 0; k <= steps_.size(); ++k) {
    for (const auto& kept : kept_sets) {
      std::string trace = "power cut after " + (k == 0 ? std::string("step 0") : StepName(steps_, k)) +
                          ", unsynced writes kept:";
      for (const std::string& f : kept) trace += " " + f;
      auto env = FreshEnv();
      {
        DyingEnv dying(env.get(), k);
        try {
          RunTransaction(&dying, s);
        } catch (const jet::Error&) {
        }
        EXPECT_EQ(dying.dead(), k < steps_.size()) << trace;
      }
      env->SimulateCrash(kept);
      if (kept.empty() && jet::JournalIsActive(*env, kDb)) {
        // Recovery interrupted at each of its own steps, then run to the end.
        const std::string image = env->ReadAll(kDb), journal = env->ReadAll(kJournal);
        for (uint64_t j = 0;; ++j) {
          jet::MemEnv again;
          again.WriteAll(kDb, image);
          again.WriteAll(kJournal, journal);
          DyingEnv dying(&again, j);
          try {
            jet::Database::Open(kDb, testutil::Writable(&dying));
          } catch (const jet::Error&) {
          }
          const bool done = !dying.dead();
          again.SimulateCrash();
          ExpectOldOrNew(again, s, original_, before_, trace + "; recovery cut after step " + std::to_string(j));
          if (done || j > 1000) break;
        }
      }
      Outcome o = ExpectOldOrNew(*env, s, original_, before_, trace);
      if (k == steps_.size()) {
        EXPECT_EQ(o, Outcome::kNew) << trace << ": a finished commit was undone";
      }
      if (testing::Test::HasFailure()) return;
    }
  }
}

// A reader that comes after a power cut, before any writer has rolled the
// journal back, must not be shown a half-written transaction, nor be told
// that a sound file is damaged: it sees the old rows or all the new ones, or
// is refused with an error that is not kCorruption.
TEST_P(CrashScenario, ReaderAfterPowerCutSeesNoHalfTransaction) {
  const Scenario& s = GetParam();
  const size_t old_rows = before_.rows.at(s.table).size();
  for (size_t k = 1; k < steps_.size(); ++k) {
    const std::string trace = "power cut after " + StepName(steps_, k) + ", then a read-only open";
    auto env = FreshEnv();
    {
      DyingEnv dying(env.get(), k);
      try {
        RunTransaction(&dying, s);
      } catch (const jet::Error&) {
      }
    }
    env->SimulateCrash({kDb});
    try {
      jet::OpenOptions read_only;
      read_only.env = env.get();
      auto db = jet::Database::Open(kDb, read_only);
      Snapshot now = TakeSnapshot(*db);
      auto table = db->OpenTable(s.table);
      if (now.rows[s.table].size() == old_rows) {
        EXPECT_TRUE(now.rows == before_.rows) << trace << ": old row count, changed rows";
      } else {
        std::multiset<std::string> got(now.masked[s.table].begin(), now.masked[s.table].end());
        std::multiset<std::string> want(before_.masked.at(s.table).begin(), before_.masked.at(s.table).end());
        for (int i = 0; i < s.rows; ++i) want.insert(RowText(*table, NewRow(*table, s, i), true));
        EXPECT_TRUE(got == want) << trace << ": " << now.rows[s.table].size() << " rows, not old nor new";
      }
    } catch (const jet::Error& e) {
      EXPECT_TRUE(e.kind() != jet::ErrorKind::kCorruption)
          << trace << ": a sound file reported as damaged (" << jet::ErrorKindName(e.kind()) << "): " << e.what();
    }
    if (testing::Test::HasFailure()) return;
  }
}

// A power cut leaves a journal; before the next open the file is put back
// from a backup holding other rows. That journal is not the backup's: it is
// set aside under another name and reported, and the backup stays as it is.
TEST(StaleJournal, AJournalBesideARestoredBackupIsSetAsideNotApplied) {
  const jet::TableSpec layout{"terms", {{"Key", jet::ColumnType::kText, 60}}, {}};
  auto rows = [](int n) {
    std::vector<jet::Row> r(size_t(n), jet::Row(1));
    for (int i = 0; i < n; ++i) {
      r[size_t(i)][0].null = false;
      r[size_t(i)][0].bytes = "term number " + std::to_string(i);
    }
    return r;
  };
  jet::MemEnv env;
  jet::CreateOptions create;
  create.env = &env;
  jet::CreateWithRows("db/backup.mdb", create, {layout}, {rows(5000)});
  jet::CreateWithRows(kDb, create, {layout}, {rows(1000)});
  auto append_one = [&](jet::Env* e) {
    auto db = jet::Database::Open(kDb, testutil::Writable(e));
    auto table = db->OpenTable("terms");
    table->Append(rows(1)[0]);
  };
  // Die just before the database's sync: the journal is on disk, and the
  // commit's pages too (the system wrote them back by itself).
  const std::string pristine = env.ReadAll(kDb);
  uint64_t before_sync = 0;
  {
    jet::FaultEnv counting(&env);
    append_one(&counting);
    for (const auto& step : counting.steps()) {
      if (step.op == jet::FaultEnv::Op::kSync && step.path == kDb) break;
      ++before_sync;
    }
    env.WriteAll(kDb, pristine);
    EXPECT_FALSE(env.FileExists(kJournal)) << "the journal stays after its writer";
  }
  {
    DyingEnv dying(&env, before_sync);
    EXPECT_THROW(append_one(&dying), jet::Error);
  }
  env.SimulateCrash({kDb});
  ASSERT_TRUE(jet::JournalIsActive(env, kDb));
  const std::string journal = env.ReadAll(kJournal);

  const std::string backup = env.ReadAll("db/backup.mdb");
  env.WriteAll(kDb, backup);
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "writable open" : "read-only open");
    jet::OpenOptions options;
    options.env = &env;
    options.writable = writable;
    auto db = jet::Database::Open(kDb, options);
    EXPECT_EQ(db->OpenTable("terms")->row_count(), 5000u);
    if (!writable) {
      EXPECT_NE(db->warning().find(kJournal + ".stale-1"), std::string::npos) << db->warning();
    } else {
      EXPECT_EQ(db->warning(), "") << "set aside once, then gone";
    }
  }
  env.SimulateCrash();
  EXPECT_EQ(env.ReadAll(kDb), backup);
  EXPECT_FALSE(env.FileExists(kJournal));
  EXPECT_EQ(env.ReadAll(kJournal + ".stale-1"), journal) << "kept whole, durably";
}

// A transaction past its memory notes the file's old size in the journal
// before it writes pages past the end; its commit's journal later takes that
// note's place. Torn on the way, with whatever of it reached the disk, the
// note stays whole until the new journal is durable: recovery cuts the new
// pages off, never keeps them as part of the file.
TEST(GrowthJournal, ACommitJournalTornOverTheNoteStillCutsTheFileBack) {
  constexpr uint32_t kPage = 512;
  const std::string old_image(4 * kPage, 'o');
  const std::string grown = old_image + std::string(3 * kPage, 'n');
  for (Fault fault : {Fault::kShortWrite, Fault::kJunkWrite}) {
    for (uint64_t step = 1;; ++step) {
      SCOPED_TRACE(std::string(FaultName(fault)) + " at step " + std::to_string(step) + " of the commit's journal");
      jet::MemEnv env;
      env.WriteAll(kDb, old_image);
      jet::FaultEnv faulty(&env);
      jet::Journal journal(faulty, kDb);
      journal.WriteGrowth(kPage, old_image.size(), 0644);
      env.WriteAll(kDb, grown);  // the pages written early
      faulty.ResetSteps();
      faulty.FailAt(step, fault);
      const auto page = [&](char c) { return std::vector<uint8_t>(kPage, uint8_t(c)); };
      jet::AppendedPagesSum appended;
      for (int i = 0; i < 3; ++i) appended.Add(page('n').data(), kPage);
      try {
        journal.Write(kPage, old_image.size(), grown.size(), {{0, page('o'), page('x')}, {2, page('o'), page('y')}},
                      appended, 0644);
      } catch (const jet::Error&) {
      }
      if (!faulty.fault_happened()) break;  // past the journal's writes
      // A sector is written whole: a write torn inside the first one is no
      // crash a disk makes.
      const jet::FaultEnv::Step& failed = faulty.steps().back();
      if (failed.op == jet::FaultEnv::Op::kWrite && failed.offset == 0 && failed.size <= 512) continue;
      env.SimulateCrash({kJournal});
      jet::RollbackJournal(env, kDb);
      EXPECT_EQ(env.ReadAll(kDb), old_image);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// A durable append syncs the journal and the file, and from the second
// commit on nothing else: the journal file is kept, so its name needs no
// sync of the directory, and marking it finished needs no sync at all.
TEST(CommitCost, ADurableAppendSyncsTheJournalAndTheFileOnly) {
  jet::MemEnv env;
  jet::CreateOptions create;
  create.env = &env;
  jet::Database::Create(kDb, create, {{"terms", {{"Key", jet::ColumnType::kText, 60}}, {}}});
  jet::FaultEnv counting(&env);
  auto db = jet::Database::Open(kDb, testutil::Writable(&counting));
  auto table = db->OpenTable("terms");
  for (int i = 0; i < 3; ++i) {
    counting.ResetSteps();
    jet::Row row(1);
    row[0].null = false;
    row[0].bytes = "term " + std::to_string(i);
    table->Append(row);
    std::vector<std::string> syncs;
    for (const auto& step : counting.steps()) {
      if (step.op == jet::FaultEnv::Op::kSync || step.op == jet::FaultEnv::Op::kSyncDir) syncs.push_back(step.ToString());
    }
    const std::vector<std::string> want = {"sync " + kJournal, "sync " + kDb};
    if (i == 0) {
      EXPECT_EQ(syncs.size(), 3u) << "the new journal's name is synced once";
    } else {
      EXPECT_EQ(syncs, want) << "append " << i;
    }
  }
}

// A journal that another program holds open and lets no one remove
// (Windows) is written over by the next writer: its commit is journaled
// there all the same, and a crash in it is rolled back from there.
TEST(HeldJournal, TheNextWriterReusesItAndACrashIsStillRolledBack) {
  jet::MemEnv env;
  jet::CreateOptions create;
  create.env = &env;
  jet::Database::Create(kDb, create, {{"terms", {{"Key", jet::ColumnType::kText, 60}}, {}}});
  jet::FaultEnv held(&env);
  held.OnStep([](const jet::FaultEnv::Step& step) {
    if (step.op == jet::FaultEnv::Op::kRemove && step.path == kJournal)
      throw jet::Error(jet::ErrorKind::kIOError, "in use by another program", jet::Cause::kBusy);
  });
  auto append = [](jet::Env* e, int rows) {
    auto db = jet::Database::Open(kDb, testutil::Writable(e));
    auto table = db->OpenTable("terms");
    db->Begin();
    for (int i = 0; i < rows; ++i) {
      jet::Row row(1);
      row[0].null = false;
      row[0].bytes = "term " + std::to_string(i);
      table->Append(row);
    }
    db->Commit();
  };
  append(&held, 1);
  ASSERT_TRUE(env.FileExists(kJournal)) << "the journal was removed after all";
  ASSERT_FALSE(jet::JournalIsActive(env, kDb));

  testutil::DyingWriter dying(&held, kDb, 2);
  EXPECT_THROW(append(&dying.env, 2000), jet::Error);
  ASSERT_TRUE(dying.dead) << "the writer did not get as far as its commit's pages";
  ASSERT_TRUE(jet::JournalIsActive(env, kDb));
  env.SimulateCrash();
  EXPECT_EQ(jet::Database::Open(kDb, testutil::Writable(&held))->OpenTable("terms")->row_count(), 1u);
  append(&held, 1);
  EXPECT_EQ(jet::Database::Open(kDb, testutil::Writable(&held))->OpenTable("terms")->row_count(), 2u);
  testutil::ExpectConsistent(kDb, &env);
}

// After a failed commit the same Database goes on: it has forgotten the
// transaction and the next one commits cleanly.
TEST_P(CrashScenario, HandleIsUsableAfterFailedCommit) {
  const Scenario& s = GetParam();
  auto env = FreshEnv();
  jet::FaultEnv faulty(env.get());
  auto db = jet::Database::Open(kDb, testutil::Writable(&faulty));
  if (s.memory) db->state().pager->set_transaction_memory(s.memory);
  auto table = db->OpenTable(s.table);
  const uint32_t count = table->row_count();
  faulty.FailAt(1, Fault::kError);
  // Past its memory the transaction writes before the commit, so an append
  // may be what fails.
  EXPECT_THROW(
      {
        db->Begin();
        for (int i = 0; i < s.rows; ++i) {
          jet::Row row = NewRow(*table, s, i);
          table->Append(row);
        }
        db->Commit();
      },
      jet::Error);
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(table->row_count(), count) << "the failed transaction's rows are still counted";
  EXPECT_NO_THROW(EXPECT_EQ(testutil::ScanAll(*table).size(), count));

  faulty.ClearFault();
  db->Begin();
  for (int i = 0; i < s.rows; ++i) {
    jet::Row row = NewRow(*table, s, i);
    ASSERT_NO_THROW(table->Append(row)) << "row " << i;
  }
  ASSERT_NO_THROW(db->Commit());
  EXPECT_EQ(table->row_count(), count + uint32_t(s.rows));
  db.reset();
  EXPECT_EQ(ExpectOldOrNew(*env, s, original_, before_, "retry after a failed commit"), Outcome::kNew);
}

// A rollback past the transaction's memory that could not cut the file back
// leaves its note of growth for the next writer, which rolls it back and
// removes it. The next commit's journal is a new file under the journal's
// name, not the removed note: a crash while its pages are written must find
// it there.
TEST_P(CrashScenario, TheCommitAfterAFailedCutBackIsJournaledUnderItsName) {
  const Scenario& s = GetParam();
  if (!s.memory) GTEST_SKIP() << "holds every page until its commit";
  auto env = FreshEnv();
  jet::FaultEnv faulty(env.get());
  auto db = jet::Database::Open(kDb, testutil::Writable(&faulty));
  db->state().pager->set_transaction_memory(s.memory);
  auto table = db->OpenTable(s.table);
  db->Begin();
  for (int i = 0; i < s.rows; ++i) {
    jet::Row row = NewRow(*table, s, i);
    table->Append(row);
  }
  ASSERT_TRUE(env->FileExists(kJournal));
  faulty.FailAt(faulty.steps().size() + 1, Fault::kError);  // cutting the file back
  db->Rollback();
  ASSERT_TRUE(faulty.fault_happened());
  faulty.ClearFault();

  bool journaled = true;
  bool first = true;
  faulty.OnStep([&](const jet::FaultEnv::Step& step) {
    if (step.op != jet::FaultEnv::Op::kWrite || step.path != kDb || !first) return;
    first = false;
    journaled = jet::JournalIsActive(*env, kDb);
  });
  db->Begin();
  jet::Row row = NewRow(*table, s, 0);
  table->Append(row);
  db->Commit();
  EXPECT_FALSE(first) << "the commit wrote nothing";
  EXPECT_TRUE(journaled) << "the commit wrote the file with no journal under its name";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CrashScenario, testing::ValuesIn(Scenarios()),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ real processes

struct KillCase {
  const char* name;
  std::string file;
  size_t memory = 0;  // as Scenario::memory
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class CrashKill : public CrashTest, public testing::WithParamInterface<KillCase> {};

constexpr int kTransactionRows = 50;
constexpr int64_t kFirstId = 1000;

// The child: appends transactions of kTransactionRows rows until killed. Row
// n of the table's new rows has id kFirstId + n and data "row <id>".
// Arguments: the file, its row count before, Scenario::memory.
const testutil::ChildStep kAppendUntilKilled("append-until-killed", [](const std::vector<std::string>& args) {
  const std::string& path = args.at(0);
  const uint32_t old_rows = uint32_t(std::stoul(args.at(1)));
  const size_t memory = std::stoul(args.at(2));
  testutil::TellParent("S");  // the kill's delay counts from here
  try {
    auto db = jet::Database::Open(path, testutil::Writable());
    if (memory) db->state().pager->set_transaction_memory(memory);
    auto table = db->OpenTable("Table1");
    const size_t id = size_t(table->FindColumn("id")), data = size_t(table->FindColumn("data"));
    for (int t = 0; t < 100000; ++t) {
      db->Begin();
      for (int i = 0; i < kTransactionRows; ++i) {
        jet::Row row(table->columns().size());
        int64_t n = kFirstId + int64_t(table->row_count() - old_rows);
        row[id].null = false;
        row[id].integer = n;
        row[data].null = false;
        row[data].bytes = "row " + std::to_string(n);
        table->Append(row);
      }
      db->Commit();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer failed: %s\n", e.what());
    return 2;
  }
  return 0;
});

TEST_P(CrashKill, KilledWriterLosesOnlyWholeTransactions) {
  const std::string rel = GetParam().file;
  TempDir dir;
  const std::string path = testutil::CopyCorpusFile(dir, rel);
  uint32_t old_rows;
  {
    auto db = jet::Database::Open(path);
    old_rows = db->OpenTable("Table1")->row_count();
  }
  const bool mdbtools = testutil::HaveMdbTools();
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> delay_us(0, 50000);
  constexpr int kIterations = 20;
  uint32_t last_count = old_rows;
  int journals_left = 0;  // kills that landed inside a commit
  for (int iter = 0; iter < kIterations; ++iter) {
    // Delays from 0 to 50 ms, spread evenly with a random offset, so kills
    // land before the open, inside appends and inside commits.
    const int us = (iter * 50000 / kIterations + delay_us(rng) / kIterations) % 50001;
    SCOPED_TRACE("iteration " + std::to_string(iter) + ", kill after " + std::to_string(us) + " us");
    testutil::ChildProcess writer(kAppendUntilKilled,
                                  {path, std::to_string(old_rows), std::to_string(GetParam().memory)});
    ASSERT_EQ(writer.Read(1), "S") << "the writer did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    writer.Kill();
    const testutil::ChildProcess::Exit exit = writer.Wait();
    ASSERT_TRUE(exit.killed) << "the writer stopped by itself, exit code " << exit.code;

    if (jet::JournalIsActive(*jet::Env::Default(), path)) ++journals_left;
    std::unique_ptr<jet::Database> db;
    ASSERT_NO_THROW(db = jet::Database::Open(path, testutil::Writable())) << "cannot open after the kill";
    EXPECT_FALSE(jet::JournalIsActive(*jet::Env::Default(), path));
    auto table = db->OpenTable("Table1");
    const uint32_t count = table->row_count();
    EXPECT_EQ((count - old_rows) % kTransactionRows, 0u) << "row count " << count << ": part of a transaction";
    EXPECT_GE(count, last_count) << "committed rows were lost";
    last_count = count;
    std::vector<jet::Row> rows;
    ASSERT_NO_THROW(rows = testutil::ScanAll(*table)) << "rows do not decode";
    ASSERT_EQ(rows.size(), count);
    const size_t id = size_t(table->FindColumn("id")), data = size_t(table->FindColumn("data"));
    std::set<int64_t> ids;
    for (const jet::Row& row : rows) {
      if (row[id].integer < kFirstId) continue;
      ids.insert(row[id].integer);
      EXPECT_EQ(row[data].bytes, "row " + std::to_string(row[id].integer));
    }
    ASSERT_EQ(ids.size(), count - old_rows) << "duplicate ids";
    if (!ids.empty()) {
      EXPECT_EQ(*ids.begin(), kFirstId);
      EXPECT_EQ(*ids.rbegin(), kFirstId + int64_t(ids.size()) - 1);
    }
    db.reset();
    testutil::ExpectConsistent(path);
    if (mdbtools && iter % 5 == 4) {
      testutil::Csv exported = testutil::MdbExport(path, "Table1");
      ASSERT_EQ(exported.records.size(), count + 1u);
      const auto& header = exported.records[0];
      const size_t id_col = size_t(std::find(header.begin(), header.end(), "id") - header.begin());
      const size_t data_col = size_t(std::find(header.begin(), header.end(), "data") - header.begin());
      ASSERT_LT(data_col, header.size());
      for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(exported.records[r + 1][id_col], std::to_string(rows[r][id].integer)) << "mdb-export record " << r + 1;
        ASSERT_EQ(exported.records[r + 1][data_col], rows[r][data].bytes) << "mdb-export record " << r + 1;
      }
      EXPECT_EQ(testutil::MdbCount(path, "Table1"), long(count));
    }
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(last_count, old_rows) << "no transaction ever committed: the kills came too early";
  RecordProperty("kills_inside_commit", journals_left);
  RecordProperty("rows_committed", int(last_count - old_rows));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CrashKill,
                         testing::Values(KillCase{"Jet4", "jackcess/V2000/indexTestV2000.mdb"},
                                         KillCase{"Jet3", "jackcess/V1997/indexTestV1997.mdb"},
                                         KillCase{"Jet4PastMemory", "jackcess/V2000/indexTestV2000.mdb", 4 * 4096}),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ the writer lock

class CrashLock : public CrashTest {
 protected:
  // A copy of an indexed corpus file in `dir`, as "data.mdb"; its path.
  static std::string CopyToWrite(const TempDir& dir) {
    const std::string path = dir.File("data.mdb");
    testutil::CopyFile(testutil::CorpusFile("jackcess/V2000/indexTestV2000.mdb"), path);
    return path;
  }
};

jet::Row LockRow(const jet::Table& t, int64_t id) {
  jet::Row row(t.columns().size());
  Set(t, &row, "id", id);
  Set(t, &row, "data", "writer " + std::to_string(id));
  return row;
}

// What a writer's append of one row came to: refused with an error of
// `kind`, or not.
struct Attempt {
  bool refused = false;
  jet::ErrorKind kind = jet::ErrorKind::kCorruption;
  std::string message;
};

// In a child: appends rows one at a time, each in a commit of its own.
// Arguments: the file, the first row's id, how many rows, and optionally
// "retry": a row refused as busy is tried again for up to a minute, as a
// user tries again (each writer waits only 2 s for another, and on a slow
// machine two writers that take turns can each hold the file longer).
// Exit code: 0 appended, 10 + ErrorKind when refused (its message to the
// parent), 1 otherwise.
const testutil::ChildStep kAppendEach("append-each", [](const std::vector<std::string>& args) {
  try {
    auto db = jet::Database::Open(args.at(0), testutil::Writable());
    auto table = db->OpenTable("Table1");
    const int64_t first = std::stoll(args.at(1)), count = std::stoll(args.at(2));
    const bool retry = args.size() > 3 && args[3] == "retry";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int64_t id = first; id < first + count; ++id) {
      jet::Row row = LockRow(*table, id);
      for (;;) {
        try {
          table->Append(row);
          break;
        } catch (const jet::Error& e) {
          if (!retry || e.kind() != jet::ErrorKind::kBusy || std::chrono::steady_clock::now() > give_up) throw;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    }
  } catch (const jet::Error& e) {
    testutil::TellParent(e.what());
    return 10 + int(e.kind());
  } catch (...) {
    return 1;
  }
  return 0;
});

// A second writer of the file at `path`: appends a row with `id` at each
// call.
using SecondWriter = std::function<Attempt(int64_t id)>;

// Two Database objects in one process are two writers, as are two
// processes; the second writer is kept out until the first commits, and the
// first, in turn, waits for nothing once the second is done.
TEST_F(CrashLock, SecondWriterIsBusyUntilTheFirstCommits) {
  struct Case {
    const char* name;
    std::function<SecondWriter(const std::string& path)> open;
  };
  const Case cases[] = {
      {"in this process",
       [](const std::string& path) -> SecondWriter {
         std::shared_ptr<jet::Database> b;
         EXPECT_NO_THROW(b = jet::Database::Open(path, testutil::Writable())) << "a second writer cannot even open";
         if (!b) return [](int64_t) { return Attempt{true, jet::ErrorKind::kIOError, "not open"}; };
         std::shared_ptr<jet::Table> tb = b->OpenTable("Table1");
         return [b, tb](int64_t id) {
           Attempt attempt;
           try {
             jet::Row row = LockRow(*tb, id);
             tb->Append(row);
           } catch (const jet::Error& e) {
             attempt = {true, e.kind(), e.what()};
             // Nor does it get a transaction of its own.
             EXPECT_THROW(b->Begin(), jet::Error);
             EXPECT_FALSE(b->in_transaction());
           }
           return attempt;
         };
       }},
      {"in another process",
       [](const std::string& path) -> SecondWriter {
         return [path](int64_t id) {
           testutil::ChildProcess child(kAppendEach, {path, std::to_string(id), "1"});
           Attempt attempt;
           attempt.message = child.Read();
           const int code = child.Wait().code;
           EXPECT_TRUE(code == 0 || code >= 10) << "the child failed: " << attempt.message;
           if (code != 0) attempt = {true, jet::ErrorKind(code - 10), attempt.message};
           return attempt;
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = CopyToWrite(dir);
    auto a = jet::Database::Open(path, testutil::Writable());
    auto ta = a->OpenTable("Table1");
    const uint32_t old_rows = ta->row_count();
    a->Begin();
    jet::Row first = LockRow(*ta, 500);
    ta->Append(first);

    SecondWriter second = c.open(path);
    const Attempt busy = second(501);
    EXPECT_TRUE(busy.refused) << "a second writer appended while another writer held the file";
    EXPECT_EQ(busy.kind, jet::ErrorKind::kBusy) << busy.message;
    EXPECT_NE(busy.message.find("data.mdb"), std::string::npos) << "message names no file: " << busy.message;

    a->Commit();
    const Attempt after = second(501);
    EXPECT_FALSE(after.refused) << after.message;
    jet::Row again = LockRow(*ta, 502);
    ASSERT_NO_THROW(ta->Append(again));
    a.reset();
    second = nullptr;
    auto db = jet::Database::Open(path);
    auto t = db->OpenTable("Table1");
    EXPECT_EQ(t->row_count(), old_rows + 3);
    EXPECT_NO_THROW(EXPECT_EQ(testutil::ScanAll(*t).size(), old_rows + 3));
    if (testutil::HaveMdbTools()) {
      EXPECT_EQ(testutil::MdbCount(path, "Table1"), long(old_rows + 3));
    }
    testutil::ExpectConsistent(path);
  }
}

// A writer whose handle was opened before another writer's commit builds on
// that commit, in an explicit transaction as well as in a single append.
TEST_F(CrashLock, WriterSeesOtherWritersCommits) {
  TempDir dir;
  const std::string path = CopyToWrite(dir);
  auto a = jet::Database::Open(path, testutil::Writable());
  auto b = jet::Database::Open(path, testutil::Writable());
  auto ta = a->OpenTable("Table1");
  auto tb = b->OpenTable("Table1");
  const uint32_t old_rows = ta->row_count();
  for (int64_t id = 700; id < 703; ++id) {
    jet::Row row = LockRow(*ta, id);
    ta->Append(row);
  }
  b->Begin();
  jet::Row dup = LockRow(*tb, 701);  // committed by the other writer
  try {
    tb->Append(dup);
    ADD_FAILURE() << "a duplicate of the other writer's row was accepted";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument) << e.what();
  }
  jet::Row row = LockRow(*tb, 703);
  ASSERT_NO_THROW(tb->Append(row));
  ASSERT_NO_THROW(b->Commit());
  a.reset();
  b.reset();
  auto db = jet::Database::Open(path);
  auto t = db->OpenTable("Table1");
  EXPECT_EQ(t->row_count(), old_rows + 4);
  std::vector<jet::Row> rows;
  EXPECT_NO_THROW(rows = testutil::ScanAll(*t));
  EXPECT_EQ(rows.size(), old_rows + 4);
  if (testutil::HaveMdbTools()) {
    EXPECT_EQ(testutil::MdbCount(path, "Table1"), long(old_rows + 4));
  }
  testutil::ExpectConsistent(path);
}

// Two writers in two processes append to one file, taking turns, while a
// third program holds it open: as a writer whose journal stays open, idle,
// between its commits, and with that journal open on its own besides. Where
// a file removed while open keeps its name until its last handle closes
// (Windows, and shares elsewhere), each writer must still find the
// journal's name free for its own, or reuse the idle one where it cannot be
// removed; nothing is left over once all are done.
TEST_F(CrashLock, TwoProcessesAppendWhileAThirdHoldsTheFileOpen) {
  struct Case {
    const char* name;
    // Opens the journal as the third program does; closes it when let go.
    std::function<std::shared_ptr<void>(const std::string& journal)> hold;
  };
  const std::vector<Case> cases = {
      {"the journal open as the engine opens it",
       [](const std::string& journal) -> std::shared_ptr<void> {
         return jet::Env::Default()->OpenFile(journal, jet::OpenMode::kReadOnly);
       }},
#if defined(_WIN32)
      {"the journal open by a program that does not let it be removed",
       [](const std::string& journal) -> std::shared_ptr<void> {
         HANDLE h = ::CreateFileW(std::filesystem::path(journal).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
         EXPECT_NE(h, INVALID_HANDLE_VALUE);
         return std::shared_ptr<void>(h, [](HANDLE held) { ::CloseHandle(held); });
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = CopyToWrite(dir);
    auto third = jet::Database::Open(path, testutil::Writable());
    auto table = third->OpenTable("Table1");
    const uint32_t old_rows = table->row_count();
    jet::Row first = LockRow(*table, 100);
    table->Append(first);
    ASSERT_TRUE(jet::Env::Default()->FileExists(jet::JournalPath(path))) << "the writer let go of its journal";
    std::shared_ptr<void> journal = c.hold(jet::JournalPath(path));

    constexpr int kRows = 20;
    testutil::ChildProcess a(kAppendEach, {path, "1000", std::to_string(kRows), "retry"});
    testutil::ChildProcess b(kAppendEach, {path, "2000", std::to_string(kRows), "retry"});
    for (testutil::ChildProcess* child : {&a, &b}) {
      const std::string message = child->Read();
      EXPECT_EQ(child->Wait().code, 0) << message;
    }
    jet::Row last = LockRow(*table, 101);
    EXPECT_NO_THROW(table->Append(last)) << "the third writer cannot go on";
    journal.reset();
    table.reset();
    third.reset();

    auto db = jet::Database::Open(path);
    auto t = db->OpenTable("Table1");
    const size_t id_column = size_t(t->FindColumn("id"));
    std::set<int64_t> ids;
    for (const jet::Row& row : testutil::ScanAll(*t)) ids.insert(row[id_column].integer);
    EXPECT_EQ(ids.size(), old_rows + 2 * kRows + 2);
    for (int64_t id : {int64_t(100), int64_t(101), int64_t(1000), int64_t(1000 + kRows - 1), int64_t(2000),
                       int64_t(2000 + kRows - 1)})
      EXPECT_TRUE(ids.count(id)) << "row " << id << " is missing";
    t.reset();
    db.reset();
    testutil::ExpectConsistent(path);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"data.mdb"});
  }
}

}  // namespace
