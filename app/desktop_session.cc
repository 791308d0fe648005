#include "app/desktop_session.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* program_name = "VerdaluneApp";
QtMessageHandler previous_handler = nullptr;

// While the platform is being opened: its failure to reach the display is
// said in one line instead of the toolkit's report and abort.
bool plugin_missing = false;

void DisplayCheckHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool from_platform = context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0;
  if (type == QtFatalMsg && message.contains("platform plugin")) {
    if (plugin_missing) {
      std::fprintf(stderr, "%s: cannot open a window: Qt's support for this window system is not installed\n",
                   program_name);
    } else {
      std::fprintf(stderr, "%s: cannot open a window: the display \"%s\" cannot be reached\n", program_name,
                   qEnvironmentVariable("DISPLAY", qEnvironmentVariable("WAYLAND_DISPLAY")).toLocal8Bit().constData());
    }
    std::fflush(stderr);
    std::_Exit(1);
  }
  // The platform's own notes on the way to that failure.
  if (message.contains("could not find the Qt platform plugin", Qt::CaseInsensitive)) {
    plugin_missing = true;
    return;
  }
  if (from_platform && (message.contains("could not connect to display", Qt::CaseInsensitive) ||
                        message.contains("could not load the Qt platform plugin", Qt::CaseInsensitive)))
    return;
  if (previous_handler) previous_handler(type, context, message);
}

}  // namespace

bool BeginDisplayCheck(const char* program) {
  program_name = program;
  // A platform without a display (offscreen, for tests and pictures) is used
  // as asked; the desktop's own (X11 or Wayland) needs one.
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "%s: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                 program);
    return false;
  }
  previous_handler = qInstallMessageHandler(DisplayCheckHandler);
  return true;
}

void EndDisplayCheck() {
  if (previous_handler) qInstallMessageHandler(previous_handler);
  previous_handler = nullptr;
}

void QuietEngineLogging() {
  // The engine's report of its GL set-up and flags (qt.webenginecontext), and
  // whatever pages write to their console ("js"), their errors too: those
  // are the page's business (and the engine's own notes on what it refused
  // a page, such as a local file), never the user's.
  QLoggingCategory::setFilterRules(QStringLiteral(
      "qt.webenginecontext.debug=false\n"
      "qt.webenginecontext.info=false\n"
      "js.debug=false\n"
      "js.info=false\n"
      "js.warning=false\n"
      "js.critical=false\n"));
  // Chromium's own log: GPU probing, sandbox and D-Bus notes, all at its
  // error level or below, and none of the user's business; fatal ones stay.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--log-level")) {
    flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
}

bool SessionBusRuns(const QByteArray& address, const QString& runtime_dir) {
  if (!address.isEmpty()) return true;
  if (runtime_dir.isEmpty()) return false;
  // The library takes the socket only when it is the user's own.
  struct stat bus {};
  return stat(QFile::encodeName(runtime_dir + "/bus").constData(), &bus) == 0 && S_ISSOCK(bus.st_mode) &&
         bus.st_uid == getuid();
}

void StartNoSessionBus() {
  // Without an address the library's default is "autolaunch:", which starts
  // a bus; any other address turns that off (dbus-launch(1)).
  if (!SessionBusRuns(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("XDG_RUNTIME_DIR")))
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

QByteArray EngineFlagsFor(const QByteArray& flags, bool root) {
  if (!root || flags.split(' ').contains("--no-sandbox")) return flags;
  return flags.isEmpty() ? QByteArray("--no-sandbox") : flags + " --no-sandbox";
}

namespace {

const char* watched_program = nullptr;

// Run by exit() while the program itself has not ended: the web engine ends
// the process that way when it cannot start (its sandbox, say), after a log
// line that the quiet logging keeps back. The program's own ends come through
// main's return (EndEngineWatch first) or _Exit, which skips this.
void SayWhoEndedTheProgram() {
  if (!watched_program) return;
  std::fprintf(stderr,
               "%s: the web engine (or another library) ended the program; to see why, start it with "
               "QTWEBENGINE_CHROMIUM_FLAGS=--log-level=0\n",
               watched_program);
  std::fflush(stderr);
}

}  // namespace

void PrepareWebEngine(const char* program) {
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const QByteArray wanted = EngineFlagsFor(flags, geteuid() == 0);
  if (wanted != flags) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", wanted);
    std::fprintf(stderr, "%s: running as root, so the web engine runs without its sandbox (--no-sandbox)\n", program);
  }
  if (!watched_program) std::atexit(SayWhoEndedTheProgram);
  watched_program = program;
}

void EndEngineWatch() { watched_program = nullptr; }

namespace {

// The handler only writes a byte to this pipe; the event loop reads it.
int termination_pipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(termination_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

void EndOnTerminationSignals() {
  if (termination_pipe[0] >= 0 || pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char bytes[16];
    while (read(termination_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // Every event loop ends, a modal window's too.
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      sigaction(signal_number, &action, nullptr);
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(kDesktopId), QSize(size, size));
  return icon;
}

void SetDesktopIdentity() {
  // One name however the program was started (the launcher "verdalune" is a
  // link to it): X11 window managers match the windows' class, which Qt takes
  // from this, to the desktop entry's StartupWMClass. The settings follow the
  // executable's own file name (SettingsApplicationName), not this.
  QCoreApplication::setApplicationName(QStringLiteral("VerdaluneApp"));
  QGuiApplication::setWindowIcon(ProgramIcon());
  // Window managers match the windows to the desktop entry, and so to its
  // name and icon, by this.
  QGuiApplication::setDesktopFileName(kDesktopId);
}
