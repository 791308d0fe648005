// Text encodings found in Jet files: UCS-2 (Jet 4), Jet 4's "compressed
// unicode", and the Windows code page of a Jet 3 file. The engine's own text is
// UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

void AppendUtf8(uint32_t code_point, std::string* out);

// Decodes UTF-8 into code points. Throws kInvalidArgument on malformed input.
std::vector<uint32_t> Utf8ToCodePoints(std::string_view utf8);

// UCS-2 / UTF-16LE to UTF-8; surrogate pairs are joined, a lone surrogate
// becomes U+FFFD. An odd trailing byte is ignored.
void DecodeUtf16(const uint8_t* data, size_t n, std::string* out);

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
// not NUL (as Access writes it), else UCS-2.
std::string EncodeJet4Text(std::string_view utf8);

// Lower-case folding of ASCII letters, for names compared ignoring case.
std::string AsciiLower(std::string_view s);
// Case-insensitive comparison of two UTF-8 names (ASCII and Latin-1 letters).
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace jet
