// The rollback journal: how a change to a database file is made atomic and
// durable.
//
// A commit saves the original bytes of every page it will overwrite to
// "<db>-journal" and makes that durable (Journal::Write), writes the new
// pages to the database and syncs it, then empties the journal
// (Journal::Finish): nothing of the change, nor of what it replaced, stays
// beside the file. A writer makes its journal file itself, with the
// database's permissions, and keeps it open and empty between commits, so a
// commit needs no sync of the directory; it removes the file when it ends.
// The name comes from the database's real path, so every path to the file
// finds the same journal.
// A transaction too large to hold in memory first notes the database's size
// (Journal::WriteGrowth) and only then writes the pages it adds past the
// end, before its commit; recovery of such a note cuts them off.
// Whoever next opens the database for writing calls RollbackJournal: a
// complete journal means a commit was interrupted somewhere after the journal
// was safe, so its pages are put back; an incomplete one means the crash came
// before the database was touched, so it is simply discarded. Either way the
// file is the old image or the new one, never a mix. A reader that finds
// such a journal while it holds its share of the readers' lock (no page is
// being written then) and cannot roll it back reads the pages it saved
// instead (ReadRolledBack). Only a journal of the file's owner, of the user
// running, or of the superuser is ever applied: in a folder others may
// write to, anyone could put a file there.
//
// Every record carries a checksum, so a journal torn by a crash is told from
// a complete one. A complete journal must also prove it belongs to the file
// before anything is written back: a journal beside some other copy of the
// file (a restored backup, say) is set aside under another name, never applied. Pages are journaled as stored (encoded or not); the journal
// never looks inside them.
//
// Caller's contract: only the holder of the database's writer lock calls
// these, but for InspectJournal and ReadRolledBack. The journal is never opened through a symbolic link, nor read
// unless it is a regular file: anything else there is refused with a clear
// error, Cause::kStrayFile, and nothing is written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/env.h"

namespace jet {

struct JournalPage {
  uint32_t number;                // page number in the database
  std::vector<uint8_t> original;  // page_size bytes as on disk; empty for a page the commit appends
  std::vector<uint8_t> current;   // what the commit writes there, as stored
};

// "<db_path>-journal".
std::string JournalPath(const std::string& db_path);

// The checksum a journal keeps of the pages its commit appends, fed with
// each of them in order, as stored: for a commit that wrote them to the file
// as it went.
class AppendedPagesSum {
 public:
  AppendedPagesSum();
  void Add(const uint8_t* page, size_t size);
  uint64_t sum() const { return sum_; }

 private:
  uint64_t sum_;
};

// One writer's journal. `db_path` is the database's real path.
class Journal {
 public:
  Journal(Env& env, std::string db_path);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // Leaves the file as it is: see Close.
  ~Journal();

  // Writes the journal of a commit and makes it durable, file and directory
  // entry both, before returning. `original_db_size` is the database's size
  // before the commit and `new_db_size` after it; pages at or past the
  // original size have no original (rollback truncates the file back to
  // it), and `pages` lists every page the commit writes, the appended ones
  // in order. The first write makes the file, with `permissions`, after
  // removing an empty or finished journal found there (another writer's, or
  // another user's); it is reused while it keeps its name.
  // Throws kInvalidArgument when a page has the wrong size or the appended
  // pages do not make up `new_db_size`, kIOError when an active journal is
  // present (it must be rolled back first: its pages are the only copy of
  // what the file held), when something other than a file is in its place,
  // or when writing fails. After a failed write a partial journal may be
  // left behind; RollbackJournal discards it.
  void Write(uint32_t page_size, uint64_t original_db_size, uint64_t new_db_size,
             const std::vector<JournalPage>& pages, uint32_t permissions = 0644);
  // The same for a commit whose appended pages are in the file already,
  // after WriteGrowth: `overwritten` lists only the pages below the original
  // size, and `appended` holds the checksum of the file's pages from there to
  // `new_db_size`. Until the new journal is durable the note of growth stays
  // whole, so a crash on the way still cuts the file back.
  void Write(uint32_t page_size, uint64_t original_db_size, uint64_t new_db_size,
             const std::vector<JournalPage>& overwritten, const AppendedPagesSum& appended, uint32_t permissions);
  // Notes, durably, that the database is to be cut back to
  // `original_db_size` should the transaction not commit: before a writer
  // puts pages past the file's end while the transaction is still going on.
  // Recovery of such a journal only truncates. Throws as Write.
  void WriteGrowth(uint32_t page_size, uint64_t original_db_size, uint32_t permissions);
  // Ends a commit whose pages are written and synced, or one that wrote no
  // page: empties the journal (zeros over what the commit wrote, which keep
  // its size, so the next commit's sync writes data alone and no more blocks
  // than it wrote). Needs no sync: a journal that
  // survives a crash beside a file holding all of its commit is dropped,
  // not applied.
  void Finish();
  // Undoes this writer's own commit, cut short while its pages were being
  // written: puts back every page the journal saved, whatever the file holds
  // there now (a failed write may leave anything), truncates the file to its
  // old size, syncs it and empties the journal. Returns false, having put
  // back nothing, when the journal no longer holds the commit (it was being
  // emptied: the commit stands). Throws kIOError.
  bool Undo(File& db);
  // Removes the journal file, if this writer made it, emptied it last and it
  // still has its name. The caller holds the writer lock.
  void Close();
  // Whether the journal in place is this writer's, emptied by it since its
  // last commit: then there is nothing there to roll back. The caller holds
  // the writer lock.
  bool Idle();

 private:
  void WriteJournal(uint32_t page_size, uint64_t original_db_size, uint64_t new_db_size,
                    const std::vector<JournalPage>& pages, uint64_t journaled, uint64_t tail_sum,
                    uint32_t permissions);

  Env& env_;
  std::string db_path_, path_;
  std::unique_ptr<File> file_;
  bool empty_ = false;  // file_ holds no journal
  bool growing_ = false;  // file_ holds this writer's WriteGrowth, durably
  size_t written_ = 0;  // bytes of file_ not zeroed since a commit wrote them
  std::vector<uint8_t> zeros_;  // what Finish writes over them, kept for the next
};

// Undoes an interrupted commit. With no active journal, returns false. When
// the database already holds everything the commit wrote, syncs it, deletes
// the journal durably and returns false: the commit stands. With a complete
// journal otherwise, writes its pages back, truncates the database to its
// original size, syncs it, then deletes the journal durably; returns true.
// A torn or damaged journal was never fully written, so the database was not
// touched: it is deleted durably and false returned. A complete journal that
// does not match the file (its pages hold neither what the commit found nor
// what it wrote) is renamed "<journal>.stale-<n>", durably, and false
// returned with a message for the user in `*warning`. A journal is applied
// only when it belongs to the database's owner, to the user running, or to
// the superuser: anyone's else is left as it is, with a warning, and false
// returned. A journal with nothing left to apply that this user may not
// remove stays, harmless. Safe to repeat after a crash at any point inside
// it. Throws kIOError, kFileNotFound when the database itself is gone, or
// kNotSupported for a journal of a newer format (left in place).
bool RollbackJournal(Env& env, const std::string& db_path, std::string* warning = nullptr);

// What stands where the journal of `db_path` goes.
enum class JournalStatus {
  kAbsent,    // nothing (any more: a writer that finished removed it)
  kIdle,      // a file that holds no commit: empty, or emptied
  kActive,    // may hold an interrupted commit, which RollbackJournal sees to
  kInTheWay,  // never applied: a journal of a user not trusted with the file
              // (see RollbackJournal), one this user cannot read, or a link
              // or a pipe, which no writer made
};
// Says which, with a message for the user in `*warning` for a journal in
// the way. Throws kIOError.
JournalStatus InspectJournal(Env& env, const std::string& db_path, std::string* warning = nullptr);
// InspectJournal(...) == kActive.
bool JournalIsActive(Env& env, const std::string& db_path);

// Removes a journal holding no commit (a writer killed before or after
// one leaves such a file), when this user may. The caller holds the
// writer lock, so no writer is making one.
void RemoveIdleJournal(Env& env, const std::string& db_path);

// Whether the journal in place is a writer's note of growth
// (Journal::WriteGrowth): it puts no page back, so a reader that counts the
// file's pages by it (ReadRolledBack) reads the file as last committed.
bool JournalNotesGrowth(Env& env, const std::string& db_path);

// The pages an interrupted commit overwrote, as they were before it, and
// the file's size then: what a reader that cannot put them back reads
// instead of the file's.
struct RolledBackPages {
  uint64_t size = 0;
  std::map<uint32_t, std::vector<uint8_t>> pages;  // as stored
};
// For a reader holding a share of the readers' lock, so that no page is
// being written: the old image of `db` when a journal left by an
// interrupted commit is beside it, trusted, and `db` holds part of that
// commit; nullopt when `db` may be read as it is.
std::optional<RolledBackPages> ReadRolledBack(Env& env, const std::string& db_path, File& db);

}  // namespace jet
