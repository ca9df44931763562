/*
 * Appends what commands change in the survey window to a crash journal, and rebuilds a survey from
 * such a journal. A command holds a TRecordingScope, whose destructor calls Sync; Sync compares
 * the form with copies of the state recorded last, turns the differences into records for Write
 * and feeds point changes to the undo history. OfferRestore and RestoreAside go the other way:
 * they read a journal, Adopt its state as already recorded and let Restore put it into the form.
 * The copies must match what the journal holds, or changes are recorded twice or missed.
 */
#include "mainwindow/ChangeRecorder.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <cstring>

#include "core/Errors.h"
#include "core/LabelTexts.h"
#include "mainwindow/BmpReader.h"
#include "mainwindow/Unit1.h"
#include "persistence/FileSystem.h"
#include "persistence/JournalFile.h"
#include "platform/Dialogs.h"
#include "platform/ErrorBoundary.h"
#include "platform/FileNames.h"
#include "platform/MessageDlg.h"
#include "platform/PaintBox.h"
#include "platform/StringGrid.h"

namespace {

// A point stored or deleted; the alignment fields stay as they are.
TPointChange PointChange(TPointChange::TKind kind, std::size_t index, const TPanoPoint& point, std::string label) {
  TPointChange change;
  change.Kind = kind;
  change.Index = index;
  change.Point = point;
  change.Label = std::move(label);
  return change;
}

// The alignment labels with their journal bits and their start texts: a label that no longer shows its start text
// shows values.
struct TAlignmentLabel {
  // A pointer to member, so that one table serves whichever form is passed in.
  platform::TLabel* TForm1::*Label;
  std::uint8_t Bit;
  const char* StartText;
  // Builds the value text from the survey and the decimal separator; called only for labels whose
  // bit is set.
  std::string (*Text)(const TSurvey&, char);
};

// The start texts must equal what the form shows before any alignment, otherwise an untouched
// label counts as showing values.
const TAlignmentLabel kAlignmentLabels[] = {
    {&TForm1::LblP0zu1, jlP0zu1, "LblP0zu1", &P0zu1Text}, {&TForm1::LblP0zu2, jlP0zu2, "LblP0zu2", &P0zu2Text},
    {&TForm1::LblP1zu0, jlP1zu0, "LblP1zu0", &P1zu0Text}, {&TForm1::LblP2zu0, jlP2zu0, "LblP2zu0", &P2zu0Text},
    {&TForm1::LblP0NP, jlP0NP, "LblP0NP", &P0NPText},
};

// Eleven values of 10 bytes each give the 110. Comparing bytes makes Sync's test exact: a NaN
// equals itself, and a change in the last bit is noticed. A further value in the list needs a
// larger array here, in FAlignment and in Sync, or the copy runs past the end.
std::array<unsigned char, 110> AlignmentBytes(const TPanoAlignment& a) {
  std::array<unsigned char, 110> bytes{};
  std::size_t at = 0;
  for (const Extended value : {a.P1v0a, a.P1v0e, a.P1v0m, a.P2v0a, a.P2v0e, a.P2v0m, a.P0NPHoehe, a.P0v1a, a.P0v1e,
                               a.P0v2a, a.P0v2e}) {
    const std::array<unsigned char, 10> one = ExtendedBytes(value);
    std::copy(one.begin(), one.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += one.size();
  }
  return bytes;
}

QString QuestionText(std::int64_t lastChange, std::size_t points) {
  const QString when = SessionTimeText(lastChange);
  const QString count = PointCountText(points);
  return QStringLiteral(
             "Panolot wurde zuletzt nicht regulär beendet.\n\n"
             "Soll die nicht gespeicherte Vermessung der letzten Sitzung wiederhergestellt werden?\n\n"
             "Stand: %1 Uhr, %2.\n"
             "Bei „Nein“ wird sie unter einem Namen mit Datum beiseitegelegt.")
      .arg(when, count);
}

// The message for a journal set aside that cannot be brought back.
std::string AsideUnreadableText(const std::string& path, const std::string& reason) {
  return "Die beiseitegelegte Sitzung kann nicht wiederhergestellt werden: " + reason +
         "\n\nDie Datei bleibt unverändert erhalten:\n" + MessageText(path);
}

}  // namespace

QString SessionTimeText(std::int64_t lastChange) {
  return QDateTime::fromSecsSinceEpoch(lastChange).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Only 1 takes the singular; 0 gives "0 Punkte".
QString PointCountText(std::size_t points) {
  return points == 1 ? QStringLiteral("1 Punkt") : QStringLiteral("%1 Punkte").arg(points);
}

std::function<std::string()>& JournalFolderHook() {
  // Made at the first call, so it can be set however early. Callers assign through the returned
  // reference.
  static std::function<std::string()> hook;
  return hook;
}

TChangeRecorder::TChangeRecorder(TForm1& form) : FForm(form) {
  // Asked once: a hook set later does not reach this recorder. An empty folder switches the
  // journal off, while Sync still keeps the undo history.
  if (JournalFolderHook()) FFolder = JournalFolderHook()();
  // The window as it stands is what a journal starts from.
  FWindow = CurrentWindow();
  FLabels = CurrentLabels();
  FAlignment = AlignmentBytes(FForm.FSurvey.Alignment);
  for (int i = 0; i < 3; ++i) {
    FPanoFile[i] = FForm.FSurvey.FPanoFile[i];
    // QImage's cacheKey changes when the picture is replaced or altered, so Sync can notice a new
    // picture without comparing pixels.
    FImageKey[i] = FForm.FPanoImage[i].cacheKey();
  }
  FPointCount = FForm.FSurvey.FPoints.size();
}

// Defined here because the header only declares TJournalFile, and unique_ptr needs the complete
// type to delete it.
TChangeRecorder::~TChangeRecorder() = default;

std::uint8_t ShownAlignmentLabels(const TForm1& form) {
  std::uint8_t bits = 0;
  for (const TAlignmentLabel& label : kAlignmentLabels) {
    if ((form.*label.Label)->text() != QLatin1String(label.StartText)) bits |= label.Bit;
  }
  return bits;
}

void ShowAlignment(TForm1& form, const TPanoAlignment& alignment, std::uint8_t shownLabels) {
  // Set before the loop, because the text functions read the alignment from the form's survey.
  form.FSurvey.Alignment = alignment;
  const char sep = form.DecimalSeparator();
  for (const TAlignmentLabel& label : kAlignmentLabels) {
    (form.*label.Label)
        ->setText((shownLabels & label.Bit) != 0 ? QString::fromStdString(label.Text(form.FSurvey, sep))
                                                  : QString::fromLatin1(label.StartText));
  }
}

std::uint8_t AimLabelBits() {
  return jlP0zu1 | jlP0zu2 | jlP1zu0 | jlP2zu0;
}

std::string TChangeRecorder::JournalPath() const {
  return FJournal ? FJournal->Path() : std::string();
}

TJournalWindow TChangeRecorder::CurrentWindow() const {
  return {FForm.windowTitle().toStdString(), FForm.OpenDialog1.FileName.toStdString(),
          FForm.SaveDialog1.FileName.toStdString(), !FForm.Laden1->isEnabled()};
}

std::uint8_t TChangeRecorder::CurrentLabels() const {
  return ShownAlignmentLabels(FForm);
}

std::string TChangeRecorder::RowLabel(std::size_t index) const {
  // Point 0 stands in table row 1.
  return FForm.StringGrid1->Cell(0, static_cast<int>(index) + 1).toStdString();
}

// Points, their labels and the alignment come from the form, the rest from the recorder's copies,
// since the file a picture came from is kept only here. It is therefore complete only once the
// copies are up to date, as they are when Sync reaches Write.
TJournalState TChangeRecorder::CurrentState() const {
  TJournalState state;
  state.PanoFile = FPanoFile;
  state.ImageFile = FImageFile;
  state.Alignment = FForm.FSurvey.Alignment;
  state.ShownLabels = FLabels;
  state.Points = FForm.FSurvey.FPoints;
  state.Labels.reserve(state.Points.size());
  for (std::size_t i = 0; i < state.Points.size(); ++i) state.Labels.push_back(RowLabel(i));
  state.Window = FWindow;
  return state;
}

void TChangeRecorder::NoteRemoved(std::size_t index, const TPanoPoint& point, const std::string& label) {
  // Queued until the next Sync, which writes the changes in this order. An index holds for the
  // list as it stood at that moment, after the changes queued before it.
  FPending.push_back({false, index, point, label});
}

void TChangeRecorder::NoteInserted(std::size_t index, const TPanoPoint& point, const std::string& label) {
  FPending.push_back({true, index, point, label});
}

// Each copy is updated as soon as its record is built, not after the write. If something fails on
// the way, the next comparison no longer finds that difference, which is why FBroken then makes
// Write store the whole survey instead of the records at hand.
void TChangeRecorder::Sync() noexcept {
  if (FFinished) return;
  try {
    std::string records;

    const TJournalWindow window = CurrentWindow();
    // A load shows itself by disabling the load command; the history starts again from it.
    const bool loaded = window.ProjectLoaded && !FWindow.ProjectLoaded;
    if (window != FWindow) {
      records += WindowRecord(window);
      FWindow = window;
    }

    for (int i = 0; i < 3; ++i) {
      const std::string& path = FForm.FSurvey.FPanoFile[i];
      const qint64 key = FForm.FPanoImage[i].cacheKey();
      // A new picture came from the path the panorama has now.
      const std::string& imageFile = key != FImageKey[i] ? path : FImageFile[i];
      // The path can change while the old picture stays; the record then pairs the new path with
      // the file the shown picture came from.
      if (path != FPanoFile[i] || imageFile != FImageFile[i]) {
        records += PanoramaRecord(i, path, imageFile);
        FImageFile[i] = imageFile;
        FPanoFile[i] = path;
      }
      // Taken over even without a record: a picture read again from the same path changes the key
      // but nothing the journal holds.
      FImageKey[i] = key;
    }

    const std::array<unsigned char, 110> alignment = AlignmentBytes(FForm.FSurvey.Alignment);
    const std::uint8_t labels = CurrentLabels();
    if (alignment != FAlignment || labels != FLabels) {
      records += AlignmentRecord(FForm.FSurvey.Alignment, labels);
      FAlignment = alignment;
      FLabels = labels;
    }

    // Cleared before the points are compared. Loaded points are journaled below but do not become
    // changes that can be undone.
    if (loaded) FHistory.Clear();
    const bool newChanges = !FReplaying && !loaded;
    // The length the list should have once the noted changes are counted; points beyond it were
    // added at the end. With 5 points before and one noted deletion, expected is 4, and a list of
    // 6 means that points 4 and 5 are new.
    std::size_t expected = FPointCount;
    for (TPending& change : FPending) {
      if (change.Inserted) {
        // An insertion goes to the journal alone; the history gets no entry for it, replaying or
        // not.
        records += PointInsertedRecord(change.Index, change.Point, change.Label);
        ++expected;
      } else {
        records += PointRemovedRecord(change.Index);
        --expected;
        if (newChanges) {
          // The label may be moved out, because the removal record needs only the index and the
          // queue is emptied after the loop.
          FHistory.Record(PointChange(TPointChange::TKind::Deleted, change.Index, change.Point, std::move(change.Label)));
        }
      }
    }
    FPending.clear();

    const std::vector<TPanoPoint>& points = FForm.FSurvey.FPoints;
    if (points.size() >= expected) {
      if (points.size() > expected) {
        const std::span<const TPanoPoint> added(points.data() + expected, points.size() - expected);
        std::vector<std::string> addedLabels;
        addedLabels.reserve(added.size());
        for (std::size_t i = expected; i < points.size(); ++i) addedLabels.push_back(RowLabel(i));
        records += PointsAppendedRecord(added, addedLabels);
        if (newChanges) {
          for (std::size_t i = 0; i < added.size(); ++i) {
            FHistory.Record(PointChange(TPointChange::TKind::Stored, expected + i, added[i], addedLabels[i]));
          }
        }
      }
    } else {
      // Points went without being told: the whole list stands in the journal again, and the history, which no
      // longer fits the list, is forgotten.
      std::vector<std::string> all;
      all.reserve(points.size());
      for (std::size_t i = 0; i < points.size(); ++i) all.push_back(RowLabel(i));
      records += PointsReplacedRecord(points, all);
      FHistory.Clear();
    }
    FPointCount = points.size();

    // Done before the write, so the undo and redo commands follow the history even when the disk
    // fails or there is no folder.
    UpdateActions();
    if (!records.empty()) Write(records);
  } catch (...) {
    // The journal is a safety net: its failure must never stop the program's own work.
    FBroken = true;
  }
}

// A new journal with the whole survey, in place of the one held so far.
void TChangeRecorder::WriteWhole() {
  // The new file is complete before the old one is removed, so a crash or a full disk in between
  // still leaves a journal behind.
  std::unique_ptr<TJournalFile> fresh = TJournalFile::Create(FFolder);
  try {
    fresh->Append(JournalSnapshot(CurrentState()).substr(kJournalHeader.size()));
  } catch (...) {
    // A half-written file would otherwise be found at a later start. The error goes on to the
    // caller: Sync turns it into FBroken, RestoreAside into a message.
    fresh->Remove();
    throw;
  }
  if (FJournal) FJournal->Remove();
  FJournal = std::move(fresh);
  FBroken = false;
}

void TChangeRecorder::Write(const std::string& records) {
  // Without a folder neither FJournal nor FBroken is set here, so HoldsChanges stays false.
  if (FFolder.empty()) return;
  if (!FJournal || FBroken) {
    // The first change of the run, or the journal could not be written.
    WriteWhole();
    return;
  }
  try {
    FJournal->Append(records);
  } catch (...) {
    // The records lost here are not kept. The next change finds the flag and writes a snapshot,
    // which contains them.
    FBroken = true;
  }
}

void TChangeRecorder::UpdateActions() {
  // Undo and redo are offered in idle mode only. The null checks let this run while the form does
  // not have the actions.
  const bool idle = FForm.FSurvey.FMode == imIdle;
  if (FForm.Rckgngig1 != nullptr) FForm.Rckgngig1->setEnabled(idle && FHistory.CanUndo());
  if (FForm.Wiederholen1 != nullptr) FForm.Wiederholen1->setEnabled(idle && FHistory.CanRedo());
}

void TChangeRecorder::Finish() noexcept {
  // Set first and for good: a later Sync would otherwise start a new journal, and the next start
  // would offer it as the remains of a crash.
  FFinished = true;
  if (FJournal) FJournal->Remove();
  FJournal.reset();
}

// Takes over each journal it can, picks the one changed last and asks about that one alone. The
// file stays in hand from the reading to the answer, so no other Panolot can take it meanwhile.
void TChangeRecorder::OfferRestore() {
  if (FFolder.empty()) return;
  struct TFound {
    std::unique_ptr<TJournalFile> File;
    TJournalReading Reading;
    std::int64_t LastChange;
  };
  std::vector<TFound> found;
  for (const std::string& path : JournalFilesIn(FFolder)) {
    try {
      std::unique_ptr<TJournalFile> file = TJournalFile::TryTakeOver(path);
      // Held by a running Panolot.
      if (!file) continue;
      TJournalReading reading = ReadJournal(file->ReadAll());
      // Not a journal of this program's: left as it is.
      if (!reading.Recognised) continue;
      // An empty journal has nothing to restore and would only lead to a pointless question.
      if (reading.Records == 0) {
        file->Remove();
        continue;
      }
      // Read before the next line moves the file object away.
      const std::int64_t lastChange = file->LastChange();
      found.push_back({std::move(file), std::move(reading), lastChange});
    } catch (const EPanolotError&) {
      // A journal that cannot be read now is offered at a later start.
    }
  }
  if (found.empty()) return;
  auto newest = std::max_element(found.begin(), found.end(),
                                 [](const TFound& a, const TFound& b) { return a.LastChange < b.LastChange; });
  TFound chosen = std::move(*newest);
  // The others stay for later starts, each offered in turn.
  found.clear();

  platform::TMessageDlg question;
  question.Title = QStringLiteral("Panolot");
  question.Type = platform::TMsgDlgType::mtConfirmation;
  question.Text = QuestionText(chosen.LastChange, chosen.Reading.State.Points.size());
  question.Buttons = {platform::TMsgDlgBtn::mbYes, platform::TMsgDlgBtn::mbNo};
  question.Default = platform::TMsgDlgBtn::mbYes;
  question.Escape = platform::TMsgDlgBtn::mbNo;
  if (platform::MessageDlg(question) != platform::TMsgDlgBtn::mbYes) {
    // The name comes from the time of the last change; the file can be brought back later through
    // RestoreAside.
    chosen.File->MoveTo(AsideJournalPath(FFolder, chosen.LastChange));
    return;
  }
  // A torn last record goes; the run goes on writing this journal.
  chosen.File->Truncate(chosen.Reading.ValidBytes);
  FJournal = std::move(chosen.File);
  // Marks the state as already in the journal. Without it FPointCount would still be 0, and the
  // next Sync would append all restored points to this journal a second time.
  Adopt(chosen.Reading.State);
  Restore(chosen.Reading.State);
}

std::vector<TAsideSession> TChangeRecorder::AsideSessions() const {
  std::vector<TAsideSession> sessions;
  if (FFolder.empty()) return sessions;
  for (const std::string& path : AsideJournalFilesIn(FFolder)) {
    // Starts out as unreadable, so a file whose reading throws is still listed, with Readable
    // false and no points.
    TAsideSession session;
    session.Path = path;
    try {
      const std::unique_ptr<TJournalFile> file = TJournalFile::TryTakeOver(path);
      // Being brought back by a running Panolot.
      if (!file) continue;
      const std::string bytes = file->ReadAll();
      const TJournalReading reading = ReadJournal(bytes);
      session.LastChange = file->LastChange();
      session.Readable = reading.Recognised && reading.Records > 0;
      session.Points = reading.State.Points.size();
      // ValidBytes ends at the last part that reads, so bytes beyond it mean a torn or damaged
      // end.
      session.Damaged = reading.ValidBytes < bytes.size();
    } catch (const EPanolotError&) {
      // Listed as unreadable, with the time the system keeps for it.
      session.LastChange = QFileInfo(platform::FileNameFromNative(path)).lastModified().toSecsSinceEpoch();
    }
    sessions.push_back(std::move(session));
  }
  // Equal times are ordered by path, because std::sort alone would leave their order open.
  std::sort(sessions.begin(), sessions.end(), [](const TAsideSession& a, const TAsideSession& b) {
    return a.LastChange != b.LastChange ? a.LastChange > b.LastChange : a.Path > b.Path;
  });
  return sessions;
}

bool TChangeRecorder::HasAsideSessions() const {
  // Looks for files only, without opening them. It can therefore be true while AsideSessions
  // returns nothing, when another Panolot holds them all.
  return !FFolder.empty() && !AsideJournalFilesIn(FFolder).empty();
}

// Works in three stages: read and check the file, bring the disk in order, then change the window.
// Errors are raised in the first two, where the form still shows the old survey.
void TChangeRecorder::RestoreAside(const std::string& path) {
  if (FFolder.empty() || FFinished) return;
  std::unique_ptr<TJournalFile> aside;
  std::size_t size = 0;
  TJournalReading reading;
  try {
    aside = TJournalFile::TryTakeOver(path);
    if (!aside) throw EPanolotError(AsideUnreadableText(path, "Ein anderes Panolot stellt sie gerade wieder her."));
    const std::string bytes = aside->ReadAll();
    // Kept for the end, where it decides whether the file was read completely.
    size = bytes.size();
    reading = ReadJournal(bytes);
  } catch (const EInOutError& error) {
    throw EPanolotError(AsideUnreadableText(path, error.what()));
  }
  if (!reading.Recognised || reading.Records == 0) {
    throw EPanolotError(AsideUnreadableText(path, "Sie ist beschädigt oder keine Sitzung von Panolot."));
  }

  // This runs the whole save command, which may itself record changes, so the state of the journal
  // is looked at again afterwards.
  if (HoldsChanges()) FForm.Speichern1Click();
  try {
    // The survey held now is set aside whole: a journal that missed changes is written anew first.
    if (HoldsChanges() && (!FJournal || FBroken)) WriteWhole();
    // The restored survey is on the disk, in a journal of its own, before anything is set aside or shown.
    std::unique_ptr<TJournalFile> restored = TJournalFile::Create(FFolder);
    try {
      restored->Append(JournalSnapshot(reading.State).substr(kJournalHeader.size()));
      // Last of the file steps: if it fails, the new journal is removed and FJournal still holds
      // the old survey.
      if (FJournal) FJournal->MoveTo(AsideJournalPath(FFolder, FJournal->LastChange()));
    } catch (...) {
      restored->Remove();
      throw;
    }
    FJournal = std::move(restored);
    FBroken = false;
  } catch (const EInOutError& error) {
    throw EPanolotError(AsideUnreadableText(path, error.what()));
  }

  // Needed before Restore, which appends table rows and writes only the labels whose bit is set;
  // the old survey's rows and texts would remain.
  FForm.ResetToStartState();
  // Read from the reset form, because Adopt replaces it only when the journal holds a window
  // record.
  FWindow = CurrentWindow();
  Adopt(reading.State);
  Restore(reading.State);

  // Everything was read, and the new journal already holds it, so this copy can go.
  if (reading.ValidBytes == size) {
    aside->Remove();
    return;
  }
  // Let go of before the message, which waits for the user.
  aside.reset();
  platform::ShowMessage(QStringLiteral("Die beiseitegelegte Sitzung war nicht vollständig lesbar. Wiederhergestellt "
                                       "wurde, was bis zur beschädigten Stelle aufgezeichnet war: %1.\n\n"
                                       "Die Datei bleibt unverändert erhalten:\n%2")
                            .arg(PointCountText(reading.State.Points.size()),
                                 QString::fromStdString(MessageText(path))));
}

// Picture keys are missing here, since they are known only after Restore has read the files. The
// queue and the history are emptied because their indices belong to the former list.
void TChangeRecorder::Adopt(const TJournalState& state) {
  FPanoFile = state.PanoFile;
  FImageFile = state.ImageFile;
  FAlignment = AlignmentBytes(state.Alignment);
  FLabels = state.ShownLabels;
  if (state.Window) FWindow = *state.Window;
  FPointCount = state.Points.size();
  FPending.clear();
  FHistory.Clear();
}

// Expects a form in its start state, as at program start or after ResetToStartState.
void TChangeRecorder::Restore(const TJournalState& state) {
  TForm1& form = FForm;
  TSurvey& survey = form.FSurvey;
  const char sep = form.DecimalSeparator();
  platform::TPaintBox* views[3] = {form.PaintBox1, form.PaintBox2, form.PaintBox3};
  for (int i = 0; i < 3; ++i) {
    survey.FPanoFile[i] = state.PanoFile[i];
    const std::string& imageFile = state.ImageFile[i];
    // A picture that cannot be read any more is reported; the rest is restored all the same.
    if (!imageFile.empty() && IsExistingFile(imageFile)) {
      platform::Guarded([&] { form.FPanoImage[i] = ReadBmpFileAt(imageFile); });
    }
    // Taken after the reading. With the old key the next Sync would see a new picture and record
    // the panorama's path as its source, even where the two differ.
    FImageKey[i] = form.FPanoImage[i].cacheKey();
    views[i]->update();
  }

  // Must come before the labels, whose texts are worked out from the survey.
  survey.Alignment = state.Alignment;
  for (const TAlignmentLabel& label : kAlignmentLabels) {
    if ((state.ShownLabels & label.Bit) != 0) {
      (form.*label.Label)->setText(QString::fromStdString(label.Text(survey, sep)));
    }
  }

  survey.FPoints = state.Points;
  for (std::size_t i = 0; i < survey.FPoints.size(); ++i) {
    form.AppendPointRow(survey.FPoints[i]);
    // Written after AppendPointRow has made the row, so the recorded label stands in place of
    // whatever the row got there.
    form.StringGrid1->SetCell(0, static_cast<int>(i) + 1, QString::fromStdString(state.Labels[i]));
  }

  // A journal without a window record leaves the caption, the dialog names and the load command as
  // they are.
  if (state.Window) {
    form.setWindowTitle(QString::fromStdString(state.Window->Caption));
    form.OpenDialog1.FileName = QString::fromStdString(state.Window->OpenName);
    form.SaveDialog1.FileName = QString::fromStdString(state.Window->SaveName);
    form.Laden1->setEnabled(!state.Window->ProjectLoaded);
  }
  // Adopt has emptied the history, so undo and redo are switched off here.
  UpdateActions();
}

TRecordingScope::TRecordingScope(TForm1& form, bool replaying) : FForm(form) {
  // Set at the start of the command, so that the Sync at its end sees it.
  if (FForm.FRecorder) FForm.FRecorder->SetReplaying(replaying);
}

TRecordingScope::~TRecordingScope() {
  // Pictures come and go only through commands that record.
  if (FForm.Panoramenautomatischausrichten1 != nullptr) {
    FForm.Panoramenautomatischausrichten1->setEnabled(FForm.CanAlignAutomatically());
  }
  if (!FForm.FRecorder) return;
  // Sync reads the flag, so it is reset only afterwards. Being noexcept, Sync can also run here
  // while an exception is leaving the command.
  FForm.FRecorder->Sync();
  FForm.FRecorder->SetReplaying(false);
}
