// The display window: the child window of the main window in which a term's
// page is shown, in the browser `WB`; without a connection it shows the
// notice `lblCaption` instead. The main window opens it on first use and it is
// discarded when closed.
#pragma once

#include <QMdiSubWindow>
#include <QString>

class MDI;
class QLabel;
class WebBrowser;

class frmMain : public QMdiSubWindow {
  Q_OBJECT

 public:
  // Creates the window's controls; MDI::DisplayWindow() then runs Form_Load.
  explicit frmMain(MDI& mdi);

  // The load step: sizes the window, then shows the page to show (or the
  // maker's home page, or the search form) or, offline, the notice.
  void Form_Load();
  // Sizes the window and its browser from the main window's metrics.
  void Form_Resize();

  // Asks the browser to load `address`; an empty address is ignored.
  void Navigate(const QString& address);
  // Makes the window visible in front of the main window's other children.
  void Show();

  WebBrowser* WB;
  QLabel* lblCaption;
  const QString Text1;  // the search form template; stored, never shown

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowSearchForm();

  MDI& mdi_;
};
