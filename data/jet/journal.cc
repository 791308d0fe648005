#include "jet/journal.h"

#include <cstring>
#include <optional>

#include "jet/coding.h"
#include "jet/error.h"

namespace jet {
namespace {

// Layout, little-endian:
//   header:  magic[8] version:4 page_size:4 original_db_size:8 page_count:4 checksum:8
//   records: page_number:4 bytes[page_size] checksum:8
// The header checksum covers the header bytes before it. A record's checksum
// covers its number and bytes and is seeded with the header checksum, which
// ties every record to this journal's header.
constexpr uint8_t kMagic[8] = {'J', 'E', 'T', 'R', 'B', 'J', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 36;
constexpr size_t kHeaderChecksumAt = 28;
constexpr uint32_t kMinPageSize = 512;
constexpr uint32_t kMaxPageSize = 65536;

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;

// FNV-1a, 64 bits: tiny, and any torn or zero-filled stretch changes it.
uint64_t Fnv1a(uint64_t hash, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

size_t RecordSize(uint32_t page_size) { return 4 + size_t(page_size) + 8; }

uint64_t RecordChecksum(uint64_t header_checksum, const uint8_t* record, uint32_t page_size) {
  return Fnv1a(header_checksum, record, 4 + size_t(page_size));
}

struct Header {
  uint32_t page_size = 0;
  uint64_t original_db_size = 0;
  uint32_t page_count = 0;
  uint64_t checksum = 0;
};

void EncodeHeader(const Header& h, uint8_t* out) {
  std::memcpy(out, kMagic, sizeof kMagic);
  Store32(out + 8, kVersion);
  Store32(out + 12, h.page_size);
  Store64(out + 16, h.original_db_size);
  Store32(out + 24, h.page_count);
  Store64(out + kHeaderChecksumAt, Fnv1a(kFnvOffsetBasis, out, kHeaderChecksumAt));
}

bool ReadExactly(File& file, uint64_t offset, uint8_t* buf, size_t n) {
  return file.Read(offset, buf, n) == n;
}

// The header of a complete journal, or nothing for one that is torn or not a
// journal at all. Nothing here trusts a field before the checksum vouches
// for it, and the page count must match the file's size.
std::optional<Header> ReadHeader(File& journal, const std::string& path) {
  uint8_t raw[kHeaderSize];
  uint64_t file_size = journal.Size();
  if (file_size < kHeaderSize || !ReadExactly(journal, 0, raw, kHeaderSize)) return std::nullopt;
  if (std::memcmp(raw, kMagic, sizeof kMagic) != 0) return std::nullopt;
  Header h;
  h.checksum = Load64(raw + kHeaderChecksumAt);
  if (h.checksum != Fnv1a(kFnvOffsetBasis, raw, kHeaderChecksumAt)) return std::nullopt;
  if (Load32(raw + 8) != kVersion) {
    // Complete, but written by a newer program: discarding it could leave a
    // half-written database behind.
    Throw(ErrorKind::kNotSupported, path + " was written by a newer version of this program");
  }
  h.page_size = Load32(raw + 12);
  h.original_db_size = Load64(raw + 16);
  h.page_count = Load32(raw + 24);
  if (h.page_size < kMinPageSize || h.page_size > kMaxPageSize) return std::nullopt;
  if (file_size != kHeaderSize + uint64_t(h.page_count) * RecordSize(h.page_size)) return std::nullopt;
  return h;
}

bool RecordsIntact(File& journal, const Header& h) {
  std::vector<uint8_t> record(RecordSize(h.page_size));
  for (uint32_t i = 0; i < h.page_count; i++) {
    if (!ReadExactly(journal, kHeaderSize + uint64_t(i) * record.size(), record.data(), record.size())) return false;
    if (Load64(record.data() + 4 + h.page_size) != RecordChecksum(h.checksum, record.data(), h.page_size))
      return false;
  }
  return true;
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

void RemoveDurably(Env& env, const std::string& path) {
  env.RemoveFile(path);
  env.SyncParentDir(path);
}

}  // namespace

std::string JournalPath(const std::string& db_path) { return db_path + "-journal"; }

void WriteJournal(Env& env, const std::string& db_path, uint32_t page_size, uint64_t original_db_size,
                  const std::vector<JournalPage>& pages) {
  if (page_size < kMinPageSize || page_size > kMaxPageSize)
    Throw(ErrorKind::kInvalidArgument, "journal page size " + std::to_string(page_size) + " is out of range");
  if (pages.size() > UINT32_MAX) Throw(ErrorKind::kInvalidArgument, "too many pages for one journal");
  for (const JournalPage& page : pages) {
    if (page.original.size() != page_size)
      Throw(ErrorKind::kInvalidArgument, "journaled page " + std::to_string(page.number) + " has the wrong size");
    if ((uint64_t(page.number) + 1) * page_size > original_db_size)
      Throw(ErrorKind::kInvalidArgument,
            "journaled page " + std::to_string(page.number) + " lies past the original end of the file");
  }
  const std::string path = JournalPath(db_path);
  if (env.FileExists(path))
    Throw(ErrorKind::kIOError, path + " is left from an interrupted write and must be rolled back first");

  Header h;
  h.page_size = page_size;
  h.original_db_size = original_db_size;
  h.page_count = uint32_t(pages.size());
  uint8_t header[kHeaderSize];
  EncodeHeader(h, header);
  h.checksum = Load64(header + kHeaderChecksumAt);

  auto journal = env.OpenFile(path, OpenMode::kCreate);
  journal->Write(0, header, kHeaderSize);
  std::vector<uint8_t> record(RecordSize(page_size));
  uint64_t offset = kHeaderSize;
  for (const JournalPage& page : pages) {
    Store32(record.data(), page.number);
    std::memcpy(record.data() + 4, page.original.data(), page_size);
    Store64(record.data() + 4 + page_size, RecordChecksum(h.checksum, record.data(), page_size));
    journal->Write(offset, record.data(), record.size());
    offset += record.size();
  }
  journal->Sync();
  // Without this a crash could lose the journal's name while the database
  // already holds part of the commit.
  env.SyncParentDir(path);
}

bool RollbackJournal(Env& env, const std::string& db_path) {
  const std::string path = JournalPath(db_path);
  if (!env.FileExists(path)) return false;
  bool complete = false;
  {
    auto journal = env.OpenFile(path, OpenMode::kReadOnly);
    std::optional<Header> h = ReadHeader(*journal, path);
    complete = h && RecordsIntact(*journal, *h);
    if (complete) {
      auto db = env.OpenFile(db_path, OpenMode::kReadWrite);
      RestorePages(*journal, *h, *db, path);
    }
  }
  // Only now, with the database synced, may the journal go: a crash before
  // this point leaves it in place to be replayed, which is harmless.
  RemoveDurably(env, path);
  return complete;
}

void RemoveJournal(Env& env, const std::string& db_path) { RemoveDurably(env, JournalPath(db_path)); }

}  // namespace jet
