#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>
#include <stdexcept>

#include "platform/Dialogs.h"
#include "platform/ErrorBoundary.h"

using platform::DialogHooks;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Acts on the modal dialog once it is open: the action gets the dialog and its edit field.
template <class Action>
void WhenDialogOpens(Action action) {
  QTimer::singleShot(0, [action] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    action(dialog, dialog->findChild<QLineEdit*>(QStringLiteral("InputBoxEdit")));
  });
}

QPushButton* Button(QDialog* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

private slots:
  void cleanup() { DialogHooks() = platform::TDialogHooks{}; }

  void inputBoxShowsCaptionPromptAndDefault() {
    QString caption, prompt, text, buttons;
    WhenDialogOpens([&](QDialog* dialog, QLineEdit* edit) {
      caption = dialog->windowTitle();
      prompt = dialog->findChild<QLabel*>()->text();
      text = edit->text();
      QCOMPARE(edit->maxLength(), 255);
      QVERIFY(Button(dialog, QStringLiteral("OK")) != nullptr);
      QVERIFY(Button(dialog, QStringLiteral("Abbrechen")) != nullptr);
      dialog->reject();
    });
    platform::InputBox(QStringLiteral("Entfernung P0 zu P1"), QStringLiteral("Entfernung zu P1(m):"), QStringLiteral("0"));
    QCOMPARE(caption, QStringLiteral("Entfernung P0 zu P1"));
    QCOMPARE(prompt, QStringLiteral("Entfernung zu P1(m):"));
    QCOMPARE(text, QStringLiteral("0"));
  }

  // How the prompt is closed decides what it returns: the edited text on OK; on cancelling, the default from
  // InputBox and nothing from InputQuery.
  void inputBoxResult_data() {
    QTest::addColumn<QString>("closing");
    QTest::addColumn<bool>("query");
    QTest::addColumn<std::optional<QString>>("expected");
    for (const bool query : {false, true}) {
      const char* kind = query ? "InputQuery, " : "InputBox, ";
      const std::optional<QString> cancelled = query ? std::nullopt : std::optional<QString>(QStringLiteral("1,6"));
      QTest::addRow("%sOK button", kind) << "OK" << query << std::optional<QString>(QStringLiteral("12,5"));
      QTest::addRow("%sEnter", kind) << "Enter" << query << std::optional<QString>(QStringLiteral("12,5"));
      QTest::addRow("%sAbbrechen button", kind) << "Abbrechen" << query << cancelled;
      QTest::addRow("%sEsc", kind) << "Esc" << query << cancelled;
    }
  }

  void inputBoxResult() {
    QFETCH(QString, closing);
    QFETCH(bool, query);
    QFETCH(std::optional<QString>, expected);
    WhenDialogOpens([closing](QDialog* dialog, QLineEdit* edit) {
      edit->selectAll();
      QTest::keyClicks(edit, QStringLiteral("12,5"));
      if (closing == QLatin1String("Enter")) {
        QTest::keyClick(edit, Qt::Key_Return);
      } else if (closing == QLatin1String("Esc")) {
        QTest::keyClick(edit, Qt::Key_Escape);
      } else {
        QTest::mouseClick(Button(dialog, closing), Qt::LeftButton);
      }
    });
    const QString caption = QStringLiteral("Nodalpunkthöhe Standortpano eingeben");
    const QString prompt = QStringLiteral("Nodalhöhe (m):");
    const std::optional<QString> answer = query ? platform::InputQuery(caption, prompt, QStringLiteral("1,6"))
                                                : platform::InputBox(caption, prompt, QStringLiteral("1,6"));
    QCOMPARE(answer, expected);
  }

  // What was typed or read from a file is shown as it stands, never as markup; the boxes keep their titles.
  void boxesShowPlainText_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("title");
    QTest::newRow("error box") << "error" << "Panolot";
    QTest::newRow("message") << "message" << "Panolot";
    QTest::newRow("information") << "information" << "Informationen";
    QTest::newRow("prompt") << "prompt" << "Entfernung P0 zu P1";
  }

  void boxesShowPlainText() {
    QFETCH(QString, box);
    QFETCH(QString, title);
    const QString text = QStringLiteral("'<b>7</b> &lt;5 <img src=\"x.png\">' ist kein gültiger Gleitkommawert");
    QApplication::setApplicationName(QStringLiteral("Panolot"));
    QString shownTitle;
    QStringList labels;
    WhenDialogOpens([&](QDialog* dialog, QLineEdit*) {
      shownTitle = dialog->windowTitle();
      for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // the icon
        QCOMPARE(label->textFormat(), Qt::PlainText);
        labels << label->text();
      }
      dialog->reject();
    });
    if (box == QLatin1String("error")) {
      platform::ShowErrorBox(text);
    } else if (box == QLatin1String("message")) {
      platform::ShowMessage(text);
    } else if (box == QLatin1String("information")) {
      platform::ShowInformation(text);
    } else {
      platform::InputBox(title, text, QStringLiteral("0"));
    }
    QCOMPARE(shownTitle, title);
    QCOMPARE(labels, QStringList{text});
  }

  void guardedShowsTheTextAndGoesOn() {
    QStringList shown;
    DialogHooks().ErrorBox = [&](const QString& text) { shown << text; };
    const bool completed = platform::Guarded([] { throw std::runtime_error("Gleitkommadivision durch Null"); });
    QVERIFY(!completed);
    QCOMPARE(shown, QStringList{QStringLiteral("Gleitkommadivision durch Null")});
    QVERIFY(platform::Guarded([] {}));
  }

  // A save dialog with several file types shows the one asked for first, gives a name typed without an ending the
  // ending of the type the user chose, and tells which type that was.
  void saveDialogWithSeveralFileTypes() {
    QTemporaryDir dir;
    platform::TFileDialog dialog(platform::TFileDialog::TKind::Save);
    dialog.Filter = QStringLiteral("CSV [*.csv]|*.csv|XYZ [*.xyz]|*.xyz|PLY [*.ply]|*.ply");
    dialog.FilterIndex = 2;
    dialog.DefaultExt = QStringLiteral("*.csv");
    dialog.FileName = dir.filePath(QStringLiteral("alt.xyz"));
    QStringList filters;
    QString firstShown;
    WhenDialogOpens([&](QDialog* shown, QLineEdit*) {
      auto* files = qobject_cast<QFileDialog*>(shown);
      QVERIFY(files != nullptr);
      filters = files->nameFilters();
      firstShown = files->selectedNameFilter();
      auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types != nullptr);
      types->setCurrentIndex(2);
      emit types->activated(2);
      emit types->textActivated(types->currentText());
      files->selectFile(QStringLiteral("wolke"));
      QMetaObject::invokeMethod(files, "accept");
    });
    QVERIFY(dialog.Execute(nullptr));
    QCOMPARE(filters.size(), 3);
    QVERIFY(filters[1].startsWith(firstShown));
    QCOMPARE(dialog.FilterIndex, 3);
    QCOMPARE(QFileInfo(dialog.FileName).fileName(), QStringLiteral("wolke.ply"));
  }

  // The file name a dialog holds is proposed in the folder it names; where that folder is gone, the whole path
  // is proposed instead of the bare name, which would stand for a file in whatever folder the dialog shows.
  // Confirmed as it stands, either gives back the name held.
  void openDialogProposesItsFileName_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("wholePathShown");
    QTest::newRow("existing folder") << "projekte" << false;
    QTest::newRow("folder gone") << "abgezogen/projekte" << true;
  }

  void openDialogProposesItsFileName() {
    QFETCH(QString, folder);
    QFETCH(bool, wholePathShown);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("projekte")));
    // The dialog opens in the working folder unless told otherwise; a project of the same name lies there.
    const QString working = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QFile sameName(dir.filePath(QStringLiteral("letztes.txt")));
    QVERIFY(sameName.open(QIODevice::WriteOnly));
    platform::TFileDialog dialog(platform::TFileDialog::TKind::Open);
    dialog.Title = QStringLiteral("Koordinaten &laden..");
    dialog.Filter = QStringLiteral("Textdateien [*.txt)|*.txt");
    dialog.FileName = dir.filePath(folder + QStringLiteral("/letztes.txt"));
    const QString held = dialog.FileName;
    QString shownFolder;
    QString shownName;
    WhenDialogOpens([&](QDialog* shown, QLineEdit*) {
      auto* files = qobject_cast<QFileDialog*>(shown);
      QVERIFY(files != nullptr);
      shownFolder = files->directory().absolutePath();
      auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name != nullptr);
      shownName = name->text();
      QTest::keyClick(name, Qt::Key_Return);
    });
    const bool confirmed = dialog.Execute(nullptr);
    QDir::setCurrent(working);
    QVERIFY(confirmed);
    QCOMPARE(dialog.FileName, held);
    if (wholePathShown) {
      QCOMPARE(shownName, QDir::toNativeSeparators(held));
    } else {
      QCOMPARE(shownFolder, dir.filePath(QStringLiteral("projekte")));
      QCOMPARE(shownName, QStringLiteral("letztes.txt"));
    }
  }

  // A message naming a text of megabytes, such as a project file's overlong line, shows its beginning and its end
  // at once; laying out all of it would hold the program for minutes.
  void longMessageShowsItsBeginningAndEnd() {
    const QString message = QStringLiteral("'") + QString(5'000'000, QLatin1Char('7')) +
                            QStringLiteral("' ist kein gültiger Gleitkommawert");
    QString shown;
    WhenDialogOpens([&](QDialog* dialog, QLineEdit*) {
      shown = static_cast<QMessageBox*>(dialog)->text();
      dialog->accept();
    });
    platform::ShowErrorBox(message);
    QVERIFY(shown.size() < 500);
    QVERIFY(shown.startsWith(QStringLiteral("'777")));
    QVERIFY(shown.endsWith(QStringLiteral("7' ist kein gültiger Gleitkommawert")));
    QVERIFY(shown.contains(QChar(0x2026)));
  }

  // A failing paint shows its message once the paint is over, and only once while it is pending.
  void guardedPaintDefersTheMessage() {
    QStringList shown;
    DialogHooks().ErrorBox = [&](const QString& text) { shown << text; };
    platform::GuardedPaint([] { throw std::runtime_error("Fehler bei Bereichsprüfung"); });
    platform::GuardedPaint([] { throw std::runtime_error("Fehler bei Bereichsprüfung"); });
    QVERIFY(shown.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(shown, QStringList{QStringLiteral("Fehler bei Bereichsprüfung")});
  }
};

QTEST_MAIN(DialogsTest)
#include "Dialogs_qtest.moc"
