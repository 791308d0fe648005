// Index pages: decoding and encoding of the B-tree pages of an index.
//
// Page layout (little-endian header fields; offsets Jet 3 / Jet 4):
//   0          page type: 0x03 intermediate ("node"), 0x04 leaf
//   1          always 0x01
//   2          free space: page size - end of the last entry
//   4          page number of the owning table definition (not a tree parent:
//              pages hold no upward links)
//   -  / 8     4 bytes, zero
//   8  / 12    previous page at this level (0: none)
//   12 / 16    next page at this level (0: none)
//   16 / 20    tail page: on a node page, the last leaf of the level below
//              (see below); 0 on leaves
//   20 / 24    prefix length: 1 byte (Jet 3) / 2 bytes (Jet 4)
//   21 / 26    1 on node pages, 0 on leaves
//   22 / 27    entry bitmask (226 / 453 bytes): bit n (low bit first) set
//              when an entry ends n bytes into the entry area; the first
//              entry's start is implied
//   248 / 480  entry area, packed without gaps
// Access does not clear the bytes after the last entry (they keep what an
// earlier version of the page held); EncodeIndexPage writes zeros there.
//
// An entry is key (index_keys.h) + the row's data page (3 bytes, big-endian)
// + its row number (1 byte); on node pages + a child page (4 bytes,
// big-endian). Entries are strictly ascending by their bytes without the
// child page. When the prefix length p > 0, the first entry is stored whole
// and every later one without its first p bytes, which equal the first
// entry's (the prefix may reach into the row pointer). Access compresses only
// some pages (those it builds in bulk); pages it fills row by row mostly say 0.
//
// Finding the root. The table definition holds, after the unique-count blocks
// (Jet 3 at 43, 8 bytes each / Jet 4 at 63, 12 bytes each, one per physical
// index; bytes 4-7 of a block count the distinct keys), the column
// descriptors (18 / 25 bytes each) and the column names (1-byte length +
// cp1252 / 2-byte length + UCS-2), one descriptor per physical index
// ("num_real_idx", Jet 3 39 bytes / Jet 4 52 bytes):
//   Jet 4 only: 4 bytes (not interpreted)
//   10 x { column number (2 bytes, 0xFFFF = unused), flags (0x01 = ascending) }
//   usage map of the index's pages: row (1 byte) + page (3 bytes)
//   first index page: the ROOT of the tree (4 bytes)
//   Jet 4 only: 4 bytes, zero
//   index flags (1 byte: 0x01 unique, 0x02 ignore nulls, 0x08 required;
//   Jet 4 adds 0x80)
//   Jet 4 only: 5 bytes
// The logical index descriptors that follow map names to these. The root of
// a small index is a leaf (possibly with no entries); above one page it is a
// node page. The root's page number never changes: when the root splits, move
// its entries to new pages and rewrite the root as a node over them.
//
// Tree shape, as Access leaves it:
//   - leaves form one chain through prev/next, in key order; so does each
//     level of nodes;
//   - a node entry is a copy of the LAST entry (key + row pointer) under its
//     child page, plus the child page number;
//   - the last leaf (the "tail") has no entry in its parent: the node's
//     tail_page points at it instead, so appends at the end of the index
//     touch only that leaf. A key greater than every node entry belongs in
//     the tail page. A node may also list every child and have no tail
//     (Access does so for a node with one child); a key greater than all its
//     entries then replaces its last entry on the way down.
//   - every leaf is at the same depth.
// A page split (EncodeIndexPage returning false) therefore has to: write the
// two halves with prev/next linking each other and the old neighbours (and
// fix the right neighbour's prev); give the parent an entry (last entry of
// the left half, child = left page) before the entry of the right half, and
// refresh the entry of any child whose last entry changed; split the parent
// in turn when that does not fit; and when the split page was the tail, point
// the parent's tail_page at the new last leaf. After row changes, update the
// unique-count block of the index in the table definition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/coding.h"
#include "jet/types.h"

namespace jet {

struct IndexEntry {
  std::string key;         // flag bytes and encoded values of all index columns
  uint32_t data_page = 0;  // the row: data page (24 bits) and row number
  uint8_t data_row = 0;
  uint32_t child_page = 0;  // node pages only

  bool operator==(const IndexEntry&) const = default;
};

struct IndexPage {
  uint8_t type = 0x04;  // 0x03 node, 0x04 leaf
  uint32_t prev_page = 0;
  uint32_t next_page = 0;
  uint32_t tail_page = 0;
  uint32_t parent_page = 0;  // the owning table definition page
  std::vector<IndexEntry> entries;
  // Bytes the entries share that the page stores only once. Decoding sets the
  // page's value; for encoding, -1 asks for the longest common prefix and a
  // value >= 0 is used as given (at most the longest common prefix).
  int prefix_length = -1;
};

// Page size of a version (2048 / 4096).
uint32_t IndexPageSize(Version version);

// Decodes an index page of exactly IndexPageSize(version) bytes. Throws
// kCorruption for anything malformed (wrong type or size, entries out of
// bounds, out of order or too short, a prefix longer than the first entry).
IndexPage DecodeIndexPage(Version version, Slice page);

// Bytes the entries take in the entry area with the given prefix rule
// (prefix_length as in IndexPage).
size_t IndexEntriesSize(Version version, const IndexPage& page);

// Writes the whole page (IndexPageSize(version) bytes) to `out`. Returns false
// (and leaves `out` unspecified) when the entries do not fit. Throws
// kInvalidArgument for entries that are not strictly ascending, a data page
// above 24 bits, a prefix_length that is not a common prefix, or a type that
// is not 0x03/0x04.
bool EncodeIndexPage(Version version, const IndexPage& page, uint8_t* out);

}  // namespace jet
