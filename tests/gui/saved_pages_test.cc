// A term page seen once stays readable: the display window keeps a saved copy
// of every term page it loads, shows it with a line saying so when the page
// cannot be loaded (and, started offline, when the term is displayed), and
// says plainly when there is no copy; the folder stays within its bound.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>

#include <signal.h>

#include "base/settings.h"
#include "lookup/keyword_panel.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"
#include "view/saved_pages.h"

namespace {

const QString kCopyOf1March = "This is a saved copy of the page, from 1 March 2024.";

// Makes pages give way to their copies after `wait` for one test.
class ShortSlowPageWait {
 public:
  explicit ShortSlowPageWait(std::chrono::milliseconds wait) : before_(SlowPageWait()) { SlowPageWait() = wait; }
  ~ShortSlowPageWait() { SlowPageWait() = before_; }

 private:
  std::chrono::milliseconds before_;
};

class SavedPagesTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(maker);
    // A dictionary to start with; the tests that need terms write their own.
    WriteDictionary(program_folder.filePath("aroma.dll"), {{"Lavender", web.Root() + "/lavender"}});
  }

  QStringList Files(const QString& pattern = "*") const {
    return QDir(SavedPages::Folder()).entryList({pattern}, QDir::Files, QDir::Name);
  }
  // Waits until the folder holds `count` copies and no save is under way.
  bool SavedCopies(int count) {
    return WaitFor([&] { return Files("*.mhtml").size() == count && Files("*.part").isEmpty(); }, 10000);
  }
  std::optional<SavedCopy> CopyOf(const QString& address) { return SavedPages(platform).Find(QUrl(address)); }

  static void SetTime(const QString& path, const QDateTime& time, QFileDevice::FileTime which) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.setFileTime(time, which));
  }

  static QLabel* Notice(WebBrowser* browser) { return browser->findChild<QLabel*>("lblNotice"); }
  static bool NoticeShown(WebBrowser* browser) { return !browser->findChild<QWidget*>("notice")->isHidden(); }
  static QPushButton* TryAgain(WebBrowser* browser) { return browser->findChild<QPushButton*>("cmdTryAgain"); }
  static QWebEngineView* View(WebBrowser* browser) { return browser->findChild<QWebEngineView*>(); }
  static bool ShowsCopyOf(WebBrowser* browser, const QString& title) {
    return browser->LocationName() == title && View(browser)->url().isLocalFile() && NoticeShown(browser) &&
           !View(browser)->isHidden();
  }
  // The line shown for a page without a copy, and nothing of any page.
  static bool ShowsOnlyTheLine(WebBrowser* browser) { return NoticeShown(browser) && View(browser)->isHidden(); }
  static void SetCopyDate(const QString& path) {
    const QDateTime saved(QDate(2024, 3, 1), QTime(10, 0));
    SetTime(path, saved, QFileDevice::FileModificationTime);
  }

  // Shows `address` in the display window and waits for its saved copy;
  // `shown` is where the page ends up, if a server sends it on.
  void Save(frmMain* display, const QString& address, int copies_after, QString shown = {}) {
    if (shown.isEmpty()) shown = address;
    ASSERT_TRUE(Loads(display->WB, shown, [&] { display->Navigate(address); }));
    ASSERT_TRUE(SavedCopies(copies_after)) << Files().join(' ').toStdString();
  }

  // A page kept as a dated copy, then another page shown: where every case
  // of a copy standing in for its page starts.
  void KeepThenShowAnother(frmMain* display, const QString& address) {
    Save(display, address, 1);
    SetCopyDate(CopyOf(address)->path);
    ASSERT_TRUE(Loads(display->WB, web.Root() + "/other", [&] { display->Navigate(web.Root() + "/other"); }));
  }

  LocalHttpServer maker;  // the maker's site and the search site
  LocalHttpServer web;    // the term pages
};

TEST_F(SavedPagesTest, TermPagesAreSavedOnceLoadedTheMakersAndTheSearchSitesAreNot) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  ASSERT_TRUE(WaitFor([&] { return display->WB->LocationURL() == maker.Root() + "/"; }));
  Save(display, web.Root() + "/lavender", 1);
  const QString copy = Files("*.mhtml").first();
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}\\.mhtml$").match(copy).hasMatch()) << copy.toStdString();
  QFile file(SavedPages::Folder() + "/" + copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  EXPECT_TRUE(saved.contains("multipart/related")) << saved.left(300).toStdString();
  EXPECT_TRUE(saved.contains("Page /lavender"));
  ASSERT_EQ(CopyOf(web.Root() + "/lavender").value().path, file.fileName());

  // A redirected page is kept under the address asked for too.
  Save(display, web.RedirectTo(web.Root() + "/rose"), 3, web.Root() + "/rose");
  EXPECT_TRUE(CopyOf(web.RedirectTo(web.Root() + "/rose")));
  EXPECT_TRUE(CopyOf(web.Root() + "/rose"));

  // The search site's pages, in either window, and the maker's are not kept.
  ASSERT_TRUE(Loads(display->WB, maker.Root() + "/help", [&] { display->Navigate(maker.Root() + "/help"); }));
  display->Navigate("mint");  // a term: searched for on the search site
  mdi->ShowBrowserWindow();
  ASSERT_TRUE(WaitFor([&] { return maker.RequestsFor("/custom").size() == 2; }));
  QTest::qWait(500);
  EXPECT_EQ(Files("*.mhtml").size(), 3);
}

TEST_F(SavedPagesTest, TheSavedCopyStandsInForAPageThatCannotBeLoaded) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  const QString lavender = web.Root() + "/lavender";
  Save(display, lavender, 1);
  const QString copy = CopyOf(lavender)->path;
  const QDateTime saved(QDate(2024, 3, 1), QTime(10, 0));

  const auto shows_copy = [&] {
    return browser->LocationName() == "Page /lavender" && View(browser)->url().isLocalFile() && NoticeShown(browser);
  };
  // How a page can fail: a server error, then no server at all.
  const std::pair<const char*, QString> failures[] = {
      {"server error", "This page could not be loaded: its server failed (error 503). "},
      {"connection refused", "This page could not be loaded: its server refuses to connect. "},
  };
  for (const auto& [failure, reason] : failures) {
    SCOPED_TRACE(failure);
    ASSERT_TRUE(Loads(browser, web.Root() + "/other", [&] { display->Navigate(web.Root() + "/other"); }));
    SetTime(copy, saved, QFileDevice::FileModificationTime);
    SetTime(copy, saved, QFileDevice::FileAccessTime);
    if (QString(failure) == "server error") {
      web.fail_with = 503;
    } else {
      web.Close();
    }
    display->Navigate(lavender);
    ASSERT_TRUE(WaitFor(shows_copy));
    EXPECT_EQ(Notice(browser)->text(), reason + kCopyOf1March);
    EXPECT_FALSE(TryAgain(browser)->isHidden());
    EXPECT_EQ(browser->LocationURL(), lavender);
    // Read now, saved then.
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(copy).lastRead() > saved; }));
    EXPECT_EQ(QFileInfo(copy).lastModified(), saved);

    if (web.fail_with == 503) {
      // Trying again, with the server back, shows the page itself (and saves
      // it afresh).
      web.fail_with = 0;
      const qsizetype asked = web.RequestsFor("/lavender").size();
      ASSERT_TRUE(Loads(browser, lavender, [&] { QTest::mouseClick(TryAgain(browser), Qt::LeftButton); }));
      EXPECT_GT(web.RequestsFor("/lavender").size(), asked);
      EXPECT_FALSE(View(browser)->url().isLocalFile());
      EXPECT_FALSE(NoticeShown(browser));
    }
  }
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SavedPagesTest, WithoutACopyTheWindowSaysSoInsteadOfShowingAnErrorPage) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  ASSERT_TRUE(Loads(browser, web.Root() + "/seen", [&] { display->Navigate(web.Root() + "/seen"); }));
  web.fail_with = 503;
  const QString unseen = web.Root() + "/unseen";
  display->Navigate(unseen);
  ASSERT_TRUE(WaitFor([&] { return NoticeShown(browser); }));
  EXPECT_EQ(Notice(browser)->text(),
            "This page could not be loaded: its server failed (error 503). There is no saved copy of it yet.");
  EXPECT_FALSE(TryAgain(browser)->isHidden());
  EXPECT_TRUE(View(browser)->isHidden());  // neither the server's page nor the one before
  EXPECT_EQ(browser->LocationURL(), unseen);

  web.fail_with = 0;
  ASSERT_TRUE(Loads(browser, unseen, [&] { mdi->TB_ButtonClick("Refresh"); }));  // Refresh tries again too
  EXPECT_FALSE(NoticeShown(browser));
  EXPECT_FALSE(View(browser)->isHidden());
  EXPECT_EQ(browser->LocationName(), "Page /unseen");

  // A server's page for a missing page (4xx) is shown as it came.
  web.fail_with = 404;
  display->Navigate(web.Root() + "/missing");
  ASSERT_TRUE(WaitFor([&] { return browser->LocationURL() == web.Root() + "/missing"; }));
  QTest::qWait(300);
  EXPECT_FALSE(NoticeShown(browser));

  // The browser window keeps no copies, and says only that.
  web.Close();
  frmBrowser* window = mdi->BrowserWindow();
  ASSERT_TRUE(WaitFor([&] { return maker.RequestsFor("/custom").size() == 1; }));
  window->cboAddress->setEditText(web.Root() + "/lavender");
  QTest::keyClick(window->cboAddress->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return NoticeShown(window->brwWebBrowser); }));
  EXPECT_EQ(Notice(window->brwWebBrowser)->text(), "This page could not be loaded: its server refuses to connect.");
}

TEST_F(SavedPagesTest, StartedOfflineTermsWithASavedCopyShowItTheRestKeepTheNotice) {
  QFile::remove(program_folder.filePath("aroma.dll"));
  WriteDictionary(program_folder.filePath("aroma.dll"),
                  {{"Lavender", web.Root() + "/lavender"}, {"Rose", web.Root() + "/rose"}});
  MDI* mdi = StartProgram();
  Save(mdi->DisplayWindow(), web.Root() + "/lavender", 1);
  delete mdi;

  platform.connected = false;
  mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  const qsizetype asked = web.requests.size();
  const auto show_term = [&](const QString& term) {
    mdi->picLeft->txtKey->setText(term);
    QTest::mouseClick(mdi->picLeft->cmdDisplay, Qt::LeftButton);
  };
  ASSERT_TRUE(display->WB->isHidden());

  show_term("lavender");
  ASSERT_TRUE(WaitFor([&] { return display->WB->LocationName() == "Page /lavender"; }));
  EXPECT_FALSE(display->WB->isHidden());
  EXPECT_TRUE(display->lblCaption->isHidden());
  EXPECT_TRUE(Notice(display->WB)->text().startsWith("This is a saved copy of the page, from "));
  EXPECT_EQ(web.requests.size(), asked);  // the copy, not the page

  show_term("rose");
  EXPECT_TRUE(display->WB->isHidden());
  EXPECT_FALSE(display->lblCaption->isHidden());
}

// Started offline, a copy shown in place of a term's page is not taken for
// the slow page of the term before it, whose load hung.
TEST_F(SavedPagesTest, StartedOfflineACopyShownIsNotTakenForTheSlowPageBefore) {
  const ShortSlowPageWait wait(std::chrono::milliseconds(500));
  QFile::remove(program_folder.filePath("aroma.dll"));
  WriteDictionary(program_folder.filePath("aroma.dll"),
                  {{"Lavender", web.Root() + "/lavender"}, {"Rose", web.Root() + "/rose"}});
  MDI* mdi = StartProgram();
  Save(mdi->DisplayWindow(), web.Root() + "/lavender", 1);
  SetCopyDate(CopyOf(web.Root() + "/lavender")->path);
  delete mdi;

  platform.connected = false;
  web.hang = true;
  mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  const auto show_term = [&](const QString& term) {
    mdi->picLeft->txtKey->setText(term);
    QTest::mouseClick(mdi->picLeft->cmdDisplay, Qt::LeftButton);
  };
  show_term("rose");
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/rose").size() == 1; }));
  show_term("lavender");
  ASSERT_TRUE(WaitFor([&] { return ShowsCopyOf(display->WB, "Page /lavender"); }));
  QTest::qWait(1500);
  EXPECT_EQ(Notice(display->WB)->text(), kCopyOf1March);
  EXPECT_EQ(display->WB->LocationURL(), web.Root() + "/lavender");
}

TEST_F(SavedPagesTest, TheFolderKeepsToItsBoundRemovingTheCopiesReadLeastRecently) {
  ASSERT_TRUE(QDir().mkpath(SavedPages::Folder()));
  const QDateTime now = QDateTime::currentDateTime();
  const auto put = [&](const QString& name, qint64 kilobytes, int hours_since_read, int hours_since_written = 0) {
    const QString path = SavedPages::Folder() + "/" + name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(kilobytes * 1024, 'x'));
    file.close();
    SetTime(path, now.addSecs(-3600 * hours_since_read), QFileDevice::FileAccessTime);
    SetTime(path, now.addSecs(-3600 * hours_since_written), QFileDevice::FileModificationTime);
  };
  put("read-3h-ago.mhtml", 400, 3);
  put("read-1h-ago.mhtml", 400, 1);
  put("read-2h-ago.mhtml", 400, 2);
  put("abandoned.part", 100, 0, 2);
  put("being-written.part", 100, 0);
  WriteSetting(platform, "SavedPagesMB", "1");

  SavedPages pages(platform);
  const QString fresh = pages.TemporaryPath(QUrl("http://example.com/new"));
  put(QFileInfo(fresh).fileName(), 300, 0);
  ASSERT_TRUE(pages.Commit(fresh, {QUrl("http://example.com/new")}));

  // 400 + 400 + 400 + 300 KB and one save under way: the two read longest
  // ago go.
  QStringList kept{"being-written.part", "read-1h-ago.mhtml",
                   QFileInfo(pages.Find(QUrl("http://example.com/new"))->path).fileName()};
  kept.sort();
  EXPECT_EQ(Files(), kept);
}

TEST_F(SavedPagesTest, TheBoundIsASettingInMegabytes) {
  const std::pair<const char*, qint64> cases[] = {
      {"", 500}, {"250", 250}, {" 7 ", 7}, {"0", 0}, {"-1", 500}, {"lots", 500}, {"1.5", 500},
  };
  for (const auto& [setting, megabytes] : cases) {
    WriteSetting(platform, "SavedPagesMB", setting);
    EXPECT_EQ(SavedPages(platform).Limit(), megabytes * 1024 * 1024) << setting;
  }
}

TEST_F(SavedPagesTest, OnlyCopiesInTheFolderAreOpenedAsLocalFiles) {
  const QString folder = SavedPages::Folder();
  const std::pair<QString, bool> cases[] = {
      {QUrl::fromLocalFile(folder + "/abc.mhtml").toString(), true},
      {QUrl::fromLocalFile(folder + "/abc.html").toString(), false},
      {QUrl::fromLocalFile(folder + "/sub/abc.mhtml").toString(), false},
      {QUrl::fromLocalFile(folder + "/../abc.mhtml").toString(), false},
      {QUrl::fromLocalFile(folder + "/abc.mhtml").toString() + "?x=1", false},
      {"http://example.com" + folder + "/abc.mhtml", false},
  };
  for (const auto& [address, opened] : cases) {
    EXPECT_EQ(SavedPages::IsCopyAddress(QUrl(address)), opened) << address.toStdString();
  }
}

TEST_F(SavedPagesTest, OnlyTheTermsPagesAndRedirectsOnTheirSiteAreKeptNeverAPortalsPage) {
  LocalHttpServer portal(LocalHttpServer::kHttp, "127.0.0.2");  // another site
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  const QString lavender = web.Root() + "/lavender";
  Save(display, lavender, 1);
  const QString copy = CopyOf(lavender)->path;
  SetCopyDate(copy);

  // A page reached from a term's page by its link is not kept.
  ASSERT_TRUE(Loads(browser, web.Root() + "/followed", [&] {
    View(browser)->page()->runJavaScript("location.href = '/followed';");
  }));
  // Behind a portal that sends every request to its sign-in page: the
  // sign-in page shows, and neither replaces the copy nor is kept itself.
  web.redirect_every_request_to = portal.Root() + "/sign-in";
  ASSERT_TRUE(Loads(browser, portal.Root() + "/sign-in", [&] { display->Navigate(lavender); }));
  QTest::qWait(500);
  EXPECT_EQ(Files("*.mhtml").size(), 1);
  EXPECT_FALSE(CopyOf(portal.Root() + "/sign-in"));
  EXPECT_EQ(QFileInfo(copy).lastModified().date(), QDate(2024, 3, 1));

  // Offline again, the term shows its own copy.
  web.Close();
  display->Navigate(lavender);
  ASSERT_TRUE(WaitFor([&] { return ShowsCopyOf(browser, "Page /lavender"); }));
  EXPECT_EQ(Notice(browser)->text(), "This page could not be loaded: its server refuses to connect. " + kCopyOf1March);
}

TEST_F(SavedPagesTest, TheCopyIsTheOneOfTheAddressAskedForWhereverAServerSendsTheLoad) {
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "Qt has no TLS backend here";
  LocalHttpServer portal(LocalHttpServer::kHttps, "127.0.0.2");  // a certificate the engine refuses
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  const QString lavender = web.Root() + "/lavender";
  KeepThenShowAnother(display, lavender);

  web.redirect_every_request_to = portal.Root() + "/sign-in";
  display->Navigate(lavender);
  ASSERT_TRUE(WaitFor([&] { return ShowsCopyOf(browser, "Page /lavender"); }));
  EXPECT_EQ(Notice(browser)->text(),
            "This page could not be loaded: the certificate of its site does not hold. " + kCopyOf1March);
  EXPECT_EQ(browser->LocationURL(), lavender);
  EXPECT_FALSE(TryAgain(browser)->isHidden());
}

TEST_F(SavedPagesTest, TheLineSaysWhyAPageCouldNotBeLoaded) {
  LocalHttpServer tls(LocalHttpServer::kHttps);
  LocalHttpServer closed;
  closed.Close();
  std::vector<std::pair<QString, QString>> cases = {
      {"http://nowhere.invalid/lavender", "the name of its site cannot be found"},
      {closed.Root() + "/lavender", "its server refuses to connect"},
      {web.Root() + "/close", "its server does not answer"},
      {web.Root() + "/status/502", "its server failed (error 502)"},
  };
  if (QSslSocket::supportsSsl()) cases.push_back({tls.Root() + "/lavender", "the certificate of its site does not hold"});
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  for (const auto& [address, reason] : cases) {
    SCOPED_TRACE(address.toStdString());
    ASSERT_TRUE(Loads(browser, web.Root() + "/seen", [&] { display->Navigate(web.Root() + "/seen"); }));
    display->Navigate(address);
    ASSERT_TRUE(WaitFor([&] { return ShowsOnlyTheLine(browser); }));
    EXPECT_EQ(Notice(browser)->text(),
              "This page could not be loaded: " + reason + ". There is no saved copy of it yet.");
    EXPECT_FALSE(TryAgain(browser)->isHidden());
  }
}

// A server's own page for a 4xx status, asked for while a copy or a line
// stands in for another page, is shown as it came, not a blank window.
TEST_F(SavedPagesTest, AServersOwnPageForAStatusShowsAfterACopyOrALine) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  const QString lavender = web.Root() + "/lavender";
  Save(display, lavender, 1);
  ASSERT_TRUE(Loads(browser, web.Root() + "/other", [&] { display->Navigate(web.Root() + "/other"); }));
  for (const QString& stands_in : {lavender, web.Root() + "/rose"}) {
    SCOPED_TRACE(stands_in.toStdString());
    web.fail_with = 503;
    display->Navigate(stands_in);
    ASSERT_TRUE(WaitFor([&] { return NoticeShown(browser) && browser->LocationURL() == stands_in; }));
    web.fail_with = 0;
    display->Navigate(web.Root() + "/status/404");
    ASSERT_TRUE(WaitFor([&] { return View(browser)->title() == "Page /status/404"; }));
    EXPECT_TRUE(WaitFor([&] { return !View(browser)->isHidden(); }));
    EXPECT_FALSE(NoticeShown(browser));
    EXPECT_EQ(browser->LocationURL(), web.Root() + "/status/404");
  }
}

TEST_F(SavedPagesTest, APageThatShowsNothingForAWhileGivesWayToItsCopyOrALine) {
  const ShortSlowPageWait wait(std::chrono::milliseconds(300));
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  const QString lavender = web.Root() + "/lavender";
  KeepThenShowAnother(display, lavender);

  // The server takes the request and never answers.
  web.hang = true;
  display->Navigate(lavender);
  ASSERT_TRUE(WaitFor([&] { return ShowsCopyOf(browser, "Page /lavender"); }));
  EXPECT_EQ(Notice(browser)->text(), "This page is slow to answer. " + kCopyOf1March);
  EXPECT_FALSE(TryAgain(browser)->isHidden());
  EXPECT_EQ(browser->LocationURL(), lavender);

  // Another term: the copy and its line go at once.
  const QString rose = web.Root() + "/rose";
  display->Navigate(rose);
  EXPECT_FALSE(NoticeShown(browser));
  EXPECT_TRUE(View(browser)->isHidden());
  ASSERT_TRUE(WaitFor([&] { return ShowsOnlyTheLine(browser); }));
  EXPECT_EQ(Notice(browser)->text(), "This page is slow to answer. There is no saved copy of it yet.");
  EXPECT_EQ(browser->LocationURL(), rose);
  // Without a copy the load goes on, and the page shows once it answers.
  web.hang = false;
  ASSERT_TRUE(Loads(browser, web.Root() + "/answers", [&] { display->Navigate(web.Root() + "/answers"); }));
  EXPECT_FALSE(NoticeShown(browser));

  // A page that begins to show, even once the line has stood in for it, is
  // shown and left to load.
  SlowPageWait() = std::chrono::milliseconds(1);
  display->Navigate(web.Root() + "/hang-after-start");
  ASSERT_TRUE(WaitFor([&] { return browser->LocationName() == "Page /hang-after-start" && !NoticeShown(browser); }));
  QTest::qWait(300);
  EXPECT_FALSE(NoticeShown(browser));
  EXPECT_FALSE(View(browser)->isHidden());
}

// A download asked for while a line stands in for a page is refused, and
// the window is not left blank without a word.
TEST_F(SavedPagesTest, ADownloadAskedForAfterALineLeavesNoBlankWindow) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  ASSERT_TRUE(Loads(browser, web.Root() + "/other", [&] { display->Navigate(web.Root() + "/other"); }));
  web.Put("/oils.zip", QByteArray(1000, 'z'), "application/zip");
  web.fail_with = 503;
  display->Navigate(web.Root() + "/rose");
  ASSERT_TRUE(WaitFor([&] { return ShowsOnlyTheLine(browser); }));
  web.fail_with = 0;
  display->Navigate(web.Root() + "/oils.zip");
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/oils.zip").size() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return ShowsOnlyTheLine(browser); }, 5000));
  EXPECT_EQ(Notice(browser)->text(), "This page could not be loaded. There is no saved copy of it yet.");
  EXPECT_EQ(browser->LocationURL(), web.Root() + "/oils.zip");
}

TEST_F(SavedPagesTest, StopLeavesTheCopyOrALine) {
  const ShortSlowPageWait wait(std::chrono::minutes(1));
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  WebBrowser* browser = display->WB;
  const QString lavender = web.Root() + "/lavender";
  KeepThenShowAnother(display, lavender);
  web.hang = true;

  const qsizetype asked = web.RequestsFor("/lavender").size();
  display->Navigate(lavender);
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/lavender").size() > asked; }));
  mdi->TB_ButtonClick("Stop");
  ASSERT_TRUE(WaitFor([&] { return ShowsCopyOf(browser, "Page /lavender"); }));
  EXPECT_EQ(Notice(browser)->text(), "Loading this page was stopped. " + kCopyOf1March);

  display->Navigate(web.Root() + "/rose");
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/rose").size() == 1; }));
  mdi->TB_ButtonClick("Stop");
  ASSERT_TRUE(WaitFor([&] { return ShowsOnlyTheLine(browser); }));
  EXPECT_EQ(Notice(browser)->text(), "Loading this page was stopped. There is no saved copy of it yet.");
  EXPECT_FALSE(TryAgain(browser)->isHidden());
  EXPECT_EQ(browser->LocationURL(), web.Root() + "/rose");
}

TEST_F(SavedPagesTest, WhenTheRendererDiesBothWindowsSaySoAndOfferToTryAgain) {
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  const QString lavender = web.Root() + "/lavender";
  Save(display, lavender, 1);
  SetCopyDate(CopyOf(lavender)->path);
  frmBrowser* window = mdi->BrowserWindow();
  ASSERT_TRUE(WaitFor([&] { return maker.RequestsFor("/custom").size() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return window->brwWebBrowser->LocationName() == "Page /custom"; }));

  for (WebBrowser* browser : {window->brwWebBrowser, display->WB}) {
    const qint64 renderer = View(browser)->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return ShowsCopyOf(display->WB, "Page /lavender"); }));
  EXPECT_EQ(Notice(display->WB)->text(), "The page stopped working. " + kCopyOf1March);
  ASSERT_TRUE(WaitFor([&] { return ShowsOnlyTheLine(window->brwWebBrowser); }));
  EXPECT_EQ(Notice(window->brwWebBrowser)->text(), "The page stopped working.");

  // Try again brings the pages themselves back.
  ASSERT_TRUE(Loads(display->WB, lavender, [&] { QTest::mouseClick(TryAgain(display->WB), Qt::LeftButton); }));
  EXPECT_FALSE(NoticeShown(display->WB));
  EXPECT_FALSE(View(display->WB)->url().isLocalFile());
  QTest::mouseClick(TryAgain(window->brwWebBrowser), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !NoticeShown(window->brwWebBrowser); }));
  EXPECT_TRUE(WaitFor([&] { return window->brwWebBrowser->LocationName() == "Page /custom"; }));
  EXPECT_FALSE(View(window->brwWebBrowser)->isHidden());
}

}  // namespace
