// The scroll bar's geometry per look (see vscrollbar_int.h).
#include <algorithm>
#include <cstdint>

#include "dialog/control/vscrollbar_int.h"
#include "dialog/control/vslider_int.h"
#include "window/look/vlaf.h"

namespace vscrollbarinternal {

namespace {

// Works out where the pieces of a scroll bar lie and which piece a point falls on, look by look.
// trackRect cuts the track out of the item, thumbRect places a thumb sized by adjustLength in it,
// and hitTest and insidePart judge points against those two rectangles, so callers must pass a
// track and thumb that belong to the same shape. The formulas are written for a horizontal bar:
// vertical input is flipped on entry and resulting rectangles are flipped back. No state is kept
// between calls.
int16_t narrow(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// A negative size becomes 0, so an item too short for its arrows gets an empty track rather than a
// reversed one.
vrect make(int64_t x, int64_t y, int64_t width, int64_t height) {
  return {narrow(x), narrow(y), narrow(std::max<int64_t>(width, 0)), narrow(std::max<int64_t>(height, 0))};
}

// The rectangle in the horizontal frame the geometry works in.
vrect along(const Shape &shape, const vrect &rect) { return shape.vertical ? flip(rect) : rect; }

// The far edges are excluded, so two adjoining rectangles never both claim a pixel and an empty
// one holds no point.
bool in(const vrect &r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

bool across(const vrect &r, int y) { return y >= r.y && y < r.y + r.height; }

int32_t narrow32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Its own inverse, which is why the same call serves on the way in and on the way out.
vrect flip(const vrect &rect) { return {rect.y, rect.x, rect.height, rect.width}; }

int itemLength(const Shape &shape) { return shape.vertical ? shape.item.height : shape.item.width; }

bool openLookFull(const Shape &shape) { return itemLength(shape) >= kFullBelow; }
bool openLookAnchors(const Shape &shape) { return itemLength(shape) >= kAnchorsBelow; }
int openLookElevatorLength(const Shape &shape) {
  if (!openLookFull(shape)) return kAbbreviatedLength;
  return shape.threeD ? 48 : 49;
}

vrect trackRect(const Shape &shape) {
  const vrect r = along(shape, shape.item);
  const int64_t x = r.x, y = r.y, w = r.width, h = r.height;
  const int64_t lw = shape.lineWidth, g = shape.arrowLength;
  vrect t;
  switch (shape.kind) {
    case vlafWINDOWS:
      // The track reaches one pixel into the arrow length at both ends: with w 100 and g 17 it
      // starts at 16 and is 68 wide, so it ends at 84 instead of 83.
      t = make(x + g - 1, y, w - 2 * g + 2, h);
      break;
    case vlafMOTIF: {
      // The arrows are squares as thick as the bar inside its lines. With h 17, lw 1 and w 100,
      // thick is 15 and the track starts at 16 and is 68 wide.
      const int64_t thick = std::max<int64_t>(h - 2 * lw, 0);
      t = make(x + lw + thick, y + lw, w - 2 * lw - 2 * thick, thick);
      break;
    }
    case vlafOPEN_LOOK:
      // Below the full length there are no page areas: the track is then just the shortened
      // elevator, moved in by 8 when the anchors still fit.
      if (w >= kFullBelow)
        t = make(x + 7, y + 2, w - 14, kZone);
      else
        t = make(x + (w >= kAnchorsBelow ? 8 : 0), y + 2, kAbbreviatedLength, kZone);
      break;
    case vlafCUA:
      t = make(x + lw + kCuaArrow, y + lw, w - 2 * lw - 2 * kCuaArrow, h - 2 * lw);
      break;
    case vlafWIN95:
      t = make(x + g, y, w - 2 * g, h);
      break;
    default:
      t = r;
      break;
  }
  return shape.vertical ? flip(t) : t;
}

int adjustLength(const Shape &shape, const Range &range, int thickness, int trackLength) {
  const int64_t span = range.max - range.min;
  int64_t length;
  switch (shape.kind) {
    case vlafWINDOWS:
      length = shape.arrowLength;
      break;
    case vlafOPEN_LOOK:
      length = openLookElevatorLength(shape);
      break;
    case vlafWIN95:
      // When three arrow lengths fill the item there is no thumb: with arrows of 16 an item of 48
      // gets length 0 and one of 49 gets a thumb. hitTest treats length 0 specially.
      if (3 * int64_t{shape.arrowLength} >= itemLength(shape))
        length = 0;
      else if (range.view <= 0)
        length = shape.arrowLength;
      else if (span <= 0)
        length = trackLength;
      else
        length = std::max<int64_t>(thickness / 2, int64_t{trackLength} * range.view / span);
      break;
    default:  // Motif, CUA: proportional, never thinner than the bar
      // Without a view the length is fixed, and an empty range fills the track. Otherwise a track
      // of 200, a span of 100 and a view of 25 give 50; a view of 5 gives 10, which a thickness of
      // 15 raises to 15.
      if (range.view <= 0)
        length = 2 * int64_t{thickness};
      else if (span <= 0)
        length = trackLength;
      else
        length = std::max<int64_t>(thickness, int64_t{trackLength} * range.view / span);
      break;
  }
  return static_cast<int>(std::clamp<int64_t>(length, 0, INT16_MAX));
}

vrect thumbRect(const Shape &shape, const Range &range, const vrect &track) {
  const vrect t = along(shape, track);
  // The wanted length can exceed the track, when the view is larger than the span or the minimum
  // does not fit. Cutting it here keeps the room passed to thumbOffset from going negative.
  const int length = std::max(0, std::min<int>(t.width, adjustLength(shape, range, t.height, t.width)));
  // Placed as the slider places its thumb.
  const int offset = vsliderinternal::thumbOffset(narrow32(range.value), narrow32(range.min), narrow32(range.max),
                                                  narrow32(range.view), t.width - length);
  const vrect thumb = make(t.x + offset, t.y, length, t.height);
  return shape.vertical ? flip(thumb) : thumb;
}

Hit hitTest(const Shape &shape, const vrect &track, const vrect &thumb, int x, int y) {
  const vrect t = along(shape, track), h = along(shape, thumb), item = along(shape, shape.item);
  const int px = shape.vertical ? y : x, py = shape.vertical ? x : y;
  // Distance of the point from the thumb's start; returned with a thumb hit, it tells where the
  // thumb was grabbed.
  const int o = px - h.x;
  if (shape.kind == vlafOPEN_LOOK) {
    // The anchors are decided before the track and by the position along the bar alone; insidePart
    // also asks that the point lie in the item.
    if (openLookAnchors(shape)) {
      if (px < item.x + kAnchor) return {kStartAnchor, 0};
      if (px > item.x + item.width - kAnchor) return {kEndAnchor, 0};
    }
    if (!in(t, px, py)) return {kNoPart, 0};
    // The shortened elevator has two zones, one per arrow, and no part to drag.
    if (!openLookFull(shape)) return {o < kZone ? kLineDecrement : kLineIncrement, 0};
    if (o < 0) return {kPageDecrement, 0};
    if (o < kZone) return {kLineDecrement, 0};
    // The full elevator has three zones of kZone pixels: decrement, drag, increment. Only the
    // middle one reports a grab offset.
    if (o < 2 * kZone) return {kThumb, o};
    if (o >= 3 * kZone) return {kPageIncrement, 0};
    return {kLineIncrement, 0};
  }
  if (in(t, px, py)) {
    // With no thumb to compare against, the whole track answers as the thumb instead of as a page
    // area.
    if ((shape.kind == vlafWINDOWS || shape.kind == vlafWIN95) && h.width == 0) return {kThumb, o};
    if (o < 0) return {kPageDecrement, o};
    if (o > h.width) return {kPageIncrement, o};
    return {kThumb, o};
  }
  const int a = px - t.x, b = py - t.y;
  // Outside the track, an arrow is as long as the track is thick, except in CUA. A track 68 long
  // and 17 thick has its arrows at offsets -17 to -1 and 68 to 84.
  const int arrow = shape.kind == vlafCUA ? kCuaArrow : t.height;
  if (b < 0 || b >= t.height) return {kNoPart, 0};
  if (a >= -arrow && a < 0) return {kLineDecrement, 0};
  if (a >= t.width && a < t.width + arrow) return {kLineIncrement, 0};
  return {kNoPart, 0};
}

bool insidePart(const Shape &shape, const vrect &track, const vrect &thumb, int part, int x, int y) {
  const vrect t = along(shape, track), h = along(shape, thumb), item = along(shape, shape.item);
  const int px = shape.vertical ? y : x, py = shape.vertical ? x : y;
  // Only the distance across the bar is limited, so a drag may run past either end of the track
  // and still count as on the thumb.
  if (part == kThumb) {
    if (shape.kind == vlafOPEN_LOOK && !openLookFull(shape)) return false;
    return py - h.y >= -kLeash && py - h.y < h.height + kLeash;
  }
  if (shape.kind == vlafOPEN_LOOK) {
    const bool full = openLookFull(shape);
    switch (part) {
      case kStartAnchor:
        return openLookAnchors(shape) && in(item, px, py) && px > item.x && px < item.x + kAnchor;
      case kEndAnchor:
        return openLookAnchors(shape) && in(item, px, py) && px > item.x + item.width - kAnchor;
      case kLineDecrement:
        return across(t, py) && px > h.x && px < h.x + kZone;
      case kLineIncrement:
        // The increment zone comes third in the full elevator but second in the shortened one,
        // which lacks the drag zone.
        return across(t, py) && px > h.x + (full ? 2 * kZone : kZone) && px < h.x + h.width;
      case kPageDecrement:
        return full && across(t, py) && px >= t.x + kAnchor && px < h.x;
      case kPageIncrement:
        return full && across(t, py) && px >= h.x + h.width && px < item.x + item.width - kAnchor;
      default:
        return false;
    }
  }
  switch (part) {
    case kLineDecrement:
    case kLineIncrement: {
      const vrect arrow = along(shape, arrowRect(track, shape.vertical, part == kLineIncrement));
      return in(arrow, px, py);
    }
    case kPageDecrement:
      // In Motif the thumb's first pixel still counts as page area.
      return in(t, px, py) && (shape.kind == vlafMOTIF ? px <= h.x : px < h.x);
    case kPageIncrement:
      return in(t, px, py) && px > h.x + h.width;
    default:
      return false;
  }
}

// The square adjoining the track's start or end, derived from the track alone.
vrect arrowRect(const vrect &track, bool vertical, bool increment) {
  const vrect t = vertical ? flip(track) : track;
  const vrect a = increment ? make(t.x + t.width, t.y, t.height, t.height) : make(t.x - t.height, t.y, t.height, t.height);
  return vertical ? flip(a) : a;
}

vrect cableRect(const Shape &shape) {
  const vrect item = along(shape, shape.item);
  const vrect c = make(item.x + 8, item.y + 8, item.width - 16, 3);
  return shape.vertical ? flip(c) : c;
}

vrect indicatorRect(const Shape &shape, const Range &range, const vrect &elevator) {
  if (!openLookFull(shape)) return {0, 0, 0, 0};
  const vrect cable = along(shape, cableRect(shape));
  const vrect h = along(shape, elevator);
  // This length is 8 pixels more than the cable's, hence the later cut. For an item of 100, a view
  // of a quarter of the span gives 23, while a view of the whole span gives 92 and is cut to 84.
  const int64_t length = itemLength(shape) - 8;
  const int64_t span = range.max - range.min;
  int64_t e = span <= 0 ? length : range.view * length / span;
  e = std::min(e, length);
  e = std::max<int64_t>(e, kIndicatorMin);
  // The indicator stays on the cable, however long the view makes it.
  e = std::min<int64_t>(e, cable.width);
  int64_t start = int64_t{h.x} + h.width / 2 - e / 2;
  // Centred on the elevator, then pushed back so that both ends stay on the cable. Because e is at
  // most the cable's width, the upper limit cannot fall below the lower one.
  start = std::clamp<int64_t>(start, cable.x, int64_t{cable.x} + cable.width - e);
  const vrect r = make(start, cable.y - 1, e, cable.height + 2);
  return shape.vertical ? flip(r) : r;
}

// Gives a coordinate along the bar, 7 pixels into the zone of the chosen arrow: y for a vertical
// bar, x otherwise.
int warpAfterLine(const Shape &shape, const vrect &elevator, bool increment) {
  const vrect h = along(shape, elevator);
  if (!increment) return h.x + 7;
  return h.x + (openLookFull(shape) ? 2 * kZone : kZone) + 7;
}

int64_t menuStep(const Shape &shape, const Range &range, const vrect &track, int x, int y) {
  const int64_t length = shape.vertical ? track.height : track.width;
  // A vertical track is measured from its bottom end, a horizontal one from its left. 50 pixels
  // along a track of 200 with a view of 20 give 5; fractions are dropped.
  const int64_t e = shape.vertical ? int64_t{track.y} + track.height - y : int64_t{x} - track.x;
  if (range.view <= 0 || e <= 0 || length <= 0) return 0;
  return e * range.view / length;
}

vrect cuaArrowBox(const Shape &shape, bool increment) {
  const vrect item = along(shape, shape.item);
  const vrect box = increment ? make(item.x + item.width - 19, item.y + 1, kCuaArrow, item.height - 2)
                              : make(item.x + 1, item.y + 1, kCuaArrow, item.height - 2);
  return shape.vertical ? flip(box) : box;
}

}  // namespace vscrollbarinternal
