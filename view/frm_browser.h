// The browser window: runs a Google search for the main window's search box
// text in its own browser `brwWebBrowser`, then follows wherever the user goes,
// keeping the title as caption and the addresses shown in `cboAddress`. The
// main window opens it on first use and it is discarded when closed.
#pragma once

#include <QMdiSubWindow>
#include <QString>

class MDI;
class QComboBox;
class QLabel;
class QToolBar;
class WebBrowser;

class frmBrowser : public QMdiSubWindow {
  Q_OBJECT

 public:
  // Creates the window's controls; MDI::BrowserWindow() then runs Form_Load.
  explicit frmBrowser(MDI& mdi);

  // The load step: shows and sizes the window, captures the search text and
  // loads a blank page for the search form (or, offline, shows the notice).
  void Form_Load();
  void Form_Resize();
  // Makes the window visible in front of the main window's other children.
  void Show();
  // The first completed document of the window's life gets the search form,
  // filled in and submitted; later ones update caption and address list.
  void brwWebBrowser_DocumentComplete(const QString& url);
  void brwWebBrowser_DownloadComplete();
  // Enter in the address box, or an entry picked from its list.
  void cboAddress_Click();
  void tbToolBar_ButtonClick(const QString& key);

  QString QueryString;  // the search text the load step captured

  QToolBar* tbToolBar;
  QWidget* picAddress;
  QLabel* lblAddress;
  QComboBox* cboAddress;
  WebBrowser* brwWebBrowser;
  QLabel* lblCaption;
  const QString Text1;  // the search form template; stored, never shown

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MDI& mdi_;
  bool search_form_injected_ = false;
};
