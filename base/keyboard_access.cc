#include "base/keyboard_access.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace {

// "Type in the Key&word to find:" -> "Type in the Keyword to find:".
QString WithoutAccessKey(QString caption) {
  caption.replace("&&", QChar(0x1));
  caption.remove('&');
  caption.replace(QChar(0x1), "&");
  return caption;
}

// "EditableText" -> "Editable text".
QString RoleName(QAccessible::Role role) {
  const QString key = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
  QString name;
  for (const QChar c : key) {
    if (c.isUpper() && !name.isEmpty()) name += ' ';
    name += name.isEmpty() ? c : c.toLower();
  }
  return name;
}

bool IsControl(const QWidget* widget) {
  return !widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus || qobject_cast<const QAbstractButton*>(widget));
}

// The name the widget would be known by where the toolkit gives it none.
QString NameFor(QWidget* widget, QAccessibleInterface* accessible) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (!button->text().isEmpty()) return WithoutAccessKey(button->text());
  }
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->model()) {
    const QString heading = view->model()->headerData(0, Qt::Horizontal).toString();
    if (!heading.isEmpty()) return heading;
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget); edit && !edit->placeholderText().isEmpty())
    return edit->placeholderText();
  if (!widget->toolTip().isEmpty()) return WithoutAccessKey(widget->toolTip());
  return RoleName(accessible->role());
}

// The widget inside a web view that the page's keys go to, and the view.
QWidget* WebViewHolding(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->inherits("QWebEngineView")) return w;
    if (w->isWindow()) break;
  }
  return nullptr;
}

// The next (or previous) control of the window outside `outside` that Tab
// can reach, or null. The windows around it (a child window passes its focus
// on to what it holds) do not count.
QWidget* NextOutside(QWidget* outside, bool forward) {
  for (QWidget* w = forward ? outside->nextInFocusChain() : outside->previousInFocusChain(); w != outside;
       w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
    if (w->window() == outside->window() && !outside->isAncestorOf(w) && !w->isAncestorOf(outside) &&
        w->focusPolicy() & Qt::TabFocus &&
        w->isVisible() && w->isEnabled() && !w->focusProxy())
      return w;
  }
  return nullptr;
}

class KeyboardAccess : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Polish && IsControl(widget)) {
      Name(widget);
    } else if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier);
      const bool backtab = key->key() == Qt::Key_Backtab ||
                           (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ShiftModifier);
      if (tab || backtab) {
        if (QWidget* view = WebViewHolding(widget)) {
          if (QWidget* next = NextOutside(view, tab)) next->setFocus(tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
          return true;
        }
      }
      // Enter presses the button that has the focus, as Space does. Dialogs
      // do so already through their default buttons.
      const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                         !(key->modifiers() & ~Qt::KeypadModifier);
      if (auto* button = qobject_cast<QPushButton*>(widget);
          enter && button && button->isEnabled() && !qobject_cast<QDialog*>(button->window())) {
        button->animateClick();
        return true;
      }
    }
    return false;
  }

 private:
  static void Name(QWidget* widget) {
    if (!widget->accessibleName().isEmpty()) return;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible || !accessible->text(QAccessible::Name).isEmpty()) return;
    widget->setAccessibleName(NameFor(widget, accessible));
  }
};

}  // namespace

void InstallKeyboardAccess() {
  static QPointer<KeyboardAccess> installed;
  if (installed) return;
  installed = new KeyboardAccess(qApp);
  qApp->installEventFilter(installed);
}
