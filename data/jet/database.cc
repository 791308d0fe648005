#include "jet/database.h"

#include "jet/database_internal.h"
#include "jet/text.h"
#include "jet/usage_map.h"
#include "jet/row_decode.h"

namespace jet {

// ---------------------------------------------------------------- Cursor

struct Cursor::Impl {
  DatabaseState* db;
  Table::Impl* table;
  std::shared_ptr<Table> keep_table;  // a cursor may outlive the caller's handle
  RowScan scan;
  std::vector<uint32_t> pages;
  size_t next_page = 0;
  // Pages are read in runs of consecutive numbers into a buffer of our own.
  std::vector<uint8_t> run;
  uint32_t run_first = 0, run_count = 0;
  uint64_t rows = 0;
  uint64_t changes_at_start = 0;
  bool done = false;
  uint32_t current_page = 0;
  uint8_t current_row = 0;
  std::unique_ptr<Pager::ReadScope> reading;  // from Scan to the end

  static constexpr uint32_t kRunPages = 32;

  const uint8_t* PageData(size_t index);
  template <class R>
  bool Next(R* out);
  // The slow paths of Next, kept out of its loop.
  bool NextDataPage();  // false at the end of the table's pages
  bool Finish();        // the end: checks the row count, returns false
};

const uint8_t* Cursor::Impl::PageData(size_t index) {
  Pager& pager = *db->pager;
  uint32_t n = pages[index];
  if (n < run_first || n >= run_first + run_count) {
    uint32_t count = 1;
    while (count < kRunPages && index + count < pages.size() && pages[index + count] == n + count) ++count;
    run.resize(size_t(count) * pager.page_size());
    pager.ReadRun(n, count, run.data());
    run_first = n;
    run_count = count;
  }
  return run.data() + size_t(n - run_first) * pager.page_size();
}

template <class R>
bool Cursor::Impl::Next(R* out) {
  for (;;) {
    if (NextRow(scan, out)) {
      current_row = uint8_t(scan.slot - 1);
      ++rows;
      return true;
    }
    if (!NextDataPage()) return Finish();
  }
}

bool Cursor::Impl::NextDataPage() {
  while (!done && next_page < pages.size()) {
    current_page = pages[next_page];
    const uint8_t* page = PageData(next_page++);
    // The owned-pages map also lists the table's index and long-value pages.
    if (page[0] != kPageData || Load32(page + 4) != table->def.page) continue;
    scan.StartPage(page);
    return true;
  }
  return false;
}

bool Cursor::Impl::Finish() {
  scan.slot = scan.slots = 0;
  if (done) return false;
  done = true;
  scan.page = nullptr;
  reading.reset();
  run.clear();
  run.shrink_to_fit();
  scan.moved_page.reset();
  if (table->exact_count && table->changes == changes_at_start && rows != table->def.row_count) {
    ThrowCorrupt("table " + table->name + " holds " + std::to_string(rows) + " rows but its definition says " +
                 std::to_string(table->def.row_count));
  }
  return false;
}

Cursor::Cursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;
bool Cursor::Next(Row* row) { return impl_->Next(row); }
bool Cursor::Next(RowView* row) { return impl_->Next(row); }
uint32_t Cursor::page() const { return impl_->current_page; }
uint8_t Cursor::row_number() const { return impl_->current_row; }

// ---------------------------------------------------------------- Table

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::~Table() = default;
const std::string& Table::name() const { return impl_->name; }
const std::vector<Column>& Table::columns() const { return impl_->def.columns; }
uint32_t Table::row_count() const { return impl_->def.row_count; }
bool Table::row_count_checked() const { return impl_->exact_count; }

int Table::FindColumn(std::string_view name) const {
  const auto& cols = impl_->def.columns;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (NamesEqual(cols[i].name, name)) return int(i);
  }
  return -1;
}

Cursor Table::Scan() { return Scan(std::vector<bool>(impl_->def.columns.size(), true)); }

Cursor Table::Scan(const std::vector<bool>& wanted) {
  auto c = std::make_unique<Cursor::Impl>();
  c->keep_table = weak_from_this().lock();
  c->reading = std::make_unique<Pager::ReadScope>(*impl_->db->pager);
  RefreshState(*impl_->db);
  c->db = impl_->db;
  c->table = impl_.get();
  c->scan.pager = impl_->db->pager.get();
  c->scan.layout = MakeRowLayout(impl_->db->pager->format(), impl_->def, wanted);
  c->pages = ReadUsageMap(*impl_->db->pager, impl_->def.owned_pages);
  c->changes_at_start = impl_->changes;
  Pager& pager = *impl_->db->pager;
  // Rows, fields and long values each at most the file; values at most eight
  // per stored byte (the null mask has a bit for each).
  c->scan.work_limit = 16 * uint64_t(pager.page_count()) * pager.page_size() + (uint64_t(1) << 21);
  return Cursor(std::move(c));
}

void Table::Append(Row& row) { AppendRow(*impl_, row); }

// ---------------------------------------------------------------- Database

namespace {

// `keep` holds the database open for as long as the table lives; a table
// used only while the database is in hand needs none.
std::shared_ptr<Table> MakeTable(DatabaseState& db, std::shared_ptr<DatabaseState> keep, const std::string& name,
                                 uint32_t page, bool user) {
  auto impl = std::make_unique<Table::Impl>();
  impl->db = &db;
  impl->keep_db = std::move(keep);
  impl->name = name;
  impl->exact_count = user;
  impl->def = ReadTableDef(*db.pager, page);
  return std::make_shared<Table>(std::move(impl));
}

std::vector<CatalogEntry> ReadCatalog(DatabaseState& db) {
  auto catalog = MakeTable(db, nullptr, "MSysObjects", kCatalogPage, false);
  int id = catalog->FindColumn("Id"), parent = catalog->FindColumn("ParentId"),
      name = catalog->FindColumn("Name"), type = catalog->FindColumn("Type"), flags = catalog->FindColumn("Flags");
  if (id < 0 || parent < 0 || name < 0 || type < 0 || flags < 0)
    ThrowCorrupt("the catalog table lacks its columns");
  std::vector<CatalogEntry> entries;
  // Only what names the objects: the rest (their properties among them, on
  // long-value pages) is no part of finding a table.
  std::vector<bool> wanted(catalog->columns().size(), false);
  for (int c : {id, parent, name, type, flags}) wanted[size_t(c)] = true;
  Cursor cursor = catalog->Scan(wanted);
  Row row;
  while (cursor.Next(&row)) {
    CatalogEntry e;
    e.id = uint32_t(row[size_t(id)].integer) & 0x00FFFFFF;
    e.parent_id = uint32_t(row[size_t(parent)].integer);
    e.name = row[size_t(name)].bytes;
    e.type = int32_t(row[size_t(type)].integer);
    e.flags = int32_t(row[size_t(flags)].integer);
    if (row[size_t(name)].null || row[size_t(type)].null) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

// Keeps each handle but its append hint.
void ReloadTables(DatabaseState& db) {
  ForgetIndexPages(db);
  for (auto& weak : db.open_tables) {
    if (auto t = weak.lock()) {
      t->impl().def = ReadTableDef(*db.pager, t->impl().def.page);
      t->impl().last_page = 0;
      ++t->impl().changes;
    }
  }
}

namespace {

// Rereads all that was derived from pages, as of the pager's generation.
void Reread(DatabaseState& db) {
  const uint64_t seen = db.generation;
  // Set first: the catalog's own scan comes back to RefreshState.
  db.generation = db.pager->generation();
  try {
    db.info.page_count = db.pager->page_count();
    db.catalog = ReadCatalog(db);
    db.enforced_relationships.reset();  // another program may have changed them too
    ReloadTables(db);
  } catch (...) {
    db.generation = seen;
    throw;
  }
}

}  // namespace

void RefreshState(DatabaseState& db) {
  // Inside a transaction the definitions hold its changes, not yet on their
  // pages; the transaction reread them when it began.
  if (db.generation != db.pager->generation() && !db.pager->in_transaction()) Reread(db);
}

Database::Database(std::shared_ptr<DatabaseState> state) : state_(std::move(state)) {}
Database::~Database() = default;

std::unique_ptr<Database> Database::Open(const std::string& path, const OpenOptions& options) {
  auto state = std::make_shared<DatabaseState>();
  state->pager = std::make_unique<Pager>(options.env, path, options.writable, options.never_write);
  Pager::ReadScope reading(*state->pager);
  const Header& h = state->pager->header();
  if (!h.password.empty() && h.password != options.password)
    Throw(ErrorKind::kWrongPassword, "the database password does not match");
  DatabaseInfo& info = state->info;
  info.version = h.version;
  info.page_size = state->pager->page_size();
  info.page_count = state->pager->page_count();
  info.code_page = h.code_page;
  info.sort_order = h.sort_order;
  info.creation_date = h.creation_date;
  info.encoding_key = h.encoding_key;
  info.has_password = !h.password.empty();
  state->catalog = ReadCatalog(*state);
  state->generation = state->pager->generation();
  // Jet 3 keeps text in the file's code page; we read Windows-1252 (Western
  // European) only, and would rather refuse another than show garbled text.
  if (h.version == Version::kJet3 && h.code_page != 1252)
    Throw(ErrorKind::kNotSupported, "unsupported format: Access 97 file in code page " + std::to_string(h.code_page));
  return std::unique_ptr<Database>(new Database(std::move(state)));
}

const DatabaseInfo& Database::info() const {
  // The password may have changed since the open, by a commit of this handle.
  state_->info.has_password = !state_->pager->header().password.empty();
  return state_->info;
}
const std::string& Database::warning() const { return state_->pager->warning(); }

std::vector<std::string> Database::TableNames() const {
  std::vector<std::string> names;
  for (const CatalogEntry& e : state_->catalog) {
    if (e.user_table()) names.push_back(e.name);
  }
  return names;
}

std::shared_ptr<Table> Database::OpenTable(std::string_view name) { return OpenTableIn(state_, name); }

std::shared_ptr<Table> OpenTableIn(const std::shared_ptr<DatabaseState>& db, std::string_view wanted) {
  const std::string name(wanted);  // it may point into the catalog, which a refresh replaces
  Pager::ReadScope reading(*db->pager);
  RefreshState(*db);
  for (auto& weak : db->open_tables) {
    if (auto t = weak.lock(); t && NamesEqual(t->name(), name)) return t;
  }
  for (const CatalogEntry& e : db->catalog) {
    if (e.type == 1 && NamesEqual(e.name, name)) {
      auto t = MakeTable(*db, db, e.name, e.id, e.user_table());
      std::erase_if(db->open_tables, [](const std::weak_ptr<Table>& w) { return w.expired(); });
      db->open_tables.push_back(t);
      return t;
    }
  }
  Throw(ErrorKind::kTableNotFound, "no table named " + std::string(name));
}

std::shared_ptr<Table> OpenCatalogTable(const std::shared_ptr<DatabaseState>& db) {
  Pager::ReadScope reading(*db->pager);
  RefreshState(*db);
  return MakeTable(*db, db, "MSysObjects", kCatalogPage, false);
}

void Database::Begin() {
  state_->pager->Begin();
  // Another writer may have committed since the tables were read.
  try {
    ForgetTransaction();
  } catch (...) {
    state_->pager->Rollback();
    throw;
  }
}
void Database::Commit() {
  try {
    FlushIndexPages(*state_);
    state_->pager->Commit();
  } catch (...) {
    if (state_->pager->in_transaction()) state_->pager->Rollback();
    // What failed is what the caller must hear, with whether it committed;
    // the next Begin rereads the tables if this cannot.
    try {
      ForgetTransaction();
    } catch (...) {
    }
    throw;
  }
}
void Database::Rollback() {
  state_->pager->Rollback();
  ForgetTransaction();
}
void Database::ForgetTransaction() {
  // Definitions changed in memory by the transaction are stale now, and so
  // is all that another writer changed before Begin.
  if (state_->generation != state_->pager->generation()) {
    Reread(*state_);
  } else {
    ReloadTables(*state_);
  }
}
bool Database::in_transaction() const { return state_->pager->in_transaction(); }
void Database::Close() { state_->pager->Close(); }

}  // namespace jet
