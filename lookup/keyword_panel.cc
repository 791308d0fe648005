#include "lookup/keyword_panel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/background.h"
#include "base/main_frame.h"
#include "base/platform.h"
#include "base/program.h"
#include "base/steps.h"
#include "base/text.h"
#include "lookup/keyword_model.h"
#include "lookup/modDict.h"
#include "web_address.h"

namespace {

constexpr char kEmptySearch[] = "Please Enter Search Term";
// The two lines are joined by a carriage return alone.
constexpr char kNothingFound[] =
    "Keyword not found - Please search in google\r"
    "Or write to us so that we can add the term in our dictionary";

// How long a handler waits for the dictionary as if it were read on this
// thread, the events held until it is done, as they always are while a
// handler runs: reading a million terms takes a few tens of milliseconds.
// Past that (another program holds the dictionary) the windows repaint.
constexpr std::chrono::milliseconds kUnnoticedWait{100};

}  // namespace

KeywordPanel::KeywordPanel(MainFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  optWildCard = Place(new QRadioButton("Use WildCard (*)", this), "optWildCard", Design::optWildCard);
  optExact = Place(new QRadioButton("Exact Search", this), "optExact", Design::optExact);
  optGoogle = Place(new QRadioButton("Google Search", this), "optGoogle", Design::optGoogle);
  optExact->setChecked(true);
  Label1 = Place(new QLabel("Type in the Key&word to find:", this), "Label1", Design::Label1);
  txtKey = Place(new QLineEdit(this), "txtKey", Design::txtKey);
  txtKey->setMaxLength(std::numeric_limits<int>::max());
  Label1->setBuddy(txtKey);
  cmdSearch = Place(new QPushButton("&Search", this), "cmdSearch", Design::cmdSearch);

  keywords = new KeywordModel(this);
  lstKeys = Place(new KeywordListView(this), "lstKeys", Design::lstKeys);
  lstKeys->setModel(keywords);
  lstKeys->setSelectionMode(QAbstractItemView::SingleSelection);
  lstKeys->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstKeys->header()->setStretchLastSection(false);
  lstKeys->header()->setSectionsClickable(false);

  cmdDisplay = Place(new QPushButton("&Display", this), "cmdDisplay", Design::cmdDisplay);

  connect(txtKey, &QLineEdit::textChanged, this, &KeywordPanel::txtKey_Change);
  connect(cmdSearch, &QPushButton::clicked, this, &KeywordPanel::cmdSearch_Click);
  connect(cmdDisplay, &QPushButton::clicked, this, &KeywordPanel::cmdDisplay_Click);
  connect(optExact, &QRadioButton::clicked, this, &KeywordPanel::optExact_Click);
  connect(optWildCard, &QRadioButton::clicked, this, &KeywordPanel::optWildCard_Click);
  connect(optGoogle, &QRadioButton::clicked, this, &KeywordPanel::optGoogle_Click);
  txtKey->installEventFilter(this);
  // A click on empty space below the items counts as well, so the list's
  // clicks are taken from its viewport rather than from the view's item
  // signals. The view has selected the item under the mouse on the press.
  lstKeys->viewport()->installEventFilter(this);
  lstKeys->installEventFilter(this);  // the keys that open a term's menu
}

bool KeywordPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == lstKeys->viewport() && (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick)) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && lstKeys->viewport()->rect().contains(mouse->position().toPoint())) {
      if (type == QEvent::MouseButtonRelease) lstKeys_Click();
      if (type == QEvent::MouseButtonDblClick) lstKeys_DblClick();
    }
  } else if (watched == lstKeys->viewport() && type == QEvent::ContextMenu) {
    const auto* menu = static_cast<const QContextMenuEvent*>(event);
    if (const QModelIndex index = lstKeys->indexAt(menu->pos()); index.isValid())
      lstKeys_ContextMenu(index.row(), menu->globalPos());
    return true;
  } else if (watched == lstKeys && type == QEvent::ContextMenu) {
    // The Menu key's own request: the key itself, which follows, opens the
    // menu, as Shift+F10 does.
    return static_cast<const QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
  } else if (watched == lstKeys && type == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool menu_key = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
    const bool shift_f10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    if (!menu_key && !shift_f10) return false;
    QModelIndex index = lstKeys->currentIndex();
    if (const QModelIndexList selected = lstKeys->selectionModel()->selectedRows(); !selected.isEmpty())
      index = selected.first();
    if (index.isValid()) {
      lstKeys->scrollTo(index);
      lstKeys_ContextMenu(index.row(), lstKeys->viewport()->mapToGlobal(lstKeys->visualRect(index).bottomLeft()));
    }
    return true;
  } else if (watched == txtKey && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) txtKey_KeyPress(13);
    // Not consumed: the key reaches the box as usual.
  }
  return QWidget::eventFilter(watched, event);
}

template <class Step>
void KeywordPanel::ReadStep(Step&& step) {
  try {
    step();
  } catch (...) {
    // A step after a failed open fails for want of a record set: the open's
    // reason is the one to tell.
    if (read_failure_.isEmpty()) read_failure_ = DictionaryFailureText(std::current_exception());
  }
}

void KeywordPanel::LoadKeywords(const std::function<void()>& meanwhile) {
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  // Before the main window shows: the open waits here, the keys are read
  // while `meanwhile` runs.
  read_failure_.clear();
  ReadStep([&] { OpenDictionary(connection, recordset); });
  if (meanwhile) {
    if (recordset) {
      ReadKeysWhile(*recordset, meanwhile);
    } else {
      meanwhile();
    }
  }
  ReadStep([&] { FullListFill(Opened(recordset), *keywords); });
  RunStep([&] { lstKeys->header()->resizeSection(0, TwipsToPixels(WidthTwips(lstKeys) - 200)); });
  // An empty list alone would not tell a dictionary that cannot be read from
  // one without terms.
  if (!read_failure_.isEmpty()) Tell(read_failure_);
}

void KeywordPanel::OpenForHandler(std::shared_ptr<modDB::Connection>& connection,
                                  std::shared_ptr<modDB::Recordset>& recordset) {
  read_failure_.clear();
  keys_failure_ = nullptr;
  ReadStep([&] { keys_failure_ = OpenAndReadKeys(connection, recordset); });
}

std::exception_ptr KeywordPanel::OpenAndReadKeys(std::shared_ptr<modDB::Connection>& connection,
                                                std::shared_ptr<modDB::Recordset>& recordset) {
  std::exception_ptr keys_failure;
  const bool outer_wait = std::exchange(waiting_for_dictionary_, true);
  try {
    RunInBackground(
        [&] {
          OpenDictionary(connection, recordset);
          keys_failure = ReadKeys(*recordset);
        },
        kUnnoticedWait);
  } catch (...) {
    waiting_for_dictionary_ = outer_wait;
    throw;
  }
  waiting_for_dictionary_ = outer_wait;
  return keys_failure;
}

modDB::Recordset& KeywordPanel::Readable(const std::shared_ptr<modDB::Recordset>& recordset) const {
  if (keys_failure_) std::rethrow_exception(keys_failure_);
  return Opened(recordset);
}

void KeywordPanel::txtKey_Change() {
  if (!IsBlank(txtKey->text())) return;
  RunStep([&] { keywords->Clear(); });
  RefillFromDictionary();
}

void KeywordPanel::RefillFromDictionary() {
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  // Silent: no search is answered here. It may run inside another handler
  // (a selected item copied into the search box), whose state it keeps.
  std::exception_ptr keys_failure;
  RunStep([&] { keys_failure = OpenAndReadKeys(connection, recordset); });
  RunStep([&] {
    if (keys_failure) std::rethrow_exception(keys_failure);
    FullListFill(Opened(recordset), *keywords);
  });
}

void KeywordPanel::lstKeys_Click() { CopySelectedItem(); }

void KeywordPanel::CopySelectedItem() {
  const QModelIndexList selected = lstKeys->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  txtKey->setText(keywords->Item(selected.first().row()));
}

void KeywordPanel::Tell(const QString& text) {
  RunStep([&] { frame_.platform().ShowMessage(text, MessageIcon::kInformation, MessageButtons::kOk, kAppTitle); });
  RunStep([&] { txtKey->setFocus(); });
}

void KeywordPanel::RunGoogleSearch() {
  // A fresh browser window: its load step takes the search box text.
  RunStep([&] { frame_.CloseBrowserWindow(); });
  RunStep([&] { frame_.ShowBrowserWindow(); });
}

void KeywordPanel::ListPrefixMatches(const std::shared_ptr<modDB::Recordset>& recordset) {
  RunStep([&] { keywords->Clear(); });
  ReadStep([&] { MatchScan(Readable(recordset), *keywords, KeyTest(KeyTest::kPrefix, PrefixKey(txtKey->text()))); });
}

void KeywordPanel::ListWildcardMatches(const std::shared_ptr<modDB::Recordset>& recordset) {
  RunStep([&] { keywords->Clear(); });
  RunStep([&] { PageToShow = WildcardPattern(txtKey->text()); });
  ReadStep([&] {
    MatchScan(Readable(recordset), *keywords, KeyTest(KeyTest::kSubstring, WildcardPattern(txtKey->text())));
  });
}

void KeywordPanel::RefillAndAskForTerm(const std::shared_ptr<modDB::Recordset>& recordset) {
  RunStep([&] { keywords->Clear(); });
  RunStep([&] { FullListFill(Readable(recordset), *keywords); });
  Tell(kEmptySearch);
}

bool KeywordPanel::ListIsEmptyTold() {
  if (keywords->Count() != 0) return false;
  // Nothing can be found in a dictionary that cannot be read.
  Tell(read_failure_.isEmpty() ? QString(kNothingFound) : read_failure_);
  return true;
}

void KeywordPanel::cmdSearch_Click() {
  if (waiting_for_dictionary_) return;
  // The emptiness test comes before the mode, so it holds for Google Search.
  if (PrefixKey(txtKey->text()).isEmpty()) {
    Tell(kEmptySearch);
    return;
  }
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  OpenForHandler(connection, recordset);
  const auto navigate_to_typed_text = [&] {
    RunStep([&] { frame_.NavigateDisplayWindow(TrimSpaces(txtKey->text())); });
  };
  if (optExact->isChecked()) {
    // Over a table without rows (or no table at all) the list stays as it is.
    long count = 0;
    RunStep([&] { count = RecordCountOrZero(recordset); });
    if (count != 0) ListPrefixMatches(recordset);
    if (ListIsEmptyTold()) return;
    navigate_to_typed_text();
  } else if (optWildCard->isChecked()) {
    ListWildcardMatches(recordset);
    if (ListIsEmptyTold()) return;
    navigate_to_typed_text();
  } else if (optGoogle->isChecked()) {
    RunGoogleSearch();
  }
}

void KeywordPanel::txtKey_KeyPress(int key_ascii) {
  if (waiting_for_dictionary_) return;
  if (key_ascii != 13) return;
  if (optGoogle->isChecked()) {
    RunGoogleSearch();  // an empty box included
    return;
  }
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  OpenForHandler(connection, recordset);
  // Only the empty text counts here: a box of spaces is searched for.
  if (txtKey->text().isEmpty()) {
    RefillAndAskForTerm(recordset);
    return;
  }
  const auto show_matches = [&] {
    if (ListIsEmptyTold()) return;
    // The display window comes to the front as it is; nothing is navigated.
    RunStep([&] { frame_.ShowDisplayWindow(); });
    RunStep([&] { frame_.HideBrowserWindow(); });
  };
  if (optExact->isChecked()) {
    ListPrefixMatches(recordset);  // whatever the record count
    show_matches();
  } else if (optWildCard->isChecked()) {
    ListWildcardMatches(recordset);
    show_matches();
  }
}

void KeywordPanel::optExact_Click() { RunStep([&] { txtKey->setFocus(); }); }
void KeywordPanel::optWildCard_Click() { RunStep([&] { txtKey->setFocus(); }); }
void KeywordPanel::optGoogle_Click() { RunStep([&] { txtKey->setFocus(); }); }

void KeywordPanel::cmdDisplay_Click() {
  if (waiting_for_dictionary_) return;
  if (optGoogle->isChecked()) {
    RunGoogleSearch();
    return;
  }
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  OpenForHandler(connection, recordset);
  // Only the empty text counts here: a box of spaces is a term.
  if (txtKey->text().isEmpty()) {
    RefillAndAskForTerm(recordset);
    return;
  }
  RunStep([&] { CopySelectedItem(); });
  RunStep([&] { PageToShow = TrimSpaces(txtKey->text()).toLower(); });
  ReadStep([&] { TermLookUp(Readable(recordset), PageToShow); });
  DisplayPage();
}

void KeywordPanel::lstKeys_DblClick() {
  if (waiting_for_dictionary_) return;
  // Whatever the search option: a double-click always shows the term's page.
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  OpenForHandler(connection, recordset);
  RunStep([&] { CopySelectedItem(); });
  RunStep([&] { PageToShow = TrimSpaces(txtKey->text()); });  // letter case as it is
  ReadStep([&] { TermLookUp(Readable(recordset), PageToShow); });
  DisplayPage();
}

void KeywordPanel::lstKeys_ContextMenu(int row, const QPoint& at) {
  if (waiting_for_dictionary_) return;
  const QModelIndex index = keywords->index(row);
  lstKeys->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  const QString term = keywords->Item(row);
  std::optional<QString> page;
  {
    std::shared_ptr<modDB::Connection> connection;
    std::shared_ptr<modDB::Recordset> recordset;
    std::exception_ptr keys_failure;
    RunStep([&] { keys_failure = OpenAndReadKeys(connection, recordset); });
    RunStep([&] {
      if (keys_failure) std::rethrow_exception(keys_failure);
      page = TermLink(Opened(recordset), term);
    });
  }
  if (page && page->isEmpty()) page.reset();  // an empty Link is no page either
  // Only the web page the display window shows goes to the desktop's
  // browser, written out in full: a Link to a file or a script, or words, is
  // not handed on to be opened.
  std::optional<QString> web_page;
  if (page) {
    if (const std::optional<std::string> address = verdalune::TermPageAddress(page->toStdString()))
      web_page = QString::fromStdString(*address);
  }

  QMenu menu(this);
  menu.setObjectName("mnuKeys");
  const auto entry = [&](const char* name, const QString& caption, bool enabled, std::function<void()> run) {
    QAction* action = menu.addAction(caption);
    action->setObjectName(name);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, std::move(run));
  };
  entry("mnuKeysDisplay", "&Display", true, [this] { lstKeys_DblClick(); });
  entry("mnuKeysCopyTerm", "Copy &Term", true, [term] { QGuiApplication::clipboard()->setText(term); });
  entry("mnuKeysCopyAddress", "Copy Page &Address", page.has_value(),
        [link = page.value_or(QString())] { QGuiApplication::clipboard()->setText(link); });
  entry("mnuKeysOpen", "&Open in Default Browser", web_page.has_value(),
        [this, address = web_page.value_or(QString())] {
          RunStep([&] { frame_.platform().OpenInDefaultBrowser(address); });
        });
  menu.exec(at);
}

void KeywordPanel::DisplayPage() {
  // Depends on the list alone, whatever the look-up found.
  if (ListIsEmptyTold()) return;
  // Read after the window has opened: a window that this opens online has
  // already navigated to the page to show and emptied it; offline it leaves
  // it, and Navigate shows its saved copy.
  RunStep([&] { frame_.NavigateDisplayWindow(PageToShow); });
  RunStep([&] { frame_.ShowDisplayWindow(); });
  RunStep([&] { frame_.HideBrowserWindow(); });
}
