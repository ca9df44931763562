/*
 * Runs the automatic alignment of the three panoramas as a single step that can be undone. The
 * click handler asks for the distance, hands the pictures over as raw pixel pointers, lets
 * AlignWithProgress work on another thread and has the report confirmed. Until that confirmation,
 * each return or exception leaves the survey's alignment as it was. Only then are the new values
 * shown and recorded together with the old ones.
 */
#include <QAction>

#include <optional>

#include "alignment/AlignmentReport.h"
#include "alignment/AutoAlign.h"
#include "core/NumberText.h"
#include "mainwindow/AlignmentReportDialog.h"
#include "mainwindow/AutoAlignCommand.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/WorkWithProgress.h"
#include "platform/Dialogs.h"

namespace {

// The alignment on a worker thread under a progress dialog. Returns the findings, or nothing when the user
// cancelled; rethrows what the alignment raised.
std::optional<alignment::TAlignmentFindings> AlignWithProgress(QWidget* parent,
                                                               const alignment::TAlignmentInput& input) {
  // Filled by the worker and read after WorkWithProgress has returned. The work captures it by
  // reference, so it must not run on beyond that call.
  std::optional<alignment::TAlignmentFindings> findings;
  const bool finished = WorkWithProgress(
      parent, {QStringLiteral("Panoramen automatisch ausrichten"), QStringLiteral("Panoramen werden ausgerichtet ..."), 100},
      [&](const TWorkProgress& progress) {
        const TAutoAlignWork work = AutoAlignHook() ? AutoAlignHook() : TAutoAlignWork(&alignment::AlignPanoramas);
        findings = work(input, [&](double done) { return progress(0, done); });
      });
  // The work may have stored findings even so; a cancelled run drops them.
  if (!finished) return std::nullopt;
  return findings;
}

}  // namespace

TAutoAlignWork& AutoAlignHook() {
  static TAutoAlignWork hook;
  return hook;
}

bool TForm1::CanAlignAutomatically() const {
  return !FPanoImage[0].isNull() && !FPanoImage[1].isNull() && !FPanoImage[2].isNull();
}

void TForm1::Panoramenautomatischausrichten1Click() {
  // A mode in progress keeps the alignment it works with.
  if (!CanAlignAutomatically() || FSurvey.FMode != imIdle) return;
  const char sep = DecimalSeparator();
  const std::optional<Extended> implied = alignment::ImpliedDistance(FSurvey.Alignment);
  // Without an implied distance the prompt starts out empty. The proposal is written with the same
  // separator that reads the answer, so "10,00" taken unchanged comes back as 10.
  const QString proposal = implied ? QString::fromStdString(FormatValue(*implied, sep)) : QString();
  // Cancelling the prompt cancels the command, also when it proposed a distance.
  const std::optional<QString> text = platform::InputQuery(
      QStringLiteral("Panoramen automatisch ausrichten"),
      QString::fromUtf8("Waagerechter Abstand Standort – Vermessungsposition 1 (m):"), proposal);
  if (!text || text->trimmed().isEmpty()) return;
  const Extended distance = StrToFloat(text->trimmed().toStdString(), sep);
  // Written as a negation so that a NaN is refused along with zero and negative values.
  if (!(distance > 0) || distance > 1e6L) throw EPanolotError("Der Abstand muss größer als 0 m sein.");

  // Keeps the pixels alive while the worker reads them, since input holds bare pointers into these
  // images. Assigning a QImage shares its pixels, so no panorama is copied unless its format has
  // to change.
  std::array<QImage, 3> pictures;
  alignment::TAlignmentInput input;
  for (int k = 0; k < 3; ++k) {
    pictures[k] = FPanoImage[k];
    if (pictures[k].format() != QImage::Format_RGB32 && pictures[k].format() != QImage::Format_ARGB32) {
      pictures[k] = pictures[k].convertToFormat(QImage::Format_RGB32);
    }
    if (pictures[k].width() != 8160 || pictures[k].height() != 3060) {
      throw EPanolotError("Die Panoramen lassen sich nicht automatisch ausrichten: Jedes Panorama muss 8160 x 3060 "
                          "Pixel groß sein.");
    }
    // The last value is the row stride in pixels, not bytes: 32640 bytes per line make 8160.
    input.Pictures[k] = {reinterpret_cast<const std::uint32_t*>(pictures[k].constBits()), pictures[k].width(),
                         pictures[k].height(), pictures[k].bytesPerLine() / 4};
  }
  input.Distance = static_cast<double>(distance);
  input.NodalHeight = static_cast<double>(FSurvey.Alignment.P0NPHoehe);
  const std::optional<alignment::TAlignmentFindings> findings = AlignWithProgress(this, input);
  if (!findings) return;
  if (!ConfirmAlignmentReport(this, QString::fromStdString(alignment::AlignmentReport(*findings, sep)))) return;

  // Lives to the end of the method, so showing, recording and refreshing all happen within it.
  const TRecordingScope recording(*this);
  TPointChange change;
  change.Kind = TPointChange::TKind::Aligned;
  // The old alignment and labels must be taken before ShowAlignment replaces them, or undoing
  // would have nothing to return to.
  change.AlignmentBefore = FSurvey.Alignment;
  change.LabelsBefore = ShownAlignmentLabels(*this);
  change.AlignmentAfter = findings->Alignment;
  // Labels already shown stay shown and the aim labels join them. The cast is needed because the
  // operator yields an int.
  change.LabelsAfter = static_cast<std::uint8_t>(change.LabelsBefore | AimLabelBits());
  ShowAlignment(*this, change.AlignmentAfter, change.LabelsAfter);
  if (FRecorder) FRecorder->History().Record(change);
  RefreshAllViews();
}
