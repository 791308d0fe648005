// What the web engine leaves beyond the windows: nothing of a page's console
// reaches the terminal, and keeping saved copies makes no folder outside the
// program's own.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/desktop_session.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_main.h"
#include "view/saved_pages.h"

namespace {

class WebEngineTracesTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(maker);
  }

  LocalHttpServer maker;  // the maker's site and the search site
  LocalHttpServer web;    // the term pages
};

// The messages logged while it lives, with their category.
class LoggedMessages {
 public:
  LoggedMessages() {
    logged_ = &messages;
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
      *logged_ << QString::fromLatin1(context.category ? context.category : "") + ": " + message;
    });
  }
  ~LoggedMessages() {
    qInstallMessageHandler(previous_);
    logged_ = nullptr;
  }
  QStringList messages;

 private:
  static inline QStringList* logged_ = nullptr;
  QtMessageHandler previous_;
};

TEST_F(WebEngineTracesTest, WhatAPageWritesToItsConsoleIsNotPrinted) {
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  QuietEngineLogging();
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  // Errors, warnings and notes of the page's own, and the engine's error for
  // a local file the page asks for; then the title says the page is done.
  web.Put("/noisy", "<html><head><title>noisy</title></head><body><img src=\"file:///etc/hostname\">"
                    "<script>console.error('an error'); console.warn('a warning'); console.log('a note');"
                    "setTimeout(function () { document.title = 'done'; }, 300);</script></body></html>");
  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  ASSERT_TRUE(Loads(display->WB, maker.Root() + "/", [] {}));
  {
    LoggedMessages logged;
    display->Navigate(web.Root() + "/noisy");
    ASSERT_TRUE(WaitFor([&] { return display->WB->LocationName() == "done"; }));
    QTest::qWait(200);
    EXPECT_TRUE(logged.messages.filter(QRegularExpression("^js: ")).isEmpty())
        << logged.messages.join('\n').toStdString();
  }
  QLoggingCategory::setFilterRules(QString());
}

TEST_F(WebEngineTracesTest, KeepingSavedCopiesMakesNoFolderOutsideTheProgramsOwn) {
  // A home of its own, as a user's new account has it: nothing in it yet.
  // (The web engine reads it when it starts, which is in this test when it
  // runs alone.)
  QTemporaryDir home;
  const QByteArray home_path = QFile::encodeName(home.path());
  EnvironmentAs session({{"HOME", home_path.constData()},
                         {"XDG_CONFIG_HOME", nullptr},
                         {"XDG_DATA_HOME", nullptr},
                         {"XDG_CACHE_HOME", nullptr}});
  SavedPages::Folder() = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/pages";
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);

  MDI* mdi = StartProgram();
  frmMain* display = mdi->DisplayWindow();
  ASSERT_TRUE(Loads(display->WB, maker.Root() + "/", [] {}));
  ASSERT_TRUE(Loads(display->WB, web.Root() + "/lavender", [&] { display->Navigate(web.Root() + "/lavender"); }));
  ASSERT_TRUE(WaitFor([&] { return SavedPages(platform).Find(QUrl(web.Root() + "/lavender")).has_value(); }));
  CloseVisibleWindows();

  // Only the program's own folders (named after it) in the user's cache,
  // data and settings folders.
  const QString own = QCoreApplication::applicationName();
  QStringList outside;
  QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = QDir(home.path()).relativeFilePath(it.next());
    const QStringList parts = path.split('/');
    const bool in_own = (parts.size() >= 2 && parts[0] == ".cache" && parts[1] == own) ||
                        (parts.size() >= 3 && parts[0] == ".local" && parts[1] == "share" && parts[2] == own) ||
                        (parts.size() >= 2 && parts[0] == ".config" && parts[1] == own) ||
                        QStringList{".cache", ".local", ".local/share", ".config"}.contains(path);
    if (!in_own) outside << path;
  }
  EXPECT_FALSE(QFileInfo::exists(downloads)) << downloads.toStdString();
  EXPECT_TRUE(outside.isEmpty()) << outside.join(' ').toStdString();
}

}  // namespace
