#include "view/frm_browser.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QToolBar>

#include "app/mdi.h"
#include "app/program.h"
#include "app/design.h"
#include "lookup/keyword_panel.h"
#include "lookup/modDict.h"
#include "steps.h"
#include "view/browser_toolbar.h"
#include "view/search_form.h"
#include "view/web_browser.h"

frmBrowser::frmBrowser(MDI& mdi) : Text1(SearchFormTemplate(SearchFormCopy::kBrowserWindow)), mdi_(mdi) {
  setObjectName("frmBrowser");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Verdalune v1.65");
  setFont(FormFont());
  auto* client = new QWidget;

  tbToolBar = new QToolBar(client);
  tbToolBar->setObjectName("tbToolBar");
  tbToolBar->setGeometry(TwipsToPixels(0, 0, 11130, 540));
  AddBrowserButtons(tbToolBar, *CreateBrowserImages(this, "imlIcons"),
                    [this](const QString& key) { tbToolBar_ButtonClick(key); });
  auto* Picture1 = new QWidget(tbToolBar);
  Picture1->setObjectName("Picture1");
  Picture1->setGeometry(TwipsToPixels(2880, 60, 5115, 375));
  Picture1->setStyleSheet("color: blue; background-color: white;");
  auto* Label61 = new QLabel(
      "The Most Popular Online Mystic Forum. Best Resource For Everything Mystic. Visit Hollowmere Now", Picture1);
  Label61->setObjectName("Label61");
  Label61->setGeometry(TwipsToPixels(0, -30, 5115, 465));
  Label61->setCursor(Qt::PointingHandCursor);

  picAddress = new QWidget(client);
  picAddress->setObjectName("picAddress");
  picAddress->setGeometry(TwipsToPixels(0, 540, 11130, 405));
  lblAddress = new QLabel("&Address:", picAddress);
  lblAddress->setObjectName("lblAddress");
  lblAddress->setGeometry(TwipsToPixels(90, 90, 615, 195));
  cboAddress = new QComboBox(picAddress);
  cboAddress->setObjectName("cboAddress");
  cboAddress->setEditable(true);
  cboAddress->setInsertPolicy(QComboBox::NoInsert);  // the list holds only addresses that were shown
  SetWidthTwips(cboAddress, 3795);
  lblAddress->setBuddy(cboAddress);
  cboAddress->completer()->setCaseSensitivity(Qt::CaseSensitive);  // addresses differ by letter case
  // A picked entry, or Enter on a listed address, activates the box; Enter on
  // any other address comes only as the line's return.
  connect(cboAddress, &QComboBox::activated, this, &frmBrowser::cboAddress_Click);
  connect(cboAddress->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (cboAddress->findText(cboAddress->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
      cboAddress_Click();
  });

  // Below the toolbar and the address bar, so neither covers the page.
  brwWebBrowser = CreateWebBrowser(ProgramSettings().home_page, "http://" + ProgramSettings().google_host, client);
  brwWebBrowser->setObjectName("brwWebBrowser");
  brwWebBrowser->move(0, TwipsToPixels(540 + 405));
  connect(brwWebBrowser, &WebBrowser::DocumentComplete, this, &frmBrowser::brwWebBrowser_DocumentComplete);
  connect(brwWebBrowser, &WebBrowser::DownloadComplete, this, &frmBrowser::brwWebBrowser_DownloadComplete);

  lblCaption = new QLabel("You must be connected to the internet in order to use this software.", client);
  lblCaption->setObjectName("lblCaption");
  lblCaption->setGeometry(TwipsToPixels(240, 240, 5805, 195));
  setWidget(client);
  // The toolbar and the address bar run across the whole window.
  client->installEventFilter(this);
}

bool frmBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::Resize) {
    const int width = widget()->width();
    tbToolBar->resize(width, tbToolBar->height());
    picAddress->resize(width, picAddress->height());
  }
  return QMdiSubWindow::eventFilter(watched, event);
}

void frmBrowser::Form_Load() {
  RunStep([&] { show(); });
  RunStep([&] { tbToolBar->update(); });
  RunStep([&] { Form_Resize(); });
  if (ConnectionState == 1) {
    RunStep([&] { brwWebBrowser->show(); });
    RunStep([&] { lblCaption->hide(); });
    RunStep([&] { search_form_injected_ = false; });
    RunStep([&] { cboAddress->move(lblAddress->width(), lblAddress->y()); });
    RunStep([&] {
      QueryString.clear();
      const QString text = mdi_.picLeft->txtKey->text();
      if (!TrimSpaces(text).isEmpty()) QueryString += text;
    });
    RunStep([&] { brwWebBrowser->Navigate("about:blank"); });
  } else {
    RunStep([&] { brwWebBrowser->hide(); });
    RunStep([&] { lblCaption->show(); });
  }
}

void frmBrowser::Show() {
  show();
  raise();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
}

void frmBrowser::brwWebBrowser_DocumentComplete(const QString& url) {
  // The browser reports only its own top-level documents, so every event here
  // is for brwWebBrowser itself.
  if (!search_form_injected_) {
    search_form_injected_ = true;
    if (url == u"about:blank") {
      RunStep([&] { brwWebBrowser->SetBodyInnerHtml(Text1); });
      RunStep([&] { brwWebBrowser->SetElementValue("q", QueryString); });
      RunStep([&] { brwWebBrowser->ClickElement("sa"); });
    }
  }
  if (url.contains(u"about:blank")) return;
  RunStep([&] { setWindowTitle(brwWebBrowser->LocationName()); });
  RunStep([&] {
    const QString address = brwWebBrowser->LocationURL();
    const int found = cboAddress->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) cboAddress->removeItem(found);
    cboAddress->insertItem(0, address);
    cboAddress->setCurrentIndex(0);
  });
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
  RunStep([&] { setWindowTitle(brwWebBrowser->LocationName()); });
}

void frmBrowser::cboAddress_Click() {
  RunStep([&] { brwWebBrowser->Navigate(cboAddress->currentText()); });
}

void frmBrowser::tbToolBar_ButtonClick(const QString& key) {
  RunStep([&] { ApplyBrowserButton(*brwWebBrowser, key); });
}

void frmBrowser::resizeEvent(QResizeEvent* event) {
  QMdiSubWindow::resizeEvent(event);
  // The load step sizes the window itself. A resize from inside the first
  // show would be lost on the window's client area, which Qt lays out before
  // the window counts as visible.
  if (isVisible()) Form_Resize();
}

void frmBrowser::Form_Resize() {
  RunStep([&] { SetLeftTwips(this, -75); });
  RunStep([&] { SetTopTwips(this, -75); });
  RunStep([&] { SetWidthTwips(this, OuterWidthTwips(&mdi_) - WidthTwips(mdi_.picLeft)); });
  RunStep([&] { SetHeightTwips(this, OuterHeightTwips(&mdi_) + 100); });
  RunStep([&] { SetWidthTwips(brwWebBrowser, PixelsToTwips(contentsRect().width()) - 100); });
  RunStep([&] {
    SetHeightTwips(brwWebBrowser, OuterHeightTwips(&mdi_) - HeightTwips(mdi_.picTop) -
                                      HeightTwips(mdi_.picBottom) - HeightTwips(mdi_.TB) - 650);
  });
}
