/*
 * Tests platform::TLabel in two respects: when it has a tooltip, and whether it draws its text as
 * a plain QLabel would. The tooltip test sends the label real tooltip events while it changes
 * text, width and font, which exercises the label's remembered measurement. The drawing test
 * renders a TLabel and a QLabel of equal settings to images and compares them pixel by pixel.
 */
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

#include "platform/Label.h"

namespace {

// The tooltip the label shows when the pointer rests on it; empty when it shows none.
QString TipShown(QWidget* label) {
  // Sent directly, the event is handled before sendEvent returns, so no waiting for the hover
  // delay is needed.
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(label, &help);
  // A help event starts out accepted, and QWidget ignores it when the tooltip is empty.
  // QToolTip::text() alone would not do, because an earlier tip may still be on the screen.
  return help.isAccepted() ? QToolTip::text() : QString();
}

}  // namespace

class LabelTest : public QObject {
  Q_OBJECT

private slots:
  // The label keeps its size; its tooltip holds the whole text exactly while the text does not fit.
  void wholeTextInTheTooltipWhereItDoesNotFit() {
    QWidget panel;
    auto* label = new platform::TLabel(QStringLiteral("LblP0zu1"), &panel);
    const QString longText = QString::fromUtf8("359,99° -12,34° 123,46m");
    const int needed = label->fontMetrics().horizontalAdvance(longText);
    // Five pixels short of the long text, while the first, much shorter text fits.
    label->setGeometry(8, 56, needed - 5, 13);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(TipShown(label), QString());

    label->setText(longText);
    QCOMPARE(label->geometry(), QRect(8, 56, needed - 5, 13));
    QCOMPARE(TipShown(label), longText);

    label->setText(QString::fromUtf8("1,00° 2,00° 3,00m"));
    QCOMPARE(TipShown(label), QString());

    label->setText(longText);
    // The edge of the comparison: a room of exactly the text's advance fits, one pixel less does
    // not.
    label->resize(needed, 13);
    QCOMPARE(TipShown(label), QString());
    label->resize(needed - 1, 13);
    QCOMPARE(TipShown(label), longText);

    // The same text and room in a larger font.
    label->resize(needed, 13);
    // Makes the label remember this text, room and font, so that the font is the only thing that
    // differs at the next request.
    QCOMPARE(TipShown(label), QString());
    QFont larger = label->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    label->setFont(larger);
    QCOMPARE(TipShown(label), longText);
  }

  // A line of plain text looks exactly as QLabel draws it, whatever the label's height and font.
  void drawsItsLineAsQLabelDoes() {
    // The empty text and the printable ones take TLabel's own drawing path; the tab and the line
    // break are not printable, so those two fall back to QLabel's painting. Pairs such as "AV" and
    // "Te" would show a difference in kerning.
    const QString texts[] = {QString::fromUtf8("359,99° -12,34° 123,46m"), QString::fromUtf8("Größe: AV Te Wa 1/7"),
                             QStringLiteral("LblCp"), QString(), QString::fromUtf8("P0 zu P1: (F9) äöü ß"),
                             QStringLiteral("Tab\there"), QStringLiteral("two\nlines")};
    QFont small = QApplication::font();
    small.setPointSize(8);
    QFont large = QApplication::font();
    large.setPointSizeF(11.5);
    for (const QFont& font : {small, large}) {
      // Odd and even heights leave different remainders when the line is centred, which would show
      // a baseline rounded differently.
      for (const int height : {13, 14, 16, 21}) {
        for (const QString& text : texts) {
          QWidget panel;
          auto* label = new platform::TLabel(text, &panel);
          auto* reference = new QLabel(text, &panel);
          reference->setTextFormat(Qt::PlainText);
          for (QLabel* each : {static_cast<QLabel*>(label), reference}) {
            each->setFont(font);
            each->setAutoFillBackground(true);
            each->resize(150, height);
          }
          reference->move(0, 40);
          const QImage drawn = label->grab().toImage();
          const QImage expected = reference->grab().toImage();
          QVERIFY2(drawn == expected, qPrintable(QStringLiteral("%1 at height %2, %3 pt")
                                                    .arg(text)
                                                    .arg(height)
                                                    .arg(font.pointSizeF())));
        }
      }
    }
  }

  void showsPlainText() {
    // QLabel's default format detects markup and would show this as a bold 7 without its tags.
    platform::TLabel label(QStringLiteral("<b>7</b>"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
  }
};

QTEST_MAIN(LabelTest)
#include "Label_qtest.moc"
