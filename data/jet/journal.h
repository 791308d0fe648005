// The rollback journal: how a change to a database file is made atomic and
// durable.
//
// A commit saves the original bytes of every page it will overwrite to
// "<db>-journal" and makes that durable (WriteJournal), writes the new pages
// to the database and syncs it, then marks the journal inactive
// (FinishJournal). The journal file is kept for the next commit: rewriting
// it in place needs no sync of the directory.
// Whoever next opens the database for writing calls RollbackJournal: a
// complete journal means a commit was interrupted somewhere after the journal
// was safe, so its pages are put back; an incomplete one means the crash came
// before the database was touched, so it is simply discarded. Either way the
// file is the old image or the new one, never a mix.
//
// Every record carries a checksum, so a journal torn by a crash is told from
// a complete one. A complete journal must also prove it belongs to the file
// before anything is written back: a journal beside some other copy of the
// file (a restored backup, say) is set aside under another name, never applied. Pages are journaled as stored (encoded or not); the journal
// never looks inside them.
//
// Caller's contract: only the holder of the database's writer lock calls these.
#pragma once

#include <cstdint>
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

// Writes the journal of a commit and makes it durable, file and directory
// entry both, before returning. `original_db_size` is the database's size
// before the commit and `new_db_size` after it; pages at or past the original
// size have no original (rollback truncates the file back to it), and
// `pages` lists every page the commit writes, the appended ones in order. Throws kInvalidArgument when a page
// has the wrong size or the appended pages do not make up `new_db_size`,
// kIOError when an active journal is present (it must be rolled back first:
// its pages are the only copy of what the file held) or when writing fails. After a failed write a
// partial journal may be left behind; RollbackJournal discards it.
void WriteJournal(Env& env, const std::string& db_path, uint32_t page_size, uint64_t original_db_size,
                  uint64_t new_db_size, const std::vector<JournalPage>& pages);

// Undoes an interrupted commit. With no active journal, returns false. When
// the database already holds everything the commit wrote, syncs it, deletes
// the journal durably and returns false: the commit stands (unless
// `undo_finished`, for a writer undoing its own failed commit). With a complete
// journal otherwise, writes its pages back, truncates the database to its
// original size, syncs it, then deletes the journal durably; returns true.
// A torn or damaged journal was never fully written, so the database was not
// touched: it is deleted durably and false returned. A complete journal that
// does not match the file (its pages hold neither what the commit found nor
// what it wrote) is renamed "<journal>.stale-<n>", durably, and false
// returned with a message for the user in `*warning`. Safe to repeat after a
// crash at any point inside it. Throws kIOError, kNotFound when the database
// itself is gone, or kNotSupported for a journal of a newer format (left in
// place).
bool RollbackJournal(Env& env, const std::string& db_path, std::string* warning = nullptr,
                     bool undo_finished = false);

// Ends a commit whose pages are written and synced: marks the journal
// inactive in place. Needs no sync: a journal that survives a crash beside a
// file holding all of its commit is dropped, not applied. Throws kIOError.
void FinishJournal(Env& env, const std::string& db_path);

// Whether a journal beside `db_path` may hold an interrupted commit, which
// RollbackJournal must see to before the file is read.
bool JournalIsActive(Env& env, const std::string& db_path);

}  // namespace jet
