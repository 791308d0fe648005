// The header page (page 0): version, code page, collation, encoding key,
// creation date and the database password.
//
// Bytes from 0x18 on are masked with RC4 under a fixed key; in Jet 4 the
// password is additionally XORed with the creation date. Page 0 itself is
// never page-encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jet/types.h"

namespace jet {

constexpr size_t kHeaderPeekSize = 0x20;  // enough to tell the version

// Tells the format from the first kHeaderPeekSize bytes of a file. Throws
// kNotSupported for Access 2007+ files and kCorruption for anything that is
// not a Jet database.
Version DetectVersion(const uint8_t* data, size_t n);

struct Header {
  Version version = Version::kJet4;
  uint16_t code_page = 0;
  uint16_t sort_order = 0;
  uint32_t encoding_key = 0;
  double creation_date = 0;  // Jet 4 only
  std::string password;      // UTF-8; empty when none is set
};

// Decodes a whole header page as stored (masked).
Header DecodeHeader(const uint8_t* page, size_t page_size);

// Stores `password` (empty: none) into a header page as stored (masked).
// Throws kInvalidArgument for a password longer than 20 characters or one the
// file's encoding cannot hold.
void EncodeHeaderPassword(uint8_t* page, size_t page_size, std::string_view password);

}  // namespace jet
