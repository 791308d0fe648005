// The update import's duplicate test without the quadratic scan.
//
// The import appends an update row unless the dictionary already has a row
// with the same Link (exact, case-sensitive); rows appended earlier in the
// same import count as part of the dictionary. The program used to find out
// by walking the local record set from its first row for every update row; a
// set of the Links seen so far gives the same answer for each row (see
// update_import.cc):
//
//   LinkIndex seen(local rows + update rows);
//   for (each local row) seen.Add(its Link);
//   for (each update row) {
//     LinkIndex::Place place = seen.Find(its Link);
//     if (place.found) continue;
//     append the row; if it was stored, seen.Insert(place);
//   }
//
// The set keeps no Link's bytes, only a 128-bit keyed hash of each
// (SipHash-2-4 with its 128-bit output), in a flat table of 16-byte slots
// probed linearly: millions of Links of some 60 characters held as bytes cost
// several times the memory. Two Links are taken as the same when their hashes
// are. The key is drawn from std::random_device for each set, so no file can
// be made whose Links collide: for n Links the chance that any two different
// ones share a hash is about n²/2^129 (below 10^-25 for 10 million Links),
// far below the rate at which a disk returns a wrong sector unnoticed.
//
// A Null Link equals nothing (as in a Basic comparison with Null): the import
// appends such a row without asking, and a Null never enters the set.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace verdalune {

struct SipKey {
  uint64_t k0 = 0, k1 = 0;  // the key's bytes 0-7 and 8-15, little-endian
};

// SipHash-2-4 with a 128-bit output: its bytes are `first` then `second`,
// each little-endian.
struct Hash128 {
  uint64_t first = 0, second = 0;
  bool operator==(const Hash128&) const = default;
};

inline Hash128 SipHash24(const SipKey& key, std::string_view data) {
  uint64_t v0 = key.k0 ^ 0x736f6d6570736575, v1 = key.k1 ^ 0x646f72616e646f6d;
  uint64_t v2 = key.k0 ^ 0x6c7967656e657261, v3 = key.k1 ^ 0x7465646279746573;
  v1 ^= 0xee;  // the 128-bit output
  auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  };
  auto compress = [&](uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  };
  // Words are read little-endian.
  auto word = [](const unsigned char* p, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i) m |= uint64_t(p[i]) << (8 * i);
    return m;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t whole = data.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m;
    std::memcpy(&m, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) m = word(p + i, 8);
    compress(m);
  }
  // The last word: the bytes left over, the length's low byte on top.
  compress(word(p + whole, data.size() - whole) | uint64_t(data.size()) << 56);
  v2 ^= 0xee;
  for (int i = 0; i < 4; ++i) round();
  Hash128 hash;
  hash.first = v0 ^ v1 ^ v2 ^ v3;
  v1 ^= 0xdd;
  for (int i = 0; i < 4; ++i) round();
  hash.second = v0 ^ v1 ^ v2 ^ v3;
  return hash;
}

class LinkIndex {
 public:
  // Room for `expected` Links without the table growing.
  explicit LinkIndex(size_t expected = 0) : key_(RandomKey()) { slots_.assign(SlotsFor(expected), Hash128{}); }

  // Where a Link is in the table, or where it would go.
  struct Place {
    size_t slot = 0;
    Hash128 hash;
    bool found = false;
  };

  Place Find(std::string_view link) const {
    Place place{.hash = HashOf(link)};
    const size_t n = slots_.size();
    for (size_t i = Home(place.hash, n);; i = i + 1 == n ? 0 : i + 1) {
      const Hash128& slot = slots_[i];
      if (slot == place.hash) {
        place.slot = i;
        place.found = true;
        return place;
      }
      if (slot == Hash128{}) {
        place.slot = i;
        return place;
      }
    }
  }

  bool Contains(std::optional<std::string_view> link) const { return link && Find(*link).found; }

  // Adds the Link that Find did not find at `place`, nothing having been
  // inserted since.
  void Insert(const Place& place) {
    if (4 * (size_ + 1) > 3 * slots_.size()) {
      Grow();
      Put(place.hash);
    } else {
      slots_[place.slot] = place.hash;
    }
    ++size_;
  }

  // Adds a Link unless it is Null or there already.
  void Add(std::optional<std::string_view> link) {
    if (!link) return;
    const Place place = Find(*link);
    if (!place.found) Insert(place);
  }

  size_t size() const { return size_; }

 private:
  static SipKey RandomKey() {
    std::random_device random;
    auto word = [&] { return uint64_t(random()) << 32 | uint32_t(random()); };
    SipKey key;
    key.k0 = word();
    key.k1 = word();
    return key;
  }

  // An empty slot holds zero; the one Link in 2^128 whose hash is zero is
  // moved to a neighbour value.
  Hash128 HashOf(std::string_view link) const {
    Hash128 hash = SipHash24(key_, link);
    if (hash == Hash128{}) hash.first = 1;
    return hash;
  }

  // The slot a hash tries first: its top bits scaled to the table's size,
  // which need not be a power of two.
  static size_t Home(const Hash128& hash, size_t slots) {
    __extension__ typedef unsigned __int128 Wide;
    return size_t(Wide(hash.first) * slots >> 64);
  }

  // At most three quarters full: linear probes stay short, within a cache
  // line or two.
  static size_t SlotsFor(size_t links) { return links < 12 ? 16 : links / 3 * 4 + 4; }

  void Put(const Hash128& hash) {
    const size_t n = slots_.size();
    size_t i = Home(hash, n);
    while (!(slots_[i] == Hash128{})) i = i + 1 == n ? 0 : i + 1;
    slots_[i] = hash;
  }

  // Twice the slots, every hash put again.
  void Grow() {
    std::vector<Hash128> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Hash128& hash : old) {
      if (!(hash == Hash128{})) Put(hash);
    }
  }

  SipKey key_;
  std::vector<Hash128> slots_;
  size_t size_ = 0;
};

}  // namespace verdalune
