#include "view/frm_main.h"

#include <QLabel>

#include "base/main_frame.h"
#include "base/program.h"
#include "base/steps.h"
#include "base/text.h"
#include "view/search_form.h"
#include "view/web_browser.h"

frmMain::frmMain(MainFrame& frame) : ChildWindow(frame), Text1(SearchFormTemplate(SearchFormCopy::kDisplayWindow)) {
  setObjectName("frmMain");
  auto* client = new QWidget;
  WB = CreateWebBrowser(ProgramSettings().home_page, SearchSiteHome(), client);
  WB->setObjectName("WB");
  WB->move(0, 0);
  lblCaption = Place(new QLabel("You must be connected to the internet in order to use this software.", client),
                     "lblCaption", Design::lblCaption);
  setWidget(client);
  FitCaptions(this);
}

void frmMain::Form_Load() {
  RunStep([&] { Form_Resize(); });
  if (ConnectionState == 1) {
    RunStep([&] { WB->show(); });
    RunStep([&] { lblCaption->hide(); });
    if (PageToShow.isEmpty()) {
      RunStep([&] { PageToShow = ProgramSettings().home_page; });
      RunStep([&] { Navigate(PageToShow); });
    } else if (PageToShow == SearchSiteHome()) {
      ShowSearchForm();
    } else {
      RunStep([&] { Navigate(PageToShow); });
    }
    RunStep([&] { PageToShow.clear(); });
  } else {
    RunStep([&] { WB->hide(); });
    RunStep([&] { lblCaption->show(); });
  }
}

void frmMain::ShowSearchForm() {
  const auto search_text = [&] { return TrimSpaces(frame_.SearchText()); };
  RunStep([&] { WB->SetBodyInnerHtml(Text1); });
  RunStep([&] { WB->SetElementValue("q", search_text()); });
  RunStep([&] { WB->ClickElement("sa"); });
  RunStep([&] { Navigate(search_text()); });
}

void frmMain::Form_Resize() {
  const FrameMetrics m = frame_.Metrics();
  RunStep([&] { SetWidthTwips(this, m.outer_width - m.left_panel_width - 250); });
  RunStep([&] { SetHeightTwips(this, m.outer_height); });
  RunStep([&] { SetWidthTwips(WB, PixelsToTwips(contentsRect().width())); });
  RunStep([&] {
    SetHeightTwips(WB, m.outer_height - m.top_panel_height - m.bottom_panel_height - m.toolbar_height - 750);
  });
}

void frmMain::Navigate(const QString& address) {
  // A term sent here as an address (a search's typed text, a term without a
  // page) would only bring the engine's "server not found" page.
  if (address.isEmpty()) return;
  WB->Navigate(IsWebAddress(address) ? address : SearchAddress(address));
}
