// Index keys: the bytes an index entry holds for one column value.
//
// An index entry is the concatenation, column by column in index order, of
//   flag byte   0x7F ascending / 0x80 descending for a value,
//               0x00 ascending / 0xFF descending for NULL (no value bytes follow)
//   value bytes encoded so that comparing whole entries byte by byte (memcmp)
//               gives the index order; a descending column inverts its bytes
// followed by the row pointer (see index_page.h). Encodings, as Access writes
// them:
//   Boolean        one byte: true 0x00, false 0xFF (inverted when descending);
//                  a boolean is never NULL in an index (Null counts as false)
//   Byte           the byte as is
//   Integer, Long, Currency
//                  big-endian two's complement with the sign bit flipped
//   Single, Double, Date/Time
//                  big-endian IEEE bits; positive values get the sign bit
//                  flipped, negative values have every bit inverted
//   GUID           the 16 bytes in text order ({00112233-4455-...}: the first
//                  three groups byte-swapped from storage), cut into two
//                  8-byte segments each followed by a length byte: 0x09 after
//                  the first ("more follows"), 0x08 after the last; when
//                  descending the data bytes and the final length byte are
//                  inverted, the 0x09 is not
//   Text, Memo     sort codes of the General sort order (collation.h), at most
//                  255 characters, trailing spaces dropped:
//                  Jet 4  per UTF-16 code unit (a character outside the BMP
//                         is two), codes, 0x01, accent bytes (0x02 = "no
//                         accent" placeholder, trailing placeholders dropped);
//                         then, if there are flags or unprintable characters,
//                         01 01, the flags (three 2-bit flags a byte under
//                         0x80, trailing 3s dropped) and FF 02 80 FF 80 if
//                         there are flags, FF if both, and 01 and per
//                         unprintable character a big-endian
//                         (0x8000 | 7 + 4 * position), 0x06 and its code; then
//                         0x00. Descending: one more 0x00 is appended,
//                         everything inverted, then 0x00.
//                  Jet 3  codes, then either 0x00 or the accent codes as
//                         nibbles (0, one 2 per plain letter that could carry an
//                         accent, the accent nibble, ..., 0); descending inverts
//                         all of it.
//                  Case is not part of the key: "abc" and "ABC" collide.
// Binary, OLE and Numeric columns are not handled (kNotSupported).
#pragma once

#include <cstdint>
#include <string>

#include "jet/types.h"

namespace jet {

// Sort order id of the General collation (Windows LCID 1033). A descriptor
// value of 0 (written by some older tools) means the same.
constexpr uint16_t kGeneralSortOrder = 1033;

// Appends the flag byte and the encoded value of `value` for `column` to *out.
// `sort_order` is the text column's collation id; only General is supported.
// Throws jet::Error kNotSupported (and leaves *out unchanged) for a column type
// that is not handled, another collation, or (Jet 3, whose text is stored in
// Windows-1252) a character Windows-1252 lacks; kInvalidArgument for malformed
// UTF-8 or a GUID that is not 16 bytes.
void AppendIndexKey(Version version, const Column& column, const Value& value, bool ascending,
                    std::string* out, uint16_t sort_order = kGeneralSortOrder);

// True when AppendIndexKey would succeed for this value.
bool CanEncodeIndexKey(Version version, const Column& column, const Value& value,
                       uint16_t sort_order = kGeneralSortOrder);

}  // namespace jet
