#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

#include "platform/ScrollBox.h"

namespace {

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
  int Paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The pixels of a widget as its window shows them now, not drawn anew.
QImage Displayed(const QWidget& window, const QWidget& widget) {
  const QPoint origin = widget.mapTo(&window, QPoint(0, 0));
  return window.screen()
      ->grabWindow(window.winId(), origin.x(), origin.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class ScrollBoxTest : public QObject {
  Q_OBJECT

private slots:
  // A scroll bar repaints only where its thumb was and is; after steps of every size it looks as a bar painted
  // whole at that position, and a step too small to move the thumb paints nothing.
  void thumbRepaintsLookLikeAWholePaint() {
    platform::TScrollBox box;
    auto* control = new QWidget;
    control->resize(8160, 3060);
    box.PlaceControl(control, 0, 0);
    box.resize(420, 300);
    box.show();
    QScrollBar* bar = box.HorzScrollBar();
    TPaintCounter counter;
    bar->installEventFilter(&counter);
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The bars settle after the first layout.
    for (int round = 0; round < 50 && (round < 2 || counter.Paints > 0); ++round) {
      counter.Paints = 0;
      QTest::qWait(10);
    }
    int unmoved = 0;
    for (const int step : {1, 1, 2, 3, 5, 8, 13, 40, 400, 3000, -7, -1, -2500, 1}) {
      const QRect thumbBefore = Thumb(*bar);
      counter.Paints = 0;
      box.ScrollTo(bar->value() + step, 0);
      QCoreApplication::processEvents();
      if (Thumb(*bar) == thumbBefore) {
        QVERIFY2(counter.Paints == 0, qPrintable(QString::number(step)));
        ++unmoved;
      }
      const QImage whole = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QCOMPARE(Displayed(box, *bar), whole);
    }
    QVERIFY(unmoved > 0);
  }

private:
  static QRect Thumb(const QScrollBar& bar) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
  }
};

QTEST_MAIN(ScrollBoxTest)
#include "ScrollBox_qtest.moc"
