// Public interface of the Jet engine: Access 97 (Jet 3) and Access 2000/2003
// (Jet 4) database files.
//
//   auto db = jet::Database::Open(path, {.password = "secret"});
//   auto table = db->OpenTable("aromatherapy");
//   jet::Cursor cursor = table->Scan();
//   jet::Row row;
//   while (cursor.Next(&row)) { ... row[0].bytes ... }
//
// All failures are thrown as jet::Error (see error.h). A Database is used from
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/env.h"
#include "jet/error.h"
#include "jet/types.h"

namespace jet {

class Table;
class Cursor;
struct DatabaseState;  // the engine's internals; see database_internal.h
struct TableState;     // likewise

class Database {
 public:
  // Opens a Jet 3 or Jet 4 file. Throws kNotSupported for Access 2007+ files,
  // kWrongPassword when a password is set and `options.password` differs,
  // kCorruption for anything that is not a sound Jet file, kIOError.
  // A writable open first rolls back a journal left by an interrupted write.
  static std::unique_ptr<Database> Open(const std::string& path, const OpenOptions& options = {});

  // Writes a new database from scratch with the given user tables. It is
  // built under a temporary name in the same directory and renamed into
  // place, so `path` holds the whole file or nothing, even after a crash.
  // Throws kInvalidArgument when `path` exists (it is never replaced).
  static void Create(const std::string& path, const CreateOptions& options,
                     const std::vector<TableSpec>& tables);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const DatabaseInfo& info() const;
  // Non-empty when a journal beside the file turned out not to be its own
  // and was set aside rather than applied; says where it went.
  const std::string& warning() const;

  // The user tables, in catalog order.
  std::vector<std::string> TableNames() const;
  // Finds a user table by name, ignoring case. Throws kTableNotFound.
  std::shared_ptr<Table> OpenTable(std::string_view name);

  // Transactions (writable databases). Without an explicit Begin, every
  // Table::Append commits by itself. A Commit that throws has changed
  // nothing, unless the Error says committed(): then the change stands and
  // only what comes after the commit point failed.
  void Begin();
  void Commit();
  void Rollback();
  bool in_transaction() const;
  // Done writing: removes the empty journal this handle kept between its
  // commits, as its destructor does, but throws kIOError when that fails
  // (the file is sound all the same: an empty journal holds nothing to
  // apply). Reading goes on; a later commit makes a journal again.
  void Close();

  // Sets, changes (non-empty) or removes (empty) the database password. Inside
  // a transaction it takes effect, info() included, when the transaction
  // commits.
  void SetPassword(std::string_view new_password);

  DatabaseState& state() { return *state_; }
  const std::shared_ptr<DatabaseState>& shared_state() { return state_; }

 private:
  explicit Database(std::shared_ptr<DatabaseState> state);
  void ForgetTransaction();
  // Shared with the tables opened from it, which keep it alive.
  std::shared_ptr<DatabaseState> state_;
};

// A table keeps its database's files open while it lives; a cursor keeps its
// table.
class Table : public std::enable_shared_from_this<Table> {
 public:
  ~Table();
  const std::string& name() const;
  const std::vector<Column>& columns() const;
  // Index of the column with this name, ignoring case; -1 if there is none.
  int FindColumn(std::string_view name) const;
  // The row count stored in the table definition.
  uint32_t row_count() const;
  // Whether a scan that reaches the end checks the rows it found against
  // row_count(): true for user tables, whose count Access keeps exact (it does
  // not always keep that of its own system tables).
  bool row_count_checked() const;

  // Rows in storage order. A scan that finds a different number of rows than
  // row_count() throws kCorruption when it reaches the end.
  Cursor Scan();
  // The same rows, decoding only the columns whose flag in `wanted` (one per
  // column, in columns() order) is true; every other field is Null, and its
  // stored bytes, long values included, are not read. Rows are found, bounded
  // and counted as by Scan(), so a projection of no columns counts the rows.
  // Throws kInvalidArgument when `wanted` has another size.
  Cursor Scan(const std::vector<bool>& wanted);

  // Appends one row (one Value per column; autonumber columns are filled in and
  // written back into `row`). Inside a transaction the row is visible to scans
  // at once; outside one it is committed before Append returns.
  void Append(Row& row);

  using Impl = TableState;
  explicit Table(std::unique_ptr<Impl> impl);
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class Cursor {
 public:
  struct Impl;
  explicit Cursor(std::unique_ptr<Impl> impl);
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;
  ~Cursor();

  // Decodes the next row into *row (resized to the column count). Returns
  // false at the end of the table.
  bool Next(Row* row);
  // The same, without copying what needs no conversion: for reading a table
  // once, as a scan that keeps nothing or copies values where it wants them.
  // What the views point to lasts until the next call.
  bool Next(RowView* row);
  // Where the row Next returned is stored: its data page and row number (for
  // a moved row, the slot that points to it), as index entries refer to it.
  uint32_t page() const;
  uint8_t row_number() const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace jet
