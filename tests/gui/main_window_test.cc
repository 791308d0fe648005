// The main window: its controls as designed, the layout rules that follow
// the window's size, and every way of closing it.
#include <QAction>
#include <cctype>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTreeView>
#include <QWindow>
#include <cstdlib>

#include "base/design.h"
#include "lookup/keyword_panel.h"
#include "view/browser_toolbar.h"
#include "tests/gui/gui_test.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"

namespace {

class MainWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
    panel = mdi->picLeft;
  }

  void ResizeOuter(int width, int height) { GuiTest::ResizeOuter(mdi, width, height); }

  MDI* mdi = nullptr;
  KeywordPanel* panel = nullptr;
};

TEST_F(MainWindowTest, ControlsCarryTheirDesignCaptionsAndPlaces) {
  EXPECT_EQ(Find<QRadioButton>(mdi, "optWildCard")->text(), "Use WildCard (*)");
  EXPECT_EQ(Find<QRadioButton>(mdi, "optGoogle")->text(), "Google Search");
  auto* optExact = Find<QRadioButton>(mdi, "optExact");
  EXPECT_EQ(optExact->text(), "Exact Search");
  EXPECT_TRUE(optExact->isChecked());
  auto* label = Find<QLabel>(mdi, "Label1");
  EXPECT_EQ(label->text(), "Type in the Key&word to find:");
  EXPECT_EQ(label->geometry(), TwipsToPixels(120, 840, 2445, 195));
  EXPECT_EQ(Find<QPushButton>(mdi, "cmdSearch")->text(), "&Search");
  EXPECT_EQ(Find<QPushButton>(mdi, "cmdDisplay")->text(), "&Display");
  EXPECT_EQ(Find<QPushButton>(mdi, "cmdDonate")->text(), "&Donate");
  EXPECT_EQ(Find<QPushButton>(mdi, "cmdExit")->text(), "E&xit");
  EXPECT_EQ(Find<QLineEdit>(mdi, "txtKey")->font().family(), "Verdana");
  EXPECT_DOUBLE_EQ(Find<QLineEdit>(mdi, "txtKey")->font().pointSizeF(), 8.25);
  EXPECT_EQ(panel->width(), TwipsToPixels(2925));
  EXPECT_EQ(Find<QWidget>(mdi, "picTop")->height(), TwipsToPixels(645));
  EXPECT_EQ(Find<QWidget>(mdi, "picBottom")->height(), TwipsToPixels(645));

  QStringList keys;
  for (QAction* action : Find<QToolBar>(mdi, "TB")->actions()) {
    if (!action->objectName().isEmpty()) keys << action->objectName() + "=" + action->toolTip();
  }
  EXPECT_EQ(keys, QStringList({"Back=Back", "Forward=Forward", "Stop=Stop", "Refresh=Refresh", "Home=Home",
                               "Search=Search"}));
  // Button n shows image n of the window's image list.
  auto* IL = Find<ImageList>(mdi, "IL");
  ASSERT_EQ(IL->Count(), 6);
  EXPECT_EQ(mdi->TB->iconSize(), QSize(24, 24));
  const auto argb = [](const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); };
  for (int n = 1; n <= 6; ++n) {
    const QIcon& image = IL->ListImage(n);
    const QAction* button = Find<QAction>(mdi->TB, keys[n - 1].section('=', 0, 0));
    EXPECT_EQ(button->icon().cacheKey(), image.cacheKey()) << n;
    // Sharp at every scale: 24 device-independent pixels drawn with the
    // screen's own pixels, not a 24-pixel picture blown up.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
      const QPixmap pixmap = image.pixmap(QSize(24, 24), ratio);
      EXPECT_EQ(pixmap.size(), QSize(24, 24) * ratio) << n << " at " << ratio;
      EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(24, 24)) << n << " at " << ratio;
    }
    const QPixmap blown_up = image.pixmap(24, 24).scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_NE(argb(image.pixmap(QSize(24, 24), 2.0)), argb(blown_up)) << n;
  }
  EXPECT_EQ(Find<QLabel>(mdi, "lblFullBrand")->geometry(), Find<QLabel>(mdi, "lblCobrand")->geometry());
}

TEST_F(MainWindowTest, TallerWindowGrowsTheListAndMovesDisplayDown) {
  ResizeOuter(800, 600);
  const int list_height = panel->lstKeys->height();
  const int display_top = panel->cmdDisplay->y();
  EXPECT_EQ(list_height, 260);  // 9000 - 5100 twips
  EXPECT_EQ(display_top, panel->lstKeys->y() + list_height);

  ResizeOuter(800, 667);  // 1005 twips taller

  EXPECT_EQ(panel->lstKeys->height(), list_height + 67);
  EXPECT_EQ(panel->cmdDisplay->y(), display_top + 67);
  EXPECT_EQ(panel->cmdDisplay->height(), 33);  // 500 twips
}

TEST_F(MainWindowTest, TallOrMaximisedWindowsShowTheWholeListAndTheDisplayButton) {
  const auto expect_whole_panel = [&](const char* how) {
    const int outer_height = mdi->frameGeometry().height();
    EXPECT_EQ(panel->lstKeys->height(), outer_height - 340) << how;  // 5100 twips
    EXPECT_EQ(panel->cmdDisplay->y(), panel->lstKeys->y() + panel->lstKeys->height()) << how;
    // The panel runs from the top strips down to the bottom one (less the
    // docks' separator), so the button under the list is on screen, whole.
    EXPECT_NEAR(panel->mapTo(mdi, QPoint(0, panel->height())).y(), mdi->picBottom->mapTo(mdi, QPoint()).y(), 8)
        << how;
    EXPECT_LE(panel->cmdDisplay->geometry().bottom(), panel->height()) << how;
    EXPECT_EQ(panel->cmdDisplay->visibleRegion().boundingRect().size(), panel->cmdDisplay->size()) << how;
  };
  ResizeOuter(1920, 1080);
  expect_whole_panel("1920 x 1080");
  mdi->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return mdi->isMaximized() && mdi->height() > 500; }, 5000));
  QCoreApplication::processEvents();
  expect_whole_panel("maximised");
}

TEST_F(MainWindowTest, ToolbarButtonsAreWhollyVisibleAndClickable) {
  ResizeOuter(660, 480);
  QToolBar* browser_toolbar = mdi->BrowserWindow()->tbToolBar;
  QCoreApplication::processEvents();
  for (QToolBar* toolbar : {mdi->TB, browser_toolbar}) {
    SCOPED_TRACE(toolbar->objectName().toStdString());
    int buttons = 0;
    for (QAction* action : toolbar->actions()) {
      QWidget* button = toolbar->widgetForAction(action);
      if (action->objectName().isEmpty() || !button) continue;
      ++buttons;
      // Nothing on the toolbar lies over any part of a button.
      for (const QPoint corner : {button->rect().topLeft(), button->rect().bottomRight(), button->rect().center()}) {
        EXPECT_EQ(toolbar->childAt(button->mapTo(toolbar, corner)), button) << action->objectName().toStdString();
      }
    }
    EXPECT_EQ(buttons, 6);
  }
  // A click on the lower part of Search reaches it.
  QAction* search = Find<QAction>(mdi->TB, "Search");
  QWidget* button = mdi->TB->widgetForAction(search);
  QSignalSpy triggered(search, &QAction::triggered);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() - 3));
  EXPECT_EQ(triggered.count(), 1);
}

TEST_F(MainWindowTest, AnyResizeAlignsThePanelControlsToItsLeftEdge) {
  ResizeOuter(900, 650);
  for (QWidget* control : {static_cast<QWidget*>(panel->txtKey), static_cast<QWidget*>(panel->lstKeys),
                           static_cast<QWidget*>(panel->cmdSearch), static_cast<QWidget*>(panel->cmdDisplay)}) {
    EXPECT_EQ(control->x(), 0) << control->objectName().toStdString();
  }
  // The panel is 2925 twips wide: the search box 75 less, the others 50.
  EXPECT_EQ(panel->txtKey->width(), 190);
  EXPECT_EQ(panel->lstKeys->width(), 192);
  EXPECT_EQ(panel->cmdSearch->width(), 192);
  EXPECT_EQ(panel->cmdDisplay->width(), 192);
  // The column keeps the width it got at load: the list's design width (2775)
  // less 200.
  EXPECT_EQ(panel->lstKeys->header()->sectionSize(0), 172);
}

TEST_F(MainWindowTest, DonateAndExitStay300TwipsFromTheRightEdge) {
  for (const int width : {700, 1100}) {
    ResizeOuter(width, 600);
    for (const char* name : {"cmdDonate", "cmdExit"}) {
      auto* button = Find<QPushButton>(mdi, name);
      EXPECT_EQ(button->x() + button->width() + 20, width) << name << " at width " << width;  // 300 twips
    }
  }
}

TEST_F(MainWindowTest, ShortWindowSkipsOnlyTheListHeightStep) {
  ResizeOuter(800, 600);
  const int list_height = panel->lstKeys->height();

  ResizeOuter(1000, 300);  // 4500 twips, under 5100: the list height would be negative

  EXPECT_EQ(panel->lstKeys->height(), list_height);
  EXPECT_EQ(panel->cmdDisplay->y(), panel->lstKeys->y() + list_height);
  EXPECT_EQ(panel->cmdDisplay->height(), 33);
  auto* donate = Find<QPushButton>(mdi, "cmdDonate");
  EXPECT_EQ(donate->x() + donate->width() + 20, 1000);

  ResizeOuter(800, 700);  // restored: the layout follows again
  EXPECT_EQ(panel->lstKeys->height(), 360);
}

TEST_F(MainWindowTest, FirstLayoutFollowsTheOuterSizeOnceTheWindowHasItsFrame) {
  // Until the window is on screen it has no frame, and its outer size is only
  // its client size; the layout is redone once the frame is known.
  ASSERT_TRUE(WaitFor([&] { return mdi->windowHandle() && mdi->windowHandle()->isExposed(); }, 5000));
  QCoreApplication::processEvents();
  const QRect outer = mdi->frameGeometry();
  ASSERT_NE(outer.size(), mdi->size()) << "the platform gives windows no frame";

  EXPECT_EQ(panel->lstKeys->height(), outer.height() - 340);  // 5100 twips
  EXPECT_EQ(panel->cmdDisplay->y(), panel->lstKeys->y() + panel->lstKeys->height());
  auto* exit = Find<QPushButton>(mdi, "cmdExit");
  EXPECT_EQ(exit->x() + exit->width() + 20, outer.width());
  frmMain* display = mdi->DisplayWindow();
  EXPECT_EQ(display->height(), outer.height());
  EXPECT_EQ(display->width(), outer.width() - 212);  // picLeft's 2925 twips and 250
  // Centred on the screen by its outer size.
  const QRect screen = mdi->screen()->availableGeometry();
  EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1);
}

// Each way out unloads the main window and closes its children; the exit
// screen is left, and closing it ends the process.
class MainWindowExitTest : public MainWindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(MainWindowExitTest, UnloadsTheMainWindowAndItsChildren) {
  const std::string way = GetParam();
  QPointer<MDI> main_window = mdi;
  QPointer<frmMain> display = Find<frmMain>(mdi, "frmMain");

  if (way == "Exit button") {
    QTest::mouseClick(Find<QPushButton>(mdi, "cmdExit"), Qt::LeftButton);
  } else if (way == "File > Exit") {
    mdi->mnuExit->trigger();
  } else {
    mdi->close();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_TRUE(main_window.isNull());
  EXPECT_TRUE(display.isNull());
  EXPECT_FALSE(platform.process_ended);  // the exit screen, not the main window, ends the process
  QStringList visible;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) visible << window->objectName();
  }
  EXPECT_EQ(visible, QStringList{"frmNagScreen2"});

  TopLevel("frmNagScreen2")->close();
  EXPECT_TRUE(platform.process_ended);
}

INSTANTIATE_TEST_SUITE_P(Ways, MainWindowExitTest, testing::Values("Exit button", "File > Exit", "close box"),
                         [](const testing::TestParamInfo<const char*>& way) {
                           std::string name;
                           for (const char* c = way.param; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
