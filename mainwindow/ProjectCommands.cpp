#include "mainwindow/ProjectCommands.h"

#include <QAction>
#include <QLabel>

#include "core/LabelTexts.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "persistence/ProgramDirectory.h"
#include "persistence/ProjectFile.h"
#include "platform/BusyCursor.h"
#include "platform/FileNames.h"
#include "platform/PaintBox.h"

// The project file commands of the "Datei" menu, and the settings file at start and close.

std::function<TSettingsFolders()>& SettingsFoldersHook() {
  static std::function<TSettingsFolders()> hook;
  return hook;
}

TSettingsFolders SettingsFolders() {
  if (SettingsFoldersHook()) return SettingsFoldersHook()();
  return {ProgramDirectory(), platform::UserConfigFolder()};
}

void TForm1::Speichern1Click() {
  if (!SaveDialog1.Execute(this)) return;
  const TRecordingScope recording(*this);
  SaveProjectFile(platform::NativeFileName(SaveDialog1.FileName), FSurvey, DecimalSeparator());
}

void TForm1::Laden1Click() {
  if (!OpenDialog1.Execute(this)) return;
  const TRecordingScope recording(*this);
  // The next save proposes this file, and the settings file remembers it.
  SaveDialog1.FileName = OpenDialog1.FileName;
  // One project per run.
  Laden1->setEnabled(false);
  setWindowTitle(windowTitle() + QStringLiteral(" - ") + OpenDialog1.FileName);
  // Three full panoramas take a noticeable moment to read.
  const platform::TBusyCursor busy;

  const char sep = DecimalSeparator();
  // Points held before the load already have their rows: only the ones the file adds are listed, also when
  // reading stops at a bad line, so that row r always stands for point r-1.
  const std::size_t held = FSurvey.FPoints.size();
  TProjectOperations operations;
  operations.LoadPanoImage = [this](int i, const std::string& path) { LoadPanoImage(i, path); };
  try {
    LoadProjectFile(platform::NativeFileName(OpenDialog1.FileName), FSurvey, sep, operations);
  } catch (...) {
    ListPointsFrom(held);
    throw;
  }
  LblP0zu1->setText(QString::fromStdString(P0zu1Text(FSurvey, sep)));
  LblP0zu2->setText(QString::fromStdString(P0zu2Text(FSurvey, sep)));
  LblP1zu0->setText(QString::fromStdString(P1zu0Text(FSurvey, sep)));
  LblP2zu0->setText(QString::fromStdString(P2zu0Text(FSurvey, sep)));
  LblP0NP->setText(QString::fromStdString(P0NPText(FSurvey, sep)));
  ListPointsFrom(held);
}

void TForm1::ListPointsFrom(std::size_t first) {
  if (first >= FSurvey.FPoints.size()) return;
  for (std::size_t i = first; i < FSurvey.FPoints.size(); ++i) AppendPointRow(FSurvey.FPoints[i]);
  // The new points' markers appear with the next paint.
  for (platform::TPaintBox* view : {PaintBox1, PaintBox2, PaintBox3}) view->update();
}

void TForm1::OpenLastProject() {
  const std::optional<std::string> name = ReadSettings(SettingsFolders());
  if (!name) return;
  OpenDialog1.FileName = platform::FileNameFromNative(*name);
  Laden1Click();
}

void TForm1::WriteLastProject() {
  WriteSettings(SettingsFolders(), platform::NativeFileName(SaveDialog1.FileName));
}
