// The colour chooser's own item classes: the model label, the numeric
// edit, the component slider with its gradient, and the swatch; the class
// build of every item class and the in-place replacement of a loaded item.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dialog/control/vcontrol.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vobject.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vrect.h"
#include "text/vtext.h"
#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"
#include "view/color/vcolorchsritems_int.h"
#include "view/textview/vtextitem.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/font/vfont.h"
#include "window/raster/vimage.h"

namespace {

// Gives the chooser's widgets their own size, drawing and input through method slots, and swaps
// loaded items for instances of the classes that hold them. _vcolorchsrMakeItemClasses has to run
// first, as _vcolorchsrReplaceItem needs a finished class. From then on an item finds its chooser
// through its data pointer. A pointer event on a slider becomes a value, then a thumb position,
// then a notification; the swatch reads the chooser's current and applied colours when it draws.
constexpr int32_t kSliderMax = 10000;

vclass *gFilterTextClass;  // the numeric edit's text: digits and + - . E e only

// Rounds a 16.16 fixed-point number to whole pixels by adding one half before the shift: 0x24000
// (2.25) gives 2 and 0x28000 (2.5) gives 3. The sum is made in 64 bits so that a value near the
// top of the range does not overflow.
int pixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }

// The role is both the bit number in the mask and the index into the entries. An entry counts only
// when its bit is set and it is not null. Callers do not release the result.
vcolorShared *drawColour(vdialogItem *item, int role, vcolorShared *fallback) {
  vcolorScheme scheme{};
  vdialogItemDetermineDrawColors(item, 1u << role, &scheme);
  vcolorShared *c = (scheme.mask >> role) & 1u ? scheme.entries[role] : nullptr;
  return c ? c : fallback;
}

// ---- the model label ----------------------------------------------------------------------------

// As wide as the widest model label, so that the row name column never
// changes width with the model.
void labelNaturalSize(vdialogItem *item, int *width, int *height) {
  vclassGetSlot(vdialogLabelItemGetClass(), vdialogItemSLOT_GET_NATURAL_SIZE)(item, width, height);
  _vcolorchsrReadLabels();
  vcolorchsrModule *module = _vcolorchsrModule();
  vfont *font = vdialogItemDetermineFont(item);
  int widest = 0;
  for (const char *label : module->modelLabels)
    if (font && label) widest = std::max(widest, pixels(vfontStringWidth(font, label, std::strlen(label))));
  *width = widest;
}

// ---- the numeric edit ---------------------------------------------------------------------------

void filterReplaceSelection(vtext *text, vtextSelection *selection, const char *characters, int32_t count) {
  // One unsuitable character rejects the whole replacement: pasting "12a" changes nothing rather
  // than inserting "12". A count of 0 skips the loop and reaches the superclass. Only characters
  // are tested, not form; "1-2e" passes here and is left to _vcolorchsrReadEdit.
  for (int32_t i = 0; i < count; ++i) {
    const char c = characters[i];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e')) return;
  }
  vclassGetSlot(vtextitemGetTextClass(), vtextSLOT_REPLACE_SELECTION)(text, selection, characters, count);
}

void editNaturalSize(vdialogItem *item, int *width, int *height) {
  // The height stays the superclass's. The width is that of a six-character sample, as long as
  // "100.00", plus 10 pixels; without a font only those 10 remain.
  vclassGetSlot(vtextitemGetClass(), vdialogItemSLOT_GET_NATURAL_SIZE)(item, width, height);
  vfont *font = vdialogItemDetermineFont(item);
  *width = (font ? pixels(vfontStringWidth(font, "999.99", 6)) : 0) + 10;
}

vtext *editCreateText(vtextitem *) { return vtextCreate(gFilterTextClass); }

// ---- the component slider -----------------------------------------------------------------------

void arrowSize(int *w, int *h) {
  vcolorchsrModule *module = _vcolorchsrModule();
  vimage *arrow = module ? module->topArrow : nullptr;
  *w = arrow ? arrow->pixmap.width : 7;
  *h = arrow ? arrow->pixmap.height : 5;
}

// The track on which values are placed, inset one pixel less on each side than the frame in
// sliderDraw. With a 7 x 5 arrow, a slider at x 10 and 114 wide has its track at x 16, 102 wide.
// sliderLayout and sliderPointer both start from it, so that thumb and pointer agree.
vrect innerRect(const vcontrol *slider) {
  int w, h;
  arrowSize(&w, &h);
  vrect inner;
  vrectInset(&slider->item.rect, w - 1, h - 1, &inner);
  return inner;
}

// Finds the slider by identity. The tolerance panel's sliders share this class but are kept in
// chooser->tolerance, so they give -1 and go without a gradient.
int rowOf(vcolorchsr *chooser, const vcontrol *slider) {
  if (!chooser) return -1;
  for (int r = 0; r < 3; ++r)
    if (chooser->slider[r] == slider) return r;
  return -1;
}

void sliderInit(vinstance *instance) {
  vclassGetSlot(vcontrolGetClass(), vinstanceSLOT_INIT)(instance);
  auto *slider = reinterpret_cast<vcontrol *>(instance);
  slider->min = 0;
  slider->max = kSliderMax;
  slider->item.flags &= static_cast<uint16_t>(~vdialogItemCLICK_FOCUS);
}

// A copy takes the source's place and look, but keeps the slider's range.
void sliderCopy(vobject *source, vobject *destination) {
  // The superclass copy brings the source's range, view and flags along, so what sliderInit set is
  // set again here. Range and flags come before the value and the thumb, which depend on them.
  vclassGetSlot(vcontrolGetClass(), vobjectSLOT_COPY)(source, destination);
  auto *slider = reinterpret_cast<vcontrol *>(destination);
  slider->min = 0;
  slider->max = kSliderMax;
  slider->view = 0;
  slider->controlFlags &= static_cast<uint16_t>(~(vcontrolVERTICAL | vcontrolRANGE_EMPTY));
  // The value is stored again although it is already there, because it was copied under the
  // source's range and has to pass through vcontrolStoreValue under the new one.
  vcontrolStoreValue(slider, slider->value);
  slider->item.flags &= static_cast<uint16_t>(~vdialogItemCLICK_FOCUS);
  vcontrolResetIndicatorRect(slider);
}

// The thumb: w wide, over the whole height, its left edge at
// left + ((inner width - 1) / Max x value - w / 2).
void sliderLayout(vcontrol *slider) {
  int w, h;
  arrowSize(&w, &h);
  const vrect inner = innerRect(slider);
  // Half the thumb's width is taken off so that its middle marks the value. For a track at x 16,
  // 102 wide, and w = 7, value 0 gives 16 + trunc(-3.5) = 13 and value 10000 gives 16 +
  // trunc(97.5) = 113.
  const int left = inner.x + static_cast<int>((inner.width - 1) / static_cast<double>(kSliderMax) * slider->value - w / 2.0);
  slider->indicator = {static_cast<int16_t>(left), slider->item.rect.y, static_cast<int16_t>(w), slider->item.rect.height};
}

void drawArrow(vimage *image, int x, int y, int w, int h, vcolorShared *colour) {
  vrect at = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
  if (image) {
    // A one-bit image is a mask drawn in the foreground; a deeper one
    // shows its own colours, through its transparency when it has one.
    vdrawCurrentOps->setColor(colour);
    if (image->pixmap.depth == 1)
      vdrawImageMask(image, &at);
    else if (image->mask)
      vdrawImageTransparent(image, &at);
    else
      vdrawImage(image, &at);
    return;
  }
  vdrawCurrentOps->setColor(colour);
  vdrawCurrentPathOps->rectFill(&at, 1);
}

void sliderDraw(vdialogItem *item) {
  auto *slider = reinterpret_cast<vcontrol *>(item);
  int w, h;
  arrowSize(&w, &h);
  vcolorShared *foreground = drawColour(item, vcolorSchemeFOREGROUND, vcolorGetBlack());
  vcolorShared *background = drawColour(item, vcolorSchemeBACKGROUND, vcolorGetWhite());
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(background);
  vdrawCurrentPathOps->rectFill(&item->rect, 1);
  vrect frame;
  vrectInset(&item->rect, w, h, &frame);
  vdrawCurrentOps->setLineWidth(1);
  vdrawCurrentOps->setColor(foreground);
  vdrawFrameRects(&frame, 1);
  // A disabled slider ends as an empty frame, without gradient or arrows; this is why
  // sliderSetValue can skip the redraw for one.
  if (vdialogItemIsEnabled(item)) {
    vcolorchsr *chooser = _vcolorchsrOf(item);
    const int row = rowOf(chooser, slider);
    vimage *gradient = row >= 0 ? chooser->gradient[row] : nullptr;
    if (gradient) {
      vrect at = {static_cast<int16_t>(item->rect.x + w + 1), static_cast<int16_t>(item->rect.y + h + 1),
                  static_cast<int16_t>(gradient->pixmap.width), static_cast<int16_t>(gradient->pixmap.height)};
      vdrawImage(gradient, &at);
    }
    sliderLayout(slider);
    vcolorchsrModule *module = _vcolorchsrModule();
    const vrect &thumb = slider->indicator;
    // bottomArrow stands at the rectangle's own y and topArrow at the opposite edge, both at the
    // thumb's x and with the size taken from topArrow.
    drawArrow(module ? module->bottomArrow : nullptr, thumb.x, item->rect.y, w, h, foreground);
    drawArrow(module ? module->topArrow : nullptr, thumb.x, item->rect.y + item->rect.height - h, w, h, foreground);
  }
  saved.restore();
}

int sliderPointer(vdialogItem *item, vevent *event) {
  auto *slider = reinterpret_cast<vcontrol *>(item);
  if (!vdialogItemIsEnabled(item)) return 1;
  const vrect inner = innerRect(slider);
  // The inner max keeps the upper bound from falling below the lower one on a very narrow slider,
  // which std::clamp does not allow.
  const int x = std::clamp<int>(event->u.pointer.x, inner.x, inner.x + std::max(0, inner.width - 1));
  // With a track at x 16, 102 wide, the span is 100: x 66 gives 50 x 10000 / 100 = 5000, while x
  // 117 gives 10100 and is cut to 10000, so the full value is reached one pixel before the end.
  // The minimum of 1 prevents a division by zero.
  const int span = std::max(1, inner.width - 2);
  const int32_t value = std::clamp<int32_t>(static_cast<int32_t>(static_cast<int64_t>(x - inner.x) * kSliderMax / span), 0, kSliderMax);
  vcontrolSetValue(slider, value);
  // Comes after the value is stored, since a handler such as toleranceSliderMoved reads it from
  // the slider. sliderSetValue does not notify, so code that sets a slider does not set off its
  // handler.
  vdialogItemNotify(item, event);
  return 1;
}

void sliderSetValue(vcontrol *slider, int32_t value) {
  // A zero result ends the call without layout or redraw. Otherwise the thumb is placed at once,
  // but a redraw is asked for only when the item is open and enabled.
  if (!vcontrolStoreValue(slider, value)) return;
  sliderLayout(slider);
  if (vdialogItemIsOpen(&slider->item) && vdialogItemIsEnabled(&slider->item))
    vdialogItemInval(&slider->item, vdialogItemINVAL_COLOR);
}

void sliderSetRect(vdialogItem *item, const vrect *rect) {
  vclassGetSlot(vcontrolGetClass(), vdialogItemSLOT_SET_RECT)(item, rect);
  auto *slider = reinterpret_cast<vcontrol *>(item);
  sliderLayout(slider);
  vcolorchsr *chooser = _vcolorchsrOf(item);
  const int row = rowOf(chooser, slider);
  if (row >= 0) _vcolorchsrBuildGradients(chooser, row);
}

// ---- the swatch ---------------------------------------------------------------------------------

void fillWith(const vcolor *colour, const vrect &r) {
  if (r.width <= 0 || r.height <= 0) return;
  vcolorShared *shared = vcolorIntern(colour);
  vdrawCurrentOps->setColor(shared);
  vdrawCurrentPathOps->rectFill(&r, 1);
  vcolorRelease(shared);
}

void swatchDraw(vdialogItem *item) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(1);
  vdrawCurrentOps->setColor(drawColour(item, vcolorSchemeFOREGROUND, vcolorGetBlack()));
  vdrawFrameRects(&item->rect, 1);
  if (chooser) {
    vrect inner;
    vrectInset(&item->rect, 1, 1, &inner);
    // An odd pixel goes to the applied colour: an inner height of 21 splits into 10 and 11. The
    // border falls on rect.y + rect.height / 2, the same line swatchButtonDown tests.
    const int lower = inner.height / 2;
    fillWith(&chooser->current, {inner.x, inner.y, inner.width, static_cast<int16_t>(lower)});
    fillWith(&chooser->applied, {inner.x, static_cast<int16_t>(inner.y + lower), inner.width,
                                 static_cast<int16_t>(inner.height - lower)});
  }
  saved.restore();
}

// A press in the upper half (the applied colour) takes the edits back.
int swatchButtonDown(vdialogItem *item, vevent *event) {
  vcolorchsr *chooser = _vcolorchsrOf(item);
  if (!chooser) return 1;
  if (event->u.pointer.y >= item->rect.y + item->rect.height / 2) {
    vcolorCopy(&chooser->applied, &chooser->current);
    vcolorchsrRefresh(chooser);
  }
  return 1;
}

}  // namespace

// ---- shared helpers -----------------------------------------------------------------------------

void _vcolorchsrSetSliderValue(vcontrol *slider, int32_t value) { vcontrolSetValue(slider, value); }

void _vcolorchsrWriteEdit(vtextitem *edit, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  vtextitemSetString(edit, text);
}

double _vcolorchsrReadEdit(vtextitem *edit, double maximum) {
  double x = 0;
  // A failure to read the text as a number is discarded here and counts as 0, so callers need no
  // handler of their own.
  vexWITH_HANDLING {
    x = vtextitemGetReal(edit);
  } vexON_EXCEPTION {
    x = 0;
    vexDISCARD();
  } vexEND_HANDLING;
  // Written as a negated test because NaN fails every ordered comparison; x < 0 would let it
  // through, and std::min would then return it.
  if (!(x >= 0)) x = 0;  // NaN too
  return std::min(x, maximum);
}

void _vcolorchsrRedrawSwatch(vcolorchsr *chooser) {
  if (chooser->swatch) vdialogItemInval(chooser->swatch, vdialogItemINVAL_COLOR);
}

void _vcolorchsrMakeItemClasses(vcolorchsrModule *module) {
  vtextitemGetClass();
  vclassBuildOnce(&gFilterTextClass, vtextitemGetTextClass, vtextRECORD_SIZE, sizeof(vtext), "vcolorchsrEditText",
                  vclassSlot(vtextSLOT_REPLACE_SELECTION, filterReplaceSelection));
  vclassBuildOnce(&module->labelClass, vdialogLabelItemGetClass, vdialogItemRECORD_SIZE, sizeof(vdialogItem),
                  "vcolorchsrLabel", vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, labelNaturalSize));
  vclassBuildOnce(&module->editClass, vtextitemGetClass, vtextitemRECORD_SIZE, sizeof(vtextitem), "vcolorchsrEdit",
                  vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, editNaturalSize),
                  vclassSlot(vtextitemSLOT_CREATE_TEXT, editCreateText));
  // sliderPointer fills the press, release and drag slots, so each of them moves the thumb to the
  // pointer. sliderLayout doubles as the method that resets the indicator, so both paths place the
  // thumb alike.
  vclassBuildOnce(&module->sliderClass, vcontrolGetClass, vcontrolRECORD_SIZE, sizeof(vcontrol), "vcolorchsrSlider",
                  vclassSlot(vinstanceSLOT_INIT, sliderInit), vclassSlot(vobjectSLOT_COPY, sliderCopy),
                  vclassSlot(vdialogItemSLOT_DRAW, sliderDraw), vclassSlot(vdialogItemSLOT_BUTTON_DOWN, sliderPointer),
                  vclassSlot(vdialogItemSLOT_BUTTON_UP, sliderPointer), vclassSlot(vdialogItemSLOT_DRAG, sliderPointer),
                  vclassSlot(vdialogItemSLOT_SET_RECT, sliderSetRect),
                  vclassSlot(vcontrolSLOT_RESET_INDICATOR_RECT, sliderLayout),
                  vclassSlot(vcontrolSLOT_SET_VALUE, sliderSetValue));
  vclassBuildOnce(&module->swatchClass, vdialogItemGetClass, vdialogItemRECORD_SIZE, sizeof(vdialogItem),
                  "vcolorchsrSwatch", vclassSlot(vdialogItemSLOT_DRAW, swatchDraw),
                  vclassSlot(vdialogItemSLOT_BUTTON_DOWN, swatchButtonDown));
  _vcolorchsrMakePanelClasses(module);
  _vcolorchsrMakeWheelClass(module);
  _vcolorchsrMakeStripClass(module);
}

// Takes over the loaded item and destroys it, so the caller must go on with the returned pointer
// and drop the old one. An item of the wrong kind raises an exception before anything has been
// changed.
vdialogItem *_vcolorchsrReplaceItem(vcolorchsr *chooser, vdialogItem *item, vclass *cls) {
  // The new class copies what its superclass knows: the loaded item must
  // be one of those.
  if (!vinstanceIsKindOf(&item->object.instance, vclassGetSuperclass(cls)))
    _vexGenerate(&vexArgClass, vexSetMessage, "the loaded item is not of the class the chooser's item replaces",
                 vexSetProcedureName, "_vcolorchsrReplaceItem", vexEND);
  vinstanceGuard made(reinterpret_cast<vinstance *>(vdialogItemCreateOfClass(cls)));
  auto *fresh = reinterpret_cast<vdialogItem *>(made.get());
  // The new class's copy, so that what the class keeps of its own (a
  // slider's range, the strip's focus) survives the loaded item's values.
  vclassGetSlot(cls, vobjectSLOT_COPY)(&item->object, &fresh->object);
  vdialogItemList *list = vdialogItemGetItemList(item);
  if (list) {
    // The new item takes the same index, which keeps the list's order. The old one's link to the
    // list is cut before it is destroyed, because the place is no longer its own.
    const int index = vdialogItemListIndexOf(list, item);
    vdialogItemListSetAt(list, index, fresh);
    vdialogItemSetItemList(item, nullptr);
  }
  made.release();
  vdialogItemDestroy(item);
  vdialogItemSetData(fresh, chooser);
  // The rectangle again through the new class, now that the item knows
  // its chooser: a panel container gives it to the panels.
  const vrect rect = fresh->rect;
  vdialogItemSetRect(fresh, &rect);
  return fresh;
}
