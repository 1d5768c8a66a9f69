// The graphics state: attribute validation and changed bits, sharing with
// saved states, the state stack, and what reaches the driver before each
// painting operation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "window/tests/draw/draw_test.h"

namespace drawtest {
namespace {

// The caller owns the reference returned and gives it back with vcolorRelease; the tests that
// compare counts rely on this.
vcolorShared *colour(uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  return vcolorIntern(&c);
}

// Each ordered comparison with NaN is false, so a range check written as a test for too small a
// value would let it through. The rows below cover that case.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Every field of two states equal.
bool sameState(const vdrawGState &x, const vdrawGState &y) {
  // Attributes, colours, dash, path, clip and device are compared by pointer, so an equal copy
  // counts as a change. That is intended for refused calls, which must not even unshare the state.
  return x.flags == y.flags && x.changed == y.changed && x.count == y.count &&
         x.roundedLineWidth == y.roundedLineWidth && x.attributes == y.attributes && x.foreground == y.foreground &&
         x.background == y.background && x.dash == y.dash && x.lineWidth == y.lineWidth &&
         x.miterLimit == y.miterLimit && x.flatness == y.flatness && x.patternX == y.patternX &&
         x.patternY == y.patternY && x.path == y.path && x.clip == y.clip && x.device == y.device;
}

// What an attribute holds, as text.
std::string dashText() {
  // A count of 0 with a non-null lengths pointer gives a different text, so a row expecting "none"
  // also checks that the pointer is null.
  int count;
  const float *lengths;
  double offset;
  vdrawGetDash(&count, &lengths, &offset);
  if (count == 0) return lengths ? "none with lengths" : "none";
  std::string text;
  for (int i = 0; i < count; ++i) text += number(lengths[i]) + " ";
  return text + "@" + number(offset);
}

class StateTest : public DrawTest {};

// Each row makes one call and checks either that the state is untouched or that the value is
// stored and exactly one changed bit is set.
TEST_F(StateTest, AttributeValuesAreStoredOrRefusedBeforeAnyChange) {
  struct Row {
    const char *what;
    std::function<void()> call;
    const vexClass *raises;           // null: accepted
    std::function<std::string()> read;
    std::string stored;               // what `read` gives after an accepted call
    uint16_t bit;                     // the changed bit an accepted call sets
  };
  // The returned function captures the mask and calls state() when it runs, so it reads the state
  // as it is after the row's call, even if that call replaced it.
  auto flags = [](uint16_t mask) { return [mask] { return hex(state()->flags & mask); }; };
  auto width = [] { return number(state()->lineWidth) + " rounded " + std::to_string(state()->roundedLineWidth); };
  auto miter = [] { return number(state()->miterLimit); };
  auto flat = [] { return std::to_string(state()->flatness); };
  auto pattern = [] {
    int x, y;
    vdrawGetPatternOrigin(&x, &y);
    return std::to_string(x) + " " + std::to_string(y);
  };
  // Static, because the rows' functions use these arrays without capturing them.
  static const float zeros[] = {0, 0}, twoZero[] = {2, 0}, negative[] = {-1, 2}, oneTwo[] = {1, 2};
  static const float notANumber[] = {std::numeric_limits<float>::quiet_NaN(), 1};
  static const float infinite[] = {std::numeric_limits<float>::infinity()};
  const vdrawOps *o = &vdrawDefaultOps;
  // Flatness is kept in units of 1/65536 and held between 0.2 and 100: 0.1 gives 13107, 500 gives
  // 6553600, and NaN falls to the lower limit. It has no changed bit, hence 0. The rounded width
  // takes 2.5 to 3 and 0.4 to 0 and stops at 32767. A pattern origin wraps to 16 bits: 70000 -
  // 65536 = 4464. A dash may contain a zero length but needs one that is above zero.
  const Row rows[] = {
      {"arc mode 0x80", [o] { o->setArcMode(0x80); }, nullptr, flags(0xC0), "0x0080", 0x0004},
      {"arc mode 0xC0", [o] { o->setArcMode(0xC0); }, nullptr, flags(0xC0), "0x00C0", 0x0004},
      {"arc mode 0", [o] { o->setArcMode(0); }, &vexArgClass, nullptr, "", 0},
      {"arc mode 0x100", [o] { o->setArcMode(0x100); }, &vexArgClass, nullptr, "", 0},
      {"transfer mode 17", [o] { o->setTransferMode(17); }, nullptr, flags(0x1F), "0x0011", 0x0020},
      {"transfer mode 0", [o] { o->setTransferMode(0); }, nullptr, flags(0x1F), "0x0000", 0x0020},
      {"transfer mode 18", [o] { o->setTransferMode(18); }, &vexArgClass, nullptr, "", 0},
      {"transfer mode -1", [o] { o->setTransferMode(-1); }, &vexArgClass, nullptr, "", 0},
      {"cap projecting", [o] { o->setLineCap(0x400); }, nullptr, flags(0xC00), "0x0400", 0x0040},
      {"cap round", [o] { o->setLineCap(0x800); }, nullptr, flags(0xC00), "0x0800", 0x0040},
      {"cap 0x100", [o] { o->setLineCap(0x100); }, &vexArgClass, nullptr, "", 0},
      {"cap 0", [o] { o->setLineCap(0); }, &vexArgClass, nullptr, "", 0},
      {"join bevel", [o] { o->setLineJoin(0x100); }, nullptr, flags(0x300), "0x0100", 0x0080},
      {"join round", [o] { o->setLineJoin(0x200); }, nullptr, flags(0x300), "0x0200", 0x0080},
      {"join 0x400", [o] { o->setLineJoin(0x400); }, &vexArgClass, nullptr, "", 0},
      {"stroke adjust off", [o] { o->setStrokeAdjust(0); }, nullptr, flags(0x20), "0x0000", 0x0800},
      {"stroke adjust 1", [o] { o->setStrokeAdjust(1); }, &vexArgClass, nullptr, "", 0},
      {"stroke adjust 0x21", [o] { o->setStrokeAdjust(0x21); }, &vexArgClass, nullptr, "", 0},
      {"width 0.4", [o] { o->setLineWidth(0.4); }, nullptr, width, "0.4 rounded 0", 0x0100},
      {"width 2.5", [o] { o->setLineWidth(2.5); }, nullptr, width, "2.5 rounded 3", 0x0100},
      {"width 0", [o] { o->setLineWidth(0); }, nullptr, width, "0 rounded 0", 0x0100},
      // Beyond the largest float: the largest float, not infinity.
      {"width 1e300", [o] { o->setLineWidth(1e300); }, nullptr, width, "3.40282e+38 rounded 32767", 0x0100},
      {"width infinite", [o] { o->setLineWidth(kInfinity); }, nullptr, width, "3.40282e+38 rounded 32767", 0x0100},
      {"width -1", [o] { o->setLineWidth(-1); }, &vexArgRangeClass, nullptr, "", 0},
      {"width NaN", [o] { o->setLineWidth(kNaN); }, &vexArgRangeClass, nullptr, "", 0},
      {"miter 1", [o] { o->setMiterLimit(1); }, nullptr, miter, "1", 0x0200},
      {"miter 1e300", [o] { o->setMiterLimit(1e300); }, nullptr, miter, "3.40282e+38", 0x0200},
      {"miter infinite", [o] { o->setMiterLimit(kInfinity); }, nullptr, miter, "3.40282e+38", 0x0200},
      {"miter 0.99", [o] { o->setMiterLimit(0.99); }, &vexArgRangeClass, nullptr, "", 0},
      {"miter NaN", [o] { o->setMiterLimit(kNaN); }, &vexArgRangeClass, nullptr, "", 0},
      {"flat 0.1", [o] { o->setFlat(0.1); }, nullptr, flat, "13107", 0},
      {"flat 500", [o] { o->setFlat(500); }, nullptr, flat, "6553600", 0},
      {"flat 0.5", [o] { o->setFlat(0.5); }, nullptr, flat, "32768", 0},
      {"flat NaN", [o] { o->setFlat(kNaN); }, nullptr, flat, "13107", 0},
      {"flat -1", [o] { o->setFlat(-1); }, &vexArgRangeClass, nullptr, "", 0},
      {"dash none", [o] { o->setDash(0, nullptr, 0); }, nullptr, dashText, "none", 0x0008},
      {"dash 2 0", [o] { o->setDash(2, twoZero, 1.5); }, nullptr, dashText, "2 0 @1.5", 0x0008},
      {"dash 0 0", [o] { o->setDash(2, zeros, 0); }, &vexArgClass, nullptr, "", 0},
      {"dash count -1", [o] { o->setDash(-1, oneTwo, 0); }, &vexArgClass, nullptr, "", 0},
      {"dash without lengths", [o] { o->setDash(2, nullptr, 0); }, &vexArgClass, nullptr, "", 0},
      {"dash -1 2", [o] { o->setDash(2, negative, 0); }, &vexArgClass, nullptr, "", 0},
      {"dash NaN 1", [o] { o->setDash(2, notANumber, 0); }, &vexArgClass, nullptr, "", 0},
      {"dash infinite", [o] { o->setDash(1, infinite, 0); }, &vexArgClass, nullptr, "", 0},
      {"dash offset infinite", [o] { o->setDash(2, oneTwo, kInfinity); }, &vexArgClass, nullptr, "", 0},
      {"pattern origin", [] { vdrawSetPatternOrigin(70000, -1); }, nullptr, pattern, "4464 -1", 0x0400},
      {"colour null", [o] { o->setColor(nullptr); }, &vexArgNullClass, nullptr, "", 0},
      {"background null", [] { vdrawSetBackground(nullptr); }, &vexArgNullClass, nullptr, "", 0},
      {"font null", [o] { o->setFont(nullptr); }, &vexArgNullClass, nullptr, "", 0},
  };
  for (const Row &row : rows) {
    use(a);
    vdrawCurrentOps->gRestoreAll();
    // Cleared last, since making the device current and resetting the state can set bits of their
    // own and the comparison below is exact.
    state()->changed = 0;
    // A plain copy of the fields. It takes no references and serves just for comparison.
    vdrawGState before = *state();
    const vexClass *got = raised(row.call);
    EXPECT_EQ(got, row.raises) << row.what;
    if (row.raises) {
      // Covers the changed bits and the count too, so a setter has to check its argument before it
      // unshares or marks anything.
      EXPECT_TRUE(sameState(before, *state())) << row.what << ": the state changed";
    } else {
      EXPECT_EQ(row.read(), row.stored) << row.what;
      EXPECT_EQ(state()->changed, row.bit) << row.what;
    }
  }
}

TEST_F(StateTest, AnEqualValueChangesNothingButADashIsAlwaysReplaced) {
  use(a);
  vcolorShared *black = vcolorGetBlack();
  struct Row {
    const char *what;
    std::function<void()> call;
  };
  const vdrawOps *o = &vdrawDefaultOps;
  // The values a state starts with, so that each call repeats what is already there.
  const Row equal[] = {
      {"colour", [o, black] { o->setColor(black); }},
      {"arc mode", [o] { o->setArcMode(0x40); }},
      {"flat", [o] { o->setFlat(1.0); }},
      {"font", [o] { o->setFont(attributes().font); }},
      {"transfer mode", [o] { o->setTransferMode(3); }},
      {"cap", [o] { o->setLineCap(0xC00); }},
      {"join", [o] { o->setLineJoin(0x300); }},
      {"width", [o] { o->setLineWidth(1.0); }},
      {"miter", [o] { o->setMiterLimit(10.0); }},
      {"stroke adjust", [o] { o->setStrokeAdjust(0x20); }},
      {"pattern origin", [] { vdrawSetPatternOrigin(0, 0); }},
  };
  for (const Row &row : equal) {
    // After gSave the current and the saved state are one object. A setter that unshared before
    // comparing would make state() return another pointer.
    vdrawGState *saved = state();
    vdrawCurrentOps->gSave();
    state()->changed = 0;
    row.call();
    EXPECT_EQ(state(), saved) << row.what << ": the shared state was copied";
    EXPECT_EQ(state()->changed, 0) << row.what;
    vdrawCurrentOps->gRestore();
  }
  vdrawGState *saved = state();
  vdrawCurrentOps->gSave();
  state()->changed = 0;
  vdrawCurrentOps->setDash(0, nullptr, 0);
  // The dash is not compared with the old one, so even none for none copies the state and sets the
  // bit.
  EXPECT_NE(state(), saved) << "setDash replaces even an equal dash";
  EXPECT_EQ(state()->changed, vdrawChangedDASH);
  vdrawCurrentOps->gRestore();
}

TEST_F(StateTest, AWidthOrLimitBeyondTheLargestFloatIsKeptFiniteAndRepeatsChangeNothing) {
  use(a);
  struct Row {
    const char *what;
    void (*set)(double);
    // A pointer to member lets one loop read either field from whichever state is current.
    float vdrawGState::*field;
    uint16_t bit;
  };
  const Row rows[] = {
      {"line width", [](double v) { vdrawCurrentOps->setLineWidth(v); }, &vdrawGState::lineWidth,
       vdrawChangedLINE_WIDTH},
      {"miter limit", [](double v) { vdrawCurrentOps->setMiterLimit(v); }, &vdrawGState::miterLimit,
       vdrawChangedMITER_LIMIT},
  };
  for (const Row &row : rows) {
    row.set(1e300);
    EXPECT_EQ(state()->*row.field, std::numeric_limits<float>::max()) << row.what;
    state()->changed = 0;
    // The stored value is the largest float, so each argument has to be limited before it is
    // compared. Comparing 1e39 as given would find a difference every time and send the attribute
    // again.
    for (double again : {1e300, 1e39, kInfinity, (double)std::numeric_limits<float>::max()}) {
      row.set(again);
      EXPECT_EQ(state()->changed, 0) << row.what << " " << again << " changed it again";
    }
    row.set(5);
    // An ordinary value still counts as a change after the limited one.
    EXPECT_EQ(state()->changed, row.bit) << row.what;
  }
}

TEST_F(StateTest, SaveAndRestoreLeaveEveryReferenceCountAsItWas) {
  use(a);
  vcolorShared *red = colour(65535, 0, 0), *green = colour(0, 65535, 0);
  const float dash[] = {3, 1};
  vdrawCurrentOps->setColor(red);
  vdrawCurrentOps->setDash(2, dash, 0);
  vdrawCurrentPathOps->moveTo(1, 1);
  vdrawCurrentPathOps->lineTo(5, 5);
  vdrawGState *s = state();
  struct Counts {
    int state, attributes, dash, path, clip, red, green, deviceStates, depth;
    // The default comparison goes through all members, so one wrong count fails the whole check.
    bool operator==(const Counts &) const = default;
  };
  // Reads through s, the state before the save, not through state(). The stack's reference keeps s
  // alive while the current state is a copy.
  auto counts = [&] {
    return Counts{s->count, s->attributes->count, s->dash->count, s->path->count, s->clip->count, red->count,
                  green->count, s->device->stateCount, _vdrawEngine.depth};
  };
  const Counts before = counts();

  // Without a change nothing is copied.
  vdrawCurrentOps->gSave();
  // A save just adds a reference; the copy is put off until the first change.
  EXPECT_EQ(state(), s);
  EXPECT_EQ(s->count, before.state + 1);
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(state(), s);
  EXPECT_TRUE(counts() == before);

  // Every kind of change copies what it touches.
  vdrawCurrentOps->gSave();
  // Together these touch the state's own fields, the shared attributes, the dash, the path and the
  // clip. Each has to be replaced by a copy, because s still refers to the old ones.
  vdrawCurrentOps->setColor(green);
  vdrawCurrentOps->setDash(0, nullptr, 0);
  vdrawCurrentOps->translate(3, 4);
  vdrawCurrentOps->setFont(vfontRegisterPointSize(attributes().font->face, 14));
  vdrawCurrentPathOps->lineTo(9, 9);
  const vrect r = {10, 10, 20, 20};
  vdrawCurrentPathOps->rectClip(&r, 1);
  vdrawCurrentPathOps->moveTo(2, 2);
  // Saving and freeing at once has to balance by itself, or the moved path would keep a reference
  // after the restore.
  vdrawSavedPath *saved = vdrawCurrentOps->savePath();
  vdrawCurrentOps->freeSavedPath(saved);
  EXPECT_NE(state(), s);
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(state(), s);
  EXPECT_TRUE(counts() == before);
  // The default matrix turns y over within a height of 100: (1, 1) is stored as 1 99, and the step
  // 4 4 as 4 -4. The line to (9, 9) went into a copy.
  EXPECT_EQ(currentRecords(), (Lines{"M 1 99", "L 4 -4"}));
  vcolorRelease(red);
  vcolorRelease(green);
}

TEST_F(StateTest, RestoreWithAnEmptyStackDoesNothing) {
  // Nothing is left pending, so any entry in the recorder would come from the restore.
  useQuietly(a);
  vdrawGState before = *state();
  vdrawGState *s = state();
  vdrawCurrentOps->gRestore();
  EXPECT_EQ(state(), s);
  EXPECT_TRUE(sameState(before, *s));
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(StateTest, RestoreAllKeepsTheCurrentStateAndResetsIt) {
  use(a);
  vcolorShared *red = colour(65535, 0, 0);
  const vdrawOps *o = vdrawCurrentOps;
  // These five settings are made before the first save and are expected to survive. The ones made
  // at the deeper levels are expected to be reset.
  o->setTransferMode(6);
  o->setArcMode(0xC0);
  o->setFlat(2);
  o->setStrokeAdjust(0);
  vdrawSetPatternOrigin(3, 4);
  o->gSave();
  o->setColor(red);
  o->setLineWidth(5);
  o->gSave();
  const float dash[] = {1, 1};
  o->setDash(2, dash, 0);
  o->translate(7, 8);
  vdrawCurrentPathOps->moveTo(1, 2);
  o->gSave();
  o->setLineCap(0x800);
  o->setLineJoin(0x100);
  o->setMiterLimit(3);
  vdrawSetBackground(red);
  // Noted before the reset, because the state at the top of the stack is kept and those below are
  // dropped.
  vdrawGState *top = state();

  o->gRestoreAll();
  EXPECT_EQ(state(), top) << "the current state stays current";
  EXPECT_EQ(_vdrawEngine.depth, 0);
  EXPECT_EQ(state()->count, 1);
  EXPECT_EQ(state()->foreground, vcolorGetBlack());
  EXPECT_EQ(state()->background, vcolorGetWhite());
  // Red was foreground in several states and background in the last; the count shows that each of
  // those references was released.
  EXPECT_EQ(red->count, 1) << "only the test's own reference is left";
  EXPECT_EQ(dashText(), "none");
  EXPECT_EQ(state()->lineWidth, 1.0f);
  EXPECT_EQ(state()->miterLimit, 10.0f);
  // 0xC00 for the cap and 0x300 for the join, both changed above.
  EXPECT_EQ(state()->flags & 0xF00, 0xF00) << "butt cap, miter join";
  EXPECT_TRUE(state()->flags & vdrawStateDEFAULT_MATRIX);
  // The default matrix is back: its vertical offset is the height of 100, without the translation
  // by (7, 8).
  EXPECT_EQ(attributes().fixed.ty, vfixedFromInt(100));
  EXPECT_FALSE(state()->path->flags & vdrawPathCURRENT_POINT);
  // What initGraphics leaves alone.
  EXPECT_EQ(state()->flags & 0xFF, 6 | 0xC0);
  EXPECT_EQ(state()->flatness, 2 * vfixedONE);
  EXPECT_EQ(state()->patternX, 3);
  EXPECT_EQ(state()->patternY, 4);
  vcolorRelease(red);
}

TEST_F(StateTest, SavingChangingAndRestoringAllocatesNothingOnceWarm) {
  use(a);
  vcolorShared *colours[2] = {vcolorGetBlack(), colour(65535, 0, 0)};
  // The index varies colour and width apart, so the cycles include one that changes nothing
  // (black, width 1), some that change the width and some that change both.
  auto cycle = [&](int i) {
    vdrawCurrentOps->gSave();
    vdrawCurrentOps->setColor(colours[i & 1]);
    vdrawCurrentOps->setLineWidth(1 + (i & 3));
    vdrawCurrentOps->gRestore();
  };
  // One full cycle first, so that the records a copy needs have been allocated and can be used
  // again.
  cycle(1);
  // Any allocation from here on fails and raises.
  platformTestFailNext("HeapAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  platformTestFailNext("HeapReAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(raised([&] {
              for (int i = 0; i < 100; ++i) cycle(i);
            }),
            nullptr);
  // No exception alone would not be enough: the faults still waiting show that neither heap
  // function was called during the hundred cycles.
  EXPECT_TRUE(platformTestFaultPending("HeapAlloc"));
  EXPECT_TRUE(platformTestFaultPending("HeapReAlloc"));
  // Cleared before anything else runs, or the next allocation would fail.
  platformTestClearFaults();
  vcolorRelease(colours[1]);
}

TEST_F(StateTest, AStateReferencedTooOftenRefusesAnotherSave) {
  use(a);
  vdrawGState *s = state();
  int saves = 0;
  while (!raised([] { vdrawCurrentOps->gSave(); })) ++saves;
  // The count starts at 1 and each save adds one, so 65533 saves reach 65534, the highest count
  // allowed. The refused save leaves it there.
  EXPECT_EQ(saves, 65533);
  EXPECT_EQ(s->count, 65534);
  EXPECT_EQ(reached([] { vdrawCurrentOps->gSave(); }).message, "drawing record referenced too often");
  // Copying takes a new record and gives up one reference to s, so it is not stopped by the limit
  // that stops a save.
  vdrawCurrentOps->setLineWidth(2);  // a change still copies
  EXPECT_NE(state(), s);
  // Drops all 65533 saved entries; the state that remains is held once.
  vdrawCurrentOps->gRestoreAll();
  EXPECT_EQ(_vdrawEngine.depth, 0);
  EXPECT_EQ(state()->count, 1);
}

// ---- sending changes ---------------------------------------------------------------------------------

TEST_F(StateTest, EachPaintingMaskSendsItsBitsAndTheClip) {
  struct Row {
    const char *what;
    uint16_t mask;
    Lines calls;
    uint16_t left;
  };
  // The bits sent and the bits left add up to 0xFFFF: 0x9425 + 0x6BDA for fills, 0x8BE9 + 0x7416
  // for strokes. The clip is bit 0x8000 and travels in its own call, after the attributes; when it
  // is the sole bit, syncState is left out.
  const Row rows[] = {
      {"fill", vdrawSYNC_FILL, {"A syncState 0x9425", "A setClipRects (0,0,100,100)"}, 0x6BDA},
      {"stroke", vdrawSYNC_STROKE, {"A syncState 0x8BE9", "A setClipRects (0,0,100,100)"}, 0x7416},
      {"text", vdrawSYNC_TEXT, {"A syncState 0x8031", "A setClipRects (0,0,100,100)"}, 0x7FCE},
      {"image", vdrawSYNC_IMAGE, {"A syncState 0x8021", "A setClipRects (0,0,100,100)"}, 0x7FDE},
      {"clip alone", vdrawChangedCLIP, {"A setClipRects (0,0,100,100)"}, 0x7FFF},
  };
  for (const Row &row : rows) {
    useQuietly(a);
    state()->changed = vdrawChangedALL;
    _vdrawSyncState(row.mask);
    EXPECT_EQ(recorder.take(), row.calls) << row.what;
    EXPECT_EQ(state()->changed, row.left) << row.what;
    // The same mask again finds its bits cleared and must send nothing, while the bits left over
    // wait for an operation that uses them.
    _vdrawSyncState(row.mask);
    EXPECT_TRUE(recorder.take().empty()) << row.what << ": sent twice";
  }
}

TEST_F(StateTest, RectangleFillsAndStrokesSendOnlyWhatTheyUse) {
  useQuietly(a);
  vcolorShared *red = colour(65535, 0, 0);
  vdrawCurrentOps->setColor(red);
  vdrawCurrentOps->setLineWidth(3);
  vdrawCurrentOps->setTransferMode(6);
  const vrect r = {0, 0, 10, 5};
  vdrawCurrentPathOps->rectFill(&r, 1);
  vdrawCurrentPathOps->rectStroke(&r, 1);
  vdrawCurrentPathOps->rectFill(&r, 1);
  // The first fill sends colour 0x0001 and transfer mode 0x0020 together. The width, 0x0100, waits
  // for the stroke, and the last fill has nothing left to send. The rectangle's y is 100 - 5 = 95.
  EXPECT_EQ(recorder.take(), (Lines{"A syncState 0x0021", "A fillRects (0,95,10,5)", "A syncState 0x0100",
                                    "A strokeRects (0,95,10,5)", "A fillRects (0,95,10,5)"}));
  vcolorRelease(red);
}

// A pattern brush is laid from the pattern origin: fills send a moved
// origin before they paint; strokes, text and images do not use it.
TEST_F(StateTest, AMovedPatternOriginIsSentBeforeFillsOnly) {
  useQuietly(a);
  const vrect r = {0, 0, 10, 5};
  vdrawSetPatternOrigin(3, 5);
  // The stroke must leave bit 0x0400 set, not clear it unsent, or the fill after it would use the
  // old origin.
  vdrawCurrentPathOps->rectStroke(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A strokeRects (0,95,10,5)"}));
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A syncState 0x0400", "A fillRects (0,95,10,5)"}));
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A fillRects (0,95,10,5)"})) << "sent once";
}

TEST_F(StateTest, AChangeSentForOneStateIsSentAgainForTheOtherStatesOfTheDevice) {
  useQuietly(a);
  vcolorShared *red = colour(65535, 0, 0);
  const vrect r = {0, 0, 10, 5};
  vdrawCurrentOps->gSave();
  vdrawCurrentOps->setColor(red);
  // Sending red clears the bit in this state but has to mark the saved one, which took no part in
  // the change and would otherwise believe that black is still in the driver.
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A syncState 0x0001", "A fillRects (0,95,10,5)"}));
  vdrawCurrentOps->gRestore();
  vdrawCurrentPathOps->rectFill(&r, 1);
  EXPECT_EQ(recorder.take(), (Lines{"A syncState 0x0001", "A fillRects (0,95,10,5)"}))
      << "the driver still holds red: black is sent again";
  vcolorRelease(red);
}

TEST_F(StateTest, ARestoredClipIsSentAgain) {
  useQuietly(a);
  const vrect inner = {10, 10, 20, 20}, r = {0, 0, 10, 5};
  vdrawCurrentOps->gSave();
  vdrawCurrentPathOps->rectClip(&inner, 1);
  vdrawCurrentPathOps->rectFill(&r, 1);
  vdrawCurrentOps->gRestore();
  vdrawCurrentPathOps->rectFill(&r, 1);
  // Neither rectClip nor gRestore calls the driver; each clip goes out with the next fill. The
  // inner rectangle's top is 100 - 10 - 20 = 70.
  EXPECT_EQ(recorder.take(), (Lines{"A setClipRects (10,70,20,20)", "A fillRects (0,95,10,5)",
                                    "A setClipRects (0,0,100,100)", "A fillRects (0,95,10,5)"}));
}

TEST_F(StateTest, ASaveAndRestoreBracketIsRestoredWhenAnExceptionUnwindsThroughIt) {
  // A device whose path table refuses to fill: rectangles under a rotated
  // matrix are filled as a path between gSave and gRestore.
  static vdrawPathOps refusing = _vdrawDefaultPathOps[4];
  refusing.fill = [](int) { _vexGenerate(&vexArgClass, vexSetMessage, "fill refused", vexEND); };
  use(a, 0, &recordingDriver, &vdrawDefaultOps, &refusing);
  vdrawCurrentOps->rotate(30);
  // Taken after the rotation, so s is the state the bracket saves and has to bring back.
  vdrawGState *s = state();
  const vdrawPath *path = s->path;
  const vrect r = {0, 0, 10, 5};
  Reached got = reached([&] { vdrawCurrentPathOps->rectFill(&r, 1); });
  EXPECT_EQ(got.cls, &vexArgClass);
  EXPECT_EQ(got.message, "fill refused");
  // A second record would mean that the restore, run while the exception passes through, had
  // failed as well.
  EXPECT_EQ(got.records, 1) << "the restore raised nothing of its own";
  EXPECT_EQ(state(), s);
  // The saved entry's reference is gone, so the unwinding leaves the stack and the count as they
  // were before the call.
  EXPECT_EQ(s->count, 1);
  EXPECT_EQ(s->path, path) << "the rectangles' path went with the saved state";
  EXPECT_EQ(_vdrawEngine.depth, 0);
}

}  // namespace
}  // namespace drawtest
