// Appending rows: placing them and their long values on data pages, then
// their index entries (index_tree.h), usage maps (usage_map.h) and the table
// definition's counters, all inside one pager transaction.
//
// Everything that can refuse a row for what it holds (a value that does not
// fit its column, a row too big for a page, a key the collation cannot encode
// or an index cannot hold, a duplicate in a unique index, a foreign key
// without its parent row) is checked before the first page is changed, so a
// refused row changes nothing and the caller's transaction goes on. A failure
// after that (I/O, a damaged file) abandons the whole transaction.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "jet/coding.h"
#include "jet/database.h"
#include "jet/database_internal.h"
#include "jet/index_keys.h"
#include "jet/index_tree.h"
#include "jet/row_encode.h"
#include "jet/text.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

constexpr uint16_t kPageFullBelow = 64;  // a data page with less room leaves the free-space map

const Column* ColumnByNumber(const TableDef& def, uint16_t number, size_t* position) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (def.columns[i].number == number) {
      *position = i;
      return &def.columns[i];
    }
  }
  return nullptr;
}

struct PreparedKey {
  size_t index;
  IndexEntry entry;  // its row pointer is set once the row has its place
  bool seen_before;
};

std::vector<PreparedKey> PrepareKeys(Pager& pager, UsageMapWriter& maps, Table::Impl& t, const Row& row) {
  const TableDef& def = t.def;
  IndexTreeWriter writer(pager, t.db->index_pages, maps, def.page);
  std::vector<PreparedKey> keys;
  keys.reserve(def.real_indexes.size());
  for (size_t i = 0; i < def.real_indexes.size(); ++i) {
    const RealIndex& r = def.real_indexes[i];
    if (r.first_page == 0) Throw(ErrorKind::kNotSupported, "index without a root page");
    PreparedKey k{i, {}, false};
    bool all_null = true;
    for (const RealIndex::Part& part : r.parts) {
      size_t pos;
      const Column* c = ColumnByNumber(def, part.column_number, &pos);
      if (!c) ThrowCorrupt("index on a missing column");
      AppendIndexKey(pager.format().version, *c, row[pos], part.ascending, &k.entry.key,
                     c->sort_order == 0 ? kGeneralSortOrder : c->sort_order);
      if (!row[pos].null) all_null = false;
      if (r.required() && row[pos].null)
        Throw(ErrorKind::kInvalidArgument, "a required index column of " + t.name + " is empty");
    }
    // The key is encoded even then, so an index whose keys we cannot encode
    // refuses every row alike.
    if (all_null && r.ignores_nulls()) continue;
    if (k.entry.key.size() > MaxIndexKeySize(pager.format().version))
      Throw(ErrorKind::kInvalidArgument, "the row's key in an index of " + t.name + " takes " +
                                             std::to_string(k.entry.key.size()) + " bytes, more than the " +
                                             std::to_string(MaxIndexKeySize(pager.format().version)) +
                                             " an index entry can hold");
    k.seen_before = writer.Contains(r, k.entry);
    // Nulls are no value, so they duplicate nothing, not even each other.
    if (r.unique() && !all_null && k.seen_before)
      Throw(ErrorKind::kInvalidArgument, "the row would duplicate a value in a unique index of " + t.name);
    keys.push_back(std::move(k));
  }
  return keys;
}

// Refuses a row whose foreign key, in an enforced relationship where its
// table is the child, matches no row of the parent; a key with a Null part is
// not checked, as in Access. The parent's unique index on the referenced
// columns (Access requires one) answers; without one its rows are scanned.
void CheckReferences(UsageMapWriter& maps, Table::Impl& t, const Row& row) {
  DatabaseState& db = *t.db;
  if (!db.enforced_relationships) db.enforced_relationships = ReadEnforcedRelationships(t.keep_db);
  const Version v = db.pager->format().version;
  for (const Relationship& rel : *db.enforced_relationships) {
    if (!NamesEqual(rel.child_table, t.name)) continue;
    std::vector<const Value*> values;
    for (const std::string& name : rel.child_columns) {
      auto it = std::find_if(t.def.columns.begin(), t.def.columns.end(),
                             [&](const Column& c) { return NamesEqual(c.name, name); });
      if (it == t.def.columns.end()) ThrowCorrupt("relationship " + rel.name + " names a missing column " + name);
      values.push_back(&row[size_t(it - t.def.columns.begin())]);
    }
    if (std::any_of(values.begin(), values.end(), [](const Value* x) { return x->null; })) continue;
    std::shared_ptr<Table> parent = OpenTableIn(t.keep_db, rel.parent_table);
    Table::Impl& p = parent->impl();
    // Read again unless it is this table: another writer may have added rows.
    if (&p != &t) p.def = ReadTableDef(*db.pager, p.def.page);
    std::vector<const Column*> columns;
    std::vector<bool> wanted(p.def.columns.size(), false);
    for (const std::string& name : rel.parent_columns) {
      int at = parent->FindColumn(name);
      if (at < 0) ThrowCorrupt("relationship " + rel.name + " names a missing column " + name);
      columns.push_back(&p.def.columns[size_t(at)]);
      wanted[size_t(at)] = true;
    }
    const std::string key = ReferenceKey(v, columns, values);
    bool found = false, answered = false;
    bool encodable = true;
    for (size_t i = 0; i < columns.size(); ++i) {
      uint16_t order = columns[i]->sort_order == 0 ? kGeneralSortOrder : columns[i]->sort_order;
      encodable = encodable && CanEncodeIndexKey(v, *columns[i], *values[i], order);
    }
    for (const RealIndex& r : p.def.real_indexes) {
      bool same = encodable && r.first_page != 0 && r.parts.size() == columns.size();
      for (size_t i = 0; same && i < columns.size(); ++i)
        same = r.parts[i].column_number == columns[i]->number && r.parts[i].ascending;
      if (!same) continue;
      IndexEntry probe;
      probe.key = key;
      found = IndexTreeWriter(*db.pager, db.index_pages, maps, p.def.page).Contains(r, probe);
      answered = true;
      break;
    }
    if (!answered) {
      Cursor cursor = parent->Scan(wanted);
      Row candidate;
      std::vector<const Value*> parts(columns.size());
      while (!found && cursor.Next(&candidate)) {
        for (size_t i = 0; i < columns.size(); ++i)
          parts[i] = &candidate[size_t(columns[i] - p.def.columns.data())];
        found = ReferenceKey(v, columns, parts) == key;
      }
    }
    if (!found)
      Throw(ErrorKind::kInvalidArgument, "the row of " + t.name + " refers to no row of " + rel.parent_table +
                                             " (relationship " + rel.name + " enforces referential integrity)");
  }
}

void FillAutonumbers(TableDef& def, Row& row) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const Column& c = def.columns[i];
    if (!c.autonumber) continue;
    if (c.type == ColumnType::kLong) {
      if (def.autonumber >= 0x7FFFFFFFu) Throw(ErrorKind::kInvalidArgument, "autonumber exhausted");
      row[i].null = false;
      row[i].integer = int64_t(def.autonumber) + 1;
    } else if (c.type == ColumnType::kGuid) {
      // One generator a thread: handles on other threads append at once.
      thread_local std::mt19937_64 rng{std::random_device{}()};
      uint64_t a = rng(), b = rng();
      std::string g(16, '\0');
      std::memcpy(g.data(), &a, 8);
      std::memcpy(g.data() + 8, &b, 8);
      g[7] = char((g[7] & 0x0F) | 0x40);
      g[8] = char((g[8] & 0x3F) | 0x80);
      row[i].null = false;
      row[i].bytes = g;
    }
  }
}

class LongValueStore {
 public:
  LongValueStore(Pager& pager, UsageMapWriter& maps) : pager_(pager), maps_(maps), f_(pager.format()) {}

  std::string Store(std::string_view data) {
    size_t max_part = MaxRowSize(f_);
    if (data.size() <= max_part) {
      auto [page, row] = Place(data);
      return LongValueHeader(uint32_t(data.size()), kLongValueSinglePage, page, row);
    }
    // A chain: each part starts with the pointer to the next; write from the end.
    size_t part = max_part - 4;
    size_t parts = (data.size() + part - 1) / part;
    uint32_t next = 0;
    for (size_t i = parts; i-- > 0;) {
      std::string chunk(4, '\0');
      Store32(reinterpret_cast<uint8_t*>(chunk.data()), next);
      chunk.append(data.substr(i * part, part));
      auto [page, row] = Place(chunk);
      next = page << 8 | row;
    }
    return LongValueHeader(uint32_t(data.size()), kLongValueChain, next >> 8, uint8_t(next & 0xFF));
  }

 private:
  std::pair<uint32_t, uint8_t> Place(std::string_view bytes) {
    if (page_ != 0) {
      int row = AddRowToDataPage(f_, bytes, pager_.Modify(page_).data());
      if (row >= 0) return {page_, uint8_t(row)};
    }
    page_ = maps_.NewPage();
    PageBuffer& p = pager_.Modify(page_);
    InitDataPage(f_, kLongValueOwner, p.data());
    int row = AddRowToDataPage(f_, bytes, p.data());
    if (row < 0) ThrowCorrupt("long value part does not fit an empty page");
    return {page_, uint8_t(row)};
  }

  Pager& pager_;
  UsageMapWriter& maps_;
  const Format& f_;
  uint32_t page_ = 0;
};

// Puts the encoded row on a page of the table with room, or on a new one.
RowPointer PlaceRow(Pager& pager, UsageMapWriter& maps, Table::Impl& t, const std::string& bytes) {
  const Format& f = pager.format();
  TableDef& def = t.def;
  auto fits = [&](uint32_t n) {
    PageRef p = pager.Read(n);
    return (*p)[0] == kPageData && Load32(p->data() + 4) == def.page &&
           DataPageFreeSpace(f, p->data()) >= bytes.size() + 2 && DataPageRowCount(f, *p) < f.max_rows_per_page;
  };
  // Only the table's last page takes new rows, so rows are stored (and
  // scanned) in the order they were appended.
  if (t.last_page == 0) {
    std::vector<uint32_t> owned = ReadUsageMap(pager, def.owned_pages);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
      PageRef p = pager.Read(*it);
      if ((*p)[0] == kPageData && Load32(p->data() + 4) == def.page) {
        t.last_page = *it;
        break;
      }
    }
  }
  uint32_t target = 0;
  if (t.last_page != 0 && t.last_page < pager.page_count() && fits(t.last_page)) target = t.last_page;
  if (target == 0) {
    target = maps.NewPage();
    InitDataPage(f, def.page, pager.Modify(target).data());
    maps.Mark(def.owned_pages, target, true);
    maps.Mark(def.free_pages, target, true);
  }
  PageBuffer& page = pager.Modify(target);
  int row = AddRowToDataPage(f, bytes, page.data());
  if (row < 0) ThrowCorrupt("row does not fit a page that has room for it");
  if (DataPageFreeSpace(f, page.data()) < kPageFullBelow || DataPageRowCount(f, page) >= f.max_rows_per_page)
    maps.Mark(def.free_pages, target, false);
  t.last_page = target;
  return {target, uint8_t(row)};
}

// A table map that lists a page past the end of the file (a file cut short)
// would give the next page the file grows by a second owner. Looked for at a
// table's first append in a transaction, before anything is written.
void RefuseMapsPastEnd(DatabaseState& db) {
  Pager& pager = *db.pager;
  const Format& f = pager.format();
  for (const CatalogEntry& e : db.catalog) {
    if (e.type != 1) continue;
    PageRef tdef = pager.Read(e.id);
    if ((*tdef)[0] != kPageTableDef) ThrowCorrupt("page " + std::to_string(e.id) + " is not a table definition");
    for (uint32_t at : {f.tdef_owned_pages, f.tdef_free_pages}) {
      RowPointer map = RowPointer::FromStored(Load32(tdef->data() + at));
      if (std::optional<uint32_t> p = MappedPagePastEnd(pager, map))
        ThrowCorrupt("a page map of " + e.name + " lists page " + std::to_string(*p) +
                     ", past the end of the file (" + std::to_string(pager.page_count()) + " pages)");
    }
  }
}

void WriteTableCounters(Pager& pager, const TableDef& def) {
  const Format& f = pager.format();
  PageBuffer& page = pager.Modify(def.page);
  Store32(page.data() + f.tdef_row_count, def.row_count);
  Store32(page.data() + f.tdef_autonumber, def.autonumber);
  for (size_t i = 0; i < def.real_indexes.size(); ++i) {
    size_t at = f.tdef_index_counts + i * f.tdef_index_count_size + 4;
    if (at + 4 > page.size()) break;
    Store32(page.data() + at, def.real_indexes[i].unique_count);
  }
}

void AppendInTransaction(Table::Impl& t, Row& row) {
  Pager& pager = *t.db->pager;
  TableDef& def = t.def;
  if (row.size() != def.columns.size())
    Throw(ErrorKind::kInvalidArgument, "a row of " + t.name + " has " + std::to_string(def.columns.size()) + " fields");
  UsageMapWriter maps(pager);
  const uint32_t autonumber_before = def.autonumber, rows_before = def.row_count;
  bool writing = false;
  FillAutonumbers(def, row);
  try {
    // Checks that may refuse the row; nothing is written yet.
    if (!def.layout_problem.empty()) ThrowCorrupt("table " + t.name + ": " + def.layout_problem);
    if (t.last_page == 0) RefuseMapsPastEnd(*t.db);
    std::string& probe = t.encoded_row;
    bool long_values_on_pages = false;
    EncodeRow(pager.format().version, def.columns, def.max_cols, def.var_cols, row,
              [&](const Column&, std::string_view) {
                long_values_on_pages = true;
                return std::string(kLongValueHeaderSize, '\0');
              },
              &probe);
    std::vector<PreparedKey> keys = PrepareKeys(pager, maps, t, row);
    CheckReferences(maps, t, row);

    writing = true;
    LongValueStore long_values(pager, maps);
    if (long_values_on_pages) {
      EncodeRow(pager.format().version, def.columns, def.max_cols, def.var_cols, row,
                [&](const Column&, std::string_view data) { return long_values.Store(data); }, &probe);
    }  // else nothing to store elsewhere: the checked row is the row
    const std::string& bytes = probe;
    RowPointer at = PlaceRow(pager, maps, t, bytes);
    IndexTreeWriter indexes(pager, t.db->index_pages, maps, def.page);
    for (PreparedKey& k : keys) {
      k.entry.data_page = at.page;
      k.entry.data_row = at.row;
      indexes.Add(def.real_indexes[k.index], k.entry);
      if (!k.seen_before) ++def.real_indexes[k.index].unique_count;
    }
    for (const Column& c : def.columns) {
      if (c.autonumber && c.type == ColumnType::kLong) ++def.autonumber;
    }
    ++def.row_count;
    WriteTableCounters(pager, def);
    ++t.changes;
    MergeFullIndexBatches(pager, t.db->index_pages);
  } catch (...) {
    def.autonumber = autonumber_before;
    def.row_count = rows_before;
    // Unique counts move only after every index took its entry; a failure
    // there abandons the transaction below, which rereads the definition.
    // Pages may be half changed: the transaction cannot go on.
    if (writing && pager.in_transaction()) {
      pager.Rollback();
      ForgetIndexPages(*t.db);
    }
    throw;
  }
}

}  // namespace

void AppendRow(Table::Impl& t, Row& row) {
  Pager& pager = *t.db->pager;
  bool own = !pager.in_transaction();
  if (own) {
    pager.Begin();
    ForgetIndexPages(*t.db);
    // Another writer may have changed the table since we read it.
    try {
      t.def = ReadTableDef(pager, t.def.page);
    } catch (...) {
      pager.Rollback();
      throw;
    }
    t.last_page = 0;
  }
  try {
    AppendInTransaction(t, row);
    if (own) {
      FlushIndexPages(*t.db);
      pager.Commit();
    }
  } catch (...) {
    if (own && pager.in_transaction()) pager.Rollback();
    if (!pager.in_transaction()) ForgetIndexPages(*t.db);
    try {
      if (own) {
        t.def = ReadTableDef(pager, t.def.page);
      } else if (!pager.in_transaction()) {
        // The caller's transaction ended here (writing its pages failed):
        // its changes to every table go with it.
        ReloadTables(*t.db);
      }
    } catch (...) {
    }
    throw;
  }
}

}  // namespace jet
