// import_floor: the least an update import can do on our engine, the floor
// import_bench holds the program's import against. The local Links are read
// once into one buffer with a flat open-addressing table, the update rows are
// streamed, and every row whose Link is new (or Null) is appended, marked
// "astro", in one transaction as it comes. Nothing is checked, nothing kept.
//
//   import_floor LOCAL UPDATE
//
// Prints the seconds it took, from opening the files to the commit, the rows
// it appended and the peak resident memory of the process.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "jet/database.h"
#include "modDB.h"

namespace {

// Links end to end in one buffer; slots hold a Link's end in it (0: empty).
class FlatSet {
 public:
  explicit FlatSet(size_t expected) {
    size_t n = 16;
    while (n < 2 * expected) n *= 2;
    slots_.assign(n, 0);
    ends_.push_back(0);
  }

  // Adds `link`; false when it was there already.
  bool Insert(std::string_view link) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(link) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) {
        bytes_.append(link);
        ends_.push_back(bytes_.size());
        slots_[i] = uint32_t(ends_.size() - 1);
        return true;
      }
      if (std::string_view(bytes_).substr(ends_[slot - 1], ends_[slot] - ends_[slot - 1]) == link) return false;
    }
  }

 private:
  std::vector<uint32_t> slots_;  // an index into ends_
  std::string bytes_;
  std::vector<size_t> ends_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LOCAL UPDATE\n", argv[0]);
    return 2;
  }
  try {
    const double start = bench::Now();
    auto local_db = jet::Database::Open(argv[1], {.password = modDB::DatabasePassword(), .writable = true});
    auto update_db = jet::Database::Open(argv[2], {.password = modDB::DatabasePassword(), .never_write = true});
    auto local = local_db->OpenTable("aromatherapy");
    auto update = update_db->OpenTable("aromatherapy");
    local_db->Begin();
    FlatSet links(size_t(local->row_count()) + update->row_count());
    jet::Row row;
    {
      jet::Cursor cursor = local->Scan({false, true, false});
      while (cursor.Next(&row)) {
        if (!row[1].null) links.Insert(row[1].bytes);
      }
    }
    jet::Row out(3);
    out[2] = jet::Value{.null = false, .bytes = "astro"};
    size_t appended = 0;
    jet::Cursor cursor = update->Scan({true, true, false});
    while (cursor.Next(&row)) {
      if (!row[1].null && !links.Insert(row[1].bytes)) continue;
      out[0] = row[0];
      out[1] = row[1];
      local->Append(out);
      ++appended;
    }
    local_db->Commit();
    const double seconds = bench::Now() - start;
    std::printf("%.6f %zu %.1f\n", seconds, appended, bench::PeakRssMb());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import_floor: %s\n", e.what());
    return 1;
  }
}
