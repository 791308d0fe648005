// WebBrowser on Qt WebEngine.
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "view/web_browser.h"

namespace {

class WebEngineBrowser : public WebBrowser {
 public:
  WebEngineBrowser(QString home_page, QString search_page, QWidget* parent)
      : WebBrowser(parent), home_page_(std::move(home_page)), search_page_(std::move(search_page)),
        view_(new QWebEngineView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // loadFinished reports top-level documents only, which are the ones the
    // windows care about.
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool) {
      emit DownloadComplete();
      emit DocumentComplete(view_->url().toString());
    });
  }

  void Navigate(const QString& address) override {
    if (address.isEmpty()) return;
    view_->setUrl(QUrl::fromUserInput(address));
  }
  void GoBack() override { view_->back(); }
  void GoForward() override { view_->forward(); }
  void GoHome() override { Navigate(home_page_); }
  void GoSearch() override { Navigate(search_page_); }
  void Refresh() override { view_->reload(); }
  void Stop() override { view_->stop(); }

  void SetBodyInnerHtml(const QString& html) override {
    RunScript("if (document.body) document.body.innerHTML = " + JavaScriptStringLiteral(html) + ";");
  }
  void SetElementValue(const QString& name, const QString& value) override {
    RunScript(ElementByName(name) + "if (e) e.value = " + JavaScriptStringLiteral(value) + ";");
  }
  void ClickElement(const QString& name) override { RunScript(ElementByName(name) + "if (e) e.click();"); }

  QString LocationName() const override { return view_->title(); }
  QString LocationURL() const override { return view_->url().toString(); }

 private:
  void RunScript(const QString& script) {
    // Each operation in its own scope, so their variables never meet.
    view_->page()->runJavaScript("(function () {" + script + "})();");
  }

  static QString ElementByName(const QString& name) {
    return "var n = " + JavaScriptStringLiteral(name) +
           ".toLowerCase(); var e = Array.prototype.find.call(document.querySelectorAll('[name]'), "
           "function (x) { return x.getAttribute('name').toLowerCase() === n; });";
  }

  QString home_page_;
  QString search_page_;
  QWebEngineView* view_;
};

}  // namespace

WebBrowser* CreateWebBrowser(const QString& home_page, const QString& search_page, QWidget* parent) {
  return new WebEngineBrowser(home_page, search_page, parent);
}
