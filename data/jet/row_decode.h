// Decoding a stored row into Values.
#pragma once

#include <cstdint>

#include "jet/coding.h"
#include "jet/database.h"
#include "jet/pager.h"
#include "jet/tabledef.h"

namespace jet {

// Decodes `row` (the stored bytes of one row of table `t`) into *out, one
// Value per column of t.columns. Long values are read through `pager`.
void DecodeRow(Pager& pager, const TableDef& t, Slice row, Row* out);

// Reads a memo or OLE value from its 12-byte header and what follows it.
void ReadLongValue(Pager& pager, Slice field, std::string* out);

}  // namespace jet
