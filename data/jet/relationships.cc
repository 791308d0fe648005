/*
 * Turns the rows of MSysRelationships into Relationship records, and builds the byte strings by
 * which parent and child rows are matched. Reading gathers column pairs by relationship during one
 * scan, then sorts each group and splits it into the two parallel column lists. Keys from
 * ReferenceKey compare equal only if both sides pass the same parent columns, in the same order.
 */
#include "jet/relationships.h"

#include <algorithm>
#include <map>

#include "jet/database.h"
#include "jet/database_internal.h"
#include "jet/index_keys.h"
#include "jet/text.h"

namespace jet {
namespace {

constexpr int64_t kNoIntegrityEnforced = 0x2;

}  // namespace

std::vector<Relationship> ReadEnforcedRelationships(const std::shared_ptr<DatabaseState>& db) {
  std::shared_ptr<Table> table;
  try {
    table = OpenTableIn(db, "MSysRelationships");
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::kTableNotFound) return {};
    throw;
  }
  const char* names[] = {"szRelationship", "grbit", "icolumn", "szObject", "szColumn", "szReferencedObject",
                         "szReferencedColumn"};
  int pos[7];
  for (int i = 0; i < 7; ++i) {
    pos[i] = table->FindColumn(names[i]);
    if (pos[i] < 0) ThrowCorrupt(std::string("MSysRelationships lacks its column ") + names[i]);
  }
  struct Pair {
    int64_t order;
    std::string child, parent;
  };
  struct Found {
    Relationship r;
    std::vector<Pair> pairs;
  };
  // Keyed by lower-cased name, so rows whose names differ only in ASCII case join one
  // relationship, and the result comes out in that key's order.
  std::map<std::string, Found> by_name;
  Cursor cursor = table->Scan();
  Row row;
  while (cursor.Next(&row)) {
    auto at = [&](int i) -> const Value& { return row[size_t(pos[i])]; };
    if (at(0).null || at(3).null || at(5).null || at(4).null || at(6).null) continue;
    // A Null grbit counts as enforced.
    if (!at(1).null && (at(1).integer & kNoIntegrityEnforced)) continue;
    Found& f = by_name[AsciiLower(at(0).bytes)];
    f.r.name = at(0).bytes;
    f.r.child_table = at(3).bytes;
    f.r.parent_table = at(5).bytes;
    f.pairs.push_back({at(2).integer, at(4).bytes, at(6).bytes});
  }
  std::vector<Relationship> out;
  for (auto& [key, f] : by_name) {
    // The scan may meet pairs in any order: icolumn 1 then 0 becomes 0, 1. Equal numbers keep
    // their scan order.
    std::stable_sort(f.pairs.begin(), f.pairs.end(), [](const Pair& a, const Pair& b) { return a.order < b.order; });
    for (const Pair& p : f.pairs) {
      f.r.child_columns.push_back(p.child);
      f.r.parent_columns.push_back(p.parent);
    }
    out.push_back(std::move(f.r));
  }
  return out;
}

std::string ReferenceKey(Version version, const std::vector<const Column*>& parent_columns,
                         const std::vector<const Value*>& values) {
  std::string key;
  for (size_t i = 0; i < parent_columns.size(); ++i) {
    const Column& c = *parent_columns[i];
    const Value& v = *values[i];
    uint16_t order = c.sort_order == 0 ? kGeneralSortOrder : c.sort_order;
    if (CanEncodeIndexKey(version, c, v, order)) {
      AppendIndexKey(version, c, v, true, &key, order);
    } else {
      // Kept apart from every index key by its first byte (theirs are 0x7F or 0x00).
      std::string text = ValueToText(c, v);
      // The length keeps neighbouring values apart: "a", "bc" gives 1:a and 2:bc, while "ab", "c"
      // gives 2:ab and 1:c, each after its 0x01 byte.
      key.push_back('\x01');
      key += std::to_string(text.size());
      key.push_back(':');
      key += text;
    }
  }
  return key;
}

}  // namespace jet
