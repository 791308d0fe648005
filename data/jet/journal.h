// The rollback journal: how a change to a database file is made atomic and
// durable.
//
// A commit saves the original bytes of every page it will overwrite to
// "<db>-journal" and makes that durable (WriteJournal), writes the new pages
// to the database and syncs it, then deletes the journal (RemoveJournal).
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
  std::vector<uint8_t> original;  // exactly page_size bytes as on disk
  std::vector<uint8_t> current;   // what the commit writes there, as stored
};

// "<db_path>-journal".
std::string JournalPath(const std::string& db_path);

// Writes the journal of a commit and makes it durable, file and directory
// entry both, before returning. `original_db_size` is the database's size
// before the commit and `new_db_size` after it; pages at or past the original
// size need no journaling, since rollback truncates the file back to it. Throws kInvalidArgument when a page
// has the wrong size or lies past `original_db_size`, kIOError when a journal
// is already present (it must be rolled back first: its pages are the only
// copy of what the file held) or when writing fails. After a failed write a
// partial journal may be left behind; RollbackJournal discards it.
void WriteJournal(Env& env, const std::string& db_path, uint32_t page_size, uint64_t original_db_size,
                  uint64_t new_db_size, const std::vector<JournalPage>& pages);

// Undoes an interrupted commit. With no journal, returns false. With a
// complete journal, writes its pages back, truncates the database to its
// original size, syncs it, then deletes the journal durably; returns true.
// A torn or damaged journal was never fully written, so the database was not
// touched: it is deleted durably and false returned. A complete journal that
// does not match the file (its pages hold neither what the commit found nor
// what it wrote) is renamed "<journal>.stale-<n>", durably, and false
// returned with a message for the user in `*warning`. Safe to repeat after a
// crash at any point inside it. Throws kIOError, kNotFound when the database
// itself is gone, or kNotSupported for a journal of a newer format (left in
// place).
bool RollbackJournal(Env& env, const std::string& db_path, std::string* warning = nullptr);

// Ends a commit whose pages are written and synced: deletes the journal and
// syncs the directory, after which the commit survives a crash. Throws kIOError.
void RemoveJournal(Env& env, const std::string& db_path);

}  // namespace jet
