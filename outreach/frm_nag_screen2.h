// The exit screen: shown as the main window goes, it is the program's last
// window. It carries one of four promotional messages picked at random, links
// to the maker's pages and the refer-a-friend form; closing it, whichever
// way, ends the process.
#pragma once

#include <QWidget>

#include "base/design.h"

class Platform;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The promotional messages, one of which the screen shows (`Label2`).
extern const char* const kExitScreenMessages[4];

class frmNagScreen2 : public QWidget {
  Q_OBJECT

 public:
  // Positions of frame children are relative to their frame.
  struct Design {
    static constexpr int width = 11115;  // client area
    static constexpr int height = 4725;
    static constexpr TwipsRect Picture1{360, 120, 540, 540};
    static constexpr TwipsRect Label1{1080, 240, 5475, 435};
    static constexpr TwipsRect Label2{120, 840, 6975, 1095};
    static constexpr TwipsRect Check1{30, 2040, 7185, 555};
    static constexpr TwipsRect cmdClose{6000, 2760, 1245, 375};
    static constexpr TwipsRect Frame2{120, 3240, 7065, 1455};
    static constexpr TwipsRect txtName{85, 360, 3375, 285};
    static constexpr TwipsRect txtEmail{3600, 360, 3375, 285};
    static constexpr TwipsRect txtFriendName{85, 720, 3375, 285};
    static constexpr TwipsRect txtFriendEmail{3600, 720, 3375, 285};
    static constexpr TwipsRect cmdSubmit{1920, 1080, 3375, 285};
    static constexpr TwipsRect txtMessage{85, 3600, 3375, 855};  // below the frame's visible area
    static constexpr TwipsRect Frame6{7320, 120, 3735, 4575};
    static constexpr TwipsRect Label3{120, 360, 3495, 3855};
    static constexpr TwipsRect lblGoToHome{75, 4250, 3585, 210};
  };

  // Creates the window's controls and runs Form_Load; the caller shows it.
  explicit frmNagScreen2(Platform& platform);

  // Picks the message and keeps the window above the others.
  void Form_Load();
  // The window is going (close box, the desktop's close command, Alt+F4):
  // the program ends with it.
  void Form_Unload();
  void cmdClose_Click();
  // Checks the e-mail addresses, then hands over to SendReferral.
  void cmdSubmit_Click();
  void Check1_Click();
  void lblGoToHome_Click();
  // A field that shows its placeholder is emptied as it gets the focus, and
  // one left blank gets its placeholder back as it loses it.
  void Field_GotFocus(QWidget* field);
  void Field_LostFocus(QWidget* field);
  // An e-mail field refuses a typed blank; true when the key is discarded.
  bool Email_KeyPress(QLineEdit* field, const QKeyEvent* key);

  QLabel* Picture1;
  QLabel* Label1;
  QLabel* Label2;
  QCheckBox* Check1;
  QPushButton* cmdClose;
  QGroupBox* Frame2;
  QLineEdit* txtName;
  QLineEdit* txtEmail;
  QLineEdit* txtFriendName;
  QLineEdit* txtFriendEmail;
  QPushButton* cmdSubmit;
  QPlainTextEdit* txtMessage;
  QGroupBox* Frame6;
  QLabel* Label3;
  QLabel* lblGoToHome;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateReferFrame();
  void CreateSoftwaresFrame();
  void CentreOnScreen();

  Platform& platform_;
};

// Shows the exit screen modeless; it deletes itself when closed.
frmNagScreen2* ShowExitScreen(Platform& platform);
