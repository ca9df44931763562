#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

class TFileDialog;
struct TMessageDlg;
enum class TMsgDlgBtn;

// Every box and prompt shows its texts as plain text, never as markup.

// Replacements for the modal dialogs, for tests and scripted runs. Each hook that is set is called
// instead of showing the real dialog.
struct TDialogHooks {
  std::function<void(const QString& text)> ErrorBox;
  std::function<void(const QString& text)> ShowMessage;
  std::function<void(const QString& text)> Information;
  std::function<QString(const QString& caption, const QString& prompt, const QString& defaultText)> InputBox;
  // Answers InputQuery: nothing stands for cancelling. Where only InputBox is set, that answers as if OK was pressed.
  std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& defaultText)>
      InputQuery;
  std::function<bool(TFileDialog& dialog)> ExecuteFileDialog;
  // The button dialog of platform/MessageDlg.h: answers with the button that closes it.
  std::function<TMsgDlgBtn(const TMessageDlg& dialog)> MessageDlg;
};

TDialogHooks& DialogHooks();

// The message box of the default error handler: error icon, the text, one "OK" button.
void ShowErrorBox(const QString& text);

// A plain message box with the text and an "OK" button, titled with the program's name.
void ShowMessage(const QString& text);

// An information box titled "Informationen" with the text and a single "OK" button.
void ShowInformation(const QString& text);

// Modal text prompt: the caption, the prompt line, an edit field (at most 255 characters) filled
// with the default, the buttons "OK" and "Abbrechen". Returns the edited text on OK, the default
// unchanged when the user cancels or closes the prompt.
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText);

// The same prompt, for commands where cancelling must not act on the proposal: the edited text on OK, nothing
// when the user cancels or closes the prompt.
std::optional<QString> InputQuery(const QString& caption, const QString& prompt, const QString& defaultText);

// An open or save dialog that keeps its file name between uses.
class TFileDialog {
public:
  enum class TKind { Open, Save };

  explicit TFileDialog(TKind kind) : Kind(kind) {}

  // Shows the dialog. On OK the chosen path becomes FileName and the result is true; on cancel
  // FileName keeps its value and the result is false. Names of files that do not exist are accepted.
  bool Execute(QWidget* parent);

  TKind Kind;
  QString Title;       // empty: the platform's standard title
  QString Filter;      // "shown text|pattern", or several such pairs joined by "|"
  int FilterIndex = 1; // the pair shown first (1-based); on OK, the pair the user chose
  QString DefaultExt;  // "*.txt"; with several pairs, the pattern of the chosen one counts
  QString FileName;
  // A save dialog asks before an existing file is replaced.
  bool ConfirmOverwrite = false;
};

}  // namespace platform
