/*
 * Places, paints, scrolls and selects rows by arithmetic on one row height and the scroll bar
 * values, which are pixels. RowAt turns a viewport y into a row and RowsRect turns rows back into
 * a rectangle; hit-testing, painting and selection rest on these two. The height is cached in
 * row_height_ and set to 0 when the model, font or style changes. updateGeometries derives the
 * header's place and the scroll ranges, so it has to run after the row count, row height or column
 * width changes.
 */
#include "lookup/keyword_list_view.h"

#include <QAccessibleEvent>

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "lookup/keyword_list_accessible.h"

KeywordListView::KeywordListView(QWidget* parent) : QAbstractItemView(parent) {
  header_ = new QHeaderView(Qt::Horizontal, this);
  header_->setObjectName("header");
  connect(header_, &QHeaderView::sectionResized, this, [this] {
    updateGeometries();
    viewport()->update();
  });
  setSelectionBehavior(SelectRows);
  setHorizontalScrollMode(ScrollPerPixel);
  setVerticalScrollMode(ScrollPerPixel);
  setTabKeyNavigation(false);
  InstallKeywordListAccessibility();
}

void KeywordListView::setModel(QAbstractItemModel* model) {
  header_->setModel(model);
  QAbstractItemView::setModel(model);
  // The base class makes a new selection model in setModel, so the header can share it only from
  // here on.
  header_->setSelectionModel(selectionModel());
  ForgetKeywordListItems(this);
  row_height_ = 0;
  updateGeometries();
}

int KeywordListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int KeywordListView::RowHeight() const {
  if (row_height_ > 0) return row_height_;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  int height = option.fontMetrics.height();
  if (RowCount() > 0) {
    const QModelIndex first = model()->index(0, 0, rootIndex());
    height = std::max(height, itemDelegateForIndex(first)->sizeHint(option, first).height());
    row_height_ = height;  // kept only once a row could be measured
  }
  // At least 1, because RowAt and moveCursor divide by it.
  return std::max(1, height);
}

int KeywordListView::RowAt(int y) const {
  // With rows 20 high and an offset of 50, y = 15 gives 65 / 20 = row 3. Division rounds toward
  // zero, so -5 / 20 would also give row 0; hence the separate test for negative positions.
  const long long at = (static_cast<long long>(y) + verticalOffset()) / RowHeight();
  if (y + verticalOffset() < 0 || at >= RowCount()) return -1;
  return static_cast<int>(at);
}

QRect KeywordListView::RowsRect(int first, int last) const {
  const long long height = RowHeight();
  // With height 20, offset 50 and a viewport 200 high, rows 3 to 4 span 10 to 50. Rows 0 to
  // 999,999 would start at -50 and end far below, and are clipped to -20 and 220.
  const long long top = first * height - verticalOffset();
  const long long bottom = (last + 1LL) * height - verticalOffset();
  // Rows far off screen are clipped to just beyond it, so no coordinate overflows.
  const long long limit = viewport()->height() + height;
  const auto clip = [&](long long y) { return static_cast<int>(std::clamp(y, -height, limit)); };
  const int top_y = clip(top);
  return QRect(header_->sectionViewportPosition(0), top_y, header_->sectionSize(0), clip(bottom) - top_y);
}

QRect KeywordListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.column() != 0) return {};
  return RowsRect(index.row(), index.row());
}

QModelIndex KeywordListView::indexAt(const QPoint& point) const {
  const int row = RowAt(point.y());
  // To the right of the column the header finds no section, so a point there hits no row.
  if (row < 0 || header_->logicalIndexAt(point.x()) != 0) return {};
  return model()->index(row, 0, rootIndex());
}

void KeywordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model()) return;
  const long long height = RowHeight();
  const long long top = index.row() * height;
  const long long page = viewport()->height();
  long long value = verticalOffset();
  switch (hint) {
    case PositionAtTop: value = top; break;
    case PositionAtBottom: value = top + height - page; break;
    case PositionAtCenter: value = top - (page - height) / 2; break;
    // Moves as little as possible. With height 20, a page of 100 and value 0, row 7 ends at 160,
    // so the value becomes 60.
    case EnsureVisible:
      if (top < value) {
        value = top;
      } else if (top + height > value + page) {
        value = top + height - page;
      }
      break;
  }
  verticalScrollBar()->setValue(static_cast<int>(std::clamp<long long>(value, 0, INT_MAX)));
}

int KeywordListView::horizontalOffset() const { return horizontalScrollBar()->value(); }

int KeywordListView::verticalOffset() const { return verticalScrollBar()->value(); }

QModelIndex KeywordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int count = RowCount();
  if (count == 0) return {};
  const QModelIndex current = currentIndex();
  // Without a current row every move starts at one end.
  if (!current.isValid()) return model()->index(action == MoveEnd ? count - 1 : 0, 0, rootIndex());
  // Whole rows that fit, at least one so that the page keys still move in a very low viewport.
  const int page = std::max(1, viewport()->height() / RowHeight());
  int row = current.row();
  switch (action) {
    case MoveUp:
    case MovePrevious: --row; break;
    case MoveDown:
    case MoveNext: ++row; break;
    case MovePageUp: row -= page; break;
    case MovePageDown: row += page; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = count - 1; break;
    case MoveLeft:
    case MoveRight: break;
  }
  return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

void KeywordListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
  const QRect area = rect.normalized();
  const int count = RowCount();
  QItemSelection selection;
  if (count > 0) {
    // Only the rectangle's vertical extent counts. A top above the viewport starts at the first
    // visible row; one below the last row gives -1 and selects nothing.
    const int first = RowAt(std::max(area.top(), 0));
    const int last = RowAt(area.bottom()) < 0 ? count - 1 : RowAt(area.bottom());
    if (first >= 0 && first <= last)
      selection.select(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
  }
  // An empty selection is passed on too, so flags that clear still take effect.
  selectionModel()->select(selection, flags);
}

QRegion KeywordListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    // One rectangle per range, so a range of a million rows costs no more than a range of one.
    if (range.isValid() && range.model() == model()) region += RowsRect(range.top(), range.bottom());
  }
  return region;
}

void KeywordListView::paintEvent(QPaintEvent* event) {
  const int count = RowCount();
  if (count == 0) return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const bool focused = hasFocus() && currentIndex().isValid();
  const QRect area = event->rect();
  const int first = RowAt(area.top());
  if (first < 0) return;  // all below the last row
  // Painting stops at the last row when the area reaches below it: 3 rows of 20 in an area 100
  // high give last = 2.
  const int last = RowAt(area.bottom()) < 0 ? count - 1 : RowAt(area.bottom());
  const QStyle::State base = option.state;
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    option.rect = visualRect(index);
    // Starts afresh for each row, or one row's selected and focus flags would carry over to the
    // next.
    option.state = base;
    if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (focused && index == currentIndex()) option.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

void KeywordListView::updateGeometries() {
  const int header_height = header_->isHidden() ? 0 : header_->sizeHint().height();
  // Set only on a change: new margins resize the viewport, and that resize calls updateGeometries
  // again.
  if (viewportMargins().top() != header_height) setViewportMargins(0, header_height, 0, 0);
  const QRect place = viewport()->geometry();
  header_->setGeometry(place.left(), place.top() - header_height, place.width(), header_height);
  header_->setOffset(horizontalOffset());

  const long long content = static_cast<long long>(RowCount()) * RowHeight();
  verticalScrollBar()->setSingleStep(RowHeight());
  verticalScrollBar()->setPageStep(viewport()->height());
  // 1,000 rows of 20 in a viewport 300 high scroll from 0 to 19,700; content that fits leaves
  // nothing to scroll.
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(content - viewport()->height(), 0, INT_MAX)));
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, header_->length() - viewport()->width()));
  QAbstractItemView::updateGeometries();
}

void KeywordListView::scrollContentsBy(int dx, int dy) {
  // The header lies outside the viewport, so it follows sideways scrolling through its offset.
  if (dx != 0) header_->setOffset(horizontalOffset());
  viewport()->scroll(dx, dy);
}

void KeywordListView::reset() {
  QAbstractItemView::reset();
  ForgetKeywordListItems(this);
  row_height_ = 0;
  updateGeometries();
  viewport()->update();
}

void KeywordListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // Items made for a screen reader are kept: KeywordModel adds rows at the end, so earlier rows
  // keep their numbers.
  QAbstractItemView::rowsInserted(parent, start, end);
  updateGeometries();
  viewport()->update();
}

void KeywordListView::changeEvent(QEvent* event) {
  // Cleared before the base class acts, so a layout it starts measures anew.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) row_height_ = 0;
  QAbstractItemView::changeEvent(event);
}

void KeywordListView::TellReader(QAccessible::Event type, const QModelIndex& index) {
  if (!QAccessible::isActive() || !index.isValid() || index.model() != model()) return;
  QAccessibleEvent event(this, type);
  event.setChild(index.row());
  QAccessible::updateAccessibility(&event);
}

void KeywordListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  // Without the focus nothing is said now; focusInEvent reports the current row later.
  if (hasFocus()) TellReader(QAccessible::Focus, current);
}

void KeywordListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  // The first row of each change only: a range may span every row.
  if (!selected.isEmpty()) TellReader(QAccessible::SelectionAdd, selected.first().topLeft());
  if (!deselected.isEmpty()) TellReader(QAccessible::SelectionRemove, deselected.first().topLeft());
}

// The list itself takes the focus first; the reader then hears the row in it.
void KeywordListView::focusInEvent(QFocusEvent* event) {
  QAbstractItemView::focusInEvent(event);
  TellReader(QAccessible::Focus, currentIndex());
}
