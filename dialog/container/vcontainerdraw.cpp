// Drawing containers: the bars, the fill, the frame by look, the title and
// the content clipped to the interior and moved by the content origin.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dialog/container/vcontainer.h"
#include "dialog/container/vcontainer_int.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"

namespace vcontainerinternal {

namespace {

// Paints a container in layers and widens its damage. drawContainer draws the scroll bars first,
// then the fill, the border, the title and last the content, so the fill has to leave out the
// strips of the bars already on screen. It uses the copied damage to skip bars and content that
// need no drawing, while the fill, border and title do not test it. All of this works in the
// owner's coordinates with y growing upwards, until the origin moves to the content's for the
// items.
bool meets(const vrect &rect, const std::vector<vrect> &damage) {
  for (const vrect &part : damage)
    if (vrectIntersects(&rect, &part)) return true;
  return false;
}

// The colour is the background of the current drawing state, so the caller must have the
// container's colours set; when there is none, the fill runs in whatever colour is current. The
// bracket gives the previous colour back afterwards.
void fillRect(const vrect &rect) {
  if (rectEmpty(rect)) return;
  vdrawSaveBracket saved;
  if (vcolorShared *background = vdrawCurrentState->background) vdrawCurrentOps->setColor(background);
  vdrawCurrentPathOps->rectFill(&rect, 1);
  saved.restore();
}

// Whether a shown item behind the container (later in its list) overlaps it.
bool overlapsItemBehind(vcontainer *c) {
  vdialogItemList *list = c->item.list;
  if (!list) return false;
  int at = vdialogItemListIndexOf(list, &c->item);
  // An index below 0 means the container was not found in its list, and then the loop does not run
  // at all.
  for (int i = at + 1; at >= 0 && i < vdialogItemListCount(list); ++i) {
    vdialogItem *other = vdialogItemListItemAt(list, i);
    if ((other->flags & vdialogItemSHOWN) && vrectIntersects(&other->rect, &c->item.rect)) return true;
  }
  return false;
}

// Decides whether the container paints its own ground. One with a background of its own does, and
// so does one outside any list or inside another owner than a window. One lying directly in a
// window fills only when a shown item behind it would otherwise show through.
bool fills(vcontainer *c) {
  if (vdialogItemGetBackground(&c->item)) return true;
  vdialogItemList *list = c->item.list;
  if (!list || list->ownerInterface != vdialogItemGetWindowOwnerInterface()) return true;
  return overlapsItemBehind(c);
}

void drawTitle(vdialogItem *item, const vrect &rect) {
  int kind = vlafGetCurrent()->kind;
  uint32_t flags = vlafGetCurrent()->flags;
  int centred = vdrawSTRING_CENTER_X;
  // Only these two looks draw a disabled title dimmed; the others draw it the same in both states
  // and differ just in whether the mnemonic is marked.
  if (kind == vlafWINDOWS || kind == vlafWIN95) {
    if (vdialogItemIsEnabled(item)) {
      vlafDrawMnemonicString(item->title, item->mnemonic, &rect, centred);
    } else {
      vcolorScheme scheme{};
      vdialogItemDetermineColors(item, kind == vlafWINDOWS ? 0x6 : 0x50, &scheme);
      vlafDrawDimmedString(item->title, item->mnemonic, &rect, centred, &scheme);
    }
    return;
  }
  if (flags & vlafMNEMONICS)
    vlafDrawMnemonicString(item->title, item->mnemonic, &rect, centred);
  else
    vdrawStringInRect(item->title, static_cast<int>(std::strlen(item->title)), &rect, centred);
}

void drawBorder(vcontainer *c, const vrect &frame) {
  vlafLook *look = vlafGetCurrent();
  int lineWidth = vdialogItemDetermineLineWidth(&c->item);
  vdrawSaveBracket saved;
  if (!(look->flags & vlaf3D)) {
    vdrawCurrentOps->setLineWidth(lineWidth);
    vdrawFrameRects(&frame, 1);
    saved.restore();
    return;
  }
  vcolorScheme scheme{};
  vdialogItemDetermineDrawColors(&c->item, 0x500050, &scheme);
  vcolorShared *light = scheme.entries[vcolorSchemeSHADOW_TOP];
  vcolorShared *dark = scheme.entries[vcolorSchemeSHADOW_BOTTOM];
  // The flat test comes before the look's kind, so a flat container is etched in the Win95 look
  // too. The etched line is at least 2 wide: a line width of 1 becomes 2.
  if (c->containerFlags & vcontainerFLAT) {
    vdrawCurrentOps->setLineWidth(std::max(lineWidth, 2));
    vdrawEtchRects(&frame, 1, dark, light);
  } else if (look->kind == vlafWIN95) {
    vdrawCurrentOps->setLineWidth(1);
    vdrawBevelRects(&frame, 1, nullptr, dark, light);
    // The Win95 edge is two nested bevels one pixel wide, the inner one inset by 1 so that it lies
    // directly inside the outer one.
    vrect inner;
    vrectInset(&frame, 1, 1, &inner);
    vdrawBevelRects(&inner, 1, nullptr, scheme.entries[vcolorSchemeSHADOW_BOTTOM_DARK],
                    scheme.entries[vcolorSchemeSHADOW_TOP_DARK]);
  } else {
    vdrawCurrentOps->setLineWidth(std::max(lineWidth, 1));
    vdrawBevelRects(&frame, 1, nullptr, dark, light);
  }
  saved.restore();
}

}  // namespace

void drawContainer(vdialogItem *item) {
  vcontainer *c = asContainer(item);
  // The drawing layer answers the damage in storage of its own that the
  // next drawing may reuse: it is copied.
  const vrect *rects = nullptr;
  int count = 0;
  vdrawCurrentOps->getDeviceClipRects(&rects, &count);
  const std::vector<vrect> damage(rects, rects + std::max(count, 0));
  vrect frame = item->rect;
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar}) {
    if (!bar || !(bar->item.flags & vdialogItemSHOWN) || !meets(bar->item.rect, damage)) continue;
    // The bracket keeps the bar's colours from leaking into the fill and border drawn after it.
    vdrawSaveBracket saved;
    vdialogItemSetDrawColors(vcontrolItem(bar));
    vdialogItemDraw(vcontrolItem(bar));
    saved.restore();
  }
  vlafLook *look = vlafGetCurrent();
  bool win95 = look->kind == vlafWIN95;
  if (!win95) {
    // The frame loses the bars' strips.
    if (c->horizontalBar) {
      int h = c->horizontalBar->item.rect.height;
      frame.y = clamp16(frame.y + h);
      frame.height = clamp16(frame.height - h);
    }
    if (c->verticalBar) {
      int w = c->verticalBar->item.rect.width;
      if (look->flags & vlafLEFT_SCROLL_BAR) frame.x = clamp16(frame.x + w);
      frame.width = clamp16(frame.width - w);
    }
  }
  bool titled = hasTitle(item);
  vfont *font = vdialogItemDetermineFont(item);
  int lineHeight = titled ? fontHeight(font) : 0;
  vimage *image = vdialogItemDetermineImage(item);
  if ((!image || titled) && fills(c)) {
    if (win95) {
      // The bars sit inside the frame: the fill spares their strips.
      vrect spared = frame;
      // The height must be taken before y moves, as it needs the old top edge. With a frame at y
      // 10, 100 high, and a bar from 11 to 27, the fill is 110 - 27 = 83 high and starts at 27.
      if (c->horizontalBar) {
        int top = c->horizontalBar->item.rect.y + c->horizontalBar->item.rect.height;
        spared.height = clamp16(spared.y + spared.height - top);
        spared.y = clamp16(top);
      }
      if (c->verticalBar) {
        const vrect &v = c->verticalBar->item.rect;
        if (look->flags & vlafLEFT_SCROLL_BAR) {
          spared.width = clamp16(spared.x + spared.width - (v.x + v.width));
          spared.x = clamp16(v.x + v.width);
        } else {
          spared.width = clamp16(v.x - spared.x);
        }
      }
      fillRect(spared);
    } else {
      fillRect(frame);
    }
  }
  if (bordered(c)) {
    vrect border = frame;
    // The frame's top edge drops by half a title line so that it runs behind the middle of the
    // text; a 15 pixel line lowers it by 7.
    if (titled) border.height = clamp16(std::max(0, border.height - lineHeight / 2));
    drawBorder(c, border);
  }
  if (titled) {
    int b = bordered(c) ? vdialogItemDetermineLineWidth(item) : 0;
    int left = b + 8;
    // The title gets 4 pixels of room on either side of the text, cut to what the item leaves.
    // With a border of 1 and a text of 60, left is 9 and the width 68, less if the item is
    // narrower than 77.
    int width = std::min(textWidth(font, item->title) + 8, item->rect.width - left);
    if (width > 0) {
      vrect title = {clamp16(item->rect.x + left), clamp16(item->rect.y + item->rect.height - lineHeight),
                     clamp16(width), clamp16(lineHeight)};
      // Filling here interrupts the border behind the text, which is why the title must come after
      // drawBorder.
      fillRect(title);
      drawTitle(item, title);
    }
  }
  if (rectEmpty(c->interior) || !meets(c->interior, damage)) return;
  vdrawSaveBracket saved;
  vdrawCurrentPathOps->rectClip(&c->interior, 1);
  // The image is tiled before the origin moves, because bounds is in the owner's coordinates;
  // after the translate it would be shifted twice.
  if (image && !rectEmpty(c->bounds)) {
    vdrawCurrentPathOps->moveTo(c->bounds.x, c->bounds.y);
    vdrawTileImage(image, &c->bounds,
                   (item->flags & vdialogItemIMAGE_MASK) ? vdrawImageTransparentAtPoint : vdrawImageAtPoint);
  }
  // From here the items draw in content coordinates, still clipped to the interior. The restore
  // ends both the clip and the shift.
  vdrawCurrentOps->translate(c->bounds.x, c->bounds.y);
  vdialogItemListDraw(&c->content);
  saved.restore();
}

// The bars' frames may reach a pixel past their rectangles: a damage that
// covers the whole container covers that pixel round it too.
void invalContainerRect(vdialogItem *item, const vrect *rect, int flags) {
  vcontainer *c = asContainer(item);
  const vrect &whole = item->rect;
  if (rect && (c->horizontalBar || c->verticalBar) && rect->x <= whole.x && rect->y <= whole.y &&
      rect->x + rect->width >= whole.x + whole.width && rect->y + rect->height >= whole.y + whole.height) {
    vrect grown;
    vrectInset(rect, -1, -1, &grown);
    rect = &grown;
    // The call goes to the dialog item class's slot, not the container's own, which would lead
    // back here. It is made inside this block because rect points at the local grown.
    vclassGetSlot(vdialogItemGetClass(), vdialogItemSLOT_INVAL_RECT)(item, rect, flags);
    return;
  }
  vclassGetSlot(vdialogItemGetClass(), vdialogItemSLOT_INVAL_RECT)(item, rect, flags);
}

}  // namespace vcontainerinternal
