#include "base/keyboard_access.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <utility>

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

// The caption of the label whose access key leads to `widget`, or empty.
QString LabelCaption(const QWidget* widget) {
  for (const QLabel* label : widget->window()->findChildren<QLabel*>()) {
    if (label->buddy() == widget) return WithoutAccessKey(label->text());
  }
  return {};
}

// The name the widget would be known by where the toolkit gives it none.
QString NameFor(QWidget* widget, QAccessibleInterface* accessible) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (!button->text().isEmpty()) return WithoutAccessKey(button->text());
  }
  // The line one types in is the box itself to the reader. (A combo box's
  // name on this platform is its text; its label names it here.)
  if (auto* box = qobject_cast<QComboBox*>(widget->parentWidget()); box && box->lineEdit() == widget) {
    if (!box->accessibleName().isEmpty()) return box->accessibleName();
    if (const QString caption = LabelCaption(box); !caption.isEmpty()) return caption;
  }
  if (const QString caption = LabelCaption(widget); !caption.isEmpty()) return caption;
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->model()) {
    const QString heading = view->model()->headerData(0, Qt::Horizontal).toString();
    if (!heading.isEmpty()) return heading;
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget); edit && !edit->placeholderText().isEmpty())
    return edit->placeholderText();
  if (!widget->toolTip().isEmpty()) return WithoutAccessKey(widget->toolTip());
  return RoleName(accessible->role());
}

// A window made from a plain widget would be read as a filler, not a window.
QAccessibleInterface* PlainWindowAccessible(const QString& class_name, QObject* object) {
  if (class_name != u"QWidget" || !object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (widget->windowType() != Qt::Window) return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Window);
}

// The child window (of a window's MDI area) that holds `widget`, or null.
QMdiSubWindow* ChildWindowOf(QWidget* widget) {
  for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (auto* child = qobject_cast<QMdiSubWindow*>(w)) return child;
  }
  return nullptr;
}

QMdiArea* ChildWindowsOf(QWidget* window) { return window->findChild<QMdiArea*>(); }

bool TakesTab(const QWidget* widget, const QWidget* window) {
  return widget->focusPolicy() & Qt::TabFocus && !widget->focusProxy() && widget->isEnabled() &&
         widget->isVisibleTo(window);
}

// Widgets that keep Tab for themselves: a text box that takes tabs, a view
// that moves between its cells.
bool KeepsTab(const QWidget* widget) {
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->tabChangesFocus();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->tabChangesFocus();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) return view->tabKeyNavigation();
  return false;
}

// Tab enters a group of options at the one chosen: the others stand aside
// for it (while it takes Tab itself).
bool StandsAside(const QWidget* widget) {
  const auto* option = qobject_cast<const QRadioButton*>(widget);
  if (!option || option->isChecked() || !option->autoExclusive() || !option->parentWidget()) return false;
  for (const QRadioButton* other : option->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
    if (other->autoExclusive() && other->isChecked() && TakesTab(other, other->window())) return true;
  }
  return false;
}

// The control after (or before) `from` in its window's Tab order that is
// the window's own, not a child window's; null when there is none.
QWidget* NextOwnControl(QWidget* from, bool forward) {
  QWidget* window = from->window();
  for (QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
       w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
    if (w->window() == window && !ChildWindowOf(w) && TakesTab(w, window) && !StandsAside(w)) return w;
  }
  return nullptr;
}

// The first control in Tab order inside `scope`, or null.
QWidget* FirstControlIn(QWidget* scope) {
  QWidget* window = scope->window();
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    if (w != scope && scope->isAncestorOf(w) && TakesTab(w, window)) return w;
  }
  return nullptr;
}

// The child window the user sees in front, or null.
QMdiSubWindow* FrontChild(QMdiArea* area) {
  if (QMdiSubWindow* current = area->currentSubWindow(); current && current->isVisible()) return current;
  const QList<QMdiSubWindow*> stack = area->subWindowList(QMdiArea::StackingOrder);
  for (auto child = stack.rbegin(); child != stack.rend(); ++child) {
    if ((*child)->isVisible()) return *child;
  }
  return nullptr;
}

void MoveFocus(QWidget* to, Qt::FocusReason reason) {
  to->window()->setAttribute(Qt::WA_KeyboardFocusChange);  // focus frames show
  to->setFocus(reason);
}

class KeyboardAccess : public QObject {
 public:
  explicit KeyboardAccess(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now && !ChildWindowOf(now) && ChildWindowsOf(now->window())) last_own_focus_ = now;
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && IsControl(widget)) {
      Name(widget);
    } else if (event->type() == QEvent::KeyPress && widget == QApplication::focusWidget()) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
      const bool tab = key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier;
      const bool backtab = key->key() == Qt::Key_Backtab ||
                           (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier);
      if ((tab || backtab) && !ChildWindowOf(widget) && ChildWindowsOf(widget->window()) && !KeepsTab(widget)) {
        if (QWidget* next = NextOwnControl(widget, tab))
          MoveFocus(next, tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
      }
      if (key->key() == Qt::Key_F6 && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier))
        return OtherSide(widget);
      // Enter presses the button that has the focus, as Space does. Dialogs
      // do so already through their default buttons.
      const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
      if (auto* button = qobject_cast<QAbstractButton*>(widget);
          enter && button && (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)) &&
          button->isEnabled() && !qobject_cast<QDialog*>(button->window())) {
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

  // F6: from a child window to its window's own controls, or from those to
  // the child window in front. False when the window has no child windows.
  bool OtherSide(QWidget* from) {
    QWidget* window = from->window();
    QMdiArea* area = ChildWindowsOf(window);
    if (!area) return false;
    QWidget* to = nullptr;
    if (ChildWindowOf(from)) {
      to = last_own_focus_;
      if (!to || to->window() != window || ChildWindowOf(to) || !TakesTab(to, window)) to = NextOwnControl(from, true);
    } else if (QMdiSubWindow* child = FrontChild(area)) {
      to = child->focusWidget();
      if (!to || to == child || !child->isAncestorOf(to) || !TakesTab(to, window)) to = FirstControlIn(child);
      area->setActiveSubWindow(child);
    }
    if (to) MoveFocus(to, Qt::ShortcutFocusReason);
    return true;
  }

  QPointer<QWidget> last_own_focus_;  // the last of a window's own controls to hold the focus
};

}  // namespace

void InstallKeyboardAccess() {
  static QPointer<KeyboardAccess> installed;
  if (installed) return;
  installed = new KeyboardAccess(qApp);
  qApp->installEventFilter(installed);
  static bool factory_installed = false;  // factories outlive the application object
  if (!std::exchange(factory_installed, true)) QAccessible::installFactory(PlainWindowAccessible);
}
