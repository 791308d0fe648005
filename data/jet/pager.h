// Page I/O for one database file: decoding on read (RC4 for encoded files),
// a cache, and transactions that change the file atomically.
//
// Within a transaction changed pages stay in memory, up to a bound: past it,
// the pages the transaction added past the file's end go to the file as it
// goes on, once the journal notes the file's old size durably (a rollback,
// or recovery after a crash, cuts them off again; no reader follows a
// reference to them before the commit). Commit writes the original images
// of every page it is about to overwrite to the rollback journal
// (<file>-journal, named from the file's real path) and syncs it, then
// writes the pages, syncs the file and empties the journal (the empty file
// stays open for the next commit, and goes with the pager).
// A crash at any point leaves either the old file or the new one; the next
// open rolls a leftover journal back, or keeps a file it was all written to.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jet/env.h"
#include "jet/error.h"
#include "jet/format.h"
#include "jet/header.h"
#include "jet/journal.h"

namespace jet {

using PageBuffer = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const PageBuffer>;

class Pager {
 public:
  // Opens `path`. A pager rolls back a journal left by an interrupted commit
  // before reading anything, unless `never_write` (read-only pagers only):
  // then a file with a journal in use is refused, as it is. A writable
  // pager refuses a file with more than one name (kIOError).
  Pager(Env* env, const std::string& path, bool writable, bool never_write = false);
  ~Pager();

  const Format& format() const { return *format_; }
  // The header as last committed (by this pager, or as opened).
  const Header& header() const { return header_; }
  uint32_t page_size() const { return format_->page_size; }
  uint32_t page_count() const { return page_count_; }
  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }
  // Moves on each time the pager reads the file afresh because someone else
  // may have committed since it last looked (see ReadScope): whatever was
  // derived from pages before is stale then.
  uint64_t generation() const { return generation_; }
  // Set when a journal found beside the file was not its own and was set
  // aside instead of rolled back: something for the user to know.
  const std::string& warning() const { return warning_; }

  // The decoded bytes of page `n` (the changed version inside a transaction).
  // Throws kCorruption for a page past the end of the file.
  PageRef Read(uint32_t n);
  // Pages [first, first + count), decoded, into `out` (count pages long), in
  // one read where it can; for scans, which would only churn the cache.
  void ReadRun(uint32_t first, uint32_t count, uint8_t* out);

  // While a ReadScope lives, no other program overwrites pages of the file:
  // it holds the readers' lock (nested scopes share it), so everything read
  // inside one scope comes from one commit. A writer waits for the readers
  // to finish before it overwrites pages, and new readers wait behind a
  // waiting writer; no wait is longer than a few seconds, then kBusy.
  // Taking the lock, the pager checks whether the file has changed since it
  // last looked, and if so drops its cached pages and page count and moves
  // generation() on. A file changed by a writer that died mid-commit (its
  // journal left, no writer at work) is read as it was before that commit.
  class ReadScope {
   public:
    explicit ReadScope(Pager& pager);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    Pager& pager_;
  };

  // --- Transactions (writable pagers only) ---
  // Takes the writer lock, waiting a few seconds at most for another writer
  // to finish, then kBusy. Reads the file afresh when someone else has
  // committed since (as ReadScope).
  void Begin();
  bool in_transaction() const { return in_transaction_; }
  // The page to change, decoded; valid until the next Modify/Allocate/Commit.
  PageBuffer& Modify(uint32_t n);
  // A new zeroed page at the end of the file. Throws kInvalidArgument when
  // the file would grow past its version's limit (format().max_file_size).
  uint32_t Allocate();
  // Makes every change durable, or throws and leaves the file as it was before
  // Begin (the journal rolls back whatever reached the file). After a failed
  // commit the transaction is rolled back in memory. The commit point is the
  // sync of the file with every page in it: a failure after that (emptying
  // the journal) leaves the transaction committed, and the Error thrown says
  // so (committed()); a journal it leaves matches the file's new pages, so
  // whoever finds it drops it. Throws kIOError, not committed, when the file
  // no longer has its name by the end (its folder removed, another file
  // renamed over it): the change went nowhere anyone can read it.
  void Commit();
  // Forgets every change of the transaction.
  void Rollback();
  // Removes the empty journal kept between commits, as the destructor does,
  // but throws what fails (kIOError). Outside a transaction only.
  void Close();
  // The most bytes of changed pages a transaction keeps before it writes
  // those past the file's end to the file (32 MB, which leaves room for the
  // new index entries a transaction holds besides, index_tree.h, within
  // 64 MB; tests set less). Pages the file had before are kept whatever
  // their number.
  void set_transaction_memory(size_t bytes) { transaction_memory_ = bytes; }

 private:
  PageBuffer ReadRawPage(uint32_t n);
  void Decode(uint32_t n, uint8_t* page) const;
  void Encode(uint32_t n, uint8_t* page) const;
  void EndTransaction();
  // Writes the changed pages past the file's old end to the file, in runs,
  // encoded, and forgets them.
  void WriteAppended();
  // Makes room in memory, when the transaction holds too much, by writing
  // the pages it added to the file.
  void MakeRoom();
  // Cuts off the pages the transaction put past the file's old end and
  // empties the journal that noted it; on failure leaves that journal for
  // the next writer to roll back.
  void CutGrowth() noexcept;
  // The journal's checksum of the pages past the file's old end as the
  // commit leaves them: those in memory, and those written early.
  AppendedPagesSum SumAppended();
  // Throws kIOError for a file with more than one name (hard links).
  void CheckOneName();
  // Throws kIOError unless `path_` still leads to the file this pager has
  // open; what keeps it from telling goes to `late` (the commit stands).
  void CheckStillNamed(std::optional<Error>& late);

  // Drops the cache and rereads the page count when the file's change stamp
  // says it may have changed. Caller holds the readers' or the writer lock.
  void Revalidate();
  // Undoes a commit cut short, if a journal was left, keeping readers out
  // while its pages go back; `at_open`, removes one left empty too. Caller
  // holds the writer lock.
  void RollBackLeftover(bool at_open = false);

  // The readers' lock: a share of it, taken behind any waiting writer; or
  // all of it together with the pending lock, for the holder of the writer
  // lock while it overwrites pages (held until the Exclusion goes). Each
  // waits a few seconds at most.
  class Exclusion {
   public:
    Exclusion() = default;
    explicit Exclusion(FileLocks* locks) : locks_(locks) {}
    Exclusion(Exclusion&& other) noexcept : locks_(std::exchange(other.locks_, nullptr)) {}
    Exclusion& operator=(Exclusion&& other) noexcept;
    ~Exclusion() { Release(); }
    explicit operator bool() const { return locks_ != nullptr; }

   private:
    void Release() noexcept;
    FileLocks* locks_ = nullptr;
  };
  // A share of the readers' lock through reader_locks_, let go of again by
  // UnshareReaders.
  void ShareReaders();
  void UnshareReaders() noexcept;
  Exclusion ExcludeReaders();
  // The writer's own locks, through one descriptor kept open; its shares of
  // the readers' lock go through reader_locks_, another holder.
  FileLocks& Locks();
  void UnlockWriter() noexcept;

  Env* env_;
  std::string path_;
  std::string real_path_;  // the journal's name comes from it
  bool writable_;
  std::unique_ptr<Journal> journal_;  // writable pagers
  std::unique_ptr<File> file_;
  const Format* format_ = nullptr;
  Header header_;
  uint32_t page_count_ = 0;
  std::string warning_;
  // The pages of an interrupted commit's journal, read instead of the
  // file's until someone rolls it back (see Revalidate).
  std::optional<RolledBackPages> rolled_back_;
  bool cannot_write_ = false;  // a reader this user may not write through

  // Clean pages as read; dropped whole when it grows past its bound.
  std::unordered_map<uint32_t, PageRef> cache_;

  bool in_transaction_ = false;
  uint32_t original_page_count_ = 0;
  std::map<uint32_t, std::shared_ptr<PageBuffer>> dirty_;
  size_t appended_dirty_ = 0;  // of dirty_, those past original_page_count_
  bool grown_ = false;         // pages past original_page_count_ are in the file, and the journal says so
  size_t transaction_memory_ = size_t(32) << 20;
  std::unique_ptr<FileLocks> locks_;  // opened at first use
  bool writer_locked_ = false;

  int read_scopes_ = 0;
  std::unique_ptr<FileLocks> reader_locks_;  // opened read-only at first use
  bool reader_locked_ = false;  // while read_scopes_ > 0, but inside our own transaction
  uint64_t stamp_ = 0;  // the file's change stamp when last looked at; 0: unknown
  uint64_t generation_ = 0;
};

}  // namespace jet
