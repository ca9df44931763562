#include <algorithm>

#include "mainwindow/Unit1.h"
#include "persistence/CoordinateExport.h"
#include "platform/FileNames.h"
#include "platform/StringGrid.h"

// Extras > "Punkte als XYZ exportieren...": the points as coordinates for spreadsheets, point-cloud and CAD programs.

namespace {

// The dialog's file types, in this order.
constexpr TCoordinateFormat kFormats[] = {TCoordinateFormat::Csv, TCoordinateFormat::Xyz, TCoordinateFormat::Ply,
                                          TCoordinateFormat::Dxf};

}  // namespace

void TForm1::PunktealsXYZexportieren1Click() {
  platform::TFileDialog& dialog = SaveDialogKoordinaten;
  dialog.Title = QStringLiteral("Punkte als XYZ exportieren");
  dialog.Filter = QStringLiteral(
      "CSV für Tabellenkalkulationen [*.csv]|*.csv|XYZ-Punktwolke [*.xyz]|*.xyz|PLY-Punktwolke mit Standorten "
      "[*.ply]|*.ply|DXF-Zeichnung [*.dxf]|*.dxf");
  dialog.DefaultExt = QStringLiteral("*.csv");
  dialog.ConfirmOverwrite = true;
  if (!dialog.Execute(this)) return;

  const std::string path = platform::NativeFileName(dialog.FileName);
  // The ending of the name decides; a name without a known ending takes the file type chosen in the dialog.
  TCoordinateFormat format = kFormats[std::clamp(dialog.FilterIndex, 1, static_cast<int>(std::size(kFormats))) - 1];
  if (const std::optional<TCoordinateFormat> named = CoordinateFormatOfName(path)) format = *named;

  // Each point by the label its table row shows, without the dot; the file makes repeated labels unique.
  std::vector<std::string> labels;
  labels.reserve(FSurvey.FPoints.size());
  for (std::size_t i = 0; i < FSurvey.FPoints.size(); ++i) {
    QString label = StringGrid1->Cell(0, static_cast<int>(i) + 1);
    if (label.startsWith(u'.')) label.remove(0, 1);
    labels.push_back(label.isEmpty() ? std::to_string(i) : label.toStdString());
  }
  SaveCoordinateFile(path, format, FSurvey, labels, DecimalSeparator());
}
