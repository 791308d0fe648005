#include "update_import.h"

#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "jet/error.h"
#include "link_index.h"
#include "modDB.h"

namespace verdalune {
namespace {

constexpr char kQuery[] = "Select * from aromatherapy";
constexpr char kMarker[] = "astro";
constexpr size_t kNoColumn = size_t(-1);

// What a failing write of the local dictionary means to the user, by the
// cause the system reported (its words follow the user's language).
LocalProblem WriteProblem(const std::exception& e) {
  const auto* error = dynamic_cast<const jet::Error*>(&e);
  if (!error) return LocalProblem::kWriteFailed;
  if (error->kind() == jet::ErrorKind::kBusy) return LocalProblem::kLocked;
  switch (error->cause()) {
    case jet::Cause::kNoSpace: return LocalProblem::kDiskFull;
    // The dictionary is open for writing by now: what is refused is the
    // journal, a new file beside it in its folder.
    case jet::Cause::kPermission:
    case jet::Cause::kReadOnlyFileSystem: return LocalProblem::kFolderReadOnly;
    case jet::Cause::kStrayFile: return LocalProblem::kInTheWay;
    default: return LocalProblem::kWriteFailed;
  }
}

// Opens the local dictionary for writing, or says why it cannot be.
LocalProblem OpenForWriting(std::shared_ptr<modDB::Connection>& connection, const std::string& path,
                            std::string* detail) {
  try {
    modDB::OpenConnection(connection, path, modDB::adModeReadWrite);
    return LocalProblem::kNone;
  } catch (const jet::Error& e) {
    *detail = e.what();
    switch (e.kind()) {
      case jet::ErrorKind::kNotFound:
        return LocalProblem::kMissing;
      case jet::ErrorKind::kBusy:
        return LocalProblem::kLocked;
      case jet::ErrorKind::kWrongPassword:
      case jet::ErrorKind::kCorruption:
      case jet::ErrorKind::kNotSupported:
        return LocalProblem::kNotADictionary;
      case jet::ErrorKind::kIOError:
        if (e.cause() == jet::Cause::kStrayFile) return LocalProblem::kInTheWay;
        break;
      default:
        return LocalProblem::kWriteFailed;
    }
  } catch (const std::exception& e) {
    *detail = e.what();
    return LocalProblem::kWriteFailed;
  }
  // It would not open for writing: is it there to read at all?
  try {
    std::shared_ptr<modDB::Connection> reader;
    modDB::OpenConnection(reader, path, modDB::adModeRead);
    return LocalProblem::kReadOnly;
  } catch (const std::exception&) {
    return LocalProblem::kWriteFailed;
  }
}

size_t FieldIndexOrNone(const modDB::Recordset& recordset, std::string_view name) {
  try {
    return recordset.FieldIndex(name);
  } catch (const std::exception&) {
    return kNoColumn;
  }
}

std::optional<std::string> Copy(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

std::string DescribeProblem(LocalProblem problem) {
  switch (problem) {
    case LocalProblem::kNone: return "";
    case LocalProblem::kMissing: return "the dictionary file cannot be found";
    case LocalProblem::kNotADictionary: return "the dictionary file cannot be opened as a dictionary";
    case LocalProblem::kReadOnly: return "the dictionary file is read-only";
    case LocalProblem::kFolderReadOnly: return "the folder that holds the dictionary is read-only";
    case LocalProblem::kInTheWay: return "a file beside the dictionary, where its journal goes, is in the way";
    case LocalProblem::kLocked: return "the dictionary is in use by another program";
    case LocalProblem::kDiskFull: return "the disk is full";
    case LocalProblem::kWriteFailed: return "the dictionary file cannot be written";
  }
  return "";
}

ImportReport ImportUpdate(const std::string& update_path, const std::string& local_path) {
  ImportReport report;
  auto unusable = [&](LocalProblem problem, std::string detail) {
    report.status = ImportStatus::kLocalUnusable;
    report.problem = problem;
    report.detail = std::move(detail);
    report.appended = 0;
    report.appended_records.clear();
    return report;
  };

  // The update file, read whole before anything is written. One that cannot
  // be read has nothing to give.
  std::shared_ptr<modDB::Connection> update_connection;
  std::shared_ptr<modDB::Recordset> update;
  size_t key = 0, link = 0, names = kNoColumn;
  try {
    modDB::OpenConnection(update_connection, update_path, modDB::adModeRead);
    modDB::OpenRecordset(update, update_connection, kQuery);
    report.update_records = size_t(update->RecordCount());
    if (report.update_records == 0) return report;
    key = update->FieldIndex("Key");
    link = update->FieldIndex("Link");
    // A file without the marker's column passes the marker test.
    names = FieldIndexOrNone(*update, "Names");
    update->MoveFirst();
    update->FieldView(key);  // reads the whole column
    update->FieldView(link);
    if (names != kNoColumn) update->FieldView(names);
  } catch (const std::exception&) {
    report.update_records = 0;
    return report;
  }

  // The local dictionary, open for writing, its writer lock taken and then
  // its Links read: no other writer can add a Link in between.
  std::shared_ptr<modDB::Connection> connection;
  std::string detail;
  if (LocalProblem problem = OpenForWriting(connection, local_path, &detail); problem != LocalProblem::kNone)
    return unusable(problem, detail);
  try {
    connection->BeginTrans();
  } catch (const std::exception& e) {
    return unusable(WriteProblem(e), e.what());
  }
  std::shared_ptr<modDB::Recordset> local;
  LinkIndex seen;
  bool local_has_names = false;
  try {
    modDB::OpenRecordset(local, connection, kQuery);
    const size_t local_link = local->FieldIndex("Link");
    local->FieldIndex("Key");
    local_has_names = FieldIndexOrNone(*local, "Names") != kNoColumn;
    const size_t local_records = size_t(local->RecordCount());
    seen = LinkIndex(local_records + report.update_records);
    if (local_records > 0) {
      local->MoveFirst();
      for (size_t j = 0; j < local_records; ++j) {
        seen.Add(local->FieldView(local_link));
        local->MoveNext();
      }
    }
  } catch (const std::exception& e) {
    try {
      connection->RollbackTrans();
    } catch (const std::exception&) {
    }
    return unusable(LocalProblem::kNotADictionary, e.what());
  }
  try {
    update->MoveFirst();
    for (size_t i = 0; i < report.update_records; ++i, update->MoveNext()) {
      if (names != kNoColumn) {
        const std::optional<std::string_view> marker = update->FieldView(names);
        if (!marker || *marker != kMarker) {
          report.status = ImportStatus::kWrongFile;
          report.wrong_record = i + 1;
          break;
        }
      }
      const std::optional<std::string_view> new_link = update->FieldView(link);
      if (!seen.InsertIfNew(new_link)) {
        ++report.known;
        continue;
      }
      try {
        local->AddNew();
        if (local_has_names) local->SetField("Names", kMarker);
        local->SetField("Key", Copy(update->FieldView(key)));
        local->SetField("Link", Copy(new_link));
        local->Update();
      } catch (const std::exception&) {
        local->CancelUpdate();
        // A refused row leaves the transaction as it was; a failing disk
        // ends it.
        if (!connection->InTransaction()) throw;
        seen.Remove(new_link);
        ++report.skipped;
        continue;
      }
      report.appended_records.push_back(i);
    }
    connection->CommitTrans();
  } catch (const jet::Error& e) {
    // The commit point was passed: the rows are stored, only tidying up after
    // it failed.
    if (!e.committed()) {
      try {
        if (connection->InTransaction()) connection->RollbackTrans();
      } catch (const std::exception&) {
      }
      return unusable(WriteProblem(e), e.what());
    }
  } catch (const std::exception& e) {
    try {
      if (connection->InTransaction()) connection->RollbackTrans();
    } catch (const std::exception&) {
    }
    return unusable(WriteProblem(e), e.what());
  }
  report.appended = report.appended_records.size();
  if (report.status != ImportStatus::kWrongFile) report.status = ImportStatus::kUpdated;
  return report;
}

}  // namespace verdalune
