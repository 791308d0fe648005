#include "app/update_menu.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QString>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <thread>

#include "base/platform.h"
#include "base/program.h"
#include "base/steps.h"
#include "lookup/keyword_panel.h"
#include "lookup/modDict.h"
#include "progress/frm_pb.h"
#include "update_import.h"

namespace {

constexpr char kNothingToUpdate[] = "There is nothing to Update";
constexpr char kWrongFile[] = "This is the wrong file! Lookup online help";
constexpr char kUpdated[] = "Verdalune Successfully Updated\rPlease restart dictionary ";

void Tell(Platform& platform, const QString& text) {
  RunStep([&] { platform.ShowMessage(text, MessageIcon::kInformation, MessageButtons::kOk, kAppTitle); });
}

// A dictionary that could not be updated: what stood in the way, and that it
// is as it was.
QString CannotUpdate(const verdalune::ImportReport& report) {
  QString reason = QString::fromStdString(verdalune::dictionary::Describe(report.problem));
  if (report.problem == verdalune::dictionary::Problem::kWriteFailed && !report.detail.empty())
    reason += " (" + QString::fromStdString(report.detail) + ")";
  return "The dictionary could not be updated: " + reason + ".\rNothing was added to it.";
}

// Work on a thread of its own, the user-interface thread going on with its
// events meanwhile. Once the work has ended, finished() holds and
// `on_finished` runs on the user-interface thread, when it comes to the
// events of `context` (an object there that outlives this one). The object
// waits for the thread as it goes.
class Worker {
 public:
  Worker(std::function<void()> work, QObject* context, std::function<void()> on_finished)
      : thread_([this, work = std::move(work), context,
                 on_finished = std::move(on_finished)] {
          RunStep(work);
          finished_.store(true, std::memory_order_release);
          QMetaObject::invokeMethod(context, on_finished, Qt::QueuedConnection);
        }) {}
  ~Worker() { thread_.join(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// What a modal window keeps from the windows behind it: every input the user
// gives. Repaints, timers and everything the program does go on.
class InputBlocker : public QObject {
 public:
  InputBlocker() { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close:
        return event->spontaneous();
      default:
        return false;
    }
  }
};

// Runs `work` off the user-interface thread and returns once it has ended;
// the windows repaint meanwhile and take no input, as behind a modal window.
void RunBehindNoWindow(const std::function<void()>& work) {
  QEventLoop loop;
  InputBlocker blocker;
  Worker worker(work, &loop, [&loop] { loop.quit(); });
  loop.exec();
}

}  // namespace

void RunUpdateMenu(Platform& platform, QWidget* dialog_parent, KeywordPanel& panel) {
  // The progress window had no owner: the main window is made active again
  // for the focus to land.
  auto focus_search_box = [&] {
    RunStep([&] { panel.txtKey->activateWindow(); });
    RunStep([&] { panel.txtKey->setFocus(); });
  };
  // No filter, no title of its own, no initial folder.
  QString file_name;
  RunStep([&] { file_name = platform.GetOpenFileName(dialog_parent, QString(), QString()); });
  if (file_name.isEmpty()) return;

  // The import runs off the user-interface thread, the windows repainting.
  // The update file is read and the dictionary made ready first, so what the
  // import comes to is known before anything shows.
  verdalune::UpdateImport import(file_name.toStdString(), DictionaryPath().toStdString());
  verdalune::ImportReport report;
  RunStep([&] { RunBehindNoWindow([&] { report = import.Prepare(); }); });
  // Should the import not run at all (no thread to run it on), nothing was
  // added, and the user is told so rather than that it worked.
  auto not_run = [] {
    verdalune::ImportReport failed;
    failed.status = verdalune::ImportStatus::kLocalUnusable;
    failed.problem = verdalune::dictionary::Problem::kWriteFailed;
    return failed;
  };
  if (report.status == verdalune::ImportStatus::kUpdated) {
    report = not_run();
    // The progress window from the start, closing once the import is over.
    RunStep([&] {
      frmPB window;
      Worker worker([&] { report = import.Run(); }, &window, [&window] { window.WorkFinished(); });
      window.WaitFor([&worker] { return worker.finished(); });
      window.ShowModal();
    });
  } else if (report.status == verdalune::ImportStatus::kWrongFile && report.wrong_record > 1) {
    // The records before the one without the marker are appended, with no
    // progress window.
    report = not_run();
    RunStep([&] { RunBehindNoWindow([&] { report = import.Run(); }); });
  }
  switch (report.status) {
    case verdalune::ImportStatus::kNothingToUpdate:
      Tell(platform, kNothingToUpdate);
      focus_search_box();
      return;
    case verdalune::ImportStatus::kWrongFile:
      Tell(platform, kWrongFile);
      focus_search_box();
      return;
    case verdalune::ImportStatus::kLocalUnusable:
      Tell(platform, CannotUpdate(report));
      focus_search_box();
      return;
    case verdalune::ImportStatus::kUpdated:
      break;
  }
  RunStep([&] { panel.lstKeys->viewport()->update(); });
  Tell(platform, kUpdated);
  focus_search_box();
}
