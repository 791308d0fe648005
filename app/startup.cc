#include "app/startup.h"

#include <QLineEdit>
#include <stdexcept>

#include "app/mdi.h"
#include "app/update_reminder.h"
#include "base/forms.h"
#include "base/platform.h"
#include "base/program.h"
#include "base/steps.h"
#include "lookup/keyword_panel.h"
#include "view/frm_main.h"

void StartUp(Platform& platform) {
  if (!platform.AcquireSingleInstanceLock()) {
    // The running copy is left as it is: not restored, not brought forward.
    RunStep([&] {
      platform.ShowMessage("Application is already running", MessageIcon::kInformation, MessageButtons::kOk,
                           kAppTitle);
    });
    UnloadAllForms(platform);
    return;
  }
  RunStep([&] { UpdateReminder(platform); });
  // The display window is a child of the main window, so the main window is
  // created and loaded first; then both appear together. Each is a step of
  // its own: the main window comes up even if the display window fails.
  MDI* main_window = nullptr;
  const auto mdi = [&]() -> MDI& {
    if (!main_window) throw std::runtime_error("Object variable not set");
    return *main_window;
  };
  RunStep([&] { main_window = new MDI(platform); });
  RunStep([&] { mdi().DisplayWindow()->Show(); });
  RunStep([&] { mdi().show(); });
  // Ready for typing: a term and Enter go to the search box at once, not to
  // the display window that was brought up last.
  RunStep([&] { mdi().picLeft->txtKey->setFocus(); });
}
