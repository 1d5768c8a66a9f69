// Menu items: the five classes and their build, the instance's life (init,
// destroy, copy, load, store), attributes by number, reactions to changes,
// choosing an item, sizes and drawing per look, and opening a sub-menu
// beside its item.
#include "dialog/menu/vmenuitem.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "dialog/menu/vmenuitem_int.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/menu/vmenunative.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vappshared_int.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/native/vwindowmsw.h"

namespace vmenuiteminternal {

namespace {

// The title of an item that has no text of its own; setDefaults and freeTitle point here. It is
// not heap memory, so vmenuItemOWNS_TITLE has to be clear whenever title holds this address, or
// freeTitle would hand it to vmemFree.
constexpr const char kEmptyTitle[] = "";

// ---- the menu operations' defaults -----------------------------------------------------------------

int yes(vmenu *) { return 1; }
int no(vmenu *) { return 0; }
vmenuItemList *noList(vmenu *) { return nullptr; }
int noPopup(vmenu *, vevent *) { return 0; }
void noFinish(vmenu *, vevent *, int) {}
void noAnchor(vmenu *, vobject *) {}
void noOwner(vmenu *, vmenuPopupOwnerFunc) {}
void noFlag(vmenu *, int) {}
void noDrag(vmenu *, vmenuPopupDragFunc) {}
void noRects(vmenu *, const vrect *, int) {}
void noRect(vmenu *, const vrect *) {}
vobject *noGetAnchor(vmenu *) { return nullptr; }
void noGetRect(vmenu *, vrect *out) { *out = {}; }
int noGetRects(vmenu *, const vrect **rects) {
  *rects = nullptr;
  return 0;
}
void noPlace(vmenu *, const vrect *, int, int) {}
// Decides by class name, so it needs no link to the menu module. The walk goes up the superclass
// chain, which lets any class derived from "vmenu" pass too. Names are interned, so comparing
// pointers is enough.
int namedMenu(vobject *object) {
  const vname *menuName = vnameInternLiteral("vmenu");
  for (vclass *cls = vobjectClassOf(object); cls; cls = vclassGetSuperclass(cls))
    if (vclassGetName(cls) == menuName) return 1;
  return 0;
}

// The entries are positional and must keep the field order of vmenuItemMenuOps. The first three
// share one function type, so the compiler would not notice if they were swapped. The defaults
// describe a menu that is enabled, closed and not native, which lets items work before
// vmenuItemSetMenuOps installs the real operations.
constexpr vmenuItemMenuOps kDefaultOps = {yes,      no,      no,     noList,     noPopup,   noFinish,
                                          noAnchor, noOwner, noFlag, noDrag,     noRects,   noRect,
                                          noGetAnchor, noGetRect, noGetRects, noPlace};
// constinit makes both variables ready before any run-time initializer runs, so a module that
// installs its operations during start-up does not have them overwritten later.
constinit vmenuItemMenuOps opsTable = kDefaultOps;
constinit vmenuItemIsMenuFunc menuCheck = namedMenu;

// ---- the module ------------------------------------------------------------------------------------

struct LookTable;

// State shared by all item classes, filled by buildClasses. It starts zeroed, and a null class
// pointer means that class has not been built yet.
struct Module {
  vclass *item, *separator, *toggle, *pushPin, *subMenu;
  vdict *attributes;
  vpool *attributesPool;
  // The drawing and sizing table of the look that was current when the classes were built. It is
  // null until buildClasses has run, and look() dereferences it without a test.
  const LookTable *look;
  int kind;
  uint32_t flags;
  vmenuItemNotifyFunc issueHook;
  // Set while buildClasses runs, so that a nested call from inside the build returns at once and
  // does not start a second build.
  bool building;
};
constinit Module state = {};

vclass *attributedClass() { return vobjectGetAttributedClass(); }
vmenuItem *asItem(void *object) { return static_cast<vmenuItem *>(object); }

// Makes the item's side record on first use, so an item without font, colour or sub-menu carries
// only a null pointer. Use it for writing; code that only reads tests item->attributes instead and
// treats null as "nothing set". The pool exists once buildClasses has run.
vmenuItemAttributes *attributesOf(vmenuItem *item) {
  if (!item->attributes) {
    auto *a = static_cast<vmenuItemAttributes *>(vpoolAlloc(state.attributesPool));
    *a = {};
    item->attributes = a;
  }
  return item->attributes;
}

// Setters call this after storing the new value, so whoever reacts can already read it from the
// item. The old and new pointers may refer to locals or to fields of the item, as in
// itemSetAccelerator, so a receiver must not keep them past the call.
void announce(vmenuItem *item, const vname *attribute, const void *old, const void *value) {
  vobjectSendValueNotify(&item->object, attribute, old, value);
}

// Null both for an item outside any list and for a list without an owner; callers have to allow
// for either.
vmenu *menuOf(const vmenuItem *item) { return item->list ? item->list->owner : nullptr; }
vwindow *windowOf(const vmenuItem *item) {
  vmenu *menu = menuOf(item);
  return menu ? vmenuItemMenuWindow(menu) : nullptr;
}

int indexOf(const vmenuItem *item) { return item->list ? vmenuItemListIndexOf(item->list, item) : -1; }

// Rounds a 16.16 fixed value to the nearest whole pixel: 0x18000 (1.5) plus 0x8000 is 0x20000,
// which shifts down to 2, while -1.5 becomes -1. The sum is made in 64 bits so that values near
// the top of the range do not overflow.
int pixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }
int ascentOf(vfont *font) { return font ? pixels(vfontMetrics.ascent(font)) : 0; }
int descentOf(vfont *font) { return font ? pixels(vfontMetrics.descent(font)) : 0; }
int heightOf(vfont *font) { return font ? pixels(vfontGetHeight(font)) : 0; }
int textWidth(vfont *font, const char *text) {
  return font && text ? pixels(vfontStringWidth(font, text, std::strlen(text))) : 0;
}
int glyphWidth(int number) { return vlafGetGlyph(number)->pixmap.width; }
int glyphHeight(int number) { return vlafGetGlyph(number)->pixmap.height; }


// ---- the rows ---------------------------------------------------------------------------------------

// The item's cell and label rectangles from its list; false outside a list.
bool cellOf(vmenuItem *item, vrect *cell, vrect *label) {
  int index = indexOf(item);
  if (index < 0) return false;
  vmenuItemListGetItemRect(item->list, index, cell, label);
  return true;
}

// The distance from the label's left edge to the column of the accelerator texts. It belongs to
// the list's layout and not to the item, which keeps the accelerators of all rows aligned.
int titleColumn(const vmenuItem *item) {
  return item->list ? vmenuItemListGetLayout(item->list)->titleColumn : 0;
}

// The colour is set inside a saved graphics state, so the caller's foreground is unchanged
// afterwards. A missing colour or an empty rectangle draws nothing.
void fillRect(const vrect &rect, vcolorShared *colour) {
  if (!colour || rect.width <= 0 || rect.height <= 0) return;
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(colour);
  vdrawCurrentPathOps->rectFill(&rect, 1);
  saved.restore();
}

void showText(const char *text) {
  if (text && text[0]) vdrawCurrentPathOps->show(text, static_cast<int>(std::strlen(text)));
}

void showGlyphAt(int number, int x, int y) {
  vdrawCurrentPathOps->moveTo(x, y);
  vlafShowGlyph(number);
}

// The test for a non-negative default index matters: indexOf answers -1 for an item the list does
// not find, and without the test that would match a list whose default index is negative.
bool isDefaultItem(vmenuItem *item) {
  return item->list && item->list->defaultIndex >= 0 && item->list->defaultIndex == indexOf(item);
}

// Answers the foreground when it equals the background, by pointer or by value, else null. Text
// drawn then would be invisible, and the label functions use this to switch to black over a dimmed
// cell for disabled items.
vcolorShared *sameAsBackground() {
  vcolorShared *fg = vdrawCurrentState->foreground;
  vcolorShared *bg = vdrawCurrentState->background;
  return fg && bg && (fg == bg || vcolorEqual(&fg->color, &bg->color)) ? fg : nullptr;
}
bool foregroundIsBlack() {
  vcolorShared *fg = vdrawCurrentState->foreground;
  return fg && (fg == vcolorGetBlack() || vcolorEqual(&fg->color, &vcolorGetBlack()->color));
}

// The title with its mnemonic underlined, and the accelerator text in the
// right column.
void showLabelText(vmenuItem *item, int x, int y) {
  vdrawCurrentPathOps->moveTo(x, y);
  showText(item->title);
  // Showing the title moved the current point, so it is put back to the start of the title before
  // the mnemonic is marked. An item without a mnemonic or with an empty title has nothing to mark.
  if (item->mnemonic && item->title[0]) {
    vdrawCurrentPathOps->moveTo(x, y);
    vlafDrawMnemonic(item->title, item->mnemonic);
  }
  if (item->accelerator) {
    vdrawCurrentPathOps->moveTo(x + titleColumn(item), y);
    vdrawShowKeyBinding(static_cast<uint32_t>(item->accelerator));
  }
}

// ---- per-look operations ------------------------------------------------------------------------------

using SizeOp = void (*)(vmenuItem *item, vmenuItemSize *size, vfont *font, bool native);
using LabelOp = void (*)(vmenuItem *item, int x, int y);
using CellOp = void (*)(vmenuItem *item, const vrect *cell, const vrect *label);
using SelectableOp = int (*)(vmenuItem *item);

// One look's way of measuring and drawing items. Every entry is called without a null test, so a
// look that has nothing to do for an operation must name one of the do-nothing functions.
struct LookTable {
  // Metrics read by number through vmenuItemGetLookMetric. Word 3 is also the inset from the
  // menu's left and right edges that openBeside uses to find the row a sub-menu hangs from.
  int16_t words[5];
  // Operation 0 runs for every item at the end of baseSize. Operations 1 to 4 belong to
  // separators, toggles, push-pins and sub-menu items and run after it on the same record, so they
  // add to its result or overwrite it.
  SizeOp size[5];
  SelectableOp selectable;
  LabelOp label;
  CellOp separator;
  CellOp toggleMark;
  CellOp pushPin;
  CellOp cascade;
  CellOp hilited;
  CellOp normal;
};

void sizeNothing(vmenuItem *, vmenuItemSize *, vfont *, bool) {}
void cellNothing(vmenuItem *, const vrect *, const vrect *) {}
void labelNothing(vmenuItem *, int, int) {}
int selectableEnabled(vmenuItem *item) { return (item->flags & vmenuItemENABLED) != 0; }
// In the looks that use this, a disabled item can still be highlighted and only separators are
// skipped. Highlighting is therefore no proof that an item may be issued.
int selectableNotSeparator(vmenuItem *item) {
  return !vclassIsSubclass(vmenuItemClassOf(item), state.separator);
}

// Windows.
void winSize0(vmenuItem *, vmenuItemSize *s, vfont *font, bool native) {
  int w = glyphWidth(32), h = glyphHeight(32), desc = descentOf(font);
  // Makes room at the left for the toggle glyph. A glyph 9 wide gives 8 * (10 / 8) + 7 = 15, and
  // one 14 wide gives 15 as well, because the division drops the rest.
  s->left = clamp16(s->left + 8 * ((w + 1) / 8) + 7);
  // Raises the ascent when the text is lower than the glyph. With ascent 10, descent 3 and glyph
  // height 16, 15 is less than 16, so the ascent becomes 13 and ascent plus descent equals the
  // glyph height.
  if (s->ascent + desc + 2 < h) s->ascent = clamp16(h - desc);
  if (!native) s->right = clamp16(s->right + w);
}
void winSizeSeparator(vmenuItem *, vmenuItemSize *s, vfont *font, bool) {
  s->titleWidth = s->left = s->right = 0;
  // Overwrites what operation 0 computed, since a separator has no text. Font height 16 and
  // descent 3 give 8 - 1 - 3 - 2 = 2; small fonts stop at 0.
  s->ascent = clamp16(std::max(0, heightOf(font) / 2 - 1 - descentOf(font) - 2));
}
void winSizeSubMenu(vmenuItem *, vmenuItemSize *s, vfont *, bool native) {
  if (!native) s->right = clamp16(s->right + glyphWidth(31));
}
// Win95.
void w95Size0(vmenuItem *, vmenuItemSize *s, vfont *font, bool native) {
  int w = glyphWidth(118), h = glyphHeight(118), desc = descentOf(font);
  s->left = clamp16(s->left + 8 * ((w + 3) / 8) + 5);
  if (s->ascent + desc + 4 < h) s->ascent = clamp16(h - desc);
  // Must be read before the next line adds the arrow's room, after which right would be positive
  // for every item and the 2-pixel correction would apply to items without accelerator text too.
  bool hadRight = s->right > 0;
  // For a glyph 13 wide the addition is 3 * 7 = 21. Accelerator text 40 wide therefore gives 40 +
  // 21 - 2 = 59, and an item without one gives 21. In a native menu the next line takes 12 off
  // again.
  s->right = clamp16(s->right + 3 * ((w + 1) / 2) - (hadRight ? 2 : 0));
  if (native) s->right = clamp16(s->right + 1 - w);
}
void w95SizeSeparator(vmenuItem *, vmenuItemSize *s, vfont *font, bool) {
  s->titleWidth = s->left = s->right = 0;
  s->ascent = clamp16(std::max(0, (heightOf(font) + 5) / 2 - descentOf(font) - 4));
}
// Motif.
void motifSizeSeparator(vmenuItem *, vmenuItemSize *s, vfont *font, bool) {
  s->titleWidth = s->left = s->right = 0;
  // The ascent goes below zero here, unlike in the Windows looks: a descent of 3 gives -7. Code
  // that sums up row heights has to keep it signed.
  s->ascent = clamp16(-1 - 2 * descentOf(font));
}
void motifSizeToggle(vmenuItem *, vmenuItemSize *s, vfont *, bool) { s->left = clamp16(s->left + 20); }
void motifSizePushPin(vmenuItem *item, vmenuItemSize *s, vfont *font, bool) {
  s->titleWidth = s->left = s->right = 0;
  s->ascent = clamp16(2 * (2 * vmenuItemDetermineLineWidth(item) - descentOf(font)) - 1);
}
void right10(vmenuItem *, vmenuItemSize *s, vfont *, bool) { s->right = clamp16(s->right + 10); }
// Open Look.
void olSize0(vmenuItem *item, vmenuItemSize *s, vfont *, bool) {
  s->left = clamp16(s->left + 9);
  s->right = clamp16(s->right + 9);
  // Open Look makes toggles taller here, by the flag and not by the class, so its table needs no
  // separate toggle operation. Exclusive toggles get 4 extra pixels and the others 8.
  if (item->flags & vmenuItemTOGGLE_CAPABLE) s->ascent = clamp16(s->ascent + ((item->flags & vmenuItemEXCLUSIVE) ? 4 : 8));
}
void olSizeSeparator(vmenuItem *, vmenuItemSize *s, vfont *font, bool) {
  s->reserved = s->titleWidth = s->left = s->right = 0;
  s->ascent = clamp16(ascentOf(font) / 3);
}
// CUA.
void cuaSize0(vmenuItem *, vmenuItemSize *s, vfont *, bool) {
  s->left = clamp16(s->left + 13);
  // The gap of 13 goes after the accelerator text when there is one and otherwise after the title.
  // A title 50 wide without accelerator becomes 63, and right stays 0 until right13 adds to it for
  // a sub-menu item.
  if (s->right > 0)
    s->right = clamp16(s->right + 13);
  else
    s->titleWidth = clamp16(s->titleWidth + 13);
}
void cuaSizeSeparator(vmenuItem *item, vmenuItemSize *s, vfont *, bool) {
  s->titleWidth = s->left = s->right = 0;
  s->ascent = clamp16(vmenuItemDetermineLineWidth(item));
}
void right13(vmenuItem *, vmenuItemSize *s, vfont *, bool) { s->right = clamp16(s->right + 13); }

// Labels.
void labelWindows(vmenuItem *item, int x, int y) {
  // A disabled label is dimmed only when the text colour matches the background or is black;
  // another foreground already carries the disabled colour chosen by the drawing code before. The
  // dimming comes before the text, which is then drawn over it.
  if (!vmenuItemIsDrawnEnabled(item)) {
    vrect cell, label;
    if (cellOf(item, &cell, &label)) {
      if (sameAsBackground()) {
        vlafDimRect(&cell);
        vdrawCurrentOps->setColor(vcolorGetBlack());
      } else if (foregroundIsBlack()) {
        vlafDimRect(&cell);
      }
    }
  }
  showLabelText(item, x, y);
}
void labelPlain(vmenuItem *item, int x, int y) { showLabelText(item, x, y); }
void labelOpenLook(vmenuItem *item, int x, int y) {
  vdrawCurrentPathOps->moveTo(x, y);
  showText(item->title);
  if (item->accelerator) {
    vdrawCurrentPathOps->moveTo(x + titleColumn(item), y);
    vdrawShowKeyBinding(static_cast<uint32_t>(item->accelerator));
  }
}
void labelWin95(vmenuItem *item, int x, int y) {
  // Both the bold font of the default item and the colours of a disabled one are set below, so the
  // whole function works inside a saved state.
  vdrawSaveBracket saved;
  if (isDefaultItem(item)) {
    if (vfont *font = vdrawCurrentState->attributes ? vdrawCurrentState->attributes->font : nullptr)
      vdrawCurrentOps->setFont(vfontDerive(font, vscribeLiteral("face:bold-face:~oblique-face:~italic")));
  }
  if (!vmenuItemIsDrawnEnabled(item)) {
    if (sameAsBackground()) {
      vrect cell, label;
      if (cellOf(item, &cell, &label)) vlafDimRect(&cell);
      vdrawCurrentOps->setColor(vcolorGetBlack());
      showLabelText(item, x, y);
    } else {
      vcolorScheme scheme{};
      vmenuItemDetermineColors(item, 0x50, &scheme);
      if (scheme.entries[vcolorSchemeSHADOW_TOP]) vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeSHADOW_TOP]);
      // Etched text: one copy in the top shadow colour is shifted one pixel right and, as y grows
      // upwards, one pixel down. The second copy in the bottom shadow colour is drawn in place
      // over it. The order matters, since the later copy covers the earlier one where they
      // overlap.
      showLabelText(item, x + 1, y - 1);
      if (scheme.entries[vcolorSchemeSHADOW_BOTTOM])
        vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeSHADOW_BOTTOM]);
      showLabelText(item, x, y);
    }
  } else {
    showLabelText(item, x, y);
  }
  saved.restore();
}

// Separators.
int lineWidthNow() { return std::max(1, static_cast<int>(vdrawCurrentState->roundedLineWidth)); }
// Draws a rule across the full cell at mid-height. A cell at y 20 with height 8 has its middle at
// 24, so the Windows look, with offset 1, starts the rule at 25. Without a border colour the
// current foreground is used.
void separatorLine(vmenuItem *item, const vrect *cell, int offset) {
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 1u << vcolorSchemeCOLOR_BORDER, &scheme);
  int y = cell->y + cell->height / 2 + offset;
  fillRect({cell->x, clamp16(y), cell->width, clamp16(lineWidthNow())},
           scheme.entries[vcolorSchemeCOLOR_BORDER] ? scheme.entries[vcolorSchemeCOLOR_BORDER]
                                                    : vdrawCurrentState->foreground);
}
void separatorWindows(vmenuItem *item, const vrect *cell, const vrect *) { separatorLine(item, cell, 1); }
void separatorCUA(vmenuItem *item, const vrect *cell, const vrect *) { separatorLine(item, cell, 0); }
void separatorBevel(vmenuItem *item, const vrect *cell, const vrect *) {
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 0x50, &scheme);
  // The etched line is two pixels high and straddles the middle of the cell: for y 20 and height 8
  // it covers rows 23 and 24.
  int y = cell->y + cell->height / 2;
  vrect line = {cell->x, clamp16(y - 1), cell->width, 2};
  vdrawEtchRects(&line, 1, scheme.entries[vcolorSchemeSHADOW_BOTTOM], scheme.entries[vcolorSchemeSHADOW_TOP]);
}

// Toggle marks, centred in the left column.
void glyphInLeftColumn(int number, const vrect *cell, const vrect *label) {
  // The left column is whatever lies between the cell's edge and the label, as the size operations
  // reserved it. With a column of 21 and a glyph of 13 the mark starts 4 pixels in.
  int left = label->x - cell->x;
  int x = cell->x + (left - glyphWidth(number)) / 2;
  int y = cell->y + (cell->height - glyphHeight(number)) / 2;
  showGlyphAt(number, x, y);
}
void toggleWindows(vmenuItem *item, const vrect *cell, const vrect *label) {
  if (vmenuItemIsToggleOn(item)) glyphInLeftColumn(32, cell, label);
}
void toggleWin95(vmenuItem *item, const vrect *cell, const vrect *label) {
  if (vmenuItemIsToggleOn(item)) glyphInLeftColumn(vmenuItemIsExclusive(item) ? 119 : 118, cell, label);
}
void toggleCUA(vmenuItem *item, const vrect *cell, const vrect *label) {
  if (vmenuItemIsToggleOn(item)) glyphInLeftColumn(100, cell, label);
}
void toggleMotif(vmenuItem *item, const vrect *cell, const vrect *label) {
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 0x50 | (1u << vcolorSchemeBACKGROUND_DEBOSS), &scheme);
  // The box is at most 12 pixels and leaves at least one pixel above and below in a low row: a
  // cell 18 high gives 12, one 10 high gives 8.
  int size = std::min(12, static_cast<int>(cell->height) - 2);
  vrect box = {clamp16(cell->x + (label->x - cell->x - size) / 2), clamp16(cell->y + (cell->height - size) / 2),
               clamp16(size), clamp16(size)};
  bool on = vmenuItemIsToggleOn(item);
  // Swapping the two shadow colours turns the raised box into a sunken one, which together with
  // the fill shows the toggle as on.
  vcolorShared *top = scheme.entries[on ? vcolorSchemeSHADOW_BOTTOM : vcolorSchemeSHADOW_TOP];
  vcolorShared *bottom = scheme.entries[on ? vcolorSchemeSHADOW_TOP : vcolorSchemeSHADOW_BOTTOM];
  vcolorShared *fill = on ? scheme.entries[vcolorSchemeBACKGROUND_DEBOSS] : nullptr;
  if (vmenuItemIsExclusive(item))
    vlafDrawDiamond(&box, fill, top, bottom);
  else
    vlafDrawBox3D(&box, fill, top, bottom);
}
void toggleOpenLook(vmenuItem *item, const vrect *cell, const vrect *label) {
  // Inside the left column, clear of the title.
  int size = std::max(4, std::min(static_cast<int>(label->x - cell->x) - 2, static_cast<int>(cell->height) - 2));
  vrect box = {clamp16(cell->x + (label->x - cell->x - size) / 2), clamp16(cell->y + (cell->height - size) / 2),
               clamp16(size), clamp16(size)};
  if (vmenuItemIsExclusive(item))
    vdrawStrokeArcs(&box, 1, 0, 0);
  else
    vdrawFrameRects(&box, 1);
  if (vmenuItemIsToggleOn(item)) {
    vrect inner;
    // The mark inside the box shrinks by 3 on each side from size 9 upwards and by 2 below that: a
    // box of 12 holds a mark of 6, and a box of 8 holds one of 4.
    const int inset = size >= 9 ? 3 : 2;
    vrectInset(&box, inset, inset, &inner);
    if (vmenuItemIsExclusive(item))
      vdrawFillChords(&inner, 1, 0, 0);
    else
      vdrawCurrentPathOps->rectFill(&inner, 1);
  }
}

// Push-pins.
void pinMotif(vmenuItem *, const vrect *cell, const vrect *) {
  // The dash and line width would otherwise stay in force for the rows drawn after this one.
  vdrawSaveBracket saved;
  const float dash[2] = {3.0f, 3.0f};
  vdrawCurrentOps->setDash(2, dash, 0.0);
  vdrawCurrentOps->setLineWidth(1.0);
  int y = cell->y + cell->height / 2;
  vdrawCurrentPathOps->moveTo(cell->x, y);
  vdrawCurrentPathOps->lineTo(cell->x + cell->width, y);
  vdrawCurrentPathOps->stroke();
  saved.restore();
}
void pinOpenLook(vmenuItem *item, const vrect *cell, const vrect *) {
  // The pin: a head and a shaft, pushed in (filled head) while the copy
  // it tore off exists.
  bool in = item->data != nullptr;
  int y = cell->y + cell->height / 2;
  // The pin is 16 wide, a head of 7 and a shaft of 9, so starting 8 left of the middle centres it.
  // In a cell at 0 with width 100 the head starts at 42 and the shaft runs from 49 to 58.
  int x = cell->x + cell->width / 2 - 8;
  vrect head = {clamp16(x), clamp16(y - 3), 7, 7};
  if (in)
    vdrawFillChords(&head, 1, 0, 0);
  else
    vdrawStrokeArcs(&head, 1, 0, 0);
  vdrawCurrentPathOps->moveTo(x + 7, y);
  vdrawCurrentPathOps->lineTo(x + 16, y);
  vdrawCurrentPathOps->stroke();
}

// Cascade arrows.
void glyphAtRightEdge(int number, const vrect *cell) {
  int x = cell->x + cell->width - glyphWidth(number);
  int y = cell->y + (cell->height - glyphHeight(number)) / 2;
  showGlyphAt(number, x, y);
}
void cascadeWindows(vmenuItem *, const vrect *cell, const vrect *) { glyphAtRightEdge(31, cell); }
void cascadeWin95(vmenuItem *, const vrect *cell, const vrect *) { glyphAtRightEdge(117, cell); }
void cascadeMotif(vmenuItem *item, const vrect *cell, const vrect *) {
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 0x50 | (1u << vcolorSchemeBACKGROUND), &scheme);
  int x = cell->x + cell->width - 10;
  int y = cell->y + cell->height / 2;
  vlafDrawHorizontalArrow(x, y, -8, 4, scheme.entries[vcolorSchemeSHADOW_TOP], scheme.entries[vcolorSchemeSHADOW_BOTTOM],
                          scheme.entries[vcolorSchemeBACKGROUND]);
}
void cascadeOpenLook(vmenuItem *, const vrect *cell, const vrect *) {
  // The menu mark: a small triangle pointing right.
  int x = cell->x + cell->width - 12, y = cell->y + cell->height / 2;
  vdrawCurrentPathOps->moveTo(x, y + 4);
  vdrawCurrentPathOps->lineTo(x + 6, y);
  vdrawCurrentPathOps->lineTo(x, y - 4);
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(0);
}
void cascadeCUA(vmenuItem *item, const vrect *cell, const vrect *label) {
  // The 13 pixels are those that right13 reserved when the item was measured. With an accelerator
  // the arrow moves to 13 past the accelerator column, but no further right than this place: label
  // x 13 and title column 100 give 126, which a cell 120 wide cuts back to 107.
  int x = cell->x + cell->width - 13;
  if (item->accelerator && item->list) {
    // After the accelerator text.
    x = label->x + titleColumn(item) + 13;
    x = std::min(x, cell->x + cell->width - 13);
  }
  showGlyphAt(99, x, cell->y + (cell->height - glyphHeight(99)) / 2);
}

// Cells.
void drawLabelNow(vmenuItem *item, const vrect *label) { vmenuItemDrawLabel(item, label->x, label->y); }

// Fills the whole cell before the label is drawn, which removes the previous state of the row. It
// leaves colours changed in the current graphics state and relies on drawCell, which brackets the
// call.
void cellFilled(vmenuItem *item, const vrect *cell, const vrect *label, bool hilited) {
  vcolorScheme scheme{};
  uint32_t mask = hilited ? (1u << vcolorSchemeBACKGROUND_HILITE) | (1u << vcolorSchemeFOREGROUND_HILITE)
                          : (1u << vcolorSchemeBACKGROUND) | (1u << vcolorSchemeFOREGROUND);
  vmenuItemDetermineDrawColors(item, mask, &scheme);
  vcolorShared *back = scheme.entries[hilited ? vcolorSchemeBACKGROUND_HILITE : vcolorSchemeBACKGROUND];
  vcolorShared *fore = scheme.entries[hilited ? vcolorSchemeFOREGROUND_HILITE : vcolorSchemeFOREGROUND];
  if (!back) back = vdrawCurrentState->background;
  fillRect(*cell, back);
  // The label functions compare the foreground with the current background, so that background has
  // to be the colour just filled in and not the window's.
  if (back) vdrawSetBackground(back);
  if (fore) vdrawCurrentOps->setColor(fore);
  drawLabelNow(item, label);
}
void hiliteFill(vmenuItem *item, const vrect *cell, const vrect *label) { cellFilled(item, cell, label, true); }
void normalFill(vmenuItem *item, const vrect *cell, const vrect *label) { cellFilled(item, cell, label, false); }
// Draws only the edge around the cell and leaves fill and label as they are, so a change of
// highlight does not repaint the text.
void hiliteMotif(vmenuItem *item, const vrect *cell, const vrect *) {
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 0x50, &scheme);
  vdrawEtchRects(cell, 1, scheme.entries[vcolorSchemeSHADOW_TOP], scheme.entries[vcolorSchemeSHADOW_BOTTOM]);
}
// Takes the highlight away by framing the outermost ring of the cell and the ring inside it in the
// background colour. The label is not touched here either.
void normalMotif(vmenuItem *item, const vrect *cell, const vrect *) {
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 1u << vcolorSchemeBACKGROUND, &scheme);
  vdrawSaveBracket saved;
  if (scheme.entries[vcolorSchemeBACKGROUND]) vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeBACKGROUND]);
  vdrawFrameRects(cell, 1);
  vrect inner;
  vrectInset(cell, 1, 1, &inner);
  vdrawFrameRects(&inner, 1);
  saved.restore();
}
// Leaves two line widths free at the left and right so that the highlight does not touch the
// menu's border. With a line width of 1 a cell 100 wide is narrowed to 96.
vrect narrowed(vmenuItem *item, const vrect *cell) {
  int inset = 2 * vmenuItemDetermineLineWidth(item);
  vrect out;
  vrectInset(cell, inset, 0, &out);
  return out;
}
void hiliteCUA(vmenuItem *item, const vrect *cell, const vrect *label) {
  vrect inner = narrowed(item, cell);
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 0x50, &scheme);
  vdrawEtchRects(&inner, 1, scheme.entries[vcolorSchemeSHADOW_BOTTOM], scheme.entries[vcolorSchemeSHADOW_TOP]);
  vrect shifted;
  // The label moves one pixel right and down while highlighted. normalCUA therefore has to clear
  // the cell before it draws the label in its usual place, or both copies would show.
  vrectOffset(label, 1, -1, &shifted);
  drawLabelNow(item, &shifted);
}
void normalCUA(vmenuItem *item, const vrect *cell, const vrect *label) {
  vrect inner = narrowed(item, cell);
  fillRect(inner, vdrawCurrentState->background);
  drawLabelNow(item, label);
}
void ovalCell(vmenuItem *item, const vrect *cell, const vrect *label, bool pressed) {
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 0x50 | (1u << vcolorSchemeBACKGROUND), &scheme);
  int flags = pressed ? vlafOVAL_PRESSED : 0;
  // The flat form is used unless the look had its 3D flag when the classes were built; state.flags
  // is not read again later.
  if (!(state.flags & vlaf3D)) flags |= vlafOVAL_FLAT;
  vdrawSaveBracket saved;
  vlafDrawOvalButton(cell, flags, scheme.entries[vcolorSchemeSHADOW_TOP], scheme.entries[vcolorSchemeSHADOW_BOTTOM],
                     scheme.entries[vcolorSchemeBACKGROUND], scheme.entries[vcolorSchemeSHADOW_BOTTOM]);
  // The state is restored before the label is drawn, so the label gets the colours and font the
  // caller set up and not those left by the button.
  saved.restore();
  drawLabelNow(item, label);
}
void hiliteOpenLook(vmenuItem *item, const vrect *cell, const vrect *label) { ovalCell(item, cell, label, true); }
void normalOpenLook(vmenuItem *item, const vrect *cell, const vrect *label) { ovalCell(item, cell, label, false); }

// Used for a look kind that tableFor does not know. Items then have their plain text size and draw
// nothing, but state.look is still a valid table.
constexpr LookTable kNone = {{0, 0, 0, 0, 0},
                             {sizeNothing, sizeNothing, sizeNothing, sizeNothing, sizeNothing},
                             selectableEnabled, labelNothing, cellNothing, cellNothing, cellNothing, cellNothing,
                             cellNothing, cellNothing};
constexpr LookTable kWindows = {{0, 0, 0, 8, 0},
                                {winSize0, winSizeSeparator, sizeNothing, sizeNothing, winSizeSubMenu},
                                selectableNotSeparator, labelWindows, separatorWindows, toggleWindows, cellNothing,
                                cascadeWindows, hiliteFill, normalFill};
constexpr LookTable kWin95 = {{0, 0, 0, 6, 0},
                              {w95Size0, w95SizeSeparator, sizeNothing, sizeNothing, sizeNothing},
                              selectableNotSeparator, labelWin95, separatorBevel, toggleWin95, cellNothing,
                              cascadeWin95, hiliteFill, normalFill};
constexpr LookTable kMotif = {{0, 0, 10, 0, 0},
                              {sizeNothing, motifSizeSeparator, motifSizeToggle, motifSizePushPin, right10},
                              selectableEnabled, labelPlain, separatorBevel, toggleMotif, pinMotif, cascadeMotif,
                              hiliteMotif, normalMotif};
constexpr LookTable kOpenLook = {{0, 0, 0, 0, 0},
                                 {olSize0, olSizeSeparator, sizeNothing, sizeNothing, right10},
                                 selectableEnabled, labelOpenLook, cellNothing, toggleOpenLook, pinOpenLook,
                                 cascadeOpenLook, hiliteOpenLook, normalOpenLook};
constexpr LookTable kCUA = {{13, 0, 13, 0, 0},
                            {cuaSize0, cuaSizeSeparator, sizeNothing, sizeNothing, right13},
                            selectableNotSeparator, labelPlain, separatorCUA, toggleCUA, cellNothing, cascadeCUA,
                            hiliteCUA, normalCUA};

const LookTable *tableFor(int kind) {
  switch (kind) {
    case vlafWINDOWS: return &kWindows;
    case vlafWIN95: return &kWin95;
    case vlafMOTIF: return &kMotif;
    case vlafOPEN_LOOK: return &kOpenLook;
    case vlafCUA: return &kCUA;
    default: return &kNone;
  }
}

// Valid only after buildClasses. Code working on an existing item can rely on that, because the
// item's class came from there; public functions that may be called earlier run buildClasses
// first.
const LookTable &look() { return *state.look; }

// ---- fields ---------------------------------------------------------------------------------------

void setDefaults(vmenuItem *item) {
  // Overwrites the fields without releasing anything, so it is only for an instance whose fields
  // hold nothing yet, as in itemInit and at the start of a load.
  item->notify = nullptr;
  item->data = nullptr;
  item->title = kEmptyTitle;
  item->attributes = nullptr;
  item->list = nullptr;
  item->accelerator = 0;
  item->mnemonic = 0;
  item->flags = vmenuItemFLAGS_NEW;
}

// Leaves the item with a valid empty title and the ownership bit clear, so calling it twice frees
// the text only once.
void freeTitle(vmenuItem *item) {
  if (item->flags & vmenuItemOWNS_TITLE) vmemFree(const_cast<char *>(item->title));
  item->title = kEmptyTitle;
  item->flags &= static_cast<uint16_t>(~vmenuItemOWNS_TITLE);
}

void releaseAttributes(vmenuItem *item) {
  // The record is detached from the item first, so anything that looks at the item while the
  // sub-menu is being destroyed finds no sub-menu.
  vmenuItemAttributes *a = std::exchange(item->attributes, nullptr);
  if (!a) return;
  // The item owns its sub-menu and holds a reference on its colour, so both are given up here. The
  // font is only borrowed: the setter takes no reference, and none is released.
  if (a->subMenu) vexDiscarding([&] { vinstanceDestroy(reinterpret_cast<vinstance *>(a->subMenu)); });
  if (a->foreground) vcolorRelease(a->foreground);
  vpoolFree(state.attributesPool, a);
}

void releaseHeld(vmenuItem *item) {
  releaseAttributes(item);
  freeTitle(item);
}

// The leader a sub-menu takes: the leader of the item's menu's window.
void leadSubMenu(vmenuItem *item) {
  // Does nothing until the item has both a sub-menu and a list with a menu. It is called when
  // either is set, so the order in which they arrive does not matter.
  vmenu *sub = vmenuItemGetSubMenu(item);
  vwindow *menuWindow = windowOf(item);
  if (!sub || !menuWindow) return;
  vwindowSetLeader(vmenuItemMenuWindow(sub), vwindowGetLeader(menuWindow));
}

// ---- the instance ---------------------------------------------------------------------------------

void itemInit(vinstance *instance) {
  vclassGetSlot(attributedClass(), vinstanceSLOT_INIT)(instance);
  setDefaults(asItem(instance));
}

// Items being issued, innermost first: a command or notify function may
// destroy its item (and the menu holding it), after which the issue stops.
struct IssueWatch {
  const vmenuItem *item;
  bool gone;
  IssueWatch *next;
};
IssueWatch *issueWatches = nullptr;

// Lives on the stack for the length of one issue and links itself into issueWatches, where
// itemDestroy finds it. It cannot be copied because the list holds the address of its member.
class WatchingIssue {
 public:
  explicit WatchingIssue(const vmenuItem *item) : watch_{item, false, issueWatches} { issueWatches = &watch_; }
  // Unlinks by searching for its own record, so it stays correct even when it is not at the head
  // of the list.
  ~WatchingIssue() {
    for (IssueWatch **at = &issueWatches; *at; at = &(*at)->next)
      if (*at == &watch_) {
        *at = watch_.next;
        break;
      }
  }
  WatchingIssue(const WatchingIssue &) = delete;
  WatchingIssue &operator=(const WatchingIssue &) = delete;
  bool gone() const { return watch_.gone; }

 private:
  IssueWatch watch_;
};

// Marks every running issue of this item first, so itemIssue stops when it gets control back, and
// runs the superclass's destroy last, while the item's own fields have already been released.
void itemDestroy(vinstance *instance) {
  vmenuItem *item = asItem(instance);
  for (IssueWatch *watch = issueWatches; watch; watch = watch->next)
    if (watch->item == item) watch->gone = true;
  // Nothing queued (a delayed sub-menu or hand-back) outlives the item.
  veventWithdrawData(item);
  releaseHeld(item);
  vclassGetSlot(attributedClass(), vinstanceSLOT_DESTROY)(instance);
}

// Copies onto an existing item, which keeps its own place in its list. If that item's menu is
// shown natively, its native entry is removed before the fields change and inserted again once
// they are complete.
void itemCopy(vobject *sourceObject, vobject *destinationObject) {
  // Copying an item onto itself would free its title and sub-menu before they were read.
  if (sourceObject == destinationObject) return;
  vmenuItem *source = asItem(sourceObject);
  vmenuItem *to = asItem(destinationObject);
  vmenu *menu = menuOf(to);
  bool native = menu && shownNatively(menu);
  vclassGetSlot(attributedClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  vmenuItemAttributes *from = source->attributes;
  // Everything that can fail is made first.
  vinstanceGuard sub(from && from->subMenu ? &vobjectClone(reinterpret_cast<vobject *>(from->subMenu))->instance
                                           : nullptr);
  vmemGuard<char> title((source->flags & vmenuItemOWNS_TITLE) ? vappinternal::copyText(vscribeLiteral(source->title))
                                                              : nullptr);
  if (native) vmenuNativeRemoveItem(menu, to);
  to->notify = source->notify;
  to->data = source->data;
  to->accelerator = source->accelerator;
  to->mnemonic = source->mnemonic;
  freeTitle(to);
  // Text owned by the source was duplicated above; text it only borrows is shared by pointer and
  // must outlive both items.
  to->title = title.get() ? title.release() : source->title;
  releaseAttributes(to);
  // Bits outside the mask keep the destination's values. For the duplicated title to be freed
  // later, vmenuItemOWNS_TITLE has to come over in this mask, since freeTitle has just cleared it.
  to->flags = static_cast<uint16_t>((to->flags & ~vmenuItemFLAGS_COPIED) | (source->flags & vmenuItemFLAGS_COPIED));
  if (from) {
    // The old record is gone, so this makes a fresh one. The pull-right state and the pending
    // count are not taken over, because they describe the source's own sub-menu as it is now.
    vmenuItemAttributes *a = attributesOf(to);
    a->font = from->font;
    if ((a->foreground = from->foreground)) vcolorRetain(a->foreground);
    a->subMenu = reinterpret_cast<vmenu *>(sub.release());
    leadSubMenu(to);
  }
  if (native) {
    int index = indexOf(to);
    vmenuNativeInsertMenuItem(menu, to, index);
  }
  // The copied title, font or accelerator may need a different width, so a size change is reported
  // whatever was copied.
  vobjectSendNotify(&to->object, names().size);
}

vobject *itemCopyInit(vobject *source, vobject *memory) {
  // itemCopy releases what the destination holds before it fills it, so the new memory first needs
  // valid empty fields.
  itemInit(&memory->instance);
  try {
    itemCopy(source, memory);
  } catch (...) {
    // The caller gets no object when the copy fails, so what the fields already hold is released
    // here before the exception goes on.
    vexDiscarding([&] { releaseHeld(asItem(memory)); });
    throw;
  }
  asItem(memory)->list = nullptr;
  return memory;
}

// ---- the stored form ---------------------------------------------------------------------------------

void itemLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vmenuItem *item = asItem(memory);
  // Without stored flags the kind's own start (toggle-capable, a
  // separator disabled); stored flags are taken masked, as they were kept.
  setDefaults(item);
  // An instance being loaded does not pass through toggleInit or separatorInit, so what they set
  // is repeated here from the class.
  if (vclassIsSubclass(vmenuItemClassOf(item), state.toggle)) item->flags |= vmenuItemTOGGLE_CAPABLE;
  if (vclassIsSubclass(vmenuItemClassOf(item), state.separator)) item->flags &= static_cast<uint16_t>(~vmenuItemENABLED);
  try {
    int32_t flags;
    // Stored flags replace the whole word, including the kind's start values. This has to come
    // before the title is read, because vmenuItemOWNS_TITLE is added there and would be lost.
    if (vresourceTestGetInteger(resource, n.flags, &flags)) item->flags = static_cast<uint16_t>(flags & vmenuItemFLAGS_STORED);
    vscribe *title = nullptr;
    if (vresourceTestGetScribe(resource, n.title, &title)) {
      item->title = vappinternal::copyText(title);
      item->flags |= vmenuItemOWNS_TITLE;
    }
    int32_t accelerator;
    if (vresourceTestGetInteger(resource, n.accelerator, &accelerator)) item->accelerator = accelerator;
    int mnemonic;
    if (vresourceTestGetCharacter(resource, n.mnemonic, &mnemonic)) item->mnemonic = static_cast<uint8_t>(mnemonic);
    vresource stored;
    if (vresourceTestGet(resource, n.font, &stored)) {
      vfont *font = vfontLoad(stored);
      attributesOf(item)->font = font;
    }
    if (vresourceTestGet(resource, n.foreground, &stored)) {
      vcolorShared *colour = vcolorLoadIntern(stored);
      attributesOf(item)->foreground = colour;
    }
    if (vresourceTestGet(resource, n.subMenu, &stored)) {
      vobject *sub = vobjectLoadNew(stored);
      // A sub-menu must be a menu.
      if (!menuCheck(sub)) {
        // The loaded object is not attached to the item yet, so the handler below would not
        // release it.
        vinstanceDestroy(&sub->instance);
        fail(&vexArgClass, "the stored sub-menu is not a menu", "vmenuItemLoad");
      }
      attributesOf(item)->subMenu = reinterpret_cast<vmenu *>(sub);
    }
  } catch (...) {
    vexDiscarding([&] { releaseHeld(item); });
    throw;
  }
}

// Writes the same entries that itemLoadInit reads. A field without a value has its entry removed,
// so storing over an older record leaves no stale title, key or colour behind. The notify function
// and the data pointer belong to the running program and are not stored.
void itemStore(vobject *object, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_STORE)(object, resource);
  vmenuItem *item = asItem(object);
  vresourceSetInteger(resource, n.flags, item->flags & vmenuItemFLAGS_STORED);
  if (item->title && item->title[0])
    vresourceSetString(resource, n.title, item->title, static_cast<uint32_t>(std::strlen(item->title)));
  else
    vresourceRemoveIfPresent(resource, n.title);
  if (item->accelerator)
    vresourceSetInteger(resource, n.accelerator, item->accelerator);
  else
    vresourceRemoveIfPresent(resource, n.accelerator);
  if (item->mnemonic)
    vresourceSetCharacter(resource, n.mnemonic, item->mnemonic);
  else
    vresourceRemoveIfPresent(resource, n.mnemonic);
  vmenuItemAttributes *a = item->attributes;
  if (a && a->font)
    vfontStore(a->font, vresourceMake(resource, n.font));
  else
    vresourceRemoveIfPresent(resource, n.font);
  if (a && a->foreground)
    vcolorStore(&a->foreground->color, vresourceMake(resource, n.foreground));
  else
    vresourceRemoveIfPresent(resource, n.foreground);
  if (a && a->subMenu)
    vobjectStore(reinterpret_cast<vobject *>(a->subMenu), vresourceMake(resource, n.subMenu));
  else
    vresourceRemoveIfPresent(resource, n.subMenu);
}

// ---- attributes by number (27, 28) -------------------------------------------------------------------

void setAttributeAt(vobject *object, int number, const void *value) {
  // The meaning of value depends on the number: the object itself for data, font and colour, a
  // string for the title, a pointer to an int32_t or a character for accelerator and mnemonic, and
  // an interned name for the switches. Each case goes through the public setter, so changes are
  // announced as usual.
  vmenuItem *item = asItem(object);
  const Names &n = names();
  void *given = const_cast<void *>(value);
  bool toggles = (item->flags & vmenuItemTOGGLE_CAPABLE) != 0;
  switch (number) {
    case vmenuItemATTRIBUTE_DATA:
      vmenuItemSetData(item, value);
      break;
    case vmenuItemATTRIBUTE_TITLE:
      vmenuItemSetTitle(item, vscribeString(value ? static_cast<const char *>(value) : ""));
      break;
    case vmenuItemATTRIBUTE_FONT:
      vmenuItemSetFont(item, static_cast<vfont *>(given));
      break;
    case vmenuItemATTRIBUTE_FOREGROUND:
      vmenuItemSetForeground(item, static_cast<vcolorShared *>(given));
      break;
    case vmenuItemATTRIBUTE_KEY: {
      auto *keys = static_cast<const vcommandKeyBinding *>(value);
      // Of several key bindings the last one becomes the accelerator: with three keys it is the
      // one at index 2. A missing or empty binding leaves the present accelerator alone.
      if (keys && vcommandGetKeyCount(keys) > 0)
        vmenuItemSetAccelerator(item, vcommandGetKey(keys, vcommandGetKeyCount(keys) - 1));
      break;
    }
    case vmenuItemATTRIBUTE_ACCELERATOR:
      if (value) vmenuItemSetAccelerator(item, *static_cast<const int32_t *>(value));
      break;
    case vmenuItemATTRIBUTE_MNEMONIC:
      vmenuItemSetMnemonic(item, value ? static_cast<const unsigned char *>(value)[0] : 0);
      break;
    case vmenuItemATTRIBUTE_STATE:
      // Names are compared by pointer, which works because they are interned. A value that is
      // neither name changes nothing here, while Exclusive and Toggle below take anything other
      // than their "on" name as off.
      if (value == n.enabled)
        vmenuItemEnable(item);
      else if (value == n.disabled)
        vmenuItemDisable(item);
      break;
    case vmenuItemATTRIBUTE_EXCLUSIVE:
      if (toggles) vmenuItemSetExclusive(item, value == n.trueName);
      break;
    case vmenuItemATTRIBUTE_TOGGLE:
      if (toggles) vmenuItemSetToggle(item, value == n.on);
      break;
    default:
      break;  // ForegroundHilite, the other colour roles, LineWidth
  }
}

// Returns pointers in the same forms setAttributeAt takes. Those for accelerator and mnemonic
// point into the item, so they show later changes and end with the item. Key has no case here and
// reads as null, though it can be set.
const void *getAttributeAt(vobject *object, int number) {
  vmenuItem *item = asItem(object);
  const Names &n = names();
  vmenuItemAttributes *a = item->attributes;
  bool toggles = (item->flags & vmenuItemTOGGLE_CAPABLE) != 0;
  switch (number) {
    case vmenuItemATTRIBUTE_DATA:
      return item->data;
    case vmenuItemATTRIBUTE_TITLE:
      return item->title;
    case vmenuItemATTRIBUTE_FONT:
      return a ? a->font : nullptr;
    case vmenuItemATTRIBUTE_FOREGROUND:
      return a ? a->foreground : nullptr;
    case vmenuItemATTRIBUTE_ACCELERATOR:
      return &item->accelerator;
    case vmenuItemATTRIBUTE_MNEMONIC:
      return &item->mnemonic;
    case vmenuItemATTRIBUTE_STATE:
      return (item->flags & vmenuItemENABLED) ? n.enabled : n.disabled;
    case vmenuItemATTRIBUTE_EXCLUSIVE:
      // Null instead of "False" tells the caller that the item is not a toggle and does not have
      // this attribute.
      return toggles ? ((item->flags & vmenuItemEXCLUSIVE) ? n.trueName : n.falseName) : nullptr;
    case vmenuItemATTRIBUTE_TOGGLE:
      return toggles ? ((item->flags & vmenuItemTOGGLE_ON) ? n.on : n.off) : nullptr;
    default:
      return nullptr;
  }
}

// ---- reactions to changes (29, 30) ---------------------------------------------------------------------

int attributeIndex(vmenuItem *item, const vname *selector) {
  // Turns a selector into its attribute number, or -1 when the class does not list it, which falls
  // through to the default case of both callers.
  vdict *attributes = vobjectGetClassAttributeDict(vmenuItemClassOf(item));
  if (!selector || !attributes || !vdictContains(attributes, selector)) return -1;
  return vdictGetInteger(attributes, selector);
}

// Turns off the other exclusive toggles that are on between the separators
// around the item.
void clearExclusiveGroup(vmenuItem *item) {
  // Walks from the item to the nearest separator or list end on each side. In the list A,
  // separator, B, C, D a change of C covers indexes 2 to 4 and leaves A alone. Each toggle turned
  // off reports its own change and comes back here, but it no longer passes this test, so the
  // recursion ends.
  if ((item->flags & 0xE) != 0xE || !item->list) return;
  vmenuItemList *list = item->list;
  int index = indexOf(item);
  int count = vmenuItemListCount(list);
  int first = index, last = index;
  while (first > 0 && !vclassIsSubclass(vmenuItemClassOf(vmenuItemListItemAt(list, first - 1)), state.separator)) --first;
  while (last + 1 < count && !vclassIsSubclass(vmenuItemClassOf(vmenuItemListItemAt(list, last + 1)), state.separator))
    ++last;
  for (int i = first; i <= last; ++i) {
    vmenuItem *other = vmenuItemListItemAt(list, i);
    if (other != item && (other->flags & 0xE) == 0xE) vmenuItemSetToggle(other, 0);
  }
}

void itemNotify(vobject *object, const vname *selector, vdict *notification) {
  // Reacts in a fixed order: the native entry is updated, then the size is reported and the cell
  // redrawn as the attribute requires, and last the list is told.
  vmenuItem *item = asItem(object);
  int index = attributeIndex(item, selector);
  vmenu *menu = menuOf(item);
  if (index >= 0 && menu && shownNatively(menu)) vmenuNativeItemChanged(menu, item, index);
  switch (index) {
    case vmenuItemATTRIBUTE_TITLE:
    case vmenuItemATTRIBUTE_FONT:
    case vmenuItemATTRIBUTE_LINE_WIDTH:
    case vmenuItemATTRIBUTE_ACCELERATOR:
      // These four attributes affect the measured width or height, so a size change goes out as
      // well as the redraw. The colour and state cases below change only how the cell looks.
      vobjectSendNotify(&item->object, names().size);
      vmenuItemInval(item, 0);
      break;
    case vmenuItemATTRIBUTE_FOREGROUND:
    case vmenuItemATTRIBUTE_FOREGROUND_HILITE:
    case vmenuItemATTRIBUTE_COLOR:
    case vmenuItemATTRIBUTE_STATE:
      vmenuItemInval(item, 1);
      break;
    case vmenuItemATTRIBUTE_MNEMONIC:
      vmenuItemInval(item, 0);
      break;
    case vmenuItemATTRIBUTE_EXCLUSIVE:
    case vmenuItemATTRIBUTE_TOGGLE:
      vmenuItemInval(item, 0);
      clearExclusiveGroup(item);
      break;
    default:
      break;
  }
  // Passed on for every selector, including those without a case above, so the list can react to
  // changes the item itself ignores.
  if (item->list) vobjectObserveNotify(vmenuItemListObject(item->list), selector, notification);
}

void itemPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  // A change in something the item inherits from counts as the item's own change only when nothing
  // nearer overrides it. When the window's font changes, for example, an item with its own font or
  // a class font stays silent.
  vmenuItem *item = asItem(object);
  vclass *cls = vmenuItemClassOf(item);
  vmenuItemAttributes *a = item->attributes;
  if (selector == names().systemFont) {
    vmenu *menu = menuOf(item);
    if (menu && shownNatively(menu) && !(item->flags & vmenuItemNATIVE_DRAWN))
      vmenuNativeInsertMenuItem(menu, item, -2);
    return;
  }
  int index = attributeIndex(item, selector);
  bool passes = false;
  switch (index) {
    case vmenuItemATTRIBUTE_FONT:
      passes = !vclassGetSlot(cls, vmenuItemWORD_FONT) && !(a && a->font);
      break;
    case vmenuItemATTRIBUTE_FOREGROUND:
      passes = !vclassGetSlot(cls, vmenuItemWORD_FOREGROUND) && !(a && a->foreground);
      break;
    case vmenuItemATTRIBUTE_FOREGROUND_HILITE:
      passes = !vclassGetSlot(cls, vmenuItemWORD_FOREGROUND_HILITE);
      break;
    case vmenuItemATTRIBUTE_COLOR:
    case vmenuItemATTRIBUTE_LINE_WIDTH:
      passes = true;
      break;
    case vmenuItemATTRIBUTE_STATE:
      // An item that is disabled itself looks the same whether its menu is enabled or not, so only
      // an enabled item passes the change on.
      passes = (item->flags & vmenuItemENABLED) != 0;
      break;
    default:
      return;
  }
  if (passes) vobjectNotify(object, selector, notification);
}

// ---- commands (26, 36, 37, 40, 43) ------------------------------------------------------------------------

vobject *menuObject(vmenuItem *item) { return reinterpret_cast<vobject *>(menuOf(item)); }

void addOperator(vobject *object, vdict *arguments) {
  // The menu's operators are entered before the item's own.
  if (vobject *menu = menuObject(asItem(object))) vobjectAddOperator(menu, arguments);
  vclassGetSlot(attributedClass(), vobjectSLOT_ADD_OPERATOR)(object, arguments);
}

const void *lookupCommand(vobject *object, const vname *attribute, const vname *selector) {
  // The item's own commands win; the menu is asked only when the item has none for the selector.
  const void *found = vclassGetSlot(attributedClass(), vobjectSLOT_LOOKUP_COMMAND)(object, attribute, selector);
  if (found) return found;
  vobject *menu = menuObject(asItem(object));
  return menu ? vobjectLookupCommand(menu, attribute, selector) : nullptr;
}

void collectCommand(vobject *object, const vname *selector, vdict *arguments) {
  vclassGetSlot(attributedClass(), vobjectSLOT_COLLECT_COMMAND)(object, selector, arguments);
  if (vobject *menu = menuObject(asItem(object))) vobjectCollectCommand(menu, selector, arguments);
}

void help(vobject *object) { vappinternal::sendHelp(object, nullptr); }

vobject *getOwner(vobject *object) { return menuObject(asItem(object)); }

// ---- the item operations (47-68) -------------------------------------------------------------------------

void setEnabled(vmenuItem *item, bool on) {
  // Setting the present state again is silent, so observers see real changes only.
  if (((item->flags & vmenuItemENABLED) != 0) == on) return;
  if (on)
    item->flags |= vmenuItemENABLED;
  else
    item->flags &= static_cast<uint16_t>(~vmenuItemENABLED);
  const Names &n = names();
  announce(item, n.state, on ? n.disabled : n.enabled, on ? n.enabled : n.disabled);
  vmenu *menu = menuOf(item);
  if (menu && shownNatively(menu)) vmenuNativeEnableItem(item, on ? 1 : 0);
}
void itemEnable(vmenuItem *item) { setEnabled(item, true); }
void itemDisable(vmenuItem *item) { setEnabled(item, false); }
// Overrides the enable slot so that a separator keeps the disabled state separatorInit gave it.
void separatorEnable(vmenuItem *) {}

void itemIssue(vmenuItem *item, vevent *event) {
  // Runs the global hook, the notify function and the command of the item's tag, in that order.
  // Any of them may destroy the item, so each later step first checks the watch. Only the hook
  // depends on the enabled flag; the other two run for a disabled item as well, so the caller has
  // to check that beforehand.
  WatchingIssue watch(item);
  if (state.issueHook && (item->flags & vmenuItemENABLED)) state.issueHook(item, event);
  if (watch.gone()) return;
  if (item->notify) item->notify(item, event);
  if (watch.gone()) return;
  if (item->object.tag) vobjectIssueCommand(&item->object, item->object.tag, event);
}

void itemDrawLabel(vmenuItem *item, int x, int y) { look().label(item, x, y); }
void separatorDrawLabel(vmenuItem *item, int, int) {
  vrect cell, label;
  if (cellOf(item, &cell, &label)) look().separator(item, &cell, &label);
}
void toggleDrawLabel(vmenuItem *item, int x, int y) {
  vrect cell, label;
  // The mark is drawn before the label, so when the Windows look dims the cell of a disabled item
  // the mark is dimmed along with it.
  if (cellOf(item, &cell, &label)) look().toggleMark(item, &cell, &label);
  look().label(item, x, y);
}
void pushPinDrawLabel(vmenuItem *item, int, int) {
  vrect cell, label;
  if (cellOf(item, &cell, &label)) look().pushPin(item, &cell, &label);
}
void subMenuDrawLabel(vmenuItem *item, int x, int y) {
  look().label(item, x, y);
  if (nativeDraws(item)) return;
  vrect cell, label;
  if (cellOf(item, &cell, &label)) look().cascade(item, &cell, &label);
}

// Slots 51 and 52 around the look's cell operations.
void drawCell(vmenuItem *item, const vrect *cell, const vrect *label, bool hilited) {
  vdrawSaveBracket saved;
  // For a disabled item the window's entries 1 and 3 (mask 0xA) become foreground and background.
  // Starting the item's own drawing afterwards lets a colour or font set on the item take
  // precedence.
  if (!vmenuItemIsDrawnEnabled(item)) {
    if (vwindow *window = windowOf(item)) {
      vcolorScheme scheme{};
      vwindowDetermineColors(window, 0xA, &scheme);
      if (scheme.entries[1]) vdrawCurrentOps->setColor(scheme.entries[1]);
      if (scheme.entries[3]) vdrawSetBackground(scheme.entries[3]);
    }
  }
  vmenuItemBeginDraw(item);
  if (hilited)
    look().hilited(item, cell, label);
  else
    look().normal(item, cell, label);
  saved.restore();
}
void itemDrawHilited(vmenuItem *item, const vrect *cell, const vrect *label) {
  if (nativeDraws(item)) return;
  drawCell(item, cell, label, true);
}
void itemDrawUnhilited(vmenuItem *item, const vrect *cell, const vrect *label) { drawCell(item, cell, label, false); }
void separatorDrawCell(vmenuItem *item, const vrect *cell, const vrect *label) {
  if (state.kind == vlafOPEN_LOOK) return;
  if (nativeDraws(item)) return;
  vdrawSaveBracket saved;
  vmenuItemBeginDraw(item);
  fillRect(*cell, vdrawCurrentState->background);
  vmenuItemDrawLabel(item, label->x, label->y);
  saved.restore();
}
void pushPinDrawCell(vmenuItem *item, const vrect *cell, const vrect *label) {
  // Outside Open Look the push-pin row looks the same highlighted or not, because both slots lead
  // here and always draw the normal cell.
  if (state.kind != vlafOPEN_LOOK) {
    drawCell(item, cell, label, false);
    return;
  }
  vdrawSaveBracket saved;
  vmenuItemBeginDraw(item);
  look().pushPin(item, cell, label);
  saved.restore();
}
void itemDrawButton(vmenuItem *item, const vrect *cell, const vrect *label) {
  // Only Open Look draws items as separate buttons. The default item gets an extra ring one pixel
  // outside the cell: a cell 20 high gives a ring of 22 with a radius of 11.
  if (state.kind != vlafOPEN_LOOK) return;
  vdrawSaveBracket saved;
  vmenuItemBeginDraw(item);
  ovalCell(item, cell, label, false);
  if (isDefaultItem(item)) {
    vrect ring;
    vrectInset(cell, -1, -1, &ring);
    vdrawStrokeRoundRects(&ring, 1, ring.height / 2);
  }
  saved.restore();
}

void itemBeginDraw(vmenuItem *item) {
  // Sets only what the item or its class defines. Where neither has a colour or font, the current
  // graphics state stays as the caller prepared it, which is how the window's values reach the
  // item.
  vclass *cls = vmenuItemClassOf(item);
  vmenuItemAttributes *a = item->attributes;
  vcolorShared *foreground = a && a->foreground ? a->foreground : vclassGetSlot(cls, vmenuItemWORD_FOREGROUND);
  if (foreground) {
    if (vmenuItemIsDrawnEnabled(item)) {
      vdrawCurrentOps->setColor(foreground);
    } else {
      vcolorScheme known{}, scheme{};
      vmenuItemDetermineColorsByMask(item, &known, 0x2, &scheme);
      if (scheme.entries[1]) vdrawCurrentOps->setColor(scheme.entries[1]);
    }
  }
  vfont *font = a && a->font ? a->font : vclassGetSlot(cls, vmenuItemWORD_FONT);
  if (font) vdrawCurrentOps->setFont(font);
}

void baseSize(vmenuItem *item, vmenuItemSize *size) {
  // Produces the title width, the ascent and the width of the accelerator text in right, then lets
  // the look's operation 0 add its margins. The other size functions build on this result.
  vfont *font = vmenuItemDetermineFont(item);
  *size = {};
  size->titleWidth = clamp16(textWidth(font, item->title));
  size->ascent = clamp16(ascentOf(font));
  if (item->accelerator && font) {
    vdrawSaveBracket saved;
    // The width of a key binding is known only by drawing it, so it is drawn from x 0 on the null
    // device and the point reached is its width. The saved state brings the real device back.
    vdrawUseNullDevice();
    vdrawCurrentOps->setFont(font);
    vdrawCurrentPathOps->moveTo(0, 0);
    vdrawShowKeyBinding(static_cast<uint32_t>(item->accelerator));
    int x = 0, y = 0;
    vdrawGetCurrentPoint(&x, &y);
    saved.restore();
    size->right = clamp16(x);
  }
  vmenu *menu = menuOf(item);
  look().size[0](item, size, font, menu && shownNatively(menu));
}
void sizeWith(vmenuItem *item, vmenuItemSize *size, int op) {
  // In the CUA look a sub-menu item with a title 50 wide and no accelerator first gets left 13 and
  // title width 63 from operation 0, then right 13 from operation 4.
  baseSize(item, size);
  vmenu *menu = menuOf(item);
  look().size[op](item, size, vmenuItemDetermineFont(item), menu && shownNatively(menu));
}
void itemGetSize(vmenuItem *item, vmenuItemSize *size) { baseSize(item, size); }
void separatorGetSize(vmenuItem *item, vmenuItemSize *size) { sizeWith(item, size, 1); }
void toggleGetSize(vmenuItem *item, vmenuItemSize *size) { sizeWith(item, size, 2); }
void pushPinGetSize(vmenuItem *item, vmenuItemSize *size) { sizeWith(item, size, 3); }
void subMenuGetSize(vmenuItem *item, vmenuItemSize *size) { sizeWith(item, size, 4); }

void itemSetNotify(vmenuItem *item, vmenuItemNotifyFunc notify) { item->notify = notify; }

void itemSetData(vmenuItem *item, const void *data) {
  // Unlike the other setters this one announces even when the pointer is the same, so a caller can
  // report that the data behind it has changed. The item does not own the data.
  const void *old = std::exchange(item->data, data);
  announce(item, names().data, old, data);
}

// The work is done by replaceTitle; the two callbacks keep the ownership bit in step with the text
// and announce the change with both the old and the new string.
void itemSetTitle(vmenuItem *item, vscribe *text) {
  vappinternal::replaceTitle(
      &item->title, (item->flags & vmenuItemOWNS_TITLE) != 0, text,
      [&](bool owned) {
        if (owned)
          item->flags |= vmenuItemOWNS_TITLE;
        else
          item->flags &= static_cast<uint16_t>(~vmenuItemOWNS_TITLE);
      },
      [&](const char *old, const char *now) { announce(item, names().title, old, now); });
}

void itemSetFont(vmenuItem *item, vfont *font) {
  vfont *old = item->attributes ? item->attributes->font : nullptr;
  // Returning here for an unchanged font also avoids making an attribute record just to store
  // null. The font is kept by pointer without a reference.
  if (old == font) return;
  attributesOf(item)->font = font;
  announce(item, names().font, old, font);
}

void itemSetForeground(vmenuItem *item, vcolorShared *colour) {
  vcolorShared *old = item->attributes ? item->attributes->foreground : nullptr;
  if (old == colour) return;
  if (colour) vcolorRetain(colour);
  attributesOf(item)->foreground = colour;
  // The old colour is released only when this object goes out of scope, after the announcement.
  // Receivers can thus still use it as the old value, and it is released even when one of them
  // throws.
  struct Release {
    vcolorShared *colour;
    ~Release() {
      if (colour) vcolorRelease(colour);
    }
  } release{old};
  announce(item, names().foreground, old, colour);
}

// The item takes ownership of the new sub-menu and destroys the one it had. The old menu is taken
// off the native side first and destroyed only after the item points to the new one, so no lookup
// through the item can reach a half-destroyed menu.
void itemSetSubMenu(vmenuItem *item, vmenu *subMenu) {
  vmenu *old = vmenuItemGetSubMenu(item);
  if (old == subMenu) return;
  vmenu *menu = menuOf(item);
  bool native = menu && shownNatively(menu);
  if (old && shownNatively(old)) vexDiscarding([&] { vmenuNativeDestroy(old, 0); });
  attributesOf(item)->subMenu = subMenu;
  leadSubMenu(item);
  if (old) vexDiscarding([&] { vinstanceDestroy(reinterpret_cast<vinstance *>(old)); });
  if (native) vmenuNativeInsertMenuItem(menu, item, -2);
}

void itemSetItemList(vmenuItem *item, vmenuItemList *list) {
  // The item does not own its list; this only records where it belongs. Joining a list may give it
  // a menu window for the first time, so its sub-menu's leader is set again.
  item->list = list;
  leadSubMenu(item);
}

void itemSetAccelerator(vmenuItem *item, int32_t key) {
  if (item->accelerator == key) return;
  // The announcement passes addresses, so the old key needs a variable that outlives the
  // assignment.
  int32_t old = item->accelerator;
  item->accelerator = key;
  announce(item, names().accelerator, &old, &item->accelerator);
}

void itemSetMnemonic(vmenuItem *item, int character) {
  // Only the low 8 bits are kept, and the comparison uses the shortened value: 0x141 and 0x41 are
  // the same mnemonic.
  uint8_t now = static_cast<uint8_t>(character);
  if (now == item->mnemonic) return;
  uint8_t old = item->mnemonic;
  item->mnemonic = now;
  announce(item, names().mnemonic, &old, &item->mnemonic);
}

void itemSetExclusive(vmenuItem *item, int on) {
  bool was = (item->flags & vmenuItemEXCLUSIVE) != 0;
  if (was == (on != 0)) return;
  if (on)
    item->flags |= vmenuItemEXCLUSIVE;
  else
    item->flags &= static_cast<uint16_t>(~vmenuItemEXCLUSIVE);
  const Names &n = names();
  announce(item, n.exclusive, was ? n.trueName : n.falseName, on ? n.trueName : n.falseName);
}

void itemSetToggle(vmenuItem *item, int on) {
  bool was = (item->flags & vmenuItemTOGGLE_ON) != 0;
  if (was == (on != 0)) return;
  if (on)
    item->flags |= vmenuItemTOGGLE_ON;
  else
    item->flags &= static_cast<uint16_t>(~vmenuItemTOGGLE_ON);
  const Names &n = names();
  // Turning an exclusive toggle on leads from this announcement through itemNotify to
  // clearExclusiveGroup, which turns the others off by calling this setter for each.
  announce(item, n.toggle, was ? n.on : n.off, on ? n.on : n.off);
  vmenu *menu = menuOf(item);
  if (menu && shownNatively(menu)) vmenuNativeCheckItem(item, on ? 1 : 0);
}

void itemDetermineColors(vmenuItem *item, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vclass *cls = vmenuItemClassOf(item);
  vmenuItemAttributes *a = item->attributes;
  // The nearest source wins: an entry already marked in known's mask is kept, and a missing colour
  // is not marked, so it stays open for the next level. After the item and its class the search
  // goes on in the menu's window or, for an item without one, in the application.
  auto enter = [&](int entry, vcolorShared *colour) {
    if (((known->mask >> entry) & 1u) || !colour) return;
    known->entries[entry] = colour;
    known->mask |= 1u << entry;
  };
  enter(vcolorSchemeFOREGROUND, a && a->foreground ? a->foreground : vclassGetSlot(cls, vmenuItemWORD_FOREGROUND));
  enter(vcolorSchemeFOREGROUND_HILITE, vclassGetSlot(cls, vmenuItemWORD_FOREGROUND_HILITE));
  if (vwindow *window = windowOf(item)) {
    vclassGetSlot(vwindowClassOf(window), vwindowSLOT_DETERMINE_COLORS)(window, known, mask, out);
    return;
  }
  vapplication *application = vapplicationGetCurrent();
  vclassGetSlot(vapplicationClassOf(application), vapplicationSLOT_DETERMINE_COLORS)(application, known, mask, out);
}

int itemIsNativelyDrawn(vmenuItem *item) { return vmenuNativeItemIsOwnerDrawn(item) ? 0 : 1; }

// ---- sub-menus ------------------------------------------------------------------------------------------

constexpr long kSubMenuDelayNs = 50000000;
// How long a narrowed hand-back region stays in force before handBackExpired restores the full
// one.
constexpr long kHandBackDelayNs = 500000000;
constexpr int kSubMenuPriority = 191;

vrect toScreen(vwindow *window, const vrect &rect) {
  // Moves a rectangle from window to screen coordinates: a row at (3, 40) in a window at (100,
  // 200) ends up at (103, 240). The size stays the same.
  return {clamp16(rect.x + window->rect.x), clamp16(rect.y + window->rect.y), rect.width, rect.height};
}

bool isDrag(const vevent *event) { return event && (event->type == veventDRAG || event->type == veventDRAG_STEP); }

int openBeside(vmenuItem *item, vevent *event);

// The 50 ms rest is over: open when the item is still the highlighted one.
int delayedOpen(vevent *event) {
  auto *item = reinterpret_cast<vmenuItem *>(event->data);
  vmenuItemAttributes *a = item->attributes;
  if (!a) return 1;
  // pending counts the delayed openings still queued for this item, and only the last one may
  // open. If the pointer leaves and returns within 50 ms there are two; the first finds one left
  // and does nothing, and the second opens if the item is still current.
  if (a->pending > 0) --a->pending;
  if (a->pending == 0 && item->list && vmenuItemListGetCurrentItem(item->list) == item) openBeside(item, event);
  return 1;
}

void subMenuCloser(vobject *anchor, vevent *event);
void handBack(vobject *anchor, vevent *event);
void handBackFinal(vobject *anchor, vevent *event);

// The parent's rows below and above the item's row, then the parent's own
// hand-back rectangles, in screen coordinates.
int handBackRegion(vmenuItem *item, const vrect &row, vrect *out, int room) {
  vmenu *menu = menuOf(item);
  const vrect &r = vmenuItemMenuWindow(menu)->rect;
  // The item's own row is left out of the region. With y growing upwards, a row at y 40 of height
  // 20 in a window at y 200 and 100 high gives one strip from 200 to 240 and another from 260 to
  // 300.
  int top = row.y + row.height;
  int count = 0;
  out[count++] = {r.x, r.y, r.width, clamp16(std::max(0, static_cast<int>(row.y)))};
  out[count++] = {r.x, clamp16(r.y + top), r.width, clamp16(std::max(0, r.height - top))};
  const vrect *parent = nullptr;
  int parentCount = menuOps().getPopupRects(menu, &parent);
  // The two strips above are written without looking at room, so room must be at least 2. With the
  // callers' 8, up to six of the parent's rectangles follow and further ones are dropped.
  for (int i = 0; i < parentCount && count < room; ++i) out[count++] = parent[i];
  return count;
}

int openBeside(vmenuItem *item, vevent *event) {
  // Places the sub-menu beside the row, fills in its pop-up record and opens it. The item must be
  // in a list whose menu exists and must have a sub-menu.
  vmenu *menu = menuOf(item);
  vmenu *sub = vmenuItemGetSubMenu(item);
  const vmenuItemMenuOps &ops = menuOps();
  vwindow *window = vmenuItemMenuWindow(menu);
  vwindow *subWindow = vmenuItemMenuWindow(sub);
  // The row is narrowed by the look's margin on both sides: in the Windows look, with 8, a menu
  // 200 wide has a row from 8 to 192, and the sub-menu lines up with that row's edge.
  int inset = look().words[3];
  vrect cell{};
  vmenuItemListGetItemRect(item->list, indexOf(item), &cell, nullptr);
  vrect row = {clamp16(inset), cell.y, clamp16(window->rect.width - 2 * inset), cell.height};
  vrect rowScreen = toScreen(window, row);
  vrect pressed{};
  ops.getPopupRect(menu, &pressed);
  // Keeps a cascade going in the direction it took. When the rectangle this menu came from starts
  // in or beyond the last quarter of its width, the menu lies to the left of it, and so will the
  // sub-menu: for a menu at x 100, 200 wide, that is from x 250 on.
  bool toLeft = pressed.width > 0 && pressed.x - window->rect.x >= 3 * window->rect.width / 4;
  // Left of the row (1) or right of it (9), top edges aligned (11).
  ops.placeRelative(sub, &rowScreen, toLeft ? 1 : 9, 11);
  {
    vrect now = subWindow->rect;
    vrect screen = vwindowGetRoot()->rect;
    // Flips to the other side of the row when the sub-menu would leave the screen: a row from 700
    // to 900 and a sub-menu 150 wide on a screen 1000 wide give 900 to 1050, so it moves to 550.
    // The two tests after that keep 4 pixels free at the edges; the left one comes last and wins
    // when the menu is too wide for both.
    if (toLeft && now.x < screen.x) now.x = clamp16(rowScreen.x + rowScreen.width);
    if (!toLeft && now.x + now.width > screen.x + screen.width) now.x = clamp16(rowScreen.x - now.width);
    if (now.x + now.width > screen.x + screen.width - 4) now.x = clamp16(screen.x + screen.width - 4 - now.width);
    if (now.x < screen.x + 4) now.x = clamp16(screen.x + 4);
    if (!vrectEqual(&now, &subWindow->rect)) vwindowSetRect(subWindow, &now);
  }
  vrect region[8];
  int count = handBackRegion(item, row, region, 8);
  // All of the record must be in place before popupWithEvent, which may process the event at once
  // and call the owner or drag function before it returns.
  ops.setPopupAnchor(sub, &item->object);
  ops.setPopupOwner(sub, subMenuCloser);
  ops.setPopupFlag(sub, 1);
  ops.setPopupDragHandler(sub, handBack);
  ops.setPopupRects(sub, region, count);
  ops.setPopupRect(sub, &rowScreen);
  // Set before the menu opens, because subMenuCloser may run during the call below and reset it;
  // setting it afterwards would mark a closed sub-menu as shown.
  attributesOf(item)->pullRight = vmenuItemPULL_RIGHT_SHOWN;
  ops.popupWithEvent(sub, event);
  return 1;
}

bool isAbandonOrLeft(vevent *event) {
  if (!event || event->type != veventKEY_DOWN || !event->binding) return false;
  return event->binding == vnameInternLiteral("Abandon") || event->binding == vnameInternLiteral("Left");
}

void subMenuCloser(vobject *anchor, vevent *event) {
  auto *item = asItem(anchor);
  // Runs when the sub-menu finishes. A button release or a key closes the parent as well, and the
  // parent's own owner function can carry the same event further up, so the whole cascade folds.
  // Abandon and Left close just this level. The parent finishes without confirming, since the
  // choice was made in the sub-menu.
  if (item->attributes) item->attributes->pullRight = vmenuItemPULL_RIGHT_NONE;
  vmenu *menu = menuOf(item);
  if (!menu || !event) return;
  bool release = event->type == veventBUTTON_UP;
  bool key = event->type == veventKEY_DOWN && !isAbandonOrLeft(event);
  if (release || key) menuOps().finish(menu, event, 0);
}

// The 500 ms of a diagonal drag are over: the full region again and, when
// the sub-menu is still open, a drag at the pointer so it takes over.
int handBackExpired(vevent *event) {
  auto *item = reinterpret_cast<vmenuItem *>(event->data);
  vmenu *menu = menuOf(item);
  vmenu *sub = vmenuItemGetSubMenu(item);
  if (!menu || !sub) return 1;
  vrect cell{};
  // The row is worked out again and not remembered from the opening, so the region matches the
  // parent's layout and position at this moment.
  vmenuItemListGetItemRect(item->list, indexOf(item), &cell, nullptr);
  vwindow *window = vmenuItemMenuWindow(menu);
  int inset = look().words[3];
  vrect row = {clamp16(inset), cell.y, clamp16(window->rect.width - 2 * inset), cell.height};
  vrect region[8];
  int count = handBackRegion(item, row, region, 8);
  menuOps().setPopupRects(sub, region, count);
  menuOps().setPopupDragHandler(sub, handBack);
  attributesOf(item)->pullRight = vmenuItemPULL_RIGHT_SHOWN;
  vwindow *subWindow = vmenuItemMenuWindow(sub);
  if (menuOps().isOpen(sub) && vwindowIsOpen(subWindow)) {
    // The made-up drag carries the pointer's position relative to the sub-menu's window, which is
    // the window it names.
    int x = 0, y = 0;
    vwindowGetPointerPosition(subWindow, &x, &y);
    vevent *drag = veventCreateDrag();
    drag->window = subWindow;
    drag->u.pointer.x = x;
    drag->u.pointer.y = y;
    drag->priority = kSubMenuPriority;
    veventPost(drag);
  }
  return 1;
}

void handBack(vobject *anchor, vevent *event) {
  auto *item = asItem(anchor);
  vmenu *menu = menuOf(item);
  vmenu *sub = vmenuItemGetSubMenu(item);
  if (!menu || !sub) return;
  // Only the first drag narrows the region. From now on handBackFinal judges each drag, until the
  // delayed event puts this function back.
  menuOps().setPopupDragHandler(sub, handBackFinal);
  if (!isDrag(event)) return;
  // The parent's rows between the pointer and the sub-menu.
  vwindow *window = vmenuItemMenuWindow(menu);
  vwindow *subWindow = vmenuItemMenuWindow(sub);
  // Event positions are relative to the event's window; adding its origin gives the screen
  // coordinates in which the sub-menu's rectangle and the regions are kept.
  int px = event->u.pointer.x + (event->window ? event->window->rect.x : 0);
  int py = event->u.pointer.y + (event->window ? event->window->rect.y : 0);
  const vrect &s = subWindow->rect;
  int left = std::min(px, static_cast<int>(s.x)), right = std::max(px, s.x + s.width);
  int bottom = std::min(py, static_cast<int>(s.y)), top = std::max(py, s.y + s.height);
  // The box that spans pointer and sub-menu, then cut to the parent. Pointer (150, 300) and a
  // sub-menu at (200, 180) of 100 by 150 give x 150 to 300 and y 180 to 330. A parent at (100,
  // 200) of 100 by 120 leaves x 150 to 200 and y 200 to 320.
  vrect towards = {clamp16(left), clamp16(bottom), clamp16(right - left), clamp16(top - bottom)};
  vrect narrowedRegion;
  vrectIntersect(&towards, &window->rect, &narrowedRegion);
  menuOps().setPopupRects(sub, &narrowedRegion, 1);
  attributesOf(item)->pullRight = vmenuItemPULL_RIGHT_PREVIEWED;
  vevent *later = veventCreate();
  later->callback = handBackExpired;
  // Naming the item as the event's data is what lets itemDestroy withdraw the event with it.
  later->data = reinterpret_cast<vword>(item);
  later->priority = kSubMenuPriority;
  try {
    veventPostDelayed(later, 0, kHandBackDelayNs);
  } catch (...) {
    // An event that could not be queued still belongs to this function and has to be destroyed
    // here.
    veventDestroy(later);
    throw;
  }
}

void handBackFinal(vobject *anchor, vevent *event) {
  auto *item = asItem(anchor);
  vmenu *menu = menuOf(item);
  vmenu *sub = vmenuItemGetSubMenu(item);
  if (!menu || !sub || !event) return;
  vwindow *window = vmenuItemMenuWindow(menu);
  int px = event->u.pointer.x + (event->window ? event->window->rect.x : 0);
  int py = event->u.pointer.y + (event->window ? event->window->rect.y : 0);
  // Closes the sub-menu only for a pointer over the parent and outside the narrowed region. With
  // the region x 150 to 200 and y 200 to 320, a drag at (120, 210) finishes the sub-menu without a
  // choice, while one at (170, 210) leaves it open.
  if (!vrectContainsPoint(&window->rect, px, py)) return;
  const vrect *rects = nullptr;
  int count = menuOps().getPopupRects(sub, &rects);
  for (int i = 0; i < count; ++i)
    if (vrectContainsPoint(&rects[i], px, py)) return;
  menuOps().finish(sub, event, 0);
}

// ---- class data and the build ----------------------------------------------------------------------------

// Slot 10: the class defaults of a menu-item superclass, then "Classes" /
// the class's name.
void applyClassPrefs(vclass *cls) {
  vclass *superclass = vclassGetSuperclass(cls);
  // False for the base item class, whose superclass is not a menu item, and before state.item is
  // set; there is then nothing to copy.
  bool inherits = superclass && state.item && vclassIsSubclass(superclass, state.item);
  bool hasFont = false;
  vfont *loaded = nullptr;
  vcolorScheme scheme{};
  struct Release {
    vcolorScheme *scheme;
    ~Release() { vappinternal::releaseScheme(scheme); }
  } release{&scheme};
  bool own = vappinternal::readClassPrefs(cls, &hasFont, &loaded, &scheme);
  // Inherited values are written first and the class's own preferences over them, so a preference
  // that names only a font leaves the inherited colours in place.
  if (inherits) {
    vclassSetSlot(cls, vmenuItemWORD_FONT, vclassGetSlot(superclass, vmenuItemWORD_FONT));
    vappinternal::setClassColour(cls, vmenuItemWORD_FOREGROUND, vclassGetSlot(superclass, vmenuItemWORD_FOREGROUND));
    vappinternal::setClassColour(cls, vmenuItemWORD_FOREGROUND_HILITE,
                                 vclassGetSlot(superclass, vmenuItemWORD_FOREGROUND_HILITE));
  }
  if (!own) return;
  if (hasFont) vclassSetSlot(cls, vmenuItemWORD_FONT, loaded);
  if (scheme.mask & (1u << vcolorSchemeFOREGROUND))
    vappinternal::setClassColour(cls, vmenuItemWORD_FOREGROUND, scheme.entries[vcolorSchemeFOREGROUND]);
  if (scheme.mask & (1u << vcolorSchemeFOREGROUND_HILITE))
    vappinternal::setClassColour(cls, vmenuItemWORD_FOREGROUND_HILITE, scheme.entries[vcolorSchemeFOREGROUND_HILITE]);
}

void makeClassData(Module &m) {
  vclass *superclass = attributedClass();
  // Works on a clone, so the superclass's dictionary stays as it is for other classes. The guard
  // frees the clone if adding an entry fails before the module takes it.
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(superclass)));
  vdictResize(attributes.get(), 48);
  // Steps by two, so only the even-numbered colour roles get a name here. They all share one
  // number because the item reacts to any of them in the same way, by redrawing.
  for (int role = 0; role < vcolorSchemeENTRY_COUNT; role += 2)
    vdictSetInteger(attributes.get(), vcolorSchemeGetRoleName(role), vmenuItemATTRIBUTE_COLOR);
  static const vobjectNamedValue kAttributes[] = {
      {"Data", 0},      {"Title", 1},       {"Font", 2},   {"Foreground", 3}, {"ForegroundHilite", 4},
      {"LineWidth", 6}, {"Key", 7},         {"Accelerator", 8}, {"Mnemonic", 9}, {"State", 10},
      {"Exclusive", 11}, {"Toggle", 12},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));
  m.attributes = attributes.release();
}

void fillClassData(vclass *cls) {
  vclassSetSlot(cls, vobjectSLOT_ATTRIBUTE_DICT, state.attributes);
  // Null in these words means that the class sets nothing, and the search for a font or colour
  // goes on to the window and the application.
  vclassSetSlot(cls, vmenuItemWORD_FONT, nullptr);
  vclassSetSlot(cls, vmenuItemWORD_FOREGROUND, nullptr);
  vclassSetSlot(cls, vmenuItemWORD_FOREGROUND_HILITE, nullptr);
}

void separatorInit(vinstance *instance) {
  itemInit(instance);
  asItem(instance)->flags &= static_cast<uint16_t>(~vmenuItemENABLED);
}
void toggleInit(vinstance *instance) {
  itemInit(instance);
  asItem(instance)->flags |= vmenuItemTOGGLE_CAPABLE;
}

vclass *buildClasses() {
  Module &m = state;
  // The sub-menu class is built last, so its presence means everything is ready. A nested call
  // during the build returns the base class as far as it has got, which may still be null.
  if (m.subMenu || m.building) return m.item;
  m.building = true;
  // Clears the flag on every way out, including an exception, so a failed build can be tried
  // again. The null tests on the dictionary and the pool then keep what the first attempt made.
  struct Done {
    bool *flag;
    ~Done() { *flag = false; }
  } done{&m.building};
  names();
  vlafLook *current = vlafGetCurrent();
  // The look is read once, at the first build. Drawing and sizes keep to it from then on, whereas
  // shownNatively asks for the current look each time.
  m.kind = current->kind;
  m.flags = current->flags;
  m.look = tableFor(m.kind);
  if (!m.attributes) makeClassData(m);
  if (!m.attributesPool) m.attributesPool = vpoolCreate(sizeof(vmenuItemAttributes));
  vclassBuildOnce(
      &m.item, attributedClass, vmenuItemRECORD_SIZE, sizeof(vmenuItem), "vmenuItem", fillClassData,
      vclassSlot(vclassSLOT_NAME_CHANGED, applyClassPrefs),
      vobjectStoredSlots({itemInit, itemDestroy, itemCopy, itemCopyInit, itemLoadInit, itemStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_ADD_OPERATOR, addOperator), vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
      vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, itemPropagateNotify), vclassSlot(vobjectSLOT_NOTIFY, itemNotify),
      vclassSlot(vobjectSLOT_LOOKUP_COMMAND, lookupCommand), vclassSlot(vobjectSLOT_COLLECT_COMMAND, collectCommand),
      vclassSlot(vobjectSLOT_HELP, help), vclassSlot(vobjectSLOT_GET_OWNER, getOwner),
      vclassSlot(vmenuItemSLOT_ENABLE, itemEnable), vclassSlot(vmenuItemSLOT_DISABLE, itemDisable),
      vclassSlot(vmenuItemSLOT_ISSUE, itemIssue), vclassSlot(vmenuItemSLOT_DRAW_LABEL, itemDrawLabel),
      vclassSlot(vmenuItemSLOT_DRAW_HILITED, itemDrawHilited),
      vclassSlot(vmenuItemSLOT_DRAW_UNHILITED, itemDrawUnhilited),
      vclassSlot(vmenuItemSLOT_DRAW_BUTTON, itemDrawButton), vclassSlot(vmenuItemSLOT_BEGIN_DRAW, itemBeginDraw),
      vclassSlot(vmenuItemSLOT_GET_SIZE, itemGetSize), vclassSlot(vmenuItemSLOT_SET_NOTIFY, itemSetNotify),
      vclassSlot(vmenuItemSLOT_SET_DATA, itemSetData), vclassSlot(vmenuItemSLOT_SET_TITLE, itemSetTitle),
      vclassSlot(vmenuItemSLOT_SET_FONT, itemSetFont), vclassSlot(vmenuItemSLOT_SET_FOREGROUND, itemSetForeground),
      vclassSlot(vmenuItemSLOT_SET_SUB_MENU, itemSetSubMenu), vclassSlot(vmenuItemSLOT_SET_ITEM_LIST, itemSetItemList),
      vclassSlot(vmenuItemSLOT_SET_ACCELERATOR, itemSetAccelerator),
      vclassSlot(vmenuItemSLOT_SET_MNEMONIC, itemSetMnemonic), vclassSlot(vmenuItemSLOT_SET_EXCLUSIVE, itemSetExclusive),
      vclassSlot(vmenuItemSLOT_SET_TOGGLE, itemSetToggle),
      vclassSlot(vmenuItemSLOT_DETERMINE_COLORS, itemDetermineColors),
      vclassSlot(vmenuItemSLOT_IS_NATIVELY_DRAWN, itemIsNativelyDrawn));
  // Done before the four derived classes are built, so that this class's font and colour words are
  // filled in when a derived class copies them.
  applyClassPrefs(m.item);
  vclassBuildOnce(&m.separator, m.item, 0, 0, "vmenuSeparatorItem", vclassSlot(vinstanceSLOT_INIT, separatorInit),
                  vclassSlot(vmenuItemSLOT_ENABLE, separatorEnable),
                  vclassSlot(vmenuItemSLOT_DRAW_LABEL, separatorDrawLabel),
                  vclassSlot(vmenuItemSLOT_DRAW_HILITED, separatorDrawCell),
                  vclassSlot(vmenuItemSLOT_DRAW_UNHILITED, separatorDrawCell),
                  vclassSlot(vmenuItemSLOT_GET_SIZE, separatorGetSize));
  vclassBuildOnce(&m.toggle, m.item, 0, 0, "vmenuToggleItem", vclassSlot(vinstanceSLOT_INIT, toggleInit),
                  vclassSlot(vmenuItemSLOT_DRAW_LABEL, toggleDrawLabel),
                  vclassSlot(vmenuItemSLOT_GET_SIZE, toggleGetSize));
  vclassBuildOnce(&m.pushPin, m.item, 0, 0, "vmenuPushPinItem", vclassSlot(vmenuItemSLOT_DRAW_LABEL, pushPinDrawLabel),
                  vclassSlot(vmenuItemSLOT_DRAW_HILITED, pushPinDrawCell),
                  vclassSlot(vmenuItemSLOT_DRAW_UNHILITED, pushPinDrawCell),
                  vclassSlot(vmenuItemSLOT_GET_SIZE, pushPinGetSize));
  vclassBuildOnce(&m.subMenu, m.item, 0, 0, "vmenuSubMenuItem",
                  vclassSlot(vmenuItemSLOT_DRAW_LABEL, subMenuDrawLabel),
                  vclassSlot(vmenuItemSLOT_GET_SIZE, subMenuGetSize));
  return m.item;
}

}  // namespace

const Names &names(void) {
  static Names n;
  // data is assigned last and serves as the "all done" mark: if interning a name fails halfway,
  // the next call fills the whole table again.
  if (!n.data) {
    n.title = vnameInternLiteral("Title");
    n.font = vnameInternLiteral("Font");
    n.foreground = vnameInternLiteral("Foreground");
    n.foregroundHilite = vnameInternLiteral("ForegroundHilite");
    n.lineWidth = vnameInternLiteral("LineWidth");
    n.key = vnameInternLiteral("Key");
    n.accelerator = vnameInternLiteral("Accelerator");
    n.mnemonic = vnameInternLiteral("Mnemonic");
    n.state = vnameInternLiteral("State");
    n.exclusive = vnameInternLiteral("Exclusive");
    n.toggle = vnameInternLiteral("Toggle");
    n.enabled = vnameInternLiteral("Enabled");
    n.disabled = vnameInternLiteral("Disabled");
    n.trueName = vnameInternLiteral("True");
    n.falseName = vnameInternLiteral("False");
    n.on = vnameInternLiteral("On");
    n.off = vnameInternLiteral("Off");
    n.flags = vnameInternLiteral("Flags");
    n.subMenu = vnameInternLiteral("SubMenu");
    n.size = vnameInternLiteral("Size");
    n.defaultName = vnameInternLiteral("Default");
    n.systemFont = vnameInternLiteral("SystemFont");
    n.oldValue = vnameInternLiteral("OldValue");
    n.value = vnameInternLiteral("Value");
    n.itemList = vnameInternLiteral("ItemList");
    n.classes = vnameInternLiteral("Classes");
    n.data = vnameInternLiteral("Data");
  }
  return n;
}

void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  // Raising the exception does not return, and this tells the compiler so, which lets callers go
  // on without a return value after fail.
  __builtin_unreachable();
}

int lookKind(void) {
  buildClasses();
  return state.kind;
}
uint32_t lookFlags(void) {
  buildClasses();
  return state.flags;
}
const vmenuItemMenuOps &menuOps(void) { return opsTable; }

bool shownNatively(vmenu *menu) {
  // Needs both a look with native menus and a menu that has a native side. A null menu answers
  // false, so callers may pass the result of menuOf directly.
  return menu && (vlafGetCurrent()->flags & vlafNATIVE_MENU_BAR) && opsTable.isNative(menu);
}

bool nativeDraws(vmenuItem *item) {
  return (item->flags & vmenuItemNATIVE_DRAWN) && shownNatively(menuOf(item));
}

vclass *separatorClass(void) {
  buildClasses();
  return state.separator;
}

}  // namespace vmenuiteminternal

using namespace vmenuiteminternal;

// ---- public ---------------------------------------------------------------------------------------

vclass *vmenuItemGetClass(void) { return buildClasses(); }
vclass *vmenuSeparatorItemGetClass(void) {
  buildClasses();
  return state.separator;
}
vclass *vmenuToggleItemGetClass(void) {
  buildClasses();
  return state.toggle;
}
vclass *vmenuPushPinItemGetClass(void) {
  buildClasses();
  return state.pushPin;
}
vclass *vmenuSubMenuItemGetClass(void) {
  buildClasses();
  return state.subMenu;
}

int vmenuItemIsItem(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vmenuItemGetClass());
}

vmenuItem *vmenuItemCreateOfClass(vclass *cls) {
  if (!cls || !vclassIsSubclass(cls, vmenuItemGetClass())) fail(&vexArgClass, "not a menu item class", "vmenuItemCreateOfClass");
  return asItem(vinstanceCreate(cls));
}

void vmenuItemDestroy(vmenuItem *item) { vinstanceDestroy(&item->object.instance); }

vmenuItem *vmenuItemLoad(vresource resource) {
  vobject *object =
      vobjectLoadNewOfClass(resource, vmenuItemGetClass(), "the stored object is not a menu item", "vmenuItemLoad");
  return asItem(object);
}

// This and the getters after it report only what is set on the item itself and make no attribute
// record. For the font actually used, after class, window and application are considered, call
// vmenuItemDetermineFont.
vfont *vmenuItemGetFont(const vmenuItem *item) { return item->attributes ? item->attributes->font : nullptr; }
vcolorShared *vmenuItemGetForeground(const vmenuItem *item) {
  return item->attributes ? item->attributes->foreground : nullptr;
}
vmenu *vmenuItemGetSubMenu(const vmenuItem *item) { return item->attributes ? item->attributes->subMenu : nullptr; }
int vmenuItemGetPullRightState(const vmenuItem *item) { return item->attributes ? item->attributes->pullRight : 0; }
int vmenuItemGetPendingCount(const vmenuItem *item) { return item->attributes ? item->attributes->pending : 0; }

vmenu *vmenuItemGetMenu(const vmenuItem *item) { return menuOf(item); }

int vmenuItemIsSelectable(vmenuItem *item) {
  buildClasses();
  return look().selectable(item);
}

int vmenuItemIsDrawnEnabled(vmenuItem *item) {
  // An enabled item in a disabled menu is drawn disabled. An item without a menu goes by its own
  // flag alone.
  if (!(item->flags & vmenuItemENABLED)) return 0;
  vmenu *menu = menuOf(item);
  return menu && !opsTable.isEnabled(menu) ? 0 : 1;
}

vfont *vmenuItemDetermineFont(vmenuItem *item) {
  // The first source that has a font wins: the item, its class, the menu's window and finally the
  // application.
  if (item->attributes && item->attributes->font) return item->attributes->font;
  if (vfont *font = vclassGetSlot(vmenuItemClassOf(item), vmenuItemWORD_FONT)) return font;
  if (vwindow *window = windowOf(item))
    if (vfont *font = vwindowDetermineFont(window)) return font;
  return vapplicationDetermineFont(vapplicationGetCurrent());
}

vcolorShared *vmenuItemDetermineColor(vmenuItem *item, int index) {
  // The index becomes a bit of the mask below, so it is checked first; an unknown role answers
  // null.
  if (index < 0 || index >= vcolorSchemeENTRY_COUNT) return nullptr;
  vcolorScheme scheme{};
  vmenuItemDetermineColors(item, 1u << index, &scheme);
  return scheme.entries[index];
}

void vmenuItemDetermineColors(vmenuItem *item, uint32_t mask, vcolorScheme *out) {
  vcolorScheme known{};
  vmenuItemDetermineColorsByMask(item, &known, mask, out);
}

void vmenuItemDetermineDrawColors(vmenuItem *item, uint32_t mask, vcolorScheme *out) {
  if (vmenuItemIsDrawnEnabled(item)) {
    vmenuItemDetermineColors(item, mask, out);
    return;
  }
  // Asks for the odd-numbered partner of each colour wanted: mask 0x5 becomes 0xF and then 0xA,
  // entries 1 and 3. vcolorSchemeUseDisabled then prepares the scheme for callers such as
  // cellFilled, which read the entries they originally asked for.
  vmenuItemDetermineColors(item, (mask | (mask << 1)) & 0xAAAAAA, out);
  vcolorSchemeUseDisabled(out);
}

int vmenuItemDetermineLineWidth(vmenuItem *item) {
  if (vwindow *window = windowOf(item)) return vwindowDetermineLineWidth(window);
  return vapplicationDetermineLineWidth(vapplicationGetCurrent());
}

void vmenuItemInvalRect(vmenuItem *item, const vrect *rect, int flags) {
  if (vwindow *window = windowOf(item)) vwindowInval(window, rect, flags);
}

void vmenuItemScrollRect(vmenuItem *item, const vrect *rect, int dx, int dy, int flags) {
  if (vwindow *window = windowOf(item)) vwindowScroll(window, rect, dx, dy, flags);
}

void vmenuItemInval(vmenuItem *item, int flags) {
  if (!windowOf(item)) return;
  vrect cell{};
  if (!cellOf(item, &cell, nullptr)) return;
  // A cell without area has not been laid out yet or shows nothing, so there is nothing to redraw.
  if (cell.width > 0 && cell.height > 0) vmenuItemInvalRect(item, &cell, flags);
}

int vmenuItemPopupSubMenu(vmenuItem *item, vevent *event) {
  vmenu *menu = menuOf(item);
  vmenu *sub = vmenuItemGetSubMenu(item);
  // Answers 0 when there is nothing to open or the sub-menu is already open, and 1 when it was
  // opened or its opening was scheduled.
  if (!menu || !sub || opsTable.isOpen(sub)) return 0;
  // While the pointer is dragged over the rows, opening waits 50 ms, so sub-menus do not flash up
  // on the way past. A press or a key opens at once.
  if (isDrag(event)) {
    vevent *later = veventCreate();
    later->callback = delayedOpen;
    later->data = reinterpret_cast<vword>(item);
    later->priority = kSubMenuPriority;
    try {
      veventPostDelayed(later, 0, kSubMenuDelayNs);
    } catch (...) {
      veventDestroy(later);
      throw;
    }
    // Counted only after the event is queued, so pending agrees with the number of events that
    // will reach delayedOpen, which counts them down again.
    ++attributesOf(item)->pending;
    return 1;
  }
  return openBeside(item, event);
}

void vmenuItemSetNativeDrawn(vmenuItem *item, int on) {
  if (on)
    item->flags |= vmenuItemNATIVE_DRAWN;
  else
    item->flags &= static_cast<uint16_t>(~vmenuItemNATIVE_DRAWN);
}

void vmenuItemSetColumnBreak(vmenuItem *item, int on) {
  bool was = (item->flags & vmenuItemCOLUMN_BREAK) != 0;
  if (was == (on != 0)) return;
  if (on)
    item->flags |= vmenuItemCOLUMN_BREAK;
  else
    item->flags &= static_cast<uint16_t>(~vmenuItemCOLUMN_BREAK);
  // The flag is not announced as an attribute, so a native menu has to be told here by entering
  // the item again.
  vmenu *menu = menuOf(item);
  if (menu && opsTable.isNative(menu)) vmenuNativeInsertMenuItem(menu, item, -2);
}

// One hook serves all items. itemIssue calls it before the item's own notify function, and null
// switches it off.
void vmenuItemSetIssueHook(vmenuItemNotifyFunc hook) { state.issueHook = hook; }
vmenuItemNotifyFunc vmenuItemGetIssueHook(void) { return state.issueHook; }

int vmenuItemGetLookMetric(int word) {
  buildClasses();
  // A word outside 0 to 4 answers 0. In the Windows look word 3 is 8, in Win95 it is 6.
  return word >= 0 && word < 5 ? look().words[word] : 0;
}

void vmenuItemSetMenuOps(const vmenuItemMenuOps *ops) {
  // The table is copied, so the caller's need not stay alive, and null goes back to the defaults.
  // Once the gaps below are filled no entry is null, which is why the code calls them without
  // testing.
  opsTable = ops ? *ops : kDefaultOps;
  // Entries a table leaves null keep the defaults.
  const vmenuItemMenuOps &d = kDefaultOps;
  vmenuItemMenuOps &t = opsTable;
  if (!t.isEnabled) t.isEnabled = d.isEnabled;
  if (!t.isOpen) t.isOpen = d.isOpen;
  if (!t.isNative) t.isNative = d.isNative;
  if (!t.itemList) t.itemList = d.itemList;
  if (!t.popupWithEvent) t.popupWithEvent = d.popupWithEvent;
  if (!t.finish) t.finish = d.finish;
  if (!t.setPopupAnchor) t.setPopupAnchor = d.setPopupAnchor;
  if (!t.setPopupOwner) t.setPopupOwner = d.setPopupOwner;
  if (!t.setPopupFlag) t.setPopupFlag = d.setPopupFlag;
  if (!t.setPopupDragHandler) t.setPopupDragHandler = d.setPopupDragHandler;
  if (!t.setPopupRects) t.setPopupRects = d.setPopupRects;
  if (!t.setPopupRect) t.setPopupRect = d.setPopupRect;
  if (!t.getPopupAnchor) t.getPopupAnchor = d.getPopupAnchor;
  if (!t.getPopupRect) t.getPopupRect = d.getPopupRect;
  if (!t.getPopupRects) t.getPopupRects = d.getPopupRects;
  if (!t.placeRelative) t.placeRelative = d.placeRelative;
}

const vmenuItemMenuOps *vmenuItemGetMenuOps(void) { return &opsTable; }

// The check decides whether a stored sub-menu is accepted in itemLoadInit. Null restores the test
// by class name.
void vmenuItemSetMenuCheck(vmenuItemIsMenuFunc check) { menuCheck = check ? check : namedMenu; }
