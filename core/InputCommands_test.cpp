/*
 * Drives the input commands directly on survey fixtures and then compares the mode, the cursor,
 * the alignment and the stored points. A prompt stub takes the place of the window's dialog and
 * records what it was asked and which mode was set while it was open. One table crosses the
 * commands with the modes; the tests after it go into the alignment check, confirming, distance
 * texts under both separators, and the distance steps with their bounds, acceleration and
 * projection errors.
 */
#include "core/InputCommands.h"
#include "tests/support/SurveyFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"

namespace {

// Aligned and projectable: P1 at azimuth 90 and P2 at 360, 10 m away, seeing the station at 270
// and 180.
TSurvey AlignedSurvey() {
  TSurvey s;
  s.Alignment = FlatAlignment();
  // Azimuth 45 lies between the aims at P1 (90) and P2 (360, the same direction as 0), so the
  // cursor is on neither line of sight.
  s.FCursor.P0a = 45;
  return s;
}

// Sets the mode directly instead of calling BeginPointEntry, so a test can start from a chosen
// distance, including one outside the bounds of the keys.
TSurvey InPointEntry(Extended distance) {
  TSurvey s = AlignedSurvey();
  s.FMode = imPoint;
  s.FCursor.P0m = distance;
  return s;
}

// A prompt that records its texts and answers with a fixed text.
struct TPromptStub {
  explicit TPromptStub(std::string answer) : Answer(std::move(answer)) {}

  std::string Answer;
  std::vector<std::array<std::string, 3>> Calls;
  // Starts as imPoint, so a later check for imIdle can pass only if the prompt really ran with
  // Survey set.
  TInputMode ModeWhileOpen = imPoint;
  // Not owned. While it is null the mode is not recorded; otherwise the survey must outlive the
  // calls.
  const TSurvey* Survey = nullptr;

  TAskDistance Callable() {
    // Captures this, so the stub must stay alive and in place as long as the callable is used.
    // Answer is read at call time, so a test may change it between two prompts.
    return [this](const std::string& caption, const std::string& prompt, const std::string& defaultText) {
      Calls.push_back({caption, prompt, defaultText});
      if (Survey != nullptr) ModeWhileOpen = Survey->FMode;
      return Answer;
    };
  }
};

// ---- The state table: every command in every mode.

enum class TCommand { Enter, Esc, F2, F9, F10, F11, F12, Plus, Minus, Wheel };

// The expected outcomes are matched to this array by position, so a change of order here needs the
// same change in each table row.
constexpr std::array<TCommand, 10> kCommands = {TCommand::Enter, TCommand::Esc, TCommand::F2,   TCommand::F9,
                                                TCommand::F10,   TCommand::F11, TCommand::F12,  TCommand::Plus,
                                                TCommand::Minus, TCommand::Wheel};

const char* CommandName(TCommand command) {
  // Indexed by the enumerator's value, so the strings must follow the declaration order of
  // TCommand.
  static const char* const names[] = {"Enter", "Esc", "F2", "F9", "F10", "F11", "F12", "+", "-", "wheel"};
  return names[static_cast<int>(command)];
}

// Runs one command the way the window maps its key, and names the result.
std::string RunCommand(TSurvey& s, TCommand command) {
  // A text that parses as a number, so confirming a station aim ends in "set" and not in an
  // exception.
  TPromptStub prompt{"12"};
  switch (command) {
    case TCommand::Enter: {
      const TConfirmResult r = ConfirmInput(s, prompt.Callable(), ',');
      switch (r.What) {
        case TConfirmResult::Kind::Nothing: return "nothing";
        case TConfirmResult::Kind::PointStored: return "stored";
        case TConfirmResult::Kind::AlignmentSet: return "set";
      }
      return "?";
    }
    case TCommand::Esc:
      return CancelInput(s) == TCancelResult::Cancelled ? "cancelled" : "nothing";
    case TCommand::F2:
    case TCommand::F9:
    case TCommand::F10:
    case TCommand::F11:
    case TCommand::F12: {
      // One of the conditions below matches for each command that gets here, so this initial value
      // is always overwritten.
      TBeginResult r = TBeginResult::Ignored;
      if (command == TCommand::F2) r = BeginPointEntry(s);
      if (command == TCommand::F9) r = BeginAlignment(s, imP0zuP1);
      if (command == TCommand::F10) r = BeginAlignment(s, imP0zuP2);
      if (command == TCommand::F11) r = BeginAlignment(s, imP1zuP0);
      if (command == TCommand::F12) r = BeginAlignment(s, imP2zuP0);
      return r == TBeginResult::Started ? "started" : r == TBeginResult::Refused ? "refused" : "ignored";
    }
    case TCommand::Plus:
    case TCommand::Minus:
      return StepDistance(s, command == TCommand::Plus) == TStepResult::Stepped ? "stepped" : "ignored";
    case TCommand::Wheel:
      return WheelStep(s, -120) == TStepResult::Stepped ? "stepped" : "ignored";
  }
  return "?";
}

// What one command should produce in one mode: the name RunCommand returns, and the mode the
// survey is left in.
struct TOutcome {
  const char* Result;
  TInputMode Mode;
};

struct TModeRow {
  TInputMode Mode;
  std::array<TOutcome, 10> Outcomes;  // in the order of kCommands
};

TEST(InputCommandsTest, StateTableOverModesAndCommands) {
  // Only imIdle and imPoint need rows of their own. With the four alignment rows added below, the
  // table has 6 rows of 10 commands, 60 cases.
  const TModeRow rows[] = {
      {imIdle,
       {{{"nothing", imIdle},
         {"nothing", imIdle},
         {"started", imPoint},
         {"started", imP0zuP1},
         {"started", imP0zuP2},
         {"started", imP1zuP0},
         {"started", imP2zuP0},
         {"ignored", imIdle},
         {"ignored", imIdle},
         {"ignored", imIdle}}}},
      {imPoint,
       {{{"stored", imIdle},
         {"cancelled", imIdle},
         {"refused", imPoint},
         {"ignored", imPoint},
         {"ignored", imPoint},
         {"ignored", imPoint},
         {"ignored", imPoint},
         {"stepped", imPoint},
         {"stepped", imPoint},
         {"stepped", imPoint}}}},
  };
  std::vector<TModeRow> table(std::begin(rows), std::end(rows));
  // The alignment modes share one pattern: Enter and Esc end the mode, F2 is refused, F9 to F12
  // are ignored because a mode is running, and the distance commands are ignored because they need
  // imPoint.
  for (TInputMode aim : {imP0zuP1, imP0zuP2, imP1zuP0, imP2zuP0}) {
    table.push_back({aim,
                     {{{"set", imIdle},
                       {"cancelled", imIdle},
                       {"refused", aim},
                       {"ignored", aim},
                       {"ignored", aim},
                       {"ignored", aim},
                       {"ignored", aim},
                       {"ignored", aim},
                       {"ignored", aim},
                       {"ignored", aim}}}});
  }

  for (const TModeRow& row : table) {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(row.Mode) << ", " << CommandName(kCommands[i]));
      // Built anew for each case, so no command sees the mode, the count or the distance left by
      // the one before.
      TSurvey s = AlignedSurvey();
      s.FMode = row.Mode;
      const TCursorPoint cursorBefore = s.FCursor;
      EXPECT_EQ(RunCommand(s, kCommands[i]), row.Outcomes[i].Result);
      EXPECT_EQ(s.FMode, row.Outcomes[i].Mode);
      // Wrapped in std::string so that the characters are compared and not two pointers.
      if (std::string(row.Outcomes[i].Result) != "stepped") {
        // Commands that do not step neither count nor move the distance.
        EXPECT_EQ(s.FRepeat, 0);
        EXPECT_EQ(s.FCursor.P0m, cursorBefore.P0m);
      }
    }
  }
}

// ---- Starting point entry.

TEST(InputCommandsTest, IsAlignedComparesOnlyTheAzimuthPairs) {
  constexpr Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  struct TCase {
    Extended P1v0a, P0v1a, P2v0a, P0v2a;
    bool Expected;
  };
  // Both pairs must differ for true. Zero and negative zero compare equal, and a NaN makes its
  // pair count as equal. The last row shows that there is no tolerance: 1e-19 differs from 0, and
  // so does 1e-4000, which 80-bit extended can still represent although double cannot.
  const TCase cases[] = {
      {0, 0, 0, 0, false},        {90, 270, 360, 180, true}, {90, 270, 5, 5, false},
      {5, 5, 360, 180, false},    {nan, 270, 360, 180, false}, {90, 270, 360, nan, false},
      {nan, nan, 360, 180, false}, {0, -0.0L, 360, 180, false}, {1e-19L, 0, -0.0L, 1e-4000L, true},
  };
  for (const TCase& c : cases) {
    TSurvey s;
    s.Alignment.P1v0a = c.P1v0a;
    s.Alignment.P0v1a = c.P0v1a;
    s.Alignment.P2v0a = c.P2v0a;
    s.Alignment.P0v2a = c.P0v2a;
    // Distances, elevations and the nodal height are not looked at.
    s.Alignment.P1v0m = 0;
    s.Alignment.P0NPHoehe = 0;
    // The message narrows the values to double, so the 1e-4000 of the last case is printed as 0.
    EXPECT_EQ(IsAligned(s), c.Expected) << static_cast<double>(c.P1v0a) << " " << static_cast<double>(c.P0v1a)
                                        << " " << static_cast<double>(c.P2v0a) << " "
                                        << static_cast<double>(c.P0v2a);
  }
}

TEST(InputCommandsTest, PointEntryNeedsBothSurveyPositionsAligned) {
  TSurvey s;
  EXPECT_EQ(BeginPointEntry(s), TBeginResult::Refused);
  EXPECT_EQ(s.FMode, imIdle);

  TPromptStub prompt{"10"};
  s.FCursor.P0a = 90;
  s.FCursor.P1a = 270;
  // ASSERT and not EXPECT, because if the mode did not start, the confirm after it would do
  // nothing and the later checks would mislead.
  ASSERT_EQ(BeginAlignment(s, imP0zuP1), TBeginResult::Started);
  ConfirmInput(s, prompt.Callable(), ',');
  ASSERT_EQ(BeginAlignment(s, imP1zuP0), TBeginResult::Started);
  ConfirmInput(s, prompt.Callable(), ',');
  // The P1 pair is now 90 and 270, but the P2 pair still holds its defaults, which do not differ,
  // so one aligned position is not enough.
  EXPECT_EQ(BeginPointEntry(s), TBeginResult::Refused);
  EXPECT_EQ(s.FMode, imIdle);

  s.FCursor.P0a = 360;
  s.FCursor.P2a = 180;
  ASSERT_EQ(BeginAlignment(s, imP0zuP2), TBeginResult::Started);
  ConfirmInput(s, prompt.Callable(), ',');
  ASSERT_EQ(BeginAlignment(s, imP2zuP0), TBeginResult::Started);
  ConfirmInput(s, prompt.Callable(), ',');
  EXPECT_EQ(BeginPointEntry(s), TBeginResult::Started);
  EXPECT_EQ(s.FMode, imPoint);
}

// ---- Confirming.

TEST(InputCommandsTest, StoredPointHoldsTheNearestDoubles) {
  // More digits than a double can hold, so the narrowing on storing becomes visible.
  TSurvey s = InPointEntry(12.345678901234567891L);
  s.FCursor.P0a = 0.1L;
  s.FCursor.P0e = -3.3L;
  s.FCursor.P1a = 359.996L;
  s.FCursor.P1e = 1.1L;
  s.FCursor.P2a = 540.7L;
  s.FCursor.P2e = -44.9L;
  TPromptStub prompt{"1"};
  const TConfirmResult r = ConfirmInput(s, prompt.Callable(), ',');
  ASSERT_EQ(r.What, TConfirmResult::Kind::PointStored);
  ASSERT_EQ(r.PointIndex, 0u);
  ASSERT_EQ(s.FPoints.size(), 1u);
  // The order is azimuth, elevation and distance from the station, then the two angles of each
  // survey position. An azimuth such as 540.7 is stored as it is, without reduction to a full
  // turn.
  EXPECT_EQ(s.FPoints[0], (TPanoPoint{0.1, -3.3, 12.345678901234567891, 359.996, 1.1, 540.7, -44.9}));
  // The values really were rounded: the cursor keeps its extended precision.
  EXPECT_NE(static_cast<Extended>(s.FPoints[0].P0a), s.FCursor.P0a);
  EXPECT_TRUE(prompt.Calls.empty());

  // A second point is appended behind the first; the survey angles are stored as they stand,
  // without projecting again.
  s.FMode = imPoint;
  s.FCursor.P1a = 7;
  const TConfirmResult second = ConfirmInput(s, prompt.Callable(), ',');
  EXPECT_EQ(second.PointIndex, 1u);
  ASSERT_EQ(s.FPoints.size(), 2u);
  EXPECT_EQ(s.FPoints[1].P1a, 7.0);
  // The first point is a copy, so moving the cursor to 7 afterwards does not change it.
  EXPECT_EQ(s.FPoints[0].P1a, 359.996);
}

TEST(InputCommandsTest, SurveyAimsCopyTheCursorAsItStands) {
  TSurvey s = AlignedSurvey();
  // These four values are exact in binary, so the comparisons below can ask for equality without a
  // tolerance.
  s.FCursor.P1a = 171.25L;
  s.FCursor.P1e = 0.5L;
  s.FCursor.P2a = 12.75L;
  s.FCursor.P2e = -1.25L;
  TPromptStub prompt{"1"};

  s.FMode = imP1zuP0;
  TConfirmResult r = ConfirmInput(s, prompt.Callable(), ',');
  EXPECT_EQ(r.What, TConfirmResult::Kind::AlignmentSet);
  EXPECT_EQ(r.EndedMode, imP1zuP0);
  EXPECT_EQ(s.Alignment.P0v1a, 171.25L);
  EXPECT_EQ(s.Alignment.P0v1e, 0.5L);
  // Confirming the P1 aim leaves the P2 aim alone: 180 is still the fixture's value.
  EXPECT_EQ(s.Alignment.P0v2a, 180);

  s.FMode = imP2zuP0;
  r = ConfirmInput(s, prompt.Callable(), ',');
  EXPECT_EQ(r.EndedMode, imP2zuP0);
  EXPECT_EQ(s.Alignment.P0v2a, 12.75L);
  EXPECT_EQ(s.Alignment.P0v2e, -1.25L);
  // The callable is passed in these modes too, but a survey aim has no distance and so never calls
  // it.
  EXPECT_TRUE(prompt.Calls.empty());
  EXPECT_TRUE(s.FPoints.empty());
}

TEST(InputCommandsTest, StationAimsAskTheDistanceWithTheModeAlreadyIdle) {
  struct TCase {
    TInputMode Mode;
    const char* Caption;
    const char* Prompt;
  };
  const TCase cases[] = {
      {imP0zuP1, "Entfernung P0 zu P1", "Entfernung zu P1(m):"},
      {imP0zuP2, "Entfernung P0 zu P2", "Entfernung zu P2(m):"},
  };
  for (const TCase& c : cases) {
    TSurvey s = AlignedSurvey();
    s.FMode = c.Mode;
    s.FCursor.P0a = 350.4L;
    s.FCursor.P0e = -1.1L;
    TPromptStub prompt{"23"};
    // Lets the stub read FMode from inside the prompt, the only moment at which the order of
    // resetting the mode and asking can be seen.
    prompt.Survey = &s;
    const TConfirmResult r = ConfirmInput(s, prompt.Callable(), ',');
    EXPECT_EQ(r.What, TConfirmResult::Kind::AlignmentSet);
    EXPECT_EQ(r.EndedMode, c.Mode);
    ASSERT_EQ(prompt.Calls.size(), 1u);
    EXPECT_EQ(prompt.Calls[0], (std::array<std::string, 3>{c.Caption, c.Prompt, "0"}));
    EXPECT_EQ(prompt.ModeWhileOpen, imIdle);
    // Selects the P1 or the P2 fields, so the same checks serve both aims.
    const bool first = c.Mode == imP0zuP1;
    const TPanoAlignment& a = s.Alignment;
    EXPECT_EQ(first ? a.P1v0a : a.P2v0a, 350.4L);
    EXPECT_EQ(first ? a.P1v0e : a.P2v0e, -1.1L);
    EXPECT_EQ(first ? a.P1v0m : a.P2v0m, 23);
    // The other survey position keeps its values.
    EXPECT_EQ(first ? a.P2v0a : a.P1v0a, first ? 360 : 90);
    EXPECT_EQ(first ? a.P2v0m : a.P1v0m, 10);
  }
}

TEST(InputCommandsTest, ConfirmingTheSameAimAgainRewritesIt) {
  TSurvey s = AlignedSurvey();
  TPromptStub prompt{"20"};
  s.FCursor.P0a = 10;
  s.FCursor.P0e = 1;
  BeginAlignment(s, imP0zuP1);
  ConfirmInput(s, prompt.Callable(), ',');
  prompt.Answer = "40";
  s.FCursor.P0a = 30;
  s.FCursor.P0e = 2;
  // Can start only because the first confirm returned the mode to idle. If it were ignored, the
  // second confirm would do nothing and the values would stay at 10, 1 and 20.
  BeginAlignment(s, imP0zuP1);
  ConfirmInput(s, prompt.Callable(), ',');
  EXPECT_EQ(s.Alignment.P1v0a, 30);
  EXPECT_EQ(s.Alignment.P1v0e, 2);
  EXPECT_EQ(s.Alignment.P1v0m, 40);
  EXPECT_EQ(prompt.Calls.size(), 2u);
}

// Distance texts under both decimal separators.
class DistanceTextTest : public testing::TestWithParam<char> {};

// Runs once for each separator. The text is built from the parameter, so a comma run reads "12,5"
// and rejects "12.5", and a point run does the reverse.
TEST_P(DistanceTextTest, ReadsTheTextWithTheUsersSeparator) {
  const char sep = GetParam();
  const char other = sep == ',' ? '.' : ',';
  TSurvey s = AlignedSurvey();
  s.FMode = imP0zuP1;
  TPromptStub prompt{std::string("12") + sep + "5"};
  ConfirmInput(s, prompt.Callable(), sep);
  EXPECT_EQ(s.Alignment.P1v0m, 12.5L);

  // The other separator is no number here.
  s.FMode = imP0zuP2;
  prompt.Answer = std::string("12") + other + "5";
  EXPECT_THROW(ConfirmInput(s, prompt.Callable(), sep), EConvertError);
  // The parse failed before the assignment, so the fixture's 10 m remain.
  EXPECT_EQ(s.Alignment.P2v0m, 10);
}

TEST_P(DistanceTextTest, CancelledPromptGivesZero) {
  TSurvey s = AlignedSurvey();
  s.FMode = imP0zuP1;
  // Cancel hands the default back unchanged.
  TAskDistance cancel = [](const std::string&, const std::string&, const std::string& defaultText) {
    return defaultText;
  };
  const TConfirmResult r = ConfirmInput(s, cancel, GetParam());
  EXPECT_EQ(r.What, TConfirmResult::Kind::AlignmentSet);
  // Cancelling the prompt does not cancel the aim: the default "0" is parsed like typed text and
  // replaces the fixture's 10 m.
  EXPECT_EQ(s.Alignment.P1v0m, 0);
}

TEST_P(DistanceTextTest, TextThatIsNoNumberKeepsTheAimAndTheOldDistance) {
  TSurvey s = AlignedSurvey();
  s.FMode = imP0zuP1;
  s.FCursor.P0a = 123.5L;
  s.FCursor.P0e = 4.25L;
  TPromptStub prompt{"abc"};
  // Written out instead of EXPECT_THROW because the text and the message of the exception are
  // checked as well.
  try {
    ConfirmInput(s, prompt.Callable(), GetParam());
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Text, "abc");
    EXPECT_STREQ(e.what(), "'abc' ist kein gültiger Gleitkommawert");
  }
  // The mode ended before the prompt opened, so after the error a new command can start without
  // Esc.
  EXPECT_EQ(s.FMode, imIdle);
  EXPECT_EQ(s.Alignment.P1v0a, 123.5L);
  EXPECT_EQ(s.Alignment.P1v0e, 4.25L);
  EXPECT_EQ(s.Alignment.P1v0m, 10);
}

// Test names in gtest may not contain punctuation such as a comma or a point, so the separators
// are spelled out as words.
INSTANTIATE_TEST_SUITE_P(Separators, DistanceTextTest, testing::Values(',', '.'),
                         [](const testing::TestParamInfo<char>& info) {
                           return std::string(info.param == ',' ? "Comma" : "Point");
                         });

// ---- Distance keys and wheel.

TEST(InputCommandsTest, HeldKeyAcceleratesAfterTenPressesAndReleaseResets) {
  TSurvey s = InPointEntry(5);
  for (int i = 1; i <= 10; ++i) {
    StepDistance(s, true);
    // EXPECT_NEAR compares as double, whose spacing between 4 and 8 is about 8.9e-16, so 1e-15
    // allows a difference of one such step.
    EXPECT_NEAR(s.FCursor.P0m, 5 + 0.01L * i, 1e-15L) << "press " << i;
  }
  EXPECT_EQ(s.FRepeat, 10);
  // Presses 11, 12 and 13: half the count times 0.01, so 13 / 2 * 0.01 = 0.065.
  const Extended accelerated[] = {0.055L, 0.06L, 0.065L};
  for (Extended step : accelerated) {
    const Extended before = s.FCursor.P0m;
    StepDistance(s, true);
    EXPECT_NEAR(s.FCursor.P0m - before, step, 1e-15L);
  }
  // Both directions share the counter.
  Extended before = s.FCursor.P0m;
  StepDistance(s, false);
  // This is press 14 of the same run, so the step down is 14 / 2 * 0.01 = 0.07.
  EXPECT_NEAR(before - s.FCursor.P0m, 0.07L, 1e-15L);

  ResetRepeat(s);
  EXPECT_EQ(s.FRepeat, 0);
  before = s.FCursor.P0m;
  StepDistance(s, true);
  EXPECT_NEAR(s.FCursor.P0m - before, 0.01L, 1e-15L);
  // The projection follows every step.
  EXPECT_NE(s.FAzDiff2, 0);
}

TEST(InputCommandsTest, AcceleratedStepIsHalfTheCountInHundredths) {
  struct TCase {
    int Press;
    Extended Step;
  };
  // The step does not grow smoothly at the threshold: press 10 still moves 0.01 and press 11
  // already 0.055. Press 100 moves 100 / 2 * 0.01 = 0.5.
  const TCase cases[] = {{1, 0.01L}, {10, 0.01L}, {11, 0.055L}, {12, 0.06L}, {20, 0.1L}, {100, 0.5L}};
  for (const TCase& c : cases) {
    TSurvey s = InPointEntry(100);
    // StepDistance raises the count first, so starting one lower makes this single call the wanted
    // press.
    s.FRepeat = c.Press - 1;
    StepDistance(s, true);
    EXPECT_EQ(s.FRepeat, c.Press);
    EXPECT_NEAR(s.FCursor.P0m - 100, c.Step, 1e-14L) << "press " << c.Press;
  }
}

TEST(InputCommandsTest, KeysKeepOnlyTheBoundOfTheirDirection) {
  struct TCase {
    Extended From;
    int Repeat;
    bool Up;
    Extended Expected;
    // Zero demands the exact bound. The 1e-11 near 60000 covers the spacing of doubles there,
    // about 7.3e-12.
    Extended Tolerance;
  };
  // Repeat is the count before the press. In the first row the count becomes 51 and the step
  // 0.255, so 55000.245 is cut to 55000. In the fourth the count becomes 31 and the step 0.155, so
  // 0.845 is raised to 1.
  const TCase cases[] = {
      {54999.99L, 50, true, 55000, 0},  // stops exactly at the upper bound
      {55000, 0, true, 55000, 0},
      {1.005L, 0, false, 1, 0},  // stops exactly at the lower bound
      {1, 30, false, 1, 0},
      {0.5L, 0, true, 0.51L, 1e-15L},         // below 1 stepping up does not jump to 1
      {0.5L, 0, false, 1, 0},                 // but stepping down does
      {60000, 0, false, 59999.99L, 1e-11L},   // above 55000 stepping down does not jump to 55000
      {60000, 0, true, 55000, 0},
  };
  for (const TCase& c : cases) {
    TSurvey s = InPointEntry(c.From);
    s.FRepeat = c.Repeat;
    EXPECT_EQ(StepDistance(s, c.Up), TStepResult::Stepped);
    EXPECT_NEAR(s.FCursor.P0m, c.Expected, c.Tolerance)
        << static_cast<double>(c.From) << (c.Up ? " up" : " down");
  }
}

TEST(InputCommandsTest, WheelStepsWithoutBoundsAndLeavesTheCounter) {
  TSurvey s = InPointEntry(1.005L);
  s.FRepeat = 7;
  // Starting at 1.005, the first step already goes below 1, the bound that the minus key would
  // keep.
  const Extended expected[] = {0.995L, 0.985L, 0.975L};
  for (Extended value : expected) {
    EXPECT_EQ(WheelStep(s, -120), TStepResult::Stepped);
    EXPECT_NEAR(s.FCursor.P0m, value, 1e-15L);
  }
  // The wheel neither counts as a press nor resets the count of a held key.
  EXPECT_EQ(s.FRepeat, 7);

  struct TCase {
    int Delta;
    Extended Change;
  };
  // The size of the delta has no effect: 1, 30 and 120 all add 0.01, and -1200 takes off no more
  // than -120. Zero counts as down.
  const TCase cases[] = {{-120, -0.01L}, {120, 0.01L}, {30, 0.01L}, {1, 0.01L}, {0, -0.01L}, {-1200, -0.01L}};
  for (const TCase& c : cases) {
    // Starts on the upper bound of the keys, so the upward cases also show that the wheel goes
    // past it.
    TSurvey t = InPointEntry(55000);
    WheelStep(t, c.Delta);
    EXPECT_NEAR(t.FCursor.P0m - 55000, c.Change, 1e-11L) << c.Delta;
  }

  TSurvey idle = AlignedSurvey();
  EXPECT_EQ(WheelStep(idle, 120), TStepResult::Ignored);
  EXPECT_EQ(idle.FCursor.P0m, 5);
}

TEST(InputCommandsTest, ProjectionErrorLeavesTheNewDistanceAndPointEntry) {
  TSurvey s = InPointEntry(5);
  // With a nodal height set and no distance to P1, the projection raises EZeroDivide, which the
  // two step commands pass on to their caller.
  s.Alignment.P0NPHoehe = 1.6L;
  s.Alignment.P1v0m = 0;
  EXPECT_THROW(StepDistance(s, true), EZeroDivide);
  // The distance and the count were written before the projection ran, and the exception does not
  // undo them.
  EXPECT_NEAR(s.FCursor.P0m, 5.01L, 1e-15L);
  EXPECT_EQ(s.FRepeat, 1);
  EXPECT_EQ(s.FMode, imPoint);

  EXPECT_THROW(WheelStep(s, 120), EZeroDivide);
  // Builds on the distance kept after the first error: 5.01 + 0.01.
  EXPECT_NEAR(s.FCursor.P0m, 5.02L, 1e-15L);
  EXPECT_EQ(s.FMode, imPoint);

  // Cancelling does not project, so it works even while the alignment makes each step throw.
  EXPECT_EQ(CancelInput(s), TCancelResult::Cancelled);
  EXPECT_EQ(s.FMode, imIdle);
}

}  // namespace
