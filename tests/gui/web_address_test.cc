// Only web pages are opened: addresses of every other kind, whether they come
// as a term's Link, are typed into the browser window's address box, are a
// page's link or a server's redirect, open nothing and run nothing; the page
// that was open stays and the window says why in one line. Pages get no
// devices or services.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "lookup/keyword_panel.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "tests/web_address_cases.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"

namespace {

const QString kNotOpened = "This address was not opened, as it is not a web page address: ";

// What becomes of an address that is not a web page's.
enum class Outcome {
  kSaysNotWeb,   // nothing opened, and the window's line says why
  kEngineStops,  // the engine itself drops it before the program is asked: nothing opened
  kDesktop,      // an e-mail link: handed to the desktop
};

struct Kind {
  const char* name;
  QString address;
  Outcome link_or_typed, page_link, redirect;
};

class WebAddressTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(maker);
    ASSERT_TRUE(local_file.open());
    // Each address would ask the server for /ran if anything of it ran.
    const QString ran = web.Root() + "/ran";
    kinds = {
        {"javascript", "javascript:location.href='" + ran + "'", Outcome::kSaysNotWeb, Outcome::kEngineStops,
         Outcome::kSaysNotWeb},
        {"data", "data:text/html,<b>bold</b><img src=" + ran + ">", Outcome::kSaysNotWeb, Outcome::kEngineStops,
         Outcome::kSaysNotWeb},
        {"file", QUrl::fromLocalFile(local_file.fileName()).toString(), Outcome::kSaysNotWeb, Outcome::kEngineStops,
         Outcome::kSaysNotWeb},
        {"blob", "blob:" + web.Root() + "/0d5e", Outcome::kSaysNotWeb, Outcome::kSaysNotWeb, Outcome::kSaysNotWeb},
        {"filesystem", "filesystem:" + web.Root() + "/temporary/ran", Outcome::kSaysNotWeb, Outcome::kEngineStops,
         Outcome::kSaysNotWeb},
        {"view-source", "view-source:" + ran, Outcome::kSaysNotWeb, Outcome::kEngineStops, Outcome::kEngineStops},
        {"chrome", "chrome://version", Outcome::kSaysNotWeb, Outcome::kEngineStops, Outcome::kSaysNotWeb},
        {"about", "about:version", Outcome::kSaysNotWeb, Outcome::kSaysNotWeb, Outcome::kSaysNotWeb},
        {"unknown", "verdalune-test:ran", Outcome::kSaysNotWeb, Outcome::kSaysNotWeb, Outcome::kSaysNotWeb},
        {"mailto", "mailto:someone@example.com", Outcome::kSaysNotWeb, Outcome::kDesktop, Outcome::kSaysNotWeb},
    };
  }

  static QLabel* Notice(WebBrowser* browser) { return browser->findChild<QLabel*>("lblNotice"); }
  static bool NoticeShown(WebBrowser* browser) { return !browser->findChild<QWidget*>("notice")->isHidden(); }

  // Opens `path` on the web server in `browser` and waits until it shows.
  // Each case opens a page of its own, so the wait is for its own load.
  void Open(WebBrowser* browser, const std::function<void(const QString&)>& navigate, const QString& path) {
    ASSERT_TRUE(Loads(browser, web.Root() + path, [&] { navigate(web.Root() + path); })) << path.toStdString();
    ASSERT_EQ(browser->LocationName(), "Page " + path);
    ASSERT_FALSE(NoticeShown(browser));
  }

  // A user's click on the link of a LinkTo page, once the page is laid out
  // and drawn: the engine hands some kinds of address on for a user's click
  // only.
  static void ClickTheLink(WebBrowser* browser) {
    QWebEngineView* view = browser->findChild<QWebEngineView*>();
    bool under_the_pointer = false;
    ASSERT_TRUE(WaitFor([&] {
      view->page()->runJavaScript("(document.elementFromPoint(20, 20) || {}).id === 'link'",
                                  [&](const QVariant& result) { under_the_pointer = result.toBool(); });
      QTest::qWait(50);
      return under_the_pointer;
    }));
    QTest::qWait(300);  // and drawn, so the view takes input
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(20, 20));
  }

  // Checks what `kind` did in `browser`, which showed the page titled
  // `title` at `page` before.
  void ExpectOutcome(WebBrowser* browser, const Kind& kind, Outcome outcome, const QString& page,
                     const QString& title, const QString& exact_notice = {}) {
    SCOPED_TRACE(kind.name);
    if (outcome == Outcome::kSaysNotWeb) {
      ASSERT_TRUE(WaitFor([&] { return NoticeShown(browser); }, 5000));
      EXPECT_TRUE(Notice(browser)->text().contains("not a web page address")) << Notice(browser)->text().toStdString();
      if (!exact_notice.isEmpty()) {
        EXPECT_EQ(Notice(browser)->text(), exact_notice);
      }
      EXPECT_TRUE(browser->findChild<QPushButton*>("cmdTryAgain")->isHidden());
    } else if (outcome == Outcome::kDesktop) {
      ASSERT_TRUE(WaitFor([&] { return !platform.opened_addresses.isEmpty(); }, 5000));
      EXPECT_EQ(platform.opened_addresses, QStringList{kind.address});
      platform.opened_addresses.clear();
    }
    QTest::qWait(300);  // time for anything that slipped through to run
    if (outcome != Outcome::kSaysNotWeb) {
      EXPECT_FALSE(NoticeShown(browser));
    }
    EXPECT_EQ(QUrl(browser->LocationURL()).toEncoded(), QUrl(page).toEncoded());
    EXPECT_EQ(browser->LocationName(), title);
    EXPECT_TRUE(web.RequestsFor("/ran").isEmpty());
    EXPECT_TRUE(platform.opened_addresses.isEmpty());
  }

  LocalHttpServer maker;  // the maker's site and the search site
  LocalHttpServer web;    // the term pages
  QTemporaryFile local_file;
  std::vector<Kind> kinds;
};

// For every Link the display window shows what the program's one reading of
// addresses says, the reading `verdalune-dict check` warns by: the page, a
// web search for the Link's words, or the line that refuses it.
TEST_F(WebAddressTest, TheDisplayWindowShowsEachLinkAsTheToolReadsIt) {
  const std::vector<LinkCase>& cases = LinkCases();
  std::vector<Term> terms;
  for (size_t i = 0; i < cases.size(); ++i)
    terms.push_back({QString("term%1").arg(i), QString::fromStdString(OnSite(cases[i].link, web.Host().toStdString()))});
  WriteDictionary(program_folder.filePath("aroma.dll"), terms);
  MDI* mdi = StartProgram();
  KeywordPanel* panel = mdi->picLeft;
  WebBrowser* browser = mdi->DisplayWindow()->WB;
  ASSERT_TRUE(WaitFor([&] { return browser->LocationURL() == maker.Root() + "/"; }));  // the home page

  for (size_t i = 0; i < cases.size(); ++i) {
    const QString link = terms[i].link;
    SCOPED_TRACE(link.toStdString());
    // Pages asked for, the icon that a page shown before may still ask for aside.
    const auto pages_asked = [&] { return web.requests.size() - web.requests.count("/favicon.ico"); };
    const qsizetype pages = pages_asked(), searches = maker.RequestsFor("/custom").size();
    const auto show_term = [&] {
      panel->txtKey->setText(*terms[i].key);
      QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
    };
    switch (cases[i].shows) {
      case LinkShows::kPage:
        EXPECT_TRUE(Loads(browser, QString::fromStdString(OnSite(cases[i].page, web.Host().toStdString())), show_term));
        break;
      case LinkShows::kSearch:
        show_term();
        ASSERT_TRUE(WaitFor([&] { return maker.RequestsFor("/custom").size() > searches; }));
        EXPECT_EQ(FormValue(maker.RequestsFor("/custom").last(), "q"), link);
        break;
      case LinkShows::kRefusal:
        show_term();
        // Each line names its own Link.
        EXPECT_TRUE(WaitFor([&] { return NoticeShown(browser) && Notice(browser)->text() == kNotOpened + link; }, 5000))
            << Notice(browser)->text().toStdString();
        QTest::qWait(100);
        EXPECT_EQ(pages_asked(), pages);
        EXPECT_EQ(maker.RequestsFor("/custom").size(), searches);
        break;
    }
  }
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(WebAddressTest, LinksThatAreNotWebAddressesAreNotOpened) {
  std::vector<Term> terms;
  for (size_t i = 0; i < kinds.size(); ++i) {
    terms.push_back({QString("page%1").arg(i), web.Root() + QString("/page%1").arg(i)});
    terms.push_back({QString("term%1").arg(i), kinds[i].address});
  }
  WriteDictionary(program_folder.filePath("aroma.dll"), terms);
  MDI* mdi = StartProgram();
  KeywordPanel* panel = mdi->picLeft;
  WebBrowser* browser = mdi->DisplayWindow()->WB;
  const auto display = [&](const QString& term) {
    panel->txtKey->setText(term);
    QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
  };
  EXPECT_EQ(Notice(browser)->textFormat(), Qt::PlainText);  // the address with its markup as text

  for (size_t i = 0; i < kinds.size(); ++i) {
    const QString page = QString("/page%1").arg(i);
    Open(browser, [&](const QString&) { display(page.mid(1)); }, page);
    display(QString("term%1").arg(i));
    ExpectOutcome(browser, kinds[i], kinds[i].link_or_typed, web.Root() + page, "Page " + page,
                  kNotOpened + kinds[i].address);
  }
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(WebAddressTest, TypedAddressesThatAreNotWebAddressesAreNotOpened) {
  ConnectionState = 1;
  MDI* mdi = StartProgram();
  frmBrowser* window = mdi->BrowserWindow();
  WebBrowser* browser = window->brwWebBrowser;
  const auto type = [&](const QString& address) {
    window->cboAddress->setEditText(address);
    QTest::keyClick(window->cboAddress->lineEdit(), Qt::Key_Return);
  };

  for (const Kind& kind : kinds) {
    const QString page = QString("/typed-") + kind.name;
    Open(browser, type, page);
    type(kind.address);
    ExpectOutcome(browser, kind, kind.link_or_typed, web.Root() + page, "Page " + page, kNotOpened + kind.address);
  }
}

TEST_F(WebAddressTest, PagesLinksThatAreNotWebAddressesAreNotOpened) {
  // A page's javascript: link is that page's own script and runs as its
  // other scripts do; every other kind is stopped.
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  for (const Kind& kind : kinds) {
    if (kind.address.startsWith("javascript:")) continue;
    ASSERT_TRUE(Loads(browser, web.LinkTo(kind.address), [&] { display->Navigate(web.LinkTo(kind.address)); }));
    ASSERT_FALSE(NoticeShown(browser));
    ClickTheLink(browser);
    ExpectOutcome(browser, kind, kind.page_link, web.LinkTo(kind.address), "Page /link");
  }
}

TEST_F(WebAddressTest, RedirectsToAddressesThatAreNotWebAddressesAreNotFollowed) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  for (const Kind& kind : kinds) {
    const QString page = QString("/before-") + kind.name;
    Open(browser, [&](const QString& address) { display->Navigate(address); }, page);
    display->Navigate(web.RedirectTo(kind.address));
    ExpectOutcome(browser, kind, kind.redirect, web.Root() + page, "Page " + page);
  }
}

TEST_F(WebAddressTest, NewWindowsOpenInTheSameBrowserOnceTheirAddressPasses) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  const auto click = [&](const QString& address) {
    ASSERT_TRUE(Loads(browser, web.LinkTo(address, true), [&] { display->Navigate(web.LinkTo(address, true)); }));
    ClickTheLink(browser);
  };

  click("verdalune-test:ran");
  ASSERT_TRUE(WaitFor([&] { return NoticeShown(browser); }, 5000));
  EXPECT_EQ(Notice(browser)->text(), kNotOpened + "verdalune-test:ran");
  EXPECT_EQ(browser->LocationName(), "Page /link");

  click(web.Root() + "/opened");
  EXPECT_TRUE(WaitFor([&] { return browser->LocationName() == "Page /opened"; }));
}

TEST_F(WebAddressTest, PagesAreRefusedDevicesAndServices) {
  web.Put("/asks", R"(<html><head><title>asking</title><script>
    let answers = [];
    function answer(what) { answers.push(what); if (answers.length == 2) document.title = answers.sort().join(' '); }
    Notification.requestPermission().then(r => answer('notifications:' + r));
    navigator.geolocation.getCurrentPosition(
        () => answer('location:granted'),
        e => answer('location:' + (e.code == e.PERMISSION_DENIED ? 'denied' : e.code)));
  </script></head><body>asking</body></html>)");
  MDI* mdi = StartProgram();
  WebBrowser* browser = mdi->DisplayWindow()->WB;
  mdi->DisplayWindow()->Navigate(web.Root() + "/asks");
  EXPECT_TRUE(WaitFor([&] { return browser->LocationName() == "location:denied notifications:denied"; }))
      << browser->LocationName().toStdString();
}

TEST_F(WebAddressTest, NothingOfAPageRunsOnceAnotherIsShown) {
  // New windows the page opens with a script of their own, which would ask
  // the server for /tick over and over.
  const QString tick = "setInterval(function () { fetch('" + web.Root() + "/tick'); }, 50); void 0";
  web.Put("/opener", ("<html><head><title>opener</title><script>window.open(\"javascript:" + tick +
                      "\"); var w = window.open(''); if (w) w.eval(\"" + tick +
                      "\");</script></head><body>opener</body></html>")
                         .toUtf8());
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  ASSERT_TRUE(Loads(browser, web.Root() + "/opener", [&] { display->Navigate(web.Root() + "/opener"); }));
  QTest::qWait(500);
  ASSERT_TRUE(Loads(browser, web.Root() + "/next", [&] { display->Navigate(web.Root() + "/next"); }));
  QTest::qWait(300);  // what was under way has arrived
  const qsizetype ticks = web.RequestsFor("/tick").size();
  QTest::qWait(1000);
  EXPECT_EQ(web.RequestsFor("/tick").size(), ticks);
}

}  // namespace
