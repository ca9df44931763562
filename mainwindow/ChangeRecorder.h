#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/UndoHistory.h"
#include "persistence/Journal.h"

class TForm1;
class TJournalFile;

// The folder that keeps the crash journals of the windows made from now on; no journal while it is unset or gives
// an empty name. Panolot's main points it at the user's data folder for the program (Qt's AppLocalDataLocation);
// tests point it at folders of their own, and windows made without it (tests, benchmarks) keep no journal.
std::function<std::string()>& JournalFolderHook();

// A journal set aside, as the command that brings one back lists it.
struct TAsideSession {
  std::string Path;
  // Seconds since 1970 (UTC) of its last change.
  std::int64_t LastChange = 0;
  // False when it cannot be read or holds no change of a survey.
  bool Readable = false;
  // The points of the survey it holds, and whether bytes after the part that reads were torn or damaged.
  std::size_t Points = 0;
  bool Damaged = false;
};

// "01.05.2024 14:03" in local time, and "1 Punkt", "5 Punkte": how a journal's time and survey are named to the user.
QString SessionTimeText(std::int64_t lastChange);
QString PointCountText(std::size_t points);

// Which alignment labels show values (the journal's label bits), and the alignment set as a whole: the values, with
// the labels whose bit is set showing them and the others their start text.
std::uint8_t ShownAlignmentLabels(const TForm1& form);
void ShowAlignment(TForm1& form, const TPanoAlignment& alignment, std::uint8_t shownLabels);
// The bits of the four alignment labels of the aims (not the nodal height's).
std::uint8_t AimLabelBits();

// Keeps what a save would write safe from a crash, and the point changes for undo.
//
// After every command that can change the survey, Sync compares the window with what it recorded last and appends
// the differences to the window's crash journal, handed to the system before the command returns: panorama paths
// (with the file each shown image came from), alignment values (and which alignment labels show them), points
// stored, deleted, put back or loaded (with their table labels), and the caption and dialog names a load or save
// leaves. Stored and deleted points also go to the undo history, which a load clears. The journal is made at the
// first change and removed by a close that runs through the whole close sequence (Finish); a journal left by a run
// that ended otherwise is offered at the next start (OfferRestore).
class TChangeRecorder {
public:
  explicit TChangeRecorder(TForm1& form);
  ~TChangeRecorder();
  TChangeRecorder(const TChangeRecorder&) = delete;
  TChangeRecorder& operator=(const TChangeRecorder&) = delete;

  // At start: the newest journal of an earlier run that no running Panolot holds leads to the question whether to
  // restore its survey. "Ja" puts paths, images, alignment values, points and table back as they were and goes on
  // writing that journal; "Nein" moves it aside under a dated name. Journals without any change are removed.
  void OfferRestore();

  // The journals set aside in the journal folder, the newest first; those another running Panolot holds are left
  // out. None without a journal folder.
  std::vector<TAsideSession> AsideSessions() const;
  bool HasAsideSessions() const;

  // Whether the run has changed anything since it started: it then has a journal, or would have one.
  bool HoldsChanges() const { return FJournal != nullptr || FBroken; }

  // Brings back the survey of a journal set aside, as a start does on "Ja", in place of the survey held now. A
  // journal that cannot be read raises an error that names it, and nothing changes. Otherwise a survey with changes
  // is first offered for saving (the save command, as before a close); then the restored survey is written into a
  // journal of its own, the one held until now is set aside in its place (so it can be brought back the same way),
  // and the window shows the restored survey as after such a start. The journal set aside is removed once all of
  // it has been restored; one that reads only in part is kept as it is, and the user is told so. A failure before
  // the window changes leaves everything, files included, as it was.
  void RestoreAside(const std::string& path);

  // Records what changed since the last call. Never fails: a journal that cannot be written is written anew, as a
  // whole, at the next change.
  void Sync() noexcept;

  // A point taken out of the list or put into it, told by the command that does it before the next Sync, with the
  // label text of its table row.
  void NoteRemoved(std::size_t index, const TPanoPoint& point, const std::string& label);
  void NoteInserted(std::size_t index, const TPanoPoint& point, const std::string& label);

  // Changes Sync sees while this is set come from taking back or doing again: they are journaled but not recorded
  // as new changes.
  void SetReplaying(bool replaying) { FReplaying = replaying; }
  TUndoHistory& History() { return FHistory; }

  // The close sequence has run in full: the journal is removed and nothing more is recorded.
  void Finish() noexcept;

  // The journal's path, empty while there is none.
  std::string JournalPath() const;

private:
  struct TPending {
    bool Inserted;
    std::size_t Index;
    TPanoPoint Point;
    std::string Label;
  };

  void Restore(const TJournalState& state);
  void Adopt(const TJournalState& state);
  TJournalWindow CurrentWindow() const;
  std::uint8_t CurrentLabels() const;
  std::string RowLabel(std::size_t index) const;
  TJournalState CurrentState() const;
  void Write(const std::string& records);
  void WriteWhole();
  void UpdateActions();

  TForm1& FForm;
  std::string FFolder;
  std::unique_ptr<TJournalFile> FJournal;
  bool FBroken = false;
  bool FFinished = false;
  bool FReplaying = false;

  // What the journal holds so far.
  std::array<std::string, 3> FPanoFile;
  std::array<std::string, 3> FImageFile;
  std::array<qint64, 3> FImageKey{};
  std::array<unsigned char, 110> FAlignment{};
  std::uint8_t FLabels = 0;
  TJournalWindow FWindow;
  std::size_t FPointCount = 0;
  std::vector<TPending> FPending;

  TUndoHistory FHistory;
};

// Runs Sync when it goes, however the command ends. With replaying set, the command takes back or does again a
// change of the undo history.
class TRecordingScope {
public:
  explicit TRecordingScope(TForm1& form, bool replaying = false);
  ~TRecordingScope();
  TRecordingScope(const TRecordingScope&) = delete;
  TRecordingScope& operator=(const TRecordingScope&) = delete;

private:
  TForm1& FForm;
};
