// The real platform's single-instance lock: held while a copy runs, however
// long, and taken over when the copy that held it is gone; its settings file;
// and the end of the process.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/qt_platform.h"
#include "app/update_reminder.h"
#include "base/settings.h"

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

TEST(QtPlatformSettings, KeptScrambledInTheUsersConfigurationFolder) {
  QTemporaryDir config;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  QtPlatform platform(config.path());

  UpdateReminder(platform);  // a first run: notes today quietly

  const QString name = SettingsApplicationName();
  const QString file = QDir(config.path()).filePath(name + "/" + name + ".conf");
  ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
  QSettings stored(file, QSettings::IniFormat);
  EXPECT_EQ(stored.childGroups(), QStringList{"Settings"});
  const QString today = QDate::currentDate().toString(Qt::ISODate);
  EXPECT_EQ(stored.value("Settings/" + Scramble("Duration")).toString(), Scramble(today));
  EXPECT_EQ(ReadSetting(platform, "Duration"), today);
}

TEST(EndProcessDeathTest, EndsAtOnceAndGivesUpTheLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the tests run Qt's threads
  QTemporaryDir folder;
  const QString lock_path = QtPlatform(folder.path()).SingleInstanceLockPath();

  EXPECT_EXIT(
      {
        QtPlatform platform(folder.path());
        if (!platform.AcquireSingleInstanceLock()) std::_Exit(2);
        platform.EndProcess();
        std::_Exit(3);  // the call returned
      },
      testing::ExitedWithCode(0), "");

  EXPECT_FALSE(QFile::exists(lock_path));
}

}  // namespace
