// Index key encoding; the byte layouts are described in index_keys.h.
#include "jet/index_keys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "jet/collation.h"
#include "jet/error.h"

namespace jet {
namespace {

constexpr uint8_t kAscendingFlag = 0x7F;
constexpr uint8_t kDescendingFlag = 0x80;
constexpr uint8_t kAscendingNull = 0x00;
constexpr uint8_t kDescendingNull = 0xFF;

constexpr size_t kMaxKeyChars = 255;

// Text section markers (Jet 4).
constexpr uint8_t kTextEnd = 0x01;
constexpr uint8_t kKeyEnd = 0x00;
constexpr uint8_t kNoAccent = 0x02;
constexpr uint8_t kUnprintableMark = 0x06;
constexpr char kFlagDefault = 0x03;
constexpr uint8_t kFlagPrefix = 0x80;
constexpr char kFlagSuffix[] = {char(0xFF), 0x02, char(0x80), char(0xFF), char(0x80)};

void Invert(std::string* s, size_t from) {
  for (size_t i = from; i < s->size(); ++i) (*s)[i] = char(~uint8_t((*s)[i]));
}

void PutBigEndian(uint64_t bits, int bytes, std::string* out) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(char(uint8_t(bits >> (8 * i))));
}

// Decodes strict UTF-8 into code points.
std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> cps;
  cps.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    uint32_t cp;
    int extra;
    if (b < 0x80) { cp = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1Fu; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0Fu; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07u; extra = 3; }
    else Throw(ErrorKind::kInvalidArgument, "index key: text is not valid UTF-8");
    if (s.size() - i <= size_t(extra)) Throw(ErrorKind::kInvalidArgument, "index key: text is not valid UTF-8");
    for (int k = 1; k <= extra; ++k) {
      uint8_t c = uint8_t(s[i + k]);
      if ((c & 0xC0) != 0x80) Throw(ErrorKind::kInvalidArgument, "index key: text is not valid UTF-8");
      cp = cp << 6 | (c & 0x3Fu);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      Throw(ErrorKind::kInvalidArgument, "index key: text is not valid UTF-8");
    cps.push_back(cp);
    i += size_t(extra) + 1;
  }
  return cps;
}

[[noreturn]] void NotInCp1252(uint32_t cp) {
  char buf[16];
  if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) {
    // Read from one of the bytes Windows-1252 leaves undefined: it has a
    // byte, but no sort code anyone has seen Access write.
    std::snprintf(buf, sizeof buf, "0x%02X", unsigned(cp));
    Throw(ErrorKind::kNotSupported, std::string("index key: byte ") + buf +
                                        ", which Windows-1252 leaves undefined, has no known Jet 3 sort code");
  }
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
  Throw(ErrorKind::kNotSupported,
        std::string("index key: character ") + buf + " has no Windows-1252 byte, which Jet 3 keys text by");
}

// At most 255 characters take part in the key, and trailing spaces never do.
template <typename T>
void TrimForKey(std::vector<T>* chars) {
  if (chars->size() > kMaxKeyChars) chars->resize(kMaxKeyChars);
  while (!chars->empty() && chars->back() == T(' ')) chars->pop_back();
}

// Jet 4, General (legacy). The key of chars[0, n) (UTF-16 code units),
// already trimmed for the key.
template <typename Unit>
void AppendLegacyKey(const Unit* chars, size_t n, bool ascending, std::string* out) {
  const size_t start = out->size();
  // Accent bytes, with a 0x02 placeholder for each character with sort bytes
  // but no accent before the last accented one. Access positions unprintable
  // characters by the bytes of this section (so a two-byte accent counts
  // twice, a leading combining mark not at all), not by characters.
  std::string accents;
  size_t accented_chars = 0;  // characters `accents` accounts for
  size_t leading_marks = 0;   // a combining mark before any accent byte
  std::string unprintable;    // (position, code) records
  std::string flags;          // kAccentedFlagged flags, one per character
  size_t position = 0;        // characters with sort bytes so far
  for (size_t i = 0; i < n; ++i) {
    const collation::LegacyCode c = collation::GeneralLegacyCode(uint16_t(chars[i]));
    const size_t here = position;
    out->append(reinterpret_cast<const char*>(c.bytes), c.length);
    if (c.length != 0) ++position;
    if (c.kind == collation::kSimple || c.kind == collation::kIgnored) continue;
    if (c.kind == collation::kUnprintable) {
      const size_t at = accents.size() + (here - accented_chars) - leading_marks;
      const uint16_t where = uint16_t(0x8000 | (7 + 4 * at));
      unprintable.push_back(char(uint8_t(where >> 8)));
      unprintable.push_back(char(uint8_t(where)));
      unprintable.push_back(char(kUnprintableMark));
      unprintable.push_back(char(c.accent[0]));
      continue;
    }
    if (c.accent_length != 0 || c.kind == collation::kAccentModifier) {
      if (accented_chars < here) {
        accents.append(here - accented_chars, char(kNoAccent));
        accented_chars = here;
      }
      if (c.kind != collation::kAccentModifier) {
        accents.append(reinterpret_cast<const char*>(c.accent), c.accent_length);
        ++accented_chars;
      } else if (!accents.empty()) {
        accents.back() = char(uint8_t(accents.back() + c.accent[0]));
      } else {
        accents.push_back(char(c.accent[0]));
        leading_marks = 1;
      }
    }
    if (c.kind == collation::kAccentedFlagged) flags.push_back(char(c.flag));
  }
  out->push_back(char(kTextEnd));
  while (!accents.empty() && uint8_t(accents.back()) <= kNoAccent) accents.pop_back();
  out->append(accents);
  if (!unprintable.empty() || !flags.empty()) {
    out->append(2, char(kTextEnd));
    if (!flags.empty()) {
      // Three 2-bit flags a byte under a 0x80 prefix; trailing 3s are left
      // out, the suffix is always written.
      while (!flags.empty() && flags.back() == kFlagDefault) flags.pop_back();
      for (size_t i = 0; i < flags.size(); i += 3) {
        uint8_t b = kFlagPrefix;
        for (size_t k = 0; k < 3 && i + k < flags.size(); ++k) b |= uint8_t(flags[i + k] << (2 * (2 - k)));
        out->push_back(char(b));
      }
      out->append(kFlagSuffix, sizeof kFlagSuffix);
      if (!unprintable.empty()) out->push_back(char(0xFF));
    }
    if (!unprintable.empty()) {
      out->push_back(char(kTextEnd));
      out->append(unprintable);
    }
  }
  if (!ascending) {
    out->push_back(char(kKeyEnd));
    Invert(out, start);
  }
  out->push_back(char(kKeyEnd));
}

void AppendLegacyText(const std::string& utf8, bool ascending, std::string* out) {
  // ASCII, the common case, is its own code units.
  size_t n = std::min(utf8.size(), kMaxKeyChars);
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  if (std::all_of(bytes, bytes + utf8.size(), [](unsigned char b) { return b < 0x80; })) {
    while (n > 0 && bytes[n - 1] == ' ') --n;
    AppendLegacyKey(bytes, n, ascending, out);
    return;
  }
  // Access keys text as stored, in UTF-16 code units: the 255-unit limit
  // counts a character outside the BMP twice.
  std::vector<char16_t> units;
  units.reserve(utf8.size());
  for (uint32_t cp : DecodeUtf8(utf8)) {
    if (cp < 0x10000) {
      units.push_back(char16_t(cp));
    } else {
      units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  TrimForKey(&units);
  AppendLegacyKey(units.data(), units.size(), ascending, out);
}

// Jet 3, General (Access 97). Text is stored in Windows-1252.
void AppendGeneral97Text(const std::string& utf8, bool ascending, std::string* out) {
  std::vector<uint32_t> cps = DecodeUtf8(utf8);
  std::vector<uint8_t> bytes;
  bytes.reserve(cps.size());
  for (uint32_t cp : cps) {
    int b = collation::UnicodeToCp1252(cp);
    if (b < 0) NotInCp1252(cp);
    bytes.push_back(uint8_t(b));
  }
  TrimForKey(&bytes);

  const size_t start = out->size();
  std::vector<uint8_t> nibbles;
  size_t plain_letters = 0;  // kSignificant letters since the last accent
  for (uint8_t b : bytes) {
    const collation::CharCode& c = collation::General97Code(b);
    out->append(reinterpret_cast<const char*>(c.bytes), c.length);
    if (c.kind == collation::kSignificant) {
      ++plain_letters;
    } else if (c.kind == collation::kAccented) {
      if (nibbles.empty()) nibbles.push_back(0);
      nibbles.insert(nibbles.end(), plain_letters, kNoAccent);
      nibbles.push_back(c.extra & 0x0F);
      plain_letters = 0;
    }
  }
  if (nibbles.empty()) {
    out->push_back(char(kKeyEnd));
  } else {
    nibbles.push_back(0);
    for (size_t i = 0; i < nibbles.size(); i += 2) {
      uint8_t lo = i + 1 < nibbles.size() ? nibbles[i + 1] : 0;
      out->push_back(char(uint8_t(nibbles[i] << 4 | lo)));
    }
  }
  if (!ascending) Invert(out, start);
}

void CheckRange(const Value& v, int64_t lo, int64_t hi, const Column& column) {
  if (v.integer < lo || v.integer > hi)
    Throw(ErrorKind::kInvalidArgument, "index key: value out of range for column " + column.name);
}

// Appends the value bytes (no flag) of a non-null value.
void AppendValue(Version version, const Column& column, const Value& value, bool ascending,
                 uint16_t sort_order, std::string* out) {
  const size_t start = out->size();
  switch (column.type) {
    case ColumnType::kBoolean:
      out->push_back(char(!value.null && value.integer != 0 ? 0x00 : 0xFF));
      break;
    case ColumnType::kByte:
      CheckRange(value, 0, 255, column);
      out->push_back(char(uint8_t(value.integer)));
      break;
    case ColumnType::kInteger:
      CheckRange(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), column);
      PutBigEndian(uint16_t(value.integer) ^ 0x8000u, 2, out);
      break;
    case ColumnType::kLong:
      CheckRange(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), column);
      PutBigEndian(uint32_t(value.integer) ^ 0x80000000u, 4, out);
      break;
    case ColumnType::kCurrency:
      PutBigEndian(uint64_t(value.integer) ^ (uint64_t(1) << 63), 8, out);
      break;
    case ColumnType::kSingle: {
      float f = float(value.real);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      bits = (bits & 0x80000000u) ? ~bits : bits ^ 0x80000000u;
      PutBigEndian(bits, 4, out);
      break;
    }
    case ColumnType::kDouble:
    case ColumnType::kDateTime: {
      uint64_t bits;
      std::memcpy(&bits, &value.real, 8);
      const uint64_t sign = uint64_t(1) << 63;
      bits = (bits & sign) ? ~bits : bits ^ sign;
      PutBigEndian(bits, 8, out);
      break;
    }
    case ColumnType::kGuid: {
      if (value.bytes.size() != 16)
        Throw(ErrorKind::kInvalidArgument, "index key: GUID value of column " + column.name + " is not 16 bytes");
      const std::string& g = value.bytes;
      static constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      std::string seg;
      for (int i = 0; i < 8; ++i) seg.push_back(g[size_t(kTextOrder[i])]);
      if (!ascending) Invert(&seg, 0);
      seg.push_back(char(0x09));
      out->append(seg);
      seg.clear();
      for (int i = 8; i < 16; ++i) seg.push_back(g[size_t(kTextOrder[i])]);
      seg.push_back(char(0x08));
      if (!ascending) Invert(&seg, 0);
      out->append(seg);
      return;  // already in final form
    }
    case ColumnType::kText:
    case ColumnType::kMemo:
      if (sort_order != kGeneralSortOrder && sort_order != 0)
        Throw(ErrorKind::kNotSupported, "index key: column " + column.name + " uses sort order " +
                                            std::to_string(sort_order) + "; only General (1033) is supported");
      if (version == Version::kJet4) AppendLegacyText(value.bytes, ascending, out);
      else AppendGeneral97Text(value.bytes, ascending, out);
      return;  // descending handled inside
    default:
      Throw(ErrorKind::kNotSupported, "index key: column " + column.name + " has type " +
                                          std::to_string(int(column.type)) +
                                          ", which indexes cannot be maintained for");
  }
  if (!ascending) Invert(out, start);
}

}  // namespace

void AppendIndexKey(Version version, const Column& column, const Value& value, bool ascending,
                    std::string* out, uint16_t sort_order) {
  // Encode into a scratch string first so a refusal leaves *out untouched.
  std::string key;
  if (value.null && column.type != ColumnType::kBoolean) {
    key.push_back(char(ascending ? kAscendingNull : kDescendingNull));
    // The type must still be one we can encode: an index we cannot maintain
    // for some values must be refused for all of them.
    Value probe;
    probe.null = false;
    if (column.type == ColumnType::kGuid) probe.bytes.assign(16, '\0');
    std::string ignored;
    AppendValue(version, column, probe, ascending, sort_order, &ignored);
  } else {
    key.push_back(char(ascending ? kAscendingFlag : kDescendingFlag));
    AppendValue(version, column, value, ascending, sort_order, &key);
  }
  out->append(key);
}

bool CanEncodeIndexKey(Version version, const Column& column, const Value& value, uint16_t sort_order) {
  try {
    std::string scratch;
    AppendIndexKey(version, column, value, true, &scratch, sort_order);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace jet
