/*
 * Builds and runs a modal message box from a TMessageDlg and returns the button that closed it.
 * MessageDlg first offers the request to a hook; otherwise it lays out icon, text and a row of
 * buttons, places the window and blocks in exec(). Each button writes its kind into a local result
 * and accepts the dialog, while any other way of closing leaves that result as it started. The
 * captions also supply the letters that press a button without Alt.
 */
#include "platform/MessageDlg.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "platform/Dialogs.h"

namespace platform {

namespace {

// Lower bounds only: a button with a longer caption grows beyond them.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QStyle::StandardPixmap IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError: return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    // Goes on to the return below, which also serves a value outside the enumeration.
    case TMsgDlgType::mtInformation: break;
  }
  return QStyle::SP_MessageBoxInformation;
}

// The letter after a single "&" of a caption, or none.
QChar AccessLetter(const QString& caption) {
  // A doubled "&" stands for the character itself, so both are skipped: "a&&b&c" gives "c", and
  // "N&ein für alle" gives "e". The bound keeps caption[i + 1] in range, so a final "&" and an
  // empty caption give no letter.
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] != u'&') return caption[i + 1].toLower();
    ++i;
  }
  return {};
}

// The dialog window: besides Alt and the letter, which Qt's mnemonics handle, a letter alone
// presses its button, as in the platform's message boxes.
class TMessageDialog : public QDialog {
public:
  using QDialog::QDialog;
  // In the order of the buttons, and the first match is pressed: of "&Abbrechen" and "&Alle",
  // which share "a", the one further left. The buttons belong to the dialog, not to this list.
  std::vector<std::pair<QChar, QPushButton*>> Letters;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Shift is let through because the letter is lowered before the comparison; Ctrl and Alt are
    // not, so their combinations stay with Qt. Enter and Esc match no letter and reach QDialog
    // below, which needs them to press the default button and to reject.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) && event->text().size() == 1) {
      const QChar letter = event->text()[0].toLower();
      for (const auto& [access, button] : Letters) {
        if (access == letter) {
          button->click();
          return;
        }
      }
    }
    QDialog::keyPressEvent(event);
  }
};

// Null when there is no active window and the system reports no screen; callers must check.
QScreen* DialogScreen() {
  if (QWidget* active = QApplication::activeWindow()) {
    if (QScreen* screen = active->screen()) return screen;
  }
  return QGuiApplication::primaryScreen();
}

}  // namespace

// The "&" here also decides which letter alone presses the button, by way of AccessLetter.
// "Abbrechen" for mbCancel has none, so beside it "a" means "&Alle".
QString ButtonCaption(TMsgDlgBtn button) {
  switch (button) {
    case TMsgDlgBtn::mbYes: return QStringLiteral("&Ja");
    case TMsgDlgBtn::mbNo: return QStringLiteral("&Nein");
    case TMsgDlgBtn::mbOK: return QStringLiteral("OK");
    case TMsgDlgBtn::mbCancel: return QStringLiteral("Abbrechen");
    case TMsgDlgBtn::mbAbort: return QStringLiteral("&Abbrechen");
    case TMsgDlgBtn::mbRetry: return QStringLiteral("&Wiederholen");
    case TMsgDlgBtn::mbIgnore: return QStringLiteral("&Ignorieren");
    case TMsgDlgBtn::mbAll: return QStringLiteral("&Alle");
    case TMsgDlgBtn::mbNoToAll: return QStringLiteral("N&ein für alle");
    case TMsgDlgBtn::mbYesToAll: return QStringLiteral("Ja für a&lle");
    case TMsgDlgBtn::mbHelp: return QStringLiteral("&Hilfe");
  }
  return {};
}

TMsgDlgBtn MessageDlg(const TMessageDlg& request) {
  // The hook's answer is returned as it is, before any window is made.
  if (DialogHooks().MessageDlg) return DialogHooks().MessageDlg(request);

  QScreen* screen = DialogScreen();
  // The widgets created below are children of this local dialog and are destroyed with it on
  // return.
  TMessageDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(request.Title);
  dialog.setWindowFlags((dialog.windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint);

  auto* layout = new QGridLayout(&dialog);
  // Holds the window at the layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(16);

  auto* icon = new QLabel(&dialog);
  icon->setObjectName(QStringLiteral("MessageDlgIcon"));
  const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
  icon->setPixmap(dialog.style()->standardIcon(IconOf(request.Type), nullptr, &dialog).pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  layout->addWidget(icon, 0, 0, Qt::AlignTop);

  QString shown = request.Text;
  // CR LF has to go first: replacing single CRs before it would turn one line end into two.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(u'\r', u'\n');
  auto* text = new QLabel(&dialog);
  text->setObjectName(QStringLiteral("MessageDlgText"));
  text->setTextFormat(Qt::PlainText);
  text->setText(shown);
  // Lines longer than half the screen wrap there, as the platform's message boxes do.
  const int widest = QFontMetrics(text->font()).boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, shown).width();
  // The measuring rectangle is wide enough that only the text's own line ends break it, so widest
  // is the longest line. On a screen 1920 wide the limit is 960: a line of 800 keeps its width,
  // one of 1200 wraps. Without a screen the limit equals widest and nothing wraps.
  const int limit = screen != nullptr ? screen->availableGeometry().width() / 2 : widest;
  if (widest > limit) {
    text->setWordWrap(true);
    // A wrapping label would otherwise choose a width of its own for its size hint.
    text->setFixedWidth(limit);
  }
  layout->addWidget(text, 0, 1);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // Returned unchanged unless a button is clicked, even if Escape is not among Buttons: with the
  // default Escape and only an OK button, Esc gives mbCancel.
  TMsgDlgBtn result = request.Escape;
  QPushButton* defaultButton = nullptr;
  for (const TMsgDlgBtn kind : request.Buttons) {
    const QString caption = ButtonCaption(kind);
    auto* button = new QPushButton(caption, &dialog);
    button->setMinimumSize(kButtonWidth, kButtonHeight);
    // Lets Enter press whichever button has the focus, not just the default one.
    button->setAutoDefault(true);
    // The kind is copied because the loop variable changes with each pass; result and dialog are
    // referenced, as both outlive exec().
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &result, kind] {
      result = kind;
      dialog.accept();
    });
    if (const QChar letter = AccessLetter(caption); !letter.isNull()) dialog.Letters.emplace_back(letter, button);
    // Stays null when Default is not among Buttons; focus and default are then left to Qt.
    if (kind == request.Default) defaultButton = button;
    row->addWidget(button);
  }
  row->addStretch(1);
  layout->addLayout(row, 1, 0, 1, 2);

  if (defaultButton != nullptr) {
    defaultButton->setDefault(true);
    defaultButton->setFocus();
  }
  // The size must be settled before the geometry is read, or the window would be centred by a
  // provisional size.
  dialog.adjustSize();
  if (screen != nullptr) {
    // The client area is centred: the frame's size is not known before the window appears.
    QRect place = dialog.geometry();
    place.moveCenter(screen->availableGeometry().center());
    dialog.setGeometry(place);
  }
  // Esc and the close box reject the dialog and leave the result at the Escape button.
  dialog.exec();
  return result;
}

}  // namespace platform
