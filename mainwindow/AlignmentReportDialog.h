#pragma once

#include <QString>
#include <functional>

class QWidget;

// The report of the automatic alignment, with "Übernehmen" and "Abbrechen": true when the user takes the values.
// Tests set the hook, which then answers instead of the dialog.
bool ConfirmAlignmentReport(QWidget* parent, const QString& report);
std::function<bool(const QString& report)>& AlignmentReportHook();
