// The main window: a multiple-document frame whose client area holds the
// display window and the browser window, with the navigation toolbar `TB`, the
// keyword panel `picLeft` docked on the left and the strips `picTop` and
// `picBottom` above and below. It exists once per run; closing it closes its
// children and it is gone.
#pragma once

#include <QMainWindow>
#include <QPointer>

class ImageList;
class KeywordPanel;
class Platform;
class QLabel;
class QMdiArea;
class QPushButton;
class QToolBar;
class frmBrowser;
class frmMain;

class MDI : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs its load event (MDIForm_Load).
  explicit MDI(Platform& platform);
  ~MDI() override;

  Platform& platform() const { return platform_; }

  // The display window, opened (and its load step run) if it is not open.
  frmMain* DisplayWindow();
  // The browser window, opened (and its load step run) if it is not open.
  frmBrowser* BrowserWindow();
  // Opens the browser window if it is not open, makes it visible and brings it
  // in front of the other child windows.
  void ShowBrowserWindow();
  // Discards the browser window if it is open.
  void CloseBrowserWindow();
  // Hides the browser window if it is open; a closed one stays closed.
  void HideBrowserWindow();

  void MDIForm_Load();
  void MDIForm_Resize();
  void MDIForm_Unload();
  void cmdExit_Click();
  void mnuExit_Click();
  void TB_ButtonClick(const QString& key);

  QMdiArea* mdiArea;
  QToolBar* TB;
  ImageList* IL;  // the toolbar's button images
  QWidget* picTop;
  QPushButton* cmdDonate;
  KeywordPanel* picLeft;
  QWidget* picBottom;
  QPushButton* cmdExit;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateToolbar();
  void CreateTopPanel();
  void CreateKeywordPanel();
  void CreateBottomPanel();
  void PlaceAtDesignSize();
  void CentreOnScreen();
  void FirstExposed();

  Platform& platform_;
  QPointer<frmMain> display_window_;
  QPointer<frmBrowser> browser_window_;
  bool exposed_ = false;
};
