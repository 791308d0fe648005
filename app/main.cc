// Verdalune: a dictionary of aromatherapy terms.
#include <QApplication>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/desktop_session.h"
#include "app/mdi.h"
#include "app/qt_platform.h"
#include "app/screen_report.h"
#include "app/startup.h"
#include "base/forms.h"
#include "lookup/keyword_panel.h"

namespace {

// Start-up timing for bench/startup_bench, which needs to know when the
// program is usable: with VERDALUNE_REPORT_READY set, one line
// "ready <ms since process start>" goes to standard output once the main
// window is exposed and its keyword list holds its items; with
// VERDALUNE_EXIT_WHEN_READY set as well the process then ends at once.
// Without the variable nothing of this runs.
class ReadyReport : public QObject {
 public:
  explicit ReadyReport(MDI* window) : QObject(window), window_(window) {
    if (QWindow* handle = window->windowHandle()) handle->installEventFilter(this);
    QTimer::singleShot(0, this, &ReadyReport::Check);
  }

  static void WatchMainWindow() {
    if (!std::getenv("VERDALUNE_REPORT_READY")) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* main_window = qobject_cast<MDI*>(window)) new ReadyReport(main_window);
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Checked once the exposure has been handled, so the window has painted.
    if (event->type() == QEvent::Expose) QTimer::singleShot(0, this, &ReadyReport::Check);
    return false;
  }

 private:
  // Milliseconds since the kernel started the process, library loading
  // included; -1 where that cannot be read.
  static double MsSinceProcessStart() {
#ifndef __linux__
    return -1;
#else
    std::ifstream in("/proc/self/stat");
    std::string stat;
    std::getline(in, stat);
    const auto paren = stat.rfind(')');
    timespec now{};
    if (paren == std::string::npos || paren + 2 > stat.size() || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
      return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    const double start_s = std::strtod(field.c_str(), nullptr) / double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - start_s) * 1000.0;
#endif
  }

  void Check() {
    const QWindow* handle = window_->windowHandle();
    if (done_ || !handle || !handle->isExposed() || window_->picLeft->lstKeys->model()->rowCount() == 0) return;
    done_ = true;
    std::printf("ready %.1f\n", MsSinceProcessStart());
    std::fflush(stdout);
    if (std::getenv("VERDALUNE_EXIT_WHEN_READY")) QCoreApplication::exit(0);
  }

  MDI* window_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  // The name it was started by (the launcher "verdalune", or VerdaluneApp).
  const char* program = argc > 0 ? argv[0] : "VerdaluneApp";
  if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
  if (!BeginDisplayCheck(program)) return 1;
  QuietEngineLogging();
  StartNoSessionBus();
  PrepareWebEngine(program);
  // The embedded browser shares OpenGL contexts with the widgets.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  EndDisplayCheck();
  SetDesktopIdentity();
  WatchScreenForReport();
  QtPlatform platform;
  // Start up inside the event loop, where every later handler runs too.
  QTimer::singleShot(0, [&platform] {
    EndOnTerminationSignals();
    StartUp(platform);
    ReadyReport::WatchMainWindow();
  });
  const int status = application.exec();
  // Ended by a signal: the windows' web pages go before the web engine does.
  DeleteAllForms();
  EndEngineWatch();
  return status;
}
