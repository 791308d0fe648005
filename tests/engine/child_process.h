// Child processes for the tests that need more than one: another program
// (verdalune-dict), or this test program run again to carry out one named
// step (a writer to kill, a reader in another process). The same calls on
// POSIX systems (posix_spawn, kill, waitpid) and on Windows (CreateProcessW,
// TerminateProcess, WaitForSingleObject).
//
// A step is registered by a static object in the test file that needs it:
//
//   const testutil::ChildStep kScan("scan", [](const std::vector<std::string>& args) { ...; return 0; });
//   testutil::ChildProcess child(kScan, {path});
//
// What the step returns is the child's exit code. This file's main() runs
// the step when the program is started for one, the tests otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testutil {

class ChildStep {
 public:
  using Body = std::function<int(const std::vector<std::string>& args)>;
  ChildStep(std::string name, Body body);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Where the child's standard streams go. Files are created (or emptied).
struct ChildStreams {
  std::string input;   // a file to read; empty: the null device
  std::string output;  // a file; empty: a pipe, read with ChildProcess::Read
  std::string error;   // a file; empty: this process's standard error
};

// In a child: `text` to the parent's Read, at once.
void TellParent(const std::string& text);

class ChildProcess {
 public:
  // Starts the program at the path argv[0] (not looked up in PATH) with the
  // rest as its arguments. Throws std::runtime_error when it cannot.
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildStreams& streams = {});
  // Starts this test program carrying out `step` with `args`.
  ChildProcess(const ChildStep& step, const std::vector<std::string>& args, const ChildStreams& streams = {});
  // A child still running is killed.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Up to `n` bytes of its standard output, waiting for them; fewer only at
  // its end (all of it with the default).
  std::string Read(size_t n = size_t(-1));
  // What it has written and was not read yet, without waiting.
  std::string ReadReady();

  // Ends it at once, as a crash would: it runs no code of its own any more.
  void Kill();

  struct Exit {
    bool killed = false;  // by Kill (or, on POSIX systems, by any signal)
    int code = -1;        // the exit code when it exited by itself
  };
  // Waits for it to end (once; later calls return the same).
  Exit Wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testutil
