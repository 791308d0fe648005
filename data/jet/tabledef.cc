/*
 * Turns the stored bytes of a table definition into a TableDef. ReadChain joins the pages into one
 * buffer, and ReadTableDef takes the header from fixed offsets, then moves a single cursor through
 * index counts, columns, column names, physical indexes, logical indexes and their names. The
 * blocks carry no offsets of their own, so each must be stepped over by its exact size before the
 * next can be found. Sorting and the consistency checks come last, since names and counts are
 * matched to their records by stored order.
 */
#include "jet/tabledef.h"

#include <algorithm>
#include <unordered_set>

#include "jet/coding.h"
#include "jet/text.h"

namespace jet {
namespace {

// These limits are checked before the counts drive allocations and loops, so a damaged 32-bit
// index count is refused early.
constexpr uint32_t kMaxColumns = 4096;   // Access allows 255; leave room for odd files
constexpr uint32_t kMaxIndexes = 1024;
constexpr size_t kIndexPartCount = 10;

// The definition's bytes: the first page whole, then each continuation page
// after its 8-byte header.
std::vector<uint8_t> ReadChain(Pager& pager, uint32_t first, std::vector<uint32_t>* pages) {
  std::vector<uint8_t> bytes;
  std::unordered_set<uint32_t> seen;
  // Page 0 ends the chain, so a first page of 0 gives an empty buffer.
  uint32_t n = first;
  while (n != 0) {
    // A damaged next-page link could lead back to a page already read, and the loop would then
    // never end.
    if (!seen.insert(n).second) ThrowCorrupt("table definition pages form a loop");
    PageRef p = pager.Read(n);
    if ((*p)[0] != kPageTableDef) ThrowCorrupt("page " + std::to_string(n) + " is not a table definition");
    pages->push_back(n);
    // The first page keeps its header so that the tdef_ offsets, which count from the start of the
    // page, also work as offsets into the joined buffer.
    size_t from = bytes.empty() ? 0 : 8;
    bytes.insert(bytes.end(), p->begin() + long(from), p->end());
    n = Load32(p->data() + 4);
  }
  return bytes;
}

// The stored length counts bytes, not characters: "Id" in Jet 4 as UTF-16 has length 4, and *pos
// moves by 6 with the two-byte length. *pos ends just past the name, where the next one starts.
std::string ReadName(const Slice& s, size_t* pos, const Format& f) {
  size_t len = f.name_length_size == 1 ? s.U8(*pos, "name length") : s.U16(*pos, "name length");
  *pos += f.name_length_size;
  Slice raw = s.Sub(*pos, len, "name");
  *pos += len;
  std::string name;
  if (f.version == Version::kJet4) {
    DecodeJet4Text(raw.data(), raw.size(), &name);
  } else {
    DecodeCp1252(raw.data(), raw.size(), &name);
  }
  return name;
}

}  // namespace

// A variable-size text or binary column also gets its declared length here, so test Column::fixed
// first where only bytes in the fixed part of a row count. A boolean yields 0, as its value lives
// in the null mask.
uint16_t FixedSize(const Column& c) {
  uint16_t size = FixedColumnSize(c.type);
  // Fixed text and binary columns take their declared length.
  return size != 0 || c.type == ColumnType::kBoolean ? size : c.length;
}

TableDef ReadTableDef(Pager& pager, uint32_t page) {
  const Format& f = pager.format();
  TableDef t;
  t.page = page;
  std::vector<uint8_t> bytes = ReadChain(pager, page, &t.pages);
  Slice s(bytes.data(), bytes.size());

  t.row_count = s.U32(f.tdef_row_count, "row count");
  t.autonumber = s.U32(f.tdef_autonumber, "autonumber");
  t.table_type = s.U8(f.tdef_table_type, "table type");
  t.max_cols = s.U16(f.tdef_max_cols, "column count");
  t.var_cols = s.U16(f.tdef_var_cols, "variable column count");
  uint32_t num_cols = s.U16(f.tdef_num_cols, "column count");
  uint32_t num_idx = s.U32(f.tdef_num_idx, "index count");
  uint32_t num_real_idx = s.U32(f.tdef_num_real_idx, "index count");
  // The low byte is the row: a stored 0x00000501 means page 5, row 1.
  t.owned_pages = RowPointer::FromStored(s.U32(f.tdef_owned_pages, "usage map"));
  t.free_pages = RowPointer::FromStored(s.U32(f.tdef_free_pages, "usage map"));
  if (num_cols > kMaxColumns || num_idx > kMaxIndexes || num_real_idx > kMaxIndexes)
    ThrowCorrupt("table definition has implausible counts");

  size_t pos = f.tdef_index_counts;
  // The counts come before the columns, the index records after them, so they are held here and
  // paired by position later.
  std::vector<uint32_t> unique_counts;
  for (uint32_t i = 0; i < num_real_idx; ++i) {
    unique_counts.push_back(s.U32(pos + 4, "index counts"));
    pos += f.tdef_index_count_size;
  }

  t.columns.resize(num_cols);
  for (Column& c : t.columns) {
    Slice d = s.Sub(pos, f.tdef_column_size, "column");
    c.type = ColumnType(d.U8(f.col_type, "column"));
    c.number = d.U16(f.col_number, "column");
    c.var_index = d.U16(f.col_var_index, "column");
    c.flags = d.U8(f.col_flags, "column");
    c.fixed_offset = d.U16(f.col_fixed_offset, "column");
    c.length = d.U16(f.col_length, "column");
    c.precision = d.U8(f.col_misc, "column");
    c.scale = d.U8(f.col_misc + 1, "column");
    // Jet 4 keeps a text column's collation where numerics keep precision and
    // scale; Jet 3 has a field of its own for it.
    c.sort_order = d.U16(f.version == Version::kJet4 ? f.col_misc : 9, "column");
    c.fixed = (c.flags & 0x01) != 0;
    c.autonumber = (c.flags & 0x04) != 0 || (c.flags & 0x40) != 0;
    pos += f.tdef_column_size;
  }
  // Names follow all the column records in the same stored order, so they must be read before the
  // sort below.
  for (Column& c : t.columns) c.name = ReadName(s, &pos, f);

  size_t real_start = f.version == Version::kJet4 ? 4 : 0;  // Jet 4 opens each with a tag
  for (uint32_t i = 0; i < num_real_idx; ++i) {
    Slice d = s.Sub(pos, f.tdef_real_index_size, "index");
    RealIndex r;
    for (size_t k = 0; k < kIndexPartCount; ++k) {
      uint16_t col = d.U16(real_start + 3 * k, "index");
      // 0xFFFF marks an unused slot. The loop goes on past it, so a column in a later slot is
      // still found.
      if (col == 0xFFFF) continue;
      r.parts.push_back({col, d.U8(real_start + 3 * k + 2, "index") != 0});
    }
    // Ten slots of 3 bytes put this at 34 in Jet 4 and 30 in Jet 3, which places the flags at 46
    // and 38.
    size_t after = real_start + 3 * kIndexPartCount;
    r.owned_pages = RowPointer::FromStored(d.U32(after, "index"));
    r.first_page = d.U32(after + 4, "index");
    r.flags = d.U8(after + (f.version == Version::kJet4 ? 12 : 8), "index");
    r.unique_count = unique_counts[i];
    t.real_indexes.push_back(r);
    pos += f.tdef_real_index_size;
  }

  size_t logical_start = f.version == Version::kJet4 ? 4 : 0;
  for (uint32_t i = 0; i < num_idx; ++i) {
    Slice d = s.Sub(pos, f.tdef_logical_index_size, "index");
    LogicalIndex l;
    l.number = d.U32(logical_start, "index");
    l.real_index = d.U32(logical_start + 4, "index");
    l.type = d.U8(logical_start + 19, "index");
    // Ensures that real_index is a valid position in real_indexes.
    if (l.real_index >= num_real_idx) ThrowCorrupt("index refers to a missing index");
    t.indexes.push_back(l);
    pos += f.tdef_logical_index_size;
  }
  for (LogicalIndex& l : t.indexes) l.name = ReadName(s, &pos, f);

  std::stable_sort(t.columns.begin(), t.columns.end(),
                   [](const Column& a, const Column& b) { return a.number < b.number; });
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    // A max_cols of 0 turns this check off. The next check relies on the sort, which puts equal
    // numbers side by side.
    if (c.number >= t.max_cols && t.max_cols != 0) ThrowCorrupt("column number past the column count");
    if (i > 0 && t.columns[i - 1].number == c.number) ThrowCorrupt("two columns share a column number");
  }
  // Fixed columns each have bytes of their own in a row; a row written for
  // columns that share some would hold a value other than the one indexed.
  std::vector<const Column*> fixed;
  for (const Column& c : t.columns) {
    // Columns without bytes are left out, or booleans placed at offset 0 would seem to clash with
    // the first fixed column.
    if (c.fixed && FixedSize(c) > 0) fixed.push_back(&c);
  }
  std::sort(fixed.begin(), fixed.end(),
            [](const Column* a, const Column* b) { return a->fixed_offset < b->fixed_offset; });
  // With the columns sorted by offset, comparing neighbours is enough to find an overlap if there
  // is one. A 4-byte column at offset 4 ends at 8, so a next offset of 6 is a clash and 8 is not.
  // The first clash is recorded, not thrown, so the table can still be read.
  for (size_t i = 1; i < fixed.size(); ++i) {
    const Column& a = *fixed[i - 1];
    if (size_t(a.fixed_offset) + FixedSize(a) > fixed[i]->fixed_offset) {
      t.layout_problem = "columns " + a.name + " and " + fixed[i]->name + " share bytes of the row";
      break;
    }
  }
  return t;
}

}  // namespace jet
