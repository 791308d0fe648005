// The update import over real files written by the engine: which records it
// appends, what it reports when the update file or the local dictionary
// cannot be used, that the update file is only ever read, and that a killed
// import leaves the dictionary as it was or with the whole import.
#include "update_import.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/testing/fault_env.h"
#include "jet/journal.h"
#include "modDB.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;
using Text = std::optional<std::string>;
using verdalune::ImportReport;
using verdalune::ImportStatus;
using verdalune::dictionary::Problem;

struct Record {
  Text key, link, names;
  auto operator<=>(const Record&) const = default;
};

void PrintTo(const Record& r, std::ostream* os) {
  auto s = [](const Text& t) { return t ? "\"" + *t + "\"" : std::string("Null"); };
  *os << "{" << s(r.key) << ", " << s(r.link) << ", " << s(r.names) << "}";
}

const Text kAstro = "astro";

jet::TableSpec DictionaryLayout(uint16_t link_length = 255, bool with_names = true) {
  jet::TableSpec layout{"aromatherapy",
                        {{"Key", jet::ColumnType::kText, 255}, {"Link", jet::ColumnType::kText, link_length}},
                        {}};
  if (with_names) layout.columns.push_back({"Names", jet::ColumnType::kText, 50});
  return layout;
}

// A dictionary file of `records`, in one transaction.
void WriteFile(const std::string& path, const std::vector<Record>& records,
               const jet::TableSpec& layout = DictionaryLayout(),
               const std::string& password = modDB::DatabasePassword()) {
  jet::Database::Create(path, {.version = jet::Version::kJet4, .password = password}, {layout});
  auto db = jet::Database::Open(path, {.password = password, .writable = true});
  auto table = db->OpenTable("aromatherapy");
  db->Begin();
  for (const Record& r : records) {
    jet::Row row(layout.columns.size());
    const Text fields[] = {r.key, r.link, r.names};
    for (size_t i = 0; i < row.size(); ++i) {
      if (fields[i]) row[i] = jet::Value{.null = false, .bytes = *fields[i]};
    }
    table->Append(row);
  }
  db->Commit();
}

// Every record of a dictionary, in file order; Names Null where the table has
// no such column.
std::vector<Record> ReadFile(const std::string& path) {
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  auto table = db->OpenTable("aromatherapy");
  const int names = table->FindColumn("Names");
  std::vector<Record> out;
  for (const jet::Row& row : testutil::ScanAll(*table)) {
    auto text = [&](int c) { return c < 0 || row[size_t(c)].null ? Text() : Text(row[size_t(c)].bytes); };
    out.push_back({text(0), text(1), text(names)});
  }
  return out;
}

void ExpectSound(const std::string& path) {
  const std::vector<std::string> problems = jet::CheckDatabase(path, {.password = modDB::DatabasePassword()});
  for (size_t i = 0; i < problems.size() && i < 5; ++i) ADD_FAILURE() << "check: " << problems[i];
}

Record Term(const std::string& key, const std::string& link, Text names = kAstro) { return {key, link, names}; }

// Passes everything to the real file system, except that `path` cannot be
// opened for writing: a read-only file (chmod does not stop root).
class ReadOnlyFileEnv : public jet::EnvWrapper {
 public:
  explicit ReadOnlyFileEnv(std::string path) : EnvWrapper(jet::Env::Default()), path_(std::move(path)) {}
  std::unique_ptr<jet::File> OpenFile(const std::string& path, jet::OpenMode mode,
                                      const jet::FileOptions& options = {}) override {
    if (path == path_ && mode != jet::OpenMode::kReadOnly) Deny(path);
    return EnvWrapper::OpenFile(path, mode, options);
  }
  std::unique_ptr<jet::FileLock> LockExclusive(const std::string& path) override {
    if (path == path_) Deny(path);  // the lock needs the file open for writing
    return EnvWrapper::LockExclusive(path);
  }

 private:
  // In English on purpose: the kind decides, whatever the words.
  [[noreturn]] static void Deny(const std::string& path) {
    jet::Throw(jet::ErrorKind::kIOError, "cannot open " + path + ": Zugriff verweigert", jet::Cause::kPermission);
  }
  std::string path_;
};

class UpdateImportTest : public testing::Test {
 protected:
  void TearDown() override { modDB::DatabaseEnv() = nullptr; }
  TempDir dir_;
  const std::string local_ = dir_.File("aroma.dll");
  const std::string update_ = dir_.File("update.mdb");
};

const std::vector<Record> kLocal = {Term("Lavender", "https://a/lavender", std::nullopt),
                                    Term("Clove", "https://a/clove")};

// One case: the files as they are before the import, what may stand in the
// way while it runs, and what it must report and leave.
struct Case {
  const char* name;
  std::function<void(const std::string& local, const std::string& update)> prepare;
  ImportStatus status;
  Problem problem = Problem::kNone;
  std::vector<Record> appended = {};  // after kLocal
  size_t wrong_record = 0;
  size_t skipped = 0;
  bool same_file = false;  // the update file is the dictionary itself
  // Held while the import runs (another writer, a failing disk).
  std::function<std::shared_ptr<void>(const std::string& local)> meanwhile = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Record> ManyTerms(int n) {
  std::vector<Record> out;
  for (int i = 0; i < n; ++i)
    out.push_back(Term("Term " + std::to_string(i), "https://a/many/terms/" + std::to_string(i)));
  return out;
}

// Leaves `path` as a writer that stopped in the middle of a commit leaves it:
// the journal written, the file about to be overwritten.
void LeaveHalfWritten(const std::string& path) {
  testutil::DyingWriter dying(jet::Env::Default(), path, 1);
  try {
    auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword(), .writable = true, .env = &dying.env});
    auto table = db->OpenTable("aromatherapy");
    db->Begin();
    jet::Row row(table->columns().size());
    row[0] = jet::Value{.null = false, .bytes = "Half"};
    table->Append(row);
    db->Commit();
  } catch (const jet::Error&) {
  }
  ASSERT_TRUE(dying.dead);
  ASSERT_TRUE(jet::JournalIsActive(*jet::Env::Default(), path));
}

auto Files(std::vector<Record> update) {
  return [update](const std::string& local, const std::string& path) {
    WriteFile(local, kLocal);
    WriteFile(path, update);
  };
}

std::vector<Case> Cases() {
  return {
      {"NewKnownAndCaseOnlyLinks",
       Files({Term("Lavender oil", "https://a/lavender"), Term("Basil", "https://a/basil"),
              Term("Clove bud", "https://a/Clove")}),
       ImportStatus::kUpdated, Problem::kNone,
       {Term("Basil", "https://a/basil"), Term("Clove bud", "https://a/Clove")}},
      {"AllRecordsKnown", Files({Term("Clove", "https://a/clove"), Term("Other key", "https://a/lavender")}),
       ImportStatus::kUpdated},
      {"RepeatedNewLinkAddedOnce",
       Files({Term("Basil", "https://a/basil"), Term("Basil again", "https://a/basil"),
              Term("Rose", "https://a/rose")}),
       ImportStatus::kUpdated, Problem::kNone, {Term("Basil", "https://a/basil"), Term("Rose", "https://a/rose")}},
      {"MarkerInCapitalsAtRecord3",
       Files({Term("Basil", "https://a/basil"), Term("Clove", "https://a/clove"),
              Term("Rose", "https://a/rose", "ASTRO"), Term("Thyme", "https://a/thyme")}),
       ImportStatus::kWrongFile, Problem::kNone, {Term("Basil", "https://a/basil")}, 3},
      {"NullMarkerAtRecord1", Files({Term("Basil", "https://a/basil", std::nullopt)}), ImportStatus::kWrongFile,
       Problem::kNone, {}, 1},
      {"NoNamesColumnImportsAsMarked",
       [](const std::string& local, const std::string& update) {
         WriteFile(local, kLocal);
         WriteFile(update, {Term("Basil", "https://a/basil"), Term("Clove", "https://a/clove")},
                   DictionaryLayout(255, false));
       },
       ImportStatus::kUpdated, Problem::kNone, {Term("Basil", "https://a/basil")}},
      {"EmptyLocalDictionary",
       [](const std::string& local, const std::string& update) {
         WriteFile(local, {});
         WriteFile(update, {Term("Basil", "https://a/basil"), Term("Basil", "https://a/basil"),
                            Term("Rose", "https://a/rose")});
       },
       ImportStatus::kUpdated, Problem::kNone, {Term("Basil", "https://a/basil"), Term("Rose", "https://a/rose")}},
      {"TheDictionaryItselfMarked",
       [](const std::string& local, const std::string&) {
         WriteFile(local, {Term("Basil", "https://a/basil"), Term("Rose", "https://a/rose")});
       },
       ImportStatus::kUpdated, Problem::kNone, {}, 0, 0, true},
      {"TheDictionaryItselfUnmarked", [](const std::string& local, const std::string&) { WriteFile(local, kLocal); },
       ImportStatus::kWrongFile, Problem::kNone, {}, 1, 0, true},
      {"LinkTooLongForTheLocalColumnIsSkipped",
       [](const std::string& local, const std::string& update) {
         WriteFile(local, kLocal, DictionaryLayout(30));
         WriteFile(update, {Term("Basil", "https://a/basil"),
                            Term("Long", "https://a/a-link-longer-than-thirty-characters"),
                            Term("Rose", "https://a/rose")});
       },
       ImportStatus::kUpdated, Problem::kNone, {Term("Basil", "https://a/basil"), Term("Rose", "https://a/rose")},
       0, 1},
      {"KeyTheLocalUniqueIndexRefusesIsSkipped",
       [](const std::string& local, const std::string& update) {
         jet::TableSpec layout = DictionaryLayout();
         layout.indexes.push_back({.name = "KeyIndex", .columns = {"Key"}, .unique = true});
         WriteFile(local, kLocal, layout);
         WriteFile(update, {Term("Basil", "https://a/basil"), Term("Clove", "https://a/clove-bud"),
                            Term("Clove bud", "https://a/clove-bud")});
       },
       ImportStatus::kUpdated, Problem::kNone,
       {Term("Basil", "https://a/basil"), Term("Clove bud", "https://a/clove-bud")}, 0, 1},
      {"EmptyUpdateFile", Files({}), ImportStatus::kNothingToUpdate},
      {"UpdateFileWithAnotherPassword",
       [](const std::string& local, const std::string& update) {
         WriteFile(local, kLocal);
         WriteFile(update, {Term("Basil", "https://a/basil")}, DictionaryLayout(), "another password");
       },
       ImportStatus::kNothingToUpdate},
      {"UpdateFileIsText",
       [](const std::string& local, const std::string& update) {
         WriteFile(local, kLocal);
         testutil::WriteBytes(update, "Key,Link,Names\nBasil,https://a/basil,astro\n");
       },
       ImportStatus::kNothingToUpdate},
      {"UpdateFileLeftHalfWrittenIsNotRolledBack",
       [](const std::string& local, const std::string& update) {
         Files({Term("Basil", "https://a/basil")})(local, update);
         LeaveHalfWritten(update);
       },
       ImportStatus::kNothingToUpdate},
      {"UpdateFileMissing", [](const std::string& local, const std::string&) { WriteFile(local, kLocal); },
       ImportStatus::kNothingToUpdate},
      {"LocalDictionaryMissing",
       [](const std::string&, const std::string& update) { WriteFile(update, {Term("Basil", "https://a/basil")}); },
       ImportStatus::kLocalUnusable, Problem::kMissing},
      {"LocalDictionaryIsText",
       [](const std::string& local, const std::string& update) {
         testutil::WriteBytes(local, std::string(8192, 'x'));
         WriteFile(update, {Term("Basil", "https://a/basil")});
       },
       ImportStatus::kLocalUnusable, Problem::kDamaged},
      {"LocalDictionaryReadOnly", Files({Term("Basil", "https://a/basil")}), ImportStatus::kLocalUnusable,
       Problem::kReadOnly, {}, 0, 0, false,
       [](const std::string& local) {
         auto env = std::make_shared<ReadOnlyFileEnv>(local);
         modDB::DatabaseEnv() = env.get();
         return env;
       }},
      {"LocalFolderReadOnly", Files({Term("Basil", "https://a/basil")}), ImportStatus::kLocalUnusable,
       Problem::kFolderReadOnly, {}, 0, 0, false,
       [](const std::string& local) {
         auto env = std::make_shared<ReadOnlyFileEnv>(local + "-journal");
         modDB::DatabaseEnv() = env.get();
         return env;
       }},
#if !defined(_WIN32)  // no symbolic links without a privilege there
      // A link planted where the journal goes: named as what it is, not as a
      // read-only folder.
      {"LocalJournalIsALink", Files({Term("Basil", "https://a/basil")}), ImportStatus::kLocalUnusable,
       Problem::kInTheWay, {}, 0, 0, false,
       [](const std::string& local) {
         fs::create_symlink(local + ".elsewhere", local + "-journal");
         return std::shared_ptr<void>();
       }},
#endif
      {"LocalDictionaryLockedByAnotherWriter", Files({Term("Basil", "https://a/basil")}), ImportStatus::kLocalUnusable,
       Problem::kBusy, {}, 0, 0, false,
       [](const std::string& local) {
         std::shared_ptr<jet::Database> writer =
             jet::Database::Open(local, {.password = modDB::DatabasePassword(), .writable = true});
         writer->Begin();
         return writer;
       }},
      // Enough records for new pages: the file has to grow.
      {"DiskFull", Files(ManyTerms(300)),
       ImportStatus::kLocalUnusable, Problem::kDiskFull, {}, 0, 0, false,
       [](const std::string&) {
         auto env = std::make_shared<jet::FaultEnv>(jet::Env::Default());
         env->FailAt(1, jet::FaultEnv::Fault::kDiskFull);
         modDB::DatabaseEnv() = env.get();
         return env;
       }},
  };
}

class ImportCase : public UpdateImportTest, public testing::WithParamInterface<Case> {};

TEST_P(ImportCase, ReportsAndLeaves) {
  const Case& c = GetParam();
  const std::string update = c.same_file ? local_ : update_;
  c.prepare(local_, update);
  const bool have_local = fs::exists(local_), have_update = fs::exists(update);
  std::vector<Record> before;
  if (c.problem != Problem::kDamaged && have_local) before = ReadFile(local_);
  const std::string local_bytes = have_local ? testutil::ReadBytes(local_) : "";
  const std::string update_bytes = have_update ? testutil::ReadBytes(update) : "";
  const std::string journal = update + "-journal";
  const std::string journal_bytes = fs::exists(journal) ? testutil::ReadBytes(journal) : "";

  ImportReport report;
  {
    std::shared_ptr<void> obstacle = c.meanwhile ? c.meanwhile(local_) : nullptr;
    report = verdalune::ImportUpdate(update, local_);
    modDB::DatabaseEnv() = nullptr;
  }

  EXPECT_EQ(report.status, c.status);
  EXPECT_EQ(report.problem, c.problem) << report.detail;
  EXPECT_EQ(report.wrong_record, c.wrong_record);
  EXPECT_EQ(report.skipped, c.skipped);
  EXPECT_EQ(report.appended, c.appended.size());
  if (c.status == ImportStatus::kLocalUnusable) {
    EXPECT_FALSE(report.detail.empty());
  }
  if (have_update) {
    EXPECT_TRUE(testutil::ReadBytes(update) == update_bytes) << "the update file changed";
    if (!c.same_file) {
      EXPECT_TRUE((fs::exists(journal) ? testutil::ReadBytes(journal) : "") == journal_bytes)
          << "the update file's journal changed";
    }
  }
  if (!have_local) {
    EXPECT_FALSE(fs::exists(local_)) << "a dictionary was made up";
    return;
  }
  if (c.appended.empty()) {
    EXPECT_TRUE(testutil::ReadBytes(local_) == local_bytes) << "the dictionary changed";
  }
  if (c.problem == Problem::kDamaged) return;
  std::vector<Record> want = before;
  want.insert(want.end(), c.appended.begin(), c.appended.end());
  EXPECT_EQ(ReadFile(local_), want);
  ExpectSound(local_);
}

INSTANTIATE_TEST_SUITE_P(Files, ImportCase, testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Only Key, Link and Names are imported, found by name: a column the import
// does not know is left out, in the update file (whatever its place among
// them) and in the dictionary (Null in the rows added), even where both have
// it.
TEST_F(UpdateImportTest, ColumnsBesidesKeyLinkAndNamesAreLeftOut) {
  auto write = [](const std::string& path, const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
    jet::TableSpec layout{"aromatherapy", {}, {}};
    for (const std::string& c : columns) layout.columns.push_back({c, jet::ColumnType::kText, 255});
    WriteFile(path, {}, layout);
    auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword(), .writable = true});
    auto table = db->OpenTable("aromatherapy");
    db->Begin();
    for (const auto& r : rows) {
      jet::Row row(columns.size());
      for (size_t i = 0; i < r.size(); ++i) row[i] = jet::Value{.null = false, .bytes = r[i]};
      table->Append(row);
    }
    db->Commit();
  };
  write(local_, {"Key", "Link", "Names", "Notes"}, {{"Clove", "https://a/clove", "astro", "kept"}});
  write(update_, {"Notes", "Link", "Source", "Names", "Key"},
        {{"warming", "https://a/basil", "garden", "astro", "Basil"},
         {"ignored too", "https://a/clove", "garden", "astro", "Clove bud"}});

  const ImportReport report = verdalune::ImportUpdate(update_, local_);

  EXPECT_EQ(report.status, ImportStatus::kUpdated);
  EXPECT_EQ(report.appended, 1u);
  EXPECT_EQ(report.known, 1u);
  auto db = jet::Database::Open(local_, {.password = modDB::DatabasePassword()});
  std::vector<std::vector<Text>> rows;
  for (const jet::Row& row : testutil::ScanAll(*db->OpenTable("aromatherapy"))) {
    std::vector<Text> fields;
    for (const jet::Value& v : row) fields.push_back(v.null ? Text() : Text(v.bytes));
    rows.push_back(fields);
  }
  EXPECT_EQ(rows, (std::vector<std::vector<Text>>{{"Clove", "https://a/clove", "astro", "kept"},
                                                  {"Basil", "https://a/basil", "astro", std::nullopt}}));
}

// The hash finds what the first-match walk finds: for every update record in
// turn, the dictionary's records (those appended so far included) walked from
// the first until one has the same Link. Dictionary and update share a small
// pool of Links, with repeats on both sides, Links differing in case only,
// Null Links, empty ones (not Null: equal to each other), and Links too long for the local column, which cannot be stored
// and so stay unknown to later records.
TEST_F(UpdateImportTest, AppendsWhatTheFirstMatchWalkAppends) {
  constexpr uint16_t kLinkLength = 40;
  std::mt19937 rng(20241218);
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  auto link = [&]() -> Text {
    const int r = pick(100);
    if (r < 3) return std::nullopt;
    if (r < 5) return std::string();
    std::string l = "https://a/term-" + std::to_string(pick(400));
    if (r < 8) l[10] = 'T';
    if (r < 12) l += std::string(kLinkLength, 'x');
    return l;
  };
  std::vector<Record> local, update;
  for (int i = 0; i < 300; ++i) {
    Text l = link();
    if (l && l->size() > kLinkLength) l->resize(kLinkLength);
    local.push_back({"local " + std::to_string(i), l, std::nullopt});
  }
  for (int i = 0; i < 600; ++i) update.push_back({"update " + std::to_string(i), link(), kAstro});
  WriteFile(local_, local, DictionaryLayout(kLinkLength));
  WriteFile(update_, update);

  std::vector<Text> walked;
  for (const Record& r : local) walked.push_back(r.link);
  std::vector<size_t> expected;
  for (size_t i = 0; i < update.size(); ++i) {
    bool found = false;
    for (const Text& l : walked) {
      if (l && update[i].link && *l == *update[i].link) {
        found = true;
        break;
      }
    }
    if (found) continue;
    if (update[i].link && update[i].link->size() > kLinkLength) continue;  // refused by the column
    walked.push_back(update[i].link);
    expected.push_back(i);
  }

  const ImportReport report = verdalune::ImportUpdate(update_, local_);
  ASSERT_EQ(report.status, ImportStatus::kUpdated);
  EXPECT_EQ(report.appended_records, expected);
  EXPECT_GT(report.skipped, 0u);
  EXPECT_EQ(report.known + report.skipped + report.appended, update.size());
  std::vector<Record> want = local;
  for (size_t i : expected) want.push_back(update[i]);
  EXPECT_EQ(ReadFile(local_), want);
  ExpectSound(local_);
}

// Once the dictionary holds the records and is synced, the import is done:
// should every write fail from then on (emptying the journal, removing it),
// the import tells its success, and the records are there.
TEST_F(UpdateImportTest, FailuresAfterTheCommitPointStillReportTheImport) {
  WriteFile(local_, kLocal);
  const std::vector<Record> update = ManyTerms(300);
  WriteFile(update_, update);
  jet::FaultEnv env(jet::Env::Default());
  env.OnStep([&](const jet::FaultEnv::Step& step) {
    if (step.op == jet::FaultEnv::Op::kSync && step.path == local_)
      env.FailAt(env.steps().size() + 1, jet::FaultEnv::Fault::kFromHereOn);
  });
  modDB::DatabaseEnv() = &env;
  const ImportReport report = verdalune::ImportUpdate(update_, local_);
  modDB::DatabaseEnv() = nullptr;
  EXPECT_TRUE(env.fault_happened());
  ASSERT_EQ(report.status, ImportStatus::kUpdated) << report.detail;
  EXPECT_EQ(report.appended, update.size());
  std::vector<Record> want = kLocal;
  want.insert(want.end(), update.begin(), update.end());
  EXPECT_EQ(ReadFile(local_), want);
  ExpectSound(local_);
}

// An update file that turns unreadable after it was looked at, while its
// records are appended: the import rolls back what it appended, tells that
// there was nothing to update, and the dictionary is as it was.
TEST_F(UpdateImportTest, AnUpdateFileUnreadableHalfWayAddsNothing) {
  WriteFile(local_, kLocal);
  WriteFile(update_, ManyTerms(3000));
  const std::string local_bytes = testutil::ReadBytes(local_);
  verdalune::UpdateImport import(update_, local_);
  ASSERT_EQ(import.Prepare().status, ImportStatus::kUpdated);
  const std::string update_bytes = testutil::ReadBytes(update_);
  testutil::WriteBytes(update_, update_bytes.substr(0, update_bytes.size() / 2) +
                                    std::string(update_bytes.size() - update_bytes.size() / 2, 'x'));
  const ImportReport report = import.Run();
  EXPECT_EQ(report.status, ImportStatus::kNothingToUpdate);
  EXPECT_EQ(report.appended, 0u);
  EXPECT_TRUE(testutil::ReadBytes(local_) == local_bytes) << "the dictionary changed";
  EXPECT_EQ(ReadFile(local_), kLocal);
}

#if !defined(_WIN32)  // kills a forked import
// Killed at any moment, an import of 100,000 records leaves the dictionary as
// it was, byte for byte, or with every record the import appends.
TEST_F(UpdateImportTest, KilledImportLeavesTheOldDictionaryOrTheWholeImport) {
  constexpr size_t kUpdateRecords = 100000, kLocalRecords = 20000;
  std::vector<Record> local, update;
  for (size_t i = 0; i < kLocalRecords; ++i)
    local.push_back(Term("Term " + std::to_string(i), "https://a/term/" + std::to_string(i), std::nullopt));
  std::mt19937 rng(20241219);
  for (size_t i = 0; i < kUpdateRecords; ++i) {
    const bool known = std::uniform_int_distribution<int>(0, 9)(rng) < 3;
    const size_t n = known ? std::uniform_int_distribution<size_t>(0, kLocalRecords - 1)(rng) : kLocalRecords + i;
    update.push_back(Term("Update " + std::to_string(i), "https://a/term/" + std::to_string(n)));
  }
  const std::string original = dir_.File("original.dll");
  WriteFile(original, local);
  WriteFile(update_, update);
  const std::string original_bytes = testutil::ReadBytes(original);
  const std::string update_bytes = testutil::ReadBytes(update_);

  // The import in a process of its own, as each kill below runs it.
  auto start_import = [&] {
    testutil::CopyFile(original, local_);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const ImportReport r = verdalune::ImportUpdate(update_, local_);
      ::_exit(r.status == ImportStatus::kUpdated ? 0 : 3);
    }
    return pid;
  };
  // The whole import once, undisturbed: how long it takes, the process
  // started and ended included, and what it leaves.
  const auto start = std::chrono::steady_clock::now();
  const pid_t undisturbed = start_import();
  ASSERT_GE(undisturbed, 0);
  int undisturbed_status = 0;
  ASSERT_EQ(::waitpid(undisturbed, &undisturbed_status, 0), undisturbed);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(WIFEXITED(undisturbed_status) && WEXITSTATUS(undisturbed_status) == 0);
  testutil::CopyFile(original, local_);
  const ImportReport done = verdalune::ImportUpdate(update_, local_);
  ASSERT_EQ(done.status, ImportStatus::kUpdated);
  ASSERT_GT(done.appended, kUpdateRecords / 2);
  std::vector<Record> old_rows = ReadFile(original), new_rows = ReadFile(local_);
  std::sort(old_rows.begin(), old_rows.end());
  std::sort(new_rows.begin(), new_rows.end());

  constexpr int kKills = 12;
  int old_seen = 0, new_seen = 0;
  std::uniform_int_distribution<int64_t> jitter(0, took.count() / kKills);
  // One import killed after `us` microseconds.
  auto kill_after = [&](int64_t us) {
    SCOPED_TRACE("kill after " + std::to_string(us) + " us of " + std::to_string(took.count()));
    const pid_t pid = start_import();
    ASSERT_GE(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the import failed";

    // The next writer rolls back what a kill left half done.
    ASSERT_NO_THROW(jet::Database::Open(local_, {.password = modDB::DatabasePassword(), .writable = true}));
    EXPECT_FALSE(jet::JournalIsActive(*jet::Env::Default(), local_));
    std::vector<Record> rows = ReadFile(local_);
    std::sort(rows.begin(), rows.end());
    if (rows.size() == old_rows.size()) {
      ++old_seen;
      EXPECT_TRUE(rows == old_rows);
      EXPECT_TRUE(testutil::ReadBytes(local_) == original_bytes) << "the import was undone but the file differs";
    } else {
      ++new_seen;
      EXPECT_EQ(rows.size(), new_rows.size()) << "part of the import survived";
      EXPECT_TRUE(rows == new_rows) << "the committed records differ";
      ExpectSound(local_);
    }
    EXPECT_TRUE(testutil::ReadBytes(update_) == update_bytes) << "the update file changed";
  };
  // Spread over the whole import and a little beyond, so kills land in the
  // reading, the appends, the commit and after it.
  for (int k = 0; k < kKills; ++k) {
    kill_after(took.count() * 15 / 10 * k / kKills + jitter(rng));
    if (HasFailure()) return;
  }
  // On a busy machine the killed imports can run slower than the timed one,
  // so that none got as far as its commit: later kills until one does.
  for (int64_t us = took.count() * 2; new_seen == 0 && us <= took.count() * 32; us *= 2) {
    kill_after(us);
    if (HasFailure()) return;
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  RecordProperty("old", old_seen);
  RecordProperty("committed", new_seen);
}

#endif

}  // namespace
