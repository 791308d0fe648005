// Index trees as whole structures: the check's rules for them.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/database.h"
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
    return jet::DecodeIndexPage(v_, jet::Slice(reinterpret_cast<const uint8_t*>(bytes_.data()) + size_t(n) * size_, size_));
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

void WritePage(const std::string& path, jet::Version v, uint32_t n, const jet::IndexPage& page) {
  std::string bytes(jet::IndexPageSize(v), '\0');
  ASSERT_TRUE(jet::EncodeIndexPage(v, page, reinterpret_cast<uint8_t*>(bytes.data())));
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(n) * std::streamoff(bytes.size()));
  f.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(f.good());
}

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
