/*
 * Makes a plain widget clickable through an event filter that remembers a left press and runs the
 * handler on the matching release. The filter is a child of the widget and goes with it.
 */
#include "base/click.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

class ClickFilter : public QObject {
 public:
  ClickFilter(QWidget* control, std::function<void()> handler)
      : QObject(control), control_(control), handler_(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != control_) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      // Another button's press clears the flag. A double-click's second press is a different event
      // type, so a double-click runs the handler once.
      pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Released elsewhere, the press was not meant as a click.
      const bool click = pressed_ && mouse->button() == Qt::LeftButton &&
                         control_->rect().contains(mouse->position().toPoint());
      // Cleared before the handler runs, so events handled inside it start afresh.
      pressed_ = false;
      if (click) handler_();
    }
    return false;
  }

 private:
  QWidget* control_;
  std::function<void()> handler_;
  bool pressed_ = false;
};

}  // namespace

void OnClick(QWidget* control, std::function<void()> handler) {
  control->setCursor(Qt::PointingHandCursor);
  control->installEventFilter(new ClickFilter(control, std::move(handler)));
}
