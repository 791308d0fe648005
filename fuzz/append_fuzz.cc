// libFuzzer target: arbitrary bytes as a database file that we write to, the
// way `verdalune-dict append` and the update import do.
//
// The input is opened writable from an in-memory file (with the password its
// header stores), one row is appended to every user table in one
// transaction, and the result is committed. Whatever the file holds, the
// engine must answer with jet::Error or succeed; after a successful commit a
// file that scanned before must still scan, and one that passed the
// whole-file check must still pass it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/header.h"
#include "jet/testing/mem_env.h"

namespace {

constexpr char kPath[] = "fuzz.mdb";

std::string StoredPassword(const uint8_t* data, size_t size) {
  try {
    return jet::DecodeHeader(data, size).password;
  } catch (const jet::Error&) {
    return {};
  }
}

// A row of short values of each column's type; autonumbers are filled in.
jet::Row SampleRow(const jet::Table& table, const uint8_t* data, size_t size) {
  jet::Row row(table.columns().size());
  for (size_t i = 0; i < row.size(); ++i) {
    const jet::Column& c = table.columns()[i];
    jet::Value& v = row[i];
    uint8_t b = size > i ? data[i] : 0;
    if (b % 5 == 0) continue;  // Null
    v.null = false;
    switch (c.type) {
      case jet::ColumnType::kText:
      case jet::ColumnType::kMemo: v.bytes = std::string(1 + b % 7, char('a' + b % 26)); break;
      case jet::ColumnType::kBinary:
      case jet::ColumnType::kOle: v.bytes = std::string(b % 9, char(b)); break;
      case jet::ColumnType::kGuid: v.bytes = std::string(16, char(b)); break;
      case jet::ColumnType::kNumeric: v.bytes = std::to_string(b); break;
      case jet::ColumnType::kSingle:
      case jet::ColumnType::kDouble:
      case jet::ColumnType::kDateTime: v.real = b; break;
      default: v.integer = b % 2; break;
    }
  }
  return row;
}

void Scan(jet::Database& db) {
  for (const std::string& name : db.TableNames()) {
    jet::Cursor cursor = db.OpenTable(name)->Scan();
    for (jet::Row row; cursor.Next(&row);) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jet::MemEnv env;
  env.WriteAll(kPath, std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string password = StoredPassword(data, size);
  bool sound_before = false, readable_before = false;
  try {
    sound_before = jet::CheckDatabase(kPath, {.password = password, .env = &env}).empty();
    try {
      auto db = jet::Database::Open(kPath, {.password = password, .env = &env});
      Scan(*db);
      readable_before = true;
    } catch (const jet::Error&) {
    }
    auto db = jet::Database::Open(kPath, {.password = password, .writable = true, .env = &env});
    db->Begin();
    for (const std::string& name : db->TableNames()) {
      auto table = db->OpenTable(name);
      jet::Row row = SampleRow(*table, data, size);
      try {
        table->Append(row);
      } catch (const jet::Error& e) {
        // A refused row leaves the transaction usable; anything else ends it.
        if (!db->in_transaction()) throw;
      }
    }
    db->Commit();
  } catch (const jet::Error&) {
    return 0;
  }
  // What was committed must read back, if the file read before.
  if (!readable_before) return 0;
  try {
    auto db = jet::Database::Open(kPath, {.password = password, .env = &env});
    Scan(*db);
  } catch (const jet::Error& e) {
    std::fprintf(stderr, "append_fuzz: committed file no longer reads: %s\n", e.what());
    std::abort();
  }
  if (sound_before) {
    auto problems = jet::CheckDatabase(kPath, {.password = password, .env = &env});
    if (!problems.empty()) {
      std::fprintf(stderr, "append_fuzz: a sound file failed its check after an append: %s\n", problems[0].c_str());
      std::abort();
    }
  }
  return 0;
}
