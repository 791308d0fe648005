#include "lookup/keyword_model.h"

int KeywordModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant KeywordModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Item(index.row());
  return {};
}

QVariant KeywordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return QStringLiteral("Keywords");
  return {};
}

void KeywordModel::Clear() {
  if (items_.empty()) return;
  beginResetModel();
  items_.clear();
  endResetModel();
}

void KeywordModel::Add(const QString& text) {
  beginInsertRows({}, Count(), Count());
  items_.push_back(text);
  endInsertRows();
}

void KeywordModel::Add(std::vector<QString> texts) {
  if (texts.empty()) return;
  const int first = Count();
  beginInsertRows({}, first, first + static_cast<int>(texts.size()) - 1);
  if (items_.empty()) {
    items_ = std::move(texts);
  } else {
    items_.insert(items_.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  }
  endInsertRows();
}
