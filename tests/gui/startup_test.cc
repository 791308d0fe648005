// Start-up: a single copy per user, the main window loaded before the display
// window, and a program that runs on without its dictionary.
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTreeView>

#include "app/startup.h"
#include "base/forms.h"
#include "lookup/keyword_model.h"
#include "lookup/keyword_panel.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"
#include "view/frm_main.h"

namespace {

using StartUpTest = GuiTest;

TEST_F(StartUpTest, SecondCopyShowsOnlyTheMessageAndEnds) {
  platform.another_copy_running = true;

  EXPECT_EQ(StartProgram(), nullptr);

  EXPECT_EQ(platform.messages, (std::vector<ShownMessage>{{"Application is already running",
                                                           MessageIcon::kInformation, MessageButtons::kOk,
                                                           "Verdalune"}}));
  EXPECT_TRUE(platform.process_ended);
  // The sum is zero only if both counters are, so the second copy ends before it touches the
  // settings or, below, asks about the network.
  EXPECT_EQ(platform.settings_reads + platform.settings_writes, 0);
  EXPECT_EQ(platform.connection_queries, 0);
  // topLevelWidgets also lists windows that were made but not shown, so each is tested for
  // visibility instead of expecting an empty list.
  for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
}

TEST_F(StartUpTest, ShowsTheMainWindowWithTheDisplayWindowInside) {
  // The dictionary has to exist before the start: without it the missing-file message would appear
  // and the check for no messages below would fail.
  WriteDictionary(program_folder.filePath("aroma.dll"), {{"Lavender", "http://lavender.test/"}});
  MDI* mdi = StartProgram();

  ASSERT_NE(mdi, nullptr);
  EXPECT_EQ(mdi->windowTitle(), "Verdalune v1.80");
  auto* display = Find<frmMain>(mdi, "frmMain");
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->isVisible());
  EXPECT_EQ(display->windowTitle(), "Verdalune v1.65");
  EXPECT_EQ(platform.connection_queries, 1);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_FALSE(platform.process_ended);
}

TEST_F(StartUpTest, WithoutDictionaryOrNetworkTheListIsEmptyAndTheMissingFileIsSaid) {
  // Set before StartProgram, as the connection is asked for during the start.
  platform.connected = false;

  MDI* mdi = StartProgram();

  ASSERT_NE(mdi, nullptr);
  EXPECT_EQ(ConnectionState, 0);
  EXPECT_EQ(mdi->picLeft->keywords->Count(), 0);
  EXPECT_EQ(mdi->picLeft->lstKeys->model()->headerData(0, Qt::Horizontal).toString(), "Keywords");
  const QString path = QDir::toNativeSeparators(program_folder.filePath("aroma.dll"));
  EXPECT_EQ(platform.messages,
            (std::vector<ShownMessage>{{"The dictionary \"" + path + "\" cannot be read: there is no such file.",
                                        MessageIcon::kInformation, MessageButtons::kOk, "Verdalune"}}));
  EXPECT_TRUE(mdi->isVisible());
}

TEST_F(StartUpTest, UnloadAllFormsClosesHiddenWindowsToo) {
  // QPointer turns null when the window is destroyed, so it can be asked afterwards; a plain
  // pointer would dangle.
  QPointer<MDI> mdi = StartProgram();
  ASSERT_NE(mdi, nullptr);
  mdi->hide();

  UnloadAllForms(platform);
  // A window released with deleteLater lives until its DeferredDelete event is handled, and no
  // event loop runs here to do that. The null receiver delivers these events for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_TRUE(mdi.isNull());
  EXPECT_TRUE(platform.process_ended);
}

}  // namespace
