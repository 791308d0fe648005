#include "jet/row_decode.h"

#include <cstring>
#include <unordered_set>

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

void DecodeText(Version v, const uint8_t* p, size_t n, std::string* out) {
  out->clear();
  if (v == Version::kJet4) {
    DecodeJet4Text(p, n, out);
  } else {
    DecodeCp1252(p, n, out);
  }
}

void DecodeFixed(const Column& c, const uint8_t* p, Version v, Value* value) {
  switch (c.type) {
    case ColumnType::kByte: value->integer = p[0]; break;
    case ColumnType::kInteger: value->integer = int16_t(Load16(p)); break;
    case ColumnType::kLong: value->integer = int32_t(Load32(p)); break;
    case ColumnType::kCurrency: value->integer = int64_t(Load64(p)); break;
    case ColumnType::kSingle: value->real = LoadFloat(p); break;
    case ColumnType::kDouble:
    case ColumnType::kDateTime: value->real = LoadDouble(p); break;
    case ColumnType::kGuid: value->bytes.assign(reinterpret_cast<const char*>(p), 16); break;
    case ColumnType::kNumeric: DecodeNumeric(p, c.scale, &value->bytes); break;
    case ColumnType::kText:
    case ColumnType::kMemo: DecodeText(v, p, FixedSize(c), &value->bytes); break;
    default: value->bytes.assign(reinterpret_cast<const char*>(p), FixedSize(c)); break;
  }
}

// Offsets of the variable-length fields, relative to the row start; entry
// `count` is the end of the variable data. Jet 3 stores one byte per offset
// and a jump table for rows longer than 256 bytes.
uint16_t VarOffsets(const Format& f, Slice row, size_t mask_size, uint16_t* small, size_t small_size,
                    std::vector<uint16_t>* large, const uint16_t** offsets) {
  size_t len = row.size();
  const uint8_t* r = row.data();
  auto buffer = [&](size_t n) {
    if (n <= small_size) {
      *offsets = small;
      return small;
    }
    large->resize(n);
    *offsets = large->data();
    return large->data();
  };
  if (f.version == Version::kJet4) {
    if (len < mask_size + 2) ThrowCorrupt("row too short for its offset table");
    size_t count_at = len - mask_size - 2;
    uint16_t count = Load16(r + count_at);
    if (size_t(count + 1) * 2 > count_at) ThrowCorrupt("row offset table out of bounds");
    uint16_t* out = buffer(size_t(count) + 1);
    for (size_t i = 0; i <= count; ++i) out[i] = Load16(r + count_at - 2 * (i + 1));
    return count;
  }
  if (len < mask_size + 1) ThrowCorrupt("row too short for its offset table");
  size_t count_at = len - mask_size - 1;
  uint16_t count = r[count_at];
  size_t jumps = (len - 1) / 256;
  // The jump table's length follows from the row's length, but a row whose
  // offsets all fit before the last boundary carries one entry less.
  if (count_at < jumps + 1 + count) ThrowCorrupt("row offset table out of bounds");
  size_t table_end = count_at - jumps;  // one past the first offset byte
  // A trailing dummy jump entry (0xFF) keeps its byte but counts for nothing.
  if ((table_end - 1 - count) / 256 < jumps) --jumps;
  uint16_t* out = buffer(size_t(count) + 1);
  size_t jumps_used = 0;
  for (size_t i = 0; i <= count; ++i) {
    while (jumps_used < jumps && i == r[count_at - 1 - jumps_used]) ++jumps_used;
    out[i] = uint16_t(r[table_end - 1 - i] + 256 * jumps_used);
  }
  return count;
}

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
  uint16_t small[64];
  std::vector<uint16_t> large;
  const uint16_t* offsets = small;
  uint16_t var_count = VarOffsets(f, row, mask_size, small, 64, &large, &offsets);
  for (const Column& c : t.columns) {
    if (c.type != ColumnType::kMemo && c.type != ColumnType::kOle) continue;
    bool present = c.number < row_cols && (mask[c.number / 8] >> (c.number % 8) & 1) != 0;
    if (!present || c.fixed || c.var_index >= var_count) continue;
    size_t start = offsets[c.var_index], end = offsets[c.var_index + 1u];
    if (start > end || end > row.size() - mask_size) ThrowCorrupt("variable field out of bounds");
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

void DecodeRow(Pager& pager, const TableDef& t, Slice row, Row* out, uint64_t* work, uint64_t work_limit) {
  *work += row.size();
  const Format& f = pager.format();
  out->resize(t.columns.size());
  size_t count_size = f.row_count_size;
  if (row.size() < count_size) ThrowCorrupt("row is empty");
  uint16_t row_cols = count_size == 1 ? row.data()[0] : Load16(row.data());
  size_t mask_size = (size_t(row_cols) + 7) / 8;
  if (row.size() < count_size + mask_size) ThrowCorrupt("row too short for its null mask");
  const uint8_t* mask = row.data() + row.size() - mask_size;

  uint16_t var_count = 0;
  // A row has at most as many offsets as it has bytes; most have few, and a
  // fixed buffer spares a scan an allocation (or a thread-local) per row.
  uint16_t small[64];
  std::vector<uint16_t> large;
  const uint16_t* offsets = small;
  if (t.var_cols > 0) var_count = VarOffsets(f, row, mask_size, small, 64, &large, &offsets);
  size_t var_area_end = row.size() - mask_size;  // offsets must stay within the data area

  // Each value counts too: a sound row gives every column at least a bit.
  *work += t.columns.size();
  if (*work > work_limit) ThrowCorrupt("rows share their stored data");
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    Value& v = (*out)[i];
    bool present = c.number < row_cols && (mask[c.number / 8] >> (c.number % 8) & 1) != 0;
    if (c.type == ColumnType::kBoolean) {
      v.null = false;
      v.integer = present ? 1 : 0;
      continue;
    }
    v.null = true;
    if (!present) continue;
    if (c.fixed) {
      size_t start = count_size + c.fixed_offset;
      size_t size = FixedSize(c);
      if (start + size > row.size() - mask_size) continue;  // column added after this row was written
      *work += size;
      if (*work > work_limit) ThrowCorrupt("rows share their stored data");
      v.null = false;
      DecodeFixed(c, row.data() + start, f.version, &v);
      continue;
    }
    if (c.var_index >= var_count) continue;
    size_t start = offsets[c.var_index], end = offsets[c.var_index + 1u];
    if (start > end || end > var_area_end) ThrowCorrupt("variable field out of bounds");
    const uint8_t* p = row.data() + start;
    size_t n = end - start;
    *work += n;
    if (*work > work_limit) ThrowCorrupt("rows share their stored data");
    v.null = false;
    switch (c.type) {
      case ColumnType::kText: DecodeText(f.version, p, n, &v.bytes); break;
      case ColumnType::kMemo: {
        std::string raw;
        ReadLongValue(pager, Slice(p, n), &raw);
        *work += raw.size();
        if (*work > work_limit) ThrowCorrupt("rows share their stored data");
        DecodeText(f.version, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), &v.bytes);
        break;
      }
      case ColumnType::kOle:
        ReadLongValue(pager, Slice(p, n), &v.bytes);
        *work += v.bytes.size();
        if (*work > work_limit) ThrowCorrupt("rows share their stored data");
        break;
      case ColumnType::kBinary: v.bytes.assign(reinterpret_cast<const char*>(p), n); break;
      default:
        // A fixed-size type stored in the variable part; decode what is there.
        if (n < FixedSize(c)) ThrowCorrupt("field shorter than its type");
        DecodeFixed(c, p, f.version, &v);
        break;
    }
  }
}

}  // namespace jet
