/*
 * Turns one distance proposal into a score plot, a German explanation and a row of detail texts.
 * ShowProposal copies the proposal into the window, hands the plot a pointer to that copy and
 * builds the labels from the same copy, so the plot and the texts describe the same result. In the
 * plot, the legend's wrapping fixes the top of the plot area, and the two coordinate methods map
 * distances and scores into that area. Before the first proposal, axes, thresholds and legend are
 * drawn without curves. ShowBeside picks a free place on its first call and leaves the position
 * alone afterwards.
 */
#include "mainwindow/Messhilfe.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/InputCommands.h"
#include "core/NumberText.h"

namespace {

constexpr int kPlotLeft = 50;  // room for the scores and the title of their axis
constexpr int kPlotRight = 12;
constexpr int kPlotBottom = 34;
constexpr int kLegendLine = 16;  // height of a legend row; the plot starts below the rows
// Length of a sample line. LegendPlaces reserves it and paintEvent draws it, so both must use the
// same value.
constexpr int kLegendSample = 16;
// Pixels a window manager's frame may add around the assistant, and on top for its title, before the assistant
// has been shown and its frame is known.
constexpr int kFrameAllowance = 12;
constexpr int kTitleAllowance = 32;
// Pixels between the assistant and what it keeps clear of.
constexpr int kGap = 8;

const QColor kSurvey1Colour(0, 90, 200);
const QColor kSurvey2Colour(0, 150, 60);
const QColor kCombinedColour(0, 0, 0);
const QColor kPreviousColour(128, 128, 128);
const QColor kProposalColour(220, 0, 0);
// The rival marker has no legend entry; it is drawn only for an ambiguous verdict.
const QColor kRivalColour(230, 130, 0);
const QColor kGridColour(225, 225, 225);
const QColor kNeededColour(120, 120, 120);
const QColor kLoneColour(150, 60, 160);
const QColor kOtherSideColour(200, 110, 40);
const QColor kUnjudgedColour(236, 236, 236);

// The entries of the legend, in this order.
enum TLegend { lgSurvey1, lgSurvey2, lgCombined, lgPrevious, lgProposal, lgNeeded, lgLone, lgOtherSide, lgUnjudged,
               // Must stay last, because it sizes the texts and the pens. A new entry needs a text
               // in LegendTexts and, at the same position, a pen in paintEvent.
               lgCount };

// DistanceX divides by the difference of these two logarithms, so both distances must be above
// zero and must differ.
const double kLowestLog = std::log10(static_cast<double>(kNearestDistance));
const double kHighestLog = std::log10(static_cast<double>(kFarthestDistance));

// Numbers come out with two decimals and the given separator: 5 becomes 5,00 with a comma.
QString Number(Extended x, char separator) {
  return QString::fromStdString(FormatValue(x, separator));
}

QString Metres(Extended x, char separator) {
  return Number(x, separator) + QStringLiteral(" m");
}

// One curve (0 and 1 for the survey panoramas, 2 for combined) through the best score of each pixel column:
// thousands of candidates share a few hundred columns near the survey positions and the peaks must not get lost
// between them, while far away one candidate may stand for many columns. Invalid candidates break the curve.
void DrawCurve(QPainter& painter, const TScorePlot& plot, const TDistanceProposal& proposal, int curve,
               const QPen& pen) {
  QPainterPath path;
  bool open = false;
  int column = 0;
  double best = std::nan("");
  // Ends a pixel column by adding its best score to the path at the middle of the column, then
  // forgets that score. With no score collected it does nothing, so it can be called at each
  // change of column, at each gap and at the end.
  auto flush = [&] {
    if (std::isnan(best)) return;
    const QPointF point(column + 0.5, plot.ScoreY(best));
    if (open) {
      path.lineTo(point);
    } else {
      path.moveTo(point);
      open = true;
    }
    best = std::nan("");
  };
  // The candidates have to come in order of distance: only neighbours falling into the same column
  // are merged, and a column met again later would get a second point.
  for (const TScorePoint& point : proposal.Curve) {
    double score = 0;
    // CombinedScore fills score as well as telling whether it is valid; for the single panoramas
    // the score is fetched further down, once the point is known to be valid.
    const bool valid = curve == 2 ? CombinedScore(point, score) : point.Valid[curve];
    if (!valid) {
      // The column collected so far must be added before the curve is broken, otherwise the last
      // point before each gap would be missing. With open false, the next valid column starts with
      // moveTo and no line crosses the gap.
      flush();
      open = false;
      continue;
    }
    if (curve != 2) score = point.Score[curve];
    const int c = static_cast<int>(std::floor(plot.DistanceX(point.Distance)));
    if (c != column) flush();
    column = c;
    if (std::isnan(best) || score > best) best = score;
  }
  // The last column has no successor that would add it.
  flush();
  painter.setPen(pen);
  painter.drawPath(path);
}

void DrawMarker(QPainter& painter, const TScorePlot& plot, double distance, const QPen& pen) {
  const QRect area = plot.PlotArea();
  const double x = plot.DistanceX(distance);
  painter.setPen(pen);
  painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
}

}  // namespace

TScorePlot::TScorePlot(QWidget* parent) : QWidget(parent) {
  setMinimumSize(460, 220);
  // Qt no longer clears the background before painting, so paintEvent has to fill the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps the pointer and not a copy: the proposal must live until another one is set or the plot is
// gone. Null leaves only axes, thresholds and legend. The separator also enters the legend texts,
// so changing it can shift the wrapping and with it the plot area.
void TScorePlot::SetProposal(const TDistanceProposal* proposal, Extended previousDistance, char decimalSeparator) {
  Proposal_ = proposal;
  Previous_ = previousDistance;
  Separator_ = decimalSeparator;
  update();
}

std::vector<QString> TScorePlot::LegendTexts() const {
  std::vector<QString> texts(lgCount);
  texts[lgSurvey1] = QStringLiteral("Vermessungspano 1");
  texts[lgSurvey2] = QStringLiteral("Vermessungspano 2");
  texts[lgCombined] = QStringLiteral("gemeinsam");
  texts[lgPrevious] = QStringLiteral("bisher");
  texts[lgProposal] = QStringLiteral("Vorschlag");
  texts[lgNeeded] = QString::fromUtf8("nötig: ") + Number(kMinMatchScore, Separator_);
  texts[lgLone] = QString::fromUtf8("nötig bei Schnittwinkel unter ") + QString::number(kMinIntersectionAngle) +
                  QStringLiteral("°: ") + Number(kMinLoneScore, Separator_) + QStringLiteral(" (bis ") +
                  QString::number(kFullIntersectionAngle) + QString::fromUtf8("° abnehmend)");
  texts[lgOtherSide] = QString::fromUtf8("nötig bei Blick von der anderen Seite: ") +
                       Number(kMinOtherSideScore, Separator_);
  texts[lgUnjudged] = QString::fromUtf8("nicht prüfbar");
  return texts;
}

// Computed anew on each call from the current width, font and legend. The last legend entry lies
// on the lowest row: at y = 32 it is on the third row, so the plot starts at 16 * (32 / 16 + 1) +
// 6 = 54. At the minimum height of 220 that leaves 220 - 54 - 34 = 132 pixels. The legend is never
// empty, which back() relies on.
QRect TScorePlot::PlotArea() const {
  const int top = kLegendLine * static_cast<int>(LegendPlaces().back().y() / kLegendLine + 1) + 6;
  return QRect(kPlotLeft, top, width() - kPlotLeft - kPlotRight, height() - top - kPlotBottom);
}

std::vector<QPoint> TScorePlot::LegendPlaces() const {
  // Entries left to right, on as many rows as the width needs.
  std::vector<QPoint> places;
  const QFontMetrics metrics(font());
  int x = kPlotLeft;
  int y = 0;
  for (const QString& text : LegendTexts()) {
    const int entry = kLegendSample + 4 + metrics.horizontalAdvance(text);
    // An entry at the start of a row stays there even if it is too wide, since a further row would
    // give it no more room. At width 460 the limit is 448: entries of 120 pixels start at 50, 182
    // and 314, and the fourth, which would end at 446 + 120 = 566, moves to the next row.
    if (x > kPlotLeft && x + entry > width() - kPlotRight) {
      x = kPlotLeft;
      y += kLegendLine;
    }
    places.emplace_back(x, y);
    x += entry + 12;
  }
  return places;
}

double TScorePlot::DistanceX(double distance) const {
  const QRect area = PlotArea();
  // The lower bound of 1e-3 keeps the logarithm defined for zero, which is the previous distance
  // until one is set, and for negative values. The clamp then puts distances beyond the axis at
  // its nearer end.
  const double log = std::clamp(std::log10(std::max(distance, 1e-3)), kLowestLog, kHighestLog);
  return area.left() + (log - kLowestLog) / (kHighestLog - kLowestLog) * area.width();
}

double TScorePlot::ScoreY(double score) const {
  const QRect area = PlotArea();
  // Scores grow upwards while pixel rows grow downwards. In an area 200 high with its bottom row
  // at 253, a score of 0.6 lies at 253 - 0.6 * 200 = 133. Scores outside 0 to 1 are drawn at the
  // limits.
  return area.bottom() - std::clamp(score, 0.0, 1.0) * area.height();
}

void TScorePlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  // Thin lines keep their exact pen colour this way, so a threshold line and its sample in the
  // legend have equal pixels.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRect area = PlotArea();
  const QFontMetrics metrics = painter.fontMetrics();

  // Stretches that one of the survey panoramas could not judge, under everything else.
  if (Proposal_ != nullptr) {
    for (const TUnjudged& stretch : Proposal_->Unjudged) {
      const double left = DistanceX(stretch.From);
      // At least one pixel wide, so that a very short stretch still shows.
      const double right = std::max(DistanceX(stretch.To), left + 1);
      painter.fillRect(QRectF(left, area.top(), right - left, area.height()), kUnjudgedColour);
    }
  }

  // Grid: decades and their steps across, scores of a tenth up.
  for (int decade = -1; decade <= 4; ++decade) {
    for (int step = 1; step <= 9; ++step) {
      const double distance = step * std::pow(10.0, decade);
      // A step times a power of ten can come out a rounding error below the nearest distance; the
      // factor keeps the grid line that belongs there. The break below leaves only the steps of
      // this decade, and a later decade ends at its first step.
      if (distance < static_cast<double>(kNearestDistance) * 0.999) continue;
      if (distance > static_cast<double>(kFarthestDistance)) break;
      const double x = DistanceX(distance);
      painter.setPen(step == 1 ? QColor(190, 190, 190) : kGridColour);
      painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
      if (step == 1 || distance == static_cast<double>(kNearestDistance)) {
        // Below one metre the two decimals are cut to one by keeping three characters: 0,50
        // becomes 0,5. From one metre on, the numbers are whole.
        const QString label = distance < 1 ? Number(distance, Separator_).left(3) : QString::number(static_cast<int>(distance));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, area.bottom() + metrics.ascent() + 3),
                         label);
      }
    }
  }
  for (int tenth = 0; tenth <= 10; ++tenth) {
    const double y = ScoreY(tenth / 10.0);
    painter.setPen(tenth % 5 == 0 ? QColor(190, 190, 190) : kGridColour);
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  painter.setPen(Qt::black);
  const QString half = QStringLiteral("0") + QLatin1Char(Separator_) + QStringLiteral("5");
  for (const auto& [score, text] : {std::pair{0.0, QStringLiteral("0")}, std::pair{0.5, half}, std::pair{1.0, QStringLiteral("1")}}) {
    // Right-aligned, ending 4 pixels left of the area. The baseline lies half the ascent below the
    // grid line, which centres the digits on it.
    painter.drawText(QPointF(area.left() - 4 - metrics.horizontalAdvance(text), ScoreY(score) + metrics.ascent() / 2.0),
                     text);
  }
  // Axis titles: the distance below its numbers, the score upright along its axis.
  const QString across = QStringLiteral("Entfernung (m)");
  painter.drawText(QPointF(area.right() - metrics.horizontalAdvance(across), height() - 3), across);
  const QString up = QString::fromUtf8("Übereinstimmung");
  painter.save();
  // Turned by -90 degrees the text runs upwards from its starting point, so it starts half its
  // length below the middle: 100 pixels long around row 150, it runs from 200 up to 100. Saving
  // and restoring the painter keeps the turn away from what follows.
  painter.translate(metrics.ascent() + 1, area.center().y() + metrics.horizontalAdvance(up) / 2.0);
  painter.rotate(-90);
  painter.drawText(QPointF(0, 0), up);
  painter.restore();
  // The scores a proposal needs: in general, where the survey positions see the point from nearly the same
  // direction, and where one of them sees it from its other side.
  const QPen neededPen(kNeededColour, 1, Qt::DotLine);
  const QPen lonePen(kLoneColour, 1, Qt::DashDotLine);
  const QPen otherSidePen(kOtherSideColour, 1, Qt::DashLine);
  painter.setPen(neededPen);
  painter.drawLine(QPointF(area.left(), ScoreY(kMinMatchScore)), QPointF(area.right(), ScoreY(kMinMatchScore)));
  painter.setPen(lonePen);
  painter.drawLine(QPointF(area.left(), ScoreY(kMinLoneScore)), QPointF(area.right(), ScoreY(kMinLoneScore)));
  painter.setPen(otherSidePen);
  painter.drawLine(QPointF(area.left(), ScoreY(kMinOtherSideScore)),
                   QPointF(area.right(), ScoreY(kMinOtherSideScore)));
  painter.setPen(QColor(160, 160, 160));
  // An outline one pixel wide reaches one pixel beyond the rectangle's size, so the rectangle is
  // made smaller to keep the frame inside the area.
  painter.drawRect(area.adjusted(0, 0, -1, -1));

  // Legend above the plot.
  const QPen legendPens[lgCount] = {QPen(kSurvey1Colour, 1), QPen(kSurvey2Colour, 1), QPen(kCombinedColour, 2),
                                    QPen(kPreviousColour, 1, Qt::DashLine), QPen(kProposalColour, 2), neededPen,
                                    lonePen, otherSidePen, QPen(kUnjudgedColour, 8)};
  // Places, texts and pens share one index, the order of TLegend. The threshold entries use the
  // very pens that drew the lines across the plot.
  const std::vector<QPoint> places = LegendPlaces();
  const std::vector<QString> texts = LegendTexts();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const double y = places[i].y() + kLegendLine / 2.0 + 2;
    painter.setPen(legendPens[i]);
    painter.drawLine(QPointF(places[i].x(), y), QPointF(places[i].x() + kLegendSample, y));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(places[i].x() + kLegendSample + 4, y + metrics.ascent() / 2.0 - 1), texts[i]);
  }

  if (Proposal_ == nullptr) return;
  // From here on nothing may reach the axis numbers or the legend. The combined curve comes after
  // the single ones and the markers after all curves, so the later ones stay visible where they
  // cross.
  painter.setClipRect(area);
  DrawCurve(painter, *this, *Proposal_, 0, QPen(kSurvey1Colour, 1));
  DrawCurve(painter, *this, *Proposal_, 1, QPen(kSurvey2Colour, 1));
  DrawCurve(painter, *this, *Proposal_, 2, QPen(kCombinedColour, 2));
  DrawMarker(painter, *this, static_cast<double>(Previous_), QPen(kPreviousColour, 1, Qt::DashLine));
  if (Proposal_->Verdict == TProposalVerdict::Ambiguous)
    DrawMarker(painter, *this, static_cast<double>(Proposal_->RivalDistance), QPen(kRivalColour, 2, Qt::DashLine));
  if (Proposal_->HasBest) {
    // A best distance that was not proposed is dashed, so it cannot be taken for a proposal.
    const bool proposed = Proposal_->Verdict == TProposalVerdict::Proposed;
    DrawMarker(painter, *this, static_cast<double>(Proposal_->Distance),
               QPen(kProposalColour, 2, proposed ? Qt::SolidLine : Qt::DashLine));
  }
}

namespace {

// Clauses for the brackets in UnjudgedText. Their "es" and "sein" refer to the survey panorama
// named just before, so a new text has to fit that sentence.
QString NoScoreText(TNoScore why) {
  switch (why) {
    case TNoScore::None: break;
    case TNoScore::NearSurvey: return QStringLiteral("der Strahl geht zu nah an seinem Standort vorbei");
    case TNoScore::TooSmall: return QStringLiteral("es sieht die Stelle zu klein");
    case TNoScore::StationEdge: return QString::fromUtf8("die Umgebung reicht über den Rand des Standortpanos");
    case TNoScore::NoTexture: return QString::fromUtf8("keine Struktur in der nötigen Auflösung");
    case TNoScore::OutsidePicture: return QString::fromUtf8("außerhalb seines Bildes");
    case TNoScore::EdgeOn: return QStringLiteral("es sieht die Umgebung fast von der Seite");
  }
  return {};
}

// The stretches of distance that could not be judged, as a sentence: the longest kShownStretches of those longer
// than kShownStretchRatio (end over start), nearest first; empty where there are none.
constexpr std::size_t kShownStretches = 3;
constexpr double kShownStretchRatio = 1.02;

QString UnjudgedText(const TDistanceProposal& p, char sep) {
  std::vector<TUnjudged> shown;
  for (const TUnjudged& stretch : p.Unjudged) {
    // A stretch from 50 m has to reach 51 m to be listed; one ending at 50.9 m is left out.
    if (stretch.To >= stretch.From * kShownStretchRatio) shown.push_back(stretch);
  }
  // Length is measured as a ratio, as on the logarithmic axis: 1 to 2 m counts as longer than 100
  // to 150 m. The list has to be cut between the two sorts, the first choosing the longest
  // stretches and the second putting them in order of distance.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const TUnjudged& a, const TUnjudged& b) { return a.To / a.From > b.To / b.From; });
  if (shown.size() > kShownStretches) shown.resize(kShownStretches);
  std::stable_sort(shown.begin(), shown.end(), [](const TUnjudged& a, const TUnjudged& b) { return a.From < b.From; });
  QString text;
  for (const TUnjudged& stretch : shown) {
    // The leading space lets callers append the result directly to a finished sentence.
    text += text.isEmpty() ? QString::fromUtf8(" Nicht prüfbar: ") : QStringLiteral("; ");
    text += QStringLiteral("Vermessungspano ") + QString::number(stretch.View + 1) + QStringLiteral(" ");
    // The far end is tested first, so a stretch over the whole range reads as "ab" its start. The
    // factors here and below allow a deviation of a thousandth from the ends of the range.
    if (stretch.To >= static_cast<double>(kFarthestDistance) * 0.999)
      text += QStringLiteral("ab ") + Metres(stretch.From, sep);
    else if (stretch.From <= static_cast<double>(kNearestDistance) * 1.001)
      text += QStringLiteral("bis ") + Metres(stretch.To, sep);
    else
      text += QStringLiteral("von ") + Number(stretch.From, sep) + QStringLiteral(" bis ") + Metres(stretch.To, sep);
    text += QStringLiteral(" (") + NoScoreText(stretch.Why) + QStringLiteral(")");
  }
  return text.isEmpty() ? text : text + QStringLiteral(".");
}

}  // namespace

// Each case returns a whole text, and a verdict without a case would give only the bare lead-in.
// Failures where stretches of distance can explain the result (no texture, no overlap, weak match)
// also append UnjudgedText, which is empty if there is nothing to tell.
QString ProposalText(const TDistanceProposal& p, Extended previousDistance, char sep) {
  using enum TProposalVerdict;
  const QString none = QStringLiteral("Kein Vorschlag: ");
  switch (p.Verdict) {
    case Proposed:
      return QStringLiteral("Vorschlag: ") + Metres(p.Distance, sep) + QStringLiteral(" (bisher ") +
             Metres(previousDistance, sep) + QStringLiteral(")");
    case NoStationPicture: return none + QStringLiteral("Das Standortpano ist nicht geladen.");
    case NoSurveyPicture1: return none + QStringLiteral("Vermessungspano 1 ist nicht geladen.");
    case NoSurveyPicture2: return none + QStringLiteral("Vermessungspano 2 ist nicht geladen.");
    case ProjectionFailed:
      return none + QString::fromUtf8("Die Ausrichtung lässt sich nicht rechnen (") +
             QString::fromStdString(p.FailureText) + QStringLiteral(").");
    case TemplateOutside: return none + QString::fromUtf8("Der Cursor liegt zu nah am Rand des Standortpanos.");
    case NoTexture:
      return none + QStringLiteral("Die Umgebung des Cursors im Standortpano hat keine Struktur (Kontrast ") +
             Number(p.TemplateContrast, sep) + QString::fromUtf8(", nötig ") + Number(kMinTemplateContrast, sep) +
             QStringLiteral(").") + UnjudgedText(p, sep);
    case NoOverlap:
      return none + QString::fromUtf8("In keiner Entfernung lassen sich beide Vermessungspanos prüfen.") +
             UnjudgedText(p, sep);
    case WeakMatch: {
      QString text = none + QString::fromUtf8("Die beste Übereinstimmung ") + Number(p.Score, sep) +
                     QStringLiteral(" (bei ") + Metres(p.Distance, sep) + QString::fromUtf8(") liegt unter ") +
                     Number(p.NeededScore, sep);
      // A needed score above the general minimum calls for a reason, and a small intersection
      // angle is named before a view from the other side. With a minimum of 0.60 and a full angle
      // of 20°, a needed 0.85 at 8° names the angle, a needed 0.80 at 45° names the panorama with
      // the larger side angle, and a needed 0.60 adds neither.
      if (p.NeededScore > kMinMatchScore && p.IntersectionAngle < kFullIntersectionAngle) {
        text += QString::fromUtf8(", nötig bei einem Schnittwinkel von nur ") + Number(p.IntersectionAngle, sep) +
                QStringLiteral("°");
      } else if (p.NeededScore > kMinMatchScore) {
        const int far = p.SideAngle[0] >= p.SideAngle[1] ? 0 : 1;
        text += QString::fromUtf8(", nötig, weil Vermessungspano ") + QString::number(far + 1) +
                QStringLiteral(" die Stelle von der anderen Seite sieht (") + Number(p.SideAngle[far], sep) +
                QString::fromUtf8("° neben dem Standortpano)");
      }
      text += QStringLiteral(".");
      // One survey panorama shows the point there, the other does not: something may hide it from that one.
      const int good = p.ViewScore[0] >= p.ViewScore[1] ? 0 : 1;
      if (p.ViewScore[good] >= p.NeededScore) {
        // The index counts from 0 and the names from 1: with good = 0 the other panorama is number
        // 2 - 0 = 2 at index 1, with good = 1 it is number 1 at index 0.
        text += QStringLiteral(" Dort passt nur Vermessungspano ") + QString::number(good + 1) + QStringLiteral(" (") +
                Number(p.ViewScore[good], sep) + QStringLiteral("), Vermessungspano ") + QString::number(2 - good) +
                QStringLiteral(" nicht (") + Number(p.ViewScore[1 - good], sep) +
                QStringLiteral("): ist die Stelle dort verdeckt?");
      }
      return text + UnjudgedText(p, sep);
    }
    case Ambiguous:
      return none + QStringLiteral("Neben ") + Metres(p.Distance, sep) + QStringLiteral(" (") + Number(p.Score, sep) +
             QStringLiteral(") passt auch ") + Metres(p.RivalDistance, sep) + QStringLiteral(" (") +
             Number(p.RivalScore, sep) + QStringLiteral(") zu gut.");
    case OtherSide:
      return none + QStringLiteral("Bei ") + Metres(p.Distance, sep) +
             QString::fromUtf8(" sähen beide Vermessungspanos die Stelle von der anderen Seite als das Standortpano (") +
             Number(p.SideAngle[0], sep) + QStringLiteral("° und ") + Number(p.SideAngle[1], sep) +
             QString::fromUtf8("° daneben): Schattierung und Rückseite machen den Vergleich unsicher.");
    case Opposite:
      return none + QStringLiteral("Bei ") + Metres(p.Distance, sep) +
             QString::fromUtf8(" läge die Stelle zwischen den beiden Vermessungsstandorten (Schnittwinkel ") +
             Number(p.IntersectionAngle, sep) +
             QString::fromUtf8("°): dort zeigt jedes Vermessungspano den Standort des anderen.");
    case ViewsDisagree:
      return none + QStringLiteral("Die Vermessungspanos passen nicht zusammen: allein stehen ihre Linien ") +
             Number(p.OwnShift[0], sep) + QStringLiteral(" und ") + Number(p.OwnShift[1], sep) +
             QString::fromUtf8(" Pixel neben denen bei ") + Metres(p.Distance, sep) + QStringLiteral(".");
  }
  // Reached only by a verdict that has no case above.
  return none;
}

TMesshilfe::TMesshilfe(QWidget* mainWindow) : QWidget(mainWindow, Qt::Tool) {
  setObjectName(QStringLiteral("Messhilfe"));
  setWindowTitle(QStringLiteral("Messhilfe"));
  // The keys stay with the main window: clicking the assistant does not take the keyboard from point entry.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The attribute above concerns only the moment of showing; this flag also refuses the focus when
  // the window is clicked.
  setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  setFocusPolicy(Qt::NoFocus);

  auto* layout = new QVBoxLayout(this);
  LblResult = new QLabel(this);
  QFont bold = LblResult->font();
  bold.setBold(true);
  LblResult->setFont(bold);
  PaintBoxScores = new TScorePlot(this);
  LblScores = new QLabel(this);
  LblAlone = new QLabel(this);
  LblDisagreement = new QLabel(this);
  LblVertical = new QLabel(this);
  layout->addWidget(LblResult);
  // The plot alone has a stretch factor, so it takes the extra height when the window grows.
  layout->addWidget(PaintBoxScores, 1);
  for (QLabel* label : {LblResult, LblScores, LblAlone, LblDisagreement, LblVertical}) {
    // Texts from the survey are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The result label already has its place above the plot and gets only its text settings here.
    if (label != LblResult) layout->addWidget(label);
  }
  LblResult->setText(QStringLiteral("Noch kein Vorschlag: im Punktmodus (F2) mit F3 die Entfernung vorschlagen lassen."));
  resize(560, 400);
}

// The copy has to be made first, because the plot keeps a pointer: it must point to the member,
// which lives as long as the window, and not to the caller's object. The next call overwrites the
// member in place and sets the plot again, which also triggers the repaint.
void TMesshilfe::ShowProposal(const TDistanceProposal& proposal, Extended previousDistance, char sep) {
  Proposal_ = proposal;
  Previous_ = previousDistance;
  const TDistanceProposal& p = *Proposal_;
  PaintBoxScores->SetProposal(&p, previousDistance, sep);
  LblResult->setText(ProposalText(p, previousDistance, sep));

  // Emptied before the early return, so that details of an earlier proposal never stand beneath a
  // new verdict without a best distance.
  LblScores->clear();
  LblAlone->clear();
  LblDisagreement->clear();
  LblVertical->clear();
  if (!p.HasBest) return;
  LblScores->setText(QString::fromUtf8("Übereinstimmung bei ") + Metres(p.Distance, sep) +
                     QStringLiteral(": Vermessungspano 1 ") + Number(p.ViewScore[0], sep) +
                     QStringLiteral(", Vermessungspano 2 ") + Number(p.ViewScore[1], sep) +
                     QStringLiteral(", gemeinsam ") + Number(p.Score, sep) + QStringLiteral("; Schnittwinkel ") +
                     Number(p.IntersectionAngle, sep) + QStringLiteral("°"));
  QString alone;
  for (int v = 0; v < 2; ++v) {
    // A panorama without a valid choice of its own is skipped; if neither has one, the label stays
    // empty.
    if (!p.Alone[v].Valid) continue;
    alone += (alone.isEmpty() ? QStringLiteral("Allein gewählt: ") : QStringLiteral(", ")) +
             QStringLiteral("Vermessungspano ") + QString::number(v + 1) + QStringLiteral(" ") +
             Metres(p.Alone[v].Distance, sep) + QStringLiteral(" (") + Number(p.Alone[v].Score, sep) +
             QStringLiteral(")");
  }
  LblAlone->setText(alone);
  if (p.HasDisagreement) {
    LblDisagreement->setText(QStringLiteral("Abweichung der Vermessungspanos: ") +
                             Metres(std::abs(p.Alone[0].Distance - p.Alone[1].Distance), sep) + QStringLiteral(" = ") +
                             Number(p.Disagreement[0], sep) + QStringLiteral(" Pixel in Vermessungspano 1, ") +
                             Number(p.Disagreement[1], sep) + QStringLiteral(" Pixel in Vermessungspano 2"));
  }
  LblVertical->setText(QStringLiteral("Senkrechter Versatz: Vermessungspano 1 ") + Number(p.VerticalOffset[0], sep) +
                       QStringLiteral(" Pixel, Vermessungspano 2 ") + Number(p.VerticalOffset[1], sep) +
                       QStringLiteral(" Pixel"));
}

QPoint TMesshilfe::FreePlace(const QRect& keepFree) const {
  const QWidget* main = parentWidget();
  const QRect frame = main->frameGeometry();
  // Only the screen that holds the main window is considered, less the space the desktop reserves
  // for itself.
  const QRect screen = main->screen()->availableGeometry();
  // The real frame is unknown before the first showing, so the allowances stand in for it: 560x400
  // becomes 584x444.
  const QSize outer = size() + QSize(2 * kFrameAllowance, kFrameAllowance + kTitleAllowance);
  const QPoint places[] = {
      QPoint(frame.right() + 1 + kGap, frame.top()),
      QPoint(frame.left() - kGap - outer.width(), frame.top()),
      QPoint(frame.left() + kGap, std::min(frame.bottom(), screen.bottom()) - kGap - outer.height()),
      QPoint(frame.left() + kGap, keepFree.top()),
  };
  // The first place that fits wins, so the order is the preference: right, left, lower left, upper
  // left. With the main window's right edge at 1279 the first place starts at 1288 and needs a
  // screen at least 1288 + 584 = 1872 wide. For the left place the main window must stand at least
  // 592 pixels from the screen's left edge.
  for (const QPoint& place : places) {
    const QRect room(place, outer);
    if (screen.contains(room) && !room.intersects(keepFree)) return place;
  }
  // Nowhere clear: as far left and down on the screen as the window goes.
  return QPoint(screen.left(), std::max(screen.top(), screen.bottom() - outer.height()));
}

void TMesshilfe::ShowBeside(const QRect& keepFree) {
  // Moved only once and before it is shown, so the window does not jump and a position the user
  // chose later is kept. Raising it brings it to the front without taking the keyboard.
  if (!Placed_) {
    move(FreePlace(keepFree));
    Placed_ = true;
  }
  show();
  raise();
}
