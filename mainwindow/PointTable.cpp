#include <QString>

#include "core/NumberText.h"
#include "core/Projection.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "platform/StringGrid.h"

// The point table: row 0 is the header, row r shows point r-1, and one blank row stays last.

void TForm1::AppendPointRow(const TPanoPoint& point) {
  const int rowCount = StringGrid1->RowCount();
  const int row = rowCount - 1;
  const char sep = DecimalSeparator();
  StringGrid1->SetRowTexts(row, {QStringLiteral(".") + QString::number(rowCount - 2),
                                 QString::fromStdString(FormatValue(point.P0a, sep)),
                                 QString::fromStdString(FormatValue(point.P0e, sep)),
                                 QString::fromStdString(FormatValue(point.P0m, sep))});
  StringGrid1->SetRowCount(rowCount + 1);
  FMarkers.Invalidate();
  // Runs the selection step for the new blank row, which leaves no point selected.
  StringGrid1->SetRow(rowCount);
}

void TForm1::StringGrid1SelectCell(int, int ARow, bool&) {
  if (ARow - 1 == FSurvey.FSelected) return;
  FSurvey.FSelected = ARow - 1;
  if (StringGrid1->Cell(1, ARow).isEmpty()) return;
  const TPanoPoint& point = FSurvey.FPoints.at(static_cast<std::size_t>(ARow - 1));
  FSurvey.FCursor.P0a = point.P0a;
  FSurvey.FCursor.P0e = point.P0e;
  FSurvey.FCursor.P0m = point.P0m;
  ComputeSurveyAngles(FSurvey);
  CenterPanos(true);
}

void TForm1::StringGrid1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  if (Button != Qt::RightButton) return;
  int col = -1;
  int row = -1;
  StringGrid1->MouseToCell(X, Y, col, row);
  // Over the header, below the last row or right of the last column there is no point row.
  if (row < StringGrid1->FixedRows() || col < 0) return;
  StringGrid1->SetRow(row);
}

void TForm1::Punktlschen1Click() {
  const int row = StringGrid1->Row();
  if (StringGrid1->Cell(1, row).isEmpty()) return;
  const TRecordingScope recording(*this);
  FRecorder->NoteRemoved(row - 1, FSurvey.FPoints.at(row - 1), StringGrid1->Cell(0, row).toStdString());
  FSurvey.FPoints.erase(FSurvey.FPoints.begin() + (row - 1));
  FMarkers.Invalidate();
  const int rowCount = StringGrid1->RowCount();
  for (int r = row; r < rowCount - 1; ++r) StringGrid1->SetRowTexts(r, StringGrid1->RowTexts(r + 1));
  // The row count shrinks without moving the current row; the selection step does not run.
  StringGrid1->SetRowCount(rowCount - 1);
  RefreshAllViews();
}
