/*
 * Presents a KeywordListView to a screen reader as a list with one child per row. The toolkit
 * calls the installed factory, which makes a KeywordListAccessible for the view; that object
 * enters itself in Made() and leaves it when destroyed. Its child() makes row items on demand,
 * registers them with the toolkit and keeps their ids in items_; childAt() and focusChild() go
 * through it. After a refill the view calls ForgetKeywordListItems, which finds the interface
 * through Made() and deletes those items.
 */
#include "lookup/keyword_list_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>

#include "lookup/keyword_list_view.h"

namespace {

class KeywordListAccessible;

// The lists whose interfaces were made, so a refill can reach them without
// making one.
// Never destroyed: the toolkit may delete the last interfaces at exit.
QHash<const KeywordListView*, KeywordListAccessible*>& Made() {
  static auto* made = new QHash<const KeywordListView*, KeywordListAccessible*>;
  return *made;
}

// One row of the list. It holds only its row number and reads the rest from
// the view when asked.
class KeywordItemAccessible : public QAccessibleInterface {
 public:
  KeywordItemAccessible(KeywordListView* view, int row) : view_(view), row_(row) {}

  int row() const { return row_; }

  // The row is checked against the present count, so an item for row 7 turns invalid once the list
  // shrinks to 7 rows or fewer.
  bool isValid() const override { return view_ && view_->model() && row_ < view_->model()->rowCount(view_->rootIndex()); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    const QModelIndex at = index();
    if (t == QAccessible::Name) return at.data(Qt::DisplayRole).toString();
    if (t == QAccessible::Description) return at.data(Qt::ToolTipRole).toString();
    return {};
  }

  QRect rect() const override {
    if (!isValid()) return {};
    // visualRect answers in viewport coordinates, while a reader expects screen coordinates; the
    // size stays the same.
    const QRect place = view_->visualRect(index());
    return QRect(view_->viewport()->mapToGlobal(place.topLeft()), place.size());
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    // Must come before index(), which uses the view and its model without checking them.
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    const QModelIndex at = index();
    state.selectable = true;
    state.focusable = true;
    state.selected = view_->selectionModel() && view_->selectionModel()->isSelected(at);
    state.focused = view_->hasFocus() && view_->currentIndex() == at;
    state.active = view_->currentIndex() == at;
    // RowsRect clips a row scrolled far away to just outside the viewport, so such a row still
    // fails this test.
    if (!view_->visualRect(at).intersects(view_->viewport()->rect())) {
      state.invisible = true;
      state.offscreen = true;
    }
    return state;
  }

 private:
  QModelIndex index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

  // Becomes null when the view is destroyed, so an item that outlives it answers as invalid.
  QPointer<KeywordListView> view_;
  const int row_;
};

class KeywordListAccessible : public QAccessibleWidget {
 public:
  explicit KeywordListAccessible(KeywordListView* view) : QAccessibleWidget(view, QAccessible::List) {
    Made().insert(view, this);
  }
  ~KeywordListAccessible() override {
    // Removed by the saved key, because the widget may already be gone here. A stale entry would
    // let a later refill call into a deleted object.
    Made().remove(view_key_);
    Forget();
  }

  // The items stand in place of the header and the scroll bars.
  int childCount() const override { return RowCount(); }

  QAccessibleInterface* child(int i) const override {
    if (i < 0 || i >= RowCount()) return nullptr;
    // A row asked for again gets the item made before, so its identity holds until Forget().
    if (const auto made = items_.constFind(i); made != items_.cend()) return QAccessible::accessibleInterface(*made);
    auto* item = new KeywordItemAccessible(view(), i);
    // Registering hands the item to the toolkit's cache; the id kept here is what Forget() needs
    // to delete it.
    items_.insert(i, QAccessible::registerAccessibleInterface(item));
    return item;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || child->role() != QAccessible::ListItem) return -1;
    // Searches the items made so far, not the rows, so the cost follows what a reader has asked
    // for.
    for (auto made = items_.cbegin(); made != items_.cend(); ++made) {
      if (QAccessible::accessibleInterface(made.value()) == child) return made.key();
    }
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? child(at.row()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
  }

  // The list is known by its heading unless it was given a name.
  QString text(QAccessible::Text t) const override {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty() && view()->model())
      text = view()->model()->headerData(0, Qt::Horizontal).toString();
    return text;
  }

  void Forget() {
    for (const QAccessible::Id id : std::as_const(items_)) QAccessible::deleteAccessibleInterface(id);
    items_.clear();
  }

 private:
  KeywordListView* view() const { return static_cast<KeywordListView*>(widget()); }
  int RowCount() const { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }

  // Set while the widget surely exists, and used only as a key, never dereferenced.
  const KeywordListView* view_key_ = view();
  mutable QHash<int, QAccessible::Id> items_;  // row -> item, for the rows a reader asked for
};

QAccessibleInterface* MakeKeywordListAccessible(const QString& key, QObject* object) {
  if (key != QLatin1String("KeywordListView")) return nullptr;
  auto* view = qobject_cast<KeywordListView*>(object);
  return view ? new KeywordListAccessible(view) : nullptr;
}

}  // namespace

void InstallKeywordListAccessibility() {
  // The static initialiser runs once, however many views call this.
  static const bool installed = [] {
    QAccessible::installFactory(MakeKeywordListAccessible);
    return true;
  }();
  (void)installed;
}

void ForgetKeywordListItems(const KeywordListView* view) {
  // Null for a view whose interface was never made, which then has no items to drop.
  if (KeywordListAccessible* accessible = Made().value(view)) accessible->Forget();
}
