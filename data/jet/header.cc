#include "jet/header.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "jet/coding.h"
#include "jet/format.h"
#include "jet/rc4.h"
#include "jet/text.h"

namespace jet {
namespace {

constexpr char kJetSignature[] = "Standard Jet DB";
constexpr char kAceSignature[] = "Standard ACE DB";
constexpr size_t kSignatureOffset = 4;
constexpr size_t kMaxPasswordChars = 20;

// Jet 4 XORs the password with the creation date as a 32-bit integer.
void ApplyDateMask(uint8_t* pw, size_t n, double creation_date) {
  int32_t date = 0;
  if (std::isfinite(creation_date) && creation_date > -2147483648.0 && creation_date < 2147483648.0)
    date = int32_t(creation_date);
  uint8_t mask[4];
  Store32(mask, uint32_t(date));
  for (size_t i = 0; i < n; ++i) pw[i] ^= mask[i % 4];
}

std::vector<uint8_t> Unmasked(const uint8_t* page, size_t page_size, const Format& f) {
  std::vector<uint8_t> p(page, page + page_size);
  MaskHeader(p.data() + kHeaderMaskStart, f.header_mask_length);
  return p;
}

}  // namespace

Version DetectVersion(const uint8_t* data, size_t n) {
  if (n < kHeaderPeekSize || data[0] != 0x00) ThrowCorrupt("not an Access database (no Jet header)");
  const char* sig = reinterpret_cast<const char*>(data + kSignatureOffset);
  if (std::memcmp(sig, kAceSignature, sizeof kAceSignature - 1) == 0)
    Throw(ErrorKind::kNotSupported, "unsupported format: Access 2007 or later (.accdb)");
  if (std::memcmp(sig, kJetSignature, sizeof kJetSignature - 1) != 0)
    ThrowCorrupt("not an Access database (no Jet header)");
  switch (data[kHeaderVersion]) {
    case 0: return Version::kJet3;
    case 1: return Version::kJet4;
    default:
      Throw(ErrorKind::kNotSupported, "unsupported format: Jet version " + std::to_string(data[kHeaderVersion]));
  }
}

Header DecodeHeader(const uint8_t* page, size_t page_size) {
  Header h;
  h.version = DetectVersion(page, page_size);
  const Format& f = FormatFor(h.version);
  if (page_size < f.page_size) ThrowCorrupt("header page is truncated");
  std::vector<uint8_t> p = Unmasked(page, page_size, f);
  h.code_page = Load16(&p[kHeaderCodePage]);
  h.encoding_key = Load32(&p[kHeaderEncodingKey]);
  h.sort_order = Load16(&p[f.header_sort_order]);
  uint8_t* pw = &p[kHeaderPassword];
  if (h.version == Version::kJet4) {
    h.creation_date = LoadDouble(&p[kHeaderCreationDate]);
    ApplyDateMask(pw, f.header_password_length, h.creation_date);
    size_t units = 0;
    while (units < kMaxPasswordChars && (pw[2 * units] | pw[2 * units + 1]) != 0) ++units;
    DecodeUtf16(pw, 2 * units, &h.password);
  } else {
    size_t len = 0;
    while (len < kMaxPasswordChars && pw[len] != 0) ++len;
    DecodeCp1252(pw, len, &h.password);
  }
  return h;
}

void EncodeHeaderPassword(uint8_t* page, size_t page_size, std::string_view password) {
  Version v = DetectVersion(page, page_size);
  const Format& f = FormatFor(v);
  if (page_size < f.page_size) ThrowCorrupt("header page is truncated");
  std::string encoded = v == Version::kJet4 ? EncodeUtf16(password) : EncodeCp1252(password);
  if (encoded.size() > f.header_password_length)
    Throw(ErrorKind::kInvalidArgument, "a database password has at most 20 characters");
  std::vector<uint8_t> p = Unmasked(page, page_size, f);
  uint8_t* pw = &p[kHeaderPassword];
  std::memset(pw, 0, f.header_password_length);
  std::memcpy(pw, encoded.data(), encoded.size());
  if (v == Version::kJet4) ApplyDateMask(pw, f.header_password_length, LoadDouble(&p[kHeaderCreationDate]));
  MaskHeader(p.data() + kHeaderMaskStart, f.header_mask_length);
  std::memcpy(page, p.data(), f.page_size);
}

}  // namespace jet
