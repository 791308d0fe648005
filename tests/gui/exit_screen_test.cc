// The exit screen as the user meets it at the end of a run: its layout and
// window hints, the random message, the refer-a-friend form's placeholders,
// key filter and checks, the address it opens, its links, and closing it,
// which ends the process whichever way it is done.
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>

#include "app/qt_platform.h"
#include "base/keyboard_access.h"
#include "base/program.h"
#include "outreach/frm_nag_screen2.h"
#include "outreach/modTellAFriend.h"
#include "tests/gui/gui_test.h"

namespace {

// The tests spell out expected addresses that start with this text, so a change here has to be
// made in those strings as well.
constexpr char kHome[] = "http://maker.test";

// The whole record of the one kind of message box this screen shows. ShownMessage compares text,
// icon, buttons and title together, so a wrong icon fails a test just as a wrong text does.
ShownMessage Stop(const QString& text) { return {text, MessageIcon::kStop, MessageButtons::kOk, "Verdalune"}; }

class ExitScreenTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Set before the screen exists, so no part of it can pick up another address.
    // GuiTest::TearDown puts the saved settings back.
    ProgramSettings().home_page = kHome;
    // These values are program-wide and GuiTest::SetUp does not reset them, so without this a
    // referral made by one test would still be there in the next.
    for (QString* value : {&ReferName, &ReferEmail, &ReferMessage, &ReferFriendName, &ReferFriendEmail, &ReferAddress})
      value->clear();
    screen = ShowExitScreen(platform);
    screen->activateWindow();
    // The tests check QApplication::focusWidget(), which is null unless a window of the program is
    // active. A failure here keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
  }

  // setText sends no key events, so it can put blanks into the e-mail boxes that the key filter
  // would refuse if they were typed.
  void Fill(const QString& name, const QString& email, const QString& friend_name, const QString& friend_email) {
    screen->txtName->setText(name);
    screen->txtEmail->setText(email);
    screen->txtFriendName->setText(friend_name);
    screen->txtFriendEmail->setText(friend_email);
  }

  // Becomes null by itself when the screen is deleted, which the closing test uses both as its
  // check and as the sign to open a new screen.
  QPointer<frmNagScreen2> screen;
};

TEST_F(ExitScreenTest, LayoutAndWindowHints) {
  EXPECT_EQ(screen->windowTitle(), "Verdalune v1.80");
  // At 15 twips to the pixel, 11115 / 15 = 741 and 4725 / 15 = 315. The geometry of txtEmail
  // further down converts the same way, 3600 / 15 = 240 for its left edge.
  EXPECT_EQ(screen->size(), QSize(741, 315));  // 11115 x 4725 twips
  const Qt::WindowFlags flags = screen->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));

  EXPECT_EQ(screen->Frame2->title(), "Refer A Friend");
  EXPECT_EQ(screen->Frame6->title(), "Download Hollowmere Softwares");
  EXPECT_EQ(screen->txtEmail->parentWidget(), screen->Frame2);
  EXPECT_EQ(screen->txtEmail->geometry(), QRect(240, 24, 225, 19));  // 3600, 360, 3375 x 285 in the frame
  EXPECT_EQ(screen->lblGoToHome->parentWidget(), screen->Frame6);
  EXPECT_TRUE(screen->Label3->text().contains("interests." + QString(61, ' ') + "All the programs"));
  EXPECT_TRUE(screen->Label3->text().endsWith("friends and family. "));
  // One-line texts are not cut off, whatever font stands in for the design's.
  for (QWidget* control : std::initializer_list<QWidget*>{screen->lblGoToHome, screen->Check1, screen->Frame6,
                                                          screen->Label1}) {
    // A group box keeps its caption in "title", the other controls in "text". A control added to
    // the list must have the property asked for: a missing one reads as an empty text, whose width
    // of 0 fits anywhere.
    const QString text = control->property(control == screen->Frame6 ? "title" : "text").toString();
    EXPECT_LE(QFontMetrics(control->font()).horizontalAdvance(text), control->width())
        << control->objectName().toStdString();
  }

  // The message box is never seen, yet holds its text.
  EXPECT_FALSE(screen->txtMessage->isVisible());
  EXPECT_GE(screen->txtMessage->y(), screen->Frame2->height());
  // The line break at the end matters: it makes the text differ from the bare "Your Message",
  // which the Refer button refuses.
  EXPECT_EQ(screen->txtMessage->toPlainText(), "Your Message\n");

  EXPECT_FALSE(screen->Check1->isChecked());
  EXPECT_EQ(screen->txtName->text(), "Your Name");
  EXPECT_EQ(screen->txtFriendEmail->text(), "Friend's Email Address");
  // A screen reader names each field by what it asks for, typed over or not.
  screen->txtFriendEmail->setText("ann@example.org");
  QAccessibleInterface* field = QAccessible::queryAccessibleInterface(screen->txtFriendEmail);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(QAccessible::Name), "Friend's Email Address");
}

TEST_F(ExitScreenTest, TabGoesFromExitToTheTickBoxThenThroughTheFormToTheLink) {
  EXPECT_EQ(QApplication::focusWidget(), screen->cmdClose);
  // Exit has the focus at the start and is the last entry too, so the eight presses also prove
  // that the round closes. The hidden message box is no stop in it.
  const std::vector<QWidget*> expected{screen->Check1,        screen->txtName,        screen->txtEmail,
                                       screen->txtFriendName, screen->txtFriendEmail, screen->cmdSubmit,
                                       screen->lblGoToHome,   screen->cmdClose};
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
}

TEST_F(ExitScreenTest, EveryScreenShowsOneOfTheFourMessagesAndOverManyEachAppears) {
  const QSet<QString> messages(std::begin(kExitScreenMessages), std::end(kExitScreenMessages));
  QSet<QString> seen;
  // Stops as soon as four different messages have turned up. If each is equally likely, the chance
  // of missing one in 400 runs is about 4 x 0.75^400, or practically nothing. A fifth message
  // would fail the comparison after the loop until the 4 is raised.
  for (int run = 0; run < 400 && seen.size() < 4; ++run) {
    // Built but neither shown nor closed, and destroyed at the end of each turn.
    frmNagScreen2 another(platform);
    ASSERT_TRUE(messages.contains(another.Label2->text())) << another.Label2->text().toStdString();
    seen << another.Label2->text();
  }
  EXPECT_EQ(seen, messages);
}

struct ReferCase {
  const char* name;
  const char* email;
  const char* friend_name;
  const char* friend_email;
  const char* message;   // the hidden message box's text; null keeps its own
  const char* expected;  // the message shown; null when the address is opened
};

// Row four, all empty, shows that the check for distinct addresses runs before the one for proper
// addresses. Row one, where both names are placeholders too, shows that proper addresses are
// checked before the names. In the rows after it, "ann@xorg" lacks only the dot and "ann.x.org"
// only the "@", so each is required on its own.
TEST_F(ExitScreenTest, ReferButtonChecksInTheirOrder) {
  const ReferCase cases[] = {
      // Untouched: neither placeholder has an "@".
      {"Your Name", "Your Email Address", "Friend's Name", "Friend's Email Address", nullptr,
       "Please Enter Proper Email Address"},
      {"Ann", "ann@x.org", "Bob", "ann@x.org", nullptr, "Please Enter Distinct Email Addresses"},
      {"Ann", " ann@x.org", "Bob", "ann@x.org  ", nullptr, "Please Enter Distinct Email Addresses"},
      {"", "", "", "", nullptr, "Please Enter Distinct Email Addresses"},  // equal comes before proper
      {"Ann", "ann@xorg", "Bob", "bob@y.org", nullptr, "Please Enter Proper Email Address"},
      {"Ann", "ann.x.org", "Bob", "bob@y.org", nullptr, "Please Enter Proper Email Address"},
      {"Ann", "ann@x.org", "Bob", "bob@yorg", nullptr, "Please Enter Proper Email Address"},
      // Letter case makes addresses distinct; the name is checked next.
      {"Your Name", "Ann@x.org", "Bob", "ann@x.org", nullptr, "Please Enter Your Name"},
      {"  Your Name ", "ann@x.org", "Bob", "bob@y.org", nullptr, "Please Enter Your Name"},
      {"   ", "ann@x.org", "Bob", "bob@y.org", nullptr, "Please Enter Your Name"},
      {"Ann", "ann@x.org", "Bob", "bob@y.org", "Your Message", "Please Enter Your Message"},
      {"Ann", "ann@x.org", "Bob", "bob@y.org", "  ", "Please Enter Your Message"},
      {"your name", "ann@x.org", "Friend's Name", "bob@y.org", nullptr, "Please Enter Your Friend's Name"},
      {"Ann", "ann@x.org", " ", "bob@y.org", nullptr, "Please Enter Your Friend's Name"},
      {"\tYour Name", "ann@x.org", "Bob", "bob@y.org", nullptr, nullptr},  // only blanks are trimmed
      {"Ann", "ann@x.org", "Bob", "bob@y.org", nullptr, nullptr},
  };
  for (const ReferCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.email + " / " + c.friend_name + " / " + c.friend_email);
    // One screen serves all the rows and the platform only appends to its records, so they are
    // emptied for each row.
    platform.messages.clear();
    platform.opened_addresses.clear();
    Fill(c.name, c.email, c.friend_name, c.friend_email);
    // Written in each row, also when the row has no message of its own, because an earlier row may
    // have left "Your Message" or blanks in the box.
    screen->txtMessage->setPlainText(c.message ? c.message : "Your Message\n");
    // Neither this button nor Exit, which has the focus before the first row, is a text box. So no
    // box loses the focus after Fill, and a name of "   " reaches the check instead of being
    // turned back into its placeholder.
    screen->cmdSubmit->setFocus();

    QTest::mouseClick(screen->cmdSubmit, Qt::LeftButton);

    if (c.expected) {
      // Exactly one message: the first check that fails ends the attempt, even if others would
      // fail too.
      EXPECT_EQ(platform.messages, std::vector<ShownMessage>{Stop(c.expected)});
      EXPECT_TRUE(platform.opened_addresses.isEmpty());
    } else {
      EXPECT_TRUE(platform.messages.empty());
      EXPECT_EQ(platform.opened_addresses, QStringList{ReferAddress});
    }
    // Nothing of the form changes, and the focus stays where it was.
    EXPECT_EQ(screen->txtName->text(), c.name);
    EXPECT_EQ(screen->txtFriendEmail->text(), c.friend_email);
    EXPECT_EQ(QApplication::focusWidget(), screen->cmdSubmit);
  }
}

TEST_F(ExitScreenTest, ReferralAddressCarriesEachTrimmedValueIntact) {
  // Characters that mean something in an address: left raw, "&" would end the value, "#" would
  // start a fragment and "%" would begin an escape. The blanks at both ends have to go, those
  // inside have to stay.
  const QString name = "  Ann & Bob #1, 100% + more ";
  const QString email = "ann+tag@x.org";
  const QString friend_name = "Zoë Ørsted 日本 = ?";
  const QString friend_email = " bob@y.org ";
  Fill(name, email, friend_name, friend_email);

  QTest::mouseClick(screen->cmdSubmit, Qt::LeftButton);
  ASSERT_EQ(platform.opened_addresses.size(), 1);

  const QString address = platform.opened_addresses.front();
  EXPECT_EQ(address, ReferAddress);
  // The start of the name as it must be written: a blank becomes %20, "&" becomes %26 and "#1"
  // becomes %231, that is %23 followed by the digit.
  EXPECT_TRUE(address.startsWith("http://maker.test/ferro-refer-a-friend.php?taf1=Ann%20%26%20Bob%20%231"));
  // Strict parsing reports a badly escaped character as an error, where QUrl's default tolerant
  // mode would quietly repair it.
  const QUrl url(address, QUrl::StrictMode);
  ASSERT_TRUE(url.isValid()) << url.errorString().toStdString();
  EXPECT_FALSE(url.hasFragment());
  const QUrlQuery query(url);
  // A list, not a map, so the order of the items is checked as well. The box holds "Your
  // Message\n", but the address carries its line break as "\r\n".
  const QList<QPair<QString, QString>> expected{
      {"taf1", name.trimmed()},         {"taf2", email},
      {"taf3", "Your Message\r\n"},     {"taf4", friend_name},
      {"taf5", friend_email.trimmed()}, {"taf6", "http://maker.test/verdalune/"},
  };
  EXPECT_EQ(query.queryItems(QUrl::FullyDecoded), expected);

  // The screen stays as it was and the user may refer again.
  QTest::mouseClick(screen->cmdSubmit, Qt::LeftButton);
  EXPECT_EQ(platform.opened_addresses, QStringList({address, address}));
  EXPECT_TRUE(platform.messages.empty());
  // Trimming applies to the values sent, not to the boxes: the name keeps its blanks on screen.
  EXPECT_EQ(screen->txtName->text(), name);
}

TEST_F(ExitScreenTest, PlaceholdersGoOnFocusAndComeBackWhenLeftBlank) {
  struct Field {
    QLineEdit* box;
    QString placeholder;
  };
  for (const Field& field : {Field{screen->txtName, "Your Name"}, Field{screen->txtEmail, "Your Email Address"},
                             Field{screen->txtFriendName, "Friend's Name"},
                             Field{screen->txtFriendEmail, "Friend's Email Address"}}) {
    SCOPED_TRACE(field.placeholder.toStdString());
    // The focus goes to Exit first, since setFocus on a box that already has it raises no focus
    // event. The text is set while the box is out of focus, so what comes back is the work of the
    // focus-in step alone.
    const auto enter = [&](const QString& text) {
      screen->cmdClose->setFocus();
      field.box->setText(text);
      field.box->setFocus();
      return field.box->text();
    };
    // The text is set after the focus has arrived, because arriving may itself clear the box. What
    // comes back is then the work of the focus-out step alone.
    const auto leave = [&](const QString& text) {
      field.box->setFocus();
      field.box->setText(text);
      screen->cmdClose->setFocus();
      return field.box->text();
    };
    EXPECT_EQ(enter(field.placeholder), "");
    // Blanks around the placeholder are ignored in the comparison, but letter case and a leading
    // tab are not: the next two lines show "your name" and a tab before "Your Name" kept as the
    // user's own text.
    EXPECT_EQ(enter("  " + field.placeholder + " "), "");
    EXPECT_EQ(enter(field.placeholder.toLower()), field.placeholder.toLower());
    EXPECT_EQ(enter("\t" + field.placeholder), "\t" + field.placeholder);
    EXPECT_EQ(leave(""), field.placeholder);
    EXPECT_EQ(leave("    "), field.placeholder);
    EXPECT_EQ(leave(" x "), " x ");
  }
  // The hidden message box keeps its line break: it is text, not the placeholder.
  screen->Field_GotFocus(screen->txtMessage);
  EXPECT_EQ(screen->txtMessage->toPlainText(), "Your Message\n");
  screen->txtMessage->setPlainText("  ");
  screen->Field_LostFocus(screen->txtMessage);
  // Now without the line break, so this is the bare placeholder that the Refer button answers with
  // "Please Enter Your Message".
  EXPECT_EQ(screen->txtMessage->toPlainText(), "Your Message");
}

TEST_F(ExitScreenTest, TypedBlankInAnEmailFieldIsRefusedButPastedOnesPass) {
  for (QLineEdit* field : {screen->txtEmail, screen->txtFriendEmail}) {
    SCOPED_TRACE(field->objectName().toStdString());
    platform.messages.clear();
    field->setFocus();
    EXPECT_EQ(field->text(), "");  // the placeholder went
    // Three separate key presses: "a" is taken, the blank is refused with a message that the fake
    // platform answers at once, and "b" still arrives, which gives "ab".
    QTest::keyClicks(field, "a b");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(platform.messages, std::vector<ShownMessage>{Stop("Email Address Cannot Contain Space")});
    EXPECT_EQ(QApplication::focusWidget(), field);

    platform.messages.clear();
    // Pasting inserts at the cursor without passing the key filter, so "ab" followed by " c d"
    // becomes "ab c d".
    QApplication::clipboard()->setText(" c d");
    field->paste();
    EXPECT_EQ(field->text(), "ab c d");
    EXPECT_TRUE(platform.messages.empty());
  }
  screen->txtName->setFocus();
  QTest::keyClicks(screen->txtName, "a b");
  EXPECT_EQ(screen->txtName->text(), "a b");
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(ExitScreenTest, EachTickOpensTheHomePageOnceAndLeavesTheBoxUnticked) {
  QTest::mouseClick(screen->Check1, Qt::LeftButton);
  // Exactly one address: taking the tick off again must not count as another tick and open the
  // page a second time.
  EXPECT_EQ(platform.opened_addresses, QStringList{kHome});
  EXPECT_FALSE(screen->Check1->isChecked());

  screen->Check1->setFocus();
  QTest::keyClick(screen->Check1, Qt::Key_Space);
  EXPECT_EQ(platform.opened_addresses, QStringList({kHome, kHome}));
  EXPECT_FALSE(screen->Check1->isChecked());
}

TEST_F(ExitScreenTest, TheSoftwaresLinkOpensTheSoftwaresPageByClickEnterOrSpace) {
  QTest::mouseClick(screen->lblGoToHome, Qt::LeftButton);
  EXPECT_EQ(platform.opened_addresses, QStringList{"http://maker.test/hollowmeresoftwares"});
  EXPECT_EQ(screen->lblGoToHome->cursor().shape(), Qt::PointingHandCursor);
  screen->lblGoToHome->setFocus(Qt::TabFocusReason);
  QTest::keyClick(screen->lblGoToHome, Qt::Key_Return);
  QTest::keyClick(screen->lblGoToHome, Qt::Key_Space);
  // One address from the click, one from Enter and one from Space.
  EXPECT_EQ(platform.opened_addresses.size(), 3);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(screen->lblGoToHome)->role(), QAccessible::Link);
}

TEST_F(ExitScreenTest, AScreenReaderKnowsItForAWindowByItsCaption) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(screen);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  // The same caption as in the layout test, so a new version number has to be changed in both.
  EXPECT_EQ(window->text(QAccessible::Name), "Verdalune v1.80");
}

TEST_F(ExitScreenTest, ClosingEndsTheProcessWhicheverWayItIsClosed) {
  const std::vector<std::pair<const char*, std::function<void(frmNagScreen2*)>>> ways{
      {"Exit button", [](frmNagScreen2* s) { QTest::mouseClick(s->cmdClose, Qt::LeftButton); }},
      {"Enter on the Exit button", [this](frmNagScreen2* s) {
         InstallKeyboardAccess();  // as the program has it from its start
         s->cmdClose->setFocus();
         QTest::keyClick(s->cmdClose, Qt::Key_Return);
         // The click may come a moment after the key press, so this waits up to two seconds for
         // the end of the process instead of checking at once.
         WaitFor([&] { return platform.process_ended; }, 2000);
       }},
      {"close()", [](frmNagScreen2* s) { s->close(); }},
      {"the desktop's close", [](frmNagScreen2* s) {
         // Sent to the native window's QWindow, not to the widget, so it takes the route of a
         // close request from the window system.
         QCloseEvent close;
         QApplication::sendEvent(s->windowHandle(), &close);
       }},
  };
  for (const auto& [way, close] : ways) {
    SCOPED_TRACE(way);
    // The fake platform only notes the end of the process and lets the test run on, so the note
    // must be cleared before the next way is tried.
    platform.process_ended = false;
    QWidget leftover;  // any other window of the program goes with it
    leftover.show();
    // The first way uses the screen from SetUp. Each later one needs a new screen, since the way
    // before it left the pointer null.
    if (!screen) screen = ShowExitScreen(platform);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));

    close(screen);

    EXPECT_TRUE(platform.process_ended);
    EXPECT_FALSE(leftover.isVisible());
    // No event loop runs between the steps, so a deletion put off with deleteLater would still be
    // pending. This carries it out before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull());
  }
}

TEST_F(ExitScreenTest, TheDesktopsMessageBoxIsOwnedByTheScreenAndStaysAboveIt) {
  QTemporaryDir lock_folder;
  QtPlatform desktop(lock_folder.path());
  auto* real = new frmNagScreen2(desktop);  // never closed here: that would end the tests
  real->show();
  real->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(real));
  real->txtEmail->setFocus();
  bool shown = false;
  QTimer answer;
  // The box is modal and holds up the key press that brings it up, so it has to be answered from
  // within its own event loop. The timer fires every 10 ms, does nothing until a modal window
  // exists, then checks it and presses Enter so that the test can go on.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    shown = true;
    EXPECT_EQ(box->parentWidget(), real);
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTest::keyClick(box, Qt::Key_Return);
  });
  answer.start(10);

  QTest::keyClick(real->txtEmail, Qt::Key_Space);

  // Without this the test would pass even if no box came up, since the checks on the box run only
  // inside the timer's function.
  EXPECT_TRUE(shown);
  EXPECT_EQ(real->txtEmail->text(), "");
  EXPECT_EQ(real->focusWidget(), real->txtEmail);  // where the focus is when the window is active again
  // Hiding raises no close event, so the real platform is not told to end the process. The screen
  // must be gone before TearDown, which closes every visible window, and before the platform it
  // was given is destroyed at the end of this function.
  real->hide();
  delete real;
}

}  // namespace
