#include <QAction>

#include "core/Errors.h"
#include "core/NumberText.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "platform/StringGrid.h"

// Undo and redo of storing and deleting points, and of an alignment set as a whole. The table keeps one row per point: a point taken out takes its row
// with it and the later rows move up, as after a delete; a point put back gets its row and label back in its place.

namespace {

void RemovePointAt(TForm1& form, std::size_t index) {
  TStringGrid& grid = *form.StringGrid1;
  const int row = static_cast<int>(index) + 1;
  form.FRecorder->NoteRemoved(index, form.FSurvey.FPoints[index], grid.Cell(0, row).toStdString());
  form.FSurvey.FPoints.erase(form.FSurvey.FPoints.begin() + static_cast<std::ptrdiff_t>(index));
  form.FMarkers.Invalidate();
  const int rowCount = grid.RowCount();
  for (int r = row; r < rowCount - 1; ++r) grid.SetRowTexts(r, grid.RowTexts(r + 1));
  grid.SetRowCount(rowCount - 1);
}

void InsertPointAt(TForm1& form, std::size_t index, const TPanoPoint& point, const std::string& label) {
  TStringGrid& grid = *form.StringGrid1;
  const int row = static_cast<int>(index) + 1;
  form.FSurvey.FPoints.insert(form.FSurvey.FPoints.begin() + static_cast<std::ptrdiff_t>(index), point);
  form.FMarkers.Invalidate();
  const int rowCount = grid.RowCount();
  grid.SetRowCount(rowCount + 1);
  for (int r = rowCount; r > row; --r) grid.SetRowTexts(r, grid.RowTexts(r - 1));
  const char sep = form.DecimalSeparator();
  grid.SetRowTexts(row, {QString::fromStdString(label), QString::fromStdString(FormatValue(point.P0a, sep)),
                         QString::fromStdString(FormatValue(point.P0e, sep)),
                         QString::fromStdString(FormatValue(point.P0m, sep))});
  form.FRecorder->NoteInserted(index, point, label);
}

// Makes the row of a point current and selected, with the cursor on the point, as a click on the row does. A
// projection that fails for the alignment held leaves the views where they are; the change itself stands.
void SelectPointRow(TForm1& form, std::size_t index) {
  const int row = static_cast<int>(index) + 1;
  form.FSurvey.FSelected = -1;
  try {
    if (form.StringGrid1->Row() != row) {
      form.StringGrid1->SetRow(row);
    } else {
      bool canSelect = true;
      form.StringGrid1SelectCell(form.StringGrid1->Col(), row, canSelect);
    }
  } catch (const EPanolotError&) {
  }
}

// Removes a point taken back or deleted again; when no point stays at the selected index, none is selected.
void TakeOut(TForm1& form, std::size_t index) {
  RemovePointAt(form, index);
  const auto count = static_cast<std::int32_t>(form.FSurvey.FPoints.size());
  if (form.FSurvey.FSelected > count) form.FSurvey.FSelected = count;
}

// Carries out a change of the history forward (redo: true) or backward; false when it no longer fits the list.
bool Carry(TForm1& form, const TPointChange& change, bool forward) {
  if (change.Kind == TPointChange::TKind::Aligned) {
    // An alignment changed since by the aims is not taken back over them.
    if (!(form.FSurvey.Alignment == (forward ? change.AlignmentBefore : change.AlignmentAfter))) return false;
    if (forward) {
      ShowAlignment(form, change.AlignmentAfter, change.LabelsAfter);
    } else {
      ShowAlignment(form, change.AlignmentBefore, change.LabelsBefore);
    }
    form.RefreshAllViews();
    return true;
  }
  const std::vector<TPanoPoint>& points = form.FSurvey.FPoints;
  const bool insert = (change.Kind == TPointChange::TKind::Stored) == forward;
  if (insert) {
    if (change.Index > points.size()) return false;
    if (change.Kind == TPointChange::TKind::Stored) {
      // Stored again: appended as a store appends it, with its label.
      form.FSurvey.FPoints.push_back(change.Point);
      form.AppendPointRow(change.Point);
      form.StringGrid1->SetCell(0, static_cast<int>(change.Index) + 1, QString::fromStdString(change.Label));
    } else {
      InsertPointAt(form, change.Index, change.Point, change.Label);
      SelectPointRow(form, change.Index);
    }
  } else {
    if (change.Index >= points.size() || !(points[change.Index] == change.Point)) return false;
    if (change.Kind == TPointChange::TKind::Deleted) {
      // Deleted again as the user deleted it: its row current first.
      SelectPointRow(form, change.Index);
    }
    TakeOut(form, change.Index);
  }
  form.RefreshAllViews();
  return true;
}

void Step(TForm1& form, bool forward) {
  // A mode in progress blocks undo and redo, as it blocks the table.
  if (form.FSurvey.FMode != imIdle || !form.FRecorder) return;
  TUndoHistory& history = form.FRecorder->History();
  const std::optional<TPointChange> change = forward ? history.Redo() : history.Undo();
  if (!change) return;
  const TRecordingScope recording(form, true);
  if (!Carry(form, *change, forward)) history.Clear();
}

}  // namespace

void TForm1::Rckgngig1Click() {
  Step(*this, false);
}

void TForm1::Wiederholen1Click() {
  Step(*this, true);
}
