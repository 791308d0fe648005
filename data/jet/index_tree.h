// Index trees: adding entries to an index's B-tree and looking keys up in it,
// inside a pager transaction. Pages are kept decoded (index_page.h) in a
// cache for the whole transaction and encoded once, when it commits; the
// tree's shape and how it splits are described in index_page.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jet/index_page.h"
#include "jet/pager.h"
#include "jet/tabledef.h"
#include "jet/usage_map.h"

namespace jet {

// An index page changed by the open transaction, kept decoded.
struct CachedIndexPage {
  IndexPage page;
  size_t bytes = 0;  // of its entries, stored without prefix compression
  bool compress = false;  // fits the page only with prefix compression
  // Leaf entries added in this transaction and not yet merged into
  // page.entries, sorted. A leaf takes inserts all over it; merging them a
  // batch at a time spares shifting the page's entries for each one. `bytes`
  // counts them. Everything but an insert's fast path and a lookup merges
  // them first (SettlePending).
  std::vector<IndexEntry> pending;
};

// Merges a cached leaf's pending entries into its entries.
void SettlePending(CachedIndexPage& page);

// The index pages one transaction read or changed.
struct IndexPageCache {
  std::unordered_map<uint32_t, CachedIndexPage> pages;
  std::unordered_set<uint32_t> dirty;  // changed: to be encoded at the commit

  void Clear() {
    pages.clear();
    dirty.clear();
  }
};

// Encodes the changed pages into the pager's copies, before the commit.
void FlushIndexPages(Pager& pager, IndexPageCache& cache);

// Bytes of an index page's entry area.
size_t IndexEntryArea(Version v);

// The longest key an index takes. A page that overflows by one entry splits
// into halves of about equal bytes; each half fits the entry area as long as
// no entry, a node's with its child pointer (key + 8 bytes), is larger than
// half that area.
size_t MaxIndexKeySize(Version v);

// Changes to the trees of one table's indexes. A failure on the way may leave
// the cached pages half changed: the caller abandons the transaction and,
// with it, the cache.
class IndexTreeWriter {
 public:
  IndexTreeWriter(Pager& pager, IndexPageCache& cache, UsageMapWriter& maps, uint32_t tdef_page);

  // True when an entry with exactly the key of `probe` exists; its row
  // pointer must be zero, which sorts before every row's.
  bool Contains(const RealIndex& index, const IndexEntry& probe);

  // Adds the entry in its place, splitting pages (up to the root) as needed.
  void Insert(const RealIndex& index, IndexEntry entry);

 private:
  struct Step {
    uint32_t page;
    size_t pos;  // entry followed (== entries.size() for the tail child)
  };

  CachedIndexPage& Cached(uint32_t n);
  void MarkDirty(uint32_t n);
  bool TryWrite(uint32_t n, IndexPage& page, bool allow_compression = false);
  uint32_t NewIndexPage(const RealIndex& index);
  void Store(const RealIndex& index, const Step* path, size_t depth, uint32_t n, IndexPage page);
  void Write(uint32_t n, IndexPage page);

  Pager& pager_;
  IndexPageCache& cache_;
  UsageMapWriter& maps_;
  Version v_;
  uint32_t tdef_page_;
};

}  // namespace jet
