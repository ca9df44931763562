#include "copyhelper/Unit1.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextCursor>

#include <initializer_list>

#include "copyhelper/ClipLines.h"
#include "copyhelper/Desktop.h"

namespace {

constexpr QRect kClientArea{192, 113, 161, 151};
const QString kCopyCaption = QStringLiteral("Punkt kopieren");
const QString kEndCaption = QStringLiteral("Listenende erreicht!");
// The font is made no smaller than this to fit the captions.
constexpr int kSmallestPixelSize = 7;

// "MS Sans Serif" of 8 points where it is installed; otherwise the sans-serif face closest to its
// narrow metrics, a face of Arial's.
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

struct TCaption {
  const QPushButton* Button;
  QString Text;
};

// Whether a caption fits inside the button's frame with a pixel to spare on either side; a wider
// one is cut off at both ends.
bool Fits(const QFont& font, const TCaption& caption) {
  QStyleOptionButton option;
  option.initFrom(caption.Button);
  option.text = caption.Text;
  const QRect inside =
      caption.Button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, caption.Button);
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(caption.Text) + 2 <= inside.width() && metrics.height() <= inside.height();
}

// The font made smaller, a pixel at a time, until every caption fits its button. The buttons keep
// their sizes, and the sans-serif faces of a Linux desktop are wider than the narrow face the
// sizes were made for.
QFont FittingFont(QFont font, std::initializer_list<TCaption> captions) {
  int pixels = QFontInfo(font).pixelSize();
  auto fitsAll = [&] {
    for (const TCaption& caption : captions) {
      if (!Fits(font, caption)) return false;
    }
    return true;
  };
  while (!fitsAll() && pixels > kSmallestPixelSize) font.setPixelSize(--pixels);
  return font;
}

bool IsEnterKey(const QKeyEvent& key) {
  // The keypad's Enter comes with the keypad modifier; with Shift, Ctrl or Alt it is another command.
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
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

  Button1 = new QPushButton(kCopyCaption, this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, 120, 89, 25);
  Button2 = new QPushButton(QStringLiteral("Zurück"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(104, 120, 51, 25);
  // Both captions of Button1, the one at start and the one at the end of the list, must fit.
  const QFont buttonFont =
      FittingFont(font(), {{Button1, kCopyCaption}, {Button1, kEndCaption}, {Button2, Button2->text()}});
  for (QPushButton* button : {Button1, Button2}) {
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFont(buttonFont);
    button->installEventFilter(this);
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
    Button1->setText(kEndCaption);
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

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Enter presses a focused button as Space does; neither button is a default button, so Enter in
  // the list still starts a new line. A held key presses once.
  if (event->type() == QEvent::KeyPress && (watched == Button1 || watched == Button2)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (IsEnterKey(*key)) {
      if (!key->isAutoRepeat()) static_cast<QPushButton*>(watched)->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
