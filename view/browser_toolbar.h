// The six navigation buttons both toolbars carry, and what each does to a
// browser.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QToolBar;
class WebBrowser;

// A window's list of toolbar images, all of one size, numbered from 1. Each
// image is an icon that keeps its sources at every size it was drawn in, so
// it is drawn sharp at the screen's scale (1x, 1.5x, 2x) rather than blown
// up from a 1x picture.
class ImageList : public QObject {
  Q_OBJECT

 public:
  ImageList(QObject* owner, const char* name, QList<QIcon> images);

  int Count() const { return static_cast<int>(images_.size()); }
  // The image at `index`, 1 to Count(); throws for any other index.
  const QIcon& ListImage(int index) const;

 private:
  QList<QIcon> images_;
};

// The six images of the navigation buttons, 24 by 24 at 1x and drawn at the
// screen's scale, in button order.
ImageList* CreateBrowserImages(QObject* owner, const char* name);

// Adds Back, Forward, Stop, Refresh, Home and Search, in that order, the n-th
// with image n of `images`. Each button's key is its action's object name and
// its tool tip, and the object name of the button that shows it; a click (or
// Space or Enter on the button, which Tab reaches) calls `clicked` with the
// key.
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
