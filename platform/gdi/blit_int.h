// What the drawing calls share: a DC made ready to draw into. Internal to
// platform/gdi/ and platform/windows/.
#pragma once

#include <algorithm>
#include <unordered_map>

#include "platform/gdi/objects_int.h"

namespace platform::gdi {

// The destination of one drawing call. A DIB section kept as a converted
// copy is read in by begin() and written back at the end when the call
// wrote into its surface.
struct Drawing {
  DcObject *dc = nullptr;
  BitmapObject *bitmap = nullptr;
  Clip clip;
  POINT offset{0, 0};  // logical -> surface

  Drawing() = default;
  Drawing(const Drawing &) = delete;
  Drawing &operator=(const Drawing &) = delete;
  ~Drawing();

  bool begin(HDC dc);
  // The surface, to read (its size, its pixel format).
  const Surface &surface() const { return *surface_; }
  // The surface, to write into: from here on the call has changed it.
  Surface &written() {
    changed_ = true;
    unbounded_ = true;
    return *surface_;
  }
  // The same, for a call that writes only inside `area` (surface
  // coordinates): a changed screen is reported as changed there alone.
  Surface &written(const RECT &area) {
    if (!changed_ || (!unbounded_ && bounds_.left >= bounds_.right)) bounds_ = area;
    else if (!unbounded_)
      bounds_ = RECT{std::min(bounds_.left, area.left), std::min(bounds_.top, area.top),
                     std::max(bounds_.right, area.right), std::max(bounds_.bottom, area.bottom)};
    changed_ = true;
    return *surface_;
  }
  // The source DC of a blit: its surface, the colours that convert between
  // monochrome and colour, and its logical -> surface offset.
  bool source(HDC dc, Source &out, POINT &sourceOffset);
  // Lets a source of colours draw on a surface of device values and the
  // other way round (source() does it for DC sources).
  void convert(Source &out);
  // The DC's brush for this surface.
  Pattern pattern();
  // A logical rectangle (x, y, width, height) in surface coordinates,
  // corners put in order and kept within the coordinate limit.
  RECT toSurface(int64_t x, int64_t y, int64_t width, int64_t height) const;

 private:
  // The device values of colours drawn on an indexed surface.
  struct ValueCache {
    const DcObject *dc;
    const Surface *surface;
    std::unordered_map<uint32_t, uint32_t> values;
  };
  Surface *surface_ = nullptr;
  bool changed_ = false;
  bool unbounded_ = false;  // a write without an area: anywhere in the clip
  RECT bounds_{0, 0, 0, 0};
  std::unique_ptr<ValueCache> values_;
};

// Paints a region (surface coordinates) with the pattern under the
// operation, inside the DC's clip.
void fillArea(Drawing &d, Region area, const Pattern &pattern, uint8_t rop);

// Stretches the source rectangle (surface coordinates; negative sizes
// mirror) into the logical destination rectangle.
void stretch(Drawing &d, int x, int y, int width, int height, const Source &from, int64_t sourceLeft,
             int64_t sourceTop, int sourceWidth, int sourceHeight, uint8_t rop);

}  // namespace platform::gdi
