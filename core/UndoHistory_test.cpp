/*
 * Checks the order of undo and redo with small made-up changes, comparing whole changes so that a
 * wrong kind, index, point or label shows.
 */
#include <gtest/gtest.h>

#include "core/UndoHistory.h"

namespace {

// The index also sets the azimuth and the label, so Stored(0) and Stored(1) differ in three
// fields.
TPointChange Stored(std::size_t index) {
  return {TPointChange::TKind::Stored, index, {static_cast<double>(index), 0, 5, 0, 0, 0, 0}, "." + std::to_string(index)};
}

TPointChange Deleted(std::size_t index) {
  return {TPointChange::TKind::Deleted, index, {static_cast<double>(index), 1, 5, 0, 0, 0, 0}, ".x"};
}

TEST(UndoHistory, TakesBackAndDoesAgainInOrder) {
  TUndoHistory history;
  EXPECT_FALSE(history.Undo());
  history.Record(Stored(0));
  history.Record(Stored(1));
  history.Record(Deleted(0));

  EXPECT_EQ(history.Undo(), Deleted(0));
  EXPECT_EQ(history.Undo(), Stored(1));
  // Turning round midway must return the change just undone, and the next undo must find it again.
  EXPECT_EQ(history.Redo(), Stored(1));
  EXPECT_EQ(history.Undo(), Stored(1));
  EXPECT_EQ(history.Undo(), Stored(0));
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.Undo());
  EXPECT_EQ(history.Redo(), Stored(0));
  EXPECT_EQ(history.Redo(), Stored(1));
  EXPECT_EQ(history.Redo(), Deleted(0));
  EXPECT_FALSE(history.CanRedo());
}

TEST(UndoHistory, ANewChangeOrALoadEndsWhatCouldBeDoneAgain) {
  TUndoHistory history;
  history.Record(Stored(0));
  history.Record(Stored(1));
  history.Undo();
  history.Record(Deleted(0));
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.Undo(), Deleted(0));
  EXPECT_EQ(history.Undo(), Stored(0));

  // Both changes wait for redo here, so Clear has to empty that side too.
  history.Clear();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
}

}  // namespace
