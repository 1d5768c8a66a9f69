// "ColorSpot Button": the Preferences dialog's colour buttons (pref.h). A
// push button whose face is a square swatch of its colour at the left,
// framed (etched under a 3-D look, else stroked), and its title centred in
// what is left. The look's kind and 3-D bit are read once, when the class
// is built.
#include <algorithm>
#include <cstring>

#include "dialog/item/vdialogitem.h"
#include "runtime/vex.h"
#include "server/dialogs/pref.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"

namespace {

// Null until prefColorSpotGetClass first builds the class, which is also its sign that the look
// has not been read yet.
vclass *gSpotClass = nullptr;
bool gOpenLook = false;
bool gThreeD = false;

prefColorSpot *asSpot(void *p) { return static_cast<prefColorSpot *>(p); }
vclass *buttonClass() { return vbuttonGetClass(); }

// The Data word follows the colour: the item's Data is its vcolor.
void pointDataAt(prefColorSpot *spot) {
  // The pointer leads into the shared colour itself, so this must run after each change of
  // spot->color; otherwise Data would still point into a colour the button no longer holds.
  spot->button.item.data = spot->color ? &spot->color->color : nullptr;
}

void spotInit(vinstance *instance) {
  // Null before the button's own init so that nothing running inside it meets a stray pointer, and
  // null again after it whatever that init wrote to the record.
  asSpot(instance)->color = nullptr;
  vclassGetSlot(buttonClass(), vinstanceSLOT_INIT)(instance);
  asSpot(instance)->color = nullptr;
}

// Both the colour and the Data pointer into it are cleared before the reference is given up, so
// the button's own destroy, which runs last, finds neither.
void spotDestroy(vinstance *instance) {
  prefColorSpot *spot = asSpot(instance);
  vcolorShared *colour = spot->color;
  spot->color = nullptr;
  spot->button.item.data = nullptr;
  if (colour) vexDiscarding([&] { vcolorRelease(colour); });
  vclassGetSlot(buttonClass(), vinstanceSLOT_DESTROY)(instance);
}

// No colour is taken from the resource: a loaded button starts without one, and the Data its
// stored item may have brought is replaced by null until prefColorSpotSetColor is called.
void spotLoadInit(vobject *memory, vresource resource) {
  asSpot(memory)->color = nullptr;
  vclassGetSlot(buttonClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  asSpot(memory)->color = nullptr;
  pointDataAt(asSpot(memory));
}

// The copy shares the source's colour but holds a reference of its own, since each button releases
// one when destroyed.
vobject *spotCopyInit(vobject *source, vobject *memory) {
  asSpot(memory)->color = nullptr;
  vclassGetSlot(buttonClass(), vobjectSLOT_COPY_INIT)(source, memory);
  prefColorSpot *to = asSpot(memory);
  to->color = asSpot(source)->color;
  if (to->color) vcolorRetain(to->color);
  pointDataAt(to);
  return memory;
}

void spotCopy(vobject *source, vobject *destination) {
  prefColorSpot *to = asSpot(destination);
  // The old colour is kept aside and released last. When source and destination share a colour, or
  // are the same button, the new reference is then taken before the old one goes and the colour
  // survives.
  vcolorShared *old = to->color;
  vclassGetSlot(buttonClass(), vobjectSLOT_COPY)(source, destination);
  to->color = asSpot(source)->color;
  if (to->color) vcolorRetain(to->color);
  pointDataAt(to);
  if (old) vcolorRelease(old);
}

// The swatch's side for an item of that height.
int swatchSide(int height, int lineWidth) { return std::max(0, height - 2 * (lineWidth + 4)); }

// Before layout the item has no height, so the height the button class just worked out stands in.
// With height 24 and line width 1 the side is 24 - 2 * 5 = 14, and the width grows by 14.
void grow(vdialogItem *item, int *width, int *height) {
  int h = item->rect.height > 0 ? item->rect.height : *height;
  *width += swatchSide(h, vdialogItemDetermineLineWidth(item));
}

void spotMinSize(vdialogItem *item, int *width, int *height) {
  vclassGetSlot(buttonClass(), vdialogItemSLOT_GET_MIN_SIZE)(item, width, height);
  grow(item, width, height);
}

void spotNaturalSize(vdialogItem *item, int *width, int *height) {
  vclassGetSlot(buttonClass(), vdialogItemSLOT_GET_NATURAL_SIZE)(item, width, height);
  grow(item, width, height);
}

// Rectangle fields are 16 bits wide; a sum outside that range stops at the limit instead of
// wrapping to the other side.
int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

void spotDrawFace(vbutton *button) {
  prefColorSpot *spot = asSpot(button);
  vdialogItem *item = &button->item;
  const vrect &r = item->rect;
  const int lineWidth = vdrawCurrentState->roundedLineWidth;
  const vrect swatch = prefColorSpotSwatch(&r, lineWidth);
  const int side = swatch.width;
  vcolorScheme colours{};
  vdialogItemDetermineDrawColors(item,
                                 (1u << vcolorSchemeFOREGROUND) | (1u << vcolorSchemeSHADOW_TOP) |
                                     (1u << vcolorSchemeSHADOW_BOTTOM),
                                 &colours);
  vcolorShared *foreground = colours.entries[vcolorSchemeFOREGROUND];
  // The fill comes before the frame so that the frame's lines stay visible on top. Without a
  // colour only the empty frame is drawn.
  if (spot->color) {
    vdrawSaveBracket saved;
    vdrawCurrentOps->setColor(spot->color);
    vdrawCurrentPathOps->rectFill(&swatch, 1);
    saved.restore();
  }
  {
    vdrawSaveBracket saved;
    if (gThreeD) {
      vdrawEtchShadowRects(&swatch, 1, colours.entries[vcolorSchemeSHADOW_BOTTOM],
                           colours.entries[vcolorSchemeSHADOW_TOP]);
    } else {
      if (foreground) vdrawCurrentOps->setColor(foreground);
      vdrawCurrentPathOps->rectStroke(&swatch, 1);
    }
    saved.restore();
  }
  const char *title = item->title;
  if (!title || !*title) return;
  vrect label = r;
  label.x = clamp16(swatch.x + side + 4);
  // The title reaches the item's right edge. For x 10, width 100, height 24 and line width 1, the
  // swatch starts at 15 with side 14, the label at 15 + 14 + 4 = 33, and its width is 100 - 23 =
  // 77, ending at 110.
  label.width = clamp16(r.width - (side + lineWidth + 8));
  if (gOpenLook) {
    // The swatch was moved right by 5 for this look; taking 5 off again keeps the title where the
    // width above was reckoned from. The shift down by 1 is kept.
    label.x = clamp16(label.x - 5);
    label.y = clamp16(label.y + 1);
  }
  if (label.width <= 0) return;
  vdrawSaveBracket saved;
  if (foreground) vdrawCurrentOps->setColor(foreground);
  if (vfont *font = vdialogItemDetermineFont(item)) vdrawCurrentOps->setFont(font);
  vdrawStringInRect(title, static_cast<int>(std::strlen(title)), &label, vdrawSTRING_CENTER_X | vdrawSTRING_CENTER_Y);
  saved.restore();
}

}  // namespace

vrect prefColorSpotSwatch(const vrect *rect, int lineWidth) {
  const int inset = lineWidth + 4;
  const int side = swatchSide(rect->height, lineWidth);
  vrect swatch{clamp16(rect->x + inset), clamp16(rect->y + inset), clamp16(side), clamp16(side)};
  if (gOpenLook) {
    swatch.x = clamp16(swatch.x + 5);
    swatch.y = clamp16(swatch.y + 1);
  }
  return swatch;
}

vclass *prefColorSpotGetClass(void) {
  if (!gSpotClass) {
    // Read before the class exists, so each button made from it sizes and draws by the same two
    // flags. A look changed later has no effect here.
    const vlafLook *look = vlafGetCurrent();
    gOpenLook = look->kind == vlafOPEN_LOOK;
    gThreeD = (look->flags & vlaf3D) != 0;
  }
  return vclassBuildOnce(&gSpotClass, vbuttonGetClass, 0, sizeof(prefColorSpot), "ColorSpot Button",
                         vclassSlot(vinstanceSLOT_INIT, spotInit), vclassSlot(vinstanceSLOT_DESTROY, spotDestroy),
                         vclassSlot(vobjectSLOT_LOAD_INIT, spotLoadInit),
                         vclassSlot(vobjectSLOT_COPY_INIT, spotCopyInit), vclassSlot(vobjectSLOT_COPY, spotCopy),
                         vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, spotMinSize),
                         vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, spotNaturalSize),
                         vclassSlot(vbuttonSLOT_DRAW_FACE, spotDrawFace));
}

void prefColorSpotSetColor(prefColorSpot *spot, vcolorShared *colour) {
  // Retained before the old one is released, so setting the colour the button already has cannot
  // drop its last reference.
  if (colour) vcolorRetain(colour);
  vcolorShared *old = spot->color;
  spot->color = colour;
  pointDataAt(spot);
  if (old) vcolorRelease(old);
  vdialogItem *item = vbuttonItem(&spot->button);
  // An item not yet in a window has nothing on screen to redraw.
  if (vdialogItemGetWindow(item)) vdialogItemInvalRect(item, &item->rect, vdialogItemINVAL_COLOR);
}
