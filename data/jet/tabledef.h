// Table definitions (TDEF pages): counts, columns, indexes and the row
// pointers of the table's usage maps. A definition may span a chain of pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format.h"
#include "jet/pager.h"
#include "jet/types.h"

namespace jet {

// A row pointer as Jet stores it: row number in the low byte, page above.
struct RowPointer {
  uint32_t page = 0;
  uint8_t row = 0;
  static RowPointer FromStored(uint32_t v) { return {v >> 8, uint8_t(v & 0xFF)}; }
  uint32_t Stored() const { return page << 8 | row; }
};

// Physical index flag bits, as stored in the definition.
constexpr uint8_t kIndexUnique = 0x01;
// A row whose index columns are all Null has no entry in such an index.
constexpr uint8_t kIndexIgnoreNulls = 0x02;
constexpr uint8_t kIndexRequired = 0x08;
constexpr uint8_t kIndexAccess2000 = 0x80;  // set on every index Access 2000 writes

struct RealIndex {
  struct Part {
    uint16_t column_number;  // Column::number
    bool ascending;
  };
  std::vector<Part> parts;
  RowPointer owned_pages;  // the index's own usage map
  uint32_t first_page = 0; // root page of the index tree
  uint8_t flags = 0;       // kIndexUnique, kIndexIgnoreNulls, kIndexRequired
  uint32_t unique_count = 0;  // from the count block before the columns

  bool unique() const { return (flags & kIndexUnique) != 0; }
  bool ignores_nulls() const { return (flags & kIndexIgnoreNulls) != 0; }
  bool required() const { return (flags & kIndexRequired) != 0; }
};

struct LogicalIndex {
  std::string name;
  uint32_t number = 0;
  uint32_t real_index = 0;  // which RealIndex holds its entries
  uint8_t type = 0;         // 1 primary key, 2 foreign key
};

struct TableDef {
  uint32_t page = 0;             // first TDEF page; the table's id
  std::vector<uint32_t> pages;   // the whole chain
  uint32_t row_count = 0;
  uint32_t autonumber = 0;       // the last number handed out
  uint8_t table_type = 0;        // 0x4E user, 0x53 system
  uint16_t max_cols = 0;         // column slots, deleted ones included
  uint16_t var_cols = 0;         // variable-length slots, deleted ones included
  std::vector<Column> columns;   // in column-number order
  std::vector<RealIndex> real_indexes;
  std::vector<LogicalIndex> indexes;
  RowPointer owned_pages;
  RowPointer free_pages;
  // Why rows of this table cannot be written as it is defined (two fixed
  // columns sharing bytes of the row); empty for a sound definition. Such a
  // table still reads: each column reads its own bytes.
  std::string layout_problem;
};

TableDef ReadTableDef(Pager& pager, uint32_t page);

// Fixed storage size of a column type; 0 for variable-length types.
uint16_t FixedSize(const Column& column);

}  // namespace jet
