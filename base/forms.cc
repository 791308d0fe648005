#include "base/forms.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "base/platform.h"

namespace {

// Every loaded form, shown or hidden; menus, tool tips and other pop-ups
// belong to their forms. Closing or deleting one form may take others with
// it, so each is held by a guarded pointer and skipped once it is gone.
QList<QPointer<QWidget>> LoadedForms() {
  QList<QPointer<QWidget>> forms;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Window || type == Qt::Dialog) forms << window;
  }
  return forms;
}

}  // namespace

void UnloadAllForms(Platform& platform) {
  for (const QPointer<QWidget>& form : LoadedForms()) {
    if (form) form->close();
  }
  platform.EndProcess();
}

void DeleteAllForms() {
  for (const QPointer<QWidget>& form : LoadedForms()) delete form.data();
}
