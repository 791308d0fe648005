// Index trees as whole structures: the check's rules for them, and a tree
// that Access wrote growing by several levels under appends.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/index_keys.h"
#include "jet/index_page.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

// Both files hold Table1 with a descending index on CD_AGENTE whose root is a
// node page over prefix-compressed leaves that Access filled.
struct AccessTree {
  const char* name;
  const char* rel;
  jet::Version version;
  uint32_t root;         // the index's root page (it keeps its number as it grows)
  uint32_t first_leaf;   // the root's first child, a compressed leaf
  uint32_t second_leaf;  // the page after it on the leaf chain
};

const AccessTree kTrees[] = {
    {"Jet3", "jackcess/V1997/compIndexTestV1997.mdb", jet::Version::kJet3, 36, 37, 38},
    {"Jet4", "jackcess/V2000/compIndexTestV2000.mdb", jet::Version::kJet4, 29, 32, 33},
};

std::string Stored(const jet::IndexEntry& e) {
  std::string s = e.key;
  for (int shift : {16, 8, 0}) s.push_back(char(uint8_t(e.data_page >> shift)));
  s.push_back(char(e.data_row));
  return s;
}

// A lookup read straight from the file's pages: down from the root through
// the first separator not below the key (or the tail page), then along the
// leaf chain to the first entry not below it. The path the engine itself
// would take to find, or to add, the key.
class PageReader {
 public:
  PageReader(const std::string& path, jet::Version v)
      : bytes_(testutil::ReadBytes(path)), v_(v), size_(jet::IndexPageSize(v)) {}

  jet::IndexPage Page(uint32_t n) const {
    const auto* at = reinterpret_cast<const uint8_t*>(bytes_.data()) + size_t(n) * size_;
    return jet::DecodeIndexPage(v_, jet::Slice(at, size_));
  }

  bool Holds(uint32_t root, const std::string& key) const {
    const std::string probe = key + std::string(4, '\0');
    jet::IndexPage p = Page(root);
    for (int depth = 0; p.type == 0x03; ++depth) {
      if (depth > 16) return false;
      uint32_t child = p.tail_page;
      for (const jet::IndexEntry& e : p.entries) {
        if (!(Stored(e) < probe)) {
          child = e.child_page;
          break;
        }
      }
      if (child == 0) return false;
      p = Page(child);
    }
    for (int hops = 0; hops < 100000; ++hops) {
      for (const jet::IndexEntry& e : p.entries)
        if (!(Stored(e) < probe)) return e.key == key;
      if (p.next_page == 0) return false;
      p = Page(p.next_page);
    }
    return false;
  }

 private:
  std::string bytes_;
  jet::Version v_;
  size_t size_;
};

// Counts the levels of the tree: the root's depth down its first children.
int Levels(const PageReader& r, uint32_t root) {
  int levels = 1;
  for (jet::IndexPage p = r.Page(root); p.type == 0x03; ++levels)
    p = r.Page(p.entries.empty() ? p.tail_page : p.entries.front().child_page);
  return levels;
}

void PrintTo(const AccessTree& t, std::ostream* os) { *os << t.rel; }

void WritePage(const std::string& path, jet::Version v, uint32_t n, const jet::IndexPage& page) {
  std::string bytes(jet::IndexPageSize(v), '\0');
  ASSERT_TRUE(jet::EncodeIndexPage(v, page, reinterpret_cast<uint8_t*>(bytes.data())));
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(n) * std::streamoff(bytes.size()));
  f.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(f.good());
}

class IndexTreeGrowth : public testing::TestWithParam<AccessTree> {
 protected:
  void SetUp() override {
    if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
    path_ = testutil::CopyCorpusFile(dir_, GetParam().rel);
  }

  // Appends rows with these CD_AGENTE values, `per_transaction` at a time,
  // and notes their keys.
  void Append(const std::vector<int64_t>& values, size_t per_transaction) {
    const AccessTree& t = GetParam();
    auto db = jet::Database::Open(path_, testutil::Writable());
    auto table = db->OpenTable("Table1");
    const int cd = table->FindColumn("CD_AGENTE");
    ASSERT_GE(cd, 0);
    jet::Row row(table->columns().size());
    for (size_t i = 0; i < values.size(); i += per_transaction) {
      db->Begin();
      for (size_t k = i; k < std::min(values.size(), i + per_transaction); ++k) {
        for (jet::Value& v : row) v = jet::Value{};
        row[size_t(cd)].null = false;
        row[size_t(cd)].integer = values[k];
        table->Append(row);
        std::string key;
        jet::AppendIndexKey(t.version, table->columns()[size_t(cd)], row[size_t(cd)], false, &key);
        keys_.push_back(key);
      }
      db->Commit();
    }
  }

  // Flags the row's slot deleted and takes it off the table's row count.
  void DeleteRow(uint32_t tdef, uint32_t page, uint8_t row) {
    const bool jet3 = GetParam().version == jet::Version::kJet3;
    const std::streamoff size = jet3 ? 2048 : 4096;
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    auto patch = [&](std::streamoff at, int bytes, auto change) {
      uint8_t b[4] = {};
      f.seekg(at);
      f.read(reinterpret_cast<char*>(b), bytes);
      uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      v = change(v);
      for (int i = 0; i < bytes; ++i) b[i] = uint8_t(v >> (8 * i));
      f.seekp(at);
      f.write(reinterpret_cast<const char*>(b), bytes);
    };
    patch(page * size + (jet3 ? 10 : 14) + 2 * row, 2, [](uint32_t v) { return v | 0x8000; });
    patch(tdef * size + (jet3 ? 12 : 16), 4, [](uint32_t v) { return v - 1; });
    ASSERT_TRUE(f.good());
  }

  TempDir dir_;
  std::string path_;
  std::vector<std::string> keys_;
};

// The root of the index as Access compresses a full node: every child has an
// entry (none is the tail) and the entries fit only prefix-compressed. A row
// added at the end replaces the root's last entry, which splits the root on
// the way down, and then splits the full last leaf below it: the leaf's new
// separator belongs in the root's right half, not in the root. Rows out of
// order follow, in one transaction and in several, until nodes split at
// every level. The tree must stay whole and every appended key be found.
TEST_P(IndexTreeGrowth, CompressedRootWithoutTailGrowsSeveralLevels) {
  const AccessTree& t = GetParam();
  ASSERT_EQ(PageReader(path_, t.version).Page(t.root).type, 0x03);
  // Fill the root with rows past the end until one entry more no longer fits
  // it uncompressed. In a descending index on CD_AGENTE a row sorts last when
  // its value is below every other.
  const size_t entry = 5 + 8, area = jet::IndexPageSize(t.version) - (t.version == jet::Version::kJet3 ? 248 : 480);
  int64_t next = -100000;
  for (;;) {
    const jet::IndexPage root = PageReader(path_, t.version).Page(t.root);
    ASSERT_NE(root.tail_page, 0u);
    if ((root.entries.size() + 1) * entry > area) break;
    // Each leaf split adds a root entry and leaves halves of some area / 18
    // rows: this many rows add at most the entries still missing.
    std::vector<int64_t> values((area / entry - root.entries.size()) * (area / 40));
    for (int64_t& v : values) v = next--;
    Append(values, values.size());
  }
  {
    // The file's rows with a Null CD_AGENTE sort after all others and would
    // leave the root's entries no common prefix: they go, as a deleted row
    // leaves its slot.
    const PageReader r(path_, t.version);
    const jet::IndexPage root = r.Page(t.root);
    jet::IndexPage tail = r.Page(root.tail_page);
    std::vector<jet::IndexEntry> kept;
    for (const jet::IndexEntry& e : tail.entries) {
      if (e.key == "\xff") {
        DeleteRow(root.parent_page, e.data_page, e.data_row);
      } else {
        kept.push_back(e);
      }
    }
    tail.entries = kept;
    WritePage(path_, t.version, root.tail_page, tail);
    // The last leaf filled to its last byte: the next entry splits it.
    std::vector<int64_t> values(area / 9 - kept.size());
    for (int64_t& v : values) v = next--;
    Append(values, values.size());
  }
  {
    const PageReader r(path_, t.version);
    jet::IndexPage root = r.Page(t.root);
    const jet::IndexPage tail = r.Page(root.tail_page);
    ASSERT_GT((tail.entries.size() + 1) * 9, area);
    jet::IndexEntry last = tail.entries.back();
    last.child_page = root.tail_page;
    root.entries.push_back(last);
    root.tail_page = 0;
    root.prefix_length = -1;
    WritePage(path_, t.version, t.root, root);
  }
  testutil::ExpectConsistent(path_);
  keys_.clear();

  std::vector<int64_t> at_end, scattered;
  for (int i = 0; i < 3000; ++i) at_end.push_back(next--);
  const int rows = t.version == jet::Version::kJet3 ? 20000 : 60000;
  for (int i = 0; i < rows; ++i) scattered.push_back(int64_t((i * 7919LL) % rows) * 3 - 2 * rows);
  Append(at_end, at_end.size());
  Append(scattered, scattered.size() / 2);
  Append({next - 1, next - 2, 500000, 499999}, 1);
  testutil::ExpectConsistent(path_);

  const PageReader reader(path_, t.version);
  EXPECT_GE(Levels(reader, t.root), 3);
  size_t missing = 0;
  for (const std::string& key : keys_) {
    if (!reader.Holds(t.root, key) && ++missing <= 5) ADD_FAILURE() << "an appended key is not found in the tree";
  }
  EXPECT_EQ(missing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, IndexTreeGrowth, testing::ValuesIn(kTrees),
                         [](const auto& p) { return std::string(p.param.name); });

// The check finds a tree whose shape is broken though every page decodes and
// every entry still points at its row.
struct Damage {
  const char* name;
  bool on_root;  // else the first leaf
  void (*apply)(jet::IndexPage* page);
  const char* problem;
};

const Damage kDamage[] = {
    {"SeparatorAboveItsChild", true, [](jet::IndexPage* p) { ++p->entries.front().data_row; },
     "differs from its entry in the parent"},
    {"LeafChainEndsEarly", false, [](jet::IndexPage* p) { p->next_page = 0; }, "in tree order"},
    {"LeafChainLoopsBack", false, [](jet::IndexPage* p) { p->prev_page = p->next_page; }, "in tree order"},
};

TEST(IndexTreeCheck, FindsBrokenTreesThatAccessWrote) {
  if (!testutil::HaveCorpus()) GTEST_SKIP() << "no corpus";
  for (const AccessTree& t : kTrees) {
    for (const Damage& d : kDamage) {
      SCOPED_TRACE(std::string(t.name) + " " + d.name);
      TempDir dir;
      const std::string path = testutil::CopyCorpusFile(dir, t.rel);
      EXPECT_TRUE(jet::CheckDatabase(path, {}).empty());
      const uint32_t n = d.on_root ? t.root : t.first_leaf;
      jet::IndexPage page = PageReader(path, t.version).Page(n);
      d.apply(&page);
      WritePage(path, t.version, n, page);
      const std::vector<std::string> problems = jet::CheckDatabase(path, {});
      bool named = false;
      for (const std::string& p : problems) named = named || p.find(d.problem) != std::string::npos;
      EXPECT_TRUE(named) << (problems.empty() ? "no problem found" : problems.front());
    }
  }
}

}  // namespace
