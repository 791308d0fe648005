// Every caption of the main, display and browser windows shows whole: its
// text, measured in the font it is drawn with, fits its control, is not cut
// off by the box it lies in, and no other control covers it. At the design
// size and at 1920x1080; CTest runs these at 2x as well (QT_SCALE_FACTOR=2).
#include <QAbstractButton>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <optional>
#include <vector>

#include "base/design.h"
#include "lookup/keyword_panel.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/child_window.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"

namespace {

// The text a control shows: access-key marks taken out where they are marks.
QString Shown(const QString& text, bool marks) {
  if (!marks) return text;
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// Where a control's caption is drawn, in the control's coordinates, and the
// room the control has for it there; null for a control without a caption.
struct Caption {
  QString text;
  QRect drawn;
  QRect room;
};

std::optional<Caption> CaptionOf(const QWidget* control) {
  const QFontMetrics metrics(control->font());
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->text().isEmpty()) return std::nullopt;
    const QString text = Shown(label->text(), label->buddy() != nullptr);
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return Caption{text, metrics.boundingRect(room, flags, text), room};
  }
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  if (!button || button->text().isEmpty()) return std::nullopt;
  if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
    // A toolbar's buttons show their image: the whole button is what is seen.
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return Caption{tool->text(), tool->rect(), tool->rect()};
  }
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QStyle::SubElement contents = qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
                                      : qobject_cast<const QPushButton*>(button)
                                          ? QStyle::SE_PushButtonContents
                                          : QStyle::SE_CheckBoxContents;
  const QRect room = button->style()->subElementRect(contents, &option, button);
  const QString text = Shown(button->text(), true);
  const QRect drawn = QStyle::alignedRect(Qt::LeftToRight,
                                          qobject_cast<const QPushButton*>(button) ? Qt::AlignCenter
                                                                                   : Qt::AlignLeft | Qt::AlignVCenter,
                                          QSize(metrics.horizontalAdvance(text), metrics.height()), room);
  return Caption{text, drawn, room};
}

// Whether `upper` is drawn over `lower`: the one whose branch comes later
// among the children of their nearest common ancestor.
bool StackedAbove(const QWidget* upper, const QWidget* lower) {
  for (const QWidget* a = lower; a; a = a->parentWidget()) {
    for (const QWidget* b = upper; b; b = b->parentWidget()) {
      if (b->parentWidget() != a->parentWidget() || !b->parentWidget()) continue;
      const QObjectList& siblings = a->parentWidget()->children();
      return siblings.indexOf(b) > siblings.indexOf(a);
    }
  }
  return false;
}

bool Related(const QWidget* a, const QWidget* b) { return a->isAncestorOf(b) || b->isAncestorOf(a); }

// `widget`'s rectangle in `window`, cut to what its ancestors let show.
QRect VisibleIn(const QWidget* window, const QWidget* widget) {
  QRect visible(widget->mapTo(window, QPoint(0, 0)), widget->size());
  for (const QWidget* a = widget->parentWidget(); a && a != window; a = a->parentWidget())
    visible &= QRect(a->mapTo(window, QPoint(0, 0)), a->size());
  return visible;
}

// What is wrong with the captions of `window`, one line each; what lies in
// `apart` (the main window's child windows, checked on their own) left out.
QStringList CaptionFaults(const QWidget* window, const QWidget* apart = nullptr) {
  QStringList faults;
  std::vector<const QWidget*> shown;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (apart && (widget == apart || apart->isAncestorOf(widget))) continue;
    if (widget->isVisibleTo(window) && !VisibleIn(window, widget).isEmpty()) shown.push_back(widget);
  }
  for (const QWidget* control : shown) {
    // By design this one lies under lblFullBrand, which is the one seen.
    if (control->objectName() == "lblCobrand") continue;
    const std::optional<Caption> caption = CaptionOf(control);
    if (!caption) continue;
    const QString name = control->objectName().isEmpty() ? caption->text : control->objectName();
    if (!caption->room.contains(caption->drawn)) {
      faults << QString("%1: \"%2\" needs %3x%4 pixels, its control has %5x%6")
                    .arg(name, caption->text)
                    .arg(caption->drawn.width())
                    .arg(caption->drawn.height())
                    .arg(caption->room.width())
                    .arg(caption->room.height());
      continue;
    }
    const QRect drawn = caption->drawn.translated(control->mapTo(window, QPoint(0, 0)));
    // The window's own edge may cut what lies beyond it (the toolbars run
    // past the design width); whatever lies inside must show whole.
    if (drawn.right() >= window->width()) continue;
    if (!VisibleIn(window, control).contains(drawn)) {
      faults << QString("%1: \"%2\" is cut off by the box it lies in").arg(name, caption->text);
      continue;
    }
    for (const QWidget* other : shown) {
      if (other == control || Related(other, control)) continue;
      // Containers without a look of their own cover nothing.
      if (other->metaObject() == &QWidget::staticMetaObject && other->styleSheet().isEmpty() &&
          !other->autoFillBackground())
        continue;
      if (StackedAbove(other, control) && VisibleIn(window, other).intersects(drawn)) {
        faults << QString("%1: \"%2\" is covered by %3")
                      .arg(name, caption->text, other->objectName().isEmpty() ? other->metaObject()->className()
                                                                               : other->objectName());
      }
    }
  }
  return faults;
}

class CaptionsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(web);
  }

  // The main window at its design size and at 1920x1080, with the display
  // window and the browser window open in it.
  void CheckEverySize(MDI* mdi) {
    mdi->picLeft->optGoogle->setChecked(true);
    mdi->ShowBrowserWindow();
    const QSize design = mdi->size();
    for (const QSize size : {design, QSize(1920, 1080)}) {
      SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
      mdi->resize(size);
      ASSERT_TRUE(WaitFor([&] { return mdi->size() == size; }, 5000));
      QTest::qWait(50);
      for (const char* name : {"frmMain", "frmBrowser"}) {
        auto* window = Find<ChildWindow>(mdi, name);
        ASSERT_NE(window, nullptr);
        window->Form_Resize();  // as a window opened at this size is laid out
        window->raise();
        QTest::qWait(20);
        EXPECT_EQ(CaptionFaults(window), QStringList()) << name;
      }
      EXPECT_EQ(CaptionFaults(mdi, mdi->mdiArea), QStringList()) << "MDI";
    }
  }

  LocalHttpServer web;
};

TEST_F(CaptionsTest, EveryCaptionShowsWholeOnline) {
  MDI* mdi = StartProgram();
  ASSERT_NE(mdi, nullptr);
  CheckEverySize(mdi);
}

TEST_F(CaptionsTest, EveryCaptionShowsWholeOffline) {
  platform.connected = false;
  MDI* mdi = StartProgram();
  ASSERT_NE(mdi, nullptr);
  ASSERT_FALSE(Find<frmMain>(mdi, "frmMain")->lblCaption->isHidden());
  CheckEverySize(mdi);
  EXPECT_FALSE(Find<frmBrowser>(mdi, "frmBrowser")->lblCaption->isHidden());
}

}  // namespace
