#pragma once

#include <QLabel>

namespace platform {

// A label of plain text that keeps its place and size: where its text is wider than the label, the
// label shows what fits and its tooltip shows the whole text; where the text fits, it has no tooltip.
class TLabel : public QLabel {
public:
  explicit TLabel(const QString& text, QWidget* parent = nullptr);

  // Sets the text and the tooltip as above. QLabel::setText, which this hides, leaves the tooltip
  // until the label is next painted.
  void setText(const QString& text);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  // Measures the text only when the text, the room or the font has changed since the last time: the cursor
  // labels change on every pointer move, and measuring a text means laying it out.
  void UpdateToolTip(bool fontChanged = false);

  QString MeasuredText_;
  int MeasuredRoom_ = -1;
  bool MeasuredFits_ = false;
};

}  // namespace platform
