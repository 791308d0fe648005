#include "progress/frm_pb.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include "base/steps.h"

namespace {

// Lives for the whole run, as the window's static counter did.
int16_t tick_counter = 0;

}  // namespace

// A title and a close box, no minimise or maximise button.
frmPB::frmPB()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  using D = Design;
  setObjectName("frmPB");
  setWindowTitle("Verdalune v1.80");
  setFont(FormFont());
  setFixedSize(TwipsToPixels(D::client_width), TwipsToPixels(D::client_height));
  Label1 = Place(new QLabel("Please wait while Dictionary is Updating ....", this), "Label1", D::Label1);
  Label1->setTextFormat(Qt::PlainText);
  PB = Place(new QProgressBar(this), "PB", D::PB);
  PB->setMinimum(0);
  PB->setValue(0);
  PB->setTextVisible(false);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  connect(Timer1, &QTimer::timeout, this, &frmPB::Timer1_Timer);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QRect(QPoint(), size()).center());
  }
  Form_Load();
}

frmPB::~frmPB() = default;

int16_t frmPB::Ticks() { return tick_counter; }

void frmPB::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  exec();
}

void frmPB::WaitFor(std::function<bool()> finished) { finished_ = std::move(finished); }

void frmPB::WorkFinished() {
  // The run is over and the window waited for the work: it closes now.
  if (isVisible() && tick_counter == tick_limit_ && !Timer1->isActive()) Timer1_Timer();
}

void frmPB::Form_Load() {
  RunStep([&] { tick_limit_ = 50; });
  RunStep([&] { PB->setMaximum(tick_limit_); });
  RunStep([&] { Timer1->setInterval(Design::timer_interval_ms); });
  RunStep([&] { PB->setVisible(true); });
  RunStep([&] { Timer1->start(); });
}

void frmPB::Timer1_Timer() {
  if (tick_counter == tick_limit_) {
    RunStep([&] { Timer1->stop(); });
    if (Working()) return;  // the bar stays full until the work has finished
    RunStep([&] { tick_counter = 0; });
    RunStep([&] { PB->setVisible(false); });
    RunStep([&] { accept(); });
    return;
  }
  RunStep([&] { ++tick_counter; });
  RunStep([&] { PB->setValue(tick_counter); });
}

void frmPB::done(int result) {
  if (Working()) return;  // the work it stands for is not over
  // Closed before its run was over (its close box, Escape), the window still
  // leaves the counter at 0, so the next run starts from an empty bar.
  Timer1->stop();
  tick_counter = 0;
  QDialog::done(result);
}
