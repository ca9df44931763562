/*
 * Shows the guide text built for the current window caption in a message box and lets the button
 * that closes it pick one of two remarks.
 */
#include "core/QuickGuide.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"
#include "platform/MessageDlg.h"

// The quick guide box of the help menu and the remark that follows it.
void TForm1::InfoberPanolot1Click() {
  using enum platform::TMsgDlgBtn;
  platform::TMessageDlg guide;
  guide.Title = QStringLiteral("Informationen");
  guide.Type = platform::TMsgDlgType::mtInformation;
  guide.Text = QString::fromStdString(QuickGuideText(windowTitle().toStdString()));
  guide.Buttons = {mbYes, mbNo, mbOK, mbCancel, mbRetry, mbIgnore, mbAll};
  guide.Default = mbOK;
  guide.Escape = mbCancel;
  const platform::TMsgDlgBtn answer = platform::MessageDlg(guide);
  // Only mbAll picks the first remark; the other six buttons share the second.
  platform::ShowMessage(answer == mbAll ? QStringLiteral(" ja nee, is klar! ") : QStringLiteral(" kleih mi an Mors! "));
}
