#include "view/browser_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QLayout>
#include <QToolBar>
#include <stdexcept>
#include <utility>

#include "view/web_browser.h"

namespace {

constexpr const char* kKeys[] = {"Back", "Forward", "Stop", "Refresh", "Home", "Search"};
constexpr int kImageSize = 24;

}  // namespace

ImageList::ImageList(QObject* owner, const char* name, QList<QPixmap> images)
    : QObject(owner), images_(std::move(images)) {
  setObjectName(name);
}

const QPixmap& ImageList::ListImage(int index) const {
  if (index < 1 || index > Count()) throw std::out_of_range("Index out of bounds");
  return images_.at(index - 1);
}

ImageList* CreateBrowserImages(QObject* owner, const char* name) {
  static constexpr QStyle::StandardPixmap kIcons[] = {
      QStyle::SP_ArrowBack,      QStyle::SP_ArrowForward, QStyle::SP_BrowserStop,
      QStyle::SP_BrowserReload, QStyle::SP_DirHomeIcon,  QStyle::SP_FileDialogContentsView,
  };
  QList<QPixmap> images;
  for (const QStyle::StandardPixmap icon : kIcons)
    images << QApplication::style()->standardIcon(icon).pixmap(kImageSize, kImageSize);
  return new ImageList(owner, name, std::move(images));
}

void AddBrowserButtons(QToolBar* toolbar, const ImageList& images,
                       std::function<void(const QString& key)> clicked) {
  toolbar->setIconSize({kImageSize, kImageSize});
  int image = 0;
  for (const char* key : kKeys) {
    QAction* action = toolbar->addAction(QIcon(images.ListImage(++image)), key);
    action->setObjectName(key);
    action->setToolTip(key);
    QObject::connect(action, &QAction::triggered, toolbar, [clicked, key = QString(key)] { clicked(key); });
  }
}

QWidget* AddBoxArea(QToolBar* toolbar) {
  auto* area = new QWidget(toolbar);
  area->setObjectName(toolbar->objectName() + "Boxes");
  // Boxes are laid out by hand; the area only claims the width that is left,
  // never more (a wider one would be moved to the toolbar's overflow menu).
  area->setMinimumSize(0, 0);
  area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  toolbar->addSeparator();
  toolbar->addWidget(area);
  // The boxes are designed against the toolbar's whole height.
  toolbar->layout()->setContentsMargins(0, 0, 0, 0);
  return area;
}

void ApplyBrowserButton(WebBrowser& browser, const QString& key) {
  if (key == u"Back") {
    browser.GoBack();
  } else if (key == u"Forward") {
    browser.GoForward();
  } else if (key == u"Refresh") {
    browser.Refresh();
  } else if (key == u"Home") {
    browser.GoHome();
  } else if (key == u"Search") {
    browser.GoSearch();
  } else if (key == u"Stop") {
    browser.Stop();
  }
}
