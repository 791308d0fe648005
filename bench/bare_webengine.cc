// The floor of the start-up benchmark: a Qt program that only shows an empty
// QWebEngineView at the main window's design size, and reports when it is on
// screen exactly as VerdaluneApp does (see app/main.cc): with
// VERDALUNE_REPORT_READY set it prints "ready <ms since process start>" once
// the view is exposed, and with VERDALUNE_EXIT_WHEN_READY it then ends.
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

double MsSinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string stat;
  std::getline(in, stat);
  const auto paren = stat.rfind(')');
  timespec now{};
  if (paren == std::string::npos || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double start_s = std::strtod(field.c_str(), nullptr) / double(sysconf(_SC_CLK_TCK));
  return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - start_s) * 1000.0;
}

class ReadyReport : public QObject {
 public:
  explicit ReadyReport(QWidget* window) : QObject(window), window_(window) {
    if (QWindow* handle = window->windowHandle()) handle->installEventFilter(this);
    QTimer::singleShot(0, this, &ReadyReport::Check);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Expose) QTimer::singleShot(0, this, &ReadyReport::Check);
    return false;
  }

 private:
  void Check() {
    const QWindow* handle = window_->windowHandle();
    if (done_ || !handle || !handle->isExposed()) return;
    done_ = true;
    std::printf("ready %.1f\n", MsSinceProcessStart());
    std::fflush(stdout);
    if (std::getenv("VERDALUNE_EXIT_WHEN_READY")) QCoreApplication::exit(0);
  }

  QWidget* window_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QWebEngineView view;
  QTimer::singleShot(0, [&view] {
    view.resize(660, 472);  // 9900 x 7080 twips
    view.show();
    if (std::getenv("VERDALUNE_REPORT_READY")) new ReadyReport(&view);
  });
  return application.exec();
}
