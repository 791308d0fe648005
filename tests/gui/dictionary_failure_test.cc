// A dictionary that cannot be read is said so, plainly: once at start, with
// the file and the reason, and in place of "Keyword not found" afterwards; a
// dictionary another program is writing to is busy, not empty.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "jet/database.h"
#include "jet/env.h"
#include "lookup/keyword_model.h"
#include "lookup/keyword_panel.h"
#include "modDB.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"

namespace {

// A search in a readable dictionary shows this text when no term matches. It is compared in full,
// including the bare carriage return.
const QString kNothingFound =
    "Keyword not found - Please search in google\rOr write to us so that we can add the term in our dictionary";

class DictionaryFailureTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    platform.connected = false;  // no page is needed here
  }

  QString Path() const { return program_folder.filePath("aroma.dll"); }

  // Adds the closing full stop itself, so the reasons passed in end without one.
  QString CannotRead(const QString& reason) const {
    return "The dictionary \"" + QDir::toNativeSeparators(Path()) + "\" cannot be read: " + reason + ".";
  }

  void PressEnterOn(KeywordPanel* panel, const QString& text) {
    panel->txtKey->setText(text);
    QTest::keyClick(panel->txtKey, Qt::Key_Return);
  }
};

// Starts the program once for each kind of unreadable dictionary. The reason must appear once at
// start and once for each of three later requests, with the keyword list empty throughout.
TEST_F(DictionaryFailureTest, ADictionaryThatCannotBeReadIsNamedWithItsReasonAndNeverNotFound) {
  // Path and password are looked up when this is called, not here, so a case can change the
  // password first.
  const auto write_terms = [&] { WriteDictionary(Path(), {{"Lavender", "http://lavender.test/"}}); };
  struct Case {
    const char* what;
    std::function<void()> make;
    QString reason;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}, "there is no such file"},
      {"a folder in its place", [&] { ASSERT_TRUE(QDir().mkdir(Path())); }, "reading it failed"},
      {"damaged",
       [&] {
         QFile file(Path());
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(QByteArray(8192, '\x5a'));
       },
       "it is damaged, or it is not a dictionary"},
      {"another password",
       [&] {
         // A copy, not a reference: the password is changed in place for this one write, and the
         // program must then try the file with its own.
         const std::string ours = modDB::DatabasePassword();
         modDB::DatabasePassword() = "not ours";
         write_terms();
         modDB::DatabasePassword() = ours;
       },
       "it is protected with another password"},
      {"an Access file without the table",
       [&] {
         // Version and password are right, so the absent aromatherapy table is the one thing left
         // to complain about.
         jet::Database::Create(Path().toStdString(),
                               {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()},
                               {{"other", {{"Key", jet::ColumnType::kText, 255}}, {}}});
       },
       "it holds no table of terms (aromatherapy), so it is not a dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a file or a folder here. Each call removes just its own kind,
    // and the one that does not apply fails without effect.
    QFile::remove(Path());
    QDir().rmdir(Path());
    c.make();
    platform.messages.clear();

    MDI* mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
    KeywordPanel* panel = mdi->picLeft;
    EXPECT_EQ(Messages(), QStringList{CannotRead(c.reason)});
    EXPECT_EQ(panel->keywords->Count(), 0);

    // Searching and displaying say the same, not that nothing was found.
    platform.messages.clear();
    // Enter in the first mode, Enter in wildcard mode and the Display button make up the three
    // messages expected below.
    PressEnterOn(panel, "lav");
    panel->optWildCard->setChecked(true);
    PressEnterOn(panel, "lav");
    panel->txtKey->setText("Lavender");
    QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
    EXPECT_EQ(Messages(), QStringList(3, CannotRead(c.reason)));
    EXPECT_EQ(panel->keywords->Count(), 0);
    CloseVisibleWindows();
  }
}

TEST_F(DictionaryFailureTest, AFileWithoutPermissionToReadIsSaidSo) {
  // Permission bits do not stop root, so the file would be read and no message shown.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteDictionary(Path(), {{"Lavender", "http://lavender.test/"}});
  ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::WriteOwner));

  ASSERT_NE(StartProgram(), nullptr);

  EXPECT_EQ(Messages(), QStringList{CannotRead("you have no permission to read it")});
  QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// While another program holds the dictionary a search waits for it with the
// windows going on (timers fire, so repaints are done), taking no input:
// what is typed meanwhile, Enter included, neither changes the search nor
// starts a second one, nor does a press of the Search button. Let go during the wait,
// the search finds its terms; held past the wait, it says the dictionary is
// busy; let go afterwards, the same search finds them.
TEST_F(DictionaryFailureTest, ASearchWaitsForABusyDictionaryWithTheWindowsGoingOn) {
  WriteDictionary(Path(), {{"Lavender", "http://lavender.test/"}, {"Clove", "http://clove.test/"}});
  MDI* mdi = StartProgram();
  ASSERT_NE(mdi, nullptr);
  KeywordPanel* panel = mdi->picLeft;
  ASSERT_EQ(panel->keywords->Count(), 2);
  ASSERT_TRUE(Messages().isEmpty());

  struct Case {
    const char* what;
    bool let_go_during_the_wait;
    QStringList messages;
    QStringList listed;
  };
  const std::vector<Case> cases = {
      {"let go during the wait", true, {}, {"Lavender"}},
      {"held past the wait", false, {"The dictionary is busy, try again."}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.messages.clear();
    panel->txtKey->setText("x");  // a list other than the search's
    // As a writer overwriting the dictionary's pages holds it.
    auto writing = jet::HoldLocks(*jet::Env::Default(), Path().toStdString(), jet::FileLocks::kReaders, true);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (++ticks == 10) {
        QTest::keyClicks(panel->txtKey, "clo");
        QTest::keyClick(panel->txtKey, Qt::Key_Return);
        panel->cmdSearch->click();  // as a screen reader presses it
        if (c.let_go_during_the_wait) writing.reset();
      }
    });
    ticker.start(20);
    PressEnterOn(panel, "lav");
    ticker.stop();
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(Messages(), c.messages);
    QStringList listed;
    for (int i = 0; i < panel->keywords->Count(); ++i) listed << panel->keywords->Item(i);
    EXPECT_EQ(listed, c.listed);
  }

  platform.messages.clear();
  PressEnterOn(panel, "lav");
  EXPECT_EQ(panel->keywords->Count(), 1);
  EXPECT_EQ(panel->keywords->Item(0), "Lavender");
  EXPECT_TRUE(Messages().isEmpty());
}

// The counterpart of the failures above: a readable table without rows gives no message at start,
// and a search says that the term was not found.
TEST_F(DictionaryFailureTest, ADictionaryWithoutTermsStillFindsNothing) {
  WriteDictionary(Path(), {});

  MDI* mdi = StartProgram();
  ASSERT_NE(mdi, nullptr);
  EXPECT_TRUE(Messages().isEmpty());
  PressEnterOn(mdi->picLeft, "lav");

  EXPECT_EQ(Messages(), QStringList{kNothingFound});
}

}  // namespace
