/*
 * Triggers the camera import command through its menu action and checks which dialogs it asks for,
 * what it reports and the bitmap it writes. The hooks set in init stand in for the file, message
 * and options dialogs: they log each call in the fixture's lists and answer from openAnswer,
 * saveAnswer and options. A test therefore sets its answers, triggers the action and compares the
 * logs. The hooks are global and capture the fixture, so cleanup has to take them out again.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImageWriter>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include <exiv2/exiv2.hpp>

#include <memory>
#include <optional>

#include "mainwindow/BmpReader.h"
#include "mainwindow/CameraImportDialog.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"

// "Extras" > "Panorama aus Kamerabild erzeugen...": the dialogs in their order, what each proposes, refusals,
// and the bitmap it leaves.
class CameraImportTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();
  void menuFollowsHelp();
  void convertsWithTheRecordedPose();
  void cancellingADialogEndsTheCommand_data();
  void cancellingADialogEndsTheCommand();
  void refusesBeforeAskingWhereToSave();

private:
  // Writes a 2:1 (or other) camera image, with a recorded pitch and roll when given.
  QString CameraImage(const QString& name, int width, int height, std::optional<double> pitch = {});

  // Shared by all tests and removed with the fixture, so a file written by one test is still there
  // in the next.
  QTemporaryDir dir;
  std::unique_ptr<TForm1> form;
  // Filled by the hooks in the order of the calls. fileDialogs also takes the entry "options", so
  // one list shows the order across both kinds of dialog.
  QStringList errors;
  QStringList infos;
  QStringList fileDialogs;
  // Answers of the open and the save dialog; empty: cancelled.
  std::optional<QString> openAnswer;
  std::optional<QString> saveAnswer;
  // What the save dialog held when it opened, copied before the hook puts the answer in its place.
  // init does not reset these two, so they mean something only after a save dialog in the same
  // test.
  QString proposedSaveName;
  bool confirmsOverwrite = false;
  // What the options dialog does before it answers.
  std::function<bool(TCameraImportDialog&)> options;
};

void CameraImportTest::initTestCase() {
  // A failure here makes Qt Test skip the test functions, which could not write their images.
  QVERIFY(dir.isValid());
  QApplication::setQuitOnLastWindowClosed(false);
}

void CameraImportTest::init() {
  errors.clear();
  infos.clear();
  fileDialogs.clear();
  openAnswer.reset();
  saveAnswer.reset();
  // By default the options are accepted as filled in; a test that needs more assigns its own
  // function afterwards.
  options = [](TCameraImportDialog&) { return true; };
  platform::TDialogHooks& hooks = platform::DialogHooks();
  hooks.ErrorBox = [this](const QString& text) { errors << text; };
  hooks.Information = [this](const QString& text) { infos << text; };
  hooks.ExecuteFileDialog = [this](platform::TFileDialog& dialog) {
    fileDialogs << dialog.Title;
    const bool save = dialog.Kind == platform::TFileDialog::TKind::Save;
    if (save) {
      proposedSaveName = dialog.FileName;
      confirmsOverwrite = dialog.ConfirmOverwrite;
    }
    // Bound at each call, so a test can set its answers after init. An empty answer returns false
    // and leaves the dialog's file name untouched.
    const std::optional<QString>& answer = save ? saveAnswer : openAnswer;
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
  };
  CameraImportDialogHook() = [this](TCameraImportDialog& dialog) {
    fileDialogs << QStringLiteral("options");
    return options(dialog);
  };
  form = std::make_unique<TForm1>();
}

void CameraImportTest::cleanup() {
  // The form goes first, while its dialogs still reach the fixture; then the hooks that captured
  // the fixture are dropped.
  form.reset();
  platform::DialogHooks() = platform::TDialogHooks{};
  CameraImportDialogHook() = nullptr;
}

// The suffix of the name selects the file format. The pose is added afterwards as XMP in the saved
// file, and only with a pitch; the roll is then fixed at 0.5.
QString CameraImportTest::CameraImage(const QString& name, int width, int height, std::optional<double> pitch) {
  QImage image(width, height, QImage::Format_RGB32);
  // Sky above the camera's horizon, ground below.
  for (int y = 0; y < height; ++y) {
    const QRgb colour = y < height / 2 ? qRgb(90, 140, 220) : qRgb(90, 110, 40);
    for (int x = 0; x < width; ++x) image.setPixel(x, y, colour);
  }
  const QString path = dir.filePath(name);
  image.save(path);
  if (pitch) {
    auto file = Exiv2::ImageFactory::open(path.toStdString());
    file->readMetadata();
    Exiv2::XmpData xmp;
    xmp["Xmp.GPano.PosePitchDegrees"] = std::to_string(*pitch);
    xmp["Xmp.GPano.PoseRollDegrees"] = "0.5";
    file->setXmpData(xmp);
    file->writeMetadata();
  }
  return path;
}

void CameraImportTest::menuFollowsHelp() {
  const QList<QAction*> menus = form->menuBar()->actions();
  // Checked before the indexing below: QCOMPARE leaves the function on a mismatch, so a shorter
  // list is never read past its end.
  QCOMPARE(menus.size(), 3);
  QCOMPARE(menus[1]->menu(), form->Hilfe1);
  QCOMPARE(menus[2]->menu(), form->Extras1);
  QCOMPARE(form->Extras1->title(), QStringLiteral("&Extras"));
  QVERIFY(form->Extras1->actions().contains(form->PanoramaausKamerabilderzeugen1));
  QCOMPARE(form->PanoramaausKamerabilderzeugen1->text(), QStringLiteral("Panorama aus Kamerabild erzeugen..."));
}

void CameraImportTest::convertsWithTheRecordedPose() {
  openAnswer = CameraImage(QStringLiteral("theta.jpg"), 720, 360, 4.25);
  const QString output = dir.filePath(QStringLiteral("station.bmp"));
  saveAnswer = output;
  // QVERIFY cannot leave a lambda that returns bool, so a wrong proposal answers as a cancel and
  // shows up below as a missing "Panorama speichern".
  options = [](TCameraImportDialog& dialog) {
    // The recorded pose fills the fields; the user corrects the roll only.
    if (dialog.EdtNeigung->value() != 4.25 || dialog.EdtRollwinkel->value() != 0.5) return false;
    if (dialog.ChkNorden->isEnabled() || dialog.GrpTeilpanorama->isChecked()) return false;
    dialog.EdtRollwinkel->setValue(-1);
    return true;
  };
  form->show();
  // The later check that the window is active again only means something if it was active before
  // the command.
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  form->PanoramaausKamerabilderzeugen1->trigger();
  // Back from the progress dialog, the window has the keys again.
  QVERIFY(QTest::qWaitForWindowActive(form.get()));

  QCOMPARE(errors, QStringList{});
  QCOMPARE(fileDialogs, (QStringList{QStringLiteral("Kamerabild öffnen"), QStringLiteral("options"),
                                     QStringLiteral("Panorama speichern")}));
  QCOMPARE(proposedSaveName, dir.filePath(QStringLiteral("theta.bmp")));
  QVERIFY(confirmsOverwrite);
  QCOMPARE(infos.size(), 1);
  QVERIFY2(infos[0].startsWith(QStringLiteral("Das Panorama wurde gespeichert:\n") + output), qPrintable(infos[0]));
  QVERIFY2(infos[0].contains(
               QStringLiteral("Ausgerichtet nach angegebenen Winkeln und der Lage im Bild: Neigung 4,25°, Rollwinkel -1°.")),
           qPrintable(infos[0]));
  const QImage pano = ReadBmpFile(output);
  // 8160 columns over 360 degrees are 22.67 per degree. At that scale 3060 rows cover 135 degrees,
  // and the horizon, 90 degrees below the top, is row 2040; 4.25 degrees are 96 rows, hence 1944
  // and 2136.
  QCOMPARE(pano.size(), QSize(8160, 3060));
  // Levelled: the camera looked 4.25 degrees up, so the border between its upper and lower half lies 4.25
  // degrees above the horizon straight ahead (row 1944) and as far below it behind the camera (row 2136).
  auto sky = [&](int x, int y) { return qBlue(pano.pixel(x, y)) > 180; };
  // Blue is 220 in the drawn sky and 40 in the ground, so the limits 180 and 80 leave room for
  // JPEG loss and interpolation.
  auto ground = [&](int x, int y) { return qBlue(pano.pixel(x, y)) < 80; };
  // Columns 4080 and 0 look along the roll axis, so the roll of -1 does not move the border there.
  // Each probe lies 34 or 36 rows from it.
  QVERIFY(sky(4080, 1910));
  QVERIFY(ground(4080, 1980));
  QVERIFY(sky(0, 2100));
  QVERIFY(ground(0, 2170));
  // Nothing of the survey changed.
  QCOMPARE(form->FSurvey.FPanoFile[0], std::string());
}

void CameraImportTest::cancellingADialogEndsTheCommand_data() {
  QTest::addColumn<int>("cancelAt");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("open") << 0 << QStringList{QStringLiteral("Kamerabild öffnen")};
  QTest::newRow("options") << 1 << QStringList{QStringLiteral("Kamerabild öffnen"), QStringLiteral("options")};
  QTest::newRow("save") << 2
                        << QStringList{QStringLiteral("Kamerabild öffnen"), QStringLiteral("options"),
                                       QStringLiteral("Panorama speichern")};
}

void CameraImportTest::cancellingADialogEndsTheCommand() {
  QFETCH(int, cancelAt);
  QFETCH(QStringList, shown);
  // At 0 openAnswer stays empty and the first dialog is cancelled; at 2 the empty saveAnswer
  // cancels the last.
  if (cancelAt > 0) openAnswer = CameraImage(QStringLiteral("camera.png"), 256, 128);
  if (cancelAt == 1) options = [](TCameraImportDialog&) { return false; };
  form->PanoramaausKamerabilderzeugen1->trigger();
  QCOMPARE(fileDialogs, shown);
  QCOMPARE(errors, QStringList{});
  QCOMPARE(infos, QStringList{});
  QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("camera.bmp"))));
}

void CameraImportTest::refusesBeforeAskingWhereToSave() {
  // 600 x 200 is 3:1, not the 2:1 of a full panorama.
  openAnswer = CameraImage(QStringLiteral("wide.png"), 600, 200);
  saveAnswer = dir.filePath(QStringLiteral("wide.bmp"));
  form->PanoramaausKamerabilderzeugen1->trigger();
  QCOMPARE(fileDialogs, (QStringList{QStringLiteral("Kamerabild öffnen"), QStringLiteral("options")}));
  QCOMPARE(errors.size(), 1);
  QVERIFY2(errors[0].startsWith(QStringLiteral("Das Kamerabild ist kein vollständiges 360°-Panorama: 600 x 200 Pixel.")),
           qPrintable(errors[0]));

  // Stated as a partial panorama of 120 degrees, the same image is taken.
  errors.clear();
  fileDialogs.clear();
  options = [](TCameraImportDialog& dialog) {
    // 600 pixels for 360 degrees make the 200 rows 120 degrees high; hung from 90 they end at -30.
    // The values set below, 60 and -60, span the same 120 degrees.
    if (dialog.GrpTeilpanorama->isChecked() || dialog.EdtOben->value() != 90 || dialog.EdtUnten->value() != -30)
      return false;
    dialog.GrpTeilpanorama->setChecked(true);
    dialog.EdtOben->setValue(60);
    dialog.EdtUnten->setValue(-60);
    return true;
  };
  form->PanoramaausKamerabilderzeugen1->trigger();
  QCOMPARE(errors, QStringList{});
  QCOMPARE(fileDialogs.size(), 3);
  const QImage pano = ReadBmpFile(dir.filePath(QStringLiteral("wide.bmp")));
  // Above +60 degrees the camera saw nothing.
  QCOMPARE(pano.pixel(100, 600), qRgb(0, 0, 0));
  // Row 600 is 26.5 degrees below the top, so at +63.5; row 1500 is at about +23.8, in the sky
  // half. PNG keeps colours exactly, which allows an exact comparison.
  QCOMPARE(pano.pixel(100, 1500), qRgb(90, 140, 220));
}

// Supplies a main with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class stands in a source file.
QTEST_MAIN(CameraImportTest)
#include "CameraImport_qtest.moc"
