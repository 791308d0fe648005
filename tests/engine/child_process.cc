/*
 * Starts child processes for tests and supplies the test program's main. A ChildStep registers a
 * named body in a map; a ChildProcess made from a step runs this same executable again with the
 * step option, the name and the arguments, and main there finds the body and returns its result as
 * the exit code instead of running tests. The parent reads the child's standard output through a
 * pipe unless a file was named for it, then collects the exit with Wait. Main has to fill SelfPath
 * before any step can be started. Windows and POSIX each have their own Impl and methods behind
 * the same interface.
 */
#include "child_process.h"

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>

#if !defined(_WIN32)
// POSIX leaves it to the program to declare this; it is handed to posix_spawn so that the child
// gets the parent's environment.
extern char** environ;
#endif

namespace testutil {
namespace {

// How the program is told to carry out a step: the first argument.
constexpr std::string_view kStepOption = "--child-step";

// The map is a local static, so it is built on first use and a ChildStep constructed during static
// initialization can register whichever source file is initialized first.
std::map<std::string, ChildStep::Body>& Steps() {
  static std::map<std::string, ChildStep::Body> steps;
  return steps;
}

// Path by which the program starts itself again. It is empty until main sets it.
std::string& SelfPath() {
  static std::string path;
  return path;
}

#if defined(_WIN32)

// The exit code Kill gives, which no step returns.
constexpr DWORD kKilledCode = 0xDEAD;

// UTF-8 to UTF-16. The first call only measures, the second converts. The length is passed
// explicitly, so no terminator is counted; a failed measurement gives an empty string.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// One argument of a command line, quoted so that the C runtime's parser
// (and CommandLineToArgvW) give it back as it is: backslashes double only
// before a quote.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each pending backslash is doubled and one more escapes the quote itself: one
    // backslash and a quote become three backslashes and a quote. Before any other character the
    // backslashes stay as they were.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows, so trailing backslashes are doubled too; otherwise an odd one would
  // escape that quote and the argument would run on into the next.
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": Windows error " + std::to_string(::GetLastError()));
}

#endif

}  // namespace

// Registers the body under its name. emplace keeps an entry that is already there, so of two steps
// with one name the first registered is the one run.
ChildStep::ChildStep(std::string name, Body body) : name_(std::move(name)) {
  Steps().emplace(name_, std::move(body));
}

// Flushes at once: standard output to a pipe is buffered, so without it the parent could wait for
// text still held in the child, and a kill would lose that text.
void TellParent(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

ChildProcess::ChildProcess(const ChildStep& step, const std::vector<std::string>& args, const ChildStreams& streams)
    : ChildProcess(
          [&] {
            std::vector<std::string> argv = {SelfPath(), std::string(kStepOption), step.name()};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
          }(),
          streams) {}

#if defined(_WIN32)

// State of one child. The process handle is open only until waited is set; from then on exit holds
// the result.
struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE out = nullptr;  // the pipe from its standard output, if any
  bool kill_sent = false;
  bool waited = false;
  Exit exit;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildStreams& streams)
    : impl_(std::make_unique<Impl>()) {
  // The child inherits the handles given as its standard streams; every
  // other handle of this program is made not to be inherited.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  std::vector<HANDLE> theirs;  // closed here once the child has them
  auto close_theirs = [&] {
    for (HANDLE h : theirs) ::CloseHandle(h);
  };
  auto open = [&](const std::string& path, bool write) {
    HANDLE h = ::CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                             write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      close_theirs();
      Fail("cannot open " + path + " for a child");
    }
    theirs.push_back(h);
    return h;
  };
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = open(streams.input.empty() ? "NUL" : streams.input, false);
  if (streams.output.empty()) {
    // CreatePipe makes both ends inheritable here, so inheritance is then taken off the read end,
    // which stays with the parent.
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&impl_->out, &write_end, &inherit, 0)) {
      close_theirs();
      Fail("cannot make a pipe");
    }
    ::SetHandleInformation(impl_->out, HANDLE_FLAG_INHERIT, 0);
    theirs.push_back(write_end);
    startup.hStdOutput = write_end;
  } else {
    startup.hStdOutput = open(streams.output, true);
  }
  HANDLE error = nullptr;
  // With no error file named, the child gets an inheritable duplicate of this program's standard
  // error, or NUL if duplicating fails.
  if (streams.error.empty() && ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE),
                                                 ::GetCurrentProcess(), &error, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    theirs.push_back(error);
  } else {
    error = open(streams.error.empty() ? "NUL" : streams.error, true);
  }
  startup.hStdError = error;

  std::wstring command_line;
  for (const std::string& arg : argv) command_line += (command_line.empty() ? L"" : L" ") + Quoted(Wide(arg));
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line, hence the mutable buffer.
  const BOOL ok = ::CreateProcessW(Wide(argv.at(0)).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &started);
  // Saved before the handles are closed, since those calls may change the last error. Closing the
  // parent's copy of the pipe's write end also matters to Read, which would otherwise never see
  // the end of the output.
  const DWORD err = ::GetLastError();
  close_theirs();
  if (!ok) {
    if (impl_->out) ::CloseHandle(impl_->out);
    throw std::runtime_error("cannot start " + argv[0] + ": Windows error " + std::to_string(err));
  }
  ::CloseHandle(started.hThread);
  impl_->process = started.hProcess;
}

// A child not yet waited for is killed first, so that the wait cannot hang on one that would run
// on.
ChildProcess::~ChildProcess() {
  if (!impl_->waited) {
    Kill();
    Wait();
  }
  if (impl_->out) ::CloseHandle(impl_->out);
}

// Blocks until n bytes have come or the output ends, so a shorter result means the end or a read
// error. It never takes more than n: for 5000 it asks for at most 4096, then at most what is left.
std::string ChildProcess::Read(size_t n) {
  std::string got;
  char buf[4096];
  while (impl_->out && got.size() < n) {
    DWORD read = 0;
    const DWORD want = DWORD(std::min(sizeof buf, n - got.size()));
    if (!::ReadFile(impl_->out, buf, want, &read, nullptr) || read == 0) break;  // its end
    got.append(buf, read);
  }
  return got;
}

std::string ChildProcess::ReadReady() {
  std::string got;
  DWORD ready = 0;
  while (impl_->out && ::PeekNamedPipe(impl_->out, nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
    // Peek has just reported this many bytes, so Read returns without waiting for more.
    const std::string more = Read(ready);
    if (more.empty()) break;
    got += more;
  }
  return got;
}

void ChildProcess::Kill() {
  if (impl_->waited) return;
  if (::TerminateProcess(impl_->process, kKilledCode)) impl_->kill_sent = true;
}

ChildProcess::Exit ChildProcess::Wait() {
  if (impl_->waited) return impl_->exit;
  ::WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(impl_->process, &code);
  ::CloseHandle(impl_->process);
  impl_->waited = true;
  // Both conditions are needed: a child that ended by itself just before the kill keeps its own
  // code and is not reported as killed.
  impl_->exit.killed = impl_->kill_sent && code == kKilledCode;
  impl_->exit.code = impl_->exit.killed ? -1 : int(code);
  return impl_->exit;
}

#else

// State of one child. Once waited is set the pid is no longer this child's and exit holds the
// result.
struct ChildProcess::Impl {
  pid_t pid = -1;
  int out = -1;  // the pipe from its standard output, if any
  bool waited = false;
  Exit exit;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildStreams& streams)
    : impl_(std::make_unique<Impl>()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.input.empty() ? "/dev/null" : streams.input.c_str(),
                                   O_RDONLY, 0);
  int pipe_ends[2] = {-1, -1};
  if (streams.output.empty()) {
    // Both ends close on exec; the child's standard output is a copy.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, streams.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // With no error file named there is no action for descriptor 2, so the child shares the parent's
  // standard error.
  if (!streams.error.empty())
    posix_spawn_file_actions_addopen(&actions, 2, streams.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn returns the error number rather than setting errno. The argument pointers refer
  // into argv, which outlives the call.
  const int err = ::posix_spawn(&impl_->pid, args.at(0), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that the child's copy is the last one; otherwise Read would
  // never meet the end of the output.
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  impl_->out = pipe_ends[0];
  if (err != 0) {
    if (impl_->out >= 0) ::close(impl_->out);
    impl_->out = -1;
    impl_->waited = true;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
  }
}

ChildProcess::~ChildProcess() {
  if (!impl_->waited) {
    Kill();
    Wait();
  }
  if (impl_->out >= 0) ::close(impl_->out);
}

std::string ChildProcess::Read(size_t n) {
  std::string got;
  char buf[4096];
  while (impl_->out >= 0 && got.size() < n) {
    const ssize_t r = ::read(impl_->out, buf, std::min(sizeof buf, n - got.size()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // its end
    got.append(buf, size_t(r));
  }
  return got;
}

std::string ChildProcess::ReadReady() {
  std::string got;
  pollfd ready{impl_->out, POLLIN, 0};
  // A timeout of zero makes this a pure check: it takes what is there now and never waits. At the
  // end of the output, read gives 0 and the loop stops.
  while (impl_->out >= 0 && ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
    char buf[4096];
    const ssize_t r = ::read(impl_->out, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  return got;
}

void ChildProcess::Kill() {
  // After Wait has reaped the child its pid may belong to another process, so nothing is sent
  // then.
  if (!impl_->waited) ::kill(impl_->pid, SIGKILL);
}

// Reaps the child once; later calls return the stored result. It does not read the pipe, so a
// child blocked on a full one must be read from first, or the wait does not end.
ChildProcess::Exit ChildProcess::Wait() {
  if (impl_->waited) return impl_->exit;
  int status = 0;
  while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  impl_->waited = true;
  impl_->exit.killed = WIFSIGNALED(status);
  // A child that returns 3 gives code 3 and killed false; one ended by a signal, whoever sent it,
  // gives code -1 and killed true.
  impl_->exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return impl_->exit;
}

#endif

}  // namespace testutil

// The tests, or the one step a parent test started this program for:
//   engine_tests --child-step NAME ARGS...
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
#if defined(_WIN32)
  // The arguments as given, not through the ANSI code page.
  int wide_argc = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wide_argc)) {
    args.clear();
    for (int i = 0; i < wide_argc; ++i) args.push_back(testutil::Narrow(wide[i]));
    ::LocalFree(wide);
  }
  // GetModuleFileNameW returns the full buffer size when the path is cut off, so the buffer is
  // doubled until the result is shorter than it.
  std::wstring self(MAX_PATH, L'\0');
  DWORD n;
  while ((n = ::GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()))) >= self.size()) self.resize(2 * n);
  self.resize(n);
  testutil::SelfPath() = testutil::Narrow(self);
#else
  // Run by its path, as ctest does.
  testutil::SelfPath() = std::filesystem::absolute(argv[0]).string();
#endif
  // Checked before GoogleTest is initialized, so a step's arguments are never parsed as test
  // flags. The body gets only what follows the name.
  if (args.size() >= 3 && args[1] == testutil::kStepOption) {
    const auto step = testutil::Steps().find(args[2]);
    if (step == testutil::Steps().end()) {
      std::fprintf(stderr, "no step %s\n", args[2].c_str());
      return 127;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // TellParent's bytes as they are
#endif
    return step->second(std::vector<std::string>(args.begin() + 3, args.end()));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
