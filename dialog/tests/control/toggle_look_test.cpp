// The toggle's look records: the mark glyph of every state in every look
// (value, tracking, enabled, exclusive), the mark box and the sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/control/vtoggle.h"
#include "dialog/tests/control/control_test.h"
#include "window/look/vlaf.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace controltest;
using Glyphs = std::vector<int>;

Glyphs glyphsOf(int kind, bool threeD, int32_t value, bool tracking, bool enabled, bool exclusive) {
  int out[3] = {-1, -1, -1};
  int n = _vcontrolToggleMarkGlyphs(kind, threeD, value, tracking, enabled, exclusive, out);
  return Glyphs(out, out + n);
}

TEST(ToggleGlyphs, EachStateOfEachLookDrawsItsGlyphs) {
  struct Row {
    int kind;
    bool threeD;
    int32_t value;
    bool tracking, enabled, exclusive;
    Glyphs glyphs;
  } const rows[] = {
      // Windows 3-D check box.
      {vlafWINDOWS, true, -1, false, true, false, {61}},
      {vlafWINDOWS, true, 1, false, true, false, {60}},
      {vlafWINDOWS, true, 1, true, true, false, {62}},
      {vlafWINDOWS, true, 0, false, true, false, {59}},
      {vlafWINDOWS, true, 0, true, true, false, {61}},
      {vlafWINDOWS, true, 1, false, false, false, {62}},
      {vlafWINDOWS, true, 0, true, false, false, {61}},
      // Windows 3-D radio button.
      {vlafWINDOWS, true, -1, true, true, true, {66}},
      {vlafWINDOWS, true, 1, false, true, true, {65}},
      {vlafWINDOWS, true, 1, true, true, true, {67}},
      {vlafWINDOWS, true, 0, false, true, true, {64}},
      {vlafWINDOWS, true, 0, true, true, true, {66}},
      {vlafWINDOWS, true, 1, false, false, true, {67}},
      {vlafWINDOWS, true, 0, false, false, true, {66}},
      // Windows 2-D draws its marks.
      {vlafWINDOWS, false, 1, false, true, false, {}},
      // Win95 check box.
      {vlafWIN95, true, -1, false, true, false, {124}},
      {vlafWIN95, true, -1, true, true, false, {125}},
      {vlafWIN95, true, 1, false, true, false, {121}},
      {vlafWIN95, true, 1, true, true, false, {123}},
      {vlafWIN95, true, 0, false, true, false, {120}},
      {vlafWIN95, true, 0, true, true, false, {122}},
      {vlafWIN95, true, -1, false, false, false, {125}},
      {vlafWIN95, true, 1, false, false, false, {123}},
      {vlafWIN95, true, 0, false, false, false, {122}},
      // Win95 radio button.
      {vlafWIN95, true, -1, false, true, true, {130}},
      {vlafWIN95, true, 1, false, true, true, {127}},
      {vlafWIN95, true, 1, true, true, true, {129}},
      {vlafWIN95, true, 0, false, true, true, {126}},
      {vlafWIN95, true, 0, true, true, true, {128}},
      {vlafWIN95, true, 0, false, false, true, {128}},
      {vlafWIN95, true, 1, false, false, true, {130}},
      {vlafWIN95, true, -1, false, false, true, {130}},
      // CUA: the check glyphs for on or mixed, one pixel further in while
      // pressed; the radio's pieces, the pressed one of each pair first.
      {vlafCUA, false, 1, false, true, false, {89, 90}},
      {vlafCUA, false, -1, true, true, false, {89, 90}},
      {vlafCUA, false, 0, false, true, false, {}},
      {vlafCUA, false, 0, true, true, true, {91, 97}},
      {vlafCUA, false, 0, false, true, true, {92, 98}},
      {vlafCUA, false, 1, true, true, true, {93, 97, 95}},
      {vlafCUA, false, -1, false, true, true, {94, 98, 96}},
      // Open Look: the check mark 118 when the shown state (inverted while
      // pressed) is on, over its shadow in the 3-D look.
      {vlafOPEN_LOOK, false, 1, false, true, false, {118}},
      {vlafOPEN_LOOK, true, 1, false, true, false, {118, 118}},
      {vlafOPEN_LOOK, true, 1, true, true, false, {}},
      {vlafOPEN_LOOK, true, 0, true, true, false, {118, 118}},
      {vlafOPEN_LOOK, false, 0, false, true, false, {}},
      {vlafOPEN_LOOK, false, -1, false, true, true, {118}},
      // Motif and the None look draw without glyphs.
      {vlafMOTIF, true, 1, false, true, false, {}},
      {vlafNONE, false, 1, false, true, true, {}},
  };
  for (const Row &row : rows)
    EXPECT_EQ(glyphsOf(row.kind, row.threeD, row.value, row.tracking, row.enabled, row.exclusive), row.glyphs)
        << "kind " << row.kind << (row.threeD ? " 3-D" : " 2-D") << " value " << row.value
        << (row.tracking ? " tracking" : "") << (row.enabled ? "" : " disabled") << (row.exclusive ? " radio" : "");
}

// Per look: the mark size, and the sizes with the title "Bold" (its
// width W in the test font, 13 pixels high) as W plus the extra width and
// the height; Open Look without Marks shows a push-button face.
struct Measures {
  const char *name, *laf;
  int markWidth, markHeight;
  int titledExtra, titledHeight;
  int marksHeight;  // Open Look with Marks; elsewhere the same as titled
};
const Measures kMeasures[] = {
    {"Windows2D", "windows2d", 12, 12, 16, 14, 14},
    {"Windows3D", "windows3d", 13, 13, 17, 14, 14},
    {"Motif", "motif", 16, 16, 21, 16, 16},
    {"OpenLook2D", "openlook2d", 16, 16, 19, 20, 16},
    {"OpenLook3D", "openlook3d", 16, 16, 19, 20, 16},
    {"CUA", "cua", 14, 14, 21, 17, 17},
    {"Win95", "win95", 13, 13, 17, 14, 14},
};

class ToggleLook : public ControlTest, public ::testing::WithParamInterface<Measures> {
 protected:
  const char *look() override { return GetParam().laf; }
  static vcontrol *toggleIn(ToggleLook *test, const char *title, bool marks) {
    vcontrol *t = test->control(vcontrolToggleGetClass(), R(10, 10, 120, 24));
    if (title) vdialogItemSetTitle(vcontrolItem(t), vscribeLiteral(title));
    vcontrolSetMarks(t, marks);
    return t;
  }
};

TEST_P(ToggleLook, TheMarkBoxSitsAtTheLeftCentredVertically) {
  const Measures &m = GetParam();
  bool openLook = vlafGetCurrent()->kind == vlafOPEN_LOOK;
  for (bool marks : {false, true}) {
    vcontrol *t = toggleIn(this, "Bold", marks);
    vcontrolResetIndicatorRect(t);
    vrect expected = R(10, 10 + (24 - m.markHeight) / 2, m.markWidth, m.markHeight);
    if (openLook && !marks) expected = R(10, 10, 120, 24);  // the whole push-button face
    EXPECT_EQ(*vcontrolGetIndicatorRect(t), expected) << (marks ? "marks" : "");
    // A taller item keeps the box centred.
    vrect tall = R(10, 10, 120, 41);
    vdialogItemSetRect(vcontrolItem(t), &tall);
    vcontrolResetIndicatorRect(t);
    if (!openLook || marks) {
      EXPECT_EQ(vcontrolGetIndicatorRect(t)->y, 10 + (41 - m.markHeight) / 2);
    }
  }
}

TEST_P(ToggleLook, TheSizesAreTheMarksAndTheTitlesWithTheirGaps) {
  const Measures &m = GetParam();
  vcontrol *bare = toggleIn(this, nullptr, false);
  vfont *font = vdialogItemDetermineFont(vcontrolItem(bare));
  int titleWidth = static_cast<int>((static_cast<int64_t>(vfontStringWidth(font, "Bold", 4)) + 0x8000) >> 16);
  struct Row {
    const char *title;
    bool marks;
    int width, height;
  } const rows[] = {
      {nullptr, false, m.markWidth, m.markHeight},
      {"Bold", false, titleWidth + m.titledExtra, m.titledHeight},
      {"Bold", true, titleWidth + m.titledExtra, m.marksHeight},
  };
  for (const Row &row : rows) {
    vcontrol *t = toggleIn(this, row.title, row.marks);
    int w = 0, h = 0, nw = 0, nh = 0;
    vdialogItemGetMinSize(vcontrolItem(t), &w, &h);
    vdialogItemGetNaturalSize(vcontrolItem(t), &nw, &nh);
    EXPECT_EQ(w, row.width) << (row.title ? row.title : "untitled") << (row.marks ? " marks" : "");
    EXPECT_EQ(h, row.height) << (row.title ? row.title : "untitled") << (row.marks ? " marks" : "");
    EXPECT_EQ(nw, w);
    EXPECT_EQ(nh, h);
  }
  // The class's default item size is the mark's (Open Look: its 13 x 16).
  vword size = vclassGetSlot(vcontrolToggleGetClass(), vdialogItemWORD_DEFAULT_SIZE);
  bool openLook = vlafGetCurrent()->kind == vlafOPEN_LOOK;
  EXPECT_EQ(vdialogItemPairHigh(size), openLook ? 13 : m.markWidth);
  EXPECT_EQ(vdialogItemPairLow(size), openLook ? 16 : m.markHeight);
}

TEST_P(ToggleLook, AStoredToggleReloadsAsAToggleWithItsMixedValue) {
  wintest::Scratch file;
  vcontrol *t = toggleIn(this, "Bold", true);
  vcontrolSetMin(t, -1);
  vcontrolSetValue(t, -1);
  vcontrolSetExclusive(t, 1);
  vresource stored = file.dict("toggle");
  vobjectStore(vcontrolObject(t), stored);
  vcontrol *loaded = vcontrolLoad(stored);
  controls.push_back(loaded);
  EXPECT_TRUE(vcontrolToggleIsToggle(vcontrolObject(loaded)));
  EXPECT_EQ(vcontrolGetValue(loaded), -1);
  EXPECT_EQ(vcontrolGetFlags(loaded), vcontrolEXCLUSIVE | vcontrolMARKS);
  // A click's step from the mixed state stores -1 + 1.
  vcontrolToggleAdvance(loaded);
  EXPECT_EQ(vcontrolGetValue(loaded), 0);
  EXPECT_FALSE(vcontrolToggleIsToggle(vcontrolObject(control())));
}

INSTANTIATE_TEST_SUITE_P(Looks, ToggleLook, ::testing::ValuesIn(kMeasures),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
