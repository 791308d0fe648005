// Decoding a stored row into Values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/coding.h"
#include "jet/pager.h"
#include "jet/tabledef.h"
#include "jet/types.h"

namespace jet {

// Where each column of a table lies in its stored rows, worked out once per
// scan rather than once per value.
struct RowLayout {
  enum class Kind : uint8_t { kBoolean, kFixed, kText, kVariable };  // kText: variable text
  struct Field {
    Kind kind;
    ColumnType type;
    uint16_t number;     // the column's bit in the null mask...
    uint16_t mask_byte;  // ...as a byte of the mask
    uint8_t mask_bit;    // ...and a bit of that byte
    uint8_t scale;       // numeric only
    uint16_t var_index;  // kText, kVariable: slot in the offset table
    uint16_t size;       // the type's fixed size (0 for variable types)
    uint32_t start;      // kFixed: offset from the row's start
    uint16_t column;     // the Value it decodes into: the column's place in columns
  };
  Version version = Version::kJet4;
  uint8_t count_size = 2;  // bytes of the column count that starts a row
  bool has_variable = false;
  size_t columns = 0;         // of the table: the Values of a decoded row
  std::vector<Field> texts;   // the variable-length text columns decoded, in columns order
  std::vector<Field> fields;  // the other columns decoded, in columns order
  std::vector<uint16_t> skipped;  // the columns not decoded, set Null in every row
};

// The layout of `t` decoding the columns whose flag in `wanted` (one per
// column) is true. Throws kInvalidArgument when `wanted` has another size.
RowLayout MakeRowLayout(const Format& f, const TableDef& t, const std::vector<bool>& wanted);

// Decodes `row` (the stored bytes of one row of a table laid out as `layout`)
// into *out, one Value per column; a column the layout skips is Null, and its
// bytes (a long value's pages included) are not looked at. Long values are
// read through `pager`.
// Adds to *work the stored bytes it read (the row, its fields, its long
// values) and one per value, and throws kCorruption once that passes
// `work_limit`: a sound file stores each of them once and gives every value at
// least a bit, so a scan that does far more work than the file's size allows
// has met rows that share their data (a hostile file, which would otherwise
// take hours to scan).
void DecodeRow(Pager& pager, const RowLayout& layout, Slice row, Row* out, uint64_t* work, uint64_t work_limit);
// The same as views: into the stored bytes of `row` where they are the value,
// else into (*buffers)[column], resized to the column count.
void DecodeRow(Pager& pager, const RowLayout& layout, Slice row, RowView* out, std::vector<std::string>* buffers,
               uint64_t* work, uint64_t work_limit);

// A scan's walk through the rows of one data page at a time, decoding them.
// Rows are laid from the end of a page downwards, each ending where the one
// before it in slot order starts.
struct RowScan {
  Pager* pager = nullptr;
  RowLayout layout;
  // What views of the last row point to, besides the page: the page a moved
  // row lives on, and the values that had to be converted.
  PageRef moved_page;
  std::vector<std::string> buffers;
  // Stored bytes read so far, and the most a sound file can make a scan read
  // (see DecodeRow).
  uint64_t work = 0;
  uint64_t work_limit = 0;
  // The page being walked: its data and the next slot.
  const uint8_t* page = nullptr;
  uint16_t slot = 0, slots = 0;
  uint16_t slot_end = 0;  // where the row in `slot` ends: the previous row's start
  uint16_t slot_table = 0, rows_start = 0, page_size = 0;

  // Walks `data`, a data page of the table, from its first slot.
  void StartPage(const uint8_t* data);
};

// Decodes the next live row of the scan's page into *out, as DecodeRow
// does, following a moved row's pointer to where it lives; the row's slot is
// scan.slot - 1. Returns false once the page has no row left. Throws
// kCorruption for a slot whose bounds leave the page's rows.
bool NextRow(RowScan& scan, Row* out);
bool NextRow(RowScan& scan, RowView* out);

// The long-value pages the memo and OLE fields of a stored row use, for the
// whole-file check.
void LongValuePages(Pager& pager, const TableDef& t, Slice row, std::vector<uint32_t>* pages);

// Reads a memo or OLE value from its 12-byte header and what follows it.
void ReadLongValue(Pager& pager, Slice field, std::string* out);

}  // namespace jet
