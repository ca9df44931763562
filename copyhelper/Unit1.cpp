#include "copyhelper/Unit1.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "copyhelper/ClipLines.h"
#include "copyhelper/Desktop.h"

namespace {

constexpr QRect kClientArea{192, 113, 161, 151};

// "MS Sans Serif" of 8 points where it is installed; otherwise a sans-serif face of Arial's narrow
// metrics, so that the captions fit their buttons.
QFont ProgramFont() {
  for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial"}) {
    QFont font(QString::fromLatin1(family));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0) return font;
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  return font;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  // A tool window: small title bar with a close box only, fixed size, kept above other windows.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Qt lets tool windows close without ending the program; this one is the program's only window.
  setAttribute(Qt::WA_QuitOnClose, true);
  setWindowTitle(QString::fromUtf8(kClipCaption));
  setFont(ProgramFont());
  setGeometry(kClientArea);
  setFixedSize(kClientArea.size());
  CreateControls();
  panoclip::Guarded([this] { FormCreate(); });
}

void TForm1::CreateControls() {
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(11, 8, 142, 13);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setTextFormat(Qt::PlainText);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 24, 145, 89);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab leaves the list for the buttons; Enter starts a new line of the list.
  Memo1->setTabChangesFocus(true);

  Button1 = new QPushButton(QStringLiteral("Punkt kopieren"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, 120, 89, 25);
  Button2 = new QPushButton(QStringLiteral("Zurück"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(104, 120, 51, 25);
  for (QPushButton* button : {Button1, Button2}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  setTabOrder(Memo1, Button1);
  setTabOrder(Button1, Button2);
  Memo1->setFocus();

  connect(Button1, &QPushButton::clicked, this, [this] { panoclip::Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { panoclip::Guarded([this] { Button2Click(); }); });
}

void TForm1::FormCreate() {
  Memo1->setPlainText(panoclip::ClipboardText());
}

void TForm1::Button1Click() {
  // The list is the text of this moment, whatever the user has typed into it since.
  const QString text = Memo1->toPlainText();
  const panoclip::TFirstLine first = panoclip::FirstLine(text);
  if (!first.Found) {
    panoclip::Beep();
    Button1->setText(QStringLiteral("Listenende erreicht!"));
    return;
  }
  const panoclip::TLineParts parts = panoclip::SplitExportLine(QStringView(text).first(first.Length));
  panoclip::SetClipboardText(parts.Values);
  Label1->setText(QStringLiteral("Punkt ") + parts.Label + QStringLiteral(" liegt bereit!"));
  // The plain text has one character for each of the document's, line breaks included.
  QTextCursor cursor(Memo1->document());
  cursor.setPosition(0);
  cursor.setPosition(static_cast<int>(first.Consumed), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

void TForm1::Button2Click() {
  close();
}
