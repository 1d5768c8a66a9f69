// What the drawing calls share: a DC made ready to draw into. Internal to
// platform/gdi/ and platform/windows/.
#pragma once

#include "platform/gdi/objects_int.h"

namespace platform::gdi {

// The destination of one drawing call. A DIB section kept as a converted
// copy is read in by begin() and written back when the call changed it.
struct Drawing {
  DcObject *dc = nullptr;
  BitmapObject *bitmap = nullptr;
  Surface *surface = nullptr;
  Clip clip;
  POINT offset{0, 0};  // logical -> surface
  bool changed = false;

  Drawing() = default;
  Drawing(const Drawing &) = delete;
  Drawing &operator=(const Drawing &) = delete;
  ~Drawing();

  bool begin(HDC dc);
  // The source DC of a blit: its surface, the colours that convert between
  // monochrome and colour, and its logical -> surface offset.
  bool source(HDC dc, Source &out, POINT &sourceOffset);
  // The DC's brush for this surface.
  Pattern pattern();
  // A logical rectangle (x, y, width, height) in surface coordinates,
  // corners put in order and kept within the coordinate limit.
  RECT toSurface(int64_t x, int64_t y, int64_t width, int64_t height) const;
};

// Paints a region (surface coordinates) with the pattern under the
// operation, inside the DC's clip.
void fillArea(Drawing &d, Region area, const Pattern &pattern, uint8_t rop);

// Stretches the source rectangle (surface coordinates; negative sizes
// mirror) into the logical destination rectangle.
void stretch(Drawing &d, int x, int y, int width, int height, const Source &from, int64_t sourceLeft,
             int64_t sourceTop, int sourceWidth, int sourceHeight, uint8_t rop);

}  // namespace platform::gdi
