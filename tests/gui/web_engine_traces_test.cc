// What the web engine leaves beyond the windows: nothing of a page's console
// reaches the terminal, and keeping saved copies makes no folder outside the
// program's own.
#include <QDirIterator>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/desktop_session.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_main.h"

namespace {

class WebEngineTracesTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ProgramSettings().home_page = maker.Root();
    ProgramSettings().google_host = maker.Host();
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
    EXPECT_TRUE(logged.messages.filter(QRegularExpression("^js: ")).isEmpty()) << logged.messages.join('\n').toStdString();
  }
  QLoggingCategory::setFilterRules(QString());
}

}  // namespace
