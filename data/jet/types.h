// The values the engine works with: versions, column types, columns, row
// values, the options for opening a database and the descriptions of what
// creating one makes. Plain data, below everything else in the engine;
// database.h adds the classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jet {

class Env;  // see env.h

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

// Values made in one go (a Null is Value{}).
inline Value IntValue(int64_t v) {
  Value x;
  x.null = false;
  x.integer = v;
  return x;
}
inline Value RealValue(double v) {
  Value x;
  x.null = false;
  x.real = v;
  return x;
}
inline Value BytesValue(std::string bytes) {
  Value x;
  x.null = false;
  x.bytes = std::move(bytes);
  return x;
}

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

}  // namespace jet
