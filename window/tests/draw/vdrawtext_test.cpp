// Text: show, widthShow and advanceShow place the test font by its text
// matrix at the current point and move the current point by the advance;
// vdrawShowScribe shows scribes of every kind and consumes them.
//
// The test font at 12 points: "H" advances 8, "i" 3, "x" 6, "A" 7, "\xE9" 7;
// target A is 100 x 100 with y down, so its default matrix is [1 0 0 -1 0 100].
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/vcharset.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"
#include "window/raster/vimage.h"
#include "window/tests/draw/draw_test.h"

namespace drawtest {
namespace {

class TextTest : public DrawTest {
 protected:
  static void setMatrix(vmatrix m) { vdrawCurrentOps->setMatrix(&m); }
  // The current target with the default matrix replaced, nothing left to
  // send but the font, and the current point at user (x, y).
  void at(vmatrix m, double x, double y) {
    useQuietly(a);
    setMatrix(m);
    vdrawCurrentPathOps->moveToFloat(x, y);
    recorder.take();
  }
};

const vmatrix kFlipped = {1, 0, 0, -1, 0, 100};  // the default matrix of target A

TEST_F(TextTest, ShowPlacesTheTextByItsMatrixAndMovesByTheAdvance) {
  static const vmatrix kOffsetFont = {12, 0, 0, 12, 2, 3};
  struct Row {
    const char *what;
    vmatrix m;
    const vmatrix *font;  // the font's matrix, or null for the initial font
    Lines calls;
    const char *point;  // the current point afterwards, device units
  };
  const Row rows[] = {
      // Advance (10, 0) moves 10 device units right although y is flipped.
      {"flipped", kFlipped, nullptr, {"A syncState 0x0010", "A showText \"Ai\" [12 0 0 -12 10 80]"}, "20 80"},
      {"translated", {1, 0, 0, 1, 5, 7}, nullptr, {"A syncState 0x0010", "A showText \"Ai\" [12 0 0 12 15 27]"},
       "25 27"},
      {"scaled", {2, 0, 0, -2, 0, 100}, nullptr, {"A syncState 0x0010", "A showText \"Ai\" [24 0 0 -24 20 60]"},
       "40 60"},
      {"rotated", {0, 1, -1, 0, 50, 50}, nullptr, {"A syncState 0x0010", "A showText \"Ai\" [0 12 -12 0 30 60]"},
       "30 70"},
      // The font matrix's own offset (2, 3) stays with the text, in device
      // space (2, -3).
      {"offset font", kFlipped, &kOffsetFont,
       {"A syncState 0x0010", "A showText \"Ai\" [12 0 0 -12 12 77]"}, "20 80"},
  };
  use(a);
  vfont *initial = attributes().font;
  for (const Row &row : rows) {
    at(row.m, 10, 20);
    if (row.font) vdrawCurrentOps->setFont(vfontRegisterSize(initial->face, row.font, -1));
    vdrawCurrentPathOps->show("Ai", 2);
    EXPECT_EQ(recorder.take(), row.calls) << row.what;
    EXPECT_EQ(currentPointText(), row.point) << row.what;
    EXPECT_EQ(currentRecords().size(), 1u) << row.what << ": the move replaces the moveTo";
    vdrawCurrentOps->gRestoreAll();
    vdrawCurrentOps->setFont(initial);
  }
}

TEST_F(TextTest, ShowTwiceDrawsTheSecondStringRightAfterTheFirst) {
  at(kFlipped, 10, 20);
  vdrawCurrentPathOps->show("Hi", 2);
  vdrawCurrentPathOps->show("A", 1);
  EXPECT_EQ(recorder.take(), (Lines{"A syncState 0x0010", "A showText \"Hi\" [12 0 0 -12 10 80]",
                                    "A showText \"A\" [12 0 0 -12 21 80]"}));
  EXPECT_EQ(currentRecords(), Lines{"M 28 80"});
}

TEST_F(TextTest, CharacterByCharacterShowsStepTheTextAndMoveByTheTotal) {
  struct Row {
    const char *what;
    void (*show)();
    Lines calls;
    const char *point;
  };
  static const float yOnly[] = {1, 2, 3};
  static const float both[] = {5, 0, 6, 1, 7, 0};
  const Row rows[] = {
      // Three characters with ax = 2 add 6 to their advances of 8, 3, 6.
      {"widthShow ax", [] { vdrawCurrentPathOps->widthShow(0, 0, 'i', 2, 0, "Hix", 3); },
       {"showText \"H\" [12 0 0 -12 10 80]", "showText \"i\" [12 0 0 -12 20 80]",
        "showText \"x\" [12 0 0 -12 25 80]"},
       "33 80"},
      // cx = 5 for the one "i": another 5 after it.
      {"widthShow ax cx", [] { vdrawCurrentPathOps->widthShow(5, 0, 'i', 2, 0, "Hix", 3); },
       {"showText \"H\" [12 0 0 -12 10 80]", "showText \"i\" [12 0 0 -12 20 80]",
        "showText \"x\" [12 0 0 -12 30 80]"},
       "38 80"},
      // The character as a signed char and ay, both flipped into device space.
      {"widthShow high code", [] { vdrawCurrentPathOps->widthShow(0, 4, (signed char)'\xE9', 0, 1, "\xE9H", 2); },
       {"showText \"\xE9\" [12 0 0 -12 10 80]", "showText \"H\" [12 0 0 -12 17 75]"}, "25 74"},
      // which = 2: only y advances, so the text moves only vertically.
      {"advanceShow y", [] { vdrawCurrentPathOps->advanceShow("Hix", 3, yOnly, 2); },
       {"showText \"H\" [12 0 0 -12 10 80]", "showText \"i\" [12 0 0 -12 10 79]",
        "showText \"x\" [12 0 0 -12 10 77]"},
       "10 74"},
      {"advanceShow x and y", [] { vdrawCurrentPathOps->advanceShow("Hix", 3, both, 3); },
       {"showText \"H\" [12 0 0 -12 10 80]", "showText \"i\" [12 0 0 -12 15 80]",
        "showText \"x\" [12 0 0 -12 21 79]"},
       "28 79"},
      {"advanceShow none", [] { vdrawCurrentPathOps->advanceShow("Hi", 2, nullptr, 0); },
       {"showText \"H\" [12 0 0 -12 10 80]", "showText \"i\" [12 0 0 -12 10 80]"}, "10 80"},
  };
  for (const Row &row : rows) {
    at(kFlipped, 10, 20);
    row.show();
    Lines calls;
    for (const std::string &call : recorder.take())
      if (call.find("syncState") == std::string::npos) calls.push_back(call.substr(2));
    EXPECT_EQ(calls, row.calls) << row.what;
    EXPECT_EQ(currentPointText(), row.point) << row.what;
    vdrawCurrentOps->gRestoreAll();
  }
}

TEST_F(TextTest, StepsUnderAScaledMatrixAreUserDistances) {
  at({2, 0, 0, -2, 0, 100}, 10, 20);
  vdrawCurrentPathOps->widthShow(0, 0, 0, 1, 0, "Hi", 2);
  EXPECT_EQ(withoutQueries(recorder.take()),
            (Lines{"A syncState 0x0010", "A showText \"H\" [24 0 0 -24 20 60]", "A showText \"i\" [24 0 0 -24 38 60]"}));
  EXPECT_EQ(currentPointText(), "46 60");
}

TEST_F(TextTest, BadTextRaisesBeforeAnythingIsDrawn) {
  vimage *mask = vimageCreate(4, 8, 2);
  struct Row {
    const char *what;
    std::function<void()> call;
    const vexClass *cls;
  };
  const Row rows[] = {
      {"negative count", [] { vdrawCurrentPathOps->show("H", -1); }, &vexArgRangeClass},
      {"no characters", [] { vdrawCurrentPathOps->show(nullptr, 1); }, &vexArgNullClass},
      {"widthShow without characters", [] { vdrawCurrentPathOps->widthShow(0, 0, 0, 0, 0, nullptr, 2); },
       &vexArgNullClass},
      {"which above 3", [] { vdrawCurrentPathOps->advanceShow("H", 1, nullptr, 4); }, &vexArgClass},
      {"advances missing", [] { vdrawCurrentPathOps->advanceShow("H", 1, nullptr, 1); }, &vexArgNullClass},
      // A mask as the current path cannot take the move the advance makes:
      // that is known before anything is drawn.
      {"mask path", [mask] {
         vdrawCurrentPathOps->maskPathAtPoint(mask);
         vdrawCurrentPathOps->show("H", 1);
       },
       &vexModuleUnimplementedClass},
  };
  for (const Row &row : rows) {
    at(kFlipped, 10, 20);
    EXPECT_EQ(raised(row.call), row.cls) << row.what;
    for (const std::string &call : recorder.take())
      EXPECT_EQ(call.find("showText"), std::string::npos) << row.what << ": " << call;
    vdrawCurrentOps->gRestoreAll();
  }
  vinstanceDestroy(&mask->pixmap.object.instance);
}

// ---- scribes ----------------------------------------------------------------------------------------------

// What the driver was last given to show: made once, never destroyed.
const char *shownAt = nullptr;
std::string &shownText = *new std::string;

TEST_F(TextTest, ScribesOfEveryKindAreShownAndConsumed) {
  static vdrawDriver seeing = recordingDriver;
  seeing.showText = [](void *, const char *characters, int count, const vmatrixFixed *) {
    shownAt = characters;
    shownText.assign(characters, (size_t)count);
  };
  vdrawSetDevice(0, &a, nullptr, &vdrawDefaultOps, &seeing);
  vdrawCurrentPathOps->moveTo(0, 0);
  const size_t before = vscribeCountInUse();

  static const char literal[] = "literal text";
  vdrawShowScribe(vscribeLiteral(literal));
  EXPECT_EQ(shownAt, literal) << "shown in place";
  EXPECT_EQ(shownText, literal);

  vdrawShowScribe(vscribeCatenate(vscribeLiteral("ab"), vscribeRepeat('c', 3), nullptr));
  EXPECT_EQ(shownText, "abccc");

  const std::string longText = std::string(200, 'x') + std::string(100, 'y');
  vdrawShowScribe(vscribeCatenate(vscribeRepeat('x', 200), vscribeRepeat('y', 100), nullptr));
  EXPECT_EQ(shownText, longText);

  vstr *counted = vstrFromScribe(vscribeLiteral("counted"), nullptr);
  vdrawShowScribe(vstrScribe(counted));  // shown from the string, which the scribe frees
  EXPECT_EQ(shownText, "counted");

  vdrawShowScribe(nullptr);
  EXPECT_EQ(shownText, "");
  EXPECT_EQ(vscribeCountInUse(), before);

  // A failure still consumes the scribe: without a current point, and for
  // characters wider than 8 bits.
  EXPECT_EQ(raised([] { vdrawShowScribe(vcharScribeToUnicode("wide")); }), &vexArgClass);
  vdrawCurrentPathOps->newPath();
  EXPECT_EQ(raised([] { vdrawShowScribe(vscribeCatenate(vscribeRepeat('z', 300), nullptr)); }),
            &vdrawNoCurrentPointClass);
  EXPECT_EQ(vscribeCountInUse(), before);
  EXPECT_EQ(shownText, "") << "nothing was shown";
}

}  // namespace
}  // namespace drawtest
