// Encoding of table definitions and usage maps for writing (Jet 4).
//
// A table definition is one byte string: the 8-byte page header, the table
// block (row count, last autonumber, counts, usage-map pointers), one
// unique-count block per physical index, the column descriptors, the column
// names, the physical and logical index descriptors, the index names and the
// usage maps of the memo and OLE columns, closed by FF FF. When it is longer
// than a page it continues on further pages, each with its own 8-byte header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/format.h"
#include "jet/tabledef.h"  // RowPointer
#include "jet/types.h"

namespace jet {

// Column flag bits as stored in the definition.
constexpr uint8_t kColumnFixed = 0x01;
constexpr uint8_t kColumnUpdatable = 0x02;
constexpr uint8_t kColumnAutoLong = 0x04;
constexpr uint8_t kColumnAutoGuid = 0x40;
constexpr uint8_t kColumnCompressedUnicode = 0x01;  // in the extra flag byte

// Physical index flag bits: see tabledef.h.



struct TdefColumn {
  Column column;              // name, type, number, var_index, fixed_offset, length, flags, precision, scale
  uint8_t extra_flags = 0;    // kColumnCompressedUnicode for Jet 4 text and memo
};

struct TdefIndex {        // a physical index
  std::vector<uint16_t> columns;  // column numbers, ascending; at most 10
  uint8_t flags = kIndexAccess2000;
  RowPointer usage_map;       // the map of the index's pages
  uint32_t root_page = 0;
  uint32_t entry_count = 0;   // rows indexed (the unique-count block)
};

struct TdefLogicalIndex {
  std::string name;
  uint32_t number = 0;        // index number
  uint32_t real_index = 0;    // the physical index it uses
  bool primary_key = false;
};

struct TdefLongValueMaps {
  uint16_t column_number = 0;
  RowPointer owned, free;
};

struct TdefSpec {
  bool system_table = false;
  uint32_t row_count = 0;
  uint32_t last_autonumber = 0;
  uint16_t max_columns = 0;   // 0: the number of columns
  std::vector<TdefColumn> columns;   // in column-number order
  std::vector<TdefIndex> indexes;
  std::vector<TdefLogicalIndex> logical_indexes;
  std::vector<TdefLongValueMaps> long_value_maps;
  RowPointer owned_pages, free_pages;
};

bool IsLongValue(ColumnType type);

// Gives columns (in number order) their number, var_index, fixed_offset,
// `fixed` and, for fixed-size types, their length, packing fixed values in
// column order as Access does. Text lengths must already be in bytes.
void LayOutColumns(std::vector<Column>* columns);

// The whole definition as one byte string (first page header included).
// Throws kNotSupported for Jet 3, kInvalidArgument for names that are empty or
// longer than 64 characters.
std::string EncodeTableDef(Version version, const TdefSpec& def);

// Pages a definition of `size` bytes needs.
size_t TableDefPageCount(const Format& format, size_t size);

// Cuts an encoded definition into pages: `pages[0]` is the definition's own
// page, the others its continuation pages in order (TableDefPageCount of
// them). Fills in each page's next-page pointer and free-space field.
std::vector<std::string> SplitTableDef(const Format& format, std::string_view def,
                                       const std::vector<uint32_t>& pages);

// Bitmap bytes of an inline usage map row (64 in Jet 4, 128 in Jet 3).
size_t InlineMapBytes(const Format& format);

// An inline (type 0) usage map row whose bitmap starts at `start_page`, with
// the bits of `pages` set. Throws kNotSupported for a page outside the bitmap.
std::string EncodeInlineUsageMap(const Format& format, uint32_t start_page, const std::vector<uint32_t>& pages);

// The global page map (page 1, row 0) of a file of `page_count` pages: a set
// bit means the page is free, so every page past the end is set.
std::string EncodeGlobalUsageMap(const Format& format, uint32_t page_count);

}  // namespace jet
