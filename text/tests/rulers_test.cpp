// Rulers on text: tab stops edited, found and merged, rulers over whole
// lines (lines checked), deleting a ruler that runs still use, the ruler at
// a line and justification.
#include <string>
#include <vector>

#include "runtime/vname.h"
#include "text/tests/text_test.h"

namespace texttest {
namespace {

// Most tests place rulers over lines of a small text and check the resulting runs as half-open
// character ranges. The ownership split matters: a ruler from newRuler() belongs to the test,
// which destroys it at the end, while one from owned() is left with the text.
class RulersTest : public TextTest {
 protected:
  static vtextRuler *newRuler() { return reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass())); }
  // The owned flag is set before the ruler is added, and no test destroys a ruler made here.
  static vtextRuler *owned(vtext *text) {
    vtextRuler *ruler = newRuler();
    ruler->flags |= vtextStyleOWNED;
    vtextAddRuler(text, ruler);
    return ruler;
  }
  static std::vector<double> stops(const vtextRuler *ruler) {
    std::vector<double> out;
    // Positions are 16.16 fixed point, so a stop at 36 is stored as 2359296 and divided back to
    // 36.
    for (int32_t i = 0; i < ruler->tabCount; ++i) out.push_back(ruler->tabs[i].position / 65536.0);
    return out;
  }
};

TEST_F(RulersTest, TabStopsStaySortedAndAreFoundWithinFive) {
  vtext *text = make("x");
  Spy spy(text);
  vtextRuler *ruler = newRuler();
  int type = 2;
  // 36 has to go in front of the 72 already there, so the sorted list checked below cannot come
  // from call order alone.
  for (double at : {72.0, 36.0, 108.0})
    EXPECT_EQ(vtextRulerEditTabs(text, ruler, vfixedFromDouble(at), vtextTAB_ADD, &type), 1);
  EXPECT_EQ(stops(ruler), (std::vector<double>{36, 72, 108}));
  EXPECT_EQ(ruler->lastTab, vfixedFromInt(108));
  // Drops what the three additions logged, so the log compared below holds only the duplicate's
  // entry.
  spy.log.clear();
  EXPECT_EQ(vtextRulerEditTabs(text, ruler, vfixedFromInt(36), vtextTAB_ADD, &type), 0);
  EXPECT_EQ(stops(ruler), (std::vector<double>{36, 72, 108}));
  EXPECT_EQ(spy.log, std::vector<std::string>{"ruler 0 0"}) << "a change that changed nothing is still announced";
  struct Find {
    double at;
    double found;
  };
  // The tolerance of five is inclusive: 31 and 113 are exactly five away and match, while 30.9
  // (5.1 away) and 42 (6 away) miss. A miss returns 0.
  for (Find f : {Find{40, 36}, Find{31, 36}, Find{42, 0}, Find{30.9, 0}, Find{113, 108}}) {
    // Starts at -1 because a miss must leave -1 here; a hit gives the stop's type, 2.
    int foundType = -1;
    EXPECT_EQ(vtextRulerEditTabs(text, ruler, vfixedFromDouble(f.at), vtextTAB_FIND, &foundType),
              vfixedFromDouble(f.found))
        << f.at;
    EXPECT_EQ(foundType, f.found ? 2 : -1) << f.at;
  }
  // Removal does not use the tolerance of a find: 36.5 is only half a unit from 36, yet nothing is
  // removed.
  EXPECT_EQ(vtextRulerEditTabs(text, ruler, vfixedFromDouble(36.5), vtextTAB_REMOVE, nullptr), 0);
  EXPECT_EQ(vtextRulerEditTabs(text, ruler, vfixedFromInt(108), vtextTAB_REMOVE, nullptr), 1);
  // Removing the last stop moves lastTab back to the one before it.
  EXPECT_EQ(ruler->lastTab, vfixedFromInt(72));
  // The sixth stop grows the array from 5 to 10.
  for (int at : {10, 20, 30}) vtextRulerEditTabs(nullptr, ruler, vfixedFromInt(at), vtextTAB_ADD, &type);
  // 36 and 72 were left, so three additions make five stops and fill the array exactly.
  EXPECT_EQ(ruler->tabCapacity, 5);
  vtextRulerEditTabs(nullptr, ruler, vfixedFromInt(200), vtextTAB_ADD, &type);
  EXPECT_EQ(ruler->tabCapacity, 10);
  // Clearing works with a null text and a null type, and resets lastTab along with the count.
  EXPECT_EQ(vtextRulerEditTabs(nullptr, ruler, 0, vtextTAB_CLEAR, nullptr), 1);
  EXPECT_EQ(ruler->tabCount, 0);
  EXPECT_EQ(ruler->lastTab, 0);
  vinstanceDestroy(&ruler->object.instance);
}

TEST_F(RulersTest, RulersCoverWholeLinesAndCheckTheirLines) {
  vtext *text = make("aaaa\nbbbb\ncccc\n");  // lines 1-3 and an empty line 4
  vtextRuler *ruler = owned(text);
  vtextApplyRulerToLines(text, 2, 2, ruler);
  EXPECT_EQ(runRanges(text, true), std::vector<std::string>{"[5,9)"});
  vtextApplyRuler(text, ruler, 4, 4);
  EXPECT_EQ(runRanges(text, true), (std::vector<std::string>{"[5,9)", "[15,15)"}));
  // Lines count from 1 to 4 here: 0 is too low, 5 too high, and 3 to 2 is reversed.
  for (auto lines : {std::pair{0, 1}, std::pair{2, 5}, std::pair{3, 2}})
    EXPECT_EQ(raised([&] { vtextApplyRuler(text, ruler, lines.first, lines.second); }), &vexArgRangeClass);
  // These are character positions, valid from 0 to 15, so 16 is one past the end.
  for (auto range : {std::pair{-1, 2}, std::pair{3, 16}, std::pair{5, 4}})
    EXPECT_EQ(raised([&] { vtextAddRulerRun(text, ruler, range.first, range.second); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vtextRemoveRuler(text, ruler, 1, 1); }), &vtextNoAppliedRulerClass);
  // Null removes every ruler of the lines; the empty last line keeps its own.
  vtextRemoveRuler(text, nullptr, 1, 2);
  EXPECT_EQ(runRanges(text, true), std::vector<std::string>{"[15,15)"});
}

TEST_F(RulersTest, DeletingARulerRemovesItsRunsFirst) {
  vtext *text = make("aaaa\nbbbb\ncccc\n");
  vtextRuler *ruler = owned(text), *other = owned(text);
  vtextApplyRulerToLines(text, 1, 1, ruler);
  vtextApplyRulerToLines(text, 3, 3, other);
  vtextDeleteRuler(text, ruler);
  EXPECT_EQ(runRanges(text, true), std::vector<std::string>{"[10,14)"});
  EXPECT_EQ(text->styleRuler->rulerRunCount, 1);
  // Two characters inserted at the front move the surviving run from 10 to 12, so it is still
  // anchored after the deletion.
  paste(text, 0, "xx");
  EXPECT_EQ(runRanges(text, true), std::vector<std::string>{"[12,16)"});
  vtextRuler *loose = newRuler();
  // A ruler that was never added to the text is refused, and stays with the test to destroy.
  EXPECT_EQ(raised([&] { vtextDeleteRuler(text, loose); }), &vexArgClass);
  vinstanceDestroy(&loose->object.instance);
}

TEST_F(RulersTest, TheRulerAtALineMergesStopsInOrder) {
  vtext *text = make("aaaa\nbbbb\n");
  vtextRuler *wide = owned(text), *narrow = owned(text);
  int type = 0;
  for (int at : {36, 108}) vtextRulerEditTabs(nullptr, wide, vfixedFromInt(at), vtextTAB_ADD, &type);
  vtextRulerEditTabs(nullptr, narrow, vfixedFromInt(72), vtextTAB_ADD, &type);
  vtextRulerSetJustification(wide, 2);
  vtextRulerSetJustification(narrow, 1);
  vtextApplyRulerToLines(text, 1, 2, wide);
  vtextApplyRulerToLines(text, 1, 1, narrow);  // newer: found first
  vtextRuler *at = vtextCreateRulerAt(text, 1);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(stops(at), (std::vector<double>{36, 72, 108}));
  EXPECT_EQ(at->lastTab, vfixedFromInt(108));
  EXPECT_EQ(vtextRulerGetJustification(at), 1);
  // The merged ruler is a separate instance that the caller must destroy.
  vinstanceDestroy(&at->object.instance);
}

TEST_F(RulersTest, JustificationNamesAndAbsentValues) {
  vtextRuler *ruler = newRuler();
  EXPECT_EQ(vtextRulerGetJustification(ruler), -1);
  for (int j : {0, 1, 2, 3}) {
    vtextRulerSetJustification(ruler, j);
    EXPECT_EQ(vtextRulerGetJustification(ruler), j);
  }
  vtextRulerSetJustification(ruler, 7);
  EXPECT_EQ(vtextRulerGetJustification(ruler), -1) << "another value stores null";
  // Set twice in a row, so the second call meets a value that is already absent.
  vtextRulerSetJustification(ruler, -1);
  vtextRulerSetJustification(ruler, -1);
  EXPECT_EQ(vtextRulerGetJustification(ruler), -1);
  // A boolean that was never set also reads as -1.
  EXPECT_EQ(vtextRulerGetBoolean(ruler, vnameInternLiteral("Wrap")), -1);
  vinstanceDestroy(&ruler->object.instance);
}

}  // namespace
}  // namespace texttest
