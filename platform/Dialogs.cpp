#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

TDialogHooks& DialogHooks() {
  static TDialogHooks hooks;
  return hooks;
}

namespace {

QWidget* DialogParent() {
  return QApplication::activeWindow();
}

QString ProgramTitle() {
  const QString name = QApplication::applicationName();
  return name.isEmpty() ? QStringLiteral("Panolot") : name;
}

// Messages name texts from files and the user, which can be megabytes long: laying out such a text would hold
// the program for minutes. Longer messages show their beginning and their end, which carries the reason.
constexpr qsizetype kShownHead = 280;
constexpr qsizetype kShownTail = 120;

QString ShownText(const QString& text) {
  if (text.size() <= kShownHead + kShownTail + 1) return text;
  return text.first(kShownHead) + QChar(0x2026) + text.last(kShownTail);
}

// Texts are shown as they stand: what the user typed or a file held is never read as markup.
void ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, QString(), QMessageBox::NoButton, DialogParent());
  box.setTextFormat(Qt::PlainText);
  box.setText(ShownText(text));
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

void ShowErrorBox(const QString& text) {
  if (DialogHooks().ErrorBox) return DialogHooks().ErrorBox(text);
  ShowBox(QMessageBox::Critical, ProgramTitle(), text);
}

void ShowMessage(const QString& text) {
  if (DialogHooks().ShowMessage) return DialogHooks().ShowMessage(text);
  ShowBox(QMessageBox::NoIcon, ProgramTitle(), text);
}

void ShowInformation(const QString& text) {
  if (DialogHooks().Information) return DialogHooks().Information(text);
  ShowBox(QMessageBox::Information, QStringLiteral("Informationen"), text);
}

namespace {

std::optional<QString> ShowPrompt(const QString& caption, const QString& prompt, const QString& defaultText) {
  QDialog dialog(DialogParent());
  dialog.setWindowTitle(caption);
  auto* layout = new QVBoxLayout(&dialog);
  auto* promptLine = new QLabel(&dialog);
  promptLine->setTextFormat(Qt::PlainText);
  promptLine->setText(prompt);
  layout->addWidget(promptLine);
  auto* edit = new QLineEdit(defaultText, &dialog);
  edit->setObjectName(QStringLiteral("InputBoxEdit"));
  edit->setMaxLength(255);
  edit->selectAll();
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.setMinimumWidth(300);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return edit->text();
}

}  // namespace

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
  if (DialogHooks().InputBox) return DialogHooks().InputBox(caption, prompt, defaultText);
  return ShowPrompt(caption, prompt, defaultText).value_or(defaultText);
}

std::optional<QString> InputQuery(const QString& caption, const QString& prompt, const QString& defaultText) {
  if (DialogHooks().InputQuery) return DialogHooks().InputQuery(caption, prompt, defaultText);
  if (DialogHooks().InputBox) return DialogHooks().InputBox(caption, prompt, defaultText);
  return ShowPrompt(caption, prompt, defaultText);
}

bool TFileDialog::Execute(QWidget* parent) {
  if (DialogHooks().ExecuteFileDialog) return DialogHooks().ExecuteFileDialog(*this);

  QFileDialog dialog(parent);
  // Qt's own dialog behaves the same on every desktop and keeps the shown filter text as given.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !ConfirmOverwrite);
  dialog.setAcceptMode(Kind == TKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!Title.isEmpty()) {
    dialog.setWindowTitle(Title);
  } else {
    dialog.setWindowTitle(Kind == TKind::Save ? QStringLiteral("Speichern unter") : QStringLiteral("Öffnen"));
  }
  // "text|pattern|text|pattern": Qt's form "text (pattern)" per pair.
  const QStringList parts = Filter.split(u'|');
  QStringList filters;
  QStringList shownTexts;
  QStringList patterns;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QStringLiteral(")");
    shownTexts << parts[i];
    patterns << parts[i + 1];
  }
  // The dialog names a file type by its shown text alone, the pattern hidden.
  auto indexOf = [&filters, &shownTexts](const QString& filter) {
    const qsizetype index = filters.indexOf(filter);
    return index >= 0 ? index : shownTexts.indexOf(filter);
  };
  auto suffixOf = [](QString pattern) {
    if (pattern.startsWith(QStringLiteral("*."))) pattern = pattern.mid(2);
    return pattern.contains(u'*') ? QString() : pattern;
  };
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
  }
  dialog.setDefaultSuffix(suffixOf(DefaultExt));
  if (filters.size() > 1) {
    // A name typed without an ending gets the ending of the file type chosen.
    const auto follow = [&dialog, &patterns, indexOf, suffixOf](const QString& filter) {
      const qsizetype index = indexOf(filter);
      if (index >= 0) dialog.setDefaultSuffix(suffixOf(patterns[index]));
    };
    follow(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
  }
  if (!FileName.isEmpty()) {
    const QFileInfo info(FileName);
    if (info.dir().exists()) {
      dialog.setDirectory(info.absolutePath());
      dialog.selectFile(info.fileName());
    } else {
      // A folder that is gone (an unplugged drive, a renamed folder): the name alone would stand for a file of
      // that name in whatever folder the dialog shows. The whole path goes into the name field, and is confirmed
      // as it stands. selectFile would shorten it to the part below the folder shown where that folder lies above
      // it, and would make the folder that is gone the one later dialogs open in.
      const QString whole = QDir::toNativeSeparators(info.absoluteFilePath());
      if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setText(whole);
      } else {
        dialog.selectFile(whole);
      }
    }
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  FileName = files.first();
  const qsizetype chosen = indexOf(dialog.selectedNameFilter());
  if (filters.size() > 1 && chosen >= 0) FilterIndex = static_cast<int>(chosen) + 1;
  return true;
}

}  // namespace platform
