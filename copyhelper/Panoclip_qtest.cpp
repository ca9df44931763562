/*
 * Drives the real window with mouse and key events and compares the clipboard, the label, the list
 * and the button captions after each step. Each test fills the system clipboard and opens a new
 * TForm1, which reads its list from there. Beeps and error boxes go to hooks that count or collect
 * them, so a test can check them without stopping at a modal box. The clipboard hooks stay unset
 * except where a failure is simulated.
 */
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextCursor>
#include <QtTest>

#include <memory>

#include "copyhelper/Desktop.h"
#include "copyhelper/Unit1.h"

namespace {

// Written out again because Unit1.cpp keeps its caption in an unnamed namespace; both must change
// together.
const QString kEnd = QStringLiteral("Listenende erreicht!");

QString Clipboard() {
  return QGuiApplication::clipboard()->text();
}

}  // namespace

// QtTest runs the private slots as tests, with init before and cleanup after each test or data
// row. A slot ending in _data supplies the rows for the slot of the same name. The class is
// defined in a .cpp file, so its moc output has to be included at the end.
class PanoclipTest : public QObject {
  Q_OBJECT

private slots:
  // The form carries WA_QuitOnClose, so closing it in one test could otherwise quit the
  // application under the tests that follow.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() {
    // One object serves all tests, so the count and the errors of the last one must be cleared.
    beeps = 0;
    errors.clear();
    panoclip::DesktopHooks().Beep = [this] { ++beeps; };
    // The real box would wait in exec() for a click on OK and hold up the run.
    panoclip::DesktopHooks().ErrorBox = [this](const QString& text) { errors << text; };
  }

  void cleanup() {
    form.reset();
    // Runs after a failed test too, so a throwing clipboard hook cannot leak into the next one. It
    // also drops the hooks that point to this object.
    panoclip::DesktopHooks() = panoclip::TDesktopHooks{};
  }

  void windowAndControls();
  void pressesStepThroughTheList_data();
  void pressesStepThroughTheList();
  void editingBetweenPresses();
  void clipboardThatCannotBeOpened();
  void keysInTheList();
  void zurueckCloses();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void captionsFitTheirButtons();

private:
  void Open(const QString& clipboardText) {
    // Must come before the form is built, because its constructor reads the clipboard once and
    // does not look again.
    QGuiApplication::clipboard()->setText(clipboardText);
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    // Focus and Tab checks depend on an active window, and activation arrives from the window
    // system with a delay.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }

  // Goes through the button's clicked signal, so the press runs inside Guarded as it does for a
  // user.
  void Press() { QTest::mouseClick(form->Button1, Qt::LeftButton); }

  std::unique_ptr<TForm1> form;
  int beeps = 0;
  QStringList errors;
};

void PanoclipTest::windowAndControls() {
  Open(QStringLiteral("0:1.00 2.00 3.00\r\n"));
  QCOMPARE(form->windowTitle(), QStringLiteral("Farlo's Panoclip"));
  QVERIFY(form->windowFlags().testFlag(Qt::Tool));
  QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  QVERIFY(!form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(form->testAttribute(Qt::WA_QuitOnClose));
  // geometry() leaves out the window frame, so this is the area inside it. Equal minimum and
  // maximum sizes below keep the user from resizing it.
  QCOMPARE(form->geometry(), QRect(192, 113, 161, 151));
  QCOMPARE(form->minimumSize(), QSize(161, 151));
  QCOMPARE(form->maximumSize(), QSize(161, 151));

  const struct {
    QWidget* Control;
    QRect Place;
  } places[] = {{form->Label1, {11, 8, 142, 13}},
                {form->Memo1, {8, 24, 145, 89}},
                {form->Button1, {8, 120, 89, 25}},
                {form->Button2, {104, 120, 51, 25}}};
  for (const auto& place : places) QCOMPARE(place.Control->geometry(), place.Place);

  QCOMPARE(form->Label1->text(), QString());
  QVERIFY(form->Label1->alignment().testFlag(Qt::AlignHCenter));
  QCOMPARE(form->Label1->textFormat(), Qt::PlainText);
  QCOMPARE(form->Button1->text(), QStringLiteral("Punkt kopieren"));
  QCOMPARE(form->Button2->text(), QStringLiteral("Zurück"));
  QCOMPARE(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QVERIFY(!form->Memo1->isReadOnly());
  // The editor gives back each line break as a single LF, so the CR LF of the clipboard is one
  // character here. Button1Click relies on this when it removes Consumed characters.
  QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("0:1.00 2.00 3.00\n"));

  // The list has the focus; Tab goes on to the two buttons, in this order.
  QCOMPARE(QApplication::focusWidget(), form->Memo1);
  QTest::keyClick(form->Memo1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form->Button1);
  QTest::keyClick(form->Button1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form->Button2);
  for (QPushButton* button : {form->Button1, form->Button2}) {
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());
  }
}

// Each press puts the values of the first line into the clipboard, names its label and drops the
// line; a press on an empty list beeps and renames the button.
void PanoclipTest::pressesStepThroughTheList_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<QStringList>("clipboards");  // after each press
  QTest::addColumn<QStringList>("labels");      // after each press
  QTest::addColumn<int>("beeps");
  const QString end = kEnd;
  // Three lines and four presses: the fourth finds no line, beeps once and leaves the clipboard
  // and label of point 2 as they were.
  QTest::newRow("export list of three")
      << "0:100.25 5.50 20.00\r\n1:45.00 -2.25 12.00\r\n2:300.50 10.00 7.50\r\n"
      << QStringList{"100.25 5.50 20.00", "45.00 -2.25 12.00", "300.50 10.00 7.50", "300.50 10.00 7.50"}
      << QStringList{"Punkt 0 liegt bereit!", "Punkt 1 liegt bereit!", "Punkt 2 liegt bereit!",
                     "Punkt 2 liegt bereit!"}
      << 1;
  QTest::newRow("the example line") << "3:123.46 -5.50 12.00\r\n" << QStringList{"123.46 -5.50 12.00"}
                                    << QStringList{"Punkt 3 liegt bereit!"} << 0;
  // Without a colon the label is empty, which leaves two spaces in the message.
  QTest::newRow("line without colon") << "kein Doppelpunkt\r\n" << QStringList{"kein Doppelpunkt"}
                                      << QStringList{"Punkt  liegt bereit!"} << 0;
  QTest::newRow("several colons") << "4:a:b\r\n" << QStringList{"a:b"} << QStringList{"Punkt 4 liegt bereit!"} << 0;
  QTest::newRow("leading colon") << ":1.00 2.00\r\n" << QStringList{"1.00 2.00"}
                                 << QStringList{"Punkt  liegt bereit!"} << 0;
  // The empty line is a line of its own: its press empties the clipboard and does not beep.
  QTest::newRow("empty line inside") << "0:a\r\n\r\n1:b\r\n" << QStringList{"a", "", "b"}
                                     << QStringList{"Punkt 0 liegt bereit!", "Punkt  liegt bereit!",
                                                    "Punkt 1 liegt bereit!"}
                                     << 0;
  // The list reads "0:a\n\n". The first press removes "0:a\n", the second the empty line, and the
  // third finds nothing and beeps.
  QTest::newRow("two line ends at the end") << "0:a\r\n\r\n" << QStringList{"a", "", ""}
                                            << QStringList{"Punkt 0 liegt bereit!", "Punkt  liegt bereit!",
                                                           "Punkt  liegt bereit!"}
                                            << 1;
  // Both presses beep, and the label stays empty because no line was ever copied.
  QTest::newRow("no text at start") << "" << QStringList{"", ""} << QStringList{"", ""} << 2;
  // The last line has no break; its Consumed equals its Length, so the third press still removes
  // it whole.
  QTest::newRow("lone LF and CR") << "0:a\n1:b\r2:c" << QStringList{"a", "b", "c"}
                                  << QStringList{"Punkt 0 liegt bereit!", "Punkt 1 liegt bereit!",
                                                 "Punkt 2 liegt bereit!"}
                                  << 0;
  // A line wider than the list wraps on screen and is still one line.
  const QString wide = QStringLiteral("12:") + QString(60, u'7') + QStringLiteral(" 1.00 2.00");
  // mid(3) drops "12:", so the whole long line is expected in the clipboard and not just the part
  // shown in the first row.
  QTest::newRow("wrapped long line") << wide + "\r\n9:x\r\n" << QStringList{wide.mid(3), "x"}
                                     << QStringList{"Punkt 12 liegt bereit!", "Punkt 9 liegt bereit!"} << 0;
  // The label is set to plain text, so the tags must come through as characters.
  QTest::newRow("markup stays text") << "<b>7</b>:v\r\n" << QStringList{"v"}
                                     << QStringList{"Punkt <b>7</b> liegt bereit!"} << 0;
}

void PanoclipTest::pressesStepThroughTheList() {
  QFETCH(QString, list);
  QFETCH(QStringList, clipboards);
  QFETCH(QStringList, labels);
  QFETCH(int, beeps);
  Open(list);
  for (qsizetype i = 0; i < clipboards.size(); ++i) {
    Press();
    QCOMPARE(Clipboard(), clipboards[i]);
    QCOMPARE(form->Label1->text(), labels[i]);
  }
  // The fetched column hides the member of the same name, hence this->.
  QCOMPARE(this->beeps, beeps);
  QCOMPARE(form->Button1->text(), beeps > 0 ? kEnd : QStringLiteral("Punkt kopieren"));
  QVERIFY(errors.isEmpty());
}

// Each press works on the text of that moment; once renamed, the button keeps its new caption and
// still copies lines added later.
void PanoclipTest::editingBetweenPresses() {
  Open(QStringLiteral("0:a\r\n1:b\r\n"));
  Press();
  QCOMPARE(Clipboard(), QStringLiteral("a"));

  form->Memo1->moveCursor(QTextCursor::Start);
  // After the first press the list is "1:b\n". Typing at its start makes it "9:z\n1:b\n", so the
  // next two presses must give z and then b.
  QTest::keyClicks(form->Memo1, QStringLiteral("9:z"));
  QTest::keyClick(form->Memo1, Qt::Key_Return);
  Press();
  QCOMPARE(Clipboard(), QStringLiteral("z"));
  QCOMPARE(form->Label1->text(), QStringLiteral("Punkt 9 liegt bereit!"));
  Press();
  QCOMPARE(Clipboard(), QStringLiteral("b"));
  QCOMPARE(form->Memo1->toPlainText(), QString());

  Press();
  QCOMPARE(beeps, 1);
  QCOMPARE(form->Button1->text(), kEnd);
  // The press on the empty list returns before it touches the label, so the last copied point
  // stays named.
  QCOMPARE(form->Label1->text(), QStringLiteral("Punkt 1 liegt bereit!"));

  // Typed without a line break, and still a full line for the next press.
  QTest::keyClicks(form->Memo1, QStringLiteral("5:x y"));
  Press();
  QCOMPARE(Clipboard(), QStringLiteral("x y"));
  QCOMPARE(form->Label1->text(), QStringLiteral("Punkt 5 liegt bereit!"));
  QCOMPARE(form->Button1->text(), kEnd);
  QCOMPARE(beeps, 1);
}

// At start the error and an empty list; during a press the error, and the same line comes again.
void PanoclipTest::clipboardThatCannotBeOpened() {
  // The exception is thrown while the form is being constructed. Guarded around FormCreate catches
  // it, so the window opens all the same.
  panoclip::DesktopHooks().ClipboardText = []() -> QString { throw panoclip::EClipboardError(); };
  Open(QStringLiteral("0:a\r\n"));
  QCOMPARE(errors, QStringList{QStringLiteral("Zwischenablage kann nicht geöffnet werden")});
  QCOMPARE(form->Memo1->toPlainText(), QString());
  QVERIFY(form->isVisible());
  // Open builds the new form before the pointer releases the old one; resetting here keeps the two
  // from existing together.
  form.reset();

  // An empty hook sends the call on to the system clipboard again.
  panoclip::DesktopHooks().ClipboardText = nullptr;
  errors.clear();
  Open(QStringLiteral("0:a\r\n1:b\r\n"));
  Press();
  // Button1Click writes the clipboard before it changes the label and removes the line. The
  // exception therefore leaves "1:b\n" in the list and point 0 in the label, and the next press
  // can repeat the line.
  panoclip::DesktopHooks().SetClipboardText = [](const QString&) { throw panoclip::EClipboardError(); };
  Press();
  QCOMPARE(errors, QStringList{QStringLiteral("Zwischenablage kann nicht geöffnet werden")});
  QCOMPARE(form->Label1->text(), QStringLiteral("Punkt 0 liegt bereit!"));
  QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("1:b\n"));
  panoclip::DesktopHooks().SetClipboardText = nullptr;
  Press();
  QCOMPARE(Clipboard(), QStringLiteral("b"));
  QCOMPARE(form->Label1->text(), QStringLiteral("Punkt 1 liegt bereit!"));
}

// Enter in the list starts a new line and presses no button; Esc closes nothing.
void PanoclipTest::keysInTheList() {
  Open(QStringLiteral("0:a"));
  form->Memo1->moveCursor(QTextCursor::End);
  QTest::keyClick(form->Memo1, Qt::Key_Return);
  QTest::keyClick(form->Memo1, Qt::Key_Enter);
  QTest::keyClick(form->Memo1, Qt::Key_Escape);
  // Return and keypad Enter add one line break each, and Esc adds nothing.
  QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("0:a\n\n"));
  QCOMPARE(form->Label1->text(), QString());
  // Still the text set by Open: a pressed Button1 would have put "a" here.
  QCOMPARE(Clipboard(), QStringLiteral("0:a"));
  QVERIFY(form->isVisible());
}

// Closing copies nothing, so the clipboard keeps the whole list it held at the start.
void PanoclipTest::zurueckCloses() {
  Open(QStringLiteral("0:a\r\n"));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  QVERIFY(!form->isVisible());
  QCOMPARE(Clipboard(), QStringLiteral("0:a\r\n"));
}

// Enter and the keypad's Enter press the button that has the focus, once however long the key is
// held; with a modifier they are another command.
void PanoclipTest::enterPressesTheFocusedButton_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("autoRepeat");
  QTest::addColumn<bool>("pressed");
  QTest::newRow("Return on Punkt kopieren") << 1 << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true;
  // IsEnterKey masks the keypad modifier out, so this counts as a plain Enter.
  QTest::newRow("keypad Enter") << 1 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true;
  // Only a repeat event is sent, without the first press; the event filter swallows it and does
  // not click.
  QTest::newRow("held Return") << 1 << int(Qt::Key_Return) << int(Qt::NoModifier) << true << false;
  QTest::newRow("Shift+Return") << 1 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << false;
  // Control is left after the keypad modifier is masked out, so the key is not taken as Enter.
  QTest::newRow("Ctrl+keypad Enter") << 1 << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier)
                                     << false << false;
  QTest::newRow("Return on Zurück") << 2 << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true;
}

void PanoclipTest::enterPressesTheFocusedButton() {
  QFETCH(int, button);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, autoRepeat);
  QFETCH(bool, pressed);
  Open(QStringLiteral("0:a\r\n1:b\r\n"));
  QPushButton* target = button == 1 ? form->Button1 : form->Button2;
  target->setFocus();
  QCOMPARE(QApplication::focusWidget(), target);
  // Built by hand because QTest::keyClick cannot mark a key as auto-repeated. sendEvent delivers
  // at once, so the event may live on the stack and the result can be checked straight after.
  QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
  QApplication::sendEvent(target, &release);
  if (button == 1) {
    // Compares two truth values: an ignored key must also leave the clipboard without "a".
    QCOMPARE(Clipboard() == QStringLiteral("a"), pressed);
    QCOMPARE(form->Memo1->toPlainText(), pressed ? QStringLiteral("1:b\n") : QStringLiteral("0:a\n1:b\n"));
  } else {
    QCOMPARE(form->isVisible(), !pressed);
  }
}

// Both captions of the first button and that of the second are drawn whole inside their buttons,
// with the fonts this system has: measured, and seen in the pixels the caption adds to the button.
void PanoclipTest::captionsFitTheirButtons() {
  // An empty list is enough, since the captions are set directly. The focus stays in the list, so
  // neither button is drawn with a focus mark.
  Open(QString());
  const struct {
    QPushButton* Button;
    QString Caption;
  } captions[] = {{form->Button1, QStringLiteral("Punkt kopieren")},
                  {form->Button1, kEnd},
                  {form->Button2, QStringLiteral("Zurück")}};
  for (const auto& [button, caption] : captions) {
    QCOMPARE(button->height(), 25);
    QStyleOptionButton option;
    // Takes size and state from the real button, so the style works out the same inner area as for
    // drawing.
    option.initFrom(button);
    option.text = caption;
    const QRect inside = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    QString measured;
    QDebug(&measured) << caption << metrics.horizontalAdvance(caption) << metrics.height() << inside
                      << QFontInfo(button->font()).family() << QFontInfo(button->font()).pixelSize();
    QVERIFY2(metrics.horizontalAdvance(caption) <= inside.width() && metrics.height() <= inside.height(),
             qPrintable(measured));

    button->setText(QString());
    // The same button without its caption; whatever differs in the second picture was drawn by the
    // caption.
    const QImage blank = button->grab().toImage();
    button->setText(caption);
    const QImage shown = button->grab().toImage();
    QCOMPARE(shown.size(), blank.size());
    QRect drawn;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        // Uniting single pixels gives the smallest rectangle around all of them: (20, 8) and (60,
        // 15) give one at (20, 8), 41 wide and 8 high.
        if (shown.pixel(x, y) != blank.pixel(x, y)) drawn |= QRect(x, y, 1, 1);
      }
    }
    // A caption that does not fit is cut off where the space inside the frame ends, so it reaches
    // both ends of that space; one that fits leaves a gap at either end.
    QString seen;
    QDebug(&seen) << caption << "drawn in" << drawn << "inside the frame" << inside;
    // One pixel must stay clear at the left and the right: with an inside from x 4 to 84 the
    // caption may cover 5 to 83. An empty rectangle would mean that no caption was drawn at all.
    QVERIFY2(!drawn.isEmpty() && inside.adjusted(1, 0, -1, 0).contains(drawn), qPrintable(seen));
  }
}

// Creates a plain QApplication and not TApplication, so the errors seen in these tests come
// through Guarded and not through notify.
QTEST_MAIN(PanoclipTest)
#include "Panoclip_qtest.moc"
