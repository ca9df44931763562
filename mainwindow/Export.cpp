#include "mainwindow/Export.h"

#include <QPlainTextEdit>
#include <QTextBlock>

#include "core/ExportList.h"
#include "mainwindow/Unit1.h"
#include "persistence/ProgramDirectory.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/Process.h"
#include "platform/StringGrid.h"
#include "platform/WindowState.h"

namespace {

const char* const kCopyHelperMissing = "Fehler: Panoclip nicht gefunden! Pfad:";

// The memo's text as a list of lines: each line followed by CR LF, nothing for an empty memo.
QString LinesText(const QPlainTextEdit& memo) {
  const QTextDocument* document = memo.document();
  if (document->isEmpty()) return {};
  QString text;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    text += block.text();
    text += QStringLiteral("\r\n");
  }
  return text;
}

}  // namespace

std::optional<std::string>& CopyHelperDirectoryOverride() {
  static std::optional<std::string> directory;
  return directory;
}

void TForm1::PunktlisteabCursorerzeugen1Click() {
  // Memo1 is the line buffer: every point from the current row on, one line each. The lines are
  // put in at once; adding them one by one lays the memo out again for each.
  const char sep = DecimalSeparator();
  const int first = StringGrid1->Row() - 1;
  const std::vector<TPanoPoint>& points = FSurvey.FPoints;
  QStringList lines;
  for (std::size_t i = first < 0 ? points.size() : static_cast<std::size_t>(first); i < points.size(); ++i) {
    lines << QString::fromStdString(FormatExportLine(i, points[i], sep));
  }
  Memo1->setPlainText(lines.join(u'\n'));
  platform::SetClipboardText(LinesText(*Memo1));

  const std::string directory = CopyHelperDirectoryOverride().value_or(ProgramDirectory());
  const QString folder = QString::fromStdString(directory);
  // Never a bare name: without a directory there is nothing to start. While the helper runs, the
  // window takes no input and cannot be closed; the last point the helper put into the clipboard is
  // kept there once it has ended.
  std::optional<platform::TClipboardKeeper> keeper;
  const bool ran = !directory.empty() &&
                   platform::RunProgramAndWait(folder + QString::fromLatin1(kCopyHelperFileName), folder,
                                               [&](qint64 processId) {
                                                 keeper.emplace(processId);
                                                 showMinimized();
                                               });
  if (!ran) {
    platform::ShowMessage(QString::fromUtf8(kCopyHelperMissing) + folder);
    return;
  }
  platform::ShowMaximized(*this);
  raise();
  activateWindow();
  if (keeper) keeper->TakeOver();
}
