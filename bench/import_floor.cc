// import_floor: the least an update import can do on our engine, the floor
// import_bench holds the program's import against. The local Links are read
// once into the same set of keyed Link hashes the import uses (LinkIndex), the
// update rows are streamed, and every row whose Link is new (or Null) is
// appended, marked "astro", in one transaction as it comes. Nothing is
// checked, nothing kept.
//
//   import_floor LOCAL UPDATE
//
// Prints the seconds it took, from opening the files to the commit, the rows
// it appended and the peak resident memory of the process.
#include <cstdio>

#include "bench_util.h"
#include "jet/database.h"
#include "link_index.h"
#include "modDB.h"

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
    verdalune::LinkIndex links(size_t(local->row_count()) + update->row_count());
    jet::Row row;
    {
      jet::Cursor cursor = local->Scan({false, true, false});
      while (cursor.Next(&row)) {
        if (!row[1].null) links.Add(row[1].bytes);
      }
    }
    jet::Row out(3);
    out[2] = jet::BytesValue("astro");
    size_t appended = 0;
    jet::Cursor cursor = update->Scan({true, true, false});
    while (cursor.Next(&row)) {
      verdalune::LinkIndex::Place place;
      if (!row[1].null) {
        place = links.Find(row[1].bytes);
        if (place.found) continue;
        links.Insert(place);
      }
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
