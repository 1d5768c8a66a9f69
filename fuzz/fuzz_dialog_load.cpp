// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h)
// and loads it twice:
// - as a stored dialog item list (a plain list, or the class its "Class"
//   names), owned by a window; then opens it, moves the focus, draws it on
//   a recording device, stores it, loads the stored form again, closes and
//   destroys both;
//   menus, menu items and menu bars (either layout of "vmenubarFlags")
//   load among the items by their class names; so do the controls (the
//   control, toggles, sliders, scroll bars and option menus) in inputs that
//   begin with the byte 0xC7, built with the controls' words, whose
//   "Values" arrays carry negative values and values at the edges of 32
//   and 16 bits; every control is measured, pressed, dragged out and back
//   in and released, and a menu it pops up finishes;
//   containers, groups, exclusive groups, buttons and confirm buttons load
//   the same way in inputs that begin with the byte 0xC8, built with the
//   controls' words followed by theirs; buttons are pressed as controls are;
//   list views and list items (with their stored lists, select methods,
//   visible rows and every "Attributes" bit) load by their class names in
//   inputs that begin with the byte 0xC9, built with the controls' words
//   followed by the lists' words; every list view is pressed with each
//   binding, dragged out and back in and released, and given every key
//   command and typed characters;
//   text views and text items (with their stored texts, default rulers and
//   "OneLine", "Modifyable" and "Selectable" of any value) load by their
//   class names in inputs that begin with the byte 0xCA, built with the
//   controls' words followed by the texts' words; every text view is
//   pressed, dragged and released, given selectors, keys and typed
//   characters, and a text item is read as a string and as a real number;
// - as a stored dialog (the dialog class, or the class its "Class" names,
//   which must be a dialog class) with its item list and spring solution;
//   then opens it (its pending size to fit and arrange run), arranges it at
//   its stored size and at the size its solution determines, draws it,
//   stores it, loads the stored form again, closes and destroys both.
//
// Checks:
// - loading raises only Arg exceptions (a bad entry, an element that is no
//   dialog item, an index out of range, a class of the wrong kind, a
//   malformed solution, a window entry missing), Undefined Class (a
//   stored dialog naming another class), Module/Limit (nesting) and
//   Module/Startup or Module/Unimplemented (a font or pixels the process
//   cannot make); arranging and sizing raise only Arg/Range (a solution's
//   exact terms past 64 bits);
// - a loaded list holds only dialog items that name it as their list, its
//   indices lie in -1 .. count - 1, its items keep only their stored flags
//   and the ownership bits of what they hold;
// - a loaded control keeps only its stored flag bits and no part;
// - a loaded list view tracks nothing, and a list item owns its list;
// - stored and loaded again it has as many items with the same rectangles,
//   titles, mnemonics and flags, and the same indices (controls the same
//   six values and stored flag bits, list views the same "Attributes",
//   list items lists of the same size and the same select method);
// - nothing made during the input outlives it (every input runs twice and
//   the second pass is held to it, since the first may fill what the
//   process keeps: the look's regrown stipple, the device values of a
//   colour, stored or not, that a drawing first uses).
// - a loaded dialog's list is owned by the dialog, and its items name the
//   dialog as their window;
// - in the buttons' inputs, as a stored confirm (either format: the older
//   "ConfirmFlags" with its optional titles and mnemonics, or
//   "ConfirmContainer" and "ConfirmationFlags"): its row is a container of
//   the dialog tagged "Detached", its flags only the stored bits, its
//   confirm buttons only their stored bits and owned titles; opened,
//   arranged as a row and as a column, sized, drawn, every button of the
//   row acted on, processing started and stopped, stored, loaded again
//   with the same row, flags and custom titles, copied, destroyed.
// fuzz-links: nembra_dialog nembra_view
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/button/vconfirm.h"
#include "dialog/container/vcontainer.h"
#include "dialog/control/vcontrol.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/control/vscrollbar.h"
#include "dialog/control/vslider.h"
#include "dialog/control/vtoggle.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menubar/vmenubar.h"
#include "fuzz/app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "fuzz/pixmap_fuzz.h"
#include "resource/objects/vobjectload.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "runtime/vring_testing.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlafimage.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/draw/recording_driver.h"
#include "window/tests/support/test_font.h"
#include "view/list/vlist.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistitem.h"
#include "view/listview/vlistview.h"
#include "view/textview/vtextitem.h"
#include "view/textview/vtextview.h"
#include "resource/prefs/vnum.h"
#include "runtime/vstr.h"
#include "text/vtext.h"

namespace {

using fuzzpixmap::check;

// The items draw on a recording target whose log is off.
drawtest::Recorder recorder{{}, false};
drawtest::RecordTarget target{"D", &recorder, {0, 0, 400, 300}, drawtest::flippedMatrix(300)};

constexpr const char *kWords[] = {
    "Class",       "Type",        "Tag",          "vdialogItemList", "vdialogItem",   "vdialogLabelItem",
    "vdialogLineItem", "vdialogBoxItem", "vobjectList", "Objects",     "Confirm",       "Abandon",
    "DefaultFocus", "Solution",   "Flags",        "Title",           "Mnemonic",      "Rect",
    "Cursor",      "Menu",        "Font",         "Foreground",      "Background",    "Image",
    "Space",       "vcursor",     "vimage",       "vcommandSpace",   "vcolorComponent1", "vcolorClass",
    "Width",       "Height",      "Depth",        "Bits",            "Dictionary",    "Attribute",
    "Command",     "Key",         "ItemCount",    "vspringSolution", "Select",        "vwindow",
    "vdialog",     "ItemList",    "vdialogFlags", "Index",           "Length",        "Version",
    "Steps",       "Style",       "Metrics",
    // Menus, their items and menu bars.
    "vmenu",       "vmenuItem",   "vmenuSeparatorItem", "vmenuToggleItem", "vmenuPushPinItem", "vmenuSubMenuItem",
    "vmenubar",    "vmenubarFlags", "vmenubarKWFlag", "vmenubarKWDFlag", "MenuList",   "SubMenu",
    "vmenuFlags",  "vmenuItemList", "Accelerator", "Exclusive",     "Toggle",        "Default",
};

// The words of `first` followed by those of `second`: a vocabulary that
// extends another keeps the meaning of the inputs made for it.
template <size_t N, size_t M>
constexpr std::array<const char *, N + M> joined(const std::array<const char *, N> &first,
                                                 const char *const (&second)[M]) {
  std::array<const char *, N + M> all{};
  size_t at = 0;
  for (const char *word : first) all[at++] = word;
  for (const char *word : second) all[at++] = word;
  return all;
}

// An input whose first byte is kControls is built with this vocabulary
// instead: the one above followed by the controls' words, so inputs made for the
// vocabulary above keep their meaning.
constexpr uint8_t kControls = 0xC7;
constexpr const char *kControlsOnly[] = {
    "vcontrol",    "vcontrolToggle", "vslider",     "vsliderScrollBar", "vcontrolOptionMenu", "vcontrolFlags",
    "Values",      "Values",      "vcontrolFlags", "Value",          "Min",           "Max",
};
constexpr auto kControlWords = joined(std::to_array(kWords), kControlsOnly);

// An input whose first byte is kButtons is built with the controls'
// vocabulary followed by the containers', buttons' and confirms' words.
constexpr uint8_t kButtons = 0xC8;
constexpr const char *kButtonsOnly[] = {
    "vcontainer",        "vcontainerGroup",  "vcontainerExclusiveGroup", "vcontainerFlags", "Bounds",
    "vbutton",           "vbuttonFlags",     "vconfirm",                 "vconfirmButton",  "ConfirmContainer",
    "ConfirmationFlags", "ConfirmFlags",     "ConfirmButtonFlags",       "OkTitle",         "ResetTitle",
    "CancelTitle",       "DefaultsTitle",    "OKMnemonic",               "ResetMnemonic",   "CancelMnemonic",
    "DefaultsMnemonic",  "Ok",               "Apply",                    "Reset",           "Cancel",
    "Defaults",          "Help",             "Detached",                 "ItemList",        "Objects",
};
constexpr auto kButtonWords = joined(kControlWords, kButtonsOnly);

// An input whose first byte is kLists is built with the controls' words
// followed by the lists' words.
constexpr uint8_t kLists = 0xC9;
constexpr const char *kListsOnly[] = {
    "vlistview",      "vlistitem",          "vlistitemList",      "vliststr",        "vlist",
    "List",           "ListStorage",        "RowCount",           "ColumnCount",     "SelectMethod",
    "Free Selection", "One Only Selection", "Rectangular Selection", "No Selection", "VisibleRows",
    "Attributes",     "FocusRow",           "FocusColumn",        "ScrollBarMargin", "Autowidth",
    "AtLeastOneSelection", "ConstantWidth", "ConstantHeight",     "HScrollValue",    "VScrollValue",
    "Orientation",    "RowMajor",           "ColumnMajor",
};
constexpr auto kListWords = joined(kControlWords, kListsOnly);

// An input whose first byte is kTexts is built with the controls' words
// followed by the text views', text items' and stored texts' words.
constexpr uint8_t kTexts = 0xCA;
constexpr const char *kTextsOnly[] = {
    "vtextview",     "vtextitem",      "vtextitemText", "vtext",         "vtextRuler",    "vtextStyle",
    "TextViewFlags", "ScrollX",        "ScrollY",       "LeftMargin",    "RightMargin",   "ScrollTo",
    "UnfocusHilite", "FocusHilite",    "HiliteTo",      "ScrollBarMargin", "Text",        "TextData",
    "DefaultRuler",  "DefaultStyle",   "OneLine",       "Modifyable",    "Selectable",    "Justification",
    "Wrap",          "RightIndent",    "LeftIndent",    "Font",          "Attributes",    "Mode",
    "View",          "Styles",         "Rulers",        "Style Tags",    "Ruler Tags",    "Start",
    "End",           "On",             "Off",           "Left",          "Center",        "Full",
    "vtextitemTextRuler", "vtextitemTextStyle", "Tabs", "TabStop", "TabType",
};
constexpr auto kTextWords = joined(kControlWords, kTextsOnly);

// The elements of a "Values" array as 32-bit values: the 16 largest codes
// are values at the edges of 32 bits and of the 16-bit fields, the others
// their signed 16-bit value.
constexpr int32_t kExtremes[16] = {INT32_MIN,  INT32_MIN + 1, INT32_MAX,     INT32_MAX - 1, -1,       32767,
                                   32768,      -32768,        -32769,        65535,         65536,    1 << 20,
                                   (1 << 20) + 1, -(1 << 20), 1 << 30,       -(1 << 30)};

int32_t widened(int32_t code) {
  uint16_t bits = static_cast<uint16_t>(code);
  return bits >= 0xFFF0 ? kExtremes[bits - 0xFFF0] : static_cast<int16_t>(bits);
}

// Rewrites every integer "Values" array of the tree (dictionaries and
// arrays of dictionaries, as deep as the builder goes).
void widenValues(vresource dict, int depth) {
  if (depth > fuzzdict::kMaxDepth + 1) return;
  const vname *values = vnameInternLiteral("Values");
  uint32_t count = vresourceCount(dict);
  for (uint32_t n = 0; n < count; ++n) {
    const vname *tag = vresourceGetNthTag(dict, n);
    vresourceType type = vresourceGetType(dict, tag);
    if (type == vresDICTIONARY) {
      widenValues(vresourceGet(dict, tag), depth + 1);
    } else if (type == vresARRAY) {
      vresource array = vresourceGet(dict, tag);
      uint32_t elements = vresourceCount(array);
      vresourceType elementType = vresourceGetElementType(array);
      for (uint32_t i = 0; i < elements; ++i) {
        if (elementType == vresDICTIONARY)
          widenValues(vresourceGetElement(array, i), depth + 1);
        else if (elementType == vresINTEGER && tag == values)
          vresourceSetElementInteger(array, i, widened(vresourceGetElementInteger(array, i)));
      }
    }
  }
}

// Mnemonics (an item's and the older confirm format's) are characters,
// which the builder does not make: in the buttons' inputs a non-negative
// integer under one of their tags becomes that character (a negative one
// stays, an entry of the wrong type).
void mnemonicsAsCharacters(vresource dict, int depth) {
  if (depth > fuzzdict::kMaxDepth + 1) return;
  static const vname *const kMnemonics[] = {vnameInternLiteral("Mnemonic"),      vnameInternLiteral("OKMnemonic"),
                                            vnameInternLiteral("ResetMnemonic"),
                                            vnameInternLiteral("CancelMnemonic"),
                                            vnameInternLiteral("DefaultsMnemonic")};
  std::vector<const vname *> characters;
  uint32_t count = vresourceCount(dict);
  for (uint32_t n = 0; n < count; ++n) {
    const vname *tag = vresourceGetNthTag(dict, n);
    vresourceType type = vresourceGetType(dict, tag);
    if (type == vresDICTIONARY) {
      mnemonicsAsCharacters(vresourceGet(dict, tag), depth + 1);
    } else if (type == vresARRAY && vresourceGetElementType(vresourceGet(dict, tag)) == vresDICTIONARY) {
      vresource array = vresourceGet(dict, tag);
      for (uint32_t i = 0; i < vresourceCount(array); ++i) mnemonicsAsCharacters(vresourceGetElement(array, i), depth + 1);
    } else if (type == vresINTEGER && std::find(std::begin(kMnemonics), std::end(kMnemonics), tag) != std::end(kMnemonics)) {
      if (vresourceGetInteger(dict, tag) >= 0) characters.push_back(tag);
    }
  }
  // Replaced after the walk, which reads the tags by their place.
  for (const vname *tag : characters) vresourceSetCharacter(dict, tag, vresourceGetInteger(dict, tag) & 0xFF);
}

void freeMemory(void *memory) { vclassFreeInstanceMemory(vdialogItemListGetClass(), memory); }

bool loads(vresource resource, vdialogItemList **out) {
  vguard<void, freeMemory> memory(vclassAllocInstanceMemory(vdialogItemListGetClass()));
  bool refused = fuzzpixmap::refused(
      {&vexArgClass, &vtextAttributeNotRegisteredClass, &vexModuleLimitClass, &vexModuleStartupClass,
       &vexModuleUnimplementedClass},
      [&] { *out = vdialogItemListLoad(memory.get(), resource); });
  if (refused) return false;
  (void)memory.release();
  return true;
}

// Destroying the list gives its memory back to the pool.
void destroyList(vdialogItemList *list) { vinstanceDestroy(&list->list.object.instance); }

// A loaded menu bar: its stored bits in either layout, the bits every bar
// has, nothing of a live bar, and menus only.
void validBar(vmenubar *bar) {
  uint16_t flags = vmenubarGetFlags(bar);
  check((flags & vmenubarFLAGS_NEW) == vmenubarFLAGS_NEW);
  check((flags & ~(vmenubarFLAGS_NEW | 0x3 | vmenubarKW | vmenubarKWD)) == 0 || (flags & vmenubarNATIVE));
  check(bar->native == nullptr || (flags & vmenubarNATIVE));
  for (int i = 0; i < vmenubarGetMenuCount(bar); ++i) check(vmenuIsMenu(vmenuObject(vmenubarGetMenuAt(bar, i))));
}

void valid(vdialogItemList *list) {
  int count = vdialogItemListCount(list);
  check(list->focus == -1 && list->grab == nullptr && list->flags == 0);
  for (int16_t index : {list->confirm, list->abandon, list->defaultFocus}) check(index >= -1 && index < count);
  for (int i = 0; i < count; ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    check(vdialogItemIsItem(&item->object));
    check(item->list == list);
    uint16_t owned = item->flags & (vdialogItemOWNS_TITLE | vdialogItemOWNS_CURSOR | vdialogItemOWNS_IMAGE |
                                    vdialogItemOWNS_SPACE);
    check((item->flags & ~(vdialogItemFLAGS_STORED | owned)) == 0);
    if (item->flags & vdialogItemOWNS_CURSOR) check(vdialogItemGetCursor(item) != nullptr);
    if (item->flags & vdialogItemOWNS_IMAGE) check(vdialogItemGetImage(item) != nullptr);
    if (item->flags & vdialogItemOWNS_SPACE) check(vdialogItemGetSpace(item) != nullptr);
    check(item->title != nullptr);
    if (vmenubarIsMenubar(&item->object)) validBar(reinterpret_cast<vmenubar *>(item));
    if (vlistviewIsListView(&item->object)) {
      // Nothing tracked; a list item owns its list.
      auto *view = reinterpret_cast<vlistview *>(item);
      check((view->state & (vlistviewSTATE_TRACKING | vlistviewSTATE_REORDERING | vlistviewSTATE_AUTO_SCROLLING)) == 0);
      if (vlistitemIsListItem(&item->object)) {
        vlist *l = view->list;
        check(l && vinstanceIsKindOf(&l->object.instance, vlistitemGetListClass()));
        check(reinterpret_cast<vlistitemList *>(l)->owner == reinterpret_cast<vlistitem *>(item));
      }
    }
    if (vtextviewIsTextview(&item->object)) {
      // Never tracking; a text item owns a text that names it, with its
      // settings as 0 or 1.
      auto *view = reinterpret_cast<vtextview *>(item);
      check((view->flags & vtextviewTRACKING) == 0);
      if (vtextitemIsTextitem(&item->object)) {
        auto *t = reinterpret_cast<vtextitem *>(item);
        check(t->view.text && t->view.text->owningView == t);
        check(!(t->view.text->mode & vtextMODE_SUSPENDED));
        check(t->view.selection && t->view.selection->text == t->view.text);
        for (int32_t flag : {t->editable, t->selectable, t->oneLine}) check(flag == 0 || flag == 1);
      }
    }
    if (vcontrolIsControl(&item->object)) {
      // Only the stored bits, nothing tracked.
      auto *c = reinterpret_cast<vcontrol *>(item);
      check((c->controlFlags & ~vcontrolFLAGS_STORED) == 0);
      check(c->part == nullptr);
    }
  }
}

// Stored and loaded again: the six values and the stored flag bits.
void sameControl(vcontrol *a, vcontrol *b) {
  check(a->value == b->value && a->min == b->min && a->max == b->max);
  check(a->view == b->view && a->increment == b->increment && a->page == b->page);
  check((a->controlFlags & vcontrolFLAGS_STORED) == (b->controlFlags & vcontrolFLAGS_STORED));
}

// Stored and loaded again: the options and, for list items, the list's
// size and the select method.
void sameView(vlistview *a, vlistview *b) {
  check(a->attributes == b->attributes);
  if (!vlistitemIsListItem(vlistviewObject(a))) return;
  check(a->list && b->list && a->list->rows == b->list->rows && a->list->columns == b->list->columns);
  check(a->selection->method == b->selection->method);
  check(vlistitemGetVisibleRows(reinterpret_cast<vlistitem *>(a)) ==
        vlistitemGetVisibleRows(reinterpret_cast<vlistitem *>(b)));
}

// Stored and loaded again: the settings and the whole string.
void sameTextitem(vtextitem *a, vtextitem *b) {
  check(a->editable == b->editable && a->selectable == b->selectable && a->oneLine == b->oneLine);
  vstr *x = vtextitemGetString(a), *y = vtextitemGetString(b);
  check(vstrLength(x) == vstrLength(y) && std::memcmp(x, y, vstrLength(x)) == 0);
  vstrDestroy(x);
  vstrDestroy(y);
}

void same(vdialogItemList *a, vdialogItemList *b) {
  check(vdialogItemListCount(a) == vdialogItemListCount(b));
  check(a->confirm == b->confirm && a->abandon == b->abandon && a->defaultFocus == b->defaultFocus);
  for (int i = 0; i < vdialogItemListCount(a); ++i) {
    vdialogItem *x = vdialogItemListItemAt(a, i), *y = vdialogItemListItemAt(b, i);
    check(vdialogItemClassOf(x) == vdialogItemClassOf(y));
    check(std::memcmp(&x->rect, &y->rect, sizeof x->rect) == 0);
    check(std::strcmp(x->title, y->title) == 0 && x->mnemonic == y->mnemonic);
    check((x->flags & vdialogItemFLAGS_STORED) == (y->flags & vdialogItemFLAGS_STORED));
    if (vcontrolIsControl(&x->object)) sameControl(reinterpret_cast<vcontrol *>(x), reinterpret_cast<vcontrol *>(y));
    if (vlistviewIsListView(&x->object)) sameView(reinterpret_cast<vlistview *>(x), reinterpret_cast<vlistview *>(y));
    if (vtextitemIsTextitem(&x->object)) sameTextitem(reinterpret_cast<vtextitem *>(x), reinterpret_cast<vtextitem *>(y));
  }
}

// A menu an item's press popped up finishes without a choice.
void finishMenu(vdialogItem *item) {
  vobject *menu = vdialogItemGetMenu(item);
  if (menu && vmenuIsMenu(menu)) {
    vmenu *m = reinterpret_cast<vmenu *>(menu);
    if (vmenuIsOpen(m)) vmenuFinish(m, nullptr, 0);
  }
}

// Every control measured, then, when enabled and shown, pressed in its
// middle, dragged out of it and back, and released; after each step a menu
// it popped up finishes.
void pressControls(vdialogItemList *list, vwindow *window) {
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (!vcontrolIsControl(&item->object) && !vbuttonIsButton(&item->object)) continue;
    int width = 0, height = 0;
    vdialogItemGetMinSize(item, &width, &height);
    vdialogItemGetNaturalSize(item, &width, &height);
    // The window gives presses only to enabled items it shows (a button's
    // action may close the window meanwhile).
    if (!vdialogItemIsOpen(item) || !vdialogItemIsShown(item) || !vdialogItemIsEnabled(item)) continue;
    const vrect r = item->rect;
    struct Made {
      vevent *event = veventCreate();
      ~Made() { veventDestroy(event); }
    } made;
    vevent &e = *made.event;
    e.window = window;
    auto at = [&](int type, int x, int y) {
      e.type = type;
      e.u.pointer.x = x;
      e.u.pointer.y = y;
    };
    int x = r.x + r.width / 2, y = r.y + r.height / 2;
    at(veventBUTTON_DOWN, x, y);
    vdialogItemButtonDown(item, &e);
    finishMenu(item);
    at(veventDRAG, r.x - 8, r.y - 8);
    vdialogItemDrag(item, &e);
    at(veventDRAG, x, y);
    vdialogItemDrag(item, &e);
    finishMenu(item);
    at(veventBUTTON_UP, x, y);
    vdialogItemButtonUp(item, &e);
    finishMenu(item);
  }
  // What the presses drew went to the window's device.
  vdrawUseNullDevice();
}

// Presses the item at the middle of `area` with each of the bindings, drags out
// past each side and back, and releases; a press outside the item's own part
// goes to a scroll bar, which has the grab until the release.
template <size_t N>
void pressEveryBinding(vdialogItem *item, vevent &e, const vrect area, const char *const (&bindings)[N]) {
  auto at = [&](int type, int x, int y) {
    e.type = type;
    e.u.pointer.x = x;
    e.u.pointer.y = y;
  };
  for (const char *binding : bindings) {
    const int x = area.x + area.width / 2, y = area.y + area.height / 2;
    e.binding = vnameInternLiteral(binding);
    e.u.pointer.clickCount = 1;
    at(veventBUTTON_DOWN, x, y);
    vdialogItemButtonDown(item, &e);
    finishMenu(item);
    vdialogItem *target = item->list && item->list->grab ? item->list->grab : item;
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}}) {
      at(veventDRAG, x + dx * (area.width / 2 + 8), y + dy * (area.height / 2 + 8));
      vdialogItemDrag(target, &e);
    }
    at(veventBUTTON_UP, x, y);
    vdialogItemButtonUp(target, &e);
    finishMenu(item);
    if (item->list && item->list->grab) vdialogItemListSetGrab(item->list, nullptr);
  }
}

// Every list view, when enabled and shown: pressed in its content with each
// binding, dragged out of it (past each side) and back, released; then
// every key command and a few typed characters.
void pressListViews(vdialogItemList *list, vwindow *window) {
  static const char *const kBindings[] = {"Select", "Adjust", "Extend", "Drag", "Grab", "Menu", "Other"};
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (!vlistviewIsListView(&item->object)) continue;
    if (!vdialogItemIsShown(item) || !vdialogItemIsEnabled(item)) continue;
    auto *view = reinterpret_cast<vlistview *>(item);
    struct Made {
      vevent *event = veventCreate();
      ~Made() { veventDestroy(event); }
    } made;
    vevent &e = *made.event;
    e.window = window;
    pressEveryBinding(item, e, view->content, kBindings);
    e.binding = nullptr;
    for (int selector : {3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 28, 29, 30, 31, 32})
      vobjectIssueSelector(&item->object, selector, nullptr);
    e.type = veventKEY_DOWN;
    for (char c : {'a', 'b', 'r', '1'}) {
      e.u.key.character = static_cast<uint8_t>(c);
      e.u.key.keyWord = static_cast<int32_t>(static_cast<uint32_t>(c) << 16);
      vdialogItemKeyDown(item, &e);
    }
    vlistviewScrollTo(view, INT32_MAX, INT32_MAX);
    vlistviewShowSelection(view);
    // Programmed changes of the list reach the view's observer.
    if (vlist *l = view->list) {
      if (l->rows > 0 && l->columns > 0) {
        vlistSelectRange(l, view->selection, l->rows - 1, 0, 1, 1);
        vlistInsert(l, 0, 1, vlistROWS);
        vlistDelete(l, l->rows - 1, 1, vlistROWS);
      }
    }
  }
  vdrawUseNullDevice();
}

// Every text view, when enabled and shown: pressed in its text with each
// binding, dragged out of it and back, released; then the selectors and a
// few keys and typed characters; a text item is read whole and as a real
// number (which may refuse its text).
void pressTextviews(vdialogItemList *list, vwindow *window) {
  static const char *const kBindings[] = {"Select", "Adjust", "Drag", "Grab", "Menu"};
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (!vtextviewIsTextview(&item->object)) continue;
    auto *view = reinterpret_cast<vtextview *>(item);
    if (vtextitemIsTextitem(&item->object)) {
      auto *t = reinterpret_cast<vtextitem *>(item);
      fuzzpixmap::refused({&vnumSyntaxClass, &vnumRangeClass}, [&] { (void)vtextitemGetReal(t); });
      char buffer[16];
      check(vtextitemCopyString(t, buffer, sizeof buffer) < static_cast<int32_t>(sizeof buffer));
    }
    if (!vdialogItemIsShown(item) || !vdialogItemIsEnabled(item)) continue;
    struct Made {
      vevent *event = veventCreate();
      ~Made() { veventDestroy(event); }
    } made;
    vevent &e = *made.event;
    e.window = window;
    pressEveryBinding(item, e, view->textArea, kBindings);
    e.binding = nullptr;
    for (int selector : {3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 22, 29, 30, 31, 32, 39, 46, 47})
      vobjectIssueSelector(&item->object, selector, nullptr);
    e.type = veventKEY_DOWN;
    for (int code : {int{'a'}, int{'b'}, int{'1'}, 0xFC0D, 0xFC09}) {
      e.u.key.character = static_cast<uint8_t>(code < 256 ? code : 0);
      e.u.key.keyWord = static_cast<int32_t>(static_cast<uint32_t>(code) << 16);
      vdialogItemKeyDown(item, &e);
    }
    if (vtextitemIsTextitem(&item->object)) vtextitemSetString(reinterpret_cast<vtextitem *>(item), "12.5 ");
  }
  vdrawUseNullDevice();
}

// Opened in a window that is never shown, focus moves, drawn, closed.
void exercise(vdialogItemList *list, vwindow *owner) {
  vdialogItemListSetOwner(list, owner, vdialogItemGetWindowOwnerInterface());
  vdialogItemListOpen(list);
  vdialogItemListActivate(list);
  vdialogItemListFocus(list);
  vdialogItemListShowDefault(list);
  for (int n : {1, 1, -1, 3, 0, -7}) {
    vdialogItemListMoveFocus(list, n, n == 3);
    check(list->focus >= -1 && list->focus < vdialogItemListCount(list));
  }
  vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
  vdialogItemListDraw(list);
  vdrawUseNullDevice();
  pressControls(list, owner);
  pressListViews(list, owner);
  pressTextviews(list, owner);
  vdialogItemListHideDefault(list);
  vdialogItemListUnfocus(list);
  vdialogItemListDeactivate(list);
  vdialogItemListClose(list);
  for (int i = 0; i < vdialogItemListCount(list); ++i) check(!vdialogItemIsOpen(vdialogItemListItemAt(list, i)));
  vdialogItemListSetOwner(list, nullptr, nullptr);
}

void asStoredList(vresource root, vresource spare) {
  vdialogItemList *list = nullptr;
  if (!loads(root, &list)) return;
  valid(list);
  vwindow *owner = vwindowCreate();
  exercise(list, owner);
  vobjectStore(&list->list.object, spare);
  vdialogItemList *again = nullptr;
  check(loads(spare, &again));
  valid(again);
  same(list, again);
  destroyList(again);
  destroyList(list);
  vwindowDestroy(owner);
}

// ---- stored dialogs ----------------------------------------------------------------------------

void freeDialogMemory(void *memory) { vclassFreeInstanceMemory(vdialogGetClass(), memory); }

// A dialog from the resource: of the class "Class" names (a dialog class),
// else of the dialog class.
bool loadsDialog(vresource resource, vdialog **out) {
  vclass *cls = vdialogGetClass();
  vguard<void, freeDialogMemory> memory(vclassAllocInstanceMemory(cls));
  bool refused = fuzzpixmap::refused({&vexArgClass, &vtextAttributeNotRegisteredClass, &vobjectUndefinedClassClass,
                                      &vexModuleLimitClass, &vexModuleStartupClass, &vexModuleUnimplementedClass},
                                     [&] {
                                       // A "Class" that is no tag is refused (Arg) here.
                                       *out = reinterpret_cast<vdialog *>(
                                           vobjectLoadIntoClassOrOwn(memory.get(), cls, resource));
                                     });
  if (refused) return false;
  (void)memory.release();
  return true;
}

void validDialog(vdialog *d) {
  vdialogItemList *list = vdialogGetItemList(d);
  check(list->owner == d);
  check(d->flags == vdialogFLAGS_NEW && d->closeHook == nullptr && d->layoutEvent == nullptr);
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    check(vdialogItemIsItem(&item->object) && item->list == list);
    check(vdialogItemGetWindow(item) == &d->window);
    if (vmenubarIsMenubar(&item->object)) {
      auto *bar = reinterpret_cast<vmenubar *>(item);
      for (int m = 0; m < vmenubarGetMenuCount(bar); ++m)
        check(vwindowGetLeader(vmenuWindow(vmenubarGetMenuAt(bar, m))) == &d->window);
    }
  }
}

// Arranging and sizing may refuse a solution whose exact terms overflow.
template <class Body>
void arranging(Body body) {
  fuzzpixmap::refused({&vexArgClass}, body);
}

void exerciseDialog(vdialog *d) {
  vdialogItemList *list = vdialogGetItemList(d);
  arranging([&] { vwindowOpen(&d->window); });
  if (!vwindowIsOpen(&d->window)) return;
  vrect stored = {0, 0, d->window.rect.width, d->window.rect.height};
  arranging([&] { vdialogArrange(d, &stored); });
  int width = 0, height = 0;
  arranging([&] { vdialogDetermineSize(d, &width, &height); });
  if (!list->solution) check(width == 0 && height == 0);
  vrect determined = {0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  arranging([&] { vdialogArrange(d, &determined); });
  for (int n : {1, -1, 2}) {
    vdialogItemListMoveFocus(list, n, 0);
    check(list->focus >= -1 && list->focus < vdialogItemListCount(list));
  }
  vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
  vdialogItemListDraw(list);
  vdrawUseNullDevice();
  pressControls(list, &d->window);
  pressListViews(list, &d->window);
  pressTextviews(list, &d->window);
  vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
  vdialogItemListDraw(list);
  vdrawUseNullDevice();
  vwindowClose(&d->window);
  for (int i = 0; i < vdialogItemListCount(list); ++i) check(!vdialogItemIsOpen(vdialogItemListItemAt(list, i)));
}

void asStoredDialog(vresource root, vresource spare) {
  vdialog *d = nullptr;
  if (!loadsDialog(root, &d)) return;
  validDialog(d);
  exerciseDialog(d);
  vobjectStore(vdialogObject(d), spare);
  vdialog *again = nullptr;
  check(loadsDialog(spare, &again));
  validDialog(again);
  same(vdialogGetItemList(d), vdialogGetItemList(again));
  vdialogDestroy(again);
  vdialogDestroy(d);
}

void asBoth(vresource root, vresource spare) {
  asStoredList(root, spare);
  asStoredDialog(root, vresourceCreate(spare, vnameInternLiteral("dialog"), vresDICTIONARY));
}

// ---- stored confirms -----------------------------------------------------------------------------

bool loadsConfirm(vresource resource, vconfirm **out) {
  return !fuzzpixmap::refused({&vexArgClass, &vobjectUndefinedClassClass, &vexModuleLimitClass,
                               &vexModuleStartupClass, &vexModuleUnimplementedClass},
                              [&] { *out = vconfirmLoad(resource); });
}

// The row's confirm buttons with a standard tag, by tag, with their
// custom titles.
struct RowButton {
  const vname *tag;
  std::string custom;
};
std::vector<RowButton> rowButtons(vconfirm *c) {
  std::vector<RowButton> out;
  vcontainer *row = vconfirmGetContainer(c);
  for (int i = 0; i < vcontainerCount(row); ++i) {
    vdialogItem *item = vcontainerItemAt(row, i);
    if (!vconfirmButtonIsConfirmButton(&item->object)) continue;
    auto *b = reinterpret_cast<vconfirmButton *>(item);
    const char *custom = (b->confirmButtonFlags & vconfirmButtonHAS_TITLE) && b->customTitle ? b->customTitle : "";
    out.push_back({vobjectGetTag(&item->object), custom});
  }
  return out;
}

void validConfirm(vconfirm *c) {
  validDialog(vconfirmDialog(c));
  check((c->confirmFlags & ~vconfirmFLAGS_STORED) == 0);
  check(c->process == nullptr && c->container != nullptr);
  vdialogItemList *items = vdialogGetItemList(vconfirmDialog(c));
  check(vdialogItemListIndexOf(items, vcontainerItem(c->container)) >= 0);
  check(vobjectGetTag(vcontainerObject(c->container)) == vnameInternLiteral("Detached"));
  if (c->separator) check(vdialogItemListIndexOf(items, c->separator) >= 0);
  vdialogItemList *row = vcontainerGetContent(c->container);
  for (int i = 0; i < vdialogItemListCount(row); ++i) {
    vdialogItem *item = vdialogItemListItemAt(row, i);
    check(item->list == row && vdialogItemGetWindow(item) == vconfirmWindow(c));
    if (!vconfirmButtonIsConfirmButton(&item->object)) continue;
    auto *b = reinterpret_cast<vconfirmButton *>(item);
    check((b->confirmButtonFlags & ~uint32_t{0x7}) == 0);
    check(!(b->confirmButtonFlags & vconfirmButtonOWNS_TITLE) || b->customTitle != nullptr);
  }
}

void sameConfirm(vconfirm *a, vconfirm *b) {
  check(a->confirmFlags == b->confirmFlags);
  std::vector<RowButton> x = rowButtons(a), y = rowButtons(b);
  check(x.size() == y.size());
  for (size_t i = 0; i < x.size(); ++i) check(x[i].tag == y[i].tag && x[i].custom == y[i].custom);
}

int refusingHook(vconfirm *, vevent *) { return 0; }

void exerciseConfirm(vconfirm *c) {
  vwindow *w = vconfirmWindow(c);
  vdialog *d = vconfirmDialog(c);
  // The Help hook would ask for help; the others refuse or accept by turns.
  vconfirmSetHelpHook(c, nullptr);
  vconfirmSetResetHook(c, refusingHook);
  for (bool column : {false, true}) {
    vconfirmSetColumn(c, column);
    arranging([&] { vwindowOpen(w); });
    if (!vwindowIsOpen(w)) return;
    vrect stored = {0, 0, w->rect.width, w->rect.height};
    arranging([&] { vdialogArrange(d, &stored); });
    int width = 0, height = 0;
    arranging([&] { vdialogDetermineSize(d, &width, &height); });
    vrect determined = {0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
    arranging([&] { vdialogArrange(d, &determined); });
    vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
    vdialogItemListDraw(vdialogGetItemList(d));
    vdrawUseNullDevice();
    pressControls(vcontainerGetContent(c->container), w);
    vwindowClose(w);
  }
  vconfirmSetColumn(c, 0);
  // Every button's action, the window open.
  vdialogItemList *row = vcontainerGetContent(c->container);
  for (int i = 0; i < vdialogItemListCount(row); ++i) {
    if (!vwindowIsOpen(w)) arranging([&] { vwindowOpen(w); });
    struct Made {
      vevent *event = veventCreate();
      ~Made() { veventDestroy(event); }
    } made;
    vdialogItem *item = vdialogItemListItemAt(row, i);
    if (vconfirmButtonIsConfirmButton(&item->object)) vdialogItemNotify(item, made.event);
  }
  if (vwindowIsOpen(w)) vwindowClose(w);
  // Processing started and stopped: the window is modal while it runs and
  // as modal as it was (a stored window may be) afterwards.
  const bool wasModal = vwindowIsModal(w) != 0;
  arranging([&] { vconfirmProcessStart(c); });
  if (vwindowIsOpen(w)) {
    check(vwindowIsModal(w));
    vconfirmProcessStop(c);
  }
  check(!vwindowIsOpen(w) && (vwindowIsModal(w) != 0) == wasModal && c->process == nullptr);
}

void asStoredConfirm(vresource root, vresource spare) {
  vconfirm *c = nullptr;
  if (!loadsConfirm(root, &c)) return;
  validConfirm(c);
  exerciseConfirm(c);
  vobjectStore(vconfirmObject(c), spare);
  vresource unused;
  check(!vresourceTestGet(spare, vnameInternLiteral("ConfirmFlags"), &unused));
  vconfirm *again = nullptr;
  check(loadsConfirm(spare, &again));
  validConfirm(again);
  sameConfirm(c, again);
  vconfirm *copy = reinterpret_cast<vconfirm *>(vobjectClone(vconfirmObject(again)));
  validConfirm(copy);
  sameConfirm(c, copy);
  vconfirmDestroy(again);
  vconfirmDestroy(c);
  vconfirmDestroy(copy);
}

void asAll(vresource root, vresource spare) {
  asBoth(root, spare);
  asStoredConfirm(root, vresourceCreate(spare, vnameInternLiteral("confirm"), vresDICTIONARY));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzapp::start("fuzzdialog");
  fuzzapp::useVirtualClock();
  // The native layers as the server starts them: dialogs open as platform
  // windows (on the screen in memory, never shown).
  vwindowMSWInstall();
  vwindowMSWInstallPreferences();
  vdrawMSWInstallHooks();
  testfont::install();
  drawtest::imageRecorder = &recorder;
  vdrawRegisterImageDriver(&drawtest::recordingImageDriver, vdrawTargetIMAGE);
  vwindowGetClass();
  vdialogItemListGetClass();
  // Menus, their items and menu bars load by class name.
  vmenuGetClass();
  vmenubarGetClass();
  // The controls too.
  vcontrolGetClass();
  vcontrolToggleGetClass();
  vsliderGetClass();
  vsliderScrollBarGetClass();
  vcontrolOptionMenuGetClass();
  // The list views and list items.
  vlistviewGetClass();
  vlistitemGetClass();
  // The text views and text items.
  vtextviewGetClass();
  vtextitemGetClass();
  // What the first open makes once for the process (the native colour
  // layer, cached drawing objects) is made before the first input, so each
  // input's count of ring members starts where it ends.
  // The look's glyphs, kept for the process once loaded, are loaded first.
  for (int number = 0; number < vlafGLYPH_COUNT; ++number) {
    vexWITH_HANDLING {
      vlafGetGlyph(number);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
  }
  // The containers, buttons and confirms too.
  vcontainerStartup();
  vbuttonGetClass();
  vconfirmGetClass();
  for (int round = 0; round < 2; ++round) {
    vconfirm *confirm = vconfirmCreate();
    vconfirmShowHelp(confirm, 1);
    vwindowOpen(vconfirmWindow(confirm));
    vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
    vdialogItemListDraw(vdialogGetItemList(vconfirmDialog(confirm)));
    vdrawUseNullDevice();
    pressControls(vcontainerGetContent(vconfirmGetContainer(confirm)), vconfirmWindow(confirm));
    if (vwindowIsOpen(vconfirmWindow(confirm))) vwindowClose(vconfirmWindow(confirm));
    vconfirmDestroy(confirm);
  }
  for (int round = 0; round < 2; ++round) {
    vdialog *warm = vdialogCreate();
    vdialogAddItem(warm, vdialogItemCreateOfClass(vdialogLabelItemGetClass()));
    // One control of each class, pressed too.
    for (vclass *cls : {vcontrolGetClass(), vcontrolToggleGetClass(), vsliderGetClass(), vsliderScrollBarGetClass(),
                        vcontrolOptionMenuGetClass()}) {
      vdialogItem *control = vdialogItemCreateOfClass(cls);
      vrect rect = {10, 10, 100, 20};
      vdialogItemSetRect(control, &rect);
      if (cls == vcontrolOptionMenuGetClass()) {
        vmenu *menu = vmenuCreate();
        vmenuAddItem(menu, vmenuItemCreateOfClass(vmenuItemGetClass()));
        vdialogItemSetMenu(control, vmenuObject(menu));
      }
      vdialogAddItem(warm, control);
    }
    // A list view and a list item with rows, pressed too.
    for (vdialogItem *view : {vlistviewItem(vlistviewCreate()), vlistitemItem(vlistitemCreate())}) {
      vrect rect = {10, 40, 120, 80};
      vdialogItemSetRect(view, &rect);
      vdialogAddItem(warm, view);
    }
    vwindowOpen(&warm->window);
    vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
    vdialogItemListDraw(vdialogGetItemList(warm));
    vdrawUseNullDevice();
    pressControls(vdialogGetItemList(warm), &warm->window);
    pressListViews(vdialogGetItemList(warm), &warm->window);
    vwindowClose(&warm->window);
    vdialogDestroy(warm);
  }
  fuzzapp::runOffSpentEvents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0 && data[0] == kControls)
    fuzzdict::run(data + 1, size - 1, kControlWords.data(), kControlWords.size(), asBoth, true, true,
                  [](vresource root) { widenValues(root, 0); });
  else if (size > 0 && data[0] == kButtons)
    fuzzdict::run(data + 1, size - 1, kButtonWords.data(), kButtonWords.size(), asAll, true, true,
                  [](vresource root) {
                    widenValues(root, 0);
                    mnemonicsAsCharacters(root, 0);
                  });
  else if (size > 0 && data[0] == kTexts)
    fuzzdict::run(data + 1, size - 1, kTextWords.data(), kTextWords.size(), asBoth, true, true,
                  [](vresource root) { widenValues(root, 0); });
  else if (size > 0 && data[0] == kLists)
    fuzzdict::run(data + 1, size - 1, kListWords.data(), kListWords.size(), asBoth, true, true,
                  [](vresource root) { widenValues(root, 0); });
  else
    fuzzdict::run(data, size, kWords, sizeof kWords / sizeof kWords[0], asBoth, true, true);
  fuzzapp::runOffSpentEvents();
  return 0;
}
