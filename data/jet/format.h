// Every offset and size that differs between Jet 3 (Access 97) and Jet 4
// (Access 2000/2003), in one place. Code that decodes or encodes pages takes a
// `const Format&` and never hard-codes a version's numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jet/types.h"

namespace jet {

// Page types (first byte of every page but the header).
enum PageType : uint8_t {
  kPageHeader = 0x00,
  kPageData = 0x01,
  kPageTableDef = 0x02,
  kPageIndexNode = 0x03,
  kPageIndexLeaf = 0x04,
  kPageUsageMap = 0x05,
};

// An entry of a data page's row offset table: where the row starts, and
// two flags. kRowDeleted alone or with kRowMoved: skip the slot (a deleted
// row, or one that only a moved row's pointer reaches). kRowMoved alone: the
// slot holds a 4-byte pointer (row number, then the 3-byte page) to where
// the row lives now.
constexpr uint16_t kRowOffsetMask = 0x1FFF;
constexpr uint16_t kRowDeleted = 0x8000;
constexpr uint16_t kRowMoved = 0x4000;

// Usage maps: the first byte of a map row says its type. An inline map holds
// a start page and the bitmap; a reference map lists pages of type
// kPageUsageMap, each a header and then the bitmap of its own page range.
constexpr uint8_t kMapInline = 0;
constexpr uint8_t kMapReference = 1;
constexpr size_t kMapPageHeader = 4;

struct Format {
  Version version;
  uint32_t page_size;
  // The most a file may hold, as the makers of the format state it: Access 97
  // 1 GB, Access 2000/2003 2 GB.
  uint64_t max_file_size;
  const char* max_file_size_text;  // the same, for messages ("2 GB")
  const char* product;             // "Access 2000/2003", for messages

  // Header page (page 0).
  uint32_t header_mask_length;   // bytes from 0x18 masked with the fixed RC4 key
  uint32_t header_sort_order;    // offset of the sort order (collation) id
  uint32_t header_password_length;  // bytes of password at kHeaderPassword

  // Data pages.
  uint32_t data_row_count;       // offset of the row count in a data page
  uint32_t data_header_size;     // first row-offset entry
  uint32_t max_rows_per_page;

  // Table definition pages.
  uint32_t tdef_row_count;
  uint32_t tdef_autonumber;
  uint32_t tdef_table_type;
  uint32_t tdef_max_cols;
  uint32_t tdef_var_cols;
  uint32_t tdef_num_cols;
  uint32_t tdef_num_idx;         // logical indexes
  uint32_t tdef_num_real_idx;    // physical indexes
  uint32_t tdef_owned_pages;     // row pointer of the owned-pages usage map
  uint32_t tdef_free_pages;      // row pointer of the free-space usage map
  uint32_t tdef_index_counts;    // first per-index unique-count block
  uint32_t tdef_index_count_size;  // bytes per such block (8 or 12)
  uint32_t tdef_column_size;     // bytes per column descriptor
  uint32_t tdef_real_index_size; // bytes per physical index descriptor
  uint32_t tdef_logical_index_size;  // bytes per logical index descriptor

  // Column descriptor fields (relative to the descriptor's start).
  uint32_t col_type, col_number, col_var_index, col_index, col_misc, col_flags, col_fixed_offset,
      col_length;

  // Rows.
  uint32_t row_count_size;       // bytes of the column count / var count fields (1 or 2)
  uint32_t name_length_size;     // bytes before a name in the tdef (1 or 2)

  // Index pages.
  uint32_t index_bitmask_offset;
  uint32_t index_entries_offset;

  // Long values.
  uint32_t lval_row_header;      // not used; reserved

  uint32_t text_unit;            // bytes per stored character (1 or 2)
};

// Fixed header offsets (the same in both versions).
constexpr uint32_t kHeaderVersion = 0x14;
constexpr uint32_t kHeaderMaskStart = 0x18;
constexpr uint32_t kHeaderCodePage = 0x3C;
constexpr uint32_t kHeaderEncodingKey = 0x3E;
constexpr uint32_t kHeaderPassword = 0x42;
constexpr uint32_t kHeaderCreationDate = 0x72;  // Jet 4 only

// Bytes a value of a fixed-size type takes in a row; 0 for booleans (they
// live in the null mask) and for variable-size types.
uint16_t FixedColumnSize(ColumnType type);

const Format& Jet3Format();
const Format& Jet4Format();
inline const Format& FormatFor(Version v) { return v == Version::kJet3 ? Jet3Format() : Jet4Format(); }

}  // namespace jet
