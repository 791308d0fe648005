// The display window: what its load step shows online and offline, and the
// main toolbar driving it, opening it first when it is closed.
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QPointer>

#include "base/design.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "lookup/keyword_panel.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"
#include "view/web_browser.h"

namespace {

class DisplayWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(server);
  }

  LocalHttpServer server;
};

TEST_F(DisplayWindowTest, OnlineItOpensOnTheMakersHomePage) {
  MDI* mdi = StartProgram();
  auto* display = Find<frmMain>(mdi, "frmMain");

  // The home page is set without a trailing slash; the browser reports the address with the root
  // path "/" added.
  ASSERT_TRUE(WaitFor([&] { return display->WB->LocationURL() == server.Root() + "/"; }));
  EXPECT_EQ(server.RequestsFor("/").size(), 1);
  // A successful load step uses up the page to show. The offline test below checks the opposite.
  EXPECT_TRUE(PageToShow.isEmpty());
  EXPECT_FALSE(display->WB->isHidden());
  EXPECT_TRUE(display->lblCaption->isHidden());
}

TEST_F(DisplayWindowTest, AfterStartUpTheSearchBoxHasTheFocusNotThePage) {
  for (const bool connected : {true, false}) {
    platform.connected = connected;
    MDI* mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check needs an active window first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi));
    auto* display = Find<frmMain>(mdi, "frmMain");
    if (connected) {
      ASSERT_TRUE(WaitFor([&] { return display->WB->LocationURL() == server.Root() + "/"; }));
    }
    QTest::qWait(100);  // whatever the loaded page does with the focus, it has done

    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(mdi->picLeft->txtKey)) << (connected ? "online" : "offline");
    CloseVisibleWindows();
  }
}

TEST_F(DisplayWindowTest, OfflineItShowsTheNoticeAndKeepsThePageToShow) {
  platform.connected = false;
  // Set before the start, so the load step finds a page waiting and must leave it in place when
  // there is no connection.
  PageToShow = server.Root() + "/lavender.html";

  MDI* mdi = StartProgram();
  auto* display = Find<frmMain>(mdi, "frmMain");

  EXPECT_TRUE(display->WB->isHidden());
  auto* notice = Find<QLabel>(display, "lblCaption");
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text(), "You must be connected to the internet in order to use this software.");
  EXPECT_EQ(notice->geometry(), TwipsToPixels(240, 0, 5805, 195));
  EXPECT_EQ(PageToShow, server.Root() + "/lavender.html");
  // A request sent by mistake would arrive late, so the test gives it 300 ms before checking that
  // none came.
  QTest::qWait(300);
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(DisplayWindowTest, AddressesCloseToTheSearchHomePageAreOrdinaryPages) {
  // Only the search host's home page exactly ("http://" + host) means the
  // search form; a trailing slash or another letter case is just an address.
  for (const QString& address : {server.Root() + "/", "HTTP://" + server.Host()}) {
    // Both spellings end at the same address: the browser writes the scheme in lower case and
    // gives an empty path its slash.
    PageToShow = address;
    MDI* mdi = StartProgram();
    auto* display = Find<frmMain>(mdi, "frmMain");
    EXPECT_TRUE(WaitFor([&] { return display->WB->LocationURL() == server.Root() + "/"; }))
        << address.toStdString();
    EXPECT_TRUE(PageToShow.isEmpty());
    delete mdi;
  }
}

TEST_F(DisplayWindowTest, ToolbarOnAClosedWindowOpensItFirst) {
  MDI* mdi = StartProgram();
  // The pointer turns null when the window is destroyed, which is how the test knows that it is
  // gone and not merely hidden.
  QPointer<frmMain> first = mdi->DisplayWindow();
  // The first load must have been counted before the window closes; otherwise the count of 2 below
  // could not be put down to the reopened window.
  ASSERT_TRUE(WaitFor([&] { return server.RequestsFor("/").size() == 1; }));
  first->close();
  // Closing only schedules the deletion. No event loop runs here to carry it out, so it is forced.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(first.isNull());

  mdi->TB_ButtonClick("Back");  // no history: only the load step's page is loaded

  auto* reopened = Find<frmMain>(mdi, "frmMain");
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(reopened->isVisible());
  EXPECT_TRUE(WaitFor([&] { return server.RequestsFor("/").size() == 2; }));
}

TEST_F(DisplayWindowTest, ToolbarKeysDriveTheDisplayBrowser) {
  // A second server gives the search page an address of its own; with one server, Search and Home
  // would lead to the same place.
  LocalHttpServer search_site;
  ProgramSettings().google_host = search_site.Host();
  PageToShow = server.Root() + "/first";
  MDI* mdi = StartProgram();
  WebBrowser* browser = mdi->DisplayWindow()->WB;
  ASSERT_TRUE(WaitFor([&] { return browser->LocationName() == "Page /first"; }));
  const QString first = server.Root() + "/first";
  const QString second = server.Root() + "/second";
  // Puts a second page in the history. Back then has the first page to return to, and Forward has
  // the second.
  ASSERT_TRUE(Loads(browser, second, [&] { mdi->DisplayWindow()->Navigate(second); }));

  EXPECT_TRUE(Loads(browser, first, [&] { mdi->TB_ButtonClick("Back"); }));
  EXPECT_TRUE(Loads(browser, second, [&] {
    mdi->TB_ButtonClick("forward");  // keys match exactly: this one does nothing
    mdi->TB_ButtonClick("Forward");
  }));
  EXPECT_TRUE(Loads(browser, search_site.Root() + "/", [&] { mdi->TB_ButtonClick("Search"); }));
  EXPECT_TRUE(Loads(browser, server.Root() + "/", [&] { mdi->TB_ButtonClick("Home"); }));
}

// The windows' sizes for two sizes of the main window, worked out from the
// design (twips; a pixel is 15): the main window's outer size, less picLeft
// (2925) and 250 for the display window, less picLeft alone and 100 more in
// height for the browser window, which sits at -75, -75; their browsers'
// heights less TB (540), picTop and picBottom (645 each) and 750 or 650.
TEST_F(DisplayWindowTest, WindowsAreSizedFromTheMainWindow) {
  struct Sizes {
    QSize outer, display;
    int display_browser_height;
    QSize browser;
    int browser_browser_height;
  };
  platform.connected = false;
  MDI* mdi = StartProgram();
  for (const Sizes& sizes : {Sizes{{900, 640}, {688, 640}, 468, {705, 647}, 475},
                             Sizes{{1200, 800}, {988, 800}, 628, {1005, 807}, 635}}) {
    SCOPED_TRACE(sizes.outer.width());
    ResizeOuter(mdi, sizes.outer.width(), sizes.outer.height());
    frmMain* display = mdi->DisplayWindow();
    display->Form_Resize();
    EXPECT_EQ(display->size(), sizes.display);
    EXPECT_EQ(display->WB->width(), display->widget()->width());
    EXPECT_EQ(display->WB->height(), sizes.display_browser_height);

    frmBrowser* browser = mdi->BrowserWindow();
    QCoreApplication::processEvents();  // lets the window lay out its client area
    browser->Form_Resize();
    QCoreApplication::processEvents();
    EXPECT_EQ(browser->pos(), QPoint(-5, -5));
    EXPECT_EQ(browser->size(), sizes.browser);
    EXPECT_EQ(browser->brwWebBrowser->width(), browser->widget()->width() - 7);  // 100 twips
    EXPECT_EQ(browser->brwWebBrowser->height(), sizes.browser_browser_height);
    // Its toolbar and address bar span the window.
    EXPECT_EQ(browser->tbToolBar->width(), browser->widget()->width());
    EXPECT_EQ(browser->picAddress->width(), browser->widget()->width());
  }
}

TEST_F(DisplayWindowTest, MinimisedOrMaximisedWindowsKeepTheirPlaceButTheirBrowsersAreSized) {
  platform.connected = false;
  MDI* mdi = StartProgram();
  ResizeOuter(mdi, 900, 640);  // the browsers' heights as in the test above

  frmMain* display = mdi->DisplayWindow();
  display->showMinimized();
  QCoreApplication::processEvents();
  const QRect minimised = display->geometry();
  display->Form_Resize();
  EXPECT_TRUE(display->isMinimized());
  EXPECT_EQ(display->geometry(), minimised);

  display->showMaximized();
  QCoreApplication::processEvents();
  const QRect maximised = display->geometry();
  display->WB->resize(10, 10);
  display->Form_Resize();
  EXPECT_TRUE(display->isMaximized());
  EXPECT_EQ(display->geometry(), maximised);
  EXPECT_EQ(display->WB->width(), display->widget()->width());
  EXPECT_EQ(display->WB->height(), 468);

  frmBrowser* browser = mdi->BrowserWindow();  // opens maximised, like its sibling
  QCoreApplication::processEvents();
  ASSERT_TRUE(browser->isMaximized());
  EXPECT_EQ(browser->geometry(), maximised);
  EXPECT_EQ(browser->brwWebBrowser->width(), browser->widget()->width() - 7);
  EXPECT_EQ(browser->brwWebBrowser->height(), 475);
}

}  // namespace
