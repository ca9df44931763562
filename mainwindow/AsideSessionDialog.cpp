/*
 * Builds the list dialog for sessions set aside and tells which one was picked. The constructor
 * adds one row per entry in the order given and turns no sorting on, so a row's number is also its
 * index in that vector, which Chosen and Choose rely on. The restore button follows the selection
 * through a signal and through Choose. ExecuteAsideSessionDialog only says whether the dialog was
 * accepted; the session itself comes from Chosen.
 */
#include "mainwindow/AsideSessionDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/FileNames.h"

namespace {

// Readable is tested first, so the points and the damage flag of an unreadable session are never
// shown. A damaged one still shows its points, with the note behind them.
QString ContentText(const TAsideSession& session) {
  if (!session.Readable) return QStringLiteral("nicht lesbar");
  const QString points = PointCountText(session.Points);
  return session.Damaged ? points + QStringLiteral(", danach beschädigt") : points;
}

}  // namespace

TAsideSessionDialog::TAsideSessionDialog(QWidget* parent, const std::vector<TAsideSession>& sessions,
                                         bool offersSave)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Beiseitegelegte Sitzung wiederherstellen"));
  auto* layout = new QVBoxLayout(this);
  LblListe = new QLabel(QStringLiteral("Beiseitegelegte Sitzungen, die neueste zuerst:"), this);
  layout->addWidget(LblListe);

  LstSitzungen = new QTreeWidget(this);
  LstSitzungen->setColumnCount(2);
  LstSitzungen->setHeaderLabels({QStringLiteral("Stand"), QStringLiteral("Inhalt")});
  LstSitzungen->setRootIsDecorated(false);
  LstSitzungen->setUniformRowHeights(true);
  LstSitzungen->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const TAsideSession& session : sessions) {
    auto* row = new QTreeWidgetItem(LstSitzungen);
    row->setText(0, SessionTimeText(session.LastChange) + QStringLiteral(" Uhr"));
    row->setText(1, ContentText(session));
    // The columns show no path, so sessions with the same time can be told apart only by this
    // tooltip.
    row->setToolTip(0, platform::FileNameFromNative(session.Path));
    row->setToolTip(1, row->toolTip(0));
  }
  LstSitzungen->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(LstSitzungen);
  connect(LstSitzungen, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

  LblHinweis = new QLabel(this);
  LblHinweis->setWordWrap(true);
  if (offersSave) {
    LblHinweis->setText(QStringLiteral("Die Vermessung, die jetzt geöffnet ist, wird vorher zum Speichern angeboten "
                                       "und danach ebenfalls beiseitegelegt."));
  } else {
    LblHinweis->hide();
  }
  layout->addWidget(LblHinweis);

  auto* buttons = new QDialogButtonBox(this);
  BtnWiederherstellen = buttons->addButton(QStringLiteral("Wiederherstellen"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  BtnWiederherstellen->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected after the button has been created, because the lambda dereferences it.
  connect(LstSitzungen, &QTreeWidget::itemSelectionChanged, this,
          [this] { BtnWiederherstellen->setEnabled(Chosen() >= 0); });

  // With no sessions, -1 matches no row and the restore button ends up disabled.
  Choose(sessions.empty() ? -1 : 0);
  resize(std::max(sizeHint().width(), 420), sizeHint().height());
}

int TAsideSessionDialog::Chosen() const {
  // Asks for the selection, not the current item: a tree can have a current row while nothing is
  // selected.
  const QList<QTreeWidgetItem*> chosen = LstSitzungen->selectedItems();
  return chosen.isEmpty() ? -1 : LstSitzungen->indexOfTopLevelItem(chosen.first());
}

void TAsideSessionDialog::Choose(int index) {
  LstSitzungen->clearSelection();
  if (QTreeWidgetItem* row = LstSitzungen->topLevelItem(index)) {
    row->setSelected(true);
    LstSitzungen->setCurrentItem(row);
  }
  // Needed besides the signal: clearing an already empty selection changes nothing, so no signal
  // would come to disable the button.
  BtnWiederherstellen->setEnabled(Chosen() >= 0);
}

std::function<bool(TAsideSessionDialog&)>& AsideSessionDialogHook() {
  static std::function<bool(TAsideSessionDialog&)> hook;
  return hook;
}

bool ExecuteAsideSessionDialog(TAsideSessionDialog& dialog) {
  // The hook receives the dialog itself and can call Choose before it answers.
  if (AsideSessionDialogHook()) return AsideSessionDialogHook()(dialog);
  return dialog.exec() == QDialog::Accepted;
}
