// Long work off the user-interface thread. The work runs on a thread of its
// own; the user-interface thread goes on with its events meanwhile (repaints,
// timers), and what the work ended with comes back to it: a call when it is
// over, or the work's failure, thrown again where it is waited for.
//
// The work must touch no widget, nor anything else the user-interface thread
// uses while it runs.
#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class BackgroundTask {
 public:
  // Starts `work`. Once it has ended, finished() holds and `on_finished`,
  // when given, runs on the thread of `context` (an object that outlives
  // this one) when that thread comes to its events. Throws std::system_error
  // when no thread can be started; nothing has run then.
  explicit BackgroundTask(std::function<void()> work, QObject* context = nullptr,
                          std::function<void()> on_finished = {});
  // Waits for the work to end; what it threw is dropped.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  bool finished() const;
  // Waits up to `time` for the work to end, this thread doing nothing else;
  // returns finished().
  bool FinishesWithin(std::chrono::milliseconds time) const;
  // Waits for the work to end, then throws what it threw, if anything.
  void Wait();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Runs `work` as a BackgroundTask and returns once it has ended, throwing
// what it threw. Work that ends within `patience` is simply waited for, as
// if it ran here; past that, the windows repaint meanwhile and take no input,
// as behind a modal window: a click or a key given during the wait is
// dropped, so it cannot start anything on top of the call that waits.
void RunInBackground(const std::function<void()>& work,
                     std::chrono::milliseconds patience = std::chrono::milliseconds(0));
