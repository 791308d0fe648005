#include "app/update_reminder.h"

#include <QLocale>

#include "base/platform.h"
#include "base/program.h"
#include "base/settings.h"
#include "outreach/modHelp.h"

namespace {

constexpr char kDurationKey[] = "Duration";
constexpr int kQuietDays = 14;

}  // namespace

QString DurationText(QDate day) { return day.toString(Qt::ISODate); }

QDate ParseDuration(const QString& text) {
  const QDate stored = QDate::fromString(text, Qt::ISODate);
  if (stored.isValid()) return stored;
  QDate local = QLocale().toDate(text, QLocale::ShortFormat);
  // A two-digit year reads as 19xx; the program was not around then.
  if (local.isValid() && local.year() < 2000) local = local.addYears(100);
  return local;
}

void UpdateReminder(Platform& platform) {
  const QString stored = ReadSetting(platform, kDurationKey);
  const QDate today = platform.Now().date();
  const QDate noted = ParseDuration(stored);
  // No day noted yet, or a text that is no day: start counting from today
  // (a value that never converts would otherwise switch the reminder off for
  // good, since nothing would ever rewrite it).
  if (stored.isEmpty() || !noted.isValid()) {
    WriteSetting(platform, kDurationKey, DurationText(today));
    return;
  }
  const qint64 days = today.daysTo(noted);
  if (days >= -kQuietDays && days <= kQuietDays) return;
  const MessageAnswer answer = platform.ShowMessage(
      "There maybe an update to this software available\rDo you want to check for an update?",
      MessageIcon::kInformation, MessageButtons::kYesNo, kAppTitle);
  WriteSetting(platform, kDurationKey, DurationText(today));
  if (answer == MessageAnswer::kYes) OpenDownloadPage(platform);
}
