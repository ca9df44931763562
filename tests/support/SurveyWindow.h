#pragma once

// The main window as the journal and undo tests drive it: dialog doubles that answer from queues, keys pressed
// where the window system would send them, points stored as a user stores them, and a picture of everything a
// restore must bring back, compared bit for bit.

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QtTest>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainwindow/Unit1.h"
#include "persistence/Journal.h"
#include "platform/Dialogs.h"
#include "platform/MessageDlg.h"
#include "platform/StringGrid.h"

namespace surveywindow {

// What the dialogs were asked and how they answer, in order. A file dialog with no answer left, or an empty one,
// is cancelled; an input box with no answer left hands back its default; a message dialog with no answer left
// fails the test.
struct TDialogs {
  QList<std::optional<QString>> Files;
  QStringList Inputs;
  QList<platform::TMsgDlgBtn> Answers;

  QStringList FileTitles;
  QStringList Questions;
  QStringList Errors;
  // Texts of plain message boxes.
  QStringList Messages;

  void Install() {
    platform::TDialogHooks& hooks = platform::DialogHooks();
    hooks.ErrorBox = [this](const QString& text) { Errors << text; };
    hooks.ShowMessage = [this](const QString& text) { Messages << text; };
    hooks.Information = [this](const QString& text) { Errors << QStringLiteral("information: ") + text; };
    hooks.InputBox = [this](const QString&, const QString&, const QString& defaultText) {
      return Inputs.isEmpty() ? defaultText : Inputs.takeFirst();
    };
    hooks.ExecuteFileDialog = [this](platform::TFileDialog& dialog) {
      FileTitles << dialog.Title;
      if (Files.isEmpty()) return false;
      const std::optional<QString> answer = Files.takeFirst();
      if (!answer) return false;
      dialog.FileName = *answer;
      return true;
    };
    hooks.MessageDlg = [this](const platform::TMessageDlg& dialog) {
      Questions << dialog.Text;
      if (Answers.isEmpty()) {
        Errors << QStringLiteral("unexpected question: ") + dialog.Text;
        return dialog.Escape;
      }
      return Answers.takeFirst();
    };
  }
};

inline std::unique_ptr<TForm1> ShownWindow() {
  auto form = std::make_unique<TForm1>();
  form->show();
  // Shortcuts such as Ctrl+Z reach the active window only.
  if (QTest::qWaitForWindowExposed(form.get())) {
    form->activateWindow();
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(form.get());
  }
  QCoreApplication::processEvents();
  return form;
}

// A key as the user presses it: to the control with the focus, or to the window.
inline void Press(TForm1& form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus != nullptr && focus->window() == &form ? focus : &form, static_cast<Qt::Key>(key), modifiers);
}

// Aims at the point in the station view, starts point entry and stores it with Enter. The window must be aligned.
inline void StorePoint(TForm1& form, Extended azimuth, Extended elevation, Extended distance) {
  form.FSurvey.FCursor.P0a = azimuth;
  form.FSurvey.FCursor.P0e = elevation;
  form.FSurvey.FCursor.P0m = distance;
  Press(form, Qt::Key_F2);
  Press(form, Qt::Key_Return);
}

// Everything a restore brings back, and what the window shows of it.
struct TWindowPicture {
  std::array<std::string, 3> PanoFile;
  std::array<QImage, 3> Images;
  std::vector<std::array<unsigned char, 10>> Alignment;
  std::vector<TPanoPoint> Points;
  QList<QStringList> Table;
  QStringList Labels;
  QString Caption;
  QString OpenName;
  QString SaveName;
  bool LoadEnabled = true;
};

inline TWindowPicture Picture(const TForm1& form) {
  TWindowPicture picture;
  picture.PanoFile = form.FSurvey.FPanoFile;
  picture.Images = form.FPanoImage;
  const TPanoAlignment& a = form.FSurvey.Alignment;
  for (const Extended value :
       {a.P1v0a, a.P1v0e, a.P1v0m, a.P2v0a, a.P2v0e, a.P2v0m, a.P0NPHoehe, a.P0v1a, a.P0v1e, a.P0v2a, a.P0v2e}) {
    picture.Alignment.push_back(ExtendedBytes(value));
  }
  picture.Points = form.FSurvey.FPoints;
  for (int row = 0; row < form.StringGrid1->RowCount(); ++row) picture.Table << form.StringGrid1->RowTexts(row);
  for (const QLabel* label : {form.LblP0zu1, form.LblP0zu2, form.LblP1zu0, form.LblP2zu0, form.LblP0NP}) {
    picture.Labels << label->text();
  }
  picture.Caption = form.windowTitle();
  picture.OpenName = form.OpenDialog1.FileName;
  picture.SaveName = form.SaveDialog1.FileName;
  picture.LoadEnabled = form.Laden1->isEnabled();
  return picture;
}

// The window shows what the picture holds; the points and alignment values bit for bit.
inline void VerifyPicture(const TForm1& form, const TWindowPicture& expected) {
  const TWindowPicture actual = Picture(form);
  QCOMPARE(actual.PanoFile, expected.PanoFile);
  for (int i = 0; i < 3; ++i) QCOMPARE(actual.Images[i], expected.Images[i]);
  QVERIFY(actual.Alignment == expected.Alignment);
  QCOMPARE(actual.Points.size(), expected.Points.size());
  for (std::size_t i = 0; i < actual.Points.size(); ++i) {
    QVERIFY2(std::memcmp(&actual.Points[i], &expected.Points[i], sizeof(TPanoPoint)) == 0,
             qPrintable(QStringLiteral("point %1").arg(i)));
  }
  QCOMPARE(actual.Table, expected.Table);
  QCOMPARE(actual.Labels, expected.Labels);
  QCOMPARE(actual.Caption, expected.Caption);
  QCOMPARE(actual.OpenName, expected.OpenName);
  QCOMPARE(actual.SaveName, expected.SaveName);
  QCOMPARE(actual.LoadEnabled, expected.LoadEnabled);
}

}  // namespace surveywindow
