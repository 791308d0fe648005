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

namespace jet {

enum class Version { kJet3, kJet4 };

// Column types by their code in the table definition.
enum class ColumnType : uint8_t {
  kBoolean = 0x01,
  kByte = 0x02,
  kInteger = 0x03,   // 16-bit
  kLong = 0x04,      // 32-bit
  kCurrency = 0x05,  // 64-bit, scaled by 10,000
  kSingle = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,  // days since 1899-12-30 as a double
  kBinary = 0x09,
  kText = 0x0A,
  kOle = 0x0B,
  kMemo = 0x0C,
  kGuid = 0x0F,
  kNumeric = 0x10,   // fixed-point decimal with precision and scale
};

const char* ColumnTypeName(ColumnType type);

struct Column {
  std::string name;
  ColumnType type = ColumnType::kText;
  uint16_t number = 0;        // column id within the table (stable across deletes)
  uint16_t var_index = 0;     // slot in the variable-length offset table
  uint16_t fixed_offset = 0;  // offset within the fixed-length part
  uint16_t length = 0;        // declared length in bytes
  uint8_t flags = 0;          // raw column flags
  uint8_t precision = 0;      // numeric only
  uint8_t scale = 0;          // numeric only
  uint16_t sort_order = 0;    // text and memo: collation id (1033 = General)
  bool fixed = false;         // stored in the fixed-length part of the row
  bool autonumber = false;    // long or GUID numbered by the engine
};

// One field of a row. `null` is true for a Null value; otherwise the member
// that matches the column's type holds it:
//   integer  boolean (0/1), byte, integer, long, currency (scaled by 10,000)
//   real     single, double, date/time
//   bytes    text and memo (UTF-8), binary and OLE (raw), GUID (16 raw bytes,
//            as stored), numeric (its value as decimal text, e.g. "-12.3400")
// Strings are reused between rows, so a scan allocates little.
struct Value {
  bool null = true;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;
};

using Row = std::vector<Value>;  // one Value per column, in columns() order

// A field as Cursor::Next(RowView*) hands it out: like a Value, but `bytes`
// points into the page the row is stored on where the stored bytes are the
// value itself (ASCII text, binary, GUID), and into the cursor's own buffers
// where they had to be converted (other text, numeric) or gathered (long
// values). Valid until the cursor's next Next, or its end.
struct ValueView {
  bool null = true;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;
};

using RowView = std::vector<ValueView>;  // one per column, in columns() order

// The text of a value as the command-line tool exports it: dates as
// "YYYY-MM-DD HH:MM:SS", numbers (currency included) in their shortest exact
// form, booleans 0/1, GUIDs as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, binary
// as hex. Null gives the empty text.
std::string ValueToText(const Column& column, const Value& value);
std::string ValueToText(const Column& column, const ValueView& value);

class Table;
class Cursor;
struct DatabaseState;  // the engine's internals; see database_internal.h

struct OpenOptions {
  // Checked, exactly and case-sensitively, against the file's database
  // password; a file without a password opens whatever is given here.
  std::string password;
  bool writable = false;  // open for appends (takes the writer lock while writing)
  // Read-only opens: never write the file, nor lock it for writing. A file
  // whose journal is in use (a writer committing, or one that stopped half
  // way) is then refused with kBusy instead of rolled back.
  bool never_write = false;
  Env* env = nullptr;     // nullptr: the real file system
};

// A column of a table to be created.
struct ColumnSpec {
  std::string name;
  ColumnType type = ColumnType::kText;
  uint16_t length = 255;  // text: characters (at most 255); ignored for fixed-size types
  bool autonumber = false;
  bool required = false;
};

// An index of a table to be created.
struct IndexSpec {
  std::string name;
  std::vector<std::string> columns;  // ascending
  bool primary_key = false;
  bool unique = false;
};

struct TableSpec {
  std::string name;
  std::vector<ColumnSpec> columns;
  std::vector<IndexSpec> indexes;
};

struct CreateOptions {
  Version version = Version::kJet4;
  std::string password;  // empty: no password
  Env* env = nullptr;
};

struct DatabaseInfo {
  Version version = Version::kJet4;
  uint32_t page_size = 4096;
  uint32_t page_count = 0;
  uint16_t code_page = 0;
  uint16_t sort_order = 0;
  double creation_date = 0;
  uint32_t encoding_key = 0;  // non-zero: pages are RC4-encoded
  bool has_password = false;
};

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
  // Finds a user table by name, ignoring case. Throws kNotFound.
  std::shared_ptr<Table> OpenTable(std::string_view name);

  // Transactions (writable databases). Without an explicit Begin, every
  // Table::Append commits by itself. A Commit that throws has changed
  // nothing, unless the Error says committed(): then the change stands and
  // only what comes after the commit point failed.
  void Begin();
  void Commit();
  void Rollback();
  bool in_transaction() const;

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

  struct Impl;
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
