// Text decoding: the ASCII test behind every text value, and Jet 4's
// compressed and plain forms.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/text.h"

namespace {

// Every length a field can have around the loads' boundaries, with a byte
// that is not ASCII at every position. Each text sits in a buffer of exactly
// its size, so a sanitizer build catches a read past either end.
TEST(IsAsciiText, FindsANonAsciiByteAtEveryPositionOfEveryLength) {
  for (size_t n = 0; n <= 200; ++n) {
    std::vector<uint8_t> text(n, 'a');
    EXPECT_TRUE(jet::IsAsciiText(text.data(), n)) << "length " << n;
    for (size_t at = 0; at < n; ++at) {
      for (uint8_t bad : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF)}) {
        text[at] = bad;
        EXPECT_FALSE(jet::IsAsciiText(text.data(), n)) << "length " << n << ", byte " << int(bad) << " at " << at;
      }
      text[at] = 0x7F;  // the highest ASCII byte is fine
      EXPECT_TRUE(jet::IsAsciiText(text.data(), n)) << "length " << n << ", 0x7F at " << at;
      text[at] = 'a';
    }
  }
}

TEST(DecodeJet4Text, CompressedAndPlainForms) {
  struct Case {
    const char* name;
    std::string stored;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"compressed ASCII", std::string("\xFF\xFE" "Lavender oil", 14), "Lavender oil"},
      {"compressed Latin-1", std::string("\xFF\xFE" "N\xE9roli", 8), "N\xC3\xA9roli"},
      {"compressed, then UCS-2 after a zero byte", std::string("\xFF\xFE" "ab\x00\x3A\x04", 7), "ab\xD0\xBA"},
      {"back to compressed", std::string("\xFF\xFE" "a\x00\x3A\x04\x00z", 8), "a\xD0\xBAz"},
      {"plain UCS-2", std::string("R\x00o\x00s\x00" "e\x00", 8), "Rose"},
      {"empty compressed", std::string("\xFF\xFE", 2), ""},
  };
  for (const Case& c : cases) {
    std::string out;
    jet::DecodeJet4Text(reinterpret_cast<const uint8_t*>(c.stored.data()), c.stored.size(), &out);
    EXPECT_EQ(out, c.utf8) << c.name;
  }
}

}  // namespace
