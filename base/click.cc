#include "base/click.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <utility>

namespace {

class ClickFilter : public QObject {
 public:
  ClickFilter(QWidget* control, std::function<void()> handler)
      : QObject(control), control_(control), handler_(std::move(handler)) {}

  void Click() { handler_(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != control_) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        break;
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Released elsewhere, the press was not meant as a click.
        const bool click = pressed_ && mouse->button() == Qt::LeftButton &&
                           control_->rect().contains(mouse->position().toPoint());
        pressed_ = false;
        if (click) handler_();
        break;
      }
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool activates = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                               key->key() == Qt::Key_Space;
        if (!activates || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) break;
        if (!key->isAutoRepeat()) handler_();  // a key held down opens the page once
        return true;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        control_->update();
        break;
      case QEvent::Paint:
        if (control_->hasFocus() && !painting_) {
          PaintWithFocusFrame(event);
          return true;
        }
        break;
      default: break;
    }
    return false;
  }

 private:
  // The control paints itself, then the frame goes round the part of it that
  // shows its caption, in the caption's colour, so it shows on any ground.
  void PaintWithFocusFrame(QEvent* event) {
    painting_ = true;
    QCoreApplication::sendEvent(control_, event);
    painting_ = false;
    QPainter painter(control_);
    painter.setPen(QPen(control_->palette().color(control_->foregroundRole()), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(control_->contentsRect().adjusted(0, 0, -1, -1));
  }

  QWidget* control_;
  std::function<void()> handler_;
  bool pressed_ = false;
  bool painting_ = false;
};

// (ClickFilter has no meta-object of its own for findChild to tell it by.)
ClickFilter* ClickFilterOf(QObject* object) {
  for (QObject* child : object->children()) {
    if (auto* filter = dynamic_cast<ClickFilter*>(child)) return filter;
  }
  return nullptr;
}

// A clickable control to a screen reader: a link, named by its caption,
// that can be pressed.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QWidget* control) : QAccessibleWidget(control, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    const auto* label = qobject_cast<const QLabel*>(widget());
    if (kind == QAccessible::Name && label && widget()->accessibleName().isEmpty()) return label->text();
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    if (ClickFilter* filter = ClickFilterOf(widget())) filter->Click();
  }
};

QAccessibleInterface* ClickableAccessible(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || !ClickFilterOf(object)) return nullptr;
  return new LinkAccessible(static_cast<QWidget*>(object));
}

}  // namespace

void OnClick(QWidget* control, std::function<void()> handler) {
  static bool factory_installed = false;
  if (!std::exchange(factory_installed, true)) QAccessible::installFactory(ClickableAccessible);
  control->setCursor(Qt::PointingHandCursor);
  control->setFocusPolicy(Qt::TabFocus);
  control->installEventFilter(new ClickFilter(control, std::move(handler)));
  // A screen reader may have met the control already, as a plain one.
  if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      accessible && !dynamic_cast<LinkAccessible*>(accessible)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
  }
}
