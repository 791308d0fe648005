#include "view/page_keys.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <algorithm>
#include <iterator>

namespace {

// The zoom steps, as browsers have them.
constexpr qreal kZoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};
constexpr qreal kSameZoom = 0.001;

qreal ZoomedIn(qreal factor) {
  const auto next = std::find_if(std::begin(kZoomSteps), std::end(kZoomSteps),
                                 [&](qreal step) { return step > factor + kSameZoom; });
  return next == std::end(kZoomSteps) ? kZoomSteps[std::size(kZoomSteps) - 1] : *next;
}

qreal ZoomedOut(qreal factor) {
  const auto next = std::find_if(std::rbegin(kZoomSteps), std::rend(kZoomSteps),
                                 [&](qreal step) { return step < factor - kSameZoom; });
  return next == std::rend(kZoomSteps) ? kZoomSteps[0] : *next;
}

// The line that finds text in the page: the text, what was found, and
// buttons for the next and the previous place and for closing it.
class FindLine : public QWidget {
 public:
  FindLine(QWebEngineView* view, QWidget* parent)
      : QWidget(parent), view_(view), txtFind_(new QLineEdit(this)), lblFound_(new QLabel(this)) {
    setObjectName("findLine");
    auto* lblFind = new QLabel("Find:", this);
    lblFind->setBuddy(txtFind_);
    txtFind_->setObjectName("txtFind");
    txtFind_->setAccessibleName("Find in page");
    lblFound_->setObjectName("lblFound");
    auto* cmdPrevious = new QPushButton("Previous", this);
    cmdPrevious->setObjectName("cmdFindPrevious");
    auto* cmdNext = new QPushButton("Next", this);
    cmdNext->setObjectName("cmdFindNext");
    auto* cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdFindClose");
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(4, 2, 4, 2);
    line->addWidget(lblFind);
    line->addWidget(txtFind_, 1);
    line->addWidget(lblFound_);
    line->addWidget(cmdPrevious);
    line->addWidget(cmdNext);
    line->addWidget(cmdClose);
    hide();

    connect(txtFind_, &QLineEdit::textEdited, this, [this] { Find(false); });
    connect(cmdPrevious, &QPushButton::clicked, this, [this] { Find(true); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { Find(false); });
    connect(cmdClose, &QPushButton::clicked, this, &FindLine::Close);
    txtFind_->installEventFilter(this);
    auto* escape = new QShortcut(Qt::Key_Escape, this, this, &FindLine::Close);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // A new page is searched afresh for what the line holds.
    connect(view_, &QWebEngineView::loadFinished, this, [this] {
      if (!isHidden() && !txtFind_->text().isEmpty()) Find(false);
    });
  }

  void Open() {
    if (isHidden()) focus_before_ = QApplication::focusWidget();
    show();
    txtFind_->setFocus(Qt::ShortcutFocusReason);
    txtFind_->selectAll();
  }

  // The next place (or the one before) that holds the text; opens the line
  // first if it is closed.
  void FindNext(bool backward) {
    if (isHidden()) Open();
    if (!txtFind_->text().isEmpty()) Find(backward);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == txtFind_ && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        Find(key->modifiers() & Qt::ShiftModifier);
        return true;
      }
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  void Find(bool backward) {
    const QString text = txtFind_->text();
    if (text.isEmpty() || view_->isHidden()) {
      // Nothing to find, or no page shown (the line that it could not be
      // loaded stands in its place): the marks come off the page.
      lblFound_->setText(text.isEmpty() ? QString() : QStringLiteral("Not found"));
      view_->findText(QString());
      return;
    }
    QPointer<QLabel> found = lblFound_;
    view_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                    [found](const QWebEngineFindTextResult& result) {
                      if (!found) return;
                      found->setText(result.numberOfMatches() == 0 ? QStringLiteral("Not found")
                                                                   : QStringLiteral("%1 of %2")
                                                                         .arg(result.activeMatch())
                                                                         .arg(result.numberOfMatches()));
                    });
  }

  void Close() {
    hide();
    lblFound_->clear();
    view_->findText(QString());
    // Back to the page; where none shows (a line stands in for it), back to
    // where the focus was before, not onto the hidden page.
    if (view_->isVisible()) {
      view_->setFocus(Qt::OtherFocusReason);
    } else if (focus_before_ && focus_before_->isVisible() && focus_before_->window() == window()) {
      focus_before_->setFocus(Qt::OtherFocusReason);
    }
  }

  QWebEngineView* view_;
  QLineEdit* txtFind_;
  QLabel* lblFound_;
  QPointer<QWidget> focus_before_;  // where the focus was when the line opened
};

// Gives the window the keys once the browser is shown in it (it is made
// before it is placed), and takes Ctrl with the wheel from the page.
class PageKeys : public QObject {
 public:
  PageKeys(QWebEngineView* view, QWidget* browser, FindLine* find_line)
      : QObject(browser), view_(view), browser_(browser), find_line_(find_line) {
    browser_->installEventFilter(this);
    view_->installEventFilter(this);
    for (QObject* child : view_->children()) child->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == browser_ && event->type() == QEvent::Show && !window_) GiveKeysTo(Window());
    // The page is drawn by a widget inside the view, which the engine may
    // replace; each one is watched for the wheel.
    if (watched == view_ && event->type() == QEvent::ChildAdded)
      static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    if (watched != browser_ && event->type() == QEvent::Wheel) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      if (wheel->modifiers() & Qt::ControlModifier) {
        const int turn = wheel->angleDelta().y();
        if (turn > 0) ZoomIn();
        if (turn < 0) ZoomOut();
        return true;
      }
    }
    return false;
  }

 private:
  // The child window that holds the browser, or else the browser itself.
  QWidget* Window() const {
    for (QWidget* w = browser_->parentWidget(); w; w = w->parentWidget()) {
      if (qobject_cast<QMdiSubWindow*>(w)) return w;
      if (w->isWindow()) break;
    }
    return browser_;
  }

  void GiveKeysTo(QWidget* window) {
    window_ = window;
    const auto key = [&](const QKeySequence& keys, auto action) {
      auto* shortcut = new QShortcut(keys, window, this, action);
      shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    };
    key(QKeySequence::Find, [this] { find_line_->Open(); });
    key(QKeySequence::FindNext, [this] { find_line_->FindNext(false); });
    key(QKeySequence::FindPrevious, [this] { find_line_->FindNext(true); });
    key(QKeySequence::ZoomIn, [this] { ZoomIn(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ZoomIn(); });  // the plus key without Shift
    key(QKeySequence::ZoomOut, [this] { ZoomOut(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { view_->setZoomFactor(1.0); });
    key(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { view_->back(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { view_->forward(); });
  }

  void ZoomIn() { view_->setZoomFactor(ZoomedIn(view_->zoomFactor())); }
  void ZoomOut() { view_->setZoomFactor(ZoomedOut(view_->zoomFactor())); }

  QWebEngineView* view_;
  QWidget* browser_;
  FindLine* find_line_;
  QPointer<QWidget> window_;
};

}  // namespace

void AddPageKeys(QWebEngineView* view, QBoxLayout* layout, int place) {
  QWidget* browser = layout->parentWidget();
  auto* find_line = new FindLine(view, browser);
  layout->insertWidget(place, find_line);
  new PageKeys(view, browser, find_line);
}
