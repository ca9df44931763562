#include <QtTest>

#include <vector>

#include "platform/PaintBox.h"

// The pointer as the window system reports it: events go through the window, so that Qt's own
// hold on the pointer while a button is down applies, as it does for a user.

namespace {

struct TCall {
  QString Box;
  QString What;
  QPoint At;
  Qt::MouseButtons Buttons;
  bool operator==(const TCall&) const = default;
};

QString Describe(const std::vector<TCall>& calls) {
  QStringList parts;
  for (const TCall& c : calls)
    parts << QStringLiteral("%1 %2 (%3, %4) buttons %5")
                 .arg(c.Box, c.What)
                 .arg(c.At.x())
                 .arg(c.At.y())
                 .arg(int(c.Buttons));
  return parts.join(QStringLiteral("; "));
}

}  // namespace

Q_DECLARE_METATYPE(Qt::MouseButton)

class PaintBoxTest : public QObject {
  Q_OBJECT

private slots:
  void init() {
    window = std::make_unique<QWidget>();
    window->resize(400, 200);
    // Two boxes with a gap between them, where the pointer is over no box.
    Box(QStringLiteral("A"), QRect(10, 10, 150, 150));
    Box(QStringLiteral("B"), QRect(200, 10, 150, 150));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The pointer starts over A, where each test presses first.
    QTest::mouseMove(window->windowHandle(), QPoint(50, 50));
    calls.clear();
  }

  void cleanup() { window.reset(); }

  void onlyTheLeftButtonCaptures_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("expected");
    // Pressed in A at (50, 50), then moved over B to (250, 60), into the gap at (180, 60) and released there.
    QTest::newRow("left") << Qt::LeftButton
                          << "A down (40, 40) buttons 1; A move (240, 50) buttons 1; A move (170, 50) buttons 1; "
                             "A up (170, 50) buttons 0";
    QTest::newRow("right") << Qt::RightButton << "A down (40, 40) buttons 2; B move (50, 50) buttons 2";
    QTest::newRow("middle") << Qt::MiddleButton << "A down (40, 40) buttons 4; B move (50, 50) buttons 4";
  }

  void onlyTheLeftButtonCaptures() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, expected);
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, button, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(handle, QPoint(250, 60));
    QTest::mouseMove(handle, QPoint(180, 60));
    QTest::mouseRelease(handle, button, Qt::NoModifier, QPoint(180, 60));
    QCOMPARE(Describe(calls), expected);
  }

  // With the right button held over B, a left press there captures the pointer for B.
  void leftPressWhileAnotherButtonIsHeld() {
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(handle, QPoint(250, 60));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(250, 60));
    QTest::mouseMove(handle, QPoint(100, 70));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(100, 70));
    QTest::mouseRelease(handle, Qt::RightButton, Qt::NoModifier, QPoint(100, 70));
    QCOMPARE(Describe(calls),
             QStringLiteral("A down (40, 40) buttons 2; B move (50, 50) buttons 2; B down (50, 50) buttons 3; "
                            "B move (-100, 60) buttons 3; B up (-100, 60) buttons 2; A up (90, 60) buttons 0"));
  }

private:
  void Box(const QString& name, const QRect& geometry) {
    auto* box = new platform::TPaintBox(window.get());
    box->setGeometry(geometry);
    box->OnMouseMove = [this, name](Qt::KeyboardModifiers, Qt::MouseButtons buttons, int x, int y) {
      calls.push_back({name, QStringLiteral("move"), {x, y}, buttons});
    };
    box->OnMouseDown = [this, name](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
      calls.push_back({name, QStringLiteral("down"), {x, y}, QGuiApplication::mouseButtons()});
    };
    box->OnMouseUp = [this, name](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
      calls.push_back({name, QStringLiteral("up"), {x, y}, QGuiApplication::mouseButtons()});
    };
  }

  std::unique_ptr<QWidget> window;
  std::vector<TCall> calls;
};

QTEST_MAIN(PaintBoxTest)
#include "PaintBox_qtest.moc"
