/*
 * Shows the alignment report in a modal dialog and returns whether the user accepted it, unless a
 * hook is set, which then gives the answer without any window being built.
 */
#include "mainwindow/AlignmentReportDialog.h"

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

std::function<bool(const QString& report)>& AlignmentReportHook() {
  // The function-local static is created on first use, and callers share it through the returned
  // reference, so assigning to the result installs the hook until it is cleared.
  static std::function<bool(const QString&)> hook;
  return hook;
}

bool ConfirmAlignmentReport(QWidget* parent, const QString& report) {
  if (AlignmentReportHook()) return AlignmentReportHook()(report);
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Panoramen automatisch ausrichten"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(report, &dialog);
  // Characters such as < in the report are shown literally instead of being read as markup.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setMinimumWidth(560);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* take = new QPushButton(QStringLiteral("Übernehmen"), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), &dialog);
  take->setDefault(true);
  buttons->addWidget(take);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  QObject::connect(take, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // Escape or closing the window also rejects, so only the accepting button yields true.
  return dialog.exec() == QDialog::Accepted;
}
