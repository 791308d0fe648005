/*
 * Turns stored text into UTF-8 and back, with Unicode code points as the middle step. The decoders
 * append to the caller's string and replace or drop malformed input instead of reporting it. The
 * encoders pass their input through Utf8ToCodePoints, which throws on malformed UTF-8, so the
 * later steps see no surrogates and nothing above U+10FFFF; AppendJet4Text skips this for plain
 * ASCII. AppendJet4Text picks the stored form, and DecodeJet4Text tells compressed from plain by
 * the leading FF FE alone, so the two must change together. No state is kept between calls.
 */
#include "jet/text.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"

namespace jet {
namespace {

// Windows-1252 0x80..0x9F; 0 marks the five undefined bytes.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t Cp1252ToUnicode(uint8_t b) {
  if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
  return b;
}

// Inverse of Cp1252ToUnicode; -1 means the code page has no such character. U+20AC gives 0x80,
// while U+0080 gives -1 because byte 0x80 is taken.
int UnicodeToCp1252(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == cp) return 0x80 + i;
    // An undefined byte stands for the control of its own value, so U+0081 goes back to 0x81.
    if (kCp1252High[i] == 0 && cp == uint32_t(0x80 + i)) return int(cp);
  }
  return -1;
}

uint32_t FoldLatin1(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  // U+00D7 is the multiplication sign; adding 32 would make it equal to the division sign, U+00F7.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  return cp;
}

}  // namespace

// Does not check its argument, so callers must keep surrogates and values above U+10FFFF out.
// U+20AC becomes E2 82 AC.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

std::vector<uint32_t> Utf8ToCodePoints(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    // The lead byte's top bits give the number of continuation bytes; -1 covers a stray
    // continuation byte and 0xF8 upwards.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= s.size())
      Throw(ErrorKind::kInvalidArgument, "text is not valid UTF-8");
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    uint32_t cp = extra == 0 ? b : uint32_t(b & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      uint8_t c = uint8_t(s[i + size_t(k)]);
      if ((c & 0xC0) != 0x80) Throw(ErrorKind::kInvalidArgument, "text is not valid UTF-8");
      cp = cp << 6 | (c & 0x3F);
    }
    // The smallest code point that needs each length. Overlong forms fall below it: C0 80 decodes
    // to 0, under 0x80.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      Throw(ErrorKind::kInvalidArgument, "text is not valid UTF-8");
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

void DecodeUtf16(const uint8_t* data, size_t n, std::string* out) {
  size_t units = n / 2;
  out->reserve(out->size() + units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = uint32_t(data[2 * i] | data[2 * i + 1] << 8);
    if (u < 0x80) {
      out->push_back(char(u));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t lo = uint32_t(data[2 * i + 2] | data[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), out);
        ++i;
        continue;
      }
    }
    // Only the unpaired unit is replaced; the one after it is still decoded by itself on the next
    // turn.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendUtf8(u, out);
  }
}

void DecodeJet4Text(const uint8_t* data, size_t n, std::string* out) {
  if (n < 2 || data[0] != 0xFF || data[1] != 0xFE) {
    DecodeUtf16(data, n, out);
    return;
  }
  // For text that is ASCII throughout this takes everything, and the loop below does not run.
  size_t ascii = AsciiPrefix(data + 2, n - 2);
  out->append(reinterpret_cast<const char*>(data + 2), ascii);
  bool compressed = true;
  size_t i = 2 + ascii;
  while (i < n) {
    if (data[i] == 0) {
      compressed = !compressed;
      ++i;
      continue;
    }
    if (compressed) {
      // Runs of ASCII go across whole; find their end eight bytes at a time.
      // A byte stops the run when it is 0x00 or has its top bit set.
      size_t run = i;
      bool stopped = false;
      while (run + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, data + run, 8);
        uint64_t stop = AsciiStopBytes(w);
        if (stop != 0) {
          // The lowest flagged byte is the first in memory on a little-endian machine. Only that
          // one is exact: the borrow from a 0x00 byte can also flag a 0x01 right after it.
          run += size_t(__builtin_ctzll(stop)) / 8;
          stopped = true;
          break;
        }
        run += 8;
      }
      // Fewer than eight bytes are left here, too few for another whole load.
      if (!stopped) {
        while (run < n && data[run] != 0 && data[run] < 0x80) ++run;
      }
      if (run > i) {
        out->append(reinterpret_cast<const char*>(data + i), run - i);
        i = run;
        continue;
      }
      // Zero was handled above, so this byte is 0x80 or more. It is the code point itself, not a
      // code page 1252 byte: 0xE9 is U+00E9, and 0x80 is U+0080.
      AppendUtf8(data[i], out);
      ++i;
    } else {
      // A lone last byte cannot form a unit and is dropped.
      if (i + 1 >= n) break;
      // Uncompressed stretches hold whole UCS-2 units.
      size_t start = i;
      while (i + 1 < n && data[i] != 0) i += 2;
      // The stretch is decoded in one call so that surrogate pairs in it are joined.
      DecodeUtf16(data + start, i - start, out);
    }
  }
}

void DecodeCp1252(const uint8_t* data, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    if (b < 0x80) {
      out->push_back(char(b));
    } else {
      AppendUtf8(Cp1252ToUnicode(b), out);
    }
  }
}

std::string EncodeUtf16(std::string_view utf8) {
  std::string out;
  for (uint32_t cp : Utf8ToCodePoints(utf8)) {
    if (cp >= 0x10000) {
      uint32_t v = cp - 0x10000;
      // U+1F600 gives v = 0xF600, so D83D and DE00, stored low byte first as 3D D8 00 DE.
      uint32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
      out.push_back(char(hi & 0xFF));
      out.push_back(char(hi >> 8));
      out.push_back(char(lo & 0xFF));
      out.push_back(char(lo >> 8));
    } else {
      out.push_back(char(cp & 0xFF));
      out.push_back(char(cp >> 8));
    }
  }
  return out;
}

std::string EncodeCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (uint32_t cp : Utf8ToCodePoints(utf8)) {
    int b = UnicodeToCp1252(cp);
    if (b < 0) Throw(ErrorKind::kInvalidArgument, "a character of the text has no place in code page 1252");
    out.push_back(char(b));
  }
  return out;
}

namespace {

// Text that starts with U+FEFF would, as plain UCS-2, start FF FE: the mark
// of compressed text, which every reader then takes it for. It is stored in
// the compressed form instead: characters U+0001-U+00FF as single bytes,
// every other one as a two-byte character, with a 0x00 byte switching
// between the two. Some readers end a run of two-byte characters at any
// 0x00 byte, not only at one that starts a character, so a character with a
// zero byte cannot be told from a switch: U+0100, U+0200 and the like (and
// the characters above U+FFFF with such a surrogate) have no place in such
// text.
void AppendMarkedJet4Text(const std::vector<uint32_t>& cps, std::string* out) {
  // Readers start in single-byte mode after the mark, so U+FEFF itself needs a switch first:
  // U+FEFF followed by "A" is stored as FF FE 00 FF FE 00 41.
  out->append("\xFF\xFE");
  bool compressed = true;
  auto unit = [&](uint32_t u) {
    const bool narrow = u >= 0x01 && u <= 0xFF;
    if (!narrow && ((u & 0xFF) == 0 || (u >> 8) == 0))
      Throw(ErrorKind::kInvalidArgument,
            "a text that starts with U+FEFF cannot hold U+0100, U+0200 or another character stored with a zero byte");
    if (narrow != compressed) {
      out->push_back('\0');
      compressed = narrow;
    }
    out->push_back(char(u & 0xFF));
    if (!narrow) out->push_back(char(u >> 8));
  };
  for (uint32_t cp : cps) {
    if (cp >= 0x10000) {
      // Each half is checked separately: U+1F600 is refused for its DE00, while U+1F601 passes.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

}  // namespace

bool StartsWithByteOrderMark(std::string_view utf8) { return utf8.substr(0, 3) == "\xEF\xBB\xBF"; }

void AppendJet4Text(std::string_view utf8, std::string* out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // Empty text is kept off this path and ends up adding nothing, not even the mark.
  if (!utf8.empty() && IsAsciiText(bytes, utf8.size())) {
    out->append("\xFF\xFE").append(utf8);
    return;
  }
  std::vector<uint32_t> cps = Utf8ToCodePoints(utf8);
  // Must come before the plain UCS-2 fallback, whose output for such text would be read as
  // compressed.
  if (!cps.empty() && cps[0] == 0xFEFF) {
    AppendMarkedJet4Text(cps, out);
    return;
  }
  bool compressible = !cps.empty();
  for (uint32_t cp : cps) {
    // A zero byte would read as a switch, and U+0100 upwards does not fit one byte. One such
    // character turns the whole text to UCS-2.
    if (cp == 0 || cp >= 0x100) compressible = false;
  }
  if (!compressible) {
    out->append(EncodeUtf16(utf8));
    return;
  }
  out->append("\xFF\xFE");
  for (uint32_t cp : cps) out->push_back(char(cp));
}

std::string EncodeJet4Text(std::string_view utf8) {
  std::string out;
  AppendJet4Text(utf8, &out);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  }
  return out;
}

bool NamesEqual(std::string_view a, std::string_view b) {
  // Safe as a shortcut because folding keeps the UTF-8 length: both cases take one byte in ASCII
  // and two in Latin-1.
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  std::vector<uint32_t> x, y;
  try {
    x = Utf8ToCodePoints(a);
    y = Utf8ToCodePoints(b);
  } catch (const Error&) {
    // If either name is malformed UTF-8, both are compared as bytes, folding only ASCII letters.
    return AsciiLower(a) == AsciiLower(b);
  }
  // Equal byte lengths can hold different numbers of characters, and the loop indexes both vectors
  // by the first one's size.
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (FoldLatin1(x[i]) != FoldLatin1(y[i])) return false;
  }
  return true;
}

}  // namespace jet
