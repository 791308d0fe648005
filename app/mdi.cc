#include "app/mdi.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMdiArea>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <algorithm>

#include "app/connection_probe.h"
#include "app/update_menu.h"
#include "base/click.h"
#include "base/keyboard_access.h"
#include "base/platform.h"
#include "base/steps.h"
#include "lookup/keyword_panel.h"
#include "outreach/frm_about.h"
#include "outreach/frm_nag_screen2.h"
#include "outreach/modHelp.h"
#include "view/browser_toolbar.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"
#include "view/web_browser.h"

namespace {

constexpr char kBlueOnWhite[] = "color: blue; background-color: white;";
constexpr char kOpaqueBlue[] = "color: blue; background-color: palette(button);";
constexpr char kOnRed[] = "background-color: red;";
constexpr char kAdvertisingLine[] = "Place you ad here permanently";
constexpr char kWriteToLine[] = "write to ads@hollowmere.com";

// A docked strip: no title bar, cannot be moved, closed or floated.
void Dock(QMainWindow* window, QWidget* content, Qt::DockWidgetArea area) {
  auto* dock = new QDockWidget(window);
  dock->setObjectName(content->objectName() + "Dock");
  dock->setTitleBarWidget(new QWidget(dock));
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setWidget(content);
  window->addDockWidget(area, dock);
}

}  // namespace

MDI::MDI(Platform& platform) : platform_(platform) {
  InstallKeyboardAccess();  // for every window of the program, this one first
  setObjectName("MDI");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Verdalune v1.80");

  mdiArea = new QMdiArea(this);
  mdiArea->setObjectName("mdiArea");
  mdiArea->setBackground(palette().button());
  setCentralWidget(mdiArea);

  CreateMenuBar();
  CreateToolbar();
  CreateTopPanel();
  CreateKeywordPanel();
  CreateBottomPanel();
  PlaceAtDesignSize();
  FitCaptions(this);

  MDIForm_Load();
}

MDI::~MDI() = default;

void MDI::CreateMenuBar() {
  const auto entry = [this](QWidget* menu, const char* name, const QString& caption, void (MDI::*handler)()) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(name);
    menu->addAction(action);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  const auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(name); };
  QMenuBar* bar = menuBar();
  bar->setObjectName("menuBar");
  // Alt+D belongs to the bar's Donate and to the Donate and Display buttons.
  // A key shared that way moves the focus from one button to the next; the
  // bar would instead run its command on its turn, opening a page unasked.
  bar->installEventFilter(this);

  mnuFile = bar->addMenu("&File");
  mnuFile->setObjectName("mnuFile");
  mnuUpdate = entry(mnuFile, "mnuUpdate", "&Update", &MDI::mnuUpdate_Click);
  separator(mnuFile, "mnuFileSep1");
  mnuExit = entry(mnuFile, "mnuExit", "E&xit", &MDI::mnuExit_Click);

  mnuHelp = bar->addMenu("&Help");
  mnuHelp->setObjectName("mnuHelp");
  mnuOnline = entry(mnuHelp, "mnuOnline", "&Online Help", &MDI::mnuOnline_Click);
  mnuVisit = entry(mnuHelp, "mnuVisit", "&Visit Us Online", &MDI::mnuVisit_Click);
  separator(mnuHelp, "mnuHelpSep1");
  mnuUpdateSoftware = entry(mnuHelp, "mnuUpdateSoftware", "Check for Software &Update", &MDI::mnuUpdateSoftware_Click);
  separator(mnuHelp, "mnuHelpSep2");
  mnuAbout = entry(mnuHelp, "mnuAbout", "&About Software", &MDI::mnuAbout_Click);

  // Two commands on the bar itself; the second is switched off (shown greyed).
  mnuDonate = entry(bar, "mnuDonate", "&Donate", &MDI::mnuDonate_Click);
  mnuMakeMoney = entry(bar, "mnuMakeMoney", "Make Money &Online", &MDI::mnuMakeMoney_Click);
  mnuMakeMoney->setEnabled(false);
}

void MDI::CreateToolbar() {
  using D = Design;
  TB = new QToolBar(this);
  TB->setObjectName("TB");
  TB->setMovable(false);
  TB->setFloatable(false);
  TB->setFixedHeight(TwipsToPixels(D::TB_height));
  IL = CreateBrowserImages(this, "IL");
  AddBrowserButtons(TB, *IL, [this](const QString& key) { TB_ButtonClick(key); });
  addToolBar(Qt::TopToolBarArea, TB);

  // The promotional boxes follow the buttons, in their design order; the
  // nearest one (Label4) starts right after them.
  QWidget* boxes = AddBoxArea(TB);
  const int shift = D::Label4.left;
  auto* Picture1 = Place(new QWidget(boxes), "Picture1", D::Picture1.MovedLeft(shift));
  Picture1->setStyleSheet(kBlueOnWhite);
  auto* Label61 = PlaceLabel(Picture1, "Label61",
                             "The Most Popular Online Mystic Forum. Best Resource For Everything Mystic. "
                             "Visit Hollowmere Now",
                             D::Label61, kBlueOnWhite);
  OnClick(Label61, [this] { Label61_Click(); });
  Label61->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // clear of Label4, which lies over its lower part
  // Its lower part lies below the toolbar's edge: the name sits at its top.
  auto* Label4 = PlaceLabel(boxes, "Label4", "Hollowmere Crystal Healing", D::Label4.MovedLeft(shift), kOnRed);
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  OnClick(Label4, [this] { Label4_Click(); });
  // What shows of Label61 is the part inside its box and above Label4: its
  // caption goes there.
  const int label4_top = Label4->y() - Picture1->y() - Label61->y();  // in Label61
  Label61->setContentsMargins(0, std::max(0, -Label61->y()), 0, std::max(0, Label61->height() - label4_top));
  auto* Picture2 = Place(new QWidget(boxes), "Picture2", D::Picture2.MovedLeft(shift));
  PlaceLabel(Picture2, "Label9", kAdvertisingLine, D::Label9);
  PlaceLabel(Picture2, "Label10", kWriteToLine, D::Label10);
  // The pair designed at the toolbar's left edge would lie under the buttons:
  // it is kept, out of sight.
  PlaceLabel(TB, "Label5", kAdvertisingLine, D::Label5)->hide();
  PlaceLabel(TB, "Label6", kWriteToLine, D::Label6)->hide();
  PlaceLabel(boxes, "Label7", kAdvertisingLine, D::Label7.MovedLeft(shift));
  PlaceLabel(boxes, "Label8", kWriteToLine, D::Label8.MovedLeft(shift));
}

void MDI::CreateTopPanel() {
  picTop = new QWidget;
  picTop->setObjectName("picTop");
  picTop->setFont(FormFont());
  picTop->setFixedHeight(TwipsToPixels(Design::picTop_height));
  cmdDonate = Place(new QPushButton("&Donate", picTop), "cmdDonate", Design::cmdDonate);
  connect(cmdDonate, &QPushButton::clicked, this, &MDI::cmdDonate_Click);
  Dock(this, picTop, Qt::TopDockWidgetArea);
}

void MDI::CreateKeywordPanel() {
  picLeft = new KeywordPanel(*this);
  picLeft->setObjectName("picLeft");
  picLeft->setFont(FormFont());
  picLeft->setFixedWidth(TwipsToPixels(Design::picLeft_width));
  picLeft->setMinimumHeight(1);  // its controls sit at fixed places: no height of its own to keep
  Dock(this, picLeft, Qt::LeftDockWidgetArea);
}

void MDI::CreateBottomPanel() {
  using D = Design;
  picBottom = new QWidget;
  picBottom->setObjectName("picBottom");
  picBottom->setFixedHeight(TwipsToPixels(D::picBottom_height));
  auto* fraFullBrand = Place(new QFrame(picBottom), "fraFullBrand", D::fraFullBrand);
  fraFullBrand->setFrameShape(QFrame::Box);
  lblCobrand = PlaceLabel(fraFullBrand, "lblCobrand",
                          "Co-brand this software for your site.  Increase loyalty and traffic to your "
                          "site. Put your site's name &  link here. See \"Help\" for details.    "
                          "Click Here for more info on co-branding.",
                          D::lblCobrand, kOpaqueBlue);
  lblFullBrand = PlaceLabel(fraFullBrand, "lblFullBrand",
                            "Home Business Opportunity. Start your own Internet business and make money "
                            "online. Get this software fully branded for your website. Click here for more "
                            "details.",
                            D::lblFullBrand, kOpaqueBlue);
  for (QLabel* label : {lblCobrand, lblFullBrand}) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  OnClick(lblCobrand, [this] { lblCobrand_Click(); });
  OnClick(lblFullBrand, [this] { lblFullBrand_Click(); });
  lblFullBrand->raise();  // in front of lblCobrand: the one seen and clicked
  // Wholly covered, it is never seen: hidden, so neither Tab nor a screen
  // reader finds it where nothing of it shows.
  lblCobrand->hide();
  cmdExit = Place(new QPushButton("E&xit", picBottom), "cmdExit", D::cmdExit);
  connect(cmdExit, &QPushButton::clicked, this, &MDI::cmdExit_Click);
  Dock(this, picBottom, Qt::BottomDockWidgetArea);
}

void MDI::PlaceAtDesignSize() {
  resize(TwipsToPixels(Design::width), TwipsToPixels(Design::height));
  CentreOnScreen();
}

void MDI::CentreOnScreen() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  move(screen->availableGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
}

void MDI::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!exposed_ && windowHandle()) windowHandle()->installEventFilter(this);
}

bool MDI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menuBar() && event->type() == QEvent::Shortcut &&
      static_cast<QShortcutEvent*>(event)->isAmbiguous())
    return true;
  if (!exposed_ && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    exposed_ = true;
    windowHandle()->removeEventFilter(this);
    QTimer::singleShot(0, this, &MDI::FirstExposed);
  }
  return QMainWindow::eventFilter(watched, event);
}

void MDI::FirstExposed() {
  // Until the window is on screen it has no frame, so the first layout (and
  // the centring) took the client size for the outer size. Now the frame is
  // known: centre the window and lay it out once more.
  RunStep([&] { CentreOnScreen(); });
  MDIForm_Resize();
  KeepPromotionClearOfExit();
  if (display_window_) display_window_->Form_Resize();
}

void MDI::MDIForm_Load() {
  RunStep([&] { CheckConnection(platform_); });
  // Starting the web engine for the display window that follows takes tens
  // of milliseconds, mostly spent waiting on the engine's own threads and
  // processes: the terms are read meanwhile.
  picLeft->LoadKeywords([] { RunStep([] { StartBrowserEngine(); }); });
}

void MDI::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  MDIForm_Resize();
  KeepPromotionClearOfExit();
}

void MDI::KeepPromotionClearOfExit() {
  // The Exit button keeps 300 twips from the window's right edge, so on a
  // narrow window it lies over the end of the promotional text, and the
  // panel cuts off the text's frame below: the text wraps clear of both.
  for (QLabel* label : {lblCobrand, lblFullBrand}) {
    const QRect place(label->mapTo(picBottom, QPoint(0, 0)), label->size());
    const QRect exit = cmdExit->geometry();
    const int under_exit = exit.intersects(place) ? place.right() - exit.left() + 1 + TwipsToPixels(60) : 0;
    const int below_panel = std::max(0, place.bottom() - picBottom->rect().bottom());
    label->setContentsMargins(0, 0, std::max(0, under_exit), below_panel);
    FitCaption(label);
  }
}

void MDI::MDIForm_Resize() {
  KeywordListView* lstKeys = picLeft->lstKeys;
  QPushButton* cmdDisplay = picLeft->cmdDisplay;
  // The panel's own height (8900 in the design) is not set: the panel is
  // docked along the window's left edge, so its height is the window's.
  // Set, it would cut the panel (and the list's end and the Display button
  // with it) off at 8900 on a taller window. The list's height below is what
  // follows the window.
  RunStep([&] { SetHeightTwips(lstKeys, OuterHeightTwips(this) - 5100); });
  RunStep([&] { SetTopTwips(cmdDisplay, TopTwips(lstKeys) + HeightTwips(lstKeys)); });
  RunStep([&] { SetHeightTwips(cmdDisplay, 500); });
  RunStep([&] { SetLeftTwips(picLeft->txtKey, LeftTwips(picLeft)); });
  RunStep([&] { SetLeftTwips(lstKeys, LeftTwips(picLeft)); });
  RunStep([&] { SetLeftTwips(picLeft->cmdSearch, LeftTwips(picLeft)); });
  RunStep([&] { SetLeftTwips(cmdDisplay, LeftTwips(picLeft)); });
  RunStep([&] { SetWidthTwips(picLeft->txtKey, WidthTwips(picLeft) - 75); });
  RunStep([&] { SetWidthTwips(lstKeys, WidthTwips(picLeft) - 50); });
  RunStep([&] { SetWidthTwips(picLeft->cmdSearch, WidthTwips(picLeft) - 50); });
  RunStep([&] { SetWidthTwips(cmdDisplay, WidthTwips(picLeft) - 50); });
  RunStep([&] { SetLeftTwips(cmdDonate, OuterWidthTwips(this) - WidthTwips(cmdDonate) - 300); });
  RunStep([&] { SetLeftTwips(cmdExit, OuterWidthTwips(this) - WidthTwips(cmdExit) - 300); });
}

void MDI::cmdExit_Click() {
  RunStep([&] { close(); });
}

void MDI::cmdDonate_Click() {
  RunStep([&] { OpenDonatePage(platform_); });
}

void MDI::lblFullBrand_Click() {
  RunStep([&] { OpenFullBrandPage(platform_); });
}

void MDI::lblCobrand_Click() {
  RunStep([&] { OpenCoBrandPage(platform_); });
}

void MDI::Label61_Click() {
  RunStep([&] { OpenHomePage(platform_); });
}

void MDI::Label4_Click() {
  RunStep([&] { OpenHomePage(platform_); });
}

void MDI::mnuUpdate_Click() { RunUpdateMenu(platform_, this, *picLeft); }

void MDI::mnuExit_Click() {
  RunStep([&] { close(); });
}

void MDI::mnuOnline_Click() {
  RunStep([&] { OpenOnlineHelp(platform_); });
}

void MDI::mnuVisit_Click() {
  RunStep([&] { OpenHomePage(platform_); });
}

void MDI::mnuUpdateSoftware_Click() {
  RunStep([&] { OpenDownloadPage(platform_); });
}

void MDI::mnuAbout_Click() {
  // Modal: the main window takes no input until the About window is closed.
  RunStep([&] { (new frmAbout(platform_, this))->exec(); });
}

void MDI::mnuDonate_Click() {
  RunStep([&] { OpenDonatePage(platform_); });
}

void MDI::mnuMakeMoney_Click() {
  RunStep([&] { OpenFullBrandPage(platform_); });
}

void MDI::closeEvent(QCloseEvent* event) {
  // Every way out (File > Exit, the Exit button, the close box) ends here; the
  // unload is never cancelled.
  RunStep([&] { mdiArea->closeAllSubWindows(); });
  MDIForm_Unload();
  event->accept();
}

void MDI::MDIForm_Unload() {
  // Shown before this window is gone, so the program always has a window; it
  // outlives this one and ends the process when it is closed.
  RunStep([&] { ShowExitScreen(platform_); });
}

void MDI::TB_ButtonClick(const QString& key) {
  RunStep([&] { ApplyBrowserButton(*DisplayWindow()->WB, key); });
}

frmMain* MDI::DisplayWindow() {
  if (!display_window_) {
    display_window_ = new frmMain(*this);
    mdiArea->addSubWindow(display_window_);
    display_window_->Form_Load();
    display_window_->show();  // a child window appears once loaded
  }
  return display_window_;
}

frmBrowser* MDI::BrowserWindow() {
  if (!browser_window_) {
    browser_window_ = new frmBrowser(*this);
    mdiArea->addSubWindow(browser_window_);
    browser_window_->Form_Load();
  }
  return browser_window_;
}

QString MDI::SearchText() const { return picLeft->txtKey->text(); }

FrameMetrics MDI::Metrics() const {
  return {
      .outer_width = OuterWidthTwips(this),
      .outer_height = OuterHeightTwips(this),
      .left_panel_width = WidthTwips(picLeft),
      .top_panel_height = HeightTwips(picTop),
      .bottom_panel_height = HeightTwips(picBottom),
      .toolbar_height = HeightTwips(TB),
  };
}

void MDI::NavigateDisplayWindow(const QString& address) {
  frmMain* window = DisplayWindow();  // first, so its load step runs before `address` is read
  window->Navigate(address);
}

void MDI::ShowDisplayWindow() { DisplayWindow()->Show(); }

void MDI::ShowBrowserWindow() { BrowserWindow()->Show(); }

void MDI::CloseBrowserWindow() {
  if (!browser_window_) return;
  // Gone at once, so the next BrowserWindow() opens a fresh one.
  mdiArea->removeSubWindow(browser_window_);
  delete browser_window_;
}

void MDI::HideBrowserWindow() {
  if (browser_window_) browser_window_->hide();
}
