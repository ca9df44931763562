#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/Survey.h"

// One change of the point list that can be taken back: a point stored (appended at Index) or deleted (taken from
// Index), with the point and the label its table row had.
struct TPointChange {
  enum class TKind { Stored, Deleted };
  TKind Kind = TKind::Stored;
  std::size_t Index = 0;
  TPanoPoint Point;
  std::string Label;

  bool operator==(const TPointChange&) const = default;
};

// The changes of the point list since the start of the run or the last load, in order, and those taken back since
// the last new change. Taking back and doing again move one change at a time between the two.
class TUndoHistory {
public:
  // A new change: what was taken back can no longer be done again.
  void Record(TPointChange change);
  // Forgets everything (a project was loaded).
  void Clear();

  bool CanUndo() const { return !FDone.empty(); }
  bool CanRedo() const { return !FUndone.empty(); }

  // The last change done, now counted as taken back; nothing when there is none.
  std::optional<TPointChange> Undo();
  // The last change taken back, now counted as done again; nothing when there is none.
  std::optional<TPointChange> Redo();

private:
  std::vector<TPointChange> FDone;
  std::vector<TPointChange> FUndone;
};
