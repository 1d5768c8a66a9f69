// What the slider tests share: a look chosen per test, an open dialog
// holding sliders, scripted pointer input at points of the dialog on the
// virtual clock, the actions a slider reports, and the dialog's client
// area as a picture (what the screen shows, and what a fresh drawing of
// the whole dialog gives).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/control/vslider.h"
#include "dialog/control/vslider_int.h"
#include "dialog/item/vdialog.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/gdi/png.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vevent.h"
#include "window/app/vwindow.h"

namespace slidertest {

using dialogtest::R;
using platform::gdi::Picture;

struct Range {
  int32_t value, min, max, view, increment, page;
};

class SliderTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    beforeLook();
    dialogtest::useLook(look());
    actions().clear();
  }
  // What a test sets up before the look is built.
  virtual void beforeLook() {}
  void TearDown() override {
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    for (vslider *s : loose) vsliderDestroy(s);
    loose.clear();
    DialogTest::TearDown();
  }
  virtual const char *look() { return "motif"; }

  // A slider (not in a dialog, destroyed after the test unless a dialog
  // takes it) with the rectangle, the range and the orientation.
  vslider *slider(vrect rect, Range range, bool vertical = false, bool marks = false) {
    vslider *s = vsliderCreate();
    loose.push_back(s);
    vcontrol *c = vsliderControl(s);
    if (vertical) vcontrolSetVertical(c, 1);
    if (marks) vcontrolSetMarks(c, 1);
    vdialogItemSetRect(vsliderItem(s), &rect);
    vcontrolSetMin(c, range.min);
    vcontrolSetMax(c, range.max);
    vcontrolSetView(c, range.view);
    vcontrolSetIncrement(c, range.increment);
    vcontrolSetPage(c, range.page);
    vcontrolSetValue(c, range.value);
    vdialogItemSetNotify(vsliderItem(s), record);
    return s;
  }
  // An open dialog of that client size holding the sliders (which it then
  // owns), its painting done.
  vdialog *dialog(std::initializer_list<vslider *> sliders, int width = 260, int height = 200) {
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect rect = R(40, 40, width, height);
    vwindowSetRect(&d->window, &rect);
    vwindowSetTitle(&d->window, vscribeLiteral("sliders"));
    for (vslider *s : sliders) {
      std::erase(loose, s);
      vdialogAddItem(d, vsliderItem(s));
    }
    vwindowOpen(&d->window);
    SetFocus(nativetest::hwndOf(&d->window));
    settle();
    return d;
  }
  void destroy(vdialog *d) {
    std::erase(dialogs, d);
    vdialogDestroy(d);
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      nativetest::pump();
      veventProcessPending(0, 0);
    }
  }
  // Runs the main loop for that many milliseconds of virtual time (timers
  // and repeats due in it fire).
  static void wait(long ms) {
    dialogtest::runMainFor(ms);
  }

  // Pointer input at points of the dialog (window coordinates, y up).
  static void moveTo(vdialog *d, int x, int y) {
    POINT p = dialogtest::windowToScreen(&d->window, x, y);
    platformTestMouseMove(p.x, p.y);
    settle();
  }
  static void press(vdialog *d, int x, int y) {
    moveTo(d, x, y);
    platformTestMouseButton(0, true);
    settle();
  }
  static void release() {
    platformTestMouseButton(0, false);
    settle();
  }
  // A press at one point, moves past the motion delay, and the release.
  static void dragFromTo(vdialog *d, int x0, int y0, int x1, int y1) {
    press(d, x0, y0);
    wait(200);
    moveTo(d, (x0 + x1) / 2, (y0 + y1) / 2);
    moveTo(d, x1, y1);
    release();
  }

  // The actions reported (the value at each).
  static std::vector<int32_t> &actions() {
    static std::vector<int32_t> log;
    return log;
  }
  static void record(vdialogItem *item, vevent *) {
    actions().push_back(vcontrolGetValue(reinterpret_cast<vcontrol *>(item)));
  }

  // The client area as the screen shows it.
  static Picture client(vdialog *d) {
    HWND hwnd = nativetest::hwndOf(&d->window);
    RECT area{};
    GetClientRect(hwnd, &area);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    area.left += origin.x, area.right += origin.x, area.top += origin.y, area.bottom += origin.y;
    std::string path = "client-" + std::to_string(++shots()) + ".png";
    EXPECT_TRUE(platformTestWriteScreenPng(&area, path.c_str()));
    Picture picture;
    std::string error;
    EXPECT_TRUE(platform::gdi::pictureReadPng(path.c_str(), picture, &error)) << error;
    return picture;
  }
  // The client area after the whole dialog is drawn afresh.
  static Picture redrawn(vdialog *d) {
    vwindowInvalAll(&d->window, 0);
    settle();
    return client(d);
  }
  // Whether the screen shows what a fresh drawing of the dialog shows.
  static ::testing::AssertionResult showsFreshDrawing(vdialog *d) {
    Picture shown = client(d);
    Picture fresh = redrawn(d);
    if (platform::gdi::picturesEqual(shown, fresh)) return ::testing::AssertionSuccess();
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < shown.height && y < fresh.height; ++y)
      for (int x = 0; x < shown.width && x < fresh.width; ++x)
        if (shown.at(x, y) != fresh.at(x, y) && differing++ == 0) firstX = x, firstY = y;
    return ::testing::AssertionFailure() << differing << " pixels differ from a fresh drawing, the first at (" << firstX
                                         << ", " << firstY << ") from the top left";
  }
  // The pixels of an item rectangle (window coordinates, y up) in a
  // picture of the client area.
  static std::vector<uint32_t> pixelsIn(const Picture &picture, const vrect &r) {
    std::vector<uint32_t> out;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) out.push_back(picture.at(x, picture.height - 1 - y));
    return out;
  }

  static int &shots() {
    static int n = 0;
    return n;
  }

  std::vector<vdialog *> dialogs;
  std::vector<vslider *> loose;
};

// Thumb and track along the slider.
inline int thumbStart(vslider *s) {
  return vsliderinternal::alongStart(*vsliderGetThumbRect(s), vcontrolIsVertical(vsliderControl(s)));
}
inline int thumbLength(vslider *s) {
  return vsliderinternal::alongLength(*vsliderGetThumbRect(s), vcontrolIsVertical(vsliderControl(s)));
}
inline vrect track(vslider *s) {
  vrect t;
  vsliderGetTrackRect(s, &t);
  return t;
}

}  // namespace slidertest
