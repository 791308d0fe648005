// Usage maps: bitmaps of page numbers, stored in a row of a data page, read
// and written here.
//
// Type kMapInline holds a start page and the bitmap in the row itself; type
// kMapReference holds a list of kPageUsageMap pages, each a bitmap of its own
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
// flags of its offset entry (kRowDeleted, kRowMoved; see format.h). Throws
// kCorruption for a bad slot.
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

// The global page map is row 0 of this page.
constexpr uint32_t kGlobalMapPage = 1;

// Changes to usage maps, inside the pager's transaction. A map that no
// longer covers a page it must list grows: the global map's row takes room
// from the rows below it, a table's inline map moves its window or becomes a
// reference map, a reference map gets a new map page.
class UsageMapWriter {
 public:
  explicit UsageMapWriter(Pager& pager);

  // Lists page `n` in the table's map at `map` (listed), or takes it out.
  void Mark(RowPointer map, uint32_t n, bool listed);

  // A new page at the end of the file, taken out of the global map's free
  // pages.
  uint32_t NewPage();

 private:
  // Sets page n's bit in the map at `ptr` to `bit` (as stored: the global
  // map's bits say free).
  void Set(RowPointer ptr, uint32_t n, bool bit, bool global);
  void SetInReference(RowPointer ptr, uint32_t n, bool bit, bool global);
  void ExtendGlobal(uint32_t n, bool bit);
  void RebaseOrPromote(RowPointer ptr, uint32_t n, bool bit);
  size_t BitsPerMapPage() const;

  Pager& pager_;
  const Format& f_;
};

}  // namespace jet
