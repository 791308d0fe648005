#include "jet/pager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "jet/error.h"
#include "jet/journal.h"
#include "jet/rc4.h"

namespace jet {
namespace {

constexpr size_t kCacheLimit = 512;  // pages

}  // namespace

Pager::Pager(Env* env, const std::string& path, bool writable)
    : env_(env ? env : Env::Default()), path_(path), writable_(writable) {
  // A journal left by an interrupted write is rolled back before anything is
  // read, by readers too (the file is not sound until then). While a writer
  // holds the lock the journal is its own, still in use.
  if (writable_ || JournalIsActive(*env_, path_)) {
    try {
      auto lock = env_->LockExclusive(path_);
      RollbackJournal(*env_, path_, &warning_);
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::kBusy) throw;
    }
  }
  file_ = env_->OpenFile(path_, writable_ ? OpenMode::kReadWrite : OpenMode::kReadOnly);
  uint64_t size = file_->Size();
  uint8_t peek[kHeaderPeekSize];
  if (size < kHeaderPeekSize || file_->Read(0, peek, sizeof peek) != sizeof peek)
    ThrowCorrupt("not an Access database (file too short)");
  format_ = &FormatFor(DetectVersion(peek, sizeof peek));
  if (size < format_->page_size) ThrowCorrupt("not an Access database (file too short)");
  if (size / format_->page_size > 0xFFFFFFu) ThrowCorrupt("file is larger than a Jet database can be");
  page_count_ = uint32_t(size / format_->page_size);
  ReadScope scope(*this);
  PageBuffer page0 = ReadRawPage(0);
  header_ = DecodeHeader(page0.data(), page0.size());
}

std::unique_ptr<FileLock> Pager::LockReaders(bool exclusive) {
  using namespace std::chrono;
  const auto give_up = steady_clock::now() + seconds(10);
  auto pause = milliseconds(1);
  for (;;) {
    try {
      return env_->LockReaders(path_, exclusive);
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::kBusy || steady_clock::now() >= give_up) throw;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(20));
  }
}

Pager::ReadScope::ReadScope(Pager& pager) : pager_(pager) {
  // Inside our own transaction nobody else can write.
  if (pager_.read_scopes_ == 0 && !pager_.in_transaction_) pager_.reader_lock_ = pager_.LockReaders(false);
  ++pager_.read_scopes_;
}

Pager::ReadScope::~ReadScope() {
  if (--pager_.read_scopes_ == 0) pager_.reader_lock_.reset();
}

Pager::~Pager() = default;

PageBuffer Pager::ReadRawPage(uint32_t n) {
  PageBuffer page(format_->page_size);
  size_t got = file_->Read(uint64_t(n) * format_->page_size, page.data(), page.size());
  if (got != page.size()) ThrowCorrupt("page " + std::to_string(n) + " is truncated");
  return page;
}

void Pager::Decode(uint32_t n, uint8_t* page) const {
  if (n != 0 && header_.encoding_key != 0) Rc4Page(header_.encoding_key, n, page, format_->page_size);
}

void Pager::Encode(uint32_t n, uint8_t* page) const { Decode(n, page); }  // RC4 is its own inverse

PageRef Pager::Read(uint32_t n) {
  if (n >= page_count_) ThrowCorrupt("reference to page " + std::to_string(n) + " past the end of the file");
  if (!dirty_.empty()) {
    auto d = dirty_.find(n);
    if (d != dirty_.end()) return d->second;
  }
  auto c = cache_.find(n);
  if (c != cache_.end()) return c->second;
  auto page = std::make_shared<PageBuffer>(ReadRawPage(n));
  Decode(n, page->data());
  if (cache_.size() >= kCacheLimit) cache_.clear();
  cache_.emplace(n, page);
  return page;
}

void Pager::ReadRun(uint32_t first, uint32_t count, uint8_t* out) {
  if (count == 0) return;
  if (first >= page_count_ || count > page_count_ - first)
    ThrowCorrupt("reference to page " + std::to_string(first) + " past the end of the file");
  const size_t size = format_->page_size;
  auto dirty = dirty_.lower_bound(first);
  bool clean = dirty == dirty_.end() || dirty->first >= first + count;
  if (!clean || (in_transaction_ && first + count > original_page_count_)) {
    for (uint32_t i = 0; i < count; ++i) std::memcpy(out + i * size, Read(first + i)->data(), size);
    return;
  }
  size_t got = file_->Read(uint64_t(first) * size, out, size * count);
  if (got != size * count) ThrowCorrupt("page " + std::to_string(first + got / size) + " is truncated");
  for (uint32_t i = 0; i < count; ++i) Decode(first + i, out + i * size);
}

void Pager::Begin() {
  if (!writable_) Throw(ErrorKind::kInvalidArgument, "the database is open read-only");
  if (in_transaction_) Throw(ErrorKind::kInvalidArgument, "a transaction is already open");
  lock_ = env_->LockExclusive(path_);
  // A journal no writer holds is left over from a commit that failed or was
  // cut short: undo it before building on the file.
  try {
    RollbackJournal(*env_, path_, &warning_);
  } catch (...) {
    lock_.reset();
    throw;
  }
  // Someone may have written since we last looked: start from the file.
  cache_.clear();
  uint64_t size = file_->Size();
  page_count_ = uint32_t(size / format_->page_size);
  original_page_count_ = page_count_;
  in_transaction_ = true;
}

PageBuffer& Pager::Modify(uint32_t n) {
  if (!in_transaction_) Throw(ErrorKind::kInvalidArgument, "change outside a transaction");
  auto d = dirty_.find(n);
  if (d != dirty_.end()) {
    // Readers may hold the page: give them their own copy before we change it.
    if (d->second.use_count() > 1) d->second = std::make_shared<PageBuffer>(*d->second);
    return *d->second;
  }
  PageRef current = Read(n);
  auto copy = std::make_shared<PageBuffer>(*current);
  dirty_[n] = copy;
  cache_.erase(n);
  return *copy;
}

uint32_t Pager::Allocate() {
  if (!in_transaction_) Throw(ErrorKind::kInvalidArgument, "change outside a transaction");
  if (page_count_ >= 0xFFFFFFu) Throw(ErrorKind::kInvalidArgument, "the database is full");
  uint32_t n = page_count_++;
  dirty_[n] = std::make_shared<PageBuffer>(format_->page_size, 0);
  return n;
}

void Pager::Commit() {
  if (!in_transaction_) Throw(ErrorKind::kInvalidArgument, "no transaction is open");
  try {
    if (!dirty_.empty()) {
      std::vector<JournalPage> originals;
      for (const auto& [n, page] : dirty_) {
        PageBuffer current = *page;
        Encode(n, current.data());
        originals.push_back({n, n < original_page_count_ ? ReadRawPage(n) : PageBuffer(), std::move(current)});
      }
      WriteJournal(*env_, path_, format_->page_size, uint64_t(original_page_count_) * format_->page_size,
                   uint64_t(page_count_) * format_->page_size, originals);
      {
        // Readers wait while pages are overwritten; a scan of our own between
        // two rows lets go of its share meanwhile.
        bool reading = reader_lock_ != nullptr;
        reader_lock_.reset();
        std::unique_ptr<FileLock> exclusive = LockReaders(true);
        PageBuffer out(format_->page_size);
        for (const auto& [n, page] : dirty_) {
          std::memcpy(out.data(), page->data(), out.size());
          Encode(n, out.data());
          file_->Write(uint64_t(n) * format_->page_size, out.data(), out.size());
        }
        file_->Sync();
        exclusive.reset();
        if (reading) reader_lock_ = LockReaders(false);
      }
      FinishJournal(*env_, path_);
    }
  } catch (...) {
    // The file may hold part of the transaction, or all of it; the journal
    // (if it was written) puts it back. If even that fails, the next open
    // does it, or keeps the whole transaction if it reached the disk.
    try {
      RollbackJournal(*env_, path_, nullptr, /*undo_finished=*/true);
    } catch (...) {
    }
    Rollback();
    throw;
  }
  for (auto& [n, page] : dirty_) cache_[n] = page;
  if (cache_.size() > kCacheLimit) cache_.clear();
  EndTransaction();
}

void Pager::Rollback() {
  page_count_ = original_page_count_;
  // A commit that failed at its very end may still have reached the file.
  try {
    page_count_ = uint32_t(file_->Size() / format_->page_size);
  } catch (const Error&) {
  }
  cache_.clear();
  EndTransaction();
}

void Pager::EndTransaction() {
  dirty_.clear();
  in_transaction_ = false;
  lock_.reset();
}

}  // namespace jet
