// The real platform's single-instance lock: held while a copy runs, however
// long, and taken over when the copy that held it is gone.
#include <gtest/gtest.h>

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include "app/qt_platform.h"

namespace {

TEST(SingleInstanceLock, OneHolderAtATimeAndReleasedWithIt) {
  QTemporaryDir folder;
  auto first = std::make_unique<QtPlatform>(folder.path());
  ASSERT_TRUE(first->AcquireSingleInstanceLock());

  QtPlatform second(folder.path());
  EXPECT_FALSE(second.AcquireSingleInstanceLock());

  first.reset();  // the running copy ends
  EXPECT_TRUE(second.AcquireSingleInstanceLock());
}

TEST(SingleInstanceLock, LockOfACrashedCopyIsTakenOver) {
  QTemporaryDir folder;
  QtPlatform platform(folder.path());
  QFile stale(platform.SingleInstanceLockPath());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  // What a copy that died writes: a process id that no longer runs.
  stale.write("2147483646\nVerdaluneApp\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  stale.close();

  EXPECT_TRUE(platform.AcquireSingleInstanceLock());
}

}  // namespace
