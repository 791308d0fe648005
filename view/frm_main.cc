#include "view/frm_main.h"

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
#include "view/search_form.h"
#include "view/web_browser.h"

frmMain::frmMain(MDI& mdi) : Text1(SearchFormTemplate(SearchFormCopy::kDisplayWindow)), mdi_(mdi) {
  setObjectName("frmMain");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Verdalune v1.65");
  setFont(FormFont());

  auto* client = new QWidget;
  WB = CreateWebBrowser(ProgramSettings().home_page, "http://" + ProgramSettings().google_host, client);
  WB->setObjectName("WB");
  WB->move(0, 0);
  lblCaption = new QLabel("You must be connected to the internet in order to use this software.", client);
  lblCaption->setObjectName("lblCaption");
  lblCaption->setGeometry(TwipsToPixels(240, 0, 5805, 195));
  setWidget(client);
}

void frmMain::Form_Load() {
  RunStep([&] { Form_Resize(); });
  if (ConnectionState == 1) {
    RunStep([&] { WB->show(); });
    RunStep([&] { lblCaption->hide(); });
    if (PageToShow.isEmpty()) {
      RunStep([&] { PageToShow = ProgramSettings().home_page; });
      RunStep([&] { WB->Navigate(PageToShow); });
    } else if (PageToShow == "http://" + ProgramSettings().google_host) {
      ShowSearchForm();
    } else {
      RunStep([&] { WB->Navigate(PageToShow); });
    }
    RunStep([&] { PageToShow.clear(); });
  } else {
    RunStep([&] { WB->hide(); });
    RunStep([&] { lblCaption->show(); });
  }
}

void frmMain::ShowSearchForm() {
  const auto search_text = [&] { return TrimSpaces(mdi_.picLeft->txtKey->text()); };
  RunStep([&] { WB->SetBodyInnerHtml(Text1); });
  RunStep([&] { WB->SetElementValue("q", search_text()); });
  RunStep([&] { WB->ClickElement("sa"); });
  RunStep([&] { WB->Navigate(search_text()); });
}

void frmMain::resizeEvent(QResizeEvent* event) {
  QMdiSubWindow::resizeEvent(event);
  // The load step sizes the window itself. A resize from inside the first
  // show would be lost on the window's client area, which Qt lays out before
  // the window counts as visible.
  if (isVisible()) Form_Resize();
}

void frmMain::Form_Resize() {
  RunStep([&] { SetWidthTwips(this, OuterWidthTwips(&mdi_) - WidthTwips(mdi_.picLeft) - 250); });
  RunStep([&] { SetHeightTwips(this, OuterHeightTwips(&mdi_)); });
  RunStep([&] { SetWidthTwips(WB, PixelsToTwips(contentsRect().width())); });
  RunStep([&] {
    SetHeightTwips(WB, OuterHeightTwips(&mdi_) - HeightTwips(mdi_.picTop) - HeightTwips(mdi_.picBottom) -
                           HeightTwips(mdi_.TB) - 750);
  });
}

void frmMain::Navigate(const QString& address) { WB->Navigate(address); }

void frmMain::Show() {
  show();
  raise();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
}
