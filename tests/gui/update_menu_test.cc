// File > Update on the real main window: the file dialog, the messages as the
// user sees them, the progress window and its run, the keyword list left as
// it was, the focus in the search box and the dictionary afterwards.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "jet/check.h"
#include "jet/database.h"
#include "jet/testing/fault_env.h"
#include "lookup/keyword_model.h"
#include "lookup/keyword_panel.h"
#include "modDB.h"
#include "progress/frm_pb.h"
#include "tests/gui/dictionary_fixture.h"
#include "tests/gui/gui_test.h"

namespace {

constexpr char kNothingToUpdate[] = "There is nothing to Update";
constexpr char kWrongFile[] = "This is the wrong file! Lookup online help";
constexpr char kUpdated[] = "Verdalune Successfully Updated\rPlease restart dictionary ";

const std::vector<Term> kLocal = {{"Lavender", "http://a/lavender"}, {"Clove", "http://a/clove"}};
const QStringList kLocalKeys = {"Lavender", "Clove"};

// What one progress window showed: the bar after each tick (-1 once it was
// hidden), and the window as it came up.
struct ProgressRun {
  std::vector<int> bar;
  int ticks_at_start = -1;
  int ticks_at_end = -1;
  int interval_ms = 0;
  bool timer_active = false;
};

// Holds the import at its first write to the dictionary, its commit, until
// released: the import is then still running for as long as a test likes.
class HeldImport {
 public:
  HeldImport() {
    env_.OnStep([this](const jet::FaultEnv::Step&) {
      std::unique_lock lock(mutex_);
      if (reached_) return;
      reached_ = true;
      // Not forever: an import run on the user-interface thread would hold it.
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    });
    modDB::DatabaseEnv() = &env_;
  }
  ~HeldImport() {
    Release();
    modDB::DatabaseEnv() = nullptr;
  }
  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  jet::FaultEnv env_{jet::Env::Default()};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false, released_ = false;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class UpdateMenuTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    WriteDictionary(Local(), kLocal);
    mdi = StartProgramOffline();
    ASSERT_NE(mdi, nullptr);
    panel = mdi->picLeft;
  }

  QString Local() const { return program_folder.filePath("aroma.dll"); }
  QString File(const QString& name) const { return program_folder.filePath(name); }

  // Runs File > Update with `answer` picked in the file dialog (empty:
  // cancelled). Every progress window that opens is run to its end a tick at
  // a time, without waiting for its timer (but for the import, should it
  // still run then).
  void Update(const QString& answer) {
    if (!answer.isEmpty()) platform.file_answers.push_back(answer);
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* window = qobject_cast<frmPB*>(QApplication::activeModalWidget());
      if (!window || !window->isVisible()) return;
      ProgressRun run;
      run.ticks_at_start = frmPB::Ticks();
      run.interval_ms = window->Timer1->interval();
      run.timer_active = window->Timer1->isActive();
      while (window->isVisible() && run.bar.size() < 100) {
        window->Timer1_Timer();
        // A run over before the import: the window waits for it, bar full.
        if (window->isVisible() && !window->Timer1->isActive()) WaitFor([&] { return !window->isVisible(); });
        run.bar.push_back(window->PB->isVisible() ? window->PB->value() : -1);
      }
      run.ticks_at_end = frmPB::Ticks();
      progress.push_back(run);
    });
    driver.start();
    mdi->mnuUpdate_Click();
  }

  QStringList Listed() const {
    QStringList items;
    for (int i = 0; i < panel->keywords->Count(); ++i) items << panel->keywords->Item(i);
    return items;
  }

  // The dictionary's Keys, in file order, and the engine's check of it.
  QStringList DictionaryKeys() const {
    const std::string path = Local().toStdString();
    EXPECT_TRUE(jet::CheckDatabase(path, {.password = modDB::DatabasePassword()}).empty());
    auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
    jet::Cursor cursor = db->OpenTable("aromatherapy")->Scan();
    QStringList keys;
    for (jet::Row row; cursor.Next(&row);) keys << QString::fromStdString(row[0].bytes);
    return keys;
  }

  MDI* mdi = nullptr;
  KeywordPanel* panel = nullptr;
  std::vector<ProgressRun> progress;
};

// The progress window's whole run: the bar from 1 to 50, hidden at the 51st
// tick, which closes the window and leaves the counter at 0.
std::vector<int> FullRun() {
  std::vector<int> bar;
  for (int i = 1; i <= 50; ++i) bar.push_back(i);
  bar.push_back(-1);
  return bar;
}

TEST_F(UpdateMenuTest, NewTermsAreAddedAfterTheProgressWindowAndTheListIsOnlyRepainted) {
  WriteDictionary(File("update.mdb"), {{"Lavender oil", "http://a/lavender", "astro"},
                                       {"Basil", "http://a/basil", "astro"},
                                       {"Basil again", "http://a/basil", "astro"}});
  Update(File("update.mdb"));
  ASSERT_EQ(platform.file_dialogs.size(), 1u);
  EXPECT_EQ(platform.file_dialogs[0], (ShownFileDialog{QString(), QString()}));  // no title, no filter
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].bar, FullRun());
  EXPECT_EQ(progress[0].interval_ms, 100);
  EXPECT_TRUE(progress[0].timer_active);
  EXPECT_EQ(progress[0].ticks_at_start, 0);
  EXPECT_EQ(progress[0].ticks_at_end, 0);
  EXPECT_EQ(Messages(), QStringList{kUpdated});
  EXPECT_EQ(Listed(), kLocalKeys);  // the new term shows once the list is filled again
  // The main window is active again once the progress window has gone.
  EXPECT_TRUE(WaitFor([&] { return panel->txtKey->hasFocus(); }, 5000));
  EXPECT_EQ(DictionaryKeys(), QStringList({"Lavender", "Clove", "Basil"}));
}

// Each outcome that is not a success: its message, no progress window, the
// focus in the search box (cancelling leaves it where it was), the dictionary
// as its case leaves it.
TEST_F(UpdateMenuTest, EveryOtherOutcomeTellsTheUserWithoutTheProgressWindow) {
  struct Case {
    const char* name;
    std::function<QString()> prepare;  // returns the file picked
    QStringList messages;
    QStringList keys_after;
  };
  const QString missing = "The dictionary could not be updated: there is no such file.\r"
                          "Nothing was added to it.";
  const std::vector<Case> cases = {
      {"cancel", [] { return QString(); }, {}, kLocalKeys},
      {"a text file",
       [&] {
         QFile text(File("notes.txt"));
         EXPECT_TRUE(text.open(QIODevice::WriteOnly));
         text.write("Key,Link,Names\nBasil,http://a/basil,astro\n");
         return text.fileName();
       },
       {kNothingToUpdate},
       kLocalKeys},
      {"an empty update file",
       [&] {
         WriteDictionary(File("empty.mdb"), {});
         return File("empty.mdb");
       },
       {kNothingToUpdate},
       kLocalKeys},
      {"marker in capitals at record 3",
       [&] {
         WriteDictionary(File("wrong.mdb"), {{"Basil", "http://a/basil", "astro"},
                                             {"Clove", "http://a/clove", "astro"},
                                             {"Rose", "http://a/rose", "ASTRO"}});
         return File("wrong.mdb");
       },
       {kWrongFile},
       {"Lavender", "Clove", "Basil"}},
      {"the dictionary without its markers picked itself", [&] { return Local(); }, {kWrongFile}, kLocalKeys},
      {"the local dictionary gone",
       [&] {
         WriteDictionary(File("good.mdb"), {{"Rose", "http://a/rose", "astro"}});
         QFile::rename(Local(), File("away.dll"));
         return File("good.mdb");
       },
       {missing},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(Local());
    WriteDictionary(Local(), kLocal);
    platform.messages.clear();
    progress.clear();
    panel->lstKeys->setFocus();
    Update(c.prepare());
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(Listed(), kLocalKeys);
    EXPECT_TRUE(c.messages.isEmpty() ? panel->lstKeys->hasFocus() : panel->txtKey->hasFocus());
    if (c.keys_after.isEmpty()) {
      EXPECT_FALSE(QFile::exists(Local()));
    } else {
      EXPECT_EQ(DictionaryKeys(), c.keys_after);
    }
  }
}

// Two imports in one run, the second of a file whose terms are all known:
// each progress run starts from an empty bar and lasts as long.
TEST_F(UpdateMenuTest, TwoImportsInOneRunEachRunTheWholeProgress) {
  WriteDictionary(File("update.mdb"), {{"Basil", "http://a/basil", "astro"}});
  Update(File("update.mdb"));
  Update(File("update.mdb"));
  ASSERT_EQ(progress.size(), 2u);
  for (const ProgressRun& run : progress) {
    EXPECT_EQ(run.ticks_at_start, 0);
    EXPECT_EQ(run.bar, FullRun());
    EXPECT_EQ(run.ticks_at_end, 0);
  }
  EXPECT_EQ(Messages(), QStringList({kUpdated, kUpdated}));
  EXPECT_EQ(DictionaryKeys(), QStringList({"Lavender", "Clove", "Basil"}));
}

// The import runs off the user-interface thread. The progress window is up
// while it runs, the main window behind it repainting; once its run is over
// the window waits, bar full, for the import and cannot be closed before,
// and the message comes after it.
TEST_F(UpdateMenuTest, TheProgressWindowIsUpWhileTheImportRunsAndClosesOnceItHasEnded) {
  WriteDictionary(File("update.mdb"), {{"Basil", "http://a/basil", "astro"}});
  HeldImport held;
  platform.file_answers.push_back(File("update.mdb"));
  bool looked = false;
  QTimer driver;
  driver.setInterval(0);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* window = qobject_cast<frmPB*>(QApplication::activeModalWidget());
    if (looked || !window || !window->isVisible()) return;
    looked = true;
    EXPECT_TRUE(WaitFor([&] { return held.Reached(); }));
    EXPECT_TRUE(window->Timer1->isActive());
    PaintCounter counter(panel->lstKeys->viewport());
    panel->lstKeys->viewport()->update();
    EXPECT_TRUE(WaitFor([&] { return counter.paints > 0; }, 5000)) << "the main window does not repaint";
    for (int i = 0; i < 51; ++i) window->Timer1_Timer();
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->PB->isVisible());
    EXPECT_EQ(window->PB->value(), 50);
    EXPECT_TRUE(platform.messages.empty());
    held.Release();
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(frmPB::Ticks(), 0);
  });
  driver.start();
  mdi->mnuUpdate_Click();
  EXPECT_TRUE(looked);
  EXPECT_EQ(Messages(), QStringList{kUpdated});
  EXPECT_EQ(DictionaryKeys(), QStringList({"Lavender", "Clove", "Basil"}));
}

// A record without the marker after others: the records before it are
// appended with no progress window, the windows repainting but taking no
// input meanwhile, and then the message says so.
TEST_F(UpdateMenuTest, AWrongMarkerLaterAppendsWithoutTheProgressWindowTakingNoInput) {
  WriteDictionary(File("wrong.mdb"), {{"Basil", "http://a/basil", "astro"}, {"Rose", "http://a/rose", "ASTRO"}});
  HeldImport held;
  platform.file_answers.push_back(File("wrong.mdb"));
  panel->txtKey->setText("lav");
  bool looked = false, progress_window = false;
  QTimer driver;
  driver.setInterval(0);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    progress_window = progress_window || qobject_cast<frmPB*>(QApplication::activeModalWidget());
    if (looked || !held.Reached()) return;
    looked = true;
    QTest::keyClicks(panel->txtKey, "ender");
    QTest::mouseClick(panel->cmdSearch, Qt::LeftButton);
    PaintCounter counter(panel->lstKeys->viewport());
    panel->lstKeys->viewport()->update();
    EXPECT_TRUE(WaitFor([&] { return counter.paints > 0; }, 5000)) << "the main window does not repaint";
    held.Release();
  });
  driver.start();
  mdi->mnuUpdate_Click();
  EXPECT_TRUE(looked);
  EXPECT_FALSE(progress_window);
  EXPECT_EQ(panel->txtKey->text(), "lav");
  EXPECT_EQ(Messages(), QStringList{kWrongFile});
  EXPECT_EQ(DictionaryKeys(), QStringList({"Lavender", "Clove", "Basil"}));
}

// A window closed before its run is over still leaves the counter at 0.
TEST_F(UpdateMenuTest, ProgressWindowAsDesigned) {
  frmPB window;
  EXPECT_EQ(window.windowTitle(), "Verdalune v1.80");
  EXPECT_EQ(window.size(), QSize(395, 87));  // 5925 x 1305 twips
  EXPECT_FALSE(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window.font().family(), "Verdana");
  EXPECT_EQ(window.Label1->text(), "Please wait while Dictionary is Updating ....");
  EXPECT_EQ(window.Label1->geometry(), QRect(74, 16, 246, 13));  // 1110, 240, 3690 x 195 twips
  EXPECT_EQ(window.PB->geometry(), QRect(13, 48, 368, 20));      // 195, 720, 5520 x 300 twips
  EXPECT_EQ(window.PB->minimum(), 0);
  EXPECT_EQ(window.PB->maximum(), 50);
  window.show();
  for (int i = 0; i < 7; ++i) window.Timer1_Timer();
  EXPECT_EQ(window.PB->value(), 7);
  EXPECT_EQ(frmPB::Ticks(), 7);
  window.close();
  EXPECT_EQ(frmPB::Ticks(), 0);
  EXPECT_FALSE(window.Timer1->isActive());
}

}  // namespace
