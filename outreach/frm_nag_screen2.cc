#include "outreach/frm_nag_screen2.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <random>

#include "base/click.h"
#include "base/forms.h"
#include "base/keyboard_access.h"
#include "base/platform.h"
#include "base/text.h"
#include "outreach/modHelp.h"
#include "outreach/modTellAFriend.h"

const char* const kExitScreenMessages[4] = {
    "Hollowmere Softwares, such as this can be created and maintained only with your support. The best way to "
    "support Hollowmere is to visit Hollowmere regularly and take part in the discussions and other activities on "
    "the board.",
    "Visit Hollowmere regularly. Support Hollowmere by taking part in the discussions and other activities. These "
    "softwares cannot be supported and maintained, without you regularly visiting Hollowmere",
    "Hollowmere is a FREE online discussion forum for all things mystic. To help Hollowmere develop and maintain "
    "this software visit Hollowmere regularly.",
    "Hollowmere needs your help. All you need to do is visit Hollowmere regularly and take part in the various "
    "discussions and activites to help us maintain and develop more Hollowmere Softwares.",
};

namespace {

constexpr char kCaption[] = "Verdalune v1.80";

// The run of blanks pushes the second paragraph onto a line of its own.
const QString kSoftwaresText =
    QString("If you have enjoyed this software you will surely be interested in our other Hollowmere Softwares. "
            "From a single software, we have now grown to become the world\u2019s largest resource of Hollowmere "
            "softwares. Be it astrology, psychic, tarot, numerology or occult, we have programs in all fields thus "
            "giving our users a wide choice depending on their interests.") +
    QString(61, u' ') +
    "All the programs in the Hollowmere Softwares suite are simple and easy to use. They are not only fun to use "
    "but also very informative. Try them out today and share your experience with your friends and family. ";

// The property that holds the text a field shows while it is empty.
constexpr char kPlaceholder[] = "placeholder";

// A navy frame with its caption in white, as both frames of the screen are.
constexpr char kNavyFrame[] =
    "QGroupBox { background-color: rgb(0, 0, 128); border: 1px solid rgb(160, 160, 224); margin-top: 0px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; top: 4px;"
    " color: white; }";
constexpr int kFrameCaptionMargins = 12;  // pixels left and right of a caption

QFont Font(const char* family, double points, int style = kPlain) {
  QFont font = DesignFont(family, points, style);
  font.setStretch(QFont::Unstretched);  // not the frame's, should that be narrowed
  return font;
}

// The design's fonts are the Windows ones; where a stand-in runs wider, the
// text is set narrower until it fits its control rather than being cut off.
QFont FittedFont(QFont font, const QString& text, int width) {
  if (font.stretch() == QFont::AnyStretch) font.setStretch(QFont::Unstretched);
  while (font.stretch() > QFont::ExtraCondensed && QFontMetricsF(font).horizontalAdvance(text) > width)
    font.setStretch(font.stretch() - 5);
  return font;
}

QLabel* TopLabel(QWidget* parent, const char* name, const QString& text, const TwipsRect& rect) {
  QLabel* label = PlaceLabel(parent, name, text, rect);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QGroupBox* PlaceFrame(QWidget* parent, const char* name, const QString& caption, const TwipsRect& rect) {
  auto* frame = Place(new QGroupBox(caption, parent), name, rect);
  frame->setFont(FittedFont(Font("Verdana", 9.75, kBold), caption, frame->width() - kFrameCaptionMargins));
  frame->setStyleSheet(kNavyFrame);
  return frame;
}

// The text of a field as the program reads and writes it: a multi-line box
// keeps its line breaks as a carriage return and a line feed.
QString FieldText(const QWidget* field) {
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->text();
  QString text = qobject_cast<const QPlainTextEdit*>(field)->toPlainText();
  return text.replace('\n', "\r\n");
}

void SetFieldText(QWidget* field, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) {
    line->setText(text);
  } else {
    QString plain = text;
    qobject_cast<QPlainTextEdit*>(field)->setPlainText(plain.replace("\r\n", "\n"));
  }
}

// Focus that moves to another window and back (a message box, the desktop)
// or to a pop-up menu never left the control within its own window.
bool ChangesControl(const QFocusEvent* event) {
  return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

}  // namespace

frmNagScreen2::frmNagScreen2(Platform& platform)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      platform_(platform) {
  InstallKeyboardAccess();  // outlives the main window, which installed it
  setObjectName("frmNagScreen2");
  setWindowTitle(kCaption);
  setFixedSize(TwipsToPixels(Design::width), TwipsToPixels(Design::height));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  using D = Design;
  Picture1 = Place(new QLabel(this), "Picture1", D::Picture1);
  const QIcon icon =
      QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : QApplication::windowIcon();
  Picture1->setPixmap(icon.pixmap(Picture1->size()));
  Label1 = TopLabel(this, "Label1", kCaption, D::Label1);
  Label1->setFont(Font("MS Sans Serif", 18));
  Label2 = TopLabel(this, "Label2", QString(), D::Label2);
  Label2->setFont(Font("Verdana", 9.75, kBold));
  Label2->setWordWrap(true);

  cmdClose = Place(new QPushButton("E&xit", this), "cmdClose", D::cmdClose);
  connect(cmdClose, &QPushButton::clicked, this, &frmNagScreen2::cmdClose_Click);
  Check1 = Place(new QCheckBox("Click Here To Visit Hollowmere Now", this), "Check1", D::Check1);
  Check1->setFont(Font("Verdana", 14.25));
  Check1->setStyleSheet("color: rgb(0, 0, 192);");
  Check1->setCursor(Qt::PointingHandCursor);
  // Any change of the tick is a click, the program's own unticking too.
  connect(Check1, &QCheckBox::toggled, this, &frmNagScreen2::Check1_Click);

  CreateReferFrame();
  CreateSoftwaresFrame();

  setTabOrder(cmdClose, Check1);
  setTabOrder(Check1, txtName);
  setTabOrder(txtName, txtEmail);
  setTabOrder(txtEmail, txtFriendName);
  setTabOrder(txtFriendName, txtFriendEmail);
  setTabOrder(txtFriendEmail, cmdSubmit);
  setTabOrder(cmdSubmit, lblGoToHome);
  setTabOrder(lblGoToHome, txtMessage);
  CentreOnScreen();

  Form_Load();
}

void frmNagScreen2::CreateReferFrame() {
  using D = Design;
  Frame2 = PlaceFrame(this, "Frame2", "Refer A Friend", D::Frame2);
  const auto field = [&](const char* name, const char* placeholder, const TwipsRect& rect) {
    auto* box = Place(new QLineEdit(placeholder, Frame2), name, rect);
    box->setFont(font());  // the window's, not the frame's caption font
    box->setProperty(kPlaceholder, placeholder);
    // The placeholder is what the field asks for, also once it is typed over.
    box->setAccessibleName(placeholder);
    box->installEventFilter(this);
    return box;
  };
  txtName = field("txtName", kNamePlaceholder, D::txtName);
  txtEmail = field("txtEmail", kEmailPlaceholder, D::txtEmail);
  txtFriendName = field("txtFriendName", kFriendNamePlaceholder, D::txtFriendName);
  txtFriendEmail = field("txtFriendEmail", kFriendEmailPlaceholder, D::txtFriendEmail);
  cmdSubmit = Place(new QPushButton("Refer A Friend &Now", Frame2), "cmdSubmit", D::cmdSubmit);
  cmdSubmit->setFont(Font("Verdana", 8.25, kBold));
  connect(cmdSubmit, &QPushButton::clicked, this, &frmNagScreen2::cmdSubmit_Click);

  // Never seen, yet its text is read and sent.
  txtMessage = Place(new QPlainTextEdit(Frame2), "txtMessage", D::txtMessage);
  txtMessage->setFont(font());
  txtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtMessage->setProperty(kPlaceholder, kMessagePlaceholder);
  SetFieldText(txtMessage, QString(kMessagePlaceholder) + "\r\n");
  txtMessage->installEventFilter(this);
  txtMessage->hide();
}

void frmNagScreen2::CreateSoftwaresFrame() {
  using D = Design;
  Frame6 = PlaceFrame(this, "Frame6", "Download Hollowmere Softwares", D::Frame6);
  Label3 = TopLabel(Frame6, "Label3", kSoftwaresText, D::Label3);
  Label3->setFont(Font("Verdana", 9));
  Label3->setStyleSheet("color: white;");
  Label3->setWordWrap(true);
  lblGoToHome = TopLabel(Frame6, "lblGoToHome", "Click Here To Visit Hollowmere Softwares", D::lblGoToHome);
  QFont link = Font("Verdana", 9, kBold | kUnderlined);
  lblGoToHome->setFont(FittedFont(link, lblGoToHome->text(), lblGoToHome->width()));
  lblGoToHome->setStyleSheet("color: rgb(255, 255, 0);");
  OnClick(lblGoToHome, [this] { lblGoToHome_Click(); });
}

void frmNagScreen2::CentreOnScreen() {
  const QScreen* screen = this->screen();
  if (!screen) return;
  move(screen->availableGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
}

void frmNagScreen2::Form_Load() {
  std::mt19937 generator(std::random_device{}());
  const float r = std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
  // A float draw may round up to 1 itself; that stays the last message.
  const int index = std::min(static_cast<int>(r * 4), 3);
  Label2->setText(kExitScreenMessages[index]);
  // Above other windows, as far as the window manager grants it. Set before
  // the window is first shown, so it neither moves nor flickers.
  setWindowFlag(Qt::WindowStaysOnTopHint);
}

void frmNagScreen2::closeEvent(QCloseEvent* event) {
  event->accept();
  Form_Unload();
}

void frmNagScreen2::Form_Unload() { UnloadAllForms(platform_); }

void frmNagScreen2::cmdClose_Click() { UnloadAllForms(platform_); }

void frmNagScreen2::cmdSubmit_Click() {
  ReferName = TrimSpaces(txtName->text());
  ReferEmail = TrimSpaces(txtEmail->text());
  ReferMessage = TrimSpaces(FieldText(txtMessage));
  ReferFriendName = TrimSpaces(txtFriendName->text());
  ReferFriendEmail = TrimSpaces(txtFriendEmail->text());
  if (ReferEmail == ReferFriendEmail) {
    ShowReferralMessage(platform_, "Please Enter Distinct Email Addresses");
  } else if (!ReferEmail.contains('@') || !ReferFriendEmail.contains('@')) {
    ShowReferralMessage(platform_, "Please Enter Proper Email Address");
  } else if (!ReferEmail.contains('.') || !ReferFriendEmail.contains('.')) {
    ShowReferralMessage(platform_, "Please Enter Proper Email Address");
  } else {
    SendReferral(platform_);
  }
}

void frmNagScreen2::Check1_Click() {
  if (!Check1->isChecked()) return;
  Check1->setChecked(false);  // clicks once more, unticked: nothing happens then
  OpenHomePage(platform_);
}

void frmNagScreen2::lblGoToHome_Click() { OpenSoftwaresPage(platform_); }

void frmNagScreen2::Field_GotFocus(QWidget* field) {
  if (TrimSpaces(FieldText(field)) == field->property(kPlaceholder).toString()) SetFieldText(field, QString());
}

void frmNagScreen2::Field_LostFocus(QWidget* field) {
  if (IsBlank(FieldText(field))) SetFieldText(field, field->property(kPlaceholder).toString());
}

bool frmNagScreen2::Email_KeyPress(QLineEdit* field, const QKeyEvent* key) {
  if (key->text() != " ") return false;
  ShowReferralMessage(platform_, "Email Address Cannot Contain Space");
  field->setFocus();
  return true;
}

bool frmNagScreen2::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::FocusIn:
      if (ChangesControl(static_cast<QFocusEvent*>(event))) Field_GotFocus(field);
      break;
    case QEvent::FocusOut:
      if (ChangesControl(static_cast<QFocusEvent*>(event))) Field_LostFocus(field);
      break;
    case QEvent::KeyPress:
      if (watched == txtEmail || watched == txtFriendEmail)
        return Email_KeyPress(static_cast<QLineEdit*>(watched), static_cast<QKeyEvent*>(event));
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

frmNagScreen2* ShowExitScreen(Platform& platform) {
  auto* screen = new frmNagScreen2(platform);
  screen->setAttribute(Qt::WA_DeleteOnClose);
  screen->show();
  return screen;
}
