// The graphics test hooks.
#include "platform/gdi/gdi_testing.h"

#include "platform/gdi/font_int.h"
#include "platform/gdi/objects_int.h"
#include "platform/gdi/png.h"

using namespace platform;
using namespace platform::gdi;

// Lets tests read back what drawing left on a surface, as one pixel or a PNG, and count live
// objects and screen writes. The readers resolve the handle first, then call dibPull on the
// bitmap, if there is one, before they look at its pixels. Positions given with a DC are shifted
// by its offset to surface positions.
COLORREF platformTestGetPixel(HDC dc, int x, int y) {
  DcObject *d = findDc(dc);
  if (!d) return CLR_INVALID;
  if (BitmapObject *b = dcBitmap(*d)) dibPull(*b);
  const Surface &s = dcSurface(*d);
  POINT o = dcOffset(*d);
  // Summed in 64 bits so a coordinate near the int limit cannot wrap back into the surface. With
  // an offset of 10, x = -10 reads column 0 and x = -11 gives CLR_INVALID.
  int64_t sx = int64_t(x) + o.x, sy = int64_t(y) + o.y;
  if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) return CLR_INVALID;
  return rgbFromPixel(surfaceColorAt(s, int(sx), int(sy)));
}

int platformTestScreenWriteCount(void) { return screenWriteCount(); }

int platformTestGdiObjectCount(void) {
  int count = 0;
  for (HandleKind kind : {HandleKind::Pen, HandleKind::Brush, HandleKind::DC, HandleKind::Palette, HandleKind::Font,
                          HandleKind::Bitmap, HandleKind::Region, HandleKind::MemoryDC})
    count += handleCount(kind);
  // Global memory blocks have a handle kind of their own and are not in this sum.
  return count - stockCount();
}

bool platformTestWriteDcPng(HDC dc, const RECT *area, const char *path) {
  DcObject *d = findDc(dc);
  if (!d || !path) return false;
  if (BitmapObject *b = dcBitmap(*d)) dibPull(*b);
  const Surface &s = dcSurface(*d);
  RECT r = s.rect();
  if (area) {
    POINT o = dcOffset(*d);
    r = RECT{area->left + o.x, area->top + o.y, area->right + o.x, area->bottom + o.y};
  }
  return pictureWritePng(pictureOf(s, r), path);
}

bool platformTestWriteBitmapPng(HBITMAP bitmap, const char *path) {
  BitmapObject *b = findBitmap(bitmap);
  if (!b || !path) return false;
  dibPull(*b);
  return pictureWritePng(pictureOf(b->surface, b->surface.rect()), path);
}

void platformTestSetFontDirectories(const char *directories) { fontsSetDirectories(directories); }
