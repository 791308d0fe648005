#include "view/frm_main.h"

#include <QLabel>
#include <QUrl>

#include "base/main_frame.h"
#include "base/program.h"
#include "base/steps.h"
#include "base/text.h"
#include "view/search_form.h"
#include "view/web_browser.h"
#include "web_address.h"

namespace {

// The pages of the dictionary's terms: any but the maker's own sites' and the
// search site's.
bool IsTermPage(const QUrl& url) {
  for (const QString& site : {ProgramSettings().home_page, ProgramSettings().help_site, SearchSiteHome()}) {
    const QUrl other(site);
    if (url.host().compare(other.host(), Qt::CaseInsensitive) == 0 && url.port() == other.port()) return false;
  }
  return true;
}

}  // namespace

frmMain::frmMain(MainFrame& frame) : ChildWindow(frame), Text1(SearchFormTemplate(SearchFormCopy::kDisplayWindow)) {
  setObjectName("frmMain");
  auto* client = new QWidget;
  WB = CreateWebBrowser(ProgramSettings().home_page, SearchSiteHome(), frame.platform(), client);
  WB->KeepSavedCopies(IsTermPage);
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
  // Words sent here as an address (a search's typed text, a term without a
  // page) would only bring the engine's "server not found" page: they are
  // searched for.
  if (address.isEmpty()) return;
  const QString page = verdalune::NamesAnAddress(address.toStdString()) ? address : SearchAddress(address);
  // Started without a connection, the window shows its notice for every page
  // but one seen before, whose saved copy it shows.
  if (ConnectionState != 1) {
    const bool saved = WB->ShowSavedCopy(page);
    WB->setVisible(saved);
    lblCaption->setVisible(!saved);
    if (saved) return;
  }
  WB->Navigate(page);
}
