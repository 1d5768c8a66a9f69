// The item tests' fixture: the chooser's item classes made, a chooser
// record of the test's own (its items find it through their data), and a
// dialog to put items on and press with scripted input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dialog/button/vconfirm.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "platform/window.h"
#include "resource/vresource.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "view/color/vcolorchsritems_int.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/color/vcolor.h"

namespace itemstest {

using nativetest::R;

inline vcolor rgb(uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  return c;
}
inline vcolor hls(uint16_t h, uint16_t l, uint16_t s) {
  vcolor c;
  vcolorInitModel(&c, &vcolorModelHLS);
  vcolorSetHLS(&c, h, l, s);
  return c;
}
struct RGB {
  int r, g, b;
  bool operator==(const RGB &) const = default;
};
inline void PrintTo(const RGB &c, std::ostream *out) { *out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
inline RGB rgbOf(const vcolor &c) {
  uint16_t r, g, b;
  vcolorGetRGB(&c, &r, &g, &b);
  return {r, g, b};
}
inline const vname *N(const char *text) { return vnameInternLiteral(text); }

class ItemsTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    if (const char *laf = look()) dialogtest::useLook(laf);
    module = _vcolorchsrModule();
    _vcolorchsrMakeItemClasses(module);
    chooser = makeChooser();
    chooser->model = vcolorchsrHLS;
    chooser->plane = vcolorchsrPLANE_BG;
    chooser->sortOrder = vcolorchsrSORT_NAME;
    chooser->reformImages = 1;
    chooser->current = rgb(0, 0, 0);
    chooser->applied = rgb(0, 0, 0);
  }
  void TearDown() override {
    if (d) vdialogDestroy(d);
    d = nullptr;
    for (vimage *image : {chooser->wheelImage, chooser->planeImage, chooser->gradient[0], chooser->gradient[1],
                          chooser->gradient[2]})
      if (image) vinstanceDestroy(reinterpret_cast<vinstance *>(image));
    vinstanceDestroy(reinterpret_cast<vinstance *>(chooser));
    dialogtest::settle();
    DialogTest::TearDown();
  }
  // The look the test runs in ("laf"), chosen before any class is built;
  // none: the default.
  virtual const char *look() const { return nullptr; }
  // A chooser record of the test's own: a confirm dialog with the
  // chooser's fields, zero, for the items to find through their data.
  static vcolorchsr *makeChooser() {
    static vclass *cls = nullptr;
    vclassBuildOnce(&cls, vconfirmGetClass, vconfirmRECORD_SIZE, sizeof(vcolorchsr), "colortestChooser");
    auto *made = reinterpret_cast<vcolorchsr *>(vinstanceCreate(cls));
    std::memset(reinterpret_cast<char *>(made) + sizeof(vconfirm), 0, sizeof(vcolorchsr) - sizeof(vconfirm));
    return made;
  }
  // A new item of the class at the rectangle, the chooser its data, in the
  // dialog (made on first use, 300 x 240).
  vdialogItem *add(vclass *cls, vrect rect) {
    if (!d) d = dialogtest::newDialog(300, 240);
    vdialogItem *item = vdialogItemCreateOfClass(cls);
    vdialogItemSetRect(item, &rect);
    vdialogItemSetData(item, chooser);
    vdialogAddItem(d, item);
    return item;
  }
  void open() {
    vwindowOpen(&d->window);
    SetFocus(nativetest::hwndOf(&d->window));
    dialogtest::settle();
    dialogtest::runMainFor(5);
  }
  void moveTo(int x, int y) {
    POINT at = dialogtest::windowToScreen(&d->window, x, y);
    platformTestMouseMove(at.x, at.y);
  }
  void clickAt(int x, int y) {
    moveTo(x, y);
    platformTestMouseButton(0, true);
    dialogtest::runMainFor(5);
    platformTestMouseButton(0, false);
    dialogtest::runMainFor(5);
  }
  void key(UINT virtualKey) {
    platformTestKey(virtualKey, true);
    platformTestKey(virtualKey, false);
    dialogtest::runMainFor(5);
  }
  // A pointer press of the item's own, with the modifier word and click
  // count given (for modifiers the window layer never reports).
  static int pressItem(vdialogItem *item, int x, int y, uint16_t state, int clicks) {
    vevent *event = veventCreate();
    event->type = veventBUTTON_DOWN;
    event->u.pointer.x = x;
    event->u.pointer.y = y;
    event->u.pointer.state = state;
    event->u.pointer.clickCount = static_cast<uint8_t>(clicks);
    int handled = vdialogItemButtonDown(item, event);
    veventDestroy(event);
    return handled;
  }

  vcolorchsrModule *module = nullptr;
  vcolorchsr *chooser = nullptr;
  vdialog *d = nullptr;
};

// Every look and the default one (no "laf" set), for the scripted cases.
inline constexpr dialogtest::Look kEveryLook[] = {
    {"Default", nullptr}, {"Windows", "windows"}, {"Windows3D", "windows3d"}, {"Motif", "motif"},
    {"OpenLook", "openlook"}, {"CUA", "cua"}, {"Win95", "win95"},
};
inline std::string lookName(const ::testing::TestParamInfo<dialogtest::Look> &info) { return info.param.name; }

// A fixture run once in each look of kEveryLook.
template <class Fixture>
class InEveryLook : public Fixture, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() const override { return this->GetParam().laf; }
};

}  // namespace itemstest
