// The keyword panel on the left of the main window: the search options, the
// search box `txtKey`, the keyword list `lstKeys` with the Search and Display
// buttons, and their handlers: keeping the list filled, the searches and the
// term display. It reaches the display and browser windows through the main
// window's MainFrame; the main window lays the panel out.
#pragma once

#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

#include "base/design.h"
#include "lookup/keyword_list_view.h"

class KeywordModel;
class MainFrame;
namespace modDB {
class Connection;
class Recordset;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class KeywordPanel : public QWidget {
  Q_OBJECT

 public:
  // The design rectangles of the panel's controls.
  struct Design {
    static constexpr TwipsRect optWildCard{90, -30, 2205, 315};
    static constexpr TwipsRect optExact{90, 255, 2205, 315};
    static constexpr TwipsRect optGoogle{90, 540, 2205, 315};
    static constexpr TwipsRect Label1{120, 840, 2445, 195};
    static constexpr TwipsRect txtKey{60, 1110, 2775, 375};
    static constexpr TwipsRect cmdSearch{60, 1500, 2775, 435};
    static constexpr TwipsRect lstKeys{60, 1920, 2775, 6225};
    static constexpr TwipsRect cmdDisplay{60, 8160, 2775, 435};
  };

  explicit KeywordPanel(MainFrame& frame, QWidget* parent = nullptr);

  // The keyword part of the main window's load: opens the dictionary, lists
  // every term, sets the column width once, lets the dictionary go.
  // `meanwhile`, when given, runs while the terms are read (on a thread of
  // their own); the list is filled once both are done.
  void LoadKeywords(const std::function<void()>& meanwhile = {});

  // A blank search box restores the full list; any other text leaves it.
  void txtKey_Change();
  // Enter (13) searches; every key, Enter too, still reaches the box.
  void txtKey_KeyPress(int key_ascii);
  // A click anywhere in the list, on an item or not: copies the selected
  // item's text into the search box.
  void lstKeys_Click();
  void lstKeys_DblClick();
  // The menu of a term in the list (right click, the Menu key, Shift+F10),
  // shown at `at` (global): Display, Copy Term, Copy Page Address and Open
  // in Default Browser, for the term in `row`, which it selects.
  void lstKeys_ContextMenu(int row, const QPoint& at);
  void cmdSearch_Click();
  void cmdDisplay_Click();
  // The options only move the focus to the search box.
  void optExact_Click();
  void optWildCard_Click();
  void optGoogle_Click();

  QRadioButton* optWildCard;
  QRadioButton* optExact;
  QRadioButton* optGoogle;
  QLabel* Label1;
  QLineEdit* txtKey;
  QPushButton* cmdSearch;
  KeywordListView* lstKeys;
  QPushButton* cmdDisplay;
  KeywordModel* keywords;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefillFromDictionary();
  // Opens the dictionary for a handler, as ReadStep, and reads its keys,
  // both off the user-interface thread (the windows repaint while a busy
  // dictionary is waited for, and take no input).
  void OpenForHandler(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset);
  // Opens the dictionary and reads its keys off the user-interface thread:
  // while another program holds the file, the engine waits for it there, the
  // windows repainting and taking no input meanwhile. Throws what opening it
  // threw; what reading the keys threw is returned, for the steps that read
  // them to throw (Readable) rather than read the file again on this thread.
  std::exception_ptr OpenAndReadKeys(std::shared_ptr<modDB::Connection>& connection,
                                     std::shared_ptr<modDB::Recordset>& recordset);
  // The handler's record set for a step that reads its keys: throws what
  // reading them threw, or as Opened does.
  modDB::Recordset& Readable(const std::shared_ptr<modDB::Recordset>& recordset) const;
  // A step that reads the dictionary. Like every step, a failing one is
  // skipped; what went wrong is kept (the first failure of a handler) to be
  // said instead of "Keyword not found".
  template <class Step>
  void ReadStep(Step&& step);
  // A message box as the lookup handlers show them, then the focus back on
  // the search box.
  void Tell(const QString& text);
  void RunGoogleSearch();
  // Sets the search box to the selected item's text; nothing without one.
  void CopySelectedItem();
  // The list emptied, then the rows matching the search box text: by prefix
  // (Exact Search), or by substring with the pattern left as the page to show
  // (Use WildCard).
  void ListPrefixMatches(const std::shared_ptr<modDB::Recordset>& recordset);
  void ListWildcardMatches(const std::shared_ptr<modDB::Recordset>& recordset);
  // An empty search box: every term listed again, then the request for one.
  void RefillAndAskForTerm(const std::shared_ptr<modDB::Recordset>& recordset);
  // Tells the user when the list holds no items, and says so.
  bool ListIsEmptyTold();
  // The display of a looked-up page.
  void DisplayPage();

  MainFrame& frame_;
  // Why the dictionary could not be read in the handler that runs; empty
  // when it was read.
  QString read_failure_;
  // What reading the keys threw in the handler that runs.
  std::exception_ptr keys_failure_;
  // While a handler waits for the dictionary, another that starts (a screen
  // reader's press: no input event, so nothing holds it back) does nothing
  // rather than search on top of it.
  bool waiting_for_dictionary_ = false;
};
