// RC4, as Jet uses it to mask the header page and to encode the pages of an
// "encoded" database. Not a security measure: the keys are in the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

// XORs `n` bytes at `data` with the RC4 key stream of `key`.
void Rc4Apply(const uint8_t* key, size_t key_length, uint8_t* data, size_t n);

// The key stream of the fixed header key, for the masked region of page 0.
void MaskHeader(uint8_t* data, size_t n);

// Encodes or decodes page `page_number` of a database with `encoding_key`.
void Rc4Page(uint32_t encoding_key, uint32_t page_number, uint8_t* page, size_t page_size);

}  // namespace jet
