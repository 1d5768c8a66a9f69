// The container: its fields and life, the stored form, attributes by
// number, reactions to its own notifications, the interior with its scroll
// bars, sizes, focus, events and the container operations (its drawing is
// in vcontainerdraw.cpp, the groups in vcontainergroup.cpp).
#include "dialog/container/vcontainer.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

#include "dialog/container/vcontainer_int.h"
#include "dialog/control/vscrollbar.h"
#include "dialog/item/vdialogitemsub.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vname.h"
#include "window/draw/vdraw.h"
#include "window/look/vlaf.h"

namespace vcontainerinternal {

namespace {
// Constant-initialised, so a class getter called from another unit's static initialiser already
// finds null pointers here and builds the classes then, whatever the order in which the units
// start.
constinit Module state = {};
}  // namespace

Module &module(void) { return state; }

// Interns the names on first use and hands out the same table afterwards. Selectors and attribute
// values are compared with these entries by pointer, never by text.
const Names &names(void) {
  static Names n;
  if (!n.bounds) {
    n.flags = vnameInternLiteral("vcontainerFlags");
    n.itemList = vnameInternLiteral("ItemList");
    n.className = vnameInternLiteral("Class");
    n.content = vnameInternLiteral("Content");
    n.flat = vnameInternLiteral("Flat");
    n.scrollX = vnameInternLiteral("ScrollX");
    n.scrollY = vnameInternLiteral("ScrollY");
    n.focus = vnameInternLiteral("Focus");
    n.defaultFocus = vnameInternLiteral("DefaultFocus");
    n.solution = vnameInternLiteral("Solution");
    n.selection = vnameInternLiteral("Selection");
    n.rect = vnameInternLiteral("Rect");
    n.minSize = vnameInternLiteral("MinSize");
    n.trueName = vnameInternLiteral("True");
    n.falseName = vnameInternLiteral("False");
    n.oldValue = vnameInternLiteral("OldValue");
    n.value = vnameInternLiteral("Value");
    n.operand = vnameInternLiteral("Operand");
    n.direction = vnameInternLiteral("Direction");
    n.text = vnameInternLiteral("Text");
    // Has to stay the last assignment: it is the field tested above, so a call that was cut short
    // by an exception leaves it null and the next call fills the table again.
    n.bounds = vnameInternLiteral("Bounds");
  }
  return n;
}

// Raises the exception and does not come back. Callers rely on that, using what they have just
// checked without a return after the call; were the raise ever to return, behaviour would be
// undefined.
void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

bool windowsLikeLook(void) {
  int kind = vlafGetCurrent()->kind;
  return kind == vlafWINDOWS || kind == vlafCUA || kind == vlafWIN95;
}

// Sends the old and new value under the attribute's name. The setters of this unit change the
// field first and announce it second; the work that follows from a change is done in notify(), not
// in the setter.
void announce(vcontainer *c, const vname *attribute, const void *old, const void *value) {
  vobjectSendValueNotify(&c->item.object, attribute, old, value);
}

namespace {

vclass *itemClass() { return vdialogItemGetClass(); }
// Calls the plain item class's version of an operation. The class is named outright instead of
// being taken from the object, because for a group, whose class derives from the container's, the
// object's own slot would lead straight back into the calling function.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(itemClass(), slot)(args...);
}

bool isOpen(const vcontainer *c) { return (c->item.flags & vdialogItemOPEN) != 0; }
vobject *contentObject(vcontainer *c) { return vdialogItemListObject(&c->content); }
// Half-open test: x 10 with width 5 covers 10 to 14, so neighbouring rectangles never both claim a
// point and an empty one claims none.
bool inside(const vrect &r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

// A missing bar measures 0 by 0, which lets the layout and size sums below add bar sizes without
// asking whether the bar exists.
void naturalSizeOf(vcontrol *bar, int *width, int *height) {
  *width = *height = 0;
  if (bar) vdialogItemGetNaturalSize(vcontrolItem(bar), width, height);
}

// ---- the owner interface the content asks -------------------------------------------------------

vcontainer *ownerContainer(void *owner) { return asContainer(owner); }

// The content origin of the container's own owner (0, 0 in no list).
void ownersOrigin(vcontainer *c, int *x, int *y) {
  *x = *y = 0;
  if (!c->item.list) return;
  vrect content;
  vdialogItemListGetContentRect(c->item.list, &content);
  *x = content.x;
  *y = content.y;
}

vwindow *ownerWindow(void *o) { return vdialogItemGetWindow(&ownerContainer(o)->item); }
vcursor *ownerCursor(void *o) { return vdialogItemDetermineCursor(&ownerContainer(o)->item); }
vfont *ownerFont(void *o) { return vdialogItemDetermineFont(&ownerContainer(o)->item); }
void ownerColorList(void *o, uint32_t mask, vcolorShared *const *colours, const int32_t *list, int count,
                    vcolorShared **out) {
  vdialogItemDetermineColorList(&ownerContainer(o)->item, mask, colours, list, count, out);
}
int ownerLineWidth(void *o) { return vdialogItemDetermineLineWidth(&ownerContainer(o)->item); }
// The bounds are kept in the coordinates of the list the container stands in, so that list's
// content origin is added. With an outer origin of (10, 20), bounds at (5, -30) are reported at
// (15, -10).
void ownerContentRect(void *o, vrect *out) {
  vcontainer *c = ownerContainer(o);
  int x, y;
  ownersOrigin(c, &x, &y);
  vrectOffset(&c->bounds, x, y, out);
}
// Uses the interior, not the bounds: scrolled content reaches beyond what may be seen. The result
// is cut by what is visible of the outer list, so an inner container shows no more than the ones
// around it let through.
void ownerVisibleRect(void *o, vrect *out) {
  vcontainer *c = ownerContainer(o);
  int x, y;
  ownersOrigin(c, &x, &y);
  vrect moved;
  vrectOffset(&c->interior, x, y, &moved);
  vrect visible = {0, 0, 32767, 32767};
  if (c->item.list) vdialogItemListGetVisibleRect(c->item.list, &visible);
  vrectIntersect(&moved, &visible, out);
}
vdict *ownerKeyCommands(void *o) { return vdialogItemGetKeyCommandDict(&ownerContainer(o)->item); }
vdict *ownerKeyItems(void *o) { return vdialogItemGetKeyItemDict(&ownerContainer(o)->item); }
int ownerShown(void *o) { return vdialogItemIsShown(&ownerContainer(o)->item); }
int ownerEnabled(void *o) { return vdialogItemIsEnabled(&ownerContainer(o)->item); }
void ownerColors(void *o, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vdialogItemDetermineColorsByMask(&ownerContainer(o)->item, known, mask, out);
}
// Prepares drawing for an item of the content. The clip to the interior has to come before the
// translation, as the interior is given in the outer list's coordinates while the items draw in
// coordinates that start at the bounds.
void ownerBeginDraw(void *o) {
  vcontainer *c = ownerContainer(o);
  vdialogItemBeginDraw(&c->item);
  vdrawCurrentPathOps->rectClip(&c->interior, 1);
  int px = 0, py = 0;
  vdrawGetPatternOrigin(&px, &py);
  // Shifts the pattern by the distance scrolled, so a pattern moves along with the content. With
  // the interior at x 10 and the bounds at x -30 the shift is -40; without scrolling it is 0.
  vdrawSetPatternOrigin(px + c->bounds.x - c->interior.x, py + c->bounds.y - c->interior.y);
  vdrawCurrentOps->translate(c->bounds.x, c->bounds.y);
}
// Goes one level outward, from content to the outer list's coordinates, by adding the bounds'
// origin, then leaves the rest of the way to that list. In no list the result stays at this level.
void ownerTransformPoint(void *o, int x, int y, int *outX, int *outY) {
  vcontainer *c = ownerContainer(o);
  x += c->bounds.x;
  y += c->bounds.y;
  if (c->item.list) {
    vdialogItemListTransformPoint(c->item.list, x, y, outX, outY);
    return;
  }
  *outX = x;
  *outY = y;
}
void ownerTransformRect(void *o, const vrect *rect, vrect *out) {
  vcontainer *c = ownerContainer(o);
  vrect moved;
  vrectOffset(rect, c->bounds.x, c->bounds.y, &moved);
  if (c->item.list) {
    vdialogItemListTransformRect(c->item.list, &moved, out);
    return;
  }
  *out = moved;
}

// The functions are matched to the interface's fields by position. Several neighbours share a
// signature (content and visible rectangle, key commands and key items, shown and enabled), so
// swapping two of them would still compile.
constexpr vdialogItemOwnerInterface kOwnerInterface = {
    vdialogItemOWNER_VISIBILITY | vdialogItemOWNER_DRAWING | vdialogItemOWNER_TRANSFORM,
    ownerWindow,      ownerCursor,      ownerFont,    ownerColorList,      ownerLineWidth,
    ownerContentRect, ownerVisibleRect, ownerKeyCommands, ownerKeyItems, ownerShown,
    ownerEnabled,     ownerColors,      ownerBeginDraw, ownerTransformPoint, ownerTransformRect,
};

// Makes the container the content's owner. The callbacks above cast the owner pointer back to a
// container, so this has to be repeated whenever the content list is made, loaded or copied;
// otherwise they could not answer for the right container.
void adoptContent(vcontainer *c) { vdialogItemListSetOwner(&c->content, c, &kOwnerInterface); }

// ---- the inner item of a dialog (focus commands, live help) ----------------------------------------

// Nesting is bounded by what a stored dialog can hold; the walks stop at
// this depth all the same.
inline constexpr int kDeepest = 256;

// Follows the focus down through nested containers to the innermost focused item. A container
// whose content has no focus item is itself the answer, and a list without a focus item gives
// null.
vdialogItem *innerFocus(vdialogItemList *list) {
  vdialogItem *item = vdialogItemListGetFocusItem(list);
  for (int depth = 0; item && depth < kDeepest && vcontainerIsContainer(&item->object); ++depth) {
    vdialogItem *inner = vdialogItemListGetFocusItem(&asContainer(item)->content);
    if (!inner) break;
    item = inner;
  }
  return item;
}

// The first hit in list order wins where items overlap. Disabled items count too; only hidden ones
// are passed over.
vdialogItem *shownItemAt(vdialogItemList *list, int x, int y) {
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if ((item->flags & vdialogItemSHOWN) && inside(item->rect, x, y)) return item;
  }
  return nullptr;
}

// The counterpart of innerFocus for a point. A point on a container's title, border or empty
// content ends the walk with that container as the answer.
vdialogItem *innerAt(vdialogItemList *list, int x, int y) {
  vdialogItem *item = shownItemAt(list, x, y);
  for (int depth = 0; item && depth < kDeepest && vcontainerIsContainer(&item->object); ++depth) {
    vcontainer *c = asContainer(item);
    if (!inside(c->interior, x, y)) break;
    // From here on the point is in content coordinates, as the rectangles of the content's items
    // are. The interior test above needs the outer ones and so has to come first.
    x -= c->bounds.x;
    y -= c->bounds.y;
    vdialogItem *inner = shownItemAt(&c->content, x, y);
    if (!inner) break;
    item = inner;
  }
  return item;
}

// ---- interior, content bounds and scroll bars ------------------------------------------------------

struct Frame {
  // All three rectangles are in the same coordinates as the container's own rectangle, not in
  // those of its content.
  vrect interior;
  vrect horizontal, vertical;  // the bars' places
};

// The border's thickness between the bars and the interior. It is 0 in the Win95 look because
// computeFrame takes that look's two pixels off before it places the bars. A flat container in a
// 3D look gets at least 2, even with a line width of 1.
int borderInset(vcontainer *c) {
  if (!bordered(c)) return 0;
  vlafLook *look = vlafGetCurrent();
  if (look->kind == vlafWIN95) return 0;
  int lineWidth = vdialogItemDetermineLineWidth(&c->item);
  if ((c->containerFlags & vcontainerFLAT) && (look->flags & vlaf3D)) return std::max(lineWidth, 2);
  return lineWidth;
}

// Cuts the item's rectangle down in a fixed order: title, Win95 edge, bars, border. The title
// comes off the high-y end and the horizontal bar off the low-y end. For {0, 0, 100, 80}, a title
// of 12 and two bars 16 thick with the vertical one on the right, the horizontal bar gets {0, 0,
// 84, 16}, the vertical one {84, 16, 16, 52}, and {0, 16, 84, 52} is left before the border.
Frame computeFrame(vcontainer *c) {
  Frame f{};
  vrect r = c->item.rect;
  if (hasTitle(&c->item)) r.height = clamp16(r.height - fontHeight(vdialogItemDetermineFont(&c->item)));
  vlafLook *look = vlafGetCurrent();
  if (look->kind == vlafWIN95 && bordered(c)) vrectInset(&r, 2, 2, &r);
  int ignored, barHeight, barWidth;
  naturalSizeOf(c->horizontalBar, &ignored, &barHeight);
  naturalSizeOf(c->verticalBar, &barWidth, &ignored);
  bool left = (look->flags & vlafLEFT_SCROLL_BAR) != 0;
  if (c->horizontalBar)
    f.horizontal = {clamp16(r.x + (left ? barWidth : 0)), r.y, clamp16(std::max(0, r.width - barWidth)),
                    clamp16(barHeight)};
  if (c->verticalBar)
    f.vertical = {clamp16(left ? r.x : r.x + r.width - barWidth), clamp16(r.y + barHeight), clamp16(barWidth),
                  clamp16(std::max(0, r.height - barHeight))};
  // The bars' places were computed from the uncut rectangle, so these reductions must stay below
  // them.
  r.y = clamp16(r.y + barHeight);
  r.height = clamp16(r.height - barHeight);
  r.width = clamp16(r.width - barWidth);
  if (left) r.x = clamp16(r.x + barWidth);
  int inset = borderInset(c);
  if (inset) vrectInset(&r, inset, inset, &r);
  // An item smaller than its title, bars and border would give a negative size; it ends as an
  // empty interior instead, which no pointer position hits.
  r.width = std::max<int16_t>(r.width, 0);
  r.height = std::max<int16_t>(r.height, 0);
  f.interior = r;
  return f;
}

// The origin along one direction: between (interior end - extent) and the
// interior start, the start winning when the content is the smaller.
int16_t clampOrigin(int origin, int start, int length, int extent) {
  // With start 10, length 100 and extent 300 the origin may lie between -190 and 10, so -250
  // becomes -190 and 40 becomes 10. With extent 60 the lower limit would be 50, above the start;
  // the outer min then settles on 10, which is why it has to be the outer one.
  return clamp16(std::min(start, std::max(start + length - extent, origin)));
}

// Carries the container's state over to the bars. A bar's value is the distance scrolled, the
// interior's start less the bounds' start: 10 and -30 give 40. barAction does the reverse. The
// maximum and the view are set first, so the value is set against the new range.
void updateBars(vcontainer *c) {
  if (vcontrol *bar = c->horizontalBar) {
    vcontrolSetMax(bar, c->bounds.width);
    vcontrolSetView(bar, std::clamp<int>(c->interior.width, 0, 32767));
    vcontrolSetValue(bar, c->interior.x - c->bounds.x);
  }
  if (vcontrol *bar = c->verticalBar) {
    vcontrolSetMax(bar, c->bounds.height);
    vcontrolSetView(bar, std::clamp<int>(c->interior.height, 0, 32767));
    vcontrolSetValue(bar, c->interior.y - c->bounds.y);
  }
}

// The bounds the container takes for a proposal: along a direction that
// does not scroll they follow the interior; along a scrolling one the
// extent is at least the measured content size and the origin is clamped.
vrect boundsFor(vcontainer *c, const vrect &proposed) {
  vrect b = proposed;
  const vrect &in = c->interior;
  if (c->containerFlags & vcontainerSCROLL_X) {
    // A proposal can make the content larger than measured but not smaller: with 200 measured, 150
    // becomes 200 and 300 stays 300. The interior's size plays no part, so content narrower than
    // the interior keeps its width and is pinned to the start.
    b.width = std::max<int16_t>(std::max<int16_t>(b.width, c->measuredWidth), 0);
    b.x = clampOrigin(b.x, in.x, in.width, b.width);
  } else {
    b.x = in.x;
    b.width = in.width;
  }
  if (c->containerFlags & vcontainerSCROLL_Y) {
    b.height = std::max<int16_t>(std::max<int16_t>(b.height, c->measuredHeight), 0);
    b.y = clampOrigin(b.y, in.y, in.height, b.height);
  } else {
    b.y = in.y;
    b.height = in.height;
  }
  return b;
}

// Takes the bounds, updates the bars and announces a change.
void takeBounds(vcontainer *c, const vrect &proposed, bool notify) {
  // A copy, because the assignment below overwrites the field and the announcement passes pointers
  // to both rectangles. It lives only as long as this call, so a receiver must not keep the
  // pointer.
  vrect old = c->bounds;
  c->bounds = boundsFor(c, proposed);
  updateBars(c);
  if (notify && !vrectEqual(&old, &c->bounds)) announce(c, names().bounds, &old, &c->bounds);
}

// The interior and the bars' places for the item rectangle and flags, then
// the bounds fitted to them.
void recomputeInterior(vcontainer *c, bool notify) {
  // The interior must be stored before takeBounds runs, since both the fitting of the bounds and
  // the bars' values are worked out from it. Construction and loading pass notify as false, so no
  // one hears of a container that is still being made.
  Frame f = computeFrame(c);
  c->interior = f.interior;
  if (c->horizontalBar) vdialogItemSetRect(vcontrolItem(c->horizontalBar), &f.horizontal);
  if (c->verticalBar) vdialogItemSetRect(vcontrolItem(c->verticalBar), &f.vertical);
  takeBounds(c, c->bounds, notify);
}

// Measuring is put off until a size is asked for or bounds are proposed. Callers run this before
// they use the measured size.
void measureIfPending(vcontainer *c) {
  if (!(c->containerFlags & vcontainerMEASURE_PENDING)) return;
  // Cleared before the measuring, so that a call arriving here again through the size operation or
  // through the announcement below returns at once instead of measuring without end.
  c->containerFlags &= static_cast<uint16_t>(~vcontainerMEASURE_PENDING);
  int width = 0, height = 0;
  vcontainerDetermineSize(c, &width, &height);
  c->measuredWidth = clamp16(std::max(width, 0));
  c->measuredHeight = clamp16(std::max(height, 0));
  // The present bounds are proposed again: in a scrolling direction they grow if the content now
  // measures more than they hold.
  takeBounds(c, c->bounds, true);
}

// Arranging needs an open container. Before that only the flag is set, and open() does the work
// once, however many changes have piled up.
void arrangeNowOrLater(vcontainer *c) {
  if (!isOpen(c)) {
    c->containerFlags |= vcontainerARRANGE_PENDING;
    return;
  }
  c->containerFlags &= static_cast<uint16_t>(~vcontainerARRANGE_PENDING);
  // The rectangle starts at 0, 0 because the items are arranged in content coordinates; scrolling
  // moves the bounds and leaves the items' rectangles as they are.
  vrect whole = {0, 0, c->bounds.width, c->bounds.height};
  vcontainerArrange(c, &whole);
}

// The bar's action: the content origin follows the value.
void barAction(vdialogItem *barAsItem, vevent *) {
  // attachBar put the container here; a bar that belongs to none does nothing.
  auto *c = static_cast<vcontainer *>(const_cast<void *>(barAsItem->data));
  if (!c) return;
  auto *bar = reinterpret_cast<vcontrol *>(barAsItem);
  // Sets the origin directly and not through takeBounds, which would write the value back into the
  // bar that is just reporting it. A value of 40 with the interior at x 10 gives bounds at x -30;
  // the announcement then makes boundsChanged scroll the picture.
  vrect old = c->bounds;
  if (bar == c->horizontalBar) c->bounds.x = clamp16(c->interior.x - vcontrolGetValue(bar));
  if (bar == c->verticalBar) c->bounds.y = clamp16(c->interior.y - vcontrolGetValue(bar));
  if (!vrectEqual(&old, &c->bounds)) announce(c, names().bounds, &old, &c->bounds);
}

// A bar joins the container: its action, colours, item list, visibility,
// open and active states follow the container's.
void attachBar(vcontainer *c, vcontrol *bar) {
  vdialogItem *b = vcontrolItem(bar);
  b->data = c;
  b->notify = barAction;
  // The bar learns the container's list but is not appended to it here. That is why the container
  // itself hands its bars the pointer, the colours and every change of state.
  vdialogItemSetItemList(b, c->item.list);
  if (!(c->item.flags & vdialogItemSHOWN)) vdialogItemHide(b);
  if (!(c->item.flags & vdialogItemENABLED)) vdialogItemDisable(b);
  if (isOpen(c)) vdialogItemOpen(b);
  if (c->item.flags & vdialogItemACTIVE) vdialogItemActivate(b);
}

// Makes a bar that already matches the container's colours and state. The guard owns it until the
// last line, so an exception on the way destroys the half-prepared bar.
vcontrol *makeBar(vcontainer *c, bool vertical) {
  vinstanceGuard guard(&vsliderControl(vsliderScrollBarCreate())->item.object.instance);
  auto *bar = reinterpret_cast<vcontrol *>(guard.get());
  if (vertical) vcontrolSetVertical(bar, 1);
  vcontrolSetIncrement(bar, vcontainerSCROLL_INCREMENT);
  vcontrolSetPage(bar, vcontainerSCROLL_PAGE);
  int width = 0, height = 0;
  // Asked for after the direction is set, as the natural size of a vertical bar differs from that
  // of a horizontal one. Only the thickness matters later; recomputeInterior gives the bar its
  // final rectangle.
  vdialogItemGetNaturalSize(vcontrolItem(bar), &width, &height);
  vrect rect = {0, 0, clamp16(width), clamp16(height)};
  vdialogItemSetRect(vcontrolItem(bar), &rect);
  // Only colours set on the container itself are handed on; without them the bar keeps those it
  // was made with.
  if (vcolorShared *fg = vdialogItemGetForeground(&c->item)) vdialogItemSetForeground(vcontrolItem(bar), fg);
  if (vcolorShared *bg = vdialogItemGetBackground(&c->item)) vdialogItemSetBackground(vcontrolItem(bar), bg);
  attachBar(c, bar);
  return reinterpret_cast<vcontrol *>(guard.release());
}

// Empties the slot before destroying the bar, so nothing that runs during the destruction can find
// it through the container. The list's grab is let go for the same reason: it would be left
// pointing at freed memory. An empty slot is accepted.
void dropBar(vcontainer *c, vcontrol *&slot) {
  vcontrol *bar = std::exchange(slot, nullptr);
  if (!bar) return;
  if (c->item.list && c->item.list->grab == vcontrolItem(bar)) c->item.list->grab = nullptr;
  vexDiscarding([&] { vcontrolDestroy(bar); });
}

// The bars the flags ask for, made or destroyed.
void matchBars(vcontainer *c, bool invalidate) {
  // One row per direction, with a pointer to the member holding the bar, so both directions run
  // through the same code.
  struct Axis {
    uint16_t flag;
    vcontrol *vcontainer::*bar;
    bool vertical;
  };
  for (Axis axis : {Axis{vcontainerSCROLL_X, &vcontainer::horizontalBar, false},
                    Axis{vcontainerSCROLL_Y, &vcontainer::verticalBar, true}}) {
    vcontrol *&bar = c->*axis.bar;
    bool wanted = (c->containerFlags & axis.flag) != 0;
    if (wanted && !bar) {
      bar = makeBar(c, axis.vertical);
    } else if (!wanted && bar) {
      // Must come before the bar is dropped, while its rectangle is still there to mark for
      // redrawing.
      if (invalidate) vdialogItemInval(vcontrolItem(bar), 0);
      dropBar(c, bar);
    }
  }
}

// ---- sizes (68, 69) ----------------------------------------------------------------------------------

void sizes(vcontainer *c, bool natural, int *width, int *height) {
  // The content's measured size enters both sums below, so a pending measurement has to be made up
  // for first.
  measureIfPending(c);
  vdialogItem *item = &c->item;
  int lineWidth = vdialogItemDetermineLineWidth(item);
  int border = bordered(c) ? 2 * lineWidth : 0;
  bool titled = hasTitle(item);
  vfont *font = titled ? vdialogItemDetermineFont(item) : nullptr;
  int titleHeight = titled ? fontHeight(font) : 0;
  int w = border + (titled ? textWidth(font, item->title) + 24 : 0);
  int h = titled ? lineWidth + titleHeight : 2 * lineWidth;
  // The minimum leaves out the content in a direction that scrolls; the natural size includes it.
  // With line width 1, a border, no title, content of 200 by 100 and only a horizontal bar of 50
  // by 16, the minimum is 50 by 118 and the natural size 202 by 118.
  bool scrollX = !natural && (c->containerFlags & vcontainerSCROLL_X);
  bool scrollY = !natural && (c->containerFlags & vcontainerSCROLL_Y);
  if (!scrollX) w = std::max(w, border + c->measuredWidth);
  if (!scrollY) h += c->measuredHeight;
  int hw, hh, vw, vh;
  naturalSizeOf(c->horizontalBar, &hw, &hh);
  naturalSizeOf(c->verticalBar, &vw, &vh);
  if (c->horizontalBar) w = std::max(w, hw);
  // The vertical bar stands beside the interior, not beside the title, so the title's height comes
  // on top of the bar's own. The horizontal bar's height is added after this, as the vertical bar
  // ends where that one begins.
  if (c->verticalBar) h = std::max(h, vh + titleHeight);
  w += vw;
  h += hh;
  *width = w;
  *height = h;
}

void minSize(vdialogItem *item, int *width, int *height) { sizes(asContainer(item), false, width, height); }
void naturalSize(vdialogItem *item, int *width, int *height) { sizes(asContainer(item), true, width, height); }

// ---- the container's key registrations with its owner ------------------------------------------------

// Every key of the container's key-item dictionary (its items' mnemonics)
// is entered into the owner's with the container as the target, so that
// the dialog's key handling reaches the container; closing takes them
// back, so the owner keeps no key for a container that is gone.
void registerInnerKeys(vcontainer *c, bool on) {
  vdialogItem *item = &c->item;
  // Nothing to do without a list to register with or without a key dictionary of the container's
  // own. The attributes are looked at directly, so that merely opening does not create one.
  if (!item->list || !item->attributes || !item->attributes->keyItems) return;
  vdict *owners = item->list->ownerInterface->keyItemDict(item->list->owner);
  if (!owners) return;
  vdictIterator at;
  vdictInitIterator(&at, item->attributes->keyItems);
  while (vdictNext(&at)) {
    const void *key = vdictIteratorKey(&at);
    if (!vdictIteratorValue(&at)) continue;
    // Setting replaces whatever the owner had under the key. Taking back removes only entries that
    // still name this container: if two containers use the same key, the one opened later holds
    // it, and closing the earlier one leaves it in place.
    if (on)
      vdictSet(owners, key, item);
    else if (vdictGet(owners, key) == item)
      vdictRemove(owners, key);
  }
}

// ---- item operations ---------------------------------------------------------------------------------

// A bar the old list still holds as its grab item is let go: the list
// would otherwise hand it the next release after the container left.
void releaseBarGrab(vcontainer *c) {
  vdialogItemList *list = c->item.list;
  if (!list || !list->grab) return;
  if ((c->horizontalBar && list->grab == vcontrolItem(c->horizontalBar)) ||
      (c->verticalBar && list->grab == vcontrolItem(c->verticalBar)))
    list->grab = nullptr;
}

// The order matters: the item class's part comes first, because arrangeNowOrLater only works on an
// item marked open, then the bars and the content, then the arrangement that was put off. Opening
// an open container does nothing.
void open(vdialogItem *item) {
  if (item->flags & vdialogItemOPEN) return;
  vcontainer *c = asContainer(item);
  super(vdialogItemSLOT_OPEN, item);
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
    if (bar) vdialogItemOpen(vcontrolItem(bar));
  vdialogItemListOpen(&c->content);
  if (c->containerFlags & vcontainerARRANGE_PENDING) arrangeNowOrLater(c);
  // Comes after the content has opened. An inner container enters its keys into this one's
  // dictionary while it opens, and only then can they be passed on to the next level out.
  registerInnerKeys(c, true);
}

// Undoes open() roughly backwards, with the keys taken back first, while the list and the content
// are still in place. The steps before the last run under vexDiscarding so that a failure in one
// does not keep the item class from closing the item.
void close(vdialogItem *item) {
  vcontainer *c = asContainer(item);
  if (item->flags & vdialogItemOPEN) vexDiscarding([&] { registerInnerKeys(c, false); });
  releaseBarGrab(c);
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
    if (bar) vexDiscarding([&] { vdialogItemClose(vcontrolItem(bar)); });
  vexDiscarding([&] { vdialogItemListClose(&c->content); });
  super(vdialogItemSLOT_CLOSE, item);
}

// Performs an operation for the item and then the same one for its bars; showing, hiding,
// enabling, disabling and both activation operations use it. The content is not told here: it asks
// for the container's shown and enabled state through ownerShown and ownerEnabled.
template <auto Slot>
void thenBars(vdialogItem *item) {
  super(Slot, item);
  vcontainer *c = asContainer(item);
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
    if (bar) vclassGetSlot(vdialogItemClassOf(vcontrolItem(bar)), Slot)(vcontrolItem(bar));
}

// Unlike showing and enabling, activation is also passed to the content list, after the container
// and its bars have changed.
void activate(vdialogItem *item) {
  thenBars<vdialogItemSLOT_ACTIVATE>(item);
  vdialogItemListActivate(&asContainer(item)->content);
}

void deactivate(vdialogItem *item) {
  thenBars<vdialogItemSLOT_DEACTIVATE>(item);
  vdialogItemListDeactivate(&asContainer(item)->content);
}

// The bars are items of their own, so a colour set on the container reaches them only because it
// is handed on here. makeBar does the same for bars made later.
void setForeground(vdialogItem *item, vcolorShared *colour) {
  super(vdialogItemSLOT_SET_FOREGROUND, item, colour);
  vcontainer *c = asContainer(item);
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
    if (bar) vdialogItemSetForeground(vcontrolItem(bar), colour);
}

void setBackground(vdialogItem *item, vcolorShared *colour) {
  super(vdialogItemSLOT_SET_BACKGROUND, item, colour);
  vcontainer *c = asContainer(item);
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
    if (bar) vdialogItemSetBackground(vcontrolItem(bar), colour);
}

void setItemList(vdialogItem *item, vdialogItemList *list) {
  vcontainer *c = asContainer(item);
  // Done before the change, while item->list still names the old list. Joining the same list again
  // keeps a drag on a bar alive.
  if (list != item->list) releaseBarGrab(c);
  super(vdialogItemSLOT_SET_ITEM_LIST, item, list);
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
    if (bar) vdialogItemSetItemList(vcontrolItem(bar), list);
  // The way outward from the content now leads through another list, so the owner is set again.
  adoptContent(c);
}

// Decides which item of the content gets the focus. It depends on how the focus arrived: the outer
// list's move bits tell a step forward or backward from, say, a click, in which case the content's
// present focus item simply keeps its place.
void focus(vdialogItem *item) {
  super(vdialogItemSLOT_FOCUS, item);
  vcontainer *c = asContainer(item);
  vdialogItemList *content = &c->content;
  bool exclusive = vclassIsSubclass(vdialogItemClassOf(item), vcontainerExclusiveGroupGetClass());
  // In these looks an exclusive group is always entered at its selected item, from whichever side
  // the focus comes. The membership test guards against a selection that is no longer in the
  // content.
  if (exclusive && windowsLikeLook() && c->selection && vdialogItemListIndexOf(content, c->selection) >= 0) {
    vdialogItemListSetFocusItem(content, c->selection);
    vdialogItemListFocus(content);
    return;
  }
  uint16_t moves = item->list ? static_cast<uint16_t>(item->list->flags & vdialogItemListMOVE_BITS) : 0;
  bool forward = (moves & vdialogItemListMOVED_FORWARD) != 0;
  bool backward = !forward && (moves & vdialogItemListMOVED_BACKWARD) != 0;
  // Read before the index is reset on the next line, since the steps below are counted from it.
  int previous = content->focus;
  if (forward || backward) vdialogItemListSetFocusIndex(content, -1);
  vdialogItemListFocus(content);
  if (!forward && !backward) return;
  int text = (moves & vdialogItemListMOVED_TEXT) ? 1 : 0;
  int steps;
  if (exclusive || (c->containerFlags & vcontainerFLAT))
    steps = forward ? 1 : -1;
  else
    steps = forward ? previous + 1 : previous - vdialogItemListCount(content);
  vdialogItemListMoveFocus(content, steps, text);
}

// The mirror image of focus(): the content gives up its focus before the container does.
void unfocus(vdialogItem *item) {
  vdialogItemListUnfocus(&asContainer(item)->content);
  super(vdialogItemSLOT_UNFOCUS, item);
}

// The default mark belongs to an item of the content, so the container passes this on and leaves
// out the item class's own version.
void setDefault(vdialogItem *item) { vdialogItemListShowDefault(&asContainer(item)->content); }
void unsetDefault(vdialogItem *item) { vdialogItemListHideDefault(&asContainer(item)->content); }

// The focused item inside is asked first, so a container takes the confirm key whenever the item
// in it that has the focus does.
int takesConfirm(vdialogItem *item) {
  vcontainer *c = asContainer(item);
  vdialogItem *focused = vdialogItemListGetFocusItem(&c->content);
  if (focused && vdialogItemTakesConfirm(focused)) return 1;
  return super(vdialogItemSLOT_TAKES_CONFIRM, item);
}

// ---- events (78-83) -------------------------------------------------------------------------------------

// Moves a pointer event into content coordinates for the scope.
struct IntoContent {
  vevent *event;
  int x, y;
  // Remembers the incoming coordinates and subtracts the bounds' origin. The destructor puts the
  // old values back, also when an exception passes, so the caller can still offer the same event
  // to the item class.
  IntoContent(vcontainer *c, vevent *e) : event(e), x(e->u.pointer.x), y(e->u.pointer.y) {
    e->u.pointer.x = x - c->bounds.x;
    e->u.pointer.y = y - c->bounds.y;
  }
  ~IntoContent() {
    event->u.pointer.x = x;
    event->u.pointer.y = y;
  }
  IntoContent(const IntoContent &) = delete;
  IntoContent &operator=(const IntoContent &) = delete;
};

bool takesPointer(const vdialogItem *item, int x, int y) {
  uint16_t wanted = vdialogItemSHOWN | vdialogItemENABLED;
  return (item->flags & wanted) == wanted && inside(item->rect, x, y);
}

// Offers the press to the bars, then to the content, then to the item class. The bars are tested
// with the event as it came, because their rectangles are in the same coordinates as the
// container's.
int buttonDown(vdialogItem *item, vevent *event) {
  vcontainer *c = asContainer(item);
  int x = event->u.pointer.x, y = event->u.pointer.y;
  for (vcontrol *bar : {c->horizontalBar, c->verticalBar}) {
    if (!bar || !takesPointer(vcontrolItem(bar), x, y)) continue;
    // Makes the bar the list's grab item before it sees the press, so that the drags and the
    // release that follow go to it directly and not through the container.
    if (item->list) vdialogItemListSetGrab(item->list, vcontrolItem(bar));
    vdialogItemButtonDown(vcontrolItem(bar), event);
    return 1;
  }
  if (inside(c->interior, x, y)) {
    vdialogItem *before = vdialogItemListGetFocusItem(&c->content);
    int taken;
    {
      // The inner block ends the shift before anything else happens; the focus handling and the
      // item class below must see the event in its original coordinates.
      IntoContent moved(c, event);
      taken = vdialogItemListButtonDown(&c->content, event);
    }
    if (taken) {
      vdialogItem *now = vdialogItemListGetFocusItem(&c->content);
      // The outer list moves the focus to this container only if the press meant it: the content's
      // focus item changed, or it is one that takes the focus on a click. Pressing an item that
      // does neither leaves the focus where it was.
      if (item->list && ((now && (now->flags & vdialogItemCLICK_FOCUS)) || now != before))
        vdialogItemListFocusNested(item->list, item);
      return 1;
    }
  }
  return super(vdialogItemSLOT_BUTTON_DOWN, item, event);
}

// Drags and releases go to the content item that took the press, even when the pointer has left
// the interior. Without such an item the item class handles the event.
template <auto Slot>
int toContentGrab(vdialogItem *item, vevent *event) {
  vcontainer *c = asContainer(item);
  if (vdialogItem *grab = c->content.grab) {
    IntoContent moved(c, event);
    return vclassGetSlot(vdialogItemClassOf(grab), Slot)(grab, event);
  }
  return super(Slot, item, event);
}

int buttonUp(vdialogItem *item, vevent *event) { return toContentGrab<vdialogItemSLOT_BUTTON_UP>(item, event); }
int drag(vdialogItem *item, vevent *event) { return toContentGrab<vdialogItemSLOT_DRAG>(item, event); }
int dragQueued(vdialogItem *item, vevent *event) { return toContentGrab<vdialogItemSLOT_DRAG_QUEUED>(item, event); }

int motion(vdialogItem *item, vevent *event) {
  vcontainer *c = asContainer(item);
  if (inside(c->interior, event->u.pointer.x, event->u.pointer.y)) {
    // Lives to the end of this block, so the item class below gets the event unshifted when the
    // content has not taken it.
    IntoContent moved(c, event);
    if (vdialogItemListPointerMotion(&c->content, event)) return 1;
  }
  return super(vdialogItemSLOT_POINTER_MOTION, item, event);
}

// Tries three receivers in turn: the item registered for the key, the focused item of the content,
// and the item class. Only an answer of 1 ends the search.
int keyDown(vdialogItem *item, vevent *event) {
  vcontainer *c = asContainer(item);
  if (item->flags & vdialogItemOPEN) {
    int32_t key = event->u.key.keyWord;
    // A bound command is only noted on the event; the key still goes on to the receivers below,
    // which can act on the binding.
    if (const vname *bound = vdialogItemLookupKeyCommand(item, key)) event->binding = bound;
    // The target may be an inner container, entered by registerInnerKeys. It then repeats this
    // lookup in its own dictionary, and the key reaches the item level by level.
    vdialogItem *target = vdialogItemLookupKeyItem(item, key);
    if (target && vdialogItemIsEnabled(target) && vdialogItemKeyDown(target, event) == 1) return 1;
  }
  vdialogItem *focused = vdialogItemListGetFocusItem(&c->content);
  if (focused && vdialogItemIsEnabled(focused) && vdialogItemKeyDown(focused, event) == 1) return 1;
  return super(vdialogItemSLOT_KEY_DOWN, item, event);
}

// ---- attributes by number (27, 28) ------------------------------------------------------------------------

void setAttributeAt(vobject *object, int number, const void *value) {
  vcontainer *c = asContainer(object);
  // Switches are judged by comparing with the interned "True", so every other value, null
  // included, turns them off.
  const Names &n = names();
  auto *item = static_cast<vdialogItem *>(const_cast<void *>(value));
  switch (number) {
    // These two cannot be set by number; the attempt is ignored without an error, and reading them
    // gives null.
    case vcontainerATTRIBUTE_CONTENT:
    case vcontainerATTRIBUTE_SOLUTION:
      return;
    case vcontainerATTRIBUTE_FLAT: vcontainerSetFlat(c, value == n.trueName); return;
    case vcontainerATTRIBUTE_SCROLL_X: vcontainerSetScrollX(c, value == n.trueName); return;
    case vcontainerATTRIBUTE_SCROLL_Y: vcontainerSetScrollY(c, value == n.trueName); return;
    case vcontainerATTRIBUTE_FOCUS: vcontainerSetFocus(c, item); return;
    case vcontainerATTRIBUTE_DEFAULT_FOCUS: vcontainerSetDefaultFocus(c, item); return;
    case vcontainerATTRIBUTE_SELECTION: vcontainerSetSelection(c, item); return;
    case vdialogItemATTRIBUTE_BOUNDS:
      // This number is the plain item's, but for a container it means the bounds of the content. A
      // null rectangle is ignored.
      if (value) vcontainerSetBounds(c, static_cast<const vrect *>(value));
      return;
    default: super(vobjectSLOT_SET_ATTRIBUTE_AT, object, number, value); return;
  }
}

const void *getAttributeAt(vobject *object, int number) {
  vcontainer *c = asContainer(object);
  const Names &n = names();
  switch (number) {
    case vcontainerATTRIBUTE_CONTENT:
    case vcontainerATTRIBUTE_SOLUTION: return nullptr;
    case vcontainerATTRIBUTE_FLAT: return (c->containerFlags & vcontainerFLAT) ? n.trueName : n.falseName;
    case vcontainerATTRIBUTE_SCROLL_X: return (c->containerFlags & vcontainerSCROLL_X) ? n.trueName : n.falseName;
    case vcontainerATTRIBUTE_SCROLL_Y: return (c->containerFlags & vcontainerSCROLL_Y) ? n.trueName : n.falseName;
    case vcontainerATTRIBUTE_FOCUS: return vdialogItemListGetFocusItem(&c->content);
    case vcontainerATTRIBUTE_DEFAULT_FOCUS: return vdialogItemListGetDefaultFocusItem(&c->content);
    case vcontainerATTRIBUTE_SELECTION: return c->selection;
    // Points into the container itself: the caller does not own it, and its contents change with
    // the next scroll.
    case vdialogItemATTRIBUTE_BOUNDS: return &c->bounds;
    default: return super(vobjectSLOT_GET_ATTRIBUTE_AT, object, number);
  }
}

// ---- notifications (29-34, 38) -------------------------------------------------------------------------

void propagateNotify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_PROPAGATE_NOTIFY, object, selector, notification);
  const Names &n = names();
  // Moving the container or scrolling it also moves its items on the window, though their own
  // rectangles stay the same, so they have to hear of both.
  if (selector == n.rect || selector == n.bounds)
    vobjectPropagateNotify(contentObject(asContainer(object)), selector, notification);
}

const vrect *notifiedRect(vdict *notification, const vname *key) {
  return notification ? static_cast<const vrect *>(vdictGet(notification, key)) : nullptr;
}

// Answers a change of the bounds. A new origin moves the picture in the interior, a new size
// arranges the items again. With the interior at x 10, a bar going from 40 to 60 takes the bounds
// from -30 to -50, so dx is -20. A notification without both rectangles is ignored.
void boundsChanged(vcontainer *c, vdict *notification) {
  const Names &n = names();
  const vrect *old = notifiedRect(notification, n.oldValue);
  const vrect *now = notifiedRect(notification, n.value);
  if (!old || !now) return;
  int dx = now->x - old->x, dy = now->y - old->y;
  if (dx || dy) vdialogItemScrollRect(&c->item, &c->interior, dx, dy, 0);
  if (old->width != now->width || old->height != now->height) {
    // With an image behind it the item is marked for redrawing as a whole when the content's size
    // changes.
    if (vdialogItemDetermineImage(&c->item)) vdialogItemInval(&c->item, 0);
    arrangeNowOrLater(c);
  }
}

// Here changes turn into work, often by way of a further notification: a new rectangle sends
// "Content", that recomputes the interior, which may announce "Bounds", and that scrolls or
// arranges. Keeping to this chain means a subclass or observer can see each stage.
void notify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_NOTIFY, object, selector, notification);
  vcontainer *c = asContainer(object);
  const Names &n = names();
  if (selector == n.rect || selector == n.minSize) {
    vobjectSendNotify(object, n.content);
  } else if (selector == n.bounds) {
    boundsChanged(c, notification);
  } else if (selector == n.content) {
    recomputeInterior(c, true);
  } else if (selector == n.flat) {
    vdialogItemInval(&c->item, 0);
    recomputeInterior(c, true);
  } else if (selector == n.scrollX || selector == n.scrollY) {
    // Bars first, interior second: computeFrame takes its space from the bars that exist at that
    // moment. The new minimum size is announced last, as it depends on both.
    matchBars(c, true);
    recomputeInterior(c, true);
    for (vcontrol *bar : {c->horizontalBar, c->verticalBar})
      if (bar) vdialogItemInval(vcontrolItem(bar), 0);
    vobjectSendNotify(object, n.minSize);
  } else if (selector == n.solution) {
    // Only the measuring is put off here; the next request for a size carries it out. The
    // arrangement is done at once if the container is open.
    c->containerFlags |= vcontainerMEASURE_PENDING;
    arrangeNowOrLater(c);
    vobjectSendNotify(object, n.minSize);
  }
  // Every selector goes on to the content, after the container has reacted, so the items find its
  // interior and bounds up to date.
  vobjectPropagateNotify(contentObject(c), selector, notification);
}

// Turns changes of the content list's focus, default focus and solution into notifications of the
// container itself, so that observers of the container hear of them and notify() can react to a
// new solution.
void observeNotify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_OBSERVE_NOTIFY, object, selector, notification);
  const Names &n = names();
  if (selector != n.focus && selector != n.defaultFocus && selector != n.solution) return;
  // The operand tells which object changed. Only the container's own content counts; the same
  // selectors from another observed object would otherwise be taken for its own.
  if (!notification || vdictGet(notification, n.operand) != contentObject(asContainer(object))) return;
  vobjectNotify(object, selector, notification);
}

// The content has to follow, because its items may draw their fonts, colours and line widths from
// this container through the owner interface.
void refreshAttribute(vobject *object, const vname *attribute) {
  super(vobjectSLOT_REFRESH_ATTRIBUTE, object, attribute);
  vobjectRefreshAttribute(contentObject(asContainer(object)), attribute);
}

void refreshAttributes(vobject *object) {
  super(vobjectSLOT_REFRESH_ATTRIBUTES, object);
  vobjectRefreshAttributes(contentObject(asContainer(object)));
}

// Applied to the container first and then to the objects in the content list.
void setAttributeFromDict(vobject *object, const vname *attribute, vdict *values) {
  super(vobjectSLOT_SET_ATTRIBUTE_FROM_DICT, object, attribute, values);
  vobjectListApplyAttributeDict(&asContainer(object)->content.list, attribute, values);
}

int issueSelector(vobject *object, int selector, vdict *arguments) {
  vcontainer *c = asContainer(object);
  const Names &n = names();
  if (selector == vdialogItemMOVE_FOCUS && arguments && vdictContains(arguments, n.direction)) {
    // The detour through the signed pointer-sized type brings a negative step count, such as -1
    // for backward, through the stored integer intact.
    int steps = static_cast<int>(static_cast<intptr_t>(vdictGetInteger(arguments, n.direction)));
    vdialogItemListMoveFocus(&c->content, steps, vdictContains(arguments, n.text) ? 1 : 0);
    // In a flat container a move that ran past the end is passed outward, so the focus can go on
    // to the container's neighbours. In any other the focus wraps round and stays inside, and the
    // request counts as handled.
    if ((c->containerFlags & vcontainerFLAT) && (c->content.flags & vdialogItemListMOVED_WRAPPED))
      return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
    return 1;
  }
  return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
}

// ---- object life (11-17) ---------------------------------------------------------------------------------

void setFields(vcontainer *c) {
  // Overwrites the fields without releasing anything, bars included, so it may only be used on an
  // instance that is just being made. The rectangle serves as a first value for the interior and
  // the bounds until recomputeInterior runs.
  c->interior = c->item.rect;
  c->bounds = c->item.rect;
  c->containerFlags = vcontainerFLAGS_NEW;
  c->measuredWidth = c->measuredHeight = 0;
  c->selection = nullptr;
  c->horizontalBar = c->verticalBar = nullptr;
}

// The item class goes first, since setFields starts from the item's rectangle. The list needs to
// exist before it can be given an owner, and the interior is computed last and without announcing
// it.
void containerInit(vinstance *instance) {
  super(vinstanceSLOT_INIT, instance);
  vcontainer *c = asContainer(instance);
  setFields(c);
  vdialogItemListInitInPlace(&c->content);
  adoptContent(c);
  vdialogItemSetFocusable(&c->item, 1);
  recomputeInterior(c, false);
}

// Closes an open container while its bars and content still exist, then takes down the content,
// the bars and finally the item part. The item part has to be last because dropBar still looks at
// the item's list.
void containerDestroy(vinstance *instance) {
  vcontainer *c = asContainer(instance);
  if (isOpen(c)) vexDiscarding([&] { vdialogItemClose(&c->item); });
  c->selection = nullptr;
  vexDiscarding([&] { vinstanceDestroy(&contentObject(c)->instance); });
  dropBar(c, c->horizontalBar);
  dropBar(c, c->verticalBar);
  super(vinstanceSLOT_DESTROY, instance);
}

// Finds the copy's item by position: a selection at index 2 of the source becomes the item at
// index 2 of the target. This holds only once the content has been copied.
vdialogItem *corresponding(vcontainer *from, vcontainer *to, vdialogItem *item) {
  return vdialogItemListItemAt(&to->content, vdialogItemListIndexOf(&from->content, item));
}

vcontrol *cloneBar(vcontrol *bar) {
  return bar ? reinterpret_cast<vcontrol *>(vobjectClone(vcontrolObject(bar))) : nullptr;
}

// The copied fields besides the content, with the source's bars cloned
// onto the target.
void copyFields(vcontainer *from, vcontainer *to) {
  // Both clones are made before the target is touched. If the second one fails, the guards destroy
  // what was made and the target still has its old bars.
  vinstanceGuard horizontal(from->horizontalBar ? &cloneBar(from->horizontalBar)->item.object.instance : nullptr);
  vinstanceGuard vertical(from->verticalBar ? &cloneBar(from->verticalBar)->item.object.instance : nullptr);
  dropBar(to, to->horizontalBar);
  dropBar(to, to->verticalBar);
  to->horizontalBar = reinterpret_cast<vcontrol *>(horizontal.release());
  to->verticalBar = reinterpret_cast<vcontrol *>(vertical.release());
  for (vcontrol *bar : {to->horizontalBar, to->verticalBar})
    if (bar) attachBar(to, bar);
  to->interior = from->interior;
  to->bounds = from->bounds;
  to->measuredWidth = from->measuredWidth;
  to->measuredHeight = from->measuredHeight;
  // Only the flags in the copied set come from the source; the target's remaining flags stay as
  // they were.
  to->containerFlags = static_cast<uint16_t>((to->containerFlags & ~vcontainerFLAGS_COPIED) |
                                             (from->containerFlags & vcontainerFLAGS_COPIED));
  to->selection = corresponding(from, to, from->selection);
}

// Copying onto itself is refused at once, since the steps below would clear the selection before
// reading it.
void containerCopy(vobject *sourceObject, vobject *destinationObject) {
  if (sourceObject == destinationObject) return;
  vcontainer *from = asContainer(sourceObject);
  vcontainer *to = asContainer(destinationObject);
  super(vobjectSLOT_COPY, sourceObject, destinationObject);
  // The content copied next replaces the target's items, so the old selection would point at one
  // that is gone. copyFields sets the matching item at the end.
  to->selection = nullptr;
  vobjectCopy(contentObject(from), contentObject(to));
  adoptContent(to);
  copyFields(from, to);
}

vobject *containerCopyInit(vobject *sourceObject, vobject *memory) {
  vcontainer *from = asContainer(sourceObject);
  vcontainer *to = asContainer(memory);
  setFields(to);
  // The content is copied before the item part. If this fails nothing else needs undoing, and if
  // the item part fails the handler below has just the content to destroy.
  vdialogItemListCopyInPlace(&from->content, &to->content);
  try {
    super(vobjectSLOT_COPY_INIT, sourceObject, memory);
  } catch (...) {
    vexDiscarding([&] { vinstanceDestroy(&contentObject(to)->instance); });
    throw;
  }
  adoptContent(to);
  try {
    copyFields(from, to);
  } catch (...) {
    // By now both the item part and the content exist, so the ordinary destruction takes
    // everything back, including a bar already attached.
    containerDestroy(&memory->instance);
    throw;
  }
  return memory;
}

// The checked values on their way from readStored to containerLoadInit. Without stored bounds the
// content starts out from the item's rectangle.
struct Stored {
  bool hasBounds = false;
  vrect bounds{};
  uint16_t flags = vcontainerFLAGS_NEW;
};

// Reads and checks the container's own scalar fields before anything is
// made.
Stored readStored(vresource resource) {
  const Names &n = names();
  Stored s;
  int32_t flags = 0;
  // Bits outside the stored set are dropped, so a resource cannot switch on internal states; the
  // flags of a new container are always added.
  if (vresourceTestGetInteger(resource, n.flags, &flags))
    s.flags = static_cast<uint16_t>(vcontainerFLAGS_NEW | (flags & vcontainerFLAGS_STORED));
  vresource stored;
  if (vresourceTestGet(resource, n.bounds, &stored)) {
    if (vresourceGetType(stored, nullptr) != vresARRAY || vresourceGetElementType(stored) != vresINTEGER ||
        vresourceCount(stored) != 4)
      fail(&vexArgClass, "\"Bounds\" is not an array of 4 integers", "vcontainerLoad");
    int16_t values[4];
    for (uint32_t i = 0; i < 4; ++i) {
      int32_t value = vresourceGetElementInteger(stored, i);
      // The fields are 16 bits wide and an extent cannot be negative: {-30, 0, 300, 100} is
      // accepted, while a third value of -1 or a first one of 40000 raises ArgRange.
      if (value < INT16_MIN || value > INT16_MAX || (i >= 2 && value < 0))
        fail(&vexArgRangeClass, "a \"Bounds\" value does not fit", "vcontainerLoad");
      values[i] = static_cast<int16_t>(value);
    }
    s.bounds = {values[0], values[1], values[2], values[3]};
    s.hasBounds = true;
  }
  // The list is only looked at here and loaded later. A wrong type or class is thus found while
  // there is still nothing to take back. The class entry may be missing, but one that is there
  // must name a known item list class.
  if (vresourceTestGet(resource, n.itemList, &stored)) {
    if (vresourceGetType(resource, n.itemList) != vresDICTIONARY)
      fail(&vexArgClass, "\"ItemList\" is not a dictionary", "vcontainerLoad");
    const vname *className = nullptr;
    if (vresourceTestGetTag(stored, n.className, &className)) {
      vclass *named = vclassFindByName(vnameScribe(className));
      if (!named || !vclassIsSubclass(named, vdialogItemListGetClass()))
        fail(&vexArgClass, "\"ItemList\" is not a dialog item list", "vcontainerLoad");
    }
  }
  return s;
}

void containerLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  // Read before the item part is loaded, so a fault in the container's own fields raises with
  // nothing to clean up.
  Stored s = readStored(resource);
  vcontainer *c = asContainer(memory);
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  setFields(c);
  // Tells the handler below whether the content list was finished; a list whose loading failed
  // must not be destroyed as if it were whole.
  bool listMade = false;
  try {
    vresource stored;
    if (vresourceTestGet(resource, n.itemList, &stored))
      vdialogItemListLoad(&c->content, stored);
    else
      vdialogItemListInitInPlace(&c->content);
    listMade = true;
    adoptContent(c);
    c->containerFlags = s.flags;
    // Set before the interior is computed, which fits the stored bounds to it. A scroll position
    // that no longer suits the container's size is clamped in that step.
    if (s.hasBounds) c->bounds = s.bounds;
    matchBars(c, false);
    recomputeInterior(c, false);
  } catch (...) {
    if (listMade) vexDiscarding([&] { vinstanceDestroy(&contentObject(c)->instance); });
    // Undoes the parts in the order content, bars, item. dropBar accepts empty slots, so it does
    // not matter how far matchBars got.
    dropBar(c, c->horizontalBar);
    dropBar(c, c->verticalBar);
    vdialogItemReleaseLoaded(&c->item);
    throw;
  }
}

void containerStore(vobject *object, vresource resource) {
  const Names &n = names();
  super(vobjectSLOT_STORE, object, resource);
  vcontainer *c = asContainer(object);
  // An entry of this name may already be in the resource, for instance from the item part stored
  // just before; it is removed so that the array can be created afresh. The four values go in the
  // order readStored expects: x, y, width, height.
  vresourceRemoveIfPresent(resource, n.bounds);
  vresource bounds = vresourceCreateArray(resource, n.bounds, vresINTEGER, 4);
  const int values[4] = {c->bounds.x, c->bounds.y, c->bounds.width, c->bounds.height};
  for (uint32_t i = 0; i < 4; ++i) vresourceSetElementInteger(bounds, i, values[i]);
  vresourceSetInteger(resource, n.flags, c->containerFlags & vcontainerFLAGS_STORED);
  vobjectStore(contentObject(c), vresourceMake(resource, n.itemList));
}

// ---- the container operations (105-117) ---------------------------------------------------------------

void checkMember(vcontainer *c, vdialogItem *item, const char *procedure) {
  // Null is rejected like an item of another container. Callers use the item's index afterwards
  // and depend on its being valid.
  if (!item || vdialogItemListIndexOf(&c->content, item) < 0)
    fail(&vexArgClass, "the item is not in the container", procedure);
}

void addItem(vcontainer *c, vdialogItem *item) {
  if (!item) fail(&vexArgClass, "no item to add", "vcontainerAddItem");
  vdialogItemListAppend(&c->content, item);
  // Comes after the append, as only then does the item have a place through which it can be
  // redrawn.
  vdialogItemInval(item, vdialogItemINVAL_COLOR);
}

void removeItem(vcontainer *c, vdialogItem *item) {
  checkMember(c, item, "vcontainerRemoveItem");
  // The reverse of adding: the area is marked while the item still belongs to the list and its
  // place is known.
  vdialogItemInval(item, 0);
  vdialogItemListRemoveAt(&c->content, vdialogItemListIndexOf(&c->content, item));
  // Clears the selection directly, without the announcement that setSelection sends, so that no
  // pointer to a removed item stays behind.
  if (c->selection == item) c->selection = nullptr;
}

void moveItem(vcontainer *c, vdialogItem *item, int index) {
  checkMember(c, item, "vcontainerMoveItem");
  vdialogItemListMove(&c->content, vdialogItemListIndexOf(&c->content, item), index);
  vdialogItemInval(item, vdialogItemINVAL_COLOR);
}

// The default arrangement just asks the content list. It is reached through the class's slot, so a
// subclass can lay its items out differently without changing the callers above.
void arrange(vcontainer *c, const vrect *rect) { vdialogItemListArrange(&c->content, rect); }
void determineSize(vcontainer *c, int *width, int *height) {
  vdialogItemListDetermineSize(&c->content, width, height);
}

void setBounds(vcontainer *c, const vrect *rect) {
  // A container that scrolls in neither direction takes its bounds from the interior alone, so a
  // proposal would have no effect.
  if (!rect || !(c->containerFlags & (vcontainerSCROLL_X | vcontainerSCROLL_Y))) return;
  // The smallest extent allowed depends on the measured size, which therefore has to be current
  // before the proposal is fitted.
  measureIfPending(c);
  takeBounds(c, *rect, true);
}

// Changes one flag and announces it; making or dropping bars and recomputing the interior is left
// to notify(). Setting a flag to what it already is announces nothing, and any non-zero value
// counts as on.
void setFlag(vcontainer *c, uint16_t bit, int on, const vname *attribute) {
  if (((c->containerFlags & bit) != 0) == (on != 0)) return;
  if (on)
    c->containerFlags |= bit;
  else
    c->containerFlags &= static_cast<uint16_t>(~bit);
  const Names &n = names();
  announce(c, attribute, on ? n.falseName : n.trueName, on ? n.trueName : n.falseName);
}

void setFlat(vcontainer *c, int on) { setFlag(c, vcontainerFLAT, on, names().flat); }
void setScrollX(vcontainer *c, int on) { setFlag(c, vcontainerSCROLL_X, on, names().scrollX); }
void setScrollY(vcontainer *c, int on) { setFlag(c, vcontainerSCROLL_Y, on, names().scrollY); }
void setFocus(vcontainer *c, vdialogItem *item) { vdialogItemListSetFocusItem(&c->content, item); }
void setDefaultFocus(vcontainer *c, vdialogItem *item) { vdialogItemListSetDefaultFocus(&c->content, item); }
void setSolution(vcontainer *c, vspringSolution *solution) { vdialogItemListSetSolution(&c->content, solution); }

// Null clears the selection. An item from elsewhere raises Arg and leaves the old selection in
// force. The change is announced even when the item is the one already selected.
void setSelection(vcontainer *c, vdialogItem *item) {
  if (item && vdialogItemListIndexOf(&c->content, item) < 0)
    fail(&vexArgClass, "the item is not in the container", "vcontainerSetSelection");
  vdialogItem *old = c->selection;
  c->selection = item;
  announce(c, names().selection, old, item);
}

// ---- the classes ---------------------------------------------------------------------------------------

void makeAttributes() {
  if (state.attributes) return;
  // Works on a clone, so the container's additional attributes do not turn up in the plain item
  // class. The guard frees the clone if adding to it fails.
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(itemClass())));
  vdictResize(attributes.get(), 50);
  static const vobjectNamedValue kAttributes[] = {
      {"Content", vcontainerATTRIBUTE_CONTENT},   {"Flat", vcontainerATTRIBUTE_FLAT},
      {"ScrollX", vcontainerATTRIBUTE_SCROLL_X},  {"ScrollY", vcontainerATTRIBUTE_SCROLL_Y},
      {"Focus", vcontainerATTRIBUTE_FOCUS},       {"DefaultFocus", vcontainerATTRIBUTE_DEFAULT_FOCUS},
      {"Solution", vcontainerATTRIBUTE_SOLUTION}, {"Selection", vcontainerATTRIBUTE_SELECTION},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));
  state.attributes = attributes.release();
}

// Run while the class is being built, so makeAttributes must have filled the dictionary before
// that.
void fillClassData(vclass *cls) { vclassSetSlot(cls, vobjectSLOT_ATTRIBUTE_DICT, state.attributes); }

// Everything the class refers to is prepared first: the names, the parent class, the scroll bar
// class and the attributes. The two group classes then inherit the operations listed here unless
// they replace them.
vclass *buildContainerClass() {
  if (state.container) return state.container;
  names();
  itemClass();
  vsliderScrollBarGetClass();
  makeAttributes();
  vclassBuildOnce(
      &state.container, itemClass, vcontainerRECORD_SIZE, sizeof(vcontainer), "vcontainer", fillClassData,
      vobjectStoredSlots(
          {containerInit, containerDestroy, containerCopy, containerCopyInit, containerLoadInit, containerStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt),
      vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, propagateNotify), vclassSlot(vobjectSLOT_NOTIFY, notify),
      vclassSlot(vobjectSLOT_OBSERVE_NOTIFY, observeNotify),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTE, refreshAttribute),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTES, refreshAttributes),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_FROM_DICT, setAttributeFromDict), vclassSlot(vdialogItemSLOT_OPEN, open),
      vclassSlot(vdialogItemSLOT_CLOSE, close), vclassSlot(vdialogItemSLOT_SHOW, thenBars<vdialogItemSLOT_SHOW>),
      vclassSlot(vdialogItemSLOT_HIDE, thenBars<vdialogItemSLOT_HIDE>),
      vclassSlot(vdialogItemSLOT_ENABLE, thenBars<vdialogItemSLOT_ENABLE>),
      vclassSlot(vdialogItemSLOT_DISABLE, thenBars<vdialogItemSLOT_DISABLE>), vclassSlot(vdialogItemSLOT_FOCUS, focus),
      vclassSlot(vdialogItemSLOT_UNFOCUS, unfocus), vclassSlot(vdialogItemSLOT_SET_DEFAULT, setDefault),
      vclassSlot(vdialogItemSLOT_UNSET_DEFAULT, unsetDefault), vclassSlot(vdialogItemSLOT_ACTIVATE, activate),
      vclassSlot(vdialogItemSLOT_DEACTIVATE, deactivate), vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, minSize),
      vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, naturalSize), vclassSlot(vdialogItemSLOT_DRAW, drawContainer),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, buttonDown), vclassSlot(vdialogItemSLOT_BUTTON_UP, buttonUp),
      vclassSlot(vdialogItemSLOT_DRAG, drag), vclassSlot(vdialogItemSLOT_DRAG_QUEUED, dragQueued),
      vclassSlot(vdialogItemSLOT_POINTER_MOTION, motion), vclassSlot(vdialogItemSLOT_KEY_DOWN, keyDown),
      vclassSlot(vdialogItemSLOT_SET_FOREGROUND, setForeground),
      vclassSlot(vdialogItemSLOT_SET_BACKGROUND, setBackground),
      vclassSlot(vdialogItemSLOT_SET_ITEM_LIST, setItemList), vclassSlot(vdialogItemSLOT_TAKES_CONFIRM, takesConfirm),
      vclassSlot(vdialogItemSLOT_INVAL_RECT, invalContainerRect),
      vclassSlot(vcontainerSLOT_ADD_ITEM, addItem), vclassSlot(vcontainerSLOT_REMOVE_ITEM, removeItem),
      vclassSlot(vcontainerSLOT_MOVE_ITEM, moveItem), vclassSlot(vcontainerSLOT_ARRANGE, arrange),
      vclassSlot(vcontainerSLOT_DETERMINE_SIZE, determineSize), vclassSlot(vcontainerSLOT_SET_BOUNDS, setBounds),
      vclassSlot(vcontainerSLOT_SET_FLAT, setFlat), vclassSlot(vcontainerSLOT_SET_SCROLL_X, setScrollX),
      vclassSlot(vcontainerSLOT_SET_SCROLL_Y, setScrollY), vclassSlot(vcontainerSLOT_SET_FOCUS, setFocus),
      vclassSlot(vcontainerSLOT_SET_DEFAULT_FOCUS, setDefaultFocus),
      vclassSlot(vcontainerSLOT_SET_SOLUTION, setSolution), vclassSlot(vcontainerSLOT_SET_SELECTION, setSelection));
  // A container stands on its owner's colours, as boxes do: in the looks
  // that follow the system colours it takes none of the window colours
  // the plain item class has.
  for (int entry : {vcolorSchemeFOREGROUND, vcolorSchemeBACKGROUND}) {
    vlafSetClassSystemColor(vlafWINDOWS, 1, state.container, entry, -1);
    vlafSetClassSystemColor(vlafWIN95, 1, state.container, entry, -1);
    vlafSetClassSystemColor(vlafCUA, -1, state.container, entry, -1);
  }
  vclassGetSlot(state.container, vclassSLOT_NAME_CHANGED)(state.container);
  return state.container;
}

vclass *buildClasses() {
  // Tests the class that is built last, so a call after an interrupted build carries on with
  // whatever is still missing.
  if (state.exclusive) return state.container;
  // Taken from the look current at the first build; this function does not revise it once the
  // classes exist.
  state.kind = vlafGetCurrent()->kind;
  state.spread = state.kind != vlafOPEN_LOOK;
  // The order follows the inheritance: the group class is built from the container's and the
  // exclusive group from the group's.
  buildContainerClass();
  vclassBuildOnce(&state.group, state.container, 0, 0, "vcontainerGroup", fillGroupClass);
  vclassBuildOnce(&state.exclusive, state.group, 0, 0, "vcontainerExclusiveGroup", fillExclusiveGroupClass);
  // Hands the two walks to the item code as hooks, which lets a dialog find the innermost focused
  // or pointed-at item without knowing about containers.
  vdialogItemSetInnerItemHooks(innerFocus, innerAt);
  return state.container;
}

}  // namespace

}  // namespace vcontainerinternal

using namespace vcontainerinternal;

vclass *vcontainerGetClass(void) { return buildClasses(); }
vclass *vcontainerGroupGetClass(void) {
  buildClasses();
  return module().group;
}
vclass *vcontainerExclusiveGroupGetClass(void) {
  buildClasses();
  return module().exclusive;
}
void vcontainerStartup(void) { buildClasses(); }

// Null gives 0. The first call builds the classes, so the question may be asked before any
// container exists.
int vcontainerIsContainer(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vcontainerGetClass());
}

// Accepts the container class and those derived from it, the groups included; null or any other
// class raises Arg before an instance is made.
vcontainer *vcontainerCreateOfClass(vclass *cls) {
  if (!cls || !vclassIsSubclass(cls, vcontainerGetClass()))
    fail(&vexArgClass, "the class is not a container class", "vcontainerCreateOfClass");
  return asContainer(vinstanceCreate(cls));
}
vcontainer *vcontainerCreate(void) { return vcontainerCreateOfClass(vcontainerGetClass()); }
vcontainer *vcontainerGroupCreate(void) { return vcontainerCreateOfClass(vcontainerGroupGetClass()); }
vcontainer *vcontainerExclusiveGroupCreate(void) { return vcontainerCreateOfClass(vcontainerExclusiveGroupGetClass()); }
void vcontainerDestroy(vcontainer *container) { vinstanceDestroy(&container->item.object.instance); }

vcontainer *vcontainerLoad(vresource resource) {
  return asContainer(vobjectLoadNewOfClass(resource, vcontainerGetClass(), "the stored object is not a container",
                                           "vcontainerLoad"));
}

const vdialogItemOwnerInterface *vcontainerGetOwnerInterface(void) { return &kOwnerInterface; }
