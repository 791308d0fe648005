/*
 * Builds the dictionary's table layout and path, opens it for reading, and turns a failure into a
 * sentence for the user. A caller passes the path to Open, hands whatever that throws to
 * ProblemOf, and gives the resulting Problem to CannotReadText, which takes its wording from
 * Describe. The functions keep no state between calls; the connection and record set belong to the
 * caller.
 */
#include "dictionary_file.h"

#include <string_view>

#include "jet/error.h"

namespace verdalune::dictionary {

// The query spells the table name out a second time, so renaming kTable alone stops the build here
// instead of failing when the query runs.
static_assert(std::string_view(kAllTerms).ends_with(kTable), "the query reads the table of terms");

jet::TableSpec Layout() {
  return {kTable,
          {{kKey, jet::ColumnType::kText, 255}, {kLink, jet::ColumnType::kMemo}, {kNames, jet::ColumnType::kText, 50}},
          {}};
}

std::string PathIn(const std::string& program_folder) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
#else
  constexpr char kSeparator = '/';
#endif
  return program_folder + kSeparator + kFileName;
}

void Open(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset,
          const std::string& path) {
  // The connection comes first because the record set is opened on it; if this throws, the second
  // step does not run.
  modDB::OpenConnection(connection, path);
  modDB::OpenRecordset(recordset, connection, kAllTerms);
}

// Never returns kNone, kReadOnly, kFolderReadOnly or kWriteFailed. An I/O error whose cause is
// kNoSpace, for example, becomes kDiskFull.
Problem ProblemOf(const std::exception& error) {
  // The pointer form of the cast gives null for an exception of another type, where a reference
  // cast would throw.
  const auto* e = dynamic_cast<const jet::Error*>(&error);
  if (!e) return Problem::kUnknown;
  switch (e->kind()) {
    case jet::ErrorKind::kBusy: return Problem::kBusy;
    case jet::ErrorKind::kFileNotFound: return Problem::kMissing;
    case jet::ErrorKind::kTableNotFound: return Problem::kNoTable;
    case jet::ErrorKind::kWrongPassword: return Problem::kWrongPassword;
    case jet::ErrorKind::kCorruption: return Problem::kDamaged;
    case jet::ErrorKind::kNotSupported: return Problem::kUnsupported;
    case jet::ErrorKind::kInvalidArgument: return Problem::kUnknown;
    case jet::ErrorKind::kIOError:
      // Only this kind needs the system's cause to tell its problems apart.
      switch (e->cause()) {
        // A file that is gone by the time it is opened, or a folder of its
        // path that is.
        case jet::Cause::kNotFound: return Problem::kMissing;
        case jet::Cause::kPermission: return Problem::kNotReadable;
        case jet::Cause::kStrayFile: return Problem::kInTheWay;
        case jet::Cause::kNoSpace: return Problem::kDiskFull;
        default: return Problem::kReadFailed;
      }
  }
  return Problem::kUnknown;
}

Problem ProblemOf(const std::exception_ptr& error) {
  try {
    // The pointer must hold an exception: rethrowing a null one is undefined.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Caught by reference, so the cast in the other overload still sees the derived type.
    return ProblemOf(e);
  } catch (...) {
  }
  // Reached when what was thrown does not derive from std::exception.
  return Problem::kUnknown;
}

std::string Describe(Problem problem) {
  switch (problem) {
    case Problem::kNone: return "";
    case Problem::kMissing: return "there is no such file";
    case Problem::kNotReadable: return "you have no permission to read it";
    case Problem::kReadFailed: return "reading it failed";
    case Problem::kWrongPassword: return "it is protected with another password";
    case Problem::kDamaged: return "it is damaged, or it is not a dictionary";
    case Problem::kUnsupported: return "it is in a format this program cannot read";
    case Problem::kNoTable: return "it holds no table of terms (" + std::string(kTable) + "), so it is not a dictionary";
    case Problem::kBusy: return "the dictionary is in use by another program";
    case Problem::kInTheWay: return "a file beside the dictionary, where its journal goes, is in the way";
    case Problem::kDiskFull: return "the disk is full";
    case Problem::kReadOnly: return "the dictionary file is read-only";
    case Problem::kFolderReadOnly: return "the folder that holds the dictionary is read-only";
    case Problem::kWriteFailed: return "the dictionary file cannot be written";
    case Problem::kUnknown: return "it cannot be read";
  }
  return "";
}

std::string CannotReadText(Problem problem, const std::string& shown_path) {
  // Busy passes with time, so this text suggests a retry and leaves out the path.
  if (problem == Problem::kBusy) return "The dictionary is busy, try again.";
  return "The dictionary \"" + shown_path + "\" cannot be read: " + Describe(problem) + ".";
}

}  // namespace verdalune::dictionary
