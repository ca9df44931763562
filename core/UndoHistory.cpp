/*
 * Moves changes between two stacks, each with its next candidate at the back; Undo and Redo return
 * a copy and leave changing the survey to the caller.
 */
#include "core/UndoHistory.h"

#include <utility>

void TUndoHistory::Record(TPointChange change) {
  FDone.push_back(std::move(change));
  FUndone.clear();
}

void TUndoHistory::Clear() {
  FDone.clear();
  FUndone.clear();
}

std::optional<TPointChange> TUndoHistory::Undo() {
  if (FDone.empty()) return std::nullopt;
  FUndone.push_back(std::move(FDone.back()));
  FDone.pop_back();
  return FUndone.back();
}

std::optional<TPointChange> TUndoHistory::Redo() {
  if (FUndone.empty()) return std::nullopt;
  FDone.push_back(std::move(FUndone.back()));
  FUndone.pop_back();
  return FDone.back();
}
