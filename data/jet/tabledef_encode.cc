/*
 * Encodes new Jet 4 table definitions and the usage maps that go with them. LayOutColumns must run
 * first, because EncodeTableDef writes numbers, offsets and variable indexes as it finds them.
 * EncodeTableDef produces one unbroken string in the block order ReadTableDef expects;
 * TableDefPageCount then tells how many pages it needs, and SplitTableDef cuts it up for the page
 * numbers the caller has chosen. The usage map functions stand apart and return finished rows.
 */
#include "jet/tabledef_encode.h"

#include <algorithm>

#include "jet/coding.h"
#include "jet/index_keys.h"
#include "jet/text.h"

namespace jet {
namespace {

// Constants Access writes into every Jet 4 definition.
constexpr uint32_t kTableMagic = 0x0659;  // repeated in the table, column and logical-index blocks
constexpr uint32_t kIndexMagic = 0x0783;  // heads every physical index block
constexpr uint8_t kUserTable = 0x4E;
constexpr uint8_t kSystemTable = 0x53;
constexpr size_t kMaxIndexColumns = 10;
constexpr size_t kMaxNameChars = 64;

// Appends fields to a growing string, so the order of calls is the layout on disk. Nothing is
// aligned or padded unless Zeros is called.
class Writer {
 public:
  void U8(uint8_t v) { s_.push_back(char(v)); }
  void U16(uint16_t v) { uint8_t b[2]; Store16(b, v); Raw(b, 2); }
  void U32(uint32_t v) { uint8_t b[4]; Store32(b, v); Raw(b, 4); }
  // Row byte first, then three page bytes, the form RowPointer::FromStored takes apart. The page
  // number must fit in 24 bits.
  void Pointer(RowPointer p) { U8(p.row); uint8_t b[3]; Store24(b, p.page); Raw(b, 3); }
  void Zeros(size_t n) { s_.append(n, '\0'); }
  void Raw(const uint8_t* p, size_t n) { s_.append(reinterpret_cast<const char*>(p), n); }
  void Name(std::string_view utf8) {
    if (utf8.empty()) Throw(ErrorKind::kInvalidArgument, "empty name");
    std::string u = EncodeUtf16(utf8);
    // The limit is 128 bytes of UTF-16, so a character that needs a surrogate pair counts as two
    // of the 64.
    if (u.size() > 2 * kMaxNameChars) Throw(ErrorKind::kInvalidArgument, "name longer than 64 characters: " + std::string(utf8));
    U16(uint16_t(u.size()));
    s_.append(u);
  }
  std::string& str() { return s_; }

 private:
  std::string s_;
};

}  // namespace

bool IsLongValue(ColumnType t) { return t == ColumnType::kMemo || t == ColumnType::kOle; }

// Numbers the columns from 0 in list order, overwriting earlier numbers and offsets, so it suits a
// new table and not one whose rows exist. A long, a text and a long get fixed offsets 0 and 4, and
// the text gets variable index 0. Text and binary keep the length the caller set.
void LayOutColumns(std::vector<Column>* columns) {
  uint16_t fixed_offset = 0, var_index = 0, number = 0;
  for (Column& c : *columns) {
    c.number = number++;
    if ((c.type == ColumnType::kText || c.type == ColumnType::kMemo) && c.sort_order == 0)
      c.sort_order = kGeneralSortOrder;
    uint16_t size = FixedColumnSize(c.type);
    // Has to come before the size test: a boolean has no fixed size, so it would otherwise be laid
    // out as variable. It takes no row bytes and does not advance fixed_offset.
    if (c.type == ColumnType::kBoolean) {
      c.fixed = true;
      c.length = 1;
      c.fixed_offset = 0;
      c.var_index = 0;
    } else if (size != 0) {
      c.fixed = true;
      c.length = size;
      c.fixed_offset = fixed_offset;
      fixed_offset = uint16_t(fixed_offset + size);
      c.var_index = 0;
    } else {
      c.fixed = false;
      c.fixed_offset = 0;
      c.var_index = var_index++;
      if (IsLongValue(c.type)) c.length = 0;
    }
  }
}

std::string EncodeTableDef(Version version, const TdefSpec& def) {
  if (version != Version::kJet4) Throw(ErrorKind::kNotSupported, "writing Jet 3 table definitions");
  if (def.columns.empty() || def.columns.size() > 255)
    Throw(ErrorKind::kInvalidArgument, "a table has 1 to 255 columns");
  uint16_t var_count = 0;
  for (const TdefColumn& c : def.columns) var_count = uint16_t(var_count + (c.column.fixed ? 0 : 1));
  // Never less than the columns present: 5 columns with a max_columns of 0 give 5, with 7 they
  // give 7.
  uint16_t max_columns = std::max<uint16_t>(def.max_columns, uint16_t(def.columns.size()));

  Writer w;
  // Page header; free space and next page are filled in by SplitTableDef.
  w.U8(kPageTableDef);
  w.U8(0x01);
  w.U16(0);
  w.U32(0);
  w.U32(0);  // definition length, set below
  w.U32(kTableMagic);
  w.U32(def.row_count);
  w.U32(def.last_autonumber);
  w.U8(0x01);  // Access hands out autonumbers only with this set
  // The fields so far take 25 bytes; these 15 bring the table type to offset 40.
  w.Zeros(15);
  w.U8(def.system_table ? kSystemTable : kUserTable);
  w.U16(max_columns);
  w.U16(var_count);
  w.U16(uint16_t(def.columns.size()));
  w.U32(uint32_t(def.logical_indexes.size()));
  w.U32(uint32_t(def.indexes.size()));
  w.Pointer(def.owned_pages);
  w.Pointer(def.free_pages);

  // Twelve bytes per physical index. ReadTableDef loads the middle word as unique_count.
  for (const TdefIndex& ix : def.indexes) {
    w.U32(0);
    w.U32(ix.entry_count);
    w.U32(0);
  }

  // Each record is 25 bytes, and the reader steps by a fixed size, so a field added or dropped
  // here would shift everything after it.
  for (const TdefColumn& tc : def.columns) {
    const Column& c = tc.column;
    w.U8(uint8_t(c.type));
    w.U32(kTableMagic);
    w.U16(c.number);
    w.U16(c.var_index);
    w.U16(c.number);
    // Precision and scale take the same two bytes as the collation, so the record size is the same
    // either way.
    if (c.type == ColumnType::kNumeric) {
      w.U8(c.precision);
      w.U8(c.scale);
    } else {
      // Access writes the collation into every column, not only text ones.
      w.U16(c.sort_order ? c.sort_order : kGeneralSortOrder);
    }
    w.U16(0);
    w.U8(c.flags);
    w.U8(tc.extra_flags);
    w.U32(0);
    w.U16(c.fixed ? c.fixed_offset : 0);
    w.U16(IsLongValue(c.type) ? 0 : c.length);
  }
  for (const TdefColumn& tc : def.columns) w.Name(tc.column.name);

  for (const TdefIndex& ix : def.indexes) {
    if (ix.columns.empty() || ix.columns.size() > kMaxIndexColumns)
      Throw(ErrorKind::kInvalidArgument, "an index has 1 to 10 columns");
    w.U32(kIndexMagic);
    // All ten slots are written whatever the index uses; 0xFFFF marks the empty ones, which
    // ReadTableDef skips. With the leading tag and the three words after the slots, the flags land
    // at offset 46.
    for (size_t i = 0; i < kMaxIndexColumns; ++i) {
      if (i < ix.columns.size()) {
        w.U16(ix.columns[i]);
        w.U8(0x01);  // ascending
      } else {
        w.U16(0xFFFF);
        w.U8(0);
      }
    }
    w.Pointer(ix.usage_map);
    w.U32(ix.root_page);
    w.U32(0);
    w.U8(ix.flags);
    w.Zeros(5);
  }
  for (const TdefLogicalIndex& li : def.logical_indexes) {
    // ReadTableDef rejects a definition with such a reference as corrupt, so it is refused before
    // being written.
    if (li.real_index >= def.indexes.size()) Throw(ErrorKind::kInvalidArgument, "logical index without its index");
    w.U32(kTableMagic);
    w.U32(li.number);
    w.U32(li.real_index);
    w.U8(0);            // no related table
    w.U32(0xFFFFFFFFu); // no related index
    w.U32(0);           // no related table page
    w.U8(0x04);         // as Access 2000 writes for an index that is no foreign key
    w.U8(0x04);
    w.U8(li.primary_key ? 0x01 : 0x00);
    w.U32(0);
  }
  for (const TdefLogicalIndex& li : def.logical_indexes) w.Name(li.name);

  for (const TdefLongValueMaps& m : def.long_value_maps) {
    w.U16(m.column_number);
    w.Pointer(m.owned);
    w.Pointer(m.free);
  }
  // Ends the list of long-value maps and is written even when there are none.
  w.U16(0xFFFF);

  std::string& s = w.str();
  // Offset 8 follows the type byte, the 0x01, two bytes of free space and the four-byte next page.
  // The length includes these first 8 bytes but not the headers SplitTableDef adds to later pages.
  Store32(reinterpret_cast<uint8_t*>(s.data()) + 8, uint32_t(s.size()));
  return s;
}

// The first page holds page_size bytes of the definition, later ones 8 fewer. With 4096-byte
// pages, 10000 bytes leave 5904 after the first, which takes two more pages at 4088 each, so 3 in
// all.
size_t TableDefPageCount(const Format& f, size_t size) {
  if (size <= f.page_size) return 1;
  size_t rest = size - f.page_size, per = f.page_size - 8;
  return 1 + (rest + per - 1) / per;
}

// The pages are linked in the order given, and their number must match exactly, neither too few
// nor spare ones.
std::vector<std::string> SplitTableDef(const Format& f, std::string_view def, const std::vector<uint32_t>& pages) {
  if (pages.size() != TableDefPageCount(f, def.size()))
    Throw(ErrorKind::kInvalidArgument, "table definition needs " + std::to_string(TableDefPageCount(f, def.size())) +
                                           " pages");
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string page(f.page_size, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(page.data());
    size_t at = 0;
    if (i == 0) {
      // The definition already begins with its own page header, so it is copied from offset 0;
      // continuation pages get a header made here.
      size_t n = std::min<size_t>(def.size(), f.page_size);
      std::copy_n(def.data(), n, page.data());
      pos = n;
      at = n;
    } else {
      p[0] = kPageTableDef;
      p[1] = 0x01;
      size_t n = std::min<size_t>(def.size() - pos, f.page_size - 8);
      std::copy_n(def.data() + pos, n, page.data() + 8);
      pos += n;
      at = 8 + n;
    }
    size_t unused = f.page_size - at;
    // Records the unused bytes less 8, and 0 when fewer than 8 remain. In the 10000-byte example
    // the last page is filled up to 1824, leaving 2272, so 2264 is stored.
    Store16(p + 2, uint16_t(unused >= 8 ? unused - 8 : 0));
    // Links to the next page, with 0 on the last, which is where ReadChain stops.
    Store32(p + 4, i + 1 < pages.size() ? pages[i + 1] : 0);
    out.push_back(std::move(page));
  }
  return out;
}

// At one bit per page this covers 512 pages in Jet 4 and 1024 in Jet 3.
size_t InlineMapBytes(const Format& f) { return f.version == Version::kJet4 ? 64 : 128; }

std::string EncodeInlineUsageMap(const Format& f, uint32_t start_page, const std::vector<uint32_t>& pages) {
  const size_t bytes = InlineMapBytes(f);
  // Five bytes come before the bits: a zero byte and the four-byte start page.
  std::string row(5 + bytes, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(row.data());
  p[0] = 0x00;
  Store32(p + 1, start_page);
  for (uint32_t page : pages) {
    // The first test keeps the unsigned subtraction from wrapping for a page below start_page.
    if (page < start_page || page - start_page >= bytes * 8)
      Throw(ErrorKind::kNotSupported, "page " + std::to_string(page) + " lies outside an inline usage map");
    uint32_t bit = page - start_page;
    // With start_page 0, page 10 sets bit 2 of byte 6. A page listed twice does no harm, as the
    // bit is just set again.
    p[5 + bit / 8] |= uint8_t(1u << (bit % 8));
  }
  return row;
}

std::string EncodeGlobalUsageMap(const Format& f, uint32_t page_count) {
  const size_t bits = InlineMapBytes(f) * 8;
  if (page_count > bits)
    Throw(ErrorKind::kNotSupported, "a new database of more than " + std::to_string(bits) + " pages");
  std::vector<uint32_t> free_pages;
  // A set bit means a free page here. For 20 pages in Jet 4, bits 20 to 511 are set; a count equal
  // to the limit gives a map with none set.
  for (uint32_t pg = page_count; pg < bits; ++pg) free_pages.push_back(pg);
  return EncodeInlineUsageMap(f, 0, free_pages);
}

}  // namespace jet
