// Scrolling: moving a DC's pixels and reporting what could not be filled.
#include <algorithm>

#include "platform/gdi/objects_int.h"
#include "platform/windows/state_int.h"

using namespace platform;
using namespace platform::windows;

namespace {

Region offsetBy(Region region, LONG dx, LONG dy) {
  if (!region.offset(dx, dy)) region.clear();
  return region;
}

// A rectangle as a region, its corners put in order.
Region ordered(const RECT &r) {
  return Region(RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                     std::max(r.top, r.bottom)});
}

// Moves the pixels and answers, in the DC's logical coordinates, the part
// of the clip rectangle's drawable area that no moved pixel filled.
Region scrollPixels(gdi::DcObject &dc, int dx, int dy, const RECT *scroll, const RECT *clip) {
  gdi::BitmapObject *bitmap = gdi::dcBitmap(dc);
  if (bitmap) gdi::dibPull(*bitmap);
  gdi::Surface &surface = gdi::dcSurface(dc);
  gdi::dcClip(dc);
  const Region &drawable = dc.effectiveClip;
  POINT o = gdi::dcOffset(dc);
  auto onSurface = [&](const RECT &r) { return offsetBy(ordered(r), o.x, o.y); };
  Region source = scroll ? onSurface(*scroll) : Region(drawable.box());
  Region area = clip ? onSurface(*clip) : source;
  area.combine(area, drawable, RegionOp::And);
  source.combine(source, drawable, RegionOp::And);
  Region filled = offsetBy(source, dx, dy);
  filled.combine(filled, area, RegionOp::And);
  if (!filled.empty()) {
    gdi::Source from;
    from.surface = &surface;
    gdi::rasterBlit(surface, gdi::Clip{filled.rects().data(), filled.rects().size()}, filled.box(), from, -dx, -dy,
                    gdi::Pattern{}, 0xCC);  // SRCCOPY
    if (bitmap) gdi::dibPush(*bitmap);
    // Moved screen pixels are a change of the screen like any drawing's:
    // a display showing the screen must hear of them.
    else if (!dc.printer) gdi::screenDamaged(filled.box());
  }
  area.combine(area, filled, RegionOp::Diff);
  return offsetBy(area, -o.x, -o.y);
}

}  // namespace

BOOL ScrollDC(HDC dc, int dx, int dy, const RECT *scroll, const RECT *clip, HRGN update, RECT *updateRect) {
  gdi::DcObject *d = gdi::findDc(dc);
  if (!d) return FALSE;
  gdi::RegionObject *out = nullptr;
  if (update && !(out = gdi::findRegion(update))) return FALSE;
  Region invalid = scrollPixels(*d, dx, dy, scroll, clip);
  if (out) out->region = invalid;
  if (updateRect) *updateRect = invalid.box();
  return TRUE;
}

int ScrollWindowEx(HWND handle, int dx, int dy, const RECT *scroll, const RECT *clip, HRGN update, RECT *updateRect,
                   UINT flags) {
  WindowRef window = findWindow(handle);
  if (!window) return ERROR;
  gdi::RegionObject *out = nullptr;
  if (update && !(out = gdi::findRegion(update))) return ERROR;
  RECT all = clientSize(*window);
  if (!scroll) scroll = &all;
  HDC dc = GetDCEx(handle, nullptr, DCX_CACHE);
  if (!dc) return ERROR;
  Region invalid = scrollPixels(*gdi::findDc(dc), dx, dy, scroll, clip);
  ReleaseDC(handle, dc);
  // What was waiting to be painted inside the scrolled area moves too.
  Region limit = ordered(*scroll);
  if (clip) limit.combine(limit, ordered(*clip), RegionOp::And);
  Region &pending = updateOf(*window);
  Region inside;
  inside.combine(pending, limit, RegionOp::And);
  pending.combine(pending, limit, RegionOp::Diff);
  inside = offsetBy(inside, dx, dy);
  inside.combine(inside, limit, RegionOp::And);
  pending.combine(pending, inside, RegionOp::Or);
  clipUpdates();
  if (flags & SW_INVALIDATE) {
    RECT client = screenClient(*window);
    invalidateScreen(*window, offsetBy(invalid, client.left, client.top), (flags & SW_ERASE) != 0);
  }
  if (out) out->region = invalid;
  if (updateRect) *updateRect = invalid.box();
  return gdi::regionType(invalid);
}
