// Copies of term pages kept on disk, so a page seen once stays readable when
// it cannot be loaded: one single-file MHTML copy per page address, named by a
// hash of the address, in the user's cache folder for the program. The web
// engine writes each copy to a temporary file; Commit puts it in place with a
// rename, so a copy is always whole, and then keeps the folder within its
// bound by removing the copies read least recently.
//
// A copy's modification time is the moment it was saved; its access time is
// the last time it was read (set here, whatever the file system's own rule).
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class Platform;

struct SavedCopy {
  QString path;
  QDate saved_on;
};

class SavedPages {
 public:
  explicit SavedPages(Platform& platform) : platform_(platform) {}

  // The folder the copies are kept in: "pages" in the user's cache folder for
  // the program (e.g. ~/.cache/VerdaluneApp/pages) unless a test points it
  // elsewhere.
  static QString& Folder();
  // Whether `url` is the file address of a copy in the folder: the only local
  // files the browsers open.
  static bool IsCopyAddress(const QUrl& url);

  // The copy of the page at `address`, if one was saved.
  std::optional<SavedCopy> Find(const QUrl& address) const;
  // Marks the copy as read now, so the bound removes it last.
  static void NoteRead(const QString& path);

  // A new file in the folder for the engine to save the page at `address`
  // into; empty when the folder cannot be made.
  QString TemporaryPath(const QUrl& address) const;
  // Puts the finished file at `temporary` in place as the copy of each of
  // `addresses` (one file, linked under each name), replacing older copies,
  // then trims the folder to its bound. False (and the temporary file
  // removed) when the file cannot be put in place.
  bool Commit(const QString& temporary, const QList<QUrl>& addresses);

  // The folder's bound in bytes: the setting "SavedPagesMB" in megabytes,
  // 500 when it is absent or not a number of megabytes.
  qint64 Limit() const;

 private:
  QString CopyPath(const QUrl& address) const;
  void Trim(qint64 limit) const;

  Platform& platform_;
};
