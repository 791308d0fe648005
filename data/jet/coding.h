// Bounds-checked little-endian decoding.
//
// All reads of file bytes go through a Slice (pointer, limit): an access past
// the end throws a Corruption error instead of touching memory that is not
// ours. Hot loops check a whole range once and then use the unchecked Load*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "jet/error.h"

namespace jet {

inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Load24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Load64(const uint8_t* p) { return uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32; }
inline double LoadDouble(const uint8_t* p) {
  uint64_t bits = Load64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline float LoadFloat(const uint8_t* p) {
  uint32_t bits = Load32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

inline void Store16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Store24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
inline void Store32(uint8_t* p, uint32_t v) { Store16(p, uint16_t(v)); Store16(p + 2, uint16_t(v >> 16)); }
inline void Store64(uint8_t* p, uint64_t v) { Store32(p, uint32_t(v)); Store32(p + 4, uint32_t(v >> 32)); }
inline void StoreDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Store64(p, bits);
}

// A read-only view of bytes with checked accessors. `what` names the structure
// being decoded so that a corruption message says where the file is bad.
class Slice {
 public:
  Slice() = default;
  Slice(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // True when [offset, offset + n) lies inside the slice.
  bool Has(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }
  void Need(size_t offset, size_t n, const char* what) const {
    if (!Has(offset, n)) ThrowCorrupt(std::string(what) + ": field out of bounds");
  }

  uint8_t U8(size_t off, const char* what) const { Need(off, 1, what); return data_[off]; }
  uint16_t U16(size_t off, const char* what) const { Need(off, 2, what); return Load16(data_ + off); }
  uint32_t U24(size_t off, const char* what) const { Need(off, 3, what); return Load24(data_ + off); }
  uint32_t U32(size_t off, const char* what) const { Need(off, 4, what); return Load32(data_ + off); }
  double F64(size_t off, const char* what) const { Need(off, 8, what); return LoadDouble(data_ + off); }

  Slice Sub(size_t off, size_t n, const char* what) const {
    Need(off, n, what);
    return Slice(data_ + off, n);
  }
  std::string_view View() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace jet
