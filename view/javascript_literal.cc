/*
 * Turns text into a double-quoted JavaScript literal of printable ASCII in one pass, with short
 * escapes for quotes, backslashes and common whitespace controls.
 */
#include "view/web_browser.h"

QString JavaScriptStringLiteral(const QString& text) {
  QString literal;
  literal.reserve(text.size() + 2);
  literal += '"';
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    switch (code) {
      case '"': literal += "\\\""; continue;
      case '\'': literal += "\\'"; continue;
      case '\\': literal += "\\\\"; continue;
      case '\n': literal += "\\n"; continue;
      case '\r': literal += "\\r"; continue;
      case '\t': literal += "\\t"; continue;
      default: break;
    }
    if (code < 0x20 || code >= 0x7f || code == '<' || code == '>' || code == '&') {
      literal += QString("\\u%1").arg(static_cast<unsigned>(code), 4, 16, QChar('0'));
    } else {
      literal += c;
    }
  }
  literal += '"';
  return literal;
}
