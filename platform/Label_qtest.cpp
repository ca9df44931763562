#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

#include "platform/Label.h"

namespace {

// The tooltip the label shows when the pointer rests on it; empty when it shows none.
QString TipShown(QWidget* label) {
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(label, &help);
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
    label->resize(needed, 13);
    QCOMPARE(TipShown(label), QString());
    label->resize(needed - 1, 13);
    QCOMPARE(TipShown(label), longText);

    // The same text and room in a larger font.
    label->resize(needed, 13);
    QCOMPARE(TipShown(label), QString());
    QFont larger = label->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    label->setFont(larger);
    QCOMPARE(TipShown(label), longText);
  }

  void showsPlainText() {
    platform::TLabel label(QStringLiteral("<b>7</b>"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
  }
};

QTEST_MAIN(LabelTest)
#include "Label_qtest.moc"
