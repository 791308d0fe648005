// Keyboard and screen-reader access: every control of the main window and
// its child windows has a name to be read out, Tab walks each window's
// controls in their order on screen and stays in the window that has the
// focus, a web page's links and fields are reached with Tab and left again,
// F6 moves between the main window's controls and the child window in front,
// and the link labels and toolbar buttons are pressed with Enter or Space.
#include <QAccessible>
#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>

#include "lookup/keyword_panel.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"
#include "view/web_browser.h"

namespace {

class KeyboardAccessTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    server.Put("/", kPageWithLinks);
    ServeSitesFrom(server);
    mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
    display = Find<frmMain>(mdi, "frmMain");
    ASSERT_TRUE(WaitFor([&] { return display->WB->LocationURL() == server.Root() + "/"; }));
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi));
  }

  static QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
  }

  // Presses Tab (or Shift+Tab) where the focus is and returns where it went.
  static QWidget* Tab(bool backwards = false) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    return QApplication::focusWidget();
  }

  // What has the focus: a control's object name (or its class), and inside
  // a web page the page's own focused element.
  static QString Focused() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return "nothing";
    for (QWidget* w = focus; w; w = w->parentWidget()) {
      if (auto* view = qobject_cast<QWebEngineView*>(w)) return "page " + ActiveElement(view);
    }
    return focus->objectName().isEmpty() ? focus->metaObject()->className() : focus->objectName();
  }
  static QString ActiveElement(QWebEngineView* view) {
    QString element;
    bool answered = false;
    view->page()->runJavaScript("document.activeElement.id || document.activeElement.tagName",
                                [&](const QVariant& id) {
                                  element = id.toString();
                                  answered = true;
                                });
    (void)QTest::qWaitFor([&] { return answered; }, 5000);
    return element;
  }
  // Presses Tab (or Shift+Tab) `times` times; where the focus went each time.
  static QStringList Walk(qsizetype times, bool backwards = false) {
    QStringList reached;
    for (qsizetype i = 0; i < times; ++i) {
      const QString before = Focused();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
      // A page moves its focus a moment after the key.
      (void)QTest::qWaitFor([&] { return Focused() != before; }, 2000);
      reached << Focused();
    }
    return reached;
  }
  static bool WaitForFocusIn(QWidget* window) {
    return QTest::qWaitFor([&] { return window->isAncestorOf(QApplication::focusWidget()); }, 5000);
  }
  // The control's picture as it is on screen.
  static QImage Picture(QWidget* control) { return control->grab().toImage(); }

  static constexpr char kPageWithLinks[] =
      "<html><body><a id=first href='/a'>A</a> <input id=field name=x> <a id=last href='/b'>B</a></body></html>";
  LocalHttpServer server;
  MDI* mdi = nullptr;
  frmMain* display = nullptr;
};

TEST_F(KeyboardAccessTest, EveryControlHasANameToBeReadOut) {
  KeywordPanel* panel = mdi->picLeft;
  EXPECT_EQ(AccessibleName(panel->txtKey), "Type in the Keyword to find:");
  EXPECT_EQ(AccessibleName(panel->lstKeys), "Keywords");
  EXPECT_EQ(AccessibleName(panel->cmdDisplay), "Display");
  EXPECT_EQ(AccessibleName(panel->optWildCard), "Use WildCard (*)");

  int controls = 0;
  for (QWidget* widget : mdi->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->isWindow()) continue;
    if (!(widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<QAbstractButton*>(widget)) continue;
    ++controls;
    EXPECT_FALSE(AccessibleName(widget).isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
  EXPECT_GT(controls, 10);  // the toolbar's buttons, the panel's, the page's
}

TEST_F(KeyboardAccessTest, TabWalksTheKeywordPanelInItsDesignOrder) {
  KeywordPanel* panel = mdi->picLeft;
  panel->optWildCard->setFocus(Qt::TabFocusReason);
  // The three options are one group: Tab leaves it, the arrows move in it.
  for (QWidget* next : std::initializer_list<QWidget*>{panel->txtKey, panel->cmdSearch, panel->lstKeys,
                                                        panel->cmdDisplay}) {
    QWidget* reached = Tab();
    if (reached == static_cast<QWidget*>(panel->optExact) || reached == static_cast<QWidget*>(panel->optGoogle))
      reached = Tab();
    EXPECT_EQ(reached, next) << next->objectName().toStdString() << " expected, "
                             << (reached ? reached->objectName().toStdString() : "nothing") << " has the focus";
  }
  EXPECT_EQ(Tab(true), static_cast<QWidget*>(panel->lstKeys));
  EXPECT_EQ(Tab(true), static_cast<QWidget*>(panel->cmdSearch));
}

TEST_F(KeyboardAccessTest, TabWalksTheMainWindowsOwnControlsInScreenOrderAndNoChildWindow) {
  const QStringList own{"Back",    "Forward",   "Stop",        "Refresh",   "Home",      "Search",
                        "Label61", "Label4",    "cmdDonate",   "optExact",  "txtKey",    "cmdSearch",
                        "lstKeys", "cmdDisplay", "lblFullBrand", "cmdExit", "Back"};
  auto* first = Find<QToolButton>(mdi->TB, "Back");
  ASSERT_NE(first, nullptr);
  first->setFocus(Qt::TabFocusReason);  // the options are entered at the one chosen, either way
  EXPECT_EQ(Walk(own.size() - 1), own.mid(1));
  QStringList back = own.mid(0, own.size() - 1);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(Walk(own.size() - 1, true), back);

  // With the browser window over the display window, still none of either.
  mdi->ShowBrowserWindow();
  mdi->picLeft->txtKey->setFocus(Qt::TabFocusReason);
  const QStringList round = Walk(own.size() - 1);
  EXPECT_EQ(round.size(), own.size() - 1);
  for (const QString& reached : round) EXPECT_TRUE(own.contains(reached)) << reached.toStdString();
}

TEST_F(KeyboardAccessTest, InTheBrowserWindowTabGoesThroughThePageAndStaysInTheWindow) {
  mdi->ShowBrowserWindow();
  auto* browser = Find<frmBrowser>(mdi, "frmBrowser");
  WebBrowser* page = browser->brwWebBrowser;
  ASSERT_TRUE(Loads(page, server.Root() + "/", [&] { page->Navigate(server.Root()); }));
  browser->cboAddress->setFocus(Qt::TabFocusReason);

  const QStringList round{"page first", "page field", "page last", "Back",    "Forward", "Stop",
                          "Refresh",    "Home",       "Search",    "Label61", "cboAddress", "page first"};
  EXPECT_EQ(Walk(round.size()), round);
  const QStringList back{"cboAddress", "Label61", "Search", "Home",       "Refresh",    "Stop",
                         "Forward",    "Back",    "page last", "page field", "page first", "cboAddress"};
  EXPECT_EQ(Walk(back.size(), true), back);
  EXPECT_TRUE(browser->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(KeyboardAccessTest, TheDisplayWindowsPageIsWalkedWithTabBothWays) {
  QTest::keyClick(mdi->picLeft->txtKey, Qt::Key_F6);
  ASSERT_TRUE(WaitForFocusIn(display));
  EXPECT_EQ(Walk(4), (QStringList{"page first", "page field", "page last", "page first"}));
  EXPECT_EQ(Walk(2, true), (QStringList{"page last", "page field"}));
  EXPECT_TRUE(display->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(KeyboardAccessTest, F6MovesBetweenTheMainWindowsControlsAndTheChildWindowInFront) {
  QLineEdit* search_box = mdi->picLeft->txtKey;
  search_box->setFocus(Qt::TabFocusReason);
  QTest::keyClick(search_box, Qt::Key_F6);
  EXPECT_TRUE(WaitForFocusIn(display));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), search_box) << "back where it was";

  mdi->ShowBrowserWindow();
  auto* browser = Find<frmBrowser>(mdi, "frmBrowser");
  search_box->setFocus(Qt::TabFocusReason);
  QTest::keyClick(search_box, Qt::Key_F6);
  EXPECT_TRUE(WaitForFocusIn(browser)) << "the window in front, not the display window behind it";
  browser->cboAddress->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), search_box);
  QTest::keyClick(search_box, Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), browser->cboAddress) << "where it last was in the window";

  // Hidden, as a displayed term leaves it, the browser window is passed over.
  mdi->HideBrowserWindow();
  search_box->setFocus(Qt::TabFocusReason);
  QTest::keyClick(search_box, Qt::Key_F6);
  EXPECT_TRUE(WaitForFocusIn(display));
}

TEST_F(KeyboardAccessTest, LinkLabelsTakeTheFocusShowItAndOpenByEnterOrSpace) {
  ProgramSettings().help_site = "http://help.test";
  mdi->ShowBrowserWindow();
  auto* browser = Find<frmBrowser>(mdi, "frmBrowser");
  struct Case {
    QLabel* label;
    QString address;
  };
  const std::vector<Case> cases{
      {Find<QLabel>(mdi->TB, "Label61"), server.Root()},
      {Find<QLabel>(mdi->TB, "Label4"), server.Root()},
      {Find<QLabel>(mdi, "lblFullBrand"), "http://help.test/fully-branded.html"},
      {Find<QLabel>(browser, "Label61"), server.Root()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label->objectName().toStdString() + " in " + c.label->window()->objectName().toStdString());
    platform.opened_addresses.clear();
    const QImage unfocused = Picture(c.label);
    c.label->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), c.label);
    EXPECT_NE(Picture(c.label), unfocused) << "no focus frame";
    QTest::keyClick(c.label, Qt::Key_Return);
    QTest::keyClick(c.label, Qt::Key_Space);
    QTest::keyClick(c.label, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(platform.opened_addresses, QStringList({c.address, c.address, c.address}));
    QTest::keyClick(c.label, Qt::Key_Return, Qt::ControlModifier);  // not a key of the link's
    EXPECT_EQ(platform.opened_addresses.size(), 3);

    // To a screen reader: a link by its text, which it can press.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(c.label);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), c.label->text());
    EXPECT_TRUE(link->state().focusable);
    ASSERT_NE(link->actionInterface(), nullptr);
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(platform.opened_addresses.size(), 4);
  }
}

TEST_F(KeyboardAccessTest, ToolbarButtonsArePressedWithEnterOrSpace) {
  const QString elsewhere = server.Root() + "/elsewhere";
  ASSERT_TRUE(Loads(display->WB, elsewhere, [&] { display->WB->Navigate(elsewhere); }));
  auto* back = Find<QToolButton>(mdi->TB, "Back");
  auto* forward = Find<QToolButton>(mdi->TB, "Forward");
  ASSERT_TRUE(back && forward);
  EXPECT_EQ(AccessibleName(back), "Back");
  back->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(Loads(display->WB, server.Root() + "/", [&] { QTest::keyClick(back, Qt::Key_Return); }));
  forward->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(Loads(display->WB, elsewhere, [&] { QTest::keyClick(forward, Qt::Key_Space); }));
}

TEST_F(KeyboardAccessTest, AScreenReaderHearsWhatIsSeen) {
  // The address box by its label, not as "Editable text".
  mdi->ShowBrowserWindow();
  auto* browser = Find<frmBrowser>(mdi, "frmBrowser");
  EXPECT_EQ(AccessibleName(browser->cboAddress), "Address:");
  EXPECT_EQ(AccessibleName(browser->cboAddress->lineEdit()), "Address:");

  // The co-branding offer lies wholly under the full-branding one: a reader
  // finds it no more than the eye does.
  QAccessibleInterface* covered = QAccessible::queryAccessibleInterface(mdi->lblCobrand);
  ASSERT_NE(covered, nullptr);
  EXPECT_TRUE(covered->state().invisible);
  EXPECT_EQ(mdi->lblCobrand->geometry(), mdi->lblFullBrand->geometry());
  QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(mdi->lblFullBrand);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->state().invisible);
}

TEST_F(KeyboardAccessTest, EnterPressesTheFocusedButtonOnce) {
  ProgramSettings().help_site = "http://help.test";
  QPushButton* donate = mdi->cmdDonate;
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    platform.opened_addresses.clear();
    donate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(donate, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_TRUE(WaitFor([&] { return !platform.opened_addresses.isEmpty(); }, 2000));
    QTest::qWait(300);  // the button's press shows, then it is clicked once
    EXPECT_EQ(platform.opened_addresses, QStringList{"http://help.test/donate.html"});
  }
  // Enter in the search box stays the box's own: the search, not a button.
  platform.opened_addresses.clear();
  mdi->picLeft->txtKey->setFocus();
  QTest::keyClick(mdi->picLeft->txtKey, Qt::Key_Return);
  EXPECT_TRUE(platform.opened_addresses.isEmpty());
}

}  // namespace
