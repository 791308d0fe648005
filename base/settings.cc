/*
 * Keeps settings scrambled in the platform's store: a write shifts key and value up by three, and
 * a read shifts the key the same way to find the entry, then shifts its value back down.
 */
#include "base/settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "base/platform.h"

namespace {

constexpr int kScrambleOffset = 3;
constexpr char kSection[] = "Settings";

// The character's single-byte code; characters with none become "?", as
// they do in a conversion to a single-byte code page.
int SingleByteCode(QChar c) { return c.unicode() <= 0xFF ? c.unicode() : '?'; }

// Codes do not wrap round: with offset 3, "A" (65) becomes "D" (68), but 253 would become 256 and
// is left out, so the result can be shorter than the text.
QString Shift(const QString& text, int offset) {
  QString shifted;
  shifted.reserve(text.size());
  for (const QChar c : text) {
    const int code = SingleByteCode(c) + offset;
    if (code >= 0 && code <= 0xFF) shifted += QChar(code);
  }
  return shifted;
}

}  // namespace

QString Scramble(const QString& text) { return Shift(text, kScrambleOffset); }

QString Unscramble(const QString& text) { return Shift(text, -kScrambleOffset); }

QString SettingsApplicationName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString ReadSetting(Platform& platform, const QString& key) {
  return Unscramble(platform.GetSetting(SettingsApplicationName(), kSection, Scramble(key)));
}

void WriteSetting(Platform& platform, const QString& key, const QString& value) {
  platform.SaveSetting(SettingsApplicationName(), kSection, Scramble(key), Scramble(value));
}
