#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Survey.h"

// One change that can be taken back: a point stored (appended at Index) or deleted (taken from Index), with the
// point and the label its table row had; or the alignment set as a whole (Aligned), with the values and the
// alignment labels that showed values (one bit each) before and after.
struct TPointChange {
  enum class TKind { Stored, Deleted, Aligned };
  TKind Kind = TKind::Stored;
  std::size_t Index = 0;
  TPanoPoint Point;
  std::string Label;
  TPanoAlignment AlignmentBefore;
  TPanoAlignment AlignmentAfter;
  std::uint8_t LabelsBefore = 0;
  std::uint8_t LabelsAfter = 0;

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
