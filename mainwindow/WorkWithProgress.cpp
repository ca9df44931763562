/*
 * Runs work on its own thread while the caller waits in a local event loop: atomics carry progress
 * out and the cancel request in, a timer links them to the dialog, and the worker's last act ends
 * the loop.
 */
#include "mainwindow/WorkWithProgress.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <thread>

namespace {

constexpr int kProgressPollMs = 50;

}  // namespace

bool WorkWithProgress(QWidget* parent, const TProgressTexts& texts, const std::function<void(const TWorkProgress&)>& work,
                      const std::function<void(QProgressDialog& dialog, int stage, int percent)>& show) {
  QProgressDialog progress(texts.Label, QStringLiteral("Abbrechen"), 0, texts.Maximum, parent);
  progress.setWindowTitle(texts.Title);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.setMinimumWidth(420);
  // Reaching the maximum must neither hide nor reset the dialog, since the work may still be
  // running.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);

  std::atomic<bool> cancelled{false};
  std::atomic<int> stage{0};
  std::atomic<int> percent{0};
  std::exception_ptr failure;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      work([&](int now, double done) {
        stage = now;
        // Truncated, so 0.999 shows as 99.
        percent = static_cast<int>(done * 100);
        return !cancelled;
      });
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued, so that a quit posted before exec() starts is still waiting for the loop; a direct
    // call would be lost.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });

  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &progress, [&] {
    if (progress.wasCanceled()) {
      // Only a request: the loop runs on until the work returns.
      cancelled = true;
      progress.setLabelText(QStringLiteral("Wird abgebrochen ..."));
      return;
    }
    if (show) {
      show(progress, stage, percent);
    } else {
      progress.setValue(percent);
    }
  });
  poll.start(kProgressPollMs);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  loop.exec();
  QApplication::restoreOverrideCursor();
  // After the join the worker can no longer touch these locals, and failure is safe to read.
  worker.join();
  poll.stop();
  progress.close();
  // Closing the dialog leaves no window active on some window managers: the window takes the keys again, as it
  // had them before the dialog.
  if (parent != nullptr) parent->activateWindow();
  // An exception takes precedence over a cancel.
  if (failure) std::rethrow_exception(failure);
  return !cancelled;
}
