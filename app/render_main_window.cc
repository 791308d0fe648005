// Renders the main window with the bundled dictionary to a PNG: the window at
// its design size with the keyword list filled and the display window showing
// its offline notice, so no network is needed.
//
//   render_main_window OUT.png
//
// Run from the build (it reads aroma.dll beside itself). It uses Qt's
// offscreen platform unless QT_QPA_PLATFORM names another, keeps its answers
// and settings to itself, and takes its single-instance lock in a directory of
// its own, so a running copy of the program neither stops it nor notices it.
#include <QApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "app/desktop_session.h"
#include "app/mdi.h"
#include "app/qt_platform.h"
#include "app/startup.h"

namespace {

class OfflinePlatform : public QtPlatform {
 public:
  explicit OfflinePlatform(const QString& lock_directory) : QtPlatform(lock_directory) {}

  bool IsConnected() override { return false; }

  // A message would hold up the picture: it is printed and answered No (or OK).
  MessageAnswer ShowMessage(const QString& text, MessageIcon, MessageButtons buttons, const QString&) override {
    std::fprintf(stderr, "render_main_window: message \"%s\" answered\n", qPrintable(text));
    return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
  }
  QString GetSetting(const QString& application, const QString& section, const QString& key) override {
    return settings_.value(application + '/' + section + '/' + key);
  }
  void SaveSetting(const QString& application, const QString& section, const QString& key,
                   const QString& value) override {
    settings_.insert(application + '/' + section + '/' + key, value);
  }

 private:
  QHash<QString, QString> settings_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_main_window OUT.png\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The web engine refuses to start its sandbox as root.
  if (geteuid() == 0) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox");
  QuietEngineLogging();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  SetDesktopIdentity();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir lock_directory;
  OfflinePlatform platform(lock_directory.path());

  int result = 1;
  QTimer::singleShot(0, [&] {
    StartUp(platform);
    MDI* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* mdi = qobject_cast<MDI*>(widget)) window = mdi;
    }
    if (!window) {
      std::fprintf(stderr, "render_main_window: no main window\n");
      QCoreApplication::exit(1);
      return;
    }
    // Let the first layout and paint settle before taking the picture.
    QTimer::singleShot(500, window, [&result, window, out] {
      if (window->grab().save(out, "PNG")) result = 0;
      else std::fprintf(stderr, "render_main_window: cannot write %s\n", qPrintable(out));
      QCoreApplication::exit(result);
    });
  });
  application.exec();
  return result;
}
