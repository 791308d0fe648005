// The progress window of the update import: a fixed animation of about five
// seconds, shown modally while the import runs (it measures nothing), that
// closes itself once its run is over and the import has finished. Each run
// loads a fresh window; the tick counter is the program's, kept from one run
// to the next and back at 0 whenever a window closes.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "base/design.h"

class QLabel;
class QProgressBar;
class QTimer;

class frmPB : public QDialog {
  Q_OBJECT

 public:
  struct Design {
    static constexpr int client_width = 5925;
    static constexpr int client_height = 1305;
    static constexpr TwipsRect Label1{1110, 240, 3690, 195};
    static constexpr TwipsRect PB{195, 720, 5520, 300};
    static constexpr int timer_interval_ms = 100;
  };

  // Builds the window and runs its load step.
  frmPB();
  ~frmPB() override;

  // Shows the window modally, with no owner, and returns once it has closed.
  void ShowModal();
  // For a window shown while work goes on, `finished` telling whether it has
  // ended: the window closes at its 51st tick if the work has finished by
  // then, else, its bar full, as soon as WorkFinished is called, and it
  // cannot be closed before.
  void WaitFor(std::function<bool()> finished);
  void WorkFinished();

  void Form_Load();
  // One tick: the bar one step further, or, once it is full, the run over
  // and the window closed.
  void Timer1_Timer();

  // The tick counter, for all windows of the run.
  static int16_t Ticks();

  QLabel* Label1;
  QProgressBar* PB;
  QTimer* Timer1;

 protected:
  void done(int result) override;

 private:
  bool Working() const { return finished_ && !finished_(); }

  int16_t tick_limit_ = 0;
  std::function<bool()> finished_;
};
