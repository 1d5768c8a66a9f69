// What the Preferences and About tests share: the browser fixture started
// in a look of the test's choosing (the Windows look unless a test says
// otherwise) with the colour chooser kept in the toolkit (no platform
// dialog), the user's dictionary in memory to fill and read, scripted
// presses of a dialog's buttons, and at the end both dialogs shut down and
// the help domain pools checked empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/button/vconfirm.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "resource/prefs/vpref.h"
#include "server/dialogs/about.h"
#include "server/dialogs/pref.h"
#include "server/tests/browser/browser_fixture.h"
#include "window/app/vapp.h"
#include "window/app/vapp_testing.h"

namespace preftest {

using servertest::N;

class PrefTest : public browsertest::BrowserTest {
 protected:
  // The look the test runs in, by its "laf" value.
  virtual const char *look() const { return "windows"; }

  void SetUp() override {
    servertest::ServerTest::SetUp();
    dialogtest::useLook(look());
    vprefSetString(vprefGetRoot(), vscribeLiteral("nonativechoosers"), vscribeLiteral("On"));
    browserGetDialogClass();
    browsertest::followed().clear();
  }
  void TearDown() override {
    prefShutdown();
    aboutShutdown();
    EXPECT_EQ(hdomainCountDomains(), 0u);
    EXPECT_EQ(hdomainCountResultSets(), 0u);
    EXPECT_EQ(hdomainCountResultEntries(), 0u);
    BrowserTest::TearDown();
  }

  static vresource user() { return vapplicationGetUserPrefDict(vapplicationGetCurrent()); }
  static vconfirm *dialog() { return reinterpret_cast<vconfirm *>(prefGetDialog()); }
  static const prefDialogItems &items() { return *prefGetDialogItems(); }
  static const prefSettings &settings() { return *prefGetSettings(); }

  // The user dictionary's tags, in order.
  static std::vector<std::string> userTags() {
    std::vector<std::string> tags;
    vresource dict = user();
    for (uint32_t i = 0; i < vresourceCount(dict); ++i) tags.push_back(vresourceGetNthTag(dict, i));
    return tags;
  }
  static int userInteger(const char *tag) {
    int32_t value = -100;
    return vresourceTestGetInteger(user(), N(tag), &value) ? value : -100;
  }

  // A click on the middle of an item of an open window.
  static void click(vdialogItem *item) {
    vwindow *window = vdialogItemGetWindow(item);
    ASSERT_NE(window, nullptr);
    vrect r = item->rect;
    // Items inside a container are in its content coordinates.
    int x = r.x + r.width / 2, y = r.y + r.height / 2;
    if (vdialogItemList *list = item->list; list && list->owner && list->owner != window) {
      const vrect *bounds = vcontainerGetBounds(static_cast<vcontainer *>(list->owner));
      x += bounds->x;
      y += bounds->y;
    }
    POINT s = dialogtest::windowToScreen(window, x, y);
    platformTestMouseMove(s.x, s.y);
    platformTestMouseButton(0, true);
    platformTestMouseButton(0, false);
    dialogtest::settle();
  }
  // A click on a standard button of a confirm ("Ok", "Apply" ...).
  static void press(vconfirm *confirm, int standard) {
    vconfirmButton *b = vconfirmFindButton(confirm, vconfirmStandardName(standard));
    ASSERT_NE(b, nullptr) << standard;
    vdialogItem *item = vbuttonItem(&b->button);
    vwindow *window = vconfirmWindow(confirm);
    const vrect *bounds = vcontainerGetBounds(vconfirmGetContainer(confirm));
    POINT s = dialogtest::windowToScreen(window, bounds->x + item->rect.x + item->rect.width / 2,
                                         bounds->y + item->rect.y + item->rect.height / 2);
    platformTestMouseMove(s.x, s.y);
    platformTestMouseButton(0, true);
    platformTestMouseButton(0, false);
    dialogtest::settle();
  }
  // The dialog opened (placed where the browser command places it).
  vconfirm *opened() {
    prefShowDialog();
    dialogtest::settle();
    return dialog();
  }
};

// The components of a colour, or {-1, -1, -1} for none.
inline std::vector<int> rgbOf(const vcolor *colour) {
  if (!colour) return {-1, -1, -1};
  uint16_t r, g, b;
  vcolorGetRGB(colour, &r, &g, &b);
  return {r, g, b};
}
inline std::vector<int> rgbOf(const vcolorShared *colour) { return rgbOf(colour ? &colour->color : nullptr); }
inline std::vector<int> styleColour(vtextStyle *style) {
  return rgbOf(reinterpret_cast<const vcolor *>(vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_COLOR))));
}

inline void storeColour(vresource dict, const char *tag, uint16_t r, uint16_t g, uint16_t b) {
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, r, g, b);
  vcolorStore(&colour, vresourceMake(dict, N(tag)));
}

}  // namespace preftest
