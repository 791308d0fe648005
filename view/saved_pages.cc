#include "view/saved_pages.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

#include "base/settings.h"

namespace {

constexpr char kLimitKey[] = "SavedPagesMB";
constexpr qint64 kDefaultLimitMb = 500;
constexpr qint64 kMegabyte = 1024 * 1024;
constexpr char kCopySuffix[] = "mhtml";
constexpr char kTemporarySuffix[] = "part";
// A temporary file this old is left from a save that never ended (the
// program stopped): no save takes that long.
constexpr qint64 kAbandonedAfterSeconds = 3600;

// The file name of a page's copy: the address, fragment aside (it names a
// place in the same page), hashed into letters safe for any file system.
QString HashOf(const QUrl& address) {
  return QString::fromLatin1(
      QCryptographicHash::hash(address.adjusted(QUrl::RemoveFragment).toEncoded(), QCryptographicHash::Sha256)
          .toHex());
}

}  // namespace

QString& SavedPages::Folder() {
  static QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/pages";
  return folder;
}

bool SavedPages::IsCopyAddress(const QUrl& url) {
  if (!url.isLocalFile() || url.hasQuery() || url.hasFragment()) return false;
  const QFileInfo file(QDir::cleanPath(url.toLocalFile()));
  return file.suffix() == kCopySuffix && file.absolutePath() == QDir::cleanPath(Folder());
}

QString SavedPages::CopyPath(const QUrl& address) const {
  return Folder() + '/' + HashOf(address) + '.' + kCopySuffix;
}

std::optional<SavedCopy> SavedPages::Find(const QUrl& address) const {
  const QFileInfo copy(CopyPath(address));
  if (!copy.isFile()) return std::nullopt;
  return SavedCopy{copy.filePath(), copy.lastModified().date()};
}

void SavedPages::NoteRead(const QString& path) {
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileAccessTime);
}

QString SavedPages::TemporaryPath(const QUrl& address) const {
  if (!QDir().mkpath(Folder())) return {};
  return Folder() + '/' + HashOf(address) + '.' + QString::number(QRandomGenerator::global()->generate(), 16) + '.' +
         kTemporarySuffix;
}

bool SavedPages::Commit(const QString& temporary, const QUrl& address) {
  const QString copy = CopyPath(address);
  // rename(2) replaces an older copy in one step: a reader sees the old copy
  // or the new one, never a part of either.
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(copy).constData()) != 0) {
    QFile::remove(temporary);
    return false;
  }
  NoteRead(copy);
  Trim(Limit());
  return true;
}

qint64 SavedPages::Limit() const {
  bool ok = false;
  const qint64 megabytes = ReadSetting(platform_, kLimitKey).trimmed().toLongLong(&ok);
  if (!ok || megabytes < 0) return kDefaultLimitMb * kMegabyte;
  return std::min(megabytes, qint64{1} << 32) * kMegabyte;
}

void SavedPages::Trim(qint64 limit) const {
  const QDateTime now = QDateTime::currentDateTime();
  QFileInfoList copies;
  qint64 total = 0;
  const QStringList patterns{QString("*.") + kCopySuffix, QString("*.") + kTemporarySuffix};
  for (const QFileInfo& file : QDir(Folder()).entryInfoList(patterns, QDir::Files)) {
    if (file.suffix() == kTemporarySuffix) {
      // One being written counts against the bound; an abandoned one goes.
      if (file.lastModified().secsTo(now) > kAbandonedAfterSeconds && QFile::remove(file.filePath())) continue;
    } else {
      copies << file;
    }
    total += file.size();
  }
  std::sort(copies.begin(), copies.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.lastRead() < b.lastRead(); });
  for (const QFileInfo& copy : copies) {
    if (total <= limit) break;
    if (QFile::remove(copy.filePath())) total -= copy.size();
  }
}
