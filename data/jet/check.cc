#include "jet/check.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "jet/database.h"
#include "jet/database_internal.h"
#include "jet/index_keys.h"
#include "jet/index_page.h"
#include "jet/relationships.h"
#include "jet/row_decode.h"
#include "jet/row_encode.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

class Checker {
 public:
  Checker(Database& db, std::vector<std::string>* problems, std::vector<std::string>* notes)
      : db_(db), pager_(*db.state().pager), problems_(problems), notes_(notes) {}

  void Run() {
    used_.insert(0);
    used_.insert(kGlobalMapPage);
    // One commit's state throughout; the catalog is reread when another
    // writer has committed, so walk a copy.
    Pager::ReadScope reading(pager_);
    Guard("catalog", [&] { RefreshState(db_.state()); });
    const std::vector<CatalogEntry> catalog = db_.state().catalog;
    // The catalog's own table first, from its page: a damaged catalog may
    // list nothing, not even itself.
    Guard("table MSysObjects", [&] { CheckTable("MSysObjects", *OpenCatalogTable(db_.shared_state())); });
    bool catalog_listed = false;
    for (const CatalogEntry& e : catalog) {
      if (e.type != 1) continue;
      if (e.id == kCatalogPage) {
        catalog_listed = true;
        continue;
      }
      Guard("table " + e.name, [&] { CheckTable(e.name, *db_.OpenTable(e.name)); });
    }
    if (!catalog_listed) Problem("the catalog does not list its own table, MSysObjects");
    Guard("global page map", [&] {
      UseMapPages({kGlobalMapPage, 0});  // a reference map's own pages are in use
      CheckGlobalMap();
    });
    Guard("relationships", [&] {
      for (const Relationship& r : ReadEnforcedRelationships(db_.shared_state()))
        Guard("relationship " + r.name, [&] { CheckReferences(r); });
    });
  }

 private:
  template <class F>
  void Guard(const std::string& what, F&& f) {
    try {
      f();
    } catch (const std::exception& ex) {
      Problem(what + ": " + ex.what());
    }
  }
  void Problem(const std::string& p) { problems_->push_back(p); }
  void Note(const std::string& n) {
    if (notes_) notes_->push_back(n);
  }

  void UseMapPages(RowPointer ptr) {
    used_.insert(ptr.page);
    PageRef holder;
    Slice row = RowAt(pager_, ptr, &holder);
    if (row.U8(0, "usage map") == kMapReference) {
      const uint64_t pages_per_map_page = (pager_.page_size() - kMapPageHeader) * 8;
      for (size_t i = 0; 1 + 4 * i + 4 <= row.size(); ++i) {
        uint32_t p = row.U32(1 + 4 * i, "usage map");
        // As when reading the map: entries for ranges past the end of the
        // file may hold anything.
        if (p != 0 && i * pages_per_map_page < pager_.page_count()) {
          used_.insert(p);
          if ((*pager_.Read(p))[0] != kPageUsageMap) Problem("page " + std::to_string(p) + " should be a usage map page");
        }
      }
    }
  }

  void MapWithinFile(const std::string& what, RowPointer ptr) {
    if (std::optional<uint32_t> p = MappedPagePastEnd(pager_, ptr))
      Problem(what + " lists page " + std::to_string(*p) + ", past the end of the file (" +
              std::to_string(pager_.page_count()) + " pages)");
  }

  void CheckTable(const std::string& name, Table& table) {
    const TableDef& def = table.impl().def;
    if (!def.layout_problem.empty()) Problem(name + ": " + def.layout_problem);
    for (uint32_t p : def.pages) used_.insert(p);
    UseMapPages(def.owned_pages);
    UseMapPages(def.free_pages);
    MapWithinFile(name + ": owned-pages map", def.owned_pages);
    MapWithinFile(name + ": free-space map", def.free_pages);
    std::vector<uint32_t> owned = ReadUsageMap(pager_, def.owned_pages);
    std::vector<uint32_t> free = ReadUsageMap(pager_, def.free_pages);
    std::set<uint32_t> owned_set(owned.begin(), owned.end());
    for (uint32_t p : owned) {
      used_.insert(p);
      PageRef page = pager_.Read(p);
      if ((*page)[0] != kPageData || Load32(page->data() + 4) != def.page)
        Problem(name + ": owned page " + std::to_string(p) + " is not one of its data pages");
    }
    for (uint32_t p : free) {
      if (!owned_set.count(p)) Problem(name + ": page " + std::to_string(p) + " has free space but is not owned");
    }

    // Rows: the scan checks the stored count itself. Each index gets the
    // entries its rows call for: key and row pointer, or the pointer alone
    // once a key cannot be encoded (a collation or type we do not know).
    struct Expected {
      std::vector<size_t> positions;  // of its columns in a row
      std::vector<std::string> entries;
      std::string unkeyable;  // why keys are not compared; empty: they are
    };
    std::vector<Expected> expected(def.real_indexes.size());
    for (size_t i = 0; i < def.real_indexes.size(); ++i) {
      for (const RealIndex::Part& part : def.real_indexes[i].parts) {
        size_t pos = 0;
        while (pos < def.columns.size() && def.columns[pos].number != part.column_number) ++pos;
        if (pos == def.columns.size()) {
          Problem(name + ": index " + std::to_string(i) + " is on column " + std::to_string(part.column_number) +
                  ", which the table does not have");
          expected[i].unkeyable = "a column is missing";
          expected[i].positions.clear();
          break;
        }
        expected[i].positions.push_back(pos);
      }
    }
    std::set<std::pair<uint32_t, uint8_t>> rows;
    Cursor cursor = table.Scan();
    Row row;
    while (cursor.Next(&row)) {
      rows.insert({cursor.page(), cursor.row_number()});
      NoteRowPages(def, cursor);
      const std::string pointer = Pointer(cursor.page(), cursor.row_number());
      for (size_t i = 0; i < def.real_indexes.size(); ++i) {
        const RealIndex& r = def.real_indexes[i];
        Expected& x = expected[i];
        if (r.ignores_nulls() && !x.positions.empty() &&
            std::all_of(x.positions.begin(), x.positions.end(), [&](size_t pos) { return row[pos].null; }))
          continue;
        if (x.unkeyable.empty()) {
          try {
            x.entries.push_back(KeyOf(def, r, x.positions, row) + pointer);
            continue;
          } catch (const Error& ex) {
            x.unkeyable = ex.what();
            for (std::string& entry : x.entries) entry.erase(0, entry.size() - pointer.size());
          }
        }
        x.entries.push_back(pointer);
      }
    }
    for (size_t i = 0; i < def.real_indexes.size(); ++i) {
      Guard(name + " index " + std::to_string(i),
            [&] { CheckIndex(name, def, def.real_indexes[i], rows, &expected[i].entries, expected[i].unkeyable); });
    }
  }

  // A moved row lives on a page of its own that the owned map need not list;
  // long values live on long-value pages that only their rows point to.
  void NoteRowPages(const TableDef& def, const Cursor& cursor) {
    PageRef page = pager_.Read(cursor.page());
    RowSlot s = DataPageRow(pager_.format(), *page, cursor.row_number());
    Slice bytes(page->data() + s.start, size_t(s.end - s.start));
    if (s.flags & kRowMoved) {
      RowPointer moved = RowPointer::FromStored(bytes.U32(0, "row pointer"));
      used_.insert(moved.page);
      bytes = RowAt(pager_, moved, &page);
    }
    std::vector<uint32_t> long_pages;
    LongValuePages(pager_, def, bytes, &long_pages);
    for (uint32_t p : long_pages) {
      used_.insert(p);
      PageRef lv = pager_.Read(p);
      if ((*lv)[0] != kPageData || Load32(lv->data() + 4) != kLongValueOwner)
        Problem("page " + std::to_string(p) + " holds a long value but is not a long-value page");
    }
  }

  static std::string Pointer(uint32_t page, uint8_t row) {
    std::string s;
    s.push_back(char(page >> 16));
    s.push_back(char(page >> 8));
    s.push_back(char(page));
    s.push_back(char(row));
    return s;
  }

  std::string KeyOf(const TableDef& def, const RealIndex& r, const std::vector<size_t>& positions, const Row& row) {
    std::string key;
    for (size_t i = 0; i < r.parts.size(); ++i) {
      const Column& c = def.columns[positions[i]];
      AppendIndexKey(pager_.format().version, c, row[positions[i]], r.parts[i].ascending, &key,
                     c.sort_order == 0 ? kGeneralSortOrder : c.sort_order);
    }
    return key;
  }

  // `expected` holds an entry for each row the index must list, in no
  // order: key and pointer, or only the pointer when `unkeyable` says why
  // the keys could not be made.
  void CheckIndex(const std::string& table, const TableDef& def, const RealIndex& r,
                  const std::set<std::pair<uint32_t, uint8_t>>& rows, std::vector<std::string>* expected,
                  const std::string& unkeyable) {
    if (r.first_page == 0) return;
    if (r.owned_pages.page != 0) {
      UseMapPages(r.owned_pages);
      MapWithinFile(table + ": index owned-pages map", r.owned_pages);
    }
    Tree tree;
    WalkIndex(def.page, r.first_page, 0, nullptr, nullptr, &tree);
    CheckLinks(&tree);
    const std::vector<IndexEntry>& entries = tree.entries;
    std::string where = table + ": index on column " + std::to_string(r.parts.empty() ? 0 : r.parts[0].column_number);
    // A damaged tree breaks the rules at many pages: the first few say where.
    for (size_t i = 0; i < tree.problems.size() && i < 5; ++i) Problem(where + ": " + tree.problems[i]);
    if (tree.problems.size() > 5)
      Problem(where + ": and " + std::to_string(tree.problems.size() - 5) + " more problems in its tree");
    std::vector<std::string> stored;
    for (const IndexEntry& e : entries) {
      if (!rows.count({e.data_page, e.data_row}))
        Problem(where + ": entry points at page " + std::to_string(e.data_page) + " row " +
                std::to_string(e.data_row) + ", which holds no row");
      stored.push_back(e.key + Pointer(e.data_page, e.data_row));
    }
    for (size_t i = 1; i < stored.size(); ++i) {
      if (!(stored[i - 1] < stored[i])) {
        Problem(where + ": entries out of order");
        break;
      }
    }
    if (!unkeyable.empty()) {
      Note(where + ": keys not compared with the rows, only their row pointers (" + unkeyable + ")");
      for (std::string& s : stored) s.erase(0, s.size() - 4);
    }
    std::sort(stored.begin(), stored.end());
    std::sort(expected->begin(), expected->end());
    if (*expected != stored)
      Problem(where + ": " + std::to_string(stored.size()) + " entries do not match the " +
              std::to_string(expected->size()) + " rows it indexes");
  }

  // What a walk of one index tree gathers: the leaf entries in key order and,
  // per level, the pages in tree order with their prev/next links.
  struct Tree {
    std::vector<IndexEntry> entries;
    std::unordered_set<uint32_t> seen;
    struct Linked {
      uint32_t page, prev, next;
    };
    std::vector<std::vector<Linked>> levels;
    int leaf_depth = -1;
    std::vector<std::string> problems;
  };

  static std::string Stored(const IndexEntry& e) { return e.key + Pointer(e.data_page, e.data_row); }

  // Walks the tree under page n. Every entry must lie above `low` (the entry
  // before this subtree, when there is one), and the subtree must end with
  // exactly `high` when it has one: Access makes a node entry a copy of the
  // last entry under its child. A node's tail page (its last child, which
  // has no entry of its own) ends where the node ends: at the node's entry
  // in its parent, or, on the right edge of the tree, anywhere.
  void WalkIndex(uint32_t tdef, uint32_t n, size_t depth, const std::string* low, const std::string* high, Tree* t) {
    if (depth > 16) ThrowCorrupt("index tree too deep");
    if (!t->seen.insert(n).second) ThrowCorrupt("index tree revisits page " + std::to_string(n));
    used_.insert(n);
    PageRef p = pager_.Read(n);
    IndexPage page = DecodeIndexPage(pager_.format().version, Slice(p->data(), p->size()));
    const std::string at = "index page " + std::to_string(n);
    if (page.parent_page != tdef) t->problems.push_back(at + " belongs to another table");
    if (t->levels.size() <= depth) t->levels.resize(depth + 1);
    t->levels[depth].push_back({n, page.prev_page, page.next_page});
    if (!page.entries.empty() && low && !(*low < Stored(page.entries.front())))
      t->problems.push_back(at + ": its first entry is not above the entry before it in the tree");
    if (page.type == kPageIndexLeaf) {
      if (high && (page.entries.empty() || Stored(page.entries.back()) != *high))
        t->problems.push_back(at + ": its last entry differs from its entry in the parent");
      if (t->leaf_depth < 0) t->leaf_depth = int(depth);
      if (t->leaf_depth != int(depth)) t->problems.push_back(at + ": a leaf at another depth than the first leaf");
      t->entries.insert(t->entries.end(), page.entries.begin(), page.entries.end());
      return;
    }
    if (page.entries.empty() && page.tail_page == 0) t->problems.push_back(at + ": a node without children");
    if (page.tail_page == 0 && high && (page.entries.empty() || Stored(page.entries.back()) != *high))
      t->problems.push_back(at + ": its last entry differs from its entry in the parent");
    std::string before = low ? *low : std::string();
    bool has_before = low != nullptr;
    for (const IndexEntry& e : page.entries) {
      const std::string sep = Stored(e);
      WalkIndex(tdef, e.child_page, depth + 1, has_before ? &before : nullptr, &sep, t);
      before = sep;
      has_before = true;
    }
    if (page.tail_page != 0) WalkIndex(tdef, page.tail_page, depth + 1, has_before ? &before : nullptr, high, t);
  }

  // Each level's pages, in tree order, must form one chain through prev/next.
  static void CheckLinks(Tree* t) {
    for (size_t d = 0; d < t->levels.size(); ++d) {
      const std::vector<Tree::Linked>& level = t->levels[d];
      for (size_t i = 0; i < level.size(); ++i) {
        uint32_t prev = i > 0 ? level[i - 1].page : 0, next = i + 1 < level.size() ? level[i + 1].page : 0;
        if (level[i].prev != prev || level[i].next != next) {
          t->problems.push_back("index page " + std::to_string(level[i].page) + " links to " +
                                std::to_string(level[i].prev) + " and " + std::to_string(level[i].next) +
                                " instead of its neighbours " + std::to_string(prev) + " and " +
                                std::to_string(next) + " in tree order");
          break;
        }
      }
    }
  }

  // Every child row whose foreign key has no Null part must match a parent row.
  void CheckReferences(const Relationship& r) {
    const Version v = pager_.format().version;
    auto positions = [&](Table& t, const std::vector<std::string>& names) {
      std::vector<size_t> out;
      for (const std::string& name : names) {
        int at = t.FindColumn(name);
        if (at < 0) ThrowCorrupt("no column " + name + " in " + t.name());
        out.push_back(size_t(at));
      }
      return out;
    };
    std::shared_ptr<Table> parent = db_.OpenTable(r.parent_table), child = db_.OpenTable(r.child_table);
    std::vector<size_t> parent_pos = positions(*parent, r.parent_columns), child_pos = positions(*child, r.child_columns);
    std::vector<const Column*> columns;
    for (size_t p : parent_pos) columns.push_back(&parent->columns()[p]);
    std::vector<const Value*> values(columns.size());
    std::unordered_set<std::string> keys;
    Row row;
    for (Cursor cursor = parent->Scan(); cursor.Next(&row);) {
      for (size_t i = 0; i < columns.size(); ++i) values[i] = &row[parent_pos[i]];
      keys.insert(ReferenceKey(v, columns, values));
    }
    size_t orphans = 0;
    std::string first;
    for (Cursor cursor = child->Scan(); cursor.Next(&row);) {
      bool has_null = false;
      for (size_t i = 0; i < columns.size(); ++i) {
        values[i] = &row[child_pos[i]];
        has_null = has_null || values[i]->null;
      }
      if (has_null || keys.count(ReferenceKey(v, columns, values))) continue;
      if (orphans++ == 0) {
        first = "page " + std::to_string(cursor.page()) + " row " + std::to_string(cursor.row_number()) + " (";
        for (size_t i = 0; i < columns.size(); ++i)
          first += (i ? ", " : "") + r.child_columns[i] + " = " + ValueToText(child->columns()[child_pos[i]], *values[i]);
        first += ")";
      }
    }
    if (orphans != 0)
      Problem(r.child_table + ": " + std::to_string(orphans) + (orphans == 1 ? " row refers" : " rows refer") +
              " to no row of " + r.parent_table + " though relationship " + r.name +
              " enforces referential integrity; the first at " + first);
  }

  void CheckGlobalMap() {
    std::vector<uint32_t> free = ReadUsageMap(pager_, {kGlobalMapPage, 0});
    for (uint32_t p : free) {
      if (used_.count(p)) Problem("page " + std::to_string(p) + " is in use but the global map lists it as free");
    }
    for (uint32_t p : used_) {
      if (p >= pager_.page_count()) Problem("page " + std::to_string(p) + " is referenced but past the end of the file");
    }
  }

  Database& db_;
  Pager& pager_;
  std::vector<std::string>* problems_;
  std::vector<std::string>* notes_;
  std::set<uint32_t> used_;
};

}  // namespace

std::vector<std::string> CheckDatabase(const std::string& path, const OpenOptions& options,
                                       std::vector<std::string>* notes) {
  std::vector<std::string> problems;
  try {
    OpenOptions read_only = options;
    read_only.writable = false;
    auto db = Database::Open(path, read_only);
    problems = CheckDatabase(*db, notes);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
  }
  return problems;
}

std::vector<std::string> CheckDatabase(Database& db, std::vector<std::string>* notes) {
  std::vector<std::string> problems;
  Checker(db, &problems, notes).Run();
  return problems;
}

}  // namespace jet
