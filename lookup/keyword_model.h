// The items of the keyword list: texts in the order they were added, never
// sorted, duplicates kept. One column, headed "Keywords".
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

class KeywordModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void Clear();
  void Add(const QString& text);
  // Adds many at once, in order; what a fill of the whole table uses.
  void Add(std::vector<QString> texts);

  int Count() const { return static_cast<int>(items_.size()); }
  // By value: the list may be refilled while the caller still uses the text.
  QString Item(int row) const { return items_[static_cast<size_t>(row)]; }

 private:
  std::vector<QString> items_;
};
