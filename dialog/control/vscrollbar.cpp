// The scroll bar class, a subclass of the slider: geometry through
// vscrollbargeom.cpp, the parts (the slider's presses with the bar's own
// inside tests and pressed drawing; Open Look's own line, page and anchor
// presses), moving the thumb on the screen, the Open Look buttons and
// scroll-bar menu, the wheel stepping the bar under the pointer, and the
// class set-up per look. Keys and the focus blink are the slider's. Drawing
// is in vscrollbardraw.cpp.
#include "dialog/control/vscrollbar.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dialog/control/vscrollbar_int.h"
#include "dialog/control/vslider_int.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vwindow.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/native/vwindowmsw.h"

namespace vscrollbarinternal {

BarState state;

bool isOpen(const vcontrol *c) { return (c->item.flags & vdialogItemOPEN) != 0; }

int arrowGlyphLength(bool vertical) {
  switch (state.kind) {
    case vlafWINDOWS:
      return vertical ? vlafGetGlyph(78)->pixmap.height : vlafGetGlyph(72)->pixmap.width;
    case vlafWIN95:
      return vertical ? vlafGetGlyph(144)->pixmap.height : vlafGetGlyph(138)->pixmap.width;
    default:
      return 0;
  }
}

Shape shapeOf(vcontrol *c) {
  Shape s{};
  s.kind = state.kind;
  s.threeD = state.threeD;
  s.vertical = vcontrolIsVertical(c) != 0;
  s.item = c->item.rect;
  s.lineWidth = (state.kind == vlafMOTIF || state.kind == vlafCUA) ? vdialogItemDetermineLineWidth(&c->item) : 0;
  s.arrowLength = arrowGlyphLength(s.vertical);
  return s;
}

Range rangeOf(const vcontrol *c) { return {c->value, c->min, c->max, c->view}; }

bool thumbShows(vcontrol *c) {
  if (state.kind == vlafMOTIF) return true;
  return vdialogItemIsEnabled(&c->item) && !vcontrolIsRangeEmpty(c);
}

vrect unite(const vrect &a, const vrect &b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  vrect out;
  vrectUnion(&a, &b, &out);
  return out;
}

vrect grow(const vrect &r, int by) {
  return {static_cast<int16_t>(r.x - by), static_cast<int16_t>(r.y - by), static_cast<int16_t>(r.width + 2 * by),
          static_cast<int16_t>(r.height + 2 * by)};
}

}  // namespace vscrollbarinternal

namespace {

using namespace vscrollbarinternal;

namespace slider = vsliderinternal;

vcontrol *asBar(void *object) { return static_cast<vcontrol *>(object); }
vslider *asSlider(void *object) { return static_cast<vslider *>(object); }

template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vsliderGetClass(), slot)(args...);
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// ---- geometry slots (105, 106, 121, 122) --------------------------------------------------------------

void getTrackRect(vslider *s, vrect *out) { *out = trackRect(shapeOf(vsliderControl(s))); }

int adjust(vslider *s, int thickness, int trackLength) {
  vcontrol *c = vsliderControl(s);
  return adjustLength(shapeOf(c), rangeOf(c), thickness, trackLength);
}

void layoutThumb(vcontrol *c) {
  Shape s = shapeOf(c);
  vrect track = trackRect(s);
  vrect thumb = thumbRect(s, rangeOf(c), track);
  vcontrolSetIndicatorRect(c, &thumb);
}

// ---- moving the thumb on the screen ---------------------------------------------------------------------

// The thumb moved from `from` to `to` along the bar (same size): the
// pixels covering both are scrolled by the move and the strip the thumb
// uncovered is drawn afresh; the Open Look proportion indicator, which
// moves with the elevator, and a focus mark around the thumb are drawn
// afresh at both places.
void moveOnScreen(vcontrol *c, const vrect &from, const vrect &to) {
  if (!isOpen(c)) return;
  vdialogItem *item = &c->item;
  const int dx = to.x - from.x, dy = to.y - from.y;
  if (dx == 0 && dy == 0) return;
  const bool sameSize = from.width == to.width && from.height == to.height;
  // The 2-D Open Look elevator's outline reaches a pixel beyond it: it is
  // drawn afresh at both places rather than copied.
  const bool outlined = state.kind == vlafOPEN_LOOK && !state.threeD;
  if (sameSize && (dx == 0 || dy == 0) && !outlined) {
    vrect both = unite(from, to);
    vdialogItemScrollRect(item, &both, dx, dy, 0);
  } else {
    const vrect before = grow(from, outlined ? 1 : 0), after = grow(to, outlined ? 1 : 0);
    vdialogItemInvalRect(item, &before, vdialogItemINVAL_COLOR);
    vdialogItemInvalRect(item, &after, vdialogItemINVAL_COLOR);
  }
  // A Windows track's first and last pixels are the arrows' edges too: a
  // thumb copied to or from them is drawn afresh there with the arrow.
  if (state.kind == vlafWINDOWS) {
    const Shape s = shapeOf(c);
    const vrect t = s.vertical ? flip(trackRect(s)) : trackRect(s);
    for (int at : {int{t.x}, t.x + t.width - 1}) {
      const vrect column = {static_cast<int16_t>(at), t.y, 1, t.height};
      const vrect edge = s.vertical ? flip(column) : column;
      vdialogItemInvalRect(item, &edge, vdialogItemINVAL_COLOR);
    }
  }
  if (state.kind == vlafOPEN_LOOK) {
    const Shape s = shapeOf(c);
    Range r = rangeOf(c);
    vrect before = indicatorRect(s, r, from), after = indicatorRect(s, r, to);
    vrect both = unite(before, after);
    vdialogItemInvalRect(item, &both, vdialogItemINVAL_COLOR);
  }
  if (vdialogItemIsFocused(item)) {
    const int margin = std::max(vdialogItemDetermineLineWidth(item), 1) + 2;
    // The Motif mark lies partly outside the item: erased as well.
    vrect a = grow(from, margin), b = grow(to, margin);
    vdialogItemInvalRect(item, &a, 0);
    vdialogItemInvalRect(item, &b, 0);
  }
}

// The CUA arrows look unavailable while the value sits at their end: a
// change of that state redraws them.
int cuaEnds(const vcontrol *c) {
  int ends = 0;
  if (c->value == c->min) ends |= 1;
  if (int64_t{c->value} >= int64_t{c->max} - c->view) ends |= 2;
  return ends;
}

void refreshCuaArrows(vcontrol *c, int endsBefore) {
  if (state.kind != vlafCUA || !isOpen(c)) return;
  const int changed = endsBefore ^ cuaEnds(c);
  Shape s = shapeOf(c);
  for (int end : {1, 2}) {
    if (!(changed & end) && !(endsBefore & end)) continue;
    vrect box = cuaArrowBox(s, end == 2);
    vdialogItemInvalRect(&c->item, &box, vdialogItemINVAL_COLOR);
  }
}

// Also the end of every press and key: the CUA arrows follow the value.
void moveToValue(vslider *s, int32_t v) {
  vcontrol *c = vsliderControl(s);
  const vrect old = c->indicator;
  const int ends = cuaEnds(c);
  if (!vcontrolStoreValue(c, v)) return;
  vcontrolLayoutParts(c);
  moveOnScreen(c, old, c->indicator);
  refreshCuaArrows(c, ends);
}

// ---- value setters (113-116) ----------------------------------------------------------------------------

void setValue(vcontrol *c, int32_t v) {
  if (state.kind != vlafOPEN_LOOK) {
    const int ends = cuaEnds(c);
    super(vcontrolSLOT_SET_VALUE, c, v);
    refreshCuaArrows(c, ends);
    return;
  }
  // Open Look: no "Value" notification; the elevator and its indicator
  // are drawn afresh at both places.
  Shape s = shapeOf(c);
  const vrect oldElevator = c->indicator;
  const vrect oldIndicator = indicatorRect(s, rangeOf(c), oldElevator);
  if (!vcontrolStoreValue(c, v) || !isOpen(c)) return;
  vdialogItemInvalRect(&c->item, &oldElevator, vdialogItemINVAL_COLOR);
  vdialogItemInvalRect(&c->item, &oldIndicator, vdialogItemINVAL_COLOR);
  vcontrolLayoutParts(c);
  vrect now = indicatorRect(s, rangeOf(c), c->indicator);
  vdialogItemInvalRect(&c->item, &c->indicator, vdialogItemINVAL_COLOR);
  vdialogItemInvalRect(&c->item, &now, vdialogItemINVAL_COLOR);
}

// Min, Max and View: the control's setter; the whole bar is drawn afresh
// when the range became empty or stopped being empty (the arrows and the
// box change), and in Open Look whenever the range changed (the
// proportion indicator follows it).
template <int N>
void setRange(vcontrol *c, int32_t v, vclassSlotId<N, vcontrolSetIntegerFunc> slot) {
  constexpr bool isView = N == 116;
  const bool empty = vcontrolIsRangeEmpty(c);
  const int32_t min = c->min, max = c->max, view = c->view;
  const int ends = cuaEnds(c);
  if (state.kind == vlafOPEN_LOOK && isView && v != view) vdialogItemInval(&c->item, 0);
  super(slot, c, v);
  if (!isOpen(c)) return;
  const bool changed = c->min != min || c->max != max || c->view != view;
  if (state.kind != vlafMOTIF && empty != (vcontrolIsRangeEmpty(c) != 0))
    vdialogItemInval(&c->item, vdialogItemINVAL_COLOR);
  else if (state.kind == vlafOPEN_LOOK && changed)
    vdialogItemInval(&c->item, vdialogItemINVAL_COLOR);
  refreshCuaArrows(c, ends);
}

void setMin(vcontrol *c, int32_t v) { setRange(c, v, vcontrolSLOT_SET_MIN); }
void setMax(vcontrol *c, int32_t v) { setRange(c, v, vcontrolSLOT_SET_MAX); }
void setView(vcontrol *c, int32_t v) { setRange(c, v, vcontrolSLOT_SET_VIEW); }

// ---- parts ---------------------------------------------------------------------------------------------

// The pointer along the bar and across it, in item coordinates.
int alongOf(const vcontrol *c, const vevent *e) { return vcontrolIsVertical(c) ? e->u.pointer.y : e->u.pointer.x; }

// Moves the pointer (and the event's position) to a place along the bar,
// keeping it across.
void warpAlong(vcontrol *c, vevent *e, int along) {
  if (vcontrolIsVertical(c))
    e->u.pointer.y = along;
  else
    e->u.pointer.x = along;
  vdialogItemList *list = vdialogItemGetItemList(&c->item);
  vwindow *window = vdialogItemGetDialog(&c->item);
  if (!list || !window) return;
  int wx, wy;
  vdialogItemListTransformPoint(list, e->u.pointer.x, e->u.pointer.y, &wx, &wy);
  vwindowWarpPointer(window, wx, wy);
}

bool warps() { return state.kind == vlafOPEN_LOOK && (vlafGetCurrent()->flags & vlafWARP_SCROLL); }

int partNumber(const vcontrol *c) { return c->part ? static_cast<int>(c->part - state.parts) : kNoPart; }

int inside(vcontrol *c, vevent *e) {
  Shape s = shapeOf(c);
  return insidePart(s, trackRect(s), c->indicator, partNumber(c), e->u.pointer.x, e->u.pointer.y);
}

int step(vcontrol *c, int64_t by) {
  const int32_t before = c->value;
  vsliderMoveToValue(asSlider(c), clamp32(int64_t{c->value} + by));
  return c->value != before;
}

int pressLine(vcontrol *c, vevent *e, bool increment) {
  const int changed = step(c, increment ? c->increment : -int64_t{c->increment});
  if (warps()) warpAlong(c, e, warpAfterLine(shapeOf(c), c->indicator, increment));
  return changed;
}

int pressPage(vcontrol *c, vevent *e, bool increment) {
  const int changed = step(c, increment ? c->page : -int64_t{c->page});
  if (warps()) {
    const vrect h = vcontrolIsVertical(c) ? flip(c->indicator) : c->indicator;
    const int p = alongOf(c, e);
    if (!increment && p >= h.x) warpAlong(c, e, h.x - 1);
    if (increment && p < h.x + h.width) warpAlong(c, e, h.x + h.width);
  }
  return changed;
}

int pressAnchor(vcontrol *c, bool end) {
  const int32_t before = c->value;
  vsliderMoveToValue(asSlider(c), end ? c->max : c->min);
  return c->value != before;
}

// Open Look's own presses; the elevator's drag zone is the slider's thumb.
int pressStartAnchor(vcontrol *c, vevent *) { return pressAnchor(c, false); }
int pressEndAnchor(vcontrol *c, vevent *) { return pressAnchor(c, true); }
int pressOpenLookLineDecrement(vcontrol *c, vevent *e) { return pressLine(c, e, false); }
int pressOpenLookLineIncrement(vcontrol *c, vevent *e) { return pressLine(c, e, true); }
int pressOpenLookPageDecrement(vcontrol *c, vevent *e) { return pressPage(c, e, false); }
int pressOpenLookPageIncrement(vcontrol *c, vevent *e) { return pressPage(c, e, true); }

void beginPart(vcontrol *c) { drawPressedPart(c, partNumber(c), true); }
void endPart(vcontrol *c) { drawPressedPart(c, partNumber(c), false); }

constexpr uint32_t R = vcontrolPartREPEAT;

void selectPart(vcontrol *c, vevent *e) {
  Shape s = shapeOf(c);
  slider::shared.track = trackRect(s);
  Hit hit = hitTest(s, slider::shared.track, c->indicator, e->u.pointer.x, e->u.pointer.y);
  slider::shared.grab = hit.grab;
  vcontrolSetPart(c, hit.part == kNoPart ? nullptr : &state.parts[hit.part]);
}

// ---- buttons (78-80) -----------------------------------------------------------------------------------

const vname *selectName() { return vnameInternLiteral("Select"); }
const vname *menuName() { return vnameInternLiteral("Menu"); }

void openMenu(vcontrol *c, vevent *e);

// Open Look takes "Select" and "Menu" presses itself; the other looks
// press as the slider does.

int buttonDown(vdialogItem *item, vevent *e) {
  vcontrol *c = asBar(item);
  if (state.kind == vlafOPEN_LOOK) {
    if (vcontrolIsRangeEmpty(c)) return 1;
    if (e->binding == selectName()) {
      state.selectPressed = true;
      return super(vdialogItemSLOT_BUTTON_DOWN, item, e);
    }
    if (e->binding == menuName() && !vdialogItemGetMenu(item)) openMenu(c, e);
    return 1;
  }
  return super(vdialogItemSLOT_BUTTON_DOWN, item, e);
}

int buttonUp(vdialogItem *item, vevent *e) {
  if (state.kind == vlafOPEN_LOOK) {
    if (e->binding != selectName()) return 1;
    state.selectPressed = false;
  }
  return super(vdialogItemSLOT_BUTTON_UP, item, e);
}

int drag(vdialogItem *item, vevent *e) {
  if (state.kind == vlafOPEN_LOOK) {
    if (!state.selectPressed || (e->binding && e->binding != selectName())) return 1;
  }
  return super(vdialogItemSLOT_DRAG, item, e);
}

// ---- the Open Look scroll-bar menu -------------------------------------------------------------------

// The bar and the pointer of the press that opened a menu.
struct MenuPress {
  vcontrol *bar;
  int x, y;
};
MenuPress menuPress;

void menuCommand(vmenuItem *menuItem, vevent *event) {
  vcontrol *c = menuPress.bar;
  if (!c) return;
  Shape s = shapeOf(c);
  const int64_t by = menuStep(s, rangeOf(c), trackRect(s), menuPress.x, menuPress.y);
  const char *title = vmenuItemGetTitle(menuItem);
  int64_t sign = 0;
  if (!std::strcmp(title, "Here to top") || !std::strcmp(title, "Left to here")) sign = -1;
  if (!std::strcmp(title, "Top to here") || !std::strcmp(title, "Here to left")) sign = 1;
  if (!sign) return;
  const int64_t v = std::clamp<int64_t>(int64_t{c->value} + sign * by, c->min, c->max);
  vsliderMoveToValue(asSlider(c), static_cast<int32_t>(v));
  vdialogItemNotify(&c->item, event);
}

vmenu *makeMenu(bool vertical) {
  vmenu *m = vmenuCreate();
  vwindowSetTitle(vmenuWindow(m), vscribeLiteral("ScrollBar"));
  const char *const titles[2][3] = {{"Here to left", "Left to here", "Previous"},
                                    {"Here to top", "Top to here", "Previous"}};
  for (const char *title : titles[vertical]) {
    vmenuItem *i = vmenuItemCreateOfClass(vmenuItemGetClass());
    vmenuItemSetTitle(i, vscribeLiteral(title));
    vmenuItemSetNotify(i, menuCommand);
    vmenuAddItem(m, i);
    if (!std::strcmp(title, "Previous")) vmenuItemDisable(i);
  }
  return m;
}

void openMenu(vcontrol *c, vevent *e) {
  vdialogItemList *list = vdialogItemGetItemList(&c->item);
  vwindow *window = vdialogItemGetDialog(&c->item);
  if (!list || !window) return;
  vmenu *m = vsliderScrollBarGetMenu(vcontrolIsVertical(c));
  menuPress = {c, e->u.pointer.x, e->u.pointer.y};
  vwindowSetData(vmenuWindow(m), &menuPress);
  vmenuSetPopupAnchor(m, vcontrolObject(c));
  vevent *copy = veventCopy(e);
  struct Drop {
    vevent *event;
    ~Drop() { veventDestroy(event); }
  } drop{copy};
  vdialogItemListTransformEvent(list, copy);
  vrect inList, screen;
  vdialogItemListTransformRect(list, &c->item.rect, &inList);
  vwindowTranslateRect(window, vwindowGetRoot(), &inList, &screen);
  vmenuPlaceForEvent(m, copy);
  vmenuSetPopupRect(m, &screen);
  vmenuPopupWithEvent(m, copy);
}

// ---- forgetting a closed or destroyed bar -----------------------------------------------------------------

// ---- the wheel ----------------------------------------------------------------------------------------
//
// The open bars are known, so the wheel can step the vertical bar under the
// pointer: the bar itself, or the bar of the item under it (a bar's data
// is the item it scrolls, as views set it), the innermost when several
// hold the point. A turn steps the bar by lines as its arrows do, and is
// reported as their presses are; the
// vertical bars' values run from the end up, so lines towards the end
// lower the value.

std::vector<vcontrol *> &openBars() {
  static auto *bars = new std::vector<vcontrol *>;
  return *bars;
}

bool holds(vdialogItemList *list, const vrect &rect, int x, int y, int64_t *area) {
  vrect r;
  vdialogItemListTransformRect(list, &rect, &r);
  if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) return false;
  *area = int64_t{r.width} * r.height;
  return true;
}

void wheel(vwindow *window, int x, int y, int lines) {
  vcontrol *best = nullptr;
  int64_t bestArea = INT64_MAX;
  for (vcontrol *bar : openBars()) {
    vdialogItemList *list = bar->item.list;
    const uint16_t usable = vdialogItemSHOWN | vdialogItemENABLED;
    if (!list || !vcontrolIsVertical(bar) || (bar->item.flags & usable) != usable ||
        vdialogItemGetWindow(&bar->item) != window)
      continue;
    int64_t area = 0;
    bool under = holds(list, bar->item.rect, x, y, &area);
    for (int i = 0; !under && i < vdialogItemListCount(list); ++i) {
      vdialogItem *item = vdialogItemListItemAt(list, i);
      under = item == vdialogItemGetData(&bar->item) && holds(list, item->rect, x, y, &area);
    }
    if (under && area < bestArea) {
      best = bar;
      bestArea = area;
    }
  }
  if (!best || !step(best, -int64_t{lines} * best->increment)) return;
  // Reported as a press on an arrow is, with a plain event for the turn.
  struct Turn {
    vevent *event = veventCreate();
    ~Turn() { veventDestroy(event); }
  } turn;
  vdialogItemNotify(&best->item, turn.event);
}

// The Open Look menu holds the bar of its press and its anchor; the
// slider's close and destroy stop the focus blink; a bar closed or gone no
// longer takes the wheel.
void forget(vcontrol *c) {
  if (menuPress.bar == c) menuPress.bar = nullptr;
  for (vmenu *m : state.menus)
    if (m && vmenuGetPopupAnchor(m) == vcontrolObject(c)) vmenuSetPopupAnchor(m, nullptr);
  std::erase(openBars(), c);
}

void open(vdialogItem *item) {
  super(vdialogItemSLOT_OPEN, item);
  std::vector<vcontrol *> &bars = openBars();
  if (std::find(bars.begin(), bars.end(), asBar(item)) == bars.end()) bars.push_back(asBar(item));
}

void close(vdialogItem *item) {
  forget(asBar(item));
  super(vdialogItemSLOT_CLOSE, item);
}

void barDestroy(vinstance *instance) {
  forget(asBar(instance));
  super(vinstanceSLOT_DESTROY, instance);
}

// ---- sizes (68, 69) ------------------------------------------------------------------------------------

void orient(const vcontrol *c, int *width, int *height) {
  if (vcontrolIsVertical(c)) std::swap(*width, *height);
}

// Motif's sizes are the slider's.
void minSize(vdialogItem *item, int *width, int *height) {
  vcontrol *c = asBar(item);
  switch (state.kind) {
    case vlafWINDOWS:
    case vlafWIN95:
      *width = *height = 13;
      break;
    case vlafOPEN_LOOK:
      *width = 32;
      *height = 19;
      break;
    case vlafCUA:
      *width = 60;
      *height = 16;
      break;
    default:
      super(vdialogItemSLOT_GET_MIN_SIZE, item, width, height);
      return;
  }
  orient(c, width, height);
}

// Windows and Win95: four arrows long, as thick as the arrow glyph; Motif
// the slider's; the others their minimum.
void naturalSize(vdialogItem *item, int *width, int *height) {
  vcontrol *c = asBar(item);
  const bool vertical = vcontrolIsVertical(c);
  int glyph;
  switch (state.kind) {
    case vlafWINDOWS:
      glyph = vertical ? 69 : 72;
      break;
    case vlafWIN95:
      glyph = vertical ? 135 : 138;
      break;
    case vlafMOTIF:
      super(vdialogItemSLOT_GET_NATURAL_SIZE, item, width, height);
      return;
    default:
      minSize(item, width, height);
      return;
  }
  vimage *g = vlafGetGlyph(glyph);
  const int thick = vertical ? g->pixmap.width : g->pixmap.height;
  *width = 4 * thick;
  *height = thick;
  orient(c, width, height);
}

// ---- the class -------------------------------------------------------------------------------------------

// The bar's inside tests and pressed drawing around the slider's presses;
// Open Look presses its elevator's arrow zones, its page areas and its
// anchors itself. The anchors exist only in Open Look (the hit test of
// the other looks never selects them).
void fillParts() {
  const bool openLook = state.kind == vlafOPEN_LOOK;
  state.parts[kStartAnchor] = {0, inside, beginPart, endPart, pressStartAnchor, nullptr};
  state.parts[kLineDecrement] = {R, inside, beginPart, endPart,
                                 openLook ? pressOpenLookLineDecrement : slider::pressLineDecrement, nullptr};
  state.parts[kPageDecrement] = {R, inside, beginPart, endPart,
                                 openLook ? pressOpenLookPageDecrement : slider::pressPageDecrement, nullptr};
  state.parts[kThumb] = {0, inside, beginPart, endPart, slider::pressThumb, nullptr};
  state.parts[kPageIncrement] = {R, inside, beginPart, endPart,
                                 openLook ? pressOpenLookPageIncrement : slider::pressPageIncrement, nullptr};
  state.parts[kLineIncrement] = {R, inside, beginPart, endPart,
                                 openLook ? pressOpenLookLineIncrement : slider::pressLineIncrement, nullptr};
  state.parts[kEndAnchor] = {0, inside, beginPart, endPart, pressEndAnchor, nullptr};
}

void shutdown() {
  for (vmenu *&m : state.menus) {
    if (m) vexDiscarding([&] { vmenuDestroy(m); });
    m = nullptr;
  }
  menuPress = {};
  _vwindowMSWSetWheelHandler(nullptr);
  openBars().clear();
}

void setUpLook(vclass *cls) {
  vlafLook *look = vlafGetCurrent();
  state.kind = look->kind;
  state.threeD = (look->flags & vlaf3D) != 0;
  switch (state.kind) {
    case vlafWINDOWS:
      vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(60, 17));
      break;
    case vlafCUA:
    case vlafWIN95:
      vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(60, 16));
      break;
    case vlafMOTIF:
    case vlafOPEN_LOOK:
      break;  // the slider's
    default:
      _vexGenerate(&vexModuleStateClass, vexSetMessage, "Unknown vlaf identifier.", vexSetProcedureName,
                   "vsliderScrollBarGetClass", vexEND);
  }
  fillParts();
  // The Windows looks bind the Foreground to its system colour and the
  // Background to the scroll-bar colour (entry 24), CUA the Background too.
  for (int kind : {vlafWINDOWS, vlafWIN95}) {
    vlafSetClassSystemColor(kind, -1, cls, vcolorSchemeFOREGROUND, -1);
    vlafSetClassSystemColor(kind, -1, cls, vcolorSchemeBACKGROUND, 24);
  }
  if (state.kind == vlafCUA) vlafSetClassSystemColor(vlafCUA, -1, cls, vcolorSchemeBACKGROUND, 24);
  if (state.kind == vlafWIN95)
    vlafSetClassSystemColor(vlafWIN95, -1, cls, vcolorSchemeBACKGROUND + vcolorSchemeDISABLED, 29);
  _vwindowMSWSetWheelHandler(wheel);
  vmoduleAddShutdown(shutdown);
}

}  // namespace

// ---- public ----------------------------------------------------------------------------------------------

vclass *vsliderScrollBarGetClass(void) {
  return vclassBuildOnce(
      &state.cls, vsliderGetClass, vsliderRECORD_SIZE, sizeof(vslider), "vsliderScrollBar", setUpLook,
      vclassSlot(vinstanceSLOT_DESTROY, barDestroy), vclassSlot(vdialogItemSLOT_OPEN, open),
      vclassSlot(vdialogItemSLOT_CLOSE, close),
      vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, minSize), vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, naturalSize),
      vclassSlot(vdialogItemSLOT_DRAW, drawBar), vclassSlot(vdialogItemSLOT_DRAW_FOCUS, drawFocus),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, buttonDown), vclassSlot(vdialogItemSLOT_BUTTON_UP, buttonUp),
      vclassSlot(vdialogItemSLOT_DRAG, drag), vclassSlot(vcontrolSLOT_RESET_INDICATOR_RECT, layoutThumb),
      vclassSlot(vcontrolSLOT_LAYOUT_PARTS, layoutThumb), vclassSlot(vcontrolSLOT_SELECT_PART, selectPart),
      vclassSlot(vcontrolSLOT_SET_VALUE, setValue), vclassSlot(vcontrolSLOT_SET_MIN, setMin),
      vclassSlot(vcontrolSLOT_SET_MAX, setMax), vclassSlot(vcontrolSLOT_SET_VIEW, setView),
      vclassSlot(vsliderSLOT_GET_TRACK_RECT, getTrackRect), vclassSlot(vsliderSLOT_ADJUST_LENGTH, adjust),
      vclassSlot(vsliderSLOT_MOVE_TO_VALUE, moveToValue));
}

vslider *vsliderScrollBarCreate(void) { return asSlider(vinstanceCreate(vsliderScrollBarGetClass())); }

int vsliderScrollBarIsScrollBar(const vobject *object) {
  return object && state.cls && vinstanceIsKindOf(&object->instance, state.cls);
}

vmenu *vsliderScrollBarGetMenu(int vertical) {
  vsliderScrollBarGetClass();
  if (state.kind != vlafOPEN_LOOK) return nullptr;
  vmenu *&m = state.menus[vertical ? 1 : 0];
  if (!m) m = makeMenu(vertical != 0);
  return m;
}
