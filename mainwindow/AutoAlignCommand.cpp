#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "alignment/AlignmentReport.h"
#include "alignment/AutoAlign.h"
#include "core/NumberText.h"
#include "mainwindow/AlignmentReportDialog.h"
#include "mainwindow/AutoAlignCommand.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"

namespace {

constexpr int kProgressPollMs = 50;

// Runs the alignment on a worker thread while a progress dialog, which can cancel it, keeps the window alive.
// Returns the findings, or nothing when the user cancelled; rethrows what the alignment raised.
std::optional<alignment::TAlignmentFindings> AlignWithProgress(QWidget* parent,
                                                               const alignment::TAlignmentInput& input) {
  QProgressDialog progress(QStringLiteral("Panoramen werden ausgerichtet ..."), QStringLiteral("Abbrechen"), 0, 100,
                           parent);
  progress.setWindowTitle(QStringLiteral("Panoramen automatisch ausrichten"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.setMinimumWidth(420);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);

  std::atomic<bool> cancelled{false};
  std::atomic<int> percent{0};
  std::optional<alignment::TAlignmentFindings> findings;
  std::exception_ptr failure;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      const TAutoAlignWork work = AutoAlignHook() ? AutoAlignHook() : TAutoAlignWork(&alignment::AlignPanoramas);
      findings = work(input, [&](double done) {
        percent = static_cast<int>(done * 100);
        return !cancelled;
      });
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });

  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &progress, [&] {
    if (progress.wasCanceled()) {
      cancelled = true;
      progress.setLabelText(QStringLiteral("Wird abgebrochen ..."));
      return;
    }
    progress.setValue(percent);
  });
  poll.start(kProgressPollMs);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  loop.exec();
  QApplication::restoreOverrideCursor();
  worker.join();
  poll.stop();
  progress.close();
  // The window takes the keys again, as it had them before the dialog.
  parent->activateWindow();
  if (failure) std::rethrow_exception(failure);
  if (cancelled) return std::nullopt;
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
  const QString proposal = implied ? QString::fromStdString(FormatValue(*implied, sep)) : QString();
  const QString text = platform::InputBox(
      QStringLiteral("Panoramen automatisch ausrichten"),
      QString::fromUtf8("Waagerechter Abstand Standort – Vermessungsposition 1 (m):"), proposal);
  if (text.trimmed().isEmpty()) return;
  const Extended distance = StrToFloat(text.trimmed().toStdString(), sep);
  if (!(distance > 0) || distance > 1e6L) throw EPanolotError("Der Abstand muss größer als 0 m sein.");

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
    input.Pictures[k] = {reinterpret_cast<const std::uint32_t*>(pictures[k].constBits()), pictures[k].width(),
                         pictures[k].height(), pictures[k].bytesPerLine() / 4};
  }
  input.Distance = static_cast<double>(distance);
  input.NodalHeight = static_cast<double>(FSurvey.Alignment.P0NPHoehe);
  const std::optional<alignment::TAlignmentFindings> findings = AlignWithProgress(this, input);
  if (!findings) return;
  if (!ConfirmAlignmentReport(this, QString::fromStdString(alignment::AlignmentReport(*findings, sep)))) return;

  const TRecordingScope recording(*this);
  TPointChange change;
  change.Kind = TPointChange::TKind::Aligned;
  change.AlignmentBefore = FSurvey.Alignment;
  change.LabelsBefore = ShownAlignmentLabels(*this);
  change.AlignmentAfter = findings->Alignment;
  change.LabelsAfter = static_cast<std::uint8_t>(change.LabelsBefore | AimLabelBits());
  ShowAlignment(*this, change.AlignmentAfter, change.LabelsAfter);
  if (FRecorder) FRecorder->History().Record(change);
  RefreshAllViews();
}
