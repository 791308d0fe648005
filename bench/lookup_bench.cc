// lookup_bench: what a user waits for in the keyword panel on a large
// dictionary, each as the handler runs it (reopening the file and the record
// set, reading the table, refilling the list and letting the list view catch
// up), against one scan of the file with our engine in the same run.
//
//   lookup_bench [--terms N] [--runs N]
//
// --terms (1,000,000) dictionary-like terms are written to a scratch
// dictionary first; each figure is the best of --runs (20), the case and the
// floor taking turns. The cases: an Exact Search (Search button) for a
// two-letter prefix, a wildcard search for a two-letter text, and blanking the
// search box (the full list back). The floor opens the file and scans every
// row of the table, every column decoded, as views (the engine's fastest
// read); read(2) of the file's bytes is printed beside it for information.
// Each case's list is checked against the same match worked out over plain
// strings. Goals, for 1,000,000 terms: Exact Search <= 1.2x the floor, Use
// WildCard and blanking <= 1.5x.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include "base/main_frame.h"
#include "base/platform.h"
#include "base/program.h"
#include "bench_util.h"
#include "lookup/keyword_model.h"
#include "lookup/keyword_panel.h"
#include "lookup/modDict.h"
#include "modDB.h"

namespace {

// The desktop and the other windows, doing nothing: only the handlers' own
// work is timed.
class QuietPlatform : public Platform {
 public:
  int messages = 0;
  MessageAnswer ShowMessage(const QString&, MessageIcon, MessageButtons, const QString&) override {
    ++messages;
    return MessageAnswer::kOk;
  }
  QString GetOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
  void OpenInDefaultBrowser(const QString&) override {}
  bool IsConnected() override { return false; }
  bool AcquireSingleInstanceLock() override { return true; }
  QString GetSetting(const QString&, const QString&, const QString&) override { return {}; }
  void SaveSetting(const QString&, const QString&, const QString&, const QString&) override {}
  QDateTime Now() override { return {}; }
  void EndProcess() override { std::exit(0); }
};

class QuietFrame : public MainFrame {
 public:
  Platform& platform() override { return platform_; }
  QString SearchText() const override { return {}; }
  FrameMetrics Metrics() const override { return {}; }
  void NavigateDisplayWindow(const QString&) override {}
  void ShowDisplayWindow() override {}
  void ShowBrowserWindow() override {}
  void CloseBrowserWindow() override {}
  void HideBrowserWindow() override {}

  QuietPlatform platform_;
};

// Reads the file's bytes in 1 MB chunks.
void ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  std::vector<char> buffer(1 << 20);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

// Opens the file with the engine and decodes every row: reading it once.
size_t ScanFile(const std::string& path) {
  auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
  auto table = db->OpenTable("aromatherapy");
  jet::Cursor cursor = table->Scan();
  jet::RowView row;
  size_t rows = 0;
  while (cursor.Next(&row)) ++rows;
  return rows;
}

QStringList Listed(const KeywordModel& list) {
  QStringList items;
  for (int i = 0; i < list.Count(); ++i) items << list.Item(i);
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  size_t terms = 1000000;
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--terms" && i + 1 < argc) {
      terms = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: lookup_bench [--terms N] [--runs N]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  bench::ScratchDir scratch;
  const std::string path = scratch.File("aroma.dll");
  bench::WriteTermsFile(path, terms, modDB::DatabasePassword());
  ProgramFolder() = QString::fromStdString(scratch.path());

  // Every key as the list shows it, for the checks.
  QStringList keys;
  {
    auto db = jet::Database::Open(path, {.password = modDB::DatabasePassword()});
    jet::Cursor cursor = db->OpenTable("aromatherapy")->Scan();
    jet::Row row;
    while (cursor.Next(&row)) keys << QString::fromStdString(row[0].bytes);
  }
  const QString prefix = keys[keys.size() / 2].left(2);
  const QString pattern = "ea";

  QuietFrame frame;
  KeywordPanel panel(frame);
  panel.resize(200, 800);
  panel.lstKeys->resize(190, 700);
  panel.show();
  panel.LoadKeywords();
  QCoreApplication::processEvents();

  const double read_s = bench::BestOf(runs, [&] { ReadFile(path); });
  double floor_s = bench::BestOf(runs, [&] { ScanFile(path); });

  struct Case {
    const char* name;
    double goal;  // at most this many times the floor
    std::function<void()> run;
    std::function<bool(const QString&)> expected;
  };
  const Case cases[] = {
      {"Exact Search (prefix)", 1.2,
       [&] {
         panel.optExact->setChecked(true);
         panel.txtKey->setText(prefix);
         panel.cmdSearch_Click();
       },
       [&](const QString& key) { return key.toLower().startsWith(prefix.toLower()); }},
      {"Use WildCard search", 1.5,
       [&] {
         panel.optWildCard->setChecked(true);
         panel.txtKey->setText("*" + pattern + "*");
         panel.cmdSearch_Click();
       },
       [&](const QString& key) { return key.toLower().contains(pattern); }},
      {"blanking the search box", 1.5,
       [&] {
         panel.txtKey->setText("x");
         panel.txtKey->clear();  // the change handler refills the list
       },
       [](const QString&) { return true; }},
  };

  bench::Print("lookup_bench: %zu terms, %.1f MB file, best of %d\n", terms,
               double(std::filesystem::file_size(path)) / 1e6, runs);
  bench::Print("  %-34s %8.2f ms\n", "read(2) of the file", read_s * 1e3);
  bool all_ok = true;
  std::vector<double> times;
  for (const Case& c : cases) {
    double s = 1e300;
    for (int r = 0; r < runs; ++r) {
      s = std::min(s, bench::BestOf(1, [&] {
                     c.run();
                     QCoreApplication::processEvents();  // the list view takes in the new items
                   }));
      floor_s = std::min(floor_s, bench::BestOf(1, [&] { ScanFile(path); }));
    }
    times.push_back(s);
    QStringList expected;
    for (const QString& key : keys) {
      if (c.expected(key)) expected << key;
    }
    const bool ok = Listed(*panel.keywords) == expected && frame.platform_.messages == 0;
    all_ok = all_ok && ok;
    bench::Print("  %-34s %8.2f ms   %d items%s\n", c.name, s * 1e3, panel.keywords->Count(), ok ? "" : "   WRONG LIST");
  }
  bench::Print("  %-34s %8.2f ms   (the floor)\n", "engine: open + scan every column", floor_s * 1e3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const double ratio = times[i] / floor_s;
    bench::Print("  %-34s %8.2fx the floor   goal <= %.1fx %s\n", cases[i].name, ratio, cases[i].goal,
                 ratio <= cases[i].goal ? "met" : "MISSED");
  }
  // Where blanking's time goes, step by step, on a list without a view.
  {
    KeywordModel detached;
    std::shared_ptr<modDB::Connection> connection;
    std::shared_ptr<modDB::Recordset> recordset;
    const double open_s = bench::BestOf(runs, [&] { OpenDictionary(connection, recordset); });
    const double column_s = bench::BestOf(runs, [&] {
      OpenDictionary(connection, recordset);
      recordset->MoveFirst();
      recordset->FieldView("Key");
    }) - open_s;
    const double fill_s = bench::BestOf(runs, [&] {
      detached.Clear();
      OpenDictionary(connection, recordset);
      FullListFill(*recordset, detached);
    });
    const double wild_s = bench::BestOf(runs, [&] {
      detached.Clear();
      OpenDictionary(connection, recordset);
      MatchScan(*recordset, detached, KeyTest(KeyTest::kSubstring, pattern));
    });
    const double prefix_s = bench::BestOf(runs, [&] {
      detached.Clear();
      OpenDictionary(connection, recordset);
      MatchScan(*recordset, detached, KeyTest(KeyTest::kPrefix, prefix.toLower()));
    });
    bench::Print("  without a view: prefix %.2f ms, wildcard %.2f ms\n", prefix_s * 1e3, wild_s * 1e3);
    bench::Print("  blanking without a view, step by step: open %.2f ms, read Key %.2f ms, walk and fill %.2f ms\n",
                 open_s * 1e3, column_s * 1e3, (fill_s - open_s - column_s) * 1e3);
  }
  bench::Print("  peak RSS %.1f MB\n", bench::PeakRssMb());
  return all_ok ? 0 : 1;
}
