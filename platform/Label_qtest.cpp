#include <QtTest>

#include "platform/Label.h"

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
    QCOMPARE(label->toolTip(), QString());

    label->setText(longText);
    QCOMPARE(label->geometry(), QRect(8, 56, needed - 5, 13));
    QCOMPARE(label->toolTip(), longText);

    label->setText(QString::fromUtf8("1,00° 2,00° 3,00m"));
    QCOMPARE(label->toolTip(), QString());

    label->setText(longText);
    label->resize(needed, 13);
    QCOMPARE(label->toolTip(), QString());
    label->resize(needed - 1, 13);
    QCOMPARE(label->toolTip(), longText);

    // The same text and room in a larger font.
    label->resize(needed, 13);
    QCOMPARE(label->toolTip(), QString());
    QFont larger = label->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    label->setFont(larger);
    QCOMPARE(label->toolTip(), longText);
  }

  void showsPlainText() {
    platform::TLabel label(QStringLiteral("<b>7</b>"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
  }
};

QTEST_MAIN(LabelTest)
#include "Label_qtest.moc"
