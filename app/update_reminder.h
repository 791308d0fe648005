// Now and then, at start-up, the program asks whether the user wants to look
// for a newer version of it.
#pragma once

#include <QDate>
#include <QString>

class Platform;

// Runs once per start, before any window is shown. The first run only notes
// the day. Later runs ask (Yes/No) when the noted day lies more than 14
// calendar days before or after today, note today, and on Yes open the
// download page. Traps nothing.
void UpdateReminder(Platform& platform);

// The noted day as it is stored: in one form whatever the user's locale, so a
// change of language or region does not lose it.
QString DurationText(QDate day);
// The noted day read back: the stored form, or the user's short-date form
// (as older versions wrote it). Invalid when the text is neither.
QDate ParseDuration(const QString& text);
