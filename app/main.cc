// Verdalune: a dictionary of aromatherapy terms.
#include <QApplication>
#include <QTimer>

#include "app/qt_platform.h"
#include "app/startup.h"

int main(int argc, char* argv[]) {
  // The embedded browser shares OpenGL contexts with the widgets.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QtPlatform platform;
  // Start up inside the event loop, so that ending the process from there
  // (a second copy) leaves the loop.
  QTimer::singleShot(0, [&platform] { StartUp(platform); });
  return application.exec();
}
