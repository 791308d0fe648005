// Text sort codes of the "General" sort order (sort order id 1033), the
// collation Access uses for text columns unless told otherwise.
//
// Jet 4 (Access 2000-2003) uses the variant Access 2010 later renamed
// "General Legacy"; Jet 3 (Access 97) its predecessor. Each character maps to
// a class and up to two sort bytes:
//   kIgnored      contributes nothing to the key (NUL; in Jet 3 also the
//                 characters cp1252 leaves undefined)
//   kSimple       sort bytes only
//   kAccented     sort bytes of the base letter plus one "extra" code (the
//                 accent) written after the text
//   kUnprintable  (Jet 4) no sort bytes; one code in the trailing unprintable
//                 section (hyphen, apostrophe, control characters)
//   kSignificant  (Jet 3) a letter that has accented variants: sort bytes only,
//                 but it takes a slot in the accent codes
// The tables cover U+0000-U+00FF and the 27 characters Windows-1252 puts at
// 0x80-0x9F; they were checked against keys Access wrote (see
// tests/engine/index_keys_test.cc). Any other character is not covered.
#pragma once

#include <cstdint>

namespace jet::collation {

enum CodeKind : uint8_t { kIgnored, kSimple, kAccented, kUnprintable, kSignificant };

struct CharCode {
  CodeKind kind;
  uint8_t length;    // sort bytes in `bytes`
  uint8_t bytes[2];  // sort bytes
  uint8_t extra;     // accent code (kAccented) or unprintable code (kUnprintable)
};

// Jet 4 code of a Unicode character; nullptr when the tables do not cover it.
const CharCode* GeneralLegacyCode(uint32_t code_point);

// Jet 3 code of a Windows-1252 byte.
const CharCode& General97Code(uint8_t byte);

// The Windows-1252 byte of a Unicode character; -1 when it has none.
int UnicodeToCp1252(uint32_t code_point);

}  // namespace jet::collation
