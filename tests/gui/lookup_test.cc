// The lookup routines on their own: the search forms of the box text, the
// prefix and substring matches, and the term look-up over a real file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <string_view>

#include "dictionary_file.h"
#include "lookup/keyword_model.h"
#include "lookup/modDict.h"
#include "tests/gui/dictionary_fixture.h"

namespace {

TEST(SearchForms, WildcardsAreDroppedAndOnlyThePrefixKeyIsTrimmed) {
  EXPECT_EQ(RemoveWildcards("*l*v**"), "lv");
  EXPECT_EQ(RemoveWildcards("a?b c"), "a?b c");
  EXPECT_EQ(PrefixKey("  Lav  "), "lav");
  EXPECT_EQ(PrefixKey("\tLav"), "\tlav");  // only spaces are trimmed
  EXPECT_EQ(WildcardPattern("*Rose* "), "rose ");
  EXPECT_EQ(WildcardPattern("*"), "");
}

TEST(Matches, AsTheirDefinitionsSay) {
  struct Case {
    const char* key;
    const char* text;  // already in its search form (lower case)
    bool prefix, substring, equal;
  };
  const Case cases[] = {
      {"Lavender", "lav", true, true, false},
      {"lavandin", "lav", true, true, false},
      {"Clove", "lav", false, false, false},
      {"Lavender", "lavender", true, true, true},
      {"Lav", "lavender", false, false, false},  // a shorter key is compared whole
      {"  Lavender", "lav", false, true, false},  // keys are never trimmed
      {"Tea tree ", "tea tree", true, true, false},
      {"Rose Otto", "rose ", true, true, false},
      {"Rose", "rose ", false, false, false},
      {"Salvia", "lv", false, true, false},
      {"What?", "?", false, true, false},  // "?" is a plain character
      {"lvlv", "lv", true, true, false},
      {"0123456789abcdeLv", "lv", false, true, false},   // across the search's blocks of sixteen
      {"0123456789abcdefLv", "lv", false, true, false},
      {"0123456789abcdefL", "lv", false, false, false},  // the text would run past the key's end
      {"LAVENDER", "Lavender", false, false, true},  // only equality lowers the text as well
      {"k", "\u212A", false, false, true},            // the Kelvin sign lowers to an ASCII k
      {"Any", "", true, true, false},
      {"", "", true, false, true},  // an empty key is never found by a substring
      {"Néroli", "nér", true, true, false},
      {"NÉROLI", "néroli", true, true, true},
      {"薰衣草", "衣", false, true, false},
      {"Crème Brûlée", "me b", false, true, false},  // ASCII text in a key with accented letters
      {"Crème Brûlée", "brû", false, true, false},
      {"Key", "key", true, true, true},  // the Kelvin sign again, inside a key
      // U+0130 lowers to two characters, so the key's first n characters in
      // lower case are longer than n: "İs" gives "i̇s", neither "i" nor "i̇".
      {"İstanbul", "i", false, false, false},
      {"İstanbul", "i̇", false, false, false},
      {"İSTANBUL", "i̇stanbul", true, true, true},
      // A character outside the BMP, lowered as one.
      {"𐐀x", "𐐨", true, true, false},
  };
  for (const Case& c : cases) {
    const QString key = QString::fromUtf8(c.key), text = QString::fromUtf8(c.text);
    EXPECT_EQ(PrefixMatch(key, text), c.prefix) << c.key << " / " << c.text;
    EXPECT_EQ(SubstringMatch(key, text), c.substring) << c.key << " / " << c.text;
    EXPECT_EQ(EqualIgnoringCase(key, text), c.equal) << c.key << " / " << c.text;
    // The key as the list holds it, UTF-8, tested as bytes where it can be.
    const std::string_view bytes = c.key;
    EXPECT_EQ(KeyTest(KeyTest::kPrefix, text).Utf8(bytes), c.prefix) << c.key << " / " << c.text;
    EXPECT_EQ(KeyTest(KeyTest::kSubstring, text).Utf8(bytes), c.substring) << c.key << " / " << c.text;
    EXPECT_EQ(KeyTest(KeyTest::kEqualIgnoringCase, text).Utf8(bytes), c.equal) << c.key << " / " << c.text;
    // A plain ASCII key is tested as its bytes, and must come out the same.
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
      EXPECT_EQ(KeyTest(KeyTest::kPrefix, text)(bytes), c.prefix) << c.key << " / " << c.text;
      EXPECT_EQ(KeyTest(KeyTest::kSubstring, text)(bytes), c.substring) << c.key << " / " << c.text;
      EXPECT_EQ(KeyTest(KeyTest::kEqualIgnoringCase, text)(bytes), c.equal) << c.key << " / " << c.text;
    }
  }
  // A key longer than the substring test lowers in place, the text at its
  // very end.
  const std::string long_key = std::string(300, 'x') + "Lavender";
  EXPECT_TRUE(KeyTest(KeyTest::kSubstring, "lavender")(std::string_view(long_key)));
  EXPECT_FALSE(KeyTest(KeyTest::kSubstring, "xlavenders")(std::string_view(long_key)));
}

class TermLookUpTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    path = folder.filePath("terms.mdb");
    WriteDictionary(path, {
                              {"Clove", "http://a/clove"},
                              {"Tea tree ", "http://a/tea"},
                              {"CLOVE", "http://a/clove-second"},
                              {"Rose", ""},
                              {std::nullopt, "http://a/null"},
                          });
    modDB::OpenConnection(connection, path.toStdString());
    modDB::OpenRecordset(recordset, connection, verdalune::dictionary::kAllTerms);
  }

  QTemporaryDir folder;
  QString path;
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
};

TEST_F(TermLookUpTest, FirstMatchingRowGivesItsLinkOtherwiseThePageStays) {
  const std::pair<const char*, const char*> cases[] = {
      {"clove", "http://a/clove"},  // the first of two rows wins
      {"Clove", "http://a/clove"},
      {"tea tree", "tea tree"},     // the stored trailing blank never matches
      {"Tea tree ", "http://a/tea"},
      {"rose", ""},                 // an empty Link is a Link
      {"", "http://a/null"},        // a Null Key reads as empty text
      {"mint", "mint"},
  };
  for (const auto& [page, expected] : cases) {
    QString looked_up = page;
    TermLookUp(*recordset, looked_up);
    EXPECT_EQ(looked_up, expected) << page;
  }
}

TEST_F(TermLookUpTest, MatchScanKeepsRecordSetOrderAndDuplicates) {
  KeywordModel list;
  list.Add("kept");
  MatchScan(*recordset, list, KeyTest(KeyTest::kSubstring, "clo"));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(0), "kept");
  EXPECT_EQ(list.Item(1), "Clove");
  EXPECT_EQ(list.Item(2), "CLOVE");
}

TEST_F(TermLookUpTest, KeysReadWhileOtherWorkRunsFillTheListAsAPlainFillDoes) {
  bool ran = false;
  ReadKeysWhile(*recordset, [&] { ran = true; });
  EXPECT_TRUE(ran);
  KeywordModel list;
  FullListFill(*recordset, list);
  QStringList listed;
  for (int i = 0; i < list.Count(); ++i) listed << list.Item(i);
  EXPECT_EQ(listed, QStringList({"Clove", "Tea tree ", "CLOVE", "Rose", ""}));

  // A read that fails is the fill's to throw: the file is cut short under a
  // record set that has not read its rows yet.
  modDB::OpenRecordset(recordset, connection, verdalune::dictionary::kAllTerms);
  ASSERT_TRUE(QFile::resize(path, 4096));
  EXPECT_NO_THROW(ReadKeysWhile(*recordset, [] {}));
  KeywordModel none;
  EXPECT_ANY_THROW(FullListFill(*recordset, none));
  EXPECT_EQ(none.Count(), 0);
}

}  // namespace

namespace {

// The match scan reads the whole Key column at once and searches it in one
// go; each key must still be listed exactly when the test on its own passes
// it: no match across the boundary of two keys, none missed in keys with
// letters beyond Latin-1, however the keys fall into the search's blocks.
TEST(MatchScanColumn, ListsWhatTheTestOnEachKeyPasses) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("terms.mdb");
  std::vector<std::optional<QString>> keys = {
      "Tea tree", "xxla", "vender", std::nullopt, "", "LAVENDER", "Crème Brûlée lavée", "\u212Aelvin Lavender",
      "İstanbul lav", "a long key of lavender and more than sixteen bytes", "薰衣草 lav", "la", "v", "lav",
      "Lavandin sur la lavande du jardin", "\u212A", "ab\u212Aab", "Salvia", "ends in la"};
  // Then enough keys for the search to take them in several groups, some
  // ending where the next begins the text, some with the Kelvin sign.
  for (int i = 0; i < 6000; ++i) {
    const QString n = QString::number(i);
    keys.push_back(i % 3 == 0 ? "Oil " + n + " la" : i % 3 == 1 ? "v" + n + " Rose" : "Ke" + n + " Lavender");
  }
  std::vector<Term> terms;
  for (const auto& key : keys) terms.push_back({key, "http://a/"});
  WriteDictionary(path, terms);
  for (const char* text : {"lav", "la", "v", "k", "kel", "e b", "ee", "abka", "rème", "a l", "in la"}) {
    const QString pattern = QString::fromUtf8(text);
    QStringList expected;
    for (const auto& key : keys) {
      if (SubstringMatch(key.value_or(QString()), pattern)) expected << key.value_or(QString());
    }
    std::shared_ptr<modDB::Connection> connection;
    std::shared_ptr<modDB::Recordset> recordset;
    modDB::OpenConnection(connection, path.toStdString());
    modDB::OpenRecordset(recordset, connection, verdalune::dictionary::kAllTerms);
    KeywordModel list;
    MatchScan(*recordset, list, KeyTest(KeyTest::kSubstring, pattern));
    QStringList listed;
    for (int i = 0; i < list.Count(); ++i) listed << list.Item(i);
    EXPECT_EQ(listed, expected) << text;
  }
  // Rows the record set appended itself come after those read from the file.
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  modDB::OpenConnection(connection, path.toStdString());
  modDB::OpenRecordset(recordset, connection, verdalune::dictionary::kAllTerms);
  recordset->AddNew();
  recordset->SetField("Key", "Appended lavender");
  recordset->Update();
  for (const KeyTest& test : {KeyTest(KeyTest::kEvery, {}), KeyTest(KeyTest::kSubstring, "lav")}) {
    KeywordModel list;
    MatchScan(*recordset, list, test);
    ASSERT_GT(list.Count(), 1);
    EXPECT_EQ(list.Item(list.Count() - 1), "Appended lavender");
    const auto passes = [&](const std::optional<QString>& key) {
      return test.every() || SubstringMatch(key.value_or(QString()), "lav");
    };
    EXPECT_EQ(list.Count(), std::count_if(keys.begin(), keys.end(), passes) + 1);
  }
}

}  // namespace
