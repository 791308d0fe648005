// The menu bar, the links to the maker's pages and the About window.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include "outreach/frm_about.h"
#include "tests/gui/gui_test.h"
#include "view/frm_browser.h"

namespace {

// Starts the whole program against the scripted platform and drives its menus, labels and buttons
// as a user would. Links are judged by what the platform records as handed to the default browser,
// so no real browser opens. The two site settings are filled in before start-up with different
// hosts, and the expected addresses therefore also tell which setting a link is built from. Tests
// of the About window go through one helper, because that window blocks its caller while it is up.
class LinksAndMenusTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ProgramSettings().home_page = "http://home.test";
    ProgramSettings().help_site = "http://help.test";
    mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
  }

  QAction* Action(const char* name) { return Find<QAction>(mdi, name); }

  // Runs `inside` while the About window, opened from the Help menu, is up;
  // returns once the menu entry's handler has returned.
  void WithAboutWindow(const std::function<void(frmAbout*)>& inside) {
    // Stays false if the timer finds no About window: a failed ASSERT inside the lambda leaves
    // only the lambda, so the check after the trigger is what tells that the callback never ran.
    bool ran = false;
    // Queued before the trigger, since the trigger does not return while the modal window is open.
    // The window's own event loop then fires the timer.
    QTimer::singleShot(0, [&] {
      auto* about = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
      ASSERT_NE(about, nullptr);
      ran = true;
      inside(about);
      // Without this a callback that leaves the window open would keep the trigger from ever
      // returning. One that closed it already is left alone.
      if (about->isVisible()) about->close();
    });
    Action("mnuAbout")->trigger();
    EXPECT_TRUE(ran);
  }

  MDI* mdi = nullptr;
};

// The bar as a user reads it: each entry's caption, a submenu's entries in
// brackets, "-" for a separator, "(off)" for one that cannot be chosen.
QStringList Captions(const QList<QAction*>& actions) {
  QStringList captions;
  for (QAction* action : actions) {
    QString caption = action->isSeparator() ? "-" : action->text();
    if (!action->isEnabled()) caption += " (off)";
    // Recursion writes a submenu in place, so File with three entries becomes "&File [&Update, -,
    // E&xit]". A disabled entry with a menu would carry "(off)" before the bracket.
    if (action->menu()) caption += " [" + Captions(action->menu()->actions()).join(", ") + "]";
    captions << caption;
  }
  return captions;
}

TEST_F(LinksAndMenusTest, MenuBarHoldsItsEntriesInOrder) {
  EXPECT_EQ(Captions(mdi->menuBar()->actions()),
            (QStringList{"&File [&Update, -, E&xit]",
                         "&Help [&Online Help, &Visit Us Online, -, Check for Software &Update, -, &About Software]",
                         "&Donate", "Make Money &Online (off)"}));
  for (QMenu* menu : {mdi->mnuFile, mdi->mnuHelp}) {
    // The bar's own entries are joined to each menu's, so top-level entries such as Donate are
    // covered too.
    for (QAction* action : menu->actions() + mdi->menuBar()->actions()) {
      EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
      EXPECT_FALSE(action->isCheckable()) << action->text().toStdString();
    }
  }
}

TEST_F(LinksAndMenusTest, EveryLinkOpensItsPageInTheDefaultBrowser) {
  const auto click = [](QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); };
  struct Case {
    const char* control;
    std::function<void()> use;
    QString address;
  };
  // The lambdas capture by reference and run later in this same test body, while click and the
  // fixture are still alive.
  const std::vector<Case> cases = {
      {"mnuOnline", [&] { Action("mnuOnline")->trigger(); }, "http://home.test/verdalune/verdalune-help.html"},
      {"mnuVisit", [&] { Action("mnuVisit")->trigger(); }, "http://home.test"},
      {"mnuUpdateSoftware", [&] { Action("mnuUpdateSoftware")->trigger(); },
       "http://home.test/verdalune/download-verdalune.html"},
      {"mnuDonate", [&] { Action("mnuDonate")->trigger(); }, "http://help.test/donate.html"},
      {"cmdDonate", [&] { click(Find<QPushButton>(mdi, "cmdDonate")); }, "http://help.test/donate.html"},
      {"lblFullBrand", [&] { click(Find<QLabel>(mdi, "lblFullBrand")); }, "http://help.test/fully-branded.html"},
      {"lblCobrand", [&] { click(Find<QLabel>(mdi, "lblCobrand")); }, "http://help.test/co-brand.html"},
      {"Label61", [&] { click(Find<QLabel>(mdi->TB, "Label61")); }, "http://home.test"},
      {"Label4", [&] { click(Find<QLabel>(mdi->TB, "Label4")); }, "http://home.test"},
      {"frmBrowser Label61", [&] { click(Find<QLabel>(mdi->BrowserWindow(), "Label61")); }, "http://home.test"},
      {"frmAbout lblHomePage",
       [&] { WithAboutWindow([&](frmAbout* about) { click(about->lblHomePage); }); }, "http://home.test"},
      {"frmAbout lblCoBrand",
       [&] { WithAboutWindow([&](frmAbout* about) { click(about->lblCoBrand); }); },
       "http://help.test/fully-branded.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    platform.opened_addresses.clear();
    c.use();
    c.use();  // twice: opened twice, no check for a page already showing
    // Whole lists are compared, so a missing, extra or different address fails.
    EXPECT_EQ(platform.opened_addresses, QStringList({c.address, c.address}));
  }
  // The switched-off entry can't be chosen; its handler alone opens the
  // offer page.
  platform.opened_addresses.clear();
  // Qt ignores a trigger on a disabled action, so the handler is not reached this way.
  Action("mnuMakeMoney")->trigger();
  EXPECT_TRUE(platform.opened_addresses.isEmpty());
  mdi->mnuMakeMoney_Click();
  EXPECT_EQ(platform.opened_addresses, QStringList{"http://help.test/fully-branded.html"});
}

TEST_F(LinksAndMenusTest, SharedAccessKeyMovesTheFocusAndOpensNothing) {
  // Alt+D: the bar's Donate, the Donate button and the Display button.
  mdi->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mdi));
  // A set, because repeated presses come back to the same controls. The bar's Donate is an action,
  // not a widget, and adds no name of its own.
  QSet<QString> focused;
  for (int press = 0; press < 6; ++press) {
    QTest::keyClick(mdi, Qt::Key_D, Qt::AltModifier);
    if (QWidget* focus = QApplication::focusWidget()) focused << focus->objectName();
  }
  EXPECT_TRUE(platform.opened_addresses.isEmpty());
  EXPECT_EQ(focused, (QSet<QString>{"cmdDonate", "cmdDisplay"}));
  // A key of the bar's own still opens its menu.
  QTest::keyClick(mdi, Qt::Key_H, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return mdi->mnuHelp->isVisible(); }, 2000));
  mdi->mnuHelp->close();
}

TEST_F(LinksAndMenusTest, AboutWindowIsModalAndClosesByOkEnterOrEsc) {
  const std::vector<std::pair<const char*, std::function<void(frmAbout*)>>> ways = {
      {"OK", [](frmAbout* about) { QTest::mouseClick(about->cmdOK, Qt::LeftButton); }},
      {"Enter", [](frmAbout* about) { QTest::keyClick(about, Qt::Key_Return); }},
      {"Esc", [](frmAbout* about) { QTest::keyClick(about, Qt::Key_Escape); }},
  };
  for (const auto& [way, close] : ways) {
    SCOPED_TRACE(way);
    // Turns null by itself once the window is destroyed, which lets the test look at it after the
    // helper returns.
    QPointer<frmAbout> shown;
    WithAboutWindow([&](frmAbout* about) {
      shown = about;
      EXPECT_EQ(about->windowModality(), Qt::ApplicationModal);
      EXPECT_EQ(about->windowTitle(), "Verdalune v1.80");
      EXPECT_EQ(about->size(), TwipsToPixels(0, 0, 7110, 3420).size());
      EXPECT_FALSE(about->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
      EXPECT_EQ(about->findChild<QLabel*>("lblHomePage")->text(), "Click here to visit http://home.test");
      EXPECT_EQ(about->focusWidget(), about->cmdOK);
      close(about);
      // Checked before the helper gets its turn, as its fallback close would hide a way that did
      // not work.
      EXPECT_FALSE(about->isVisible());
    });
    // A deletion put off with deleteLater waits for the event loop, so it is carried out here
    // before the pointer is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "built afresh on each use";
  }
  EXPECT_TRUE(platform.opened_addresses.isEmpty());
}

TEST_F(LinksAndMenusTest, AboutWindowsLinksAreReachedWithTabAndOpenByEnterOrSpace) {
  WithAboutWindow([&](frmAbout* about) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    ASSERT_EQ(QApplication::focusWidget(), about->cmdOK);
    QTest::keyClick(about->cmdOK, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), about->lblHomePage);
    QTest::keyClick(about->lblHomePage, Qt::Key_Return);  // the link's, not the OK button's
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about->lblHomePage, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), about->lblCoBrand);
    QTest::keyClick(about->lblCoBrand, Qt::Key_Space);
    EXPECT_EQ(platform.opened_addresses, QStringList({"http://home.test", "http://help.test/fully-branded.html"}));
    QTest::keyClick(about->lblCoBrand, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), about->cmdOK);
    EXPECT_TRUE(about->isVisible());
  });
}

}  // namespace
