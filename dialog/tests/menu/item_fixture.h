// What the menu item and item list tests share: a stand-in menu (a window
// holding an item list inline, answering the menu operations items use and
// recording what it is asked), items made and destroyed with the test, a
// recording item class and a recording native-hook table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/menu/vmenunative.h"
#include "dialog/tests/support/dialog_test.h"
#include "platform/testing.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vwindow.h"

namespace menuitemtest {

using dialogtest::R;

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// The stand-in menu: a window first, as a menu is.
struct FakeMenu {
  vwindow window;
  vmenuItemList items;
  bool enabled;
  bool open;
  bool native;
  int popups;
  int finishes;
  int lastConfirm;
  vobject *anchor;
  vmenuPopupOwnerFunc owner;
  vmenuPopupDragFunc drag;
  vrect pressed;
  vrect rects[8];
  int rectCount;
  int popupFlag;
};

inline vmenu *asMenu(FakeMenu *menu) { return reinterpret_cast<vmenu *>(menu); }
inline FakeMenu *fake(vmenu *menu) { return reinterpret_cast<FakeMenu *>(menu); }

struct Log {
  static std::vector<std::string> &heard() {
    static std::vector<std::string> log;
    return log;
  }
  static std::vector<std::pair<vrect, int>> &damage() {
    static std::vector<std::pair<vrect, int>> log;
    return log;
  }
  static std::vector<std::string> &native() {
    static std::vector<std::string> log;
    return log;
  }
  static void clear() {
    heard().clear();
    damage().clear();
    native().clear();
  }
};

// The stand-in menu's class: its slot 31 records what its item list passes
// up, its slot 63 the damage. It owns its item list: a copy clones it, a
// loaded one starts empty, and destroying the menu destroys it (also when a
// sub-menu item destroys the menu).
inline vclass *fakeMenuClass(void) {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vwindowGetClass, 0, sizeof(FakeMenu), "itemtestMenu",
      vclassSlot(vinstanceSLOT_DESTROY,
                 [](vinstance *instance) {
                   vmenuItemListDestroyInPlace(&reinterpret_cast<FakeMenu *>(instance)->items);
                   vclassGetSlot(vwindowGetClass(), vinstanceSLOT_DESTROY)(instance);
                 }),
      vclassSlot(vobjectSLOT_COPY_INIT,
                 [](vobject *source, vobject *memory) {
                   vclassGetSlot(vwindowGetClass(), vobjectSLOT_COPY_INIT)(source, memory);
                   vmenuItemListCopyInPlace(&reinterpret_cast<FakeMenu *>(source)->items,
                                            &reinterpret_cast<FakeMenu *>(memory)->items);
                   return memory;
                 }),
      vclassSlot(vobjectSLOT_LOAD_INIT,
                 [](vobject *memory, vresource resource) {
                   vclassGetSlot(vwindowGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
                   vmenuItemListInitInPlace(&reinterpret_cast<FakeMenu *>(memory)->items);
                 }),
      vclassSlot(vobjectSLOT_OBSERVE_NOTIFY,
                 [](vobject *, const vname *selector, vdict *) { Log::heard().push_back(selector); }),
      vclassSlot(vwindowSLOT_INVAL, [](vwindow *, const vrect *rect, int flags) {
        Log::damage().push_back({*rect, flags});
      }));
}

// An item class whose slot 30 records each announcement before the item's
// own handling.
inline vclass *recordingItemClass(void) {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vmenuItemGetClass, 0, 0, "itemtestRecordingItem",
                         vclassSlot(vobjectSLOT_NOTIFY, [](vobject *object, const vname *selector, vdict *notification) {
                           Log::heard().push_back(std::string("item ") + selector);
                           vclassGetSlot(vmenuItemGetClass(), vobjectSLOT_NOTIFY)(object, selector, notification);
                         }));
}

inline const vmenuItemMenuOps &fakeMenuOps(void) {
  static const vmenuItemMenuOps ops = {
      [](vmenu *m) { return fake(m)->enabled ? 1 : 0; },
      [](vmenu *m) { return fake(m)->open ? 1 : 0; },
      [](vmenu *m) { return fake(m)->native ? 1 : 0; },
      [](vmenu *m) { return &fake(m)->items; },
      [](vmenu *m, vevent *) {
        ++fake(m)->popups;
        fake(m)->open = true;
        return 1;
      },
      [](vmenu *m, vevent *, int confirm) {
        ++fake(m)->finishes;
        fake(m)->lastConfirm = confirm;
        fake(m)->open = false;
      },
      [](vmenu *m, vobject *anchor) { fake(m)->anchor = anchor; },
      [](vmenu *m, vmenuPopupOwnerFunc owner) { fake(m)->owner = owner; },
      [](vmenu *m, int on) { fake(m)->popupFlag = on; },
      [](vmenu *m, vmenuPopupDragFunc drag) { fake(m)->drag = drag; },
      [](vmenu *m, const vrect *rects, int count) {
        FakeMenu *f = fake(m);
        f->rectCount = std::min(count, 8);
        for (int i = 0; i < f->rectCount; ++i) f->rects[i] = rects[i];
      },
      [](vmenu *m, const vrect *rect) { fake(m)->pressed = *rect; },
      [](vmenu *m) { return fake(m)->anchor; },
      [](vmenu *m, vrect *out) { *out = fake(m)->pressed; },
      [](vmenu *m, const vrect **rects) {
        *rects = fake(m)->rects;
        return fake(m)->rectCount;
      },
      [](vmenu *m, const vrect *rect, int horizontal, int) {
        vwindow *w = &fake(m)->window;
        vrect placed = w->rect;
        placed.x = static_cast<int16_t>(horizontal == 1 ? rect->x - placed.width : rect->x + rect->width);
        placed.y = static_cast<int16_t>(rect->y + rect->height - placed.height);
        vwindowSetRect(w, &placed);
      },
  };
  return ops;
}

// The index of an item in its list, for the native log.
inline int nativeIndex(vmenuItem *item) { return item->list ? vmenuItemListIndexOf(item->list, item) : -9; }

// A native table that records each call.
inline const vmenuNativeHooks &recordingNativeHooks(void) {
  static const vmenuNativeHooks hooks = {
      [](vmenuItem *) { return 1; },
      [](vmenu *, int flag) { Log::native().push_back("destroy " + std::to_string(flag)); },
      [](vmenu *, vmenuItem *item, int position) {
        Log::native().push_back(std::string("insert ") + item->title + " " + std::to_string(position));
      },
      [](vmenu *, vmenuNativeState *) { Log::native().push_back("save"); },
      [](vmenu *, const vmenuNativeState *) { Log::native().push_back("restore"); },
      [](vmenu *, vmenuItem *item) { Log::native().push_back(std::string("remove ") + item->title); },
      [](vmenu *, int from, int to) { Log::native().push_back("move " + std::to_string(from) + " " + std::to_string(to)); },
      [](vmenuItem *item, int on) {
        Log::native().push_back(std::string("enable ") + item->title + " " + std::to_string(on));
      },
      [](vmenuItem *item, int on) {
        Log::native().push_back(std::string("check ") + item->title + " " + std::to_string(on));
      },
      [](vmenu *, vmenuItem *item) { Log::native().push_back(std::string("default ") + (item ? item->title : "none")); },
      [](vmenu *, vmenuItem *item, int attribute) {
        Log::native().push_back(std::string("changed ") + item->title + " " + std::to_string(attribute));
      },
      [](vmenu *, int attribute) { Log::native().push_back("menu " + std::to_string(attribute)); },
  };
  return hooks;
}

class MenuItemTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    dialogtest::useLook(look(), switches());
    Log::clear();
    vmenuItemSetMenuOps(&fakeMenuOps());
    vmenuItemSetMenuCheck([](vobject *object) { return vclassIsSubclass(vobjectClassOf(object), fakeMenuClass()) ? 1 : 0; });
  }
  void TearDown() override {
    for (auto at = menus.rbegin(); at != menus.rend(); ++at) vwindowDestroy(&(*at)->window);
    menus.clear();
    for (auto at = items.rbegin(); at != items.rend(); ++at) vmenuItemDestroy(*at);
    items.clear();
    vmenuItemSetMenuOps(nullptr);
    vmenuItemSetMenuCheck(nullptr);
    vmenuNativeSetHooks(nullptr);
    vmenuItemSetIssueHook(nullptr);
    DialogTest::TearDown();
  }
  // The look, set before any menu class is built.
  virtual const char *look() { return "windows3d"; }
  virtual std::initializer_list<const char *> switches() { return {}; }

  // A stand-in menu destroyed after the test, its window of that size
  // placed at (x, y) on the screen (y up).
  FakeMenu *menu(int x = 100, int y = 100, int width = 120, int height = 200) {
    auto *made = reinterpret_cast<FakeMenu *>(vwindowCreateOfClass(fakeMenuClass()));
    made->enabled = true;
    made->open = made->native = false;
    made->popups = made->finishes = made->lastConfirm = made->rectCount = made->popupFlag = 0;
    made->anchor = nullptr;
    made->owner = nullptr;
    made->drag = nullptr;
    made->pressed = {};
    vrect rect = R(x, y, width, height);
    vwindowSetRect(&made->window, &rect);
    vmenuItemListInitInPlace(&made->items);
    vmenuItemListSetOwner(&made->items, asMenu(made));
    menus.push_back(made);
    return made;
  }
  // An item destroyed after the test unless it joins a list.
  vmenuItem *item(vclass *cls = nullptr, const char *title = nullptr) {
    vmenuItem *made = vmenuItemCreateOfClass(cls ? cls : vmenuItemGetClass());
    if (title) vmenuItemSetTitle(made, vscribeLiteral(title));
    items.push_back(made);
    return made;
  }
  // An item appended to the menu's list.
  vmenuItem *add(FakeMenu *into, vclass *cls = nullptr, const char *title = nullptr) {
    vmenuItem *made = item(cls, title);
    std::erase(items, made);
    vmenuItemListAppend(&into->items, made);
    return made;
  }
  // That many plain items "Row" appended.
  void fill(FakeMenu *into, int rows) {
    for (int i = 0; i < rows; ++i) add(into, nullptr, "Row");
  }
  // Lays the menu's items out with margins of 2 and the row space given and
  // sizes its window to them, its top edge at `top` (screen, y up).
  void layOut(FakeMenu *into, int top, int belowBaseline = 0, int extra = 0) {
    vmenuFrameMetrics metrics = {0, 2, 2, 2, 2, 0, 0, static_cast<int16_t>(belowBaseline), static_cast<int16_t>(extra)};
    vmenuItemListLayout(&into->items, &metrics);
    const vmenuItemListGeometry *g = vmenuItemListGetLayout(&into->items);
    int height = g->full.height + 4;
    vrect rect = R(into->window.rect.x, top - height, g->full.width + 4, height);
    vwindowSetRect(&into->window, &rect);
  }
  // Runs the event loop until `ms` from now on the virtual clock: what
  // falls due by then runs, also what falls due at that very millisecond
  // (the stop comes half a millisecond later).
  void advance(int ms) {
    vevent *stop = veventCreate();
    stop->callback = [](vevent *) {
      veventStopMain();
      return 1;
    };
    stop->priority = 0;
    veventPostDelayed(stop, ms / 1000, (ms % 1000) * 1000000L + 500000L);
    veventRunMain();
  }

  std::vector<vmenuItem *> items;
  std::vector<FakeMenu *> menus;
};

}  // namespace menuitemtest
