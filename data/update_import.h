// The update import: every record of an update file (another dictionary of
// the same kind) whose Link the local dictionary does not hold yet is appended
// to it, marked "astro". What File > Update runs, without its windows.
//
// Only Key, Link and Names are imported, each found by its name: any other
// column of the update file is left out, and a column of the dictionary
// besides those is Null in the rows appended.
//
// Check first, then write: the update file is opened for reading only (it is
// never written nor locked for writing, even when it is the dictionary
// itself), and its markers are read to the end, and the local dictionary is
// opened for writing and its writer lock taken, before anything is appended.
// All appends go into one transaction, committed at the end of the loop or at
// a record without the marker: a crash, kill or power cut leaves the
// dictionary as it was, or with every record up to the commit. A record of
// the update file that cannot be read on the way rolls the transaction back.
//
// The import keeps the local Links once, in one buffer (link_index.h), reads
// the update file's records as they come and keeps nothing of what it
// appended, so it holds neither table whole; it gives its memory back as it
// ends.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dictionary_file.h"

namespace verdalune {

enum class ImportStatus {
  kNothingToUpdate,  // the update file is empty, or cannot be opened or read as a dictionary
  kWrongFile,        // a record's Names is not "astro": the records before it were appended
  kLocalUnusable,    // the local dictionary cannot be opened or written: nothing was added
  kUpdated,          // every record was looked at
};

struct ImportReport {
  ImportStatus status = ImportStatus::kNothingToUpdate;
  size_t update_records = 0;  // in the update file
  size_t appended = 0;        // stored in the dictionary
  size_t known = 0;           // records whose Link was there already
  size_t skipped = 0;         // records the dictionary refused (say, a Link longer than its column)
  size_t wrong_record = 0;    // kWrongFile: the record without the marker, counted from 1
  std::vector<size_t> appended_records;  // the stored records' places in the update file, from 0
  dictionary::Problem problem = dictionary::Problem::kNone;  // kLocalUnusable: why
  std::string detail;  // kLocalUnusable: the engine's own message
};

// One import in two steps, so that what it comes to is known before the long
// part starts: Prepare reads the update file's markers and makes the
// dictionary ready for writing, Run appends. The steps may run on another
// thread than the one that made the object, one at a time. Neither throws
// for what the files hold or the disk does: the report says what happened.
class UpdateImport {
 public:
  UpdateImport(std::string update_path, std::string local_path);
  ~UpdateImport();  // an import prepared and not run leaves the dictionary as it was
  UpdateImport(const UpdateImport&) = delete;
  UpdateImport& operator=(const UpdateImport&) = delete;

  // What the import comes to as far as can be told before anything is
  // written: kNothingToUpdate, kLocalUnusable and a kWrongFile at the first
  // record are final (Run changes nothing); kUpdated, or a kWrongFile at a
  // later record, is what Run reports unless the disk or a record it reads
  // fails, or the update file changes in between.
  ImportReport Prepare();
  // Appends the new records of a prepared import and commits them. Once.
  ImportReport Run();

 private:
  struct State;
  ImportReport Append();
  // The dictionary could not be used: nothing was added.
  ImportReport Unusable(dictionary::Problem problem, std::string detail);
  // A record of the update file could not be read: nothing was added.
  ImportReport Unreadable();

  std::string update_path_, local_path_;
  std::unique_ptr<State> state_;
  ImportReport report_;
};

// Prepares and runs an import of `update_path` into the dictionary at
// `local_path`.
ImportReport ImportUpdate(const std::string& update_path, const std::string& local_path);

}  // namespace verdalune
