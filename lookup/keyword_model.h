// The items of the keyword list: texts in the order they were added, never
// sorted, duplicates kept. One column, headed "Keywords".
//
// A dictionary's whole list is 100,000 terms and more, refilled whenever the
// search box is blanked, so the texts lie end to end in one buffer, as UTF-8
// the way the dictionary stores them, instead of one string each: filling and
// emptying the list cost no allocation or conversion per item, and only the
// items on screen are ever made strings.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

// Texts to add to the list in one go, gathered the same way.
class KeywordBatch {
 public:
  void Append(QStringView text) { AppendUtf8(text.toUtf8().toStdString()); }
  void AppendUtf8(std::string_view utf8) {
    text_.append(utf8);
    ends_.push_back(text_.size());
  }
  // The first `count` texts of a column laid out the same way: end to end in
  // `text`, text i ending at ends[i].
  void AppendColumn(std::string_view text, const std::vector<size_t>& ends, size_t count);
  // The same for a whole column, taken over rather than copied; the batch is
  // empty before.
  void AdoptColumn(std::string&& text, std::vector<size_t>&& ends) {
    text_ = std::move(text);
    ends_ = std::move(ends);
  }
  bool empty() const { return ends_.empty(); }

 private:
  friend class KeywordModel;
  std::string text_;
  std::vector<size_t> ends_;  // item i is text_[ends_[i - 1] (0 for the first), ends_[i])
};

class KeywordModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  // The view asks for the index and flags of every item whenever the list
  // is refilled: answered here without the base class's checks through
  // rowCount and columnCount.
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void Clear();
  void Add(const QString& text);
  void Add(KeywordBatch batch);

  int Count() const { return static_cast<int>(ends_.size()); }
  // A copy: the list may be refilled while the caller still uses the text.
  QString Item(int row) const;

 private:
  std::string text_;
  std::vector<size_t> ends_;
};
