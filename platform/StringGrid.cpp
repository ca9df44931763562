#include "platform/StringGrid.h"

#include "platform/ErrorBoundary.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kGridLineWidth = 1;
// Room between a cell's left edge and its text.
constexpr int kTextIndent = 2;
// Columns and rows of a new grid, before the program sets its own.
constexpr int kInitialCount = 5;

}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  setFocusPolicy(Qt::ClickFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setTracking(true);
  verticalScrollBar()->setSingleStep(1);
  // The scroll bar would scroll on the wheel by itself; the grid leaves the wheel to its window.
  verticalScrollBar()->installEventFilter(this);
  viewport()->setBackgroundRole(QPalette::Base);
  FColCount = kInitialCount;
  FRows.assign(kInitialCount, std::vector<QString>(kInitialCount));
  UpdateScrollBar();
}

int TStringGrid::ColCount() const { return FColCount; }

void TStringGrid::SetColCount(int count) {
  count = std::max(count, FFixedCols + 1);
  if (count == FColCount) return;
  FColCount = count;
  for (auto& cells : FRows) cells.resize(static_cast<std::size_t>(count));
  ClampCurrent();
  viewport()->update();
}

int TStringGrid::RowCount() const { return static_cast<int>(FRows.size()); }

void TStringGrid::SetRowCount(int count) {
  count = std::max(count, FFixedRows + 1);
  const int oldCount = RowCount();
  if (count == oldCount) return;
  const int oldRow = FRow;
  FRows.resize(static_cast<std::size_t>(count), std::vector<QString>(static_cast<std::size_t>(FColCount)));
  ClampCurrent();
  UpdateScrollBar();
  // Only the rows from the first added or dropped one down change on screen.
  const int firstChanged = std::min(oldCount, count);
  const int top = firstChanged < FFixedRows ? RowTop(firstChanged)
                                            : RowTop(std::max(firstChanged, FTopRow));
  viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
  if (FRow != oldRow) UpdateRow(FRow);
}

int TStringGrid::FixedRows() const { return FFixedRows; }

void TStringGrid::SetFixedRows(int count) {
  FFixedRows = std::clamp(count, 0, RowCount() - 1);
  ClampCurrent();
  UpdateScrollBar();
  viewport()->update();
}

int TStringGrid::FixedCols() const { return FFixedCols; }

void TStringGrid::SetFixedCols(int count) {
  FFixedCols = std::clamp(count, 0, ColCount() - 1);
  ClampCurrent();
  viewport()->update();
}

int TStringGrid::DefaultColWidth() const { return FDefaultColWidth; }

void TStringGrid::SetDefaultColWidth(int width) {
  FDefaultColWidth = std::max(width, 0);
  viewport()->update();
}

int TStringGrid::DefaultRowHeight() const { return FDefaultRowHeight; }

void TStringGrid::SetDefaultRowHeight(int height) {
  FDefaultRowHeight = std::max(height, 0);
  UpdateScrollBar();
  viewport()->update();
}

QString TStringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= FColCount || row < 0 || row >= RowCount()) return {};
  return FRows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, const QString& text) {
  if (col < 0 || col >= FColCount || row < 0 || row >= RowCount()) return;
  QString& cell = FRows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  if (cell == text) return;
  cell = text;
  UpdateCell(col, row);
}

QStringList TStringGrid::RowTexts(int row) const {
  if (row < 0 || row >= RowCount()) return {};
  const auto& cells = FRows[static_cast<std::size_t>(row)];
  return QStringList(cells.begin(), cells.end());
}

void TStringGrid::SetRowTexts(int row, const QStringList& texts) {
  if (row < 0 || row >= RowCount()) return;
  auto& cells = FRows[static_cast<std::size_t>(row)];
  for (int col = 0; col < FColCount; ++col)
    cells[static_cast<std::size_t>(col)] = col < texts.size() ? texts[col] : QString();
  UpdateRow(row);
}

void TStringGrid::SetRowFromCommaText(int row, const QString& text) {
  SetRowTexts(row, text.split(QLatin1Char(',')));
}

int TStringGrid::Row() const { return FRow; }

int TStringGrid::Col() const { return FCol; }

void TStringGrid::SetRow(int row) {
  if (row < FFixedRows || row >= RowCount() || row == FRow) return;
  if (OnSelectCell) {
    bool canSelect = true;
    OnSelectCell(FCol, row, canSelect);
    // The handler may have changed the grid; only a row still inside it can become current.
    if (!canSelect || row < FFixedRows || row >= RowCount()) return;
  }
  const int oldRow = FRow;
  FRow = row;
  UpdateRow(oldRow);
  UpdateRow(FRow);
  ScrollRowIntoView(FRow);
}

int TStringGrid::TopRow() const { return FTopRow; }

int TStringGrid::VisibleRowCount() const {
  // The viewport fills the frame's inside (there is no horizontal bar); its own geometry is only laid out once
  // the grid is shown, while the window may fill and scroll the grid before that.
  // A row counts as visible when its cell is; the grid line below it may be cut off.
  const int room = contentsRect().height() - FFixedRows * RowStride() + kGridLineWidth;
  return std::max(1, room / RowStride());
}

void TStringGrid::MouseToCell(int x, int y, int& col, int& row) const {
  col = -1;
  row = -1;
  // Each cell owns the grid lines to its right and below it.
  if (x >= 0) {
    const int c = x / ColStride();
    if (c < FColCount) col = c;
  }
  if (y >= 0) {
    const int fixedHeight = FFixedRows * RowStride();
    const int r = y < fixedHeight ? y / RowStride() : FTopRow + (y - fixedHeight) / RowStride();
    if (r < RowCount()) row = r;
  }
}

QRect TStringGrid::CellRect(int col, int row) const {
  return QRect(ColLeft(col), RowTop(row), FDefaultColWidth, FDefaultRowHeight);
}

void TStringGrid::ShowPopup(const QPoint& globalPos) {
  if (PopupMenu) PopupMenu->popup(globalPos);
}

void TStringGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRegion dirty = event->region();
  const int fixedHeight = FFixedRows * RowStride();
  const int lastVisible =
      std::min(RowCount() - 1, FTopRow + std::max(0, viewport()->height() - fixedHeight) / RowStride());

  auto paintRow = [&](int row) {
    if (!dirty.intersects(RowRect(row))) return;
    for (int col = 0; col < FColCount; ++col) {
      const QRect cell = CellRect(col, row);
      if (dirty.intersects(cell.adjusted(0, 0, kGridLineWidth, kGridLineWidth))) DrawCell(painter, col, row, cell);
    }
  };
  for (int row = 0; row < FFixedRows; ++row) paintRow(row);
  for (int row = FTopRow; row <= lastVisible; ++row) paintRow(row);
}

void TStringGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect) const {
  const QPalette& pal = palette();
  const bool fixed = col < FFixedCols || row < FFixedRows;
  const bool selected = !fixed && row == FRow;

  if (fixed) {
    painter.fillRect(rect, pal.color(QPalette::Button));
    // Raised look: light edge top and left, shadow edge bottom and right.
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
  } else {
    painter.fillRect(rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
  }

  const QString& text = FRows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  if (!text.isEmpty()) {
    painter.setPen(pal.color(fixed ? QPalette::ButtonText : selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(rect.adjusted(kTextIndent, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text);
  }

  // The lines right of and below the cell, drawn darker around fixed cells.
  const QColor lineColor = pal.color(fixed ? QPalette::Shadow : QPalette::Mid);
  painter.fillRect(QRect(rect.right() + 1, rect.top(), kGridLineWidth, rect.height() + kGridLineWidth), lineColor);
  painter.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width(), kGridLineWidth), lineColor);
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!isEnabled()) return;
  const QPoint pos = event->position().toPoint();
  // The selection callback may fail; the error is shown and the row stays.
  platform::Guarded([&] {
    if (event->button() == Qt::LeftButton) {
      int col = -1;
      int row = -1;
      MouseToCell(pos.x(), pos.y(), col, row);
      if (col >= FFixedCols && row >= FFixedRows) SetRow(row);
    }
    if (OnMouseDown) OnMouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
  });
  // The menu opens as for any right click, also after a failed selection; a grid that OnMouseDown
  // disabled opens none.
  if (event->button() == Qt::RightButton && isEnabled()) ShowPopup(event->globalPosition().toPoint());
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  // The press was the grid's, so is the release.
  event->accept();
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
  // A right click already opened the menu on the press; accepting keeps the parent from opening one too.
  event->accept();
  if (event->reason() != QContextMenuEvent::Mouse && isEnabled()) ShowPopup(event->globalPos());
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  // With whole-row selection Home and End go to the first and last row, with or without Ctrl.
  int target = -1;
  switch (event->key()) {
    case Qt::Key_Up:
      target = FRow - 1;
      break;
    case Qt::Key_Down:
      target = FRow + 1;
      break;
    case Qt::Key_PageUp:
      target = std::max(FFixedRows, FRow - VisibleRowCount());
      break;
    case Qt::Key_PageDown:
      target = std::min(RowCount() - 1, FRow + VisibleRowCount());
      break;
    case Qt::Key_Home:
      target = FFixedRows;
      break;
    case Qt::Key_End:
      target = RowCount() - 1;
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
  platform::Guarded([&] { SetRow(target); });
}

void TStringGrid::wheelEvent(QWheelEvent* event) {
  // The grid never scrolls on the wheel: the main window takes every wheel event for itself,
  // so the event is left unaccepted and travels on to the parent widgets.
  event->ignore();
}

void TStringGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
}

void TStringGrid::scrollContentsBy(int /*dx*/, int /*dy*/) {
  FTopRow = FFixedRows + verticalScrollBar()->value();
  viewport()->update();
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
    // Consumed here but left unaccepted, so that it still reaches the grid's parents.
    event->ignore();
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

int TStringGrid::ColStride() const { return FDefaultColWidth + kGridLineWidth; }

int TStringGrid::RowStride() const { return FDefaultRowHeight + kGridLineWidth; }

int TStringGrid::ColLeft(int col) const { return col * ColStride(); }

int TStringGrid::RowTop(int row) const {
  if (row < FFixedRows) return row * RowStride();
  return (FFixedRows + row - FTopRow) * RowStride();
}

QRect TStringGrid::RowRect(int row) const {
  return QRect(0, RowTop(row), FColCount * ColStride(), RowStride());
}

void TStringGrid::UpdateCell(int col, int row) {
  // Rows scrolled off above the top would land under the fixed rows.
  if (row >= FFixedRows && row < FTopRow) return;
  viewport()->update(CellRect(col, row).adjusted(0, 0, kGridLineWidth, kGridLineWidth) &
                     viewport()->rect());
}

void TStringGrid::UpdateRow(int row) {
  if (row >= FFixedRows && row < FTopRow) return;
  viewport()->update(RowRect(row) & viewport()->rect());
}

void TStringGrid::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const int visible = VisibleRowCount();
  bar->setPageStep(visible);
  const int maximum = std::max(0, RowCount() - FFixedRows - visible);
  {
    // The scroll area answers every range change with a queued call that shows or hides the bar. Only a
    // change between nothing and something to scroll needs it; appending row after row would queue thousands.
    const QSignalBlocker blocker((maximum > 0) == (bar->maximum() > 0) ? bar : nullptr);
    bar->setRange(0, maximum);
  }
  // A range change that clamps the value scrolls by itself; the fixed rows may have changed too.
  const int top = FFixedRows + bar->value();
  if (top != FTopRow) {
    FTopRow = top;
    viewport()->update();
  }
}

void TStringGrid::ScrollRowIntoView(int row) {
  const int visible = VisibleRowCount();
  if (row < FTopRow)
    verticalScrollBar()->setValue(row - FFixedRows);
  else if (row >= FTopRow + visible)
    verticalScrollBar()->setValue(row - visible + 1 - FFixedRows);
}

void TStringGrid::ClampCurrent() {
  FRow = std::clamp(FRow, FFixedRows, RowCount() - 1);
  FCol = std::clamp(FCol, FFixedCols, FColCount - 1);
}
