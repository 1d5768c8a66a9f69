// The slider's geometry per look: sizes, the track, the thumb's length and
// the mapping between values and thumb positions. Arithmetic on the range
// is done in 64 bits, so Min and Max anywhere in 32 bits never overflow.
#include <algorithm>
#include <cstdint>

#include "dialog/control/vslider_int.h"
#include "window/look/vlaf.h"

namespace vsliderinternal {

namespace {

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

vrect alongRect(bool vertical, int along, int across, int length, int thickness) {
  if (vertical) return {clamp16(across), clamp16(along), clamp16(std::max(thickness, 0)), clamp16(std::max(length, 0))};
  return {clamp16(along), clamp16(across), clamp16(std::max(length, 0)), clamp16(std::max(thickness, 0))};
}

vrect localRect(const vrect &item, bool vertical, int u, int v, int length, int thickness) {
  return alongRect(vertical, alongStart(item, vertical) + u, acrossStart(item, vertical) + v, length, thickness);
}

void defaultSize(int kind, int *width, int *height) {
  switch (kind) {
    case vlafWINDOWS: *width = 63, *height = 23; return;
    case vlafMOTIF: *width = 48, *height = 16; return;
    case vlafOPEN_LOOK: *width = 32, *height = 2 * 2 + 15; return;
    case vlafCUA: *width = 51, *height = 17; return;
    case vlafWIN95: *width = 63, *height = 21; return;
    default: *width = 100, *height = 100; return;
  }
}

void minimumSize(int kind, bool marks, int *width, int *height) {
  switch (kind) {
    case vlafWINDOWS: *width = 63, *height = 23; return;
    case vlafMOTIF: *width = 48, *height = 16; return;
    case vlafOPEN_LOOK: *width = 32, *height = marks ? 20 : 15; return;
    case vlafCUA: *width = 32, *height = marks ? 23 : 17; return;
    case vlafWIN95: *width = 71, *height = marks ? 31 : 29; return;
    default: *width = 0, *height = 0; return;
  }
}

vrect trackRect(int kind, const vrect &item, bool vertical, bool marks, int lineWidth) {
  const int length = alongLength(item, vertical);
  switch (kind) {
    case vlafWINDOWS:
      return localRect(item, vertical, 0, 0, length - 32, 23);
    case vlafMOTIF: {
      vrect inset;
      vrectInset(&item, lineWidth, lineWidth, &inset);
      return {inset.x, inset.y, clamp16(std::max<int>(inset.width, 0)), clamp16(std::max<int>(inset.height, 0))};
    }
    case vlafOPEN_LOOK:
      if (vertical) return localRect(item, true, 7, 0, length - 14, 14);
      return localRect(item, false, 7, marks ? 4 : 1, length - 14, 15);
    case vlafCUA:
      return localRect(item, vertical, 0, marks ? 6 : 0, length - 20, 17);
    case vlafWIN95:
      return localRect(item, vertical, 4, 4, length - 8, marks ? 23 : 21);
    default:
      return item;
  }
}

int thumbLength(int kind, int thickness, int trackLength, int32_t min, int32_t max, int32_t view) {
  switch (kind) {
    case vlafWINDOWS: return kWindowsThumbLength;
    case vlafOPEN_LOOK: return 12;
    case vlafCUA: return 10;
    case vlafWIN95: return 11;
    case vlafMOTIF: {
      if (view <= 0) return 2 * thickness;
      int64_t span = int64_t{max} - min;
      if (span <= 0) return trackLength;
      int64_t proportional = int64_t{trackLength} * view / span;
      return static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(thickness, proportional), 0, INT16_MAX));
    }
    default: return thickness;
  }
}

int64_t travelRange(int32_t min, int32_t max, int32_t view) {
  int64_t r = int64_t{max} - view - min;
  return r < 0 ? 0 : r;
}

int thumbOffset(int32_t value, int32_t min, int32_t max, int32_t view, int room) {
  int64_t r = travelRange(min, max, view);
  if (r <= 0 || room <= 0) return 0;
  // A stored value outside its range still puts the thumb inside the track.
  int64_t c = std::clamp<int64_t>(int64_t{value} - min, 0, r);
  while (r > kScaleLimit) {
    r >>= 1;
    c >>= 1;
  }
  return static_cast<int>(int64_t{room} * c / r);
}

int32_t valueAtOffset(int offset, int room, int32_t min, int32_t max, int32_t view) {
  int64_t r = travelRange(min, max, view);
  if (room <= 0 || r <= 0 || offset <= 0) return min;
  // A negative View (a stored one) reaches past Max: the value stays in 32
  // bits.
  if (offset >= room) return static_cast<int32_t>(std::min<int64_t>(int64_t{min} + r, INT32_MAX));
  // The value whose thumb lies nearest the offset (exactly at it when the
  // range has at least a value per pixel), so that the thumb a drag leaves
  // is where the value puts it. Placement halves large ranges: the search
  // is made in halved units and the smallest value of the unit taken.
  int shift = 0;
  int64_t halved = r;
  while (halved > kScaleLimit) {
    halved >>= 1;
    ++shift;
  }
  int64_t below = halved * offset / room, above = std::min(below + 1, halved);
  int64_t at = room * below / halved, next = room * above / halved;
  int64_t chosen = offset - at <= next - offset ? below : above;
  return static_cast<int32_t>(std::min<int64_t>(int64_t{min} + (chosen << shift), INT32_MAX));
}

double tickSpacing(int length, int margin, int32_t min, int32_t max, int32_t view, int32_t page) {
  int64_t divisor = int64_t{max} - min - view;
  // No spacing for an empty range: the division would be by zero.
  if (divisor <= 0) return 0.0;
  return static_cast<double>(length - margin) * page / static_cast<double>(divisor);
}

}  // namespace vsliderinternal
