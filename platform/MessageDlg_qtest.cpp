/*
 * Tests the message dialog by running it for real and operating it from inside its own event loop.
 * RunDialog queues an action, then calls MessageDlg, which blocks; the action runs once the dialog
 * is open, inspects or closes it, and MessageDlg's return value comes back to the test. One
 * request with seven buttons serves all the tests, with OK as the default and Cancel as the Escape
 * button. The last test is table-driven: each row names a way of closing and the answer expected.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/MessageDlg.h"

using platform::TMsgDlgBtn;

// The test table stores its cells by meta-type, so the enumeration has to be known to Qt there.
Q_DECLARE_METATYPE(TMsgDlgBtn)

namespace {

// The seven buttons of the quick guide, in its order.
platform::TMessageDlg SevenButtons(const QString& text) {
  using enum TMsgDlgBtn;
  platform::TMessageDlg request;
  request.Title = QStringLiteral("Informationen");
  request.Type = platform::TMsgDlgType::mtInformation;
  request.Text = text;
  request.Buttons = {mbYes, mbNo, mbOK, mbCancel, mbRetry, mbIgnore, mbAll};
  request.Default = mbOK;
  request.Escape = mbCancel;
  return request;
}

// Sorted by position, so the test checks the order the user sees and not the order of creation.
// The positions are those of the finished layout, so the dialog must already be shown.
QList<QPushButton*> ButtonsLeftToRight(QDialog* dialog) {
  QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
  std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  return buttons;
}

// Runs the dialog and acts on it once it is open.
TMsgDlgBtn RunDialog(const platform::TMessageDlg& request, std::function<void(QDialog*)> action) {
  // Must be queued before MessageDlg is called, since that call does not return until the dialog
  // closes. The timer then fires within the dialog's modal loop.
  QTimer::singleShot(0, [action] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // A failed QVERIFY or QCOMPARE inside the action leaves only the action, so control still
    // comes back here.
    action(dialog);
    // A failed check above leaves the dialog open; the test must not hang on it.
    if (dialog->isVisible()) dialog->done(QDialog::Rejected);
  });
  return platform::MessageDlg(request);
}

}  // namespace

class MessageDlgTest : public QObject {
  Q_OBJECT

private slots:
  void looksAsGiven() {
    // Holds what plain text must leave alone, a tag and an "&", and an empty line made by two CR
    // LF pairs in a row.
    const QString text = QStringLiteral("Farlos Panolot* V1.07\r\n\r\n<b>kein Fettdruck</b> & Co.\r\nletzte Zeile");
    RunDialog(SevenButtons(text), [&](QDialog* dialog) {
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Informationen"));
      auto* icon = dialog->findChild<QLabel*>(QStringLiteral("MessageDlgIcon"));
      QVERIFY(icon != nullptr && !icon->pixmap().isNull());

      // Plain text, one line for each of the text's lines.
      auto* label = dialog->findChild<QLabel*>(QStringLiteral("MessageDlgText"));
      QCOMPARE(label->textFormat(), Qt::PlainText);
      // Each CR LF has become a single line feed, so the empty line remains one line.
      QCOMPARE(label->text(), QStringLiteral("Farlos Panolot* V1.07\n\n<b>kein Fettdruck</b> & Co.\nletzte Zeile"));

      QStringList captions;
      for (QPushButton* button : ButtonsLeftToRight(dialog)) captions << button->text();
      QCOMPARE(captions, (QStringList{"&Ja", "&Nein", "OK", "Abbrechen", "&Wiederholen", "&Ignorieren", "&Alle"}));
      // Third from the left, after "&Ja" and "&Nein".
      QPushButton* ok = ButtonsLeftToRight(dialog).at(2);
      QVERIFY(ok->isDefault());
      QCOMPARE(QApplication::focusWidget(), ok);

      // Sized to its text and centred on the screen.
      QVERIFY(label->width() >= label->sizeHint().width());
      QVERIFY(label->height() >= label->sizeHint().height());
      QCOMPARE(dialog->size(), dialog->sizeHint());
      const QPoint centre = dialog->screen()->availableGeometry().center();
      // Centres are whole pixels and may round differently for the two rectangles; one pixel is
      // allowed for both directions together.
      QVERIFY((dialog->geometry().center() - centre).manhattanLength() <= 1);
    });
  }

  // A text wider than half the screen wraps there instead of leaving the screen.
  void longLinesWrapAtHalfTheScreen() {
    // The space is the only place to break between words. The label's width is fixed at the limit,
    // so the width check holds even if a single word is wider than that.
    RunDialog(SevenButtons(QString(400, u'x') + QStringLiteral(" ") + QString(400, u'y')), [](QDialog* dialog) {
      const int half = dialog->screen()->availableGeometry().width() / 2;
      auto* label = dialog->findChild<QLabel*>(QStringLiteral("MessageDlgText"));
      QVERIFY(label->wordWrap());
      QVERIFY(label->width() <= half);
      QVERIFY(dialog->frameGeometry().left() >= dialog->screen()->availableGeometry().left());
    });
  }

  // How the dialog is closed decides the answer.
  void answer_data() {
    using enum TMsgDlgBtn;
    // A small command language read by answer(): "click " and a button's caption, one of the named
    // keys or actions, or otherwise letters to be typed.
    QTest::addColumn<QString>("closing");
    QTest::addColumn<TMsgDlgBtn>("expected");
    QTest::newRow("click &Ja") << "click &Ja" << mbYes;
    QTest::newRow("click &Nein") << "click &Nein" << mbNo;
    QTest::newRow("click OK") << "click OK" << mbOK;
    QTest::newRow("click Abbrechen") << "click Abbrechen" << mbCancel;
    QTest::newRow("click &Wiederholen") << "click &Wiederholen" << mbRetry;
    QTest::newRow("click &Ignorieren") << "click &Ignorieren" << mbIgnore;
    QTest::newRow("click &Alle") << "click &Alle" << mbAll;
    QTest::newRow("Enter presses the default") << "Enter" << mbOK;
    QTest::newRow("Esc") << "Esc" << mbCancel;
    QTest::newRow("close box") << "close" << mbCancel;
    // Both "Abbrechen" and "&Alle" begin with A, but only the second has an access letter, so this
    // row and the next expect mbAll.
    QTest::newRow("Alt+A") << "Alt+A" << mbAll;
    QTest::newRow("letter a alone") << "a" << mbAll;
    // A capital, to show that the letter's case does not matter; it is compared as "w" with the
    // letter of "&Wiederholen".
    QTest::newRow("letter W alone") << "W" << mbRetry;
    // The focus starts on OK; Tab moves it one button to the right, to "Abbrechen", and Enter must
    // follow the focus and not press OK.
    QTest::newRow("Enter on the focused button") << "Tab Enter" << mbCancel;
  }

  void answer() {
    QFETCH(QString, closing);
    QFETCH(TMsgDlgBtn, expected);
    const TMsgDlgBtn answer = RunDialog(SevenButtons(QStringLiteral("Text")), [closing](QDialog* dialog) {
      // The default button at this point. Keys are sent to it as in real use, and letters it has
      // no use for pass up to the dialog.
      QWidget* focus = QApplication::focusWidget();
      if (closing.startsWith(QLatin1String("click "))) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
          // Drops the six characters of "click ", so "click &Ja" is compared as "&Ja", with the
          // "&" that text() keeps.
          if (button->text() == closing.mid(6)) QTest::mouseClick(button, Qt::LeftButton);
        }
      } else if (closing == QLatin1String("Enter")) {
        QTest::keyClick(focus, Qt::Key_Return);
      } else if (closing == QLatin1String("Esc")) {
        QTest::keyClick(focus, Qt::Key_Escape);
      } else if (closing == QLatin1String("close")) {
        dialog->close();
      } else if (closing == QLatin1String("Alt+A")) {
        QTest::keyClick(focus, Qt::Key_A, Qt::AltModifier);
      } else if (closing == QLatin1String("Tab Enter")) {
        QTest::keyClick(focus, Qt::Key_Tab);
        // Asked for again, because focus still points to the button that had it before Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      } else {
        QTest::keyClicks(focus, closing);
      }
      // Keeps processing events while it waits, so a close that takes effect a little later passes
      // too. The dialog still exists here: exec() cannot return before this action has ended.
      QTRY_VERIFY(!dialog->isVisible());
    });
    QCOMPARE(answer, expected);
  }
};

QTEST_MAIN(MessageDlgTest)
#include "MessageDlg_qtest.moc"
