#include "view/child_window.h"

#include <QMdiArea>

#include "base/design.h"

ChildWindow::ChildWindow(MainFrame& frame) : frame_(frame) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Verdalune v1.65");
  setFont(FormFont());
}

void ChildWindow::Show() {
  show();
  raise();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
}

void ChildWindow::resizeEvent(QResizeEvent* event) {
  QMdiSubWindow::resizeEvent(event);
  // The load step sizes the window itself. A resize from inside the first
  // show would be lost on the window's client area, which Qt lays out before
  // the window counts as visible.
  if (isVisible()) Form_Resize();
}
