// The colour chooser's user colours (16 shared by every chooser of the
// program, kept in the user's preferences), the named colours of the
// preferences, and the strip that shows the user colours.
//
// The user file is outside input: an entry of any shape reads as white
// when it is not a colour, entries past 16 are ignored, and a named
// "colour" that is not one is skipped.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dialog/item/vdialogitem.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vrect.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "view/color/vcolorchsritems_int.h"
#include "window/app/vapp.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"

namespace {

const vname *tag(const char *text) { return vnameInternLiteral(text); }

// The fallback for an entry that is no colour: all three channels full, with the same deltas and
// dither limit that the named colours get.
void white(vcolor *colour) {
  vcolorInit(colour);
  vcolorSetRGB(colour, 65535, 65535, 65535);
  vcolorSetRGBDeltas(colour, 511, 511, 511);
  vcolorSetMaxDotDither(colour, 64);
}

// A stored colour read into `out`; 0 (and `out` untouched) when the entry
// is not a dictionary or does not load.
int readColour(vresource entry, vcolor *out) {
  if (vresourceGetType(entry, nullptr) != vresDICTIONARY) return 0;
  // The load goes into a local because it may raise partway; `out` is assigned once it has
  // succeeded, so a failed load leaves the caller's colour whole.
  vcolor read;
  int ok = 0;
  vexWITH_HANDLING {
    vcolorLoadInit(&read, entry);
    ok = 1;
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  if (ok) *out = read;
  return ok;
}

// The chooser's dictionary of the user's preferences, made (or re-made
// when something else stands there) when `make` is set.
int userDict(vresource *out, bool make) {
  vresource prefs = vapplicationGetUserPrefDict(vapplicationGetCurrent());
  vresource found;
  if (vresourceTestGet(prefs, tag("vcolorchsr"), &found) && vresourceGetType(found, nullptr) == vresDICTIONARY) {
    *out = found;
    return 1;
  }
  // Without `make`, `*out` stays unset and the caller must test the result. With it the result is
  // 1, which is why _vcolorchsrStoreUserColor does not test it.
  if (!make) return 0;
  *out = vresourceCreate(prefs, tag("vcolorchsr"), vresDICTIONARY);
  return 1;
}

vcolorchsrStrip *asStrip(vdialogItem *item) { return reinterpret_cast<vcolorchsrStrip *>(item); }

// ---- the strip ----------------------------------------------------------------------------------

int cellWidth(const vdialogItem *item) { return std::max(0, (item->rect.width - 4) / vcolorchsrUSER_COLORS); }

vrect cellRect(const vdialogItem *item, int index) {
  const int a = cellWidth(item);
  return {static_cast<int16_t>(item->rect.x + 2 + index * a), static_cast<int16_t>(item->rect.y + 2),
          static_cast<int16_t>(a), static_cast<int16_t>(std::max(0, item->rect.height - 4))};
}

// Asks the item for one role by a mask with just that bit. The returned mask tells whether the
// entry was filled in; if not, or if the entry is null, the fallback stands in.
vcolorShared *drawColour(vdialogItem *item, int role, vcolorShared *fallback) {
  vcolorScheme scheme{};
  vdialogItemDetermineDrawColors(item, 1u << role, &scheme);
  vcolorShared *c = (scheme.mask >> role) & 1u ? scheme.entries[role] : nullptr;
  return c ? c : fallback;
}

void stripInit(vinstance *instance) {
  vclassGetSlot(vdialogItemGetClass(), vinstanceSLOT_INIT)(instance);
  auto *strip = reinterpret_cast<vcolorchsrStrip *>(instance);
  // Set after the base class's init, which could otherwise overwrite the flags.
  strip->selected = 0;
  strip->item.flags |= vdialogItemFOCUSABLE | vdialogItemCLICK_FOCUS;
}

// A copy keeps the strip focusable by the click whatever the source was.
void stripCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vdialogItemGetClass(), vobjectSLOT_COPY)(source, destination);
  auto *item = reinterpret_cast<vdialogItem *>(destination);
  item->flags |= vdialogItemFOCUSABLE | vdialogItemCLICK_FOCUS;
}

void stripDraw(vdialogItem *item) {
  vcolorchsrModule *module = _vcolorchsrModule();
  // Must come before the cells are painted, since they take their colours straight from the
  // module's array; the first draw may be what loads it.
  _vcolorchsrReadUserColors(module);
  vcolorShared *foreground = drawColour(item, vcolorSchemeFOREGROUND, vcolorGetBlack());
  const int a = cellWidth(item);
  // The frame fits the cells, not the item: at a width of 200 it is 16 * 12 + 4 = 196 wide, and
  // the leftover pixels at the right show plain background.
  vrect frame = {item->rect.x, item->rect.y, static_cast<int16_t>(16 * a + 4), item->rect.height};
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(drawColour(item, vcolorSchemeBACKGROUND, vcolorGetWhite()));
  vdrawCurrentPathOps->rectFill(&item->rect, 1);
  for (int i = 0; i < vcolorchsrUSER_COLORS; ++i) {
    vrect cell = cellRect(item, i);
    if (cell.width <= 0 || cell.height <= 0) continue;
    vcolorShared *shared = vcolorIntern(&module->userColors[i]);
    vdrawCurrentOps->setColor(shared);
    vdrawCurrentPathOps->rectFill(&cell, 1);
    // Balances the vcolorIntern above within the same pass, so a redraw keeps no reference to a
    // cell's colour.
    vcolorRelease(shared);
  }
  vdrawCurrentOps->setColor(foreground);
  vdrawCurrentOps->setLineWidth(1);
  // Starts at 1 because a separator is the left edge of its cell, and the left edge of cell 0
  // belongs to the frame.
  for (int i = 1; i < vcolorchsrUSER_COLORS; ++i) {
    vrect cell = cellRect(item, i);
    vdrawFillRect(cell.x, cell.y, 1, cell.height);
  }
  if (vdialogItemIsFocused(item)) {
    vdrawCurrentOps->setLineWidth(2);
    vdrawFrameRects(&frame, 1);
  } else {
    vrect inner;
    vrectInset(&frame, 1, 1, &inner);
    vdrawFrameRects(&inner, 1);
  }
  vcolorchsrStrip *strip = asStrip(item);
  vrect cell = cellRect(item, strip->selected);
  if (cell.width > 0 && cell.height > 0) {
    // The mark's arms reach a quarter of the cell's smaller side from its centre: a 12 by 20 cell
    // gives 3.
    const int t = std::min<int>(a, cell.height) / 4;
    const int cx = cell.x + cell.width / 2, cy = cell.y + cell.height / 2;
    // Below the middle of the 16-bit lightness range the mark is white, otherwise black, so that
    // it stands out from the cell's colour.
    const bool dark = vcolorGetLightness(&module->userColors[strip->selected]) < 32768;
    vdrawCurrentOps->setColor(dark ? vcolorGetWhite() : vcolorGetBlack());
    vdrawCurrentOps->setLineWidth(1);
    vdrawCurrentPathOps->newPath();
    vdrawCurrentPathOps->moveTo(cx - t, cy);
    vdrawCurrentPathOps->lineTo(cx + t, cy);
    vdrawCurrentPathOps->moveTo(cx, cy - t);
    vdrawCurrentPathOps->lineTo(cx, cy + t);
    vdrawCurrentPathOps->moveTo(cx - t, cy - t);
    vdrawCurrentPathOps->lineTo(cx + t, cy + t);
    vdrawCurrentPathOps->moveTo(cx - t, cy + t);
    vdrawCurrentPathOps->lineTo(cx + t, cy - t);
    vdrawCurrentPathOps->stroke();
  }
  saved.restore();
}

void stripDrawFocus(vdialogItem *item) { vdialogItemInval(item, vdialogItemINVAL_COLOR); }

// The negative inset grows the cell by a pixel on all sides, so the separator lines at its edges
// are redrawn with it.
void invalCell(vdialogItem *item, int index) {
  vrect cell = cellRect(item, index);
  vrectInset(&cell, -1, -1, &cell);
  vdialogItemInvalRect(item, &cell, vdialogItemINVAL_COLOR);
}

// Both cells are invalidated because the mark leaves one and appears in the other. `selected`
// indexes the colour array in stripDraw without a check, so callers must pass 0 to 15; they do so
// by a clamp or a modulo.
void select(vcolorchsrStrip *strip, int index) {
  if (strip->selected == index) return;
  const int old = strip->selected;
  strip->selected = index;
  invalCell(&strip->item, old);
  invalCell(&strip->item, index);
}

int stripButtonDown(vdialogItem *item, vevent *event) {
  vcolorchsrStrip *strip = asStrip(item);
  const int a = cellWidth(item);
  // Guards the division below, as a very narrow strip has cells of width 0.
  if (a <= 0) return 1;
  // The clamp catches the pixels outside the cells: with cells 12 wide, offset 50 is cell 4, while
  // offset 193 divides to 16 and becomes 15.
  const int index = std::clamp((event->u.pointer.x - (item->rect.x + 2)) / a, 0, vcolorchsrUSER_COLORS - 1);
  select(strip, index);
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser) return 1;
  // With this state bit set, the chooser's colour goes into the cell and the preferences are
  // flushed, whatever the click count. Without it a double click goes the other way, and a single
  // click just moves the selection.
  if (event->u.pointer.state & 0x8) {
    vcolorchsrSetUserColor(chooser, index, &chooser->current);
  } else if (event->u.pointer.clickCount > 1) {
    vcolorCopy(vcolorchsrGetUserColor(chooser, index), &chooser->current);
    vcolorchsrRefresh(chooser);
  }
  return 1;
}

int stripSelector(vobject *object, int selector, vdict *arguments) {
  auto *strip = reinterpret_cast<vcolorchsrStrip *>(object);
  if (selector == vdialogItemLEFT || selector == vdialogItemRIGHT) {
    // Left is 15 steps forward, not one back, because % of a negative number is not positive in
    // C++: from cell 0, (0 + 15) % 16 = 15.
    const int step = selector == vdialogItemLEFT ? vcolorchsrUSER_COLORS - 1 : 1;
    select(strip, (strip->selected + step) % vcolorchsrUSER_COLORS);
    return 1;
  }
  return vclassGetSlot(vdialogItemGetClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}

// ---- the name order -------------------------------------------------------------------------------

int *gOrder[2];  // by name, by hue; vmem blocks, freed with the module's colours
// The number of named colours the cached orders were built for; a different count in the module
// makes _vcolorchsrNameOrder drop them.
int gOrderCount;

}  // namespace

// ---- user colours -----------------------------------------------------------------------------------

void _vcolorchsrUserColorsFrom(vresource prefs, vcolor out[vcolorchsrUSER_COLORS]) {
  // Done first so that the early returns and a short array still leave 16 defined colours: with 5
  // stored entries, 5 to 15 stay white.
  for (int i = 0; i < vcolorchsrUSER_COLORS; ++i) white(&out[i]);
  vresource dict, array;
  if (!prefs || !vresourceTestGet(prefs, tag("vcolorchsr"), &dict) || vresourceGetType(dict, nullptr) != vresDICTIONARY)
    return;
  if (!vresourceTestGet(dict, tag("userColors"), &array) || vresourceGetType(array, nullptr) != vresARRAY) return;
  const uint32_t count = std::min<uint32_t>(vresourceCount(array), vcolorchsrUSER_COLORS);
  for (uint32_t i = 0; i < count; ++i) {
    vresource entry = 0;
    int got = 0;
    // Fetching an element may raise as well as loading it. Then `got` stays 0, the slot keeps its
    // white, and the loop goes on to the next entry.
    vexWITH_HANDLING {
      entry = vresourceGetElement(array, i);
      got = 1;
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
    if (got && !readColour(entry, &out[i])) white(&out[i]);
  }
}

void _vcolorchsrReadUserColors(vcolorchsrModule *module) {
  // Loads once, since later changes are made in the module's array itself.
  // _vcolorchsrReleaseModuleColors clears the flag, and the next caller loads again.
  if (module->userColorsRead) return;
  _vcolorchsrUserColorsFrom(vapplicationGetUserPrefDict(vapplicationGetCurrent()), module->userColors);
  module->userColorsRead = 1;
}

const vcolor *vcolorchsrGetUserColor(vcolorchsr *, int index) {
  if (index < 0 || index >= vcolorchsrUSER_COLORS)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "no such user colour", vexSetProcedureName,
                 "vcolorchsrGetUserColor", vexEND);
  vcolorchsrModule *module = _vcolorchsrModule();
  _vcolorchsrReadUserColors(module);
  // The pointer leads into the array shared by the choosers, so a later store at this index
  // changes the colour behind it. Copy the colour to keep it.
  return &module->userColors[index];
}

void _vcolorchsrStoreUserColor(vcolorchsr *chooser, int index, const vcolor *colour) {
  if (index < 0 || index >= vcolorchsrUSER_COLORS)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "no such user colour", vexSetProcedureName,
                 "vcolorchsrSetUserColor", vexEND);
  vcolorchsrModule *module = _vcolorchsrModule();
  // The old colours must be in memory before one is replaced: all 16 are written out below, and a
  // first read after this point would overwrite the new one.
  _vcolorchsrReadUserColors(module);
  vcolorCopy(colour, &module->userColors[index]);
  // A null chooser is allowed; the colour is stored and no cell is redrawn.
  if (chooser) _vcolorchsrInvalUserColor(chooser, index);
  vresource dict;
  userDict(&dict, true);
  // The array is created anew with all 16 entries, so a missing, short or misshapen one in the
  // preferences is replaced by a full one.
  vresource array = vresourceCreateArray(dict, tag("userColors"), vresDICTIONARY, vcolorchsrUSER_COLORS);
  for (int i = 0; i < vcolorchsrUSER_COLORS; ++i)
    vcolorStore(&module->userColors[i], vresourceGetElement(array, static_cast<uint32_t>(i)));
}

void vcolorchsrSetUserColor(vcolorchsr *chooser, int index, const vcolor *colour) {
  _vcolorchsrStoreUserColor(chooser, index, colour);
  // A failed write keeps the old file on disk; the exit write-back tries again.
  vapplicationFlushUserPrefs();
}

void _vcolorchsrInvalUserColor(vcolorchsr *chooser, int index) {
  if (chooser->strip && vdialogItemIsOpen(chooser->strip)) invalCell(chooser->strip, index);
}

int _vcolorchsrSelectedUserColor(vcolorchsr *chooser) {
  vclass *strip = _vcolorchsrModule()->stripClass;
  // asStrip is a bare cast, so the item's class is checked first; with no strip, or an item of
  // another class, the answer is cell 0.
  if (!chooser->strip || !strip || !vinstanceIsKindOf(&chooser->strip->object.instance, strip)) return 0;
  return asStrip(chooser->strip)->selected;
}

// ---- named colours ----------------------------------------------------------------------------------

void _vcolorchsrReadNamedColors(vcolorchsrModule *module) {
  if (module->namedRead) return;
  // Set before the search, so that a missing or empty dictionary is remembered too and not looked
  // up again.
  module->namedRead = 1;
  vresource prefs = vapplicationGetUserPrefDict(vapplicationGetCurrent());
  vresource dict;
  if (!vresourceTestGet(prefs, tag("namedcolordict"), &dict) || vresourceGetType(dict, nullptr) != vresDICTIONARY)
    return;
  const uint32_t count = vresourceCount(dict);
  if (!count) return;
  // Sized for all the dictionary's entries, while namedCount rises just for accepted ones. The
  // filled slots therefore have no gaps: 10 entries with 3 bad ones fill slots 0 to 6.
  module->named = static_cast<vcolorchsrNamed *>(vmemAllocZeroed(count * sizeof(vcolorchsrNamed)));
  for (uint32_t n = 0; n < count; ++n) {
    const vname *name = nullptr;
    vresource entry = vresourceGetNth(dict, n, &name);
    vcolor colour;
    if (!name || !readColour(entry, &colour)) continue;
    vcolorSetRGBDeltas(&colour, 511, 511, 511);
    vcolorSetMaxDotDither(&colour, 64);
    const size_t length = std::strlen(name);
    // The table owns its copy of the name; _vcolorchsrReleaseModuleColors frees it.
    char *copy = static_cast<char *>(vmemAlloc(length + 1));
    std::memcpy(copy, name, length + 1);
    vcolorchsrNamed &slot = module->named[module->namedCount++];
    slot.name = copy;
    slot.colour = colour;
  }
}

int _vcolorchsrCompareNamed(int order, const vcolorchsrNamed *a, const vcolorchsrNamed *b) {
  if (order == vcolorchsrSORT_NAME) return vcharCompareFolded(a->name ? a->name : "", b->name ? b->name : "");
  uint16_t ha, la, sa, hb, lb, sb;
  vcolorGetHLS(&a->colour, &ha, &la, &sa);
  vcolorGetHLS(&b->colour, &hb, &lb, &sb);
  // Hue runs from high to low, then lightness, then saturation. Hues 40000 and 10000 give -30000,
  // so `a` comes first. The 16-bit values are widened to int, so the difference cannot overflow.
  if (ha != hb) return static_cast<int>(hb) - static_cast<int>(ha);
  if (la != lb) return static_cast<int>(lb) - static_cast<int>(la);
  return static_cast<int>(sb) - static_cast<int>(sa);
}

const int *_vcolorchsrNameOrder(int order, int *count) {
  vcolorchsrModule *module = _vcolorchsrModule();
  _vcolorchsrReadNamedColors(module);
  const int which = order == vcolorchsrSORT_HUE ? 1 : 0;
  const int sortOrder = which ? vcolorchsrSORT_HUE : vcolorchsrSORT_NAME;
  // Both orders go together, even when just the requested one is missing. A pointer returned by an
  // earlier call, for either order, may be freed here and must not be kept across calls.
  if (!gOrder[which] || gOrderCount != module->namedCount) {
    for (int *&o : gOrder) {
      vmemFree(o);
      o = nullptr;
    }
    gOrderCount = module->namedCount;
  }
  if (!gOrder[which]) {
    // Room for at least one row, so that an empty table does not ask for a block of size 0.
    int *rows = static_cast<int *>(vmemAlloc(sizeof(int) * static_cast<size_t>(std::max(1, module->namedCount))));
    for (int i = 0; i < module->namedCount; ++i) rows[i] = i;
    // Sorts row numbers and leaves module->named in place; colours that compare equal keep the
    // order of the dictionary.
    std::stable_sort(rows, rows + module->namedCount, [&](int a, int b) {
      return _vcolorchsrCompareNamed(sortOrder, &module->named[a], &module->named[b]) < 0;
    });
    gOrder[which] = rows;
  }
  *count = module->namedCount;
  return gOrder[which];
}

void _vcolorchsrReleaseModuleColors(vcolorchsrModule *module) {
  // The orders hold indices into module->named, so they must not outlive it.
  for (int *&o : gOrder) {
    vmemFree(o);
    o = nullptr;
  }
  gOrderCount = 0;
  if (module->named) {
    for (int i = 0; i < module->namedCount; ++i) vmemFree(const_cast<char *>(module->named[i].name));
    vmemFree(module->named);
  }
  module->named = nullptr;
  module->namedCount = 0;
  module->namedRead = 0;
  module->userColorsRead = 0;
}

void _vcolorchsrMakeStripClass(vcolorchsrModule *module) {
  // The instance size is the strip's own, as it adds `selected` to the dialog item. Init, copy and
  // selector handling pass through to the base class; drawing and button presses do not.
  vclassBuildOnce(&module->stripClass, vdialogItemGetClass, vdialogItemRECORD_SIZE, sizeof(vcolorchsrStrip),
                  "vcolorchsrStrip", vclassSlot(vinstanceSLOT_INIT, stripInit), vclassSlot(vobjectSLOT_COPY, stripCopy),
                  vclassSlot(vobjectSLOT_ISSUE_SELECTOR, stripSelector), vclassSlot(vdialogItemSLOT_DRAW, stripDraw),
                  vclassSlot(vdialogItemSLOT_DRAW_FOCUS, stripDrawFocus),
                  vclassSlot(vdialogItemSLOT_BUTTON_DOWN, stripButtonDown));
}
