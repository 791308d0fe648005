/*
 * Applies an RC4 key stream in place, so the same call encodes and decodes; both wrappers only
 * choose the four-byte key.
 */
#include "jet/rc4.h"

#include <utility>

#include "jet/coding.h"

namespace jet {

void Rc4Apply(const uint8_t* key, size_t key_length, uint8_t* data, size_t n) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // The key repeats to fill 256 steps, so key_length must not be zero.
    j = uint8_t(j + s[i] + key[size_t(i) % key_length]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0, b = 0;
  for (size_t k = 0; k < n; ++k) {
    a = uint8_t(a + 1);
    b = uint8_t(b + s[a]);
    std::swap(s[a], s[b]);
    data[k] ^= s[uint8_t(s[a] + s[b])];
  }
}

void MaskHeader(uint8_t* data, size_t n) {
  static const uint8_t kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
  Rc4Apply(kHeaderKey, 4, data, n);
}

void Rc4Page(uint32_t encoding_key, uint32_t page_number, uint8_t* page, size_t page_size) {
  uint8_t key[4];
  // Pages get different keys: encoding_key 5 on page 3 gives 6.
  Store32(key, encoding_key ^ page_number);
  Rc4Apply(key, 4, page, page_size);
}

}  // namespace jet
