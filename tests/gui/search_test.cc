// Searching and showing terms as a user does it in the main window: the
// Search button, Enter, the options, Display and the double-click, over a
// real dictionary, with the web sites on a local server.
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include "base/program.h"
#include "lookup/keyword_model.h"
#include "lookup/keyword_panel.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"

namespace {

const QString kEmptySearch = "Please Enter Search Term";
const QString kNothingFound =
    "Keyword not found - Please search in google\rOr write to us so that we can add the term in our dictionary";

enum class Entry { kSearchButton, kEnter };
enum class Mode { kExact, kWildCard, kGoogle };

class SearchTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(web);
    WriteDictionary(program_folder.filePath("aroma.dll"), {
                                                              {"Lavender", web.Root() + "/lavender"},
                                                              {"lavandin", web.Root() + "/lavandin"},
                                                              {"Clove", web.Root() + "/clove"},
                                                              {"Rose", web.Root() + "/rose"},
                                                              {"Rose Otto", web.Root() + "/rose-otto"},
                                                              {"Clove", web.Root() + "/clove-second"},
                                                              {"Tea tree ", web.Root() + "/tea-tree"},
                                                              {"   ", web.Root() + "/blanks"},
                                                              {"What?", web.Root() + "/what"},
                                                              {"Salvia", web.Root() + "/salvia"},
                                                              {"Néroli", web.Root() + "/neroli"},
                                                              {"薰衣草", web.Root() + "/xunyicao"},
                                                          });
    mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
    panel = mdi->picLeft;
    ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/").size() == 1; }));  // the home page
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi));
  }

  QStringList Listed() const {
    QStringList items;
    for (int i = 0; i < panel->keywords->Count(); ++i) items << panel->keywords->Item(i);
    return items;
  }

  void Choose(Mode mode) {
    QRadioButton* option = mode == Mode::kExact      ? panel->optExact
                           : mode == Mode::kWildCard ? panel->optWildCard
                                                     : panel->optGoogle;
    QTest::mouseClick(option, Qt::LeftButton);
    ASSERT_TRUE(option->isChecked());
  }

  void Search(Entry entry, Mode mode, const QString& text) {
    Choose(mode);
    panel->txtKey->setText(text);
    panel->cmdSearch->setFocus();  // so a message's focus change shows
    if (entry == Entry::kSearchButton) {
      QTest::mouseClick(panel->cmdSearch, Qt::LeftButton);
    } else {
      QTest::keyClick(panel->txtKey, Qt::Key_Return);
    }
  }

  // Where item `row` is on screen, scrolled into view first.
  QPoint ItemCentre(int row) {
    const QModelIndex item = panel->keywords->index(row);
    panel->lstKeys->scrollTo(item);
    return panel->lstKeys->visualRect(item).center();
  }
  void SelectItem(int row) { QTest::mouseClick(panel->lstKeys->viewport(), Qt::LeftButton, {}, ItemCentre(row)); }
  // As the window system delivers one: a click, then the second press as a
  // double-click.
  void DoubleClickItem(int row) {
    const QPoint at = ItemCentre(row);
    QTest::mouseClick(panel->lstKeys->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(panel->lstKeys->viewport(), Qt::LeftButton, {}, at);
  }

  // Waits for the display window's browser to ask the server for `path` and
  // returns the request (with its query), or "(none)".
  QString DisplayRequest(const QString& path, qsizetype already = 0) {
    if (!WaitFor([&] { return web.RequestsFor(path).size() > already; }, 10000)) return "(none)";
    return web.RequestsFor(path).last();
  }

  // After a short wait: no page beyond the home page was asked for (its
  // icon aside).
  bool NothingNavigated() {
    QTest::qWait(300);
    QStringList pages = web.requests;
    pages.removeAll("/favicon.ico");
    return pages == QStringList{"/"};
  }

  const QStringList all_terms{"Lavender", "lavandin", "Clove", "Rose", "Rose Otto", "Clove", "Tea tree ",
                              "   ",      "What?",    "Salvia", "Néroli", "薰衣草"};
  LocalHttpServer web;
  MDI* mdi = nullptr;
  KeywordPanel* panel = nullptr;
};

TEST_F(SearchTest, MatchesAreListedInFileOrderAndTheDisplayGoesToTheTypedText) {
  struct Case {
    Entry entry;
    Mode mode;
    const char* text;
    QStringList listed;
  };
  const Case cases[] = {
      {Entry::kSearchButton, Mode::kExact, "  Lav  ", {"Lavender", "lavandin"}},
      {Entry::kSearchButton, Mode::kWildCard, "l*v", {"Salvia"}},  // "*" is dropped, not a wildcard
      {Entry::kSearchButton, Mode::kWildCard, "rose ", {"Rose Otto"}},
      {Entry::kSearchButton, Mode::kWildCard, "?", {"What?"}},
      {Entry::kSearchButton, Mode::kWildCard, "NÉR", {"Néroli"}},
      {Entry::kSearchButton, Mode::kWildCard, "衣", {"薰衣草"}},
      {Entry::kSearchButton, Mode::kWildCard, "*", all_terms},
      {Entry::kEnter, Mode::kExact, "ROSE", {"Rose", "Rose Otto"}},
      {Entry::kEnter, Mode::kExact, "   ", all_terms},  // T is empty: every term
      {Entry::kEnter, Mode::kWildCard, "e o", {"Rose Otto"}},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    SCOPED_TRACE(text.toStdString());
    const qsizetype searches = web.RequestsFor("/custom").size();
    Search(c.entry, c.mode, text);
    EXPECT_EQ(Listed(), c.listed);
    EXPECT_TRUE(platform.messages.empty());
    if (c.entry == Entry::kSearchButton) {
      // The typed text is not an address: it is searched for on the search site.
      EXPECT_EQ(FormValue(DisplayRequest("/custom", searches), "q"), text.trimmed());
    } else {
      QTest::qWait(200);
      EXPECT_EQ(web.RequestsFor("/custom").size(), searches);  // Enter only shows the window
    }
  }
}

TEST_F(SearchTest, WildcardSearchLeavesItsPatternAsThePageToShow) {
  Search(Entry::kSearchButton, Mode::kWildCard, "*Rose*");
  EXPECT_EQ(Listed(), QStringList({"Rose", "Rose Otto"}));
  EXPECT_EQ(PageToShow, "rose");  // the display window is open: its load step does not run

  // A closed display window opens on the pattern first, then goes to the text.
  mdi->DisplayWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Search(Entry::kSearchButton, Mode::kWildCard, "*Otto");
  EXPECT_TRUE(PageToShow.isEmpty());  // used by the load step
  EXPECT_TRUE(WaitFor([&] {
    const QStringList searches = web.RequestsFor("/custom");
    return !searches.isEmpty() && FormValue(searches.last(), "q") == "*Otto";
  }));
}

TEST_F(SearchTest, TheTwoEntryPointsDifferAsDesigned) {
  // Nothing found: the list ends empty, the message, the focus back in the box.
  for (const Entry entry : {Entry::kSearchButton, Entry::kEnter}) {
    platform.messages.clear();
    Search(entry, Mode::kExact, "xyz");
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_EQ(Messages(), QStringList{kNothingFound});
    EXPECT_TRUE(panel->txtKey->hasFocus());
  }

  // An empty box by the button: only the message, the list kept as it was,
  // in every mode.
  for (const Mode mode : {Mode::kExact, Mode::kWildCard, Mode::kGoogle}) {
    for (const char* text : {"", "   "}) {
      Choose(mode);
      panel->txtKey->setText(text);  // blank: the full list is back
      panel->keywords->Clear();
      panel->keywords->Add("kept");
      platform.messages.clear();
      panel->cmdSearch->setFocus();
      QTest::mouseClick(panel->cmdSearch, Qt::LeftButton);
      EXPECT_EQ(Messages(), QStringList{kEmptySearch}) << text;
      EXPECT_EQ(Listed(), QStringList{"kept"});
      EXPECT_TRUE(panel->txtKey->hasFocus());
    }
  }
  EXPECT_EQ(mdi->findChild<frmBrowser*>(), nullptr);

  // An empty box by Enter: the full list comes back, then the message.
  panel->keywords->Clear();
  platform.messages.clear();
  Search(Entry::kEnter, Mode::kWildCard, "");
  EXPECT_EQ(Listed(), all_terms);
  EXPECT_EQ(Messages(), QStringList{kEmptySearch});
  EXPECT_TRUE(NothingNavigated());

  // Enter with matches shows the display window in front and hides the
  // browser window, without navigating.
  Search(Entry::kSearchButton, Mode::kGoogle, "rose");
  QPointer<frmBrowser> browser = mdi->findChild<frmBrowser*>();
  ASSERT_FALSE(browser.isNull());
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/custom").size() == 1; }));
  Search(Entry::kEnter, Mode::kExact, "cl");
  EXPECT_EQ(Listed(), QStringList({"Clove", "Clove"}));
  EXPECT_FALSE(browser.isNull());
  EXPECT_TRUE(browser->isHidden());
  EXPECT_EQ(mdi->mdiArea->activeSubWindow(), mdi->DisplayWindow());
  QTest::qWait(200);
  EXPECT_EQ(web.RequestsFor("/custom").size(), 1);
}

TEST_F(SearchTest, GoogleSearchOpensAFreshBrowserWindowAndLeavesTheRestAlone) {
  panel->txtKey->setText("rose");  // a list of all terms, as typed over
  const QStringList before = Listed();
  Search(Entry::kSearchButton, Mode::kGoogle, "néroli 薰衣草");
  QPointer<frmBrowser> first = mdi->findChild<frmBrowser*>();
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/custom").size() == 1; }));
  EXPECT_EQ(FormValue(web.RequestsFor("/custom").last(), "q"), "néroli 薰衣草");
  EXPECT_EQ(FormValue(web.RequestsFor("/custom").last(), "ie"), "UTF-8");

  // Display with Google Search: another fresh window, the same search.
  QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
  EXPECT_TRUE(first.isNull());
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/custom").size() == 2; }));
  // Enter with an empty box still searches.
  Search(Entry::kEnter, Mode::kGoogle, "");
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/custom").size() == 3; }));
  EXPECT_EQ(FormValue(web.RequestsFor("/custom").last(), "q"), "");

  EXPECT_EQ(Listed(), before);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(web.RequestsFor("/").size(), 1);  // the display window was not touched
}

TEST_F(SearchTest, OptionsOnlyMoveTheFocusToTheSearchBox) {
  const QStringList before = Listed();
  for (const Mode mode : {Mode::kWildCard, Mode::kGoogle, Mode::kExact}) {
    panel->cmdSearch->setFocus();
    Choose(mode);
    EXPECT_TRUE(panel->txtKey->hasFocus());
  }
  EXPECT_EQ(Listed(), before);
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SearchTest, DisplayShowsTheFirstMatchingTermsPage) {
  Search(Entry::kSearchButton, Mode::kGoogle, "rose");
  QPointer<frmBrowser> browser = mdi->findChild<frmBrowser*>();
  ASSERT_TRUE(WaitFor([&] { return web.RequestsFor("/custom").size() == 1; }));
  Choose(Mode::kExact);

  SelectItem(5);  // the second Clove: its look-up still finds the first
  EXPECT_EQ(panel->txtKey->text(), "Clove");
  QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
  EXPECT_NE(DisplayRequest("/clove"), "(none)");
  EXPECT_TRUE(web.RequestsFor("/clove-second").isEmpty());
  EXPECT_EQ(PageToShow, web.Root() + "/clove");  // kept: the window was open
  EXPECT_TRUE(browser->isHidden());
  EXPECT_EQ(mdi->mdiArea->activeSubWindow(), mdi->DisplayWindow());
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SearchTest, TermsWithoutAPageGoToASearchInTheirCase) {
  // The stored trailing blank never matches: Display sends the term in lower
  // case, the double-click as it is.
  SelectItem(6);
  QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
  EXPECT_EQ(FormValue(DisplayRequest("/custom"), "q"), "tea tree");
  EXPECT_EQ(PageToShow, "tea tree");

  DoubleClickItem(6);
  EXPECT_EQ(FormValue(DisplayRequest("/custom", 1), "q"), "Tea tree");

  // A box of blanks is a term for Display, not an empty box.
  panel->txtKey->setText("mint");
  panel->txtKey->setText("   ");  // restores the full list, selects nothing
  QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
  EXPECT_EQ(PageToShow, "");
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SearchTest, DisplayWithAnEmptyBoxOrAnEmptyList) {
  panel->keywords->Clear();
  for (int press = 0; press < 2; ++press) {
    platform.messages.clear();
    panel->cmdSearch->setFocus();
    QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
    EXPECT_EQ(Listed(), all_terms);  // every term exactly once, however often
    EXPECT_EQ(Messages(), QStringList{kEmptySearch});
    EXPECT_TRUE(panel->txtKey->hasFocus());
  }

  // An empty list: "Keyword not found", whatever the look-up found.
  panel->txtKey->setText("Rose");
  panel->keywords->Clear();
  platform.messages.clear();
  QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
  EXPECT_EQ(Messages(), QStringList{kNothingFound});
  EXPECT_TRUE(panel->txtKey->hasFocus());
  EXPECT_EQ(PageToShow, web.Root() + "/rose");
  EXPECT_TRUE(NothingNavigated());
}

TEST_F(SearchTest, DoubleClickShowsTheDictionaryPageWhateverTheOption) {
  for (const Mode mode : {Mode::kGoogle, Mode::kWildCard}) {
    Choose(mode);
    const qsizetype before = web.RequestsFor("/rose-otto").size();
    DoubleClickItem(4);
    EXPECT_EQ(panel->txtKey->text(), "Rose Otto");
    EXPECT_NE(DisplayRequest("/rose-otto", before), "(none)");
  }
  EXPECT_EQ(mdi->findChild<frmBrowser*>(), nullptr);
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SearchTest, FirstDisplayIntoAClosedWindowNavigatesOnce) {
  mdi->DisplayWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(mdi->findChild<frmMain*>(), nullptr);

  SelectItem(10);
  QTest::mouseClick(panel->cmdDisplay, Qt::LeftButton);
  EXPECT_EQ(panel->txtKey->text(), "Néroli");
  EXPECT_EQ(Messages(), QStringList());

  ASSERT_NE(mdi->findChild<frmMain*>(), nullptr);
  EXPECT_NE(DisplayRequest("/neroli"), "(none)");
  EXPECT_TRUE(PageToShow.isEmpty());
  QTest::qWait(300);
  EXPECT_EQ(web.RequestsFor("/neroli").size(), 1);
  EXPECT_EQ(web.RequestsFor("/").size(), 1);
}

TEST_F(SearchTest, WithoutADictionaryTheListIsEmptiedAndTheDictionaryIsSaidToBeUnreadable) {
  ASSERT_TRUE(QFile::remove(program_folder.filePath("aroma.dll")));
  Search(Entry::kSearchButton, Mode::kExact, "lav");  // the button leaves the list as it was
  EXPECT_EQ(Listed(), all_terms);
  EXPECT_EQ(Messages(), QStringList());
  platform.messages.clear();

  Search(Entry::kEnter, Mode::kExact, "lav");
  EXPECT_TRUE(Listed().isEmpty());
  EXPECT_EQ(Messages(), QStringList{"The dictionary \"" + QDir::toNativeSeparators(program_folder.filePath("aroma.dll")) +
                                    "\" cannot be read: there is no such file."});
}

}  // namespace
