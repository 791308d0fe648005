// The browser window: the search form put into its first blank page and
// submitted to the search host with the search box text, the caption and the
// address list that follow its pages, and the offline notice.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QUrlQuery>

#include "base/design.h"
#include "lookup/keyword_panel.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"
#include "view/web_browser.h"

namespace {

class BrowserWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(search_site);
    PageToShow = "about:blank";  // keeps the display window off the network
  }

  // Sets the search box, opens a fresh browser window and waits for the form
  // to reach the search site; returns the request target.
  QString Search(MDI* mdi, const QString& text) {
    mdi->picLeft->txtKey->setText(text);
    const qsizetype before = search_site.RequestsFor("/custom").size();
    mdi->CloseBrowserWindow();
    mdi->BrowserWindow();
    if (!WaitFor([&] { return search_site.RequestsFor("/custom").size() > before; })) return "(no request)";
    return search_site.RequestsFor("/custom").last();
  }

  LocalHttpServer search_site;
};

TEST_F(BrowserWindowTest, SearchTextReachesTheSearchSiteExactly) {
  MDI* mdi = StartProgram();
  ASSERT_NE(mdi, nullptr);
  const QString texts[] = {
      "lavender",
      "  tea tree  ",  // only the emptiness test trims
      "say \"hi\", it's",
      "back\\slash\\",
      "</script><script>alert(1)</script>",
      "a&b=c+d%20e#f",
      QString::fromUtf8("néroli 薰衣草"),
  };
  for (const QString& text : texts) {
    const QString target = Search(mdi, text);
    EXPECT_EQ(FormValue(target, "q"), text) << target.toStdString();
  }
  const QString target = search_site.RequestsFor("/custom").last();
  EXPECT_EQ(FormValue(target, "sa"), "Search");
  EXPECT_EQ(FormValue(target, "client"), ProgramSettings().search_client);
  EXPECT_EQ(FormValue(target, "hl"), "en");
}

TEST_F(BrowserWindowTest, BlankSearchBoxSubmitsAnEmptyQuery) {
  MDI* mdi = StartProgram();
  EXPECT_EQ(FormValue(Search(mdi, "   "), "q"), "");
  EXPECT_EQ(mdi->BrowserWindow()->QueryString, "");
}

TEST_F(BrowserWindowTest, CaptionAndAddressListFollowThePages) {
  MDI* mdi = StartProgram();
  Search(mdi, "rose");
  frmBrowser* browser = mdi->BrowserWindow();
  WebBrowser* page = browser->brwWebBrowser;
  QComboBox* addresses = Find<QComboBox>(browser, "cboAddress");
  ASSERT_TRUE(WaitFor([&] { return addresses->count() == 1; }));
  EXPECT_EQ(browser->windowTitle(), "Page /custom");
  const QString results = addresses->itemText(0);
  EXPECT_TRUE(results.startsWith(search_site.Root() + "/custom?q=rose")) << results.toStdString();

  const auto visit = [&](const QString& path) {
    page->Navigate(search_site.Root() + path);
    return WaitFor([&] { return addresses->itemText(0) == search_site.Root() + path; });
  };
  ASSERT_TRUE(visit("/a"));
  ASSERT_TRUE(visit("/b"));
  ASSERT_TRUE(visit("/a"));  // listed once, at the top
  ASSERT_TRUE(visit("/A"));  // another letter case is another address
  QStringList listed;
  for (int i = 0; i < addresses->count(); ++i) listed << addresses->itemText(i);
  EXPECT_EQ(listed, QStringList({search_site.Root() + "/A", search_site.Root() + "/a", search_site.Root() + "/b",
                                 results}));
  EXPECT_EQ(addresses->currentText(), search_site.Root() + "/A");
  EXPECT_EQ(browser->windowTitle(), "Page /A");

  // Typing an address and pressing Enter goes there.
  addresses->lineEdit()->setText(search_site.Root() + "/typed");
  QTest::keyClick(addresses->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return addresses->itemText(0) == search_site.Root() + "/typed"; }));
  EXPECT_EQ(addresses->count(), 5);
  // Picking a listed entry goes there too.
  const int listed_results = addresses->findText(results);
  addresses->setCurrentIndex(listed_results);
  emit addresses->activated(listed_results);
  EXPECT_TRUE(WaitFor([&] { return addresses->itemText(0) == results; }));
  EXPECT_EQ(addresses->count(), 5);
}

TEST_F(BrowserWindowTest, SecondSearchStartsAFreshWindow) {
  MDI* mdi = StartProgram();
  Search(mdi, "rose");
  QPointer<frmBrowser> first = mdi->BrowserWindow();
  ASSERT_TRUE(WaitFor([&] { return first->cboAddress->count() == 1; }));

  Search(mdi, "rose");

  EXPECT_TRUE(first.isNull());
  QComboBox* addresses = mdi->BrowserWindow()->cboAddress;
  ASSERT_TRUE(WaitFor([&] { return addresses->count() == 1; }));
  QTest::qWait(200);
  EXPECT_EQ(addresses->count(), 1);  // the same results address, listed by a new window only once
  EXPECT_EQ(search_site.RequestsFor("/custom").size(), 2);
}

TEST_F(BrowserWindowTest, ShowOpensOrBringsBackTheWindowInFront) {
  platform.connected = false;
  MDI* mdi = StartProgram();

  mdi->ShowBrowserWindow();  // not open: opened and loaded, in front of the display window
  QPointer<frmBrowser> browser = Find<frmBrowser>(mdi, "frmBrowser");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->isVisible());
  EXPECT_EQ(mdi->mdiArea->activeSubWindow(), browser);

  browser->setWindowTitle("kept");
  mdi->HideBrowserWindow();
  mdi->DisplayWindow()->Show();
  ASSERT_NE(mdi->mdiArea->activeSubWindow(), browser);

  mdi->ShowBrowserWindow();  // hidden: the same window comes back in front, not reloaded

  EXPECT_EQ(Find<frmBrowser>(mdi, "frmBrowser"), browser);
  EXPECT_TRUE(browser->isVisible());
  EXPECT_EQ(browser->windowTitle(), "kept");
  EXPECT_EQ(mdi->mdiArea->activeSubWindow(), browser);
}

TEST_F(BrowserWindowTest, HoldsTheDisplayWindowsFormWithOneMoreLineBreakBeforeTheBodyEnds) {
  platform.connected = false;
  MDI* mdi = StartProgram();
  QString expected = mdi->DisplayWindow()->Text1;
  ASSERT_EQ(expected.count(QStringLiteral("\r\n</BODY>")), 1);
  expected.replace(QStringLiteral("\r\n</BODY>"), QStringLiteral("\r\n\r\n</BODY>"));

  EXPECT_EQ(mdi->BrowserWindow()->Text1, expected);
}

TEST_F(BrowserWindowTest, OfflineItShowsTheNoticeAndLoadsNothing) {
  platform.connected = false;
  MDI* mdi = StartProgram();
  mdi->picLeft->txtKey->setText("rose");

  frmBrowser* browser = mdi->BrowserWindow();

  EXPECT_TRUE(browser->isVisible());
  EXPECT_TRUE(browser->brwWebBrowser->isHidden());
  auto* notice = Find<QLabel>(browser, "lblCaption");
  EXPECT_FALSE(notice->isHidden());
  // At its design place measured from where the page would start, below the
  // toolbar and the address bar, so it covers neither.
  EXPECT_EQ(notice->geometry(), TwipsToPixels(240, 540 + 405 + 240, 5805, 195));
  QTest::qWait(300);
  EXPECT_TRUE(search_site.requests.isEmpty());
}

}  // namespace
