// Design values of the program's windows: their font, and geometry in twips,
// the unit every position and size is given in. 1440 twips make an inch, so a
// pixel at 96 dpi is 15 twips; Qt's high-DPI scaling maps those pixels to the
// screen.
//
// The setters behave like the original controls: a negative width or height
// is an invalid property value and throws, so a handler step that computes one
// is skipped (see RunStep) and the control keeps its size. Positions may be
// negative. A window (top-level or child) that is minimised or maximised
// cannot be moved or sized: the setters throw for it as well.
#pragma once

#include <QFont>
#include <QRect>

class QLabel;
class QString;
class QWidget;

// Verdana 8.25 pt, the font of the keyword panel, the top panel and the
// viewing windows (Qt falls back to a similar font where it is missing).
QFont FormFont();

enum FontStyle { kPlain = 0, kBold = 1, kUnderlined = 2 };
// A font of a window's design: family, size in points and style flags.
QFont DesignFont(const char* family, double points, int style = kPlain);

constexpr int kTwipsPerPixel = 15;

int TwipsToPixels(int twips);
constexpr int PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }
QRect TwipsToPixels(int left, int top, int width, int height);

// A widget's geometry relative to its parent, in twips.
int LeftTwips(const QWidget* widget);
int TopTwips(const QWidget* widget);
int WidthTwips(const QWidget* widget);
int HeightTwips(const QWidget* widget);
// A top-level window's outer size (frame and title bar included), in twips.
int OuterWidthTwips(const QWidget* window);
int OuterHeightTwips(const QWidget* window);

void SetLeftTwips(QWidget* widget, int twips);
void SetTopTwips(QWidget* widget, int twips);
void SetWidthTwips(QWidget* widget, int twips);
void SetHeightTwips(QWidget* widget, int twips);
void SetGeometryTwips(QWidget* widget, int left, int top, int width, int height);

// A control's design rectangle, relative to its parent. Each window keeps
// the rectangles of its controls in one table named after them.
struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  constexpr TwipsRect MovedLeft(int by) const { return {left - by, top, width, height}; }
};

QRect TwipsToPixels(const TwipsRect& rect);

// Names a control and puts it at its design rectangle; returns it.
template <class Widget>
Widget* Place(Widget* widget, const char* name, const TwipsRect& rect) {
  widget->setObjectName(name);
  SetGeometryTwips(widget, rect.left, rect.top, rect.width, rect.height);
  return widget;
}

// Makes a caption fit the room its control has for it, since the fonts that
// stand in for the design's where it is missing run wider: the control's font
// is made smaller, a quarter point at a time, until the whole caption shows.
// A label's caption goes in its contents rectangle (wrapped, if the label
// wraps; margins keep it clear of what covers or cuts off the label), a
// button's or an option's in the room its style leaves for the text. A
// caption that fits keeps its font; fitting again starts from the font the
// control had when it was first fitted.
void FitCaption(QWidget* control);
// FitCaption for every label, button and option inside `window`.
void FitCaptions(QWidget* window);

// A label of plain text (no markup, no access keys) at its design rectangle,
// with an optional style sheet.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, const TwipsRect& rect,
                   const char* style = nullptr);
