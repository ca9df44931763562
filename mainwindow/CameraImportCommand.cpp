#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "importer/CameraImport.h"
#include "mainwindow/CameraImportDialog.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"

namespace {

constexpr int kProgressPollMs = 50;

// Runs the import on a worker thread while a progress dialog, which can cancel it, keeps the window alive.
// Returns the plan, or nothing when the user cancelled; rethrows what the import raised.
std::optional<importer::TImportPlan> ImportWithProgress(QWidget* parent, const importer::TImportSettings& settings) {
  QProgressDialog progress(QStringLiteral("Kamerabild wird gelesen ..."), QStringLiteral("Abbrechen"), 0, 0, parent);
  progress.setWindowTitle(QStringLiteral("Panorama aus Kamerabild erzeugen"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.setMinimumWidth(420);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);

  std::atomic<bool> cancelled{false};
  std::atomic<int> stage{static_cast<int>(importer::TImportStage::Reading)};
  std::atomic<int> percent{0};
  std::optional<importer::TImportPlan> plan;
  std::exception_ptr failure;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      plan = importer::ImportCameraImage(settings, [&](importer::TImportStage now, double done) {
        stage = static_cast<int>(now);
        percent = static_cast<int>(done * 100);
        return !cancelled;
      });
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });

  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &progress, [&] {
    if (progress.wasCanceled()) {
      cancelled = true;
      progress.setLabelText(QStringLiteral("Wird abgebrochen ..."));
      return;
    }
    if (stage == static_cast<int>(importer::TImportStage::Resampling)) {
      if (progress.maximum() == 0) {
        progress.setLabelText(QStringLiteral("Panorama wird berechnet und gespeichert ..."));
        progress.setRange(0, 100);
      }
      progress.setValue(percent);
    }
  });
  poll.start(kProgressPollMs);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  loop.exec();
  QApplication::restoreOverrideCursor();
  worker.join();
  poll.stop();
  progress.close();
  if (failure) std::rethrow_exception(failure);
  if (cancelled) return std::nullopt;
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
  SaveDialogKamerapano.ConfirmOverwrite = true;
}

void TForm1::PanoramaausKamerabilderzeugen1Click() {
  if (!OpenDialogKamerabild.Execute(this)) return;
  const QString input = OpenDialogKamerabild.FileName;
  const importer::TCameraImageInfo info = importer::InspectCameraImage(input.toStdString());

  TCameraImportDialog options(this, input, info);
  if (!ExecuteCameraImportDialog(options)) return;
  importer::TImportSettings settings = options.Settings();
  settings.InputPath = input.toStdString();
  // Refused before the user picks where to save.
  importer::PlanImport(settings, info);

  const QFileInfo camera(input);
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
