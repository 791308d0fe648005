// The keyword list's view: one column under its header, every row as high as
// the first. A row's place is its number times that height, so the view keeps
// nothing per row: showing, filling or emptying a list of a million terms
// lays nothing out, and only the rows on screen are ever asked for their
// text. (A tree view builds a record of every row on each of these.)
#pragma once

#include <QAbstractItemView>
#include <QAccessible>

class QHeaderView;

class KeywordListView : public QAbstractItemView {
  Q_OBJECT

 public:
  explicit KeywordListView(QWidget* parent = nullptr);

  // The column header ("Keywords", from the model).
  QHeaderView* header() const { return header_; }

  void setModel(QAbstractItemModel* model) override;
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void changeEvent(QEvent* event) override;
  // Tell a screen reader which row has the focus and which is selected.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  int RowCount() const;
  // Sends `type` about `index`'s row to a screen reader, if one listens.
  void TellReader(QAccessible::Event type, const QModelIndex& index);
  // The rows' height, measured once per font or style from the first row.
  int RowHeight() const;
  // The row under viewport height `y`, or -1 past either end.
  int RowAt(int y) const;
  // The rows [first, last] in viewport coordinates, across the column.
  QRect RowsRect(int first, int last) const;

  QHeaderView* header_;
  mutable int row_height_ = 0;  // 0: not measured yet
};
