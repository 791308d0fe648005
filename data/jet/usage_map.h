// Usage maps: bitmaps of page numbers, stored in a row of a data page.
//
// Type 0 ("inline") holds a start page and the bitmap in the row itself; type
// 1 ("reference") holds a list of type-0x05 pages, each a bitmap of its own
// page range. A table's maps list the pages it owns and those with free space
// (set bit = in the set); the global map on page 1 lists free pages.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/coding.h"
#include "jet/pager.h"
#include "jet/tabledef.h"

namespace jet {

// Where row `row` of a data page lies: [start, end) within the page, and the
// flags of its offset entry (0x8000 deleted or overflow target, 0x4000 the
// row is a pointer to the real one). Throws kCorruption for a bad slot.
struct RowSlot {
  uint16_t start = 0;
  uint16_t end = 0;
  uint16_t flags = 0;
};
uint16_t DataPageRowCount(const Format& f, const uint8_t* page);
RowSlot DataPageRow(const Format& f, const uint8_t* page, uint16_t row);
inline uint16_t DataPageRowCount(const Format& f, const PageBuffer& page) { return DataPageRowCount(f, page.data()); }
inline RowSlot DataPageRow(const Format& f, const PageBuffer& page, uint16_t row) {
  return DataPageRow(f, page.data(), row);
}

// The bytes of the row a pointer points at.
Slice RowAt(Pager& pager, RowPointer ptr, PageRef* holder);

// The pages set in the map stored at `ptr`, ascending.
std::vector<uint32_t> ReadUsageMap(Pager& pager, RowPointer ptr);

// The first page at or past the end of the file that the map at `ptr` lists,
// if any. A table's map that lists one is damaged (a file cut short): the page
// the file grows by next would be the table's before it is anyone's.
std::optional<uint32_t> MappedPagePastEnd(Pager& pager, RowPointer ptr);

}  // namespace jet
