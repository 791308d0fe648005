// The display window: the child window of the main window in which a term's
// page is shown, in the browser `WB`; without a connection it shows the
// notice `lblCaption` instead, or a term page's saved copy. The main window
// opens it on first use and it is discarded when closed.
#pragma once

#include <QString>

#include "base/design.h"
#include "view/child_window.h"

class QLabel;
class WebBrowser;

class frmMain : public ChildWindow {
  Q_OBJECT

 public:
  struct Design {
    static constexpr TwipsRect lblCaption{240, 0, 5805, 195};
  };

  // Creates the window's controls; the main window then runs Form_Load.
  explicit frmMain(MainFrame& frame);

  // The load step: sizes the window, then shows the page to show (or the
  // maker's home page, or the search form) or, offline, the notice.
  void Form_Load();
  void Form_Resize() override;

  // Asks the browser to load `address`; an empty address is ignored. A text
  // that is not a web address (no scheme, no dot: a term) is searched for on
  // the search site instead. Term pages are kept as saved copies once loaded;
  // offline, a term page's saved copy is shown in place of the notice.
  void Navigate(const QString& address);

  WebBrowser* WB;
  QLabel* lblCaption;
  const QString Text1;  // the search form template; stored, never shown

 private:
  void ShowSearchForm();
};
