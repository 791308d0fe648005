#include "jet/pager.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "jet/error.h"
#include "jet/rc4.h"

namespace jet {
namespace {

constexpr size_t kCacheLimit = 512;  // pages
constexpr size_t kRunLimit = 256;    // pages written or read in one call

uint64_t file_size_limit_for_testing = 0;  // see testing/file_size_limit.h

// The longest a lock is waited for. The user interface calls the engine, so
// a few seconds at most, then a clear "busy". Readers wait longer than a
// writer waits for them, so that a reader queued behind a writer that gives
// up on a long scan still gets in. A writer waits as long for another
// writer's transaction to end.
constexpr uint64_t kWriterWaitMicros = 2'000'000;
constexpr uint64_t kReaderWaitMicros = 3'000'000;

// Calls `take` until it stops throwing kBusy, pausing between tries, for at
// most `budget` microseconds of `env`'s clock.
template <typename Take>
auto WaitFor(Env& env, uint64_t budget, Take take) {
  const uint64_t give_up = env.NowMicros() + budget;
  uint64_t pause = 1000;
  for (;;) {
    try {
      return take();
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::kBusy || env.NowMicros() >= give_up) throw;
    }
    env.SleepMicros(pause);
    pause = std::min<uint64_t>(pause * 2, 20'000);
  }
}

// The real path of `path`, or `path` itself for a file that is not there
// (opening it then says so).
std::string RealPathOrAsGiven(Env& env, const std::string& path) {
  try {
    return env.RealPath(path);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::kFileNotFound) throw;
    return path;
  }
}

// Whether `e` says this user may not write the file.
bool NotAllowed(const Error& e) {
  return e.cause() == Cause::kPermission || e.cause() == Cause::kReadOnlyFileSystem;
}

}  // namespace

void SetFileSizeLimitForTesting(uint64_t bytes) { file_size_limit_for_testing = bytes; }

Pager::Pager(Env* env, const std::string& path, bool writable, bool never_write)
    : env_(env ? env : Env::Default()), path_(path), real_path_(RealPathOrAsGiven(*env_, path)),
      writable_(writable) {
  if (writable_) journal_ = std::make_unique<Journal>(*env_, real_path_);
  // A journal left by an interrupted write is rolled back before anything is
  // read, by readers too (the file is not sound until then), and one left
  // empty is removed. While a writer holds the lock the journal is its own,
  // still in use.
  // A note of growth (a writer's transaction outgrew its memory) overwrote
  // nothing: such a reader reads the file by its old size.
  if (!writable_ && never_write && JournalIsActive(*env_, real_path_) && !JournalNotesGrowth(*env_, real_path_))
    Throw(ErrorKind::kBusy, path_ + " is being written, or was left half written by a program that stopped");
  if (writable_ || (!never_write && env_->FileExists(JournalPath(real_path_)))) {
    bool locked = false;
    try {
      Locks().Lock(FileLocks::kWriter, true);
      locked = true;
    } catch (const Error& e) {
      // A reader that may not write the file cannot take the lock, nor put
      // pages back: it reads them from the journal (Revalidate).
      if (e.kind() != ErrorKind::kBusy && (writable_ || !NotAllowed(e))) throw;
      cannot_write_ = NotAllowed(e);
    }
    if (locked) {
      writer_locked_ = true;
      try {
        RollBackLeftover(true);
      } catch (const Error& e) {
        UnlockWriter();
        // Readers kept the file too long for the pages to go back, or this
        // user may not put them back: this reader reads them from the
        // journal.
        if (writable_ || (e.kind() != ErrorKind::kBusy && !NotAllowed(e))) throw;
        cannot_write_ = NotAllowed(e);
      } catch (...) {
        UnlockWriter();
        throw;
      }
      UnlockWriter();
    }
  }
  file_ = env_->OpenFile(path_, writable_ ? OpenMode::kReadWrite : OpenMode::kReadOnly);
  if (writable_) CheckOneName();
  // The start of the header never changes: the version, hence the page size,
  // can be read before the lock.
  uint8_t peek[kHeaderPeekSize];
  if (file_->Size() < kHeaderPeekSize || file_->Read(0, peek, sizeof peek) != sizeof peek)
    ThrowCorrupt("not an Access database (file too short)");
  format_ = &FormatFor(DetectVersion(peek, sizeof peek));
  ReadScope scope(*this);
  PageBuffer page0 = ReadRawPage(0);
  header_ = DecodeHeader(page0.data(), page0.size());
}

std::unique_ptr<FileLock> Pager::ShareReaders() {
  return WaitFor(*env_, kReaderWaitMicros, [&] {
    // Through the pending lock: a writer waiting for the readers holds it.
    auto pending = env_->LockPending(path_, false);
    return env_->LockReaders(path_, false);
  });
}

Pager::Exclusion& Pager::Exclusion::operator=(Exclusion&& other) noexcept {
  Release();
  locks_ = std::exchange(other.locks_, nullptr);
  return *this;
}

void Pager::Exclusion::Release() noexcept {
  if (!locks_) return;
  try {
    locks_->Unlock(FileLocks::kReaders | FileLocks::kPending);
  } catch (const Error&) {
    // Letting go of a lock held does not fail; should it, the lock goes
    // with the descriptor.
  }
  locks_ = nullptr;
}

FileLocks& Pager::Locks() {
  if (!locks_) locks_ = env_->OpenLocks(path_);
  return *locks_;
}

void Pager::UnlockWriter() noexcept {
  if (!writer_locked_) return;
  writer_locked_ = false;
  try {
    locks_->Unlock(FileLocks::kWriter);
  } catch (const Error&) {
    locks_.reset();  // closing the descriptor lets go of everything
  }
}

Pager::Exclusion Pager::ExcludeReaders() {
  FileLocks& locks = Locks();
  // Both at once, in one call, when no reader is in the way.
  try {
    locks.Lock(FileLocks::kPending | FileLocks::kReaders, true);
    return Exclusion(&locks);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::kBusy) throw;
  }
  const uint64_t start = env_->NowMicros();
  // From here on new readers wait; those reading finish.
  WaitFor(*env_, kWriterWaitMicros, [&] {
    locks.Lock(FileLocks::kPending, true);
    return true;
  });
  Exclusion ex(&locks);
  const uint64_t spent = env_->NowMicros() - start;
  WaitFor(*env_, kWriterWaitMicros - std::min(spent, kWriterWaitMicros), [&] {
    locks.Lock(FileLocks::kReaders, true);
    return true;
  });
  return ex;
}

void Pager::Revalidate() {
  uint64_t stamp = file_->ChangeStamp();
  if (stamp != 0 && stamp == stamp_ && !(writer_locked_ && rolled_back_)) return;
  // A writer that died while writing pages (of another program, or of ours
  // whose undo failed too) changed the file: until its journal is rolled
  // back, the pages come from there. A writer rolls it back itself.
  rolled_back_.reset();
  if (!writer_locked_) {
    std::string warning;
    if (InspectJournal(*env_, real_path_, &warning) == JournalStatus::kActive) {
      rolled_back_ = ReadRolledBack(*env_, real_path_, *file_);
      if (rolled_back_ && cannot_write_)
        warning = path_ + ": an interrupted write left a journal that this user cannot apply; open the file once "
                          "as its owner";
    }
    if (warning_.empty()) warning_ = warning;
  }
  uint64_t size = rolled_back_ ? rolled_back_->size : file_->Size();
  if (size < format_->page_size) ThrowCorrupt("not an Access database (file too short)");
  if (size / format_->page_size > 0xFFFFFFu) ThrowCorrupt("file is larger than a Jet database can be");
  cache_.clear();
  page_count_ = uint32_t(size / format_->page_size);
  stamp_ = stamp;
  ++generation_;
}

void Pager::RollBackLeftover(bool at_open) {
  // Our own journal, emptied by us and still in its place, holds nothing.
  if (journal_ && journal_->Idle()) return;
  std::string warning;
  const JournalStatus status = InspectJournal(*env_, real_path_, &warning);
  if (warning_.empty()) warning_ = warning;
  // Another writer's, idle between its commits, may be there as well as a
  // dead one's: only a fresh open clears it away.
  if (status == JournalStatus::kIdle && at_open) RemoveIdleJournal(*env_, real_path_);
  if (status != JournalStatus::kActive) return;
  Exclusion readers_out = ExcludeReaders();
  RollbackJournal(*env_, real_path_, &warning_);
  stamp_ = 0;
}

Pager::ReadScope::ReadScope(Pager& pager) : pager_(pager) {
  // Inside our own transaction nobody else can write.
  if (pager_.read_scopes_ == 0 && !pager_.in_transaction_) {
    auto lock = pager_.ShareReaders();
    pager_.Revalidate();
    pager_.reader_lock_ = std::move(lock);
  }
  ++pager_.read_scopes_;
}

Pager::ReadScope::~ReadScope() {
  if (--pager_.read_scopes_ == 0) pager_.reader_lock_.reset();
}

Pager::~Pager() {
  if (!journal_) return;
  // A transaction never ended takes nothing with it into the file.
  if (in_transaction_) CutGrowth();
  // The empty journal goes with its writer, under the writer lock: another
  // writer may be using the name for its own.
  try {
    if (!writer_locked_) Locks().Lock(FileLocks::kWriter, true);
    journal_->Close();
  } catch (const Error&) {
  }
}

PageBuffer Pager::ReadRawPage(uint32_t n) {
  if (rolled_back_) {
    auto saved = rolled_back_->pages.find(n);
    if (saved != rolled_back_->pages.end()) return saved->second;
  }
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
  if (rolled_back_) {
    auto saved = rolled_back_->pages.lower_bound(first);
    clean = clean && (saved == rolled_back_->pages.end() || saved->first >= first + count);
  }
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
  WaitFor(*env_, kWriterWaitMicros, [&] {
    Locks().Lock(FileLocks::kWriter, true);
    return true;
  });
  writer_locked_ = true;
  try {
    // A journal no writer holds is left over from a commit that failed or
    // was cut short: undo it before building on the file.
    RollBackLeftover();
    CheckOneName();
    // Someone may have written since we last looked.
    Revalidate();
  } catch (...) {
    UnlockWriter();
    throw;
  }
  original_page_count_ = page_count_;
  in_transaction_ = true;
}

void Pager::CheckOneName() {
  // The journal is named after one name of the file: a write cut short
  // through another name would find none, and the pages it had written
  // would stay.
  const uint64_t names = file_->Info().links;
  if (names > 1)
    Throw(ErrorKind::kIOError, path_ + " has " + std::to_string(names) +
                                   " names (hard links); writes are refused because an interrupted write could "
                                   "not be recovered through the other name");
}

PageBuffer& Pager::Modify(uint32_t n) {
  if (!in_transaction_) Throw(ErrorKind::kInvalidArgument, "change outside a transaction");
  auto d = dirty_.find(n);
  if (d != dirty_.end()) {
    // Readers may hold the page: give them their own copy before we change it.
    if (d->second.use_count() > 1) d->second = std::make_shared<PageBuffer>(*d->second);
    return *d->second;
  }
  MakeRoom();
  PageRef current = Read(n);
  auto copy = std::make_shared<PageBuffer>(*current);
  dirty_[n] = copy;
  if (n >= original_page_count_) ++appended_dirty_;
  cache_.erase(n);
  return *copy;
}

uint32_t Pager::Allocate() {
  if (!in_transaction_) Throw(ErrorKind::kInvalidArgument, "change outside a transaction");
  const uint64_t limit = file_size_limit_for_testing ? file_size_limit_for_testing : format_->max_file_size;
  if (uint64_t(page_count_ + 1) * format_->page_size > limit)
    Throw(ErrorKind::kInvalidArgument, "the change would grow " + path_ + " past " +
                                           (file_size_limit_for_testing ? std::to_string(limit) + " bytes"
                                                                        : std::string(format_->max_file_size_text)) +
                                           ", the most an " + format_->product + " file can hold");
  MakeRoom();
  uint32_t n = page_count_++;
  dirty_[n] = std::make_shared<PageBuffer>(format_->page_size, 0);
  ++appended_dirty_;
  return n;
}

void Pager::MakeRoom() {
  // Each time at least a quarter of the bound goes, so that pages the file
  // had before, which stay, do not make every call write.
  const size_t limit = std::max<size_t>(transaction_memory_ / format_->page_size, 4);
  if (dirty_.size() < limit || appended_dirty_ < limit / 4) return;
  try {
    if (!grown_) {
      // Durable before the first page lands past the end: a crash from
      // here on cuts the file back to its old size.
      journal_->WriteGrowth(format_->page_size, uint64_t(original_page_count_) * format_->page_size,
                            file_->Info().permissions);
      grown_ = true;
    }
    WriteAppended();
    appended_dirty_ = 0;
  } catch (...) {
    // Pages of the transaction may be lost: it cannot go on.
    Rollback();
    throw;
  }
}

void Pager::WriteAppended() {
  auto from = dirty_.lower_bound(original_page_count_);
  const size_t size = format_->page_size;
  PageBuffer run;
  run.reserve(size * std::min(kRunLimit, dirty_.size()));
  while (from != dirty_.end()) {
    const uint32_t first = from->first;
    run.clear();
    for (uint32_t next = first; from != dirty_.end() && from->first == next && run.size() < kRunLimit * size; ++next) {
      run.insert(run.end(), from->second->begin(), from->second->end());
      Encode(next, run.data() + run.size() - size);
      from = dirty_.erase(from);
    }
    file_->Write(uint64_t(first) * size, run.data(), run.size());
  }
}

AppendedPagesSum Pager::SumAppended() {
  const size_t size = format_->page_size;
  AppendedPagesSum sum;
  PageBuffer buf(size * kRunLimit);
  auto d = dirty_.lower_bound(original_page_count_);
  for (uint32_t n = original_page_count_; n < page_count_;) {
    if (d != dirty_.end() && d->first == n) {
      std::memcpy(buf.data(), d->second->data(), size);
      Encode(n, buf.data());
      sum.Add(buf.data(), size);
      ++d, ++n;
      continue;
    }
    // Written early: the file has them, up to the next page in memory.
    const uint32_t end = d != dirty_.end() ? d->first : page_count_;
    const uint32_t count = std::min<uint32_t>(end - n, kRunLimit);
    if (file_->Read(uint64_t(n) * size, buf.data(), size * count) != size * count)
      ThrowCorrupt("page " + std::to_string(n) + " is truncated");
    for (uint32_t i = 0; i < count; ++i) sum.Add(buf.data() + i * size, size);
    n += count;
  }
  return sum;
}

void Pager::CutGrowth() noexcept {
  if (!grown_) return;
  try {
    file_->Truncate(uint64_t(original_page_count_) * format_->page_size);
    file_->Sync();
    journal_->Finish();
  } catch (...) {
    // The journal stays: whoever writes next cuts the file back.
  }
  grown_ = false;
}

void Pager::Commit() {
  if (!in_transaction_) Throw(ErrorKind::kInvalidArgument, "no transaction is open");
  // A changed header (a new password) is what this pager goes on with once
  // the change is in the file.
  std::optional<Header> header;
  Exclusion readers_out;  // from the first page written to the end, rollback included
  const bool writes = !dirty_.empty() || grown_;
  try {
    if (auto page0 = dirty_.find(0); page0 != dirty_.end())
      header = DecodeHeader(page0->second->data(), page0->second->size());
    if (writes) {
      // The pages the file had are journaled; those past its end only summed
      // (a rollback cuts them off).
      std::vector<JournalPage> originals;
      for (auto d = dirty_.begin(); d != dirty_.end() && d->first < original_page_count_; ++d) {
        PageBuffer current = *d->second;
        Encode(d->first, current.data());
        originals.push_back({d->first, ReadRawPage(d->first), std::move(current)});
      }
      journal_->Write(format_->page_size, uint64_t(original_page_count_) * format_->page_size,
                      uint64_t(page_count_) * format_->page_size, originals, SumAppended(),
                      file_->Info().permissions);
      // A scan of our own between two rows lets go of its share meanwhile,
      // or we would wait for ourselves.
      reader_lock_.reset();
      readers_out = ExcludeReaders();
      PageBuffer out(format_->page_size);
      for (const auto& [n, page] : dirty_) {
        std::memcpy(out.data(), page->data(), out.size());
        Encode(n, out.data());
        file_->Write(uint64_t(n) * format_->page_size, out.data(), out.size());
      }
      file_->Sync();
      grown_ = false;  // the new pages are the file's now
    }
  } catch (...) {
    // The file may hold part of the transaction, or all of it, or bytes of
    // neither where a write failed; our own journal puts back every page it
    // saved, whatever is there now. If even that fails, the next open does
    // it, or keeps the whole transaction if it reached the disk.
    try {
      if (readers_out) {
        journal_->Undo(*file_);
      } else if (grown_) {
        // No page the file had was written (readers are shut out only for
        // that): only those past its end are to go.
        CutGrowth();
      } else {
        // No page was written: the journal has nothing to undo.
        journal_->Finish();
      }
    } catch (...) {
    }
    // Handled here, or left in the journal for the next writer.
    grown_ = false;
    readers_out = {};
    Rollback();
    throw;
  }
  // The commit point: every page is in the file, durably. The change stands
  // whatever fails from here on; a journal left behind holds the pages the
  // file now holds, and whoever finds it drops it rather than applying it.
  std::optional<Error> late;
  if (writes) {
    try {
      journal_->Finish();
    } catch (const Error& e) {
      late = e;
    } catch (const std::exception& e) {
      late = Error(ErrorKind::kIOError, e.what());
    }
    try {
      stamp_ = late ? 0 : file_->ChangeStamp();  // our own writes leave the cache valid
    } catch (const Error&) {
      stamp_ = 0;
    }
  }
  readers_out = {};
  for (auto& [n, page] : dirty_) cache_[n] = page;
  if (cache_.size() > kCacheLimit) cache_.clear();
  if (header) header_ = std::move(*header);
  EndTransaction();
  if (writes) CheckStillNamed(late);
  if (late) {
    late->set_committed();
    throw *late;
  }
}

void Pager::CheckStillNamed(std::optional<Error>& late) {
  std::unique_ptr<File> named;
  FileInfo ours, found;
  try {
    try {
      named = env_->OpenFile(path_, OpenMode::kReadOnly);
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::kFileNotFound && e.cause() != Cause::kNotRegularFile) throw;
    }
    ours = file_->Info();
    if (named) found = named->Info();
  } catch (const Error& e) {
    // Where the name leads cannot be told: the change is in the file we
    // wrote, as far as anyone knows, and stands.
    if (!late) late = e;
    return;
  }
  if (named && found.device == ours.device && found.inode == ours.inode) return;
  Throw(ErrorKind::kIOError, path_ + " was removed or replaced while it was being written: the change is in no file "
                             "of that name",
        Cause::kNotFound);
}

void Pager::Close() {
  if (in_transaction_) Throw(ErrorKind::kInvalidArgument, "a transaction is open");
  if (!journal_) return;
  // Under the writer lock: another writer may be using the name for its own
  // journal, and then it is not ours to remove.
  try {
    Locks().Lock(FileLocks::kWriter, true);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::kBusy) return;
    throw;
  }
  writer_locked_ = true;
  try {
    journal_->Close();
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::kFileNotFound) {  // gone already is as good
      UnlockWriter();
      throw;
    }
  }
  UnlockWriter();
}

void Pager::Rollback() {
  CutGrowth();
  page_count_ = original_page_count_;
  // A commit that failed at its very end may still have reached the file.
  try {
    page_count_ = uint32_t(file_->Size() / format_->page_size);
  } catch (const Error&) {
  }
  cache_.clear();
  stamp_ = 0;
  EndTransaction();
}

void Pager::EndTransaction() {
  dirty_.clear();
  appended_dirty_ = 0;
  in_transaction_ = false;
  // A scan begun inside the transaction goes on under a share of the
  // readers' lock, taken while the writer lock still keeps writers out (so
  // nobody can have changed the file, nor hold the lock against us).
  if (read_scopes_ > 0 && !reader_lock_) {
    try {
      reader_lock_ = env_->LockReaders(path_, false);
    } catch (const Error&) {
    }
  }
  UnlockWriter();
}

}  // namespace jet
