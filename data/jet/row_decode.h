// Decoding a stored row into Values.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/coding.h"
#include "jet/database.h"
#include "jet/pager.h"
#include "jet/tabledef.h"

namespace jet {

// Decodes `row` (the stored bytes of one row of table `t`) into *out, one
// Value per column of t.columns. Long values are read through `pager`.
// Adds to *work the stored bytes it read (the row, its fields, its long
// values) and one per value, and throws kCorruption once that passes
// `work_limit`: a sound file stores each of them once and gives every value at
// least a bit, so a scan that does far more work than the file's size allows
// has met rows that share their data (a hostile file, which would otherwise
// take hours to scan).
void DecodeRow(Pager& pager, const TableDef& t, Slice row, Row* out, uint64_t* work, uint64_t work_limit);

// The long-value pages the memo and OLE fields of a stored row use, for the
// whole-file check.
void LongValuePages(Pager& pager, const TableDef& t, Slice row, std::vector<uint32_t>* pages);

// Reads a memo or OLE value from its 12-byte header and what follows it.
void ReadLongValue(Pager& pager, Slice field, std::string* out);

}  // namespace jet
