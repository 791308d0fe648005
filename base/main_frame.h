// What the main window offers the panels and child windows inside it. They
// hold a MainFrame& instead of the main window itself, so nothing below app/
// knows the main window's controls; the main window implements it and wires
// its children's signals.
#pragma once

#include <QString>

class Platform;

// The main window's sizes that its child windows are sized from, in twips.
struct FrameMetrics {
  int outer_width = 0;   // the main window's outer size: frame, title bar and menu bar included
  int outer_height = 0;
  int left_panel_width = 0;     // picLeft
  int top_panel_height = 0;     // picTop
  int bottom_panel_height = 0;  // picBottom
  int toolbar_height = 0;       // TB
};

class MainFrame {
 public:
  virtual Platform& platform() = 0;

  // The search box text (txtKey), as it is at the moment of the call.
  virtual QString SearchText() const = 0;
  virtual FrameMetrics Metrics() const = 0;

  // The display window. Each call first opens the window if it is closed, so
  // its load step runs before the operation. `address` is read after that, so
  // passing PageToShow itself passes what the load step left in it.
  virtual void NavigateDisplayWindow(const QString& address) = 0;
  // Makes the display window visible in front of the other child windows.
  virtual void ShowDisplayWindow() = 0;

  // The browser window: Show opens it if it is closed (its load step runs)
  // and brings it to the front; Close discards it if it is open; Hide makes an
  // open one invisible and leaves a closed one closed.
  virtual void ShowBrowserWindow() = 0;
  virtual void CloseBrowserWindow() = 0;
  virtual void HideBrowserWindow() = 0;

 protected:
  ~MainFrame() = default;
};
