#pragma once

#include <QLabel>

namespace platform {

// A label of plain text that keeps its place and size: where its text is wider than the label, the
// label shows what fits and its tooltip shows the whole text; where the text fits, it has no tooltip.
class TLabel : public QLabel {
public:
  explicit TLabel(const QString& text, QWidget* parent = nullptr);

protected:
  // The tooltip is worked out when it is asked for: the cursor labels change on every pointer move, and
  // measuring a text means laying it out.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // Whether the label is one line of printable text, left-aligned and centred vertically, in its bare contents
  // rectangle and drawn in its enabled colours: the label QLabel lays out line by line to draw it.
  bool IsPlainLine() const;

  // Measures the text only when the text, the room or the font has changed since the last time.
  void UpdateToolTip();

  QString MeasuredText_;
  int MeasuredRoom_ = -1;
  QFont MeasuredFont_;
  bool MeasuredFits_ = false;
};

}  // namespace platform
