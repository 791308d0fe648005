#include "jet/usage_map.h"

#include <algorithm>
#include <string>

namespace jet {
namespace {

constexpr uint8_t kMapInline = 0;
constexpr uint8_t kMapReference = 1;
constexpr size_t kMapPageHeader = 4;

// Calls visit(page) for every set bit of `bits` (bit 0 is `first_page`) that
// stands for a page in [from, to).
template <class F>
void ForEachBit(const uint8_t* bits, size_t n, uint64_t first_page, uint64_t from, uint64_t to, F&& visit) {
  size_t i = from > first_page ? size_t(std::min<uint64_t>((from - first_page) / 8, n)) : 0;
  for (; i < n; ++i) {
    uint8_t b = bits[i];
    while (b != 0) {
      int bit = __builtin_ctz(b);
      b = uint8_t(b & (b - 1));
      uint64_t page = first_page + i * 8 + uint64_t(bit);
      if (page >= from && page < to) visit(uint32_t(page));
    }
  }
}

// Visits the pages in [from, to) that the map at `ptr` lists.
template <class F>
void ForEachMapped(Pager& pager, RowPointer ptr, uint64_t from, uint64_t to, F&& visit) {
  PageRef holder;
  Slice row = RowAt(pager, ptr, &holder);
  uint8_t type = row.U8(0, "usage map");
  if (type == kMapInline) {
    uint32_t start = row.U32(1, "usage map");
    if (row.size() > 5) ForEachBit(row.data() + 5, row.size() - 5, start, from, to, visit);
  } else if (type == kMapReference) {
    const size_t bits_per_page = (pager.page_size() - kMapPageHeader) * 8;
    for (size_t i = 0; (1 + 4 * i + 4) <= row.size(); ++i) {
      uint32_t map_page = row.U32(1 + 4 * i, "usage map");
      uint64_t first = uint64_t(i) * bits_per_page;
      // Entries for ranges the file has not reached may hold anything.
      if (map_page == 0 || first >= pager.page_count() || first + bits_per_page <= from || first >= to) continue;
      PageRef m = pager.Read(map_page);
      if ((*m)[0] != kPageUsageMap) ThrowCorrupt("usage map refers to a page that is not a map");
      ForEachBit(m->data() + kMapPageHeader, m->size() - kMapPageHeader, first, from, to, visit);
    }
  } else {
    ThrowCorrupt("unknown usage map type " + std::to_string(type));
  }
}

}  // namespace

uint16_t DataPageRowCount(const Format& f, const uint8_t* page) {
  uint16_t n = Load16(page + f.data_row_count);
  if (f.data_header_size + 2u * n > f.page_size) ThrowCorrupt("data page row count too large");
  return n;
}

RowSlot DataPageRow(const Format& f, const uint8_t* page, uint16_t row) {
  uint16_t count = DataPageRowCount(f, page);
  if (row >= count) ThrowCorrupt("row pointer to a missing row");
  uint16_t raw = Load16(page + f.data_header_size + 2 * row);
  RowSlot slot;
  slot.flags = raw & 0xC000;
  slot.start = raw & 0x1FFF;
  // A row ends where the row before it (in slot order) starts; rows are laid
  // from the end of the page downwards.
  slot.end = row == 0 ? uint16_t(f.page_size)
                      : uint16_t(Load16(page + f.data_header_size + 2 * (row - 1)) & 0x1FFF);
  size_t table_end = f.data_header_size + 2u * count;
  if (slot.flags & 0x8000) return slot;  // deleted rows may have any bounds
  if (slot.start < table_end || slot.start > slot.end || slot.end > f.page_size)
    ThrowCorrupt("row " + std::to_string(row) + " has bad bounds");
  return slot;
}

Slice RowAt(Pager& pager, RowPointer ptr, PageRef* holder) {
  const Format& f = pager.format();
  *holder = pager.Read(ptr.page);
  const PageBuffer& page = **holder;
  if (page[0] != kPageData) ThrowCorrupt("row pointer to page " + std::to_string(ptr.page) + ", not a data page");
  uint16_t count = DataPageRowCount(f, page);
  if (ptr.row >= count) ThrowCorrupt("row pointer to a missing row");
  uint16_t raw = Load16(page.data() + f.data_header_size + 2 * ptr.row);
  uint16_t start = raw & 0x1FFF;
  uint16_t end = ptr.row == 0 ? uint16_t(f.page_size)
                              : uint16_t(Load16(page.data() + f.data_header_size + 2 * (ptr.row - 1)) & 0x1FFF);
  if (start < f.data_header_size + 2u * count || start > end || end > f.page_size)
    ThrowCorrupt("row pointer to a row with bad bounds");
  return Slice(page.data() + start, size_t(end - start));
}

std::vector<uint32_t> ReadUsageMap(Pager& pager, RowPointer ptr) {
  std::vector<uint32_t> pages;
  // Maps are fixed-size and may cover pages the file does not have yet.
  ForEachMapped(pager, ptr, 0, pager.page_count(), [&](uint32_t p) { pages.push_back(p); });
  return pages;
}

std::optional<uint32_t> MappedPagePastEnd(Pager& pager, RowPointer ptr) {
  std::optional<uint32_t> first;
  ForEachMapped(pager, ptr, pager.page_count(), UINT64_MAX, [&](uint32_t p) {
    if (!first) first = p;
  });
  return first;
}

}  // namespace jet
