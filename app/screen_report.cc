/*
 * Turns what appears on screen into report lines. An event filter on the application catches
 * top-level windows, message boxes and menus as they are shown, while signal connections supply
 * focus, search and keyword changes. The first time a main window is shown, Watch reports its menu
 * bar and connects its search box and keyword model. Each line goes out through Write. The
 * reporter is a child of the application object, so WatchScreenForReport must be called after that
 * object exists.
 */
#include "app/screen_report.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include "app/mdi.h"
#include "lookup/keyword_panel.h"

namespace {

constexpr int kItemsReported = 50;

class ScreenReport : public QObject {
 public:
  explicit ScreenReport(const QString& path) : QObject(qApp), file_(path) {
    file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    // Installed on the application, the filter sees events before their receivers do. It returns
    // false on every path, so reporting swallows nothing.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now && !now->objectName().isEmpty()) Write("focus " + now->objectName());
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Child widgets get Show events too; only top-level windows count, and tooltips are left out.
    if (!widget->isWindow() || widget->windowType() == Qt::ToolTip) return false;
    if (widget->windowType() == Qt::Popup) {
      // A drop-down menu of the menu bar, open for its entries' keys.
      if (qobject_cast<QMenu*>(widget) && !widget->objectName().isEmpty()) Write("popup " + widget->objectName());
      return false;
    }
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      QString text = box->text();
      // The pair goes first: replacing '\r' and '\n' singly would turn one "\r\n" into two
      // separators.
      text.replace("\r\n", " / ").replace('\r', " / ").replace('\n', " / ");
      Write("message " + box->windowTitle() + ": " + text);
    } else {
      const QString name = widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName();
      Write("window " + widget->windowTitle() + " [" + name + "]");
    }
    if (auto* main_window = qobject_cast<MDI*>(widget)) Watch(main_window);
    return false;
  }

 private:
  void Watch(MDI* window) {
    // A main window hidden and shown again gets a new window line but no second set of
    // connections, which would double its later lines.
    if (watched_.contains(window)) return;
    watched_ << window;
    ReportMenus(window);
    QAbstractItemModel* keywords = window->picLeft->lstKeys->model();
    const auto changed = [this, keywords] { ReportKeywordsSoon(keywords); };
    connect(keywords, &QAbstractItemModel::modelReset, this, changed);
    connect(keywords, &QAbstractItemModel::rowsInserted, this, changed);
    connect(keywords, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(window->picLeft->txtKey, &QLineEdit::textChanged, this, [this](const QString& text) {
      Write("search " + text);
    });
    // The list may have been filled before the connections existed, so its present content is
    // reported once.
    ReportKeywordsSoon(keywords);
  }

  void ReportMenus(QMainWindow* window) {
    QStringList menus;
    // menuBar() would add an empty bar to a window without one.
    const auto* bar = qobject_cast<QMenuBar*>(window->menuWidget());
    for (QAction* action : bar ? bar->actions() : QList<QAction*>()) {
      QStringList entries;
      if (QMenu* menu = action->menu()) {
        for (QAction* entry : menu->actions()) {
          if (!entry->isSeparator()) entries << entry->text();
        }
      }
      // An entry with a menu gives "File: Open, Exit"; one without gives just its text.
      menus << action->text() + (entries.isEmpty() ? QString() : ": " + entries.join(", "));
    }
    Write("menus " + menus.join(" | "));
  }

  // Once the current burst of changes is over: a refill is a clear and an add.
  void ReportKeywordsSoon(QAbstractItemModel* keywords) {
    if (keywords_pending_) return;
    keywords_pending_ = true;
    // The flag lets one queued report stand for many signals. The model may be destroyed before
    // the timer fires, hence the guarded pointer.
    QTimer::singleShot(0, this, [this, keywords = QPointer<QAbstractItemModel>(keywords)] {
      keywords_pending_ = false;
      if (!keywords) return;
      const int count = keywords->rowCount();
      QStringList items;
      for (int row = 0; row < std::min(count, kItemsReported); ++row)
        items << keywords->index(row, 0).data().toString();
      // The count is the full one: 120 rows give "keywords 120: " followed by 50 items.
      Write(QString("keywords %1: ").arg(count) + items.join(" | "));
    });
  }

  void Write(const QString& line) {
    file_.write(line.toUtf8() + '\n');
    // Flushed line by line because EndProcess ends with _Exit, which runs no destructor to empty
    // the file's buffer.
    file_.flush();
  }

  QFile file_;
  QList<QPointer<MDI>> watched_;
  bool keywords_pending_ = false;
};

}  // namespace

void WatchScreenForReport() {
  const QString path = qEnvironmentVariable("VERDALUNE_SCREEN_REPORT");
  if (!path.isEmpty()) new ScreenReport(path);
}
