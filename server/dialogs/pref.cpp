// The user's help preferences and the Preferences dialog (pref.h); the
// colour button's class is in prefcolorspot.cpp.
#include "server/dialogs/pref.h"

#include <cstring>
#include <string>

#include "dialog/control/vcontrol.h"
#include "dialog/control/vtoggle.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "helpdoc/vhelpdoctext.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "server/browser/browser.h"
#include "server/resource/helpsrv.h"
#include "view/textview/vtextview.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"

namespace {

// Holds the user's help preferences and runs the dialog that edits them. prefLoad reads the user's
// dictionary into the module's settings and onto the two link styles, with the application's link
// colour as the fallback. The dialog shows those settings; prefApply copies changed values into
// the settings, the styles and the browser module and marks them changed, and closing the dialog
// writes them out. A separate colour chooser reports to the button named in its window data, and
// its colour counts only once prefApply runs.
struct Names {
  const vname *underline, *linkUnderline, *popupUnderline, *clickCount, *linkColor, *popupColor, *preferences;
  const vname *dialog, *linkButton, *popupButton, *linkStyle, *popupStyle, *clickGroup, *historyGroup, *linkLabel,
      *popupLabel;
};

// The names are interned on the first call. The flag is set last, so a fill that was interrupted
// is done again.
const Names &names() {
  static Names n;
  static bool made = false;
  if (!made) {
    n.underline = vnameInternLiteral("Underline");
    n.linkUnderline = vnameInternLiteral("Link Underline");
    n.popupUnderline = vnameInternLiteral("Popup Underline");
    n.clickCount = vnameInternLiteral("Click Count");
    n.linkColor = vnameInternLiteral("Link Color");
    n.popupColor = vnameInternLiteral("Popup Color");
    n.preferences = vnameInternLiteral("Preferences");
    n.dialog = vnameInternLiteral("Confirm of Preferences");
    n.linkButton = vnameInternLiteral("LinkColor Button");
    n.popupButton = vnameInternLiteral("PopupColor Button");
    n.linkStyle = vnameInternLiteral("LinkStyle Popup");
    n.popupStyle = vnameInternLiteral("PopupStyle Popup");
    n.clickGroup = vnameInternLiteral("ClickCount Container");
    n.historyGroup = vnameInternLiteral("History Container");
    n.linkLabel = vnameInternLiteral("Regular Link Label");
    n.popupLabel = vnameInternLiteral("Popup Link Label");
    made = true;
  }
  return n;
}

// The module's state: plain words, so nothing runs at process exit.
struct Module {
  // Until something is read, links are underlined solid and popup links dashed, and neither has a
  // colour.
  prefSettings settings{nullptr, nullptr, prefUNDERLINE_SOLID, prefUNDERLINE_DASHED, 0, 0};
  vconfirm *dialog = nullptr;
  prefDialogItems items{};
  char *chooserBase = nullptr;  // the chooser's own title, owned
};
Module gModule;

vclass *gConfirmClass = nullptr;

vtextStyle *linkStyle() { return helpdocGetLinkStyle(); }
vtextStyle *popupStyle() { return helpdocGetPopupLinkStyle(); }

// The user's dictionary, or 0 when the application has no user file.
vresource userDictionary() { return vapplicationGetUserPrefDict(vapplicationGetCurrent()); }

void setStyleBoolean(vtextStyle *style, const vname *name, int on) {
  vtextAttributesSetBoolean(reinterpret_cast<vobject *>(style), name, on ? 1 : 0);
}

// Replaces a held colour by another (a reference of its own taken) and
// gives the style the new one.
void takeColour(vcolorShared **held, vcolorShared *colour, vtextStyle *style) {
  // Retained before the old one is released: when the colour passed in is the one already held,
  // its count goes up before it comes down and never reaches zero in between.
  if (colour) vcolorRetain(colour);
  vcolorShared *old = *held;
  *held = colour;
  vtextSetAttribute(reinterpret_cast<vobject *>(style), vtextGetName(vtextNAME_COLOR), colour ? &colour->color : nullptr,
                    0);
  // Let go only after the style has been given the new colour.
  if (old) vcolorRelease(old);
}

// An integer of the user's dictionary within [low, high]; anything else
// (absent, another type, out of range) answers false.
bool readInteger(vresource dict, const vname *tag, int low, int high, int *out) {
  int32_t value = 0;
  bool found = false;
  // A lookup that raises counts as an absent key. On every false answer *out is left as it was, so
  // callers keep their present value.
  if (!vexSucceeds([&] { found = vresourceTestGetInteger(dict, tag, &value) != 0; }) || !found) return false;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool readBoolean(vresource dict, const vname *tag, int *out) {
  int value = 0;
  bool found = false;
  if (!vexSucceeds([&] { found = vresourceTestGetBoolean(dict, tag, &value) != 0; }) || !found) return false;
  *out = value;
  return true;
}

// A stored colour of the user's dictionary (one reference for the caller),
// or null when absent or when it does not load.
vcolorShared *readColour(vresource dict, const vname *tag) {
  vcolorShared *colour = nullptr;
  // A raise while looking up or loading leaves the colour null, the same answer as for an absent
  // key, so the result of vexSucceeds is not needed.
  vexSucceeds([&] {
    vresource stored = 0;
    if (vresourceTestGet(dict, tag, &stored) && vresourceGetType(stored, nullptr) == vresDICTIONARY)
      colour = vcolorLoadIntern(stored);
  });
  return colour;
}

// Takes a colour read for the caller (its reference passed on).
void takeRead(vcolorShared **held, vcolorShared *colour, vtextStyle *style) {
  // takeColour adds a reference of its own, so the one that came with the read is dropped here: 1
  // after the read, 2 after the take, 1 at the end. It is discarded quietly because a raise must
  // not leave a destructor.
  struct Release {
    vcolorShared *colour;
    ~Release() { vexDiscarding([&] { vcolorRelease(colour); }); }
  } release{colour};
  takeColour(held, colour, style);
}

void readUserSettings(vresource dict) {
  const Names &n = names();
  prefSettings &s = gModule.settings;
  int value = 0;
  // This one key sets both kinds of link, so it is read first; the two separate keys below then
  // override it where they are present.
  if (readBoolean(dict, n.underline, &value)) {
    s.linkUnderline = prefUNDERLINE_SOLID;
    setStyleBoolean(linkStyle(), vtextGetName(vtextNAME_UNDERLINE), value);
    s.popupUnderline = prefUNDERLINE_DASHED;
    setStyleBoolean(popupStyle(), helpdocGetDashedUnderlineName(), value);
    // One usable key is enough to set this. prefGetDialog then trusts the settings and does not
    // derive them from the styles.
    s.loaded = 1;
  }
  if (readInteger(dict, n.linkUnderline, prefUNDERLINE_NONE, prefUNDERLINE_DASHED, &value)) {
    s.linkUnderline = value;
    prefSetUnderlineStyle(linkStyle(), value);
    s.loaded = 1;
  }
  if (readInteger(dict, n.popupUnderline, prefUNDERLINE_NONE, prefUNDERLINE_DASHED, &value)) {
    s.popupUnderline = value;
    prefSetUnderlineStyle(popupStyle(), value);
    s.loaded = 1;
  }
  // A stored count below 1 or above the maximum is ignored and the browser keeps the one it has.
  if (readInteger(dict, n.clickCount, 1, prefCLICK_COUNT_MAX, &value)) {
    browserSetClickCount(value);
    s.loaded = 1;
  }
  if (vcolorShared *colour = readColour(dict, n.linkColor)) {
    takeRead(&s.linkColor, colour, linkStyle());
    s.loaded = 1;
  }
  if (vcolorShared *colour = readColour(dict, n.popupColor)) {
    takeRead(&s.popupColor, colour, popupStyle());
    s.loaded = 1;
  }
}

// ---- the dialog ---------------------------------------------------------------------------------------

template <class T>
T *findOf(vdialog *dialog, const vname *tag, bool (*fits)(vdialogItem *)) {
  // The kind is checked before the cast. A missing or unfitting item gives null, which the code
  // using the items tests for, so that the dialog works without it.
  vdialogItem *item = helpsrvFindItem(dialog, tag);
  return item && fits(item) ? reinterpret_cast<T *>(item) : nullptr;
}

bool isSpot(vdialogItem *item) { return vclassIsSubclass(item->object.instance.isa, prefColorSpotGetClass()); }
bool isOptionMenu(vdialogItem *item) { return vcontrolOptionMenuIsOptionMenu(&item->object) != 0; }
bool isContainer(vdialogItem *item) { return vcontainerIsContainer(&item->object) != 0; }

// The position of the group's selected item, or -1.
int selectedPosition(vcontainer *group) {
  if (!group) return -1;
  vdialogItem *selection = vcontainerGetSelection(group);
  return selection ? vdialogItemListIndexOf(vcontainerGetContent(group), selection) : -1;
}

void selectPosition(vcontainer *group, int position) {
  if (!group || vcontainerCount(group) == 0) return;
  if (position < 0) position = 0;
  // A position past the end shows as the last item: 3 in a group of three becomes 2.
  if (position >= vcontainerCount(group)) position = vcontainerCount(group) - 1;
  vcontainerSetSelection(group, vcontainerItemAt(group, position));
}

void showStyle(vcontrolOptionMenu *menu, int number) {
  if (menu) vcontrolSetValue(vcontrolOptionMenuControl(menu), number);
}

void showColour(prefColorSpot *spot, vcolorShared *colour) {
  // Compares the pointers, not the colour values, so a button that already holds this shared
  // colour is not set again.
  if (spot && prefColorSpotGetColor(spot) != colour) prefColorSpotSetColor(spot, colour);
}

// Shows the module's settings in the dialog.
void showSettings() {
  const prefSettings &s = gModule.settings;
  prefDialogItems &d = gModule.items;
  showColour(d.linkColor, s.linkColor);
  showColour(d.popupColor, s.popupColor);
  showStyle(d.linkStyle, s.linkUnderline);
  showStyle(d.popupStyle, s.popupUnderline);
  // Click counts start at 1 and positions at 0, so a count of 2 selects position 1. prefApply adds
  // the 1 back.
  selectPosition(d.clickCount, browserGetClickCount() - 1);
  selectPosition(d.history, browserGetHistoryMode() == 0 ? 0 : 1);
}

// Redraws the text of every browser window's Help View.
void redrawBrowsers() {
  browserWindowIterator it;
  browserIterateWindows(&it);
  while (browserNextWindow(&it)) {
    browserTextview *view = it.current->helpView;
    if (!view) continue;
    vdialogItemInvalRect(vtextviewItem(&view->view), vtextviewGetTextRect(&view->view), vdialogItemINVAL_COLOR);
  }
}

// The type of the dictionary's entry under the tag, or -1 when it has none.
int entryType(vresource dict, const vname *tag) {
  const uint32_t count = vresourceCount(dict);
  // Names are interned, so comparing pointers is enough. Walking the tags means the type is asked
  // for only when the entry is known to exist.
  for (uint32_t i = 0; i < count; ++i)
    if (vresourceGetNthTag(dict, i) == tag) return vresourceGetType(dict, tag);
  return -1;
}

// The user file comes from outside: a key it holds with a value of another
// type than the one stored (a colour that is a number, a number that is
// text) would make the store raise, so such a value is removed first.
void storeInteger(vresource dict, const vname *tag, int value) {
  const int type = entryType(dict, tag);
  if (type >= 0 && type != vresINTEGER) vresourceRemove(dict, tag);
  vresourceSetInteger(dict, tag, value);
}

// A colour is stored into an emptied dictionary: what the old one held
// under a colour's keys may be of any type.
void storeColour(vresource dict, const vname *tag, const vcolor *colour) {
  const int type = entryType(dict, tag);
  vresource stored = 0;
  if (type == vresDICTIONARY) {
    // An existing dictionary is reused. Removing entry 0 until none is left avoids stepping an
    // index through a dictionary that shrinks.
    stored = vresourceGet(dict, tag);
    while (vresourceCount(stored) > 0) vresourceRemove(stored, vresourceGetNthTag(stored, 0));
  } else {
    if (type >= 0) vresourceRemove(dict, tag);
    stored = vresourceCreate(dict, tag, vresDICTIONARY);
  }
  vcolorStore(colour, stored);
}

// Stores the five keys in the user's dictionary.
void storeSettings(vresource dict) {
  const Names &n = names();
  const prefSettings &s = gModule.settings;
  storeInteger(dict, n.linkUnderline, s.linkUnderline);
  storeInteger(dict, n.popupUnderline, s.popupUnderline);
  storeInteger(dict, n.clickCount, browserGetClickCount());
  // Without a colour the key is left as the user's file has it.
  if (s.linkColor) storeColour(dict, n.linkColor, &s.linkColor->color);
  if (s.popupColor) storeColour(dict, n.popupColor, &s.popupColor->color);
}

void confirmClose(vwindow *window) {
  prefDialogItems &d = gModule.items;
  // The chooser belongs to a button of this dialog, so it does not stay open after the dialog.
  if (d.chooser && vwindowIsOpen(vconfirmWindow(&d.chooser->confirm))) vwindowClose(vconfirmWindow(&d.chooser->confirm));
  if (gModule.settings.changed) {
    if (vresource dict = userDictionary()) {
      storeSettings(dict);
      // Cleared only when a user dictionary took the values; without one the mark stays and the
      // next close tries again.
      gModule.settings.changed = 0;
      // On disk at once, so that the settings outlive a crash. A write
      // that fails keeps the old file; the exit write-back tries again.
      vapplicationFlushUserPrefs();
    }
  }
  // The inherited close comes last and runs whether or not there was anything to store.
  vclassGetSlot(vconfirmGetClass(), vwindowSLOT_CLOSE)(window);
}

void confirmDestroy(vinstance *instance) {
  // Another instance of the class, such as one destroyed before it became the module's dialog,
  // must not clear the state of the current one.
  if (reinterpret_cast<vinstance *>(gModule.dialog) == instance) {
    // The chooser no longer names a button of this dialog.
    if (vcolorchsr *c = gModule.items.chooser) vwindowSetData(vconfirmWindow(&c->confirm), nullptr);
    gModule.dialog = nullptr;
    // The buttons and groups go with the dialog, but the chooser is a window of its own: its
    // pointer is kept for the next dialog and for prefShutdown.
    gModule.items = prefDialogItems{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    gModule.items.chooser};
  }
  vclassGetSlot(vconfirmGetClass(), vinstanceSLOT_DESTROY)(instance);
}

// The chooser's title: its base, " - " and the label's title.
void titleChooser(vcolorchsr *chooser, vdialogItem *label) {
  // Built from the saved base each time, so labels do not pile up. With the base "Colors" and the
  // label "Links" the title is "Colors - Links".
  std::string title = gModule.chooserBase ? gModule.chooserBase : "";
  title += " - ";
  if (label && vdialogItemGetTitle(label)) title += vdialogItemGetTitle(label);
  vwindowSetTitle(vconfirmWindow(&chooser->confirm), vscribeString(title.c_str()));
}

// Creates the chooser on first use. Its title is copied before titleChooser ever changes it, and
// the module's pointers are set last, so a failure leaves no half-made chooser behind.
vcolorchsr *chooser() {
  prefDialogItems &d = gModule.items;
  if (d.chooser) return d.chooser;
  vcolorchsr *made = vcolorchsrCreate();
  const char *title = vwindowGetTitle(vconfirmWindow(&made->confirm));
  size_t length = title ? std::strlen(title) : 0;
  char *base = nullptr;
  // The chooser has no owner yet, so if the allocation fails it is destroyed here before the error
  // goes on to the caller.
  vexWITH_HANDLING {
    base = static_cast<char *>(vmemAlloc(length + 1));
  } vexON_EXCEPTION {
    vexDiscarding([&] { vcolorchsrDestroy(made); });
    vexRERAISE();
  } vexEND_HANDLING;
  if (length) std::memcpy(base, title, length);
  base[length] = '\0';
  vcolorchsrSetApplyNotify(made, prefColorChosen);
  gModule.chooserBase = base;
  d.chooser = made;
  return made;
}

}  // namespace

// ---- underline numbers ----------------------------------------------------------------------------------

int prefGetUnderlineStyle(vtextStyle *style) {
  // Dashed is tested first and wins if both attributes are on. Any answer other than 1 counts as
  // off.
  if (vtextStyleGetBoolean(style, helpdocGetDashedUnderlineName()) == 1) return prefUNDERLINE_DASHED;
  if (vtextStyleGetBoolean(style, vtextGetName(vtextNAME_UNDERLINE)) == 1) return prefUNDERLINE_SOLID;
  return prefUNDERLINE_NONE;
}

void prefSetUnderlineStyle(vtextStyle *style, int number) {
  const vname *underline = vtextGetName(vtextNAME_UNDERLINE);
  const vname *dashed = helpdocGetDashedUnderlineName();
  // Both attributes are cleared first so that at most one is on afterwards; prefUNDERLINE_NONE, or
  // a number that is neither style, leaves both off.
  setStyleBoolean(style, underline, 0);
  setStyleBoolean(style, dashed, 0);
  if (number == prefUNDERLINE_SOLID) setStyleBoolean(style, underline, 1);
  if (number == prefUNDERLINE_DASHED) setStyleBoolean(style, dashed, 1);
}

// ---- the module -----------------------------------------------------------------------------------------

vclass *prefConfirmGetClass(void) {
  // Both replaced slots finish by calling the vconfirm version, so the inherited closing and
  // destruction still take place.
  return vclassBuildOnce(&gConfirmClass, vconfirmGetClass, 0, 0, "prefConfirm",
                         vclassSlot(vwindowSLOT_CLOSE, confirmClose),
                         vclassSlot(vinstanceSLOT_DESTROY, confirmDestroy));
}

void prefLoad(void) {
  prefSettings &s = gModule.settings;
  if (vresource dict = userDictionary()) readUserSettings(dict);
  // The user's file gave no link colour, so the one in the application's own "Preferences"
  // dictionary is used.
  if (!s.linkColor) {
    vresource preferences = vresourceGet(helpsrvGetApplicationResource(), names().preferences);
    vcolorShared *colour = vcolorLoadIntern(vresourceGet(preferences, names().linkColor));
    takeRead(&s.linkColor, colour, linkStyle());
  }
  // Without a popup colour of its own the popup style takes the link
  // colour; a user's popup colour stays on its style.
  if (!s.popupColor) takeColour(&s.popupColor, s.linkColor, popupStyle());
}

vdialog *prefGetDialog(void) {
  if (gModule.dialog) return vconfirmDialog(gModule.dialog);
  const Names &n = names();
  // These calls make the classes available before the dialog is loaded, since its window and items
  // are expected to be of them.
  prefColorSpotGetClass();
  prefConfirmGetClass();
  vcontrolToggleGetClass();
  vcontainerExclusiveGroupGetClass();
  vcontrolOptionMenuGetClass();
  vdialog *loaded = helpsrvLoadDialog(n.dialog);
  // The casts and hooks below hold only for this class. Nothing owns the loaded dialog yet, so it
  // is destroyed before the error is raised.
  if (!vclassIsSubclass(vdialogClassOf(loaded), prefConfirmGetClass())) {
    vdialogDestroy(loaded);
    _vexGenerate(&vexArgClass, vexSetMessage, "\"Confirm of Preferences\" is not a prefConfirm",
                 vexSetProcedureName, "prefGetDialog", vexEND);
  }
  vconfirm *confirm = reinterpret_cast<vconfirm *>(loaded);
  vclassGetSlot(vconfirmClassOf(confirm), vconfirmSLOT_SET_OK_HOOK)(confirm, prefApply);
  vclassGetSlot(vconfirmClassOf(confirm), vconfirmSLOT_SET_RESET_HOOK)(confirm, prefRevert);
  prefDialogItems &d = gModule.items;
  d.linkColor = findOf<prefColorSpot>(loaded, n.linkButton, isSpot);
  d.popupColor = findOf<prefColorSpot>(loaded, n.popupButton, isSpot);
  d.linkStyle = findOf<vcontrolOptionMenu>(loaded, n.linkStyle, isOptionMenu);
  d.popupStyle = findOf<vcontrolOptionMenu>(loaded, n.popupStyle, isOptionMenu);
  d.clickCount = findOf<vcontainer>(loaded, n.clickGroup, isContainer);
  d.history = findOf<vcontainer>(loaded, n.historyGroup, isContainer);
  d.linkLabel = helpsrvFindItem(loaded, n.linkLabel);
  d.popupLabel = helpsrvFindItem(loaded, n.popupLabel);
  // The chooser's entry in the items is not touched here, so one made for an earlier dialog
  // carries over.
  gModule.dialog = confirm;
  if (d.linkColor) vdialogItemSetNotify(vbuttonItem(&d.linkColor->button), prefColorSpotNotify);
  if (d.popupColor) vdialogItemSetNotify(vbuttonItem(&d.popupColor->button), prefColorSpotNotify);
  prefSettings &s = gModule.settings;
  // With nothing read from the user's file, the settings are taken from the styles, so the dialog
  // shows what the text really looks like.
  if (!s.loaded) {
    auto colourOf = [](vtextStyle *style) {
      return static_cast<const vcolor *>(reinterpret_cast<const void *>(
          vtextAttributesGet(&style->attributes, vtextGetName(vtextNAME_COLOR))));
    };
    // The styles' colours are the ones taken at load or set since; a style
    // given a colour elsewhere is taken as it is.
    if (const vcolor *c = colourOf(linkStyle()); c && (!s.linkColor || !vcolorEqual(c, &s.linkColor->color))) {
      // The colour comes from the style itself, so it is interned before takeRead sets that
      // style's colour. takeRead also drops the reference gained here.
      vcolorShared *shared = vcolorIntern(c);
      takeRead(&s.linkColor, shared, linkStyle());
    }
    if (const vcolor *c = colourOf(popupStyle()); c && (!s.popupColor || !vcolorEqual(c, &s.popupColor->color))) {
      vcolorShared *shared = vcolorIntern(c);
      takeRead(&s.popupColor, shared, popupStyle());
    }
    s.linkUnderline = prefGetUnderlineStyle(linkStyle());
    s.popupUnderline = prefGetUnderlineStyle(popupStyle());
  }
  if (!s.popupColor && s.linkColor) takeColour(&s.popupColor, s.linkColor, popupStyle());
  showSettings();
  return loaded;
}

// A dialog that already exists is raised with its controls as they stand; they are filled from the
// settings only when it is built and by prefRevert.
void prefShowDialog(void) {
  vdialog *dialog = prefGetDialog();
  helpsrvRaiseWindow(vdialogWindow(dialog));
}

int prefApply(vconfirm *confirm, vevent *event) {
  prefSettings &s = gModule.settings;
  prefDialogItems &d = gModule.items;
  bool redraw = false;
  if (d.linkColor) {
    vcolorShared *c = prefColorSpotGetColor(d.linkColor);
    // Colours are compared by value, so choosing an equal colour causes no redraw. A button
    // without a colour leaves the setting alone.
    if (c && (!s.linkColor || !vcolorEqual(&c->color, &s.linkColor->color))) {
      takeColour(&s.linkColor, c, linkStyle());
      redraw = true;
    }
  }
  if (d.popupColor) {
    vcolorShared *c = prefColorSpotGetColor(d.popupColor);
    if (c && (!s.popupColor || !vcolorEqual(&c->color, &s.popupColor->color))) {
      takeColour(&s.popupColor, c, popupStyle());
      redraw = true;
    }
  }
  if (d.linkStyle) {
    int value = vcontrolGetValue(vcontrolOptionMenuControl(d.linkStyle));
    // A menu value outside the known underline numbers is ignored, which keeps the settings within
    // the range readInteger accepts at the next start.
    if (value != s.linkUnderline && value >= prefUNDERLINE_NONE && value <= prefUNDERLINE_DASHED) {
      s.linkUnderline = value;
      prefSetUnderlineStyle(linkStyle(), value);
      redraw = true;
    }
  }
  if (d.popupStyle) {
    int value = vcontrolGetValue(vcontrolOptionMenuControl(d.popupStyle));
    if (value != s.popupUnderline && value >= prefUNDERLINE_NONE && value <= prefUNDERLINE_DASHED) {
      s.popupUnderline = value;
      prefSetUnderlineStyle(popupStyle(), value);
      redraw = true;
    }
  }
  int position = selectedPosition(d.clickCount);
  // Position 1 stands for a count of 2. A missing group or one without a selection answers -1 and
  // changes nothing.
  if (position >= 0 && position + 1 != browserGetClickCount()) browserSetClickCount(position + 1);
  position = selectedPosition(d.history);
  if (position >= 0 && position != browserGetHistoryMode()) browserSetHistoryMode(position);
  // Set even when no value differed, so the close after an apply writes the settings out. Nothing
  // is stored at this point.
  s.changed = 1;
  // However many colours and underlines changed, the browser windows are redrawn once.
  if (redraw) redrawBrowsers();
  return 1;
}

int prefRevert(vconfirm *confirm, vevent *event) {
  // The settings change only on apply, so this drops what was altered in the controls since then;
  // values already applied stay.
  showSettings();
  return 1;
}

void prefColorSpotNotify(vdialogItem *item, vevent *event) {
  prefDialogItems &d = gModule.items;
  if (!isSpot(item)) return;
  prefColorSpot *spot = reinterpret_cast<prefColorSpot *>(item);
  vcolorchsr *c = chooser();
  // For a button without a colour the chooser keeps the one it last had.
  if (vcolorShared *colour = prefColorSpotGetColor(spot)) vcolorchsrSetColor(c, &colour->color);
  // One chooser serves both buttons; this entry tells prefColorChosen which of them receives the
  // colour.
  vwindowSetData(vconfirmWindow(&c->confirm), spot);
  titleChooser(c, spot == d.linkColor ? d.linkLabel : d.popupLabel);
  vcolorchsrOpen(c);
}

void prefColorChosen(vcolorchsr *chooser, vcolorShared *colour) {
  auto *spot = static_cast<prefColorSpot *>(const_cast<void *>(vconfirmWindow(&chooser->confirm)->data));
  if (!spot) return;
  prefDialogItems &d = gModule.items;
  // The pointer is compared with the present dialog's buttons before it is used, so a choice for
  // any other button is dropped.
  if (spot != d.linkColor && spot != d.popupColor) return;
  // Only the button changes here. The settings and the styles follow when prefApply reads it.
  prefColorSpotSetColor(spot, colour);
}

void prefShutdown(void) {
  prefDialogItems &d = gModule.items;
  if (vcolorchsr *c = d.chooser) {
    // Cleared before the chooser is destroyed, so that confirmClose and confirmDestroy, which may
    // run below, do not touch it.
    d.chooser = nullptr;
    vcolorchsrDestroy(c);
  }
  if (char *base = gModule.chooserBase) {
    gModule.chooserBase = nullptr;
    vmemFree(base);
  }
  if (vconfirm *dialog = gModule.dialog) {
    // Closing goes through confirmClose, which stores applied settings, so it has to come before
    // the destruction.
    if (vwindowIsOpen(vconfirmWindow(dialog))) vwindowClose(vconfirmWindow(dialog));
    // Tested again because the close may already have destroyed the dialog, in which case
    // confirmDestroy has set this to null.
    if (gModule.dialog) vconfirmDestroy(gModule.dialog);
  }
  gModule.dialog = nullptr;
  gModule.items = prefDialogItems{};
}

const prefSettings *prefGetSettings(void) { return &gModule.settings; }

const prefDialogItems *prefGetDialogItems(void) { return &gModule.items; }
