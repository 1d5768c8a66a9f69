// The three small items the item class build makes: labels (a title with
// its mnemonic), lines (etched or framed along the longer side) and boxes
// (a frame with a title over it and an image tiled inside).
#include <algorithm>
#include <cstring>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitem_int.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"

namespace vdialogiteminternal {

namespace {

// Measures and draws three small kinds of dialog item through functions that the fill functions at
// the end put into the size and draw slots of each class. Sizes come from the font and line width
// determined for the item, with 16.16 fixed values rounded to whole pixels. Drawing works on the
// current draw state, and save brackets keep temporary colours, widths and clips from reaching
// later steps. The look's flags choose between etched and plain edges and decide how titles show
// mnemonics.
int pixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }

int fontHeight(vfont *font) { return font ? pixels(vfontGetHeight(font)) : 0; }

// A missing font or title measures 0, so an untitled label has natural width 0 and null never
// reaches strlen.
int textWidth(vfont *font, const char *text) {
  return font && text ? pixels(vfontStringWidth(font, text, std::strlen(text))) : 0;
}

bool threeD() { return (lookFlags() & vlaf3D) != 0; }

// Without a background in the state the fill uses the current colour. The bracket brings the
// foreground back for the title drawn afterwards.
void fillWithBackground(const vrect &rect) {
  vdrawSaveBracket saved;
  if (vcolorShared *background = vdrawCurrentState->background) vdrawCurrentOps->setColor(background);
  vdrawCurrentPathOps->rectFill(&rect, 1);
  saved.restore();
}

// The title in the rectangle: the looks' mnemonic string, dimmed when the
// item is disabled in the Windows looks.
void drawTitle(vdialogItem *item, const vrect &rect, int flags) {
  const char *title = item->title;
  if (!title || !title[0]) return;
  int kind = lookKind();
  bool enabled = vdialogItemIsEnabled(item);
  if (kind == vlafWINDOWS || kind == vlafWIN95) {
    if (enabled) {
      vlafDrawMnemonicString(title, item->mnemonic, &rect, flags);
    } else {
      vcolorScheme scheme{};
      // 0x50 is the mask etchOrFrame passes to get the two shadow entries; the other Windows look
      // asks for bits 1 and 2.
      vdialogItemDetermineColors(item, kind == vlafWINDOWS ? 0x6 : 0x50, &scheme);
      vlafDrawDimmedString(title, item->mnemonic, &rect, flags, &scheme);
    }
    return;
  }
  // In the remaining looks a disabled item's title is not dimmed here.
  if (lookFlags() & vlafMNEMONICS)
    vlafDrawMnemonicString(title, item->mnemonic, &rect, flags);
  else
    vdrawStringInRect(title, static_cast<int>(std::strlen(title)), &rect, flags);
}

// ---- label ----------------------------------------------------------------------------------------

void labelNaturalSize(vdialogItem *item, int *width, int *height) {
  vfont *font = vdialogItemDetermineFont(item);
  *width = textWidth(font, item->title);
  *height = fontHeight(font);
}

void labelDraw(vdialogItem *item) {
  fillWithBackground(item->rect);
  drawTitle(item, item->rect, 0);
}

// ---- line -----------------------------------------------------------------------------------------

void lineSize(vdialogItem *item, int *width, int *height) {
  int lineWidth = vdialogItemDetermineLineWidth(item);
  *width = lineWidth;
  *height = lineWidth;
}

// The line's rectangle: along the longer side from the origin, as thick
// as the line width.
vrect lineRect(const vrect &rect, int lineWidth) {
  // Equal sides count as horizontal. With line width 2, a 100 by 4 rectangle gives 100 by 2 and a
  // 4 by 100 one gives 2 by 100.
  if (rect.width >= rect.height) return {rect.x, rect.y, rect.width, static_cast<int16_t>(lineWidth)};
  return {rect.x, rect.y, static_cast<int16_t>(lineWidth), rect.height};
}

void etchOrFrame(vdialogItem *item, const vrect &rect) {
  if (threeD()) {
    vcolorScheme scheme{};
    vdialogItemDetermineDrawColors(item, 0x50, &scheme);
    vdrawEtchRects(&rect, 1, scheme.entries[vcolorSchemeSHADOW_TOP], scheme.entries[vcolorSchemeSHADOW_BOTTOM]);
  } else {
    vdrawFrameRects(&rect, 1);
  }
}

void lineDraw(vdialogItem *item) {
  // Rounds to the nearest pixel but keeps at least 1, so 0.4 gives 1 and 1.5 gives 2.
  int lineWidth = static_cast<int>(vdrawCurrentState->lineWidth + 0.5f);
  if (lineWidth < 1) lineWidth = 1;
  etchOrFrame(item, lineRect(item->rect, lineWidth));
}

// ---- box ------------------------------------------------------------------------------------------

int borderWidth(vdialogItem *item) {
  if (!(item->flags & vdialogItemBORDER)) return 0;
  int b = vdialogItemDetermineLineWidth(item);
  // An etched edge uses two shadow colours, so a width of 1 is raised to 2 in the 3D looks.
  return threeD() ? std::max(b, 2) : b;
}

bool hasTitle(const vdialogItem *item) { return item->title && item->title[0]; }

// The 24 matches boxDraw: 8 before the title, 8 of padding in its field and 8 after it. With
// border 2, text 40 wide and font height 14, the result is 68 by 18.
void boxMinSize(vdialogItem *item, int *width, int *height) {
  int b = borderWidth(item);
  *width = 2 * b;
  *height = 2 * b;
  if (hasTitle(item)) {
    vfont *font = vdialogItemDetermineFont(item);
    *width += textWidth(font, item->title) + 24;
    *height += fontHeight(font);
  }
}

void boxNaturalSize(vdialogItem *item, int *width, int *height) {
  boxMinSize(item, width, height);
  if (vimage *image = vdialogItemDetermineImage(item)) {
    // The image lies below the title, so its height is added while its width only competes with
    // the title's.
    int b = borderWidth(item);
    *width = std::max(*width, image->pixmap.width + 2 * b);
    *height += image->pixmap.height;
  }
}

void boxDraw(vdialogItem *item) {
  const vrect &rect = item->rect;
  vimage *image = vdialogItemDetermineImage(item);
  bool titled = hasTitle(item);
  // Only an untitled box with an image skips the fill.
  if (!image || titled) fillWithBackground(rect);
  int b = borderWidth(item);
  vfont *font = vdialogItemDetermineFont(item);
  int lineHeight = titled ? fontHeight(font) : 0;
  if (item->flags & vdialogItemBORDER) {
    vrect frame = rect;
    // Lowers the top edge to the middle of the title, as y grows upwards: with height 60 and title
    // height 14 the frame ends at 53 and the title spans 46 to 60.
    if (titled) frame.height = static_cast<int16_t>(std::max(0, frame.height - lineHeight / 2));
    vdrawSaveBracket saved;
    vdrawCurrentOps->setLineWidth(b);
    etchOrFrame(item, frame);
    saved.restore();
  }
  if (image) {
    vrect interior;
    vrectInset(&rect, b, b, &interior);
    interior.height = static_cast<int16_t>(std::max(0, interior.height - lineHeight));
    if (interior.width > 0 && interior.height > 0) {
      vdrawSaveBracket saved;
      // Tiles may overrun the interior; the clip cuts them at its edges until the restore.
      vdrawCurrentPathOps->rectClip(&interior, 1);
      vdrawCurrentPathOps->moveTo(interior.x, interior.y);
      vdrawTileImage(image, &interior, (item->flags & vdialogItemIMAGE_MASK) ? vdrawImageTransparentAtPoint
                                                                              : vdrawImageAtPoint);
      saved.restore();
    }
  }
  if (titled) {
    int left = b + 8;
    int width = std::min(textWidth(font, item->title) + 8, rect.width - left);
    if (width > 0) {
      vrect title = {static_cast<int16_t>(rect.x + left), static_cast<int16_t>(rect.y + rect.height - lineHeight),
                     static_cast<int16_t>(width), static_cast<int16_t>(lineHeight)};
      // Blots out the frame edge behind the title.
      fillWithBackground(title);
      drawTitle(item, title, vdrawSTRING_CENTER_X);
    }
  }
}

}  // namespace

void fillLabelClass(vclass *cls) {
  vclassSetSlot(cls, vdialogItemSLOT_GET_NATURAL_SIZE, labelNaturalSize);
  vclassSetSlot(cls, vdialogItemSLOT_DRAW, labelDraw);
}

void fillLineClass(vclass *cls) {
  vclassSetSlot(cls, vdialogItemSLOT_GET_MIN_SIZE, lineSize);
  vclassSetSlot(cls, vdialogItemSLOT_GET_NATURAL_SIZE, lineSize);
  vclassSetSlot(cls, vdialogItemSLOT_DRAW, lineDraw);
}

void fillBoxClass(vclass *cls) {
  vclassSetSlot(cls, vdialogItemSLOT_GET_MIN_SIZE, boxMinSize);
  vclassSetSlot(cls, vdialogItemSLOT_GET_NATURAL_SIZE, boxNaturalSize);
  vclassSetSlot(cls, vdialogItemSLOT_DRAW, boxDraw);
}

}  // namespace vdialogiteminternal
