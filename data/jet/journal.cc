#include "jet/journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include "jet/coding.h"
#include "jet/error.h"

namespace jet {
namespace {

// Layout, little-endian:
//   header:  magic[8] version:4 page_size:4 original_db_size:8 new_db_size:8
//            page_count:4 salt:8 tail_sum:8 checksum:8
//   records: page_number:4 original[page_size] new_sums[kChunks * 8] checksum:8
// A finished commit zeroes what it wrote (or, when large, cuts the file to
// nothing): a journal without the magic is inactive, and records may be
// followed by zeros. A note of growth is a journal without records whose
// new_db_size is all ones: no file is ever that size, so recovery always
// truncates to original_db_size.
// The header checksum covers the header bytes before it. A record's checksum
// covers the record before it and is seeded with the header checksum, and so
// with the salt, which is new for every commit: a record left over from
// another journal never validates here.
//
// new_sums are the checksums of the eighths of the page the commit was
// writing. They prove the journal belongs to the file: each eighth of a
// journaled page must hold either its original or its new bytes (a crash can
// tear a page write, but not below a sector, and an eighth is never larger).
// A journal beside a file it does not describe, say a restored backup, is set
// aside instead of being written over it.
//
// tail_sum, the checksum of the pages the commit appends, and new_sums
// together tell a file the commit finished writing: such a file is kept, so
// the commit is durable once the database is synced, and marking the journal
// inactive needs no sync of its own.
constexpr uint8_t kMagic[8] = {'J', 'E', 'T', 'R', 'B', 'J', 'N', 'L'};
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderSize = 60;
constexpr size_t kHeaderChecksumAt = 52;
constexpr size_t kVersion1ChecksumAt = 28;  // the old header, without proof of ownership
constexpr uint32_t kMinPageSize = 512;
constexpr uint32_t kMaxPageSize = 65536;
constexpr uint32_t kChunks = 8;
constexpr uint64_t kZeroFillLimit = 1 << 20;  // bytes
constexpr uint64_t kOpenEnd = ~uint64_t(0);   // new_db_size of a journal of growth (Journal::WriteGrowth)

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;

// FNV-1a, 64 bits: the checksum of the first format's header.
uint64_t Fnv1a(uint64_t hash, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The checksum of the current format: FNV-1a over 8-byte words with a shift
// to carry high bits down; any torn or zero-filled stretch changes it, and
// it is several times faster than byte by byte (every commit checksums each
// page it journals twice).
uint64_t Checksum(uint64_t hash, const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    hash ^= Load64(p + i);
    hash *= 0x100000001b3ull;
    hash ^= hash >> 29;
  }
  for (; i < n; i++) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

size_t RecordSize(uint32_t page_size) { return 4 + size_t(page_size) + kChunks * 8 + 8; }
size_t RecordChecksumAt(uint32_t page_size) { return RecordSize(page_size) - 8; }

struct Header {
  uint32_t page_size = 0;
  uint64_t original_db_size = 0;
  uint64_t new_db_size = 0;
  uint32_t page_count = 0;
  uint64_t salt = 0;
  uint64_t tail_sum = 0;
  uint64_t checksum = 0;
};

// A salt per commit: random per process (asking the system for randomness
// costs more than the rest of a small commit, so once), and then the time
// and a count, so two commits in a row never share one even where the
// system's randomness is weak.
uint64_t NewSalt() {
  static const uint64_t process_seed = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd();
  }();
  static std::atomic<uint64_t> counter{0};
  uint64_t x = process_seed ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  // splitmix64's finish: every input bit reaches every output bit.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void EncodeHeader(const Header& h, uint8_t* out) {
  std::memcpy(out, kMagic, sizeof kMagic);
  Store32(out + 8, kVersion);
  Store32(out + 12, h.page_size);
  Store64(out + 16, h.original_db_size);
  Store64(out + 24, h.new_db_size);
  Store32(out + 32, h.page_count);
  Store64(out + 36, h.salt);
  Store64(out + 44, h.tail_sum);
  Store64(out + kHeaderChecksumAt, Checksum(kFnvOffsetBasis, out, kHeaderChecksumAt));
}

bool ReadExactly(File& file, uint64_t offset, uint8_t* buf, size_t n) {
  return file.Read(offset, buf, n) == n;
}

enum class Verdict { kInactive, kTorn, kComplete, kForeign };

bool HasMagic(File& journal) {
  uint8_t magic[sizeof kMagic];
  return ReadExactly(journal, 0, magic, sizeof magic) && std::memcmp(magic, kMagic, sizeof kMagic) == 0;
}

// Reads the header: kInactive for a journal of no commit (finished or never
// begun), kTorn for one that is torn, kForeign for a complete one that
// cannot prove whose it is (the old format). Nothing here trusts a field
// before the checksum vouches for it, and the records must fit the file.
Verdict ReadHeader(File& journal, const std::string& path, Header& h) {
  uint8_t raw[kHeaderSize];
  uint64_t file_size = journal.Size();
  size_t got = journal.Read(0, raw, kHeaderSize);
  if (got < sizeof kMagic || std::memcmp(raw, kMagic, sizeof kMagic) != 0) return Verdict::kInactive;
  if (got < 12) return Verdict::kTorn;
  const uint32_t version = Load32(raw + 8);
  if (version == 1) {
    bool intact = got >= kVersion1ChecksumAt + 8 &&
                  Load64(raw + kVersion1ChecksumAt) == Fnv1a(kFnvOffsetBasis, raw, kVersion1ChecksumAt);
    return intact ? Verdict::kForeign : Verdict::kTorn;
  }
  if (got < kHeaderSize) return Verdict::kTorn;
  h.checksum = Load64(raw + kHeaderChecksumAt);
  if (h.checksum != Checksum(kFnvOffsetBasis, raw, kHeaderChecksumAt)) return Verdict::kTorn;
  if (version != kVersion) {
    // Complete, but written by a newer program: discarding it could leave a
    // half-written database behind.
    Throw(ErrorKind::kNotSupported, path + " was written by a newer version of this program");
  }
  h.page_size = Load32(raw + 12);
  h.original_db_size = Load64(raw + 16);
  h.new_db_size = Load64(raw + 24);
  h.page_count = Load32(raw + 32);
  h.salt = Load64(raw + 36);
  h.tail_sum = Load64(raw + 44);
  if (h.page_size < kMinPageSize || h.page_size > kMaxPageSize || h.page_size % kChunks != 0) return Verdict::kTorn;
  if (h.new_db_size < h.original_db_size) return Verdict::kTorn;
  if (file_size < kHeaderSize + uint64_t(h.page_count) * RecordSize(h.page_size)) return Verdict::kTorn;
  return Verdict::kComplete;
}

bool RecordsIntact(File& journal, const Header& h) {
  std::vector<uint8_t> record(RecordSize(h.page_size));
  const size_t sum_at = RecordChecksumAt(h.page_size);
  for (uint32_t i = 0; i < h.page_count; i++) {
    if (!ReadExactly(journal, kHeaderSize + uint64_t(i) * record.size(), record.data(), record.size())) return false;
    if (Load64(record.data() + sum_at) != Checksum(h.checksum, record.data(), sum_at)) return false;
  }
  return true;
}

// Whether `db` is what the journal's commit left: its size between the old
// and the new one, and every eighth of every journaled page either original
// or new.
bool DescribesFile(File& journal, const Header& h, File& db) {
  const uint64_t size = db.Size();
  if (size < h.original_db_size || size > h.new_db_size) return false;
  std::vector<uint8_t> record(RecordSize(h.page_size));
  std::vector<uint8_t> page(h.page_size);
  const size_t chunk = h.page_size / kChunks;
  for (uint32_t i = 0; i < h.page_count; i++) {
    if (!ReadExactly(journal, kHeaderSize + uint64_t(i) * record.size(), record.data(), record.size())) return false;
    const uint64_t n = Load32(record.data());
    if ((n + 1) * h.page_size > h.original_db_size) return false;
    if (!ReadExactly(db, n * h.page_size, page.data(), page.size())) return false;
    const uint8_t* original = record.data() + 4;
    const uint8_t* new_sums = original + h.page_size;
    for (uint32_t c = 0; c < kChunks; c++) {
      const uint8_t* got = page.data() + c * chunk;
      if (std::memcmp(got, original + c * chunk, chunk) != 0 &&
          Checksum(kFnvOffsetBasis, got, chunk) != Load64(new_sums + c * 8))
        return false;
    }
  }
  return true;
}

// Whether `db` is exactly what the commit wrote: its new size, every
// journaled page wholly new and the appended pages as written.
bool IsNewImage(File& journal, const Header& h, File& db) {
  if (db.Size() != h.new_db_size) return false;
  std::vector<uint8_t> record(RecordSize(h.page_size));
  std::vector<uint8_t> page(h.page_size);
  const size_t chunk = h.page_size / kChunks;
  for (uint32_t i = 0; i < h.page_count; i++) {
    if (!ReadExactly(journal, kHeaderSize + uint64_t(i) * record.size(), record.data(), record.size())) return false;
    if (!ReadExactly(db, uint64_t(Load32(record.data())) * h.page_size, page.data(), page.size())) return false;
    const uint8_t* new_sums = record.data() + 4 + h.page_size;
    for (uint32_t c = 0; c < kChunks; c++) {
      if (Checksum(kFnvOffsetBasis, page.data() + c * chunk, chunk) != Load64(new_sums + c * 8)) return false;
    }
  }
  uint64_t tail = kFnvOffsetBasis;
  for (uint64_t at = h.original_db_size; at < h.new_db_size; at += h.page_size) {
    if (!ReadExactly(db, at, page.data(), page.size())) return false;
    tail = Checksum(tail, page.data(), page.size());
  }
  return tail == h.tail_sum;
}

void RestorePages(File& journal, const Header& h, File& db, const std::string& journal_path) {
  std::vector<uint8_t> record(RecordSize(h.page_size));
  for (uint32_t i = 0; i < h.page_count; i++) {
    if (!ReadExactly(journal, kHeaderSize + uint64_t(i) * record.size(), record.data(), record.size()))
      Throw(ErrorKind::kIOError, "cannot read " + journal_path + ": it shrank during rollback");
    db.Write(uint64_t(Load32(record.data())) * h.page_size, record.data() + 4, h.page_size);
  }
  db.Truncate(h.original_db_size);
  db.Sync();
}

// Moves a journal that is not the file's out of the way under the first free
// "<journal>.stale-<n>", keeping it for whoever wants to look, and says so.
std::string SetAside(Env& env, const std::string& path, const std::string& db_path) {
  for (int n = 1;; n++) {
    const std::string aside = path + ".stale-" + std::to_string(n);
    if (env.FileExists(aside)) continue;
    env.RenameNoReplace(path, aside);
    env.SyncParentDir(path);
    return path + " does not belong to " + db_path + " (left from another copy of the file?); not applied, kept as " +
           aside;
  }
}

// Names whatever stands where the journal goes, as `e` found it: something
// that is no journal, or one that cannot be read.
[[noreturn]] void ThrowInTheWay(const std::string& path, const Error& e) {
  if (e.cause() == Cause::kNotRegularFile) {
    Throw(ErrorKind::kIOError, path + " is in the way of the database's journal (" + e.what() +
                                   "); nothing was written: remove it to go on",
          Cause::kStrayFile);
  }
  if (e.cause() == Cause::kPermission) {
    Throw(ErrorKind::kIOError, path + " cannot be read (" + e.what() +
                                   "), so an interrupted change it may hold cannot be undone: the user it belongs "
                                   "to must open the database once, or remove it",
          Cause::kStrayFile);
  }
  throw e;
}

// Opens the journal to read it, never through a link; nullptr when there is
// none, or no longer one: a writer that finished has removed it.
std::unique_ptr<File> OpenToRead(Env& env, const std::string& path) {
  if (!env.FileExists(path)) return nullptr;
  try {
    return env.OpenFile(path, OpenMode::kReadOnly, {.follow_links = false});
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::kFileNotFound) return nullptr;
    ThrowInTheWay(path, e);
  }
}

// Whether a journal whose file is `journal` may be applied to the database
// at `db_path`: only one of the database's owner, of the user running, or
// of the superuser. Anyone else able to put a file beside the database (in
// a folder others may write to) could otherwise rewrite it through one.
bool Trusted(Env& env, const std::string& db_path, const FileInfo& journal) {
  if (journal.owned || journal.owner == 0) return true;
  return env.OpenFile(db_path, OpenMode::kReadOnly)->Info().owner == journal.owner;
}

std::string NotApplied(Env& env, const std::string& path, const FileInfo& journal) {
  return path + ", left by user " + env.UserName(journal.owner) + ", is in the way: it was not applied";
}

// Whether `e` says this user may not change the file or its folder.
bool NotAllowed(const Error& e) {
  return e.cause() == Cause::kPermission || e.cause() == Cause::kReadOnlyFileSystem;
}

// Removes a journal that holds nothing to apply (any longer), durably when
// `durably`. Where this user may not remove it, it stays: it blocks no
// reader, and a writer removes it before making its own, or says why it
// cannot. Where another program holds it open and lets no one remove it
// (Windows), it is emptied instead, which leaves nothing to apply either.
void RemoveSpent(Env& env, const std::string& path, bool durably) {
  try {
    env.RemoveFile(path);
    if (durably) env.SyncParentDir(path);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::kFileNotFound || NotAllowed(e)) return;
    if (e.cause() != Cause::kBusy) throw;
    auto journal = env.OpenFile(path, OpenMode::kReadWrite, {.follow_links = false});
    journal->Truncate(0);
    if (durably) journal->Sync();
  }
}

// Whether `db` holds what the journal's commit found: its old size and
// every journaled page as it was. Then there is nothing to put back.
bool HoldsOriginals(File& journal, const Header& h, File& db) {
  if (db.Size() != h.original_db_size) return false;
  std::vector<uint8_t> record(RecordSize(h.page_size));
  std::vector<uint8_t> page(h.page_size);
  for (uint32_t i = 0; i < h.page_count; i++) {
    if (!ReadExactly(journal, kHeaderSize + uint64_t(i) * record.size(), record.data(), record.size())) return false;
    if (!ReadExactly(db, uint64_t(Load32(record.data())) * h.page_size, page.data(), page.size())) return false;
    if (std::memcmp(page.data(), record.data() + 4, h.page_size) != 0) return false;
  }
  return true;
}

// Checks a commit's pages. Appended pages, when listed, are summed into
// `*tail_sum` and must make up `new_db_size`; `appended_listed` false means
// they are already in the file and summed by the caller.
void ValidateCommit(uint32_t page_size, uint64_t original_db_size, uint64_t new_db_size,
                    const std::vector<JournalPage>& pages, bool appended_listed, uint64_t* journaled,
                    uint64_t* tail_sum) {
  if (page_size < kMinPageSize || page_size > kMaxPageSize || page_size % kChunks != 0)
    Throw(ErrorKind::kInvalidArgument, "journal page size " + std::to_string(page_size) + " is out of range");
  if (new_db_size < original_db_size)
    Throw(ErrorKind::kInvalidArgument, "a commit cannot shrink the file");
  if (pages.size() > UINT32_MAX) Throw(ErrorKind::kInvalidArgument, "too many pages for one journal");
  if (original_db_size % page_size != 0 || new_db_size % page_size != 0)
    Throw(ErrorKind::kInvalidArgument, "the file sizes are not whole pages");
  *journaled = 0;
  *tail_sum = kFnvOffsetBasis;
  uint64_t next_appended = original_db_size / page_size;
  for (const JournalPage& page : pages) {
    const bool appended = uint64_t(page.number) * page_size >= original_db_size;
    if (page.current.size() != page_size || page.original.size() != (appended ? 0 : page_size))
      Throw(ErrorKind::kInvalidArgument, "journaled page " + std::to_string(page.number) + " has the wrong size");
    if (!appended) {
      ++*journaled;
      continue;
    }
    if (!appended_listed)
      Throw(ErrorKind::kInvalidArgument, "appended page " + std::to_string(page.number) + " is already in the file");
    if (page.number != next_appended)
      Throw(ErrorKind::kInvalidArgument, "appended page " + std::to_string(page.number) + " is out of order");
    next_appended++;
    *tail_sum = Checksum(*tail_sum, page.current.data(), page_size);
  }
  if (appended_listed && next_appended * page_size != new_db_size)
    Throw(ErrorKind::kInvalidArgument, "the appended pages do not make up the new size");
}

[[noreturn]] void ThrowActive(const std::string& path) {
  Throw(ErrorKind::kIOError, path + " is left from an interrupted write and must be rolled back first");
}

}  // namespace

std::string JournalPath(const std::string& db_path) { return db_path + "-journal"; }

Journal::Journal(Env& env, std::string db_path)
    : env_(env), db_path_(std::move(db_path)), path_(JournalPath(db_path_)) {}

Journal::~Journal() = default;

void AppendedPagesSum::Add(const uint8_t* page, size_t size) { sum_ = Checksum(sum_, page, size); }

AppendedPagesSum::AppendedPagesSum() : sum_(kFnvOffsetBasis) {}

void Journal::Write(uint32_t page_size, uint64_t original_db_size, uint64_t new_db_size,
                    const std::vector<JournalPage>& pages, uint32_t permissions) {
  uint64_t journaled = 0, tail_sum = 0;
  ValidateCommit(page_size, original_db_size, new_db_size, pages, true, &journaled, &tail_sum);
  WriteJournal(page_size, original_db_size, new_db_size, pages, journaled, tail_sum, permissions);
}

void Journal::Write(uint32_t page_size, uint64_t original_db_size, uint64_t new_db_size,
                    const std::vector<JournalPage>& overwritten, const AppendedPagesSum& appended,
                    uint32_t permissions) {
  uint64_t journaled = 0, unused = 0;
  ValidateCommit(page_size, original_db_size, new_db_size, overwritten, false, &journaled, &unused);
  WriteJournal(page_size, original_db_size, new_db_size, overwritten, journaled, appended.sum(), permissions);
}

void Journal::WriteGrowth(uint32_t page_size, uint64_t original_db_size, uint32_t permissions) {
  uint64_t journaled = 0, unused = 0;
  ValidateCommit(page_size, original_db_size, original_db_size, {}, false, &journaled, &unused);
  // No size the file can reach: such a journal never describes a finished
  // commit, so recovery always cuts the file back.
  WriteJournal(page_size, original_db_size, kOpenEnd, {}, 0, 0, permissions);
  growing_ = true;
}

void Journal::WriteJournal(uint32_t page_size, uint64_t original_db_size, uint64_t new_db_size,
                           const std::vector<JournalPage>& pages, uint64_t journaled, uint64_t tail_sum,
                           uint32_t permissions) {
  // Another writer may have removed ours since (to make its own), or rolled
  // back and removed a note of growth that a failed cut-back left: an
  // unlinked file is no journal.
  if (file_ && file_->Info().links != 1) file_.reset();
  // Our own note of the file's size, written in this transaction (under
  // the writer lock throughout): the new journal replaces it.
  const bool replacing_growth = std::exchange(growing_, false) && file_;
  bool made = false;
  if (!file_) {
    bool reuse = false;
    if (auto old = OpenToRead(env_, path_)) {
      const FileInfo info = old->Info();
      Header live;
      if (Trusted(env_, db_path_, info) && HasMagic(*old) && ReadHeader(*old, path_, live) != Verdict::kTorn)
        ThrowActive(path_);
      old.reset();
      // Empty, finished or torn, or another user's, never to be applied:
      // nothing in it is needed. Removed rather than reused, as it is not
      // ours to write.
      try {
        env_.RemoveFile(path_);
      } catch (const Error& e) {
        if (e.kind() == ErrorKind::kFileNotFound) {
          // gone meanwhile: as good
        } else if (e.cause() == Cause::kBusy && info.owned) {
          // Another program holds it open and lets no one remove it
          // (Windows): this user's, and idle, it is written over instead.
          reuse = true;
        } else if (e.cause() == Cause::kPermission && !info.owned) {
          // A folder that keeps each user's files to their owner: without
          // a journal of our own the change could not be undone.
          Throw(ErrorKind::kIOError,
                path_ + ", left by user " + env_.UserName(info.owner) +
                    ", is in the way: it cannot be removed, so the file cannot be written safely; nothing was written",
                Cause::kStrayFile);
        } else {
          throw;
        }
      }
    }
    if (reuse) {
      file_ = env_.OpenFile(path_, OpenMode::kReadWrite, {.follow_links = false});
      written_ = file_->Size();  // Finish zeroes what it held too
    } else {
      file_ = env_.OpenFile(path_, OpenMode::kCreateNew,
                            {.follow_links = false, .permissions = permissions, .protection_of = db_path_});
      written_ = 0;
      made = true;
    }
  } else if (!replacing_growth && file_->Size() != 0 && HasMagic(*file_)) {
    Header live;
    if (ReadHeader(*file_, path_, live) != Verdict::kTorn) ThrowActive(path_);
  }

  Header h;
  h.page_size = page_size;
  h.original_db_size = original_db_size;
  h.new_db_size = new_db_size;
  h.page_count = uint32_t(journaled);
  h.salt = NewSalt();
  h.tail_sum = tail_sum;
  uint8_t header[kHeaderSize];
  EncodeHeader(h, header);
  h.checksum = Load64(header + kHeaderChecksumAt);

  // One write: a commit's journal is small, and each call costs.
  std::vector<uint8_t> all(kHeaderSize + journaled * RecordSize(page_size));
  std::memcpy(all.data(), header, kHeaderSize);
  const size_t chunk = page_size / kChunks;
  const size_t sum_at = RecordChecksumAt(page_size);
  uint8_t* record = all.data() + kHeaderSize;
  for (const JournalPage& page : pages) {
    if (page.original.empty()) continue;  // appended: covered by tail_sum
    Store32(record, page.number);
    std::memcpy(record + 4, page.original.data(), page_size);
    for (uint32_t c = 0; c < kChunks; c++)
      Store64(record + 4 + page_size + c * 8, Checksum(kFnvOffsetBasis, page.current.data() + c * chunk, chunk));
    Store64(record + sum_at, Checksum(h.checksum, record, sum_at));
    record += RecordSize(page_size);
  }
  // Bytes may follow the records (zeros of an earlier journal): the header
  // says where the journal ends.
  empty_ = false;
  written_ = std::max(written_, all.size());
  if (replacing_growth) {
    // Pages past the old end are in the file already, and the journal in
    // place is what cuts them off: it stays whole until the records that
    // replace it are durable, and the header goes over it last, in one
    // sector.
    if (all.size() > kHeaderSize) {
      file_->Write(kHeaderSize, all.data() + kHeaderSize, all.size() - kHeaderSize);
      file_->Sync();
    }
    file_->Write(0, all.data(), kHeaderSize);
  } else {
    file_->Write(0, all.data(), all.size());
  }
  file_->Sync();
  // Without this a crash could lose the journal's name while the database
  // already holds part of the commit.
  if (made) env_.SyncParentDir(path_);
}

bool Journal::Idle() { return file_ && empty_ && file_->Info().links == 1 && !HasMagic(*file_); }

void Journal::Finish() {
  if (!file_) return;
  // Zeros over a small journal keep its size, so that the next commit's
  // sync writes data alone, not the file's size and blocks anew; a large
  // one is cut off. Only what the last commit wrote needs them: the rest
  // was zeroed after an earlier one, and zeroing it again would give the
  // next sync blocks to write that no commit changed.
  if (written_ > kZeroFillLimit) {
    file_->Truncate(0);
  } else if (written_ != 0) {
    if (zeros_.size() < written_) zeros_.resize(written_);
    file_->Write(0, zeros_.data(), written_);
  }
  written_ = 0;
  empty_ = true;
  growing_ = false;
}

bool Journal::Undo(File& db) {
  if (!file_) return false;
  Header h;
  // Not complete: either it never was, and no page was written, or it was
  // being emptied after the commit, which then stands.
  bool restored = false;
  if (ReadHeader(*file_, path_, h) == Verdict::kComplete && RecordsIntact(*file_, h)) {
    RestorePages(*file_, h, db, path_);
    restored = true;
  }
  Finish();
  return restored;
}

void Journal::Close() {
  if (!file_) return;
  std::unique_ptr<File> file = std::move(file_);
  // One that may still hold a commit stays for the next open to roll back.
  if (!empty_ || file->Info().links != 1) return;
  try {
    env_.RemoveFile(path_);
  } catch (const Error& e) {
    // Held open by a program that lets no one remove it: empty, it keeps
    // no reader out, and the next writer writes over it.
    if (e.cause() != Cause::kBusy) throw;
  }
}

bool RollbackJournal(Env& env, const std::string& db_path, std::string* warning) {
  const std::string path = JournalPath(db_path);
  Verdict verdict;
  {
    auto journal = OpenToRead(env, path);
    if (!journal) return false;
    if (const FileInfo info = journal->Info(); !Trusted(env, db_path, info)) {
      if (warning) *warning = NotApplied(env, path, info);
      return false;
    }
    Header h;
    verdict = ReadHeader(*journal, path, h);
    if (verdict == Verdict::kInactive) return false;
    if (verdict == Verdict::kComplete && !RecordsIntact(*journal, h)) verdict = Verdict::kTorn;
    if (verdict == Verdict::kComplete) {
      auto db = env.OpenFile(db_path, OpenMode::kReadWrite);
      if (IsNewImage(*journal, h, *db)) {
        // The commit wrote everything and only its end was lost: keep it,
        // durably (what we read may not have reached the disk yet).
        db->Sync();
        verdict = Verdict::kInactive;
      } else if (HoldsOriginals(*journal, h, *db)) {
        // Put back already (by a rollback that could not remove the
        // journal), or never touched: nothing to write.
        db->Sync();
      } else if (DescribesFile(*journal, h, *db)) {
        RestorePages(*journal, h, *db, path);
      } else {
        verdict = Verdict::kForeign;
      }
    }
  }
  if (verdict == Verdict::kForeign) {
    std::string message;
    try {
      message = SetAside(env, path, db_path);
    } catch (const Error& e) {
      if (!NotAllowed(e)) throw;
      message = path + " does not belong to " + db_path + " (left from another copy of the file?); not applied";
    }
    if (warning) *warning = std::move(message);
    return false;
  }
  // Only now, with the database synced, may the journal go: a crash before
  // this point leaves it in place to be replayed, which is harmless. Once
  // the pages are back it holds nothing to apply, so a folder that keeps
  // it keeps no reader out.
  RemoveSpent(env, path, true);
  return verdict == Verdict::kComplete;
}

void RemoveIdleJournal(Env& env, const std::string& db_path) {
  const std::string path = JournalPath(db_path);
  {
    std::unique_ptr<File> journal;
    try {
      journal = OpenToRead(env, path);
    } catch (const Error&) {
      return;  // not ours to judge: a writer says what is in the way
    }
    if (!journal || HasMagic(*journal)) return;
  }
  // Back after a crash, it would hold nothing still: no sync.
  RemoveSpent(env, path, false);
}

JournalStatus InspectJournal(Env& env, const std::string& db_path, std::string* warning) {
  const std::string path = JournalPath(db_path);
  if (!env.FileExists(path)) return JournalStatus::kAbsent;
  std::unique_ptr<File> journal;
  try {
    journal = env.OpenFile(path, OpenMode::kReadOnly, {.follow_links = false});
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::kFileNotFound) return JournalStatus::kAbsent;  // its writer finished
    // A link or a pipe is no journal of ours (those are files), so there is
    // nothing to roll back; a writer refuses to go on while it is there.
    if (e.cause() == Cause::kNotRegularFile) return JournalStatus::kInTheWay;
    // One this user cannot read is neither theirs nor, as a journal has
    // the file's permissions, the file's owner's.
    if (e.cause() != Cause::kPermission) throw;
    if (warning) *warning = path + " cannot be read (" + e.what() + "): it was not applied";
    return JournalStatus::kInTheWay;
  }
  if (!HasMagic(*journal)) return JournalStatus::kIdle;
  if (const FileInfo info = journal->Info(); !Trusted(env, db_path, info)) {
    if (warning) *warning = NotApplied(env, path, info);
    return JournalStatus::kInTheWay;
  }
  return JournalStatus::kActive;
}

bool JournalIsActive(Env& env, const std::string& db_path) {
  return InspectJournal(env, db_path) == JournalStatus::kActive;
}

bool JournalNotesGrowth(Env& env, const std::string& db_path) {
  const std::string path = JournalPath(db_path);
  try {
    auto journal = OpenToRead(env, path);
    Header h;
    return journal && ReadHeader(*journal, path, h) == Verdict::kComplete && h.page_count == 0 &&
           h.new_db_size == kOpenEnd;
  } catch (const Error&) {
    return false;
  }
}

std::optional<RolledBackPages> ReadRolledBack(Env& env, const std::string& db_path, File& db) {
  const std::string path = JournalPath(db_path);
  std::unique_ptr<File> journal;
  try {
    journal = OpenToRead(env, path);
  } catch (const Error&) {
    return std::nullopt;  // InspectJournal has said what is in the way
  }
  if (!journal || !Trusted(env, db_path, journal->Info())) return std::nullopt;
  Header h;
  if (ReadHeader(*journal, path, h) != Verdict::kComplete || !RecordsIntact(*journal, h)) return std::nullopt;
  if (IsNewImage(*journal, h, db) || HoldsOriginals(*journal, h, db) || !DescribesFile(*journal, h, db))
    return std::nullopt;
  RolledBackPages view;
  view.size = h.original_db_size;
  std::vector<uint8_t> record(RecordSize(h.page_size));
  for (uint32_t i = 0; i < h.page_count; i++) {
    if (!ReadExactly(*journal, kHeaderSize + uint64_t(i) * record.size(), record.data(), record.size()))
      return std::nullopt;
    view.pages[Load32(record.data())].assign(record.data() + 4, record.data() + 4 + h.page_size);
  }
  return view;
}

}  // namespace jet
