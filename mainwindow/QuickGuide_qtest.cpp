/*
 * Checks the quick guide command by triggering its menu action and watching what reaches the
 * dialog layer. One hook records the request for the message box and answers it with a chosen
 * button, another collects the remark that follows. The form is built once the remark hook is in
 * place, and all hooks are cleared after each run. The last test sets no message box hook, so it
 * has to close the real dialog from a timer.
 */
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QtTest>

#include <optional>

#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"
#include "platform/MessageDlg.h"

using platform::TMsgDlgBtn;

// Lets QVariant carry the enum, which the answer column and its QFETCH need. The macro has to
// stand outside every namespace.
Q_DECLARE_METATYPE(TMsgDlgBtn)

namespace {

// Lines 3 to 41 of the quick guide, as the program must show them.
const char* const kGuide = R"(* Panolot

Kurzanleitung:
Achtung: um alte Dateien korrekt laden zu können, muß in Zeile 5 die Nodalpunkthöhe
von P0 (Abstand vom Boden zur Objektivmitte) eingetragen werden!
1. Panos laden (z.B. S0.bmp, S1.bmp und S2.bmp).

2. Jetzt müssen die Winkel und Abstände der Panos zueinander vermessen werden.
Dazu wird die entspr. Funktionstaste (F9..F12) gedrückt, der jeweilige Punkt mit der Maus
oder den Cursortasten angefahren und mit Enter bestätigt.

3. Punkte eingeben: im Prinzip wie im Vorbex, d.h. F2 drücken, Punkt im Standortpano
anfahren (Maus/Cursortasten), dann mit +/- die Entfernung einstellen bis es in den
Vermessungspanos horizontal passt. Die vertikale Position in den Vermessungspanos ist
nicht wichtig, daher wird eine vertikale Line angezeigt und horizontal nur ein kleiner
Strich zur Orientierung. Die vertikalen Abweichungen ergeben sich aus dem Schiefstand
der Rotationsachse während der Aufnahme.

4. Punkte editieren: durch anklicken in der Tabelle kann ein Punkt ausgewählt werden.
Die 3 Panos werden automatisch verschoben so das der Punkt sichtbar wird und dann
wird der Punkt rot dargestellt.
Ein verschieben des Punktes ist (noch) nicht möglich, aber wenn man in der Tabelle
rechts klickt erscheint ein Kontextmeü und der Punkt kann gelöscht werden.

4. Punkte ins Vorbex übertragen: hierzu wird in der Tabelle der gewünschte Startpunkt
ausgewählt und mit rechter Maustaste im Kontextmenü "Punktliste ab Cursor erzeugen"
angeklickt. Daraufhin wird das Fenster der Panolot minimiert und die Panoclip
wird gestartet.
Hier wird dann mit klick auf "Punkt kopieren" Punkt für Punkt in die Zwischenablage
kopiert und kann im Vorbex mit Strg+V eingefügt werden.
Achtung: der erste Kopiervorgang dauert immer etwas länger!
Dazu müssen im Vorbex allerdings erstmal ein paar Dummypunkte erzeugt werden,
also F2 drücken und irgendwo einen Punkt machen, diesen dann duplizieren.

5. Koordinaten speichern nicht vergessen!

Dummheit ist auch eine natürliche Begabung.
Oder mit anderen Worten: ich bin nicht der Programmierkönig!
Benutzung auf eigene Gefahr und wenn was nicht geht, einfach bescheid sagen!)";

// The whole text for a caption: CR LF between the lines and none after the last, in UTF-8 bytes.
QByteArray ExpectedText(const QByteArray& caption) {
  // The two breaks after the caption are joined on before the replacement, so they become CR LF as
  // well.
  QByteArray lines = caption + "\n\n" + kGuide;
  lines.replace("\n", "\r\n");
  return lines;
}

}  // namespace

class QuickGuideTest : public QObject {
  Q_OBJECT

private slots:
  // The form is the only lasting window here. Closing the last one would otherwise ask the
  // application to quit while later tests still need the event loop.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  // Runs before each test and again before each data row on the same object, so what an earlier
  // row recorded has to be dropped first.
  void init() {
    shown.reset();
    messages.clear();
    platform::DialogHooks().ShowMessage = [this](const QString& text) { messages << text; };
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  void cleanup() {
    // The form goes while the hooks still stand; clearing them then drops the lambdas that hold
    // this or an answer, so no test inherits a button from the one before.
    form.reset();
    platform::DialogHooks() = platform::TDialogHooks{};
  }

  // The text byte for byte under the caption of the moment, in an information dialog with the
  // seven buttons, "OK" the default and Esc as "Abbrechen".
  void showsTheGuide_data() {
    QTest::addColumn<QByteArray>("caption");
    QTest::newRow("no project") << QByteArray("Farlos Panolot* V1.07");
    // The ü takes two bytes in UTF-8, so this row shows that the caption survives the way through
    // std::string and back.
    QTest::newRow("project loaded") << QByteArray("Farlos Panolot* V1.07 - /home/vermesser/Projekte/Kirche Süd.txt");
  }

  void showsTheGuide() {
    QFETCH(QByteArray, caption);
    form->setWindowTitle(QString::fromUtf8(caption));
    // Keeps a copy of the request, as the reference is only good for the call, and returns at once
    // so that trigger() does not wait for a user.
    platform::DialogHooks().MessageDlg = [this](const platform::TMessageDlg& dialog) {
      shown = dialog;
      return TMsgDlgBtn::mbOK;
    };
    form->InfoberPanolot1->trigger();
    QVERIFY(shown.has_value());
    QCOMPARE(shown->Text.toUtf8(), ExpectedText(caption));
    // The guide has 39 lines and so 38 breaks between them; with the 2 after the caption that
    // makes 40.
    QCOMPARE(shown->Text.count(QStringLiteral("\r\n")), 40);
    QCOMPARE(shown->Title, QStringLiteral("Informationen"));
    QCOMPARE(shown->Type, platform::TMsgDlgType::mtInformation);
    using enum TMsgDlgBtn;
    // Vectors compare in order, so the sequence of the buttons is checked along with the set.
    QCOMPARE(shown->Buttons, (std::vector<TMsgDlgBtn>{mbYes, mbNo, mbOK, mbCancel, mbRetry, mbIgnore, mbAll}));
    QCOMPARE(shown->Default, mbOK);
    QCOMPARE(shown->Escape, mbCancel);
    // The command only reads the caption; the title must come out unchanged.
    QCOMPARE(form->windowTitle(), QString::fromUtf8(caption));
  }

  // Only "&Alle" earns the friendly answer; Esc and the close box answer as "Abbrechen".
  void followUpMessage_data() {
    using enum TMsgDlgBtn;
    QTest::addColumn<TMsgDlgBtn>("answer");
    QTest::addColumn<QString>("message");
    const QString rude = QStringLiteral(" kleih mi an Mors! ");
    QTest::newRow("&Ja") << mbYes << rude;
    QTest::newRow("&Nein") << mbNo << rude;
    QTest::newRow("OK") << mbOK << rude;
    QTest::newRow("Abbrechen, Esc, close box") << mbCancel << rude;
    QTest::newRow("&Wiederholen") << mbRetry << rude;
    QTest::newRow("&Ignorieren") << mbIgnore << rude;
    QTest::newRow("&Alle") << mbAll << QStringLiteral(" ja nee, is klar! ");
  }

  void followUpMessage() {
    QFETCH(TMsgDlgBtn, answer);
    QFETCH(QString, message);
    platform::DialogHooks().MessageDlg = [answer](const platform::TMessageDlg&) { return answer; };
    form->InfoberPanolot1->trigger();
    // Comparing the whole list also proves that exactly one remark was shown.
    QCOMPARE(messages, QStringList{message});
  }

  // The real dialog, closed with Esc, then the follow-up; the survey is not touched.
  void escapeThroughTheRealDialog() {
    form->FSurvey.FPoints.push_back(TPanoPoint{1, 2, 3, 4, 5, 6, 7});
    QString seenText;
    // Has to be queued before trigger(), which does not return until the dialog is closed. The
    // timer fires inside the dialog's own event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [&seenText] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      // A failing QVERIFY leaves the lambda early. The guard then closes the dialog all the same,
      // without which trigger() would never return and the test would hang.
      const auto closeAnyway = qScopeGuard([dialog] { dialog->reject(); });
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      seenText = dialog->findChild<QLabel*>(QStringLiteral("MessageDlgText"))->text();
      QTest::keyClick(dialog, Qt::Key_Escape);
      QVERIFY(!dialog->isVisible());
    });
    form->InfoberPanolot1->trigger();
    // The label holds plain LF where the requested text has CR LF. If the lambda gave up before
    // reading the label, seenText is still empty and fails here.
    QVERIFY(seenText.startsWith(QStringLiteral("Farlos Panolot* V1.07\n\n* Panolot\n")));
    QCOMPARE(messages, QStringList{QStringLiteral(" kleih mi an Mors! ")});
    QCOMPARE(form->FSurvey.FPoints.size(), std::size_t{1});
  }

private:
  std::unique_ptr<TForm1> form;
  // Empty until the message box hook has been called, which tells a missing dialog from a wrong
  // one.
  std::optional<platform::TMessageDlg> shown;
  QStringList messages;
};

QTEST_MAIN(QuickGuideTest)
#include "QuickGuide_qtest.moc"
