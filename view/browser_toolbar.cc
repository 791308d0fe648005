#include "view/browser_toolbar.h"

#include <QAction>
#include <QStyle>
#include <QToolBar>

#include "view/web_browser.h"

void AddBrowserButtons(QToolBar* toolbar, std::function<void(const QString& key)> clicked) {
  struct Button {
    const char* key;
    QStyle::StandardPixmap icon;
  };
  static constexpr Button kButtons[] = {
      {"Back", QStyle::SP_ArrowBack},   {"Forward", QStyle::SP_ArrowForward}, {"Stop", QStyle::SP_BrowserStop},
      {"Refresh", QStyle::SP_BrowserReload}, {"Home", QStyle::SP_DirHomeIcon},
      {"Search", QStyle::SP_FileDialogContentsView},
  };
  toolbar->setIconSize({24, 24});
  for (const Button& button : kButtons) {
    QAction* action = toolbar->addAction(toolbar->style()->standardIcon(button.icon), button.key);
    action->setObjectName(button.key);
    action->setToolTip(button.key);
    const QString key = button.key;
    QObject::connect(action, &QAction::triggered, toolbar, [clicked, key] { clicked(key); });
  }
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
