// List views driven by scripted input on the virtual clock: selection
// gestures with their phases, Adjust with and without removal, wrapping
// focus movement, the key commands, type-ahead and its limit, reordering
// rows, scrolling to the far edge, automatic scrolling, the page keys; after
// each gesture the window shows what a fresh drawing of it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/tests/list/list_recorder.h"
#include "view/tests/listview/listinput_test.h"

namespace {

using namespace listinputtest;

// ---- selection gestures in both redraw modes ------------------------------------------------------

class ListInputModes : public ListInputTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListInputModes, SelectDragSpansTheRectangleWithPhasesPerNewCellAndShowsWorkThenCommit) {
  make(8, 4);
  // make() creates the view, so the redraw mode can be set only after it.
  vlistviewSetRedrawMode(v, GetParam());
  press(1, 1);
  EXPECT_EQ(selected(v->workingSelection), "1,1");
  EXPECT_EQ(differencesFromFresh(), 0) << "after the press";
  // The last cell comes twice on purpose: a move that stays in the cell already reached must not
  // produce another phase.
  for (auto [r, c] : {std::pair{2, 1}, {3, 1}, {3, 2}, {3, 2}}) {
    dragTo(r, c);
    EXPECT_EQ(differencesFromFresh(), 0) << "dragged to " << r << "," << c;
  }
  EXPECT_EQ(selected(v->workingSelection), "1,1 1,2 2,1 2,2 3,1 3,2");
  EXPECT_EQ(selected(), "") << "the view's selection is committed only at the release";
  release(3, 2);
  EXPECT_EQ(selected(), "1,1 1,2 2,1 2,2 3,1 3,2");
  EXPECT_EQ(selected(v->workingSelection), "");
  EXPECT_EQ(v->focusRow, 3);
  EXPECT_EQ(v->focusColumn, 2);
  // The press gives "v 1", each of the three newly entered cells gives "v 2", and the release
  // gives "3 a1". Validation comes before the phase it belongs to, and the repeated cell 3,2
  // leaves no trace.
  EXPECT_EQ(joined(), "v 1 v 2 v 2 v 2 3 a1");
  // The committed selection is on the screen without a further redraw.
  EXPECT_EQ(differencesFromFresh(), 0) << "after the release";
}

TEST_P(ListInputModes, DraggingWithAddsSelectsOnlyTheCellsPassed) {
  make(8, 4, vlistFREE_SELECTION, 0x43D | vlistviewDRAG_ADDS);
  vlistviewSetRedrawMode(v, GetParam());
  press(1, 1);
  for (auto [r, c] : {std::pair{2, 1}, {3, 1}, {3, 2}}) dragTo(r, c);
  release(3, 2);
  // A rectangle from 1,1 to 3,2 would also hold 1,2 and 2,2. Their absence shows that only the
  // pointer's path was added.
  EXPECT_EQ(selected(), "1,1 2,1 3,1 3,2");
  EXPECT_EQ(differencesFromFresh(), 0);
}

TEST_P(ListInputModes, AdjustRemovesASelectedCellOnlyWithItsAttribute) {
  for (bool removes : {true, false}) {
    SCOPED_TRACE(removes ? "with 0x8" : "without 0x8");
    // The mask takes just this one bit out of the default attributes, so the two passes differ in
    // nothing else.
    make(6, 3, vlistFREE_SELECTION, removes ? 0x43D : 0x43D & ~vlistviewADJUST_REMOVES);
    vlistviewSetRedrawMode(v, GetParam());
    click(1, 1);
    click(2, 2, kAdjust);
    EXPECT_EQ(selected(), "1,1 2,2") << "Adjust adds an unselected cell";
    EXPECT_EQ(differencesFromFresh(), 0);
    // The cell is selected already, so this click is the one that depends on the attribute: it
    // leaves 2,2 alone when removal is on and changes nothing when it is off.
    click(1, 1, kAdjust);
    EXPECT_EQ(selected(), removes ? "2,2" : "1,1 2,2");
    EXPECT_EQ(differencesFromFresh(), 0);
    // Both pointers must be null before the next pass. make() overwrites d, which would lose the
    // open dialog, and it builds a list only when there is none, so the old one would be used
    // again. TearDown() also destroys whatever is still set. The dialog goes first, as it does
    // there.
    vdialogDestroy(std::exchange(d, nullptr));
    vlistDestroy(std::exchange(list, nullptr));
  }
}

TEST_P(ListInputModes, ExtendOnARectangularSelectionSpansFromTheAnchor) {
  make(6, 4, vlistRECTANGULAR_SELECTION);
  vlistviewSetRedrawMode(v, GetParam());
  click(1, 1);
  // The plain click before this leaves the anchor at 1,1, so the Shift click covers rows 1 to 3
  // and columns 1 to 2.
  click(3, 2, kExtend);
  EXPECT_EQ(selected(), "1,1 1,2 2,1 2,2 3,1 3,2");
  EXPECT_EQ(differencesFromFresh(), 0);
}


// ---- looks ---------------------------------------------------------------------------------------

class ListInputMotif : public ListInputTest {
 protected:
  const char *look() override { return "motif"; }
};

TEST_F(ListInputMotif, ARectangularSelectionIgnoresAdjust) {
  make(6, 4, vlistRECTANGULAR_SELECTION);
  click(1, 1);
  // Drops the phases and the action of the plain click, so that the log below belongs to the
  // Adjust click alone.
  heard().clear();
  click(3, 2, kAdjust);
  EXPECT_EQ(selected(), "1,1");
  // The click still delivers its action with a click count of 1, but neither a phase nor a
  // validation comes before it.
  EXPECT_EQ(joined(), "a1") << "no selection phases";
}

// ---- keys ----------------------------------------------------------------------------------------

TEST_F(ListInputTest, DownOnTheLastRowWrapsOnlyWithWrapping) {
  for (bool wrap : {true, false}) {
    SCOPED_TRACE(wrap ? "wrapping" : "not wrapping");
    make(5, 2, vlistFREE_SELECTION, wrap ? 0x43D : 0x43D & ~vlistviewWRAP);
    vlistviewSetFocusCell(v, 4, 1);
    key(VK_DOWN);
    // With five rows, Down from row 4 goes to row 0 or stays where it is.
    EXPECT_EQ(v->focusRow, wrap ? 0 : 4);
    EXPECT_EQ(v->focusColumn, 1);
    // Up starts from wherever Down ended: from row 0 it wraps back to 4, and from row 4 without
    // wrapping it goes to 3. This checks wrapping in both directions.
    key(VK_UP);
    EXPECT_EQ(v->focusRow, wrap ? 4 : 3);
    EXPECT_EQ(differencesFromFresh(), 0);
    vdialogDestroy(std::exchange(d, nullptr));
    vlistDestroy(std::exchange(list, nullptr));
  }
}

TEST_F(ListInputTest, EachArrowMovesTheFocusOneCellItsWay) {
  make(5, 5, vlistFREE_SELECTION);
  struct Case {
    const char *name;
    int key;
    int32_t row, column;
  } cases[] = {{"Up", VK_UP, 1, 2}, {"Down", VK_DOWN, 3, 2}, {"Left", VK_LEFT, 2, 1}, {"Right", VK_RIGHT, 2, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the middle cell, so an arrow that fails cannot shift the cases
    // after it.
    vlistviewSetFocusCell(v, 2, 2);
    key(c.key);
    EXPECT_EQ(v->focusRow, c.row);
    EXPECT_EQ(v->focusColumn, c.column);
  }
}

TEST_F(ListInputTest, ArrowsOnAOneOnlySelectionMoveItWithTheFocusAndDeliverTheAction) {
  make(6, 1, vlistONE_ONLY_SELECTION);
  key(VK_DOWN);
  EXPECT_EQ(selected(), "1,0");
  // Unlike a mouse press, a key reports phase 1 before the validation and goes straight to phase
  // 3, with no phase 2. The action sees a click count of 0.
  EXPECT_EQ(joined(), "1 v 3 a0");
  heard().clear();
  key(VK_DOWN);
  EXPECT_EQ(selected(), "2,0");
  EXPECT_EQ(joined(), "1 v 3 a0");
  EXPECT_EQ(differencesFromFresh(), 0);
  // On a free selection the arrows move the focus only.
  vlistSetSelectMethod(list, v->selection, vlistFREE_SELECTION);
  heard().clear();
  key(VK_DOWN);
  // Two Downs brought the focus to row 2, so this third one takes it to row 3 while the selected
  // cell stays at 2,0.
  EXPECT_EQ(v->focusRow, 3);
  EXPECT_EQ(selected(), "2,0");
  EXPECT_EQ(joined(), "");
}

TEST_F(ListInputTest, ReturnDeliversTheActionAsADoubleClick) {
  make(4, 1, vlistONE_ONLY_SELECTION);
  key(VK_RETURN);
  // The action comes before the phases here, with a click count of 2, and no validation is heard.
  EXPECT_EQ(joined(), "a2 1 3");
  EXPECT_EQ(vlistviewGetClickCount(v), 0) << "only while the action runs";
}

TEST_F(ListInputTest, ShiftArrowsExtendFromTheAnchor) {
  make(6, 4, vlistFREE_SELECTION);
  click(1, 1);
  heard().clear();
  key(VK_DOWN, VK_SHIFT);
  key(VK_RIGHT, VK_SHIFT);
  EXPECT_EQ(selected(), "1,1 1,2 2,1 2,2");
  // Each key is a complete gesture of its own, phase 1 to phase 3, and delivers no action. The
  // first one selects 1,1 and 2,1, the second widens that to column 2.
  EXPECT_EQ(joined(), "1 v 3 1 v 3");
  EXPECT_EQ(differencesFromFresh(), 0);
}

TEST_F(ListInputTest, SelectTogglesTheFocusCell) {
  make(4, 2, vlistFREE_SELECTION);
  vlistviewSetFocusCell(v, 2, 1);
  key(VK_SPACE);
  EXPECT_EQ(selected(), "2,1");
  key(VK_SPACE);
  EXPECT_EQ(selected(), "");
  EXPECT_EQ(differencesFromFresh(), 0);
}

// Type-ahead: a prefix within 1.05 s, a new one after it; 30 characters.
TEST_F(ListInputTest, TypeAheadFindsByThePrefixTypedWithinTheInterval) {
  // The list is set before make(), which keeps an existing list and then ignores its row and
  // column counts. TearDown() destroys it.
  list = strings(5, 1, {"apple", "abacus", "banana", "abc", "bb"});
  make(5, 1, vlistONE_ONLY_SELECTION, 0x43D);
  key('A');
  EXPECT_EQ(selected(), "0,0");
  key('B');
  EXPECT_EQ(selected(), "1,0") << "the prefix ab";
  EXPECT_EQ(v->focusRow, 1);
  // With the 5 ms that key() runs after each key, C arrives 995 ms after B and 1000 ms after A,
  // still inside the interval.
  runFor(990);
  key('C');
  EXPECT_EQ(selected(), "3,0") << "abc, typed before the buffer empties";
  runFor(1060);
  key('B');
  // The search takes the first match from the top, not the next one after the focus: row 3 has the
  // focus, yet "banana" in row 2 is chosen over "bb" in row 4.
  EXPECT_EQ(selected(), "2,0") << "a new prefix b after the pause";
  EXPECT_EQ(differencesFromFresh(), 0);
}

TEST_F(ListInputTest, TypeAheadDropsCharactersPastTheThirtieth) {
  const std::string thirty(30, 'a');
  // Row 0 holds thirty a's and an x, row 1 holds thirty-one a's. A thirty-character prefix matches
  // row 0 first, while a thirty-first a, if it were kept, would match row 1 alone.
  const std::string x = thirty + "x", more = thirty + "a";
  list = strings(2, 1, {x.c_str(), more.c_str()});
  make(2, 1, vlistONE_ONLY_SELECTION, 0x43D);
  // The keys are sent directly instead of through key(), so the clock is not run between them.
  for (int n = 0; n < 30; ++n) platformTestKey('A', true), platformTestKey('A', false);
  runFor(5);
  EXPECT_EQ(selected(), "0,0");
  key('A');
  EXPECT_EQ(selected(), "0,0") << "the 31st character is dropped";
  // Lets the interval run out, so that the B below starts a new prefix.
  runFor(1100);
  key('B');
  EXPECT_EQ(selected(), "0,0") << "nothing starts with b: nothing changes";
}

// ---- reordering ------------------------------------------------------------------------------------

TEST_F(ListInputTest, AReorderDragMovesTheRowOnceAndTheActionSeesTheFinishedReorder) {
  listtest::Log log;
  make(6, 2, vlistFREE_SELECTION, 0x43D | vlistviewREORDER_ROWS);
  listtest::Recorder *recorder = listtest::makeRecorder(&log);
  vlistAddObserver(list, &recorder->observer);
  press(0, 0, kDrag);
  EXPECT_TRUE(v->state & vlistviewSTATE_REORDERING);
  dragTo(1, 0);
  dragTo(3, 0);
  EXPECT_EQ(differencesFromFresh(), 0) << "the reorder line is drawn again by a fresh drawing";
  release(3, 0, kDrag);
  int moves = 0;
  // rfind with position 0 tests whether the line starts with the text. The drag passes row 1 on
  // its way to row 3, so a move made for every row entered would count more than once.
  for (const std::string &line : log) moves += line.rfind("moved ", 0) == 0;
  EXPECT_EQ(moves, 1);
  EXPECT_NE(std::find(log.begin(), log.end(), "moved 0 3 1 rows"), log.end());
  EXPECT_STREQ(vlistGetCellText(list, 3, 0), "r0c0");
  // Rows 1 to 3 each move up by one to fill the place that row 0 left.
  EXPECT_STREQ(vlistGetCellText(list, 0, 0), "r1c0");
  // The list has changed by the time the action runs, but the reorder state and both row fields
  // are still set. They are reset only after it, as the checks on the view below show.
  EXPECT_TRUE(seenAtAction().state & vlistviewSTATE_REORDERING);
  EXPECT_EQ(seenAtAction().start, 0);
  EXPECT_EQ(seenAtAction().current, 3);
  EXPECT_FALSE(v->state & vlistviewSTATE_REORDERING);
  EXPECT_EQ(v->reorderStart, v->reorderCurrent);
  EXPECT_EQ(differencesFromFresh(), 0);
  // Released on the row it started on: nothing moves.
  log.clear();
  press(2, 0, kDrag);
  dragTo(4, 0);
  dragTo(2, 0);
  release(2, 0, kDrag);
  for (const std::string &line : log) EXPECT_NE(line.rfind("moved ", 0), 0u) << line;
  EXPECT_EQ(differencesFromFresh(), 0);
  // The recorder writes to the local log, which is gone when TearDown() destroys the list. It must
  // therefore be detached and destroyed before the test body ends.
  vlistRemoveObserver(list, &recorder->observer);
  vinstanceDestroy(&recorder->observer.object.instance);
}

// ---- scrolling -------------------------------------------------------------------------------------

TEST_P(ListInputModes, ScrollingStopsAtTheFarEdgeOfTheGrid) {
  make(40, 10);
  vlistviewSetRedrawMode(v, GetParam());
  // Small steps scroll the window's pixels (redraw mode 0).
  vlistviewScrollTo(v, 7, 5);
  EXPECT_EQ(differencesFromFresh(), 0);
  // From 7,5 this goes 4 pixels back across and 16 forward down, so both axes move at once in
  // opposite directions.
  vlistviewScrollTo(v, 3, 21);
  EXPECT_EQ(differencesFromFresh(), 0);
  vlistviewScrollTo(v, 100000, 100000);
  // The grid is 10 columns of 50 by 40 rows of 16, that is 500 by 640 pixels. The furthest scroll
  // position is that size less the visible content.
  EXPECT_EQ(v->scrollX, 10 * 50 - v->content.width);
  EXPECT_EQ(v->scrollY, 40 * 16 - v->content.height);
  EXPECT_EQ(differencesFromFresh(), 0);
  vlistviewScrollTo(v, -5, -5);
  EXPECT_EQ(v->scrollX, 0);
  EXPECT_EQ(v->scrollY, 0);
  EXPECT_EQ(differencesFromFresh(), 0);
}

TEST_F(ListInputTest, DraggingBelowTheContentScrollsARowEveryHundredthOfASecond) {
  make(100, 2);
  POINT p = cellPoint(0, 0);
  pressAt(p.x, p.y);
  // Window coordinates have y going up, so a point below the content has the smaller y.
  moveTo(p.x, v->content.y - 10);
  // Lets the move be handled before the first reading. From then on each 10 ms must add exactly
  // one row of 16 pixels.
  runFor(1);
  const int32_t start = v->scrollY;
  std::vector<int32_t> steps;
  for (int n = 0; n < 3; ++n) {
    const int32_t before = v->scrollY;
    runFor(10);
    steps.push_back(v->scrollY - before);
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{16, 16, 16}));
  EXPECT_GT(v->scrollY, start);
  // Back inside the content the scrolling stops.
  moveTo(p.x, v->content.y + 5);
  runFor(5);
  EXPECT_FALSE(v->state & vlistviewSTATE_AUTO_SCROLLING);
  EXPECT_EQ(differencesFromFresh(), 0) << "while the press lasts";
  moveTo(p.x, v->content.y - 10);
  runFor(1);
  releaseAt(p.x, v->content.y - 10);
  const int32_t after = v->scrollY;
  // Long enough for five more steps if the timer were still running.
  runFor(50);
  EXPECT_EQ(v->scrollY, after) << "the release stops it";
  EXPECT_FALSE(v->state & vlistviewSTATE_AUTO_SCROLLING);
  EXPECT_EQ(v->lastRow, v->trackedRow) << "the selection reached the last visible row";
  EXPECT_EQ(differencesFromFresh(), 0);
}

// A view destroyed in the middle of a press that scrolls automatically,
// and after typing ahead: the module forgets it, so neither timer reaches
// it afterwards (the sanitizer sees any use of the freed view).
TEST_F(ListInputTest, ADestroyedViewIsForgottenByTheTimersAndTheClickCount) {
  make(100, 2);
  POINT p = cellPoint(0, 0);
  pressAt(p.x, p.y);
  moveTo(p.x, v->content.y - 10);
  runFor(20);
  // Without a running timer the destruction below would prove nothing, so the test stops here in
  // that case.
  ASSERT_TRUE(v->state & vlistviewSTATE_AUTO_SCROLLING);
  // The button is still down at this point. The list is kept, so both later make() calls reuse its
  // 100 rows whatever counts they are given.
  vdialogDestroy(std::exchange(d, nullptr));
  runFor(50);
  // Ends the press after its view is gone, so that the button is up again for the rest of the
  // test.
  platformTestMouseButton(0, false);
  runFor(5);
  make(10, 1, vlistONE_ONLY_SELECTION, 0x43D);
  EXPECT_EQ(vlistviewGetClickCount(v), 0);
  // Leaves a prefix pending when the view is destroyed. The 1100 ms that follow take the clock
  // past the interval with no view there.
  key('R');
  vdialogDestroy(std::exchange(d, nullptr));
  runFor(1100);
  make(10, 1, vlistONE_ONLY_SELECTION, 0x43D);
  key('R');
  key('5');
  // The prefix "r5" finds "r5c0". An R left over from the earlier view would have made it "rr5",
  // which matches no row.
  EXPECT_EQ(selected(), "5,0") << "a fresh prefix in the new view";
}

// A press on a scroll bar goes to the bar, which scrolls the view.
TEST_F(ListInputTest, PressesOnTheBarsScrollTheView) {
  make(40, 10, vlistFREE_SELECTION, 0x43D | vlistviewHORIZONTAL_BAR | vlistviewVERTICAL_BAR);
  vlistviewSetHorizontalBar(v, 1);
  vlistviewSetVerticalBar(v, 1);
  runFor(5);
  ASSERT_NE(v->verticalBar, nullptr);
  const vrect bar = v->verticalBar->item.rect;
  // With y going up, 4 pixels above the bar's bottom edge lies on the lower arrow.
  pressAt(bar.x + bar.width / 2, bar.y + 4);
  releaseAt(bar.x + bar.width / 2, bar.y + 4);
  EXPECT_EQ(v->scrollY, 16) << "the lower arrow scrolls down a row";
  const vrect across = v->horizontalBar->item.rect;
  pressAt(across.x + across.width - 4, across.y + across.height / 2);
  releaseAt(across.x + across.width - 4, across.y + across.height / 2);
  EXPECT_EQ(v->scrollX, 50) << "the right arrow scrolls a column";
  EXPECT_EQ(selected(), "") << "nothing selected";
  EXPECT_EQ(differencesFromFresh(), 0);
}

TEST_F(ListInputTest, GrabbingScrollsWithThePointer) {
  make(40, 10, vlistFREE_SELECTION, 0x43D | vlistviewGRAB_SCROLL);
  POINT p = cellPoint(3, 2);
  pressAt(p.x, p.y);
  moveTo(p.x - 30, p.y + 20);
  runFor(5);
  // The content follows the pointer: 30 pixels to the left shows what lies further right, and 20
  // pixels up shows what lies further down.
  EXPECT_EQ(v->scrollX, 30);
  EXPECT_EQ(v->scrollY, 20);
  releaseAt(p.x - 30, p.y + 20);
  EXPECT_EQ(joined(), "") << "no action after grab scrolling";
  EXPECT_EQ(differencesFromFresh(), 0);
}

// The page keys: the focus and the first visible row (column) follow the
// formulas of the visible range.
TEST_F(ListInputTest, PageKeysMoveByTheVisibleRange) {
  make(100, 30);
  struct Case {
    UINT key;
    int32_t focusRow, focusColumn;
  } cases[] = {{VK_NEXT, 0, 0}, {VK_NEXT, 50, 0}, {VK_NEXT, 98, 0}, {VK_PRIOR, 60, 0}, {VK_PRIOR, 2, 0}};
  for (const Case &c : cases) {
    vlistviewScrollToCell(v, c.focusRow, 0);
    vlistviewSetFocusCell(v, c.focusRow, c.focusColumn);
    runFor(5);
    // The range must be read before the key, which scrolls the view. If rows 50 to 59 were visible
    // with topOffset 0, flush would be 1 and PageDown from row 50 would lead to 50 + 59 - 50 + 1 -
    // 2 = 58.
    const int32_t first = v->firstRow, last = v->lastRow, flush = v->topOffset == 0 ? 1 : 0;
    const int32_t expected = c.key == VK_NEXT ? std::min<int32_t>(99, c.focusRow + last - first + flush - 2)
                                              : std::max<int32_t>(0, c.focusRow + first - last - flush + 2);
    key(c.key);
    SCOPED_TRACE(std::to_string(c.focusRow) + (c.key == VK_NEXT ? " PageDown" : " PageUp"));
    EXPECT_EQ(v->focusRow, expected);
    // The new focus row becomes the top row, except near the end, where the scroll position stops
    // at the full height of 1600 less the content height.
    EXPECT_EQ(v->scrollY, std::min<int32_t>(expected * 16, 100 * 16 - v->content.height)) << "scrolled to it";
    EXPECT_EQ(differencesFromFresh(), 0);
  }
}

TEST_P(ListInputModes, ArrowsScrollTheFocusCellIntoView) {
  make(40, 10);
  vlistviewSetRedrawMode(v, GetParam());
  for (int n = 0; n < 14; ++n) key(VK_DOWN);
  for (int n = 0; n < 5; ++n) key(VK_RIGHT);
  EXPECT_EQ(v->focusRow, 14);
  EXPECT_EQ(v->focusColumn, 5);
  EXPECT_GT(v->scrollY, 0);
  EXPECT_GT(v->scrollX, 0);
  // The focus cell is fully shown, at the bottom right of the content.
  EXPECT_EQ(v->scrollY, 15 * 16 - v->content.height);
  EXPECT_EQ(v->scrollX, 6 * 50 - v->content.width);
  EXPECT_EQ(differencesFromFresh(), 0);
  key(VK_UP);
  // Sends the begin command straight to the view instead of through a key. It brings the focus
  // from row 13 to row 0 and scrolls the view to the top.
  vobjectIssueSelector(vlistviewObject(v), vdialogItemBEGIN, nullptr);
  EXPECT_EQ(v->focusRow, 0);
  EXPECT_EQ(v->scrollY, 0);
  EXPECT_EQ(differencesFromFresh(), 0);
}

// Runs every TEST_P of the suite once per redraw mode. The generator turns 0 and 1 into readable
// test names, so a new mode needs a name here as well as a value.
INSTANTIATE_TEST_SUITE_P(RedrawModes, ListInputModes, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Scroll" : "Invalidate"; });

}  // namespace
