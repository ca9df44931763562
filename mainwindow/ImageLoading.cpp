#include <QLabel>

#include "core/LabelTexts.h"
#include "core/NumberText.h"
#include "mainwindow/BmpReader.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "persistence/FileSystem.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/FileNames.h"
#include "platform/PaintBox.h"

void TForm1::Standortpanoladen1Click() {
  RunPanoLoadCommand(0, QStringLiteral("Standortpano laden"));
}

void TForm1::Vermessungspano1laden1Click() {
  RunPanoLoadCommand(1, QStringLiteral("Vermessungspano 1 laden"));
}

void TForm1::Vermessungspano2laden1Click() {
  RunPanoLoadCommand(2, QStringLiteral("Vermessungspano 2 laden"));
}

void TForm1::RunPanoLoadCommand(int i, const QString& title) {
  OpenDialog2.Title = title;
  if (!OpenDialog2.Execute(this)) return;
  const TRecordingScope recording(*this);
  LoadPanoImage(i, platform::NativeFileName(OpenDialog2.FileName));
  if (i != 0) return;

  const char sep = DecimalSeparator();
  // Proposed as 1.6 in the user's own notation, so that cancelling works under every locale.
  const QString proposal = QStringLiteral("1") + QChar::fromLatin1(sep) + QStringLiteral("6");
  const QString text =
      platform::InputBox(QString::fromUtf8("Nodalpunkthöhe Standortpano eingeben"), QStringLiteral("Nodalhöhe (m):"),
                         proposal);
  FSurvey.Alignment.P0NPHoehe = StrToFloat(text.toStdString(), sep);
  LblP0NP->setText(QString::fromStdString(P0NPText(FSurvey, sep)));
}

void TForm1::LoadPanoImage(int i, const std::string& path) {
  FSurvey.FPanoFile[i] = path;
  if (IsExistingFile(path)) {
    // Reading a full panorama takes a noticeable moment. The old picture stays when the new one
    // cannot be read.
    const platform::TBusyCursor busy;
    FPanoImage[i] = ReadBmpFileAt(path);
  }
  FViews[i].PaintBox->update();
}
