// A writer does not overwrite pages while another program is reading them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "jet/database.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

TEST(ReaderLock, CommitWaitsForAScanInAnotherProcess) {
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  jet::Database::Create(path, {}, {{"t", {{"a", jet::ColumnType::kText, 50}}, {}}});
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto t = db->OpenTable("t");
    db->Begin();
    for (int i = 0; i < 500; ++i) {
      jet::Row row(1);
      row[0] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = "row " + std::to_string(i)};
      t->Append(row);
    }
    db->Commit();
  }
  int to_parent[2];
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The reader: one row, a pause mid-scan, then the rest.
    close(to_parent[0]);
    int rows = 0;
    try {
      auto db = jet::Database::Open(path);
      auto t = db->OpenTable("t");
      jet::Cursor cursor = t->Scan();
      jet::Row row;
      if (cursor.Next(&row)) ++rows;
      (void)!write(to_parent[1], "R", 1);
      usleep(300 * 1000);
      while (cursor.Next(&row)) ++rows;
    } catch (...) {
      _exit(2);
    }
    (void)!write(to_parent[1], "D", 1);
    _exit(rows == 500 ? 0 : 1);
  }
  close(to_parent[1]);
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'R');
  {
    auto db = jet::Database::Open(path, testutil::Writable());
    auto t = db->OpenTable("t");
    jet::Row row(1);
    row[0] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = "late"};
    t->Append(row);  // commits: must wait until the reader is done
  }
  // The reader finished its scan before the commit could overwrite a page.
  fcntl(to_parent[0], F_SETFL, O_NONBLOCK);
  ASSERT_EQ(read(to_parent[0], &c, 1), 1) << "the commit did not wait for the reader";
  EXPECT_EQ(c, 'D');
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw a changing table";
  EXPECT_EQ(jet::Database::Open(path)->OpenTable("t")->row_count(), 501u);
}

}  // namespace
