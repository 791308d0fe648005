// The system tables every new Jet 4 database carries, laid out as the Jet
// engine itself creates them: MSysObjects (the catalog), MSysACEs (access
// control entries), MSysQueries and MSysRelationships, with their columns,
// indexes, and the rows of a fresh file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/tabledef_encode.h"

namespace jet {

struct SystemIndex {
  std::vector<uint16_t> columns;  // column numbers
  uint8_t flags = kIndexAccess2000;
};

struct SystemTable {
  std::string name;
  std::vector<TdefColumn> columns;            // laid out, in number order
  std::vector<SystemIndex> indexes;           // physical indexes
  std::vector<TdefLogicalIndex> logical_indexes;  // in stored order
};

// MSysObjects, MSysACEs, MSysQueries, MSysRelationships, in that order; their
// definitions go to pages 2 to 5.
const std::vector<SystemTable>& SystemTables();

// Catalog (MSysObjects) object ids. A table's id is its definition page.
constexpr int32_t kRootContainerId = 0x0F000000;  // parent of the containers
constexpr int32_t kTablesContainerId = 0x0F000001;
constexpr int32_t kDatabasesContainerId = 0x0F000002;
constexpr int32_t kRelationshipsContainerId = 0x0F000003;
constexpr int32_t kDatabaseObjectId = 0x10000000;   // "MSysDb"

// Catalog object types and flags.
constexpr int16_t kObjectTable = 1;
constexpr int16_t kObjectDatabase = 2;
constexpr int16_t kObjectContainer = 3;
constexpr int32_t kSystemObjectFlag = int32_t(0x80000000u);

// Security ids of the default workgroup as Access 2000 stores them: the Admin
// user (owner of the database and of the objects it creates), the engine
// (owner of the system objects), and the Admins and Users groups.
extern const std::string kSidAdmin;
extern const std::string kSidEngine;
extern const std::string kSidAdmins;
extern const std::string kSidUsers;

// Access masks of MSysACEs.
constexpr int32_t kAcmFull = 0x000FFFFF;          // every right
constexpr int32_t kAcmTableOwner = 0x000FFEFF;    // what the Admin and Users get on a new table

struct AceRow {
  int32_t object_id;
  const std::string* sid;
  int32_t acm;
  bool inheritable;
};

// The access control entries of a fresh database (none yet for user tables).
std::vector<AceRow> InitialAces();

}  // namespace jet
