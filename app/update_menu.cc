#include "app/update_menu.h"

#include <QLineEdit>
#include <QString>
#include <QTreeView>

#include "base/background.h"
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
  RunStep([&] { RunInBackground([&] { report = import.Prepare(); }); });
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
      BackgroundTask task([&] { report = import.Run(); }, &window, [&window] { window.WorkFinished(); });
      window.WaitFor([&task] { return task.finished(); });
      window.ShowModal();
    });
  } else if (report.status == verdalune::ImportStatus::kWrongFile && report.wrong_record > 1) {
    // The records before the one without the marker are appended, with no
    // progress window.
    report = not_run();
    RunStep([&] { RunInBackground([&] { report = import.Run(); }); });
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
