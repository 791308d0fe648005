// The six navigation buttons both toolbars carry, and what each does to a
// browser.
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>

class QToolBar;
class WebBrowser;

// A window's list of toolbar images, all of one size, numbered from 1.
class ImageList : public QObject {
  Q_OBJECT

 public:
  ImageList(QObject* owner, const char* name, QList<QPixmap> images);

  int Count() const { return static_cast<int>(images_.size()); }
  // The image at `index`, 1 to Count(); throws for any other index.
  const QPixmap& ListImage(int index) const;

 private:
  QList<QPixmap> images_;
};

// The six 24-by-24 images of the navigation buttons, in button order.
ImageList* CreateBrowserImages(QObject* owner, const char* name);

// Adds Back, Forward, Stop, Refresh, Home and Search, in that order, the n-th
// with image n of `images`. Each button's key is its action's object name and
// its tool tip; a click calls `clicked` with the key.
void AddBrowserButtons(QToolBar* toolbar, const ImageList& images,
                       std::function<void(const QString& key)> clicked);

// The promotional boxes a toolbar carries beside its buttons go into the
// area this adds after them, which takes the rest of the toolbar's width, so
// no box covers a button. Boxes keep their design places relative to each
// other: the caller moves them all left by the left of the box nearest the
// buttons (see TwipsRect::MovedLeft).
QWidget* AddBoxArea(QToolBar* toolbar);

// Applies the button with this key to `browser`: the key is compared exactly
// with "Back", "Forward", "Refresh", "Home", "Search" and "Stop", in that
// order; any other key does nothing.
void ApplyBrowserButton(WebBrowser& browser, const QString& key);
