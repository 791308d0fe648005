// The services of the desktop and the operating system that the windows use,
// behind one interface so tests can script the user's answers and see every
// message exactly as the user would. QtPlatform (qt_platform.h) is the real
// one.
#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

enum class MessageIcon { kInformation, kQuestion, kExclamation, kStop };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

class Platform {
 public:
  virtual ~Platform() = default;

  // A modal message box; returns the button the user pressed.
  virtual MessageAnswer ShowMessage(const QString& text, MessageIcon icon, MessageButtons buttons,
                                    const QString& title) = 0;
  // The file-open dialog; the chosen file's path, or empty when cancelled.
  virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
  // Hands an address to the system's default browser; failures go unnoticed.
  virtual void OpenInDefaultBrowser(const QString& address) = 0;
  // Whether the system reports a connection to the internet.
  virtual bool IsConnected() = 0;
  // Takes the lock that marks this program as running for this user. False
  // when another running copy holds it. The lock is held until the platform
  // object goes away.
  virtual bool AcquireSingleInstanceLock() = 0;
  // Per-user text values addressed by application, section and key; an absent
  // key reads as empty text.
  virtual QString GetSetting(const QString& application, const QString& section, const QString& key) = 0;
  virtual void SaveSetting(const QString& application, const QString& section, const QString& key,
                           const QString& value) = 0;
  virtual QDateTime Now() = 0;
  // Ends the process at once: the call does not return, and no window gets
  // any further event.
  virtual void EndProcess() = 0;
};
