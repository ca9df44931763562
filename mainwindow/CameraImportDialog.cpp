/*
 * Lets the user choose how a camera image becomes a panorama: levelling, the direction of azimuth
 * 0 and, for a partial image, its vertical extent. The constructor fills the fields from the
 * image's metadata and keeps the recorded pose, which Settings() later needs to tell an untouched
 * field from a changed one. The dialog is run through a replaceable hook, and the caller reads
 * Settings() after it was accepted.
 */
#include "mainwindow/CameraImportDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Range and decimals must be set before the value: a new spin box holds 0 to 99.99 with two
// decimals, so -5.125 would first be clamped to 0. Settings() relies on the three decimals.
QDoubleSpinBox* AngleBox(QWidget* parent, double low, double high, double value) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(low, high);
  box->setDecimals(3);
  box->setSingleStep(0.5);
  box->setSuffix(QStringLiteral("°"));
  box->setValue(value);
  return box;
}

QString Angle(double degrees) {
  return QString::fromStdString(importer::AngleText(degrees));
}

}  // namespace

TCameraImportDialog::TCameraImportDialog(QWidget* parent, const QString& fileName,
                                         const importer::TCameraImageInfo& info)
    : QDialog(parent), recordedPitch_(info.Metadata.Pitch), recordedRoll_(info.Metadata.Roll) {
  setWindowTitle(QStringLiteral("Panorama aus Kamerabild erzeugen"));
  const importer::TCameraMetadata& metadata = info.Metadata;
  // Widened to 64 bits so that doubling the height cannot overflow. 8192 x 4096 differs by 0, 8192
  // x 4000 by 192. The result only chooses the text below; it does not tick the partial panorama
  // box.
  const bool fullSphere =
      std::abs(std::int64_t{info.Width} - 2 * std::int64_t{info.Height}) <= importer::kAspectTolerancePixels;

  auto* layout = new QVBoxLayout(this);
  QString about = QStringLiteral("Kamerabild: %1\n%2 x %3 Pixel, %4")
                      .arg(QFileInfo(fileName).fileName())
                      .arg(info.Width)
                      .arg(info.Height)
                      .arg(QString::fromStdString(info.Format).toUpper());
  about += fullSphere ? QStringLiteral(", ganze Kugel (2:1)")
                      : QStringLiteral(", nicht 2:1: nur als Teilpanorama mit Höhenbereich");
  LblBild = new QLabel(about, this);
  layout->addWidget(LblBild);

  auto* level = new QGroupBox(QStringLiteral("Horizont ausrichten"), this);
  auto* levelForm = new QFormLayout(level);
  LblLage = new QLabel(level);
  // One recorded angle is enough to show the pose; the missing one is displayed as 0.
  if (metadata.Pitch || metadata.Roll) {
    LblLage->setText(QStringLiteral("Lage laut Bild: Neigung %1°, Rollwinkel %2°")
                         .arg(Angle(metadata.Pitch.value_or(0)), Angle(metadata.Roll.value_or(0))));
  } else {
    LblLage->setText(QStringLiteral("Das Bild enthält keine Lageangaben."));
  }
  levelForm->addRow(LblLage);
  EdtNeigung = AngleBox(level, -90, 90, metadata.Pitch.value_or(0));
  EdtNeigung->setToolTip(QStringLiteral("Höhe der Bildmitte über dem Horizont"));
  levelForm->addRow(QStringLiteral("&Neigung:"), EdtNeigung);
  EdtRollwinkel = AngleBox(level, -180, 180, metadata.Roll.value_or(0));
  EdtRollwinkel->setToolTip(QStringLiteral("Positiv: rechte Seite der Kamera tiefer"));
  levelForm->addRow(QStringLiteral("&Rollwinkel:"), EdtRollwinkel);
  layout->addWidget(level);

  auto* zero = new QGroupBox(QStringLiteral("Azimut 0"), this);
  auto* zeroForm = new QFormLayout(zero);
  ChkNorden = new QCheckBox(zero);
  if (metadata.Heading) {
    ChkNorden->setText(QStringLiteral("Von &Norden an zählen (Bildmitte laut Bild bei %1°)").arg(Angle(*metadata.Heading)));
  } else {
    ChkNorden->setText(QStringLiteral("Von &Norden an zählen (das Bild enthält keine Kompassrichtung)"));
    // Without a recorded heading there is nothing to count north from, so the box cannot be
    // ticked.
    ChkNorden->setEnabled(false);
  }
  zeroForm->addRow(ChkNorden);
  // The same number is measured from the image centre, or from north when the box above is ticked.
  EdtAzimutNull = AngleBox(zero, -360, 360, 0);
  EdtAzimutNull->setToolTip(
      QStringLiteral("Richtung, die Azimut 0 wird: rechts der Bildmitte gezählt, von Norden an eine Kompassrichtung"));
  zeroForm->addRow(QStringLiteral("&Richtung für Azimut 0:"), EdtAzimutNull);
  layout->addWidget(zero);

  GrpTeilpanorama = new QGroupBox(QStringLiteral("&Teilpanorama: Das Bild zeigt nur einen Teil der Höhe"), this);
  GrpTeilpanorama->setCheckable(true);
  // Only the user knows where a partial image's edges lie: the fields propose a top edge at the zenith, but
  // the box stays unticked until he says so.
  GrpTeilpanorama->setChecked(false);
  auto* partForm = new QFormLayout(GrpTeilpanorama);
  // Square pixels: the height the image would show if its top edge were the zenith.
  const double span = std::min(180.0, 360.0 * info.Height / std::max(1, info.Width));
  EdtOben = AngleBox(GrpTeilpanorama, -90, 90, 90);
  partForm->addRow(QStringLiteral("&Oberer Rand:"), EdtOben);
  // An image of 4000 x 1500 pixels spans 360 * 1500 / 4000 = 135°, so the lower edge is proposed
  // at 90 - 135 = -45°. The limit of 180 for the span keeps the proposal at -90 or above.
  EdtUnten = AngleBox(GrpTeilpanorama, -90, 90, std::round((90 - span) * 100) / 100);
  partForm->addRow(QStringLiteral("&Unterer Rand:"), EdtUnten);
  layout->addWidget(GrpTeilpanorama);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Leaves InputPath and OutputPath to the caller, since the dialog only uses the file name for
// display.
importer::TImportSettings TCameraImportDialog::Settings() const {
  importer::TImportSettings settings;
  // The fields start with the image's own pose; only a changed value replaces it, so that the recorded one
  // keeps its full precision.
  auto given = [](const QDoubleSpinBox* box, const std::optional<double>& recorded) -> std::optional<double> {
    // Repeats the rounding of the field: a recorded 1.23456 is shown as 1.235, and a field still
    // at 1.235 yields no value. With nothing recorded the field starts at 0, so leaving it there
    // also yields none. Changing the decimals in AngleBox means changing the 1000 here.
    const double shown = recorded ? std::round(*recorded * 1000) / 1000 : 0.0;
    return box->value() == shown ? std::nullopt : std::optional<double>(box->value());
  };
  settings.Pitch = given(EdtNeigung, recordedPitch_);
  settings.Roll = given(EdtRollwinkel, recordedRoll_);
  settings.UseImageHeading = ChkNorden->isEnabled() && ChkNorden->isChecked();
  settings.AzimuthZero = EdtAzimutNull->value();
  // Coverage stays unset unless the group is ticked, so the proposed edges alone have no effect.
  if (GrpTeilpanorama->isChecked()) settings.Coverage = importer::TVerticalCoverage{EdtOben->value(), EdtUnten->value()};
  return settings;
}

// Returns a reference to one shared function, empty at first, so a caller can install a
// replacement by assignment and remove it by assigning nullptr.
std::function<bool(TCameraImportDialog&)>& CameraImportDialogHook() {
  static std::function<bool(TCameraImportDialog&)> hook;
  return hook;
}

// An installed hook replaces the modal loop. It receives the real dialog and can set its fields
// before Settings() is read; its result stands for accepted or cancelled.
bool ExecuteCameraImportDialog(TCameraImportDialog& dialog) {
  if (CameraImportDialogHook()) return CameraImportDialogHook()(dialog);
  return dialog.exec() == QDialog::Accepted;
}
