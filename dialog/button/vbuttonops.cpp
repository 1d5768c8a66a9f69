// The button's item operations: sizes, spacing, drawing, press and
// release, the pointer, the keyboard and the pop-up menu.
#include <algorithm>
#include <cstring>

#include "dialog/button/vbutton_int.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/native/vwindowmsw.h"
#include "window/raster/vimage.h"

namespace vbuttonInternal {

// Every pending flash carries its button as its data.
void forgetFlash(vbutton *button) {
  // Without this a queued event would still hold the button's address, which flashEnded casts back
  // and uses. A button with no flash waiting returns at once.
  if (!(button->buttonFlags & kFlashPending)) return;
  button->buttonFlags &= static_cast<uint16_t>(~kFlashPending);
  veventWithdrawData(button);
}

}  // namespace vbuttonInternal

namespace {

using namespace vbuttonInternal;

// Open Look: the Menu mouse binding's flag and the look's flags.
bool threeD() { return (vlafGetCurrent()->flags & vlaf3D) != 0; }
bool openLook() { return look().kind == vlafOPEN_LOOK; }
bool pressed(const vbutton *b) { return (b->buttonFlags & vbuttonPRESSED) != 0; }
bool hasBorder(const vbutton *b) { return (b->item.flags & vdialogItemBORDER) != 0; }
// Null and empty titles both count as none, so code behind this test may measure or draw the title
// without its own null check.
bool hasTitle(const vbutton *b) { return b->item.title && b->item.title[0]; }
vclass *classOf(vbutton *b) { return vbuttonClassOf(b); }

// The far edges are outside: with x 10 and width 20, positions 10 to 29 hit and 30 misses. The
// event must be in the same coordinates as the item's rectangle, since nothing is converted here.
bool inside(const vbutton *b, const vevent *event) {
  const vrect &r = b->item.rect;
  int x = event->u.pointer.x, y = event->u.pointer.y;
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Limits a computed size to 16 bits instead of letting it wrap: 40000 becomes 32767, where a plain
// cast would give -25536.
int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// ---- sizes (68, 69) ---------------------------------------------------------------------------------------

void openLookMinSize(vbutton *b, int *width, int *height) {
  // The size starts from the title, gains room for the menu mark, and is then raised to hold the
  // image. An empty title adds no text height, so the look's button height is what remains.
  vfont *font = vdialogItemDetermineFont(&b->item);
  int tw = titleWidth(font, b->item.title), th = hasTitle(b) ? fontHeight(font) : 0;
  vimage *image = vdialogItemDetermineImage(&b->item);
  const bool menu = vdialogItemGetMenu(&b->item) != nullptr;
  const int mark = 2 * vlafOpenLookMetrics.menuMarkSize;
  int w, h;
  if (hasBorder(b)) {
    w = tw + 2 * vlafOpenLookMetrics.endCapWidth;
    h = std::max(th + 4, static_cast<int>(vlafOpenLookMetrics.buttonHeight));
    if (menu) {
      w += mark;
      h = std::max<int>(h, vlafOpenLookMetrics.menuMarkSize);
    }
    // Title and image share the same space, so a large image replaces the size reached so far
    // instead of adding to it. Suppose end caps of 10 and a width of 60: an image 55 wide fails
    // the test (50 < 55) and the width becomes 75.
    if (image) {
      if (w - vlafOpenLookMetrics.endCapWidth < image->pixmap.width)
        w = image->pixmap.width + 2 * vlafOpenLookMetrics.endCapWidth;
      if (h < image->pixmap.height) h = image->pixmap.height + 4;
    }
    ++w;
    ++h;
  } else {
    w = tw + 2;
    h = std::max(th + 2, static_cast<int>(vlafOpenLookMetrics.buttonHeight));
    if (menu) {
      w += mark;
      h = std::max<int>(h, vlafOpenLookMetrics.menuMarkSize);
    }
    if (image) {
      w = std::max<int>(w, image->pixmap.width);
      h = std::max<int>(h, image->pixmap.height);
    }
  }
  *width = clamp16(w);
  *height = clamp16(h);
}

// The size is built up in w and h, which are handed from step to step: title, menu mark, image,
// then the border around them. Keep that order, because a step may depend on the size so far. The
// face padding counts on both sides, so 40 by 16 with a padding of 2 ends as 44 by 20.
void minSize(vdialogItem *item, int *width, int *height) {
  vbutton *b = asButton(item);
  if (openLook()) {
    openLookMinSize(b, width, height);
    return;
  }
  const vbuttonLook &L = look();
  int w = 0, h = 0;
  if (hasTitle(b)) L.titleSize(b, item->title, &w, &h);
  if (vobject *menu = vdialogItemGetMenu(item)) L.menuMarkSize(b, menu, &w, &h);
  if (vimage *image = vdialogItemDetermineImage(item)) L.imageSize(b, image, &w, &h);
  if (hasBorder(b)) L.borderSize(b, &w, &h);
  w += 2 * L.facePadding;
  h += 2 * L.facePadding;
  *width = clamp16(w);
  *height = clamp16(h);
}

// Starts from the minimum size and raises it to the look's usual button size, so short titles
// still give buttons of equal size. A button without a title, such as one with an image alone,
// keeps its minimum.
void naturalSize(vdialogItem *item, int *width, int *height) {
  vbutton *b = asButton(item);
  // Asked through the class slot and not by calling minSize, so that a subclass with its own
  // minimum size is respected.
  vclassGetSlot(classOf(b), vdialogItemSLOT_GET_MIN_SIZE)(item, width, height);
  if (!hasTitle(b)) return;
  int w, h;
  if (look().kind == vlafWIN95) {
    vfont *font = vdialogItemDetermineFont(item);
    w = vlafDialogUnitsToWidth(font, 50);
    h = vlafDialogUnitsToHeight(font, 14);
  } else {
    // One class word holds both numbers: the width in the high half, the height in the low half.
    vword size = vclassGetSlot(classOf(b), vdialogItemWORD_DEFAULT_SIZE);
    w = vdialogItemPairHigh(size);
    h = vdialogItemPairLow(size);
  }
  *width = std::max(*width, w);
  *height = std::max(*height, h);
}

// ---- spacing (70), confirm (103) --------------------------------------------------------------------------

int ringWidth(vbutton *b) { return vdialogItemPairLow(vclassGetSlot(classOf(b), vdialogItemWORD_MARGINS)); }

// The confirm item keeps its default ring clear of its neighbours.
int spacing(vdialogItem *item, vdialogItem *neighbour, int side) {
  int v = super(vdialogItemSLOT_GET_SPACING, item, neighbour, side);
  vbutton *b = asButton(item);
  int r = ringWidth(b);
  // The ring is added for side 0 alone, and just for the item that its list names as confirm item.
  // An item in no list has no such role and keeps the inherited spacing.
  if (side != 0 || r <= 0 || !item->list || vdialogItemListGetConfirmItem(item->list) != item) return v;
  // An inherited spacing of 6 with a ring of 4 gives 10. Zero or a negative answer is not added
  // to; the ring width replaces it, so -1 gives 4.
  return v > 0 ? v + r : r;
}

// A button with a menu does not take the confirm role by the look's rule, since pressing it opens
// the menu; the superclass decides for it.
int takesConfirm(vdialogItem *item) {
  if (look().takesConfirm == 1 && !vdialogItemGetMenu(item)) return 1;
  return super(vdialogItemSLOT_TAKES_CONFIRM, item);
}

// ---- Open Look drawing ------------------------------------------------------------------------------------

struct OpenLookColours {
  // Shared colours as the scheme, window or application handed them out. Nothing in the drawing
  // code here releases them.
  vcolorShared *foreground, *background, *top, *bottom, *deboss;
};

// Works out the colours for the button's present state, so it must be called again after a press
// or release. The steps below build on one another and their order matters.
OpenLookColours openLookColours(vbutton *b) {
  vcolorScheme s{};
  uint32_t mask = (1u << vcolorSchemeFOREGROUND) | (1u << vcolorSchemeBACKGROUND) | (1u << vcolorSchemeSHADOW_TOP) |
                  (1u << vcolorSchemeSHADOW_BOTTOM) | (1u << vcolorSchemeBACKGROUND_DEBOSS);
  vdialogItemDetermineDrawColors(&b->item, mask, &s);
  OpenLookColours c{colour(s, vcolorSchemeFOREGROUND), colour(s, vcolorSchemeBACKGROUND),
                    colour(s, vcolorSchemeSHADOW_TOP), colour(s, vcolorSchemeSHADOW_BOTTOM),
                    colour(s, vcolorSchemeBACKGROUND_DEBOSS)};
  // A flat look has no light and dark edge, so both are drawn in the foreground colour. This comes
  // before the pressed step, which takes its deboss colour from the bottom edge.
  if (!threeD()) c.top = c.bottom = c.foreground;
  // A pressed button shows its text in the item's own background colour. That has to be picked up
  // here, before the background is replaced by the surrounding colour below.
  if (pressed(b)) {
    c.foreground = c.background;
    c.deboss = c.bottom;
  }
  // The background handed back is that of the surroundings: the window's colour, else the
  // application's. With neither, the item's own background stays.
  vcolorShared *surround = nullptr;
  if (vwindow *window = vdialogItemGetWindow(&b->item)) surround = vwindowDetermineColor(window, 2);
  if (!surround) surround = vapplicationDetermineColor(vapplicationGetCurrent(), 2);
  if (surround) c.background = surround;
  return c;
}

void glyphAt(int number, int x, int y) {
  vdrawCurrentPathOps->moveTo(x, y);
  vlafShowGlyph(number);
}

// The inner ring of the default button: the two end glyphs joined by two
// lines; a taller button draws each end in two parts, e apart.
void openLookDefaultRing(vbutton *b, const OpenLookColours &c) {
  const vrect &r = b->item.rect;
  // The end glyphs suit a height of 20, and e is what the button has beyond that. A height of 26
  // gives 6, so the second line below moves from y + 18 to y + 24; a button of 20 or less takes
  // the simple path.
  int e = r.height > 20 ? r.height - 20 : 0;
  int rightX = r.x + r.width - (threeD() ? 9 : 10);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setColor(c.bottom);
  if (e == 0) {
    glyphAt(106, r.x, r.y);
    glyphAt(107, rightX, r.y);
  } else {
    // The same two glyphs are drawn twice, first clipped to the first 10 rows, then to the rest
    // and moved by e. Each pass has its own bracket, because the second clip would otherwise be
    // cut down by the first and show nothing.
    for (int part = 0; part < 2; ++part) {
      vdrawSaveBracket clip;
      vrect half = part == 0 ? rectOf(r.x, r.y, r.width, 10) : rectOf(r.x, r.y + 10, r.width, r.height - 10);
      vdrawCurrentPathOps->rectClip(&half, 1);
      glyphAt(106, r.x, r.y + part * e);
      glyphAt(107, rightX, r.y + part * e);
      clip.restore();
    }
  }
  vdrawCurrentOps->setLineWidth(1);
  vdrawCurrentPathOps->newPath();
  // The lines run from where the left glyph ends, 9 in, to where the right one starts, closing the
  // ring in the gap between them.
  vdrawCurrentPathOps->moveTo(r.x + 9, r.y + 4);
  vdrawCurrentPathOps->lineTo(rightX, r.y + 4);
  vdrawCurrentPathOps->moveTo(r.x + 9, r.y + 18 + e);
  vdrawCurrentPathOps->lineTo(rightX, r.y + 18 + e);
  vdrawCurrentPathOps->stroke();
  saved.restore();
}

void openLookImage(vbutton *b, vimage *image) {
  const vrect &r = b->item.rect;
  // With a border the image keeps 9 clear at either end for the round caps; without one it may use
  // the whole rectangle.
  vrect area = hasBorder(b) ? rectOf(r.x + 9, r.y + 2 + 1, r.width - 18, r.height - 4) : r;
  vdrawSaveBracket saved;
  vdrawCurrentPathOps->rectClip(&area, 1);
  int iw = image->pixmap.width, ih = image->pixmap.height;
  // Centres the image. One larger than the area would give a negative offset, so it starts at the
  // area's corner instead and the clip cuts off what is left over.
  vdrawCurrentPathOps->moveTo(area.x + std::max(0, (area.width - iw) / 2), area.y + std::max(0, (area.height - ih) / 2));
  if (b->item.flags & vdialogItemIMAGE_MASK)
    vdrawCurrentPathOps->imageMaskAtPoint(image);
  else
    vdrawImageTransparentAtPoint(image);
  saved.restore();
}

// Paints from back to front: body, default ring, image, face, focus mark. The title therefore lies
// over the image, and a changed order would hide one behind the other.
void openLookDraw(vbutton *b) {
  vdialogItem *item = &b->item;
  OpenLookColours c = openLookColours(b);
  vdrawCurrentOps->setLineWidth(1);
  {
    vdrawSaveBracket saved;
    if (hasBorder(b)) {
      int flags = (vdialogItemGetMenu(item) ? vlafOVAL_MENU_MARK : 0) | (pressed(b) ? vlafOVAL_PRESSED : 0) |
                  (vdialogItemIsEnabled(item) ? vlafOVAL_CACHE_KEY : 0);
      vlafDrawOvalButton(&item->rect, flags, c.top, c.bottom, c.background, c.deboss);
    } else {
      vdrawCurrentOps->setColor(c.background);
      vdrawCurrentPathOps->rectFill(&item->rect, 1);
    }
    saved.restore();
  }
  if (item->flags & vdialogItemDEFAULT) openLookDefaultRing(b, c);
  if (vimage *image = vdialogItemDetermineImage(item)) openLookImage(b, image);
  vbuttonDrawFace(b);
  if (vdialogItemIsFocusDisplayed(item)) {
    vdrawSaveBracket saved;
    vdialogItemDrawFocus(item);
    saved.restore();
  }
}

// The menu's default item: its selection, else its first item.
vmenuItem *defaultItemOf(vmenu *menu) {
  // Null means no menu or an empty one, and callers have to test for it.
  if (!menu) return nullptr;
  if (vmenuItem *selection = vmenuGetSelection(menu)) return selection;
  return vmenuGetItemCount(menu) > 0 ? vmenuGetItemAt(menu, 0) : nullptr;
}

// Draws either the menu's default item or the button's own title. It works out the colours itself,
// so it can be called without openLookDraw having run.
void openLookFace(vbutton *b) {
  vdialogItem *item = &b->item;
  const vrect &r = item->rect;
  OpenLookColours c = openLookColours(b);
  vdrawSaveBracket saved;
  if (b->buttonFlags & vbuttonMENU_DEFAULT) {
    // The default item's label on the button.
    if (vmenuItem *choice = defaultItemOf(menuOf(b))) {
      vdrawCurrentPathOps->rectClip(&r, 1);
      vcolorScheme s{};
      // The same entry number builds the request mask and reads the answer. Change them together,
      // or the colour read is one that was not asked for.
      int entry = threeD() ? 0 : 2;
      vmenuItemDetermineColors(choice, 1u << entry, &s);
      vdrawCurrentOps->setColor(colour(s, entry));
      if (vfont *font = vmenuItemGetFont(choice)) vdrawCurrentOps->setFont(font);
      const char *label = vmenuItemGetTitle(choice);
      // Keeps 9 clear at both ends, so a button 18 wide or narrower has no room and draws no
      // label.
      vrect line = rectOf(r.x + 9, r.y, r.width - 18, r.height);
      if (label && line.width > 0)
        vdrawStringInRect(label, static_cast<int>(std::strlen(label)), &line, vdrawSTRING_CENTER_Y);
    }
    // Leaves here even when the menu had no item to show: while the flag is set the button's own
    // title is not drawn.
    saved.restore();
    return;
  }
  if (hasTitle(b)) {
    vdrawCurrentOps->setColor(c.foreground);
    // The title stays clear of the border by the line width, counted as at least 1, plus 2. A
    // hairline gives 3, a line of 3 gives 5.
    int inset = std::max<int>(1, vdrawCurrentState->roundedLineWidth) + 2;
    vrect area = insetRect(r, inset);
    int flags = vdrawSTRING_CENTER_X | vdrawSTRING_CENTER_Y;
    // With a menu the title is centred together with 14 units for the mark. In a button 100 wide a
    // title of 40 moves by (100 - 40 - 14) / 2 = 23, and is then centred in height alone.
    if (vdialogItemGetMenu(item)) {
      // Measures with the font now set for drawing, so that the width used for centring matches
      // the text drawn; the item's font is the fallback.
      vfont *font = vdrawCurrentState->attributes ? vdrawCurrentState->attributes->font : nullptr;
      if (!font) font = vdialogItemDetermineFont(item);
      area.x = clamp16(area.x + (r.width - titleWidth(font, item->title) - 14) / 2);
      flags = vdrawSTRING_CENTER_Y;
    }
    vdrawStringInRect(item->title, static_cast<int>(std::strlen(item->title)), &area, flags);
  }
  saved.restore();
}

// The mark is a filled triangle in a 10 by 10 square at the button's left, centred in height: a
// button 20 high has it 5 in.
void openLookFocus(vbutton *b) {
  const vrect &r = b->item.rect;
  vrect square = rectOf(r.x, r.y + (r.height - 10) / 2, 10, 10);
  OpenLookColours c = openLookColours(b);
  vcolorShared *now = vdrawCurrentState->foreground;
  // The triangle is filled in the current colour, so it is drawn only if that is already the right
  // foreground. Otherwise the square is invalidated and nothing is painted now.
  if (!now || !vcolorEqual(&now->color, &c.foreground->color)) {
    vdialogItemInvalRect(&b->item, &square, vdialogItemINVAL_COLOR);
    return;
  }
  vdrawCurrentPathOps->newPath();
  vdrawCurrentPathOps->moveTo(square.x, square.y);
  vdrawCurrentPathOps->lineTo(square.x + 10, square.y + 5);
  vdrawCurrentPathOps->lineTo(square.x, square.y + 10);
  vdrawCurrentPathOps->closePath();
  vdrawCurrentPathOps->fill(0);
}

// ---- drawing (72-74, 105) ---------------------------------------------------------------------------------

int currentLineWidth() { return vdrawCurrentState->roundedLineWidth; }

// Shifts what is drawn next while the button is down; an offset of 1 moves it by (1, -1). The
// shift is not undone here, so callers must be inside a save bracket.
void translatePressed(vbutton *b) {
  int offset = look().pressOffset;
  if (pressed(b) && offset) vdrawCurrentOps->translate(offset, -offset);
}

void draw(vdialogItem *item) {
  vbutton *b = asButton(item);
  if (openLook()) {
    openLookDraw(b);
    return;
  }
  const vbuttonLook &L = look();
  vrect content;
  L.contentRect(b, currentLineWidth(), &item->rect, &content);
  vcolorScheme colours{};
  L.drawColors(b, &colours);
  vimage *image = vdialogItemDetermineImage(item);
  // An image at least as large as the content in both directions makes the background fill
  // needless. For content of 100 by 30, an image of 99 by 30 still needs the fill.
  bool covered = image && image->pixmap.width >= content.width && image->pixmap.height >= content.height;
  if (!covered) {
    vdrawSaveBracket saved;
    L.fillBackground(b, &content, &colours);
    saved.restore();
  }
  if (image) {
    vdrawSaveBracket saved;
    // The image moves with the press but the frame below does not, which is why each has its own
    // bracket.
    translatePressed(b);
    L.drawImage(b, image, &content, &colours);
    saved.restore();
  }
  if (hasBorder(b)) {
    vdrawSaveBracket saved;
    L.drawFrame(b, &colours);
    saved.restore();
  }
  // Closes what drawColors began. The face comes after it because drawFace fetches and ends its
  // own set of colours.
  L.endDraw(b, &colours);
  vbuttonDrawFace(b);
  if (vdialogItemIsFocusDisplayed(item)) {
    vdrawSaveBracket saved;
    vdialogItemDrawFocus(item);
    saved.restore();
  }
}

void drawFace(vbutton *b) {
  if (openLook()) {
    openLookFace(b);
    return;
  }
  const vbuttonLook &L = look();
  vrect content;
  L.contentRect(b, currentLineWidth(), &b->item.rect, &content);
  // Takes off the same face padding that minSize added, so a title that was measured there fits
  // here.
  content = insetRect(content, L.facePadding);
  vcolorScheme colours{};
  L.drawColors(b, &colours);
  vdrawSaveBracket saved;
  translatePressed(b);
  if (hasTitle(b)) {
    // The inner bracket keeps changes made while drawing the title from reaching the menu mark.
    vdrawSaveBracket title;
    L.drawTitle(b, b->item.title, &content);
    title.restore();
  }
  if (vobject *menu = vdialogItemGetMenu(&b->item)) L.drawMenuMark(b, menu, &content, &colours);
  saved.restore();
  L.endDraw(b, &colours);
}

void drawFocus(vdialogItem *item) {
  vbutton *b = asButton(item);
  if (openLook()) {
    openLookFocus(b);
    return;
  }
  const vbuttonLook &L = look();
  vrect content;
  L.contentRect(b, currentLineWidth(), &item->rect, &content);
  vdrawSaveBracket saved;
  // In the Windows 95 look the focus mark stays in place while the title moves; the other looks
  // move both.
  if (L.kind != vlafWIN95) translatePressed(b);
  L.drawFocus(b, &content);
  saved.restore();
}

void drawDefault(vdialogItem *item) {
  vbutton *b = asButton(item);
  const vbuttonLook &L = look();
  // A negative inset grows the rectangle, so the ring lies outside the button. Its width is the
  // one spacing reserves, which keeps neighbours clear of it.
  vrect rect = insetRect(item->rect, -ringWidth(b));
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(L.defaultLineWidth);
  vcolorScheme colours{};
  L.drawColors(b, &colours);
  L.drawDefault(b, &rect, &colours);
  L.endDraw(b, &colours);
  saved.restore();
}

// ---- press and release (106, 107) ------------------------------------------------------------------------

void showChange(vbutton *b) {
  // Draws at once what a press or release changes. The pressed flag must already hold its new
  // value, since it selects which of the two is drawn.
  const vbuttonLook &L = look();
  vdrawSaveBracket saved;
  vdialogItemBeginDraw(&b->item);
  vcolorScheme colours{};
  L.drawColors(b, &colours);
  if (b->buttonFlags & vbuttonPRESSED)
    L.drawPress(b, &colours);
  else
    L.drawRelease(b, &colours);
  L.endDraw(b, &colours);
  saved.restore();
}

// A button that is already down is left alone, so repeated calls from dragging or the keyboard do
// not draw again. The flag changes before showChange reads it.
void press(vbutton *b) {
  if (pressed(b)) return;
  b->buttonFlags |= vbuttonPRESSED;
  showChange(b);
}

void release(vbutton *b) {
  if (!pressed(b)) return;
  b->buttonFlags &= static_cast<uint16_t>(~vbuttonPRESSED);
  showChange(b);
}

// ---- the pop-up menu -------------------------------------------------------------------------------------

// The menu's owner function: the menu has finished, the button comes up
// (and no longer shows a default item whose sub-menu took the release).
void menuEnded(vobject *anchor, vevent *) {
  // The anchor is only known as an object here, so it is checked before the cast. A button that
  // has come up meanwhile is no problem: release ignores it.
  if (!anchor || !vbuttonIsButton(anchor)) return;
  vbutton *b = asButton(anchor);
  b->buttonFlags &= static_cast<uint16_t>(~vbuttonMENU_DEFAULT);
  vbuttonRelease(b);
}

// Destroys the event copy on every way out, exceptions included. It must not be copied itself, or
// the same event would be destroyed twice.
struct EventCopy {
  vevent *event;
  ~EventCopy() {
    if (event) veventDestroy(event);
  }
};

void popUp(vbutton *b, vevent *event) {
  vmenu *menu = menuOf(b);
  // An open menu is left as it is, since opening it again would change its anchor and owner while
  // it is in use.
  if (!menu || vmenuIsOpen(menu)) return;
  if (!vdialogItemGetWindow(&b->item)) {
    // Nothing can show it: the button does not stay down.
    vbuttonRelease(b);
    return;
  }
  EventCopy copy{event ? veventCopy(event) : nullptr};
  // Anchor and owner are set before the menu opens, because menuEnded gets the button through them
  // and without it the button would stay down. detachMenu takes both away again.
  vmenuSetPopupAnchor(menu, &b->item.object);
  vmenuSetPopupOwner(menu, menuEnded);
  look().placeMenu(b, vmenuObject(menu), copy.event);
  vmenuPopupWithEvent(menu, copy.event);
}

// Open Look: a sub-menu of the default item opens at the button's right
// edge.
void popUpSubMenu(vbutton *b, vmenu *subMenu, vevent *event) {
  vdialogItem *item = &b->item;
  vwindow *window = vdialogItemGetWindow(item);
  if (!window || vmenuIsOpen(subMenu)) return;
  vrect r = item->rect;
  EventCopy copy{event ? veventCopy(event) : nullptr};
  // Rectangle and event copy are both taken out of the list's coordinates, so that they still
  // agree. Only the copy is changed; the caller's event keeps its position.
  if (item->list) {
    vdialogItemListTransformRect(item->list, &item->rect, &r);
    if (copy.event) vdialogItemListTransformEvent(item->list, copy.event);
  }
  vrect screen = r;
  vwindowTranslateRect(window, vwindowGetRoot(), &r, &screen);
  vmenuPlaceRelative(subMenu, &screen, 9, 11);
  vmenuSetPopupAnchor(subMenu, &item->object);
  vmenuSetPopupOwner(subMenu, menuEnded);
  vmenuPopupWithEvent(subMenu, copy.event);
}

// The default item performed: a toggle item set, the menu's selection
// moved to it, the item issued with the event.
void performDefault(vbutton *b, vevent *event) {
  vmenu *menu = menuOf(b);
  vmenuItem *choice = defaultItemOf(menu);
  if (!choice) return;
  if (vmenuItemIsToggleCapable(choice)) vmenuItemSetToggle(choice, 1);
  vmenuSetSelection(menu, choice);
  // Issued last, as the item's action may end the button; nothing after it touches the button or
  // the menu.
  vmenuItemIssue(choice, event);
}

// ---- the pointer (78-80) ----------------------------------------------------------------------------------

bool menuBinding(const vevent *event) { return event->binding == vnameInternLiteral("Menu"); }

int openLookDown(vbutton *b, vevent *event) {
  // A button already down has had its press or its menu, and the event counts as handled.
  if (pressed(b)) return 1;
  vmenu *menu = menuOf(b);
  if (menu && (vlafGetCurrent()->flags & vlafMENU_DEFAULT_ITEM) && menuBinding(event)) {
    // Set before the press, because the press draws the face and this flag is what makes
    // openLookFace show the default item's label.
    b->buttonFlags |= vbuttonMENU_DEFAULT;
    vbuttonPress(b);
    vmenuItem *choice = defaultItemOf(menu);
    if (vmenu *sub = choice ? vmenuItemGetSubMenu(choice) : nullptr) popUpSubMenu(b, sub, event);
    return 1;
  }
  vbuttonPress(b);
  if (menu) popUp(b, event);
  return 1;
}

int buttonDown(vdialogItem *item, vevent *event) {
  vbutton *b = asButton(item);
  if (openLook()) return openLookDown(b, event);
  if (pressed(b)) return 1;
  // Pressed before the menu opens, so the button is seen down while the menu is up; menuEnded
  // brings it up again.
  vbuttonPress(b);
  if (menuOf(b)) popUp(b, event);
  return 1;
}

int buttonUp(vdialogItem *item, vevent *event) {
  vbutton *b = asButton(item);
  // The flag is read and cleared before the release, so that the release draws the button's own
  // title again while the choice of action is kept.
  bool pending = (b->buttonFlags & vbuttonMENU_DEFAULT) != 0;
  b->buttonFlags &= static_cast<uint16_t>(~vbuttonMENU_DEFAULT);
  // A button the pointer has left was released by drag, so letting go outside performs nothing.
  if (!pressed(b)) return 1;
  // Released before anything runs: what the action does may end the
  // button.
  vbuttonRelease(b);
  if (pending)
    performDefault(b, event);
  else
    vdialogItemNotify(item, event);
  return 1;
}

// Follows the pointer: leaving the button brings it up, coming back presses it again. Open Look
// goes through openLookDown once more, so the default label or the menu returns too.
int drag(vdialogItem *item, vevent *event) {
  vbutton *b = asButton(item);
  if (inside(b, event)) {
    if (pressed(b)) return 1;
    if (openLook()) return openLookDown(b, event);
    vbuttonPress(b);
  } else if (pressed(b)) {
    vbuttonRelease(b);
  }
  return 1;
}

// ---- the keyboard (34) -------------------------------------------------------------------------------------

inline constexpr long kFlashNanoseconds = 20000000;

// The click flash's end: released, then the action (which may end the
// button).
int flashEnded(vevent *event) {
  vbutton *b = reinterpret_cast<vbutton *>(event->data);
  // Cleared first, since this event is no longer waiting and forgetFlash must not try to withdraw
  // it.
  b->buttonFlags &= static_cast<uint16_t>(~kFlashPending);
  vbuttonRelease(b);
  vdialogItemNotify(&b->item, event);
  return 1;
}

// Shows the button down for 20 milliseconds without blocking: the release and the action happen
// later, in flashEnded. The flag lets close withdraw the event in the meantime.
void flash(vbutton *b) {
  vbuttonPress(b);
  vevent *event = veventCreate();
  event->callback = flashEnded;
  event->data = reinterpret_cast<vword>(b);
  b->buttonFlags |= kFlashPending;
  veventPostDelayed(event, 0, kFlashNanoseconds);
}

bool popsMenu(int selector) {
  switch (selector) {
    case vdialogItemSELECT:
    case vdialogItemMENU:
    case vdialogItemBEGIN:
    case vdialogItemEND:
    case vdialogItemUP:
    case vdialogItemDOWN: return true;
    default: return false;
  }
}

int issueSelector(vobject *object, int selector, vdict *arguments) {
  vbutton *b = asButton(object);
  // A button found down is brought up first, and that also rules out the menu steps below, so a
  // second key does not open the menu again.
  bool wasPressed = pressed(b);
  if (wasPressed) vbuttonRelease(b);
  // The event comes from the caller's arguments. Without arguments it is null, and the menu steps
  // are skipped.
  vevent *event =
      arguments ? static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, vnameInternLiteral("Event")))) : nullptr;
  vmenu *menu = menuOf(b);
  if (menu && !wasPressed && event) {
    if (popsMenu(selector)) {
      vbuttonPress(b);
      popUp(b, event);
      return 1;
    }
    // A key that belongs to an item of the closed menu performs that item without opening the
    // menu. The button goes down and up around it to show where the action came from.
    if (selector == vdialogItemACCELERATOR && event->type == veventKEY_DOWN &&
        vmenuFindAcceleratorItem(menu, event->u.key.keyWord)) {
      vbuttonPress(b);
      vwindowSyncRequests();
      // An open menu keeps the anchor it was opened with.
      if (!vmenuIsOpen(menu)) vmenuSetPopupAnchor(menu, object);
      vmenuPerformAccelerator(menu, event);
      vbuttonRelease(b);
      return 1;
    }
  }
  // Answers as handled right away, although the action itself follows when the flash ends.
  if (!menu && selector == vdialogItemSELECT) {
    flash(b);
    return 1;
  }
  return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
}

// ---- default, open and close (53, 54, 61, 62) ------------------------------------------------------------

void setDefault(vdialogItem *item) {
  // The superclass records the new state first, and only then is the default ring's area marked
  // for redrawing.
  super(vdialogItemSLOT_SET_DEFAULT, item);
  vbutton *b = asButton(item);
  look().invalDefault(b);
  if (!(vlafGetCurrent()->flags & vlafWARP_DEFAULT_BUTTON) || !item->list) return;
  vwindow *window = vdialogItemGetWindow(item);
  if (!window) return;
  // Drawing requests still waiting go out before the pointer is moved.
  vwindowFlushRequests();
  int x, y;
  // Aims at the middle of the button, so x 10 and width 80 give 50, and then converts from the
  // list's coordinates to the window's.
  vdialogItemListTransformPoint(item->list, item->rect.x + item->rect.width / 2, item->rect.y + item->rect.height / 2,
                                &x, &y);
  vwindowWarpPointer(window, x, y);
}

void unsetDefault(vdialogItem *item) {
  super(vdialogItemSLOT_UNSET_DEFAULT, item);
  look().invalDefault(asButton(item));
}

void open(vdialogItem *item) { super(vdialogItemSLOT_OPEN, item); }

// A closed button has no flash to finish and is not left down.
void close(vdialogItem *item) {
  vbutton *b = asButton(item);
  // The flash is withdrawn before the item closes, as its action must not run afterwards. The
  // flags are then cleared directly and not by a release, which would draw a button that is going
  // away.
  forgetFlash(b);
  b->buttonFlags &= static_cast<uint16_t>(~(vbuttonPRESSED | vbuttonMENU_DEFAULT));
  super(vdialogItemSLOT_CLOSE, item);
}

void propagateNotify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_PROPAGATE_NOTIFY, object, selector, notification);
}

void notify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_NOTIFY, object, selector, notification);
}

}  // namespace

namespace vbuttonInternal {

// Its menu no longer calls back into a button that goes.
void detachMenu(vbutton *button) {
  vmenu *menu = menuOf(button);
  // One menu may serve several buttons in turn. If the anchor is another button, the menu is that
  // button's business and is left alone.
  if (!menu || vmenuGetPopupAnchor(menu) != &button->item.object) return;
  vmenuSetPopupOwner(menu, nullptr);
  vmenuSetPopupAnchor(menu, nullptr);
}

// Puts the operations above into a button class. Slots not named here keep what the class had, and
// the super calls above reach the superclass's versions.
void installOperations(vclass *cls) {
  vclassSetSlot(cls, vobjectSLOT_PROPAGATE_NOTIFY, propagateNotify);
  vclassSetSlot(cls, vobjectSLOT_NOTIFY, notify);
  vclassSetSlot(cls, vobjectSLOT_ISSUE_SELECTOR, issueSelector);
  vclassSetSlot(cls, vdialogItemSLOT_OPEN, open);
  vclassSetSlot(cls, vdialogItemSLOT_CLOSE, close);
  vclassSetSlot(cls, vdialogItemSLOT_SET_DEFAULT, setDefault);
  vclassSetSlot(cls, vdialogItemSLOT_UNSET_DEFAULT, unsetDefault);
  vclassSetSlot(cls, vdialogItemSLOT_GET_MIN_SIZE, minSize);
  vclassSetSlot(cls, vdialogItemSLOT_GET_NATURAL_SIZE, naturalSize);
  vclassSetSlot(cls, vdialogItemSLOT_GET_SPACING, spacing);
  vclassSetSlot(cls, vdialogItemSLOT_DRAW, draw);
  vclassSetSlot(cls, vdialogItemSLOT_DRAW_FOCUS, drawFocus);
  vclassSetSlot(cls, vdialogItemSLOT_DRAW_DEFAULT, drawDefault);
  vclassSetSlot(cls, vdialogItemSLOT_BUTTON_DOWN, buttonDown);
  vclassSetSlot(cls, vdialogItemSLOT_BUTTON_UP, buttonUp);
  vclassSetSlot(cls, vdialogItemSLOT_DRAG, drag);
  vclassSetSlot(cls, vdialogItemSLOT_TAKES_CONFIRM, takesConfirm);
  vclassSetSlot(cls, vbuttonSLOT_DRAW_FACE, drawFace);
  vclassSetSlot(cls, vbuttonSLOT_PRESS, press);
  vclassSetSlot(cls, vbuttonSLOT_RELEASE, release);
}

}  // namespace vbuttonInternal
