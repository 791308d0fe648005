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
//     append the row; if it was stored, seen.Insert(place, its Link);
//   }
//
// A million Links cost one allocation each as strings in a hash set, and
// freeing them as much again. Here they lie end to end in one buffer, each
// after its length, and the set is a flat table of slots, each the Link's
// place in the buffer and a few bits of its hash, probed linearly.
//
// A Null Link equals nothing (as in a Basic comparison with Null): the import
// appends such a row without asking, and a Null never enters the set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace verdalune {

class LinkIndex {
 public:
  // Room for `expected` Links without the table growing.
  explicit LinkIndex(size_t expected = 0) { slots_.assign(SlotsFor(expected), 0); }
  ~LinkIndex() { std::free(bytes_); }
  LinkIndex(const LinkIndex&) = delete;
  LinkIndex& operator=(const LinkIndex&) = delete;

  // Where a Link is in the table, or where it would go.
  struct Place {
    size_t slot = 0;
    uint64_t hash = 0;
    bool found = false;
  };

  Place Find(std::string_view link) const {
    Place place{.hash = std::hash<std::string_view>{}(link)};
    const uint64_t tag = Tag(place.hash);
    const size_t mask = slots_.size() - 1;
    for (size_t i = place.hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) {
        place.slot = i;
        return place;
      }
      if ((slot >> kOffsetBits) == tag && At(slot) == link) {
        place.slot = i;
        place.found = true;
        return place;
      }
    }
  }

  bool Contains(std::optional<std::string_view> link) const { return link && Find(*link).found; }

  // Adds a Link that Find did not find at `place`, nothing having been
  // inserted since.
  void Insert(const Place& place, std::string_view link) {
    const uint64_t offset = Store(link);
    if (2 * (size_ + 1) > slots_.size()) {
      Grow();
      Put(place.hash, offset);
    } else {
      slots_[place.slot] = Slot(place.hash, offset);
    }
    ++size_;
  }

  // Adds a Link unless it is Null or there already.
  void Add(std::optional<std::string_view> link) {
    if (!link) return;
    const Place place = Find(*link);
    if (!place.found) Insert(place, *link);
  }

  size_t size() const { return size_; }

 private:
  // A slot: the Link's offset in the buffer, plus one (0 is an empty slot),
  // in the low bits; the top bits of its hash above them, so most probes of
  // another Link are told apart without reading the buffer.
  static constexpr int kOffsetBits = 40;
  static constexpr uint64_t kOffsetMask = (uint64_t(1) << kOffsetBits) - 1;
  using Length = uint32_t;

  static uint64_t Tag(uint64_t hash) { return hash >> kOffsetBits; }
  static uint64_t Slot(uint64_t hash, uint64_t offset) { return Tag(hash) << kOffsetBits | (offset + 1); }

  // At most half full: linear probes stay short.
  static size_t SlotsFor(size_t links) {
    size_t n = 16;
    while (n < 2 * links) n *= 2;
    return n;
  }

  std::string_view At(uint64_t slot) const {
    const size_t offset = size_t((slot & kOffsetMask) - 1);
    Length length;
    std::memcpy(&length, bytes_ + offset, sizeof length);
    return std::string_view(bytes_ + offset + sizeof length, length);
  }

  // Copies a Link to the end of the buffer and returns where it starts. The
  // buffer grows with realloc, which can move a large block by remapping its
  // pages rather than copying them.
  uint64_t Store(std::string_view link) {
    const size_t need = used_ + sizeof(Length) + link.size();
    if (need - 1 > kOffsetMask || link.size() > Length(-1)) throw std::bad_alloc();
    if (need > capacity_) {
      const size_t capacity = std::max(need, capacity_ + capacity_ / 2 + 4096);
      char* grown = static_cast<char*>(std::realloc(bytes_, capacity));
      if (!grown) throw std::bad_alloc();
      bytes_ = grown;
      capacity_ = capacity;
    }
    const Length length = Length(link.size());
    std::memcpy(bytes_ + used_, &length, sizeof length);
    if (!link.empty()) std::memcpy(bytes_ + used_ + sizeof length, link.data(), link.size());
    const uint64_t offset = used_;
    used_ = need;
    return offset;
  }

  void Put(uint64_t hash, uint64_t offset) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = Slot(hash, offset);
  }

  // Twice the slots, every Link put again.
  void Grow() {
    std::vector<uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (uint64_t slot : old) {
      if (slot != 0) Put(std::hash<std::string_view>{}(At(slot)), (slot & kOffsetMask) - 1);
    }
  }

  std::vector<uint64_t> slots_;
  size_t size_ = 0;
  char* bytes_ = nullptr;
  size_t used_ = 0, capacity_ = 0;
};

}  // namespace verdalune
