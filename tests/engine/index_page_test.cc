// Index page codec: every index page of real Access files decodes, and
// re-encodes to the same bytes; malformed pages are refused, never read out of
// bounds; the encoder packs to the last byte and refuses what does not fit.
#include "jet/index_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "jet/error.h"
#include "test_util.h"

namespace jet {
namespace {


struct CorpusFile {
  Version version;
  std::string bytes;
  uint32_t page_size() const { return IndexPageSize(version); }
  // The range is not checked here: callers keep n below pages().
  Slice Page(size_t n) const {
    return Slice(reinterpret_cast<const uint8_t*>(bytes.data()) + n * page_size(), page_size());
  }
  // The division drops a partial page at the end of the file, so Page() never reaches past
  // `bytes`.
  size_t pages() const { return bytes.size() / page_size(); }
};

bool LoadCorpusFile(const std::string& rel, CorpusFile* f) {
  if (!testutil::HaveCorpus() || !std::filesystem::exists(testutil::CorpusFile(rel))) return false;
  f->bytes = testutil::ReadBytes(testutil::CorpusFile(rel));
  if (f->bytes.size() < 4096) return false;
  f->version = f->bytes[0x14] == 0 ? Version::kJet3 : Version::kJet4;
  return true;
}

// Offset of the entry area and of the prefix-length field.
size_t EntryAreaOffset(Version v) { return v == Version::kJet3 ? 248 : 480; }

// Files with index pages, unencrypted (page types readable directly).
const char* const kIndexFiles[] = {
    "jackcess/V1997/compIndexTestV1997.mdb",     "jackcess/V1997/indexTestV1997.mdb",
    "jackcess/V1997/delColTestV1997.mdb",        "jackcess/V1997/testV1997.mdb",
    "jackcess/V1997/test2V1997.mdb",             "jackcess/V1997/queryTestV1997.mdb",
    "jackcess/V2000/indexTestV2000.mdb",         "jackcess/V2000/compIndexTestV2000.mdb",
    "jackcess/V2000/bigIndexTestV2000.mdb",      "jackcess/V2000/testIndexPropertiesV2000.mdb",
    "jackcess/V2000/fixedTextTestV2000.mdb",     "jackcess/V2000/testV2000.mdb",
    "jackcess/V2003/indexTestV2003.mdb",         "jackcess/V2003/delColTestV2003.mdb",
    "jackcess/V2003/bigIndexTestV2003.mdb",      "jackcess/V2003/testIndexPropertiesV2003.mdb",
    "jackcess/V2003/testUnicodeCompV2003.mdb",   "jackcess/V2003/indexCursorTestV2003.mdb",
    "mdb-reader/V2003/empty.mdb",                "mdb-reader/password/V2000_no-password.mdb",
};

// Decoding every index page and encoding it again with the page's own prefix
// length reproduces what Access wrote, header, bitmask and entries; with the
// longest prefix the encoder may pack tighter, never looser, and the entries
// survive.
TEST(IndexPageCorpus, EveryPageRoundTrips) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  bool seen_prefix[2] = {false, false}, seen_node[2] = {false, false};
  for (const char* rel : kIndexFiles) {
    CorpusFile f;
    if (!LoadCorpusFile(rel, &f)) GTEST_SKIP() << "corpus file missing: " << rel;
    const int vi = f.version == Version::kJet3 ? 0 : 1;
    std::vector<uint8_t> out(f.page_size());
    for (size_t n = 1; n < f.pages(); ++n) {
      Slice raw = f.Page(n);
      if (raw.data()[0] != 0x03 && raw.data()[0] != 0x04) continue;
      SCOPED_TRACE(std::string(rel) + " page " + std::to_string(n));
      IndexPage page;
      ASSERT_NO_THROW(page = DecodeIndexPage(f.version, raw));
      seen_prefix[vi] |= page.prefix_length > 0;
      seen_node[vi] |= page.type == 0x03;

      ASSERT_TRUE(EncodeIndexPage(f.version, page, out.data()));
      const size_t used = f.page_size() - Load16(out.data() + 2);
      ASSERT_EQ(Load16(raw.data() + 2), Load16(out.data() + 2)) << "free space";
      ASSERT_EQ(0, std::memcmp(raw.data(), out.data(), used)) << "used area differs";
      for (size_t i = used; i < out.size(); ++i) ASSERT_EQ(0, out[i]) << "unused byte " << i;

      IndexPage tight = page;
      tight.prefix_length = -1;
      ASSERT_TRUE(EncodeIndexPage(f.version, tight, out.data()));
      IndexPage again = DecodeIndexPage(f.version, Slice(out.data(), out.size()));
      EXPECT_EQ(page.entries, again.entries);
      EXPECT_GE(Load16(out.data() + 2), Load16(raw.data() + 2));
    }
  }
  // The corpus must have exercised compression and node pages in both versions.
  EXPECT_TRUE(seen_prefix[0] && seen_prefix[1]);
  EXPECT_TRUE(seen_node[0] && seen_node[1]);
}

// Five entries for one key value (rows 0-4 of page 0x123): they share the key
// and the row's page, 8 bytes.
IndexPage SamplePage(uint8_t type) {
  IndexPage p;
  p.type = type;
  p.parent_page = 7;
  p.prev_page = 3;
  p.next_page = 9;
  for (uint8_t i = 0; i < 5; ++i) {
    IndexEntry e;
    // The explicit length keeps the zero bytes, which would otherwise end the string after two
    // characters.
    e.key = std::string("\x7f\x80\x00\x00\x05", 5);
    e.data_page = 0x123;
    e.data_row = i;
    // Only node entries point to a child; leaf entries keep 0, so the comparison after a round
    // trip holds for both types.
    e.child_page = type == 0x03 ? 40u + i : 0u;
    p.entries.push_back(e);
  }
  return p;
}

TEST(IndexPageCodec, HeaderAndEntriesRoundTripInBothVersions) {
  for (Version v : {Version::kJet3, Version::kJet4}) {
    for (uint8_t type : {uint8_t(0x03), uint8_t(0x04)}) {
      IndexPage p = SamplePage(type);
      p.tail_page = type == 0x03 ? 77 : 0;
      std::vector<uint8_t> buf(IndexPageSize(v));
      ASSERT_TRUE(EncodeIndexPage(v, p, buf.data()));
      IndexPage d = DecodeIndexPage(v, Slice(buf.data(), buf.size()));
      EXPECT_EQ(type, d.type);
      EXPECT_EQ(7u, d.parent_page);
      EXPECT_EQ(3u, d.prev_page);
      EXPECT_EQ(9u, d.next_page);
      EXPECT_EQ(p.tail_page, d.tail_page);
      // Five key bytes plus the three page bytes 00 01 23 make 8; the ninth byte is the row
      // number, which differs in each entry.
      EXPECT_EQ(8, d.prefix_length);  // reaches into the row pointer
      EXPECT_EQ(p.entries, d.entries);
    }
  }
}

TEST(IndexPageCodec, MalformedPagesThrowCorruption) {
  const Version v = Version::kJet4;
  std::vector<uint8_t> good(IndexPageSize(v));
  ASSERT_TRUE(EncodeIndexPage(v, SamplePage(0x04), good.data()));
  // Offsets in a Jet 4 page. As compile-time constants they can be used by the lambdas below
  // without a capture, which the conversion to a plain function pointer requires.
  static constexpr size_t mask = 27, prefix = 24;
  struct Case {
    const char* name;
    void (*mutate)(std::vector<uint8_t>&);
  };
  // The mask's 453 bytes run from 27 up to the entry area at 480. That area has 4096 - 480 = 3616
  // bytes, while bit 1 of mask byte 452 stands for position 452 * 8 + 1 = 3617. Byte 480 + 8 is
  // the first entry's row: 0xFF puts it after row 1. Clearing the mask leaves the prefix length at
  // 8 with no entry to take it from.
  const Case cases[] = {
      {"data page type", [](std::vector<uint8_t>& p) { p[0] = 0x01; }},
      {"bit past the page", [](std::vector<uint8_t>& p) { p[mask + 452] |= 0x02; }},
      {"prefix longer than first entry", [](std::vector<uint8_t>& p) { Store16(&p[prefix], 200); }},
      {"first entry cut short", [](std::vector<uint8_t>& p) { p[mask] = 0x04; }},
      {"entries out of order", [](std::vector<uint8_t>& p) { p[480 + 8] = 0xFF; }},  // first row number
      {"prefix without entries",
       [](std::vector<uint8_t>& p) { std::memset(&p[mask], 0, 453); }},
  };
  for (const Case& c : cases) {
    // Each case starts from the intact page, so only its own change can cause the refusal.
    std::vector<uint8_t> bad = good;
    c.mutate(bad);
    try {
      DecodeIndexPage(v, Slice(bad.data(), bad.size()));
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const Error& e) {
      EXPECT_EQ(ErrorKind::kCorruption, e.kind()) << c.name;
    }
  }
  try {
    // Half a Jet 4 page: the length has to be checked before fields further in are read.
    DecodeIndexPage(v, Slice(good.data(), 2048));
    ADD_FAILURE() << "short page decoded";
  } catch (const Error& e) {
    EXPECT_EQ(ErrorKind::kCorruption, e.kind());
  }
}

// Random damage to header, bitmask and entries of real pages: decoding either
// succeeds or throws jet::Error (the sanitizers catch any stray access).
TEST(IndexPageCorpus, RandomDamageNeverCrashes) {
  CorpusFile f;
  if (!LoadCorpusFile("jackcess/V1997/compIndexTestV1997.mdb", &f)) GTEST_SKIP() << "no corpus";
  CorpusFile g;
  if (!LoadCorpusFile("jackcess/V2000/compIndexTestV2000.mdb", &g)) GTEST_SKIP() << "no corpus";
  // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  for (const CorpusFile* file : {&f, &g}) {
    for (size_t n = 1; n < file->pages(); ++n) {
      Slice raw = file->Page(n);
      if (raw.data()[0] != 0x03 && raw.data()[0] != 0x04) continue;
      for (int round = 0; round < 200; ++round) {
        // A fresh copy each round keeps damage from piling up, and a heap block of just one page
        // lets the address sanitizer notice a read past its end.
        std::vector<uint8_t> p(raw.data(), raw.data() + raw.size());
        // Damage lands in the first 312 bytes of a Jet 3 page or 544 of a Jet 4 page: header,
        // bitmask and the first 64 bytes of entries.
        const size_t limit = EntryAreaOffset(file->version) + 64;
        for (int k = 0; k < 3; ++k) p[rng() % limit] = uint8_t(rng());
        try {
          DecodeIndexPage(file->version, Slice(p.data(), p.size()));
        } catch (const Error&) {
        }
      }
    }
  }
}

// Entries of 9 bytes (Jet 4 leaf: 5-byte key + pointer) with distinct first
// bytes, so nothing is shared.
IndexPage PageOfSize(size_t entries, size_t last_key_extra) {
  IndexPage p;
  // Neighbouring entries can have the same first byte, so it is this 0 that has each one stored
  // whole and makes the size predictable.
  p.prefix_length = 0;
  for (size_t i = 0; i < entries; ++i) {
    IndexEntry e;
    // Entry 250 gets the key 11 32 32 32 7f: 250 / 200 = 1 added to 0x10, then 250 % 200 = 50
    // three times. Keys rise with i, as the encoder demands.
    e.key = std::string(1, char(0x10 + i / 200)) + std::string(3, char(i % 200)) + char(0x7f);
    // Lengthening only the last key sets the total size to the byte and leaves the order as it is.
    if (i + 1 == entries) e.key.append(last_key_extra, 'x');
    e.data_page = uint32_t(i);
    p.entries.push_back(e);
  }
  return p;
}

TEST(IndexPageCodec, FillsToTheLastByteAndRefusesMore) {
  for (Version v : {Version::kJet3, Version::kJet4}) {
    const size_t area = IndexPageSize(v) - EntryAreaOffset(v);
    // Jet 3 has 1800 bytes, 200 entries with none left over; Jet 4 has 3616, 401 entries and 7
    // bytes that go to the last key.
    const size_t n = area / 9, rest = area % 9;
    std::vector<uint8_t> buf(IndexPageSize(v));
    IndexPage full = PageOfSize(n, rest);
    ASSERT_EQ(area, IndexEntriesSize(v, full));
    ASSERT_TRUE(EncodeIndexPage(v, full, buf.data()));
    EXPECT_EQ(0, Load16(buf.data() + 2));
    EXPECT_EQ(full.entries, DecodeIndexPage(v, Slice(buf.data(), buf.size())).entries);
    // One byte too many is reported by returning false; only invalid input throws, as the next
    // test shows.
    EXPECT_FALSE(EncodeIndexPage(v, PageOfSize(n, rest + 1), buf.data()));
  }
}

TEST(IndexPageCodec, RefusesInvalidInput) {
  std::vector<uint8_t> buf(4096);
  auto expect_invalid = [&](const IndexPage& p, const char* what) {
    try {
      EncodeIndexPage(Version::kJet4, p, buf.data());
      ADD_FAILURE() << what << ": encoded";
    } catch (const Error& e) {
      EXPECT_EQ(ErrorKind::kInvalidArgument, e.kind()) << what;
    }
  };
  IndexPage p = SamplePage(0x04);
  std::swap(p.entries[1], p.entries[2]);
  expect_invalid(p, "unsorted");
  p = SamplePage(0x04);
  // Order must be strict: an entry equal to the one before it is refused too.
  p.entries.push_back(p.entries.back());
  expect_invalid(p, "duplicate entry");
  p = SamplePage(0x04);
  // 0x1000000 is 2^24, the first page number that does not fit the pointer's three bytes.
  p.entries[0].data_page = 0x1000000;
  expect_invalid(p, "25-bit page");
  p = SamplePage(0x04);
  // The sample's entries share 8 bytes; a ninth would take in the row number, which differs.
  p.prefix_length = 9;
  expect_invalid(p, "prefix beyond the common bytes");
  p = SamplePage(0x02);
  expect_invalid(p, "table definition type");
}

}  // namespace
}  // namespace jet
