// The keyword list over a real dictionary file: filled at start-up in file
// order, refilled whenever the search box becomes blank, never filtered by
// typing, and a click copies the exact term.
#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include "lookup/keyword_model.h"
#include "lookup/keyword_panel.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"
#include "view/frm_main.h"
#include "view/web_browser.h"

namespace {

class KeywordListTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    WriteDictionary(program_folder.filePath("aroma.dll"), {
                                                              {"Lavender", "http://a/lavender"},
                                                              {"lavandin", "http://a/lavandin"},
                                                              {"Clove", "http://a/clove"},
                                                              {"Lavender", "http://a/lavender2"},
                                                              {" Rose Otto ", "http://a/rose"},
                                                              {"   ", "http://a/blank"},
                                                              {std::nullopt, "http://a/null"},
                                                          });
    platform.connected = false;  // keeps the display window off the network
    mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
    panel = mdi->picLeft;
  }

  QStringList Listed() const {
    QStringList items;
    for (int i = 0; i < panel->keywords->Count(); ++i) items << panel->keywords->Item(i);
    return items;
  }

  void ClickItem(int row) {
    const QRect rect = panel->lstKeys->visualRect(panel->keywords->index(row));
    QTest::mouseClick(panel->lstKeys->viewport(), Qt::LeftButton, {}, rect.center());
  }

  const QStringList all_terms{"Lavender", "lavandin", "Clove", "Lavender", " Rose Otto ", "   ", ""};
  MDI* mdi = nullptr;
  KeywordPanel* panel = nullptr;
};

TEST_F(KeywordListTest, StartUpListsEveryTermInFileOrder) {
  EXPECT_EQ(Listed(), all_terms);
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(KeywordListTest, TypingDoesNotFilterAndBlankingRestoresTheList) {
  panel->keywords->Clear();  // as after a search that found nothing
  for (const char* key : {"l", "a", "v"}) QTest::keyClicks(panel->txtKey, key);
  EXPECT_TRUE(Listed().isEmpty());

  for (int i = 0; i < 3; ++i) QTest::keyClick(panel->txtKey, Qt::Key_Backspace);
  EXPECT_EQ(Listed(), all_terms);

  panel->keywords->Clear();
  QTest::keyClicks(panel->txtKey, "   ");  // only spaces count as blank
  EXPECT_EQ(Listed(), all_terms);

  panel->keywords->Clear();
  panel->txtKey->setText("\t");  // a tab is not a space
  EXPECT_TRUE(Listed().isEmpty());
}

TEST_F(KeywordListTest, ClickCopiesTheExactTermAndLeavesTheList) {
  ClickItem(4);
  EXPECT_EQ(panel->txtKey->text(), " Rose Otto ");
  EXPECT_EQ(Listed(), all_terms);

  ClickItem(2);
  EXPECT_EQ(panel->txtKey->text(), "Clove");
}

TEST_F(KeywordListTest, ClickOnEmptySpaceCopiesTheSelectedTerm) {
  mdi->resize(mdi->width(), 800);
  ASSERT_TRUE(WaitFor([&] { return panel->lstKeys->height() > 400; }, 5000));
  ClickItem(2);
  panel->txtKey->setText("typed");

  const QRect last = panel->lstKeys->visualRect(panel->keywords->index(panel->keywords->Count() - 1));
  const QPoint below(last.center().x(), last.bottom() + 40);
  ASSERT_LT(below.y(), panel->lstKeys->viewport()->height());
  ASSERT_FALSE(panel->lstKeys->indexAt(below).isValid());
  QTest::mouseClick(panel->lstKeys->viewport(), Qt::LeftButton, {}, below);

  EXPECT_EQ(panel->txtKey->text(), "Clove");
  EXPECT_EQ(Listed(), all_terms);
}

// The view places rows by arithmetic alone: far rows must still land where
// the keys, the scroll bar and the mouse find them.
TEST_F(KeywordListTest, KeysScrollALongListAndAClickFindsTheRowShown) {
  KeywordListView* view = panel->lstKeys;
  KeywordBatch many;
  for (int i = 0; i < 5000; ++i) many.AppendUtf8("term " + std::to_string(i));
  panel->keywords->Clear();
  panel->keywords->Add(std::move(many));
  view->setFocus();
  const auto shown = [&](int row) {
    const QRect rect = view->visualRect(panel->keywords->index(row));
    return rect.height() > 0 && view->viewport()->rect().contains(rect);
  };

  QTest::keyClick(view, Qt::Key_End);
  ASSERT_EQ(view->currentIndex().row(), 4999);
  EXPECT_TRUE(shown(4999));
  EXPECT_FALSE(shown(0));
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  QTest::keyClick(view, Qt::Key_PageUp);
  const int page_up = view->currentIndex().row();
  EXPECT_LT(page_up, 4999);
  EXPECT_GT(page_up, 4900);
  EXPECT_TRUE(shown(page_up));

  ClickItem(4998);
  EXPECT_EQ(panel->txtKey->text(), "term 4998");
  EXPECT_EQ(view->indexAt(view->visualRect(panel->keywords->index(4998)).center()).row(), 4998);

  QTest::keyClick(view, Qt::Key_Home);
  EXPECT_EQ(view->currentIndex().row(), 0);
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);

  panel->keywords->Clear();  // an empty list scrolls nowhere
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(view->indexAt(QPoint(5, 5)).isValid());
}

// Qt passes on no accessibility events where no reader listens, as on the
// offscreen platform, so this reads what a reader asks for on hearing that
// the list has the focus.
TEST_F(KeywordListTest, AScreenReaderHearsTheTermsAndTheOneSelected) {
  KeywordListView* view = panel->lstKeys;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Keywords");
  ASSERT_EQ(list->childCount(), all_terms.size());
  for (int row = 0; row < list->childCount(); ++row) {
    QAccessibleInterface* item = list->child(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), all_terms[row]);
    EXPECT_EQ(item->parent(), list);
    EXPECT_EQ(list->indexOfChild(item), row);
    EXPECT_EQ(list->child(row), item);  // the same item each time it is asked for
  }
  EXPECT_EQ(list->child(-1), nullptr);
  EXPECT_EQ(list->child(list->childCount()), nullptr);

  mdi->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mdi));
  view->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(view->hasFocus());
  QTest::keyClick(view, Qt::Key_Home);
  for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_Down);
  QAccessibleInterface* third = list->child(3);
  EXPECT_TRUE(third->state().selected);
  EXPECT_TRUE(third->state().focused);
  EXPECT_TRUE(third->state().selectable && third->state().focusable);
  EXPECT_FALSE(list->child(2)->state().selected);
  EXPECT_FALSE(list->child(2)->state().focused);
  EXPECT_EQ(list->focusChild(), third);

  // Each item is where its row is drawn, and found there.
  const QRect drawn = view->visualRect(panel->keywords->index(3));
  EXPECT_EQ(third->rect(), QRect(view->viewport()->mapToGlobal(drawn.topLeft()), drawn.size()));
  EXPECT_EQ(list->childAt(third->rect().center().x(), third->rect().center().y()), third);

  // A refilled list is read afresh.
  panel->keywords->Clear();
  panel->keywords->Add("Neroli");
  ASSERT_EQ(list->childCount(), 1);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Neroli");
  EXPECT_FALSE(list->child(0)->state().selected);
}

TEST_F(KeywordListTest, ClickingATermOfSpacesRestoresTheFullList) {
  panel->keywords->Clear();
  panel->keywords->Add("   ");
  ClickItem(0);
  EXPECT_EQ(panel->txtKey->text(), "   ");
  EXPECT_EQ(Listed(), all_terms);
}

TEST_F(KeywordListTest, BlankingAfterTheDictionaryWentAwayEmptiesTheList) {
  ASSERT_TRUE(QFile::remove(program_folder.filePath("aroma.dll")));
  panel->txtKey->setText("x");
  panel->txtKey->clear();
  EXPECT_TRUE(Listed().isEmpty());
  EXPECT_TRUE(platform.messages.empty());
}

// A term's menu in the list: what it offers for the term, and each entry
// doing its part.
class KeywordMenuTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    WriteDictionary(program_folder.filePath("aroma.dll"), {
                                                              {"Lavender", "http://a.test/lavender"},
                                                              {" Rose Otto ", "https://a.test/rose?x=1"},
                                                              {"Script", "javascript:alert(1)"},
                                                              {"File", "file:///etc/passwd"},
                                                              {"Empty", ""},
                                                              {"Tea tree", "a.test/tea"},
                                                          });
    mdi = StartProgramOffline();
    ASSERT_NE(mdi, nullptr);
    panel = mdi->picLeft;
  }

  // Runs `open`; once the term's menu shows, reads its entries (captions,
  // "(off)" for one that cannot be chosen) and chooses the entry named
  // `choice` with the keys, or closes the menu with Esc.
  QStringList WithMenu(const std::function<void()>& open, const QString& choice = {}) {
    QStringList entries;
    QTimer reader;  // gone with this call, should no menu show
    reader.setSingleShot(true);
    QObject::connect(&reader, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || menu->objectName() != u"mnuKeys") return;
      for (QAction* action : menu->actions()) entries << action->text() + (action->isEnabled() ? "" : " (off)");
      if (auto* chosen = menu->findChild<QAction*>(choice); !choice.isEmpty() && chosen) {
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        QTest::keyClick(menu, Qt::Key_Escape);
      }
    });
    reader.start(0);
    open();
    return entries;
  }

  void RightClick(int row) {
    const QRect rect = panel->lstKeys->visualRect(panel->keywords->index(row));
    QWidget* viewport = panel->lstKeys->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), viewport->mapToGlobal(rect.center()));
    QApplication::sendEvent(viewport, &event);
  }

  MDI* mdi = nullptr;
  KeywordPanel* panel = nullptr;
};

TEST_F(KeywordMenuTest, RightClickMenuKeyAndShiftF10OpenTheMenuOfTheTerm) {
  const QStringList all_on{"&Display", "Copy &Term", "Copy Page &Address", "&Open in Default Browser"};
  EXPECT_EQ(WithMenu([&] { RightClick(1); }), all_on);
  EXPECT_EQ(panel->lstKeys->selectionModel()->selectedRows().value(0).row(), 1) << "the term clicked is selected";

  panel->lstKeys->setFocus();
  panel->lstKeys->setCurrentIndex(panel->keywords->index(0));
  EXPECT_EQ(WithMenu([&] { QTest::keyClick(panel->lstKeys, Qt::Key_Menu); }), all_on);
  EXPECT_EQ(WithMenu([&] { QTest::keyClick(panel->lstKeys, Qt::Key_F10, Qt::ShiftModifier); }), all_on);
  // The platform's own request that comes with the Menu key opens nothing more.
  QContextMenuEvent from_key(QContextMenuEvent::Keyboard, QPoint(5, 5), panel->lstKeys->mapToGlobal(QPoint(5, 5)));
  EXPECT_TRUE(WithMenu([&] { QApplication::sendEvent(panel->lstKeys, &from_key); }).isEmpty());
  // Below the last term there is no term to offer.
  const QRect last = panel->lstKeys->visualRect(panel->keywords->index(5));
  const QPoint below_last = last.center() + QPoint(0, 3 * last.height());
  QContextMenuEvent below(QContextMenuEvent::Mouse, below_last, panel->lstKeys->viewport()->mapToGlobal(below_last));
  EXPECT_TRUE(WithMenu([&] { QApplication::sendEvent(panel->lstKeys->viewport(), &below); }).isEmpty());
  EXPECT_TRUE(platform.opened_addresses.isEmpty());
}

TEST_F(KeywordMenuTest, EachEntryDoesItsPartForTheTerm) {
  QGuiApplication::clipboard()->clear();
  WithMenu([&] { RightClick(1); }, "mnuKeysCopyTerm");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), " Rose Otto ");
  WithMenu([&] { RightClick(1); }, "mnuKeysCopyAddress");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://a.test/rose?x=1");
  WithMenu([&] { RightClick(1); }, "mnuKeysOpen");
  EXPECT_EQ(platform.opened_addresses, QStringList{"https://a.test/rose?x=1"});
  // A Link without a scheme goes as the http page the display window shows.
  platform.opened_addresses.clear();
  WithMenu([&] { RightClick(5); }, "mnuKeysOpen");
  EXPECT_EQ(platform.opened_addresses, QStringList{"http://a.test/tea"});

  // Display shows the term's page, whatever the search option.
  panel->optGoogle->setChecked(true);
  WithMenu([&] { RightClick(0); }, "mnuKeysDisplay");
  EXPECT_EQ(panel->txtKey->text(), "Lavender");
  frmMain* display = Find<frmMain>(mdi, "frmMain");
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(WaitFor([&] { return display->WB->LocationURL() == u"http://a.test/lavender"; }, 5000))
      << display->WB->LocationURL().toStdString();
  EXPECT_EQ(mdi->findChild<QWidget*>("frmBrowser"), nullptr) << "no web search";
}

TEST_F(KeywordMenuTest, OnlyAWebPageGoesToTheDefaultBrowser) {
  struct Case {
    int row;
    QStringList entries;
  };
  const QStringList copy_only{"&Display", "Copy &Term", "Copy Page &Address", "&Open in Default Browser (off)"};
  const QStringList no_page{"&Display", "Copy &Term", "Copy Page &Address (off)", "&Open in Default Browser (off)"};
  for (const Case& c : {Case{2, copy_only}, Case{3, copy_only}, Case{4, no_page}}) {
    EXPECT_EQ(WithMenu([&] { RightClick(c.row); }), c.entries) << c.row;
  }
  // A term listed but not in the dictionary (it has changed since) has no page.
  panel->keywords->Add("Neroli");
  EXPECT_EQ(WithMenu([&] { RightClick(6); }), no_page);
  WithMenu([&] { RightClick(2); }, "mnuKeysCopyAddress");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "javascript:alert(1)");
  EXPECT_TRUE(platform.opened_addresses.isEmpty());
}

}  // namespace
