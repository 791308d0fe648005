// A whole-file consistency check: what `verdalune-dict check` runs and what
// every test that writes runs afterwards.
#pragma once

#include <string>
#include <vector>

#include "jet/types.h"

namespace jet {

class Database;

// Walks the file and returns every problem found (empty: sound): page types
// of every page in use, the global page map against the pages in use, every
// table's usage maps, stored row counts against scanned rows, index trees
// (separators against their children, key order, leaf depth, the prev/next
// chain of each level) and their entries against rows, and the rows of
// enforced relationships against their parents. Never throws for what the
// file holds; a file that cannot be opened gives one problem.
//
// `notes`, when given, gets what was checked less than fully and why (an
// index whose keys cannot be encoded: only its row pointers are compared).
std::vector<std::string> CheckDatabase(const std::string& path, const OpenOptions& options,
                                       std::vector<std::string>* notes = nullptr);

// The same on a database already open, for a caller that tells a file it
// cannot open from one with problems. Throws jet::Error when the file cannot
// be read at all (another program writing it past the wait).
std::vector<std::string> CheckDatabase(Database& db, std::vector<std::string>* notes = nullptr);

}  // namespace jet
