// The keyword panel on the left of the main window: the search options, the
// search box `txtKey` and the keyword list `lstKeys` with its buttons, and the
// handlers that keep the list filled. The main window lays the panel out.
#pragma once

#include <QWidget>

class KeywordModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

class KeywordPanel : public QWidget {
  Q_OBJECT

 public:
  explicit KeywordPanel(QWidget* parent = nullptr);

  // The keyword part of the main window's load: opens the dictionary, lists
  // every term, sets the column width once, lets the dictionary go.
  void LoadKeywords();

  // A blank search box restores the full list; any other text leaves it.
  void txtKey_Change();
  // A click anywhere in the list, on an item or not: copies the selected
  // item's text into the search box.
  void lstKeys_Click();

  QRadioButton* optWildCard;
  QRadioButton* optExact;
  QRadioButton* optGoogle;
  QLabel* Label1;
  QLineEdit* txtKey;
  QPushButton* cmdSearch;
  QTreeView* lstKeys;
  QPushButton* cmdDisplay;
  KeywordModel* keywords;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefillFromDictionary();
};
