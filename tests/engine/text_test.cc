// Text decoding: the ASCII test behind every text value, and Jet 4's
// compressed and plain forms.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/error.h"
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

// What the strictest reader makes of Jet 4 text: in compressed text it ends
// a stretch at every 0x00 byte, not only at one that starts a character.
std::string DecodeSplittingAtEveryZero(const std::string& stored) {
  if (stored.size() < 2 || stored.compare(0, 2, "\xFF\xFE") != 0) return "(not compressed)";
  std::string out, stretch;
  bool compressed = true;
  auto flush = [&] {
    if (compressed) {
      for (char b : stretch) jet::AppendUtf8(uint8_t(b), &out);
    } else {
      jet::DecodeUtf16(reinterpret_cast<const uint8_t*>(stretch.data()), stretch.size(), &out);
    }
    stretch.clear();
  };
  for (size_t i = 2; i < stored.size(); ++i) {
    if (stored[i] == '\0') {
      flush();
      compressed = !compressed;
    } else {
      stretch.push_back(stored[i]);
    }
  }
  flush();
  return out;
}

// Plain UCS-2 of a text starting with U+FEFF starts FF FE, the compressed
// mark: such text must be stored compressed and read back as it was, by us
// and by a reader that splits at every zero byte.
TEST(EncodeJet4Text, TextStartingWithByteOrderMarkReadsBackExactly) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<std::string> texts = {
      bom,
      bom + "Lavender oil",
      bom + "N\xC3\xA9roli",
      bom + bom + "x",
      bom + "\xD0\xBB\xD0\xB0 mix \xE2\x82\xAC " + "\xF0\x9F\x8C\xBF",  // Cyrillic, euro sign, a plant
      bom + std::string(3000, 'a') + "\xD0\xBB",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::string stored = jet::EncodeJet4Text(text);
    std::string back;
    jet::DecodeJet4Text(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &back);
    EXPECT_EQ(back, text);
    EXPECT_EQ(DecodeSplittingAtEveryZero(stored), text);
  }
  // A character stored with a zero byte would read as a switch.
  for (const std::string& text : {bom + "\xC4\x80", bom + "a\xE5\x90\x80", bom + std::string(1, '\0')}) {
    try {
      jet::EncodeJet4Text(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument);
    }
  }
}

}  // namespace
