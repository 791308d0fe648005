#include "base/forms.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "base/platform.h"

void UnloadAllForms(Platform& platform) {
  // Every loaded form, shown or hidden; menus, tool tips and other pop-ups
  // belong to their forms. Closing one form may take others with it, so each
  // is held by a guarded pointer and skipped once it is gone.
  QList<QPointer<QWidget>> forms;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Window || type == Qt::Dialog) forms << window;
  }
  for (const QPointer<QWidget>& form : forms) {
    if (form) form->close();
  }
  platform.EndProcess();
}
