#include "lookup/keyword_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <limits>

#include "app/design.h"
#include "lookup/keyword_model.h"
#include "lookup/modDict.h"
#include "steps.h"

KeywordPanel::KeywordPanel(QWidget* parent) : QWidget(parent) {
  optWildCard = Place(new QRadioButton("Use WildCard (*)", this), "optWildCard", 90, -30, 2205, 315);
  optExact = Place(new QRadioButton("Exact Search", this), "optExact", 90, 255, 2205, 315);
  optGoogle = Place(new QRadioButton("Google Search", this), "optGoogle", 90, 540, 2205, 315);
  optExact->setChecked(true);
  Label1 = Place(new QLabel("Type in the Key&word to find:", this), "Label1", 120, 840, 2445, 195);
  txtKey = Place(new QLineEdit(this), "txtKey", 60, 1110, 2775, 375);
  txtKey->setMaxLength(std::numeric_limits<int>::max());
  Label1->setBuddy(txtKey);
  cmdSearch = Place(new QPushButton("&Search", this), "cmdSearch", 60, 1500, 2775, 435);

  keywords = new KeywordModel(this);
  lstKeys = Place(new QTreeView(this), "lstKeys", 60, 1920, 2775, 6225);
  lstKeys->setModel(keywords);
  lstKeys->setRootIsDecorated(false);
  lstKeys->setItemsExpandable(false);
  lstKeys->setUniformRowHeights(true);  // keeps a list of 100,000 terms quick
  lstKeys->setSelectionMode(QAbstractItemView::SingleSelection);
  lstKeys->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstKeys->header()->setStretchLastSection(false);
  lstKeys->header()->setSectionsClickable(false);

  cmdDisplay = Place(new QPushButton("&Display", this), "cmdDisplay", 60, 8160, 2775, 435);

  connect(txtKey, &QLineEdit::textChanged, this, &KeywordPanel::txtKey_Change);
  // A click on empty space below the items counts as well, so the list's
  // clicks are taken from its viewport rather than from the view's item
  // signal. The view has selected the item under the mouse on the press.
  lstKeys->viewport()->installEventFilter(this);
}

bool KeywordPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstKeys->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* release = static_cast<const QMouseEvent*>(event);
    if (release->button() == Qt::LeftButton && lstKeys->viewport()->rect().contains(release->position().toPoint()))
      lstKeys_Click();
  }
  return QWidget::eventFilter(watched, event);
}

void KeywordPanel::LoadKeywords() {
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  RunStep([&] { OpenDictionary(connection, recordset); });
  RunStep([&] { FullListFill(Opened(recordset), *keywords); });
  RunStep([&] { lstKeys->header()->resizeSection(0, TwipsToPixels(WidthTwips(lstKeys) - 200)); });
}

void KeywordPanel::txtKey_Change() {
  if (!IsBlank(txtKey->text())) return;
  RunStep([&] { keywords->Clear(); });
  RefillFromDictionary();
}

void KeywordPanel::RefillFromDictionary() {
  std::shared_ptr<modDB::Connection> connection;
  std::shared_ptr<modDB::Recordset> recordset;
  RunStep([&] { OpenDictionary(connection, recordset); });
  RunStep([&] { FullListFill(Opened(recordset), *keywords); });
}

void KeywordPanel::lstKeys_Click() {
  const QModelIndexList selected = lstKeys->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  txtKey->setText(keywords->Item(selected.first().row()));
}
