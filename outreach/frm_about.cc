/*
 * Builds the About window entirely in its constructor: orange background, icon, text labels, two
 * clickable labels, a rule and the OK button, each placed from the twips rectangles in Design.
 * Clicks on the two labels run handlers that open a web page through platform_ and leave the
 * window open. OK ends the dialog through accept. The window keeps only a reference to the
 * platform, which must outlive it.
 */
#include "outreach/frm_about.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "base/click.h"
#include "base/program.h"
#include "outreach/modHelp.h"

namespace {

// Every label of the window: white on the orange, in its own font.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, const TwipsRect& rect, QFont font) {
  // The style sheet string as last argument selects the shared overload instead of this one, so
  // the call does not recurse.
  QLabel* label = PlaceLabel(parent, name, text, rect, "color: white; background: transparent;");
  label->setFont(font);
  return label;
}

}  // namespace

frmAbout::frmAbout(Platform& platform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      platform_(platform) {
  using D = Design;
  setObjectName("frmAbout");
  setWindowTitle("Verdalune v1.80");
  // Closing deletes the window, so it has to be created with new and its pointer not used
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  // A twip is 1/1440 inch: at 96 dpi, 7110 by 3420 twips come to 474 by 228 pixels.
  setFixedSize(TwipsToPixels(D::width), TwipsToPixels(D::height));
  setAutoFillBackground(true);
  QPalette orange = palette();
  orange.setColor(QPalette::Window, QColor(255, 128, 0));
  setPalette(orange);

  auto* Picture1 = Place(new QLabel(this), "Picture1", D::Picture1);
  const QRect icon = TwipsToPixels(D::Picture1);
  QIcon program_icon = QApplication::windowIcon();
  // A null icon would give an empty pixmap and leave a gap, hence the style's information icon.
  if (program_icon.isNull()) program_icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
  Picture1->setPixmap(program_icon.pixmap(icon.size()));

  PlaceLabel(this, "Label2", "Verdalune v1.80", D::Label2, DesignFont("Verdana", 9.75, kBold));
  PlaceLabel(this, "Label1",
             "Verdalune Software is a collection of all words possible related to the healing world of "
             "Aromatherapy. This software is an easy reference of words and terms related to aromatherapy which "
             "includes the positive effects and uses of different fragrances and oils.",
             D::Label1, DesignFont("Verdana", 8.25))
      ->setWordWrap(true);
  // The address is put into the text once, here; a click reads the setting again in OpenHomePage.
  lblHomePage = PlaceLabel(this, "lblHomePage", "Click here to visit " + ProgramSettings().home_page,
                           D::lblHomePage, DesignFont("Verdana", 8.25, kUnderlined));
  PlaceLabel(this, "Label3",
             "Home Business Opportunity. Start your own Internet business and make money online. Get this "
             "software fully branded for your website.",
             D::Label3, DesignFont("Verdana", 8.25, kBold))
      ->setWordWrap(true);
  lblCoBrand = PlaceLabel(this, "lblCoBrand", "Click here for more details.", D::lblCoBrand,
                          DesignFont("Verdana", 8.25, kUnderlined));
  OnClick(lblHomePage, [this] { lblHomePage_Click(); });
  OnClick(lblCoBrand, [this] { lblCoBrand_Click(); });

  auto* Line1 = Place(new QFrame(this), "Line1", D::Line1);
  Line1->setFrameShape(QFrame::HLine);
  Line1->setStyleSheet("color: black;");

  cmdOK = Place(new QPushButton("OK", this), "cmdOK", D::cmdOK);
  cmdOK->setDefault(true);  // Enter; Esc closes a dialog by itself
  connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
  cmdOK->setFocus();

  // Without a screen the position is left alone. The size must already be fixed, as rect()
  // supplies the offset: a 474 by 228 window has its centre at (236, 113), so on a free area of
  // 1920 by 1080 with centre (959, 539) it moves to (723, 426).
  if (const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void frmAbout::cmdOK_Click() { accept(); }

void frmAbout::lblHomePage_Click() { OpenHomePage(platform_); }

void frmAbout::lblCoBrand_Click() { OpenFullBrandPage(platform_); }
