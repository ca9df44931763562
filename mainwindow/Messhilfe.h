#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "matching/DistanceProposal.h"

class QLabel;

// The plot of the measuring assistant: the scores of survey panoramas 1 and 2 and their combined score over the
// distance on a logarithmic axis, with the distance before the proposal and the proposed (or best) distance
// marked, and the rival distance where another one scored alike.
class TScorePlot : public QWidget {
public:
  explicit TScorePlot(QWidget* parent = nullptr);

  void SetProposal(const TDistanceProposal* proposal, Extended previousDistance);

  // The plot's horizontal position of a distance, and its vertical position of a score.
  double DistanceX(double distance) const;
  double ScoreY(double score) const;
  QRect PlotArea() const;
  // Top left corners of the legend's entries.
  std::vector<QPoint> LegendPlaces() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const TDistanceProposal* Proposal_ = nullptr;
  Extended Previous_ = 0;
};

// "Messhilfe": a tool window beside the main window that shows how sure the last distance proposal was. It keeps
// nothing of the survey; the main window hands it each proposal.
class TMesshilfe : public QWidget {
public:
  explicit TMesshilfe(QWidget* mainWindow);

  // Shows a proposal: made at the cursor distance previousDistance, numbers with the decimal separator.
  void ShowProposal(const TDistanceProposal& proposal, Extended previousDistance, char decimalSeparator);

  // Shows the window beside the main window the first time, where the user left it afterwards.
  void ShowBeside();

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
