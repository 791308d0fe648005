// Appending rows: row placement, usage maps, long values, indexes and the
// table definition's counters, all inside one pager transaction.
//
// Everything that can refuse a row for what it holds (a value that does not
// fit its column, a row too big for a page, a key the collation cannot encode
// or an index cannot hold, a duplicate in a unique index, a foreign key
// without its parent row) is checked before the first page is changed, so a
// refused row changes nothing and the caller's transaction goes on. A failure
// after that (I/O, a damaged file) abandons the whole transaction.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "jet/coding.h"
#include "jet/database.h"
#include "jet/database_internal.h"
#include "jet/index_keys.h"
#include "jet/index_page.h"
#include "jet/row_encode.h"
#include "jet/text.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

constexpr uint8_t kMapInline = 0;
constexpr uint8_t kMapReference = 1;
constexpr size_t kMapPageHeader = 4;
constexpr uint16_t kPageFullBelow = 64;  // a data page with less room leaves the free-space map
constexpr uint32_t kGlobalMapPage = 1;

// ------------------------------------------------------------ row slots

struct MutableRow {
  uint8_t* data;
  size_t size;
};

MutableRow RowInPage(const Format& f, PageBuffer& page, uint8_t row) {
  RowSlot s = DataPageRow(f, page, row);
  // A deleted slot may hold any bounds (they are not checked): nothing is
  // ever written through one.
  if (s.flags & 0x8000) ThrowCorrupt("row " + std::to_string(row) + " to be changed is deleted");
  return {page.data() + s.start, size_t(s.end - s.start)};
}

// ------------------------------------------------------------ usage maps

class MapWriter {
 public:
  MapWriter(Pager& pager) : pager_(pager), f_(pager.format()) {}

  // Marks page `n` in the map at `ptr`: for a table's maps `in_set` adds it;
  // the global map stores free pages, so allocating clears its bit.
  void Set(RowPointer ptr, uint32_t n, bool in_set, bool global) {
    bool bit = global ? !in_set : in_set;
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

  // A new page for the engine's own use, taken out of the global free map.
  uint32_t NewPage() {
    uint32_t n = pager_.Allocate();
    Set({kGlobalMapPage, 0}, n, true, true);
    return n;
  }

 private:
  static void SetBit(uint8_t* bits, size_t i, bool on) {
    if (on) {
      bits[i / 8] = uint8_t(bits[i / 8] | (1u << (i % 8)));
    } else {
      bits[i / 8] = uint8_t(bits[i / 8] & ~(1u << (i % 8)));
    }
  }

  size_t BitsPerMapPage() const { return (f_.page_size - kMapPageHeader) * 8; }

  void SetInReference(RowPointer ptr, uint32_t n, bool bit, bool global) {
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
      Set({kGlobalMapPage, 0}, map_page, true, true);
    }
    PageBuffer& m = pager_.Modify(map_page);
    if (m[0] != kPageUsageMap) ThrowCorrupt("usage map refers to a page that is not a map");
    SetBit(m.data() + kMapPageHeader, n % BitsPerMapPage(), bit);
  }

  // The global map is an inline map on page 1 sized to the file; a file that
  // grows past it gets a longer row.
  // The other rows of page 1, below the map, move down to make room.
  void ExtendGlobal(uint32_t n, bool bit) {
    PageBuffer& page = pager_.Modify(kGlobalMapPage);
    RowSlot s = DataPageRow(f_, page, 0);
    if ((s.flags & 0x8000) || s.end != f_.page_size) ThrowCorrupt("global page map is not the first row of page 1");
    std::vector<uint8_t> row(page.data() + s.start, page.data() + s.end);
    uint32_t start = Load32(row.data() + 1);
    if (n < start) ThrowCorrupt("global page map starts past a page in use");
    const size_t needed = std::max(5 + (size_t(n - start) + 1 + 7) / 8, row.size());
    uint16_t rows = DataPageRowCount(f_, page);
    size_t table_end = f_.data_header_size + 2u * rows;
    size_t lowest = s.start;
    for (uint16_t i = 1; i < rows; ++i) {
      uint16_t off = Load16(page.data() + f_.data_header_size + 2 * i) & 0x1FFF;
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
      uint16_t off = raw & 0x1FFF;
      if (off >= lowest && off < s.start) Store16(entry, uint16_t((raw & 0xE000) | (off - extra)));
    }
    row.resize(new_size, 0xFF);  // pages past the old map: free until allocated
    SetBit(row.data() + 5, n - start, bit);
    size_t new_start = s.start - extra;
    std::memcpy(page.data() + new_start, row.data(), row.size());
    uint16_t raw0 = Load16(page.data() + f_.data_header_size);
    Store16(page.data() + f_.data_header_size, uint16_t((raw0 & 0xE000) | new_start));
    Store16(page.data() + 2, uint16_t(Load16(page.data() + 2) - extra));
  }

  // A table's inline map covers a window of pages; move the window when the
  // table's pages still fit in one, else turn the map into a reference map.
  void RebaseOrPromote(RowPointer ptr, uint32_t n, bool bit) {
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

  Pager& pager_;
  const Format& f_;
};

// ------------------------------------------------------------ indexes

// Entries sort by their stored bytes: the key, then the row pointer
// big-endian (page in 3 bytes, then the row).
uint8_t EntryByte(const IndexEntry& e, size_t i) {
  if (i < e.key.size()) return uint8_t(e.key[i]);
  switch (i - e.key.size()) {
    case 0: return uint8_t(e.data_page >> 16);
    case 1: return uint8_t(e.data_page >> 8);
    case 2: return uint8_t(e.data_page);
    default: return e.data_row;
  }
}

// memcmp's sign for keys, which are short: eight bytes at a time, inline.
int CompareKeyBytes(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return uint8_t(a[i]) < uint8_t(b[i]) ? -1 : 1;
  }
  return 0;
}

bool EntryLess(const IndexEntry& a, const IndexEntry& b) {
  size_t n = std::min(a.key.size(), b.key.size());
  int c = CompareKeyBytes(a.key.data(), b.key.data(), n);
  if (c != 0) return c < 0;
  if (a.key.size() == b.key.size()) {
    // Equal keys: the row pointers decide, page (24 bits) before row.
    uint32_t x = (a.data_page & 0xFFFFFFu) << 8 | a.data_row, y = (b.data_page & 0xFFFFFFu) << 8 | b.data_row;
    return x < y;
  }
  size_t total_a = a.key.size() + 4, total_b = b.key.size() + 4;
  for (size_t i = n; i < std::min(total_a, total_b); ++i) {
    uint8_t x = EntryByte(a, i), y = EntryByte(b, i);
    if (x != y) return x < y;
  }
  return total_a < total_b;
}

size_t EntryBytes(const IndexPage& page, const IndexEntry& e) {
  return e.key.size() + 4 + (page.type == kPageIndexNode ? 4 : 0);
}

// The longest key an index takes. A page that overflows by one entry splits
// into halves of about equal bytes (see Store); each half fits the entry area
// as long as no entry, a node's with its child pointer (key + 8 bytes), is
// larger than half that area.
size_t MaxIndexKeySize(Version v) { return IndexEntryArea(v) / 2 - 8; }

class IndexWriter {
 public:
  IndexWriter(DatabaseState& db, MapWriter& maps, uint32_t tdef_page)
      : db_(db), pager_(*db.pager), maps_(maps), v_(pager_.format().version), tdef_page_(tdef_page) {}

  // True when an entry with exactly the key of `probe` exists; its row
  // pointer must be zero, which sorts before every row's.
  bool Contains(const RealIndex& index, const IndexEntry& probe) {
    const std::string& key = probe.key;
    uint32_t n = index.first_page;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      const CachedIndexPage* c = &Cached(n);
      const std::vector<IndexEntry>& entries = c->page.entries;
      if (c->page.type == kPageIndexLeaf) {
        // The first entry not below the key, on this leaf or the ones after.
        const IndexEntry* first = FirstNotBelow(*c, &probe);
        for (int hops = 0;; ++hops) {
          if (first) return first->key == key;
          if (c->page.next_page == 0 || hops > 1000000) return false;
          c = &Cached(c->page.next_page);
          first = FirstNotBelow(*c, nullptr);
        }
      }
      auto it = std::lower_bound(entries.begin(), entries.end(), probe, EntryLess);
      if (it != entries.end()) {
        n = it->child_page;
      } else if (c->page.tail_page != 0) {
        n = c->page.tail_page;
      } else {
        return false;
      }
    }
    ThrowCorrupt("index tree is too deep");
  }

  void Insert(const RealIndex& index, IndexEntry entry) {
    Step path[kMaxDepth];
    size_t depth = 0;
    uint32_t n = index.first_page;
    for (;;) {
      if (depth >= size_t(kMaxDepth)) ThrowCorrupt("index tree is too deep");
      CachedIndexPage& c = Cached(n);
      std::vector<IndexEntry>& entries = c.page.entries;
      if (c.page.type == kPageIndexLeaf) {
        size_t add = EntryBytes(c.page, entry);
        if (!c.compress && c.bytes + add <= IndexEntryArea(v_)) {
          // The common case: room on the leaf.
          c.pending.insert(std::upper_bound(c.pending.begin(), c.pending.end(), entry, EntryLess), std::move(entry));
          c.bytes += add;
          if (c.pending.size() >= kPendingLimit) SettlePending(c);
          MarkDirty(n);
          return;
        }
        SettlePending(c);
        size_t at = size_t(std::upper_bound(entries.begin(), entries.end(), entry, EntryLess) - entries.begin());
        // The page is taken out of the cache and stored back, split if need
        // be. A failure on the way abandons the transaction and with it every
        // cached page (see AppendInTransaction).
        IndexPage page = std::move(c.page);
        page.entries.insert(page.entries.begin() + long(at), std::move(entry));
        Store(index, path, depth, n, std::move(page));
        return;
      }
      auto it = std::lower_bound(entries.begin(), entries.end(), entry, EntryLess);
      size_t pos = size_t(it - entries.begin());
      uint32_t child;
      if (it != entries.end()) {
        child = it->child_page;
      } else if (c.page.tail_page != 0) {
        child = c.page.tail_page;
      } else if (!entries.empty()) {
        // The new entry becomes the largest under the last child: its entry
        // here, a copy of that child's last entry, must follow. Storing the
        // page may split it, and its parents: the entry then lives on
        // another page, at another place, maybe a level further down. Walk
        // down again from the root, whose separators now lead to it.
        IndexPage page = std::move(c.page);
        IndexEntry& last = page.entries.back();
        last.key = entry.key;
        last.data_page = entry.data_page;
        last.data_row = entry.data_row;
        Store(index, path, depth, n, std::move(page));
        depth = 0;
        n = index.first_page;
        continue;
      } else {
        ThrowCorrupt("index node page without entries");
      }
      path[depth++] = {n, pos};
      n = child;
    }
  }

 private:
  static constexpr int kMaxDepth = 16;
  static constexpr size_t kPendingLimit = 32;

  // The first entry of a cached leaf, its pending ones included, that is not
  // below `probe` (nullptr: the first of all); nullptr when there is none.
  static const IndexEntry* FirstNotBelow(const CachedIndexPage& c, const IndexEntry* probe) {
    auto first = [&](const std::vector<IndexEntry>& v) -> const IndexEntry* {
      auto it = probe ? std::lower_bound(v.begin(), v.end(), *probe, EntryLess) : v.begin();
      return it == v.end() ? nullptr : &*it;
    };
    const IndexEntry* a = first(c.page.entries);
    const IndexEntry* b = first(c.pending);
    if (!a || !b) return a ? a : b;
    return EntryLess(*b, *a) ? b : a;
  }
  struct Step {
    uint32_t page;
    size_t pos;  // entry followed (== entries.size() for the tail child)
  };

  // Index pages are kept decoded for the whole transaction and encoded once,
  // when it commits (FlushIndexPages).
  CachedIndexPage& Cached(uint32_t n) {
    auto& cache = db_.index_pages;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    PageRef p = pager_.Read(n);
    CachedIndexPage c;
    c.page = DecodeIndexPage(v_, Slice(p->data(), p->size()));
    for (const IndexEntry& e : c.page.entries) c.bytes += EntryBytes(c.page, e);
    // A page Access filled with the help of prefix compression keeps it.
    c.compress = c.bytes > IndexEntryArea(v_);
    return cache.emplace(n, std::move(c)).first->second;
  }

  void MarkDirty(uint32_t n) {
    // The page belongs to the transaction from now on.
    if (db_.dirty_index_pages.insert(n).second) pager_.Modify(n);
  }

  // Stored without prefix compression the entries must fit the entry area;
  // the halves of a split page may need the compression Access gave it. On
  // success the page moves into the cache; otherwise it is left as it was.
  bool TryWrite(uint32_t n, IndexPage& page, bool allow_compression = false) {
    size_t bytes = 0;
    for (const IndexEntry& e : page.entries) bytes += EntryBytes(page, e);
    bool compress = false;
    if (bytes > IndexEntryArea(v_)) {
      if (!allow_compression) return false;
      page.prefix_length = -1;
      if (IndexEntriesSize(v_, page) > IndexEntryArea(v_)) return false;
      compress = true;
    }
    CachedIndexPage& c = db_.index_pages[n];
    if (!c.pending.empty()) ThrowCorrupt("index page rewritten before its new entries were merged");
    c.page = std::move(page);
    c.bytes = bytes;
    c.compress = compress;
    MarkDirty(n);
    return true;
  }

  uint32_t NewIndexPage(const RealIndex& index) {
    uint32_t n = maps_.NewPage();
    if (index.owned_pages.page != 0) maps_.Set(index.owned_pages, n, true, false);
    return n;
  }

  // Where to split an overflowing page: the point, leaving an entry on each
  // side, at which the larger half holds the fewest bytes.
  static size_t BalancedSplit(const IndexPage& page) {
    size_t total = 0;
    for (const IndexEntry& e : page.entries) total += EntryBytes(page, e);
    size_t best = 1, best_bytes = SIZE_MAX, left = 0;
    for (size_t i = 1; i < page.entries.size(); ++i) {
      left += EntryBytes(page, page.entries[i - 1]);
      size_t larger = std::max(left, total - left);
      if (larger < best_bytes) {
        best = i;
        best_bytes = larger;
      }
    }
    return best;
  }

  static IndexEntry ParentEntry(const IndexPage& child, uint32_t child_page) {
    IndexEntry e = child.entries.back();
    e.child_page = child_page;
    return e;
  }

  // Writes page `n`, splitting it (and its parents) when it does not fit.
  // path[0, depth) leads from the root to n.
  void Store(const RealIndex& index, const Step* path, size_t depth, uint32_t n, IndexPage page) {
    page.parent_page = tdef_page_;
    page.prefix_length = -1;
    if (TryWrite(n, page)) return;
    if (page.entries.size() < 2) Throw(ErrorKind::kNotSupported, "index entry larger than a page");
    size_t half = BalancedSplit(page);
    std::vector<IndexEntry> entries = std::move(page.entries);
    page.entries.clear();
    IndexPage left = page, right = page;  // the page's header, no entries
    left.entries.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.begin() + long(half)));
    right.entries.assign(std::make_move_iterator(entries.begin() + long(half)), std::make_move_iterator(entries.end()));
    left.tail_page = 0;
    if (depth == 0) {
      // The root keeps its page number: its halves move to two new pages and
      // it becomes a node over them.
      uint32_t l = NewIndexPage(index), r = NewIndexPage(index);
      left.prev_page = 0;
      left.next_page = r;
      right.prev_page = l;
      right.next_page = 0;
      IndexPage root;
      root.type = kPageIndexNode;
      root.parent_page = tdef_page_;
      root.entries.push_back(ParentEntry(left, l));
      root.tail_page = r;
      Write(l, std::move(left));
      Write(r, std::move(right));
      Write(n, std::move(root));
      return;
    }
    // The right half keeps the page (so the parent's entry for it stays
    // right); the left half moves to a new page linked in before it.
    uint32_t l = NewIndexPage(index);
    left.prev_page = page.prev_page;
    left.next_page = n;
    right.prev_page = l;
    IndexEntry up_entry = ParentEntry(left, l);
    uint32_t before = left.prev_page;
    Write(l, std::move(left));
    Write(n, std::move(right));
    if (before != 0) {
      Cached(before).page.next_page = l;  // its entries, and so its size, stay
      MarkDirty(before);
    }
    const Step& up = path[depth - 1];
    IndexPage parent = std::move(Cached(up.page).page);
    parent.entries.insert(parent.entries.begin() + long(std::min(up.pos, parent.entries.size())), std::move(up_entry));
    Store(index, path, depth - 1, up.page, std::move(parent));
  }

  void Write(uint32_t n, IndexPage page) {
    page.parent_page = tdef_page_;
    page.prefix_length = -1;
    if (!TryWrite(n, page, true)) ThrowCorrupt("index page does not fit after a split");
  }

  DatabaseState& db_;
  Pager& pager_;
  MapWriter& maps_;
  Version v_;
  uint32_t tdef_page_;
};

// ------------------------------------------------------------ rows

const Column* ColumnByNumber(const TableDef& def, uint16_t number, size_t* position) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (def.columns[i].number == number) {
      *position = i;
      return &def.columns[i];
    }
  }
  return nullptr;
}

struct PreparedKey {
  size_t index;
  IndexEntry entry;  // its row pointer is set once the row has its place
  bool seen_before;
};

std::vector<PreparedKey> PrepareKeys(Pager& pager, MapWriter& maps, Table::Impl& t, const Row& row) {
  const TableDef& def = t.def;
  IndexWriter writer(*t.db, maps, def.page);
  std::vector<PreparedKey> keys;
  keys.reserve(def.real_indexes.size());
  for (size_t i = 0; i < def.real_indexes.size(); ++i) {
    const RealIndex& r = def.real_indexes[i];
    if (r.first_page == 0) Throw(ErrorKind::kNotSupported, "index without a root page");
    PreparedKey k{i, {}, false};
    bool all_null = true;
    for (const RealIndex::Part& part : r.parts) {
      size_t pos;
      const Column* c = ColumnByNumber(def, part.column_number, &pos);
      if (!c) ThrowCorrupt("index on a missing column");
      AppendIndexKey(pager.format().version, *c, row[pos], part.ascending, &k.entry.key,
                     c->sort_order == 0 ? kGeneralSortOrder : c->sort_order);
      if (!row[pos].null) all_null = false;
      if ((r.flags & 0x08) && row[pos].null)
        Throw(ErrorKind::kInvalidArgument, "a required index column of " + t.name + " is empty");
    }
    if (k.entry.key.size() > MaxIndexKeySize(pager.format().version))
      Throw(ErrorKind::kInvalidArgument, "the row's key in an index of " + t.name + " takes " +
                                             std::to_string(k.entry.key.size()) + " bytes, more than the " +
                                             std::to_string(MaxIndexKeySize(pager.format().version)) +
                                             " an index entry can hold");
    k.seen_before = writer.Contains(r, k.entry);
    bool unique = (r.flags & 0x01) != 0 && !(all_null && (r.flags & 0x02));
    if (unique && k.seen_before)
      Throw(ErrorKind::kInvalidArgument, "the row would duplicate a value in a unique index of " + t.name);
    keys.push_back(std::move(k));
  }
  return keys;
}

// Refuses a row whose foreign key, in an enforced relationship where its
// table is the child, matches no row of the parent; a key with a Null part is
// not checked, as in Access. The parent's unique index on the referenced
// columns (Access requires one) answers; without one its rows are scanned.
void CheckReferences(MapWriter& maps, Table::Impl& t, const Row& row) {
  DatabaseState& db = *t.db;
  if (!db.enforced_relationships) db.enforced_relationships = ReadEnforcedRelationships(t.keep_db);
  const Version v = db.pager->format().version;
  for (const Relationship& rel : *db.enforced_relationships) {
    if (!NamesEqual(rel.child_table, t.name)) continue;
    std::vector<const Value*> values;
    for (const std::string& name : rel.child_columns) {
      auto it = std::find_if(t.def.columns.begin(), t.def.columns.end(),
                             [&](const Column& c) { return NamesEqual(c.name, name); });
      if (it == t.def.columns.end()) ThrowCorrupt("relationship " + rel.name + " names a missing column " + name);
      values.push_back(&row[size_t(it - t.def.columns.begin())]);
    }
    if (std::any_of(values.begin(), values.end(), [](const Value* x) { return x->null; })) continue;
    std::shared_ptr<Table> parent = OpenTableIn(t.keep_db, rel.parent_table);
    Table::Impl& p = parent->impl();
    // Read again unless it is this table: another writer may have added rows.
    if (&p != &t) p.def = ReadTableDef(*db.pager, p.def.page);
    std::vector<const Column*> columns;
    std::vector<bool> wanted(p.def.columns.size(), false);
    for (const std::string& name : rel.parent_columns) {
      int at = parent->FindColumn(name);
      if (at < 0) ThrowCorrupt("relationship " + rel.name + " names a missing column " + name);
      columns.push_back(&p.def.columns[size_t(at)]);
      wanted[size_t(at)] = true;
    }
    const std::string key = ReferenceKey(v, columns, values);
    bool found = false, answered = false;
    bool encodable = true;
    for (size_t i = 0; i < columns.size(); ++i) {
      uint16_t order = columns[i]->sort_order == 0 ? kGeneralSortOrder : columns[i]->sort_order;
      encodable = encodable && CanEncodeIndexKey(v, *columns[i], *values[i], order);
    }
    for (const RealIndex& r : p.def.real_indexes) {
      bool same = encodable && r.first_page != 0 && r.parts.size() == columns.size();
      for (size_t i = 0; same && i < columns.size(); ++i)
        same = r.parts[i].column_number == columns[i]->number && r.parts[i].ascending;
      if (!same) continue;
      IndexEntry probe;
      probe.key = key;
      found = IndexWriter(db, maps, p.def.page).Contains(r, probe);
      answered = true;
      break;
    }
    if (!answered) {
      Cursor cursor = parent->Scan(wanted);
      Row candidate;
      std::vector<const Value*> parts(columns.size());
      while (!found && cursor.Next(&candidate)) {
        for (size_t i = 0; i < columns.size(); ++i)
          parts[i] = &candidate[size_t(columns[i] - p.def.columns.data())];
        found = ReferenceKey(v, columns, parts) == key;
      }
    }
    if (!found)
      Throw(ErrorKind::kInvalidArgument, "the row of " + t.name + " refers to no row of " + rel.parent_table +
                                             " (relationship " + rel.name + " enforces referential integrity)");
  }
}

void FillAutonumbers(TableDef& def, Row& row) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const Column& c = def.columns[i];
    if (!c.autonumber) continue;
    if (c.type == ColumnType::kLong) {
      if (def.autonumber >= 0x7FFFFFFFu) Throw(ErrorKind::kInvalidArgument, "autonumber exhausted");
      row[i].null = false;
      row[i].integer = int64_t(def.autonumber) + 1;
    } else if (c.type == ColumnType::kGuid) {
      static std::mt19937_64 rng{std::random_device{}()};
      uint64_t a = rng(), b = rng();
      std::string g(16, '\0');
      std::memcpy(g.data(), &a, 8);
      std::memcpy(g.data() + 8, &b, 8);
      g[7] = char((g[7] & 0x0F) | 0x40);
      g[8] = char((g[8] & 0x3F) | 0x80);
      row[i].null = false;
      row[i].bytes = g;
    }
  }
}

class LongValueStore {
 public:
  LongValueStore(Pager& pager, MapWriter& maps) : pager_(pager), maps_(maps), f_(pager.format()) {}

  std::string Store(std::string_view data) {
    size_t max_part = MaxRowSize(f_);
    if (data.size() <= max_part) {
      auto [page, row] = Place(data);
      return LongValueHeader(uint32_t(data.size()), kLongValueSinglePage, page, row);
    }
    // A chain: each part starts with the pointer to the next; write from the end.
    size_t part = max_part - 4;
    size_t parts = (data.size() + part - 1) / part;
    uint32_t next = 0;
    for (size_t i = parts; i-- > 0;) {
      std::string chunk(4, '\0');
      Store32(reinterpret_cast<uint8_t*>(chunk.data()), next);
      chunk.append(data.substr(i * part, part));
      auto [page, row] = Place(chunk);
      next = page << 8 | row;
    }
    return LongValueHeader(uint32_t(data.size()), kLongValueChain, next >> 8, uint8_t(next & 0xFF));
  }

 private:
  std::pair<uint32_t, uint8_t> Place(std::string_view bytes) {
    if (page_ != 0) {
      int row = AddRowToDataPage(f_, bytes, pager_.Modify(page_).data());
      if (row >= 0) return {page_, uint8_t(row)};
    }
    page_ = maps_.NewPage();
    PageBuffer& p = pager_.Modify(page_);
    InitDataPage(f_, kLongValueOwner, p.data());
    int row = AddRowToDataPage(f_, bytes, p.data());
    if (row < 0) ThrowCorrupt("long value part does not fit an empty page");
    return {page_, uint8_t(row)};
  }

  Pager& pager_;
  MapWriter& maps_;
  const Format& f_;
  uint32_t page_ = 0;
};

// Puts the encoded row on a page of the table with room, or on a new one.
RowPointer PlaceRow(Pager& pager, MapWriter& maps, Table::Impl& t, const std::string& bytes) {
  const Format& f = pager.format();
  TableDef& def = t.def;
  auto fits = [&](uint32_t n) {
    PageRef p = pager.Read(n);
    return (*p)[0] == kPageData && Load32(p->data() + 4) == def.page &&
           DataPageFreeSpace(f, p->data()) >= bytes.size() + 2 && DataPageRowCount(f, *p) < f.max_rows_per_page;
  };
  // Only the table's last page takes new rows, so rows are stored (and
  // scanned) in the order they were appended.
  if (t.last_page == 0) {
    std::vector<uint32_t> owned = ReadUsageMap(pager, def.owned_pages);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
      PageRef p = pager.Read(*it);
      if ((*p)[0] == kPageData && Load32(p->data() + 4) == def.page) {
        t.last_page = *it;
        break;
      }
    }
  }
  uint32_t target = 0;
  if (t.last_page != 0 && t.last_page < pager.page_count() && fits(t.last_page)) target = t.last_page;
  if (target == 0) {
    target = maps.NewPage();
    InitDataPage(f, def.page, pager.Modify(target).data());
    maps.Set(def.owned_pages, target, true, false);
    maps.Set(def.free_pages, target, true, false);
  }
  PageBuffer& page = pager.Modify(target);
  int row = AddRowToDataPage(f, bytes, page.data());
  if (row < 0) ThrowCorrupt("row does not fit a page that has room for it");
  if (DataPageFreeSpace(f, page.data()) < kPageFullBelow || DataPageRowCount(f, page) >= f.max_rows_per_page)
    maps.Set(def.free_pages, target, false, false);
  t.last_page = target;
  return {target, uint8_t(row)};
}

// A table map that lists a page past the end of the file (a file cut short)
// would give the next page the file grows by a second owner. Looked for at a
// table's first append in a transaction, before anything is written.
void RefuseMapsPastEnd(DatabaseState& db) {
  Pager& pager = *db.pager;
  const Format& f = pager.format();
  for (const CatalogEntry& e : db.catalog) {
    if (e.type != 1) continue;
    PageRef tdef = pager.Read(e.id);
    if ((*tdef)[0] != kPageTableDef) ThrowCorrupt("page " + std::to_string(e.id) + " is not a table definition");
    for (uint32_t at : {f.tdef_owned_pages, f.tdef_free_pages}) {
      RowPointer map = RowPointer::FromStored(Load32(tdef->data() + at));
      if (std::optional<uint32_t> p = MappedPagePastEnd(pager, map))
        ThrowCorrupt("a page map of " + e.name + " lists page " + std::to_string(*p) +
                     ", past the end of the file (" + std::to_string(pager.page_count()) + " pages)");
    }
  }
}

void WriteTableCounters(Pager& pager, const TableDef& def) {
  const Format& f = pager.format();
  PageBuffer& page = pager.Modify(def.page);
  Store32(page.data() + f.tdef_row_count, def.row_count);
  Store32(page.data() + f.tdef_autonumber, def.autonumber);
  for (size_t i = 0; i < def.real_indexes.size(); ++i) {
    size_t at = f.tdef_index_counts + i * f.tdef_index_count_size + 4;
    if (at + 4 > page.size()) break;
    Store32(page.data() + at, def.real_indexes[i].unique_count);
  }
}

void AppendInTransaction(Table::Impl& t, Row& row) {
  Pager& pager = *t.db->pager;
  TableDef& def = t.def;
  if (row.size() != def.columns.size())
    Throw(ErrorKind::kInvalidArgument, "a row of " + t.name + " has " + std::to_string(def.columns.size()) + " fields");
  MapWriter maps(pager);
  const uint32_t autonumber_before = def.autonumber, rows_before = def.row_count;
  bool writing = false;
  FillAutonumbers(def, row);
  try {
    // Checks that may refuse the row; nothing is written yet.
    if (!def.layout_problem.empty()) ThrowCorrupt("table " + t.name + ": " + def.layout_problem);
    if (t.last_page == 0) RefuseMapsPastEnd(*t.db);
    std::string& probe = t.encoded_row;
    bool long_values_on_pages = false;
    EncodeRow(pager.format().version, def.columns, def.max_cols, def.var_cols, row,
              [&](const Column&, std::string_view) {
                long_values_on_pages = true;
                return std::string(kLongValueHeaderSize, '\0');
              },
              &probe);
    std::vector<PreparedKey> keys = PrepareKeys(pager, maps, t, row);
    CheckReferences(maps, t, row);

    writing = true;
    LongValueStore long_values(pager, maps);
    if (long_values_on_pages) {
      EncodeRow(pager.format().version, def.columns, def.max_cols, def.var_cols, row,
                [&](const Column&, std::string_view data) { return long_values.Store(data); }, &probe);
    }  // else nothing to store elsewhere: the checked row is the row
    const std::string& bytes = probe;
    RowPointer at = PlaceRow(pager, maps, t, bytes);
    IndexWriter indexes(*t.db, maps, def.page);
    for (PreparedKey& k : keys) {
      k.entry.data_page = at.page;
      k.entry.data_row = at.row;
      indexes.Insert(def.real_indexes[k.index], std::move(k.entry));
      if (!k.seen_before) ++def.real_indexes[k.index].unique_count;
    }
    for (const Column& c : def.columns) {
      if (c.autonumber && c.type == ColumnType::kLong) ++def.autonumber;
    }
    ++def.row_count;
    WriteTableCounters(pager, def);
    ++t.changes;
  } catch (...) {
    def.autonumber = autonumber_before;
    def.row_count = rows_before;
    // Unique counts move only after every index took its entry; a failure
    // there abandons the transaction below, which rereads the definition.
    // Pages may be half changed: the transaction cannot go on.
    if (writing && pager.in_transaction()) {
      pager.Rollback();
      ForgetIndexPages(*t.db);
    }
    throw;
  }
}

}  // namespace

size_t IndexEntryArea(Version v) {
  const Format& f = FormatFor(v);
  return f.page_size - f.index_entries_offset;
}

void SettlePending(CachedIndexPage& c) {
  if (c.pending.empty()) return;
  std::vector<IndexEntry>& entries = c.page.entries;
  std::vector<IndexEntry> merged;
  merged.reserve(entries.size() + c.pending.size());
  std::merge(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()),
             std::make_move_iterator(c.pending.begin()), std::make_move_iterator(c.pending.end()),
             std::back_inserter(merged), EntryLess);
  entries = std::move(merged);
  c.pending.clear();
}

void FlushIndexPages(DatabaseState& db) {
  Pager& pager = *db.pager;
  for (uint32_t n : db.dirty_index_pages) {
    CachedIndexPage& c = db.index_pages.at(n);
    SettlePending(c);
    c.page.prefix_length = c.compress ? -1 : 0;
    PageBuffer& dst = pager.Modify(n);
    if (!EncodeIndexPage(pager.format().version, c.page, dst.data())) ThrowCorrupt("index page overflows");
  }
  db.dirty_index_pages.clear();
}

void ForgetIndexPages(DatabaseState& db) {
  db.index_pages.clear();
  db.dirty_index_pages.clear();
}

void AppendRow(Table::Impl& t, Row& row) {
  Pager& pager = *t.db->pager;
  bool own = !pager.in_transaction();
  if (own) {
    pager.Begin();
    ForgetIndexPages(*t.db);
    // Another writer may have changed the table since we read it.
    try {
      t.def = ReadTableDef(pager, t.def.page);
    } catch (...) {
      pager.Rollback();
      throw;
    }
    t.last_page = 0;
  }
  try {
    AppendInTransaction(t, row);
    if (own) {
      FlushIndexPages(*t.db);
      pager.Commit();
    }
  } catch (...) {
    if (own && pager.in_transaction()) pager.Rollback();
    if (!pager.in_transaction()) ForgetIndexPages(*t.db);
    if (own) {
      try {
        t.def = ReadTableDef(pager, t.def.page);
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace jet
