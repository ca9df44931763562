#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "importer/CameraImport.h"

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;

// The options of "Panorama aus Kamerabild erzeugen...": levelling, azimuth 0 and, for a partial panorama, its
// vertical coverage, filled in from what the camera image records.
class TCameraImportDialog : public QDialog {
public:
  TCameraImportDialog(QWidget* parent, const QString& fileName, const importer::TCameraImageInfo& info);

  // The settings chosen, without the file names.
  importer::TImportSettings Settings() const;

  QLabel* LblBild = nullptr;
  QLabel* LblLage = nullptr;
  QDoubleSpinBox* EdtNeigung = nullptr;
  QDoubleSpinBox* EdtRollwinkel = nullptr;
  QCheckBox* ChkNorden = nullptr;
  QDoubleSpinBox* EdtAzimutNull = nullptr;
  QGroupBox* GrpTeilpanorama = nullptr;
  QDoubleSpinBox* EdtOben = nullptr;
  QDoubleSpinBox* EdtUnten = nullptr;

private:
  std::optional<double> recordedPitch_;
  std::optional<double> recordedRoll_;
};

// Shows the dialog modally; true on OK. Tests set the hook, which is then called instead of showing it.
bool ExecuteCameraImportDialog(TCameraImportDialog& dialog);
std::function<bool(TCameraImportDialog&)>& CameraImportDialogHook();
