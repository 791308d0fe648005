// The browser window: runs a Google search for the main window's search box
// text in its own browser `brwWebBrowser`, then follows wherever the user goes,
// keeping the title as caption and the addresses shown in `cboAddress`. The
// main window opens it on first use and it is discarded when closed.
#pragma once

#include <QString>

#include "base/design.h"
#include "view/child_window.h"

class QComboBox;
class QLabel;
class QToolBar;
class WebBrowser;

class frmBrowser : public ChildWindow {
  Q_OBJECT

 public:
  struct Design {
    static constexpr TwipsRect tbToolBar{0, 0, 11130, 540};
    static constexpr TwipsRect Picture1{2880, 60, 5115, 375};
    static constexpr TwipsRect Label61{0, -30, 5115, 465};
    static constexpr TwipsRect picAddress{0, 540, 11130, 405};
    static constexpr TwipsRect lblAddress{90, 90, 615, 195};
    static constexpr int cboAddressWidth = 3795;
    static constexpr TwipsRect lblCaption{240, 240, 5805, 195};
  };

  // Creates the window's controls; the main window then runs Form_Load.
  explicit frmBrowser(MainFrame& frame);

  // The load step: shows and sizes the window, captures the search text and
  // loads a blank page for the search form (or, offline, shows the notice).
  void Form_Load();
  void Form_Resize() override;
  // The first completed document of the window's life gets the search form,
  // filled in and submitted; later ones update caption and address list.
  void brwWebBrowser_DocumentComplete(const QString& url);
  void brwWebBrowser_DownloadComplete();
  // Enter in the address box, or an entry picked from its list.
  void cboAddress_Click();
  void tbToolBar_ButtonClick(const QString& key);
  void Label61_Click();  // the maker's home page, in the default browser

  QString QueryString;  // the search text the load step captured

  QToolBar* tbToolBar;
  QWidget* picAddress;
  QLabel* lblAddress;
  QComboBox* cboAddress;
  WebBrowser* brwWebBrowser;
  QLabel* lblCaption;
  const QString Text1;  // the search form template; stored, never shown

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool search_form_injected_ = false;
};
