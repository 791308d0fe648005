// The keys readers know from web browsers, in both windows that show pages:
// Ctrl+F and the find line, zoom by Ctrl with plus, minus, 0 and the wheel,
// Alt+Left and Alt+Right through the history; the window's own controls stay
// where they are.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWebEngineView>
#include <QWheelEvent>

#include "lookup/keyword_panel.h"
#include "tests/gui/gui_test.h"
#include "tests/gui/local_http_server.h"
#include "view/frm_browser.h"
#include "view/frm_main.h"
#include "view/web_browser.h"

namespace {

class PageKeysTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ServeSitesFrom(maker);
    web.Put("/oils", "<html><head><title>Oils</title></head><body><p>Lavender oil calms.</p><p>Rose oil, "
                     "and lavender water.</p><p>More LAVENDER.</p></body></html>");
    mdi = StartProgram();
    ASSERT_NE(mdi, nullptr);
    ASSERT_TRUE(Loads(mdi->DisplayWindow()->WB, maker.Root() + "/", [] {}));
  }

  // The display window's browser, or the browser window's (opened on its
  // search first), with the test page shown and the focus in it.
  WebBrowser* Shown(const char* window) {
    WebBrowser* browser = nullptr;
    if (QString(window) == "display") {
      browser = mdi->DisplayWindow()->WB;
      mdi->DisplayWindow()->Show();
    } else {
      mdi->ShowBrowserWindow();
      EXPECT_TRUE(WaitFor([&] { return maker.RequestsFor("/custom").size() == 1; }));
      browser = mdi->BrowserWindow()->brwWebBrowser;
    }
    EXPECT_TRUE(Loads(browser, web.Root() + "/oils", [&] { browser->Navigate(web.Root() + "/oils"); }));
    mdi->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(mdi));
    Page(browser)->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(WaitFor([&] { return browser->isAncestorOf(QApplication::focusWidget()); }));
    return browser;
  }

  static QWebEngineView* View(WebBrowser* browser) { return browser->findChild<QWebEngineView*>(); }
  // The widget inside the view that takes the page's keys and the wheel.
  static QWidget* Page(WebBrowser* browser) {
    QWidget* view = View(browser);
    return view->focusProxy() ? view->focusProxy() : view;
  }
  static void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  }

  // What `script` gives in the browser's page.
  static QVariant Evaluate(WebBrowser* browser, const QString& script) {
    QVariant result;
    bool done = false;
    View(browser)->page()->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    WaitFor([&] { return done; }, 5000);
    return result;
  }

  LocalHttpServer maker;  // the maker's site and the search site
  LocalHttpServer web;
  MDI* mdi = nullptr;
};

TEST_F(PageKeysTest, CtrlFFindsTextInThePageFromAFindLineAboveIt) {
  for (const char* window : {"display", "browser"}) {
    SCOPED_TRACE(window);
    WebBrowser* browser = Shown(window);
    auto* line = browser->findChild<QWidget*>("findLine");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isHidden());
    const QRect page_before = View(browser)->geometry();
    const QRect browser_before = browser->geometry();

    Key(Qt::Key_F, Qt::ControlModifier);
    auto* text = browser->findChild<QLineEdit*>("txtFind");
    auto* found = browser->findChild<QLabel*>("lblFound");
    ASSERT_TRUE(WaitFor([&] { return line->isVisible() && QApplication::focusWidget() == text; }, 5000));
    // Above the page, where the notice line would be; the page moves down
    // inside the browser, which keeps its place and size.
    EXPECT_EQ(line->y(), 0);
    EXPECT_EQ(View(browser)->y(), line->height());
    EXPECT_EQ(browser->geometry(), browser_before);

    // Found as it is typed, letter case aside; Enter and F3 go on, Shift
    // with either goes back, round the ends.
    QTest::keyClicks(text, "lavender");
    EXPECT_TRUE(WaitFor([&] { return found->text() == "1 of 3"; }, 5000)) << found->text().toStdString();
    const struct {
      int key;
      Qt::KeyboardModifiers modifiers;
      const char* then;
    } steps[] = {{Qt::Key_Return, Qt::NoModifier, "2 of 3"}, {Qt::Key_F3, Qt::NoModifier, "3 of 3"},
                 {Qt::Key_Return, Qt::NoModifier, "1 of 3"}, {Qt::Key_F3, Qt::ShiftModifier, "3 of 3"},
                 {Qt::Key_Return, Qt::ShiftModifier, "2 of 3"}, {Qt::Key_Enter, Qt::KeypadModifier, "3 of 3"}};
    for (const auto& step : steps) {
      Key(step.key, step.modifiers);
      EXPECT_TRUE(WaitFor([&] { return found->text() == step.then; }, 5000))
          << step.then << " expected, " << found->text().toStdString();
    }
    QTest::keyClicks(text, "x");
    EXPECT_TRUE(WaitFor([&] { return found->text() == "Not found"; }, 5000)) << found->text().toStdString();

    // Esc closes the line and gives the focus back to the page, as it was.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(line->isHidden());
    EXPECT_TRUE(WaitFor([&] { return View(browser)->isAncestorOf(QApplication::focusWidget()); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return View(browser)->geometry() == page_before; }, 5000));

    // F3 with the line closed opens it and finds what it held.
    text->setText("rose");
    Key(Qt::Key_F3);
    EXPECT_TRUE(WaitFor([&] { return line->isVisible() && found->text() == "1 of 1"; }, 5000))
        << found->text().toStdString();
    Key(Qt::Key_Escape);
    EXPECT_TRUE(line->isHidden());
  }
  // Anywhere in the browser window, its address box too.
  WebBrowser* browser = mdi->BrowserWindow()->brwWebBrowser;
  QComboBox* address = mdi->BrowserWindow()->cboAddress;
  address->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(browser->findChild<QWidget*>("findLine")->isVisible());
  // Where a page could not be loaded, the page before it is not searched.
  const QString refused = "http://127.0.0.1:1/";
  ASSERT_TRUE(Loads(browser, refused, [&] { browser->Navigate(refused); }));
  auto* text = browser->findChild<QLineEdit*>("txtFind");
  text->setText("lavender");
  Key(Qt::Key_F3);
  EXPECT_TRUE(WaitFor([&] { return browser->findChild<QLabel*>("lblFound")->text() == "Not found"; }, 5000));
  // Not from the main window's keyword panel, which is no web window.
  auto* display_line = mdi->DisplayWindow()->WB->findChild<QWidget*>("findLine");
  mdi->picLeft->txtKey->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(display_line->isHidden());
}

// Where a line stands in for a page that could not be loaded, Esc on the
// find line leaves the focus in the window, on the line's Try again.
TEST_F(PageKeysTest, EscOnTheFindLineKeepsTheFocusWhereNoPageShows) {
  for (const char* window : {"display", "browser"}) {
    SCOPED_TRACE(window);
    WebBrowser* browser = Shown(window);
    const QString refused = "http://127.0.0.1:1/";
    ASSERT_TRUE(Loads(browser, refused, [&] { browser->Navigate(refused); }));
    ASSERT_TRUE(View(browser)->isHidden());
    browser->findChild<QWidget*>("cmdTryAgain")->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == browser->findChild<QLineEdit*>("txtFind"); }));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(browser->findChild<QWidget*>("findLine")->isHidden());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isVisible());
    EXPECT_EQ(focus, browser->findChild<QWidget*>("cmdTryAgain")) << focus->objectName().toStdString();
  }
}

TEST_F(PageKeysTest, CtrlWithPlusMinusZeroAndTheWheelZoomsThePage) {
  for (const char* window : {"display", "browser"}) {
    SCOPED_TRACE(window);
    WebBrowser* browser = Shown(window);
    const auto width = [&] { return Evaluate(browser, "window.innerWidth").toInt(); };
    const int full_width = width();
    ASSERT_GT(full_width, 100);
    const auto zoom = [&] { return View(browser)->zoomFactor(); };
    const auto wheel = [&](int turn) {
      QWidget* page = Page(browser);
      const QPointF at(page->width() / 2.0, page->height() / 2.0);
      QWheelEvent event(at, page->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton, Qt::ControlModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(page, &event);
    };

    const struct {
      std::function<void()> act;
      double then;
    } steps[] = {{[] { Key(Qt::Key_Plus, Qt::ControlModifier); }, 1.1},
                 {[] { Key(Qt::Key_Equal, Qt::ControlModifier); }, 1.25},
                 {[&] { wheel(120); }, 1.5},
                 {[] { Key(Qt::Key_Minus, Qt::ControlModifier); }, 1.25},
                 {[&] { wheel(-120); }, 1.1},
                 {[] { Key(Qt::Key_0, Qt::ControlModifier); }, 1.0},
                 {[] { Key(Qt::Key_Minus, Qt::ControlModifier); }, 0.9}};
    for (const auto& step : steps) {
      step.act();
      EXPECT_NEAR(zoom(), step.then, 0.001);
    }
    // The page itself is drawn larger: at twice the size it is half as wide
    // in its own pixels.
    Key(Qt::Key_0, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i) Key(Qt::Key_Plus, Qt::ControlModifier);  // 1.1, 1.25, 1.5, 1.75, 2
    ASSERT_NEAR(zoom(), 2.0, 0.001);
    EXPECT_TRUE(WaitFor([&] { return std::abs(width() - full_width / 2) <= 1; }, 5000))
        << width() << " against " << full_width;
    // And stays so on the next page.
    ASSERT_TRUE(Loads(browser, web.Root() + "/next", [&] { browser->Navigate(web.Root() + "/next"); }));
    EXPECT_NEAR(zoom(), 2.0, 0.001);
    EXPECT_TRUE(WaitFor([&] { return std::abs(width() - full_width / 2) <= 1; }, 5000));
    Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return width() == full_width; }, 5000));
  }
}

TEST_F(PageKeysTest, AltLeftAndAltRightGoBackAndForward) {
  for (const char* window : {"display", "browser"}) {
    SCOPED_TRACE(window);
    WebBrowser* browser = Shown(window);
    ASSERT_TRUE(Loads(browser, web.Root() + "/next", [&] { browser->Navigate(web.Root() + "/next"); }));
    EXPECT_TRUE(Loads(browser, web.Root() + "/oils", [] { Key(Qt::Key_Left, Qt::AltModifier); }));
    EXPECT_TRUE(Loads(browser, web.Root() + "/next", [] { Key(Qt::Key_Right, Qt::AltModifier); }));
    EXPECT_EQ(browser->LocationURL(), web.Root() + "/next");
  }
}

}  // namespace
