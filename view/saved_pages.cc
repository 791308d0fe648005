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

#include <unistd.h>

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

bool SavedPages::Commit(const QString& temporary, const QList<QUrl>& addresses) {
  // rename(2) replaces an older copy in one step: a reader sees the old copy
  // or the new one, never a part of either. Every further name is linked to
  // the temporary file first, then renamed into place the same way.
  const QByteArray file = QFile::encodeName(temporary);
  bool placed = true;
  for (qsizetype i = addresses.size() - 1; i >= 0 && placed; --i) {
    const QByteArray copy = QFile::encodeName(CopyPath(addresses[i]));
    if (i == 0) {
      placed = std::rename(file.constData(), copy.constData()) == 0;
    } else {
      const QByteArray link = file + ".link";
      placed = ::link(file.constData(), link.constData()) == 0 && std::rename(link.constData(), copy.constData()) == 0;
      if (!placed) QFile::remove(QFile::decodeName(link));
    }
  }
  if (!placed) {
    QFile::remove(temporary);
    return false;
  }
  if (!addresses.isEmpty()) NoteRead(CopyPath(addresses.first()));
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
