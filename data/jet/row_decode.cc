#include "jet/row_decode.h"

#include <cstring>
#include <type_traits>
#include <unordered_set>

#include "jet/format.h"
#include "jet/text.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

constexpr uint32_t kLongValueInline = 0x80000000u;
constexpr uint32_t kLongValueSinglePage = 0x40000000u;
constexpr uint32_t kLongValueLengthMask = 0x3FFFFFFFu;
constexpr size_t kLongValueHeader = 12;

__extension__ typedef unsigned __int128 uint128;

// Numeric: a sign byte, then the unscaled magnitude as four 32-bit
// little-endian groups, most significant group first.
void DecodeNumeric(const uint8_t* p, uint8_t scale, std::string* out) {
  uint128 v = 0;
  for (int g = 0; g < 4; ++g) v = v << 32 | Load32(p + 1 + 4 * g);
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  if (scale > 38) scale = 38;
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  out->clear();
  if (p[0] != 0 && digits.find_first_not_of('0') != std::string::npos) out->push_back('-');
  out->append(digits, 0, digits.size() - scale);
  if (scale > 0) {
    out->push_back('.');
    out->append(digits, digits.size() - scale, scale);
  }
}

// Where a decoded field goes. A Value holds its own copy; a ValueView points
// at the stored bytes where they are the value itself, and otherwise at a
// buffer of the cursor's, one per column, where the value was converted.
inline void SetBytes(Value& v, const uint8_t* p, size_t n) {
  v.bytes.clear();
  v.bytes.append(reinterpret_cast<const char*>(p), n);
}
inline void SetBytes(ValueView& v, const uint8_t* p, size_t n) {
  v.bytes = std::string_view(reinterpret_cast<const char*>(p), n);
}
inline std::string* BufferFor(Value& v, std::string*) { return &v.bytes; }
inline std::string* BufferFor(ValueView&, std::string* buffer) { return buffer; }
inline void SetBuffered(Value&, const std::string*) {}
inline void SetBuffered(ValueView& v, const std::string* buffer) { v.bytes = *buffer; }
// A Null view points nowhere, so no stale view outlives its page.
inline void SetNull(Value& v) { v.null = true; }
inline void SetNull(ValueView& v) {
  v.null = true;
  v.bytes = {};
}

// Text of a row or long value. Most stored text is ASCII throughout, which
// both encodings store as the bytes themselves (Jet 4 after its FF FE mark).
template <class V>
[[gnu::always_inline]] inline void DecodeText(Version v, const uint8_t* p, size_t n, V& value, std::string* buffer) {
  if (v == Version::kJet4) {
    if (n >= 2 && Load16(p) == 0xFEFF && IsAsciiText(p + 2, n - 2)) {
      SetBytes(value, p + 2, n - 2);
    } else {
      std::string* out = BufferFor(value, buffer);
      out->clear();
      DecodeJet4Text(p, n, out);
      SetBuffered(value, out);
    }
    return;
  }
  if (IsAsciiText(p, n)) {
    SetBytes(value, p, n);
  } else {
    std::string* out = BufferFor(value, buffer);
    out->clear();
    DecodeCp1252(p, n, out);
    SetBuffered(value, out);
  }
}

template <class V>
void DecodeFixed(const RowLayout::Field& c, const uint8_t* p, Version v, V* value, std::string* buffer) {
  switch (c.type) {
    case ColumnType::kByte: value->integer = p[0]; break;
    case ColumnType::kInteger: value->integer = int16_t(Load16(p)); break;
    case ColumnType::kLong: value->integer = int32_t(Load32(p)); break;
    case ColumnType::kCurrency: value->integer = int64_t(Load64(p)); break;
    case ColumnType::kSingle: value->real = LoadFloat(p); break;
    case ColumnType::kDouble:
    case ColumnType::kDateTime: value->real = LoadDouble(p); break;
    case ColumnType::kGuid: SetBytes(*value, p, 16); break;
    case ColumnType::kNumeric: {
      std::string* out = BufferFor(*value, buffer);
      DecodeNumeric(p, c.scale, out);
      SetBuffered(*value, out);
      break;
    }
    case ColumnType::kText:
    case ColumnType::kMemo: DecodeText(v, p, c.size, *value, buffer); break;
    default: SetBytes(*value, p, c.size); break;
  }
}

// The offset table of a row's variable-length fields: Field(i) is where
// field i lies, relative to the row's start. Jet 4 offsets are 16-bit words
// read where they lie (entry i sits 2(i+1) bytes below the count); Jet 3
// stores one byte per offset and a jump table for rows longer than 256 bytes,
// worked out into a buffer, which its one-byte count keeps to 256 entries.
class VarFields {
 public:
  VarFields() = default;  // no offset table: a table without variable-length columns
  VarFields(Version v, Slice row, size_t mask_size) { Read(v, row, mask_size); }

  [[gnu::always_inline]] void Read(Version v, Slice row, size_t mask_size) {
    data_end_ = row.size() - mask_size;
    if (v == Version::kJet4) return ReadJet4(row, mask_size);
    ReadJet3(row, mask_size);
  }

  [[gnu::always_inline]] void ReadJet4(Slice row, size_t mask_size) {
    const size_t len = row.size();
    const uint8_t* r = row.data();
    if (len < mask_size + 2) ThrowCorrupt("row too short for its offset table");
    size_t count_at = len - mask_size - 2;
    count_ = Load16(r + count_at);
    if (size_t(count_ + 1) * 2 > count_at) ThrowCorrupt("row offset table out of bounds");
    jet4_ = r + count_at - 2;
  }

  // Jet 3: one byte per offset, and a jump table for rows past 256 bytes.
  void ReadJet3(Slice row, size_t mask_size) {
    const size_t len = row.size();
    const uint8_t* r = row.data();
    if (len < mask_size + 1) ThrowCorrupt("row too short for its offset table");
    size_t count_at = len - mask_size - 1;
    count_ = r[count_at];
    size_t jumps = (len - 1) / 256;
    // The jump table's length follows from the row's length, but a row whose
    // offsets all fit before the last boundary carries one entry less.
    if (count_at < jumps + 1 + count_) ThrowCorrupt("row offset table out of bounds");
    size_t table_end = count_at - jumps;  // one past the first offset byte
    // A trailing dummy jump entry (0xFF) keeps its byte but counts for nothing.
    if ((table_end - 1 - count_) / 256 < jumps) --jumps;
    size_t jumps_used = 0;
    for (size_t i = 0; i <= count_; ++i) {
      while (jumps_used < jumps && i == r[count_at - 1 - jumps_used]) ++jumps_used;
      jet3_[i] = uint16_t(r[table_end - 1 - i] + 256 * jumps_used);
    }
  }

  uint16_t count() const { return count_; }
  size_t data_end() const { return data_end_; }
  // Jet 4: entry i of the offset table is at jet4_offsets() - 2i.
  const uint8_t* jet4_offsets() const { return jet4_; }

  // Field i < count(): its [start, end) within the row's data area.
  void Field(uint16_t i, size_t* start, size_t* end) const {
    if (jet4_) {
      const uint8_t* at = jet4_ - 2 * size_t(i);
      *start = Load16(at);
      *end = Load16(at - 2);
    } else {
      *start = jet3_[i];
      *end = jet3_[i + 1u];
    }
    if (*start > *end || *end > data_end_) ThrowCorrupt("variable field out of bounds");
  }

 private:
  size_t data_end_ = 0;
  uint16_t count_ = 0;
  const uint8_t* jet4_ = nullptr;
  uint16_t jet3_[257];
};

}  // namespace

void ReadLongValue(Pager& pager, Slice field, std::string* out) {
  out->clear();
  if (field.size() < kLongValueHeader) ThrowCorrupt("long value header is truncated");
  uint32_t word = field.U32(0, "long value");
  size_t length = word & kLongValueLengthMask;
  uint64_t file_bytes = uint64_t(pager.page_count()) * pager.page_size();
  if (length > file_bytes) ThrowCorrupt("long value longer than the file");
  if (word & kLongValueInline) {
    Slice data = field.Sub(kLongValueHeader, length, "inline long value");
    out->assign(reinterpret_cast<const char*>(data.data()), data.size());
    return;
  }
  RowPointer ptr = RowPointer::FromStored(field.U32(4, "long value"));
  PageRef holder;
  if (word & kLongValueSinglePage) {
    Slice data = RowAt(pager, ptr, &holder);
    if (data.size() < length) ThrowCorrupt("long value shorter than its length");
    out->assign(reinterpret_cast<const char*>(data.data()), length);
    return;
  }
  std::unordered_set<uint32_t> seen;
  out->reserve(length);
  while (out->size() < length) {
    if (ptr.page == 0) ThrowCorrupt("long value chain ends early");
    if (!seen.insert(ptr.Stored()).second) ThrowCorrupt("long value chain forms a loop");
    Slice part = RowAt(pager, ptr, &holder);
    if (part.size() < 4) ThrowCorrupt("long value chain entry is truncated");
    size_t take = std::min(part.size() - 4, length - out->size());
    out->append(reinterpret_cast<const char*>(part.data() + 4), take);
    ptr = RowPointer::FromStored(part.U32(0, "long value chain"));
  }
}

void LongValuePages(Pager& pager, const TableDef& t, Slice row, std::vector<uint32_t>* pages) {
  const Format& f = pager.format();
  size_t count_size = f.row_count_size;
  if (row.size() < count_size || t.var_cols == 0) return;
  uint16_t row_cols = count_size == 1 ? row.data()[0] : Load16(row.data());
  size_t mask_size = (size_t(row_cols) + 7) / 8;
  if (row.size() < count_size + mask_size) ThrowCorrupt("row too short for its null mask");
  const uint8_t* mask = row.data() + row.size() - mask_size;
  VarFields var(f.version, row, mask_size);
  for (const Column& c : t.columns) {
    if (c.type != ColumnType::kMemo && c.type != ColumnType::kOle) continue;
    bool present = c.number < row_cols && (mask[c.number / 8] >> (c.number % 8) & 1) != 0;
    if (!present || c.fixed || c.var_index >= var.count()) continue;
    size_t start, end;
    var.Field(c.var_index, &start, &end);
    Slice field(row.data() + start, end - start);
    if (field.size() < kLongValueHeader) ThrowCorrupt("long value header is truncated");
    uint32_t word = field.U32(0, "long value");
    if (word & kLongValueInline) continue;
    RowPointer ptr = RowPointer::FromStored(field.U32(4, "long value"));
    if (word & kLongValueSinglePage) {
      pages->push_back(ptr.page);
      continue;
    }
    size_t length = word & kLongValueLengthMask, got = 0;
    std::unordered_set<uint32_t> seen;
    PageRef holder;
    while (got < length && ptr.page != 0) {
      if (!seen.insert(ptr.Stored()).second) ThrowCorrupt("long value chain forms a loop");
      pages->push_back(ptr.page);
      Slice part = RowAt(pager, ptr, &holder);
      if (part.size() < 4) ThrowCorrupt("long value chain entry is truncated");
      got += part.size() - 4;
      ptr = RowPointer::FromStored(part.U32(0, "long value chain"));
    }
  }
}

RowLayout MakeRowLayout(const Format& f, const TableDef& t, const std::vector<bool>& wanted) {
  if (wanted.size() != t.columns.size())
    Throw(ErrorKind::kInvalidArgument, "a scan of a table of " + std::to_string(t.columns.size()) +
                                           " columns was given " + std::to_string(wanted.size()) + " flags");
  RowLayout layout;
  layout.version = f.version;
  layout.count_size = uint8_t(f.row_count_size);
  // Every row's offset table is checked, whichever columns are decoded.
  layout.has_variable = t.var_cols > 0;
  layout.columns = t.columns.size();
  layout.fields.reserve(t.columns.size());
  layout.texts.reserve(t.columns.size());
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    if (!wanted[i]) {
      layout.skipped.push_back(uint16_t(i));
      continue;
    }
    RowLayout::Field field{};
    field.kind = c.type == ColumnType::kBoolean ? RowLayout::Kind::kBoolean
                 : c.fixed                      ? RowLayout::Kind::kFixed
                 : c.type == ColumnType::kText  ? RowLayout::Kind::kText
                                                : RowLayout::Kind::kVariable;
    field.type = c.type;
    field.number = c.number;
    field.mask_byte = uint16_t(c.number / 8);
    field.mask_bit = uint8_t(1u << (c.number % 8));
    field.var_index = c.var_index;
    field.start = uint32_t(f.row_count_size) + c.fixed_offset;
    field.size = FixedSize(c);
    field.scale = c.scale;
    field.column = uint16_t(i);
    (field.kind == RowLayout::Kind::kText ? layout.texts : layout.fields).push_back(field);
  }
  return layout;
}

namespace {

// The variable-length text fields of a row, the common column, in a loop of
// their own: the version is fixed for it, and Jet 4 offsets are read where
// they lie. Returns the stored bytes they take.
template <Version kVersion, class V>
[[gnu::always_inline]] inline size_t DecodeTextFields(const RowLayout& layout, const uint8_t* r, const uint8_t* mask,
                                                      uint16_t row_cols, const VarFields& var, V* values,
                                                      std::string* buffers) {
  const RowLayout::Field* c = layout.texts.data();
  const RowLayout::Field* const last = c + layout.texts.size();
  const uint16_t var_count = var.count();
  const size_t data_end = var.data_end();
  const uint8_t* const offsets = var.jet4_offsets();
  size_t bytes = 0;
  for (; c != last; ++c) {
    V& v = values[c->column];
    if (c->number >= row_cols || (mask[c->mask_byte] & c->mask_bit) == 0 || c->var_index >= var_count) {
      SetNull(v);
      continue;
    }
    size_t start, end;
    if constexpr (kVersion == Version::kJet4) {
      const uint8_t* at = offsets - 2 * size_t(c->var_index);
      start = Load16(at);
      end = Load16(at - 2);
      if (start > end || end > data_end) ThrowCorrupt("variable field out of bounds");
    } else {
      var.Field(c->var_index, &start, &end);
    }
    bytes += end - start;
    v.null = false;
    std::string* buffer = nullptr;  // a Value converts into its own string
    if constexpr (std::is_same_v<V, ValueView>) buffer = buffers + c->column;
    DecodeText(kVersion, r + start, end - start, v, buffer);
  }
  return bytes;
}

// DecodeRow for either kind of row: `buffers` (one per column) holds what a
// ValueView points to when it cannot point into the page.
template <class V>
[[gnu::always_inline]] inline void DecodeRowInto(Pager& pager, const RowLayout& layout, Slice row, V* values,
                                                 std::string* buffers, uint64_t* work, uint64_t work_limit) {
  const size_t columns = layout.columns;
  for (uint16_t k : layout.skipped) SetNull(values[k]);
  const uint8_t* r = row.data();
  const size_t len = row.size();
  const size_t count_size = layout.count_size;
  if (len < count_size) ThrowCorrupt("row is empty");
  uint16_t row_cols = count_size == 1 ? r[0] : Load16(r);
  size_t mask_size = (size_t(row_cols) + 7) / 8;
  if (len < count_size + mask_size) ThrowCorrupt("row too short for its null mask");
  const uint8_t* mask = r + len - mask_size;
  const size_t data_end = len - mask_size;  // fields must lie before the null mask

  // A row of a table without variable-length columns has no offset table.
  VarFields var;
  if (layout.has_variable) var.Read(layout.version, row, mask_size);
  const uint16_t var_count = var.count();

  // Work is counted here and added to *work where a value could be large
  // (a long value) and once at the end; a row on its own is at most a page.
  uint64_t w = len + columns;
  auto charge = [&](uint64_t n) {
    *work += w + n;
    w = 0;
    if (*work > work_limit) ThrowCorrupt("rows share their stored data");
  };
  if (!layout.texts.empty()) {
    w += layout.version == Version::kJet4
             ? DecodeTextFields<Version::kJet4>(layout, r, mask, row_cols, var, values, buffers)
             : DecodeTextFields<Version::kJet3>(layout, r, mask, row_cols, var, values, buffers);
  }
  for (const RowLayout::Field& c : layout.fields) {
    V& v = values[c.column];
    std::string* buffer = nullptr;  // a Value converts into its own string
    if constexpr (std::is_same_v<V, ValueView>) buffer = buffers + c.column;
    bool present = c.number < row_cols && (mask[c.mask_byte] & c.mask_bit) != 0;
    if (c.kind == RowLayout::Kind::kBoolean) {
      v.null = false;
      v.integer = present ? 1 : 0;
      continue;
    }
    SetNull(v);
    if (!present) continue;
    if (c.kind == RowLayout::Kind::kFixed) {
      if (c.start + size_t(c.size) > data_end) continue;  // column added after this row was written
      w += c.size;
      v.null = false;
      DecodeFixed(c, r + c.start, layout.version, &v, buffer);
      continue;
    }
    if (c.var_index >= var_count) continue;
    size_t start, end;
    var.Field(c.var_index, &start, &end);
    const uint8_t* p = r + start;
    size_t n = end - start;
    w += n;
    v.null = false;
    switch (c.type) {
      case ColumnType::kMemo: {
        charge(0);
        std::string raw;
        ReadLongValue(pager, Slice(p, n), &raw);
        charge(raw.size());
        DecodeText(layout.version, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), v, buffer);
        // A view must not point into `raw`, which goes now.
        if constexpr (std::is_same_v<V, ValueView>) {
          if (v.bytes.data() != buffer->data()) {
            buffer->assign(v.bytes);
            v.bytes = *buffer;
          }
        }
        break;
      }
      case ColumnType::kOle: {
        charge(0);
        std::string* out = BufferFor(v, buffer);
        ReadLongValue(pager, Slice(p, n), out);
        SetBuffered(v, out);
        charge(out->size());
        break;
      }
      case ColumnType::kBinary: SetBytes(v, p, n); break;
      default:
        // A fixed-size type stored in the variable part; decode what is there.
        if (n < c.size) ThrowCorrupt("field shorter than its type");
        DecodeFixed(c, p, layout.version, &v, buffer);
        break;
    }
  }
  charge(0);
}

template <class R>
[[gnu::always_inline]] inline void DecodeInto(RowScan& scan, Slice row, R* out);
template <>
[[gnu::always_inline]] inline void DecodeInto(RowScan& scan, Slice row, Row* out) {
  if (out->size() != scan.layout.columns) out->resize(scan.layout.columns);
  DecodeRowInto(*scan.pager, scan.layout, row, out->data(), nullptr, &scan.work, scan.work_limit);
}
template <>
[[gnu::always_inline]] inline void DecodeInto(RowScan& scan, Slice row, RowView* out) {
  const size_t columns = scan.layout.columns;
  if (out->size() != columns) out->resize(columns);
  if (scan.buffers.size() != columns) scan.buffers.resize(columns);
  DecodeRowInto(*scan.pager, scan.layout, row, out->data(), scan.buffers.data(), &scan.work, scan.work_limit);
}

[[noreturn, gnu::noinline]] void BadSlot(uint16_t n) {
  ThrowCorrupt("row " + std::to_string(n) + " has bad bounds");
}

template <class R>
[[gnu::noinline]] void DecodeMoved(RowScan& scan, Slice pointer, R* out) {
  // The slot holds a pointer to where the row now lives.
  if (pointer.size() < 4) ThrowCorrupt("overflow row pointer is truncated");
  Slice moved = RowAt(*scan.pager, RowPointer::FromStored(pointer.U32(0, "row pointer")), &scan.moved_page);
  DecodeInto(scan, moved, out);
}

template <class R>
[[gnu::always_inline]] inline bool NextRowInto(RowScan& scan, R* out) {
  while (scan.slot < scan.slots) {
    uint16_t raw = Load16(scan.page + scan.slot_table + 2 * scan.slot);
    uint16_t start = raw & kRowOffsetMask, end = scan.slot_end;
    scan.slot_end = start;
    ++scan.slot;
    if (raw & kRowDeleted) continue;  // deleted, or reached through a pointer only
    if (start < scan.rows_start || start > end || end > scan.page_size) BadSlot(uint16_t(scan.slot - 1));
    Slice bytes(scan.page + start, size_t(end - start));
    if (raw & kRowMoved) {
      DecodeMoved(scan, bytes, out);
    } else {
      DecodeInto(scan, bytes, out);
    }
    return true;
  }
  return false;
}

}  // namespace

void RowScan::StartPage(const uint8_t* data) {
  const Format& f = pager->format();
  page = data;
  slot = 0;
  slots = DataPageRowCount(f, data);
  slot_table = uint16_t(f.data_header_size);
  rows_start = uint16_t(f.data_header_size + 2u * slots);
  page_size = uint16_t(f.page_size);
  slot_end = page_size;
}

bool NextRow(RowScan& scan, Row* out) { return NextRowInto(scan, out); }
bool NextRow(RowScan& scan, RowView* out) { return NextRowInto(scan, out); }

void DecodeRow(Pager& pager, const RowLayout& layout, Slice row, Row* out, uint64_t* work, uint64_t work_limit) {
  if (out->size() != layout.columns) out->resize(layout.columns);
  DecodeRowInto(pager, layout, row, out->data(), nullptr, work, work_limit);
}

void DecodeRow(Pager& pager, const RowLayout& layout, Slice row, RowView* out, std::vector<std::string>* buffers,
               uint64_t* work, uint64_t work_limit) {
  if (out->size() != layout.columns) out->resize(layout.columns);
  if (buffers->size() != layout.columns) buffers->resize(layout.columns);
  DecodeRowInto(pager, layout, row, out->data(), buffers->data(), work, work_limit);
}

}  // namespace jet
