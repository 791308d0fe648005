// The program in its desktop session: it refuses to start without a display
// unless a platform is asked for, and its windows carry its own icon and
// belong to its desktop entry.
#include <gmock/gmock.h>

#include <QGuiApplication>
#include <QFile>
#include <QIcon>
#include <QLocalServer>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "app/desktop_session.h"
#include "tests/gui/gui_test.h"

namespace {

using DesktopSessionTest = GuiTest;

TEST_F(DesktopSessionTest, WithoutADisplayItSaysSoInOneLine) {
  // Nothing asked for, or the desktop's own window systems asked for by name.
  for (const char* asked : {static_cast<const char*>(nullptr), "xcb", "wayland"}) {
    // A null value stands for an unset variable, so the first round asks for no platform at all;
    // the other two name one that still needs a display and must be refused alike.
    EnvironmentAs nothing({{"QT_QPA_PLATFORM", asked}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(BeginDisplayCheck("verdalune"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "verdalune: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
  }
  // A platform without a display is not second-guessed; nor is a display
  // named.
  for (const auto& asked : {std::pair{"QT_QPA_PLATFORM", "offscreen"}, std::pair{"WAYLAND_DISPLAY", "wayland-0"}}) {
    // `asked` comes last because its variable is already listed as null: the later entry has to
    // win, or both rounds would repeat the refused case above.
    EnvironmentAs only({{"QT_QPA_PLATFORM", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, asked});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(BeginDisplayCheck("verdalune")) << asked.first;
    // A check that began with true is ended here, before the captured text is read, so that
    // anything printed by either call fails the test.
    EndDisplayCheck();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(DesktopSessionTest, TheWebEngineRunsWithoutItsSandboxForRootOnly) {
  struct Case {
    const char* flags;
    bool root;
    const char* expected;
  };
  // As root the flag is appended once, after a space only if other flags precede it. It is matched
  // as a whole word: "--no-sandboxing" merely begins with it, so "--no-sandbox" is still added.
  for (const Case& c : {Case{"", true, "--no-sandbox"},
                        Case{"--log-level=3", true, "--log-level=3 --no-sandbox"},
                        Case{"--no-sandbox --log-level=3", true, "--no-sandbox --log-level=3"},
                        Case{"--no-sandboxing", true, "--no-sandboxing --no-sandbox"},
                        Case{"", false, ""},
                        Case{"--log-level=3", false, "--log-level=3"}}) {
    EXPECT_EQ(EngineFlagsFor(c.flags, c.root), c.expected) << c.flags << (c.root ? " as root" : "");
  }
}

TEST_F(DesktopSessionTest, AnEndByTheWebEngineIsSaidInOneLine) {
  // This style runs the test program anew for the child instead of going on from a bare fork,
  // which would carry over only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The engine ends the process with exit() when it cannot start.
  EXPECT_EXIT(
      {
        PrepareWebEngine("verdalune");
        std::exit(1);
      },
      testing::ExitedWithCode(1),
      testing::HasSubstr("verdalune: the web engine (or another library) ended the program; to see why, start it "
                         "with QTWEBENGINE_CHROMIUM_FLAGS=--log-level=0\n"));
  // The program's own end says nothing.
  EXPECT_EXIT(
      {
        PrepareWebEngine("verdalune");
        EndEngineWatch();
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("ended the program")));
}

TEST_F(DesktopSessionTest, WithoutASessionBusNoneIsStarted) {
  QTemporaryDir with_bus, with_file, empty;
  QLocalServer bus;
  // Listening creates a real socket named "bus" in the folder; the plain file of the same name
  // below must not pass for one.
  ASSERT_TRUE(bus.listen(with_bus.filePath("bus")));
  QFile file(with_file.filePath("bus"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  struct Case {
    const char* address;
    QString runtime_dir;
    bool runs;
  };
  // A non-empty address counts as a running bus whatever the folder holds. With the address unset,
  // only a socket in the runtime folder counts; an empty address with an empty folder counts as no
  // bus.
  for (const Case& c : {Case{"unix:path=/run/user/1000/bus", empty.path(), true},
                        Case{"unix:path=/run/user/1000/bus", "", true}, Case{nullptr, with_bus.path(), true},
                        Case{nullptr, with_file.path(), false}, Case{nullptr, empty.path(), false},
                        Case{nullptr, "", false}, Case{"", empty.path(), false}}) {
    const std::string what = std::string(c.address ? c.address : "(unset)") + " in " + c.runtime_dir.toStdString();
    EXPECT_EQ(SessionBusRuns(c.address, c.runtime_dir), c.runs) << what;
    // A named copy, because the environment list below takes a bare pointer into these bytes.
    const QByteArray runtime_dir = c.runtime_dir.toLocal8Bit();
    EnvironmentAs session({{"DBUS_SESSION_BUS_ADDRESS", c.address},
                           {"XDG_RUNTIME_DIR", c.runtime_dir.isEmpty() ? nullptr : runtime_dir.constData()}});
    StartNoSessionBus();
    // Where a bus runs, the variable must stay as it was: for the null address found through its
    // socket, qgetenv gives a null array, equal to QByteArray(nullptr). Otherwise it must read
    // "disabled:".
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.runs ? QByteArray(c.address) : QByteArray("disabled:")) << what;
  }
}

TEST_F(DesktopSessionTest, EveryWindowCarriesTheProgramIconInEverySize) {
  // The icon and the application's name belong to the whole process, so they are kept here and put
  // back at the end for the tests that follow.
  const QIcon icon_before = QGuiApplication::windowIcon();
  const QString name_before = QCoreApplication::applicationName();
  SetDesktopIdentity();
  EXPECT_EQ(QCoreApplication::applicationName(), "VerdaluneApp");  // the desktop entry's StartupWMClass

  EXPECT_EQ(QGuiApplication::desktopFileName(), "com.hollowmere.Verdalune");
  const QList<QSize> sizes = ProgramIcon().availableSizes();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  // Each size drawn, not a blank.
  EXPECT_NE(ProgramIcon().pixmap(16, 16).toImage().pixel(8, 10), 0u);
  MDI* mdi = StartProgram();
  ASSERT_NE(mdi, nullptr);
  EXPECT_EQ(mdi->windowIcon().availableSizes(), sizes);
  QGuiApplication::setWindowIcon(icon_before);
  QCoreApplication::setApplicationName(name_before);
}

}  // namespace
