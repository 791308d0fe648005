// Encoding of rows and data pages for writing.
//
// A row is laid out as the table definition says: the column count (the
// table's max column count, deleted slots included), the fixed-size columns at
// their offsets, the variable-size values, the reversed offset table with its
// end-of-data entry (Jet 3 with one-byte offsets and a jump table, Jet 4 with
// two-byte offsets), and the null mask, which also holds the booleans.
//
// Memo and OLE values of up to kMaxInlineLongValue bytes stay in the row after
// a 12-byte header; longer ones are handed to a LongValueWriter, which stores
// them on long-value pages and returns the header the row keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/format.h"
#include "jet/types.h"

namespace jet {

constexpr size_t kLongValueHeaderSize = 12;
constexpr size_t kMaxInlineLongValue = 64;

// Flags in the top byte of a long-value header's length word.
constexpr uint8_t kLongValueInline = 0x80;     // data follows the header
constexpr uint8_t kLongValueSinglePage = 0x40; // one row on a long-value page
constexpr uint8_t kLongValueChain = 0x00;      // rows chained over several pages

// Stores `data` (already encoded: Jet 4 memo text as UCS-2 or compressed) for
// `column` on long-value pages and returns the 12-byte header that points to it.
using LongValueWriter = std::function<std::string(const Column& column, std::string_view data)>;

// The 12-byte header of a long value: length and flags, a row pointer (row
// number, then the 3-byte page) and four zero bytes.
std::string LongValueHeader(uint32_t length, uint8_t flags, uint32_t page, uint8_t row);

// The stored form of a memo's text: Jet 4 compressed when every character is
// below U+0100 and the text has at most 1024 characters, else UCS-2; Jet 3 in
// code page 1252. Throws kInvalidArgument for text the version cannot hold.
std::string EncodeMemoText(Version version, std::string_view utf8);

// Largest row a data page takes (the page minus its header and one offset entry).
size_t MaxRowSize(const Format& format);

// Encodes `row` (one Value per entry of `columns`, in the same order) into
// `out`. `max_columns` is the table's column count including deleted columns
// (0: the number of `columns`), `var_columns` its count of variable-size slots
// including deleted ones (0: as the columns need): a row of a table that has
// such slots carries their offset table even when no column uses them now, as
// readers expect. `long_values` may be empty when the caller knows no memo or
// OLE value exceeds kMaxInlineLongValue bytes.
// Throws kInvalidArgument when a value does not fit its column (text longer
// than the column, wrong GUID size, a character Jet 3 cannot store, a row
// larger than a page).
void EncodeRow(Version version, const std::vector<Column>& columns, uint16_t max_columns, uint16_t var_columns,
               const Row& row, const LongValueWriter& long_values, std::string* out);

// Data pages. A page buffer is format.page_size bytes.
//
// Starts an empty data page owned by the table definition at `tdef_page` (for
// long-value pages pass kLongValueOwner).
constexpr uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL"
void InitDataPage(const Format& format, uint32_t tdef_page, uint8_t* page);
// Free bytes of a data page as its header records them.
uint16_t DataPageFreeSpace(const Format& format, const uint8_t* page);
// Puts `row` below the page's lowest row and returns its row number, or -1
// when it does not fit (space, the 255-row limit, or a damaged page whose
// header and rows disagree).
int AddRowToDataPage(const Format& format, std::string_view row, uint8_t* page);

}  // namespace jet
