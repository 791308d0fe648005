// The platform on Qt and the operating system.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

#include "base/platform.h"

class QtPlatform : public Platform {
 public:
  // `lock_directory`: where the single-instance lock lives; empty means the
  // user's runtime directory (the temporary directory where there is none).
  explicit QtPlatform(QString lock_directory = {});
  ~QtPlatform() override;

  MessageAnswer ShowMessage(const QString& text, MessageIcon icon, MessageButtons buttons,
                            const QString& title) override;
  QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
  void OpenInDefaultBrowser(const QString& address) override;
  bool IsConnected() override;
  bool AcquireSingleInstanceLock() override;
  QString GetSetting(const QString& application, const QString& section, const QString& key) override;
  void SaveSetting(const QString& application, const QString& section, const QString& key,
                   const QString& value) override;
  QDateTime Now() override;
  void EndProcess() override;

  // The lock file's path: keyed by the executable's name and the user.
  QString SingleInstanceLockPath() const;

 private:
  QString lock_directory_;
  std::unique_ptr<QLockFile> lock_;
};
