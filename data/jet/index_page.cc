// Index page codec; the layout is described in index_page.h.
#include "jet/index_page.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"

namespace jet {
namespace {

constexpr uint8_t kNodePage = 0x03;
constexpr uint8_t kLeafPage = 0x04;

// Byte offsets of the header fields that differ between versions. The entry area starts right
// after the mask: 22 + 226 = 248 for Jet 3 and 27 + 453 = 480 for Jet 4, leaving 1800 and 3616
// bytes. The mask has a bit for offset 0 and for the very end of the area, so a completely full
// page can still mark its last entry.
struct Layout {
  uint32_t page_size;
  uint32_t prev, next, tail;
  uint32_t prefix;        // prefix length field
  uint32_t prefix_width;  // its size in bytes
  uint32_t node_flag;
  uint32_t mask;
  uint32_t mask_size;
  uint32_t entries() const { return mask + mask_size; }
  uint32_t area() const { return page_size - entries(); }
  uint32_t max_prefix() const { return prefix_width == 1 ? 0xFF : 0xFFFF; }
};

constexpr Layout kJet3{2048, 8, 12, 16, 20, 1, 21, 22, 226};
constexpr Layout kJet4{4096, 12, 16, 20, 24, 2, 26, 27, 453};

// Any version other than kJet3 gets the Jet 4 layout.
const Layout& LayoutFor(Version v) { return v == Version::kJet3 ? kJet3 : kJet4; }

size_t PointerSize(uint8_t type) { return type == kNodePage ? 8 : 4; }

uint32_t LoadBigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// The entry bytes as stored: key, row pointer, child page on node pages.
std::string EntryBytes(uint8_t type, const IndexEntry& e) {
  // The pointer has three bytes for the page, so a larger number would silently lose its top byte
  // and name another page.
  if (e.data_page > 0xFFFFFF) Throw(ErrorKind::kInvalidArgument, "index entry: data page does not fit in 24 bits");
  std::string b = e.key;
  b.push_back(char(uint8_t(e.data_page >> 16)));
  b.push_back(char(uint8_t(e.data_page >> 8)));
  b.push_back(char(uint8_t(e.data_page)));
  b.push_back(char(e.data_row));
  if (type == kNodePage)
    for (int s = 24; s >= 0; s -= 8) b.push_back(char(uint8_t(e.child_page >> s)));
  return b;
}

size_t CommonPrefix(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Compares entries without the child page (the part that orders them).
bool Ascending(uint8_t type, const std::string& a, const std::string& b) {
  // The subtraction needs entries of at least PointerSize bytes, or it would wrap. string_view
  // compares chars as unsigned bytes, which matches memcmp order. Two node entries that differ
  // only in the child page count as equal and are therefore refused.
  size_t skip = type == kNodePage ? 4 : 0;
  return std::string_view(a).substr(0, a.size() - skip) < std::string_view(b).substr(0, b.size() - skip);
}

struct Encoded {
  std::vector<std::string> entries;
  size_t prefix = 0;
  size_t size = 0;  // bytes in the entry area
};

// Shared by sizing and writing, so both agree on the prefix and the byte count. It serializes the
// entries, checks their order, then settles the prefix.
Encoded EncodeEntries(Version version, const IndexPage& page) {
  if (page.type != kNodePage && page.type != kLeafPage)
    Throw(ErrorKind::kInvalidArgument, "index page: type must be 0x03 or 0x04");
  const Layout& l = LayoutFor(version);
  Encoded enc;
  enc.entries.reserve(page.entries.size());
  for (const IndexEntry& e : page.entries) enc.entries.push_back(EntryBytes(page.type, e));
  for (size_t i = 1; i < enc.entries.size(); ++i)
    if (!Ascending(page.type, enc.entries[i - 1], enc.entries[i]))
      Throw(ErrorKind::kInvalidArgument, "index page: entries are not strictly ascending");

  size_t common = 0;
  if (enc.entries.size() >= 2) {
    // Sorted entries share what the first and the last share. Keep every
    // later entry at least one byte long so that its end is marked apart.
    common = CommonPrefix(enc.entries.front(), enc.entries.back());
    // An entry stored with zero bytes would end where its predecessor ends and set the same mask
    // bit, so decoding would lose it.
    for (const std::string& e : enc.entries) common = std::min(common, e.size() - 1);
    // The prefix must also fit its header field, which is a single byte on Jet 3 (at most 255).
    common = std::min<size_t>(common, l.max_prefix());
  }
  // With fewer than two entries `common` stays 0, so only 0 or a negative request passes.
  if (page.prefix_length < 0) {
    enc.prefix = common;
  } else {
    if (size_t(page.prefix_length) > common)
      Throw(ErrorKind::kInvalidArgument, "index page: prefix_length exceeds the entries' common prefix");
    enc.prefix = size_t(page.prefix_length);
  }
  // Three 10-byte entries with a prefix of 4 take 10 + 6 + 6 = 22 bytes.
  for (size_t i = 0; i < enc.entries.size(); ++i)
    enc.size += enc.entries[i].size() - (i == 0 ? 0 : enc.prefix);
  return enc;
}

}  // namespace

uint32_t IndexPageSize(Version version) { return LayoutFor(version).page_size; }

IndexPage DecodeIndexPage(Version version, Slice page) {
  const Layout& l = LayoutFor(version);
  if (page.size() != l.page_size) ThrowCorrupt("index page: wrong page size");
  IndexPage out;
  out.type = page.U8(0, "index page type");
  if (out.type != kNodePage && out.type != kLeafPage) ThrowCorrupt("index page: not an index page");
  out.parent_page = page.U32(4, "index page owner");
  out.prev_page = page.U32(l.prev, "index page prev");
  out.next_page = page.U32(l.next, "index page next");
  out.tail_page = page.U32(l.tail, "index page tail");
  const size_t prefix = l.prefix_width == 1 ? page.U8(l.prefix, "index prefix length")
                                            : page.U16(l.prefix, "index prefix length");
  out.prefix_length = int(prefix);

  const Slice mask = page.Sub(l.mask, l.mask_size, "index entry mask");
  const Slice area = page.Sub(l.entries(), l.area(), "index entry area");
  const size_t min_entry = PointerSize(out.type) + 1;  // at least the flag byte
  std::string first, previous;
  size_t start = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    uint8_t bits = mask.data()[i];
    // Handled bits are cleared so that the loop stops once the byte has none left. Going from low
    // to high bit yields the end offsets in ascending order.
    for (int b = 0; bits != 0 && b < 8; ++b) {
      if (!(bits & (1u << b))) continue;
      bits = uint8_t(bits & ~(1u << b));
      const size_t end = i * 8 + size_t(b);
      // The mask has a few more bits than the area has bytes (1808 against 1800 on Jet 3), so a
      // stray high bit can point past the page.
      if (end > area.size()) ThrowCorrupt("index page: entry runs past the end of the page");
      if (end <= start) ThrowCorrupt("index page: empty entry");
      std::string bytes;
      if (out.entries.empty()) {
        bytes.assign(reinterpret_cast<const char*>(area.data()), end);
        if (prefix > bytes.size()) ThrowCorrupt("index page: prefix longer than the first entry");
        first = bytes;
      } else {
        // The prefix comes from the first entry, not from the preceding one.
        bytes.assign(first, 0, prefix);
        bytes.append(reinterpret_cast<const char*>(area.data() + start), end - start);
      }
      // Must precede the order check and the pointer parsing, which both subtract the pointer size
      // from the length.
      if (bytes.size() < min_entry) ThrowCorrupt("index page: entry too short");
      if (!out.entries.empty() && !Ascending(out.type, previous, bytes))
        ThrowCorrupt("index page: entries out of order");

      IndexEntry e;
      // No key length is stored, so the fixed-size pointer is located from the end and everything
      // before it is the key.
      const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - PointerSize(out.type);
      e.key.assign(bytes, 0, bytes.size() - PointerSize(out.type));
      e.data_page = LoadBigEndian(p, 3);
      e.data_row = p[3];
      if (out.type == kNodePage) e.child_page = LoadBigEndian(p + 4, 4);
      out.entries.push_back(std::move(e));
      // `p` points into `bytes`, so the move has to wait until the pointer fields are read.
      previous = std::move(bytes);
      start = end;
    }
  }
  if (out.entries.empty() && prefix != 0) ThrowCorrupt("index page: prefix on a page without entries");
  return out;
}

size_t IndexEntriesSize(Version version, const IndexPage& page) { return EncodeEntries(version, page).size; }

bool EncodeIndexPage(Version version, const IndexPage& page, uint8_t* out) {
  const Layout& l = LayoutFor(version);
  const Encoded enc = EncodeEntries(version, page);
  // Nothing has been written to `out` yet, whether this returns false or EncodeEntries throws.
  if (enc.size > l.area()) return false;

  // Clears the mask too, which matters because the loop below only ORs bits into it.
  std::memset(out, 0, l.page_size);
  out[0] = page.type;
  out[1] = 0x01;
  Store16(out + 2, uint16_t(l.area() - enc.size));
  Store32(out + 4, page.parent_page);
  Store32(out + l.prev, page.prev_page);
  Store32(out + l.next, page.next_page);
  Store32(out + l.tail, page.tail_page);
  if (l.prefix_width == 1) out[l.prefix] = uint8_t(enc.prefix);
  else Store16(out + l.prefix, uint16_t(enc.prefix));
  out[l.node_flag] = page.type == kNodePage ? 1 : 0;

  uint8_t* mask = out + l.mask;
  uint8_t* area = out + l.entries();
  size_t pos = 0;
  for (size_t i = 0; i < enc.entries.size(); ++i) {
    const std::string& e = enc.entries[i];
    const size_t skip = i == 0 ? 0 : enc.prefix;
    std::memcpy(area + pos, e.data() + skip, e.size() - skip);
    pos += e.size() - skip;
    // The bit marks the offset just past the entry. A 10-byte first entry sets bit 10 (mask[1],
    // 0x04), and a 6-byte remainder after it sets bit 16 (mask[2], 0x01).
    mask[pos / 8] = uint8_t(mask[pos / 8] | (1u << (pos % 8)));
  }
  return true;
}

}  // namespace jet
