// Long work off the user-interface thread: it runs on a thread of its own,
// the user-interface thread going on with its events, and what it ends with
// (its failure, the call once it is over) comes back to the waiting thread;
// work that ends soon enough is waited for as if it ran there.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/background.h"

namespace {

struct WorkFailed : std::runtime_error {
  WorkFailed() : std::runtime_error("the work failed") {}
};

TEST(BackgroundTest, RunInBackgroundRunsElsewhereWithEventsGoingOnAndThrowsWhatTheWorkThrew) {
  const std::thread::id here = std::this_thread::get_id();
  std::atomic<bool> let_go{false};
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (++ticks == 3) let_go = true;
  });
  ticker.start(1);
  std::thread::id ran_on;
  // The work ends only once this thread's timer has fired three times.
  RunInBackground([&] {
    ran_on = std::this_thread::get_id();
    while (!let_go) std::this_thread::yield();
  });
  EXPECT_NE(ran_on, here);
  EXPECT_GE(ticks, 3);

  EXPECT_THROW(RunInBackground([] { throw WorkFailed(); }), WorkFailed);

  // Work that ends within the patience given is waited for as if it ran
  // here: nothing of this thread runs meanwhile.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  RunInBackground([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, std::chrono::seconds(60));
  EXPECT_FALSE(fired);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fired);
}

TEST(BackgroundTest, ATaskCallsBackOnItsContextsThreadOnceFinishedAndWaitThrowsItsFailure) {
  QEventLoop loop;
  bool finished_when_called = false;
  std::thread::id called_on;
  BackgroundTask task([] { throw WorkFailed(); }, &loop, [&] {
    finished_when_called = task.finished();
    called_on = std::this_thread::get_id();
    loop.quit();
  });
  loop.exec();
  EXPECT_TRUE(finished_when_called);
  EXPECT_EQ(called_on, std::this_thread::get_id());
  EXPECT_THROW(task.Wait(), WorkFailed);
}

}  // namespace
