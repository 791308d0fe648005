// The About window: what the program is, with links to the maker's home page
// and to the offer of a fully branded copy. Shown modally; OK, Enter or Esc
// closes it, and the next use builds it afresh.
#pragma once

#include <QDialog>

#include "base/design.h"

class Platform;
class QLabel;
class QPushButton;

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  struct Design {
    static constexpr int width = 7110;
    static constexpr int height = 3420;
    static constexpr TwipsRect Picture1{150, 120, 480, 480};
    static constexpr TwipsRect Label2{990, 120, 3810, 240};
    static constexpr TwipsRect Label1{990, 480, 6015, 1185};
    static constexpr TwipsRect lblHomePage{2955, 1680, 4050, 195};
    static constexpr TwipsRect Label3{120, 2040, 6885, 435};
    static constexpr TwipsRect lblCoBrand{4650, 2565, 2355, 195};
    static constexpr TwipsRect Line1{-60, 2910, 7140, 15};
    static constexpr TwipsRect cmdOK{5745, 3000, 1260, 345};
  };

  // `parent` only keeps the window off the task bar; it is centred on the
  // screen.
  frmAbout(Platform& platform, QWidget* parent);

  void cmdOK_Click();
  void lblHomePage_Click();
  void lblCoBrand_Click();

  QLabel* lblHomePage;
  QLabel* lblCoBrand;
  QPushButton* cmdOK;

 private:
  Platform& platform_;
};
