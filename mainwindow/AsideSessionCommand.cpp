#include <QAction>

#include "mainwindow/AsideSessionDialog.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"
#include "platform/PaintBox.h"
#include "platform/StringGrid.h"

// "Beiseitegelegte Sitzung wiederherstellen...": a journal set aside at a start ("Nein") or by an earlier use of
// this command is brought back in place of the survey held now.

void TForm1::BeiseitegelegteSitzungwiederherstellen1Click() {
  const std::vector<TAsideSession> sessions = FRecorder->AsideSessions();
  if (sessions.empty()) {
    BeiseitegelegteSitzungwiederherstellen1->setEnabled(false);
    platform::ShowMessage(QStringLiteral("Es gibt keine beiseitegelegte Sitzung."));
    return;
  }
  TAsideSessionDialog dialog(this, sessions, FRecorder->HoldsChanges());
  if (!ExecuteAsideSessionDialog(dialog) || dialog.Chosen() < 0) return;
  FRecorder->RestoreAside(sessions[static_cast<std::size_t>(dialog.Chosen())].Path);
}

void TForm1::ResetToStartState() {
  FSurvey = TSurvey{};
  for (QImage& image : FPanoImage) image = QImage();
  FCursorPixel = QPoint(0, 0);
  FDragAnchor = QPoint(0, 0);
  FMarkers.Invalidate();
  FShown = {};

  // The table keeps its header and one blank row, which is current.
  StringGrid1->SetRowCount(2);
  StringGrid1->SetRowTexts(1, {});
  StringGrid1->setEnabled(true);

  const std::pair<platform::TLabel*, const char*> labels[] = {
      {LblCp, "LblCp"},       {LblP0zu1, "LblP0zu1"}, {LblP0zu2, "LblP0zu2"},
      {LblP1zu0, "LblP1zu0"}, {LblP2zu0, "LblP2zu0"}, {LblP0NP, "LblP0NP"}};
  for (const auto& [label, text] : labels) label->setText(QString::fromLatin1(text));

  setWindowTitle(QString::fromUtf8(kMainCaption));
  OpenDialog1.FileName.clear();
  SaveDialog1.FileName.clear();
  Laden1->setEnabled(true);

  for (int view = 0; view < 3; ++view) {
    FViews[view].PaintBox->update();
    FMagnifier[static_cast<std::size_t>(view)] = TMagnifierState{};
    RequestMagnifier(view);
  }
}
