#include "app/startup.h"

#include <QApplication>
#include <QWidget>

#include "app/mdi.h"
#include "app/platform.h"
#include "app/program.h"
#include "steps.h"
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
  RunStep([&] {
    // The display window is a child of the main window, so the main window is
    // created and loaded first; then both appear together.
    auto* main_window = new MDI(platform);
    main_window->DisplayWindow()->Show();
    main_window->show();
  });
}

void UpdateReminder(Platform&) {
  // The reminder to look for a newer version comes here. It runs before any
  // window is shown, and its message box, if any, holds up the start-up.
}

void CheckConnection(Platform& platform) { ConnectionState = platform.IsConnected() ? 1 : 0; }

void UnloadAllForms(Platform& platform) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) window->close();
  }
  platform.EndProcess();
}
