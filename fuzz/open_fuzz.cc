// libFuzzer target: arbitrary bytes as a database file, read the way the
// program and the command-line tool read one.
//
// Each input is opened from an in-memory file without a password, with the
// password "password", with one made from the input's first bytes and with
// the one the header actually stores (so files with a password get past the
// check). The first open that succeeds is walked completely: info(), the
// table names, every table (plus the catalog itself) scanned to the end and
// every value turned into text.
//
// jet::Error is the expected answer to a damaged file and is swallowed. Any
// other exception escapes and libFuzzer reports it; so do crashes, sanitizer
// reports, leaks, hangs and oversized allocations. A few invariants of the
// public interface are checked on the way and abort when broken.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/database.h"
#include "jet/error.h"
#include "jet/header.h"
#include "jet/testing/mem_env.h"

namespace {

constexpr char kPath[] = "fuzz.mdb";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "open_fuzz: invariant broken: %s\n", what);
  std::abort();
}

// Keeps the optimiser from dropping work whose result is otherwise unused.
volatile size_t g_sink;

// Up to 20 printable characters taken from the start of the input.
std::string PasswordFromInput(const uint8_t* data, size_t size) {
  std::string pw;
  size_t n = size == 0 ? 0 : data[0] % 21;
  for (size_t i = 1; i <= n && i < size; ++i) pw += char(0x21 + data[i] % 94);
  return pw;
}

// The password stored in the header, or nothing when the header cannot be
// read (Open will then fail the same way whatever password is given).
std::string StoredPassword(const uint8_t* data, size_t size) {
  try {
    return jet::DecodeHeader(data, size).password;
  } catch (const jet::Error&) {
    return {};
  }
}

void ScanTable(jet::Database& db, const std::string& name) {
  std::shared_ptr<jet::Table> table = db.OpenTable(name);
  const std::vector<jet::Column>& columns = table->columns();
  size_t work = table->name().size() + table->row_count();
  for (const jet::Column& c : columns) {
    if (table->FindColumn(c.name) < 0) Fail("FindColumn misses a column of the table");
    work += std::string_view(jet::ColumnTypeName(c.type)).size();
  }
  // The same rows twice: copied out, and as views into the pages, which
  // must hold the same values.
  jet::Cursor cursor = table->Scan(), views = table->Scan();
  jet::Row row;
  jet::RowView view;
  while (cursor.Next(&row)) {
    if (row.size() != columns.size()) Fail("row size differs from the column count");
    for (size_t i = 0; i < row.size(); ++i) work += jet::ValueToText(columns[i], row[i]).size();
    work += cursor.page() + cursor.row_number();
    if (!views.Next(&view)) Fail("the views end before the rows");
    for (size_t i = 0; i < row.size(); ++i) {
      if (view[i].null != row[i].null || (!row[i].null && jet::ValueToText(columns[i], view[i]) !=
                                                              jet::ValueToText(columns[i], row[i])))
        Fail("a view differs from the value copied out");
    }
  }
  if (cursor.Next(&row)) Fail("Next returned a row after the end");
  g_sink = work;
}

void Walk(jet::Database& db) {
  const jet::DatabaseInfo& info = db.info();
  size_t work = info.page_size + info.page_count + info.code_page + info.sort_order + info.encoding_key +
                size_t(info.has_password) + size_t(info.version == jet::Version::kJet4);
  std::vector<std::string> names = db.TableNames();
  names.push_back("MSysObjects");  // the catalog, read without the row-count check
  for (const std::string& name : names) {
    try {
      ScanTable(db, name);
    } catch (const jet::Error& e) {
      // One damaged table must not hide the others.
      work += std::string_view(e.what()).size() + std::string_view(jet::ErrorKindName(e.kind())).size();
    }
  }
  g_sink = work;
}

// Opens the file; returns nullptr when the password is refused and throws
// jet::Error for any other failure.
std::unique_ptr<jet::Database> TryOpen(jet::MemEnv& env, const std::string& password) {
  jet::OpenOptions options;
  options.password = password;
  options.env = &env;
  try {
    return jet::Database::Open(kPath, options);
  } catch (const jet::Error& e) {
    if (e.kind() == jet::ErrorKind::kWrongPassword) return nullptr;
    throw;
  }
}

void Run(const uint8_t* data, size_t size) {
  jet::MemEnv env;
  env.WriteAll(kPath, std::string_view(reinterpret_cast<const char*>(data), size));

  const std::string stored = StoredPassword(data, size);
  const std::string candidates[] = {"", "password", PasswordFromInput(data, size), stored};
  for (const std::string& password : candidates) {
    std::unique_ptr<jet::Database> db;
    try {
      db = TryOpen(env, password);
    } catch (const jet::Error&) {
      return;  // not a readable database, whatever the password
    }
    if (!db) {
      if (password == stored) Fail("the stored password was refused");
      continue;
    }
    if (db->info().has_password != !stored.empty()) Fail("has_password disagrees with the header");
    if (!password.empty() && !stored.empty() && password != stored) Fail("a wrong password was accepted");
    Walk(*db);
    if (!db->info().has_password) {
      // A file without a password opens with any password, to the same tables.
      std::unique_ptr<jet::Database> again;
      try {
        again = TryOpen(env, "not the password");
      } catch (const jet::Error&) {
        Fail("a second open of the same file failed");
      }
      if (!again) Fail("a file without a password refused a password");
      if (again->TableNames() != db->TableNames()) Fail("a second open gives other tables");
    }
    return;
  }
  Fail("no password opened the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size);
  return 0;
}
