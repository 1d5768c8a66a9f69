// What the chooser tests share: a "vcolorchsr" dictionary of their own
// making (the dialog with every tagged item, the three panels with theirs,
// the arrow images and the label arrays) that the chooser module reads
// instead of the toolkit file's, choosers made from it and destroyed with
// the test, and readers of the chooser's state.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/button/vconfirm.h"
#include "dialog/container/vcontainer.h"
#include "dialog/control/vcontrol.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/control/vtoggle.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/tests/item/item_test.h"
#include "runtime/vdict.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "view/listview/vlistitem.h"
#include "view/textview/vtextitem.h"
#include "window/raster/vimage.h"
#include "window/tests/support/window_test.h"

namespace choosertest {

using itemtest::N;
using itemtest::R;

inline const char *const kModelLabels[12] = {"Lightness:", "Hue:",   "Saturation:", "Red:",   "Green:", "Blue:",
                                              "Cyan:",      "Magenta:", "Yellow:",   "Gray:",  "-",      "-"};
inline const char *const kPlaneLabels[6] = {"Red-Green",   "Red-Blue",    "Blue-Green",
                                            "Cyan-Magenta", "Cyan-Yellow", "Yellow-Magenta"};

class ChooserTest : public itemtest::ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    writeDictionary(file.dict("vcolorchsr"));
    _vcolorchsrModule()->dict = vresourceGet(file.root, N("vcolorchsr"));
  }
  void TearDown() override {
    for (auto at = choosers.rbegin(); at != choosers.rend(); ++at) vcolorchsrDestroy(*at);
    choosers.clear();
    ItemTest::TearDown();
  }

  // A chooser made from the dictionary, destroyed after the test.
  vcolorchsr *chooser() {
    vcolorchsr *made = vcolorchsrCreate();
    choosers.push_back(made);
    vwindow *w = &made->confirm.dialog.window;
    w->state = static_cast<uint16_t>(w->state | vwindowSTATE_FOCUSABLE);
    return made;
  }
  void forget(vcolorchsr *c) { std::erase(choosers, c); }

  // The dictionary written again without the items tagged `omit`.
  void rewriteWithout(const char *omit) {
    vresourceRemoveIfPresent(file.root, N("vcolorchsr"));
    writeDictionary(file.dict("vcolorchsr"), omit);
    _vcolorchsrModule()->dict = vresourceGet(file.root, N("vcolorchsr"));
  }

  static vdialogItem *item(vdialogItem *i) { return i; }
  static vdialogItem *item(vcontrol *c) { return &c->item; }
  static vdialogItem *item(vtextitem *t) { return vtextitemItem(t); }
  static vdialogItem *item(vcontainer *c) { return vcontainerItem(c); }

  static std::string text(vtextitem *edit) {
    char buffer[64];
    vtextitemCopyString(edit, buffer, sizeof buffer);
    return buffer;
  }
  static std::string title(vdialogItem *i) { return i && i->title ? i->title : "<none>"; }
  static bool enabled(vdialogItem *i) { return (i->flags & vdialogItemENABLED) != 0; }
  static bool shown(vdialogItem *i) { return (i->flags & vdialogItemSHOWN) != 0; }

  // "State Toggle Title" of a query, "-" for an answer not given.
  static std::string query(vcolorchsr *c, int selector) {
    vdictGuard answers(vdictCreate(vnameHash));
    EXPECT_TRUE(vobjectQuerySelector(&c->confirm.dialog.window.object, selector, answers.get())) << selector;
    auto get = [&](const char *key) -> std::string {
      const void *value = vdictGet(answers.get(), N(key));
      return value ? static_cast<const char *>(value) : "-";
    };
    return get("State") + " " + get("Toggle") + " " + get("Title");
  }
  static void issue(vcolorchsr *c, int selector) {
    EXPECT_TRUE(vobjectIssueSelector(&c->confirm.dialog.window.object, selector, nullptr)) << selector;
  }
  static std::array<uint16_t, 3> components(const vcolor &colour) {
    return {colour.component[0], colour.component[1], colour.component[2]};
  }

  static void rgb(vcolor *colour, uint16_t r, uint16_t g, uint16_t b) {
    vcolorInitModel(colour, &vcolorModelRGB);
    vcolorSetRGB(colour, r, g, b);
  }

  wintest::Scratch file;
  std::vector<vcolorchsr *> choosers;

 private:
  static vdialogItem *tagged(vdialogItem *i, const char *tag, vrect rect) {
    vobjectSetTag(vdialogItemObject(i), N(tag));
    vdialogItemSetRect(i, &rect);
    return i;
  }
  static vdialogItem *plainItem(const char *tag, vrect rect) {
    return tagged(vdialogItemCreateOfClass(vdialogItemGetClass()), tag, rect);
  }
  static vdialogItem *label(const char *tag, const char *title, vrect rect) {
    vdialogItem *made = tagged(vdialogItemCreateOfClass(vdialogLabelItemGetClass()), tag, rect);
    vdialogItemSetTitle(made, vscribeString(title));
    return made;
  }
  static vdialogItem *slider(const char *tag, vrect rect) {
    vcontrol *made = vcontrolCreate();
    vcontrolSetMax(made, 10000);
    vcontrolSetMin(made, 0);
    return tagged(&made->item, tag, rect);
  }
  static vdialogItem *edit(const char *tag, vrect rect) {
    vtextitem *made = vtextitemCreate();
    vtextitemSetOneLine(made, 1);
    return tagged(vtextitemItem(made), tag, rect);
  }
  static vdialogItem *optionMenu(const char *tag, std::initializer_list<const char *> titles, vrect rect) {
    vcontrolOptionMenu *made = vcontrolOptionMenuCreate();
    vmenu *menu = vmenuCreate();
    for (const char *t : titles) {
      vmenuItem *entry = vmenuItemCreateOfClass(vmenuItemGetClass());
      vmenuItemSetTitle(entry, vscribeLiteral(t));
      vmenuAddItem(menu, entry);
    }
    vdialogItemSetMenu(vcontrolOptionMenuItem(made), vmenuObject(menu));
    return tagged(vcontrolOptionMenuItem(made), tag, rect);
  }
  static vdialogItem *toggle(const char *tag, const char *title, vrect rect) {
    vdialogItem *made = tagged(&vcontrolToggleCreate()->item, tag, rect);
    vdialogItemSetTitle(made, vscribeString(title));
    return made;
  }
  static void storeObject(vobject *object, vresource dict, const char *tag) {
    vobjectStore(object, vresourceCreate(dict, N(tag), vresDICTIONARY));
  }
  // Adds the item unless it bears the omitted tag (then it is destroyed).
  static bool kept(vdialogItem *i, const char *omit) {
    const vname *tag = vobjectGetTag(vdialogItemObject(i));
    if (omit && tag && std::strcmp(tag, omit) == 0) {
      vdialogItemDestroy(i);
      return false;
    }
    return true;
  }
  static void add(vdialog *d, vdialogItem *i, const char *omit) {
    if (kept(i, omit)) vdialogAddItem(d, i);
  }
  static void storePanel(vresource dict, const char *tag, std::initializer_list<vdialogItem *> items,
                         const char *omit) {
    vcontainer *panel = vcontainerCreate();
    vrect rect = R(380, 100, 170, 170);
    vdialogItemSetRect(vcontainerItem(panel), &rect);
    for (vdialogItem *i : items)
      if (kept(i, omit)) vcontainerAddItem(panel, i);
    storeObject(vcontainerObject(panel), dict, tag);
    vcontainerDestroy(panel);
  }

  static void writeDictionary(vresource dict, const char *omit = nullptr) {
    vconfirm *dialog = vconfirmCreate();
    vrect whole = R(60, 60, 560, 300);
    vwindowSetRect(vconfirmWindow(dialog), &whole);
    vdialog *d = vconfirmDialog(dialog);
    add(d, plainItem("vcolorchsrCHOICE", R(10, 190, 80, 80)), omit);
    add(d, tagged(&vcontainerCreate()->item, "Container", R(380, 100, 170, 170)), omit);
    add(d, optionMenu("OptionMenu", {"HLS", "RGB", "CMY", "Gray"}, R(100, 250, 150, 24)), omit);
    for (int row = 0; row < 3; ++row) {
      int16_t y = static_cast<int16_t>(210 - 35 * row);
      std::string n = std::to_string(row + 1);
      add(d, label(("vcolorchsrNAME" + n + "_STAT").c_str(), "?", R(100, y, 80, 20)), omit);
      add(d, slider(("vcolorchsrUSER" + n).c_str(), R(185, y, 110, 20)), omit);
      add(d, edit(("vcolorchsrTEXT" + n).c_str(), R(300, y, 70, 22)), omit);
      add(d, label(("vcolorchsrLABEL" + n).c_str(), ("Label " + n).c_str(), R(10 + 60 * row, 90, 55, 20)), omit);
    }
    add(d, plainItem("SavedColors", R(10, 50, 360, 24)), omit);
    storeObject(vconfirmObject(dialog), dict, "vcolorchsrDialog");
    vconfirmDestroy(dialog);

    storePanel(dict, "WheelPanel", {plainItem("WheelUser", R(5, 5, 160, 160))}, omit);
    storePanel(dict, "NamePanel", {tagged(&vlistitemCreate()->view.item, "ListItem", R(5, 5, 160, 160))}, omit);
    storePanel(dict, "TolerancePanel",
               {toggle("DeltaBtn", "Deltas", R(5, 145, 80, 20)), toggle("DistanceBtn", "Distance", R(85, 145, 80, 20)),
                optionMenu("OptionMenu", {"1", "4", "16", "64", "256"}, R(5, 120, 100, 20)),
                label("Stat1", "R:", R(5, 95, 20, 20)), label("Stat2", "G:", R(5, 70, 20, 20)),
                label("Stat3", "B:", R(5, 45, 20, 20)), slider("Slider1", R(25, 95, 90, 20)),
                slider("Slider2", R(25, 70, 90, 20)), slider("Slider3", R(25, 45, 90, 20)),
                edit("Edit1", R(118, 95, 50, 20)), edit("Edit2", R(118, 70, 50, 20)), edit("Edit3", R(118, 45, 50, 20)),
                label("DistLabel", "D:", R(5, 20, 20, 20)), slider("DistSlider", R(25, 20, 90, 20)),
                edit("DistEdit", R(118, 20, 50, 20))},
               omit);

    for (const char *arrow : {"TopArrow", "BottomArrow"}) {
      vimage *image = vimageCreate(7, 5, 2);
      storeObject(&image->pixmap.object, dict, arrow);
      vinstanceDestroy(&image->pixmap.object.instance);
    }
    vresource models = vresourceCreateArray(dict, N("ModelLabels"), vresSTRING, 12);
    for (uint32_t i = 0; i < 12; ++i)
      vresourceSetElementString(models, i, kModelLabels[i], static_cast<uint32_t>(std::strlen(kModelLabels[i])));
    vresource planes = vresourceCreateArray(dict, N("PlaneLabels"), vresSTRING, 6);
    for (uint32_t i = 0; i < 6; ++i)
      vresourceSetElementString(planes, i, kPlaneLabels[i], static_cast<uint32_t>(std::strlen(kPlaneLabels[i])));
  }
};

}  // namespace choosertest
