#pragma once

#include <QString>
#include <vector>

namespace platform {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// The buttons a message dialog can show, each with the platform's caption: "&Ja", "&Nein", "OK",
// "Abbrechen", "&Abbrechen" (abort), "&Wiederholen", "&Ignorieren", "&Alle", "N&ein für alle",
// "Ja für a&lle", "&Hilfe".
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

// A modal message dialog: its title, kind (which gives the icon), text and buttons in their
// order; the default button, which Enter presses and which has the focus at first; and the button
// that Esc and the close box stand for.
struct TMessageDlg {
  QString Title;
  TMsgDlgType Type = TMsgDlgType::mtInformation;
  QString Text;
  std::vector<TMsgDlgBtn> Buttons;
  TMsgDlgBtn Default = TMsgDlgBtn::mbOK;
  TMsgDlgBtn Escape = TMsgDlgBtn::mbCancel;
};

// The caption of a button kind, with "&" before its access letter.
QString ButtonCaption(TMsgDlgBtn button);

// Shows the dialog, centred on the screen and sized to its text, the text shown as plain text
// (CR LF, LF and CR each end a line). Returns the button that closed it; Esc and the close box
// give the dialog's Escape button. A button's access letter presses it, with Alt or without.
TMsgDlgBtn MessageDlg(const TMessageDlg& dialog);

}  // namespace platform
