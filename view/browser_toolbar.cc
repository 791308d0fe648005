/*
 * Draws the toolbar's button images, builds the buttons from them and turns a clicked button's key
 * into a browser command. Each image is a plain function painting in 24-by-24 coordinates, which
 * an icon engine calls whenever an icon of some size is needed. The finished icons sit in a list
 * that must exist before the buttons are added, since each button takes its icon from there by
 * position. A click then hands its key to the caller's callback, and the caller can pass that key
 * on to be applied to a browser.
 */
#include "view/browser_toolbar.h"

#include <QAction>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <QLayout>
#include <QToolBar>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "view/web_browser.h"

namespace {

// The order must match the drawings in CreateBrowserImages, because buttons and images are paired
// by position alone. The same spellings are compared in ApplyBrowserButton.
constexpr const char* kKeys[] = {"Back", "Forward", "Stop", "Refresh", "Home", "Search"};
constexpr int kImageSize = 24;

// The button images are drawn, not scaled from pictures, so that they are as
// sharp at 1.5x or 2x as at 1x: each draws itself into a 24-by-24 square at
// whatever size it is asked for.
using ToolbarDrawing = void (*)(QPainter&);

class DrawnIcon : public QIconEngine {
 public:
  explicit DrawnIcon(ToolbarDrawing draw) : draw_(draw) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    // Maps the 24-unit square onto the rectangle asked for: at 36 pixels wide the factor is 1.5,
    // so x = 12 lands 18 pixels from the left edge.
    painter->scale(rect.width() / double(kImageSize), rect.height() / double(kImageSize));
    if (mode == QIcon::Disabled) painter->setOpacity(0.35);
    draw_(*painter);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined, so it is cleared before the drawing, which leaves the
    // background uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(), size), mode, state);
    return pixmap;
  }
  QIconEngine* clone() const override { return new DrawnIcon(draw_); }

 private:
  ToolbarDrawing draw_;
};

const QColor kOutline(0x1c, 0x3f, 0x94);
const QColor kArrowFill(0x4a, 0x86, 0xe8);

void DrawArrow(QPainter& painter, bool pointing_left) {
  QPolygonF arrow({{3, 12}, {11, 4}, {11, 8.5}, {21, 8.5}, {21, 15.5}, {11, 15.5}, {11, 20}});
  // Mirrors the arrow by mapping x to 24 - x: the tip moves from 3 to 21 and the tail from 21 to
  // 3.
  if (!pointing_left) arrow = QTransform(-1, 0, 0, 1, kImageSize, 0).map(arrow);
  painter.setPen(QPen(kOutline, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(kArrowFill);
  painter.drawPolygon(arrow);
}

void DrawBack(QPainter& painter) { DrawArrow(painter, true); }
void DrawForward(QPainter& painter) { DrawArrow(painter, false); }

void DrawStop(QPainter& painter) {
  QPolygonF octagon;
  for (int corner = 0; corner < 8; ++corner) {
    // Starting half a step round, at 22.5 degrees, gives the octagon flat top, bottom and sides.
    // Corner 0 falls at about (20.8, 15.6).
    const double angle = (22.5 + 45.0 * corner) * M_PI / 180.0;
    octagon << QPointF(12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle));
  }
  painter.setPen(QPen(QColor(0x8b, 0x10, 0x10), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(QColor(0xd9, 0x2b, 0x2b));
  painter.drawPolygon(octagon);
  painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
  painter.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
}

void DrawRefresh(QPainter& painter) {
  const QColor green(0x2e, 0x7d, 0x32);
  painter.setPen(QPen(green, 2.6, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Qt counts sixteenths of a degree, counterclockwise from 3 o'clock: the arc starts at 100
  // degrees, just left of the top, and ends at 20, leaving a gap on the upper right for the
  // arrowhead.
  painter.drawArc(QRectF(4.5, 4.5, 15, 15), 100 * 16, 280 * 16);  // from 10 o'clock round to the top
  painter.setPen(Qt::NoPen);
  painter.setBrush(green);
  painter.drawPolygon(QPolygonF({{10.5, 1.5}, {16.5, 4.8}, {10.5, 8.5}}));
}

void DrawHome(QPainter& painter) {
  painter.setPen(QPen(kOutline, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(QColor(0xf0, 0xa4, 0x31));
  painter.drawPolygon(QPolygonF({{6, 11}, {6, 20.5}, {18, 20.5}, {18, 11}}));
  painter.setBrush(QColor(0xc7, 0x3b, 0x2b));
  // Painted after the walls so that the roof, whose base is at y = 12.5, hides their top edge at
  // 11.
  painter.drawPolygon(QPolygonF({{2.5, 12.5}, {12, 3.5}, {21.5, 12.5}}));
  painter.setBrush(kOutline);
  painter.drawRect(QRectF(10, 14.5, 4, 6));
}

void DrawSearch(QPainter& painter) {
  painter.setPen(QPen(QColor(0x55, 0x3a, 0x1e), 3.2, Qt::SolidLine, Qt::RoundCap));
  // The handle goes first, so the lens painted over it hides its rounded inner end.
  painter.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
  painter.setPen(QPen(kOutline, 2));
  painter.setBrush(QColor(0xdc, 0xeb, 0xff));
  painter.drawEllipse(QPointF(10, 10), 6.5, 6.5);
}

}  // namespace

ImageList::ImageList(QObject* owner, const char* name, QList<QIcon> images)
    : QObject(owner), images_(std::move(images)) {
  setObjectName(name);
}

const QIcon& ImageList::ListImage(int index) const {
  // Checked before the shift to the list's zero-based positions; with an empty list every index
  // throws.
  if (index < 1 || index > Count()) throw std::out_of_range("Index out of bounds");
  return images_.at(index - 1);
}

ImageList* CreateBrowserImages(QObject* owner, const char* name) {
  QList<QIcon> images;
  for (const ToolbarDrawing drawing : {DrawBack, DrawForward, DrawStop, DrawRefresh, DrawHome, DrawSearch})
    images << QIcon(new DrawnIcon(drawing));
  // The list is a child of `owner`, which deletes it.
  return new ImageList(owner, name, std::move(images));
}

void AddBrowserButtons(QToolBar* toolbar, const ImageList& images,
                       std::function<void(const QString& key)> clicked) {
  toolbar->setIconSize({kImageSize, kImageSize});
  int image = 0;
  for (const char* key : kKeys) {
    QAction* action = toolbar->addAction(images.ListImage(++image), key);
    action->setObjectName(key);
    action->setToolTip(key);
    // Each connection holds its own copies of the callback and the key, and ends when the toolbar
    // is destroyed. Whatever the callback refers to must last as long as the toolbar.
    QObject::connect(action, &QAction::triggered, toolbar, [clicked, key = QString(key)] { clicked(key); });
    // Reached by Tab, as every control is; a click leaves the focus where it
    // was (in the page, or the search box).
    QWidget* button = toolbar->widgetForAction(action);
    button->setObjectName(key);
    button->setFocusPolicy(Qt::TabFocus);
  }
}

QWidget* AddBoxArea(QToolBar* toolbar) {
  auto* area = new QWidget(toolbar);
  // Built from the toolbar's name at this moment, so the toolbar must be named first: "tbToolBar"
  // gives "tbToolBarBoxes".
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

// An unmatched key is ignored silently, so a key renamed in kKeys must be renamed here too or its
// button stops working.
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
