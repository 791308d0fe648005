// The embedded web browser both viewing windows hold: the operations the
// program relies on and the two events it handles. CreateWebBrowser makes the
// real one; nothing else in the program sees the engine behind it.
//
// Calls return at once; pages load in the background and the events arrive
// later on the user-interface thread. Document operations act on the document
// current when the page runs them, in the order they were called; with no
// document they do nothing.
#pragma once

#include <QString>
#include <QWidget>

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

  // Title and address of the current page.
  virtual QString LocationName() const = 0;
  virtual QString LocationURL() const = 0;

 signals:
  // A top-level document finished loading (or failed to); `url` is its address.
  void DocumentComplete(const QString& url);
  // A navigation's download ended.
  void DownloadComplete();
};

// `home_page` and `search_page` are the pages GoHome and GoSearch load.
WebBrowser* CreateWebBrowser(const QString& home_page, const QString& search_page, QWidget* parent);

// `text` as a JavaScript string literal, quotes included, in plain ASCII: every
// character that could end the literal or the script around it (quotes,
// backslash, line breaks, U+2028/U+2029, "<") and everything outside ASCII is
// written as an escape.
QString JavaScriptStringLiteral(const QString& text);
