// Index trees: adding entries to an index's B-tree and looking keys up in it,
// inside a pager transaction. A transaction's new entries wait in a batch per
// index; when the batches fill, and at the commit, each is sorted and merged
// into its tree in key order, so a merge passes each leaf once. Pages are kept
// decoded (index_page.h) in a cache; during a merge the pages it has passed
// are encoded to the pager's pages and dropped, so a large transaction holds
// a few pages decoded, not the whole tree. The tree's shape and how it
// splits are described in index_page.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A set of keys that may answer "maybe" for a key it lacks (about 1 in 100)
// but never "no" for one it holds: ten bits a key, growing by filters of
// twice the size as keys come.
class KeyFilter {
 public:
  void Add(std::string_view key);
  bool MayContain(std::string_view key) const;

 private:
  struct Level {
    std::vector<uint64_t> bits;
    size_t keys = 0, capacity = 0;
  };
  std::vector<Level> levels_;
};

// The new entries of one index that are not in its tree yet.
struct IndexBatch {
  RealIndex index;  // its root page and usage map
  uint32_t tdef_page = 0;
  // The entries: their keys one after another in `keys`.
  struct Entry {
    uint32_t key_at;
    uint16_t key_size;
    uint8_t data_row;
    uint32_t data_page;
  };
  std::string keys;
  std::vector<Entry> entries;
  // Open addressing over the distinct keys: entry number + 1, 0 for none.
  std::vector<uint32_t> slots;
  size_t distinct = 0;
  // Every key in the tree, once a merge in the middle of the transaction
  // has read them: a lookup the filter answers "no" reads no page.
  std::optional<KeyFilter> tree_keys;

  size_t reserve = 0;  // the keys' room once they outgrow what they have

  std::string_view Key(const Entry& e) const { return std::string_view(keys).substr(e.key_at, e.key_size); }
  bool Has(std::string_view key) const;
  void Add(const IndexEntry& entry);
  size_t bytes() const { return keys.size() + entries.size() * sizeof(Entry) + distinct * 8; }
};

// The index pages one transaction read or changed, and its new entries.
struct IndexPageCache {
  std::unordered_map<uint32_t, CachedIndexPage> pages;
  std::unordered_set<uint32_t> dirty;  // changed: to be encoded at the commit
  std::unordered_map<uint32_t, IndexBatch> batches;  // by the index's root page
  // The batches' bytes past which they are merged into their trees
  // before the transaction goes on (tests set less).
  size_t batch_limit = size_t(16) << 20;

  size_t batch_bytes() const;
  void Clear() {
    pages.clear();
    dirty.clear();
    batches.clear();
  }
};

// Merges the batches into their trees when they hold more than their limit.
void MergeFullIndexBatches(Pager& pager, IndexPageCache& cache);

// Merges the batches into their trees and encodes the changed pages into the
// pager's copies, before the commit.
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

  // True when an entry with exactly the key of `probe` exists, in the tree
  // or in its batch; its row pointer must be zero, which sorts before every
  // row's.
  bool Contains(const RealIndex& index, const IndexEntry& probe);

  // Adds the entry to the index's batch, to be merged into the tree later.
  void Add(const RealIndex& index, const IndexEntry& entry);

  // Adds the entry in its place in the tree, splitting pages (up to the
  // root) as needed.
  void Insert(const RealIndex& index, IndexEntry entry);

  // Merges the batch into its tree in key order. `keep_filter`: the
  // transaction goes on, and its lookups are to learn from a filter of the
  // tree's keys which need no page.
  void Merge(IndexBatch& batch, bool keep_filter);

 private:
  struct Step {
    uint32_t page;
    size_t pos;  // entry followed (== entries.size() for the tail child)
  };

  bool TreeContains(const RealIndex& index, const IndexEntry& probe);
  void AddTreeKeys(const RealIndex& index, KeyFilter& filter);
  // Encodes the changed pages in the cache to the pager's pages and drops
  // them from the cache.
  void DropPages();
  CachedIndexPage& Cached(uint32_t n);
  void MarkDirty(uint32_t n);
  bool TryWrite(uint32_t n, IndexPage& page, bool allow_compression = false);
  uint32_t NewIndexPage(const RealIndex& index);
  void Store(const RealIndex& index, const Step* path, size_t depth, uint32_t n, IndexPage page, size_t changed);
  void Write(uint32_t n, IndexPage page);

  Pager& pager_;
  IndexPageCache& cache_;
  UsageMapWriter& maps_;
  Version v_;
  uint32_t tdef_page_;
};

}  // namespace jet
