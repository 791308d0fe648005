// Relationships between tables (MSysRelationships) whose referential integrity
// Access enforces: a row of the child table whose foreign key is not Null must
// match a row of the parent table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jet/types.h"

namespace jet {

struct DatabaseState;

struct Relationship {
  std::string name;
  std::string child_table, parent_table;
  // Column by column, in the relationship's order: child_columns[i] refers to
  // parent_columns[i].
  std::vector<std::string> child_columns, parent_columns;
};

// The enforced relationships of the file, read from MSysRelationships (one row
// per column pair; grbit 0x2 means integrity is not enforced). A file without
// that table has none.
std::vector<Relationship> ReadEnforcedRelationships(const std::shared_ptr<DatabaseState>& db);

// What a parent row and a foreign key must share to match: the values encoded
// as ascending keys of the parent's columns, so they compare as Access compares
// them through the parent's index (text ignoring case). A value the index
// encoding cannot take compares by its text exactly.
std::string ReferenceKey(Version version, const std::vector<const Column*>& parent_columns,
                         const std::vector<const Value*>& values);

}  // namespace jet
