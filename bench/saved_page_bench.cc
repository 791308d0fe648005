// saved_page_bench: how soon a term page's saved copy shows in the display
// window after Display, for a page of about 2 MB, against the floor of a bare
// web view loading the same copy.
//
//   saved_page_bench [--runs N] [--megabytes M] [--text-share F]
//
// The page (--megabytes, 2: the share --text-share, 0.15, of it the page's
// text, the rest four pictures, as a term page with photographs) is served on
// 127.0.0.1 and shown once in the display window of the real main window,
// which saves its copy. Then, --runs (10) times each, Display sends the
// window to the page while
//   - the server refuses the connection: the page fails, the copy stands in;
//   - the program started without a connection: the copy shows at once;
// and each time counts from the display sequence (Navigate, Show) to the end
// of the copy's load. Figures are the best and the median run. The floor is
// a bare QWebEngineView loading the copy file itself.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "app/mdi.h"
#include "base/platform.h"
#include "base/program.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_main.h"
#include "view/saved_pages.h"
#include "view/web_browser.h"

namespace {

// The desktop, answering nothing; connected as `connected` says.
class QuietPlatform : public Platform {
 public:
  bool connected = true;
  MessageAnswer ShowMessage(const QString&, MessageIcon, MessageButtons, const QString&) override {
    return MessageAnswer::kNo;
  }
  QString GetOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
  void OpenInDefaultBrowser(const QString&) override {}
  bool IsConnected() override { return connected; }
  bool AcquireSingleInstanceLock() override { return true; }
  QString GetSetting(const QString&, const QString&, const QString&) override { return {}; }
  void SaveSetting(const QString&, const QString&, const QString&, const QString&) override {}
  QDateTime Now() override { return QDateTime::currentDateTime(); }
  void EndProcess() override { std::exit(0); }
};

// Processes events until `done` holds; false after 30 s.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs `start`, then waits until `view` has finished loading a local file
// (the copy); the milliseconds that took, or -1.
double MsUntilCopyLoaded(QWebEngineView* view, const std::function<void()>& start) {
  bool loaded = false;
  const auto connection = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) {
    if (ok && view->url().isLocalFile()) loaded = true;
  });
  QElapsedTimer timer;
  timer.start();
  start();
  const bool done = WaitFor([&] { return loaded; });
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  QObject::disconnect(connection);
  return done ? ms : -1;
}

// A picture of noise (which does not compress) of about `bytes` as PNG.
QByteArray Picture(qint64 bytes) {
  auto* random = QRandomGenerator::global();
  QByteArray picture;
  for (int side = 64; picture.size() < bytes; side += 16) {
    QImage noise(side * 2, side, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
      auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
      for (int x = 0; x < noise.width(); ++x) line[x] = random->generate();
    }
    picture.clear();
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
  }
  return picture;
}

// A page of about `bytes`, `text_share` of it paragraphs of text, the rest
// four pictures.
void PutPage(LocalHttpServer& web, qint64 bytes, double text_share) {
  constexpr int kPictures = 4;
  QByteArray html = "<html><head><title>A large term page</title></head><body><h1>Lavender</h1>";
  qint64 pictures = 0;
  for (int i = 0; i < kPictures && text_share < 1; ++i) {
    const QByteArray picture = Picture(qint64(double(bytes) * (1 - text_share) / kPictures));
    pictures += picture.size();
    web.Put(QString("/picture%1.png").arg(i), picture, "image/png");
    html += QString("<img src=\"/picture%1.png\">").arg(i).toLatin1();
  }
  for (int paragraph = 0; html.size() < bytes - pictures; ++paragraph) {
    html += "<p>" + QByteArray::number(paragraph) +
            ". Lavender oil is distilled from the flowering tops of Lavandula angustifolia; it is among the most "
            "used oils in aromatherapy, for its scent and for its calming use in massage and baths.</p>\n";
  }
  html += "</body></html>";
  web.Put("/large", html);
  std::printf("page: %.2f MB (html %.2f MB, %d pictures %.2f MB)\n", double(html.size() + pictures) / 1048576.0,
              double(html.size()) / 1048576.0, kPictures, double(pictures) / 1048576.0);
}

void Report(const char* what, std::vector<double> ms) {
  if (std::count(ms.begin(), ms.end(), -1.0) > 0) {
    std::printf("%-44s failed (the copy did not show)\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s best %7.1f ms  median %7.1f ms\n", what, ms.front(), ms[ms.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  double megabytes = 2;
  double text_share = 0.15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--text-share") == 0) text_share = std::clamp(std::atof(argv[i + 1]), 0.0, 1.0);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);

  QTemporaryDir scratch;
  ProgramFolder() = scratch.filePath("program");  // no dictionary: an empty list
  SavedPages::Folder() = scratch.filePath("pages");
  LocalHttpServer maker;
  LocalHttpServer web;
  ProgramSettings().home_page = maker.Root();
  ProgramSettings().google_host = maker.Host();
  PutPage(web, qint64(megabytes * 1048576), text_share);
  const QString page = web.Root() + "/large";

  QuietPlatform platform;
  MDI mdi(platform);  // probes the connection: online
  mdi.resize(1024, 768);
  mdi.show();
  mdi.DisplayWindow()->Show();
  mdi.NavigateDisplayWindow(page);
  const QDir pages(SavedPages::Folder());
  if (!WaitFor([&] {
        return pages.entryList({"*.mhtml"}).size() == 1 && pages.entryList({"*.part"}).isEmpty();
      })) {
    std::printf("the page was not saved\n");
    return 1;
  }
  const QString copy = pages.filePath(pages.entryList({"*.mhtml"}).first());
  std::printf("saved copy: %.2f MB\n", double(QFileInfo(copy).size()) / 1048576.0);

  const auto display_sequence = [&] {
    mdi.NavigateDisplayWindow(page);
    mdi.ShowDisplayWindow();
    mdi.HideBrowserWindow();
  };
  const auto leave_page = [&](frmMain* window) {
    WebBrowser* browser = window->WB;
    window->Navigate(maker.Root() + "/other");
    WaitFor([&] { return browser->LocationURL() == maker.Root() + "/other"; });
  };

  web.Close();
  std::vector<double> refused;
  for (int run = 0; run < runs; ++run) {
    leave_page(mdi.DisplayWindow());
    refused.push_back(MsUntilCopyLoaded(mdi.DisplayWindow()->WB->findChild<QWebEngineView*>(), display_sequence));
  }

  // A program started without a connection: the display window opens with
  // its notice.
  mdi.DisplayWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ConnectionState = 0;
  std::vector<double> offline;
  for (int run = 0; run < runs; ++run) {
    frmMain* window = mdi.DisplayWindow();
    if (run > 0) leave_page(window);
    offline.push_back(MsUntilCopyLoaded(window->WB->findChild<QWebEngineView*>(), display_sequence));
  }

  QWebEngineView bare;
  bare.resize(mdi.DisplayWindow()->WB->size());
  bare.show();
  std::vector<double> floor;
  for (int run = 0; run < runs; ++run) {
    bare.setUrl(QUrl(maker.Root() + "/other"));
    WaitFor([&] { return bare.url().toString() == maker.Root() + "/other"; });
    floor.push_back(MsUntilCopyLoaded(&bare, [&] { bare.setUrl(QUrl::fromLocalFile(copy)); }));
  }

  Report("Display, server refuses: copy shown in", refused);
  Report("Display, started offline: copy shown in", offline);
  Report("floor: bare web view loads the copy in", floor);
  std::printf("target: 300 ms\n");
  return 0;
}
