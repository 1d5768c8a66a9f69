// Pointer tracking of a text view by scripted input on the virtual clock:
// presses place the caret, double presses select words, triple presses
// and presses left of the text select lines; drags extend by characters,
// words or lines, and each step leaves the same pixels as a fresh drawing;
// dragging selected text copies or moves it (also while the desktop's
// clipboard is held by another program); dragging below the view scrolls
// a line every 0.01 s until the pointer returns; the Drag button pastes
// the selection clipboard on release; Grab pans; Auto Insert fills the
// gap to the press.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clipboard_testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/objects/vundo.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "view/tests/textview/texttrack_fixture.h"
#include "window/app/vclipboard.h"

namespace {

using namespace texttracktest;
using Log = std::vector<std::string>;

// Allocated once and not destroyed, so the log outlives the fixtures; SetUp empties it for each
// test, and a test that runs several cases in one body must empty it itself.
Log &groups() {
  static auto *log = new Log;
  return *log;
}

// The hook takes over the finished action: it keeps the name, destroys the object and gives the
// text a new, empty action list, the same kind tracked() installs before the first edit. One
// gesture can log several groups; a move logs "Cut" and then "Paste".
void noteGroup(vtextview *view, vundoAction *action) {
  groups().push_back(vundoGetActionName(action));
  vinstanceDestroy(&action->instance);
  view->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
}

constexpr int kMiddle = 2;  // the platform's button index of the middle button

const char kText[] = "alpha beta gamma\nsecond line here\nthird";

// Adds text positions as pointer targets, a log of undo groups and a pixel comparison to the
// shared fixture. Pointer calls go through `d`, which shown() replaces, so after a second
// tracked() in one test they reach the newest dialog only.
class TextTrack : public TrackTest {
 protected:
  void SetUp() override {
    TrackTest::SetUp();
    groups().clear();
  }
  void TearDown() override {
    // An assertion that ends a test early can leave Control down, which would turn the next test's
    // plain presses into Adjust or Grab.
    platformTestKey(VK_CONTROL, false);
    TrackTest::TearDown();
  }
  vtextview *tracked(const std::string &characters = kText, uint16_t flags = 0) {
    // The caret starts at 1, so a gesture that should select nothing must leave the selection at
    // (1, 1).
    vtextview *v = shown(characters, R(10, 10, 200, 100), 1);
    // The flags are added to the ones the view already has, so its defaults stay in force.
    vtextviewSetFlags(v, static_cast<uint16_t>(v->flags | flags));
    vdialogItemListFocusNested(vdialogGetItemList(d), vtextviewItem(v));
    vtextviewSetUndoHook(v, noteGroup);
    v->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
    settle();
    return v;
  }
  // The window point at the boundary before the position, in the middle
  // of its line, moved dx pixels right.
  static POINT at(vtextview *v, int32_t position, int dx = 0) {
    // The horizontal part is the content's left edge, less the scrolled offset, plus the
    // position's offset in its line; the vertical part is the centre of the line's band. Compute
    // the point again after a scroll, since it holds only for the scroll offsets at the time of
    // the call.
    vtext *t = v->text;
    const int32_t line = vtextGetLineOfPosition(t, position);
    vrect band;
    _vtextviewGetLineRect(v, line, line, &band);
    const vrect content = *vtextviewGetContentRect(v);
    return POINT{content.x - v->scrollX + vtextGetOffsetOfPosition(t, position) + dx, band.y + band.height / 2};
  }
  void pressAt(POINT p, int button = 0) { press(p.x, p.y, button); }
  void moveAt(POINT p) {
    moveTo(p.x, p.y);
    settle();
  }
  static std::pair<int32_t, int32_t> selected(vtextview *v) { return {v->selection->start, v->selection->end}; }
  // What the screen shows equals a fresh drawing of the whole dialog.
  void expectFresh() {
    // Pending redraws must land before the first capture; otherwise a late but correct update
    // would count as a difference.
    settle();
    std::vector<uint32_t> shown = dialogtest::clientPixels(&d->window);
    // Larger than the dialogs used here, so the whole client area is drawn again, not just the
    // view.
    vrect all = R(0, 0, 2000, 2000);
    vwindowInval(&d->window, &all, 0);
    settle();
    std::vector<uint32_t> fresh = dialogtest::clientPixels(&d->window);
    if (fresh == shown) return;
    const int width = d->window.rect.width, height = d->window.rect.height;
    // The box starts inside out, so the first differing pixel sets all four edges. If only the
    // sizes differ, the count stays 0 and the box is reported inverted.
    int x0 = width, y0 = height, x1 = -1, y1 = -1, count = 0;
    for (size_t i = 0; i < fresh.size() && i < shown.size(); ++i) {
      if (fresh[i] == shown[i]) continue;
      // Captured rows run from the top while window y grows upwards, so the row is flipped: at 260
      // by 160, index 261 is x 1, y 158.
      int x = static_cast<int>(i % width), y = height - 1 - static_cast<int>(i / width);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y), ++count;
    }
    ADD_FAILURE() << "the screen differs from a fresh drawing in " << count << " pixels within x " << x0 << ".." << x1
                  << ", y " << y0 << ".." << y1;
  }
  // Lets any double-press interval run out.
  static void pause() { runFor(1000); }
};

using Range = std::pair<int32_t, int32_t>;

TEST_F(TextTrack, APressPlacesTheCaretAtTheNearerBoundary) {
  vtextview *v = tracked();
  const vrect content = *vtextviewGetContentRect(v);
  // Measured on the third character, so that a point 2 pixels inside either edge falls in its left
  // or right part.
  const int32_t width = vtextGetOffsetOfPosition(v->text, 3) - vtextGetOffsetOfPosition(v->text, 2);
  struct Case {
    const char *name;
    POINT point;
    int32_t caret;
  } cases[] = {
      {"left part of a character", at(v, 2, 2), 2},
      {"right part of a character", at(v, 2, width - 2), 3},
      {"right of a line's end", at(v, 16, 30), 16},
      {"right of the last line", at(v, v->text->length, 30), v->text->length},
      {"left of the text by 4 pixels, not yet the line band", POINT{content.x - 4, at(v, 17).y}, 17},
      {"below every line", POINT{at(v, 40).x, content.y + 2}, v->text->length},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without the wait, clicks of successive cases could count as a double press and select a word
    // instead of placing the caret.
    pause();
    click(c.point.x, c.point.y);
    EXPECT_EQ(selected(v), (Range{c.caret, c.caret}));
    EXPECT_FALSE(v->flags & vtextviewTRACKING);
  }
  expectFresh();
}

TEST_F(TextTrack, ADoublePressSelectsTheWordAndDraggingExtendsByWordsKeepingTheFirst) {
  vtextview *v = tracked();
  click(at(v, 7).x, at(v, 7).y);
  ASSERT_EQ(selected(v), (Range{7, 7}));
  // Follows the click at the same point with no pause, which makes it the second press of a
  // double. The button stays down until release() below, so the moves in between are drags.
  pressAt(at(v, 7));
  settle();
  EXPECT_EQ(selected(v), (Range{6, 10})) << "beta";
  expectFresh();
  moveAt(at(v, 13));
  EXPECT_EQ(selected(v), (Range{6, 16})) << "beta gamma";
  expectFresh();
  // Position 2 lies in "alpha", before the anchor word: the selection now runs from that word's
  // start to the end of "beta", and "gamma" is dropped again.
  moveAt(at(v, 2));
  EXPECT_EQ(selected(v), (Range{0, 10})) << "alpha beta";
  expectFresh();
  release();
  settle();
  EXPECT_EQ(selected(v), (Range{0, 10}));
  EXPECT_FALSE(v->flags & vtextviewTRACKING);
  expectFresh();
}

TEST_F(TextTrack, TriplePressesAndPressesLeftOfTheTextSelectWholeLines) {
  vtextview *v = tracked();
  const vrect content = *vtextviewGetContentRect(v);
  // More than 4 pixels left of the text (5, the band's first), on line 2,
  // then down to line 3.
  pressAt(POINT{content.x - 5, at(v, 20).y});
  settle();
  EXPECT_EQ(selected(v), (Range{17, 34})) << "line 2 with its line end";
  expectFresh();
  moveAt(POINT{content.x - 6, at(v, 36).y});
  EXPECT_EQ(selected(v), (Range{17, v->text->length}));
  expectFresh();
  release();
  settle();
  // Adjust left of the text on line 1 extends the lines upwards.
  pause();
  vtextSetSelectionRange(v->text, v->selection, 17, 34);
  // Control must be down when the press arrives, as that is what makes it an Adjust press.
  platformTestKey(VK_CONTROL, true);
  pressAt(POINT{content.x - 6, at(v, 3).y});
  release();
  platformTestKey(VK_CONTROL, false);
  settle();
  EXPECT_EQ(selected(v), (Range{0, 34})) << "lines 1 and 2";
  expectFresh();
  pause();
  for (int i = 0; i < 3; ++i) {
    pressAt(at(v, 3));
    if (i < 2) release();
  }
  settle();
  EXPECT_EQ(selected(v), (Range{0, 17}));
  release();
  settle();
  expectFresh();
}

TEST_F(TextTrack, ARectangularSelectionFollowsThePointersColumns) {
  vtextview *v = tracked("abcdefgh\nabcdefgh\nabcdefgh\nabcdefgh");
  vtextSetSelectionMode(v->text, v->selection, vtextSELECTION_RECTANGULAR);
  settle();
  const vrect content = *vtextviewGetContentRect(v);
  const POINT from = at(v, 1, 1);
  pressAt(from);
  settle();
  for (POINT to : {at(v, 9 + 9 + 4, 1), at(v, 9 + 6, 1), at(v, 0, 1)}) {
    moveAt(to);
    EXPECT_EQ(v->selection->mode, vtextSELECTION_RECTANGULAR);
    EXPECT_EQ(v->selection->startOffset, std::min(from.x, to.x) - content.x + 1);
    EXPECT_EQ(v->selection->endOffset, std::max(from.x, to.x) - content.x + 1);
    expectFresh();
  }
  // Back on the first line, the rectangle from column 1 to column 0 covers just the first
  // character.
  EXPECT_EQ(selected(v), (Range{0, 1}));
  release();
  settle();
  expectFresh();
}

TEST_F(TextTrack, AdjustExtendsFromTheEndAwayFromThePress) {
  struct Case {
    const char *name;
    int32_t press;
    int32_t dragTo;
    Range pressed;
    Range dragged;
  } cases[] = {
      {"after the start: the start stays", 14, 20, {6, 14}, {6, 20}},
      {"before the start: the end stays", 2, 1, {2, 10}, {1, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtextview *v = tracked();
    vtextSetSelectionRange(v->text, v->selection, 6, 10);
    settle();
    pause();
    // Pressing at 14 is past the selection 6 to 10, so 6 is kept and the drag to 20 gives 6 to 20.
    // Pressing at 2 keeps 10 instead, and the drag to 1 gives 1 to 10.
    platformTestKey(VK_CONTROL, true);
    pressAt(at(v, c.press));
    settle();
    EXPECT_EQ(selected(v), c.pressed);
    expectFresh();
    moveAt(at(v, c.dragTo));
    EXPECT_EQ(selected(v), c.dragged);
    expectFresh();
    release();
    platformTestKey(VK_CONTROL, false);
    settle();
    EXPECT_EQ(selected(v), c.dragged);
    expectFresh();
  }
}

TEST_F(TextTrack, APressAndItsReleaseAreReportedAroundTheSelectionChanges) {
  vtextview *v = tracked();
  vtextviewSetNotify(v, record);
  // Drops what setting up the view reported, so the first code left belongs to the press.
  codes().clear();
  pressAt(at(v, 3));
  settle();
  moveAt(at(v, 5));
  release();
  settle();
  ASSERT_FALSE(codes().empty());
  EXPECT_EQ(codes().front(), 7);
  EXPECT_EQ(codes().back(), 6);
  EXPECT_EQ(std::count(codes().begin(), codes().end(), 5), 2) << "the caret moved, then the selection grew";
}

TEST_F(TextTrack, PageStepsScrollByTheContentAsABarWould) {
  std::string many;
  for (int i = 1; i <= 60; ++i) many += std::string(40, 'w') + "\n";
  vtextview *v = tracked(many, vtextviewNO_AUTO_HSCROLL | vtextviewNO_AUTO_VSCROLL);
  const vrect content = *vtextviewGetContentRect(v);
  const int32_t fit = vtextCountLinesInHeight(v->text, 1, content.height);
  _vtextviewPageStep(v, 3);
  EXPECT_EQ(v->scrollY, 1 + fit) << "down, although the view never scrolls by itself";
  _vtextviewPageStep(v, 1);
  EXPECT_EQ(v->scrollY, 1);
  _vtextviewPageStep(v, 2);
  EXPECT_EQ(v->scrollX, content.width);
  _vtextviewPageStep(v, 0);
  // The first step left already returns to 0; this one checks that the offset stops there.
  _vtextviewPageStep(v, 0);
  EXPECT_EQ(v->scrollX, 0) << "not below 0";
  expectFresh();
}

TEST_F(TextTrack, DraggingACharacterSelectionFollowsThePointerWithFreshPixels) {
  vtextview *v = tracked();
  pressAt(at(v, 3));
  settle();
  for (int32_t to : {5, 12, 20, 1, 3}) {
    moveAt(at(v, to));
    EXPECT_EQ(selected(v), (Range{std::min(3, to), std::max(3, to)}));
    expectFresh();
  }
  release();
  settle();
  EXPECT_EQ(selected(v), (Range{3, 3}));
  expectFresh();
}

// The drop position counts in the text before the cut. Moving "beta" to 16 first leaves "alpha
// gamma" with two blanks, where the old 16 has become 12, so the word lands after "gamma". A
// release inside the selection changes nothing and logs no group.
TEST_F(TextTrack, DraggingSelectedTextCopiesItOrWithAdjustMovesIt) {
  struct Case {
    const char *name;
    bool adjust;
    bool clipboardHeld;
    int32_t drop;
    const char *text;
    Log groups;
  } cases[] = {
      {"copy", false, false, 16, "alpha beta gammabeta\nsecond line here\nthird", {"Paste"}},
      {"move", true, false, 16, "alpha  gammabeta\nsecond line here\nthird", {"Cut", "Paste"}},
      {"move while another program holds the clipboard", true, true, 0, "betaalpha  gamma\nsecond line here\nthird",
       {"Cut", "Paste"}},
      {"released inside the selection", true, false, 8, kText, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtextview *v = tracked(kText, vtextviewDRAG_DROP_EDIT);
    vtextSetSelectionRange(v->text, v->selection, 6, 10);
    settle();
    // Groups of the previous case would otherwise still be in the log.
    groups().clear();
    pause();
    if (c.clipboardHeld) platformTestClipboardHold(true);
    if (c.adjust) platformTestKey(VK_CONTROL, true);
    // Position 7 is inside the selected word, so the press picks up the text instead of placing
    // the caret.
    pressAt(at(v, 7));
    settle();
    moveAt(at(v, c.drop));
    // (the drop mark is drawn over the view only while the text is dragged)
    release();
    platformTestKey(VK_CONTROL, false);
    settle();
    platformTestClipboardHold(false);
    EXPECT_EQ(contents(v->text), c.text);
    EXPECT_EQ(groups(), c.groups);
    expectFresh();
  }
}

TEST_F(TextTrack, DraggingBelowTheViewScrollsALineEveryHundredthUntilThePointerReturns) {
  std::string many;
  for (int i = 1; i <= 60; ++i) many += "row " + std::to_string(i) + "\n";
  vtextview *v = tracked(many);
  const vrect content = *vtextviewGetContentRect(v);
  pressAt(at(v, 2));
  settle();
  ASSERT_EQ(v->scrollY, 1);
  // y grows upwards, so this is 10 pixels below the content. The pointer then rests, and only the
  // passing time can scroll: 100 ms at a line per 10 ms gives about 10 lines.
  moveTo(at(v, 2).x, content.y - 10);
  runFor(100);
  const int32_t scrolled = v->scrollY - 1;
  EXPECT_GE(scrolled, 8);
  EXPECT_LE(scrolled, 11) << "one line per 0.01 s";
  EXPECT_GT(v->selection->end, vtextGetLineStart(v->text, v->scrollY)) << "the selection follows";
  moveTo(at(v, 2).x, content.y + 20);
  settle();
  const int32_t stopped = v->scrollY;
  runFor(100);
  EXPECT_EQ(v->scrollY, stopped) << "back inside: no more scrolling";
  release();
  settle();
  // Time passes after the release as well, to show that no scrolling resumes.
  runFor(50);
  EXPECT_EQ(v->scrollY, stopped);
  expectFresh();
}

TEST_F(TextTrack, TheDragButtonPastesTheSelectionClipboardOnReleaseUnlessItMoved) {
  vtextview *v = tracked("one two");
  // The caret is put after "one", away from the press at 6, so the result tells which of the two
  // places the paste used.
  vtextSetSelectionRange(v->text, v->selection, 3, 3);
  vclipboardPut(_vtextviewModule()->selectionClipboard, vscrapNativeStringCreate(vscribeLiteral("!")));
  settle();
  click(at(v, 6).x, at(v, 6).y, kMiddle);
  EXPECT_EQ(contents(v->text), "one! two") << "at the view's selection, not the press";
  EXPECT_EQ(groups(), (Log{"Paste"}));
  // Moved more than 3 pixels: no paste.
  pause();
  pressAt(at(v, 1), kMiddle);
  moveTo(at(v, 1).x + 8, at(v, 1).y);
  release(kMiddle);
  settle();
  EXPECT_EQ(contents(v->text), "one! two");
}

TEST_F(TextTrack, ASelectionIsOfferedToTheSelectionClipboard) {
  vtextview *v = tracked("one two");
  pressAt(at(v, 4));
  moveAt(at(v, 7));
  release();
  settle();
  vclipboard *probe = reinterpret_cast<vclipboard *>(vinstanceCreate(vclipboardGetDefaultSelectionClass()));
  // The callback is a plain function pointer and cannot capture, so the result goes through a
  // static, which is emptied in case the test runs more than once.
  static std::string got;
  got.clear();
  vclipboardSetNotify(probe, [](vclipboard *, vinstance *scrap) {
    vstrGuard text(vstrFromScribe(vscrapStringGet(vdelegatorStackOf(scrap)), nullptr));
    got.assign(text.get(), vstrLength(text.get()));
    // The callback owns the scrap it receives and must destroy it.
    vinstanceDestroy(scrap);
  });
  vclipboardRequest(probe);
  // The probe goes right after the request, so the answer has to arrive within the call above.
  vinstanceDestroy(&probe->instance);
  EXPECT_EQ(got, "two");
}

TEST_F(TextTrack, GrabPansTheTextByWholeLines) {
  std::string many;
  for (int i = 1; i <= 60; ++i) many += "row " + std::to_string(i) + "\n";
  for (uint16_t flags : {uint16_t(0), uint16_t(vtextviewPAN)}) {
    SCOPED_TRACE(flags ? "pan flag" : "Grab binding");
    vtextview *v = tracked(many, flags);
    const int32_t height = vtextGetLinesHeight(v->text, 1, 1);
    const POINT start = at(v, vtextGetLineStart(v->text, 5));
    pause();
    if (!flags) platformTestKey(VK_CONTROL, true);
    press(start.x, start.y, flags ? 0 : kMiddle);
    settle();
    moveTo(start.x, start.y + 3 * height + height / 2);
    settle();
    EXPECT_EQ(v->scrollY, 4) << "three lines up";
    moveTo(start.x, start.y);
    settle();
    EXPECT_EQ(v->scrollY, 1);
    release(flags ? 0 : kMiddle);
    platformTestKey(VK_CONTROL, false);
    settle();
    EXPECT_EQ(selected(v), (Range{1, 1})) << "panning selects nothing";
    expectFresh();
  }
}

TEST_F(TextTrack, AutoInsertFillsTheGapToThePressWithBlanks) {
  vtextview *v = tracked("ab\ncd", vtextviewAUTO_INSERT);
  const int blank = vtextGetOffsetOfPosition(v->text, 2) - vtextGetOffsetOfPosition(v->text, 1);
  POINT p = at(v, 2, 3 * blank);
  click(p.x, p.y);
  EXPECT_EQ(contents(v->text).substr(0, 3), "ab ");
  // The number of blanks is left open: the growth over the original 5 characters must equal the
  // caret's advance from 2. With three blanks, 8 - 5 and 5 - 2 are both 3.
  EXPECT_EQ(v->text->length - 5, v->selection->start - 2) << "the caret after the blanks";
  expectFresh();
}

TEST_F(TextTrack, AViewClosedOrDestroyedMidGestureLeavesNothingRunning) {
  std::string many;
  for (int i = 1; i <= 60; ++i) many += "row " + std::to_string(i) + "\n";
  vtextview *v = tracked(many);
  const vrect content = *vtextviewGetContentRect(v);
  pressAt(at(v, 2));
  moveTo(at(v, 2).x, content.y - 10);
  runFor(30);
  ASSERT_EQ(_vtextviewTrackedView(), v);
  // The button is still down and the view still scrolling, so destruction has to end the gesture
  // itself. From here on `d` is invalid: moveTo() and press() must not be called, while release()
  // does not use it.
  vdialogDestroy(d);
  // Keeps the fixture from destroying the dialog a second time after the test.
  std::erase(dialogs, d);
  EXPECT_EQ(_vtextviewTrackedView(), nullptr);
  EXPECT_EQ(_vtextviewModule()->trackingMode, 0);
  // Gives a scroll step left pending the time to run, and the release below then arrives with no
  // tracked view.
  runFor(50);
  release();
  settle();
}

}  // namespace
