#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

inline constexpr const char* kClipCaption = "Farlo's Panoclip";

// The window of Panoclip: a small tool window above all others that steps through the list in
// Memo1 and puts one point's values at a time into the clipboard. Closing it ends the program.
class TForm1 : public QWidget {
public:
  explicit TForm1(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  // Takes the clipboard's text as the list.
  void FormCreate();
  // "Punkt kopieren": the values of the list's first line into the clipboard, its label into
  // Label1, the line out of the list; at the end of the list a beep and "Listenende erreicht!".
  void Button1Click();
  // "Zurück": closes the window.
  void Button2Click();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateControls();
};
