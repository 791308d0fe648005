// Writes the engine refuses before it touches the file, and a commit it does
// not report as done: a file with more than one name, a change that would
// grow a file past its version's size, a text longer than its column counts
// it, and a file that lost its name while it was written.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/testing/fault_env.h"
#include "jet/testing/file_size_limit.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// A small file: a table of a key and a memo.
void MakeFile(const std::string& path) {
  jet::Database::Create(path, {},
                        {{"t", {{"Key", jet::ColumnType::kText, 255}, {"Notes", jet::ColumnType::kMemo}}, {}}});
}

jet::Row TextRow(const std::string& key, const std::string& notes = "") {
  jet::Row row(2);
  row[0] = jet::BytesValue(key);
  if (!notes.empty()) row[1] = jet::BytesValue(notes);
  return row;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A file with two names has no single name for its journal: writing through
// either is refused, whether the second name was there at the open or came
// after it; reading goes on.
TEST(HardLinks, WritesAreRefusedReadsAreNot) {
  TempDir dir;
  const std::string a = dir.File("a.mdb"), b = dir.File("b.mdb");
  MakeFile(a);
  {
    auto db = jet::Database::Open(a, testutil::Writable());
    jet::Row row = TextRow("before the link");
    db->OpenTable("t")->Append(row);
    fs::create_hard_link(a, b);
    try {
      row = TextRow("after the link");
      db->OpenTable("t")->Append(row);
      ADD_FAILURE() << "appended through a file with two names";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.kind(), jet::ErrorKind::kIOError);
      EXPECT_TRUE(Contains(e.what(), "has 2 names (hard links); writes are refused")) << e.what();
    }
  }
  const std::string bytes = testutil::ReadBytes(a);
  for (const std::string& name : {a, b}) {
    SCOPED_TRACE(name);
    try {
      jet::Database::Open(name, testutil::Writable());
      ADD_FAILURE() << "opened for writing";
    } catch (const jet::Error& e) {
      EXPECT_EQ(e.kind(), jet::ErrorKind::kIOError);
      EXPECT_TRUE(Contains(e.what(), name + " has 2 names (hard links)")) << e.what();
    }
    EXPECT_EQ(jet::Database::Open(name)->OpenTable("t")->row_count(), 1u);
    EXPECT_FALSE(fs::exists(name + "-journal"));
  }
  EXPECT_EQ(testutil::ReadBytes(a), bytes);
  // One name again: writable again.
  fs::remove(b);
  jet::Row row = TextRow("one name again");
  jet::Database::Open(a, testutil::Writable())->OpenTable("t")->Append(row);
  EXPECT_EQ(jet::Database::Open(a)->OpenTable("t")->row_count(), 2u);
}

// A change that would take the file past the most its version holds is
// refused with the limit, the file as it was. The limit is lowered to a few
// pages past the file's size, so the file stays small.
TEST(FileSizeLimit, AChangeThatWouldOutgrowTheFileIsRefused) {
  struct Case {
    const char* name;
    std::string corpus_file;  // copied; "" for a file made here
    std::string table;
    // New row i, long enough to need pages of its own.
    std::function<jet::Row(const jet::Table&, int)> row;
  };
  auto set = [](const jet::Table& t, jet::Row& row, const char* column, jet::Value v) {
    row[size_t(t.FindColumn(column))] = std::move(v);
  };
  const Case cases[] = {
      {"Jet 4", "", "t",
       [](const jet::Table&, int i) { return TextRow("key " + std::to_string(i), std::string(3000, 'n')); }},
      {"Jet 3", "jackcess/V1997/test2V1997.mdb", "MSP_PROJECTS",
       [&](const jet::Table& t, int i) {
         jet::Row row(t.columns().size());
         for (size_t c = 0; c < row.size(); ++c)
           if (t.columns()[c].type == jet::ColumnType::kBoolean) row[c].null = false;
         set(t, row, "PROJ_ID", {.null = false, .integer = 100 + i, .real = 0, .bytes = {}});
         set(t, row, "PROJ_NAME", {.null = false, .bytes = "project " + std::to_string(i)});
         set(t, row, "PROJ_PROP_AUTHOR", {.null = false, .bytes = std::string(1500, 'a')});
         return row;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.corpus_file.empty() && !testutil::HaveCorpus()) continue;
    TempDir dir;
    const std::string path = c.corpus_file.empty() ? dir.File("db.mdb") : testutil::CopyCorpusFile(dir, c.corpus_file);
    if (c.corpus_file.empty()) MakeFile(path);
    const uint32_t rows_before = jet::Database::Open(path)->OpenTable(c.table)->row_count();
    const std::string bytes = testutil::ReadBytes(path);
    const uint64_t limit = bytes.size() + 8 * 4096;
    struct Lowered {
      explicit Lowered(uint64_t bytes) { jet::SetFileSizeLimitForTesting(bytes); }
      ~Lowered() { jet::SetFileSizeLimitForTesting(0); }
    };
    std::optional<Lowered> lowered(std::in_place, limit);
    {
      auto db = jet::Database::Open(path, testutil::Writable());
      auto table = db->OpenTable(c.table);
      db->Begin();
      try {
        for (int i = 0; i < 100; ++i) {
          jet::Row row = c.row(*table, i);
          table->Append(row);
        }
        db->Commit();
        ADD_FAILURE() << "the file grew past " << limit << " bytes";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument) << e.what();
        EXPECT_TRUE(Contains(e.what(), "past " + std::to_string(limit) + " bytes")) << e.what();
      }
      EXPECT_FALSE(db->in_transaction());
      EXPECT_EQ(testutil::ReadBytes(path), bytes) << "written although refused";
      // What fits still goes in.
      jet::Row row = c.row(*table, 1000);
      table->Append(row);
    }
    lowered.reset();
    EXPECT_LE(fs::file_size(path), limit);
    EXPECT_EQ(jet::Database::Open(path)->OpenTable(c.table)->row_count(), rows_before + 1);
    testutil::ExpectConsistent(path);
  }
}

// A Jet 4 text column counts UTF-16 units, and a character outside the Basic
// Multilingual Plane takes two: the refusal says so.
TEST(TextLength, CharactersOutsideTheBmpCountTwice) {
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  MakeFile(path);
  auto db = jet::Database::Open(path, testutil::Writable());
  auto table = db->OpenTable("t");
  std::string emoji;
  for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x8C\xBF";  // U+1F33F, two units each
  struct Case {
    std::string text;
    const char* said;  // in the refusal; nullptr: stored
  };
  const Case cases[] = {
      {emoji, "longer than 255 UTF-16 units (a character outside the Basic Multilingual Plane"},
      {std::string(256, 'x'), "longer than 255 characters"},
      {emoji.substr(0, 127 * 4) + "x", nullptr},  // 255 units
  };
  for (const Case& c : cases) {
    jet::Row row = TextRow(c.text);
    try {
      table->Append(row);
      EXPECT_EQ(c.said, nullptr) << "stored";
    } catch (const jet::Error& e) {
      ASSERT_NE(c.said, nullptr) << e.what();
      EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument);
      EXPECT_TRUE(Contains(e.what(), c.said)) << e.what();
    }
  }
  EXPECT_EQ(table->row_count(), 1u);
}

// The name leads to no file, or to another one, while a commit writes its
// pages: the folder goes, file and journal with it, or another file is
// renamed over the name. The change reached no file of that name, so the
// commit fails and says it did not commit; the file now at the name is left
// as it is.
TEST(LostName, ACommitWhoseFileWasRemovedOrReplacedFails) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows keeps an open file's folder and name";
#endif
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    TempDir dir;
    const fs::path folder = dir.path() / "gone";
    fs::create_directory(folder);
    const std::string path = (folder / "db.mdb").string(), other = dir.File("other.mdb");
    MakeFile(path);
    MakeFile(other);
    const std::string other_bytes = testutil::ReadBytes(other);
    jet::FaultEnv env(jet::Env::Default());
    bool done = false;
    env.OnStep([&](const jet::FaultEnv::Step& step) {
      if (done || step.op != jet::FaultEnv::Op::kWrite || step.path != path) return;
      if (replaced) {
        fs::rename(other, path);
      } else {
        fs::remove_all(folder);
      }
      done = true;
    });
    auto db = jet::Database::Open(path, testutil::Writable(&env));
    jet::Row row = TextRow("written nowhere");
    try {
      db->OpenTable("t")->Append(row);
      ADD_FAILURE() << "reported as written";
    } catch (const jet::Error& e) {
      EXPECT_FALSE(e.committed());
      EXPECT_EQ(e.kind(), jet::ErrorKind::kIOError);
      EXPECT_TRUE(Contains(e.what(), path + " was removed or replaced")) << e.what();
    }
    EXPECT_TRUE(done);
    if (replaced) {
      EXPECT_EQ(testutil::ReadBytes(path), other_bytes);
    }
  }
}

// Looking the name up again fails for a reason that says nothing of where
// the file went (no descriptor left, say): every page is in the file by
// then, so the change stands, and the failure is told as after the commit.
TEST(LostName, ACommitWhoseNameCannotBeCheckedStands) {
  class NoSecondOpen : public jet::EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    std::unique_ptr<jet::File> OpenFile(const std::string& path, jet::OpenMode mode,
                                        const jet::FileOptions& options) override {
      if (refuse && mode == jet::OpenMode::kReadOnly)
        throw jet::Error(jet::ErrorKind::kIOError, "cannot open " + path + ": Too many open files");
      return EnvWrapper::OpenFile(path, mode, options);
    }
    bool refuse = false;
  };
  TempDir dir;
  const std::string path = dir.File("db.mdb");
  MakeFile(path);
  NoSecondOpen no_second_open(jet::Env::Default());
  jet::FaultEnv env(&no_second_open);
  env.OnStep([&](const jet::FaultEnv::Step& step) {
    if (step.op == jet::FaultEnv::Op::kWrite && step.path == path) no_second_open.refuse = true;
  });
  {
    auto db = jet::Database::Open(path, testutil::Writable(&env));
    jet::Row row = TextRow("written");
    try {
      db->OpenTable("t")->Append(row);
    } catch (const jet::Error& e) {
      EXPECT_TRUE(e.committed()) << e.what();
    }
    no_second_open.refuse = false;
  }
  EXPECT_EQ(jet::Database::Open(path)->OpenTable("t")->row_count(), 1u);
}

