/*
 * Serves texts stored end to end as the rows of a flat list. The row count is the number of
 * entries in ends_, so text_ and ends_ must change together, between the begin and end calls that
 * let views follow. New texts are gathered in a KeywordBatch, which Add() appends as one
 * insertion.
 */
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

QModelIndex KeywordModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || column != 0 || row < 0 || row >= Count()) return {};
  return createIndex(row, 0);
}

Qt::ItemFlags KeywordModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= Count()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void KeywordBatch::AppendColumn(std::string_view text, const std::vector<size_t>& ends, size_t count) {
  if (count == 0) return;
  const size_t offset = text_.size();
  // Only the bytes of the first `count` texts are taken. A batch holding "ab" that gets count 1 of
  // "catdog" with ends 3 and 6 becomes "abcat", with the new end 2 + 3 = 5.
  text_.append(text.substr(0, ends[count - 1]));
  // Both tests matter: empty texts leave the offset at 0 but have entries that assign() would
  // drop.
  if (offset == 0 && ends_.empty()) {
    ends_.assign(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(count));
    return;
  }
  ends_.reserve(ends_.size() + count);
  for (size_t i = 0; i < count; ++i) ends_.push_back(offset + ends[i]);
}

QString KeywordModel::Item(int row) const {
  const auto i = static_cast<size_t>(row);
  // The row must lie in [0, Count()); data() checks this before calling.
  const size_t start = i == 0 ? 0 : ends_[i - 1];
  return QString::fromUtf8(text_.data() + start, static_cast<qsizetype>(ends_[i] - start));
}

void KeywordModel::Clear() {
  if (ends_.empty()) return;
  beginResetModel();
  text_.clear();
  ends_.clear();
  endResetModel();
}

void KeywordModel::Add(const QString& text) {
  KeywordBatch one;
  one.Append(text);
  Add(std::move(one));
}

void KeywordModel::Add(KeywordBatch batch) {
  if (batch.empty()) return;
  const int first = Count();
  // The last row is inclusive: 3 texts added to 5 rows give 5 to 7.
  beginInsertRows({}, first, first + static_cast<int>(batch.ends_.size()) - 1);
  if (ends_.empty()) {
    text_ = std::move(batch.text_);
    ends_ = std::move(batch.ends_);
  } else {
    const size_t offset = text_.size();
    text_.append(batch.text_);
    for (const size_t end : batch.ends_) ends_.push_back(offset + end);
  }
  endInsertRows();
}
