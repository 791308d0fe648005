// Text encodings found in Jet files: UCS-2 (Jet 4), Jet 4's "compressed
// unicode", and the Windows code page of a Jet 3 file. The engine's own text is
// UTF-8.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jet {

void AppendUtf8(uint32_t code_point, std::string* out);

// Decodes UTF-8 into code points. Throws kInvalidArgument on malformed input.
std::vector<uint32_t> Utf8ToCodePoints(std::string_view utf8);

// UCS-2 / UTF-16LE to UTF-8; surrogate pairs are joined, a lone surrogate
// becomes U+FFFD. An odd trailing byte is ignored.
void DecodeUtf16(const uint8_t* data, size_t n, std::string* out);

// Bytes of `w` that are 0x00 or have their top bit set, as their top bits.
inline uint64_t AsciiStopBytes(uint64_t w) {
  return (w | ((w - 0x0101010101010101ull) & ~w)) & 0x8080808080808080ull;
}

// The length of the leading run of bytes 0x01..0x7F in data[0, n). Most
// compressed texts are ASCII throughout, so the common answer is n, found a
// word at a time with one overlapping load for the tail instead of a loop
// over the last bytes.
inline size_t AsciiPrefix(const uint8_t* data, size_t n) {
  uint64_t w;
  if (n < 8) {
    w = 0x0101010101010101ull;  // padding that never stops the run
    std::memcpy(&w, data, n);
    uint64_t stop = AsciiStopBytes(w);
    return stop == 0 ? n : size_t(__builtin_ctzll(stop)) / 8;
  }
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&w, data + i, 8);
    uint64_t stop = AsciiStopBytes(w);
    if (stop != 0) return i + size_t(__builtin_ctzll(stop)) / 8;
  }
  if (i == n) return n;
  std::memcpy(&w, data + n - 8, 8);
  uint64_t stop = AsciiStopBytes(w);
  return stop == 0 ? n : n - 8 + size_t(__builtin_ctzll(stop)) / 8;
}

// Whether every byte of data[0, n) is 0x01..0x7F: ASCII, which both Jet
// encodings store as itself. Most stored text is, so this is the fast path of
// every text decode: a few loads that overlap rather than a loop over the
// last bytes, so a short text costs no branch the processor must guess.
[[gnu::always_inline]] inline bool IsAsciiText(const uint8_t* data, size_t n) {
#if defined(__SSE2__)
  // A byte is 0x01..0x7F exactly when it is greater than zero as a signed
  // byte: one compare a load, and one test at the end.
  const __m128i zero = _mm_setzero_si128();
  auto good = [&](__m128i x) { return _mm_cmpgt_epi8(x, zero); };
  if (n >= 16) {
    __m128i all = good(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + n - 16)));
    for (size_t i = 0; i + 16 < n; i += 16)
      all = _mm_and_si128(all, good(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))));
    return _mm_movemask_epi8(all) == 0xFFFF;
  }
  if (n >= 8) {
    // Two loads that overlap, side by side in one register.
    __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + n - 8)));
    return _mm_movemask_epi8(good(x)) == 0xFFFF;
  }
#endif
  uint64_t a, b;
  if (n >= 8) {
    uint64_t stop = 0;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&a, data + i, 8);
      stop |= AsciiStopBytes(a);
    }
    std::memcpy(&b, data + n - 8, 8);
    return (stop | AsciiStopBytes(b)) == 0;
  }
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + n - 4, 4);
    return AsciiStopBytes(uint64_t(hi) << 32 | lo) == 0;
  }
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == 0 || data[i] >= 0x80) return false;
  }
  return true;
}

// Jet 4 text as stored in a row or memo: compressed when it starts with
// FF FE (single bytes, a 0x00 byte switching between one-byte and two-byte
// characters), plain UCS-2 otherwise.
void DecodeJet4Text(const uint8_t* data, size_t n, std::string* out);

// Jet 3 text in Windows code page 1252 (the code page of every Western
// European Access 97 file). Bytes that 1252 leaves undefined map to the C1
// control of the same value, as Windows does.
void DecodeCp1252(const uint8_t* data, size_t n, std::string* out);

// Encoders for writing. They throw kInvalidArgument for text that the target
// cannot hold.
std::string EncodeUtf16(std::string_view utf8);
std::string EncodeCp1252(std::string_view utf8);
// Jet 4 row text: the compressed form when every character is below U+0100 and
// not NUL (as Access writes it), else UCS-2. Text that starts with U+FEFF is
// always compressed, with two-byte stretches, as plain UCS-2 would start with
// the compressed mark; a character whose code ends in 00 (U+0100 and the
// like) cannot go with it and is refused (kInvalidArgument).
std::string EncodeJet4Text(std::string_view utf8);
void AppendJet4Text(std::string_view utf8, std::string* out);  // the same, appended

// Whether UTF-8 text starts with U+FEFF, the byte-order mark.
bool StartsWithByteOrderMark(std::string_view utf8);

// Lower-case folding of ASCII letters, for names compared ignoring case.
std::string AsciiLower(std::string_view s);
// Case-insensitive comparison of two UTF-8 names (ASCII and Latin-1 letters).
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace jet
