// The data layer as the program's handlers use it: connection text, the one
// query, the client-side cursor and appends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "jet/check.h"
#include "jet/database.h"
#include "modDB.h"
#include "base/steps.h"

namespace {

namespace fs = std::filesystem;

class ModDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/moddb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/aroma.dll";
    saved_password_ = modDB::DatabasePassword();
  }
  void TearDown() override {
    modDB::DatabasePassword() = saved_password_;
    fs::remove_all(dir_);
  }

  // A dictionary holding `rows` of (Key, Link, Names); an absent Names is Null.
  void WriteDictionary(const std::vector<std::vector<std::optional<std::string>>>& rows,
                       const std::string& password) {
    jet::TableSpec layout{"aromatherapy",
                        {{"Key", jet::ColumnType::kText, 255},
                         {"Link", jet::ColumnType::kText, 255},
                         {"Names", jet::ColumnType::kText, 50}},
                        {}};
    jet::Database::Create(path_, {.version = jet::Version::kJet4, .password = password}, {layout});
    auto db = jet::Database::Open(path_, {.password = password, .writable = true});
    auto table = db->OpenTable("aromatherapy");
    for (const auto& r : rows) {
      jet::Row row(3);
      for (size_t i = 0; i < r.size() && i < 3; ++i) {
        if (r[i]) row[i] = jet::Value{.null = false, .integer = 0, .real = 0, .bytes = *r[i]};
      }
      table->Append(row);
    }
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

  std::string dir_, path_, saved_password_;
};

TEST_F(ModDBTest, ConnectionTextIsTheDriverLine) {
  modDB::DatabasePassword() = "Mq7Lx2Vb9TzK4nWe6R";
  EXPECT_EQ(modDB::ConnectionText("C:\\\\aroma.dll"),
            "DRIVER=Microsoft Access Driver (*.mdb);UID=;PWD=Mq7Lx2Vb9TzK4nWe6R;DBQ=C:\\\\aroma.dll");
  EXPECT_EQ(std::string(VERDALUNE_DB_PASSWORD), "Mq7Lx2Vb9TzK4nWe6R");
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

}  // namespace
