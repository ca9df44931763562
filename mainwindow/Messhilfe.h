#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "matching/DistanceProposal.h"

class QLabel;

// The plot of the measuring assistant: the scores of survey panoramas 1 and 2 and their combined score over the
// distance on a logarithmic axis, with the distance before the proposal and the proposed (or best) distance
// marked, the rival distance where another one scored alike, the scores a proposal needs, and the stretches of
// distance that could not be judged shaded.
class TScorePlot : public QWidget {
public:
  explicit TScorePlot(QWidget* parent = nullptr);

  void SetProposal(const TDistanceProposal* proposal, Extended previousDistance, char decimalSeparator);

  // The plot's horizontal position of a distance, and its vertical position of a score.
  double DistanceX(double distance) const;
  double ScoreY(double score) const;
  QRect PlotArea() const;
  // The legend's texts, and the top left corners of its entries.
  std::vector<QString> LegendTexts() const;
  std::vector<QPoint> LegendPlaces() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const TDistanceProposal* Proposal_ = nullptr;
  Extended Previous_ = 0;
  char Separator_ = ',';
};

// "Messhilfe": a tool window beside the main window that shows how sure the last distance proposal was. It keeps
// nothing of the survey; the main window hands it each proposal.
class TMesshilfe : public QWidget {
public:
  explicit TMesshilfe(QWidget* mainWindow);

  // Shows a proposal: made at the cursor distance previousDistance, numbers with the decimal separator.
  void ShowProposal(const TDistanceProposal& proposal, Extended previousDistance, char decimalSeparator);

  // Shows the window the first time where it covers nothing of keepFree (in screen coordinates: the survey views),
  // afterwards where the user left it.
  void ShowBeside(const QRect& keepFree);

  // Where the window goes when it first opens: right or left of the main window where the screen has room, else
  // over the main window's lower or upper left corner, wherever its frame stays on the screen and clear of
  // keepFree.
  QPoint FreePlace(const QRect& keepFree) const;

  TScorePlot* PaintBoxScores = nullptr;
  QLabel* LblResult = nullptr;       // the proposal, or why there is none
  QLabel* LblScores = nullptr;       // the scores at the best distance
  QLabel* LblAlone = nullptr;        // the distance each survey panorama alone would choose
  QLabel* LblDisagreement = nullptr; // how far apart those choices are, in metres and pixels
  QLabel* LblVertical = nullptr;     // how far each survey panorama deviates vertically there

private:
  std::optional<TDistanceProposal> Proposal_;
  Extended Previous_ = 0;
  bool Placed_ = false;
};

// The German text of why there is no proposal, or of the proposal itself, as LblResult shows it.
QString ProposalText(const TDistanceProposal& proposal, Extended previousDistance, char decimalSeparator);
