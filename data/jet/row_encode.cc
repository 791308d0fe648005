#include "jet/row_encode.h"

#include <algorithm>
#include <cstring>

#include "jet/coding.h"
#include "jet/text.h"

namespace jet {
namespace {

[[noreturn]] void Invalid(const Column& c, const std::string& what) {
  Throw(ErrorKind::kInvalidArgument, "column " + c.name + ": " + what);
}

// A 128-bit unsigned magnitude as two 64-bit halves.
struct U128 {
  uint64_t hi = 0, lo = 0;
};

bool MulAdd10(U128* v, unsigned digit) {
  // v = v * 10 + digit, false on overflow.
  uint64_t lo_hi = v->lo >> 32, lo_lo = v->lo & 0xFFFFFFFFu;
  uint64_t p0 = lo_lo * 10 + digit;
  uint64_t p1 = lo_hi * 10 + (p0 >> 32);
  uint64_t carry = p1 >> 32;
  if (v->hi > (UINT64_MAX - carry) / 10) return false;
  v->hi = v->hi * 10 + carry;
  v->lo = (p1 << 32) | (p0 & 0xFFFFFFFFu);
  return true;
}

// Decimal text ("-12.34") to sign and unscaled magnitude at `scale` digits.
void ParseDecimal(const Column& c, std::string_view text, bool* negative, U128* out) {
  size_t i = 0;
  *negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) *negative = text[i++] == '-';
  bool any = false, point = false;
  unsigned frac = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '.' && !point) { point = true; continue; }
    if (ch < '0' || ch > '9') Invalid(c, "not a decimal number: " + std::string(text));
    any = true;
    if (point) {
      if (frac == c.scale) {
        if (ch != '0') Invalid(c, "more decimals than the column's scale");
        continue;
      }
      ++frac;
    }
    if (!MulAdd10(out, unsigned(ch - '0'))) Invalid(c, "decimal number too large");
  }
  if (!any) Invalid(c, "not a decimal number: " + std::string(text));
  for (; frac < c.scale; ++frac)
    if (!MulAdd10(out, 0)) Invalid(c, "decimal number too large");
  // Precision check: at most `precision` digits (28 at most in Jet 4).
  U128 limit;
  for (unsigned d = 0; d < (c.precision ? c.precision : 28u); ++d) MulAdd10(&limit, 9);
  if (out->hi > limit.hi || (out->hi == limit.hi && out->lo > limit.lo))
    Invalid(c, "decimal number exceeds the column's precision");
  if (out->hi == 0 && out->lo == 0) *negative = false;
}

void CheckRange(const Column& c, int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi) Invalid(c, "value " + std::to_string(v) + " out of range");
}

// Fixed-size value bytes at `p` (column.length bytes reserved).
void EncodeFixed(const Column& c, const Value& v, uint8_t* p) {
  switch (c.type) {
    case ColumnType::kByte:
      CheckRange(c, v.integer, 0, 255);
      p[0] = uint8_t(v.integer);
      return;
    case ColumnType::kInteger:
      CheckRange(c, v.integer, INT16_MIN, INT16_MAX);
      Store16(p, uint16_t(int16_t(v.integer)));
      return;
    case ColumnType::kLong:
      CheckRange(c, v.integer, INT32_MIN, INT32_MAX);
      Store32(p, uint32_t(int32_t(v.integer)));
      return;
    case ColumnType::kCurrency:
      Store64(p, uint64_t(v.integer));
      return;
    case ColumnType::kSingle: {
      float f = float(v.real);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Store32(p, bits);
      return;
    }
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      StoreDouble(p, v.real);
      return;
    case ColumnType::kGuid:
      if (v.bytes.size() != 16) Invalid(c, "a GUID has 16 bytes");
      std::memcpy(p, v.bytes.data(), 16);
      return;
    case ColumnType::kNumeric: {
      bool negative;
      U128 m;
      ParseDecimal(c, v.bytes, &negative, &m);
      p[0] = negative ? 0x80 : 0x00;
      // Four 32-bit groups, most significant first, each little-endian.
      Store32(p + 1, uint32_t(m.hi >> 32));
      Store32(p + 5, uint32_t(m.hi));
      Store32(p + 9, uint32_t(m.lo >> 32));
      Store32(p + 13, uint32_t(m.lo));
      return;
    }
    case ColumnType::kText:
    case ColumnType::kBinary: {
      // Fixed-length text or binary: the value padded to the column's length.
      // Padded UCS-2 has no room for the form that keeps a leading U+FEFF
      // from reading as the compressed mark.
      if (c.type == ColumnType::kText && StartsWithByteOrderMark(v.bytes))
        Invalid(c, "a fixed-length text cannot start with U+FEFF");
      std::string b = c.type == ColumnType::kText ? EncodeUtf16(v.bytes) : v.bytes;
      if (b.size() > c.length) Invalid(c, "value longer than the column");
      std::memcpy(p, b.data(), b.size());
      if (c.type == ColumnType::kText)
        for (size_t i = b.size(); i + 1 < c.length; i += 2) Store16(p + i, 0x20);
      return;
    }
    default:
      Invalid(c, std::string("type ") + ColumnTypeName(c.type) + " cannot be fixed-size");
  }
}

// A buffer of n elements, on the stack when n is small (as in every real
// table), so encoding a row allocates nothing of its own.
template <typename T, size_t N>
class ScratchArray {
 public:
  ScratchArray(size_t n, T init) : data_(n <= N ? small_ : (large_.resize(n), large_.data())) {
    std::fill(data_, data_ + n, init);
  }
  T& operator[](size_t i) { return data_[i]; }

 private:
  T small_[N];
  std::vector<T> large_;
  T* data_;
};

// Counts UTF-16 code units of UTF-8 text.
size_t Utf16Units(std::string_view utf8) {
  // ASCII, the common case, is one unit a byte.
  bool ascii = true;
  for (char ch : utf8) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return utf8.size();
  size_t n = 0;
  for (uint32_t cp : Utf8ToCodePoints(utf8)) n += cp >= 0x10000 ? 2 : 1;
  return n;
}

void AppendVariable(Version version, const Column& c, const Value& v, const LongValueWriter& lv,
                    std::string* out) {
  switch (c.type) {
    case ColumnType::kText: {
      if (version == Version::kJet4) {
        const size_t max_units = c.length / 2;
        const size_t units = Utf16Units(v.bytes);
        if (units > max_units) {
          // A character outside the Basic Multilingual Plane (an emoji, say)
          // is stored as two UTF-16 units, and the column counts units.
          const bool pairs = units != Utf8ToCodePoints(v.bytes).size();
          Invalid(c, "text longer than " + std::to_string(max_units) +
                         (pairs ? " UTF-16 units (a character outside the Basic Multilingual Plane, such as an emoji, "
                                  "counts twice)"
                                : " characters"));
        }
        AppendJet4Text(v.bytes, out);
      } else {
        std::string b = EncodeCp1252(v.bytes);
        if (b.size() > c.length) Invalid(c, "text longer than " + std::to_string(c.length) + " characters");
        out->append(b);
      }
      return;
    }
    case ColumnType::kBinary:
      if (v.bytes.size() > c.length) Invalid(c, "binary value longer than the column");
      out->append(v.bytes);
      return;
    case ColumnType::kMemo:
    case ColumnType::kOle: {
      std::string data = c.type == ColumnType::kMemo ? EncodeMemoText(version, v.bytes) : v.bytes;
      if (data.size() >= (1u << 30)) Invalid(c, "long value too large");
      if (data.size() <= kMaxInlineLongValue) {
        out->append(LongValueHeader(uint32_t(data.size()), kLongValueInline, 0, 0));
        out->append(data);
      } else {
        if (!lv) Invalid(c, "long value needs long-value pages, which this writer cannot store");
        std::string header = lv(c, data);
        if (header.size() != kLongValueHeaderSize) Throw(ErrorKind::kInvalidArgument, "bad long-value header");
        out->append(header);
      }
      return;
    }
    default:
      Invalid(c, std::string("type ") + ColumnTypeName(c.type) + " cannot be variable-size");
  }
}

}  // namespace

std::string LongValueHeader(uint32_t length, uint8_t flags, uint32_t page, uint8_t row) {
  uint8_t h[kLongValueHeaderSize] = {};
  Store32(h, (length & 0x3FFFFFFFu) | uint32_t(flags) << 24);
  h[4] = row;
  Store24(h + 5, page);
  return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

std::string EncodeMemoText(Version version, std::string_view utf8) {
  if (version == Version::kJet3) return EncodeCp1252(utf8);
  // Long memos go as UCS-2, but not one that would start with the
  // compressed mark.
  return Utf16Units(utf8) <= 1024 || StartsWithByteOrderMark(utf8) ? EncodeJet4Text(utf8) : EncodeUtf16(utf8);
}

size_t MaxRowSize(const Format& f) { return f.page_size - f.data_header_size - 2; }

void EncodeRow(Version version, const std::vector<Column>& columns, uint16_t max_columns, uint16_t var_columns,
               const Row& row, const LongValueWriter& long_values, std::string* out) {
  if (row.size() != columns.size())
    Throw(ErrorKind::kInvalidArgument, "row has " + std::to_string(row.size()) + " values for " +
                                           std::to_string(columns.size()) + " columns");
  const bool jet4 = version == Version::kJet4;
  const Format& f = FormatFor(version);
  uint16_t ncols = max_columns;
  size_t fixed_end = 0;
  int var_slots = var_columns;
  for (const Column& c : columns) {
    ncols = std::max<uint16_t>(ncols, uint16_t(c.number + 1));
    if (c.fixed) {
      if (c.type != ColumnType::kBoolean) fixed_end = std::max<size_t>(fixed_end, size_t(c.fixed_offset) + c.length);
    } else {
      var_slots = std::max(var_slots, int(c.var_index) + 1);
    }
  }
  if (!jet4 && ncols > 255) Throw(ErrorKind::kInvalidArgument, "Jet 3 rows hold at most 255 columns");
  const size_t count_size = jet4 ? 2 : 1;
  const size_t mask_size = (size_t(ncols) + 7) / 8;
  ScratchArray<uint8_t, 64> mask(mask_size, 0);

  out->clear();
  out->resize(count_size + fixed_end, '\0');
  uint8_t* base = reinterpret_cast<uint8_t*>(out->data());
  if (jet4) Store16(base, ncols); else base[0] = uint8_t(ncols);

  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const Value& v = row[i];
    if (!c.fixed) continue;
    if (c.type == ColumnType::kBoolean) {
      if (!v.null && v.integer != 0) mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
      continue;
    }
    if (v.null) continue;
    if (FixedColumnSize(c.type) && c.length < FixedColumnSize(c.type)) Invalid(c, "fixed length too small for its type");
    EncodeFixed(c, v, reinterpret_cast<uint8_t*>(out->data()) + count_size + c.fixed_offset);
    mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
  }

  if (var_slots > 0) {
    // Variable values in slot order; a slot without a value (null, or a
    // deleted column) gets a zero-length entry.
    ScratchArray<const Column*, 32> by_slot(size_t(var_slots), nullptr);
    ScratchArray<const Value*, 32> values(size_t(var_slots), nullptr);
    for (size_t i = 0; i < columns.size(); ++i)
      if (!columns[i].fixed) {
        by_slot[columns[i].var_index] = &columns[i];
        values[columns[i].var_index] = &row[i];
      }
    ScratchArray<size_t, 33> offsets(size_t(var_slots) + 1, 0);
    for (int s = 0; s < var_slots; ++s) {
      offsets[s] = out->size();
      if (!by_slot[s] || values[s]->null) continue;
      AppendVariable(version, *by_slot[s], *values[s], long_values, out);
      mask[by_slot[s]->number / 8] |= uint8_t(1u << (by_slot[s]->number % 8));
    }
    offsets[var_slots] = out->size();  // end of data
    const size_t eod = out->size();

    if (jet4) {
      if (eod > 0xFFFF) Throw(ErrorKind::kInvalidArgument, "row too large");
      // Lowest address: end of data, then the slots in reverse, then the count.
      out->resize(eod + 2 * (size_t(var_slots) + 1) + 2);
      uint8_t* t = reinterpret_cast<uint8_t*>(out->data()) + eod;
      for (int s = var_slots; s >= 0; --s) Store16(t + 2 * (var_slots - s), uint16_t(offsets[s]));
      Store16(t + 2 * (var_slots + 1), uint16_t(var_slots));
    } else {
      // Jet 3: one-byte offsets; a jump table records, for every 256-byte
      // boundary, the first slot whose offset lies beyond it. Its length
      // follows from the row's total length.
      const size_t fixed_tail = size_t(var_slots + 1) + 1 + mask_size;
      size_t jumps = 0;
      for (;;) {
        size_t total = eod + fixed_tail + jumps;
        size_t need = (total - 1) / 256;
        if (need == jumps) break;
        jumps = need;
      }
      for (int s = var_slots; s >= 0; --s) out->push_back(char(uint8_t(offsets[s] & 0xFF)));
      // Jump entries are read from the count byte downwards: entry 0 nearest it.
      ScratchArray<uint8_t, 8> jt(jumps, 0xFF);
      for (size_t j = 0; j < jumps; ++j)
        for (int s = 0; s <= var_slots; ++s)
          if (offsets[s] >= (j + 1) * 256) { jt[j] = uint8_t(s); break; }
      for (size_t j = jumps; j-- > 0;) out->push_back(char(jt[j]));
      out->push_back(char(uint8_t(var_slots)));
    }
  }
  out->append(reinterpret_cast<const char*>(&mask[0]), mask_size);
  if (out->size() > MaxRowSize(f))
    Throw(ErrorKind::kInvalidArgument, "row of " + std::to_string(out->size()) + " bytes does not fit a page");
}

void InitDataPage(const Format& f, uint32_t tdef_page, uint8_t* page) {
  std::memset(page, 0, f.page_size);
  page[0] = kPageData;
  page[1] = 0x01;
  Store16(page + 2, uint16_t(f.page_size - f.data_header_size));
  Store32(page + 4, tdef_page);
}

uint16_t DataPageFreeSpace(const Format& f, const uint8_t* page) {
  (void)f;
  return Load16(page + 2);
}

int AddRowToDataPage(const Format& f, std::string_view row, uint8_t* page) {
  uint16_t rows = Load16(page + f.data_row_count);
  uint16_t free_space = DataPageFreeSpace(f, page);
  if (rows >= f.max_rows_per_page || row.size() + 2 > free_space || row.empty()) return -1;
  size_t end = rows == 0 ? f.page_size : (Load16(page + f.data_header_size + 2 * (rows - 1)) & kRowOffsetMask);
  // The free space the header records must agree with where the rows lie;
  // on a damaged page it may not, and the row must not land outside it.
  if (end > f.page_size || end < f.data_header_size + 2 * (size_t(rows) + 1) + row.size()) return -1;
  size_t start = end - row.size();
  std::memcpy(page + start, row.data(), row.size());
  Store16(page + f.data_header_size + 2 * rows, uint16_t(start));
  Store16(page + f.data_row_count, uint16_t(rows + 1));
  Store16(page + 2, uint16_t(free_space - row.size() - 2));
  return rows;
}

}  // namespace jet
