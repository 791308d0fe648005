// Writes small, sound Jet 4 databases made by our own writer into a directory,
// as fuzzing seeds that reach deep into the reader even without the corpus of
// real files: every column type, inline and long memo values, an index and a
// database password.
//
//   gen_seeds OUTPUT_DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "jet/create.h"
#include "jet/database.h"
#include "jet/error.h"
#include "jet/testing/mem_env.h"

namespace {

using jet::ColumnType;


jet::TableSpec Words() {
  return {"words", {{"Key", ColumnType::kText, 40}, {"Link", ColumnType::kText, 100}}, {{"Key", {"Key"}, false, false}}};
}

jet::TableSpec Mixed() {
  return {"mixed",
          {{"ID", ColumnType::kLong, 0, true},
           {"Flag", ColumnType::kBoolean},
           {"Small", ColumnType::kByte},
           {"Count", ColumnType::kInteger},
           {"Price", ColumnType::kCurrency},
           {"Ratio", ColumnType::kSingle},
           {"Weight", ColumnType::kDouble},
           {"Seen", ColumnType::kDateTime},
           {"Note", ColumnType::kMemo},
           {"Blob", ColumnType::kOle},
           {"Guid", ColumnType::kGuid},
           {"Raw", ColumnType::kBinary, 8},
           {"Title", ColumnType::kText, 20}},
          {{"PrimaryKey", {"ID"}, true, true}}};
}

std::vector<jet::Row> WordRows() {
  std::vector<jet::Row> rows;
  for (int i = 0; i < 6; ++i) rows.push_back({jet::BytesValue("w" + std::to_string(i)), jet::BytesValue(i % 2 ? "a" : "\xC3\xA9t\xC3\xA9")});
  return rows;
}

std::vector<jet::Row> MixedRows() {
  std::vector<jet::Row> rows;
  for (int i = 0; i < 3; ++i) {
    jet::Row r(13);  // ID Null: numbered by the writer; row 2 keeps a few Nulls
    r[1] = jet::IntValue(i % 2);
    r[2] = jet::IntValue(200 + i);
    r[3] = jet::IntValue(-7 * i);
    r[4] = jet::IntValue(12345 * (i + 1));
    r[5] = jet::RealValue(0.25 * i);
    r[6] = jet::RealValue(-1.5 * (i + 1));
    r[7] = jet::RealValue(36526.75 + i);
    // Inline, on a long-value page of its own, and spread over a chain of pages.
    r[8] = jet::BytesValue(i == 0 ? "short" : std::string(i == 1 ? 300 : 6000, char('a' + i)));
    if (i != 2) {
      r[9] = jet::BytesValue(std::string(size_t(i + 1) * 50, '\x05'));
      r[10] = jet::BytesValue(std::string(16, char(0x30 + i)));
      r[11] = jet::BytesValue(std::string("\x01\xFF", 2));
      r[12] = jet::BytesValue("t" + std::to_string(i));
    }
    rows.push_back(r);
  }
  return rows;
}

bool Make(const std::string& dir, const std::string& name, const std::string& password,
          const std::vector<jet::TableSpec>& tables, const std::vector<std::vector<jet::Row>>& rows) {
  try {
    jet::MemEnv env;
    jet::CreateOptions options;
    options.password = password;
    options.env = &env;
    jet::CreateWithRows(name, options, tables, rows);
    std::string bytes = env.ReadAll(name);
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
  } catch (const jet::Error& e) {
    std::fprintf(stderr, "gen_seeds: %s: %s\n", name.c_str(), e.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_seeds OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = true;
  ok &= Make(dir, "gen-empty.mdb", "", {}, {});
  ok &= Make(dir, "gen-words.mdb", "", {Words()}, {WordRows()});
  ok &= Make(dir, "gen-mixed.mdb", "", {Words(), Mixed()}, {WordRows(), MixedRows()});
  ok &= Make(dir, "gen-password.mdb", "password", {Words()}, {WordRows()});
  return ok ? 0 : 1;
}
