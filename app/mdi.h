// The main window: a multiple-document frame whose client area holds the
// display window and the browser window, with the navigation toolbar `TB`, the
// keyword panel `picLeft` docked on the left and the strips `picTop` and
// `picBottom` above and below. It exists once per run; closing it closes its
// children and it is gone. Its children reach it through MainFrame.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "base/design.h"
#include "base/main_frame.h"

class ImageList;
class KeywordPanel;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QPushButton;
class QToolBar;
class frmBrowser;
class frmMain;

class MDI : public QMainWindow, public MainFrame {
  Q_OBJECT

 public:
  // The design of the frame and of the controls it holds itself (the keyword
  // panel keeps its own).
  struct Design {
    static constexpr int width = 9900;
    static constexpr int height = 7080;
    static constexpr int TB_height = 540;
    static constexpr int picTop_height = 645;
    static constexpr int picLeft_width = 2925;
    static constexpr int picBottom_height = 645;
    // On picTop and picBottom.
    static constexpr TwipsRect cmdDonate{14040, 120, 990, 360};
    static constexpr TwipsRect fraFullBrand{60, 0, 9585, 700};
    static constexpr TwipsRect lblCobrand{120, 165, 9345, 615};
    static constexpr TwipsRect lblFullBrand{120, 165, 9345, 615};
    static constexpr TwipsRect cmdExit{14040, 70, 990, 360};
    // On the toolbar TB.
    static constexpr TwipsRect Picture1{2880, 60, 6525, 375};
    static constexpr TwipsRect Label61{0, -30, 5520, 465};  // in Picture1
    static constexpr TwipsRect Label4{2400, 300, 6255, 375};
    static constexpr TwipsRect Picture2{8400, -120, 3015, 615};
    static constexpr TwipsRect Label9{0, 160, 2685, 195};   // in Picture2
    static constexpr TwipsRect Label10{0, 380, 2625, 195};  // in Picture2
    static constexpr TwipsRect Label5{0, 0, 2685, 195};
    static constexpr TwipsRect Label6{0, 240, 2625, 195};
    static constexpr TwipsRect Label7{22920, 0, 2685, 195};
    static constexpr TwipsRect Label8{22920, 240, 2625, 195};
  };

  // Builds the window and runs its load event (MDIForm_Load).
  explicit MDI(Platform& platform);
  ~MDI() override;

  // MainFrame
  Platform& platform() override { return platform_; }
  QString SearchText() const override;
  FrameMetrics Metrics() const override;
  void NavigateDisplayWindow(const QString& address) override;
  void ShowDisplayWindow() override;
  void ShowBrowserWindow() override;
  void CloseBrowserWindow() override;
  void HideBrowserWindow() override;

  // The display window, opened (and its load step run) if it is not open.
  frmMain* DisplayWindow();
  // The browser window, opened (and its load step run) if it is not open.
  frmBrowser* BrowserWindow();

  void MDIForm_Load();
  void MDIForm_Resize();
  void MDIForm_Unload();
  void cmdExit_Click();
  void TB_ButtonClick(const QString& key);

  // The links to the maker's pages.
  void cmdDonate_Click();
  void lblFullBrand_Click();
  void lblCobrand_Click();
  void Label61_Click();
  void Label4_Click();

  // The menu bar.
  void mnuUpdate_Click();
  void mnuExit_Click();
  void mnuOnline_Click();
  void mnuVisit_Click();
  void mnuUpdateSoftware_Click();
  void mnuAbout_Click();
  void mnuDonate_Click();
  void mnuMakeMoney_Click();

  QMenu* mnuFile;
  QAction* mnuUpdate;
  QAction* mnuExit;
  QMenu* mnuHelp;
  QAction* mnuOnline;
  QAction* mnuVisit;
  QAction* mnuUpdateSoftware;
  QAction* mnuAbout;
  QAction* mnuDonate;
  QAction* mnuMakeMoney;

  QMdiArea* mdiArea;
  QToolBar* TB;
  ImageList* IL;  // the toolbar's button images
  QWidget* picTop;
  QPushButton* cmdDonate;
  KeywordPanel* picLeft;
  QWidget* picBottom;
  QLabel* lblCobrand;
  QLabel* lblFullBrand;
  QPushButton* cmdExit;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateMenuBar();
  void CreateToolbar();
  void CreateTopPanel();
  void CreateKeywordPanel();
  void CreateBottomPanel();
  void PlaceAtDesignSize();
  void CentreOnScreen();
  void FirstExposed();
  void KeepPromotionClearOfExit();

  Platform& platform_;
  QPointer<frmMain> display_window_;
  QPointer<frmBrowser> browser_window_;
  bool exposed_ = false;
};
