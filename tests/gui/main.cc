// Runs the GUI tests on real widgets. Without a display they use Qt's
// offscreen platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Chromium refuses to run its sandbox as root.
  if (geteuid() == 0) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  // Tests close the main window often; that must not end the event loops.
  application.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
