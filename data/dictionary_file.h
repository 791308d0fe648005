// The dictionary file: everything the program knows of it, in one place. Its
// table and columns, the marker of the rows an update adds, its name and
// folder, the open every reader runs, and what an open failure is called in
// the user's words. Lookup, the update import and verdalune-dict all take it
// from here: a new column is added to the table below, and nowhere else.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "jet/types.h"
#include "modDB.h"

namespace verdalune::dictionary {

// The table of terms and its columns.
inline constexpr char kTable[] = "aromatherapy";
inline constexpr char kKey[] = "Key";    // the term, as the keyword list shows it
inline constexpr char kLink[] = "Link";  // the address of the term's page
inline constexpr char kNames[] = "Names";  // "astro" in every row an update added
inline constexpr char kMarker[] = "astro";

// The query every reader runs: the whole table, in file order.
inline constexpr char kAllTerms[] = "Select * from aromatherapy";

// The table as the program creates it. Link is long text: addresses run past
// the 255 characters of a text column (dictionaries made with Text(255)
// links read the same).
jet::TableSpec Layout();

// The file's name, in the program folder.
inline constexpr char kFileName[] = "aroma.dll";

// The dictionary's path: the program folder, the system's separator, the
// name. Nothing is added or checked, so a folder that ends in a separator
// gives two in a row.
std::string PathIn(const std::string& program_folder);

// Opens the dictionary at `path` (with the dictionary password, modDB's
// setting) and a record set over the whole table, as every reader does.
// Either step may throw; what was opened stays in the arguments.
void Open(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset,
          const std::string& path);

// Why the dictionary cannot be used, decided by what the engine threw (its
// kind and the system's cause, never its words).
enum class Problem {
  kNone,
  kMissing,         // no such file
  kNotReadable,     // this user may not read it
  kReadFailed,      // the system failed to read it (a folder in its place, a failing disk)
  kWrongPassword,   // protected with another password
  kDamaged,         // damaged, or not an Access file
  kUnsupported,     // an Access file in a format the engine cannot read
  kNoTable,         // an Access file without the table of terms, or its Key or Link
  kBusy,            // another program is writing it
  kInTheWay,        // something not the program's own stands where the journal goes
  kDiskFull,
  kReadOnly,        // readable but not writable
  kFolderReadOnly,  // the file is writable, its folder (where the journal goes) is not
  kWriteFailed,     // any other failing write
  kUnknown,         // a failure that is not the engine's
};

// The problem an open (or a read right after it) of the dictionary ran into.
// For an open for writing the caller tells the read-only cases apart itself.
Problem ProblemOf(const std::exception& error);
Problem ProblemOf(const std::exception_ptr& error);

// The problem in words, to follow a colon ("there is no such file").
std::string Describe(Problem problem);

// What the user is told when the dictionary at `shown_path` cannot be read
// ("The dictionary "…" cannot be read: there is no such file."), or, while
// another program is writing it, that it is busy.
std::string CannotReadText(Problem problem, const std::string& shown_path);

}  // namespace verdalune::dictionary
