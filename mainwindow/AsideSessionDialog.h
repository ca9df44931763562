#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "mainwindow/ChangeRecorder.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// The list of "Beiseitegelegte Sitzung wiederherstellen...": one row per journal set aside, the newest first and
// chosen, with the time of its last change and the points it holds ("nicht lesbar" for one that cannot be read).
// With offersSave, a note says that the survey held now is offered for saving and then set aside in turn.
class TAsideSessionDialog : public QDialog {
public:
  TAsideSessionDialog(QWidget* parent, const std::vector<TAsideSession>& sessions, bool offersSave);

  // The row chosen, as an index into the sessions given; -1 for none.
  int Chosen() const;
  void Choose(int index);

  QLabel* LblListe = nullptr;
  QTreeWidget* LstSitzungen = nullptr;
  QLabel* LblHinweis = nullptr;
  QPushButton* BtnWiederherstellen = nullptr;
};

// Shows the dialog modally; true when a session is to be restored. Tests set the hook, which is then called instead
// of showing it.
bool ExecuteAsideSessionDialog(TAsideSessionDialog& dialog);
std::function<bool(TAsideSessionDialog&)>& AsideSessionDialogHook();
