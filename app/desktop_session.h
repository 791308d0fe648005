// How the program meets the desktop session it starts in: whether there is a
// display to show windows on, what of the toolkit's and the web engine's
// logging reaches the terminal, and the icon and desktop entry the window
// manager shows the windows with.
#pragma once

#include <QByteArray>
#include <QString>

class QIcon;

// The id of the desktop entry, the icon and the AppStream component.
inline constexpr char kDesktopId[] = "com.hollowmere.Verdalune";

// Before the application object: false, with one line on standard error,
// when no display can be reached. A platform named in QT_QPA_PLATFORM (such
// as "offscreen" for tests) is taken as asked for and not checked here.
// Until EndDisplayCheck, a display that is named but cannot be opened ends
// the process the same way, with status 1, instead of the toolkit's abort.
bool BeginDisplayCheck(const char* program);
void EndDisplayCheck();

// Before the application object: keeps the web engine's start-up report,
// what pages write to their console (errors too) and Chromium's own log
// lines below fatal ones out of the terminal. Warnings and errors of the
// program and the toolkit still show; QT_LOGGING_RULES, and a --log-level of
// one's own in QTWEBENGINE_CHROMIUM_FLAGS, still win.
void QuietEngineLogging();

// Whether a session bus can be reached without starting one: the address in
// DBUS_SESSION_BUS_ADDRESS (`address`, empty when unset), or else the user's
// bus socket "bus" in `runtime_dir` (XDG_RUNTIME_DIR), as the D-Bus library
// looks for it.
bool SessionBusRuns(const QByteArray& address, const QString& runtime_dir);

// Before the application object: where no session bus runs, keeps the D-Bus
// library from starting one for the program (dbus-launch with its
// dbus-daemon, which the toolkit's screen-reader bridge and menu bar would
// bring up and which outlive the program): DBUS_SESSION_BUS_ADDRESS is set to
// an address that reaches nothing, "disabled:", for the program and what it
// starts. With a bus, nothing changes.
void StartNoSessionBus();

// The web engine's switches (QTWEBENGINE_CHROMIUM_FLAGS) for a user: as they
// are, with --no-sandbox added for root, whose processes the engine's sandbox
// refuses to run. A --no-sandbox already there is not added twice.
QByteArray EngineFlagsFor(const QByteArray& flags, bool root);

// Before the application object: runs the web engine as root the way it can
// (EngineFlagsFor, said in one line on standard error), and makes an end of
// the program by the engine's hand, which its filtered log leaves unexplained
// (for one, a sandbox that cannot start), say so in one line. EndEngineWatch
// marks the program's own ends.
void PrepareWebEngine(const char* program);
void EndEngineWatch();

// In the event loop: SIGTERM (a logout, `kill`), SIGHUP and SIGINT end the
// event loop, so the program ends the way it does when its last window
// closes (its lock given up, its files closed), without the exit screen.
// A signal the program was started with ignored stays ignored.
void EndOnTerminationSignals();

// The program's icon, every size of it.
QIcon ProgramIcon();

// After the application object: the icon for every window, and the desktop
// entry the windows belong to (its name, and the window class its
// StartupWMClass names: VerdaluneApp).
void SetDesktopIdentity();
