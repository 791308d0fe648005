// Values reach page scripts only as JavaScript string literals: whatever the
// text, the literal must evaluate back to exactly that text and must not be
// able to end the script or the <script> element around it.
#include <gtest/gtest.h>

#include <QJSEngine>

#include "view/web_browser.h"

namespace {

TEST(JavaScriptStringLiteral, EvaluatesBackToTheSameText) {
  const QString cases[] = {
      "",
      "lavender",
      "tea \"tree\" 'oil'",
      "back\\slash \\\" \\u0041",
      "line\nbreak\r\nand\ttab",
      QString("para") + QChar(0x2028) + "graph" + QChar(0x2029),
      "</script><script>alert(1)</script>",
      "<!-- --> ]]> ${x} `tick`",
      QString::fromUtf8("Ylang-ylang, néroli, 薰衣草, 🌿"),
      QString("nul") + QChar(0) + "byte" + QChar(0x7f),
      QString(QChar(0xD800)) + "lone surrogate",
  };
  QJSEngine engine;
  for (const QString& text : cases) {
    const QString literal = JavaScriptStringLiteral(text);
    const QJSValue value = engine.evaluate(literal);
    ASSERT_FALSE(value.isError()) << literal.toStdString();
    EXPECT_EQ(value.toString(), text) << literal.toStdString();

    EXPECT_TRUE(literal.startsWith('"') && literal.endsWith('"'));
    for (const QChar c : literal) {
      EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7f) << "raw character " << static_cast<int>(c.unicode());
    }
    EXPECT_FALSE(literal.contains('<')) << literal.toStdString();
  }
}

}  // namespace
