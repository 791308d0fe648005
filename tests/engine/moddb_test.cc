// The data layer as the program's handlers use it: connection text, the one
// query, the client-side cursor and appends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "jet/check.h"
#include "jet/coding.h"
#include "jet/database.h"
#include "jet/format.h"
#include "jet/testing/fault_env.h"
#include "modDB.h"
#include "test_util.h"
#include "base/steps.h"

namespace {

namespace fs = std::filesystem;

using Texts = std::vector<std::optional<std::string>>;

class ModDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<testutil::TempDir>();
    dir_ = temp_->path().string();
    path_ = dir_ + "/aroma.dll";
    saved_password_ = modDB::DatabasePassword();
  }
  void TearDown() override {
    modDB::DatabasePassword() = saved_password_;
    modDB::DatabaseEnv() = nullptr;
    temp_.reset();
  }

  // A dictionary holding `rows` of (Key, Link, Names); an absent Names is Null.
  void WriteDictionary(const std::vector<std::vector<std::optional<std::string>>>& rows,
                       const std::string& password) {
    WriteTable({"aromatherapy",
                {{"Key", jet::ColumnType::kText, 255},
                 {"Link", jet::ColumnType::kText, 255},
                 {"Names", jet::ColumnType::kText, 50}},
                {}},
               rows, password);
  }

  // A file holding one table of text and memo columns; a missing field is Null.
  void WriteTable(const jet::TableSpec& layout, const std::vector<Texts>& rows, const std::string& password) {
    jet::Database::Create(path_, {.version = jet::Version::kJet4, .password = password}, {layout});
    auto db = jet::Database::Open(path_, {.password = password, .writable = true});
    auto table = db->OpenTable(layout.name);
    db->Begin();
    for (const auto& r : rows) {
      jet::Row row(layout.columns.size());
      for (size_t i = 0; i < r.size() && i < row.size(); ++i) {
        if (r[i]) row[i] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = *r[i]};
      }
      table->Append(row);
    }
    db->Commit();
  }

  std::vector<std::string> Keys() {
    std::shared_ptr<modDB::Connection> conn;
    std::shared_ptr<modDB::Recordset> rs;
    modDB::OpenConnection(conn, path_);
    modDB::OpenRecordset(rs, conn, "Select * from aromatherapy");
    std::vector<std::string> keys;
    if (rs->RecordCount() == 0) return keys;
    rs->MoveFirst();
    long count = rs->RecordCount();
    for (long i = 0; i < count; ++i) {
      keys.push_back(rs->Field("Key").value_or("<null>"));
      rs->MoveNext();
    }
    return keys;
  }

  std::unique_ptr<testutil::TempDir> temp_;
  std::string dir_, path_, saved_password_;
};

// The password is the one the build was configured with (the design's
// Mq7Lx2Vb9TzK4nWe6R unless VERDALUNE_DB_PASSWORD says otherwise).
TEST_F(ModDBTest, ConnectionTextIsTheDriverLine) {
  EXPECT_EQ(saved_password_, VERDALUNE_DB_PASSWORD);
  modDB::DatabasePassword() = "Mq7Lx2Vb9TzK4nWe6R";
  EXPECT_EQ(modDB::ConnectionText("C:\\\\aroma.dll"),
            "DRIVER=Microsoft Access Driver (*.mdb);UID=;PWD=Mq7Lx2Vb9TzK4nWe6R;DBQ=C:\\\\aroma.dll");
}

// Passwords holding what connection text uses itself travel in braces and
// open the file; braces may quote any value, the driver's too.
TEST_F(ModDBTest, APasswordWithConnectionTextCharactersOpens) {
  for (const std::string password : {"semi;colon", "{braced}", "close}brace", "a=b", " spaced ", "[]{}(),;?*=!@"}) {
    SCOPED_TRACE(password);
    fs::remove(path_);
    WriteDictionary({{"Basil", "https://b", std::nullopt}}, password);
    modDB::DatabasePassword() = password;
    EXPECT_EQ(Keys(), std::vector<std::string>{"Basil"});
  }
  modDB::DatabasePassword() = "semi;colon}";
  EXPECT_EQ(modDB::ConnectionText("/x/{aroma}.dll"),
            "DRIVER=Microsoft Access Driver (*.mdb);UID=;PWD={semi;colon}}};DBQ=/x/{aroma}.dll");
  EXPECT_EQ(modDB::ConnectionText("{aroma}.dll"),
            "DRIVER=Microsoft Access Driver (*.mdb);UID=;PWD={semi;colon}}};DBQ={{aroma}}.dll}");

  fs::remove(path_);
  WriteDictionary({{"Basil", "https://b", std::nullopt}}, "p}w;");
  auto conn = std::make_shared<modDB::Connection>();
  conn->ConnectionString = "Driver={Microsoft Access Driver (*.mdb)};PWD={p}}w;};DBQ={" + path_ + "}";
  EXPECT_NO_THROW(conn->Open());
  conn = std::make_shared<modDB::Connection>();
  conn->ConnectionString = "DRIVER=Microsoft Access Driver (*.mdb);PWD={p}}w;;DBQ=" + path_;
  EXPECT_THROW(conn->Open(), std::runtime_error);  // no closing brace
  EXPECT_FALSE(conn->IsOpen());
}

TEST_F(ModDBTest, ReadsEveryRowInFileOrderWithDuplicatesAndNulls) {
  WriteDictionary({{"Lavender", "https://a", std::nullopt}, {"Basil", "https://b", ""}, {"Lavender", "https://c", "x"}},
                  modDB::DatabasePassword());
  EXPECT_EQ(Keys(), (std::vector<std::string>{"Lavender", "Basil", "Lavender"}));

  std::shared_ptr<modDB::Connection> conn;
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenConnection(conn, path_);
  modDB::OpenRecordset(rs, conn, "SELECT * FROM AROMATHERAPY");
  ASSERT_EQ(rs->RecordCount(), 3);
  rs->MoveFirst();
  EXPECT_EQ(rs->Field("names"), std::nullopt);  // Null, told apart from the empty text
  rs->MoveNext();
  EXPECT_EQ(rs->Field("NAMES"), std::optional<std::string>(""));
  EXPECT_THROW(rs->Field("Nope"), std::runtime_error);
  rs->MoveNext();
  rs->MoveNext();
  EXPECT_THROW(rs->Field("Key"), std::runtime_error);  // past the end
}

TEST_F(ModDBTest, FailuresAreRunTimeErrors) {
  // Missing file.
  std::shared_ptr<modDB::Connection> conn;
  EXPECT_THROW(modDB::OpenConnection(conn, path_), std::runtime_error);
  ASSERT_NE(conn, nullptr);  // the object exists even when the open fails

  // Wrong password: the message names neither password.
  WriteDictionary({{"a", "b", std::nullopt}}, "right-one");
  modDB::DatabasePassword() = "wrong-one";
  try {
    modDB::OpenConnection(conn, path_);
    FAIL() << "opened with a wrong password";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find("right-one"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("wrong-one"), std::string::npos);
  }

  // Another query, another driver.
  modDB::DatabasePassword() = "right-one";
  modDB::OpenConnection(conn, path_);
  std::shared_ptr<modDB::Recordset> rs;
  for (const char* q : {"Select Key from aromatherapy", "Select * from aromatherapy where 1", "Delete from x",
                        "Select * from nosuchtable"}) {
    EXPECT_THROW(modDB::OpenRecordset(rs, conn, q), std::runtime_error) << q;
    ASSERT_NE(rs, nullptr);
    EXPECT_FALSE(rs->IsOpen());
  }
  auto other = std::make_shared<modDB::Connection>();
  other->ConnectionString = "DRIVER=SQL Server;DBQ=" + path_;
  EXPECT_THROW(other->Open(), std::runtime_error);
}

TEST_F(ModDBTest, AnEmptyTableHasNoRowToMoveTo) {
  WriteDictionary({}, modDB::DatabasePassword());
  std::shared_ptr<modDB::Connection> conn;
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenConnection(conn, path_);
  modDB::OpenRecordset(rs, conn, "Select * from aromatherapy");
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_THROW(rs->MoveFirst(), std::runtime_error);
  // RunStep swallows exactly that, as handlers do.
  EXPECT_FALSE(RunStep([&] { rs->MoveFirst(); }));
  EXPECT_TRUE(RunStep([] {}));
}

TEST_F(ModDBTest, AppendedRowsAreSeenAtOnceAndByTheNextOpen) {
  WriteDictionary({{"Basil", "https://b", std::nullopt}}, modDB::DatabasePassword());
  std::shared_ptr<modDB::Connection> conn;
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenConnection(conn, path_);
  modDB::OpenRecordset(rs, conn, "Select * from aromatherapy");
  for (int i = 0; i < 3; ++i) {
    rs->AddNew();
    rs->SetField("Names", "astro");
    rs->SetField("Key", "Term " + std::to_string(i));
    rs->SetField("Link", "https://t/" + std::to_string(i));
    rs->Update();
  }
  EXPECT_EQ(rs->RecordCount(), 4);
  rs->MoveFirst();
  rs->MoveNext();
  EXPECT_EQ(rs->Field("Link"), std::optional<std::string>("https://t/0"));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"Basil", "Term 0", "Term 1", "Term 2"}));
  EXPECT_TRUE(jet::CheckDatabase(path_, {.password = modDB::DatabasePassword()}).empty());
}

// ------------------------------------------------------- columns read on use

const jet::TableSpec kNotes{"notes",
                            {{"Key", jet::ColumnType::kText, 255},
                             {"Link", jet::ColumnType::kText, 255},
                             {"Names", jet::ColumnType::kText, 50},
                             {"Notes", jet::ColumnType::kMemo}},
                            {}};

// Rows for kNotes: more than a column read samples before it sizes its text,
// with Nulls, empty text, text beyond Latin-1, and memos both short and long
// enough to live on pages of their own.
std::vector<Texts> NotesRows(int count) {
  const std::vector<std::string> words = {"Lavender", "Lavande \xC3\xA9t\xC3\xA9", "\xD0\xA0\xD0\xBE\xD0\xBC",
                                          "\xE8\x96\xB0\xE8\xA1\xA3\xE8\x8D\x89", "\xF0\x9F\x8C\xBF mint", ""};
  std::vector<Texts> rows;
  for (int i = 0; i < count; ++i) {
    auto word = [&](int k) { return words[size_t(k) % words.size()]; };
    std::optional<std::string> notes;
    if (i % 5 == 1) notes = std::string(3000 + size_t(i), char('a' + i % 26)) + word(i);
    if (i % 5 == 2) notes = word(i + 2);
    rows.push_back({word(i) + " " + std::to_string(i),
                    i % 7 == 3 ? std::nullopt : std::optional<std::string>("https://t/" + std::to_string(i)),
                    i % 3 == 0 ? std::nullopt : std::optional<std::string>(word(i + 1)), notes});
  }
  return rows;
}

// Every row of `table` decoded whole by the engine, as the record set gives it.
std::vector<Texts> WholeRows(const std::string& path, const std::string& table_name) {
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  auto table = db->OpenTable(table_name);
  std::vector<Texts> rows;
  for (const jet::Row& row : testutil::ScanAll(*table)) {
    Texts texts;
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i].null) {
        texts.emplace_back();
      } else {
        texts.emplace_back(jet::ValueToText(table->columns()[i], row[i]));
      }
    }
    rows.push_back(texts);
  }
  return rows;
}

std::shared_ptr<modDB::Recordset> OpenAll(const std::string& path, const std::string& table,
                                          std::shared_ptr<modDB::Connection>* connection = nullptr) {
  std::shared_ptr<modDB::Connection> conn;
  modDB::OpenConnection(conn, path);
  std::shared_ptr<modDB::Recordset> rs;
  modDB::OpenRecordset(rs, conn, "Select * from " + table);
  if (connection) *connection = conn;
  return rs;
}

TEST_F(ModDBTest, ColumnsReadOnFirstUseMatchTheWholeRows) {
  const std::vector<Texts> rows = NotesRows(300);
  WriteTable(kNotes, rows, modDB::DatabasePassword());
  const std::vector<Texts> whole = WholeRows(path_, "notes");
  ASSERT_EQ(whole, rows);

  // One record set walked again and again, each walk reading other columns,
  // some already read and some not, under names in any case.
  auto rs = OpenAll(path_, "notes");
  ASSERT_EQ(rs->RecordCount(), 300);
  const std::vector<std::vector<std::pair<std::string, size_t>>> walks = {
      {{"Names", 2}},
      {{"NOTES", 3}, {"names", 2}},
      {{"Key", 0}, {"Link", 1}, {"Names", 2}, {"Notes", 3}},
  };
  for (const auto& fields : walks) {
    size_t r = 0;
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext(), ++r) {
      for (const auto& [name, column] : fields) {
        ASSERT_EQ(rs->Field(name), whole[r][column]) << "row " << r << ", " << name;
        std::optional<std::string_view> view = rs->FieldView(name);
        ASSERT_EQ(view, whole[r][column] ? std::optional<std::string_view>(*whole[r][column]) : std::nullopt);
        ASSERT_EQ(rs->FieldView(rs->FieldIndex(name)), view);
      }
    }
    EXPECT_EQ(r, 300u);
  }

  // A whole column at once, as FieldView reads it; handed over, it is read
  // again when asked for.
  for (size_t column = 0; column < 4; ++column) {
    for (int pass = 0; pass < 2; ++pass) {
      const modDB::Recordset::ColumnValues values = pass == 0 ? rs->Column(column) : rs->TakeColumn(column);
      ASSERT_EQ(values.ends.size(), 300u);
      for (size_t r = 0; r < 300; ++r) {
        ASSERT_EQ(values.nulls[r], !whole[r][column]) << "row " << r << ", column " << column;
        ASSERT_EQ(values.Text(r), whole[r][column].value_or("")) << "row " << r << ", column " << column;
      }
    }
  }
  rs->MoveFirst();
  rs->Move(299);
  EXPECT_EQ(rs->Field("Notes"), whole[299][3]);
  rs->Move(5);  // to the end at most
  EXPECT_TRUE(rs->EOF_());
  EXPECT_THROW(rs->Move(1), std::runtime_error);
}

TEST_F(ModDBTest, AppendedRowsJoinColumnsReadBeforeAndAfter) {
  WriteDictionary({{"Basil", "https://b", std::nullopt}, {"Lavender", std::nullopt, "astro"}},
                  modDB::DatabasePassword());
  std::shared_ptr<modDB::Connection> conn;
  auto rs = OpenAll(path_, "aromatherapy", &conn);
  rs->MoveFirst();
  EXPECT_EQ(rs->Field("Key"), std::optional<std::string>("Basil"));  // Key read before the append

  // The row being added shows what was set so far, Null elsewhere.
  rs->AddNew();
  EXPECT_EQ(rs->Field("Key"), std::nullopt);
  rs->SetField("Key", "Term");
  rs->SetField("Link", "https://t");
  EXPECT_EQ(rs->Field("key"), std::optional<std::string>("Term"));
  EXPECT_EQ(rs->FieldView("Link"), std::optional<std::string_view>("https://t"));
  EXPECT_EQ(rs->Field("Names"), std::nullopt);
  rs->Update();
  EXPECT_EQ(rs->Field("Key"), std::optional<std::string>("Term"));  // the current row

  // A row another record set on the same connection appends is not part of this one.
  std::shared_ptr<modDB::Recordset> other;
  modDB::OpenRecordset(other, conn, "Select * from aromatherapy");
  other->AddNew();
  other->SetField("Key", "Other");
  other->Update();
  EXPECT_EQ(other->RecordCount(), 4);

  ASSERT_EQ(rs->RecordCount(), 3);
  std::vector<Texts> seen;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) seen.push_back({rs->Field("Key"), rs->Field("Link"), rs->Field("Names")});
  EXPECT_EQ(seen, (std::vector<Texts>{{"Basil", "https://b", std::nullopt},
                                      {"Lavender", std::nullopt, "astro"},
                                      {"Term", "https://t", std::nullopt}}));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"Basil", "Lavender", "Term", "Other"}));
}

// Rows appended through the record set inside the connection's transaction:
// seen by the record set at once, by other readers only after CommitTrans,
// never after RollbackTrans; a row the table refuses (a Link longer than its
// column) throws from Update and the transaction goes on without it.
TEST_F(ModDBTest, AppendsInsideATransactionStandOrFallTogether) {
  WriteTable({"aromatherapy",
              {{"Key", jet::ColumnType::kText, 255},
               {"Link", jet::ColumnType::kText, 20},
               {"Names", jet::ColumnType::kText, 50}},
              {}},
             {{"Basil", "https://b", std::nullopt}}, modDB::DatabasePassword());
  const std::string before = testutil::ReadBytes(path_);
  auto append = [](modDB::Recordset& rs, const std::string& key, const std::string& link) {
    rs.AddNew();
    rs.SetField("Names", "astro");
    rs.SetField("Key", key);
    rs.SetField("Link", link);
    rs.Update();
  };
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "roll back");
    std::shared_ptr<modDB::Connection> conn;
    auto rs = OpenAll(path_, "aromatherapy", &conn);
    EXPECT_EQ(conn->BeginTrans(), 1);
    EXPECT_TRUE(conn->InTransaction());
    EXPECT_THROW(conn->BeginTrans(), std::runtime_error);
    append(*rs, "Rose", "https://r");
    EXPECT_THROW(append(*rs, "Long", "https://a-link-longer-than-its-column"), jet::Error);
    rs->CancelUpdate();
    EXPECT_TRUE(conn->InTransaction());
    append(*rs, "Thyme", "https://t");
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"Basil"}));  // another reader sees the file as it was
    if (commit) {
      conn->CommitTrans();
    } else {
      conn->RollbackTrans();
    }
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(Keys(), commit ? (std::vector<std::string>{"Basil", "Rose", "Thyme"})
                             : std::vector<std::string>{"Basil"});
    if (!commit) {
      EXPECT_TRUE(testutil::ReadBytes(path_) == before);
    }
  }
  EXPECT_TRUE(jet::CheckDatabase(path_, {.password = modDB::DatabasePassword()}).empty());
}

// A row committed at once whose commit fails only after the file holds it
// (emptying the journal): it is stored and listed, no longer pending, so
// that it is not stored twice.
TEST_F(ModDBTest, ARowCommittedBeforeALateFailureIsListedNotPending) {
  WriteDictionary({{"Basil", "https://b", std::nullopt}}, modDB::DatabasePassword());
  jet::FaultEnv env(jet::Env::Default());
  env.OnStep([&](const jet::FaultEnv::Step& step) {
    if (step.op == jet::FaultEnv::Op::kSync && step.path == path_)
      env.FailAt(env.steps().size() + 1, jet::FaultEnv::Fault::kFromHereOn);
  });
  modDB::DatabaseEnv() = &env;
  {
    std::shared_ptr<modDB::Connection> conn;
    auto rs = OpenAll(path_, "aromatherapy", &conn);
    rs->AddNew();
    rs->SetField("Key", "Rose");
    try {
      rs->Update();
      ADD_FAILURE() << "emptying the journal did not fail";
    } catch (const jet::Error& e) {
      EXPECT_TRUE(e.committed()) << e.what();
    }
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Field("Key"), "Rose");
    rs->Update();  // nothing pending: stores nothing
  }
  modDB::DatabaseEnv() = nullptr;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"Basil", "Rose"}));
}

// A connection opened for reading never writes nor locks its file for
// writing: a transaction is refused, and another writer goes on meanwhile.
TEST_F(ModDBTest, AReadOnlyConnectionLeavesTheFileToWriters) {
  WriteDictionary({{"Basil", "https://b", std::nullopt}}, modDB::DatabasePassword());
  std::shared_ptr<modDB::Connection> reader, writer;
  modDB::OpenConnection(reader, path_, modDB::adModeRead);
  EXPECT_THROW(reader->BeginTrans(), jet::Error);
  modDB::OpenConnection(writer, path_, modDB::adModeReadWrite);
  EXPECT_NO_THROW(writer->BeginTrans());
  writer->RollbackTrans();
  EXPECT_THROW(modDB::OpenConnection(writer, dir_ + "/missing.dll", modDB::adModeReadWrite), jet::Error);
}

// Opening an open connection again lets go of its file first: when the new
// file does not open, the connection is closed, and the old file is free for
// another writer.
TEST_F(ModDBTest, OpeningAgainClosesTheFileOpenedBefore) {
  WriteDictionary({{"Basil", "https://b", std::nullopt}}, modDB::DatabasePassword());
  auto conn = std::make_shared<modDB::Connection>();
  conn->Mode = modDB::adModeReadWrite;
  conn->ConnectionString = modDB::ConnectionText(path_);
  conn->Open();
  conn->BeginTrans();
  conn->ConnectionString = modDB::ConnectionText(dir_ + "/missing.dll");
  EXPECT_THROW(conn->Open(), jet::Error);
  EXPECT_FALSE(conn->IsOpen());
  EXPECT_FALSE(conn->InTransaction());
  std::shared_ptr<modDB::Connection> writer;
  modDB::OpenConnection(writer, path_, modDB::adModeReadWrite);
  EXPECT_NO_THROW(writer->BeginTrans());
}

TEST_F(ModDBTest, MisuseThrows) {
  WriteDictionary({{"Basil", "https://b", std::nullopt}}, modDB::DatabasePassword());
  auto rs = OpenAll(path_, "aromatherapy");
  modDB::Recordset closed;
  EXPECT_TRUE(closed.EOF_());
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"count of a closed set", [&] { closed.RecordCount(); }},
      {"move in a closed set", [&] { closed.MoveFirst(); }},
      {"next in a closed set", [&] { closed.MoveNext(); }},
      {"field of a closed set", [&] { closed.Field("Key"); }},
      {"view of a closed set", [&] { closed.FieldView("Key"); }},
      {"add to a closed set", [&] { closed.AddNew(); }},
      {"no such field, nothing read yet", [&] { rs->Field("Nope"); }},
      {"no such field, as a view", [&] { rs->FieldView("Nope"); }},
      {"no such field, by place", [&] { rs->FieldIndex("Nope"); }},
      {"no field at that place", [&] { rs->FieldView(size_t{3}); }},
      {"place in a closed set", [&] { closed.FieldIndex("Key"); }},
      {"past the end", [&] {
         rs->MoveFirst();
         rs->MoveNext();
         rs->Field("Key");
       }},
      {"next past the end", [&] {
         rs->MoveFirst();
         rs->MoveNext();
         rs->MoveNext();
       }},
      {"setting a field of a stored row", [&] { rs->SetField("Key", "x"); }},
      {"no such field in the row being added", [&] {
         rs->AddNew();
         rs->SetField("Nope", "x");
       }},
  };
  for (const auto& [what, call] : calls) EXPECT_THROW(call(), std::runtime_error) << what;
}

// The pages holding the long values of a file's memos, or rather their bytes,
// overwritten with zeros.
void WipeLongValuePages(const std::string& path) {
  std::string bytes = testutil::ReadBytes(path);
  const size_t page = jet::Jet4Format().page_size;
  int wiped = 0;
  for (size_t at = 0; at + page <= bytes.size(); at += page) {
    if (bytes[at] == jet::kPageData && bytes.compare(at + 4, 4, "LVAL") == 0) {
      std::fill(bytes.begin() + long(at), bytes.begin() + long(at + page), '\0');
      ++wiped;
    }
  }
  ASSERT_GT(wiped, 0);
  testutil::WriteBytes(path, bytes);
}

TEST_F(ModDBTest, AColumnThatCannotBeReadThrowsEveryTimeAndSparesTheOthers) {
  const std::vector<Texts> rows = NotesRows(20);
  WriteTable(kNotes, rows, "");
  WipeLongValuePages(path_);

  auto rs = OpenAll(path_, "notes");
  ASSERT_EQ(rs->RecordCount(), 20);
  rs->MoveFirst();
  rs->MoveNext();
  EXPECT_THROW(rs->Field("Notes"), jet::Error);
  EXPECT_THROW(rs->FieldView("Notes"), jet::Error);  // not left half read
  EXPECT_EQ(rs->Field("Key"), rows[1][0]);           // still on the same row
  size_t r = 0;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext(), ++r) {
    EXPECT_EQ(rs->Field("Link"), rows[r][1]);
    EXPECT_THROW(rs->Field("Notes"), jet::Error);
  }
}

// The definition's row count, one too many or billions: a column read throws
// without making room for rows the file cannot hold.
TEST_F(ModDBTest, ATableThatMiscountsItsRowsThrowsOnTheFirstField) {
  for (uint32_t stored : {3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(stored);
    fs::remove(path_);
    WriteDictionary({{"Basil", "https://b", std::nullopt}, {"Lavender", "https://l", std::nullopt}}, "");
    // The rows were appended last, so the file's last data page holds them and
    // names their table's definition.
    std::string bytes = testutil::ReadBytes(path_);
    const jet::Format& f = jet::Jet4Format();
    const size_t pages = bytes.size() / f.page_size;
    uint32_t tdef = 0;
    for (size_t n = 1; n < pages; ++n) {
      const char* page = bytes.data() + n * f.page_size;
      uint32_t owner = jet::Load32(reinterpret_cast<const uint8_t*>(page + 4));
      if (page[0] == jet::kPageData && owner < pages && bytes[owner * f.page_size] == jet::kPageTableDef) tdef = owner;
    }
    ASSERT_GT(tdef, 2u);
    uint8_t* count = reinterpret_cast<uint8_t*>(bytes.data() + size_t(tdef) * f.page_size + f.tdef_row_count);
    ASSERT_EQ(jet::Load32(count), 2u);
    jet::Store32(count, stored);
    testutil::WriteBytes(path_, bytes);

    auto rs = OpenAll(path_, "aromatherapy");
    EXPECT_EQ(rs->RecordCount(), long(stored));  // the definition's word, until a column is read
    rs->MoveFirst();
    for (const char* name : {"Key", "Key", "Link"}) {
      try {
        rs->Field(name);
        ADD_FAILURE() << name << " read from a table that miscounts its rows";
      } catch (const jet::Error& e) {
        EXPECT_EQ(e.kind(), jet::ErrorKind::kCorruption) << e.what();
      }
    }
  }
}

// ------------------------------------------------------- the engine's projection

TEST_F(ModDBTest, AProjectionDecodesTheChosenColumnsAndLeavesTheRestNull) {
  const jet::TableSpec layout{"mixed",
                              {{"Id", jet::ColumnType::kLong, 0, true},
                               {"Key", jet::ColumnType::kText, 100},
                               {"Notes", jet::ColumnType::kMemo},
                               {"Seen", jet::ColumnType::kBoolean},
                               {"Weight", jet::ColumnType::kDouble},
                               {"When", jet::ColumnType::kDateTime},
                               {"Link", jet::ColumnType::kText, 100}},
                              {}};
  jet::Database::Create(path_, {}, {layout});
  {
    auto db = jet::Database::Open(path_, testutil::Writable());
    auto table = db->OpenTable("mixed");
    for (int i = 0; i < 40; ++i) {
      jet::Row row(7);
      auto text = [](std::string s) { return jet::Value{.null = false, .integer = 0, .real = 0, .bytes = std::move(s)}; };
      if (i % 4 != 0) row[1] = text("k\xC3\xA9y " + std::to_string(i));
      if (i % 3 == 1) row[2] = text(std::string(2000 + size_t(i) * 50, 'm'));
      if (i % 3 == 2) row[2] = text("short");
      row[3] = jet::Value{.null = false, .integer = i % 2, .real = 0, .bytes = {}};
      if (i % 5 != 0) row[4] = jet::Value{.null = false, .integer = 0, .real = i * 0.25, .bytes = {}};
      if (i % 6 != 0) row[5] = jet::Value{.null = false, .integer = 0, .real = 40000.5 + i, .bytes = {}};
      if (i % 7 != 0) row[6] = text("https://m/" + std::to_string(i));
      table->Append(row);
    }
  }
  auto db = jet::Database::Open(path_);
  auto table = db->OpenTable("mixed");
  const std::vector<jet::Column> columns = table->columns();  // outlives the table, reopened below
  const std::vector<jet::Row> whole = testutil::ScanAll(*table);
  ASSERT_EQ(whole.size(), 40u);

  const std::vector<std::vector<bool>> cases = {
      {false, false, false, false, false, false, false},  // counts the rows
      {false, true, false, false, false, false, false},   // one text
      {false, false, true, false, false, false, false},   // the memo alone
      {true, false, false, true, true, true, false},      // the fixed-size columns
      {false, true, false, false, false, false, true},    // two texts around the rest
      {true, true, true, true, true, true, true},
  };
  jet::Row row = whole.back();  // a row full of values: a projection must clear what it skips
  for (const std::vector<bool>& wanted : cases) {
    SCOPED_TRACE(::testing::PrintToString(wanted));
    jet::Cursor cursor = table->Scan(wanted);
    size_t r = 0;
    for (; cursor.Next(&row); ++r) {
      ASSERT_LT(r, whole.size());
      ASSERT_EQ(row.size(), columns.size());
      for (size_t i = 0; i < columns.size(); ++i) {
        if (!wanted[i]) {
          EXPECT_TRUE(row[i].null) << "row " << r << ", " << columns[i].name;
          continue;
        }
        EXPECT_EQ(row[i].null, whole[r][i].null) << "row " << r << ", " << columns[i].name;
        EXPECT_EQ(jet::ValueToText(columns[i], row[i]), jet::ValueToText(columns[i], whole[r][i]))
            << "row " << r << ", " << columns[i].name;
      }
    }
    EXPECT_EQ(r, whole.size());
  }
  try {
    table->Scan(std::vector<bool>(3, true));
    ADD_FAILURE() << "a projection of the wrong width was taken";
  } catch (const jet::Error& e) {
    EXPECT_EQ(e.kind(), jet::ErrorKind::kInvalidArgument);
  }

  // Skipped memos are not even looked up: with their long values gone, only a
  // scan that wants the memo fails.
  table.reset();
  db.reset();
  WipeLongValuePages(path_);
  db = jet::Database::Open(path_);
  table = db->OpenTable("mixed");
  EXPECT_THROW(testutil::ScanAll(*table), jet::Error);
  std::vector<bool> all_but_memo(columns.size(), true);
  all_but_memo[2] = false;
  jet::Cursor cursor = table->Scan(all_but_memo);
  size_t r = 0;
  while (cursor.Next(&row)) ++r;
  EXPECT_EQ(r, whole.size());
}

}  // namespace
