// Index keys: byte layouts of each type, their order, the General text codes,
// refusals; and, for real Access files, the key computed from each row's
// values equals the key Access stored for it.
#include "jet/index_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "csv.h"
#include "jet/coding.h"
#include "jet/error.h"
#include "jet/index_page.h"
#include "test_util.h"

namespace jet {
namespace {

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
  return h;
}

Column Col(ColumnType t) {
  Column c;
  c.name = "c";
  c.type = t;
  return c;
}

std::string Key(Version ver, ColumnType t, const Value& v, bool asc = true) {
  std::string out;
  AppendIndexKey(ver, Col(t), v, asc, &out);
  return Hex(out);
}

TEST(IndexKeys, FixedSizeLayouts) {
  Value guid = BytesValue(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
  struct Case {
    ColumnType type;
    Value value;
    bool asc;
    const char* hex;
  } cases[] = {
      {ColumnType::kLong, IntValue(1), true, "7f80000001"},      // as in indexTestV2000
      {ColumnType::kLong, IntValue(19), false, "807fffffec"},    // as in compIndexTest
      {ColumnType::kLong, IntValue(-1), true, "7f7fffffff"},
      {ColumnType::kLong, Value{}, true, "00"},
      {ColumnType::kLong, Value{}, false, "ff"},
      {ColumnType::kInteger, IntValue(-2), true, "7f7ffe"},
      {ColumnType::kByte, IntValue(5), true, "7f05"},
      {ColumnType::kByte, IntValue(5), false, "80fa"},
      {ColumnType::kCurrency, IntValue(10000), true, "7f8000000000002710"},
      {ColumnType::kDouble, RealValue(1.0), true, "7fbff0000000000000"},
      {ColumnType::kDouble, RealValue(-1.0), true, "7f400fffffffffffff"},
      {ColumnType::kDouble, RealValue(1.0), false, "80400fffffffffffff"},
      {ColumnType::kDateTime, RealValue(0.0), true, "7f8000000000000000"},
      {ColumnType::kSingle, RealValue(1.0), true, "7fbf800000"},
      {ColumnType::kBoolean, IntValue(1), true, "7f00"},
      {ColumnType::kBoolean, IntValue(0), true, "7fff"},
      {ColumnType::kBoolean, Value{}, true, "7fff"},
      {ColumnType::kBoolean, IntValue(1), false, "80ff"},
      {ColumnType::kGuid, guid, true, "7f03020100050407060908090a0b0c0d0e0f08"},
      {ColumnType::kGuid, guid, false, "80fcfdfefffafbf8f909f7f6f5f4f3f2f1f0f7"},
  };
  for (const Case& c : cases)
    for (Version v : {Version::kJet3, Version::kJet4})
      EXPECT_EQ(c.hex, Key(v, c.type, c.value, c.asc)) << "type " << int(c.type) << " " << c.hex;
}

// Keys of ascending values must compare ascending as bytes (descending:
// descending), NULL first (last); this catches sign and byte-order slips.
TEST(IndexKeys, ByteOrderFollowsValueOrder) {
  const std::vector<std::pair<ColumnType, std::vector<Value>>> series = {
      {ColumnType::kLong, {Value{}, IntValue(INT32_MIN), IntValue(-65536), IntValue(-1), IntValue(0), IntValue(1), IntValue(255), IntValue(INT32_MAX)}},
      {ColumnType::kInteger, {Value{}, IntValue(-32768), IntValue(-256), IntValue(-1), IntValue(0), IntValue(1), IntValue(32767)}},
      {ColumnType::kCurrency, {Value{}, IntValue(INT64_MIN), IntValue(-1), IntValue(0), IntValue(1), IntValue(INT64_MAX)}},
      {ColumnType::kDouble, {Value{}, RealValue(-1e300), RealValue(-2.5), RealValue(-1e-300), RealValue(0), RealValue(1e-300), RealValue(2.5), RealValue(1e300)}},
      {ColumnType::kSingle, {Value{}, RealValue(-3e38), RealValue(-1), RealValue(-1e-30), RealValue(0), RealValue(1e-30), RealValue(1), RealValue(3e38)}},
      {ColumnType::kText, {Value{}, BytesValue(""), BytesValue(" !"), BytesValue("0"), BytesValue("9"), BytesValue("a"), BytesValue("AB"), BytesValue("b"), BytesValue("z")}},
  };
  for (const auto& [type, values] : series)
    for (Version ver : {Version::kJet3, Version::kJet4})
      for (bool asc : {true, false})
        for (size_t i = 1; i < values.size(); ++i) {
          std::string a, b;
          AppendIndexKey(ver, Col(type), values[i - 1], asc, &a);
          AppendIndexKey(ver, Col(type), values[i], asc, &b);
          EXPECT_EQ(asc, a < b) << "type " << int(type) << " item " << i << " asc " << asc << ": " << Hex(a)
                                << " vs " << Hex(b);
        }
}

TEST(IndexKeys, GeneralTextCodes) {
  const Version j3 = Version::kJet3, j4 = Version::kJet4;
  const ColumnType t = ColumnType::kText;
  struct Case {
    Version version;
    const char* text;
    bool asc;
    const char* hex;
  } cases[] = {
      {j4, "A", true, "7f4a0100"},
      {j4, "A", false, "80b5feff00"},        // inverted, framed by an extra 00
      {j4, "baz0", true, "7f4c4a7836 0100"},  // as in indexTestV2000 (spaces removed below)
      {j4, "\xc3\xa9", true, "7f51010e00"},   // é: e + accent code
      {j4, "a\xc3\xa9", true, "7f4a5101020e00"},
      {j4, "\xc3\xa9" "a", true, "7f514a010e00"},  // trailing placeholders dropped
      {j4, "a-b", true, "7f4a4c01010101800b068200"},  // hyphen: unprintable at position 1
      // Past Windows-1252: Greek, Cyrillic, CJK carry two sort bytes; the
      // tonos is an accent; a combining acute adds 0x0C to the accent byte
      // written last (here the placeholder of e), so e + U+0301 keys as é.
      {j4, "\xce\xb1", true, "7f790c0100"},        // α
      {j4, "\xce\x91", true, "7f790c0100"},        // Α
      {j4, "\xce\xac", true, "7f790c010500"},      // ά
      {j4, "\xd0\x96", true, "7f79380100"},        // Ж
      {j4, "\xe4\xb8\x80", true, "7f9f020100"},    // U+4E00
      {j4, "e\xcc\x81", true, "7f51010e00"},       // e + U+0301
      // A two-byte accent (Ǆ: 02 14) moves a later unprintable by two.
      {j4, "\xc7\x84-b", true, "7f4f784c 010214 010101 800f0682 00"},
      // A leading combining mark starts the accents but moves nothing.
      {j4, "\xcc\x81-", true, "7f 010c 010101 80070682 00"},
      // Kana carry a 2-bit flag each, three a byte under 0x80, trailing 3s
      // dropped, then FF 02 80 FF 80 even when no flag is left.
      {j4, "\xe3\x81\x82", true, "7f7f02 010101 ff0280ff80 00"},    // あ (flag 3)
      {j4, "\xe3\x81\x81", true, "7f7f02 010101 a0 ff0280ff80 00"}, // ぁ (flag 2)
      {j4, "\xe3\x81\x81-", true, "7f7f02 010101 a0 ff0280ff80 ff 01 800b0682 00"},
      // Outside the BMP: each surrogate has computed sort bytes and accent 3F.
      {j4, "\xf0\x9f\x98\x80", true, "7fb03fb6fc 01 3f3f 00"},         // U+1F600
      {j4, "\xf0\x9f\x98\x80", false, "80 4fc04903 fe c0c0 ff 00"},
      {j3, "A", true, "7f6000"},
      {j3, "A", false, "80 9fff"},
      {j3, "\xc3\xa9", true, "7f660400"},     // é: nibbles 0 4 0
      {j3, "a\xc3\xa9", true, "7f60660240"},  // a can carry an accent: placeholder 2
      {j3, "b\xc3\xa9", true, "7f61660400"},  // b cannot: no placeholder
      {j3, "\xc5\x92", true, "7f726600"},     // Œ (cp1252 0x8C) sorts as OE
  };
  for (const Case& c : cases) {
    std::string want;
    for (const char* p = c.hex; *p; ++p)
      if (*p != ' ') want += *p;
    EXPECT_EQ(want, Key(c.version, t, BytesValue(c.text), c.asc)) << c.text;
  }
  for (Version v : {j3, j4}) {
    // Case never matters; trailing spaces and characters past 255 drop out.
    EXPECT_EQ(Key(v, t, BytesValue("Hello World")), Key(v, t, BytesValue("hELLO wORLD")));
    EXPECT_EQ(Key(v, t, BytesValue("abc")), Key(v, t, BytesValue("abc   ")));
    EXPECT_NE(Key(v, t, BytesValue("abc")), Key(v, t, BytesValue(" abc")));
    EXPECT_EQ(Key(v, t, BytesValue(std::string(255, 'x'))), Key(v, t, BytesValue(std::string(255, 'x') + "yz")));
    EXPECT_NE(Key(v, t, BytesValue(std::string(254, 'x'))), Key(v, t, BytesValue(std::string(254, 'x') + "yz")));
    EXPECT_EQ(Key(v, t, BytesValue("memo")), Key(v, ColumnType::kMemo, BytesValue("memo")));
  }
  // Jet 4 counts the 255 in UTF-16 units, as the text is stored.
  const std::string smile = "\xf0\x9f\x98\x80";
  EXPECT_EQ(Key(j4, t, BytesValue(std::string(253, 'x') + smile)), Key(j4, t, BytesValue(std::string(253, 'x') + smile + "y")));
}

TEST(IndexKeys, RefusesWhatItCannotEncode) {
  struct Case {
    Version version;
    ColumnType type;
    Value value;
    uint16_t sort_order;
    ErrorKind kind;
  } cases[] = {
      {Version::kJet3, ColumnType::kText, BytesValue("\xc4\x80"), kGeneralSortOrder, ErrorKind::kNotSupported},  // U+0100
      {Version::kJet4, ColumnType::kText, BytesValue("ok"), 1053, ErrorKind::kNotSupported},
      {Version::kJet4, ColumnType::kText, Value{}, 1053, ErrorKind::kNotSupported},
      {Version::kJet4, ColumnType::kBinary, Value{}, kGeneralSortOrder, ErrorKind::kNotSupported},
      {Version::kJet4, ColumnType::kNumeric, BytesValue("1.5"), kGeneralSortOrder, ErrorKind::kNotSupported},
      {Version::kJet4, ColumnType::kText, BytesValue("\xc3"), kGeneralSortOrder, ErrorKind::kInvalidArgument},
      {Version::kJet4, ColumnType::kText, BytesValue("\xc0\xaf"), kGeneralSortOrder, ErrorKind::kInvalidArgument},
      {Version::kJet4, ColumnType::kGuid, BytesValue("short"), kGeneralSortOrder, ErrorKind::kInvalidArgument},
      {Version::kJet4, ColumnType::kByte, IntValue(256), kGeneralSortOrder, ErrorKind::kInvalidArgument},
  };
  for (const Case& c : cases) {
    std::string out = "keep";
    try {
      AppendIndexKey(c.version, Col(c.type), c.value, true, &out, c.sort_order);
      ADD_FAILURE() << "encoded type " << int(c.type) << " " << Hex(c.value.bytes);
    } catch (const Error& e) {
      EXPECT_EQ(c.kind, e.kind()) << e.what();
    }
    EXPECT_EQ("keep", out);
    EXPECT_FALSE(CanEncodeIndexKey(c.version, Col(c.type), c.value, c.sort_order));
  }
  EXPECT_TRUE(CanEncodeIndexKey(Version::kJet4, Col(ColumnType::kText), BytesValue("\xe2\x82\xac \xc3\xbf")));  // € ÿ
}

// Terms in any script go into a unique text index, read back, pass the
// whole-file check (which recomputes every key from its row) and are found by
// the index again: the same term in other case, or composed differently, is
// refused as a duplicate, while one that differs by an accent is not.
TEST(IndexKeysAppend, TermsInEveryScriptAreIndexed) {
  testutil::TempDir dir;
  const std::string path = dir.File("terms.mdb");
  TableSpec layout;
  layout.name = "terms";
  layout.columns = {{.name = "Key", .type = ColumnType::kText, .length = 255}};
  layout.indexes = {{.name = "Key", .columns = {"Key"}, .unique = true}};
  Database::Create(path, {}, {layout});
  const std::vector<std::string> terms = {
      "\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82",  // λόγος
      "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",  // Москва
      "\xe6\xbc\xa2\xe5\xad\x97",  // 漢字
      "\xe3\x81\x8b\xe3\x81\xaa",  // かな
      "\xf0\x9f\x98\x80 smile",
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",  // שלום
      "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5",  // สวัสดี
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",  // مرحبا
      "\xc5\x81\xc3\xb3" "d\xc5\xba",  // Łódź
      "cafe\xcc\x81",  // café with a combining acute
      "plain",
  };
  {
    auto db = Database::Open(path, testutil::Writable());
    auto table = db->OpenTable("terms");
    db->Begin();
    Row row(1);
    row[0].null = false;
    for (const std::string& term : terms) {
      row[0].bytes = term;
      ASSERT_NO_THROW(table->Append(row)) << term;
    }
    db->Commit();
  }
  testutil::ExpectConsistent(path);

  auto db = Database::Open(path, testutil::Writable());
  auto table = db->OpenTable("terms");
  std::multiset<std::string> read;
  for (const Row& row : testutil::ScanAll(*table)) read.insert(row[0].bytes);
  EXPECT_EQ(read, std::multiset<std::string>(terms.begin(), terms.end()));
  Row row(1);
  row[0].null = false;
  for (const char* duplicate : {
           "\xce\x9b\xce\x8c\xce\x93\xce\x9f\xce\xa3",  // ΛΌΓΟΣ
           "\xd0\xbc\xd0\x9e\xd0\xa1\xd0\x9a\xd0\x92\xd0\x90",  // мОСКВА
           "\xc5\x82\xc3\x93" "D\xc5\xb9",  // łÓDŹ
           "caf\xc3\xa9",  // café precomposed
           "\xf0\x9f\x98\x80 SMILE",
       }) {
    row[0].bytes = duplicate;
    EXPECT_THROW(table->Append(row), Error) << duplicate;
  }
  row[0].bytes = "\xce\xbb\xce\xbf\xce\xb3\xce\xbf\xcf\x82";  // λογος, without the tonos
  EXPECT_NO_THROW(table->Append(row));
  db.reset();
  testutil::ExpectConsistent(path);
}

// ---------------------------------------------------------------------------
// Real files: each index tree is walked from the root page named in the table
// definition; every leaf entry is compared with the key of its row's values.

struct File {
  Version version;
  std::string bytes;
  uint32_t page_size() const { return IndexPageSize(version); }
  const uint8_t* Page(uint32_t n) const {
    if ((uint64_t(n) + 1) * page_size() > bytes.size()) throw std::runtime_error("page out of file");
    return reinterpret_cast<const uint8_t*>(bytes.data()) + size_t(n) * page_size();
  }
};

struct TdefColumn {
  Column column;
  uint16_t sort_order = 0;
};
struct TdefIndex {
  std::vector<std::pair<uint16_t, bool>> parts;  // column number, ascending
  uint32_t root = 0;
  uint8_t flags = 0;  // 0x02: rows whose key columns are all NULL are left out
};
struct Tdef {
  uint32_t row_count = 0;
  std::vector<TdefColumn> columns;
  std::vector<TdefIndex> indexes;
  const TdefColumn* ByNumber(uint16_t n) const {
    for (const TdefColumn& c : columns)
      if (c.column.number == n) return &c;
    return nullptr;
  }
};

// The table definition fields this test needs (offsets in index_page.h).
Tdef ReadTdef(const File& f, uint32_t page) {
  std::string t;
  for (uint32_t p = page; p != 0;) {
    const uint8_t* b = f.Page(p);
    if (b[0] != 0x02) throw std::runtime_error("not a tdef page");
    t.append(reinterpret_cast<const char*>(b) + (t.empty() ? 0 : 8), f.page_size() - (t.empty() ? 0 : 8));
    p = Load32(b + 4);
  }
  Slice s(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  const bool j4 = f.version == Version::kJet4;
  const uint16_t ncols = s.U16(j4 ? 45 : 25, "cols");
  const uint32_t nreal = s.U32(j4 ? 51 : 31, "real");
  size_t pos = (j4 ? 63 : 43) + nreal * (j4 ? 12 : 8);
  Tdef d;
  d.row_count = s.U32(j4 ? 16 : 12, "rows");
  for (uint16_t i = 0; i < ncols; ++i, pos += j4 ? 25 : 18) {
    TdefColumn c;
    c.column.type = ColumnType(s.U8(pos, "type"));
    c.column.number = s.U16(pos + (j4 ? 5 : 1), "num");
    c.sort_order = s.U16(pos + (j4 ? 11 : 9), "sort");
    c.column.flags = s.U8(pos + (j4 ? 15 : 13), "flags");
    c.column.fixed = c.column.flags & 0x01;
    c.column.fixed_offset = s.U16(pos + (j4 ? 21 : 14), "fixed");
    d.columns.push_back(c);
  }
  for (TdefColumn& c : d.columns) {
    if (j4) {
      uint16_t n = s.U16(pos, "name");
      for (uint16_t k = 0; k < n; k += 2) c.column.name += char(s.U8(pos + 2 + k, "name"));  // ASCII names
      pos += 2 + n;
    } else {
      uint8_t n = s.U8(pos, "name");
      c.column.name.assign(reinterpret_cast<const char*>(s.Sub(pos + 1, n, "name").data()), n);
      pos += 1 + n;
    }
  }
  for (uint32_t i = 0; i < nreal; ++i, pos += j4 ? 52 : 39) {
    size_t b = pos + (j4 ? 4 : 0);
    TdefIndex ix;
    for (int k = 0; k < 10; ++k) {
      uint16_t n = s.U16(b + 3 * k, "idx col");
      if (n != 0xFFFF) ix.parts.push_back({n, (s.U8(b + 3 * k + 2, "idx order") & 1) != 0});
    }
    ix.root = s.U32(b + 34, "root");
    ix.flags = s.U8(b + (j4 ? 42 : 38), "idx flags");
    d.indexes.push_back(ix);
  }
  return d;
}

// The stored bytes of the row an entry points at (following one overflow pointer).
Slice RowBytes(const File& f, uint32_t page, uint8_t row) {
  for (int hop = 0; hop < 2; ++hop) {
    const uint8_t* p = f.Page(page);
    const size_t table = f.version == Version::kJet4 ? 14 : 10;
    if (p[0] != 0x01 || row >= Load16(p + table - 2)) throw std::runtime_error("bad row pointer");
    uint16_t slot = Load16(p + table + 2 * row);
    size_t start = slot & 0x1FFF;
    size_t end = row == 0 ? f.page_size() : Load16(p + table + 2 * (row - 1)) & 0x1FFF;
    if (!(slot & 0x4000)) return Slice(p + start, end - start);
    page = Load24(p + start + 1);
    row = p[start];
  }
  throw std::runtime_error("overflow chain");
}

// A fixed-size column's value in a stored row.
Value FixedValue(const File& f, const Column& c, Slice row) {
  const bool j4 = f.version == Version::kJet4;
  const size_t ncols = j4 ? row.U16(0, "ncols") : row.U8(0, "ncols");
  const size_t mask = row.size() - (ncols + 7) / 8;
  Value v;
  v.null = !((row.U8(mask + c.number / 8, "null mask") >> (c.number % 8)) & 1);
  if (v.null) return v;
  const size_t at = (j4 ? 2 : 1) + c.fixed_offset;
  switch (c.type) {
    case ColumnType::kByte: v.integer = row.U8(at, "v"); break;
    case ColumnType::kInteger: v.integer = int16_t(row.U16(at, "v")); break;
    case ColumnType::kLong: v.integer = int32_t(row.U32(at, "v")); break;
    case ColumnType::kCurrency: row.Need(at, 8, "v"); v.integer = int64_t(Load64(row.data() + at)); break;
    case ColumnType::kSingle: row.Need(at, 4, "v"); v.real = LoadFloat(row.data() + at); break;
    case ColumnType::kDouble:
    case ColumnType::kDateTime: v.real = row.F64(at, "v"); break;
    case ColumnType::kGuid: v.bytes.assign(reinterpret_cast<const char*>(row.Sub(at, 16, "v").data()), 16); break;
    default: throw std::runtime_error("not a fixed type");
  }
  return v;
}

// All leaf entries of the tree at `root`, in chain order; checks the shape
// Access gives a tree along the way.
std::vector<IndexEntry> WalkLeaves(const File& f, uint32_t tdef, uint32_t root) {
  IndexPage page = DecodeIndexPage(f.version, Slice(f.Page(root), f.page_size()));
  uint32_t n = root;
  while (page.type == 0x03) {
    // Each node entry repeats its child's last entry; the tail has none.
    for (const IndexEntry& e : page.entries) {
      IndexPage child = DecodeIndexPage(f.version, Slice(f.Page(e.child_page), f.page_size()));
      EXPECT_FALSE(child.entries.empty());
      if (child.entries.empty()) continue;
      EXPECT_EQ(e.key, child.entries.back().key);
      EXPECT_EQ(e.data_page, child.entries.back().data_page);
      EXPECT_EQ(e.data_row, child.entries.back().data_row);
      EXPECT_NE(e.child_page, page.tail_page);
    }
    n = page.entries.empty() ? page.tail_page : page.entries.front().child_page;
    page = DecodeIndexPage(f.version, Slice(f.Page(n), f.page_size()));
  }
  EXPECT_EQ(0u, page.prev_page);
  std::vector<IndexEntry> all;
  uint32_t prev = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    EXPECT_EQ(tdef, page.parent_page);
    EXPECT_EQ(prev, page.prev_page);
    all.insert(all.end(), page.entries.begin(), page.entries.end());
    if (page.next_page == 0) break;
    prev = n;
    n = page.next_page;
    page = DecodeIndexPage(f.version, Slice(f.Page(n), f.page_size()));
  }
  return all;
}

bool Supported(ColumnType t) {
  switch (t) {
    case ColumnType::kByte: case ColumnType::kInteger: case ColumnType::kLong: case ColumnType::kCurrency:
    case ColumnType::kSingle: case ColumnType::kDouble: case ColumnType::kDateTime: case ColumnType::kGuid:
    case ColumnType::kText: case ColumnType::kMemo:
      return true;
    default:
      return false;
  }
}

struct CsvTable {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<bool>> quoted;
};

// Exports of the user tables whose header and row count match the tdef (tables
// made as copies of each other can match more than one).
std::vector<CsvTable> CsvCandidates(const std::string& rel, const Tdef& d) {
  namespace fs = std::filesystem;
  std::vector<CsvTable> out;
  fs::path dir = testutil::kCorpusDir / "expected" / rel;
  if (!fs::is_directory(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".csv") continue;
    CsvTable t;
    auto recs = csv::Parse(testutil::ReadBytes(entry.path()), &t.quoted);
    if (recs.size() != d.row_count + 1 || recs[0].size() != d.columns.size()) continue;
    bool same = true;
    for (size_t i = 0; i < d.columns.size(); ++i) same &= recs[0][i] == d.columns[i].column.name;
    if (!same) continue;
    t.rows.assign(recs.begin() + 1, recs.end());
    t.quoted.erase(t.quoted.begin());
    out.push_back(std::move(t));
  }
  return out;
}

const char* const kKeyFiles[] = {
    "jackcess/V1997/compIndexTestV1997.mdb", "jackcess/V1997/indexTestV1997.mdb",
    "jackcess/V1997/delColTestV1997.mdb",    "jackcess/V1997/testV1997.mdb",
    "jackcess/V2000/compIndexTestV2000.mdb", "jackcess/V2000/indexTestV2000.mdb",
    "jackcess/V2000/fixedTextTestV2000.mdb", "jackcess/V2000/delColTestV2000.mdb",
    "jackcess/V2003/testIndexPropertiesV2003.mdb", "jackcess/V2003/testUnicodeCompV2003.mdb",
    "jackcess/V2003/indexTestV2003.mdb",     "mdb-reader/password/V2000_no-password.mdb",
};

TEST(IndexKeysCorpus, KeysOfRowsMatchStoredEntries) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  size_t fixed_checked = 0, text_checked = 0, text_uncovered = 0, wide_checked = 0;
  std::map<int, size_t> by_type;
  for (const char* rel : kKeyFiles) {
    if (!std::filesystem::exists(testutil::CorpusFile(rel))) GTEST_SKIP() << "corpus file missing: " << rel;
    File f;
    f.bytes = testutil::ReadBytes(testutil::CorpusFile(rel));
    f.version = f.bytes[0x14] == 0 ? Version::kJet3 : Version::kJet4;
    // Every index page names its table definition.
    std::vector<uint32_t> tdefs;
    for (uint32_t n = 1; n < f.bytes.size() / f.page_size(); ++n) {
      const uint8_t* p = f.Page(n);
      // (Freed pages of dropped tables may name a page that is no longer a
      // table definition.)
      if ((p[0] == 0x03 || p[0] == 0x04) && f.Page(Load32(p + 4))[0] == 0x02) tdefs.push_back(Load32(p + 4));
    }
    std::sort(tdefs.begin(), tdefs.end());
    tdefs.erase(std::unique(tdefs.begin(), tdefs.end()), tdefs.end());
    for (uint32_t tp : tdefs) {
      SCOPED_TRACE(std::string(rel) + " tdef " + std::to_string(tp));
      Tdef d = ReadTdef(f, tp);
      for (const TdefIndex& ix : d.indexes) {
        const uint8_t type = f.Page(ix.root)[0];
        if (type != 0x03 && type != 0x04) continue;
        std::vector<IndexEntry> leaves = WalkLeaves(f, tp, ix.root);
        bool all_fixed = true, supported = true;
        for (auto [num, asc] : ix.parts) {
          const TdefColumn* c = d.ByNumber(num);
          ASSERT_NE(nullptr, c);
          supported &= Supported(c->column.type);
          all_fixed &= c->column.fixed && c->column.type != ColumnType::kText;
        }
        if (!supported) continue;
        auto key_of = [&](auto value_of) {
          std::string key;
          for (auto [num, asc] : ix.parts) {
            const TdefColumn* c = d.ByNumber(num);
            AppendIndexKey(f.version, c->column, value_of(*c), asc, &key, c->sort_order);
            by_type[int(c->column.type)]++;
          }
          return key;
        };
        if (all_fixed) {
          // Pair each entry with the row it points at.
          for (const IndexEntry& e : leaves) {
            Slice row = RowBytes(f, e.data_page, e.data_row);
            EXPECT_EQ(Hex(e.key), Hex(key_of([&](const TdefColumn& c) { return FixedValue(f, c.column, row); })));
            ++fixed_checked;
          }
          continue;
        }
        // With text: compare the keys of the table's exported rows as a
        // multiset (system tables have no export and are skipped).
        std::multiset<std::string> stored;
        for (const IndexEntry& e : leaves) stored.insert(e.key);
        std::string best_failure = "no export";
        for (const CsvTable& t : CsvCandidates(rel, d)) {
          std::multiset<std::string> left = stored;
          std::string failure;
          size_t uncovered_here = 0, checked_here = 0, wide_here = 0;
          for (size_t r = 0; r < t.rows.size() && failure.empty(); ++r) {
            auto value_of = [&](const TdefColumn& c) {
              const size_t i = size_t(&c - d.columns.data());
              Value v;
              v.null = t.rows[r][i].empty() && !t.quoted[r][i];
              if (v.null) return v;
              if (c.column.type == ColumnType::kText || c.column.type == ColumnType::kMemo) v.bytes = t.rows[r][i];
              else if (c.column.type == ColumnType::kLong || c.column.type == ColumnType::kInteger ||
                       c.column.type == ColumnType::kByte) v.integer = std::stoll(t.rows[r][i]);
              else throw std::runtime_error("column type not taken from the export");
              return v;
            };
            bool all_null = true;
            for (auto part : ix.parts) all_null &= value_of(*d.ByNumber(part.first)).null;
            if (all_null && (ix.flags & 0x02)) continue;
            std::string key;
            try {
              key = key_of(value_of);
            } catch (const Error& e) {
              if (e.kind() != ErrorKind::kNotSupported) failure = e.what();
              ++uncovered_here;
              continue;
            }
            auto it = left.find(key);
            if (it == left.end()) failure = "row " + std::to_string(r) + ": no stored entry " + Hex(key);
            else left.erase(it);
            ++checked_here;
            for (size_t i = 0; i < d.columns.size(); ++i) {
              // A lead byte of U+0100 or above: outside Latin-1.
              const std::string& cell = t.rows[r][i];
              if (std::any_of(cell.begin(), cell.end(), [](char b) { return uint8_t(b) >= 0xC4; })) {
                ++wide_here;
                break;
              }
            }
          }
          if (failure.empty() && left.size() != uncovered_here) failure = "stored entries left over";
          if (failure.empty()) {
            best_failure.clear();
            text_checked += checked_here;
            wide_checked += wide_here;
            text_uncovered += uncovered_here;
            break;
          }
          best_failure = failure;
        }
        if (best_failure == "no export") continue;  // system table
        EXPECT_EQ("", best_failure);
      }
    }
  }
  // The files hold fixed-size and text keys of both versions; make sure they
  // were all reached (including the Jet 4 row with U+0001-U+00FF and those in
  // Cyrillic, polytonic Greek, kanji and kana), every text key covered.
  EXPECT_GT(fixed_checked, 1000u);
  EXPECT_GT(text_checked, 10u);
  EXPECT_GT(by_type[int(ColumnType::kDateTime)], 0u);
  EXPECT_EQ(text_uncovered, 0u);
  EXPECT_GE(wide_checked, 3u);
}

}  // namespace
}  // namespace jet
