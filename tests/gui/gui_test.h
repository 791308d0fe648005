// What every GUI test shares: a fixture that starts from a clean program
// (no windows, program-wide values reset, a scripted platform, an empty
// program folder, an empty folder of saved pages in place of the user's
// cache) and closes every window afterwards, and helpers that find controls
// by object name.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "app/mdi.h"
#include "base/program.h"
#include "tests/gui/fake_platform.h"
#include "view/web_browser.h"

class LocalHttpServer;

// Sets environment variables (null: unsets them) for its lifetime.
class EnvironmentAs {
 public:
  EnvironmentAs(std::vector<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
      value ? qputenv(name, value) : qunsetenv(name);
    }
  }
  ~EnvironmentAs() {
    for (const auto& [name, value, was_set] : saved_) was_set ? qputenv(name, value) : qunsetenv(name);
  }

 private:
  std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class GuiTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Closes every visible window, the exit screen that closing the main
  // window brings up included. Needed before a platform the windows hold
  // goes away.
  static void CloseVisibleWindows();
  // Runs the start-up sequence and returns the main window (null if none).
  MDI* StartProgram();
  // The same without a connection, so the display window stays off the
  // network, then waits until the main window is the active window.
  MDI* StartProgramOffline();
  // Puts the maker's home page and the search site on `server`.
  static void ServeSitesFrom(const LocalHttpServer& server);
  // The texts of the messages shown, each checked to be a plain message: the
  // information icon, an OK button and the title "Verdalune".
  QStringList Messages() const;
  // The visible top-level window with this object name, or null.
  static QWidget* TopLevel(const QString& name);

  template <class Widget>
  static Widget* Find(const QObject* parent, const QString& name) {
    Widget* found = parent->findChild<Widget*>(name);
    EXPECT_NE(found, nullptr) << "no control named " << name.toStdString();
    return found;
  }

  // Processes events until `done` holds or `timeout_ms` passes.
  static bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000) {
    return QTest::qWaitFor(done, timeout_ms);
  }

  // Resizes `window` to this outer size (in pixels) and lets it settle.
  static void ResizeOuter(QWidget* window, int width, int height);

  // Runs `action`, then waits until `browser` has completed the document at
  // `url` (the same address, however it is written).
  static bool Loads(WebBrowser* browser, const QString& url, const std::function<void()>& action);

  FakePlatform platform;
  QTemporaryDir program_folder;
  QTemporaryDir cache_folder;

 private:
  Settings saved_settings_;
};
