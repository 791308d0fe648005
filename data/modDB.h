// The dictionary's data layer: a connection to an Access database file and a
// record set over a query on it, after the ADO objects the program was first
// written against.
//
// Every handler that needs the dictionary opens its own connection and record
// set, reads the columns it asks for (each one whole, at its first field: see
// Recordset) and lets both go when it ends. Every failure (file missing, wrong
// password, not an Access file, unknown query) is thrown as a
// std::runtime_error (a jet::Error where the engine raised it).
//
// Threads: a connection, with the record sets opened on it, is used by one
// thread at a time, as the jet::Database it holds is; connections of their
// own may work on several threads at once. DatabasePassword and DatabaseEnv
// are set before any connection opens, not while one does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {
class Database;
class Env;
class Table;
}

namespace modDB {

// The database password every dictionary and update file is protected with.
// Defaults to the build-time setting; tests may change it.
std::string& DatabasePassword();

// The file system connections reach their files through: nullptr (the
// default) is the real one; tests put in one that fails on purpose.
jet::Env*& DatabaseEnv();

// How a connection opens its file (ADO's ConnectModeEnum, the values used).
enum ConnectMode {
  adModeUnknown = 0,    // for writing where the file allows it, else for reading
  adModeRead = 1,       // for reading only: the file is never written nor locked for writing, and
                        // one that a writer is committing to or left half written is refused
  adModeReadWrite = 3,  // for writing, or not at all
};

class Connection {
 public:
  std::string ConnectionString;
  int CursorLocation = 2;
  int Mode = adModeUnknown;  // set before Open

  // Parses ConnectionString (keys ignoring case: DRIVER must name the Access
  // driver, PWD is the password, DBQ the file; a value may be in braces, a
  // '}' in it doubled) and opens the file as Mode says. A file that cannot be opened throws, and the connection stays
  // closed. On an open connection it closes the file first.
  void Open();
  bool IsOpen() const { return db_ != nullptr; }
  jet::Database& database();

  // A transaction over everything appended through this connection's record
  // sets. BeginTrans takes the file's writer lock (throws kBusy when another
  // program holds it) and returns the nesting level, 1: transactions do not
  // nest. Until CommitTrans the file is as it was, for every other reader and
  // after a crash. CommitTrans stores every row at once or none of them: when
  // it throws, nothing was stored, unless the jet::Error says committed().
  // RollbackTrans forgets every row appended since BeginTrans; record sets
  // that appended them still list them and are to be opened again.
  long BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  // Whether a transaction is open. A write that fails half way (a disk that
  // fails, not a row the table refuses) ends it, with nothing of it stored.
  bool InTransaction() const;

 private:
  std::string path_;
  std::shared_ptr<jet::Database> db_;
  friend class Recordset;
};

// A client-side record set over one table. RecordCount is exact from the
// start, and each column is read from the file, for every row at once, the
// first time a field of it is asked for: most handlers read Key alone, so the
// other columns are never decoded, nor their long values read.
//
// The record set shows the rows the table held at Open, in file order,
// followed by the rows it appended itself, whenever a column is read; rows
// appended since through another handle are not part of it.
//
// A column that cannot be read whole (a damaged file) throws from the Field
// call that needed it and stays unread: the next call tries again, and no value
// of a partly read column is ever returned. Everything else, the current row
// included, is as before that call. Open checks the table's definition only,
// so for a damaged file whose definition miscounts its rows RecordCount is
// wrong until the first field is read, which throws.
class Recordset {
 public:
  // Runs `source` ("Select * from <table>", keywords and table name ignoring
  // case; any other query throws) on an open connection.
  void Open(const std::string& source, const std::shared_ptr<Connection>& connection,
            int cursor_type, int lock_type, int options);
  bool IsOpen() const { return open_; }

  long RecordCount() const;
  void MoveFirst();
  void MoveNext();
  bool EOF_() const { return !open_ || position_ >= RowCount(); }

  // The current row's field, by name ignoring case, as text; std::nullopt for
  // Null. Throws when there is no current row or no such field.
  std::optional<std::string> Field(std::string_view name) const;
  // The same without a copy. The text lasts until the record set is changed
  // (Open, AddNew, SetField, Update) or destroyed.
  std::optional<std::string_view> FieldView(std::string_view name) const;
  // A field's place, looked up by name once, and the current row's field at
  // that place: for reading one field of every row, as a kept ADO Field
  // object is read. Throw as the by-name forms do.
  size_t FieldIndex(std::string_view name) const;
  std::optional<std::string_view> FieldView(size_t index) const;

  // One field's values for the rows the table held at Open, as FieldView
  // reads them. The texts lie end to end in one string: a string each would
  // cost an allocation per row.
  struct ColumnValues {
    std::string text;
    std::vector<size_t> ends;  // row r's text is text[ends[r - 1] (0 for the first), ends[r])
    std::vector<bool> nulls;
    std::string_view Text(size_t row) const {
      const size_t start = row == 0 ? 0 : ends[row - 1];
      return std::string_view(text).substr(start, ends[row] - start);
    }
  };
  // The field at `index` of those rows, all at once (read from the file on
  // first use, as by FieldView), for a walk over one field of every row. The
  // rows this record set appended follow them in the record set, and are not
  // part of it. Throws as FieldView does.
  const ColumnValues& Column(size_t index) const;
  // The same, handed over: the record set reads the field from the file
  // again should it be asked for it later.
  ColumnValues TakeColumn(size_t index);
  // Moves `rows` rows on from the current row (ADO's Move), to the end of
  // the record set at most.
  void Move(long rows);

  // Appending: AddNew starts a new row (all fields Null), SetField fills it,
  // Update stores it in the database (committed at once, or with the
  // connection's transaction when one is open) and makes it the current row,
  // at the end of the record set. A row the table refuses (a text longer than
  // its column, a key an index refuses) throws from Update and changes
  // nothing, an open transaction included; the row stays pending until
  // CancelUpdate drops it or AddNew starts another. A row committed at once
  // whose commit fails only after its commit point is stored and listed,
  // and the jet::Error thrown says committed().
  void AddNew();
  void SetField(std::string_view name, std::optional<std::string> value);
  void Update();
  void CancelUpdate();

 private:
  using Values = std::vector<std::optional<std::string>>;

  size_t ColumnIndex(std::string_view name) const;
  size_t RowCount() const { return opened_rows_ + added_.size(); }

  bool open_ = false;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<jet::Table> table_;
  std::vector<std::string> names_;
  size_t opened_rows_ = 0;  // the rows the table held at Open
  mutable std::vector<ColumnValues> columns_;
  mutable std::vector<bool> loaded_;  // which of columns_ have been read
  std::vector<Values> added_;  // rows appended through this record set, whole
  size_t position_ = 0;
  bool adding_ = false;
  Values new_row_;
};

// Builds the connection text for `path` and opens it with `mode`.
// `connection` is replaced by the new object before it is opened.
void OpenConnection(std::shared_ptr<Connection>& connection, const std::string& path, int mode = adModeUnknown);
// Opens a record set for `query` on `connection`; `recordset` holds the new
// (closed) object even when the open fails.
void OpenRecordset(std::shared_ptr<Recordset>& recordset, const std::shared_ptr<Connection>& connection,
                   const std::string& query);

// The connection text OpenConnection gives a path, exactly: a password that
// holds one of []{}(),;?*=! or @, or spaces at either end, goes in braces.
std::string ConnectionText(const std::string& path);

}  // namespace modDB
