// The six look tables of the button: metrics and the look operations that
// measure and draw it. The Open Look table measures and draws nothing
// itself: that look's sizes and drawing replace the item operations
// (vbuttonops.cpp).
#include <algorithm>
#include <cstring>

#include "dialog/button/vbutton_int.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenu.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/raster/vimage.h"

namespace vbuttonInternal {

// Adds one half and shifts, so halves go up: 0x18000 (1.5) gives 2 and -0x18000 (-1.5) gives -1.
// The 64-bit sum keeps a value near the top of the range from overflowing.
int roundedPixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }
int titleWidth(vfont *font, const char *title) {
  // A missing font, a null title and an empty title all give 0 without measuring.
  return font && title && title[0] ? roundedPixels(vfontStringWidth(font, title, std::strlen(title))) : 0;
}
int fontHeight(vfont *font) { return font ? roundedPixels(vfontGetHeight(font)) : 0; }

vrect rectOf(int x, int y, int width, int height) {
  // The values are narrowed to 16 bits, so callers must keep coordinates and sizes within that
  // range.
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width), static_cast<int16_t>(height)};
}
// Nothing is clamped. {10, 10, 80, 25} inset by 2 gives {12, 12, 76, 21}, and by -4 gives {6, 6,
// 88, 33}; a width of 3 inset by 2 becomes -1, which fillRect skips.
vrect insetRect(const vrect &r, int by) { return rectOf(r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by); }

vmenu *menuOf(const vbutton *button) {
  vobject *menu = vdialogItemGetMenu(&button->item);
  // The item's menu attribute can hold an object that is no menu; that counts as having none.
  return menu && vmenuIsMenu(menu) ? vmenuFromWindow(reinterpret_cast<vwindow *>(menu)) : nullptr;
}

vcolorShared *colour(const vcolorScheme &scheme, int index) {
  // An entry counts only when its mask bit is set. A set bit with a null entry also falls back to
  // the foreground, which may itself be null; setColour accepts that.
  vcolorShared *c = (scheme.mask >> index & 1) ? scheme.entries[index] : nullptr;
  return c ? c : vdrawCurrentState->foreground;
}

}  // namespace vbuttonInternal

namespace {

using namespace vbuttonInternal;

bool hasBorder(const vbutton *b) { return (b->item.flags & vdialogItemBORDER) != 0; }
bool isDefault(const vbutton *b) { return (b->item.flags & vdialogItemDEFAULT) != 0; }
bool pressed(const vbutton *b) { return (b->buttonFlags & vbuttonPRESSED) != 0; }
int cornerRadius() { return vlafGetCurrent()->cornerRadius; }
int borderInset() { return vlafGetCurrent()->secondMetric; }

void setColour(vcolorShared *c) {
  // A null colour leaves the current one in force.
  if (c) vdrawCurrentOps->setColor(c);
}

void fillRect(const vrect &r) {
  // Insetting a small button can give a zero or negative size, for which nothing is filled.
  if (r.width <= 0 || r.height <= 0) return;
  vdrawCurrentPathOps->rectFill(&r, 1);
}

// ---- 0: contentRect ---------------------------------------------------------------------------------------

void plainContent(vbutton *b, int inset, const vrect *rect, vrect *out) {
  *out = hasBorder(b) ? insetRect(*rect, inset) : *rect;
}

// The bevel lies inside the border line, so both come off each side. A 75 by 23 Windows button
// with a line of 1 and a bevel of 2 loses 3 per side, leaving 69 by 17. Without a border the whole
// rectangle is content.
void bevelContent(vbutton *b, int inset, const vrect *rect, vrect *out) {
  *out = hasBorder(b) ? insetRect(*rect, inset + look().bevelWidth) : *rect;
}

// ---- 1-4: sizes -------------------------------------------------------------------------------------------

void titleSize(vbutton *b, const char *title, int *width, int *height) {
  // The size operations add to what the caller passes in, so width and height must hold starting
  // values. Title and menu mark lie side by side: their widths add up, while the height is the
  // larger one.
  vfont *font = vdialogItemDetermineFont(&b->item);
  *width += titleWidth(font, title);
  *height = std::max(*height, fontHeight(font));
}

// Reserves twice the mark's width to leave space around it: 16 for a mark of 8, of which
// triangleMark uses the rightmost 12.
void menuMarkSize(vbutton *, const void *, int *width, int *height) {
  *width += 2 * look().markSize;
  *height = std::max(*height, look().markSize);
}

// Unlike the title and the mark, the image adds nothing to the width; it only raises both sizes to
// at least its own.
void imageSize(vbutton *, const void *image, int *width, int *height) {
  const vimage *i = static_cast<const vimage *>(image);
  *width = std::max<int>(*width, i->pixmap.width);
  *height = std::max<int>(*height, i->pixmap.height);
}

void lineBorderSize(vbutton *b, int *width, int *height) {
  int inset = vdialogItemDetermineLineWidth(&b->item);
  *width += 2 * inset;
  *height += 2 * inset;
}

// The counterpart of bevelContent: what that takes off each side is added here on both. A line of
// 1 and a bevel of 2 add 6 to the width and to the height.
void bevelBorderSize(vbutton *b, int *width, int *height) {
  int inset = vdialogItemDetermineLineWidth(&b->item) + look().bevelWidth;
  *width += 2 * inset;
  *height += 2 * inset;
}

// ---- 5, 6: colours ----------------------------------------------------------------------------------------

constexpr uint32_t bit(int entry) { return uint32_t{1} << entry; }

// Collects the colours named by mask, then replaces foreground and background with the drawing
// state's, even when the mask did not ask for them. That is why windowsColours gets a foreground
// it never requests.
void schemeOf(vbutton *b, uint32_t mask, vcolorScheme *colours) {
  *colours = {};
  vdialogItemDetermineDrawColors(&b->item, mask, colours);
  // What the drawing state holds now wins for the two plain roles.
  for (int entry : {vcolorSchemeFOREGROUND, vcolorSchemeBACKGROUND}) {
    vcolorShared *c = entry == vcolorSchemeFOREGROUND ? vdrawCurrentState->foreground : vdrawCurrentState->background;
    colours->entries[entry] = c;
    // The mask bit follows the entry, so it is never set for a plain role whose colour is null.
    if (c)
      colours->mask |= bit(entry);
    else
      colours->mask &= ~bit(entry);
  }
}

void plainColours(vbutton *b, vcolorScheme *colours) {
  schemeOf(b, bit(vcolorSchemeFOREGROUND) | bit(vcolorSchemeBACKGROUND), colours);
}

// A pressed Windows or CUA button: the top-left edge darkens and the
// bottom-right one disappears into the face.
void sinkShadows(vbutton *b, vcolorScheme *colours) {
  if (!pressed(b)) return;
  // The top entry must take the bottom shadow before the next line overwrites it with the face
  // colour.
  colours->entries[vcolorSchemeSHADOW_TOP] = colours->entries[vcolorSchemeSHADOW_BOTTOM];
  colours->entries[vcolorSchemeSHADOW_BOTTOM] = colours->entries[vcolorSchemeBACKGROUND];
}

void windowsColours(vbutton *b, vcolorScheme *colours) {
  schemeOf(b,
           bit(vcolorSchemeBACKGROUND) | bit(vcolorSchemeSHADOW_TOP) | bit(vcolorSchemeSHADOW_BOTTOM) |
               bit(vcolorSchemeCOLOR_BORDER),
           colours);
  // Has to follow schemeOf, because the sunken bottom edge takes the background that schemeOf has
  // just put in the scheme.
  sinkShadows(b, colours);
}

// The shadows are not exchanged for a pressed button here; win95Press chooses their order itself.
void win95Colours(vbutton *b, vcolorScheme *colours) {
  schemeOf(b,
           bit(vcolorSchemeBACKGROUND) | bit(vcolorSchemeSHADOW_TOP) | bit(vcolorSchemeSHADOW_BOTTOM) |
               bit(vcolorSchemeCOLOR_BORDER) | bit(vcolorSchemeSHADOW_TOP_DARK) | bit(vcolorSchemeSHADOW_BOTTOM_DARK),
           colours);
}

void motifColours(vbutton *b, vcolorScheme *colours) {
  schemeOf(b,
           bit(vcolorSchemeFOREGROUND) | bit(vcolorSchemeBACKGROUND) | bit(vcolorSchemeSHADOW_TOP) |
               bit(vcolorSchemeSHADOW_BOTTOM),
           colours);
  // With the shadows exchanged here, motifFrame draws a raised or a sunken button with the same
  // call.
  if (pressed(b)) std::swap(colours->entries[vcolorSchemeSHADOW_TOP], colours->entries[vcolorSchemeSHADOW_BOTTOM]);
}

void cuaColours(vbutton *b, vcolorScheme *colours) {
  schemeOf(b,
           bit(vcolorSchemeFOREGROUND) | bit(vcolorSchemeBACKGROUND) | bit(vcolorSchemeSHADOW_TOP) |
               bit(vcolorSchemeSHADOW_BOTTOM) | bit(vcolorSchemeCOLOR_BORDER) | bit(vcolorSchemeCOLOR_FOCUS),
           colours);
  sinkShadows(b, colours);
}

// The endDraw operation of all six tables.
void endNothing(vbutton *, vcolorScheme *) {}

// ---- 7: placeMenu -----------------------------------------------------------------------------------------

// Below the button (moved up by the look's inset), the button's own
// rectangle the menu's pressed rectangle.
void placeMenuWithInset(vbutton *b, vobject *menuObject, vevent *event, int inset) {
  vdialogItem *item = &b->item;
  vwindow *window = vdialogItemGetWindow(item);
  // A button outside a window, or one whose menu object is no menu, places nothing and leaves the
  // event as it was.
  if (!window || !menuObject || !vmenuIsMenu(menuObject)) return;
  vmenu *menu = vmenuFromWindow(reinterpret_cast<vwindow *>(menuObject));
  vrect r = item->rect;
  // An item in a list has its rectangle in the list's coordinates, so the event and the rectangle
  // are converted to the window's. The event is changed in place, which the caller will see.
  if (item->list) {
    if (event) vdialogItemListTransformEvent(item->list, event);
    vdialogItemListTransformRect(item->list, &item->rect, &r);
  }
  // Y grows upwards, so adding the inset raises the menu towards the button. Only this copy moves;
  // r stays the button's real rectangle for the step below.
  vrect moved = rectOf(r.x, r.y + inset, r.width, r.height);
  vmenuPlaceBelow(menu, window, &moved);
  vrect pressedRect = r;
  // The menu gets the pressed rectangle in root window coordinates, not in those of the button's
  // window.
  vwindowTranslateRect(window, vwindowGetRoot(), &r, &pressedRect);
  vmenuSetPopupRect(menu, &pressedRect);
}

void placeMenuPlain(vbutton *b, vobject *menu, vevent *event) { placeMenuWithInset(b, menu, event, 0); }
void placeMenuInset(vbutton *b, vobject *menu, vevent *event) { placeMenuWithInset(b, menu, event, borderInset()); }

// ---- 8, 9: background and image ---------------------------------------------------------------------------

void fillWithState(vbutton *, const vrect *content, vcolorScheme *) {
  // Ignores the scheme and fills with the background the drawing state holds at this moment.
  setColour(vdrawCurrentState->background);
  fillRect(*content);
}

void fillWithScheme(vbutton *, const vrect *content, vcolorScheme *colours) {
  // Prefers the background taken when the scheme was made and uses the state's present one only
  // when that entry is null.
  setColour(colours->entries[vcolorSchemeBACKGROUND] ? colours->entries[vcolorSchemeBACKGROUND]
                                                     : vdrawCurrentState->background);
  fillRect(*content);
}

void drawImage(vbutton *b, vimage *image, const vrect *content, vcolorScheme *) {
  int iw = image->pixmap.width, ih = image->pixmap.height;
  // Clips only when the image is larger than the content in at least one direction.
  if (iw > content->width || ih > content->height) vdrawCurrentPathOps->rectClip(content, 1);
  // Centres the image. One 16 wide in a content 69 wide starts 26 in; one 16 wide in a content 10
  // wide starts at -3 and hangs over equally on both sides.
  vdrawCurrentPathOps->moveTo(content->x + (content->width - iw) / 2, content->y + (content->height - ih) / 2);
  if (b->item.flags & vdialogItemIMAGE_MASK)
    vdrawCurrentPathOps->imageMaskAtPoint(image);
  else
    vdrawImageTransparentAtPoint(image);
}

// ---- 10: drawFrame ----------------------------------------------------------------------------------------

void windowsFrame(vbutton *b, vcolorScheme *colours) {
  const vrect r = b->item.rect;
  // Read before the line width is set to the bevel's. A rounded width of 0 counts as 1, so that
  // the bevel always starts inside the border line.
  int lineWidth = std::max<int>(1, vdrawCurrentState->roundedLineWidth);
  setColour(colour(*colours, vcolorSchemeCOLOR_BORDER));
  // A default button gets square corners here; the rounded outline comes from the look's
  // drawDefault operation.
  if (isDefault(b))
    vdrawFrameRects(&r, 1);
  else
    vdrawFrameRoundRects(&r, 1, cornerRadius());
  vdrawCurrentOps->setLineWidth(look().bevelWidth);
  vrect bevel = insetRect(r, lineWidth);
  vdrawBevelRects(&bevel, 1, nullptr, colours->entries[vcolorSchemeSHADOW_TOP],
                  colours->entries[vcolorSchemeSHADOW_BOTTOM]);
}

// Two bevels: the outer in the light and the darkest shadow, the inner in
// the highlight and the shadow, as a release draws them again.
void win95Frame(vbutton *b, vcolorScheme *colours) {
  const vrect &item = b->item.rect;
  setColour(colour(*colours, vcolorSchemeCOLOR_BORDER));
  // A default button gives up one pixel at the right and one at the bottom: {0, 0, 75, 23} becomes
  // {0, 1, 74, 22}. win95Press uses the same rectangle when a default button is released.
  vrect r = isDefault(b) ? rectOf(item.x, item.y + 1, item.width - 1, item.height - 1) : item;
  int bevel = look().bevelWidth;
  vdrawCurrentOps->setLineWidth(bevel);
  vdrawBevelRects(&r, 1, nullptr, colours->entries[vcolorSchemeSHADOW_TOP_DARK],
                  colours->entries[vcolorSchemeSHADOW_BOTTOM_DARK]);
  // Moves in by one bevel width so that the second bevel lies inside the first instead of over it.
  r = insetRect(r, bevel);
  vdrawBevelRects(&r, 1, nullptr, colours->entries[vcolorSchemeSHADOW_TOP],
                  colours->entries[vcolorSchemeSHADOW_BOTTOM]);
}

void motifFrame(vbutton *b, vcolorScheme *colours) {
  // Sets no line width, so the bevel is as thick as the state's current line. Whether it looks
  // raised or sunken was settled in motifColours.
  vdrawBevelRects(&b->item.rect, 1, nullptr, colours->entries[vcolorSchemeSHADOW_TOP],
                  colours->entries[vcolorSchemeSHADOW_BOTTOM]);
}

void noFrame(vbutton *, vcolorScheme *) {}

// ---- 11: drawTitle ----------------------------------------------------------------------------------------

int titleFlags(const vbutton *b) {
  // A menu button's title is centred only vertically and not horizontally, because the menu mark
  // takes the right end.
  return menuOf(b) ? vdrawSTRING_CENTER_Y : (vdrawSTRING_CENTER_X | vdrawSTRING_CENTER_Y);
}

void plainTitle(vbutton *b, const char *title, const vrect *rect) {
  vlafDrawMnemonicString(title, b->item.mnemonic, rect, titleFlags(b));
}

void windowsTitle(vbutton *b, const char *title, const vrect *rect) {
  if (vdialogItemIsEnabled(&b->item)) {
    plainTitle(b, title, rect);
    return;
  }
  // A disabled title needs colours beyond those in use, and drawTitle gets no scheme, so a full
  // one is determined here.
  vcolorScheme scheme{};
  vdialogItemDetermineColors(&b->item, vcolorSchemeALL, &scheme);
  vlafDrawDimmedString(title, b->item.mnemonic, rect, titleFlags(b), &scheme);
}

void win95Title(vbutton *b, const char *title, const vrect *rect) {
  // One pixel higher, as y grows upwards; the height stays the same.
  vrect moved = rectOf(rect->x, rect->y + 1, rect->width, rect->height);
  windowsTitle(b, title, &moved);
}

// ---- 12: drawMenuMark -------------------------------------------------------------------------------------

void triangleMark(vbutton *, vobject *, const vrect *rect, vcolorScheme *) {
  // A triangle pointing down, in the current colour. For a mark of 8 in {0, 0, 69, 17} the upper
  // corners are (57, 12) and (65, 12) and the tip is (61, 4), which leaves half a mark free at the
  // right.
  int m = look().markSize;
  int right = rect->x + rect->width;
  int middle = rect->y + rect->height / 2;
  int left = right - m - m / 2;
  int top = middle + m / 2;
  vdrawCurrentPathOps->newPath();
  vdrawCurrentPathOps->moveTo(left, top);
  vdrawCurrentPathOps->lineTo(left + m, top);
  vdrawCurrentPathOps->lineTo(left + m / 2, top - m);
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(0);
}

void motifMark(vbutton *, vobject *, const vrect *rect, vcolorScheme *colours) {
  int right = rect->x + rect->width;
  // Centres the arrow's 10 pixels vertically: in a rectangle 25 high it starts 7 above the lower
  // edge. The 10 matches the Motif table's mark size, and the two must change together for
  // menuMarkSize to reserve enough width.
  int bottom = rect->y + (rect->height - 10) / 2;
  // Pointing down: the tip at the bottom, 10 long, 5 to each side.
  vlafDrawVerticalArrow(right - 10, bottom, 10, 5, colours->entries[vcolorSchemeSHADOW_BOTTOM],
                        colours->entries[vcolorSchemeSHADOW_TOP], nullptr);
}

void noMark(vbutton *, vobject *, const vrect *, vcolorScheme *) {}

// ---- 13: drawFocus ----------------------------------------------------------------------------------------

void dotted() {
  // One pixel on and one off, starting one pixel into the pattern.
  static const float kDash[2] = {1, 1};
  vdrawCurrentOps->setDash(2, kDash, 1);
}

// Around the title (or the content without one).
vrect titleFocusRect(vbutton *b, const vrect &content) {
  const char *title = b->item.title;
  if (!title || !title[0]) return content;
  // The font set in the drawing state comes first, as the title is drawn with it; the item's own
  // is the fallback.
  vfont *font = vdrawCurrentState->attributes ? vdrawCurrentState->attributes->font : nullptr;
  if (!font) font = vdialogItemDetermineFont(&b->item);
  // The rectangle is slightly larger than the text. A title 30 wide and 13 high in {3, 3, 69, 17}
  // gives w = 33 and h = 15, and so {21, 4, 33, 15}; with a menu x is 4, matching the title at the
  // left end.
  int w = titleWidth(font, title) + 3, h = fontHeight(font) + 2;
  int x = menuOf(b) ? content.x + 1 : content.x + (content.width - w) / 2;
  return rectOf(x, content.y + (content.height - h) / 2, w, h);
}

void windowsFocus(vbutton *b, const vrect *content) {
  dotted();
  vrect r = titleFocusRect(b, *content);
  vlafDrawFocusRects(&r);
}

void cuaFocus(vbutton *b, const vrect *content) {
  dotted();
  vrect r = titleFocusRect(b, *content);
  vdrawFrameRects(&r, 1);
}

void win95Focus(vbutton *b, const vrect *) {
  dotted();
  vdrawCurrentOps->setLineWidth(1);
  // Measured from the item and not from the title or content, 4 in on each side: 75 by 23 gives 67
  // by 15. win95Press scrolls only what lies inside it, so the focus stays put while the face
  // moves.
  vrect r = insetRect(b->item.rect, 4);
  vlafDrawFocusRects(&r);
}

void motifFocus(vbutton *, const vrect *content) {
  dotted();
  vdrawCurrentOps->setLineWidth(1);
  // One pixel inside the content, whether there is a title or not.
  vrect r = insetRect(*content, 1);
  vdrawFrameRects(&r, 1);
}

void noFocus(vbutton *, const vrect *) {}

// ---- 14: drawDefault --------------------------------------------------------------------------------------

void windowsDefault(vbutton *, const vrect *rect, vcolorScheme *colours) {
  // The ring takes the border colour, or the state's foreground when the scheme has none.
  setColour(colour(*colours, vcolorSchemeCOLOR_BORDER));
  vdrawFrameRoundRects(rect, 1, cornerRadius());
}

void cuaDefault(vbutton *, const vrect *rect, vcolorScheme *colours) {
  vcolorShared *previous = vdrawCurrentState->foreground;
  // setColour replaces the state's foreground, so a reference of our own keeps the old colour
  // valid until it is put back.
  if (previous) vcolorRetain(previous);
  setColour(colour(*colours, vcolorSchemeCOLOR_FOCUS));
  vdrawFrameRoundRects(rect, 1, cornerRadius());
  if (previous) {
    // Restored so that drawing after the ring does not go on in the focus colour.
    vdrawCurrentOps->setColor(previous);
    vcolorRelease(previous);
  }
}

// Sunken whether pressed or not: a pressed button's shadows are already
// exchanged.
void motifDefault(vbutton *, const vrect *rect, vcolorScheme *colours) {
  vdrawBevelRects(rect, 1, nullptr, colours->entries[vcolorSchemeSHADOW_BOTTOM],
                  colours->entries[vcolorSchemeSHADOW_TOP]);
}

void noDefault(vbutton *, const vrect *, vcolorScheme *) {}

// ---- 15, 16: drawPress and drawRelease --------------------------------------------------------------------

// Moves the face by the press offset (right and down when pressed, back
// when released); what it uncovers is drawn afresh.
void scrollFace(vbutton *b, const vrect &area) {
  int offset = look().pressOffset;
  // The direction depends on the pressed flag, so the flag must have its new value before this
  // runs. With an offset of 2 a press moves by (2, -2) and a release by (-2, 2), y growing
  // upwards.
  int dx = pressed(b) ? offset : -offset;
  vdialogItemScrollRect(&b->item, &area, dx, -dx, 4);
}

// Serves both press and release: the flag and the colours from sinkShadows tell them apart. Only
// the top-left band is drawn directly; the bottom-right one changes as the face slides over it or
// uncovers it.
void windowsPress(vbutton *b, vcolorScheme *colours) {
  vrect content;
  look().contentRect(b, vdrawCurrentState->roundedLineWidth, &b->item.rect, &content);
  if (hasBorder(b)) {
    int bevel = look().bevelWidth;
    vdrawCurrentOps->setLineWidth(bevel);
    vrect around = insetRect(content, -bevel);
    vdrawBevelRects(&around, 1, nullptr, colours->entries[vcolorSchemeSHADOW_TOP], nullptr);
    // Where the two bands meet (top right, bottom left) the band just drawn
    // took the other band's half of the corner: drawn afresh.
    const vrect corners[2] = {rectOf(around.x + around.width - bevel, around.y + around.height - bevel, bevel, bevel),
                              rectOf(around.x, around.y, bevel, bevel)};
    for (const vrect &corner : corners) vdialogItemInvalRect(&b->item, &corner, vdialogItemINVAL_COLOR);
    // Widens the scrolled area to the right and downwards over the bottom-right band, but never
    // past the bevel into the border line. For Windows min(2, 2) = 2 turns {3, 3, 69, 17} into {3,
    // 1, 71, 19}; for CUA the bevel limits it to 1.
    int grow = std::min(look().pressOffset, bevel);
    content = rectOf(content.x, content.y - grow, content.width + grow, content.height + grow);
  }
  scrollFace(b, content);
}

void win95Press(vbutton *b, vcolorScheme *colours) {
  const vrect &item = b->item.rect;
  int bevel = look().bevelWidth;
  if (hasBorder(b)) {
    vcolorShared *top = colours->entries[vcolorSchemeSHADOW_TOP];
    vcolorShared *bottom = colours->entries[vcolorSchemeSHADOW_BOTTOM];
    vcolorShared *topDark = colours->entries[vcolorSchemeSHADOW_TOP_DARK];
    vcolorShared *bottomDark = colours->entries[vcolorSchemeSHADOW_BOTTOM_DARK];
    vcolorShared *border = colours->entries[vcolorSchemeCOLOR_BORDER];
    vcolorShared *face = colours->entries[vcolorSchemeBACKGROUND];
    vdrawCurrentOps->setLineWidth(bevel);
    vrect content = insetRect(item, 2 * bevel);
    if (pressed(b) && isDefault(b)) {
      vrect outside = insetRect(content, -bevel);
      vdrawBevelRects(&content, 1, nullptr, border, border);
      vdrawBevelRects(&outside, 1, nullptr, bottom, bottom);
      vdrawBevelRects(&content, 1, nullptr, face, face);
    } else if (pressed(b)) {
      // Both bevels are drawn with top and bottom colours exchanged compared with the released
      // case at the end, so the same edges look sunken.
      vrect inner = insetRect(item, bevel);
      vdrawBevelRects(&item, 1, nullptr, bottomDark, topDark);
      vdrawBevelRects(&inner, 1, nullptr, bottom, top);
    } else if (isDefault(b)) {
      // The reduced rectangle of win95Frame. The null colour leaves the top-left edge alone, and
      // only the bottom-right one gets the border colour.
      vrect r = rectOf(item.x, item.y + 1, item.width - 1, item.height - 1);
      vdrawBevelRects(&r, 1, nullptr, nullptr, border);
      // Equals r inset by 1, so these constants rely on a bevel width of 1: for 75 by 23 it is 72
      // by 20, starting at (1, 2) within the item.
      vrect inner = rectOf(item.x + 1, item.y + 2, item.width - 3, item.height - 3);
      vdrawBevelRects(&inner, 1, nullptr, top, bottom);
    } else {
      vrect inner = insetRect(item, bevel);
      vdrawBevelRects(&item, 1, nullptr, topDark, bottomDark);
      vdrawBevelRects(&inner, 1, nullptr, top, bottom);
    }
  }
  // Starting 6 in keeps the bevels and the focus rectangle out of the scroll, even after the shift
  // by 1. A 75 by 23 button moves an area of 63 by 11.
  scrollFace(b, insetRect(item, 6));
}

void motifPress(vbutton *b, vcolorScheme *colours) {
  // Motif has a press offset of 0, so the face stays where it is and only the frame is drawn
  // again; without a border nothing changes.
  if (hasBorder(b)) motifFrame(b, colours);
}

// Draws the whole item again, which shows its present state for both press and release.
void openLookPress(vbutton *b, vcolorScheme *) { vdialogItemDraw(&b->item); }

void noPress(vbutton *, vcolorScheme *) {}

// ---- 17: invalDefault -------------------------------------------------------------------------------------

int ringWidth(vbutton *b) { return vdialogItemPairLow(vclassGetSlot(vbuttonClassOf(b), vdialogItemWORD_MARGINS)); }

void invalGrown(vbutton *b) {
  // Includes the button as well as its ring. With a ring of 1, {0, 0, 75, 23} becomes {-1, -1, 77,
  // 25}; with a ring of 0 it is just the item rectangle.
  vrect grown = insetRect(b->item.rect, -ringWidth(b));
  vdialogItemInvalRect(&b->item, &grown, vdialogItemINVAL_COLOR);
}

// Only the ring between the item rectangle and the grown one.
void invalRing(vbutton *b) {
  int m = ringWidth(b);
  // Without a ring there is nothing outside the button to draw again.
  if (m <= 0) return;
  const vrect &r = b->item.rect;
  // The bands below and above take the corners, so no two bands overlap. For {10, 10, 80, 25} and
  // m = 4 they are {6, 6, 88, 4}, {6, 35, 88, 4}, {6, 10, 4, 25} and {90, 10, 4, 25}.
  const vrect bands[4] = {
      rectOf(r.x - m, r.y - m, r.width + 2 * m, m),         // below
      rectOf(r.x - m, r.y + r.height, r.width + 2 * m, m),  // above
      rectOf(r.x - m, r.y, m, r.height),                    // left
      rectOf(r.x + r.width, r.y, m, r.height),              // right
  };
  for (const vrect &band : bands) vdialogItemInvalRect(&b->item, &band, vdialogItemINVAL_COLOR);
}

// ---- the tables -------------------------------------------------------------------------------------------

struct Metrics {
  // The tables fill these by position, and as all are int, two swapped values would still compile.
  int kind, minWidth, minHeight, facePadding, bevelWidth, markSize, defaultLineWidth, defaultRingWidth, pressOffset,
      takesConfirm;
};

// Holds just the operations that a table chooses for itself; table() adds the shared ones.
struct Ops {
  vbuttonContentRectFunc contentRect;
  vbuttonBorderSizeFunc borderSize;
  vbuttonColorsFunc drawColors;
  vbuttonPlaceMenuFunc placeMenu;
  vbuttonFillFunc fillBackground;
  vbuttonColorsFunc drawFrame;
  vbuttonDrawTitleFunc drawTitle;
  vbuttonDrawMenuMarkFunc drawMenuMark;
  vbuttonRectFunc drawFocus;
  vbuttonRectColorsFunc drawDefault;
  vbuttonColorsFunc drawPress;
  vbuttonLookFunc invalDefault;
};

// Builds the record by position, so its order must follow the fields of vbuttonLook exactly.
// Title, mark and image sizes, endDraw and drawImage are the same for each look, and drawPress
// fills both the press and the release entry.
constexpr vbuttonLook table(const Metrics &m, const Ops &o) {
  return {m.kind,
          m.minWidth,
          m.minHeight,
          m.facePadding,
          m.bevelWidth,
          m.markSize,
          m.defaultLineWidth,
          m.defaultRingWidth,
          m.pressOffset,
          m.takesConfirm,
          o.contentRect,
          titleSize,
          menuMarkSize,
          imageSize,
          o.borderSize,
          o.drawColors,
          endNothing,
          o.placeMenu,
          o.fillBackground,
          drawImage,
          o.drawFrame,
          o.drawTitle,
          o.drawMenuMark,
          o.drawFocus,
          o.drawDefault,
          o.drawPress,
          o.drawPress,
          o.invalDefault};
}

// Zero metrics and mostly empty operations: a title, an image and a background still appear, but
// no frame, mark, focus or press.
const vbuttonLook kNone = table({vlafNONE, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                {plainContent, lineBorderSize, plainColours, placeMenuPlain, fillWithState, noFrame,
                                 plainTitle, noMark, noFocus, noDefault, noPress, invalGrown});
const vbuttonLook kWindows = table({vlafWINDOWS, 75, 23, 2, 2, 8, 1, 1, 2, 1},
                                   {bevelContent, bevelBorderSize, windowsColours, placeMenuInset, fillWithState,
                                    windowsFrame, windowsTitle, triangleMark, windowsFocus, windowsDefault,
                                    windowsPress, invalGrown});
// The bevel width is 1 because this look draws two bevels, one inside the other. The ring width of
// 0 means that invalDefault covers no more than the item.
const vbuttonLook kWin95 = table({vlafWIN95, 75, 23, 3, 1, 8, 1, 0, 1, 1},
                                 {bevelContent, bevelBorderSize, win95Colours, placeMenuInset, fillWithScheme,
                                  win95Frame, win95Title, triangleMark, win95Focus, windowsDefault, win95Press,
                                  invalGrown});
// The ring of 4 lies outside the button, so invalRing can refresh it without drawing the face
// again.
const vbuttonLook kMotif = table({vlafMOTIF, 80, 25, 2, 2, 10, 1, 4, 0, 1},
                                 {plainContent, lineBorderSize, motifColours, placeMenuPlain, fillWithState, motifFrame,
                                  plainTitle, motifMark, motifFocus, motifDefault, motifPress, invalRing});
// The zero minimum sizes are replaced in fillClassData. Unlike the None table, this one answers a
// press by drawing the item again.
const vbuttonLook kOpenLook = table({vlafOPEN_LOOK, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                    {plainContent, lineBorderSize, plainColours, placeMenuPlain, fillWithState,
                                     noFrame, plainTitle, noMark, noFocus, noDefault, openLookPress, invalGrown});
// Shares the Windows frame and press code but has a bevel of 1, and its plain title is not dimmed
// when the button is disabled.
const vbuttonLook kCua = table({vlafCUA, 70, 29, 2, 1, 8, 1, 0, 2, 1},
                               {bevelContent, bevelBorderSize, cuaColours, placeMenuInset, fillWithState, windowsFrame,
                                plainTitle, triangleMark, cuaFocus, cuaDefault, windowsPress, invalGrown});

}  // namespace

// The tables have static storage, so the pointer stays valid for the whole run; the module keeps
// it and the caller must not free it.
const vbuttonLook *vbuttonGetLookOfKind(int kind) {
  switch (kind) {
    case vlafWINDOWS: return &kWindows;
    case vlafWIN95: return &kWin95;
    case vlafMOTIF: return &kMotif;
    case vlafOPEN_LOOK: return &kOpenLook;
    case vlafCUA: return &kCua;
    default: return &kNone;
  }
}
