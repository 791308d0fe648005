#include "update_import.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary_file.h"
#include "jet/database.h"
#include "jet/error.h"
#include "link_index.h"
#include "modDB.h"

namespace verdalune {
namespace {

using dictionary::Problem;

constexpr size_t kNoColumn = size_t(-1);

// What a failing write of the local dictionary means to the user, by the
// cause the system reported (its words follow the user's language).
Problem WriteProblem(const std::exception& e) {
  const auto* error = dynamic_cast<const jet::Error*>(&e);
  if (!error) return Problem::kWriteFailed;
  if (error->kind() == jet::ErrorKind::kBusy) return Problem::kBusy;
  switch (error->cause()) {
    case jet::Cause::kNoSpace: return Problem::kDiskFull;
    // The dictionary is open for writing by now: what is refused is the
    // journal, a new file beside it in its folder.
    case jet::Cause::kPermission:
    case jet::Cause::kReadOnlyFileSystem: return Problem::kFolderReadOnly;
    case jet::Cause::kStrayFile: return Problem::kInTheWay;
    default: return Problem::kWriteFailed;
  }
}

// Opens the local dictionary for writing, or says why it cannot be.
Problem OpenForWriting(std::shared_ptr<modDB::Connection>& connection, const std::string& path,
                       std::string* detail) {
  Problem problem = Problem::kNone;
  try {
    modDB::OpenConnection(connection, path, modDB::adModeReadWrite);
    return Problem::kNone;
  } catch (const std::exception& e) {
    *detail = e.what();
    problem = dictionary::ProblemOf(e);
  }
  switch (problem) {
    case Problem::kNotReadable:
    case Problem::kReadFailed:
      break;
    case Problem::kUnknown:
      return Problem::kWriteFailed;
    default:
      return problem;
  }
  // It would not open for writing: is it there to read at all?
  try {
    std::shared_ptr<modDB::Connection> reader;
    modDB::OpenConnection(reader, path, modDB::adModeRead);
    return Problem::kReadOnly;
  } catch (const std::exception&) {
    return Problem::kWriteFailed;
  }
}

// A column the import needs; a table without it is not a dictionary.
size_t NeededColumn(const jet::Table& table, std::string_view name) {
  const int column = table.FindColumn(name);
  if (column < 0)
    jet::Throw(jet::ErrorKind::kTableNotFound,
               "table " + std::string(dictionary::kTable) + " has no column " + std::string(name));
  return size_t(column);
}

size_t ColumnOrNone(const jet::Table& table, std::string_view name) {
  const int column = table.FindColumn(name);
  return column < 0 ? kNoColumn : size_t(column);
}

bool IsText(const jet::Column& column) {
  return column.type == jet::ColumnType::kText || column.type == jet::ColumnType::kMemo;
}

// A field as the record set reads it: a text as stored, any other type as
// its text (into `scratch`); std::nullopt for Null.
std::optional<std::string_view> FieldText(const jet::Column& column, const jet::Value& value, std::string& scratch) {
  if (value.null) return std::nullopt;
  if (IsText(column)) return std::string_view(value.bytes);
  scratch = jet::ValueToText(column, value);
  return std::string_view(scratch);
}

// Only the columns in `wanted` are decoded.
std::vector<bool> Wanted(const jet::Table& table, std::initializer_list<size_t> columns) {
  std::vector<bool> wanted(table.columns().size(), false);
  for (size_t c : columns) {
    if (c != kNoColumn) wanted[c] = true;
  }
  return wanted;
}

void SetText(jet::Value& value, std::optional<std::string_view> text) {
  value.null = !text;
  if (text) {
    value.bytes.assign(text->data(), text->size());
  } else {
    value.bytes.clear();
  }
}

// The allocator keeps memory that was freed for later use; the import's (the
// pages of its transaction, a page each, and its set of Links) goes back to the
// system, where a later import would get it again.
void GiveMemoryBack() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void RollBack(modDB::Connection& connection) {
  try {
    if (connection.InTransaction()) connection.RollbackTrans();
  } catch (const std::exception&) {
  }
}

}  // namespace

// What a prepared import holds between its two steps: both files open, the
// dictionary in a transaction with its writer lock taken.
struct UpdateImport::State {
  std::shared_ptr<modDB::Connection> update_connection;
  std::shared_ptr<jet::Table> update;
  size_t key = 0, link = 0, names = kNoColumn;  // in the update table
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<jet::Table> local;
  size_t local_key = 0, local_link = 0, local_names = kNoColumn;
};

UpdateImport::UpdateImport(std::string update_path, std::string local_path)
    : update_path_(std::move(update_path)), local_path_(std::move(local_path)) {}

UpdateImport::~UpdateImport() {
  if (state_ && state_->connection) RollBack(*state_->connection);
}

ImportReport UpdateImport::Unusable(Problem problem, std::string detail) {
  if (state_ && state_->connection) RollBack(*state_->connection);
  state_.reset();
  report_.status = ImportStatus::kLocalUnusable;
  report_.problem = problem;
  report_.detail = std::move(detail);
  report_.appended = report_.known = report_.skipped = 0;
  report_.appended_records.clear();
  return report_;
}

ImportReport UpdateImport::Prepare() {
  report_ = ImportReport();
  state_ = std::make_unique<State>();
  State& s = *state_;

  // The update file, its markers read to the end before anything is written:
  // one that cannot be read has nothing to give.
  try {
    modDB::OpenConnection(s.update_connection, update_path_, modDB::adModeRead);
    s.update = s.update_connection->database().OpenTable(dictionary::kTable);
    s.key = NeededColumn(*s.update, dictionary::kKey);
    s.link = NeededColumn(*s.update, dictionary::kLink);
    // A file without the marker's column passes the marker test.
    s.names = ColumnOrNone(*s.update, dictionary::kNames);
    report_.update_records = s.update->row_count();
    if (report_.update_records > 0) {
      // Without the marker's column no field is decoded, but the rows are
      // still found and counted.
      jet::Cursor cursor = s.update->Scan(Wanted(*s.update, {s.names}));
      jet::Row row;
      std::string scratch;
      for (size_t i = 1; cursor.Next(&row); ++i) {
        if (s.names == kNoColumn || report_.wrong_record != 0) continue;
        const std::optional<std::string_view> marker = FieldText(s.update->columns()[s.names], row[s.names], scratch);
        if (!marker || *marker != dictionary::kMarker) report_.wrong_record = i;
      }
    }
  } catch (const std::exception&) {
    report_.update_records = 0;
  }
  if (report_.update_records == 0 || report_.wrong_record == 1) {
    state_.reset();
    report_.wrong_record = report_.update_records == 0 ? 0 : 1;
    report_.status = report_.wrong_record == 1 ? ImportStatus::kWrongFile : ImportStatus::kNothingToUpdate;
    return report_;
  }

  // The local dictionary, open for writing and its writer lock taken: no
  // other writer can add a Link until the import commits.
  std::string detail;
  if (Problem problem = OpenForWriting(s.connection, local_path_, &detail); problem != Problem::kNone)
    return Unusable(problem, detail);
  try {
    s.connection->BeginTrans();
  } catch (const std::exception& e) {
    return Unusable(WriteProblem(e), e.what());
  }
  try {
    s.local = s.connection->database().OpenTable(dictionary::kTable);
    s.local_link = NeededColumn(*s.local, dictionary::kLink);
    s.local_key = NeededColumn(*s.local, dictionary::kKey);
    s.local_names = ColumnOrNone(*s.local, dictionary::kNames);
  } catch (const std::exception& e) {
    return Unusable(dictionary::ProblemOf(e), e.what());
  }
  report_.status = report_.wrong_record != 0 ? ImportStatus::kWrongFile : ImportStatus::kUpdated;
  return report_;
}

ImportReport UpdateImport::Run() {
  ImportReport report = Append();
  state_.reset();
  GiveMemoryBack();
  return report;
}

ImportReport UpdateImport::Append() {
  if (!state_ || !state_->local) return report_;
  State& s = *state_;
  const std::vector<jet::Column>& update_columns = s.update->columns();
  const std::vector<jet::Column>& local_columns = s.local->columns();

  LinkIndex seen(size_t(s.local->row_count()) + report_.update_records);
  try {
    jet::Cursor cursor = s.local->Scan(Wanted(*s.local, {s.local_link}));
    jet::Row row;
    std::string scratch;
    while (cursor.Next(&row)) seen.Add(FieldText(local_columns[s.local_link], row[s.local_link], scratch));
  } catch (const std::exception& e) {
    return Unusable(dictionary::ProblemOf(e), e.what());
  }

  // The record set writes text fields only: a record with a value for a
  // local column of another type is refused.
  auto writable = [&](size_t column, bool has_value) {
    return !has_value || column == kNoColumn || IsText(local_columns[column]);
  };
  report_.status = ImportStatus::kUpdated;
  report_.wrong_record = 0;
  bool reading_update = false;
  try {
    {
      jet::Cursor cursor = s.update->Scan(Wanted(*s.update, {s.key, s.link, s.names}));
      jet::Row in;
      jet::Row out(local_columns.size());
      std::string key_scratch, link_scratch, marker_scratch;
      for (size_t i = 0;; ++i) {
        reading_update = true;
        const bool more = cursor.Next(&in);
        reading_update = false;
        if (!more) break;
        if (s.names != kNoColumn) {
          const std::optional<std::string_view> marker = FieldText(update_columns[s.names], in[s.names], marker_scratch);
          if (!marker || *marker != dictionary::kMarker) {
            report_.status = ImportStatus::kWrongFile;
            report_.wrong_record = i + 1;
            break;
          }
        }
        const std::optional<std::string_view> link = FieldText(update_columns[s.link], in[s.link], link_scratch);
        LinkIndex::Place place;
        if (link) {
          place = seen.Find(*link);
          if (place.found) {
            ++report_.known;
            continue;
          }
        }
        const std::optional<std::string_view> key = FieldText(update_columns[s.key], in[s.key], key_scratch);
        if (!writable(s.local_names, true) || !writable(s.local_key, key.has_value()) ||
            !writable(s.local_link, link.has_value())) {
          ++report_.skipped;
          continue;
        }
        if (s.local_names != kNoColumn) SetText(out[s.local_names], dictionary::kMarker);
        SetText(out[s.local_key], key);
        SetText(out[s.local_link], link);
        try {
          s.local->Append(out);
        } catch (const std::exception&) {
          // A refused row leaves the transaction as it was; a failing disk
          // ends it.
          if (!s.connection->InTransaction()) throw;
          ++report_.skipped;
          continue;
        }
        if (link) seen.Insert(place);
        report_.appended_records.push_back(i);
      }
    }  // the update file's readers' lock goes with its cursor, before the commit
    s.connection->CommitTrans();
  } catch (const jet::Error& e) {
    // The commit point was passed: the rows are stored, only tidying up after
    // it failed.
    if (!e.committed()) return reading_update ? Unreadable() : Unusable(WriteProblem(e), e.what());
  } catch (const std::exception& e) {
    return reading_update ? Unreadable() : Unusable(WriteProblem(e), e.what());
  }
  state_.reset();
  report_.appended = report_.appended_records.size();
  return report_;
}

ImportReport UpdateImport::Unreadable() {
  if (state_ && state_->connection) RollBack(*state_->connection);
  state_.reset();
  report_ = ImportReport();
  return report_;
}

ImportReport ImportUpdate(const std::string& update_path, const std::string& local_path) {
  UpdateImport import(update_path, local_path);
  import.Prepare();
  return import.Run();
}

}  // namespace verdalune
