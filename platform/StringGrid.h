#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QMenu;

// A grid of text cells with a fixed header row and a fixed label column, whole-row selection and a
// vertical scroll bar. It draws itself from its own row vectors, so only the visible rows cost time.
// Cells are never edited by the user; the program fills them through SetCell and friends.
class TStringGrid : public QAbstractScrollArea {
 public:
  explicit TStringGrid(QWidget* parent = nullptr);

  // Runs before a cell becomes current; leaving canSelect true lets it become current.
  std::function<void(int aCol, int aRow, bool& canSelect)> OnSelectCell;
  // Runs on every mouse press in the grid, with the pointer in viewport coordinates.
  std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
  // Opened at the pointer by a right click (after OnMouseDown) and by the context-menu key.
  QMenu* PopupMenu = nullptr;

  // Number of columns and rows, fixed ones included.
  int ColCount() const;
  // Sets the number of columns; at least one column more than the fixed ones is kept.
  void SetColCount(int count);
  int RowCount() const;
  // Adds blank rows at the end or drops the last rows; at least one row more than the fixed ones
  // is kept. A current row that falls off becomes the new last row without calling OnSelectCell.
  void SetRowCount(int count);

  // Header rows at the top and label columns at the left, which never scroll or become current;
  // at least one row and column more than these is kept.
  int FixedRows() const;
  void SetFixedRows(int count);
  int FixedCols() const;
  void SetFixedCols(int count);
  // Width of every column and height of every row in pixels, grid lines not included.
  int DefaultColWidth() const;
  void SetDefaultColWidth(int width);
  int DefaultRowHeight() const;
  void SetDefaultRowHeight(int height);

  // Returns the text of a cell, or an empty text for a position outside the grid.
  QString Cell(int col, int row) const;
  // Sets the text of a cell; a position outside the grid is ignored.
  void SetCell(int col, int row, const QString& text);
  // Returns the texts of a row, one per column (empty for a row outside the grid).
  QStringList RowTexts(int row) const;
  // Sets a row from the first texts of the list; columns beyond the list become empty.
  void SetRowTexts(int row, const QStringList& texts);
  // Sets a row from a text split at its commas, as SetRowTexts does.
  void SetRowFromCommaText(int row, const QString& text);

  // The current (highlighted) row and column.
  int Row() const;
  int Col() const;
  // Makes a non-fixed row current after OnSelectCell allowed it, and scrolls it into view.
  // Nothing happens for the current row, a fixed row or a row outside the grid.
  void SetRow(int row);
  // The first non-fixed row shown below the fixed rows.
  int TopRow() const;
  // Number of non-fixed rows that fit completely below the fixed rows (at least 1).
  int VisibleRowCount() const;

  // Gives the cell under a point in viewport coordinates; col or row is -1 where there is none.
  void MouseToCell(int x, int y, int& col, int& row) const;
  // Returns the rectangle of a cell in viewport coordinates (its grid lines excluded).
  QRect CellRect(int col, int row) const;

 protected:
  // Opens PopupMenu at a global position; a hook for tests and for subclasses.
  virtual void ShowPopup(const QPoint& globalPos);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int ColStride() const;
  int RowStride() const;
  int ColLeft(int col) const;
  int RowTop(int row) const;
  QRect RowRect(int row) const;
  void UpdateCell(int col, int row);
  void UpdateRow(int row);
  void UpdateScrollBar();
  void ScrollRowIntoView(int row);
  void ClampCurrent();
  void DrawCell(QPainter& painter, int col, int row, const QRect& rect) const;

  std::vector<std::vector<QString>> FRows;
  int FColCount = 0;
  int FFixedRows = 1;
  int FFixedCols = 1;
  int FDefaultColWidth = 50;
  int FDefaultRowHeight = 16;
  int FRow = 1;
  int FCol = 1;
  int FTopRow = 1;
};
