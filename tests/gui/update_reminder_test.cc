// The update reminder and the settings store it keeps its date in.
#include <QLocale>

#include "app/startup.h"
#include "app/update_reminder.h"
#include "base/settings.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"

namespace {

// A fixed day keeps the counts repeatable. It follows a leap day, so 20 days back is 10 February
// 2024, the date the locale test expects.
const QDate kToday(2024, 3, 1);

class UpdateReminderTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ProgramSettings().home_page = "http://home.test";
    // At half a minute before midnight, the start of the day 14 days back is almost 15 full days
    // ago, yet the reminder must still count 14: whole dates decide, not hours.
    platform.now = QDateTime(kToday, QTime(23, 59, 30));
  }
  void TearDown() override {
    // The default locale belongs to the whole process, so one left changed by a test would reach
    // the tests after it.
    QLocale::setDefault(saved_locale_);
    GuiTest::TearDown();
  }

  // The stored entry as the platform holds it, scrambled.
  QString& StoredDuration() {
    // Indexing adds an empty entry when the key is absent, so call this only after something was
    // stored.
    return platform.settings[SettingsApplicationName() + "/Settings/" + Scramble("Duration")];
  }
  QString Duration() { return ReadSetting(platform, "Duration"); }

  const ShownMessage kReminder{"There maybe an update to this software available\rDo you want to check for an update?",
                               MessageIcon::kInformation, MessageButtons::kYesNo, "Verdalune"};
  QLocale saved_locale_;
};

TEST_F(UpdateReminderTest, FirstRunNotesTodayQuietly) {
  UpdateReminder(platform);

  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(Duration(), "2024-03-01");
  EXPECT_NE(StoredDuration(), "2024-03-01") << "kept scrambled";
  EXPECT_EQ(platform.settings.firstKey(), "gui_tests/Settings/" + Scramble("Duration"));
}

TEST_F(UpdateReminderTest, AsksOnlyOutsideFourteenDaysEitherSide) {
  // Days from today to the noted date: 14 either way is still quiet, 15 asks. Dates ahead count
  // too, as after a clock was set back.
  const std::vector<std::pair<int, bool>> cases = {
      {0, false}, {-14, false}, {14, false}, {-15, true}, {15, true}, {-400, true}, {4000, true}};
  for (const auto& [days, asks] : cases) {
    SCOPED_TRACE(days);
    platform.messages.clear();
    platform.opened_addresses.clear();
    const QString noted = DurationText(kToday.addDays(days));
    WriteSetting(platform, "Duration", noted);
    // Assigned, not appended, so an answer left unused by a quiet case does not pile up for the
    // next one.
    platform.message_answers = {MessageAnswer::kNo};

    UpdateReminder(platform);

    EXPECT_EQ(platform.messages, asks ? std::vector<ShownMessage>{kReminder} : std::vector<ShownMessage>{});
    // Asking notes today even when the answer is No, which restarts the count; a quiet start
    // leaves the older date, so the days go on adding up.
    EXPECT_EQ(Duration(), asks ? "2024-03-01" : noted);
    EXPECT_TRUE(platform.opened_addresses.isEmpty());
  }
}

TEST_F(UpdateReminderTest, YesNotesTodayBeforeOpeningTheDownloadPage) {
  class RecordingPlatform : public FakePlatform {
   public:
    void OpenInDefaultBrowser(const QString& address) override {
      FakePlatform::OpenInDefaultBrowser(address);
      // Reading the setting at the moment the browser is called shows the order of the two steps;
      // a look after UpdateReminder returns could not.
      duration_when_opened = ReadSetting(*this, "Duration");
    }
    QString duration_when_opened;
  } recording;
  recording.now = platform.now;
  WriteSetting(recording, "Duration", DurationText(kToday.addDays(-30)));
  recording.message_answers = {MessageAnswer::kYes};

  UpdateReminder(recording);

  EXPECT_EQ(recording.opened_addresses, QStringList{"http://home.test/verdalune/download-verdalune.html"});
  EXPECT_EQ(recording.duration_when_opened, "2024-03-01");
  // Noted today: the next start asks nothing.
  UpdateReminder(recording);
  EXPECT_EQ(recording.messages.size(), 1u);
}

TEST_F(UpdateReminderTest, ReadsDatesAcrossLocalesAndRestartsOnAnythingElse) {
  // Written in the short-date form of the locale of its day, read after a
  // change of locale; the stored form reads in any locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString german = QLocale().toString(kToday.addDays(-20), QLocale::ShortFormat);
  EXPECT_EQ(ParseDuration(german), kToday.addDays(-20));
  EXPECT_EQ(ParseDuration("2024-02-10"), QDate(2024, 2, 10));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(ParseDuration("2024-02-10"), QDate(2024, 2, 10));
  // The month comes first under this locale, so the text is 10 February, not 2 October, and the
  // two-digit year is read as 2024.
  EXPECT_EQ(ParseDuration("2/10/24"), QDate(2024, 2, 10));

  // Two of these have the shape of a date but name no real day: February has no 31st and the year
  // no 13th month.
  for (const QString junk : {"yesterday", "31.02.2024", " ", "2024-13-01"}) {
    SCOPED_TRACE(junk.toStdString());
    platform.messages.clear();
    WriteSetting(platform, "Duration", junk);
    UpdateReminder(platform);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(Duration(), "2024-03-01") << "a value that is no date starts the count afresh";
  }
}

TEST_F(UpdateReminderTest, ScrambledTextsComeBackUnchanged) {
  for (const QString text : {"Duration", "2024-03-01", "3/1/2024", "01.03.2024", "", "Grüße ~ \x7f"}) {
    EXPECT_EQ(Unscramble(Scramble(text)), text);
    if (!text.isEmpty()) {
      EXPECT_NE(Scramble(text), text);
    }
  }
  // Codes pushed past 255 are dropped, and characters beyond one byte
  // become "?" first.
  EXPECT_EQ(Unscramble(Scramble(QString("a") + QChar(0xFE) + QChar(0xFF) + "b")), "ab");
  EXPECT_EQ(Unscramble(Scramble(QString::fromUtf8("薰衣草"))), "???");
  WriteSetting(platform, "Some Key", "Some value");
  EXPECT_EQ(ReadSetting(platform, "Some Key"), "Some value");
  EXPECT_EQ(ReadSetting(platform, "Absent"), "");
}

TEST_F(UpdateReminderTest, AsksBeforeAnyWindowIsShownAndTheProgramComesUpAfter) {
  class Watching : public FakePlatform {
   public:
    MessageAnswer ShowMessage(const QString& text, MessageIcon icon, MessageButtons buttons,
                              const QString& title) override {
      // Looks before the base class answers, while the question is still open; |= keeps a window
      // once seen from being forgotten at a later message.
      for (QWidget* window : QApplication::topLevelWidgets()) windows_visible |= window->isVisible();
      return FakePlatform::ShowMessage(text, icon, buttons, title);
    }
    bool windows_visible = false;
  } watching;
  watching.now = platform.now;
  WriteSetting(watching, "Duration", DurationText(kToday.addDays(-15)));
  watching.message_answers = {MessageAnswer::kYes};
  WriteDictionary(program_folder.filePath("aroma.dll"), {{"Lavender", "http://lavender.test/"}});

  // StartUp is called directly to pass this platform in, so the main window has to be looked up
  // among the top-level ones afterwards.
  StartUp(watching);

  EXPECT_EQ(watching.messages, std::vector<ShownMessage>{kReminder});
  EXPECT_FALSE(watching.windows_visible);
  EXPECT_EQ(watching.opened_addresses, QStringList{"http://home.test/verdalune/download-verdalune.html"});
  auto* mdi = qobject_cast<MDI*>(TopLevel("MDI"));
  ASSERT_NE(mdi, nullptr);
  EXPECT_TRUE(mdi->isVisible());
  CloseVisibleWindows();  // while `watching` is still there
}

}  // namespace
