#pragma once

#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

// Long work of a window command: it runs on a worker thread while a window-modal progress dialog, whose
// "Abbrechen" asks it to stop, keeps the window alive under the busy pointer.

// Told by the work where it stands (a stage of its own numbering and the share done, 0 to 1); returns false when
// the user asked it to stop.
using TWorkProgress = std::function<bool(int stage, double done)>;

struct TProgressTexts {
  QString Title;
  QString Label;
  // 0 shows a busy bar until the stage display sets a range.
  int Maximum = 100;
};

// Runs work(progress) and returns true when it ran to its end, false when the user cancelled (whatever the work
// returned then is to be dropped); rethrows what the work raised. Every few milliseconds `show` gets the dialog
// with the stage and percentage last reported; without it the bar shows the percentage. Afterwards the window
// is the active one again, so that its shortcuts reach it.
bool WorkWithProgress(QWidget* parent, const TProgressTexts& texts, const std::function<void(const TWorkProgress&)>& work,
                      const std::function<void(QProgressDialog& dialog, int stage, int percent)>& show = {});
