#include "jet/index_tree.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>

namespace jet {
namespace {

constexpr int kMaxDepth = 16;
// Entries a leaf takes into `pending` before they are merged.
constexpr size_t kPendingLimit = 32;

// Pages a merge keeps decoded before it encodes them and drops them.
constexpr size_t kMergePagesKept = 64;

// An entry's parts as entries sort by them.
struct EntryView {
  std::string_view key;
  uint32_t data_page;
  uint8_t data_row;
};

// Entries sort by their stored bytes: the key, then the row pointer
// big-endian (page in 3 bytes, then the row).
uint8_t EntryByte(const EntryView& e, size_t i) {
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

bool ViewLess(const EntryView& a, const EntryView& b) {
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

bool EntryLess(const IndexEntry& a, const IndexEntry& b) {
  return ViewLess({a.key, a.data_page, a.data_row}, {b.key, b.data_page, b.data_row});
}

uint64_t KeyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

size_t EntryBytes(const IndexPage& page, const IndexEntry& e) {
  return e.key.size() + 4 + (page.type == kPageIndexNode ? 4 : 0);
}

// The first entry of a cached leaf, its pending ones included, that is not
// below `probe` (nullptr: the first of all); nullptr when there is none.
const IndexEntry* FirstNotBelow(const CachedIndexPage& c, const IndexEntry* probe) {
  auto first = [&](const std::vector<IndexEntry>& v) -> const IndexEntry* {
    auto it = probe ? std::lower_bound(v.begin(), v.end(), *probe, EntryLess) : v.begin();
    return it == v.end() ? nullptr : &*it;
  };
  const IndexEntry* a = first(c.page.entries);
  const IndexEntry* b = first(c.pending);
  if (!a || !b) return a ? a : b;
  return EntryLess(*b, *a) ? b : a;
}

// Where to split an overflowing page: the point, leaving an entry on each
// side, at which the larger half holds the fewest bytes.
size_t BalancedSplit(const IndexPage& page) {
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

IndexEntry ParentEntry(const IndexPage& child, uint32_t child_page) {
  IndexEntry e = child.entries.back();
  e.child_page = child_page;
  return e;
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

void KeyFilter::Add(std::string_view key) {
  if (levels_.empty() || levels_.back().keys >= levels_.back().capacity) {
    Level level;
    level.capacity = levels_.empty() ? size_t(1) << 16 : levels_.back().capacity * 2;
    level.bits.assign(level.capacity * 10 / 64 + 1, 0);
    levels_.push_back(std::move(level));
  }
  Level& level = levels_.back();
  const uint64_t h = KeyHash(key), step = (h >> 32 | h << 32) * 0x9E3779B97F4A7C15u | 1;
  const uint64_t bits = level.bits.size() * 64;
  for (uint64_t i = 0, x = h; i < 7; ++i, x += step) level.bits[(x % bits) / 64] |= uint64_t(1) << (x % 64);
  ++level.keys;
}

bool KeyFilter::MayContain(std::string_view key) const {
  const uint64_t h = KeyHash(key), step = (h >> 32 | h << 32) * 0x9E3779B97F4A7C15u | 1;
  for (const Level& level : levels_) {
    const uint64_t bits = level.bits.size() * 64;
    bool all = true;
    for (uint64_t i = 0, x = h; all && i < 7; ++i, x += step)
      all = (level.bits[(x % bits) / 64] >> (x % 64) & 1) != 0;
    if (all) return true;
  }
  return false;
}

bool IndexBatch::Has(std::string_view key) const {
  if (slots.empty()) return false;
  const size_t mask = slots.size() - 1;
  for (size_t i = KeyHash(key) & mask;; i = (i + 1) & mask) {
    if (slots[i] == 0) return false;
    if (Key(entries[slots[i] - 1]) == key) return true;
  }
}

void IndexBatch::Add(const IndexEntry& entry) {
  if (keys.size() + entry.key.size() > UINT32_MAX) Throw(ErrorKind::kNotSupported, "index batch too large");
  const bool known = Has(entry.key);
  // Grown by doubling the keys would take up to twice their bytes; the room
  // reserved and not yet written costs no memory.
  if (keys.size() + entry.key.size() > keys.capacity()) {
    size_t room = std::max(keys.size() + entry.key.size(), keys.capacity() * 2);
    if (room > (size_t(1) << 20)) room = std::max(room, reserve);
    keys.reserve(room);
  }
  entries.push_back({uint32_t(keys.size()), uint16_t(entry.key.size()), entry.data_row, entry.data_page});
  keys += entry.key;
  if (known) return;
  auto place = [&](uint32_t number) {
    const size_t mask = slots.size() - 1;
    size_t i = KeyHash(Key(entries[number - 1])) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = number;
  };
  if ((distinct + 1) * 2 > slots.size()) {
    std::vector<uint32_t> old = std::move(slots);
    slots.assign(std::max<size_t>(old.size() * 2, 64), 0);
    for (uint32_t number : old) {
      if (number != 0) place(number);
    }
  }
  place(uint32_t(entries.size()));
  ++distinct;
}

size_t IndexPageCache::batch_bytes() const {
  size_t bytes = 0;
  for (const auto& [root, batch] : batches) bytes += batch.bytes();
  return bytes;
}

namespace {

void EncodeCached(Pager& pager, uint32_t n, CachedIndexPage& c) {
  SettlePending(c);
  c.page.prefix_length = c.compress ? -1 : 0;
  PageBuffer& dst = pager.Modify(n);
  if (!EncodeIndexPage(pager.format().version, c.page, dst.data())) ThrowCorrupt("index page overflows");
}

}  // namespace

void MergeFullIndexBatches(Pager& pager, IndexPageCache& cache) {
  if (cache.batch_bytes() <= cache.batch_limit) return;
  UsageMapWriter maps(pager);
  for (auto& [root, batch] : cache.batches) IndexTreeWriter(pager, cache, maps, batch.tdef_page).Merge(batch, true);
}

void FlushIndexPages(Pager& pager, IndexPageCache& cache) {
  UsageMapWriter maps(pager);
  for (auto& [root, batch] : cache.batches) IndexTreeWriter(pager, cache, maps, batch.tdef_page).Merge(batch, false);
  cache.batches.clear();  // and their room with them: the transaction ends
  for (uint32_t n : cache.dirty) EncodeCached(pager, n, cache.pages.at(n));
  cache.dirty.clear();
}

size_t MaxIndexKeySize(Version v) { return IndexEntryArea(v) / 2 - 8; }

IndexTreeWriter::IndexTreeWriter(Pager& pager, IndexPageCache& cache, UsageMapWriter& maps, uint32_t tdef_page)
    : pager_(pager), cache_(cache), maps_(maps), v_(pager.format().version), tdef_page_(tdef_page) {}

bool IndexTreeWriter::Contains(const RealIndex& index, const IndexEntry& probe) {
  auto b = cache_.batches.find(index.first_page);
  if (b != cache_.batches.end()) {
    if (b->second.Has(probe.key)) return true;
    if (b->second.tree_keys && !b->second.tree_keys->MayContain(probe.key)) return false;
  }
  return TreeContains(index, probe);
}

void IndexTreeWriter::Add(const RealIndex& index, const IndexEntry& entry) {
  auto [it, added] = cache_.batches.try_emplace(index.first_page);
  if (added) {
    it->second.index = index;
    it->second.tdef_page = tdef_page_;
    it->second.reserve = cache_.batch_limit;
  }
  it->second.Add(entry);
}

void IndexTreeWriter::Merge(IndexBatch& batch, bool keep_filter) {
  if (keep_filter && !batch.tree_keys) {
    batch.tree_keys.emplace();
    AddTreeKeys(batch.index, *batch.tree_keys);
  }
  std::vector<uint32_t> order(batch.entries.size());
  std::iota(order.begin(), order.end(), 0u);
  auto view = [&](uint32_t i) {
    const IndexBatch::Entry& e = batch.entries[i];
    return EntryView{batch.Key(e), e.data_page, e.data_row};
  };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ViewLess(view(a), view(b)); });
  // In key order each leaf takes its entries one after another; once passed
  // it is not needed again by this merge.
  for (uint32_t i : order) {
    const IndexBatch::Entry& e = batch.entries[i];
    IndexEntry entry;
    entry.key = batch.Key(e);
    entry.data_page = e.data_page;
    entry.data_row = e.data_row;
    if (keep_filter) batch.tree_keys->Add(entry.key);
    Insert(batch.index, std::move(entry));
    if (cache_.pages.size() > kMergePagesKept) DropPages();
  }
  DropPages();
  // The room stays for the next batch: freed and taken again, it would
  // leave holes that the pages decoded in between fill.
  batch.keys.clear();
  batch.entries.clear();
  std::fill(batch.slots.begin(), batch.slots.end(), 0u);
  batch.distinct = 0;
}

// Every key of the tree into `filter`: down the first children to the first
// leaf, then along the leaves.
void IndexTreeWriter::AddTreeKeys(const RealIndex& index, KeyFilter& filter) {
  auto visit = [&](uint32_t n, auto&& with_page) {
    auto it = cache_.pages.find(n);
    if (it != cache_.pages.end()) {
      SettlePending(it->second);
      return with_page(it->second.page);
    }
    PageRef p = pager_.Read(n);
    return with_page(DecodeIndexPage(v_, Slice(p->data(), p->size())));
  };
  uint32_t n = index.first_page;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) ThrowCorrupt("index tree is too deep");
    uint32_t child = visit(n, [](const IndexPage& page) -> uint32_t {
      if (page.type == kPageIndexLeaf) return 0;
      if (!page.entries.empty()) return page.entries.front().child_page;
      if (page.tail_page == 0) ThrowCorrupt("index node page without entries");
      return page.tail_page;
    });
    if (child == 0) break;
    n = child;
  }
  for (uint32_t hops = 0; n != 0; ++hops) {
    if (hops > pager_.page_count()) ThrowCorrupt("index leaves link in a loop");
    n = visit(n, [&](const IndexPage& page) {
      for (const IndexEntry& e : page.entries) filter.Add(e.key);
      return page.next_page;
    });
  }
}

void IndexTreeWriter::DropPages() {
  for (auto it = cache_.pages.begin(); it != cache_.pages.end();) {
    if (cache_.dirty.erase(it->first) != 0) EncodeCached(pager_, it->first, it->second);
    it = cache_.pages.erase(it);
  }
}

bool IndexTreeWriter::TreeContains(const RealIndex& index, const IndexEntry& probe) {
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

void IndexTreeWriter::Insert(const RealIndex& index, IndexEntry entry) {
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
      Store(index, path, depth, n, std::move(page), at);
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
      const size_t changed = page.entries.size() - 1;
      Store(index, path, depth, n, std::move(page), changed);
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

// Index pages stay decoded until a merge drops them (DropPages) or the
// commit encodes them (FlushIndexPages).
CachedIndexPage& IndexTreeWriter::Cached(uint32_t n) {
  auto& cache = cache_.pages;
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

void IndexTreeWriter::MarkDirty(uint32_t n) {
  // The page belongs to the transaction from now on.
  if (cache_.dirty.insert(n).second) pager_.Modify(n);
}

// Stored without prefix compression the entries must fit the entry area;
// the halves of a split page may need the compression Access gave it. On
// success the page moves into the cache; otherwise it is left as it was.
bool IndexTreeWriter::TryWrite(uint32_t n, IndexPage& page, bool allow_compression) {
  size_t bytes = 0;
  for (const IndexEntry& e : page.entries) bytes += EntryBytes(page, e);
  bool compress = false;
  if (bytes > IndexEntryArea(v_)) {
    if (!allow_compression) return false;
    page.prefix_length = -1;
    if (IndexEntriesSize(v_, page) > IndexEntryArea(v_)) return false;
    compress = true;
  }
  CachedIndexPage& c = cache_.pages[n];
  if (!c.pending.empty()) ThrowCorrupt("index page rewritten before its new entries were merged");
  c.page = std::move(page);
  c.bytes = bytes;
  c.compress = compress;
  MarkDirty(n);
  return true;
}

uint32_t IndexTreeWriter::NewIndexPage(const RealIndex& index) {
  uint32_t n = maps_.NewPage();
  if (index.owned_pages.page != 0) maps_.Mark(index.owned_pages, n, true);
  return n;
}

// Writes page `n`, splitting it (and its parents) when it does not fit.
// path[0, depth) leads from the root to n; the entry at `changed` is the one
// added (or, the last, made larger).
void IndexTreeWriter::Store(const RealIndex& index, const Step* path, size_t depth, uint32_t n, IndexPage page,
                            size_t changed) {
  page.parent_page = tdef_page_;
  page.prefix_length = -1;
  if (TryWrite(n, page)) return;
  if (page.entries.size() < 2) Throw(ErrorKind::kNotSupported, "index entry larger than a page");
  // An entry added at the end of the last page of its level, as keys in
  // ascending order come (a batch's are merged so), goes to a page of its
  // own and the others stay together: they fitted before. Halves of equal
  // bytes would leave behind a trail of half-empty pages, and with the
  // longest keys nodes of one child, a tree ever deeper.
  const bool at_end = page.next_page == 0 && changed + 1 == page.entries.size();
  size_t half = at_end ? changed : BalancedSplit(page);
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
  const size_t at = std::min(up.pos, parent.entries.size());
  parent.entries.insert(parent.entries.begin() + long(at), std::move(up_entry));
  Store(index, path, depth - 1, up.page, std::move(parent), at);
}

void IndexTreeWriter::Write(uint32_t n, IndexPage page) {
  page.parent_page = tdef_page_;
  page.prefix_length = -1;
  if (!TryWrite(n, page, true)) ThrowCorrupt("index page does not fit after a split");
}

}  // namespace jet
