// The per-user settings store: text values under the executable's name,
// section "Settings", with every key and value scrambled on the way in and
// unscrambled on the way out. The platform keeps them (on Linux a QSettings
// file in the user's configuration folder, e.g.
// ~/.config/VerdaluneApp/VerdaluneApp.conf).
#pragma once

#include <QString>

class Platform;

// The reversible transform every key and value passes through: each
// character's single-byte code shifted by a fixed offset. A character whose
// shifted code leaves 0-255 is dropped, so only such texts change on the way
// back.
QString Scramble(const QString& text);
QString Unscramble(const QString& text);

// The name settings are kept under: the executable's file name without its
// extension, so a renamed copy starts afresh.
QString SettingsApplicationName();

// Empty text for a key that is absent.
QString ReadSetting(Platform& platform, const QString& key);
void WriteSetting(Platform& platform, const QString& key, const QString& value);
