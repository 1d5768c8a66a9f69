// The slider: the class per look, the thumb's layout, the part tables and
// the hit test, the press and drag of each part, the keyboard, moving the
// thumb on the screen, and the focus blink of the Windows looks.
#include "dialog/control/vslider.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "dialog/control/vslider_int.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vtimer.h"
#include "window/app/vwindow.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace vsliderinternal {
// Implements the slider class for the looks: layout, hit test, presses, keyboard and focus blink.
// buildClass reads the current look into `state`, and the other functions branch on that, so the
// class must be built before they run. A press goes through selectPart, which notes the grab
// offset and picks a record from the look's part table; that record's press function computes a
// value and hands it to moveTo, and moveToValue stores it, lays the thumb out and shows the move.
// `shared` holds one grab offset, one track and one blink timer, so it serves one tracked and one
// blinking slider at a time.
Shared shared;
}  // namespace vsliderinternal

namespace {

using namespace vsliderinternal;

// What the slider class alone keeps; what its subclasses share is in
// `shared`.
struct Module {
  // Null until buildClass runs and again after shutdown. The look fields below are filled only
  // while it is null, so a change of look does not reach them as long as the class lives.
  vclass *cls;
  int kind;
  bool threeD;
  bool warpScroll;
  const vcontrolPart *parts;  // the look's seven parts (both orientations read the same record)
  // Cleared together with cls, so that a class built again registers its shutdown again.
  bool shutdownAdded;
} state;

vslider *asSlider(void *object) { return static_cast<vslider *>(object); }
vcontrol *controlOf(vslider *s) { return &s->control; }
vclass *controlClass() { return vcontrolGetClass(); }
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  // Takes the function from the control class itself, not from the object's class; otherwise an
  // override here would find itself again and recurse.
  return vclassGetSlot(controlClass(), slot)(args...);
}

bool vertical(const vcontrol *c) { return (c->controlFlags & vcontrolVERTICAL) != 0; }
bool blinks() { return state.kind == vlafWINDOWS || state.kind == vlafWIN95; }
// The looks with sizes, tracks and drawing of their own.
bool ownLook() {
  return state.kind == vlafWINDOWS || state.kind == vlafMOTIF || state.kind == vlafOPEN_LOOK || state.kind == vlafCUA ||
         state.kind == vlafWIN95;
}
// The looks in which an empty range takes no press.
bool emptyRangeIgnoresPresses() {
  return state.kind == vlafWINDOWS || state.kind == vlafWIN95 || state.kind == vlafCUA;
}

vrect trackOf(vcontrol *c) {
  vrect track;
  vsliderGetTrackRect(asSlider(c), &track);
  return track;
}

int pointerAlong(const vcontrol *c, const vevent *e) { return vertical(c) ? e->u.pointer.y : e->u.pointer.x; }
int pointerAcross(const vcontrol *c, const vevent *e) { return vertical(c) ? e->u.pointer.x : e->u.pointer.y; }

// The end is excluded, so a length of 0 contains nothing.
bool within(int v, int start, int length) { return v >= start && v < start + length; }

bool inTrack(vcontrol *c, const vevent *e, const vrect &track) {
  bool v = vertical(c);
  return within(pointerAlong(c, e), alongStart(track, v), alongLength(track, v)) &&
         within(pointerAcross(c, e), acrossStart(track, v), acrossLength(track, v));
}

// Callers add steps in 64 bits and narrow here, so a value near INT32_MAX plus a page stops at the
// limit instead of wrapping.
int64_t clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// ---- moving the thumb on the screen ----------------------------------------------------------------------

// Repaints what waits to be drawn in the item's window now.
void repaintNow(vcontrol *c) {
  if (!vdialogItemIsDisplayed(&c->item)) return;
  if (vwindow *window = vdialogItemGetWindow(&c->item)) vwindowInval(window, &vrectStaticEmpty, vwindowMSW_INVAL_NOW);
}

vrect unionOf(const vrect &a, const vrect &b) {
  vrect out;
  vrectUnion(&a, &b, &out);
  return out;
}

// Shows the thumb's move from `old` to where it is now. A thumb of the
// same size moved along one axis is copied on the screen, and the strip it
// uncovered is drawn afresh; anything else is drawn afresh.
void showMove(vcontrol *c, const vrect &old) {
  const vrect &now = c->indicator;
  if (vrectEqual(&old, &now) || !vdialogItemIsDisplayed(&c->item)) return;
  Shape shape = shapeOf(asSlider(c));
  // The painted picture can differ from the indicator rectangle. Copying is tried only when the
  // two agree both before and after the move, since otherwise pixels outside the thumb would have
  // to move too.
  vrect before = paintedThumb(shape, old), after = paintedThumb(shape, now);
  int dx = now.x - old.x, dy = now.y - old.y;
  bool sameSize = old.width == now.width && old.height == now.height;
  // True when exactly one of the two distances is nonzero.
  bool oneAxis = (dx == 0) != (dy == 0);
  bool alone = vrectEqual(&before, &old) && vrectEqual(&after, &now);
  if (!sameSize || !oneAxis || !alone) {
    vrect both = unionOf(before, after);
    vdialogItemInvalRect(&c->item, &both, vdialogItemINVAL_COLOR);
    return;
  }
  bool v = dy != 0;
  int d = v ? dy : dx;
  int length = alongLength(now, v);
  // Four looks copy over any distance, the rest only up to the thumb's length: in Motif a thumb of
  // 20 is copied when it moves by 15 and drawn afresh when it moves by 25.
  bool copies = state.kind == vlafWINDOWS || state.kind == vlafOPEN_LOOK || state.kind == vlafCUA ||
                state.kind == vlafWIN95 || std::abs(d) <= length;
  if (!copies) {
    // A jump farther than the thumb's length: both places drawn afresh.
    vdialogItemInvalRect(&c->item, &before, vdialogItemINVAL_COLOR);
    vdialogItemInvalRect(&c->item, &after, vdialogItemINVAL_COLOR);
    return;
  }
  vrect both = unionOf(before, after);
  vdialogItemScrollRect(&c->item, &both, dx, dy, vdialogItemINVAL_COLOR);
  // The strip on the side the thumb came from: the covering rectangle
  // less the thumb's new picture.
  int start = alongStart(both, v), across = acrossStart(both, v), thickness = acrossLength(both, v);
  int newStart = alongStart(after, v), newEnd = newStart + alongLength(after, v);
  // A thumb of 20 going from 10 to 15 gives a covering range of 10 to 35 and a strip of 10 to 15.
  // Going from 10 to 5 the range is 5 to 30 and the strip 25 to 30. After a long jump the strip
  // also takes in the gap between the two places.
  vrect strip = d > 0 ? alongRect(v, start, across, newStart - start, thickness)
                      : alongRect(v, newEnd, across, start + alongLength(both, v) - newEnd, thickness);
  if (strip.width > 0 && strip.height > 0) vdialogItemInvalRect(&c->item, &strip, vdialogItemINVAL_COLOR);
}

// Stores the value without notification and shows the thumb's move: 1
// when the value changed.
int moveTo(vcontrol *c, int64_t value) {
  // The result compares stored values, not the requested one, so a step that leaves the value
  // where it was reports 0.
  int32_t old = c->value;
  vsliderMoveToValue(asSlider(c), static_cast<int32_t>(clamp32(value)));
  return c->value != old;
}

// ---- parts: inside tests --------------------------------------------------------------------------------

int thumbStartOf(const vcontrol *c) { return alongStart(c->indicator, vertical(c)); }
int thumbLengthOf(const vcontrol *c) { return alongLength(c->indicator, vertical(c)); }

int insidePageDecrement(vcontrol *c, vevent *e) {
  vrect track = trackOf(c);
  if (!inTrack(c, e, track)) return 0;
  int along = pointerAlong(c, e);
  // In these two looks the thumb's first pixel still belongs to the page area.
  bool inclusive = state.kind == vlafMOTIF || state.kind == vlafOPEN_LOOK;
  return inclusive ? along <= thumbStartOf(c) : along < thumbStartOf(c);
}

int insidePageIncrement(vcontrol *c, vevent *e) {
  vrect track = trackOf(c);
  // The pixel right at the thumb's end is not yet page area, as in selectPart: for a thumb at 40
  // with length 20, 60 is outside this part and 61 inside.
  return inTrack(c, e, track) && pointerAlong(c, e) > thumbStartOf(c) + thumbLengthOf(c);
}

// Across the track within 50 pixels of the thumb, wherever along it.
int insideThumb(vcontrol *c, vevent *e) {
  bool v = vertical(c);
  // The position along the track is not tested because pressThumb limits it; only straying
  // sideways counts as leaving the thumb.
  int offset = pointerAcross(c, e) - acrossStart(c->indicator, v);
  return offset >= -50 && offset < acrossLength(c->indicator, v) + 50;
}

// The Windows and CUA arrows lie after the track's end, across it.
int arrowOffset(vcontrol *c, vevent *e, bool *across) {
  vrect track = trackOf(c);
  bool v = vertical(c);
  *across = within(pointerAcross(c, e), acrossStart(track, v), acrossLength(track, v));
  // 0 is the first pixel after the track; a negative result lies before the track's end.
  return pointerAlong(c, e) - (alongStart(track, v) + alongLength(track, v));
}

// The two arrows sit side by side: offsets 0 to 16 are this one and 17 to 33 the other, the same
// split that selectPart uses.
int insideWindowsDecrement(vcontrol *c, vevent *e) {
  bool across;
  int t = arrowOffset(c, e, &across);
  return across && t >= 0 && t <= 16;
}
int insideWindowsIncrement(vcontrol *c, vevent *e) {
  bool across;
  int t = arrowOffset(c, e, &across);
  return across && t >= 17 && t <= 33;
}
int insideCuaDecrement(vcontrol *c, vevent *e) {
  bool across;
  int t = arrowOffset(c, e, &across);
  return across && t >= 2 && t <= 10;
}
int insideCuaIncrement(vcontrol *c, vevent *e) {
  bool across;
  int t = arrowOffset(c, e, &across);
  return across && t >= 11 && t <= 19;
}

// Open Look anchors: a slider at least 48 pixels long, the pointer in the
// item and in the anchor's 6 pixels at the end.
bool insideItem(vcontrol *c, vevent *e) {
  const vrect &r = c->item.rect;
  return within(e->u.pointer.x, r.x, r.width) && within(e->u.pointer.y, r.y, r.height);
}
int insideStartAnchor(vcontrol *c, vevent *e) {
  bool v = vertical(c);
  int start = alongStart(c->item.rect, v), along = pointerAlong(c, e);
  return alongLength(c->item.rect, v) >= 48 && insideItem(c, e) && along > start && along < start + 6;
}
int insideEndAnchor(vcontrol *c, vevent *e) {
  bool v = vertical(c);
  int end = alongStart(c->item.rect, v) + alongLength(c->item.rect, v), along = pointerAlong(c, e);
  // For an item ending at 100 this takes in 95 to 99; insideItem supplies the upper limit.
  return alongLength(c->item.rect, v) >= 48 && insideItem(c, e) && along > end - 6;
}

// ---- parts: presses --------------------------------------------------------------------------------------

int pressStartAnchor(vcontrol *c, vevent *) { return moveTo(c, c->min); }
int pressEndAnchor(vcontrol *c, vevent *) { return moveTo(c, c->max); }

// Open Look: a page press whose thumb passed the pointer moves the pointer
// just beyond the thumb on the pressed side, so that it stays in the page
// area.
void keepPointerInPage(vcontrol *c, vevent *e, bool decrement) {
  // Must run after the value has moved, because it reads the thumb's new place. With the thumb now
  // at 30 to 50 and the pointer at 40, a decrement sends the pointer to 29 and an increment to 51.
  if (!state.warpScroll || !e) return;
  int along = pointerAlong(c, e), start = thumbStartOf(c), end = start + thumbLengthOf(c);
  int target;
  if (decrement) {
    // A pointer on the thumb's first pixel stays put, in line with the inclusive test of
    // insidePageDecrement for Open Look.
    if (along <= start) return;
    target = start - 1;
  } else {
    if (along > end) return;
    target = end + 1;
  }
  int x = e->u.pointer.x, y = e->u.pointer.y;
  (vertical(c) ? y : x) = target;
  // The event is changed as well as the real pointer, so further tests on the same event see the
  // new place. This happens even when there is no window to warp in.
  e->u.pointer.x = static_cast<decltype(e->u.pointer.x)>(x);
  e->u.pointer.y = static_cast<decltype(e->u.pointer.y)>(y);
  vwindow *window = vdialogItemGetDialog(&c->item);
  if (!window || !c->item.list) return;
  int wx, wy;
  // The event's coordinates are those of the item list; they are turned into window coordinates
  // before the pointer is warped.
  vdialogItemListTransformPoint(c->item.list, x, y, &wx, &wy);
  vwindowWarpPointer(window, wx, wy);
}

}  // namespace

namespace vsliderinternal {

// Widened before subtracting, so a value near the 32-bit limit cannot overflow; moveTo clamps the
// result.
int pressLineDecrement(vcontrol *c, vevent *) { return moveTo(c, int64_t{c->value} - c->increment); }
int pressLineIncrement(vcontrol *c, vevent *) { return moveTo(c, int64_t{c->value} + c->increment); }

int pressPageDecrement(vcontrol *c, vevent *e) {
  // The move comes first: keepPointerInPage compares the pointer with the thumb's place after it.
  int changed = moveTo(c, int64_t{c->value} - c->page);
  keepPointerInPage(c, e, true);
  return changed;
}
int pressPageIncrement(vcontrol *c, vevent *e) {
  int changed = moveTo(c, int64_t{c->value} + c->page);
  keepPointerInPage(c, e, false);
  return changed;
}

// The thumb follows the pointer within the track; the value is the one
// its place gives, and the thumb is placed for that value, so that what
// the screen shows is always the value's own picture.
int pressThumb(vcontrol *c, vevent *e) {
  bool v = vertical(c);
  vrect track = trackOf(c);
  int start = thumbStartOf(c), length = thumbLengthOf(c);
  int trackStart = alongStart(track, v), trackLength = alongLength(track, v);
  // The shift that brings the pixel grabbed in selectPart back under the pointer.
  int d = pointerAlong(c, e) - start - shared.grab;
  // Keeps the thumb in the track. With a track of 0 to 100 and a thumb of 20 at 30 grabbed 5
  // pixels in, a pointer at 95 asks for 60 but gets 50, so the thumb lands at 80. The lower limit
  // is applied last, so a thumb longer than the track rests at the track's start.
  d = std::max(trackStart - start, std::min(d, trackStart + trackLength - length - start));
  int32_t value = valueAtOffset(start + d - trackStart, trackLength - length, c->min, c->max, c->view);
  int changed = moveTo(c, value);
  // The move has only marked areas for drawing so far; painting them now lets the thumb keep up
  // with the pointer during the drag.
  repaintNow(c);
  return changed;
}

}  // namespace vsliderinternal

namespace {

// ---- parts: pressed drawing ------------------------------------------------------------------------------

template <int Part>
void beginPressed(vcontrol *c) {
  drawPressed(asSlider(c), Part);
}
// Does not paint the pressed look away but has its area drawn again in the normal state. The part
// is a template argument because the table's functions receive only the control.
template <int Part>
void endPressed(vcontrol *c) {
  vrect area = pressedArea(asSlider(c), Part);
  if (area.width > 0 && area.height > 0) vdialogItemInvalRect(&c->item, &area, vdialogItemINVAL_COLOR);
}

// ---- the part tables -------------------------------------------------------------------------------------

constexpr uint32_t kRepeat = vcontrolPartREPEAT;
// Fills the place of a part the look does not offer, so that vsliderPART numbers index every table
// alike.
constexpr vcontrolPart kInert = {0, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr vcontrolPart kPageDecrement = {kRepeat, insidePageDecrement, nullptr, nullptr, pressPageDecrement, nullptr};
constexpr vcontrolPart kPageIncrement = {kRepeat, insidePageIncrement, nullptr, nullptr, pressPageIncrement, nullptr};
// Carries no repeat flag, unlike the page and line parts: its value depends on where the pointer
// is, so repeating the press with a resting pointer would give the same value again.
constexpr vcontrolPart kThumb = {0, insideThumb, nullptr, nullptr, pressThumb, nullptr};

// Entries must stand in vsliderPART order, here and in the tables below. In this look selectPart
// picks only the page parts and the thumb; the line entries are still handed out by
// vsliderGetPart.
const vcontrolPart kMotifParts[vsliderPART_COUNT] = {
    kInert,
    {kRepeat, nullptr, nullptr, nullptr, pressLineDecrement, nullptr},
    kPageDecrement,
    kThumb,
    kPageIncrement,
    {kRepeat, nullptr, nullptr, nullptr, pressLineIncrement, nullptr},
    kInert,
};

const vcontrolPart kOpenLookParts[vsliderPART_COUNT] = {
    {kRepeat, insideStartAnchor, beginPressed<vsliderPART_START_ANCHOR>, endPressed<vsliderPART_START_ANCHOR>,
     pressStartAnchor, nullptr},
    {kRepeat, nullptr, nullptr, nullptr, pressLineDecrement, nullptr},
    kPageDecrement,
    kThumb,
    kPageIncrement,
    {kRepeat, nullptr, nullptr, nullptr, pressLineIncrement, nullptr},
    {kRepeat, insideEndAnchor, beginPressed<vsliderPART_END_ANCHOR>, endPressed<vsliderPART_END_ANCHOR>,
     pressEndAnchor, nullptr},
};

// Unlike in Motif, the page and line parts have functions for a pressed picture: one draws it when
// the press begins, the other has its area redrawn when the press ends.
const vcontrolPart kCuaParts[vsliderPART_COUNT] = {
    kInert,
    {kRepeat, insideCuaDecrement, beginPressed<vsliderPART_LINE_DECREMENT>, endPressed<vsliderPART_LINE_DECREMENT>,
     pressLineDecrement, nullptr},
    {kRepeat, insidePageDecrement, beginPressed<vsliderPART_PAGE_DECREMENT>, endPressed<vsliderPART_PAGE_DECREMENT>,
     pressPageDecrement, nullptr},
    kThumb,
    {kRepeat, insidePageIncrement, beginPressed<vsliderPART_PAGE_INCREMENT>, endPressed<vsliderPART_PAGE_INCREMENT>,
     pressPageIncrement, nullptr},
    {kRepeat, insideCuaIncrement, beginPressed<vsliderPART_LINE_INCREMENT>, endPressed<vsliderPART_LINE_INCREMENT>,
     pressLineIncrement, nullptr},
    kInert,
};

const vcontrolPart kWindowsParts[vsliderPART_COUNT] = {
    kInert,
    {kRepeat, insideWindowsDecrement, beginPressed<vsliderPART_LINE_DECREMENT>,
     endPressed<vsliderPART_LINE_DECREMENT>, pressLineDecrement, nullptr},
    {kRepeat, insidePageDecrement, beginPressed<vsliderPART_PAGE_DECREMENT>, endPressed<vsliderPART_PAGE_DECREMENT>,
     pressPageDecrement, nullptr},
    kThumb,
    {kRepeat, insidePageIncrement, beginPressed<vsliderPART_PAGE_INCREMENT>, endPressed<vsliderPART_PAGE_INCREMENT>,
     pressPageIncrement, nullptr},
    {kRepeat, insideWindowsIncrement, beginPressed<vsliderPART_LINE_INCREMENT>,
     endPressed<vsliderPART_LINE_INCREMENT>, pressLineIncrement, nullptr},
    kInert,
};

// No line parts at all: this look's slider has only a thumb and the page areas on either side.
const vcontrolPart kWin95Parts[vsliderPART_COUNT] = {
    kInert, kInert, kPageDecrement, kThumb, kPageIncrement, kInert, kInert,
};

// A kind without a table of its own behaves like Motif.
const vcontrolPart *partsOfLook(int kind) {
  switch (kind) {
    case vlafOPEN_LOOK: return kOpenLookParts;
    case vlafCUA: return kCuaParts;
    case vlafWINDOWS: return kWindowsParts;
    case vlafWIN95: return kWin95Parts;
    default: return kMotifParts;
  }
}

// ---- the hit test (107) -----------------------------------------------------------------------------------

void selectPart(vcontrol *c, vevent *e) {
  bool v = vertical(c);
  vrect track = trackOf(c);
  // Kept beyond this call, as the grab offset is, for later stages of the press.
  shared.track = track;
  const vrect &item = c->item.rect;
  int along = pointerAlong(c, e), across = pointerAcross(c, e);
  int part = -1;
  // Anchors are set first and may be overruled: a point that also lies in the track becomes a page
  // part or the thumb below.
  if (state.kind == vlafOPEN_LOOK) {
    int start = alongStart(item, v), end = start + alongLength(item, v);
    if (along < start + 6) part = vsliderPART_START_ANCHOR;
    if (along > end - 6) part = vsliderPART_END_ANCHOR;
  }
  if (inTrack(c, e, track)) {
    int o = along - thumbStartOf(c);
    // Recorded for page presses too, though pressThumb is what reads it.
    shared.grab = o;
    bool before = state.kind == vlafOPEN_LOOK ? o <= 0 : o < 0;
    // With the thumb at 40 and 20 long, 39 pages down, 40 to 60 hold the thumb and 61 pages up; in
    // Open Look 40 itself still pages down.
    part = before ? vsliderPART_PAGE_DECREMENT : o > thumbLengthOf(c) ? vsliderPART_PAGE_INCREMENT : vsliderPART_THUMB;
  } else if (state.kind == vlafWINDOWS || state.kind == vlafCUA) {
    int a = along - (alongStart(track, v) + alongLength(track, v));
    int reach = state.kind == vlafWINDOWS ? 33 : 17, split = state.kind == vlafWINDOWS ? 17 : 9;
    if (a >= 0 && a <= reach && within(across, acrossStart(track, v), acrossLength(track, v)))
      part = a < split ? vsliderPART_LINE_DECREMENT : vsliderPART_LINE_INCREMENT;
  }
  // A press on none of the parts passes null, so no part of an earlier press stays selected.
  vcontrolSetPart(c, part >= 0 ? &state.parts[part] : nullptr);
}

// ---- layout (105, 106, 121-123) ---------------------------------------------------------------------------

void getTrackRect(vslider *s, vrect *out) {
  vcontrol *c = controlOf(s);
  *out = trackRect(state.kind, c->item.rect, vertical(c), (c->controlFlags & vcontrolMARKS) != 0,
                   vdialogItemDetermineLineWidth(&c->item));
}

// Gives the length the look asks for, without regard to whether it fits; resetIndicatorRect cuts
// it to the track.
int adjustLength(vslider *s, int thickness, int trackLength) {
  vcontrol *c = controlOf(s);
  return thumbLength(state.kind, thickness, trackLength, c->min, c->max, c->view);
}

void layoutParts(vcontrol *c) {
  bool v = vertical(c);
  vrect track = trackOf(c);
  // The thumb's length and its place across the track are taken from the present indicator, so
  // resetIndicatorRect must have set them before. A track of 100 and a thumb of 20 leave 80 pixels
  // for the offset.
  int room = alongLength(track, v) - thumbLengthOf(c);
  int offset = thumbOffset(c->value, c->min, c->max, c->view, room);
  vrect thumb = alongRect(v, alongStart(track, v) + offset, acrossStart(c->indicator, v), thumbLengthOf(c),
                          acrossLength(c->indicator, v));
  vcontrolSetIndicatorRect(c, &thumb);
}

void resetIndicatorRect(vcontrol *c) {
  bool v = vertical(c);
  vrect track = trackOf(c);
  int length = alongLength(track, v), thickness = acrossLength(track, v);
  int thumbLen = std::max(0, std::min(length, vsliderAdjustLength(asSlider(c), thickness, length)));
  vrect thumb = alongRect(v, alongStart(track, v), acrossStart(track, v), thumbLen, thickness);
  // Set at the track's start first, since layoutParts reads the new length from the indicator and
  // then moves the thumb to the value's place.
  vcontrolSetIndicatorRect(c, &thumb);
  vcontrolLayoutParts(c);
}

void moveToValue(vslider *s, int32_t value) {
  vcontrol *c = controlOf(s);
  // The old rectangle has to be saved before the layout overwrites it: showMove needs both places
  // to know what to copy and what to redraw.
  vrect old = c->indicator;
  vcontrolStoreValue(c, value);
  vcontrolLayoutParts(c);
  showMove(c, old);
}

// ---- setters that change what the slider shows -------------------------------------------------------------

// In the looks that draw an empty range differently, a change of the
// range-empty flag redraws the whole slider.
template <int N>
void setRange(vcontrol *c, int32_t value) {
  // Read before the inherited setter runs, as that call may switch the flag; the comparison below
  // then catches a change in either direction.
  uint16_t before = c->controlFlags & vcontrolRANGE_EMPTY;
  vclassGetSlot(controlClass(), vclassSlotId<N, vcontrolSetIntegerFunc>{})(c, value);
  bool redraws = state.kind == vlafWINDOWS || state.kind == vlafOPEN_LOOK || state.kind == vlafCUA ||
                 state.kind == vlafWIN95;
  if (redraws && (c->controlFlags & vcontrolRANGE_EMPTY) != before) vdialogItemInval(&c->item, vdialogItemINVAL_COLOR);
}

// Marks move the track in some looks: the thumb is laid out again.
void setMarks(vcontrol *c, int on) {
  super(vcontrolSLOT_SET_MARKS, c, on);
  // A closed slider only has the flag stored; the thumb is laid out and the item redrawn only
  // while it is open.
  if (vdialogItemIsOpen(&c->item)) {
    vcontrolResetIndicatorRect(c);
    vdialogItemInval(&c->item, vdialogItemINVAL_COLOR);
  }
}

void drawSlot(vdialogItem *item);

// A value or range changed by a setter: the control repaints the thumb's
// old and new place. Where the slider's own drawing shows more that
// depends on the thumb's place (the CUA filled groove, the Open Look band,
// the Motif focus frames) the whole slider is drawn again; a subclass that
// draws itself decides for itself.
void notify(vobject *object, const vname *selector, vdict *notification) {
  super(vobjectSLOT_NOTIFY, object, selector, notification);
  vcontrol *c = controlOf(asSlider(object));
  if (!vdialogItemIsOpen(&c->item)) return;
  // Recognises a subclass with its own drawing by the class's draw slot no longer holding
  // drawSlot.
  if (vclassGetSlot(vdialogItemClassOf(&c->item), vdialogItemSLOT_DRAW) != drawSlot) return;
  // The last case covers the looks that do not blink: there a focused slider is redrawn whole,
  // because its focus frames move with the thumb.
  bool wider = state.kind == vlafCUA || state.kind == vlafOPEN_LOOK ||
               (!blinks() && (c->item.flags & vdialogItemFOCUSED));
  if (!wider) return;
  static const vname *watched[5];
  // Filled on the first call. Interned names are one object per text, so selectors can be compared
  // by pointer.
  if (!watched[0]) {
    const char *names[5] = {"Value", "Min", "Max", "View", "Toggle"};
    for (int i = 0; i < 5; ++i) watched[i] = vnameInternLiteral(names[i]);
  }
  for (const vname *name : watched)
    if (selector == name) {
      vdialogItemInval(&c->item, vdialogItemINVAL_COLOR);
      return;
    }
}

// ---- keyboard (34) -------------------------------------------------------------------------------------------

int issueSelector(vobject *object, int selector, vdict *arguments) {
  vcontrol *c = controlOf(asSlider(object));
  int64_t target;
  // Left and down lower the value and right and up raise it, whichever way the slider lies. Sums
  // are made in 64 bits and clamped by moveTo.
  switch (selector) {
    case vdialogItemBEGIN: target = c->min; break;
    case vdialogItemEND: target = c->max; break;
    case vdialogItemLEFT:
    case vdialogItemDOWN: target = int64_t{c->value} - c->increment; break;
    case vdialogItemRIGHT:
    case vdialogItemUP: target = int64_t{c->value} + c->increment; break;
    case vdialogItemPAGE_LEFT:
    case vdialogItemPAGE_DOWN: target = int64_t{c->value} - c->page; break;
    case vdialogItemPAGE_RIGHT:
    case vdialogItemPAGE_UP: target = int64_t{c->value} + c->page; break;
    default: return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
  }
  // moveTo itself notifies nobody, so the item's notification is sent here, and only when the
  // value really changed and the arguments carry an event.
  if (moveTo(c, target) && arguments) {
    static const vname *eventName = vnameInternLiteral("Event");
    if (auto *event = static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, eventName))))
      vdialogItemNotify(&c->item, event);
  }
  // The selector counts as handled even when the value was already at its limit.
  return 1;
}

// ---- pointer (78, 79) -------------------------------------------------------------------------------------

// An empty range takes no press; a range emptied while a press is
// tracked still lets its release end the tracking.
bool ignoresButtons(vcontrol *c) {
  return emptyRangeIgnoresPresses() && (c->controlFlags & vcontrolRANGE_EMPTY) && !vcontrolIsTracking(c);
}

int buttonDown(vdialogItem *item, vevent *event) {
  // The press is reported as taken but never reaches the control, so no tracking starts.
  if (ignoresButtons(controlOf(asSlider(item)))) return 1;
  return super(vdialogItemSLOT_BUTTON_DOWN, item, event);
}

int buttonUp(vdialogItem *item, vevent *event) {
  if (ignoresButtons(controlOf(asSlider(item)))) return 1;
  return super(vdialogItemSLOT_BUTTON_UP, item, event);
}

// ---- focus and the blink (54, 59, 60, 12) ---------------------------------------------------------------------

void stopBlink() {
  // The timer exists only in the blinking looks, hence the test; the slider is forgotten in either
  // case.
  if (shared.blink) vtimerStop(shared.blink);
  shared.blinking = nullptr;
}

void blinkTick(vtimer *) {
  // The phase flips even with no slider to draw, and only the thumb's rectangle is redrawn on a
  // tick.
  shared.blinkOn = !shared.blinkOn;
  if (vslider *s = shared.blinking) vdialogItemInvalRect(vsliderItem(s), &s->control.indicator, vdialogItemINVAL_COLOR);
}

void close(vdialogItem *item) {
  // Stopped before the item closes, so that no tick asks for drawing in a closed item. Another
  // slider's blink is left running.
  if (blinks() && shared.blinking == asSlider(item)) stopBlink();
  super(vdialogItemSLOT_CLOSE, item);
}

void focus(vdialogItem *item) {
  if (blinks() && shared.blink) {
    // Stopping first starts the interval anew for this slider and takes the timer away from the
    // one that blinked before.
    vtimerStop(shared.blink);
    shared.blinking = asSlider(item);
    vtimerStart(shared.blink);
  }
  super(vdialogItemSLOT_FOCUS, item);
}

// The focus mark is drawn afresh rather than painted over: frames around
// the thumb cross other parts of the slider.
void unfocus(vdialogItem *item) {
  if (blinks()) {
    stopBlink();
    // Resets the phase, so the next slider to get the focus does not start from a leftover one.
    shared.blinkOn = false;
  }
  // Read before the inherited unfocus, which may clear the flag.
  bool focused = (item->flags & vdialogItemFOCUSED) != 0;
  super(vdialogItemSLOT_UNFOCUS, item);
  if (focused && vdialogItemIsOpen(item)) {
    vword margins = vclassGetSlot(vdialogItemClassOf(item), vdialogItemWORD_MARGINS);
    vrect area;
    // A negative inset enlarges the rectangle by the margin, so focus marks drawn just outside the
    // item are redrawn as well.
    vrectInset(&item->rect, -vdialogItemPairHigh(margins), -vdialogItemPairHigh(margins), &area);
    vdialogItemInvalRect(item, &area, vdialogItemINVAL_COLOR);
  }
}

// A destroyed slider leaves no timer behind that names it.
void sliderDestroy(vinstance *instance) {
  if (shared.blinking == asSlider(instance)) stopBlink();
  super(vinstanceSLOT_DESTROY, instance);
}

// ---- sizes and drawing (68, 69, 72, 73) --------------------------------------------------------------------

void minSize(vdialogItem *item, int *width, int *height) {
  vcontrol *c = controlOf(asSlider(item));
  int w, h;
  if (!ownLook()) {
    super(vdialogItemSLOT_GET_MIN_SIZE, item, width, height);
    return;
  }
  minimumSize(state.kind, (c->controlFlags & vcontrolMARKS) != 0, &w, &h);
  // minimumSize answers for a horizontal slider, so the pair is swapped for a vertical one.
  if (vertical(c)) std::swap(w, h);
  *width = w;
  *height = h;
}

void naturalSize(vdialogItem *item, int *width, int *height) { minSize(item, width, height); }

void drawSlot(vdialogItem *item) { draw(asSlider(item)); }
void drawFocusSlot(vdialogItem *item) { drawFocus(asSlider(item)); }

// ---- the class ------------------------------------------------------------------------------------------------

void shutdown(void) {
  // The pointer is already null when vtimerDestroy runs, so no stale timer remains in `shared`
  // whatever the destruction does.
  if (shared.blink) vexDiscarding([&] { vtimerDestroy(std::exchange(shared.blink, nullptr)); });
  shared.blinking = nullptr;
  shared.blinkOn = false;
  releaseColours();
  // Makes the next buildClass read the look afresh and build a new class.
  state.cls = nullptr;
  state.shutdownAdded = false;
}

void fillClassData(vclass *cls) {
  int w, h;
  // Relies on state.kind, which buildClass sets before it passes this function on.
  defaultSize(state.kind, &w, &h);
  if (ownLook()) vclassSetSlot(cls, vdialogItemWORD_DEFAULT_SIZE, vdialogItemPackPair(w, h));
}

vclass *buildClass() {
  if (state.cls) return state.cls;
  vlafLook *look = vlafGetCurrent();
  // These fields must be set before the class is built: fillClassData needs the kind, and the slot
  // functions need the part table.
  state.kind = look->kind;
  state.threeD = (look->flags & vlaf3D) != 0;
  state.warpScroll = (look->flags & vlafWARP_SCROLL) != 0;
  state.parts = partsOfLook(state.kind);
  vclassBuildOnce(
      &state.cls, controlClass, vsliderRECORD_SIZE, sizeof(vslider), "vslider", fillClassData,
      vclassSlot(vinstanceSLOT_DESTROY, sliderDestroy), vclassSlot(vobjectSLOT_NOTIFY, notify),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector), vclassSlot(vdialogItemSLOT_CLOSE, close),
      vclassSlot(vdialogItemSLOT_FOCUS, focus), vclassSlot(vdialogItemSLOT_UNFOCUS, unfocus),
      vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, minSize), vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, naturalSize),
      vclassSlot(vdialogItemSLOT_DRAW, drawSlot), vclassSlot(vdialogItemSLOT_DRAW_FOCUS, drawFocusSlot),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, buttonDown), vclassSlot(vdialogItemSLOT_BUTTON_UP, buttonUp),
      vclassSlot(vcontrolSLOT_RESET_INDICATOR_RECT, resetIndicatorRect),
      vclassSlot(vcontrolSLOT_LAYOUT_PARTS, layoutParts), vclassSlot(vcontrolSLOT_SELECT_PART, selectPart),
      vclassSlot(vcontrolSLOT_SET_MARKS, setMarks),
      vclassSlot(vcontrolSLOT_SET_MIN, setRange<vcontrolSLOT_SET_MIN.index>),
      vclassSlot(vcontrolSLOT_SET_MAX, setRange<vcontrolSLOT_SET_MAX.index>),
      vclassSlot(vcontrolSLOT_SET_VIEW, setRange<vcontrolSLOT_SET_VIEW.index>),
      vclassSlot(vsliderSLOT_GET_TRACK_RECT, getTrackRect), vclassSlot(vsliderSLOT_ADJUST_LENGTH, adjustLength),
      vclassSlot(vsliderSLOT_MOVE_TO_VALUE, moveToValue));
  // Only the looks that blink get a timer, and an existing one is reused. It fires every half
  // second, so a full on and off cycle takes one second.
  if (blinks() && !shared.blink) {
    shared.blink = vtimerCreate();
    shared.blink->callback = blinkTick;
    shared.blink->seconds = 0;
    shared.blink->nanoseconds = 500000000;
    vtimerSetRepeating(shared.blink, 1);
  }
  // Done for both Windows kinds, whichever look is current.
  for (int kind : {vlafWINDOWS, vlafWIN95}) {
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeFOREGROUND, -1);
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeBACKGROUND, 24);
    vlafTrackSystemColors(kind, state.cls);
  }
  vclassGetSlot(state.cls, vclassSLOT_NAME_CHANGED)(state.cls);
  // Guards against registering the same shutdown twice while the flag is set.
  if (!state.shutdownAdded) {
    vmoduleAddShutdown(shutdown);
    state.shutdownAdded = true;
  }
  return state.cls;
}

}  // namespace

namespace vsliderinternal {
bool blinkOn(void) { return shared.blinkOn; }
}  // namespace vsliderinternal

// ---- public ----------------------------------------------------------------------------------------------------

vclass *vsliderGetClass(void) { return buildClass(); }

// Null gives 0 and objects of subclasses count as sliders. Asking builds the class if it does not
// exist yet.
int vsliderIsSlider(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vsliderGetClass());
}

vslider *vsliderCreate(void) { return asSlider(vinstanceCreate(vsliderGetClass())); }

void vsliderDestroy(vslider *slider) { vinstanceDestroy(&slider->control.item.object.instance); }

vslider *vsliderLoad(vresource resource) {
  vobject *object =
      vobjectLoadNewOfClass(resource, vsliderGetClass(), "the stored object is not a slider", "vsliderLoad");
  return asSlider(object);
}

const vcontrolPart *vsliderGetPart(int, int number) {
  // The part table is unset until the class is built, so this call must come before the lookup.
  // The first argument is ignored, and a number outside the table gives null.
  buildClass();
  if (number < 0 || number >= vsliderPART_COUNT) return nullptr;
  return &state.parts[number];
}

// Null whenever no slider holds the blink timer.
vslider *vsliderGetBlinkingSlider(void) { return shared.blinking; }
int vsliderGetBlinkState(void) { return shared.blinkOn ? 1 : 0; }
