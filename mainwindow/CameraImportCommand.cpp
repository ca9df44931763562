/*
 * Turns a 360° camera image into a saved panorama bitmap, driven by one menu command. The command
 * gathers its input in steps: image file, options, target file. It then hands the finished
 * settings to a worker run and reports the result. Cancelling any of the steps, or the run itself,
 * ends the command without a message.
 */
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

#include <optional>

#include "importer/CameraImport.h"
#include "mainwindow/CameraImportDialog.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/WorkWithProgress.h"
#include "platform/Dialogs.h"

namespace {

// The import on a worker thread under a progress dialog: a busy bar while the camera image is read, the share
// done while the panorama is computed. Returns the plan, or nothing when the user cancelled; rethrows what the
// import raised.
std::optional<importer::TImportPlan> ImportWithProgress(QWidget* parent, const importer::TImportSettings& settings) {
  // Lives outside the work callback, which fills it by reference; it is read only after
  // WorkWithProgress has returned.
  std::optional<importer::TImportPlan> plan;
  const bool finished = WorkWithProgress(
      parent, {QStringLiteral("Panorama aus Kamerabild erzeugen"), QStringLiteral("Kamerabild wird gelesen ..."), 0},
      [&](const TWorkProgress& progress) {
        // The stage crosses to the dialog callback as a plain int, and the answer of progress goes
        // back to the importer.
        plan = importer::ImportCameraImage(settings, [&](importer::TImportStage now, double done) {
          return progress(static_cast<int>(now), done);
        });
      },
      [](QProgressDialog& dialog, int stage, int percent) {
        if (stage != static_cast<int>(importer::TImportStage::Resampling)) return;
        // A maximum of 0 marks the busy bar, so label and range are switched only at the first
        // resampling report.
        if (dialog.maximum() == 0) {
          dialog.setLabelText(QStringLiteral("Panorama wird berechnet und gespeichert ..."));
          dialog.setRange(0, 100);
        }
        dialog.setValue(percent);
      });
  if (!finished) return std::nullopt;
  return plan;
}

}  // namespace

void TForm1::SetUpCameraImportDialogs() {
  OpenDialogKamerabild.Title = QStringLiteral("Kamerabild öffnen");
  OpenDialogKamerabild.Filter = QStringLiteral(
      "360°-Kamerabilder [*.jpg; *.jpeg; *.png; *.tif; *.tiff; *.webp]|*.jpg *.jpeg *.png *.tif *.tiff *.webp");
  SaveDialogKamerapano.Title = QStringLiteral("Panorama speichern");
  SaveDialogKamerapano.Filter = QStringLiteral("Windows Bitmap [*.bmp]|*.bmp");
  SaveDialogKamerapano.DefaultExt = QStringLiteral("*.bmp");
  // The proposed name comes from the camera image, so importing the same image twice proposes the
  // same file again.
  SaveDialogKamerapano.ConfirmOverwrite = true;
}

void TForm1::PanoramaausKamerabilderzeugen1Click() {
  if (!OpenDialogKamerabild.Execute(this)) return;
  const QString input = OpenDialogKamerabild.FileName;
  // Needed before the options dialog, which takes its starting values from it; PlanImport checks
  // the settings against the same info.
  const importer::TCameraImageInfo info = importer::InspectCameraImage(input.toStdString());

  TCameraImportDialog options(this, input, info);
  if (!ExecuteCameraImportDialog(options)) return;
  importer::TImportSettings settings = options.Settings();
  settings.InputPath = input.toStdString();
  // Refused before the user picks where to save.
  importer::PlanImport(settings, info);

  const QFileInfo camera(input);
  // Only the last suffix is replaced: "tour.01.jpg" proposes "tour.01.bmp" in the same folder.
  SaveDialogKamerapano.FileName = camera.dir().filePath(camera.completeBaseName() + QStringLiteral(".bmp"));
  if (!SaveDialogKamerapano.Execute(this)) return;
  settings.OutputPath = SaveDialogKamerapano.FileName.toStdString();

  const std::optional<importer::TImportPlan> plan = ImportWithProgress(this, settings);
  if (!plan) return;
  QString text = QStringLiteral("Das Panorama wurde gespeichert:\n") + SaveDialogKamerapano.FileName + QStringLiteral("\n");
  for (const std::string& note : plan->Notes) text += QStringLiteral("\n") + QString::fromStdString(note);
  text += QStringLiteral("\n\nÖffnen Sie es mit „Standortpano laden...“ oder „Vermessungspano 1/2 laden...“ im Menü "
                         "„Datei“.");
  platform::ShowInformation(text);
}
