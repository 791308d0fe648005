/*
 * Gives each GUI test a known starting state and takes its windows down again, with the program's
 * real start-up sequence running on the fake platform. SetUp saves the settings before a test can
 * change them, and TearDown restores them only after the windows are gone. The waiting helpers
 * process events until a condition holds, so a test goes on as soon as it can.
 */
#include "tests/gui/gui_test.h"

#include <QPointer>
#include <QSignalSpy>

#include "app/startup.h"
#include "tests/gui/local_http_server.h"
#include "view/saved_pages.h"

void GuiTest::SetUp() {
  ASSERT_TRUE(program_folder.isValid());
  ASSERT_TRUE(cache_folder.isValid());
  saved_settings_ = ProgramSettings();
  ConnectionState = 0;
  PageToShow.clear();
  ProgramFolder() = program_folder.path();
  SavedPages::Folder() = cache_folder.filePath("pages");
}

void GuiTest::CloseVisibleWindows() {
  // Closing the main window brings up the exit screen: close until nothing
  // is left.
  for (int round = 0; round < 3; ++round) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) window->close();
    }
  }
}

void GuiTest::TearDown() {
  CloseVisibleWindows();
  // Main windows that were never shown (or closed) are deleted here; their
  // child windows go with them, so collect first.
  QList<QPointer<MDI>> main_windows;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* mdi = qobject_cast<MDI*>(window)) main_windows << mdi;
  }
  // Deleting one window may take another with it. The QPointer is then null, and deleting null
  // does nothing.
  for (const QPointer<MDI>& mdi : main_windows) delete mdi.data();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProgramSettings() = saved_settings_;
}

MDI* GuiTest::StartProgram() {
  StartUp(platform);
  return qobject_cast<MDI*>(TopLevel("MDI"));
}

MDI* GuiTest::StartProgramOffline() {
  platform.connected = false;
  MDI* mdi = StartProgram();
  if (mdi) {
    mdi->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(mdi));
  }
  return mdi;
}

void GuiTest::ServeSitesFrom(const LocalHttpServer& server) {
  ProgramSettings().home_page = server.Root();
  ProgramSettings().google_host = server.Host();
}

QStringList GuiTest::Messages() const {
  QStringList texts;
  for (const ShownMessage& message : platform.messages) {
    EXPECT_EQ(message.icon, MessageIcon::kInformation);
    EXPECT_EQ(message.buttons, MessageButtons::kOk);
    EXPECT_EQ(message.title, "Verdalune");
    texts << message.text;
  }
  return texts;
}

QWidget* GuiTest::TopLevel(const QString& name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == name && window->isVisible()) return window;
  }
  return nullptr;
}

bool GuiTest::Loads(WebBrowser* browser, const QString& url, const std::function<void()>& action) {
  // Listens before the action runs, so a document that completes during the action is still
  // counted. Completions of other addresses are passed over.
  QSignalSpy completed(browser, &WebBrowser::DocumentComplete);
  action();
  // Compared as addresses: the engine may write a character another way
  // (a blank as %20).
  const QByteArray wanted = QUrl(url).toEncoded();
  return WaitFor([&] {
    for (const QList<QVariant>& event : completed) {
      if (QUrl(event.at(0).toString()).toEncoded() == wanted) return true;
    }
    return false;
  });
}

void GuiTest::ResizeOuter(QWidget* window, int width, int height) {
  // resize sets the size without the window's frame, so the frame is taken off first. With a frame
  // of 8 x 30, an outer size of 800 x 600 needs 792 x 570.
  const QSize frame = window->frameGeometry().size() - window->size();
  window->resize(width - frame.width(), height - frame.height());
  ASSERT_TRUE(WaitFor([&] { return window->frameGeometry().size() == QSize(width, height); }, 5000))
      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}
