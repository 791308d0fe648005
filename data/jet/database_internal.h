// What a Database, its Tables and their Cursors share. Internal to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/index_tree.h"
#include "jet/pager.h"
#include "jet/relationships.h"
#include "jet/tabledef.h"
#include "jet/types.h"

namespace jet {

class Table;

struct CatalogEntry {
  std::string name;
  uint32_t id = 0;         // the first TDEF page for tables
  uint32_t parent_id = 0;
  int32_t type = 0;        // 1 = table
  int32_t flags = 0;       // 0x80000000 / 0x2: system object
  bool user_table() const { return type == 1 && (uint32_t(flags) & 0x80000002u) == 0; }
};

struct DatabaseState {
  std::unique_ptr<Pager> pager;
  DatabaseInfo info;
  std::vector<CatalogEntry> catalog;
  // Open tables, so every handle on one table sees the same definition.
  std::vector<std::weak_ptr<Table>> open_tables;
  IndexPageCache index_pages;  // of the open transaction
  // Read on the first append and kept until another writer's commit: the
  // engine never changes them.
  std::optional<std::vector<Relationship>> enforced_relationships;
  // The pager generation the catalog and the table definitions were read at.
  uint64_t generation = 0;
};

// What a Table holds (Table::Impl).
struct TableState {
  DatabaseState* db = nullptr;
  std::shared_ptr<DatabaseState> keep_db;  // so the table outlives no file it reads
  std::string name;
  TableDef def;
  uint64_t changes = 0;  // bumped by every append, so a scan can tell
  uint32_t last_page = 0;  // the data page the last append used
  std::string encoded_row;  // an append's encoding buffer, kept for the next
  // Access keeps the stored row count of user tables exact, but not always
  // that of its own system tables.
  bool exact_count = true;
};

// Database::OpenTable, for the engine's own use: system tables included.
std::shared_ptr<Table> OpenTableIn(const std::shared_ptr<DatabaseState>& db, std::string_view name);

// When the pager has read the file afresh (another writer committed), rereads
// the catalog and the open tables' definitions. Caller holds a ReadScope.
void RefreshState(DatabaseState& db);

// Rereads the open tables' definitions, forgetting what a transaction that
// ended changed in them.
void ReloadTables(DatabaseState& db);

// The catalog table's definition lives on page 2 of every database.
constexpr uint32_t kCatalogPage = 2;

// The catalog table itself, read from its page whatever the catalog's rows
// say (a check must not find it through them).
std::shared_ptr<Table> OpenCatalogTable(const std::shared_ptr<DatabaseState>& db);

// Commits a change made outside an explicit transaction, or leaves it to the
// transaction's Commit.
void AppendRow(TableState& table, Row& row);

// Index pages of a transaction: written into their pages before it commits,
// forgotten when it ends any other way.
inline void FlushIndexPages(DatabaseState& db) { FlushIndexPages(*db.pager, db.index_pages); }
inline void ForgetIndexPages(DatabaseState& db) { db.index_pages.Clear(); }

}  // namespace jet
