// What the display and browser windows share: a child window of the main
// window that is discarded when closed, sizes itself from the main window
// (Form_Resize) and can be brought to the front.
#pragma once

#include <QMdiSubWindow>

class MainFrame;

class ChildWindow : public QMdiSubWindow {
  Q_OBJECT

 public:
  explicit ChildWindow(MainFrame& frame);

  // Sizes the window and its browser from the main window's metrics.
  virtual void Form_Resize() = 0;
  // Makes the window visible in front of the main window's other children.
  void Show();

 protected:
  void resizeEvent(QResizeEvent* event) override;

  MainFrame& frame_;
};
