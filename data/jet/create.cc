// Database::Create: a new Jet 4 file written from scratch.
//
// Page order: 0 header, 1 global usage map, 2-5 the system table
// definitions, 6 the system tables' usage maps, then per user table its
// definition and its usage-map page, then the user tables' data and
// long-value pages, their index pages, and last the rows of MSysObjects and
// MSysACEs with their index pages. Definitions and usage maps are written last
// into the pages reserved for them, once every page number is known.
#include "jet/create.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "jet/coding.h"
#include "jet/database.h"
#include "jet/format.h"
#include "jet/header.h"
#include "jet/index_keys.h"
#include "jet/index_page.h"
#include "jet/journal.h"
#include "jet/rc4.h"
#include "jet/row_encode.h"
#include "jet/system_tables.h"
#include "jet/tabledef_encode.h"
#include "jet/text.h"

namespace jet {
namespace {

constexpr uint32_t kSystemTdefPages[] = {2, 3, 4, 5};
constexpr uint32_t kSystemMapPage = 6;
constexpr size_t kMaxTables = 2000;

// ---------------------------------------------------------------------------
// The header page. Values as a fresh Jet 4 file holds them.

double NowAsOleDate() {
  using namespace std::chrono;
  double seconds = double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
  return 25569.0 + seconds / 86400.0;  // days since 1899-12-30
}

void BuildHeaderPage(double creation_date, const std::string& password, uint8_t* p) {
  const Format& f = Jet4Format();
  std::memset(p, 0, f.page_size);
  p[1] = 0x01;
  std::memcpy(p + 4, "Standard Jet DB", 15);
  p[kHeaderVersion] = 0x01;  // Jet 4
  // Fields of unknown meaning, as every Jet 4 file has them.
  Store32(p + 0x18, 0x100);
  Store32(p + 0x1C, 0x101);
  for (uint32_t i = 2; i <= 5; ++i) Store32(p + 0x18 + 4 * i, i);
  Store16(p + kHeaderCodePage, 1252);
  Store32(p + kHeaderEncodingKey, 0);  // pages are not encoded
  Store16(p + f.header_sort_order, kGeneralSortOrder);
  Store16(p + f.header_sort_order + 2, 0);  // collation version: General (Legacy)
  StoreDouble(p + kHeaderCreationDate, creation_date);
  MaskHeader(p + kHeaderMaskStart, f.header_mask_length);
  // After the masked region: the engine's build and version text.
  Store32(p + 0x98, 0x0654);
  std::memcpy(p + 0x9C, "4.0", 4);
  // A table of 256 two-byte entries at the end of the page.
  for (uint32_t i = 0; i < 256; ++i) {
    p[0xE00 + 2 * i] = i == 0 ? 0x01 : 0x00;
    p[0xE01 + 2 * i] = 0x01;
  }
  EncodeHeaderPassword(p, f.page_size, password);  // also masks an empty password with the date
}

// ---------------------------------------------------------------------------

class Pages {
 public:
  explicit Pages(const Format& f) : f_(f) {}
  uint32_t Reserve() {
    pages_.emplace_back(f_.page_size, 0);
    return uint32_t(pages_.size() - 1);
  }
  uint8_t* at(uint32_t n) { return pages_.at(n).data(); }
  uint32_t count() const { return uint32_t(pages_.size()); }
  std::vector<std::vector<uint8_t>>& all() { return pages_; }

 private:
  const Format& f_;
  std::vector<std::vector<uint8_t>> pages_;
};

struct StoredRow {
  uint32_t page;
  uint8_t row;
};

// A table while its file is planned.
struct Plan {
  std::string name;
  bool system = false;
  std::vector<TdefColumn> columns;
  std::vector<Column> plain_columns;  // columns[i].column, for the row encoder
  std::vector<SystemIndex> indexes;
  std::vector<TdefLogicalIndex> logical;
  uint32_t tdef_page = 0;
  std::vector<uint32_t> tdef_pages;
  uint32_t map_page = 0;
  std::vector<Row> rows;
  uint32_t last_autonumber = 0;
  // Filled while writing.
  std::vector<uint32_t> data_pages;
  std::map<uint16_t, std::vector<uint32_t>> long_value_pages;  // column number -> pages
  std::vector<uint32_t> index_roots, index_entry_counts;
  std::vector<std::vector<uint32_t>> index_pages;
};

[[noreturn]] void Invalid(const std::string& m) { Throw(ErrorKind::kInvalidArgument, m); }

// Stores rows on data pages of `plan`, long values on long-value pages.
std::vector<StoredRow> WriteRows(const Format& f, Pages& pages, Plan& plan) {
  std::vector<StoredRow> where;
  uint32_t lval_page = 0;
  LongValueWriter lv = [&](const Column& c, std::string_view data) -> std::string {
    std::vector<uint32_t>& owned = plan.long_value_pages[c.number];
    const size_t max_row = MaxRowSize(f);
    if (data.size() <= max_row) {
      int row = lval_page ? AddRowToDataPage(f, data, pages.at(lval_page)) : -1;
      if (row < 0) {
        lval_page = pages.Reserve();
        InitDataPage(f, kLongValueOwner, pages.at(lval_page));
        row = AddRowToDataPage(f, data, pages.at(lval_page));
      }
      if (std::find(owned.begin(), owned.end(), lval_page) == owned.end()) owned.push_back(lval_page);
      return LongValueHeader(uint32_t(data.size()), kLongValueSinglePage, lval_page, uint8_t(row));
    }
    // A chain: each piece on its own page, led by a pointer to the next piece.
    const size_t piece = max_row - 4;
    size_t n = (data.size() + piece - 1) / piece;
    std::vector<uint32_t> chain(n);
    for (uint32_t& pg : chain) {
      pg = pages.Reserve();
      InitDataPage(f, kLongValueOwner, pages.at(pg));
      owned.push_back(pg);
    }
    for (size_t i = 0; i < n; ++i) {
      std::string row(4, '\0');
      if (i + 1 < n) Store32(reinterpret_cast<uint8_t*>(row.data()), chain[i + 1] << 8);  // row 0 of the next page
      row.append(data.substr(i * piece, piece));
      AddRowToDataPage(f, row, pages.at(chain[i]));
    }
    return LongValueHeader(uint32_t(data.size()), kLongValueChain, chain[0], 0);
  };

  uint32_t page = 0;
  std::string encoded;
  for (const Row& r : plan.rows) {
    EncodeRow(f.version, plan.plain_columns, uint16_t(plan.plain_columns.size()), 0, r, lv, &encoded);
    int row = page ? AddRowToDataPage(f, encoded, pages.at(page)) : -1;
    if (row < 0) {
      page = pages.Reserve();
      InitDataPage(f, plan.tdef_page, pages.at(page));
      plan.data_pages.push_back(page);
      row = AddRowToDataPage(f, encoded, pages.at(page));
      if (row < 0) Invalid("row does not fit a data page");
    }
    where.push_back({page, uint8_t(row)});
  }
  return where;
}

// Writes the pages of one index over `entries` (sorted) and returns its root.
uint32_t WriteIndex(Version v, Pages& pages, uint32_t tdef_page, const std::vector<IndexEntry>& entries,
                    std::vector<uint32_t>* used) {
  const uint32_t page_size = IndexPageSize(v);
  const size_t room = page_size - FormatFor(v).index_entries_offset;
  std::vector<IndexPage> leaves(1);
  for (const IndexEntry& e : entries) {
    IndexPage& cur = leaves.back();
    cur.entries.push_back(e);
    if (cur.entries.size() > 1 && IndexEntriesSize(v, cur) > room) {
      cur.entries.pop_back();
      leaves.emplace_back();
      leaves.back().entries.push_back(e);
    }
  }
  std::vector<uint32_t> leaf_pages;
  uint32_t root = 0;
  if (leaves.size() > 1) root = pages.Reserve();
  for (size_t i = 0; i < leaves.size(); ++i) leaf_pages.push_back(pages.Reserve());
  for (size_t i = 0; i < leaves.size(); ++i) {
    IndexPage& lp = leaves[i];
    lp.type = kPageIndexLeaf;
    lp.parent_page = tdef_page;
    lp.prev_page = i > 0 ? leaf_pages[i - 1] : 0;
    lp.next_page = i + 1 < leaves.size() ? leaf_pages[i + 1] : 0;
    if (!EncodeIndexPage(v, lp, pages.at(leaf_pages[i]))) Throw(ErrorKind::kInvalidArgument, "index leaf overflow");
  }
  used->insert(used->end(), leaf_pages.begin(), leaf_pages.end());
  if (leaves.size() == 1) return leaf_pages[0];

  // One node over the leaves: an entry per leaf but the last (the tail).
  IndexPage node;
  node.type = kPageIndexNode;
  node.parent_page = tdef_page;
  node.tail_page = leaf_pages.back();
  for (size_t i = 0; i + 1 < leaves.size(); ++i) {
    IndexEntry e = leaves[i].entries.back();
    e.child_page = leaf_pages[i];
    node.entries.push_back(e);
  }
  if (IndexEntriesSize(v, node) > room || !EncodeIndexPage(v, node, pages.at(root)))
    Throw(ErrorKind::kNotSupported, "an index too large for two levels in a new database");
  used->push_back(root);
  return root;
}

void WriteIndexes(Version v, Pages& pages, Plan& plan, const std::vector<StoredRow>& where) {
  for (size_t ix = 0; ix < plan.indexes.size(); ++ix) {
    const SystemIndex& index = plan.indexes[ix];
    bool unique = index.flags & kIndexUnique;
    std::vector<IndexEntry> entries;
    for (size_t r = 0; r < plan.rows.size(); ++r) {
      IndexEntry e;
      for (uint16_t col : index.columns) {
        const Value& value = plan.rows[r][col];
        if (value.null && (index.flags & kIndexRequired))
          Invalid("table " + plan.name + ": Null in a required index column " + plan.plain_columns[col].name);
        AppendIndexKey(v, plan.plain_columns[col], value, true, &e.key);
      }
      e.data_page = where[r].page;
      e.data_row = where[r].row;
      entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
      if (a.key != b.key) return a.key < b.key;
      return std::tie(a.data_page, a.data_row) < std::tie(b.data_page, b.data_row);
    });
    uint32_t distinct = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i > 0 && entries[i].key == entries[i - 1].key) {
        if (unique) Invalid("table " + plan.name + ": duplicate key in unique index " + plan.logical[0].name);
        continue;
      }
      ++distinct;
    }
    plan.index_pages.emplace_back();
    plan.index_roots.push_back(WriteIndex(v, pages, plan.tdef_page, entries, &plan.index_pages.back()));
    plan.index_entry_counts.push_back(distinct);
  }
}

// The usage-map page of a table: owned, free, two per long-value column, one
// per index. Returns the definition, pointing at those rows.
TdefSpec FinishTable(const Format& f, Pages& pages, Plan& plan, uint32_t map_page) {
  uint8_t* mp = pages.at(map_page);
  auto add_map = [&](const std::vector<uint32_t>& set) {
    int row = AddRowToDataPage(f, EncodeInlineUsageMap(f, 0, set), mp);
    if (row < 0) Throw(ErrorKind::kNotSupported, "too many usage maps for one page");
    return RowPointer{map_page, uint8_t(row)};
  };
  TdefSpec def;
  def.system_table = plan.system;
  def.row_count = uint32_t(plan.rows.size());
  def.last_autonumber = plan.last_autonumber;
  def.columns = plan.columns;
  def.logical_indexes = plan.logical;
  def.owned_pages = add_map(plan.data_pages);
  std::vector<uint32_t> with_room;
  for (uint32_t pg : plan.data_pages)
    if (DataPageFreeSpace(f, pages.at(pg)) >= 64) with_room.push_back(pg);
  def.free_pages = add_map(with_room);
  for (const TdefColumn& c : plan.columns) {
    if (!IsLongValue(c.column.type)) continue;
    TdefLongValueMaps m;
    m.column_number = c.column.number;
    const std::vector<uint32_t>& lv = plan.long_value_pages[c.column.number];
    m.owned = add_map(lv);
    m.free = add_map(lv);
    def.long_value_maps.push_back(m);
  }
  for (size_t i = 0; i < plan.indexes.size(); ++i) {
    TdefIndex ix;
    ix.columns = plan.indexes[i].columns;
    ix.flags = plan.indexes[i].flags;
    ix.usage_map = add_map(plan.index_pages[i]);
    ix.root_page = plan.index_roots[i];
    ix.entry_count = plan.index_entry_counts[i];
    def.indexes.push_back(ix);
  }
  return def;
}

void WriteDefinition(const Format& f, Pages& pages, const Plan& plan, const TdefSpec& def) {
  std::string bytes = EncodeTableDef(f.version, def);
  std::vector<std::string> split = SplitTableDef(f, bytes, plan.tdef_pages);
  for (size_t i = 0; i < split.size(); ++i) std::memcpy(pages.at(plan.tdef_pages[i]), split[i].data(), f.page_size);
}

// ---------------------------------------------------------------------------
// User tables from their layouts.

bool NameTaken(const std::vector<std::string>& names, const std::string& n) {
  for (const std::string& x : names)
    if (NamesEqual(x, n)) return true;
  return false;
}

void CheckName(const std::string& what, const std::string& name) {
  if (name.empty()) Invalid(what + " without a name");
  if (Utf8ToCodePoints(name).size() > 64) Invalid(what + " name longer than 64 characters: " + name);
  for (char ch : name)
    if (ch == '.' || ch == '!' || ch == '`' || ch == '[' || ch == ']' || uint8_t(ch) < 0x20)
      Invalid(what + " name with a character Access does not allow: " + name);
  if (name.front() == ' ') Invalid(what + " name starting with a space: " + name);
}

Plan PlanUserTable(const TableSpec& layout) {
  Plan p;
  p.name = layout.name;
  CheckName("table", layout.name);
  if (layout.name.size() >= 4 && AsciiLower(layout.name.substr(0, 4)) == "msys") Invalid("table names starting with MSys are reserved: " + layout.name);
  if (layout.columns.empty() || layout.columns.size() > 255) Invalid("table " + layout.name + " needs 1 to 255 columns");
  std::vector<std::string> names;
  std::vector<Column> cols;
  for (const ColumnSpec& cs : layout.columns) {
    CheckName("column", cs.name);
    if (NameTaken(names, cs.name)) Invalid("table " + layout.name + ": two columns named " + cs.name);
    names.push_back(cs.name);
    Column c;
    c.name = cs.name;
    c.type = cs.type;
    switch (cs.type) {
      case ColumnType::kText:
        if (cs.length < 1 || cs.length > 255) Invalid("column " + cs.name + ": text length must be 1 to 255");
        c.length = uint16_t(cs.length * 2);
        break;
      case ColumnType::kBinary:
        if (cs.length < 1 || cs.length > 255) Invalid("column " + cs.name + ": binary length must be 1 to 255");
        c.length = cs.length;
        break;
      case ColumnType::kNumeric:
        c.precision = 18;
        c.scale = 0;
        break;
      default:
        break;
    }
    if (cs.autonumber && cs.type != ColumnType::kLong) Invalid("column " + cs.name + ": only Long columns can be autonumbered");
    c.autonumber = cs.autonumber;
    cols.push_back(c);
  }
  LayOutColumns(&cols);
  for (Column& c : cols) {
    TdefColumn tc;
    c.flags = uint8_t((c.fixed ? kColumnFixed : 0) | kColumnUpdatable | (c.autonumber ? kColumnAutoLong : 0));
    tc.column = c;
    if (c.type == ColumnType::kText || c.type == ColumnType::kMemo) tc.extra_flags = kColumnCompressedUnicode;
    p.columns.push_back(tc);
  }
  p.plain_columns = cols;

  std::vector<std::string> index_names;
  bool have_pk = false;
  for (const IndexSpec& is : layout.indexes) {
    CheckName("index", is.name);
    if (NameTaken(index_names, is.name)) Invalid("table " + layout.name + ": two indexes named " + is.name);
    index_names.push_back(is.name);
    if (is.columns.empty() || is.columns.size() > 10) Invalid("index " + is.name + " needs 1 to 10 columns");
    if (is.primary_key && have_pk) Invalid("table " + layout.name + " has two primary keys");
    have_pk |= is.primary_key;
    SystemIndex ix;
    for (const std::string& cn : is.columns) {
      auto it = std::find_if(cols.begin(), cols.end(), [&](const Column& c) { return NamesEqual(c.name, cn); });
      if (it == cols.end()) Invalid("index " + is.name + ": no column " + cn);
      if (IsLongValue(it->type) || it->type == ColumnType::kBinary || it->type == ColumnType::kNumeric)
        Throw(ErrorKind::kNotSupported, "index " + is.name + ": indexes on " + ColumnTypeName(it->type) +
                                            " columns");
      ix.columns.push_back(it->number);
    }
    ix.flags = kIndexAccess2000;
    if (is.primary_key) ix.flags |= kIndexUnique | kIndexRequired;
    if (is.unique) ix.flags |= kIndexUnique;
    uint32_t n = uint32_t(p.indexes.size());
    p.indexes.push_back(ix);
    p.logical.push_back({is.name, n, n, is.primary_key});
  }
  return p;
}

void FillAutonumbers(Plan& p) {
  int64_t last = 0;
  for (const Row& r : p.rows)
    for (size_t i = 0; i < p.plain_columns.size(); ++i)
      if (p.plain_columns[i].autonumber && !r[i].null) last = std::max(last, r[i].integer);
  for (Row& r : p.rows)
    for (size_t i = 0; i < p.plain_columns.size(); ++i)
      if (p.plain_columns[i].autonumber && r[i].null) {
        r[i].null = false;
        r[i].integer = ++last;
      }
  if (last > INT32_MAX) Invalid("table " + p.name + ": autonumber beyond the Long range");
  p.last_autonumber = uint32_t(last);
}

// ---------------------------------------------------------------------------
// System rows.

Value Int(int64_t v) { Value x; x.null = false; x.integer = v; return x; }
Value Real(double v) { Value x; x.null = false; x.real = v; return x; }
Value Bytes(std::string b) { Value x; x.null = false; x.bytes = std::move(b); return x; }

constexpr size_t kCatalogPropertiesColumn = 14;  // LvProp

// The properties of the database object (MSysDb's LvProp) as Access 2000
// writes them into a new file: AccessVersion "08.50", by which readers tell
// an Access 2000 file from any other Jet 4 one, and the Build that made it.
// A property block is "MR2\0" and chunks of a 4-byte length (itself
// included) and a 2-byte type: the names (0x80), each a 2-byte length and
// UCS-2, then the values of the unnamed default map (0x00), which open with
// its name as a chunk of its own and list each value as a 2-byte length
// (itself included), a DDL flag, the value's column type, the index of its
// name and the data's 2-byte size.
std::string DatabaseProperties() {
  auto u16 = [](std::string* out, size_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char(v >> 8));
  };
  auto chunk = [](std::string* out, uint16_t type, const std::string& body) {
    uint8_t head[6];
    Store32(head, uint32_t(6 + body.size()));
    Store16(head + 4, type);
    out->append(reinterpret_cast<const char*>(head), 6).append(body);
  };
  struct Property {
    const char* name;
    ColumnType type;
    std::string data;
  };
  std::string build(4, '\0');
  Store32(reinterpret_cast<uint8_t*>(build.data()), 6620);
  const Property properties[] = {
      {"AccessVersion", ColumnType::kText, EncodeUtf16("08.50")},
      {"Build", ColumnType::kLong, build},
  };
  std::string names, values;
  values.append("\x06\x00\x00\x00\x00\x00", 6);  // the default map's name: empty
  for (size_t i = 0; i < std::size(properties); ++i) {
    const std::string name = EncodeUtf16(properties[i].name);
    u16(&names, name.size());
    names.append(name);
    u16(&values, 8 + properties[i].data.size());
    values.push_back('\0');  // not DDL
    values.push_back(char(properties[i].type));
    u16(&values, i);
    u16(&values, properties[i].data.size());
    values.append(properties[i].data);
  }
  std::string out("MR2\0", 4);
  chunk(&out, 0x80, names);
  chunk(&out, 0x00, values);
  return out;
}

Row CatalogRow(int32_t id, int32_t parent, const std::string& name, int16_t type, double date,
               const std::string& owner, int32_t flags) {
  Row r(17);
  r[0] = Int(id);
  r[1] = Int(parent);
  r[2] = Bytes(name);
  r[3] = Int(type);
  r[4] = Real(date);
  r[5] = Real(date);
  r[6] = Bytes(owner);
  r[7] = Int(flags);
  return r;
}

Plan SystemPlan(const SystemTable& t, uint32_t tdef_page) {
  Plan p;
  p.name = t.name;
  p.system = true;
  p.columns = t.columns;
  for (const TdefColumn& c : t.columns) p.plain_columns.push_back(c.column);
  p.indexes = t.indexes;
  p.logical = t.logical_indexes;
  p.tdef_page = tdef_page;
  p.tdef_pages = {tdef_page};
  return p;
}

std::vector<std::vector<uint8_t>> BuildFile(const CreateOptions& options, const std::vector<TableSpec>& tables,
                                            const std::vector<std::vector<Row>>& rows) {
  if (options.version != Version::kJet4) Throw(ErrorKind::kNotSupported, "creating Access 97 (Jet 3) databases");
  if (tables.size() > kMaxTables) Invalid("too many tables");
  if (rows.size() > tables.size()) Invalid("rows given for a table that is not created");
  if (Utf8ToCodePoints(options.password).size() > 20) Invalid("a database password has at most 20 characters");
  const Format& f = Jet4Format();
  const Version v = f.version;
  const double now = NowAsOleDate();

  std::vector<Plan> user;
  std::vector<std::string> table_names;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (NameTaken(table_names, tables[i].name)) Invalid("two tables named " + tables[i].name);
    table_names.push_back(tables[i].name);
    user.push_back(PlanUserTable(tables[i]));
    if (i < rows.size()) {
      user.back().rows = rows[i];
      for (const Row& r : user.back().rows)
        if (r.size() != user.back().plain_columns.size())
          Invalid("table " + tables[i].name + ": a row with " + std::to_string(r.size()) + " values for " +
                  std::to_string(user.back().plain_columns.size()) + " columns");
    }
    FillAutonumbers(user.back());
  }

  Pages pages(f);
  for (int i = 0; i < 7; ++i) pages.Reserve();  // header, global map, 4 system definitions, system maps
  std::vector<Plan> sys;
  for (size_t i = 0; i < 4; ++i) sys.push_back(SystemPlan(SystemTables()[i], kSystemTdefPages[i]));

  // Reserve each user table's definition pages (their number is its size,
  // which does not depend on page numbers) and its usage-map page.
  for (Plan& p : user) {
    TdefSpec probe;
    probe.columns = p.columns;
    probe.logical_indexes = p.logical;
    probe.indexes.resize(p.indexes.size());
    for (size_t i = 0; i < p.indexes.size(); ++i) probe.indexes[i].columns = p.indexes[i].columns;
    for (const TdefColumn& c : p.columns)
      if (IsLongValue(c.column.type)) probe.long_value_maps.push_back({c.column.number, {}, {}});
    size_t n = TableDefPageCount(f, EncodeTableDef(v, probe).size());
    for (size_t i = 0; i < n; ++i) p.tdef_pages.push_back(pages.Reserve());
    p.tdef_page = p.tdef_pages[0];
    p.map_page = pages.Reserve();
    InitDataPage(f, 0, pages.at(p.map_page));
  }

  for (Plan& p : user) {
    std::vector<StoredRow> where = WriteRows(f, pages, p);
    WriteIndexes(v, pages, p, where);
  }

  // MSysObjects: the containers, the database object, the system tables,
  // then the user tables (whose id is their definition page).
  Plan& objects = sys[0];
  objects.rows.push_back(CatalogRow(kTablesContainerId, kRootContainerId, "Tables", kObjectContainer, now, kSidEngine, kSystemObjectFlag));
  objects.rows.push_back(CatalogRow(kDatabasesContainerId, kRootContainerId, "Databases", kObjectContainer, now, kSidEngine, kSystemObjectFlag));
  objects.rows.push_back(CatalogRow(kRelationshipsContainerId, kRootContainerId, "Relationships", kObjectContainer, now, kSidEngine, kSystemObjectFlag));
  objects.rows.push_back(CatalogRow(kDatabaseObjectId, kDatabasesContainerId, "MSysDb", kObjectDatabase, now, kSidAdmin, kSystemObjectFlag));
  objects.rows.back()[kCatalogPropertiesColumn] = Bytes(DatabaseProperties());
  for (size_t i = 0; i < 4; ++i)
    objects.rows.push_back(CatalogRow(int32_t(kSystemTdefPages[i]), kTablesContainerId, sys[i].name, kObjectTable, now, kSidEngine, kSystemObjectFlag));
  for (const Plan& p : user)
    objects.rows.push_back(CatalogRow(int32_t(p.tdef_page), kTablesContainerId, p.name, kObjectTable, now, kSidAdmin, 0));

  Plan& aces = sys[1];
  auto ace = [](int32_t id, const std::string& sid, int32_t acm, bool inherit) {
    Row r(4);
    r[0] = Int(id);
    r[1] = Bytes(sid);
    r[2] = Int(acm);
    r[3] = Int(inherit ? 1 : 0);
    return r;
  };
  for (const AceRow& a : InitialAces()) aces.rows.push_back(ace(a.object_id, *a.sid, a.acm, a.inheritable));
  for (const Plan& p : user) {
    aces.rows.push_back(ace(int32_t(p.tdef_page), kSidAdmin, kAcmTableOwner, false));
    aces.rows.push_back(ace(int32_t(p.tdef_page), kSidUsers, kAcmTableOwner, false));
  }

  for (Plan& p : sys) {
    std::vector<StoredRow> where = WriteRows(f, pages, p);
    WriteIndexes(v, pages, p, where);
  }

  // Usage maps and definitions, now that every page is placed.
  InitDataPage(f, 0, pages.at(kSystemMapPage));
  for (Plan& p : sys) WriteDefinition(f, pages, p, FinishTable(f, pages, p, kSystemMapPage));
  for (Plan& p : user) WriteDefinition(f, pages, p, FinishTable(f, pages, p, p.map_page));

  // The global map: row 0 lists the free pages, row 1 is an empty map.
  uint8_t* global = pages.at(1);
  InitDataPage(f, 1, global);
  AddRowToDataPage(f, EncodeGlobalUsageMap(f, pages.count()), global);
  AddRowToDataPage(f, EncodeInlineUsageMap(f, 0, {}), global);

  BuildHeaderPage(now, options.password, pages.at(0));
  return std::move(pages.all());
}

// A name beside `path`, in the same directory so that the rename is one step
// of one file system, and unlikely to be anyone else's.
std::string TemporaryPath(Env* env, const std::string& path) {
  static std::atomic<uint32_t> counter{0};
  std::random_device rd;
  for (;;) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".creating-%08x%04x", unsigned(rd()), unsigned(++counter & 0xFFFF));
    std::string temporary = path + suffix;
    if (!env->FileExists(temporary)) return temporary;
  }
}

void RemoveQuietly(Env* env, const std::string& path) {
  try {
    if (env->FileExists(path)) env->RemoveFile(path);
  } catch (const Error&) {
  }
}

// A File that hands every call to one owned elsewhere.
class BorrowedFile final : public File {
 public:
  explicit BorrowedFile(File& file) : file_(file) {}
  uint64_t Size() override { return file_.Size(); }
  size_t Read(uint64_t offset, uint8_t* buf, size_t n) override { return file_.Read(offset, buf, n); }
  void Write(uint64_t offset, const uint8_t* buf, size_t n) override { file_.Write(offset, buf, n); }
  void Truncate(uint64_t size) override { file_.Truncate(size); }
  void Sync() override { file_.Sync(); }
  FileInfo Info() override { return file_.Info(); }

 private:
  File& file_;
};

// The file system as a database still without a name sees it: `path` is the
// unnamed file, its journal another unnamed file, and no other program can
// reach either, so every lock is granted.
class UnnamedFileEnv final : public EnvWrapper {
 public:
  UnnamedFileEnv(Env* target, std::string path, File& file)
      : EnvWrapper(target), path_(std::move(path)), journal_path_(JournalPath(path_)), file_(file) {}

  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions&) override {
    if (path == path_) return std::make_unique<BorrowedFile>(file_);
    if (path != journal_path_) Throw(ErrorKind::kInvalidArgument, "no file " + path + " while creating " + path_);
    if (mode == OpenMode::kCreateNew || mode == OpenMode::kCreate) {
      journal_ = target()->CreateUnnamedFile(path_);
      if (!journal_) Throw(ErrorKind::kIOError, "cannot create the journal of " + path_);
    }
    if (!journal_) Throw(ErrorKind::kFileNotFound, "no file " + path, Cause::kNotFound);
    return std::make_unique<BorrowedFile>(*journal_);
  }
  std::string RealPath(const std::string& path) override { return path; }
  bool FileExists(const std::string& path) override {
    return path == path_ || (path == journal_path_ && journal_ != nullptr);
  }
  void RemoveFile(const std::string& path) override {
    if (path == journal_path_) journal_.reset();
  }
  void SyncParentDir(const std::string&) override {}
  std::unique_ptr<FileLock> LockExclusive(const std::string&) override { return std::make_unique<FileLock>(); }
  std::unique_ptr<FileLock> LockReaders(const std::string&, bool) override { return std::make_unique<FileLock>(); }
  std::unique_ptr<FileLock> LockPending(const std::string&, bool) override { return std::make_unique<FileLock>(); }

 private:
  std::string path_, journal_path_;
  File& file_;
  std::unique_ptr<File> journal_;
};

void WritePages(File& file, const std::vector<std::vector<uint8_t>>& pages) {
  std::vector<uint8_t> all;
  for (const auto& p : pages) all.insert(all.end(), p.begin(), p.end());
  file.Write(0, all.data(), all.size());
  file.Sync();
}

// Makes the new file's name durable. The name is in place and the file
// complete by then: the file is made, whatever fails now.
void SyncName(Env* env, const std::string& path) {
  try {
    env->SyncParentDir(path);
  } catch (const Error& e) {
    Error late(e.kind(), path + " is written, but its name may not last a power cut: " + e.what(), e.cause());
    late.set_committed();
    throw late;
  }
}

OpenOptions FillOptions(const CreateOptions& options, Env* env) {
  OpenOptions open;
  open.password = options.password;
  open.writable = true;
  open.env = env;
  return open;
}

// Builds the file where no name leads to it, lets `fill` add to it, and only
// then gives it its name, refusing to replace a file that appeared there
// meanwhile. A crash at any moment leaves either no file at `path` or the
// complete one, and nothing else; a failure never touches `path`. Where the
// file system cannot make a file without a name, the file is built under a
// temporary one instead, which a crash may leave behind.
void WriteFile(const std::string& path, const CreateOptions& options, const std::vector<std::vector<uint8_t>>& pages,
               const std::function<void(Database&)>& fill) {
  Env* env = options.env ? options.env : Env::Default();
  if (env->FileExists(path)) Invalid("file already exists: " + path);
  if (std::unique_ptr<File> file = env->CreateUnnamedFile(path)) {
    WritePages(*file, pages);
    if (fill) {
      UnnamedFileEnv unnamed(env, path, *file);
      fill(*Database::Open(path, FillOptions(options, &unnamed)));
    }
    file->LinkAs(path);
    SyncName(env, path);
    return;
  }
  const std::string temporary = TemporaryPath(env, path);
  try {
    WritePages(*env->OpenFile(temporary, OpenMode::kCreate), pages);
    if (fill) {
      fill(*Database::Open(temporary, FillOptions(options, env)));
      // Its writer removes its journal as it ends, unless that fails: then
      // not to be left under a name nobody will look for.
      RemoveQuietly(env, JournalPath(temporary));
    }
    env->RenameNoReplace(temporary, path);
  } catch (...) {
    RemoveQuietly(env, temporary);
    RemoveQuietly(env, JournalPath(temporary));  // a failed fill may leave one
    throw;
  }
  SyncName(env, path);
}

}  // namespace

void CreateWithRows(const std::string& path, const CreateOptions& options, const std::vector<TableSpec>& tables,
                    const std::vector<std::vector<Row>>& rows) {
  WriteFile(path, options, BuildFile(options, tables, rows), {});
}

void CreateAndFill(const std::string& path, const CreateOptions& options, const std::vector<TableSpec>& tables,
                   const std::function<void(Database&)>& fill) {
  WriteFile(path, options, BuildFile(options, tables, {}), fill);
}

void Database::Create(const std::string& path, const CreateOptions& options, const std::vector<TableSpec>& tables) {
  CreateWithRows(path, options, tables, {});
}

}  // namespace jet
