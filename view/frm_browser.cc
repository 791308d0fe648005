#include "view/frm_browser.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QToolBar>
#include <algorithm>

#include "base/click.h"
#include "base/main_frame.h"
#include "base/program.h"
#include "base/steps.h"
#include "base/text.h"
#include "view/browser_toolbar.h"
#include "view/search_form.h"
#include "view/web_browser.h"
#include "outreach/modHelp.h"

frmBrowser::frmBrowser(MainFrame& frame)
    : ChildWindow(frame), Text1(SearchFormTemplate(SearchFormCopy::kBrowserWindow)) {
  setObjectName("frmBrowser");
  auto* client = new QWidget;

  tbToolBar = Place(new QToolBar(client), "tbToolBar", Design::tbToolBar);
  AddBrowserButtons(tbToolBar, *CreateBrowserImages(this, "imlIcons"),
                    [this](const QString& key) { tbToolBar_ButtonClick(key); });
  // The banner follows the buttons, never over them.
  QWidget* boxes = AddBoxArea(tbToolBar);
  auto* Picture1 = Place(new QWidget(boxes), "Picture1", Design::Picture1.MovedLeft(Design::Picture1.left));
  Picture1->setStyleSheet("color: blue; background-color: white;");
  auto* Label61 = Place(
      new QLabel("The Most Popular Online Mystic Forum. Best Resource For Everything Mystic. Visit Hollowmere Now",
                 Picture1),
      "Label61", Design::Label61);
  OnClick(Label61, [this] { Label61_Click(); });
  // The banner's text wraps within the part of it inside its box.
  Label61->setWordWrap(true);
  Label61->setContentsMargins(0, std::max(0, -Label61->y()), 0,
                              std::max(0, Label61->y() + Label61->height() - Picture1->height()));

  picAddress = Place(new QWidget(client), "picAddress", Design::picAddress);
  lblAddress = Place(new QLabel("&Address:", picAddress), "lblAddress", Design::lblAddress);
  cboAddress = new QComboBox(picAddress);
  cboAddress->setObjectName("cboAddress");
  cboAddress->setEditable(true);
  cboAddress->setInsertPolicy(QComboBox::NoInsert);  // the list holds only addresses that were shown
  SetWidthTwips(cboAddress, Design::cboAddressWidth);
  // Where the load step puts it (online), so the label is not under it
  // offline either; its caption keeps to the part the box leaves free.
  cboAddress->move(lblAddress->width(), lblAddress->y());
  lblAddress->setContentsMargins(0, 0, std::max(0, lblAddress->geometry().right() + 1 - cboAddress->x()), 0);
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
  const int page_top = Design::picAddress.top + Design::picAddress.height;
  brwWebBrowser = CreateWebBrowser(ProgramSettings().home_page, SearchSiteHome(), frame.platform(), client);
  brwWebBrowser->setObjectName("brwWebBrowser");
  brwWebBrowser->move(0, TwipsToPixels(page_top));
  connect(brwWebBrowser, &WebBrowser::DocumentComplete, this, &frmBrowser::brwWebBrowser_DocumentComplete);
  connect(brwWebBrowser, &WebBrowser::DownloadComplete, this, &frmBrowser::brwWebBrowser_DownloadComplete);

  // The notice stands where the page would: its design place measured from
  // the top of the page, not of the window, where the toolbar is.
  const TwipsRect notice = Design::lblCaption;
  lblCaption = Place(new QLabel("You must be connected to the internet in order to use this software.", client),
                     "lblCaption", {notice.left, page_top + notice.top, notice.width, notice.height});
  setWidget(client);
  FitCaptions(this);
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
      const QString text = frame_.SearchText();
      if (!TrimSpaces(text).isEmpty()) QueryString += text;
    });
    RunStep([&] { brwWebBrowser->Navigate("about:blank"); });
  } else {
    RunStep([&] { brwWebBrowser->hide(); });
    RunStep([&] { lblCaption->show(); });
  }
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

void frmBrowser::Label61_Click() {
  RunStep([&] { OpenHomePage(frame_.platform()); });
}

void frmBrowser::Form_Resize() {
  const FrameMetrics m = frame_.Metrics();
  RunStep([&] { SetLeftTwips(this, -75); });
  RunStep([&] { SetTopTwips(this, -75); });
  RunStep([&] { SetWidthTwips(this, m.outer_width - m.left_panel_width); });
  RunStep([&] { SetHeightTwips(this, m.outer_height + 100); });
  RunStep([&] { SetWidthTwips(brwWebBrowser, PixelsToTwips(contentsRect().width()) - 100); });
  RunStep([&] {
    SetHeightTwips(brwWebBrowser,
                   m.outer_height - m.top_panel_height - m.bottom_panel_height - m.toolbar_height - 650);
  });
}
