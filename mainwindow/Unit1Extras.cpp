#include <QApplication>
#include <QLabel>

#include "core/LabelTexts.h"
#include "core/Projection.h"
#include "mainwindow/Messhilfe.h"
#include "mainwindow/Unit1.h"
#include "matching/DistanceProposal.h"
#include "platform/PointerNote.h"
#include "platform/ScrollBox.h"
#include "platform/Sound.h"

namespace {

// A picture as the matching reads it. Pictures in another pixel format are converted into keep first.
TPanoImageView ImageView(const QImage& image, QImage& keep) {
  if (image.isNull()) return {};
  const QImage* source = &image;
  const QImage::Format format = image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied) {
    keep = image.convertToFormat(QImage::Format_RGB32);
    source = &keep;
  }
  return {reinterpret_cast<const std::uint32_t*>(source->constBits()), source->width(), source->height(),
          source->bytesPerLine() / 4, 0};
}

// The wait cursor while the proposal searches, back to the previous one however it ends.
class TWaitCursor {
public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// How long the reason for no proposal stays beside the pointer.
constexpr int kNoteMilliseconds = 6000;

}  // namespace

TMesshilfe* TForm1::Messhilfe() {
  if (FMesshilfe == nullptr) FMesshilfe = new TMesshilfe(this);
  return FMesshilfe;
}

void TForm1::Entfernungvorschlagen1Click() {
  if (FSurvey.FMode != imPoint) return;
  const Extended previous = FSurvey.FCursor.P0m;
  std::array<QImage, 3> converted;
  TDistanceProposal proposal;
  {
    const TWaitCursor wait;
    proposal = ProposeDistance(FSurvey, {ImageView(FPanoImage[0], converted[0]), ImageView(FPanoImage[1], converted[1]),
                                         ImageView(FPanoImage[2], converted[2])});
  }
  Messhilfe()->ShowProposal(proposal, previous, DecimalSeparator());
  if (proposal.Verdict != TProposalVerdict::Proposed) {
    // Where the user looks: beside the pointer, whether or not the assistant is open.
    if (FPointerNote == nullptr) FPointerNote = new platform::TPointerNote(this);
    FPointerNote->ShowText(ProposalText(proposal, previous, DecimalSeparator()), kNoteMilliseconds);
    platform::Beep();
    return;
  }
  if (FPointerNote != nullptr) FPointerNote->hide();
  // Carried out as a wheel step sets a distance; nothing is stored.
  FSurvey.FCursor.P0m = proposal.Distance;
  ComputeSurveyAngles(FSurvey);
  CenterPanos(false);
  LblCp->setText(QString::fromUtf8(CursorStationText(FSurvey, DecimalSeparator(), false)));
}

void TForm1::Messhilfe1Click() {
  // Clear of both survey views, where the user compares what the proposal found.
  QRect surveyViews;
  for (const QWidget* view : {static_cast<QWidget*>(ScrollBox2), static_cast<QWidget*>(ScrollBox3)})
    surveyViews |= QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
  Messhilfe()->ShowBeside(surveyViews);
}

void TForm1::UpdateModeCommands() {
  Entfernungvorschlagen1->setEnabled(FSurvey.FMode == imPoint);
}
