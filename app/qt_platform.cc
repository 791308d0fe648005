#include "app/qt_platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation: return QMessageBox::Information;
    case MessageIcon::kQuestion: return QMessageBox::Question;
    case MessageIcon::kExclamation: return QMessageBox::Warning;
    case MessageIcon::kStop: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

QString UserName() {
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
    const QString user = qEnvironmentVariable(variable);
    if (!user.isEmpty()) return user;
  }
  return QDir::home().dirName();
}

// True when some interface that is up and not the loopback carries an address
// that can reach beyond the link: a configured connection, as the system
// reports it, whether or not anything answers beyond it.
bool HasRoutableInterface() {
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      if (entry.ip().isGlobal()) return true;
    }
  }
  return false;
}

}  // namespace

QtPlatform::QtPlatform(QString lock_directory) : lock_directory_(std::move(lock_directory)) {
  if (lock_directory_.isEmpty()) lock_directory_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (lock_directory_.isEmpty()) lock_directory_ = QDir::tempPath();
}

QtPlatform::~QtPlatform() = default;

MessageAnswer QtPlatform::ShowMessage(const QString& text, MessageIcon icon, MessageButtons buttons,
                                      const QString& title) {
  // Owned by the active window, so that a box asked for by a window kept
  // above the others (the exit screen) is not hidden behind it.
  QWidget* owner = QApplication::activeWindow();
  QMessageBox box(ToQt(icon), title, text,
                  buttons == MessageButtons::kYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
  if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (box.exec()) {
    case QMessageBox::Yes: return MessageAnswer::kYes;
    case QMessageBox::No: return MessageAnswer::kNo;
    default: return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
  }
}

QString QtPlatform::GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void QtPlatform::OpenInDefaultBrowser(const QString& address) {
  QDesktopServices::openUrl(QUrl(address));
}

bool QtPlatform::IsConnected() {
  // Asked of the interfaces directly (one netlink query) rather than through
  // a reachability backend, whose plugin loading and bus round trips would
  // put milliseconds into every start-up for the same kind of answer.
  return HasRoutableInterface();
}

QString QtPlatform::SingleInstanceLockPath() const {
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return QDir(lock_directory_).filePath(program + "-" + UserName() + ".lock");
}

bool QtPlatform::AcquireSingleInstanceLock() {
  if (lock_ && lock_->isLocked()) return true;
  lock_ = std::make_unique<QLockFile>(SingleInstanceLockPath());
  // A running copy holds its lock however long it runs; only a lock whose
  // owner process is gone (a crashed copy) counts as stale and is taken over.
  lock_->setStaleLockTime(0);
  return lock_->tryLock(0);
}

QString QtPlatform::GetSetting(const QString& application, const QString& section, const QString& key) {
  QSettings settings(QSettings::UserScope, application, application);
  return settings.value(section + "/" + key).toString();
}

void QtPlatform::SaveSetting(const QString& application, const QString& section, const QString& key,
                             const QString& value) {
  QSettings settings(QSettings::UserScope, application, application);
  settings.setValue(section + "/" + key, value);
}

QDateTime QtPlatform::Now() { return QDateTime::currentDateTime(); }

void QtPlatform::EndProcess() {
  // Settings are written out as each is saved (the store object syncs when it
  // goes), so nothing of them is pending here. Give up the single-instance
  // lock and flush the standard streams, then end without returning to the
  // event loop or running any destructor.
  lock_.reset();
  std::fflush(nullptr);
  std::_Exit(0);
}
