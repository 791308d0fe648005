// Creating a database with initial rows, for tools that build a file in one
// go (the dictionary builder) without going through Table::Append.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jet/types.h"

namespace jet {

class Database;

// Like Database::Create, and fills each table with rows[i] (one Row per
// record, one Value per column in TableSpec order; rows may be shorter than
// tables). Null autonumber values are numbered 1, 2, ...; given ones are kept.
// Throws kInvalidArgument for a value that does not fit its column, a Null in
// a primary key, or a duplicate key in a unique index.
void CreateWithRows(const std::string& path, const CreateOptions& options, const std::vector<TableSpec>& tables,
                    const std::vector<std::vector<Row>>& rows);

// Like Database::Create, and runs `fill` on the new file, open for writing,
// before it appears under `path`: a crash or a throw from `fill` leaves no
// file there, and the file never appears half filled. Once the file has its
// name it is made: a failure after that (syncing its folder) throws an Error
// that says committed().
void CreateAndFill(const std::string& path, const CreateOptions& options, const std::vector<TableSpec>& tables,
                   const std::function<void(Database&)>& fill);

}  // namespace jet
