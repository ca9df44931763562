/*
 * Drives a TStringGrid through its public calls and through synthetic mouse, key, wheel and
 * context-menu events, then compares its state, callbacks and pixels with values worked out from a
 * fixed geometry. The constants restate the grid's cell spacing, so a change to its frame, line
 * width or sizes shifts the expected numbers. The tests share no grid and no state, so none relies
 * on another having run first. Tests of paint events and of the bar's visibility wait or retry,
 * because both settle through the event loop.
 */
#include "platform/StringGrid.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The point table's settings: 225 x 129 with four columns of 50 and rows of 16.
constexpr int kWidth = 225;
// The two-pixel frame leaves 125 pixels inside. Less the header's 17, plus the one pixel of grid
// line that may be cut off, that is 109, and 109 / 17 gives the six visible rows on which the
// scroll positions below rest.
constexpr int kHeight = 129;
// One cell plus its grid line, 50 + 1 across and 16 + 1 down. The grid's own strides are private,
// so these must follow the sizes set in SetUpPointTable.
constexpr int kColStride = 51;
constexpr int kRowStride = 17;

// Remembers the region of every paint of the cells.
class RecordingGrid : public TStringGrid {
 public:
  QRegion Painted;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Added up rather than replaced, since several paints may arrive between two checks; a test
    // empties Painted just before the change it measures.
    Painted += event->region();
    TStringGrid::paintEvent(event);
  }
};

// Columns and rows are set before any text, because the grid drops texts that fall outside it.
// With a rowCount below 2 the grid would keep two rows all the same.
void SetUpPointTable(TStringGrid& grid, int rowCount) {
  grid.resize(kWidth, kHeight);
  grid.SetColCount(4);
  grid.SetRowCount(rowCount);
  grid.SetDefaultColWidth(50);
  grid.SetDefaultRowHeight(16);
  grid.SetRowFromCommaText(0, QStringLiteral("Pkt.#,Hor.(°),Vert.(°),Entf.(m)"));
  // Labels count from zero below the header: row 1 gets ".0" and row 100 gets ".99".
  for (int row = 1; row < rowCount; ++row) grid.SetCell(0, row, QStringLiteral(".%1").arg(row - 1));
}

// Returns right after show(), without waiting for the window to be exposed; a test that needs it
// on screen waits itself. The grid has no parent, so the pointer owns it.
std::unique_ptr<TStringGrid> ShownGrid(int rowCount) {
  auto grid = std::make_unique<TStringGrid>();
  SetUpPointTable(*grid, rowCount);
  grid->show();
  return grid;
}

// Centre of a cell in viewport coordinates.
QPoint CellCentre(const TStringGrid& grid, int col, int row) { return grid.CellRect(col, row).center(); }

}  // namespace

class StringGridTest : public QObject {
  Q_OBJECT

 private slots:
  void headerAndFixedColumnStayWhileScrolled();
  void thumbDragMovesRows();
  void scrollsBeforeShown();
  void scrollBarShownOnlyWhenRowsOverflow();
  void setRowSelectsOnlyOnChange();
  void canSelectFalseKeepsRow();
  void leftClick_data();
  void leftClick();
  void rightClickCallsOnMouseDownBeforePopup();
  void contextMenuKeyOpensPopup();
  void disabledGridTakesNoMouseAndOpensNoMenu();
  void mouseToCell_data();
  void mouseToCell();
  void keyboard_data();
  void keyboard();
  void tabSkipsGrid();
  void wheelIsLeftToParent();
  void setRowCountKeepsCurrentRowInRange();
  void rowTexts();
  void rendersHighlightAndGridLines();
  void repaintsOnlyWhatChanged();
};

void StringGridTest::headerAndFixedColumnStayWhileScrolled() {
  auto grid = ShownGrid(101);
  QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
  // Row 100 becomes the lowest of six visible rows, so the bar goes to 100 - 6 + 1 - 1 = 94, its
  // maximum, and the top row is 94 + 1 = 95.
  grid->SetRow(100);
  QCOMPARE(grid->VisibleRowCount(), 6);
  QCOMPARE(grid->TopRow(), 95);

  int col = -2;
  int row = -2;
  grid->MouseToCell(60, 5, col, row);
  QCOMPARE(row, 0);
  grid->MouseToCell(10, kRowStride + 5, col, row);
  QCOMPARE(col, 0);
  QCOMPARE(row, 95);
  QCOMPARE(grid->CellRect(1, 0).topLeft(), QPoint(kColStride, 0));
  QCOMPARE(grid->CellRect(0, 95).topLeft(), QPoint(0, kRowStride));

  // After scrolling the header and label cells are still painted as fixed cells.
  const QImage image = grid->viewport()->grab().toImage();
  // The sample points lie at x = 46 of a 50-pixel cell, short of the shadow edge at 49 and to the
  // right of the short texts, so they show the plain fill.
  const QColor button = grid->palette().color(QPalette::Button);
  QCOMPARE(image.pixel(46, 8), button.rgb());
  QCOMPARE(image.pixel(46, kRowStride + 8), button.rgb());
  // Row 100 is drawn in the sixth line below the header, from y = 6 * 17 = 102.
  QCOMPARE(image.pixel(kColStride + 46, kRowStride * 6 + 8), grid->palette().color(QPalette::Highlight).rgb());
}

// Tracking is on, so the bar's value follows the slider while it is still held down: position 40
// plus one fixed row gives top row 41. Scrolling must leave the current row alone.
void StringGridTest::thumbDragMovesRows() {
  auto grid = ShownGrid(101);
  QScrollBar* bar = grid->verticalScrollBar();
  bar->setSliderDown(true);
  bar->setSliderPosition(40);
  QCOMPARE(grid->TopRow(), 41);
  bar->setSliderDown(false);
  QCOMPARE(grid->Row(), 1);
}

void StringGridTest::scrollsBeforeShown() {
  // The window fills the table while loading a project, before it is shown.
  TStringGrid grid;
  SetUpPointTable(grid, 101);
  grid.SetRow(50);
  // The top row is 50 - 6 + 1 = 45 only if the visible count comes from the frame's inside; the
  // viewport has not been laid out yet. Showing the grid resizes it and recomputes the bar, which
  // must not move the rows.
  QCOMPARE(grid.TopRow(), 45);
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  QCOMPARE(grid.TopRow(), 45);
  int col = -1;
  int row = -1;
  // y = 107 is 90 pixels below the header, and 90 / 17 = 5 rows past the top row 45 gives row 50.
  grid.MouseToCell(60, 6 * kRowStride + 5, col, row);
  QCOMPARE(row, 50);
}

// Seven rows are the header and the six that fit, so nothing scrolls; an eighth makes the bar's
// maximum 1. Only that step from 0 may signal the range change that shows the bar, as later steps
// block the bar's signals.
void StringGridTest::scrollBarShownOnlyWhenRowsOverflow() {
  auto grid = ShownGrid(7);
  QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
  QScrollBar* bar = grid->verticalScrollBar();
  QVERIFY(!bar->isVisible());

  // Row by row, as the point table appends.
  for (int count = 8; count <= 40; ++count) grid->SetRowCount(count);
  // The scroll area shows and hides the bar through a queued call, so the check retries while
  // events are processed.
  QTRY_VERIFY(bar->isVisible());
  QCOMPARE(bar->maximum(), 40 - 1 - 6);
  QCOMPARE(bar->pageStep(), 6);

  grid->SetRowCount(7);
  QTRY_VERIFY(!bar->isVisible());
  QCOMPARE(grid->TopRow(), 1);
}

void StringGridTest::setRowSelectsOnlyOnChange() {
  auto grid = ShownGrid(10);
  std::vector<QPoint> calls;
  grid->OnSelectCell = [&](int aCol, int aRow, bool&) { calls.emplace_back(aCol, aRow); };

  struct Step {
    int row;
    int expectedRow;
    std::size_t expectedCalls;
  };
  const Step steps[] = {
      {3, 3, 1},   // a new row asks first
      {3, 3, 1},   // the current row again: no call
      {0, 3, 1},   // the fixed header row is never current
      {10, 3, 1},  // past the last row
      {-1, 3, 1},
      {9, 9, 2},
  };
  for (const Step& step : steps) {
    grid->SetRow(step.row);
    QCOMPARE(grid->Row(), step.expectedRow);
    QCOMPARE(calls.size(), step.expectedCalls);
  }
  // The column handed over is the current one, which SetRow never changes; it is still the first
  // non-fixed column, 1.
  QCOMPARE(calls[0], QPoint(1, 3));
  QCOMPARE(calls[1], QPoint(1, 9));
}

// A refused row must neither become current nor scroll. Row 80 lies far below the visible rows, so
// scrolling before asking would show up in TopRow.
void StringGridTest::canSelectFalseKeepsRow() {
  auto grid = ShownGrid(101);
  int calls = 0;
  grid->OnSelectCell = [&](int, int, bool& canSelect) {
    ++calls;
    canSelect = false;
  };
  grid->SetRow(80);
  QCOMPARE(calls, 1);
  QCOMPARE(grid->Row(), 1);
  QCOMPARE(grid->TopRow(), 1);
}

void StringGridTest::leftClick_data() {
  QTest::addColumn<QPoint>("pos");
  QTest::addColumn<int>("selected");  // -1: nothing selected

  // Six rows: header and five rows, lines 0..101; four columns 0..203.
  QTest::newRow("cell") << QPoint(2 * kColStride + 10, 3 * kRowStride + 5) << 3;
  // y = 5 * 17 + 16 = 101 is the grid line under row 5, the last pixel that still belongs to the
  // row.
  QTest::newRow("last row") << QPoint(kColStride + 1, 5 * kRowStride + 16) << 5;
  QTest::newRow("fixed column") << QPoint(10, 3 * kRowStride + 5) << -1;
  QTest::newRow("header") << QPoint(2 * kColStride + 10, 5) << -1;
  QTest::newRow("below last row") << QPoint(2 * kColStride + 10, 6 * kRowStride + 2) << -1;
  // x = 207 would be column 4 of a grid whose last column is 3, so MouseToCell gives -1 and no row
  // is selected.
  QTest::newRow("right of last column") << QPoint(4 * kColStride + 3, 3 * kRowStride + 5) << -1;
}

// One log takes both callbacks, so the comparison checks their order as well as their arguments.
// OnMouseDown is expected for every click, even one that hits no selectable cell.
void StringGridTest::leftClick() {
  QFETCH(QPoint, pos);
  QFETCH(int, selected);
  auto grid = ShownGrid(6);
  QStringList log;
  grid->OnSelectCell = [&](int, int aRow, bool&) { log << QStringLiteral("select %1").arg(aRow); };
  grid->OnMouseDown = [&](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    QCOMPARE(button, Qt::LeftButton);
    log << QStringLiteral("down %1 %2").arg(x).arg(y);
  };
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, pos);

  QStringList expected;
  if (selected >= 0) expected << QStringLiteral("select %1").arg(selected);
  // The grid handles the left button first, as the platform does.
  expected << QStringLiteral("down %1 %2").arg(pos.x()).arg(pos.y());
  QCOMPARE(log, expected);
  // A click that selects nothing leaves the initial row 1.
  QCOMPARE(grid->Row(), selected >= 0 ? selected : 1);
}

void StringGridTest::rightClickCallsOnMouseDownBeforePopup() {
  auto grid = ShownGrid(6);
  QMenu menu;
  menu.addAction(QStringLiteral("Punkt löschen"));
  grid->PopupMenu = &menu;
  QStringList log;
  // The row is read at the moment the menu is about to show, which proves that the selection made
  // in OnMouseDown came first.
  connect(&menu, &QMenu::aboutToShow, [&] { log << QStringLiteral("popup row %1").arg(grid->Row()); });
  // As the point table does: the right button picks the row under the pointer.
  grid->OnMouseDown = [&](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    log << QStringLiteral("down");
    int col = -1;
    int row = -1;
    grid->MouseToCell(x, y, col, row);
    if (button == Qt::RightButton && row >= 1) grid->SetRow(row);
  };

  // The menu opens without blocking, so the test goes on while it is still visible.
  QTest::mousePress(grid->viewport(), Qt::RightButton, {}, CellCentre(*grid, 2, 4));
  // The context-menu event that follows a right click must not open the menu again.
  QContextMenuEvent mouseReason(QContextMenuEvent::Mouse, CellCentre(*grid, 2, 4),
                                grid->viewport()->mapToGlobal(CellCentre(*grid, 2, 4)));
  QCoreApplication::sendEvent(grid->viewport(), &mouseReason);
  QVERIFY(menu.isVisible());
  menu.close();
  QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, CellCentre(*grid, 2, 4));

  QCOMPARE(log, QStringList({QStringLiteral("down"), QStringLiteral("popup row 4")}));
}

// contextMenuEvent opens the menu only for a reason other than Mouse, so the event is built with
// Keyboard. It must end up accepted, or the parent could open a menu of its own.
void StringGridTest::contextMenuKeyOpensPopup() {
  auto grid = ShownGrid(6);
  QMenu menu;
  menu.addAction(QStringLiteral("Punkt löschen"));
  grid->PopupMenu = &menu;
  int shown = 0;
  connect(&menu, &QMenu::aboutToShow, [&] { ++shown; });
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(20, 20), grid->viewport()->mapToGlobal(QPoint(20, 20)));
  QCoreApplication::sendEvent(grid->viewport(), &key);
  QCOMPARE(shown, 1);
  QVERIFY(key.isAccepted());
  menu.close();
}

void StringGridTest::disabledGridTakesNoMouseAndOpensNoMenu() {
  auto grid = ShownGrid(6);
  QMenu menu;
  menu.addAction(QStringLiteral("Punkt löschen"));
  grid->PopupMenu = &menu;
  // A single counter serves the menu and both callbacks, so zero at the end means that none of
  // them ran.
  int events = 0;
  connect(&menu, &QMenu::aboutToShow, [&] { ++events; });
  grid->OnSelectCell = [&](int, int, bool&) { ++events; };
  grid->OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++events; };
  grid->setEnabled(false);

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(*grid, 2, 3));
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, CellCentre(*grid, 2, 3));
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(20, 20), grid->viewport()->mapToGlobal(QPoint(20, 20)));
  QCoreApplication::sendEvent(grid->viewport(), &key);
  QCOMPARE(events, 0);
  QCOMPARE(grid->Row(), 1);
  QVERIFY(!menu.isVisible());

  // Rows are still appended from code while the table is disabled.
  grid->SetRowCount(7);
  grid->SetCell(1, 6, QStringLiteral("12,50"));
  QCOMPARE(grid->RowCount(), 7);
  QCOMPARE(grid->Cell(1, 6), QStringLiteral("12,50"));
}

void StringGridTest::mouseToCell_data() {
  QTest::addColumn<QPoint>("pos");
  QTest::addColumn<int>("col");
  QTest::addColumn<int>("row");

  // Six rows of 16 + 1 and four columns of 50 + 1; each cell owns the lines right of and below it.
  QTest::newRow("origin") << QPoint(0, 0) << 0 << 0;
  QTest::newRow("last pixel of first cell") << QPoint(49, 15) << 0 << 0;
  QTest::newRow("lines after first cell") << QPoint(50, 16) << 0 << 0;
  QTest::newRow("second cell") << QPoint(51, 17) << 1 << 1;
  // x: 203 / 51 = 3. y: 101 is 84 below the header, 84 / 17 = 4, and top row 1 + 4 = 5. One pixel
  // further either way, in the next two cases, leaves the grid.
  QTest::newRow("last cell, last line") << QPoint(203, 101) << 3 << 5;
  // Column and row are judged apart: a point beside the last column still gives its row, here 1 +
  // 33 / 17 = 2.
  QTest::newRow("right of last column") << QPoint(204, 50) << -1 << 2;
  QTest::newRow("below last row") << QPoint(100, 102) << 1 << -1;
  QTest::newRow("left of grid") << QPoint(-1, 5) << -1 << 0;
  QTest::newRow("above grid") << QPoint(5, -1) << 0 << -1;
}

void StringGridTest::mouseToCell() {
  QFETCH(QPoint, pos);
  QFETCH(int, col);
  QFETCH(int, row);
  auto grid = ShownGrid(6);
  // Starting at -2 tells a result of -1 that MouseToCell wrote from a variable it left untouched.
  int gotCol = -2;
  int gotRow = -2;
  grid->MouseToCell(pos.x(), pos.y(), gotCol, gotRow);
  QCOMPARE(gotCol, col);
  QCOMPARE(gotRow, row);
}

void StringGridTest::keyboard_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("expected");

  // 101 rows, six of them visible below the header.
  const int none = Qt::NoModifier;
  const int ctrl = Qt::ControlModifier;
  // Up from row 1 aims at the fixed row 0 and Down from row 100 at row 101; SetRow ignores both,
  // so these cases expect the start row again.
  QTest::newRow("up at first row") << 1 << int(Qt::Key_Up) << none << 1;
  QTest::newRow("up") << 5 << int(Qt::Key_Up) << none << 4;
  QTest::newRow("down") << 1 << int(Qt::Key_Down) << none << 2;
  QTest::newRow("down at last row") << 100 << int(Qt::Key_Down) << none << 100;
  // A page is the six visible rows: 1 + 6 = 7. Near the ends the target is clamped instead, so 98
  // + 6 stops at 100 and 3 - 6 at 1.
  QTest::newRow("page down") << 1 << int(Qt::Key_PageDown) << none << 7;
  QTest::newRow("page down near end") << 98 << int(Qt::Key_PageDown) << none << 100;
  QTest::newRow("page up") << 50 << int(Qt::Key_PageUp) << none << 44;
  QTest::newRow("page up near start") << 3 << int(Qt::Key_PageUp) << none << 1;
  QTest::newRow("home") << 50 << int(Qt::Key_Home) << none << 1;
  QTest::newRow("ctrl home") << 50 << int(Qt::Key_Home) << ctrl << 1;
  QTest::newRow("end") << 50 << int(Qt::Key_End) << none << 100;
  QTest::newRow("ctrl end") << 50 << int(Qt::Key_End) << ctrl << 100;
}

void StringGridTest::keyboard() {
  QFETCH(int, start);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, expected);
  auto grid = ShownGrid(101);
  // The start row is set before the callback is installed, so asked holds only what the key press
  // caused.
  grid->SetRow(start);
  std::vector<int> asked;
  grid->OnSelectCell = [&](int, int aRow, bool&) { asked.push_back(aRow); };

  QTest::keyClick(grid.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

  QCOMPARE(grid->Row(), expected);
  // A move asks exactly once, with the final row; a key that leads nowhere must not ask at all.
  QCOMPARE(asked, expected == start ? std::vector<int>{} : std::vector<int>{expected});
  QVERIFY(grid->TopRow() <= expected && expected < grid->TopRow() + grid->VisibleRowCount());
}

void StringGridTest::tabSkipsGrid() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* before = new QLineEdit;
  auto* grid = new TStringGrid;
  auto* after = new QLineEdit;
  layout->addWidget(before);
  layout->addWidget(grid);
  layout->addWidget(after);
  window.show();
  // Keyboard focus is given only within an active window, so without this wait focusWidget() could
  // not be relied on.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), after);
}

void StringGridTest::wheelIsLeftToParent() {
  auto grid = ShownGrid(101);
  // Row 50 puts the bar at 44 of 94, away from both ends, so a wheel step that did scroll would
  // change the value.
  grid->SetRow(50);
  const int top = grid->TopRow();
  const int value = grid->verticalScrollBar()->value();
  // The two targets take different paths: the viewport's event reaches wheelEvent, while the bar's
  // is caught by the event filter the grid installed on it.
  for (QWidget* target : {static_cast<QWidget*>(grid->viewport()), static_cast<QWidget*>(grid->verticalScrollBar())}) {
    QWheelEvent wheel(QPointF(5, 5), QPointF(grid->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    // Left unaccepted, a real wheel event travels on to the window.
    QVERIFY(!wheel.isAccepted());
  }
  QCOMPARE(grid->TopRow(), top);
  QCOMPARE(grid->verticalScrollBar()->value(), value);
}

// Row 15 of 21 puts the top row at 10. Cutting to 10 rows lowers the bar's maximum from 14 to 3
// with its signals blocked, so UpdateScrollBar itself has to bring the top row back to 4, which
// shows rows 4 to 9.
void StringGridTest::setRowCountKeepsCurrentRowInRange() {
  auto grid = ShownGrid(21);
  grid->SetCell(2, 5, QStringLiteral("kept"));
  grid->SetRow(15);
  grid->SetRowCount(10);
  QCOMPARE(grid->Row(), 9);
  QVERIFY(grid->TopRow() <= 9 && 9 < grid->TopRow() + grid->VisibleRowCount());
  QCOMPARE(grid->verticalScrollBar()->maximum(), 10 - 1 - 6);

  grid->SetRowCount(12);
  QCOMPARE(grid->Row(), 9);
  QCOMPARE(grid->Cell(2, 5), QStringLiteral("kept"));
  QCOMPARE(grid->RowTexts(11), QStringList({QString(), QString(), QString(), QString()}));

  // A grid keeps one row below its fixed rows.
  grid->SetRowCount(0);
  QCOMPARE(grid->RowCount(), 2);
  QCOMPARE(grid->Row(), 1);
}

void StringGridTest::rowTexts() {
  TStringGrid grid;
  grid.SetColCount(4);
  grid.SetRowFromCommaText(0, QStringLiteral("Pkt.#,Hor.(°),Vert.(°),Entf.(m)"));
  QCOMPARE(grid.RowTexts(0),
           QStringList({QStringLiteral("Pkt.#"), QStringLiteral("Hor.(°)"), QStringLiteral("Vert.(°)"),
                        QStringLiteral("Entf.(m)")}));
  QCOMPARE(grid.Cell(2, 0), QStringLiteral("Vert.(°)"));

  // Texts missing from a shorter list empty their cells; extra texts are dropped.
  grid.SetRowTexts(0, {QStringLiteral("a")});
  QCOMPARE(grid.RowTexts(0), QStringList({QStringLiteral("a"), QString(), QString(), QString()}));
  grid.SetRowFromCommaText(1, QStringLiteral("1,2,3,4,5"));
  QCOMPARE(grid.Cell(3, 1), QStringLiteral("4"));

  // Positions outside the grid are ignored.
  grid.SetCell(4, 1, QStringLiteral("x"));
  grid.SetCell(0, grid.RowCount(), QStringLiteral("x"));
  QCOMPARE(grid.Cell(4, 1), QString());
  QCOMPARE(grid.Cell(-1, 0), QString());
  // A row outside the grid gives a list with no entries, unlike a blank row, which gives one empty
  // text per column.
  QCOMPARE(grid.RowTexts(grid.RowCount()), QStringList());
}

void StringGridTest::rendersHighlightAndGridLines() {
  auto grid = ShownGrid(6);
  grid->SetRow(2);
  const QPalette& pal = grid->palette();
  // If these colours were equal, the pixel checks below could not tell a highlighted cell or a
  // grid line from plain background.
  QVERIFY(pal.color(QPalette::Highlight) != pal.color(QPalette::Base));
  QVERIFY(pal.color(QPalette::Mid) != pal.color(QPalette::Base));
  const QImage image = grid->viewport()->grab().toImage();

  for (int col = 1; col < 4; ++col) {
    const QRect current = grid->CellRect(col, 2);
    const QRect other = grid->CellRect(col, 3);
    // Right end of the cell, clear of its text.
    QCOMPARE(image.pixel(current.right() - 2, current.center().y()), pal.color(QPalette::Highlight).rgb());
    QCOMPARE(image.pixel(other.right() - 2, other.center().y()), pal.color(QPalette::Base).rgb());
    // The grid line is the first pixel past the cell's rectangle, since CellRect leaves the lines
    // out; the same holds below the cell.
    QCOMPARE(image.pixel(other.right() + 1, other.center().y()), pal.color(QPalette::Mid).rgb());
    QCOMPARE(image.pixel(other.center().x(), other.bottom() + 1), pal.color(QPalette::Mid).rgb());
  }
  // Lines around the fixed header and label cells.
  QCOMPARE(image.pixel(50, 3 * kRowStride + 8), pal.color(QPalette::Shadow).rgb());
  // Height 16 is the line under the header, whose cells fill 0 to 15.
  QCOMPARE(image.pixel(2 * kColStride + 25, 16), pal.color(QPalette::Shadow).rgb());
  // The label column is not highlighted with its row.
  QCOMPARE(image.pixel(46, 2 * kRowStride + 8), pal.color(QPalette::Button).rgb());
}

void StringGridTest::repaintsOnlyWhatChanged() {
  RecordingGrid grid;
  SetUpPointTable(grid, 101);
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  QTRY_VERIFY(!grid.Painted.isEmpty());
  // Lets paints still pending from showing the grid finish, so that they do not count toward the
  // first measured change.
  QCoreApplication::processEvents();

  auto rowRect = [&](int row) { return QRect(0, grid.CellRect(0, row).top(), 4 * kColStride, kRowStride); };

  grid.Painted = QRegion();
  grid.SetCell(2, 3, QStringLiteral("7,25"));
  QTRY_VERIFY(!grid.Painted.isEmpty());
  // The cell's rectangle grows by one pixel to the right and below, as the repaint includes the
  // cell's own grid lines.
  QCOMPARE(grid.Painted, QRegion(grid.CellRect(2, 3).adjusted(0, 0, 1, 1)));

  grid.Painted = QRegion();
  grid.SetRow(4);
  QTRY_VERIFY(!grid.Painted.isEmpty());
  // Row 4 is already visible, so nothing scrolls and just the old and the new current row are
  // repainted. A scroll would repaint the whole viewport.
  QCOMPARE(grid.Painted, QRegion(rowRect(1)) + rowRect(4));

  // A cell scrolled out of view costs no paint.
  grid.Painted = QRegion();
  grid.SetCell(1, 90, QStringLiteral("x"));
  // This change causes a paint to wait for; had the cell in row 90 asked for one too, its area
  // would appear in the same region and fail the comparison.
  grid.SetRow(5);
  QTRY_VERIFY(!grid.Painted.isEmpty());
  QCOMPARE(grid.Painted, QRegion(rowRect(4)) + rowRect(5));
}

// Creates the QApplication that widgets need and runs the slots. The include after it brings in
// the meta-object code, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_MAIN(StringGridTest)
#include "StringGrid_qtest.moc"
