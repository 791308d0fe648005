#include "jet/usage_map.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace jet {
namespace {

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
  slot.flags = raw & (kRowDeleted | kRowMoved);
  slot.start = raw & kRowOffsetMask;
  // A row ends where the row before it (in slot order) starts; rows are laid
  // from the end of the page downwards.
  slot.end = row == 0 ? uint16_t(f.page_size)
                      : uint16_t(Load16(page + f.data_header_size + 2 * (row - 1)) & kRowOffsetMask);
  size_t table_end = f.data_header_size + 2u * count;
  if (slot.flags & kRowDeleted) return slot;  // deleted rows may have any bounds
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
  uint16_t start = raw & kRowOffsetMask;
  uint16_t end = ptr.row == 0 ? uint16_t(f.page_size)
                              : uint16_t(Load16(page.data() + f.data_header_size + 2 * (ptr.row - 1)) & kRowOffsetMask);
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


// ------------------------------------------------------------ writing

namespace {

struct MutableRow {
  uint8_t* data;
  size_t size;
};

MutableRow RowInPage(const Format& f, PageBuffer& page, uint8_t row) {
  RowSlot s = DataPageRow(f, page, row);
  // A deleted slot may hold any bounds (they are not checked): nothing is
  // ever written through one.
  if (s.flags & kRowDeleted) ThrowCorrupt("row " + std::to_string(row) + " to be changed is deleted");
  return {page.data() + s.start, size_t(s.end - s.start)};
}

void SetBit(uint8_t* bits, size_t i, bool on) {
  if (on) {
    bits[i / 8] = uint8_t(bits[i / 8] | (1u << (i % 8)));
  } else {
    bits[i / 8] = uint8_t(bits[i / 8] & ~(1u << (i % 8)));
  }
}

}  // namespace

UsageMapWriter::UsageMapWriter(Pager& pager) : pager_(pager), f_(pager.format()) {}

void UsageMapWriter::Mark(RowPointer map, uint32_t n, bool listed) { Set(map, n, listed, false); }

uint32_t UsageMapWriter::NewPage() {
  uint32_t n = pager_.Allocate();
  Set({kGlobalMapPage, 0}, n, false, true);  // the global map lists free pages
  return n;
}

size_t UsageMapWriter::BitsPerMapPage() const { return (f_.page_size - kMapPageHeader) * 8; }

void UsageMapWriter::Set(RowPointer ptr, uint32_t n, bool bit, bool global) {
  PageBuffer& page = pager_.Modify(ptr.page);
  MutableRow row = RowInPage(f_, page, ptr.row);
  if (row.size < 5) ThrowCorrupt("usage map row is truncated");
  if (row.data[0] == kMapInline) {
    uint32_t start = Load32(row.data + 1);
    size_t bits = (row.size - 5) * 8;
    if (n >= start && n - start < bits) {
      SetBit(row.data + 5, n - start, bit);
      return;
    }
    if (global) {
      ExtendGlobal(n, bit);
    } else {
      RebaseOrPromote(ptr, n, bit);
    }
    return;
  }
  if (row.data[0] != kMapReference) ThrowCorrupt("unknown usage map type");
  SetInReference(ptr, n, bit, global);
}

void UsageMapWriter::SetInReference(RowPointer ptr, uint32_t n, bool bit, bool global) {
  size_t slot = n / BitsPerMapPage();
  uint32_t map_page;
  {
    PageBuffer& page = pager_.Modify(ptr.page);
    MutableRow row = RowInPage(f_, page, ptr.row);
    if (1 + 4 * (slot + 1) > row.size) Throw(ErrorKind::kNotSupported, "the database is too large for its usage map");
    map_page = Load32(row.data + 1 + 4 * slot);
  }
  if (map_page == 0) {
    map_page = pager_.Allocate();
    PageBuffer& m = pager_.Modify(map_page);
    m[0] = kPageUsageMap;
    m[1] = 0x01;
    std::memset(m.data() + kMapPageHeader, 0x00, m.size() - kMapPageHeader);
    if (global) {
      // A page no map page covers is in use, so the pages of the file stay
      // in use here; only those past its end are free, until allocated.
      const uint64_t first = uint64_t(slot) * BitsPerMapPage();
      for (uint64_t p = std::max<uint64_t>(first, pager_.page_count()); p < first + BitsPerMapPage(); ++p)
        SetBit(m.data() + kMapPageHeader, size_t(p - first), true);
    }
    PageBuffer& page = pager_.Modify(ptr.page);
    MutableRow row = RowInPage(f_, page, ptr.row);
    Store32(row.data + 1 + 4 * slot, map_page);
    Set({kGlobalMapPage, 0}, map_page, false, true);  // in use: not free
  }
  PageBuffer& m = pager_.Modify(map_page);
  if (m[0] != kPageUsageMap) ThrowCorrupt("usage map refers to a page that is not a map");
  SetBit(m.data() + kMapPageHeader, n % BitsPerMapPage(), bit);
}

// The global map is an inline map on page 1 sized to the file; a file that
// grows past it gets a longer row.
// The other rows of page 1, below the map, move down to make room.
void UsageMapWriter::ExtendGlobal(uint32_t n, bool bit) {
  PageBuffer& page = pager_.Modify(kGlobalMapPage);
  RowSlot s = DataPageRow(f_, page, 0);
  if ((s.flags & kRowDeleted) || s.end != f_.page_size) ThrowCorrupt("global page map is not the first row of page 1");
  std::vector<uint8_t> row(page.data() + s.start, page.data() + s.end);
  uint32_t start = Load32(row.data() + 1);
  if (n < start) ThrowCorrupt("global page map starts past a page in use");
  const size_t needed = std::max(5 + (size_t(n - start) + 1 + 7) / 8, row.size());
  uint16_t rows = DataPageRowCount(f_, page);
  size_t table_end = f_.data_header_size + 2u * rows;
  size_t lowest = s.start;
  for (uint16_t i = 1; i < rows; ++i) {
    uint16_t off = Load16(page.data() + f_.data_header_size + 2 * i) & kRowOffsetMask;
    if (off >= table_end && off < lowest) lowest = off;
  }
  const size_t room = lowest - std::min(lowest, table_end);  // free bytes below the page's rows
  if (needed - row.size() > room) {
    // The map has filled its page (a file of some 130 MB in Jet 4). Pages
    // past its end count as in use, as every engine reads the global map,
    // and an allocated page is in use: there is nothing to record.
    if (!bit) return;
    Throw(ErrorKind::kNotSupported, "a page past the end of the global page map cannot be marked free");
  }
  // Grow in steps, so a growing file rarely moves rows.
  size_t new_size = std::max(needed, std::min({row.size() + 64, size_t(f_.page_size / 2), row.size() + room}));
  size_t extra = new_size - row.size();
  std::memmove(page.data() + lowest - extra, page.data() + lowest, s.start - lowest);
  for (uint16_t i = 1; i < rows; ++i) {
    uint8_t* entry = page.data() + f_.data_header_size + 2 * i;
    uint16_t raw = Load16(entry);
    uint16_t off = raw & kRowOffsetMask;
    if (off >= lowest && off < s.start) Store16(entry, uint16_t((raw & uint16_t(~kRowOffsetMask)) | (off - extra)));
  }
  row.resize(new_size, 0xFF);  // pages past the old map: free until allocated
  SetBit(row.data() + 5, n - start, bit);
  size_t new_start = s.start - extra;
  std::memcpy(page.data() + new_start, row.data(), row.size());
  uint16_t raw0 = Load16(page.data() + f_.data_header_size);
  Store16(page.data() + f_.data_header_size, uint16_t((raw0 & uint16_t(~kRowOffsetMask)) | new_start));
  Store16(page.data() + 2, uint16_t(Load16(page.data() + 2) - extra));
}

// A table's inline map covers a window of pages; move the window when the
// table's pages still fit in one, else turn the map into a reference map.
void UsageMapWriter::RebaseOrPromote(RowPointer ptr, uint32_t n, bool bit) {
  std::vector<uint32_t> pages = ReadUsageMap(pager_, ptr);
  if (bit) pages.push_back(n);
  std::sort(pages.begin(), pages.end());
  PageBuffer& page = pager_.Modify(ptr.page);
  MutableRow row = RowInPage(f_, page, ptr.row);
  size_t bits = (row.size - 5) * 8;
  if (pages.empty()) return;
  uint32_t start = pages.front() & ~7u;
  if (pages.back() - start < bits) {
    std::memset(row.data + 5, 0, row.size - 5);
    Store32(row.data + 1, start);
    for (uint32_t p : pages) SetBit(row.data + 5, p - start, true);
    return;
  }
  std::memset(row.data, 0, row.size);
  row.data[0] = kMapReference;
  for (uint32_t p : pages) SetInReference(ptr, p, true, false);
}

}  // namespace jet
