// In every look, after each scripted press, drag and key sequence on a
// horizontal and a vertical slider (one of them focused), and after each
// setter, the screen shows what a fresh drawing of the dialog at the final
// values shows: the thumb moves made by copying pixels and the repaints of
// a change leave nothing wrong behind.
#include <gtest/gtest.h>

#include "dialog/tests/control/slider_fixture.h"
#include "runtime/vname.h"
#include "window/font/vfont.h"

namespace {

using namespace slidertest;

// The looks by their "laf" values; "+glyphfont" registers the glyph font
// first, so that Open Look's glyph characters are shown in it.
class ScreenByLook : public SliderTest, public ::testing::WithParamInterface<const char *> {
 protected:
  const char *look() override {
    laf = GetParam();
    laf = laf.substr(0, laf.find('+'));
    return laf.c_str();
  }
  void beforeLook() override {
    if (std::string(GetParam()).find("+glyphfont") == std::string::npos) return;
    vfontSortFamilies();
    vfontFamily *family = vfontRegisterFamily(vnameInternLiteral("open look glyph"), nullptr, nullptr, 0, -1);
    vfontRegisterPointSize(vfontRegisterFace(family, vnameInternLiteral("medium"), -1), 12);
  }
  std::string laf;

  // A point along the slider (from its item's start) in the middle of its
  // track.
  static void pointAt(vslider *s, int along, int *x, int *y) {
    const vrect &item = *vdialogItemGetRect(vsliderItem(s));
    vrect t = track(s);
    if (vcontrolIsVertical(vsliderControl(s))) {
      *x = t.x + t.width / 2;
      *y = item.y + along;
    } else {
      *x = item.x + along;
      *y = t.y + t.height / 2;
    }
  }
  void pressAt(vdialog *d, vslider *s, int along) {
    int x, y;
    pointAt(s, along, &x, &y);
    press(d, x, y);
  }
  void moveAlong(vdialog *d, vslider *s, int along) {
    int x, y;
    pointAt(s, along, &x, &y);
    moveTo(d, x, y);
  }
  int itemLength(vslider *s) {
    const vrect &item = *vdialogItemGetRect(vsliderItem(s));
    return vcontrolIsVertical(vsliderControl(s)) ? item.height : item.width;
  }
  int thumbFromItem(vslider *s) {
    const vrect &item = *vdialogItemGetRect(vsliderItem(s));
    return thumbStart(s) - (vcontrolIsVertical(vsliderControl(s)) ? item.y : item.x);
  }
};

TEST_P(ScreenByLook, EverySequenceLeavesTheScreenAsAFreshDrawing) {
  bool marks = laf == "cua" || laf.rfind("openlook", 0) == 0;
  vslider *across = slider(R(20, 150, 200, 32), {20, 0, 100, 0, 3, 15}, false, marks);
  vslider *up = slider(R(240, 20, 32, 160), {60, 0, 100, 10, 3, 15}, true);
  vdialog *d = dialog({across, up}, 300, 200);
  vdialogSetFocus(d, vsliderItem(across));
  settle();
  ASSERT_TRUE(showsFreshDrawing(d));
  for (vslider *s : {across, up}) {
    SCOPED_TRACE(s == across ? "horizontal" : "vertical");
    const int length = itemLength(s);
    // A page press held until it has repeated several times.
    int32_t before = vcontrolGetValue(vsliderControl(s));
    pressAt(d, s, length - 40);
    wait(260);
    release();
    EXPECT_TRUE(showsFreshDrawing(d)) << "page presses";
    EXPECT_NE(vcontrolGetValue(vsliderControl(s)), before) << "the page press changed nothing";
    // The thumb dragged forth and back, by less and by more than its
    // length.
    int grab = thumbFromItem(s) + thumbLength(s) / 2;
    pressAt(d, s, grab);
    wait(200);
    for (int to : {grab - 3, grab - 40, grab + 5, grab + 9, grab - 70, grab + 2}) moveAlong(d, s, to);
    release();
    EXPECT_TRUE(showsFreshDrawing(d)) << "thumb drags";
    // Near both ends: the arrows of the Windows and CUA looks, the anchors
    // of Open Look, the page areas elsewhere.
    for (int along : {2, 5, length - 30, length - 20, length - 8, length - 3}) {
      pressAt(d, s, along);
      wait(30);
      release();
      EXPECT_TRUE(showsFreshDrawing(d)) << "a press " << along << " in";
    }
    // Keys.
    vevent *event = veventCreateKeyDown();
    for (const char *key : {"End", "PageDown", "Left", "Begin", "PageUp"}) {
      vobjectIssueCommand(vsliderObject(s), vnameInternLiteral(key), event);
      settle();
      EXPECT_TRUE(showsFreshDrawing(d)) << key;
    }
    veventDestroy(event);
    // The setters: the value, and ranges that empty and refill.
    vcontrol *c = vsliderControl(s);
    struct Step {
      const char *what;
      void (*set)(vcontrol *, int32_t);
      int32_t to;
    } const steps[] = {{"Value", vcontrolSetValue, 77}, {"Value", vcontrolSetValue, 3},
                       {"Max", vcontrolSetMax, 50},     {"View", vcontrolSetView, 50},
                       {"View", vcontrolSetView, 5},    {"Min", vcontrolSetMin, 20},
                       {"Max", vcontrolSetMax, 400}};
    for (const Step &step : steps) {
      step.set(c, step.to);
      settle();
      EXPECT_TRUE(showsFreshDrawing(d)) << step.what << " " << step.to;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, ScreenByLook,
                         ::testing::Values("windows", "windows3d", "motif", "openlook", "openlook3d",
                                           "openlook3d+glyphfont", "cua", "win95"),
                         [](const auto &info) {
                           std::string name = info.param;
                           if (name.find('+') != std::string::npos) name = name.substr(0, name.find('+')) + "GlyphFont";
                           return name;
                         });

}  // namespace
