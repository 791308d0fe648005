// The rollback journal: whatever fails and wherever the power goes, the next
// writable open (RollbackJournal) finds the database holding the old image or
// the new one, never a mix, and a finished commit is never undone.

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/coding.h"
#include "jet/database.h"
#include "jet/env.h"
#include "jet/error.h"
#include "jet/testing/fault_env.h"
#include "jet/journal.h"
#include "jet/testing/mem_env.h"
#include "test_util.h"

namespace jet {
namespace {

using Fault = FaultEnv::Fault;

constexpr uint32_t kPageSize = 512;
constexpr size_t kRecordSize = 4 + kPageSize + 8 * 8 + 8;  // number, original, new sums, checksum
const std::string kDb = "dir/data.mdb";

// `count` pages, page i filled with the byte `seed + i`.
std::string Pages(uint32_t count, char seed) {
  std::string image;
  for (uint32_t i = 0; i < count; i++) image += std::string(kPageSize, char(seed + i));
  return image;
}

std::string PageOf(const std::string& image, uint32_t n) { return image.substr(size_t(n) * kPageSize, kPageSize); }
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A commit as the pager makes one: journal the originals of the pages it
// changes, write the new pages (appending past the old end), sync, mark the
// journal finished.
void Commit(Env& env, const std::string& db, const std::string& old_image, const std::string& new_image) {
  const uint32_t old_pages = uint32_t(old_image.size() / kPageSize);
  const uint32_t new_pages = uint32_t(new_image.size() / kPageSize);
  std::vector<JournalPage> originals;
  for (uint32_t n = 0; n < new_pages; n++) {
    std::string page = n < old_pages ? PageOf(old_image, n) : "";
    std::string now = PageOf(new_image, n);
    if (page != now) originals.push_back({n, Bytes(page), Bytes(now)});
  }
  Journal journal(env, db);
  journal.Write(kPageSize, old_image.size(), new_image.size(), originals);
  auto file = env.OpenFile(db, OpenMode::kReadWrite);
  for (uint32_t n = 0; n < new_pages; n++) {
    if (n >= old_pages || PageOf(old_image, n) != PageOf(new_image, n)) {
      file->Write(uint64_t(n) * kPageSize, reinterpret_cast<const uint8_t*>(new_image.data()) + n * kPageSize,
                  kPageSize);
    }
  }
  file->Sync();
  journal.Finish();
}

struct Change {
  const char* name;
  std::string old_image, new_image;
};

std::vector<Change> Changes() {
  std::string overwrite = Pages(4, 'a');
  overwrite.replace(1 * kPageSize, kPageSize, kPageSize, 'X');
  overwrite.replace(3 * kPageSize, kPageSize, kPageSize, 'Y');
  std::string both = overwrite + Pages(2, 'p');
  return {
      {"overwrite", Pages(4, 'a'), overwrite},
      {"append only", Pages(4, 'a'), Pages(4, 'a') + Pages(2, 'p')},
      {"overwrite and append", Pages(4, 'a'), both},
  };
}

// Which files' unsynced writes the power cut lets through, if there is one.
struct Crash {
  const char* name;
  std::optional<std::vector<std::string>> kept_unsynced;  // nullopt: no crash
};

const std::vector<Crash>& Crashes() {
  static const std::vector<Crash> crashes = {
      {"no crash", std::nullopt},
      {"crash losing every unsynced write", std::vector<std::string>{}},
      {"crash keeping the database's unsynced writes", std::vector<std::string>{kDb}},
      {"crash keeping the journal's unsynced writes", std::vector<std::string>{JournalPath(kDb)}},
      {"crash keeping every write", std::vector<std::string>{kDb, JournalPath(kDb)}},
  };
  return crashes;
}

void MaybeCrash(MemEnv& mem, const Crash& crash) {
  if (crash.kept_unsynced) mem.SimulateCrash(*crash.kept_unsynced);
}

std::vector<FaultEnv::Step> StepsOf(const Change& change) {
  MemEnv mem;
  mem.WriteAll(kDb, change.old_image);
  FaultEnv env(&mem);
  Commit(env, kDb, change.old_image, change.new_image);
  return env.steps();
}

// Fails each step of a commit in every way, then either lets the failing
// process roll back (as the pager does) or lets it die on the spot, then cuts
// the power in each way; then the next open rolls back. Failing step k with
// kError and dying is a crash just before step k; k one past the last step is
// a crash after a finished commit.
TEST(JournalTest, EveryFailureAndCrashLeavesTheOldOrTheNewImage) {
  for (const Change& change : Changes()) {
    const std::vector<FaultEnv::Step> steps = StepsOf(change);
    size_t first_db_write = 0;
    while (steps[first_db_write].path != kDb) first_db_write++;
    for (size_t k = 1; k <= steps.size() + 1; k++) {
      for (Fault fault : {Fault::kError, Fault::kShortWrite, Fault::kDiskFull, Fault::kFailedSync}) {
        for (bool rollback_in_process : {true, false}) {
          for (const Crash& crash : Crashes()) {
            SCOPED_TRACE(testing::Message()
                         << change.name << "; step " << k << " ("
                         << (k <= steps.size() ? steps[k - 1].ToString() : "none") << ") fails with fault "
                         << int(fault) << (rollback_in_process ? "; rolled back" : "; process dies") << "; "
                         << crash.name);
            MemEnv mem;
            mem.WriteAll(kDb, change.old_image);
            FaultEnv env(&mem);
            env.FailAt(k, fault);
            bool committed = false;
            try {
              Commit(env, kDb, change.old_image, change.new_image);
              committed = true;
            } catch (const Error& e) {
              ASSERT_EQ(e.kind(), ErrorKind::kIOError) << e.what();
              if (rollback_in_process) {
                try {
                  RollbackJournal(env, kDb);
                } catch (const Error& again) {
                  ASSERT_EQ(again.kind(), ErrorKind::kIOError) << again.what();
                }
              }
            }
            MaybeCrash(mem, crash);
            RollbackJournal(mem, kDb);

            const std::string image = mem.ReadAll(kDb);
            EXPECT_FALSE(JournalIsActive(mem, kDb));
            if (committed) {
              ASSERT_EQ(image, change.new_image) << "a finished commit was lost";
            } else if (k <= first_db_write) {
              ASSERT_EQ(image, change.old_image) << "the commit failed before touching the database";
            } else {
              ASSERT_TRUE(image == change.old_image || image == change.new_image) << "the database is a mix";
            }
            // The disk is sound again: the next commit goes through.
            Commit(mem, kDb, image, change.new_image);
            ASSERT_EQ(mem.ReadAll(kDb), change.new_image);
          }
        }
      }
    }
  }
}

// A database holding part of the new image with its journal in place: the
// commit's last page write was torn, then the power failed with what was
// written reaching the disk.
size_t LastDatabaseWrite(const Change& change) {
  const std::vector<FaultEnv::Step> steps = StepsOf(change);
  size_t k = steps.size();
  while (steps[k - 1].op != FaultEnv::Op::kWrite || steps[k - 1].path != kDb) k--;
  return k;
}

void InterruptedCommit(MemEnv& mem, const Change& change) {
  mem.WriteAll(kDb, change.old_image);
  FaultEnv env(&mem);
  env.FailAt(LastDatabaseWrite(change), Fault::kShortWrite);
  EXPECT_THROW(Commit(env, kDb, change.old_image, change.new_image), Error);
  mem.SimulateCrash({kDb});
  ASSERT_NE(mem.ReadAll(kDb), change.old_image);
  ASSERT_NE(mem.ReadAll(kDb), change.new_image);
  ASSERT_TRUE(JournalIsActive(mem, kDb));
}

TEST(JournalTest, RollbackRestoresTheOldImageAndIsIdempotent) {
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.name);
    MemEnv mem;
    InterruptedCommit(mem, change);
    EXPECT_TRUE(RollbackJournal(mem, kDb));
    EXPECT_EQ(mem.ReadAll(kDb), change.old_image);
    EXPECT_FALSE(JournalIsActive(mem, kDb));
    mem.SimulateCrash();
    EXPECT_FALSE(RollbackJournal(mem, kDb)) << "nothing left to roll back";
    EXPECT_EQ(mem.ReadAll(kDb), change.old_image);
  }
}

// The power fails after the database's sync, before the journal is marked
// finished (which is not synced): the journal survives beside a file that
// holds all of its commit, and the commit stands.
TEST(JournalTest, AJournalBesideItsFinishedCommitIsDropped) {
  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.name);
    MemEnv mem;
    mem.WriteAll(kDb, change.old_image);
    Commit(mem, kDb, change.old_image, change.new_image);
    EXPECT_FALSE(JournalIsActive(mem, kDb));
    mem.SimulateCrash();
    ASSERT_TRUE(JournalIsActive(mem, kDb)) << "the finish mark was not synced";
    EXPECT_FALSE(RollbackJournal(mem, kDb));
    EXPECT_EQ(mem.ReadAll(kDb), change.new_image);
    mem.SimulateCrash();
    EXPECT_FALSE(JournalIsActive(mem, kDb));
    EXPECT_EQ(mem.ReadAll(kDb), change.new_image);
  }
}

// A crash at any point of a rollback, then another rollback: the old image.
TEST(JournalTest, ACrashDuringRollbackIsRepairedByTheNextOne) {
  for (const Change& change : Changes()) {
    size_t rollback_steps;
    {
      MemEnv mem;
      InterruptedCommit(mem, change);
      FaultEnv env(&mem);
      RollbackJournal(env, kDb);
      rollback_steps = env.steps().size();
    }
    for (size_t k = 1; k <= rollback_steps; k++) {
      for (const Crash& crash : Crashes()) {
        SCOPED_TRACE(testing::Message() << change.name << "; rollback dies at step " << k << "; " << crash.name);
        MemEnv mem;
        InterruptedCommit(mem, change);
        FaultEnv env(&mem);
        env.FailAt(k, Fault::kError);
        EXPECT_THROW(RollbackJournal(env, kDb), Error);
        MaybeCrash(mem, crash);
        RollbackJournal(mem, kDb);
        EXPECT_EQ(mem.ReadAll(kDb), change.old_image);
        EXPECT_FALSE(JournalIsActive(mem, kDb));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged journals. The database holds image B; the journal holds the pages of
// image A. A journal that is not intact must be deleted without touching B.

class DamagedJournalTest : public testing::Test {
 protected:
  void SetUp() override {
    // Journal a commit over A that writes B's first four pages and appends
    // a fifth, then put B: the crash came after the commit's writes, but the
    // appended page did not reach the disk as written.
    mem_.WriteAll(kDb, a_);
    Journal(mem_, kDb).Write(kPageSize, a_.size(), b_.size(), CommitPages());
    journal_ = mem_.ReadAll(JournalPath(kDb));
    mem_.WriteAll(kDb, b_);
  }

  // Replaces the journal with `bytes`, rolls back and reports what happened.
  bool RollBackWith(const std::string& bytes) {
    mem_.WriteAll(JournalPath(kDb), bytes);
    bool rolled_back = RollbackJournal(mem_, kDb);
    EXPECT_FALSE(JournalIsActive(mem_, kDb));
    return rolled_back;
  }

  // The record of page 3 of A from the journal of a commit that started from
  // a bigger file: intact in itself, but it belongs to another header.
  std::string PageRecordFromOtherJournal() const {
    MemEnv other;
    other.WriteAll(kDb, a_ + a_);
    std::string page = PageOf(a_, 3);
    Journal(other, kDb).Write(kPageSize, 2 * a_.size(), 2 * a_.size(), {{3, Bytes(page), Bytes(PageOf(b_, 3))}});
    std::string j = other.ReadAll(JournalPath(kDb));
    return j.substr(j.size() - kRecordSize);
  }

  std::vector<JournalPage> CommitPages() const {
    std::vector<JournalPage> pages;
    for (uint32_t n = 0; n < 4; n++) pages.push_back({n, Bytes(PageOf(a_, n)), Bytes(PageOf(b_, n))});
    pages.push_back({4, {}, std::vector<uint8_t>(kPageSize, 'Z')});
    return pages;
  }

  // The journal of the same commit written once more: only its salt differs.
  std::string SameCommitAgain() const {
    MemEnv other;
    other.WriteAll(kDb, a_);
    Journal(other, kDb).Write(kPageSize, a_.size(), b_.size(), CommitPages());
    return other.ReadAll(JournalPath(kDb));
  }

  MemEnv mem_;
  const std::string a_ = Pages(4, 'a');
  const std::string b_ = Pages(5, 'k');
  std::string journal_;
};

TEST_F(DamagedJournalTest, AnIntactJournalIsApplied) {
  EXPECT_TRUE(RollBackWith(journal_));
  EXPECT_EQ(mem_.ReadAll(kDb), a_) << "pages restored and the appended page cut off";
  // The journal file is rewritten in place: what an earlier, longer journal
  // left after the records is no part of this one.
  mem_.WriteAll(kDb, b_);
  EXPECT_TRUE(RollBackWith(journal_ + SameCommitAgain().substr(60) + "x"));
  EXPECT_EQ(mem_.ReadAll(kDb), a_);
}

TEST_F(DamagedJournalTest, ATornOrGarbledJournalIsDiscarded) {
  auto flipped = [&](size_t at) {
    std::string j = journal_;
    j[at] = char(j[at] ^ 0x10);
    return j;
  };
  const size_t record = kRecordSize;
  struct Case {
    const char* what;
    std::string journal;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"part of the header", journal_.substr(0, 20)},
      {"header only", journal_.substr(0, journal_.size() - 4 * record)},
      {"last record cut short", journal_.substr(0, journal_.size() - 1)},
      {"all zeros", std::string(journal_.size(), '\0')},
      {"garbage", std::string(journal_.size(), '\xA5')},
      {"magic changed", flipped(0)},
      {"header field changed", flipped(12)},
      {"header checksum changed", flipped(54)},
      {"record page number changed", flipped(journal_.size() - record)},
      {"record byte changed", flipped(journal_.size() - record + 100)},
      {"record checksum changed", flipped(journal_.size() - 1)},
      {"a record from another journal",
       journal_.substr(0, journal_.size() - record) + PageRecordFromOtherJournal()},
      {"a record from an earlier journal of the very same commit",
       journal_.substr(0, journal_.size() - record) + SameCommitAgain().substr(journal_.size() - record)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(RollBackWith(c.journal));
    EXPECT_EQ(mem_.ReadAll(kDb), b_);
  }
}

uint64_t Fnv1a64(uint64_t hash, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

// The journal's checksum: FNV-1a over little-endian 8-byte words, each step
// followed by hash ^= hash >> 29, then FNV-1a over the bytes left.
uint64_t JournalSum(uint64_t hash, const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    hash = (hash ^ Load64(p + i)) * 0x100000001b3ull;
    hash ^= hash >> 29;
  }
  return Fnv1a64(hash, p + i, n - i);
}

// A complete journal whose commit did not leave the file as it is now is not
// the file's: it is renamed, never applied, and the file stays as it is. One
// whose pages hold, eighth by eighth, either the old or the new bytes is.
TEST_F(DamagedJournalTest, AJournalOfAnotherFileIsSetAsideAndOnlyThen) {
  auto with_page = [&](const std::string& image, uint32_t n, const std::string& page) {
    std::string out = image;
    out.replace(size_t(n) * kPageSize, kPageSize, page);
    return out;
  };
  const std::string a1 = PageOf(a_, 1), b1 = PageOf(b_, 1);
  const size_t eighth = kPageSize / 8;
  struct Case {
    const char* what;
    std::string file;
    bool ours;
  };
  const std::vector<Case> cases = {
      {"the new pages, the appended one torn", b_, true},
      {"the old image", a_, true},
      {"the old pages, the new ones partly appended", a_ + PageOf(b_, 4).substr(0, 100), true},
      {"a page torn at an eighth", with_page(b_, 1, a1.substr(0, 3 * eighth) + b1.substr(3 * eighth)), true},
      {"eighths mixed", with_page(b_, 2, PageOf(b_, 2).substr(0, eighth) + PageOf(a_, 2).substr(eighth)), true},
      {"other contents of the same size", Pages(5, 'm'), false},
      {"one page neither old nor new", with_page(b_, 3, std::string(kPageSize, 'Q')), false},
      {"one byte of one page changed", with_page(b_, 0, "~" + PageOf(b_, 0).substr(1)), false},
      {"a page torn inside an eighth", with_page(b_, 1, a1.substr(0, eighth / 2) + b1.substr(eighth / 2)), false},
      {"shorter than before the commit", a_.substr(0, 3 * kPageSize), false},
      {"longer than the commit left", b_ + PageOf(a_, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemEnv mem;
    mem.WriteAll(kDb, c.file);
    mem.WriteAll(JournalPath(kDb), journal_);
    mem.WriteAll(JournalPath(kDb) + ".stale-1", "an earlier one");
    std::string warning;
    const bool rolled_back = RollbackJournal(mem, kDb, &warning);
    mem.SimulateCrash();
    EXPECT_FALSE(mem.FileExists(JournalPath(kDb)));
    EXPECT_EQ(rolled_back, c.ours);
    if (c.ours) {
      EXPECT_EQ(mem.ReadAll(kDb), a_);
      EXPECT_EQ(warning, "");
      EXPECT_FALSE(mem.FileExists(JournalPath(kDb) + ".stale-2"));
    } else {
      EXPECT_EQ(mem.ReadAll(kDb), c.file) << "nothing written back";
      EXPECT_EQ(mem.ReadAll(JournalPath(kDb) + ".stale-2"), journal_) << "set aside whole, durably";
      EXPECT_EQ(mem.ReadAll(JournalPath(kDb) + ".stale-1"), "an earlier one");
      EXPECT_NE(warning.find(JournalPath(kDb) + ".stale-2"), std::string::npos) << warning;
    }
  }
}

// A journal of the first format proves nothing about its file: kept, unused.
TEST_F(DamagedJournalTest, AJournalOfTheFirstFormatIsSetAside) {
  std::vector<uint8_t> v1(36 + 4 + kPageSize + 8, 'z');
  const uint8_t magic[8] = {'J', 'E', 'T', 'R', 'B', 'J', 'N', 'L'};
  std::copy(magic, magic + 8, v1.begin());
  Store32(&v1[8], 1);
  Store32(&v1[12], kPageSize);
  Store64(&v1[16], kPageSize);
  Store32(&v1[24], 1);
  Store64(&v1[28], Fnv1a64(0xcbf29ce484222325ull, v1.data(), 28));
  const std::string journal(v1.begin(), v1.end());
  mem_.WriteAll(JournalPath(kDb), journal);
  EXPECT_FALSE(RollbackJournal(mem_, kDb));
  EXPECT_EQ(mem_.ReadAll(kDb), b_);
  EXPECT_EQ(mem_.ReadAll(JournalPath(kDb) + ".stale-1"), journal);
}


// A journal with valid checksums around whatever fields it is given, laid out
// as the on-disk format defines it: a header claiming `page_count` pages,
// followed by `records` records of pages 0, 1, ... whose originals are filled
// with 'z' and whose new contents are 'k' pages (as in B).
std::string CraftedJournal(uint32_t version, uint32_t page_size, uint64_t db_size, uint64_t new_size,
                           uint32_t page_count, uint32_t records) {
  std::vector<uint8_t> j(60);
  const uint8_t magic[8] = {'J', 'E', 'T', 'R', 'B', 'J', 'N', 'L'};
  std::copy(magic, magic + 8, j.begin());
  Store32(&j[8], version);
  Store32(&j[12], page_size);
  Store64(&j[16], db_size);
  Store64(&j[24], new_size);
  Store32(&j[32], page_count);
  Store64(&j[36], 0x5a17);  // salt
  Store64(&j[44], 0);       // checksum of the appended pages: matches none
  const uint64_t header_sum = JournalSum(0xcbf29ce484222325ull, j.data(), 52);
  Store64(&j[52], header_sum);
  const size_t chunk = page_size / 8;
  const std::vector<uint8_t> k_chunk(chunk, 'k');
  for (uint32_t n = 0; n < records; n++) {
    std::vector<uint8_t> record(4 + size_t(page_size) + 8 * 8 + 8, 'z');
    Store32(record.data(), n);
    for (size_t c = 0; c < 8; c++)
      Store64(&record[4 + page_size + c * 8], JournalSum(0xcbf29ce484222325ull, k_chunk.data(), chunk));
    const size_t sum_at = record.size() - 8;
    Store64(&record[sum_at], JournalSum(header_sum, record.data(), sum_at));
    j.insert(j.end(), record.begin(), record.end());
  }
  return std::string(j.begin(), j.end());
}

// What the checksums vouch for is still bounded before it sizes anything.
TEST_F(DamagedJournalTest, AbsurdFieldsBehindValidChecksumsAreDiscarded) {
  ASSERT_TRUE(RollBackWith(CraftedJournal(2, kPageSize, kPageSize, b_.size(), 1, 1)));
  ASSERT_EQ(mem_.ReadAll(kDb), std::string(kPageSize, 'z')) << "the crafted journal is not in the journal's format";

  mem_.WriteAll(kDb, b_);
  struct Case {
    const char* what;
    std::string journal;
  };
  const std::vector<Case> cases = {
      {"page size 4 GiB", CraftedJournal(2, 0xFFFFFFFF, 0, 0, 1, 0) + std::string(64, 'z')},
      {"page size 128 KiB", CraftedJournal(2, 128 * 1024, 128 * 1024, 128 * 1024, 1, 1)},
      {"page size 100", CraftedJournal(2, 100, 100, 100, 1, 1)},
      {"page size not a multiple of eight", CraftedJournal(2, 1001, 1001, 1001, 1, 1)},
      {"4 billion pages", CraftedJournal(2, kPageSize, kPageSize, b_.size(), 0xFFFFFFFF, 1)},
      {"new size below the old", CraftedJournal(2, kPageSize, b_.size(), kPageSize, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(RollBackWith(c.journal));
    EXPECT_EQ(mem_.ReadAll(kDb), b_);
  }
}

// Only the file's owner, the user running or the superuser may have left a
// journal to apply; anyone else's is left where it is, and said so.
TEST_F(DamagedJournalTest, OnlyAJournalOfATrustedUserIsApplied) {
  struct Case {
    const char* what;
    std::optional<uint32_t> owner;  // nullopt: the user running
    bool applied;
  };
  const std::vector<Case> cases = {
      {"the user running", std::nullopt, true},
      {"the superuser", 0, true},
      {"another user", MemEnv::kUser + 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemEnv mem;
    mem.WriteAll(kDb, b_);
    mem.WriteAll(JournalPath(kDb), journal_);
    if (c.owner) mem.GiveToAnotherUser(JournalPath(kDb), *c.owner);
    std::string warning;
    EXPECT_EQ(RollbackJournal(mem, kDb, &warning), c.applied);
    EXPECT_EQ(JournalIsActive(mem, kDb), false);
    if (c.applied) {
      EXPECT_EQ(mem.ReadAll(kDb), a_);
      EXPECT_EQ(warning, "");
    } else {
      EXPECT_EQ(mem.ReadAll(kDb), b_);
      EXPECT_EQ(mem.ReadAll(JournalPath(kDb)), journal_) << "another user's file was changed";
      EXPECT_EQ(warning, JournalPath(kDb) + ", left by user 1002, is in the way: it was not applied");
    }
  }
}

TEST_F(DamagedJournalTest, AJournalOfANewerFormatIsLeftAlone) {
  const std::string newer = CraftedJournal(3, kPageSize, 0, 0, 0, 0);
  mem_.WriteAll(JournalPath(kDb), newer);
  try {
    RollbackJournal(mem_, kDb);
    FAIL() << "rolled back a journal it cannot read";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kNotSupported);
  }
  EXPECT_EQ(mem_.ReadAll(JournalPath(kDb)), newer);
  EXPECT_EQ(mem_.ReadAll(kDb), b_);
}

// ---------------------------------------------------------------------------
// Journal::Write's preconditions.

TEST(JournalTest, WriteRefusesBadPagesAndALeftoverJournal) {
  MemEnv mem;
  mem.WriteAll(kDb, Pages(2, 'a'));
  auto page = [](uint32_t n, size_t size) {
    return JournalPage{n, std::vector<uint8_t>(size, 'q'), std::vector<uint8_t>(size, 'r')};
  };
  struct Case {
    const char* what;
    uint32_t page_size;
    std::vector<JournalPage> pages;
  };
  const std::vector<Case> cases = {
      {"page size too small", 256, {page(0, 256)}},
      {"page of the wrong size", kPageSize, {page(0, kPageSize - 1)}},
      {"page past the original end", kPageSize, {page(2, kPageSize)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Journal(mem, kDb).Write(c.page_size, 2 * kPageSize, 2 * kPageSize, c.pages);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kInvalidArgument);
    }
    EXPECT_FALSE(mem.FileExists(JournalPath(kDb)));
  }

  // A leftover journal holds the only copy of the pages it saved.
  Journal(mem, kDb).Write(kPageSize, 2 * kPageSize, 2 * kPageSize, {page(1, kPageSize)});
  const std::string leftover = mem.ReadAll(JournalPath(kDb));
  try {
    Journal(mem, kDb).Write(kPageSize, 2 * kPageSize, 2 * kPageSize, {page(0, kPageSize)});
    ADD_FAILURE() << "overwrote a leftover journal";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kIOError);
  }
  EXPECT_EQ(mem.ReadAll(JournalPath(kDb)), leftover);
}

// The same protocol on real files.
TEST(JournalTest, CommitAndRollbackOnThePosixEnv) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "journal_test_" + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = dir + "/data.mdb";
  Env& env = *Env::Default();
  const Change change = Changes().back();
  auto write_db = [&](const std::string& image) {
    auto f = env.OpenFile(db, OpenMode::kCreate);
    f->Write(0, reinterpret_cast<const uint8_t*>(image.data()), image.size());
  };
  auto read_db = [&] {
    auto f = env.OpenFile(db, OpenMode::kReadOnly);
    std::string image(size_t(f->Size()), '\0');
    f->Read(0, reinterpret_cast<uint8_t*>(image.data()), image.size());
    return image;
  };

  write_db(change.old_image);
  Commit(env, db, change.old_image, change.new_image);
  EXPECT_EQ(read_db(), change.new_image);
  EXPECT_FALSE(JournalIsActive(env, db));

  // Interrupted at the last page: the journal undoes the others. (Without
  // the journal file left by the first commit, to take the same steps.)
  write_db(change.old_image);
  fs::remove(JournalPath(db));
  FaultEnv faulty(&env);
  faulty.FailAt(LastDatabaseWrite(change), Fault::kShortWrite);
  EXPECT_THROW(Commit(faulty, db, change.old_image, change.new_image), Error);
  EXPECT_NE(read_db(), change.old_image);
  EXPECT_TRUE(RollbackJournal(env, db));
  EXPECT_EQ(read_db(), change.old_image);
  EXPECT_FALSE(env.FileExists(JournalPath(db)));
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The journal of a real database, in a folder others can write to.

namespace fs = std::filesystem;

// Who may do what with the file at `path`, to compare: its permission bits,
// or on Windows its list of permissions.
std::string ProtectionOf(const std::string& path) {
#if defined(_WIN32)
  const std::wstring wide = fs::path(std::u8string(path.begin(), path.end())).wstring();
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                  nullptr, &sd),
            DWORD(ERROR_SUCCESS));
  wchar_t* text = nullptr;
  EXPECT_TRUE(sd && ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                                         DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl = text ? text : L"";
  LocalFree(text);
  LocalFree(sd);
  return fs::path(sddl).string();
#else
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return std::to_string(st.st_mode & 07777);
#endif
}

// Keeps every other user out of the file at `path`.
void MakePrivate(const std::string& path) {
#if defined(_WIN32)
  // A list of permissions for this user alone, whatever its folder hands
  // down, given as the file is made anew with the bytes it had: Wine does
  // not change the list of a file that is there.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(TOKEN_USER) char user[256];
  DWORD size = sizeof user;
  const BOOL have_user = GetTokenInformation(token, TokenUser, user, size, &size);
  CloseHandle(token);
  ASSERT_TRUE(have_user);
  wchar_t* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid));
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  SECURITY_ATTRIBUTES private_file{sizeof private_file, nullptr, FALSE};
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &private_file.lpSecurityDescriptor, nullptr));
  const std::string bytes = testutil::ReadBytes(path);
  fs::remove(path);
  const std::wstring wide = fs::path(std::u8string(path.begin(), path.end())).wstring();
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &private_file, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(private_file.lpSecurityDescriptor);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  const BOOL wrote = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_TRUE(wrote && written == bytes.size());
#else
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
#endif
}

class JournalOnDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("terms.mdb");
    Database::Create(db_, {}, {{"terms", {{"Key", ColumnType::kText, 60}}, {}}});
  }

  static Row Term(const std::string& key) {
    Row row(1);
    row[0].null = false;
    row[0].bytes = key;
    return row;
  }
  // Appends one row through `path` (the database or a link to it), on `env`.
  static void AppendOne(const std::string& path, const std::string& key, Env* env = nullptr) {
    auto db = Database::Open(path, testutil::Writable(env));
    auto table = db->OpenTable("terms");
    Row row = Term(key);
    table->Append(row);
  }
  uint32_t Rows(const std::string& path) { return Database::Open(path)->OpenTable("terms")->row_count(); }

  testutil::TempDir dir_;
  std::string db_;
};

#if !defined(_WIN32)  // plants links and a pipe, and forks the writers
// A link, a dangling link or a pipe where the journal goes: a write is
// refused, saying what is in the way, and neither the database nor the
// file a link names is touched; the pipe does not hang anyone.
TEST_F(JournalOnDiskTest, AnythingButItsOwnFileWhereTheJournalGoesIsRefused) {
  const std::string journal = JournalPath(db_), victim = dir_.File("victim"), absent = dir_.File("absent");
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"a link to another file", [&] { fs::create_symlink(victim, journal); }},
      {"a link to nowhere", [&] { fs::create_symlink(absent, journal); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::WriteBytes(victim, "another file's bytes");
    const std::string before = testutil::ReadBytes(db_);
    c.plant();
    // In a child, so that a hang fails the test instead of stopping it.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(10);
      int code = 0;
      try {
        AppendOne(db_, "planted");
        code = 1;
      } catch (const Error& e) {
        code = e.kind() == ErrorKind::kIOError && e.cause() == Cause::kStrayFile ? 0 : 2;
        if (code) std::fprintf(stderr, "%s\n", e.what());
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer hung";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: appended; 2: another error";
    EXPECT_EQ(testutil::ReadBytes(victim), "another file's bytes");
    EXPECT_FALSE(fs::exists(absent)) << "created through the link";
    EXPECT_TRUE(fs::is_symlink(journal) || fs::is_fifo(journal)) << "what was planted was removed";
    EXPECT_EQ(testutil::ReadBytes(db_), before);
    fs::remove(journal);
  }
  AppendOne(db_, "then");
  EXPECT_EQ(Rows(db_), 1u);
}

// A write through a link cut short by its process dying half way through
// the pages: the journal is found by whichever path opens the file next.
TEST_F(JournalOnDiskTest, AnInterruptedWriteIsUndoneWhicheverPathOpensTheFile) {
  const std::string link = dir_.File("link.mdb");
  fs::create_symlink(db_, link);
  for (int i = 0; i < 3; ++i) AppendOne(db_, "old " + std::to_string(i));
  const std::string before = testutil::ReadBytes(db_);
  for (bool through_link : {true, false}) {
    SCOPED_TRACE(through_link ? "written through the link" : "written through the file");
    const std::string written = through_link ? link : db_, opened = through_link ? db_ : link;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Dies as the second page of the database is about to be written.
      FaultEnv env(Env::Default());
      int writes = 0;
      env.OnStep([&](const FaultEnv::Step& step) {
        if (step.op == FaultEnv::Op::kWrite && step.path == written && ++writes == 2) ::_exit(0);
      });
      try {
        auto db = Database::Open(written, testutil::Writable(&env));
        auto table = db->OpenTable("terms");
        db->Begin();
        for (int i = 0; i < 400; ++i) {
          Row row = Term("a longer term that fills pages, number " + std::to_string(i));
          table->Append(row);
        }
        db->Commit();
      } catch (...) {
      }
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not die mid-commit";
    EXPECT_FALSE(fs::exists(JournalPath(link))) << "a journal named after the link";
    ASSERT_TRUE(JournalIsActive(*Env::Default(), db_));
    Database::Open(opened, testutil::Writable());
    EXPECT_EQ(testutil::ReadBytes(db_), before) << "the half-written commit stands";
    EXPECT_FALSE(fs::exists(JournalPath(db_)));
  }
}

#endif

// After a commit nothing beside the file holds its rows, nor the header
// it replaced (the old password opens nothing); the journal is as private
// as the file and goes with its writer.
TEST_F(JournalOnDiskTest, AfterACommitNothingBesideTheFileHoldsWhatItWrote) {
  MakePrivate(db_);
  const std::string journal = JournalPath(db_);
  {
    auto db = Database::Open(db_, testutil::Writable());
    auto table = db->OpenTable("terms");
    Row row = Term("a private term");
    table->Append(row);
    db->SetPassword("new secret");
    ASSERT_TRUE(fs::exists(journal)) << "kept open between commits";
    EXPECT_EQ(testutil::ReadBytes(journal).find_first_not_of('\0'), std::string::npos) << "it holds bytes";
    EXPECT_EQ(ProtectionOf(journal), ProtectionOf(db_));
  }
  EXPECT_FALSE(fs::exists(journal)) << "left after its writer";
}

// A journal another user left (empty, or of a finished commit) no longer
// stands in the owner's way.
TEST(JournalOfAnotherUser, DoesNotBlockTheOwner) {
  MemEnv mem;
  CreateOptions create;
  create.env = &mem;
  Database::Create(kDb, create, {{"terms", {{"Key", ColumnType::kText, 60}}, {}}});
  const std::string journal = JournalPath(kDb);
  for (const std::string& left : {std::string(), std::string(200, '\0')}) {
    mem.WriteAll(journal, left);
    mem.GiveToAnotherUser(journal);
    auto db = Database::Open(kDb, testutil::Writable(&mem));
    auto table = db->OpenTable("terms");
    Row row(1);
    row[0].null = false;
    row[0].bytes = "owner's term";
    ASSERT_NO_THROW(table->Append(row));
    auto file = mem.OpenFile(journal, OpenMode::kReadOnly);
    EXPECT_TRUE(file->Info().owned) << "the other user's journal was reused";
  }
}

// ---------------------------------------------------------------------------
// What readers and writers of a database find where its journal goes: from
// another user, gone meanwhile, left with nothing to apply, or one they may
// not apply.

// A folder that keeps each user's files to their owner (sticky, as the
// system's folder for temporary files), or one this user may not change.
class FolderEnv : public EnvWrapper {
 public:
  enum Kind { kSticky, kReadOnly };
  FolderEnv(MemEnv* mem, Kind kind) : EnvWrapper(mem), kind_(kind) {}

  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options = {}) override {
    if (kind_ == kReadOnly && (mode == OpenMode::kCreate || mode == OpenMode::kCreateNew) && !FileExists(path))
      Refuse("create", path);
    return EnvWrapper::OpenFile(path, mode, options);
  }
  void RemoveFile(const std::string& path) override {
    if (Kept(path)) Refuse("remove", path);
    EnvWrapper::RemoveFile(path);
  }
  void RenameNoReplace(const std::string& from, const std::string& to) override {
    if (Kept(from)) Refuse("rename", from);
    EnvWrapper::RenameNoReplace(from, to);
  }

 private:
  bool Kept(const std::string& path) {
    return kind_ == kReadOnly || (FileExists(path) && !EnvWrapper::OpenFile(path, OpenMode::kReadOnly)->Info().owned);
  }
  [[noreturn]] static void Refuse(const std::string& what, const std::string& path) {
    Throw(ErrorKind::kIOError, "cannot " + what + " " + path + ": Operation not permitted", Cause::kPermission);
  }
  Kind kind_;
};

// A journal that its writer removes, done, between a reader seeing it and
// opening it.
class VanishingJournalEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options = {}) override {
    if (path == JournalPath(kDb) && mode == OpenMode::kReadOnly && FileExists(path)) {
      RemoveFile(path);
      vanished++;
    }
    return EnvWrapper::OpenFile(path, mode, options);
  }
  int vanished = 0;
};

constexpr int kTerms = 40;

// A dictionary of kTerms terms "<prefix> <i>" at kDb in `mem`.
void MakeTerms(MemEnv& mem, const std::string& prefix) {
  CreateOptions create;
  create.env = &mem;
  Database::Create(kDb, create, {{"terms", {{"Key", ColumnType::kText, 60}}, {}}});
  auto db = Database::Open(kDb, testutil::Writable(&mem));
  auto table = db->OpenTable("terms");
  db->Begin();
  for (int i = 0; i < kTerms; ++i) {
    Row row(1);
    row[0].null = false;
    row[0].bytes = prefix + " " + std::to_string(i);
    table->Append(row);
  }
  db->Commit();
}

std::vector<std::string> Terms(const std::string& prefix, int count = kTerms) {
  std::vector<std::string> terms;
  for (int i = 0; i < count; ++i) terms.push_back(prefix + " " + std::to_string(i));
  return terms;
}

OpenOptions ReadOnly(Env* env) {
  OpenOptions options;
  options.env = env;
  return options;
}

// What a reader of kDb on `env` sees, its warning, and what check says.
struct Reading {
  std::vector<std::string> keys;
  std::string warning;
  std::vector<std::string> problems;
};

Reading Read(Env* env) {
  Reading r;
  auto db = Database::Open(kDb, ReadOnly(env));
  r.warning = db->warning();
  for (const Row& row : testutil::ScanAll(*db->OpenTable("terms"))) r.keys.push_back(row[0].bytes);
  r.problems = CheckDatabase(*db);
  return r;
}

void AppendTerm(Env* env, const std::string& key) {
  auto db = Database::Open(kDb, testutil::Writable(env));
  Row row(1);
  row[0].null = false;
  row[0].bytes = key;
  db->OpenTable("terms")->Append(row);
}

// A journal over `image` that rolls the file back to `wanted` (of the same
// size): each differing page's original is `wanted`'s, and one page more
// than the file has is appended, so the file looks half written.
std::string JournalTowards(const std::string& image, const std::string& wanted, uint32_t page_size) {
  MemEnv scratch;
  scratch.WriteAll(kDb, image);
  std::vector<JournalPage> pages;
  for (size_t at = 0; at < image.size(); at += page_size) {
    if (image.compare(at, page_size, wanted, at, page_size) == 0) continue;
    pages.push_back(
        {uint32_t(at / page_size), Bytes(wanted.substr(at, page_size)), Bytes(image.substr(at, page_size))});
  }
  pages.push_back({uint32_t(image.size() / page_size), {}, std::vector<uint8_t>(page_size, 0)});
  Journal(scratch, kDb).Write(page_size, image.size(), image.size() + page_size, pages);
  return scratch.ReadAll(JournalPath(kDb));
}

// Another user puts a file where the owner's journal goes, in a folder they
// share: a journal made to roll the file back to their own rows, the magic
// alone, a journal of another file. The owner's readers and check read the
// file as it is and say what is in the way; the owner's writer removes it,
// or where the folder keeps it refuses to write, saying why.
TEST(JournalInTheWay, AnotherUsersJournalIsNeverApplied) {
  const std::string journal = JournalPath(kDb);
  MemEnv theirs;
  MakeTerms(theirs, "their term");
  const std::string their_image = theirs.ReadAll(kDb);
  const uint32_t page_size = Database::Open(kDb, ReadOnly(&theirs))->info().page_size;
  enum Plant { kRollingBack, kMagic, kOtherFiles };
  for (FolderEnv::Kind folder : {FolderEnv::kSticky, FolderEnv::kReadOnly}) {
    for (Plant plant : {kRollingBack, kMagic, kOtherFiles}) {
      MemEnv mem;
      MakeTerms(mem, "owner term");
      const std::string before = mem.ReadAll(kDb);
      ASSERT_EQ(before.size(), their_image.size());
      const std::string bytes = plant == kRollingBack ? JournalTowards(before, their_image, page_size)
                                : plant == kMagic     ? "JETRBJNL"
                                                      : JournalTowards(their_image, before, page_size);
      SCOPED_TRACE(testing::Message() << (plant == kRollingBack ? "a journal rolling the file back to their rows"
                                          : plant == kMagic     ? "the journal's magic alone"
                                                                : "a valid journal of another file")
                                      << (folder == FolderEnv::kSticky ? ", sticky folder" : ""));
      if (plant == kRollingBack) {
        // Were it applied, the file would hold their rows.
        MemEnv trusting;
        trusting.WriteAll(kDb, before);
        trusting.WriteAll(journal, bytes);
        ASSERT_TRUE(RollbackJournal(trusting, kDb));
        ASSERT_TRUE(trusting.ReadAll(kDb) == their_image);
      }
      mem.WriteAll(journal, bytes);
      mem.GiveToAnotherUser(journal, MemEnv::kUser + 2);
      // Sticky: only its owner may remove it. Else (the mode kReadOnly
      // stands for a plain shared folder here) anyone may.
      FolderEnv sticky(&mem, FolderEnv::kSticky);
      Env* env = folder == FolderEnv::kSticky ? static_cast<Env*>(&sticky) : &mem;
      const Reading r = Read(env);
      EXPECT_EQ(r.keys, Terms("owner term"));
      EXPECT_EQ(r.problems, std::vector<std::string>());
      EXPECT_EQ(r.warning, journal + ", left by user 1002, is in the way: it was not applied");
      EXPECT_TRUE(mem.ReadAll(kDb) == before) << "the file was changed";
      EXPECT_TRUE(mem.ReadAll(journal) == bytes) << "their file was changed";
      if (folder == FolderEnv::kSticky) {
        try {
          AppendTerm(env, "new term");
          ADD_FAILURE() << "wrote with another user's journal in the way";
        } catch (const Error& e) {
          EXPECT_EQ(e.cause(), Cause::kStrayFile) << e.what();
          EXPECT_NE(std::string(e.what()).find(journal + ", left by user 1002, is in the way"), std::string::npos)
              << e.what();
        }
        EXPECT_TRUE(mem.ReadAll(kDb) == before) << "the file was changed";
        EXPECT_TRUE(mem.ReadAll(journal) == bytes) << "their file was changed";
      } else {
        AppendTerm(env, "new term");
        std::vector<std::string> expected = Terms("owner term");
        expected.push_back("new term");
        EXPECT_EQ(Read(env).keys, expected);
        EXPECT_FALSE(mem.FileExists(journal));
      }
    }
  }
}

// A journal its writer removes, done, between a reader or writer seeing it
// and opening it, was a finished commit: they read on.
TEST(JournalInTheWay, AJournalThatVanishesWasFinished) {
  for (bool emptied : {true, false}) {
    SCOPED_TRACE(emptied ? "emptied" : "of a commit about to write");
    for (int who = 0; who < 4; ++who) {
      MemEnv mem;
      MakeTerms(mem, "term");
      const std::string image = mem.ReadAll(kDb);
      const uint32_t page_size = Database::Open(kDb, ReadOnly(&mem))->info().page_size;
      mem.WriteAll(JournalPath(kDb), emptied ? std::string(4096, '\0')
                                             : JournalTowards(std::string(image.size(), 'x'), image, page_size));
      VanishingJournalEnv env(&mem);
      switch (who) {
        case 0:
          EXPECT_EQ(Read(&env).keys, Terms("term"));
          break;
        case 1:
          AppendTerm(&env, "more");
          EXPECT_EQ(Read(&mem).keys.size(), size_t(kTerms + 1));
          break;
        case 2:
          EXPECT_FALSE(RollbackJournal(env, kDb));
          break;
        case 3:
          EXPECT_FALSE(JournalIsActive(env, kDb));
          break;
      }
      EXPECT_EQ(env.vanished, 1);
    }
  }
}

// A journal left by a writer killed mid-commit beside a file this user may
// read but not write (another user's): it cannot be applied, the reader
// says so and reads the file as it was before the commit.
TEST(JournalInTheWay, AReaderThatCannotApplyAJournalReadsThePagesItSaved) {
  MemEnv mem;
  MakeTerms(mem, "term");
  {
    testutil::DyingWriter dying(&mem, kDb, 2);
    auto db = Database::Open(kDb, testutil::Writable(&dying.env));
    auto table = db->OpenTable("terms");
    db->Begin();
    for (int i = 0; i < 2000; ++i) {
      Row row(1);
      row[0].null = false;
      row[0].bytes = "lost term " + std::to_string(i);
      table->Append(row);
    }
    EXPECT_THROW(db->Commit(), Error);
    ASSERT_TRUE(dying.dead);
  }
  ASSERT_TRUE(JournalIsActive(mem, kDb));
  const std::string half_written = mem.ReadAll(kDb), journal = mem.ReadAll(JournalPath(kDb));
  mem.GiveToAnotherUser(kDb);
  mem.GiveToAnotherUser(JournalPath(kDb));
  for (int again = 0; again < 2; ++again) {
    const Reading r = Read(&mem);
    EXPECT_EQ(r.keys, Terms("term"));
    EXPECT_EQ(r.problems, std::vector<std::string>());
    EXPECT_EQ(r.warning, kDb + ": an interrupted write left a journal that this user cannot apply; open the file "
                               "once as its owner");
  }
  EXPECT_TRUE(mem.ReadAll(kDb) == half_written) << "the file was changed";
  EXPECT_TRUE(mem.ReadAll(JournalPath(kDb)) == journal) << "the journal was changed";
}

// A journal left holding nothing to apply (emptied, torn, or its pages put
// back already) never keeps a reader out, even where it cannot be removed;
// where it can, the next reader removes it.
TEST(JournalInTheWay, AJournalWithNothingToApplyIsRemovedOrLeftHarmless) {
  enum Left { kEmpty, kZeroed, kTorn, kPutBack };
  for (bool read_only_folder : {false, true}) {
    for (Left left : {kEmpty, kZeroed, kTorn, kPutBack}) {
      SCOPED_TRACE(testing::Message() << (left == kEmpty    ? "empty"
                                          : left == kZeroed ? "zeroed"
                                          : left == kTorn   ? "torn"
                                                            : "its pages put back")
                                      << (read_only_folder ? ", read-only folder" : ""));
      MemEnv mem;
      MakeTerms(mem, "term");
      const std::string image = mem.ReadAll(kDb);
      const uint32_t page_size = Database::Open(kDb, ReadOnly(&mem))->info().page_size;
      // Its pages hold what the file holds now.
      std::string complete = JournalTowards(std::string(image.size(), 'x'), image, page_size);
      mem.WriteAll(JournalPath(kDb), left == kEmpty    ? ""
                                     : left == kZeroed ? std::string(8192, '\0')
                                     : left == kTorn   ? complete.substr(0, complete.size() / 2)
                                                       : complete);
      FolderEnv folder(&mem, FolderEnv::kReadOnly);
      Env* env = read_only_folder ? static_cast<Env*>(&folder) : &mem;
      for (int again = 0; again < 2; ++again) {
        const Reading r = Read(env);
        EXPECT_EQ(r.keys, Terms("term"));
        EXPECT_EQ(r.problems, std::vector<std::string>());
        EXPECT_EQ(r.warning, "");
      }
      EXPECT_EQ(mem.FileExists(JournalPath(kDb)), read_only_folder);
      EXPECT_TRUE(mem.ReadAll(kDb) == image) << "the file was changed";
    }
  }
}

}  // namespace
}  // namespace jet
