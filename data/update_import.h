// The update import: every record of an update file (another dictionary of
// the same kind) whose Link the local dictionary does not hold yet is appended
// to it, marked "astro". What File > Update runs, without its windows.
//
// Check first, then write: the update file is opened for reading only (it is
// never written nor locked for writing, even when it is the dictionary
// itself) and read whole, and the local dictionary is opened for writing and
// its writer lock taken, before anything is appended. All appends go into one
// transaction, committed at the end of the loop or at a record without the
// marker: a crash, kill or power cut leaves the dictionary as it was, or with
// every record up to the commit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace verdalune {

enum class ImportStatus {
  kNothingToUpdate,  // the update file is empty, or cannot be opened or read as a dictionary
  kWrongFile,        // a record's Names is not "astro": the records before it were appended
  kLocalUnusable,    // the local dictionary cannot be opened or written: nothing was added
  kUpdated,          // every record was looked at
};

// Why the local dictionary could not be used (kLocalUnusable).
enum class LocalProblem {
  kNone,
  kMissing,         // no such file
  kNotADictionary,  // not an Access file, another password, no table aromatherapy, damaged
  kReadOnly,        // readable but not writable
  kFolderReadOnly,  // the file is writable, its folder (where the journal goes) is not
  kInTheWay,        // something not this program's own stands where the journal goes
  kLocked,          // another program is writing it
  kDiskFull,
  kWriteFailed,     // any other failing read or write
};

struct ImportReport {
  ImportStatus status = ImportStatus::kNothingToUpdate;
  size_t update_records = 0;  // in the update file
  size_t appended = 0;        // stored in the dictionary
  size_t known = 0;           // records whose Link was there already
  size_t skipped = 0;         // records the dictionary refused (say, a Link longer than its column)
  size_t wrong_record = 0;    // kWrongFile: the record without the marker, counted from 1
  std::vector<size_t> appended_records;  // the stored records' places in the update file, from 0
  LocalProblem problem = LocalProblem::kNone;
  std::string detail;  // kLocalUnusable: the engine's own message
};

// Imports `update_path` into the dictionary at `local_path`. Never throws for
// what the files hold or the disk does: the report says what happened.
ImportReport ImportUpdate(const std::string& update_path, const std::string& local_path);

// The problem in words, for a message to the user ("the dictionary file is
// read-only").
std::string DescribeProblem(LocalProblem problem);

}  // namespace verdalune
