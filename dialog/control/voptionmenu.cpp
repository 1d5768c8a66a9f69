// The option menu: the look records, the sizes, the drawing, the press and
// the selectors, popping the menu up and taking its choice.
#include "dialog/control/voptionmenu.h"

#include <algorithm>
#include <cstring>

#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vname.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/font/vfont.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/raster/vimage.h"

namespace {

// Interned names are compared by address: notify tests its selector with == against menu and
// value, and eventOf uses event as a dictionary key.
struct Names {
  const vname *menu, *value, *oldValue, *event;
};

// Interns the names on the first call and hands back the same record afterwards. The static starts
// out zeroed, so a null menu means that nothing has been filled in yet.
const Names &names() {
  static Names n;
  if (!n.menu) {
    n.value = vnameInternLiteral("Value");
    n.oldValue = vnameInternLiteral("OldValue");
    n.event = vnameInternLiteral("Event");
    // This field is the filled-in flag tested above, so it is stored last, after the other three
    // names are in place.
    n.menu = vnameInternLiteral("Menu");
  }
  return n;
}

// Shared by the whole module. Both fields are null until buildClass has run; fillClassData then
// sets look, and nearly every operation below reads it without a test.
struct Module {
  vclass *cls;
  const vcontrolOptionMenuLook *look;
} state;

// The cast from void works for item, control and object pointers alike because each of these
// structures begins the next larger one. The slot functions pass their vdialogItem or vcontrol
// straight in, so that nesting must stay at offset zero.
vcontrolOptionMenu *asOption(void *object) { return static_cast<vcontrolOptionMenu *>(object); }
vdialogItem *itemOf(vcontrolOptionMenu *option) { return &option->control.item; }
vcontrol *controlOf(vcontrolOptionMenu *option) { return &option->control; }
vclass *controlClass() { return vcontrolGetClass(); }
// Calls the parent's version of an operation. The slot is fetched from the vcontrol class and not
// from the object's own class, which would lead straight back into the override that is calling.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(controlClass(), slot)(args...);
}

int lookKind() { return vlafGetCurrent()->kind; }
bool openLook() { return lookKind() == vlafOPEN_LOOK; }
bool threeD() { return (vlafGetCurrent()->flags & vlaf3D) != 0; }
// Saturates instead of wrapping, so an oversized coordinate such as 40000 becomes 32767 and not a
// negative number.
int16_t s16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Rounds a 16.16 fixed-point number to the nearest pixel: 12.5 is 0xC8000, adding 0x8000 gives
// 0xD0000, and the shift leaves 13. The sum is made in 64 bits so that a value near the top of the
// range cannot overflow.
int pixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }
int fontHeight(vfont *font) { return font ? pixels(vfontGetHeight(font)) : 0; }
int lineWidthOf(vcontrolOptionMenu *option) { return vdialogItemDetermineLineWidth(itemOf(option)); }

// Null when the item has no menu or when the object held there is not a vmenu, so callers must
// test the result before using it.
vmenu *menuOf(vcontrolOptionMenu *option) {
  vobject *menu = vdialogItemGetMenu(itemOf(option));
  return menu && vmenuIsMenu(menu) ? vmenuFromWindow(reinterpret_cast<vwindow *>(menu)) : nullptr;
}

// The control's value is the index of the chosen item. A negative value, or one past the end after
// the menu has shrunk, gives null, and the drawing code then shows no label.
vmenuItem *choiceOf(vcontrolOptionMenu *option) {
  vmenu *menu = menuOf(option);
  if (!menu) return nullptr;
  int32_t value = option->control.value;
  if (value < 0 || value >= vmenuGetItemCount(menu)) return nullptr;
  return vmenuGetItemAt(menu, value);
}

int menuWidth(vmenu *menu) { return menu->window.rect.width; }

vrect rectOf(int x, int y, int width, int height) { return vrect{s16(x), s16(y), s16(width), s16(height)}; }

// A null colour, which is what entry returns for one that was not supplied, leaves the current
// drawing colour as it was.
void setColour(vcolorShared *colour) {
  if (colour) vdrawCurrentOps->setColor(colour);
}

// Empty rectangles are dropped before any state is saved. The bracket keeps the fill colour from
// leaking, so a caller sets its own colour afterwards, as plainFrame does for the border.
void fill(const vrect &r, vcolorShared *colour) {
  if (r.width <= 0 || r.height <= 0) return;
  vdrawSaveBracket saved;
  setColour(colour);
  vdrawCurrentPathOps->rectFill(&r, 1);
  saved.restore();
}

// Changes the drawing state and does not put it back. The focus routines rely on draw, drawFocus
// and openLookDraw to call them inside a save bracket that ends the dashing.
void dotted() {
  static const float kDash[] = {1.0f, 1.0f};
  vdrawCurrentOps->setDash(2, kDash, 1.0);
}

// Centres the glyph in the rectangle and then shifts it. A glyph 14 wide in a box 20 wide starts 3
// pixels in, or 5 with a dx of 2. The y axis points up, so a negative dy moves the glyph down.
void showGlyphCentred(int number, const vrect &r, int dx, int dy) {
  vimage *glyph = vlafGetGlyph(number);
  int x = r.x + (r.width - glyph->pixmap.width) / 2 + dx;
  int y = r.y + (r.height - glyph->pixmap.height) / 2 + dy;
  vdrawCurrentPathOps->moveTo(x, y);
  vlafShowGlyph(number);
}

// ---- the choice ------------------------------------------------------------------------------------------

vcontrolOptionMenu *anchorOf(vmenu *menu) {
  // The link is checked in both directions: the anchor must be an option menu, and that option
  // menu must still hold this very menu. A menu that has since been replaced therefore changes
  // nothing.
  vobject *anchor = vmenuGetPopupAnchor(menu);
  if (!anchor || !vcontrolOptionMenuIsOptionMenu(anchor)) return nullptr;
  vcontrolOptionMenu *option = asOption(anchor);
  return menuOf(option) == menu ? option : nullptr;
}

// The menu's notify function: the item chosen when the menu finished
// becomes the value, and a change is reported with the finishing event.
void chosen(vwindow *window, vevent *event) {
  // The notify function also receives events about the window itself, and these carry no choice. A
  // null event is let through and handled as a finish.
  if (event && (event->type == veventGEOMETRY || event->type == veventWINDOW_STATE)) return;
  vmenu *menu = vmenuFromWindow(window);
  vcontrolOptionMenu *option = anchorOf(menu);
  if (!option) return;
  int index = vmenuGetItemIndex(menu, vmenuGetSelection(menu));
  // A negative index means that no item of this menu is selected. Choosing the item that is
  // already current ends here too, so it sends no notification.
  if (index < 0 || index == option->control.value) return;
  // The value is stored before the notification goes out, so whoever receives it already reads the
  // new choice.
  vcontrolSetValue(controlOf(option), index);
  vdialogItemNotify(itemOf(option), event);
}

// The menu's owner callback: the pop-up ended, and with it the tracking.
void ended(vobject *anchor, vevent *) {
  // The callback is handed a plain object, so its class is checked before the cast.
  if (!anchor || !vcontrolOptionMenuIsOptionMenu(anchor)) return;
  vcontrolEndTrack(controlOf(asOption(anchor)));
}

// ---- shared operations ------------------------------------------------------------------------------------

void attachMenu(vcontrolOptionMenu *, vmenu *menu) {
  // Takes over the menu window's notify function, which is how a finished menu reaches chosen.
  // Calling it again for the same menu just sets the same function.
  if (menu) vwindowSetNotify(vmenuWindow(menu), chosen);
}

void detachMenu(vcontrolOptionMenu *, vmenu *menu) {
  // The function is cleared only while it is still chosen, so a notify function that someone else
  // has installed in the meantime stays in place.
  if (menu && menu->window.notify == chosen) vwindowSetNotify(vmenuWindow(menu), nullptr);
}

// No look has anything to do here; the empty function fills the record's slot so that notify can
// call it without a test.
void valueChanged(vcontrolOptionMenu *, vdict *) {}

void setPopupRect(vcontrolOptionMenu *, vmenu *menu, vwindow *window, const vrect *rect) {
  // The menu keeps its pressed rectangle on the screen.
  vrect screen = *rect;
  // The rectangle comes in the window's coordinates and is translated to those of the root window.
  // Without a window it is passed on unchanged.
  if (window) vwindowTranslateRect(window, vwindowGetRoot(), rect, &screen);
  vmenuSetPopupRect(menu, &screen);
}

// The track rectangle of these looks is the whole item, so their label routines have to apply
// their own margins.
void itemRect(vcontrolOptionMenu *, const vrect *rect, vrect *out) { *out = *rect; }

// ---- sizes ------------------------------------------------------------------------------------------------

vfont *fontOf(vcontrolOptionMenu *option) { return vdialogItemDetermineFont(itemOf(option)); }

// The width follows the menu, so the longest item fits, and neither side falls below the look's
// minimum. With a label margin of 5 and a minimum height of 15, a 12-pixel font gives a height of
// 17 and an 8-pixel font gives 15.
void minimumBasedSize(vcontrolOptionMenu *option, vmenu *menu, const vmenuFrameMetrics *, int *width, int *height) {
  const vcontrolOptionMenuLook *look = state.look;
  *width = std::max<int>(menuWidth(menu), look->minWidth);
  *height = std::max<int>(fontHeight(fontOf(option)) + look->labelMargin, look->minHeight);
}

// Builds the height from the menu's own frame metrics around one line of text, so the closed
// control matches an item inside its frame. The look's minimum size plays no part here.
void frameBasedSize(vcontrolOptionMenu *option, vmenu *menu, const vmenuFrameMetrics *m, int *width, int *height) {
  *width = menuWidth(menu);
  *height = fontHeight(fontOf(option)) + m->bottom + m->top + m->belowBaseline + m->extra;
}

// ---- frames -----------------------------------------------------------------------------------------------

vcolorShared *entry(const vcolorScheme *colors, int index) {
  // The mask tells which entries were filled in: index 3 is present when bit 0x8 is set. Anything
  // else comes back as null, so a colour that the look's colorMask does not ask for is simply
  // missing when drawing.
  return (colors->mask & (1u << index)) ? colors->entries[index] : nullptr;
}

vcolorShared *currentBackground() { return vdrawCurrentState->background; }

// The inside is filled first, and only then is the border colour set, because fill restores the
// colour on its way out. The inset by the line width keeps the fill clear of the border.
void plainFrame(vcontrolOptionMenu *option, const vrect *rect, const vcolorScheme *colors) {
  int lw = lineWidthOf(option);
  vrect inner;
  vrectInset(rect, lw, lw, &inner);
  fill(inner, currentBackground());
  setColour(entry(colors, vcolorSchemeCOLOR_BORDER));
  vdrawFrameRects(rect, 1);
}

void win95Frame(vcontrolOptionMenu *option, const vrect *rect, const vcolorScheme *colors) {
  // The bottom shadow is passed where the top one normally goes, which makes the bevel look
  // sunken. It has no face colour, as the inner bevel covers the middle.
  vdrawBevelRects(rect, 1, nullptr, entry(colors, vcolorSchemeSHADOW_BOTTOM), entry(colors, vcolorSchemeSHADOW_TOP));
  vrect inner;
  vrectInset(rect, 1, 1, &inner);
  // A disabled control gets no face colour, so only the edges of its inner bevel are drawn.
  vcolorShared *face = vdialogItemIsEnabled(itemOf(option)) ? entry(colors, vcolorSchemeBACKGROUND) : nullptr;
  vdrawBevelRects(&inner, 1, face, entry(colors, vcolorSchemeSHADOW_BOTTOM_DARK), entry(colors, vcolorSchemeSHADOW_TOP_DARK));
}

void motifFrame(vcontrolOptionMenu *, const vrect *rect, const vcolorScheme *colors) {
  vdrawBevelRects(rect, 1, currentBackground(), entry(colors, vcolorSchemeSHADOW_TOP),
                  entry(colors, vcolorSchemeSHADOW_BOTTOM));
}

// Draws a sunken outer bevel and a raised inner one that leaves 16 pixels free for boxIndicator.
// In a control 100 wide the inner bevel starts at 1 and is 98 - 16 = 82 wide, so it ends at 83,
// just where the box begins.
void cuaFrame(vcontrolOptionMenu *, const vrect *rect, const vcolorScheme *colors) {
  vdrawBevelRects(rect, 1, currentBackground(), entry(colors, vcolorSchemeSHADOW_BOTTOM),
                  entry(colors, vcolorSchemeSHADOW_TOP));
  vrect inner;
  vrectInset(rect, 1, 1, &inner);
  // The clamp to zero keeps a very narrow control from getting a negative width.
  inner.width = s16(std::max(0, inner.width - 16));
  vdrawBevelRects(&inner, 1, nullptr, entry(colors, vcolorSchemeSHADOW_TOP), entry(colors, vcolorSchemeSHADOW_BOTTOM));
}

// Empty drawing functions such as this one let draw call each entry of the record without testing
// for null.
void noFrame(vcontrolOptionMenu *, const vrect *, const vcolorScheme *) {}

// ---- labels -----------------------------------------------------------------------------------------------

void showTitle(const char *title, const vrect &r, int flags) {
  // An item without a title, or a control too small to leave any room, draws nothing.
  if (!title || !title[0] || r.width <= 0 || r.height <= 0) return;
  vdrawStringInRect(title, static_cast<int>(std::strlen(title)), &r, flags);
}

// A disabled item whose disabled foreground is its normal one dims the
// label instead.
bool dimsLabel(vcontrolOptionMenu *option) {
  vdialogItem *item = itemOf(option);
  if (vdialogItemIsEnabled(item)) return false;
  vcolorScheme colors{};
  vdialogItemDetermineColors(item, 0x3, &colors);
  vcolorShared *normal = entry(&colors, vcolorSchemeFOREGROUND);
  vcolorShared *disabled = entry(&colors, vcolorSchemeFOREGROUND + vcolorSchemeDISABLED);
  // A missing disabled colour counts as the same as the normal one. The shared pointers are
  // compared first and then the colours themselves, because two separate objects can hold equal
  // colours.
  return !disabled || disabled == normal || (normal && vcolorEqual(&normal->color, &disabled->color));
}

// Centres the text by raising the bottom edge, as no centring flag is passed. In a control 20 high
// with a 12-pixel font, below is 4, so the text rectangle starts at y + 4 and is 16 high. The 5
// pixels on the left are the label's margin.
void labelL1(vcontrolOptionMenu *option, const char *title, const vrect *rect) {
  int fh = fontHeight(fontOf(option));
  int below = (rect->height - fh) / 2;
  vrect r = rectOf(rect->x + 5, rect->y + below, rect->width - 5, rect->height - below);
  if (dimsLabel(option)) vlafDimRect(&r);
  showTitle(title, r, 0);
}

// Needs no margins of its own: draw passes the control's indicator rectangle, which insetRect has
// already reduced by the menu's frame.
void labelL2(vcontrolOptionMenu *, const char *title, const vrect *rect) {
  showTitle(title, *rect, vdrawSTRING_CENTER_Y);
}

// CUA: inside the double bevel, centred across.
void labelL3(vcontrolOptionMenu *, const char *title, const vrect *rect) {
  showTitle(title, rectOf(rect->x + 4, rect->y + 2, rect->width - 8, rect->height - 4), vdrawSTRING_CENTER_Y);
}

void noLabel(vcontrolOptionMenu *, const char *, const vrect *) {}

// ---- indicators -------------------------------------------------------------------------------------------

// Windows: a square button at the right end, a line between it and the
// label; pressed, its bevel swaps and its arrow moves 2 right and 2 down.
void buttonIndicator(vcontrolOptionMenu *option, const vrect *rect, const vcolorScheme *colors, int pressed) {
  vdialogItem *item = itemOf(option);
  int lw = lineWidthOf(option);
  // The button is one pixel smaller than the control on each side. In a control 100 wide and 20
  // high it is 18 square and runs from x = 81 to 99; with a line width of 1 the separating line
  // stands at x = 80.
  int side = rect->height - 2;
  if (side <= 0) return;
  vrect button = rectOf(rect->x + rect->width - rect->height + 1, rect->y + 1, side, side);
  vcolorScheme face{};
  // The button takes its face and shadows from this separate lookup; the scheme passed in supplies
  // just the border colour.
  vdialogItemDetermineDrawColors(item, 0x55, &face);
  vcolorShared *light = entry(&face, vcolorSchemeSHADOW_TOP), *dark = entry(&face, vcolorSchemeSHADOW_BOTTOM);
  if (pressed) std::swap(light, dark);
  {
    // The bracket ends the border colour and the wider line before the arrow is drawn.
    vdrawSaveBracket saved;
    setColour(entry(colors, vcolorSchemeCOLOR_BORDER));
    vrect line = rectOf(button.x - lw, rect->y, lw, rect->height);
    vdrawCurrentPathOps->rectFill(&line, 1);
    vdrawCurrentOps->setLineWidth(lw + 1);
    vdrawBevelRects(&button, 1, entry(&face, vcolorSchemeBACKGROUND), light, dark);
    saved.restore();
  }
  vdrawSaveBracket saved;
  setColour(entry(&face, vcolorSchemeFOREGROUND));
  // The same 2-pixel shift is made on both axes; it is negative for y because y grows upwards.
  showGlyphCentred(51, button, pressed ? 2 : 0, pressed ? -2 : 0);
  saved.restore();
}

// Win95: the combo button glyph (enabled, pressed or disabled) at the right
// end, inside the bevelled frames.
void glyphIndicator(vcontrolOptionMenu *option, const vrect *rect, const vcolorScheme *colors, int pressed) {
  // Disabled is tested first and wins over pressed.
  int number = !vdialogItemIsEnabled(itemOf(option)) ? 137 : pressed ? 136 : 135;
  vimage *glyph = vlafGetGlyph(number);
  int w = glyph->pixmap.width, h = glyph->pixmap.height;
  vdrawSaveBracket saved;
  setColour(entry(colors, vcolorSchemeFOREGROUND));
  // The 2 pixels left at the right edge are the two one-pixel bevels of win95Frame. naturalSize
  // reserves the same space.
  vdrawCurrentPathOps->moveTo(rect->x + rect->width - w - 2, rect->y + (rect->height - h) / 2);
  vlafShowGlyph(number);
  saved.restore();
}

// Motif: a 12 x 6 raised bar near the right end.
void barIndicator(vcontrolOptionMenu *option, const vrect *rect, const vcolorScheme *colors, int) {
  int lw = lineWidthOf(option);
  // The bar ends 6 pixels plus the line width short of the right edge: in a control 100 wide with
  // a line width of 2 it runs from 80 to 92. It looks the same whether pressed or not.
  vrect bar = rectOf(rect->x + rect->width - lw - 18, rect->y + (rect->height - 6) / 2, 12, 6);
  vdrawBevelRects(&bar, 1, currentBackground(), entry(colors, vcolorSchemeSHADOW_TOP),
                  entry(colors, vcolorSchemeSHADOW_BOTTOM));
}

// CUA: a 16-pixel box at the right end, sunken while pressed, with the
// arrow glyph.
void boxIndicator(vcontrolOptionMenu *, const vrect *rect, const vcolorScheme *colors, int pressed) {
  // Fills the strip that cuaFrame keeps out of its inner bevel, one pixel inside the control's
  // edge. Changing either width means changing the other, and focusF3 as well.
  vrect box = rectOf(rect->x + rect->width - 17, rect->y + 1, 16, rect->height - 2);
  vcolorShared *top = entry(colors, vcolorSchemeSHADOW_TOP), *bottom = entry(colors, vcolorSchemeSHADOW_BOTTOM);
  if (pressed) std::swap(top, bottom);
  vdrawBevelRects(&box, 1, nullptr, top, bottom);
  showGlyphCentred(104, box, 0, 0);
}

void noIndicator(vcontrolOptionMenu *, const vrect *, const vcolorScheme *, int) {}

// ---- focus ------------------------------------------------------------------------------------------------

void focusF1(vcontrolOptionMenu *, const vrect *rect) {
  dotted();
  vrect r = rectOf(rect->x + 2, rect->y + 2, rect->width - rect->height - 3, rect->height - 4);
  if (r.width > 0 && r.height > 0) vlafDrawFocusRects(&r);
}

// The frame sits one pixel inside the border, however wide the border is. The line width is then
// set to 1 so that the dashes stay thin on a control with a thicker line.
void focusF2(vcontrolOptionMenu *option, const vrect *rect) {
  dotted();
  int inset = lineWidthOf(option) + 1;
  vrect r;
  vrectInset(rect, inset, inset, &r);
  vdrawCurrentOps->setLineWidth(1);
  if (r.width > 0 && r.height > 0) vdrawFrameRects(&r, 1);
}

void focusF3(vcontrolOptionMenu *, const vrect *rect) {
  dotted();
  // Ends where boxIndicator begins: in a control 100 wide the frame goes from x = 2 to 83.
  vrect r = rectOf(rect->x + 2, rect->y + 3, rect->width - 19, rect->height - 5);
  if (r.width > 0 && r.height > 0) vdrawFrameRects(&r, 1);
}

void noFocus(vcontrolOptionMenu *, const vrect *) {}

// ---- track rectangles and placement -----------------------------------------------------------------------

// Motif: inset by the menu's frame metrics, so the label lines up with the
// menu's items.
void insetRect(vcontrolOptionMenu *option, const vrect *rect, vrect *out) {
  *out = *rect;
  // Without a menu there are no metrics to inset by, and the rectangle stays that of the whole
  // item.
  vmenu *menu = menuOf(option);
  if (!menu) return;
  vmenuFrameMetrics m{};
  vmenuGetFrameMetrics(menu, &m);
  *out = rectOf(rect->x + m.left, rect->y + m.bottom, std::max(0, rect->width - m.left - m.right),
                std::max(0, rect->height - m.bottom - m.top));
}

// The anchor takes the menu's width instead of the control's, and it is raised by the line width
// before the menu is placed beneath it.
void placeBelow(vcontrolOptionMenu *option, vmenu *menu, vwindow *window, const vrect *rect) {
  vrect anchor = rectOf(rect->x, rect->y + lineWidthOf(option), menuWidth(menu), rect->height);
  vmenuPlaceBelow(menu, window, &anchor);
}

// The item at the value becomes the menu's default, which the placement
// puts at the control's label.
void placeAtPoint(vcontrolOptionMenu *option, vmenu *menu, vwindow *window, const vrect *rect) {
  // This must come before the placement, which works from the default item. When the value names
  // no item, the menu keeps the default it had.
  if (vmenuItem *choice = choiceOf(option)) vmenuSetDefault(menu, choice);
  vmenuFrameMetrics m{};
  vmenuGetFrameMetrics(menu, &m);
  // The rectangle is relative to the window, so the window's origin is added; without a window the
  // offset is zero. The left and bottom metrics are the same ones that insetRect uses, which puts
  // the point at the label's corner.
  int wx = window ? window->rect.x : 0, wy = window ? window->rect.y : 0;
  vmenuPlaceAtPoint(menu, rect->x + wx + m.left, rect->y + wy + m.bottom);
}

// ---- the looks --------------------------------------------------------------------------------------------

void invalIndicator(vcontrol *control) {
  // Marks the track rectangle alone for redrawing. For the looks that use itemRect this is the
  // entire control.
  vdialogItemInvalRect(&control->item, &control->indicator, vdialogItemINVAL_COLOR);
}

// The part that selectPart hands to the control in the looks that have one. All it does is redraw:
// the same routine fills two of its callbacks and the others stay null.
constexpr vcontrolPart kRedraw = {0, nullptr, invalIndicator, invalIndicator, nullptr, nullptr};

constexpr uint32_t bit(int entry) { return 1u << entry; }

// The records are filled by position, so the order must follow the structure's fields. The mask
// asks for the border colour alone, because buttonIndicator looks up the other colours it needs.
constexpr vcontrolOptionMenuLook kWindows = {
    15, 15, 5, 0, bit(vcolorSchemeCOLOR_BORDER), &kRedraw, attachMenu, detachMenu, valueChanged,
    minimumBasedSize, plainFrame, labelL1, buttonIndicator, focusF1, itemRect, placeBelow, setPopupRect};
// The mask has to name the colours that win95Frame and glyphIndicator read: all four shadows, the
// face and the glyph's foreground.
constexpr vcontrolOptionMenuLook kWin95 = {
    15,
    15,
    5,
    0,
    bit(vcolorSchemeFOREGROUND) | bit(vcolorSchemeBACKGROUND) | bit(vcolorSchemeSHADOW_TOP) |
        bit(vcolorSchemeSHADOW_BOTTOM) | bit(vcolorSchemeCOLOR_BORDER) | bit(vcolorSchemeSHADOW_TOP_DARK) |
        bit(vcolorSchemeSHADOW_BOTTOM_DARK),
    &kRedraw,
    attachMenu,
    detachMenu,
    valueChanged,
    minimumBasedSize,
    win95Frame,
    labelL1,
    glyphIndicator,
    focusF1,
    itemRect,
    placeBelow,
    setPopupRect};
// insetRect, labelL2 and placeAtPoint belong together: the label is drawn inside the menu's frame
// metrics, and the menu opens with its default item at that same spot. There is no part to redraw.
constexpr vcontrolOptionMenuLook kMotif = {
    28, 22, 0, 18, bit(vcolorSchemeSHADOW_TOP) | bit(vcolorSchemeSHADOW_BOTTOM), nullptr, attachMenu, detachMenu,
    valueChanged, frameBasedSize, motifFrame, labelL2, barIndicator, focusF2, insetRect, placeAtPoint, setPopupRect};
// The frame, label, indicator and focus routines of this record share the 16-pixel box at the
// right end, so they cannot be exchanged one by one.
constexpr vcontrolOptionMenuLook kCua = {
    22, 22, 4, 0, bit(vcolorSchemeSHADOW_TOP) | bit(vcolorSchemeSHADOW_BOTTOM), &kRedraw, attachMenu, detachMenu,
    valueChanged, minimumBasedSize, cuaFrame, labelL3, boxIndicator, focusF3, itemRect, placeBelow, setPopupRect};
// Open Look measures, draws, presses and places in the class; its record
// keeps the default size and the shared operations.
constexpr vcontrolOptionMenuLook kOpenLook = {
    16, 16, 0, 0, 0, nullptr, attachMenu, detachMenu, valueChanged, frameBasedSize, noFrame, noLabel, noIndicator,
    noFocus, itemRect, placeAtPoint, setPopupRect};
// Used for a look that none of the cases in lookRecord names. The control draws nothing, yet its
// menu can still be popped up and its value can still change.
constexpr vcontrolOptionMenuLook kOther = {
    0, 0, 0, 0, 0, nullptr, attachMenu, detachMenu, valueChanged, frameBasedSize, noFrame, noLabel, noIndicator,
    noFocus, itemRect, placeAtPoint, setPopupRect};

// Called from fillClassData alone; everything else reads the pointer kept in state.look.
const vcontrolOptionMenuLook *lookRecord() {
  switch (lookKind()) {
    case vlafWINDOWS: return &kWindows;
    case vlafWIN95: return &kWin95;
    case vlafMOTIF: return &kMotif;
    case vlafCUA: return &kCua;
    case vlafOPEN_LOOK: return &kOpenLook;
    default: return &kOther;
  }
}

// ---- Open Look --------------------------------------------------------------------------------------------

constexpr int kOpenLookButton = 15;
// Where the title starts, 8 pixels to the right of the 15-pixel button.
constexpr int kOpenLookTitle = 23;

// The 16 x 16 area of the abbreviated-menu button.
vrect openLookButtonArea(vcontrolOptionMenu *option) {
  // Centred in height, so a control 20 high gives an area from y + 2 to y + 18. It encloses the
  // 15-pixel button that openLookDraw paints, and it is what gets redrawn when the button is
  // pressed or released.
  const vrect &r = itemOf(option)->rect;
  return rectOf(r.x, r.y + (r.height - 16) / 2, 16, 16);
}

// The width is that of the menu, and the height is at least the 16 pixels of the button area.
// Without a menu the control takes up no space at all.
void openLookSize(vcontrolOptionMenu *option, int *width, int *height) {
  vmenu *menu = menuOf(option);
  if (!menu) {
    *width = *height = 0;
    return;
  }
  // A menu whose layout is pending does not have its final width yet, so it is laid out before the
  // width is read.
  if (vmenuGetFlags(menu) & vmenuLAYOUT_PENDING) {
    vmenuFrameMetrics m{};
    vmenuGetFrameMetrics(menu, &m);
    vmenuPlace(menu, &m);
  }
  *width = menuWidth(menu);
  *height = std::max(fontHeight(vwindowDetermineFont(vmenuWindow(menu))), 16);
}

void openLookFocus(vcontrolOptionMenu *option) {
  const vrect &r = itemOf(option)->rect;
  // Starts 3 pixels before the title and reaches the control's right edge: at a width of 100 it
  // goes from 20 to 100.
  vrect title = rectOf(r.x + kOpenLookTitle - 3, r.y, r.width - kOpenLookTitle + 3, r.height);
  if (title.width <= 0 || title.height <= 0) return;
  dotted();
  vdrawCurrentOps->setLineWidth(1);
  vdrawFrameRects(&title, 1);
}

// Paints the background and button, then the focus and the title. The pressed state is the
// tracking flag, which openLookPress sets and openLookEnded clears.
void openLookDraw(vcontrolOptionMenu *option) {
  vdialogItem *item = itemOf(option);
  const vrect &r = item->rect;
  bool pressed = vcontrolIsTracking(controlOf(option));
  vcolorScheme colors{};
  vdialogItemDetermineDrawColors(item, 0x55, &colors);
  vcolorShared *background = currentBackground();
  {
    vdrawSaveBracket saved;
    fill(r, background);
    vrect button = rectOf(r.x, r.y + (r.height - kOpenLookButton) / 2, kOpenLookButton, kOpenLookButton);
    if (threeD()) {
      vcolorShared *top = entry(&colors, vcolorSchemeSHADOW_TOP), *bottom = entry(&colors, vcolorSchemeSHADOW_BOTTOM);
      if (pressed) std::swap(top, bottom);
      vdrawBevelRects(&button, 1, background, top, bottom);
    } else {
      // Without shadows to swap, a thicker outline is what shows the press.
      vdrawCurrentOps->setLineWidth(pressed ? 2 : 1);
      vdrawFrameRects(&button, 1);
    }
    // The menu mark: a triangle pointing down.
    int size = vlafOpenLookMetrics.menuMarkSize;
    // Centres the mark by its bounding box. A size of 7 puts the flat edge 4 pixels in and 9 up,
    // and the tip at 9 - 4 = 5, so the triangle spans 5 to 9 around the middle of the 15-pixel
    // button.
    int left = button.x + (kOpenLookButton - size) / 2, top = button.y + (kOpenLookButton + size / 2) / 2;
    vdrawCurrentPathOps->newPath();
    vdrawCurrentPathOps->moveTo(left, top);
    vdrawCurrentPathOps->lineTo(left + size, top);
    vdrawCurrentPathOps->lineTo(left + size / 2, top - (size + 1) / 2);
    vdrawCurrentPathOps->closePath();
    vdrawCurrentPathOps->fill(0);
    saved.restore();
  }
  if (vdialogItemIsFocusDisplayed(item)) {
    vdrawSaveBracket saved;
    openLookFocus(option);
    saved.restore();
  }
  if (vmenuItem *choice = choiceOf(option)) {
    vdrawSaveBracket saved;
    showTitle(vmenuItemGetTitle(choice), rectOf(r.x + kOpenLookTitle, r.y, r.width - kOpenLookTitle, r.height),
              vdrawSTRING_CENTER_Y);
    saved.restore();
  }
}

void openLookEnded(vobject *anchor, vevent *) {
  if (!anchor || !vcontrolOptionMenuIsOptionMenu(anchor)) return;
  vcontrolOptionMenu *option = asOption(anchor);
  // openLookPress sets this flag directly, so it is cleared directly here and not through
  // vcontrolEndTrack. It has to be cleared before the redraw is asked for, or the button would be
  // painted pressed again.
  option->control.controlFlags &= static_cast<uint16_t>(~vcontrolTRACKING);
  vrect area = openLookButtonArea(option);
  vdialogItemInvalRect(itemOf(option), &area, vdialogItemINVAL_COLOR);
}

// ---- popping up -------------------------------------------------------------------------------------------

struct EventCopy {
  // Owned by this holder, which destroys it when it goes out of scope; null is allowed. The holder
  // must not be copied, since both copies would destroy the same event.
  vevent *event;
  ~EventCopy() {
    if (event) veventDestroy(event);
  }
};

// Pops the menu up for the event: placed by the look (Open Look: pulled
// down below the control), the control its anchor, the end of the pop-up
// ending the tracking.
void popUp(vcontrolOptionMenu *option, vevent *event) {
  vdialogItem *item = itemOf(option);
  vmenu *menu = menuOf(option);
  vwindow *window = vdialogItemGetWindow(item);
  // A menu that is already open is left alone, and without a window there is nothing to place it
  // against.
  if (!menu || !window || vmenuIsOpen(menu)) return;
  // The coordinates are changed in place below, so this is done on a copy and the caller's event
  // stays as it was.
  EventCopy copy{event ? veventCopy(event) : nullptr};
  vrect r = item->rect;
  // An item inside a list has its rectangle in the list's coordinates. Event and rectangle go
  // through the same list, so the pointer position and the control still agree.
  if (item->list) {
    if (copy.event) vdialogItemListTransformEvent(item->list, copy.event);
    vdialogItemListTransformRect(item->list, &item->rect, &r);
  }
  // Attached again for each pop-up, because the menu's notify function may have been replaced
  // since the last one.
  state.look->attachMenu(option, menu);
  if (openLook()) {
    vrect anchor = rectOf(r.x, r.y, menuWidth(menu), r.height);
    vmenuPlaceBelow(menu, window, &anchor);
  } else {
    state.look->placeMenu(option, menu, window, &r);
  }
  state.look->setPopupRect(option, menu, window, &r);
  // Anchor and owner have to be set before the menu pops up: chosen finds the control through the
  // anchor, and the owner callback is what ends the pressed state.
  vmenuSetPopupAnchor(menu, &item->object);
  vmenuSetPopupOwner(menu, openLook() ? openLookEnded : ended);
  vmenuPopupWithEvent(menu, copy.event);
}

// Open Look: drawn pressed, then the menu pulled down; without a menu the
// control only redraws itself.
void openLookPress(vcontrolOptionMenu *option, vevent *event) {
  vdialogItem *item = itemOf(option);
  if (!menuOf(option)) {
    vdialogItemInval(item, vdialogItemINVAL_COLOR);
    return;
  }
  // Set before the redraw is requested, so that openLookDraw finds the control pressed.
  option->control.controlFlags |= vcontrolTRACKING;
  vrect area = openLookButtonArea(option);
  vdialogItemInvalRect(item, &area, vdialogItemINVAL_COLOR);
  popUp(option, event);
}

// Chooses the enabled item of the key without showing the menu: true when
// there was one.
bool chooseByAccelerator(vcontrolOptionMenu *option, vmenu *menu, vevent *event) {
  vmenuItem *item = vmenuFindAcceleratorItem(menu, event->u.key.keyWord);
  if (!item) return false;
  // The item found may sit in another menu than the one searched, so the anchor, the current item
  // and the finish all go to the menu that really holds it.
  vmenu *holder = vmenuItemGetMenu(item);
  if (!holder) return false;
  state.look->attachMenu(option, menu);
  vmenuSetPopupAnchor(holder, &itemOf(option)->object);
  // The item must be current before the menu is finished, because chosen reads the menu's
  // selection to work out the new value.
  vmenuItemListSetCurrent(vmenuGetItemList(holder), item);
  vmenuFinish(holder, event, 1);
  return true;
}

// ---- operations -------------------------------------------------------------------------------------------

void loadInit(vobject *memory, vresource resource) {
  // The parent goes first, since menuOf can find the menu only after the stored item has been read
  // in.
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  vcontrolOptionMenu *option = asOption(memory);
  if (vmenu *menu = menuOf(option)) state.look->attachMenu(option, menu);
}

void setAttributeAt(vobject *object, int number, const void *value) {
  if (number != vcontrolATTRIBUTE_SELECTION) {
    super(vobjectSLOT_SET_ATTRIBUTE_AT, object, number, value);
    return;
  }
  vcontrolOptionMenu *option = asOption(object);
  vmenu *menu = menuOf(option);
  if (!menu || !value) return;
  // The attribute's value is a pointer to a menu item, while the control stores an index. An item
  // that does not belong to this menu gives a negative index and is ignored. Unlike chosen, this
  // path calls no vdialogItemNotify.
  int index = vmenuGetItemIndex(menu, static_cast<vmenuItem *>(const_cast<void *>(value)));
  if (index >= 0) vcontrolSetValue(controlOf(option), index);
}

// The selection is returned as the menu item itself, or null when there is no menu or the value is
// out of range.
const void *getAttributeAt(vobject *object, int number) {
  if (number != vcontrolATTRIBUTE_SELECTION) return super(vobjectSLOT_GET_ATTRIBUTE_AT, object, number);
  return choiceOf(asOption(object));
}

// The same test as menuOf, for a menu that comes out of a notification; a null value gives null.
vmenu *menuIn(const void *value) {
  auto *object = static_cast<vobject *>(const_cast<void *>(value));
  return object && vmenuIsMenu(object) ? vmenuFromWindow(reinterpret_cast<vwindow *>(object)) : nullptr;
}

void notify(vobject *object, const vname *selector, vdict *notification) {
  // The parent handles every notification first, and the code below adds what the option menu
  // needs.
  super(vobjectSLOT_NOTIFY, object, selector, notification);
  vcontrolOptionMenu *option = asOption(object);
  const Names &n = names();
  if (selector == n.menu) {
    vmenu *old = notification ? menuIn(vdictGet(notification, n.oldValue)) : nullptr;
    vmenu *now = menuOf(option);
    // The old menu is released only if it was really exchanged; otherwise the menu still in use
    // would lose its notify function.
    if (old && old != now) state.look->detachMenu(option, old);
    if (now) state.look->attachMenu(option, now);
    // The value counts from zero, so five items give a maximum of 4. An empty menu would give -1
    // and is held at 0, the same as having no menu.
    vcontrolSetMax(controlOf(option), now ? std::max(0, vmenuGetItemCount(now) - 1) : 0);
    vdialogItemInval(itemOf(option), vdialogItemINVAL_COLOR);
  } else if (selector == n.value) {
    state.look->valueChanged(option, notification);
  }
}

vevent *eventOf(vdict *arguments) {
  return arguments ? static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, names().event))) : nullptr;
}

// Opens the menu for the selectors listed below and chooses by accelerator key. With no menu or no
// event, and for other selectors, the parent decides.
int issueSelector(vobject *object, int selector, vdict *arguments) {
  vcontrolOptionMenu *option = asOption(object);
  vmenu *menu = menuOf(option);
  vevent *event = eventOf(arguments);
  if (menu && event) {
    switch (selector) {
      case vdialogItemSELECT:
      case vdialogItemMENU:
      case vdialogItemBEGIN:
      case vdialogItemEND:
      case vdialogItemUP:
      case vdialogItemDOWN:
        // While the menu is up the selector counts as handled, so neither a second pop-up nor the
        // parent's action follows.
        if (vmenuIsOpen(menu)) return 1;
        if (openLook()) {
          openLookPress(option, event);
        } else {
          vcontrol *control = controlOf(option);
          // Part and tracking are set up before the menu appears, so the indicator is drawn
          // pressed while it is open. The callback ended stops the tracking when the pop-up is
          // over.
          vcontrolSelectPart(control, event);
          vcontrolBeginTrack(control);
          popUp(option, event);
        }
        return 1;
      case vdialogItemACCELERATOR:
        // The event type is checked first because chooseByAccelerator reads the key fields of the
        // event. If no item matches, the selector goes on to the parent.
        if (!openLook() && event->type == veventKEY_DOWN && chooseByAccelerator(option, menu, event)) return 1;
        break;
      default:
        break;
    }
  }
  return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
}

void minSize(vdialogItem *item, int *width, int *height) {
  vcontrolOptionMenu *option = asOption(item);
  if (openLook()) {
    openLookSize(option, width, height);
    return;
  }
  const vcontrolOptionMenuLook *look = state.look;
  vmenu *menu = menuOf(option);
  // With nothing to measure, the size is the look's bare minimum.
  if (!menu) {
    *width = look->minWidth;
    *height = look->minHeight;
    return;
  }
  vmenuFrameMetrics metrics{};
  vmenuGetFrameMetrics(menu, &metrics);
  if (vmenuGetFlags(menu) & vmenuLAYOUT_PENDING) {
    // The right-hand column is widened before the menu is laid out, so that the menu, and with it
    // the control, has room for the indicator: an extra of 18 turns a column of 10 into 28. This
    // happens only while a layout is pending, so the extra is not added on every measurement.
    metrics.minRightColumn = s16(metrics.minRightColumn + look->menuExtra);
    vmenuPlace(menu, &metrics);
  }
  // Comes after the layout, because the size functions read the menu window's width.
  look->size(option, menu, &metrics, width, height);
}

void naturalSize(vdialogItem *item, int *width, int *height) {
  minSize(item, width, height);
  // Makes sure the button glyph fits: 2 pixels are added across and 4 in height for the bevels, so
  // a glyph of 16 by 17 asks for at least 18 by 21.
  if (lookKind() == vlafWIN95) {
    vimage *glyph = vlafGetGlyph(135);
    *width = std::max(*width, glyph->pixmap.width + 2);
    *height = std::max(*height, glyph->pixmap.height + 4);
  }
}

// The frame comes first, because it may fill the background and would wipe out the rest. Focus,
// label and indicator follow, each in its own bracket so that dashes, line widths and colours do
// not carry over.
void draw(vdialogItem *item) {
  vcontrolOptionMenu *option = asOption(item);
  if (openLook()) {
    openLookDraw(option);
    return;
  }
  const vcontrolOptionMenuLook *look = state.look;
  vcolorScheme colors{};
  vdialogItemDetermineDrawColors(item, look->colorMask, &colors);
  {
    vdrawSaveBracket saved;
    look->drawFrame(option, &item->rect, &colors);
    saved.restore();
  }
  if (vdialogItemIsFocusDisplayed(item)) {
    vdrawSaveBracket saved;
    look->drawFocus(option, &item->rect);
    saved.restore();
  }
  if (vmenuItem *choice = choiceOf(option)) {
    vdrawSaveBracket saved;
    // The label is given the track rectangle kept by the control, while the frame, focus and
    // indicator get the whole item. The two differ only in looks that use insetRect.
    look->drawLabel(option, vmenuItemGetTitle(choice), &option->control.indicator);
    saved.restore();
  }
  vdrawSaveBracket saved;
  look->drawIndicator(option, &item->rect, &colors, vcontrolIsTracking(controlOf(option)));
  saved.restore();
}

// Draws the focus alone, without the frame or label around it, in the same place where draw would
// put it.
void drawFocus(vdialogItem *item) {
  vcontrolOptionMenu *option = asOption(item);
  vdrawSaveBracket saved;
  if (openLook())
    openLookFocus(option);
  else
    state.look->drawFocus(option, &item->rect);
  saved.restore();
}

// Each path reports the press as handled. Open Look and CUA pop the menu up at once, while the
// other looks let the parent process the press first.
int buttonDown(vdialogItem *item, vevent *event) {
  vcontrolOptionMenu *option = asOption(item);
  if (openLook()) {
    openLookPress(option, event);
    return 1;
  }
  if (lookKind() == vlafCUA) {
    popUp(option, event);
    return 1;
  }
  super(vdialogItemSLOT_BUTTON_DOWN, item, event);
  vmenu *menu = menuOf(option);
  // The item's own handling may have popped the menu up (the Menu button).
  if (menu && !vmenuIsOpen(menu)) {
    int width = 0, height = 0;
    // The two sizes are not used. Measuring goes through minSize, which lays out a menu that is
    // still pending, so the placement in popUp works with its real width.
    vdialogItemGetMinSize(item, &width, &height);
    popUp(option, event);
  }
  return 1;
}

// Stores the look's track rectangle in the control, where draw takes it for the label and
// invalIndicator for the redraw.
void resetIndicatorRect(vcontrol *control) {
  vrect out;
  state.look->trackRect(asOption(control), &control->item.rect, &out);
  vcontrolSetIndicatorRect(control, &out);
}

// The position of the event does not matter, because the control has a single part; in looks
// without one the part is null.
void selectPart(vcontrol *control, vevent *) { vcontrolSetPart(control, state.look->part); }

void fillClassData(vclass *cls) {
  // The record must be chosen first, as the default size on the next line is read from it. Both
  // numbers are packed into one class word.
  state.look = lookRecord();
  vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(state.look->minWidth, state.look->minHeight));
}

// Builds the class on first use and returns the stored pointer from then on. The functions that
// create, load or test an option menu come through here, so state.look is set before an instance
// needs it.
vclass *buildClass() {
  if (state.cls) return state.cls;
  names();
  vclassBuildOnce(&state.cls, controlClass, 0, 0, "vcontrolOptionMenu", fillClassData,
                  vclassSlot(vobjectSLOT_LOAD_INIT, loadInit), vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
                  vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt), vclassSlot(vobjectSLOT_NOTIFY, notify),
                  vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector),
                  vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, minSize),
                  vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, naturalSize), vclassSlot(vdialogItemSLOT_DRAW, draw),
                  vclassSlot(vdialogItemSLOT_DRAW_FOCUS, drawFocus),
                  vclassSlot(vdialogItemSLOT_BUTTON_DOWN, buttonDown),
                  vclassSlot(vcontrolSLOT_RESET_INDICATOR_RECT, resetIndicatorRect),
                  vclassSlot(vcontrolSLOT_SELECT_PART, selectPart));
  // The Windows text and window colours in the Windows looks.
  for (int kind : {vlafWINDOWS, vlafWIN95}) {
    // These calls pass state.cls itself, so they have to follow the build above.
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeFOREGROUND, 8);
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeBACKGROUND, 7);
  }
  return state.cls;
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------------------

vclass *vcontrolOptionMenuGetClass(void) { return buildClass(); }

const vcontrolOptionMenuLook *vcontrolOptionMenuGetLook(void) {
  // Makes sure that fillClassData has chosen a record; before that the pointer would be null.
  buildClass();
  return state.look;
}

// Accepts subclasses too and answers 0 for null. It builds the class if that has not happened yet,
// so it can be asked at any time.
int vcontrolOptionMenuIsOptionMenu(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vcontrolOptionMenuGetClass());
}

vcontrolOptionMenu *vcontrolOptionMenuCreate(void) {
  return asOption(vinstanceCreate(vcontrolOptionMenuGetClass()));
}

// Takes the instance embedded at the start of the control, so the pointer must not be used
// afterwards.
void vcontrolOptionMenuDestroy(vcontrolOptionMenu *option) { vinstanceDestroy(&option->control.item.object.instance); }

// The class is built as the argument is evaluated, so it exists before the stored object is read.
vcontrolOptionMenu *vcontrolOptionMenuLoad(vresource resource) {
  return asOption(vobjectLoadNewOfClass(resource, vcontrolOptionMenuGetClass(),
                                        "the stored object is not an option menu", "vcontrolOptionMenuLoad"));
}

// Null when the control has no menu, or holds an object that is not one.
vmenu *vcontrolOptionMenuGetMenu(vcontrolOptionMenu *option) { return menuOf(option); }

// The result belongs to the menu and follows the current value; it is null when that value names
// no item.
vmenuItem *vcontrolOptionMenuGetChoice(vcontrolOptionMenu *option) { return choiceOf(option); }
