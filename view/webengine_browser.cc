// WebBrowser on Qt WebEngine.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <optional>

#include "base/platform.h"
#include "view/page_keys.h"
#include "view/saved_pages.h"
#include "view/web_browser.h"
#include "web_address.h"

namespace {

// What a browser does with an address it is asked to open.
enum class Verdict { kOpen, kToDesktop, kRefuse };

// The browser's own pages: the blank page and the saved copies.
bool IsOwnPage(const QUrl& url) {
  return (url.scheme() == u"about" && url.path() == u"blank" && !url.hasQuery() && !url.hasFragment()) ||
         SavedPages::IsCopyAddress(url);
}

// The one rule for every address, wherever it comes from: web pages and the
// program's own pages open, an e-mail address that a page links to goes to
// the desktop, and nothing else opens. `from_page` says the page asked, not
// the program.
Verdict Judge(const QUrl& url, bool from_page) {
  const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
  if (scheme == u"http" || scheme == u"https")
    return url.isValid() && !url.host().isEmpty() ? Verdict::kOpen : Verdict::kRefuse;
  if (IsOwnPage(url)) return Verdict::kOpen;
  if (scheme == u"mailto" && from_page) return Verdict::kToDesktop;
  return Verdict::kRefuse;
}

// An address the program gives a browser, as it is opened: a web page's as
// the program reads every address (web_address.h: without a scheme, an http
// one), the browser's own pages as they are, and any other as no address,
// which is refused.
QUrl AsOpened(const QString& address) {
  if (const std::optional<std::string> page = verdalune::WebPageAddress(address.toStdString()))
    return QUrl(QString::fromStdString(*page));
  const QUrl url(address.trimmed());
  return IsOwnPage(url) ? url : QUrl();
}

// The engine's errors the browser tells apart (net/base/net_error_list.h).
constexpr int kAborted = -3;           // stopped, or handed to the desktop
constexpr int kUnsafeRedirect = -311;  // a server sent the page to a non-web address

// Why a page could not be loaded, in plain words, by the engine's error:
// its domain first, then its code.
QString FailureReason(const QWebEngineLoadingInfo& load) {
  const int code = load.errorCode();
  const auto reason = [](const QString& why) { return "This page could not be loaded: " + why + "."; };
  switch (load.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      return reason("its server failed (error " + QString::number(code) + ")");
    case QWebEngineLoadingInfo::CertificateErrorDomain:
      return reason("the certificate of its site does not hold");
    case QWebEngineLoadingInfo::DnsErrorDomain:
      return reason("the name of its site cannot be found");
    default:
      break;
  }
  switch (code) {
    case -105:  // ERR_NAME_NOT_RESOLVED
    case -137:  // ERR_NAME_RESOLUTION_FAILED
      return reason("the name of its site cannot be found");
    case -102:  // ERR_CONNECTION_REFUSED
      return reason("its server refuses to connect");
    case -7:    // ERR_TIMED_OUT
    case -100:  // ERR_CONNECTION_CLOSED
    case -101:  // ERR_CONNECTION_RESET
    case -118:  // ERR_CONNECTION_TIMED_OUT
    case -324:  // ERR_EMPTY_RESPONSE
      return reason("its server does not answer");
    case -106:  // ERR_INTERNET_DISCONNECTED: no route to any network
    case -109:  // ERR_ADDRESS_UNREACHABLE: no route to the server's
      return reason("there is no network");
    default:
      return "This page could not be loaded.";
  }
}

// Whether a server that sent the page at `asked` on to `shown` kept it on
// its own site: the same host, with or without a leading "www.", whatever
// the scheme or port. A captive portal's sign-in page is on another site, so
// it is never taken for the page.
bool SameSite(const QUrl& asked, const QUrl& shown) {
  const auto site = [](const QUrl& url) {
    const QString host = url.host().toLower();
    return host.startsWith(u"www.") ? host.mid(4) : host;
  };
  return !site(asked).isEmpty() && site(asked) == site(shown);
}

// An address as it goes into the one-line notice: plain text on one line, and
// not so long that the line hides the page.
QString OneLine(const QString& address) {
  constexpr qsizetype kShownLength = 120;
  QString line = address.left(kShownLength + 1);
  for (QChar& c : line) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph)
      c = u' ';
  }
  if (line.size() > kShownLength) line = line.left(kShownLength) + u'…';
  return line;
}

// The web engine (Qt WebEngine 6.4) makes the user's download folder
// (~/Downloads), where it is missing, for every page it saves, whatever file
// the save is for; the folder is the user's business, not the program's. So
// while a save that found it missing is under way, the empty folder the
// engine made is taken away again once the engine has asked where to save
// (which it does after making it). A folder that holds anything stays.
class DownloadFolderWatch {
 public:
  static void SaveStarts() {
    if (!QFileInfo::exists(Folder())) made_by_saves_ = true;
    ++saves_;
  }
  static void SaveAsked() {
    if (saves_ > 0) --saves_;
    if (!made_by_saves_) return;
    QDir().rmdir(Folder());  // only ever an empty one
    if (saves_ == 0) made_by_saves_ = false;
  }

 private:
  static QString Folder() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

  static inline int saves_ = 0;  // saves started whose download has not been asked for yet
  static inline bool made_by_saves_ = false;
};

class WebEngineBrowser;

// The page of a WebEngineBrowser: every navigation the engine asks about
// passes its owner's rule, and pages get none of the devices and services
// they may ask for.
class GuardedPage : public QWebEnginePage {
 public:
  GuardedPage(WebEngineBrowser& browser, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  WebEngineBrowser& browser_;
};

// What a page gets when it asks for a new window: a page that opens nothing
// itself and hands the first address it is sent to over to the browser that
// asked, which judges it like any address of its own page.
class NewWindowCatcher : public QWebEnginePage {
 public:
  NewWindowCatcher(WebEngineBrowser& browser, QWebEngineProfile* profile, QObject* parent)
      : QWebEnginePage(profile, parent), browser_(browser) {
    // Nothing is meant to run in it: a javascript: address it is opened on
    // never asks before it runs.
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

 private:
  WebEngineBrowser& browser_;
  bool handed_over_ = false;
};

class WebEngineBrowser : public WebBrowser {
 public:
  WebEngineBrowser(QString home_page, QString search_page, Platform& platform, QWidget* parent)
      : WebBrowser(parent), home_page_(std::move(home_page)), search_page_(std::move(search_page)),
        platform_(platform), view_(new QWebEngineView(this)), page_(new GuardedPage(*this, view_)),
        notice_(new QWidget(this)), lblNotice_(new QLabel(notice_)),
        cmdTryAgain_(new QPushButton("Try again", notice_)), blank_(new QWidget(this)) {
    view_->setPage(page_);
    // A page that cannot be loaded leaves the page before it in place; the
    // notice line says what happened instead.
    page_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    notice_->setObjectName("notice");
    lblNotice_->setObjectName("lblNotice");
    lblNotice_->setTextFormat(Qt::PlainText);  // addresses are shown as they are, never as markup
    // One line as a rule; a window too narrow for it gets the rest below.
    lblNotice_->setWordWrap(true);
    cmdTryAgain_->setObjectName("cmdTryAgain");
    connect(cmdTryAgain_, &QPushButton::clicked, this, &WebEngineBrowser::TryAgain);
    auto* line = new QHBoxLayout(notice_);
    line->setContentsMargins(4, 2, 4, 2);
    line->addWidget(lblNotice_, 1);
    line->addWidget(cmdTryAgain_);
    notice_->hide();

    // Where the page would be while none can be shown.
    blank_->setObjectName("blank");
    blank_->setAutoFillBackground(true);
    QPalette white = blank_->palette();
    white.setColor(QPalette::Window, Qt::white);
    blank_->setPalette(white);
    blank_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(notice_);
    layout->addWidget(view_, 1);
    layout->addWidget(blank_, 1);
    // Find, zoom, back and forward by the keys readers know; the find line
    // sits in the notice line's place, under it when both show.
    AddPageKeys(view_, layout, 1);

    connect(page_, &QWebEnginePage::loadingChanged, this, &WebEngineBrowser::LoadingChanged);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status) {
              if (status != QWebEnginePage::NormalTerminationStatus) RendererGone();
            });
    slow_.setSingleShot(true);
    connect(&slow_, &QTimer::timeout, this, &WebEngineBrowser::Slow);
    connect(page_, &QWebEnginePage::loadProgress, this, &WebEngineBrowser::ShowOnceShown);
    connect(page_, &QWebEnginePage::titleChanged, this, &WebEngineBrowser::ShowOnceShown);
    connect(page_, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
              page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page_->profile(), &QWebEngineProfile::downloadRequested, this, &WebEngineBrowser::DownloadRequested);
  }
  // The view and its page are children, deleted after this object's own
  // members: whatever the page signals while it goes must not reach them.
  ~WebEngineBrowser() override {
    page_->disconnect(this);
    page_->profile()->disconnect(this);
  }

  void Navigate(const QString& address) override {
    if (address.isEmpty()) return;
    // Checked before the engine sees it: the engine runs a javascript:
    // address in the open page, and opens view-source: ones, without asking.
    const QUrl url = AsOpened(address);
    if (Judge(url, false) != Verdict::kOpen) return Refuse(address);
    Load(url, IsKept(url));
  }
  void GoBack() override { view_->back(); }
  void GoForward() override { view_->forward(); }
  void GoHome() override { Navigate(home_page_); }
  void GoSearch() override { Navigate(search_page_); }
  void Refresh() override {
    if (stands_for_.isValid()) return TryAgain();
    view_->reload();
  }
  void Stop() override {
    const bool unseen = loading_ && !HasShown();
    view_->stop();
    Ended();
    if (unseen) StandIn(asked_, "Loading this page was stopped.");
  }

  void SetBodyInnerHtml(const QString& html) override {
    RunScript("if (document.body) document.body.innerHTML = " + JavaScriptStringLiteral(html) + ";");
  }
  void SetElementValue(const QString& name, const QString& value) override {
    RunScript(ElementByName(name) + "if (e) e.value = " + JavaScriptStringLiteral(value) + ";");
  }
  void ClickElement(const QString& name) override { RunScript(ElementByName(name) + "if (e) e.click();"); }

  QString LocationName() const override { return !blank_->isHidden() ? LocationURL() : view_->title(); }
  QString LocationURL() const override { return (stands_for_.isValid() ? stands_for_ : view_->url()).toString(); }

  void KeepSavedCopies(std::function<bool(const QUrl&)> is_term_page) override {
    saved_pages_ = std::make_unique<SavedPages>(platform_);
    is_term_page_ = std::move(is_term_page);
  }

  bool ShowSavedCopy(const QString& address) override {
    const QUrl url = AsOpened(address);
    if (Judge(url, false) != Verdict::kOpen || !IsKept(url)) return false;
    const std::optional<SavedCopy> copy = saved_pages_->Find(url);
    if (!copy) return false;
    Ended();  // whatever load was under way is left for the copy
    asked_ = url;
    keep_ = true;
    ShowCopy(url, *copy, {});
    return true;
  }

  // An address a page asked for, through a navigation or a new window.
  bool Admit(const QUrl& url, bool from_page) {
    switch (Judge(url, from_page)) {
      case Verdict::kOpen:
        return true;
      case Verdict::kToDesktop:
        handed_to_desktop_ = url;
        // Once the engine has let go of the request.
        QTimer::singleShot(0, this, [this, address = url.toString()] { platform_.OpenInDefaultBrowser(address); });
        return false;
      case Verdict::kRefuse:
        Refuse(url.toString());
        return false;
    }
    return false;
  }
  // The page goes to `url`: a navigation of its own, or where a server's
  // redirect sends the last one.
  void Accepted(const QUrl& url, QWebEnginePage::NavigationType type) {
    if (SavedPages::IsCopyAddress(url)) return;  // a copy standing in, not a navigation
    if (type == QWebEnginePage::NavigationTypeRedirect) {
      redirected_to_ = url;
      return;
    }
    // Another page: nothing of the one left goes on.
    DiscardNewWindows();
    Leave(url);
    // A page seen before (back, forward, reload) is kept as it was.
    const bool again = type == QWebEnginePage::NavigationTypeBackForward ||
                       type == QWebEnginePage::NavigationTypeReload;
    keep_ = IsKept(url) && (url == to_keep_ || (again && saved_pages_->Find(url)));
    to_keep_.clear();
    asked_ = url;
    redirected_to_.clear();
    loading_ = true;
    slow_.start(SlowPageWait());
  }
  void OpenNewWindowAddress(const QUrl& url) {
    if (Admit(url, true)) Load(url, false);
  }
  QWebEnginePage* NewWindowCatcherPage() {
    auto* catcher = new NewWindowCatcher(*this, page_->profile(), page_);
    new_windows_ << catcher;
    return catcher;
  }

 private:
  void LoadingChanged(const QWebEngineLoadingInfo& load) {
    const QUrl url = load.url();
    switch (load.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        if (url == copy_file_) return;
        // The engine turns some addresses into a blocked blank page without
        // asking (a page's link to an about: page): that is refused here and
        // undone once it has loaded.
        if (Judge(url, true) == Verdict::kRefuse) Refuse(url.toString());
        return;
      case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (IsUnderWay(url)) Ended();
        if (url == copy_file_) {
          SavedPages::NoteRead(copy_file_.toLocalFile());
        } else if (Judge(url, true) == Verdict::kRefuse) {
          if (page_->history()->canGoBack()) {
            returning_ = true;
            view_->back();
          }
          return;
        } else if (returning_) {
          returning_ = false;  // back on the page that was open: the notice stays
        } else {
          ClearNotice();
          SaveCopy(url);
        }
        break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        if (IsUnderWay(url)) Ended();
        Failed(load);
        break;
      case QWebEngineLoadingInfo::LoadStoppedStatus: {
        const bool unseen = IsUnderWay(url) && !HasShown();
        if (IsUnderWay(url)) Ended();
        // A server's redirect to an address the engine would hand to the
        // desktop (mailto:, an unknown scheme) ends here without asking.
        if (url != handed_to_desktop_ && Judge(url, false) != Verdict::kOpen) Refuse(url.toString());
        handed_to_desktop_.clear();
        // Ended without showing anything (a download, which is refused)
        // where a copy or a line had stood in before: a line, not a blank.
        if (unseen && !blank_->isHidden() && notice_->isHidden()) StandIn(asked_, "This page could not be loaded.");
        break;
      }
    }
    emit DownloadComplete();
    emit DocumentComplete(LocationURL());
  }

  void Failed(const QWebEngineLoadingInfo& load) {
    const bool status = load.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    // A server's own page for a 4xx status is shown as it came (also where a
    // copy or a line stood in for the page before).
    if (status && load.errorCode() < 500) {
      if (!stands_for_.isValid()) {
        blank_->hide();
        view_->show();
      }
      return;
    }
    if (!status && load.errorCode() == kAborted) return;
    if (!status && load.errorCode() == kUnsafeRedirect) {
      return ShowNotice("This page sends you on to an address that is not a web page address, so it was not opened: " +
                            OneLine(load.url().toString()),
                        false);
    }
    // Any other failure (no network, no internet, a name that does not
    // resolve, a server that refuses, does not answer or fails with a 5xx, a
    // certificate that does not hold): the saved copy if there is one.
    if (load.url() == copy_file_) return StandIn(stands_for_, "This page could not be loaded.", false);
    StandIn(asked_.isValid() ? asked_ : load.url(), FailureReason(load));
  }

  // Whether a load of `url` is the navigation under way, not one it replaced.
  bool IsUnderWay(const QUrl& url) const { return loading_ && (url == asked_ || url == redirected_to_); }
  // The navigation under way has ended, one way or another.
  void Ended() {
    loading_ = false;
    slow_.stop();
  }

  // Whether the page asked for has begun to show: the engine has put it in
  // its history (a server that never answers leaves the page before it).
  bool HasShown() const {
    const QUrl shown = page_->history()->currentItem().url();
    return shown.isValid() && (shown == asked_ || shown == redirected_to_);
  }

  // Nothing has shown in the time a page is given: its copy, or a line while
  // the load goes on.
  void Slow() {
    if (HasShown()) {
      blank_->hide();
      view_->show();
      return;
    }
    StandIn(asked_, "This page is slow to answer.");
  }

  // A slow page that begins to show after all takes the place of the line
  // that stood in for it.
  void ShowOnceShown() {
    if (loading_ && stands_for_ == asked_ && asked_.isValid() && !copy_file_.isValid() && HasShown()) ClearNotice();
  }

  void RendererGone() {
    Ended();
    // A copy whose renderer died is not tried again by itself.
    const bool copy_shown = copy_file_.isValid();
    const QUrl address = stands_for_.isValid() ? stands_for_ : asked_.isValid() ? asked_ : view_->url();
    StandIn(address, "The page stopped working.", !copy_shown);
  }

  // In place of the page at `address`, which could not be shown for
  // `reason`: its saved copy when it is kept and has one (unless `copy` is
  // false), or only the line; either way with Try again.
  void StandIn(const QUrl& address, const QString& reason, bool copy = true) {
    slow_.stop();
    if (copy && keep_ && saved_pages_) {
      if (const std::optional<SavedCopy> saved = saved_pages_->Find(address)) return ShowCopy(address, *saved, reason);
    }
    stands_for_ = address;
    copy_file_.clear();
    blank_->show();
    view_->hide();
    ShowNotice(keep_ ? reason + " There is no saved copy of it yet." : reason, true);
  }

  void Refuse(const QString& address) {
    // Over a saved copy, or the line for a page that could not be loaded,
    // trying that page again is still offered.
    ShowNotice("This address was not opened, as it is not a web page address: " + OneLine(address),
               stands_for_.isValid());
  }

  void ShowCopy(const QUrl& address, const SavedCopy& copy, const QString& reason) {
    stands_for_ = address;
    copy_file_ = QUrl::fromLocalFile(copy.path);
    blank_->hide();
    view_->show();
    const QString day = QLocale(QLocale::English).toString(copy.saved_on, "d MMMM yyyy");
    const QString saved = "This is a saved copy of the page, from " + day + ".";
    ShowNotice(reason.isEmpty() ? saved : reason + ' ' + saved, true);
    view_->setUrl(copy_file_);
  }

  void ShowNotice(const QString& text, bool can_try_again) {
    lblNotice_->setText(text);
    cmdTryAgain_->setVisible(can_try_again);
    notice_->show();
  }

  void ClearNotice() {
    notice_->hide();
    blank_->hide();
    view_->show();
    stands_for_.clear();
    copy_file_.clear();
  }

  void TryAgain() {
    if (stands_for_.isValid()) Load(stands_for_, keep_);
  }

  // Loads `url`, keeping its copy once loaded if `keep`.
  void Load(const QUrl& url, bool keep) {
    to_keep_ = keep ? url : QUrl();
    Leave(url);
    view_->setUrl(url);
  }

  // On the way to `url`: a saved copy or a line that stands in for another
  // address goes at once; nothing shows until the page does.
  void Leave(const QUrl& url) {
    if (!stands_for_.isValid() || url == stands_for_) return;
    notice_->hide();
    stands_for_.clear();
    copy_file_.clear();
    view_->hide();
    blank_->show();
  }

  void DiscardNewWindows() {
    for (const QPointer<QWebEnginePage>& page : std::as_const(new_windows_)) {
      if (page) page->deleteLater();
    }
    new_windows_.clear();
  }

  bool IsKept(const QUrl& address) const {
    return saved_pages_ && address.isValid() && (address.scheme() == u"http" || address.scheme() == u"https") &&
           is_term_page_(address);
  }

  // The engine saves the page at `url` in the background; the copy is put in
  // place once the file is whole. A page a server redirected to on the same
  // site is kept under the address it was asked for as well, which is the one
  // that will fail; one on another site (a portal's) is not kept at all.
  void SaveCopy(const QUrl& url) {
    if (!keep_ || !asked_.isValid()) return;
    QList<QUrl> addresses;
    if (url == asked_) {
      addresses << url;
    } else if (url == redirected_to_ && SameSite(asked_, url) && IsKept(url)) {
      addresses << url << asked_;
    }
    if (addresses.isEmpty()) return;
    const QString temporary = saved_pages_->TemporaryPath(addresses.first());
    if (temporary.isEmpty()) return;
    pending_saves_.insert(temporary, addresses);
    DownloadFolderWatch::SaveStarts();
    page_->save(temporary, QWebEngineDownloadRequest::MimeHtmlSaveFormat);
  }

  void DownloadRequested(QWebEngineDownloadRequest* download) {
    // The profile is shared: only this page's own saves are looked at. Any
    // other download is left unaccepted, which refuses it.
    if (download->page() != page_ || !download->isSavePageDownload()) return;
    const QString path = QDir(download->downloadDirectory()).filePath(download->downloadFileName());
    const auto pending = pending_saves_.constFind(path);
    if (pending == pending_saves_.constEnd()) return;
    const QList<QUrl> addresses = pending.value();
    pending_saves_.erase(pending);
    DownloadFolderWatch::SaveAsked();
    const auto finished = [this, download, path, addresses] {
      if (!download->isFinished()) return;
      if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
        saved_pages_->Commit(path, addresses);
      } else {
        QFile::remove(path);
      }
    };
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, finished);
    finished();
  }

  void RunScript(const QString& script) {
    // Each operation in its own scope, so their variables never meet.
    page_->runJavaScript("(function () {" + script + "})();");
  }

  static QString ElementByName(const QString& name) {
    return "var n = " + JavaScriptStringLiteral(name) +
           ".toLowerCase(); var e = Array.prototype.find.call(document.querySelectorAll('[name]'), "
           "function (x) { return x.getAttribute('name').toLowerCase() === n; });";
  }

  QString home_page_;
  QString search_page_;
  Platform& platform_;
  QWebEngineView* view_;
  GuardedPage* page_;
  QWidget* notice_;
  QLabel* lblNotice_;
  QPushButton* cmdTryAgain_;
  QWidget* blank_;

  std::unique_ptr<SavedPages> saved_pages_;
  std::function<bool(const QUrl&)> is_term_page_;
  QHash<QString, QList<QUrl>> pending_saves_;  // temporary file -> the addresses it is the copy of
  QUrl asked_;          // the address the last navigation started at, redirects aside
  QUrl redirected_to_;  // where a server sent it on to, if it did
  bool keep_ = false;   // whether that page is kept: a page Navigate was sent to, or one kept before
  QUrl to_keep_;        // the address a load of ours asks for, when its page is to be kept
  bool loading_ = false;  // that navigation has not ended yet
  QTimer slow_;           // runs while it has not: when it ends, the page is slow to answer
  QList<QPointer<QWebEnginePage>> new_windows_;  // the pages catching its new windows
  QUrl stands_for_;   // the page a saved copy or the notice is shown for
  QUrl copy_file_;    // the saved copy being shown
  QUrl handed_to_desktop_;  // the e-mail address a page's link gave the desktop
  bool returning_ = false;  // going back from a page the engine blocked
};

GuardedPage::GuardedPage(WebEngineBrowser& browser, QObject* parent) : QWebEnginePage(parent), browser_(browser) {}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  // What a page's frames show is part of that page, like its scripts.
  if (!is_main_frame) return true;
  if (!browser_.Admit(url, type != NavigationTypeTyped)) return false;
  browser_.Accepted(url, type);
  return true;
}

QWebEnginePage* GuardedPage::createWindow(WebWindowType) { return browser_.NewWindowCatcherPage(); }

bool NewWindowCatcher::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (is_main_frame && !handed_over_) {
    handed_over_ = true;
    // After the engine is done with this request and this page.
    QTimer::singleShot(0, &browser_, [browser = &browser_, url] { browser->OpenNewWindowAddress(url); });
    deleteLater();
  }
  return false;
}

}  // namespace

void StartBrowserEngine() { (void)QWebEngineProfile::defaultProfile(); }

WebBrowser* CreateWebBrowser(const QString& home_page, const QString& search_page, Platform& platform,
                             QWidget* parent) {
  return new WebEngineBrowser(home_page, search_page, platform, parent);
}

std::chrono::milliseconds& SlowPageWait() {
  static std::chrono::milliseconds wait{8000};
  return wait;
}
