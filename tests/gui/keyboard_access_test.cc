// Keyboard and screen-reader access: every control of the main window and
// its child windows has a name to be read out, Tab walks the keyword panel in
// its design order, and a web page never keeps the focus from Tab.
#include <QAccessible>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QWebEngineView>

#include "lookup/keyword_panel.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_main.h"
#include "view/web_browser.h"

namespace {

class KeyboardAccessTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ProgramSettings().home_page = server.Root();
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

TEST_F(KeyboardAccessTest, TabLeavesTheWebPageEitherWay) {
  for (const bool backwards : {false, true}) {
    // Into the page, as a click would take the focus there.
    QWidget* page = display->WB->focusWidget() ? display->WB->focusWidget() : display->WB;
    for (QWidget* w : display->WB->findChild<QWebEngineView*>()->findChildren<QWidget*>()) {
      if (w->focusPolicy() & Qt::TabFocus) page = w;
    }
    page->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitFor([&] { return display->WB->isAncestorOf(QApplication::focusWidget()); }));

    QWidget* reached = Tab(backwards);

    ASSERT_NE(reached, nullptr);
    EXPECT_FALSE(display->WB->isAncestorOf(reached)) << "still in the page: " << reached->metaObject()->className();
    EXPECT_EQ(reached->window(), mdi);
  }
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
