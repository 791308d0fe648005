#include "base/design.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QWidget>
#include <cmath>
#include <stdexcept>

namespace {

void RequireSize(int twips) {
  if (twips < 0) throw std::invalid_argument("Invalid property value");
}

// A minimised or maximised window cannot be moved or sized: its place is the
// window system's (or the frame's, for a child window) until it is restored.
void RequireMovable(const QWidget* widget) {
  const bool window = widget->isWindow() || qobject_cast<const QMdiSubWindow*>(widget) != nullptr;
  if (window && (widget->isMinimized() || widget->isMaximized()))
    throw std::logic_error("Cannot move or size a minimized or maximized window");
}

}  // namespace

QFont FormFont() { return DesignFont("Verdana", 8.25); }

QFont DesignFont(const char* family, double points, int style) {
  QFont font(family);
  font.setPointSizeF(points);
  font.setBold(style & kBold);
  font.setUnderline(style & kUnderlined);
  return font;
}

int TwipsToPixels(int twips) {
  return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

QRect TwipsToPixels(int left, int top, int width, int height) {
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

QRect TwipsToPixels(const TwipsRect& rect) { return TwipsToPixels(rect.left, rect.top, rect.width, rect.height); }

int LeftTwips(const QWidget* widget) { return PixelsToTwips(widget->x()); }
int TopTwips(const QWidget* widget) { return PixelsToTwips(widget->y()); }
int WidthTwips(const QWidget* widget) { return PixelsToTwips(widget->width()); }
int HeightTwips(const QWidget* widget) { return PixelsToTwips(widget->height()); }
int OuterWidthTwips(const QWidget* window) { return PixelsToTwips(window->frameGeometry().width()); }
int OuterHeightTwips(const QWidget* window) { return PixelsToTwips(window->frameGeometry().height()); }

void SetLeftTwips(QWidget* widget, int twips) {
  RequireMovable(widget);
  widget->move(TwipsToPixels(twips), widget->y());
}

void SetTopTwips(QWidget* widget, int twips) {
  RequireMovable(widget);
  widget->move(widget->x(), TwipsToPixels(twips));
}

void SetWidthTwips(QWidget* widget, int twips) {
  RequireMovable(widget);
  RequireSize(twips);
  widget->resize(TwipsToPixels(twips), widget->height());
}

void SetHeightTwips(QWidget* widget, int twips) {
  RequireMovable(widget);
  RequireSize(twips);
  widget->resize(widget->width(), TwipsToPixels(twips));
}

void SetGeometryTwips(QWidget* widget, int left, int top, int width, int height) {
  RequireMovable(widget);
  RequireSize(width);
  RequireSize(height);
  widget->setGeometry(TwipsToPixels(left, top, width, height));
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, const TwipsRect& rect,
                   const char* style) {
  auto* label = Place(new QLabel(text, parent), name, rect);
  label->setTextFormat(Qt::PlainText);
  if (style) label->setStyleSheet(style);
  return label;
}
