// How the program compares and trims texts: exactly, character by character;
// where letter case is ignored both sides are lower-cased first; trimming
// removes the space character only.
#pragma once

#include <QString>

// `text` without its leading and trailing space characters (only U+0020).
QString TrimSpaces(const QString& text);
// Empty once trimmed of spaces.
bool IsBlank(const QString& text);
