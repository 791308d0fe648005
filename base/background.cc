/*
 * Runs work on a separate thread while the calling thread either blocks or turns a nested event
 * loop with user input filtered out. The worker stores any exception, sets the flag under the
 * mutex, wakes waiters and last posts the callback. The exception is read only after the thread is
 * joined.
 */
#include "base/background.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <utility>

namespace {

// What a modal window keeps from the windows behind it: every input the user
// gives. Repaints, timers and everything the program does go on.
class InputBlocker : public QObject {
 public:
  InputBlocker() { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close:
        // Spontaneous events come from the window system; a close the program itself sends still
        // gets through.
        return event->spontaneous();
      default:
        return false;
    }
  }
};

}  // namespace

// thread_ is declared last, so the mutex, flag and exception slot exist before the worker uses
// them.
BackgroundTask::BackgroundTask(std::function<void()> work, QObject* context, std::function<void()> on_finished)
    : thread_([this, work = std::move(work), context, on_finished = std::move(on_finished)] {
        try {
          work();
        } catch (...) {
          // An exception leaving the thread function would terminate the program.
          failure_ = std::current_exception();
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          finished_ = true;
        }
        ended_.notify_all();
        if (context && on_finished) QMetaObject::invokeMethod(context, on_finished, Qt::QueuedConnection);
      }) {}

BackgroundTask::~BackgroundTask() {
  if (thread_.joinable()) thread_.join();
}

bool BackgroundTask::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

bool BackgroundTask::FinishesWithin(std::chrono::milliseconds time) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_for(lock, time, [this] { return finished_; });
}

void BackgroundTask::Wait() {
  if (thread_.joinable()) thread_.join();
  // Clearing the slot keeps a second Wait() from throwing again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void RunInBackground(const std::function<void()>& work, std::chrono::milliseconds patience) {
  QEventLoop loop;
  BackgroundTask task(work, &loop, [&loop] { loop.quit(); });
  if (!task.FinishesWithin(patience)) {
    InputBlocker blocker;
    // The quit is queued, so if work ends just before exec(), it is still delivered inside the
    // loop.
    loop.exec();
  }
  task.Wait();
}
