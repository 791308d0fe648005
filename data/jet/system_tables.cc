/*
 * Builds the descriptions of four system tables and the first access rows as plain data for other
 * code to write out. Col makes a bare column, Make numbers and places a table's columns through
 * LayOutColumns and then sets their flags, and SystemTables keeps the finished list for the life
 * of the program. InitialAces names tables by their definition page, so its ids 2 to 5 hold only
 * while the table order stays as it is.
 */
#include "jet/system_tables.h"

namespace jet {
namespace {

// Column flags the engine gives system columns: fixed or variable, updatable,
// and 0x10 (system); the security-id columns also carry 0x20.
constexpr uint8_t kSysFixed = 0x13;
constexpr uint8_t kSysVariable = 0x12;
constexpr uint8_t kSysSid = 0x32;

// Fills in name, type and length only; number, offsets and flags stay at their defaults until Make
// has the whole list. The length counts bytes and matters for text and binary, since LayOutColumns
// replaces it for the other types.
TdefColumn Col(const char* name, ColumnType type, uint16_t length = 0) {
  TdefColumn c;
  c.column.name = name;
  c.column.type = type;
  c.column.length = length;
  return c;
}

SystemTable Make(const char* name, std::vector<TdefColumn> columns, std::vector<SystemIndex> indexes,
                 std::vector<TdefLogicalIndex> logical) {
  std::vector<Column> cols;
  // LayOutColumns works on plain Column values, so they are copied out, laid out and put back by
  // position. Flags are chosen afterwards because they depend on the fixed bit it sets. In
  // MSysACEs, SID gets 0x32, ObjectId 0x13, and FInheritable 0x13 too, as a boolean counts as
  // fixed.
  for (const TdefColumn& c : columns) cols.push_back(c.column);
  LayOutColumns(&cols);
  for (size_t i = 0; i < cols.size(); ++i) {
    columns[i].column = cols[i];
    bool sid = cols[i].type == ColumnType::kBinary && (cols[i].name == "Owner" || cols[i].name == "SID");
    columns[i].column.flags = sid ? kSysSid : cols[i].fixed ? kSysFixed : kSysVariable;
  }
  return SystemTable{name, std::move(columns), std::move(indexes), std::move(logical)};
}

constexpr uint16_t kName = 510;  // 255 characters

}  // namespace

// The explicit length makes each id exactly two bytes. AceRow holds pointers to these strings, so
// they must stay at namespace scope.
const std::string kSidAdmin("\xA6\x33", 2);
const std::string kSidEngine("\xA7\x31", 2);
const std::string kSidAdmins("\xA7\x36", 2);
const std::string kSidUsers("\xA7\x33", 2);

const std::vector<SystemTable>& SystemTables() {
  // Index columns are given by position, which equals the number LayOutColumns assigns: {1, 2} in
  // MSysObjects means ParentId and Name. Inserting or moving a column therefore means renumbering
  // the index lists. Logical indexes name their physical one by position as well, so "szObject"
  // with 1 uses the index on column 4.
  static const std::vector<SystemTable> tables = {
      Make("MSysObjects",
           {Col("Id", ColumnType::kLong), Col("ParentId", ColumnType::kLong), Col("Name", ColumnType::kText, kName),
            Col("Type", ColumnType::kInteger), Col("DateCreate", ColumnType::kDateTime),
            Col("DateUpdate", ColumnType::kDateTime), Col("Owner", ColumnType::kBinary, kName),
            Col("Flags", ColumnType::kLong), Col("Database", ColumnType::kMemo), Col("Connect", ColumnType::kMemo),
            Col("ForeignName", ColumnType::kText, kName), Col("RmtInfoShort", ColumnType::kBinary, kName),
            Col("RmtInfoLong", ColumnType::kOle), Col("Lv", ColumnType::kOle), Col("LvProp", ColumnType::kOle),
            Col("LvModule", ColumnType::kOle), Col("LvExtra", ColumnType::kOle)},
           {{{1, 2}, kIndexAccess2000 | kIndexUnique}, {{0}, kIndexAccess2000 | kIndexUnique}},
           {{"Id", 1, 1, true}, {"ParentIdName", 0, 0, false}}),
      Make("MSysACEs",
           {Col("ObjectId", ColumnType::kLong), Col("SID", ColumnType::kBinary, kName), Col("ACM", ColumnType::kLong),
            Col("FInheritable", ColumnType::kBoolean)},
           {{{0}, kIndexAccess2000 | kIndexRequired}}, {{"ObjectId", 0, 0, false}}),
      Make("MSysQueries",
           {Col("ObjectId", ColumnType::kLong), Col("Attribute", ColumnType::kByte),
            Col("Order", ColumnType::kBinary, kName), Col("Name1", ColumnType::kText, kName),
            Col("Name2", ColumnType::kText, kName), Col("Expression", ColumnType::kMemo),
            Col("Flag", ColumnType::kInteger), Col("LvExtra", ColumnType::kLong)},
           {{{0, 1, 2}, kIndexAccess2000 | kIndexUnique}}, {{"ObjectIdAttribute", 0, 0, true}}),
      Make("MSysRelationships",
           {Col("szRelationship", ColumnType::kText, kName), Col("grbit", ColumnType::kLong),
            Col("ccolumn", ColumnType::kLong), Col("icolumn", ColumnType::kLong),
            Col("szObject", ColumnType::kText, kName), Col("szColumn", ColumnType::kText, kName),
            Col("szReferencedObject", ColumnType::kText, kName), Col("szReferencedColumn", ColumnType::kText, kName)},
           {{{0}, kIndexAccess2000 | kIndexIgnoreNulls},
            {{4}, kIndexAccess2000 | kIndexIgnoreNulls},
            {{6}, kIndexAccess2000 | kIndexIgnoreNulls}},
           {{"szObject", 1, 1, false}, {"szReferencedObject", 2, 2, false}, {"szRelationship", 0, 0, false}}),
  };
  return tables;
}

// Object 3, MSysACEs, has an entry for Admin but none for Users. The inheritable entries are those
// of Admins and Users on the Tables and Relationships containers.
std::vector<AceRow> InitialAces() {
  // The entries the Jet engine writes into a database it creates.
  return {
      {2, &kSidAdmin, 0x00060000, false},
      {3, &kSidAdmin, 0x00060000, false},
      {4, &kSidAdmin, 0x00060000, false},
      {5, &kSidAdmin, 0x000E0000, false},
      {kTablesContainerId, &kSidAdmins, 0x000F01FE, true},
      {kTablesContainerId, &kSidAdmin, 0x00060001, false},
      {kRelationshipsContainerId, &kSidAdmins, 0x000F01FE, true},
      {kRelationshipsContainerId, &kSidAdmin, 0x00060001, false},
      {kDatabasesContainerId, &kSidAdmin, 0x00060000, false},
      {kDatabaseObjectId, &kSidAdmin, 0x0006000E, false},
      {kDatabaseObjectId, &kSidUsers, 0x0000000E, false},
      {4, &kSidUsers, 0x00000014, false},
      {5, &kSidUsers, 0x00000014, false},
      {2, &kSidUsers, 0x00000014, false},
      {kTablesContainerId, &kSidUsers, kAcmTableOwner, true},
      {kRelationshipsContainerId, &kSidUsers, kAcmFull, true},
  };
}

}  // namespace jet
