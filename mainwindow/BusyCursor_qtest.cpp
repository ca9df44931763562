#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "mainwindow/Unit1.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "tests/support/BmpWriter.h"


namespace {

// The pointer shape the program shows over its windows now: the override, or none.
std::optional<Qt::CursorShape> OverrideShape() {
  const QCursor* cursor = QApplication::overrideCursor();
  if (cursor == nullptr) return std::nullopt;
  return cursor->shape();
}

}  // namespace

// While a panorama loads, the mouse pointer is busy; it returns to normal however the load ends,
// and the dialogs around the load see the normal pointer.
class BusyCursorTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void init() {
    QLocale::setDefault(QLocale(QLocale::German));
    shapesAtDialogs.clear();
    platform::TDialogHooks& hooks = platform::DialogHooks();
    hooks.ErrorBox = [this](const QString& text) {
      errors << text;
      shapesAtDialogs.push_back(OverrideShape());
    };
    hooks.InputBox = [this](const QString&, const QString&, const QString& defaultText) {
      shapesAtDialogs.push_back(OverrideShape());
      return defaultText;
    };
    hooks.ExecuteFileDialog = [this](platform::TFileDialog& dialog) {
      shapesAtDialogs.push_back(OverrideShape());
      dialog.FileName = chosen;
      return true;
    };
    errors.clear();
    form = std::make_unique<TForm1>();
  }

  void cleanup() {
    form.reset();
    platform::DialogHooks() = platform::TDialogHooks{};
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  }

  void scopesNestAndEndOnErrors() {
    {
      const platform::TBusyCursor outer;
      QCOMPARE(OverrideShape(), std::optional(Qt::WaitCursor));
      try {
        const platform::TBusyCursor inner;
        throw std::runtime_error("failed");
      } catch (const std::runtime_error&) {
      }
      QCOMPARE(OverrideShape(), std::optional(Qt::WaitCursor));
    }
    QCOMPARE(OverrideShape(), std::nullopt);
  }

  // The station command: dialog, load, nodal height prompt; the two dialogs with the normal pointer,
  // and the pointer normal again afterwards, whether the file was a bitmap or not.
  void pointerIsNormalAroundTheLoad_data() {
    QTest::addColumn<bool>("bitmap");
    QTest::newRow("bitmap") << true;
    QTest::newRow("not a bitmap") << false;
  }

  void pointerIsNormalAroundTheLoad() {
    QFETCH(bool, bitmap);
    chosen = dir.filePath(QStringLiteral("pano.bmp"));
    if (bitmap) {
      bmptest::BmpShape shape;
      bmptest::WriteBmpFile(chosen.toStdString(), shape, [](int32_t, int32_t) { return 0x336699u; });
    } else {
      QFile file(chosen);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("kein Bild");
    }
    form->Standortpanoladen1->trigger();
    QCOMPARE(errors, bitmap ? QStringList{} : QStringList{QStringLiteral("Bitmap ist ungültig")});
    // File dialog, then the height prompt after a good load or the error box after a bad one.
    QCOMPARE(shapesAtDialogs.size(), 2u);
    QCOMPARE(shapesAtDialogs[0], std::nullopt);
    QCOMPARE(shapesAtDialogs[1], std::nullopt);
    QCOMPARE(OverrideShape(), std::nullopt);
    QCOMPARE(form->FPanoImage[0].isNull(), !bitmap);
  }

  // The whole reading of a project happens while the pointer is busy: when it turns busy nothing of
  // the file has been read, and when it turns normal again everything has.
  void pointerIsBusyWhileAProjectIsRead() {
    chosen = dir.filePath(QStringLiteral("projekt.txt"));
    {
      QFile file(chosen);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArrayLiteral(
          "\r\n\r\n\r\nP0NPH\xF6he\r\n1,6\r\n90\r\n0\r\n10\r\n360\r\n0\r\n10\r\n270\r\n0\r\n180\r\n0\r\n"
          "Punkte\r\n45;0;5;300;0;60;0\r\nEOF\r\n"));
    }
    std::vector<std::pair<std::optional<Qt::CursorShape>, std::size_t>> changes;
    platform::BusyCursorHook() = [&](bool) { changes.emplace_back(OverrideShape(), form->FSurvey.FPoints.size()); };
    form->Laden1->trigger();
    platform::BusyCursorHook() = nullptr;
    QCOMPARE(errors, QStringList{});
    QCOMPARE(form->FSurvey.FPoints.size(), 1u);
    QCOMPARE(changes.size(), 2u);
    QCOMPARE(changes[0].first, std::optional(Qt::WaitCursor));
    QCOMPARE(changes[0].second, 0u);
    QCOMPARE(changes[1].second, 1u);
    QCOMPARE(OverrideShape(), std::nullopt);
  }

private:
  QTemporaryDir dir;
  std::unique_ptr<TForm1> form;
  QString chosen;
  QStringList errors;
  std::vector<std::optional<Qt::CursorShape>> shapesAtDialogs;
};

QTEST_MAIN(BusyCursorTest)
#include "BusyCursor_qtest.moc"
