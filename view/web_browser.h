// The embedded web browser both viewing windows hold: the operations the
// program relies on and the two events it handles. CreateWebBrowser makes the
// real one; nothing else in the program sees the engine behind it.
//
// Calls return at once; pages load in the background and the events arrive
// later on the user-interface thread. Document operations act on the document
// current when the page runs them, in the order they were called; with no
// document they do nothing.
//
// It opens web pages (http, https; an address without a scheme is an http
// one, as web_address.h reads every address) and the program's own pages
// (the blank page, saved copies) only. Any other address, however it comes (passed to
// Navigate, a page's link, a redirect, a new window), is not opened: the page
// that was open stays and a line above it says the address is not a web page
// address. An e-mail link a page holds goes to the desktop. When a page cannot
// be loaded (it fails, has shown nothing after SlowPageWait, is stopped before
// it shows, or its renderer process dies), a line says why with a button to
// try again, in place of the engine's error page, beside the page's saved copy
// where there is one. Pages a page opens as new windows are discarded once
// they have handed their address over, and all of them when the page is left.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>

class Platform;

class WebBrowser : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // Starts loading `address`; an empty address is ignored.
  virtual void Navigate(const QString& address) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void GoHome() = 0;
  virtual void GoSearch() = 0;
  virtual void Refresh() = 0;
  virtual void Stop() = 0;

  // Replaces the content of the current document's body.
  virtual void SetBodyInnerHtml(const QString& html) = 0;
  // The first element whose name attribute equals `name` ignoring case.
  virtual void SetElementValue(const QString& name, const QString& value) = 0;
  virtual void ClickElement(const QString& name) = 0;

  // Title and address of the current page. While a saved copy or the line
  // saying the page could not be loaded stands in for a page, the address is
  // that page's.
  virtual QString LocationName() const = 0;
  virtual QString LocationURL() const = 0;

  // From now on keeps a copy of the pages Navigate is sent to that
  // `is_term_page` accepts, once loaded, and shows that copy when the page
  // later cannot be loaded. A page a server redirects to is kept (under both
  // addresses) only when it is on the same site as the address asked for:
  // the same host, "www." aside. Pages reached from a page's links are not
  // kept.
  virtual void KeepSavedCopies(std::function<bool(const QUrl&)> is_term_page) = 0;
  // Shows the saved copy of the page at `address` without trying the page
  // itself; false, and nothing changed, when there is none.
  virtual bool ShowSavedCopy(const QString& address) = 0;

 signals:
  // A top-level document finished loading (or failed to); `url` is its address.
  void DocumentComplete(const QString& url);
  // A navigation's download ended.
  void DownloadComplete();
};

// `home_page` and `search_page` are the pages GoHome and GoSearch load;
// `platform` takes the e-mail links and holds the saved copies' bound.
WebBrowser* CreateWebBrowser(const QString& home_page, const QString& search_page, Platform& platform,
                             QWidget* parent);

// Starts the engine behind the browsers, if it has not started, so the first
// browser made comes up at once. Shows and loads nothing; without it the first
// browser starts the engine itself.
void StartBrowserEngine();

// How long a page may show nothing before its saved copy, or the line saying
// it is slow to answer, stands in for it: 8 seconds unless a test sets it.
std::chrono::milliseconds& SlowPageWait();

// `text` as a JavaScript string literal, quotes included, in plain ASCII: every
// character that could end the literal or the script around it (quotes,
// backslash, line breaks, U+2028/U+2029, "<") and everything outside ASCII is
// written as an escape.
QString JavaScriptStringLiteral(const QString& text);
