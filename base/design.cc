/*
 * Places and sizes widgets in twips, builds the design fonts and shrinks captions that overflow
 * their controls. The setters check their arguments first and throw before touching the widget,
 * then convert through TwipsToPixels. FitCaption tries ever smaller fonts against CaptionFits,
 * starting each time from the font it first found on the control.
 */
#include "base/design.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <cmath>
#include <stdexcept>

namespace {

// Zero is a valid size; positions are not checked here, since they may be negative.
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

// The text a caption shows: access-key marks are not drawn.
QString ShownText(const QString& caption, bool access_keys) {
  if (!access_keys) return caption;
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;  // "&&" is a drawn "&"
    shown += caption[i];
  }
  return shown;
}

// Labels are measured as a laid-out block, wrapped if they wrap; buttons as a single line within
// the area their style leaves for contents, beside any indicator. Controls that are neither count
// as fitting.
bool CaptionFits(const QWidget* control, const QFont& font) {
  const QFontMetrics metrics(font);
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    // A label marks its access key only when it names another control.
    const QString text = ShownText(label->text(), label->buddy() != nullptr);
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // With wrapping on, text that is too long spills out at the bottom, so testing the whole
    // rectangle catches height as well as width.
    return room.contains(metrics.boundingRect(room, flags, text));
  }
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  if (!button || qobject_cast<const QToolButton*>(button)) return true;  // a toolbar's buttons show images
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QStyle::SubElement contents = qobject_cast<const QPushButton*>(button)    ? QStyle::SE_PushButtonContents
                                      : qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
                                                                                  : QStyle::SE_CheckBoxContents;
  const QRect room = button->style()->subElementRect(contents, &option, button);
  return metrics.horizontalAdvance(ShownText(button->text(), true)) <= room.width() &&
         metrics.height() <= room.height();
}

// Name of the dynamic property that holds a control's font from before its first fitting.
constexpr char kFittedFrom[] = "fittedFromFont";
constexpr double kSmallestPoints = 4;

}  // namespace

// Can be called again after a caption or size changes: the saved font is restored first, so a
// shorter caption grows back rather than staying small. A font set on the control between calls is
// replaced by the saved one.
void FitCaption(QWidget* control) {
  const QVariant design = control->property(kFittedFrom);
  if (design.isValid()) {
    control->setFont(design.value<QFont>());
  } else {
    control->setProperty(kFittedFrom, control->font());
  }
  QFont font = control->font();
  if (CaptionFits(control, font)) return;
  for (;;) {
    // A font sized in pixels reports a point size of -1 and takes the other branch.
    if (font.pointSizeF() > 0) {
      // From 8.25 points the tries are 8, 7.75 and so on down to 4, where the loop ends whether or
      // not the text fits.
      if (font.pointSizeF() - 0.25 < kSmallestPoints) break;
      font.setPointSizeF(font.pointSizeF() - 0.25);
    } else {
      // The pixel branch goes down to 5 in the same way.
      if (font.pixelSize() <= 5) break;
      font.setPixelSize(font.pixelSize() - 1);
    }
    if (CaptionFits(control, font)) break;
  }
  control->setFont(font);
}

void FitCaptions(QWidget* window) {
  for (QWidget* control : window->findChildren<QWidget*>()) {
    if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control)) FitCaption(control);
  }
}

// Debian has no font with Verdana's metrics (what stands in for it there,
// Bitstream Vera's kin, runs wider), so the windows fit their captions
// (FitCaption) rather than rely on the design font's widths.
QFont FormFont() { return DesignFont("Verdana", 8.25); }

// The style argument is a set of bits, so bold and underlined can be combined.
QFont DesignFont(const char* family, double points, int style) {
  QFont font(family);
  font.setPointSizeF(points);
  font.setBold(style & kBold);
  font.setUnderline(style & kUnderlined);
  return font;
}

int TwipsToPixels(int twips) {
  // Dividing as double keeps the fraction for lround, which rounds halves away from zero, so
  // negative positions mirror positive ones.
  return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

// Each value is rounded by itself: a left of 10.4 pixels and a width of 20.4 become 10 and 20, so
// the right edge is 30, although the exact sum, 30.8, would round to 31.
QRect TwipsToPixels(int left, int top, int width, int height) {
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

QRect TwipsToPixels(const TwipsRect& rect) { return TwipsToPixels(rect.left, rect.top, rect.width, rect.height); }

int LeftTwips(const QWidget* widget) { return PixelsToTwips(widget->x()); }
int TopTwips(const QWidget* widget) { return PixelsToTwips(widget->y()); }
int WidthTwips(const QWidget* widget) { return PixelsToTwips(widget->width()); }
int HeightTwips(const QWidget* widget) { return PixelsToTwips(widget->height()); }
// Unlike WidthTwips and HeightTwips, the outer sizes include the window's frame.
int OuterWidthTwips(const QWidget* window) { return PixelsToTwips(window->frameGeometry().width()); }
int OuterHeightTwips(const QWidget* window) { return PixelsToTwips(window->frameGeometry().height()); }

void SetLeftTwips(QWidget* widget, int twips) {
  RequireMovable(widget);
  // The other coordinate is passed back in pixels, so it does not pick up a rounding error from a
  // trip through twips.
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
  // For a top-level window this places the area inside the frame, whereas move in SetLeftTwips and
  // SetTopTwips places the frame itself.
  widget->setGeometry(TwipsToPixels(left, top, width, height));
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, const TwipsRect& rect,
                   const char* style) {
  auto* label = Place(new QLabel(text, parent), name, rect);
  // Plain text keeps markup characters literal, so what CaptionFits measures is what is drawn.
  label->setTextFormat(Qt::PlainText);
  if (style) label->setStyleSheet(style);
  return label;
}
