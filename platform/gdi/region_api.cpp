// The region calls.
#include <cmath>
#include <cstring>

#include "platform/gdi/objects_int.h"
#include "platform/testing.h"

using namespace platform;
using namespace platform::gdi;

namespace {

// Serves the region calls on handles: creating calls build a Region and register it through
// addRegion, and the others look their handles up with findRegion and report failure when one is
// not found. Band arithmetic is left to Region; only the rounded corners are worked out here, row
// by row. Calls that combine, move or measure a region answer with its type from regionType.
HRGN addRegion(Region region) {
  auto object = std::make_shared<RegionObject>();
  object->region = std::move(region);
  return addObject<HRGN>(HandleKind::Region, object);
}

// Lets callers give opposite corners in either order; Region would take a reversed rectangle as
// empty.
void order(int &a, int &b) {
  if (a > b) std::swap(a, b);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  if (creationFails("CreateRectRgn")) return nullptr;
  order(left, right);
  order(top, bottom);
  return addRegion(Region(RECT{left, top, right, bottom}));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
  if (creationFails("CreateRoundRectRgn")) return nullptr;
  order(left, right);
  order(top, bottom);
  Region region(RECT{left, top, right, bottom});
  if (region.empty()) return addRegion(Region());
  // The box holds the clamped coordinates, and it must be copied before beginBuild empties the
  // region.
  RECT box = region.box();
  int64_t w = box.right - box.left, h = box.bottom - box.top;
  // The corner ellipse's radii, in pixels (halves allowed).
  double rx = std::min<int64_t>(std::abs(int64_t(width)), w) / 2.0;
  double ry = std::min<int64_t>(std::abs(int64_t(height)), h) / 2.0;
  // A corner without width or height leaves a plain rectangle; returning here also keeps ry * ry
  // from being a zero divisor in inset.
  if (rx <= 0 || ry <= 0) return addRegion(region);
  region.beginBuild();
  // Row y (centre y + 0.5) of a corner: the pixels whose centre lies inside
  // the ellipse centred ry below the top (or above the bottom) edge.
  LONG corner = static_cast<LONG>(std::ceil(ry));
  // Columns cut from each side of a corner row. With rx = ry = 2, row 0 has dy 1.5 and half about
  // 1.32, so the inset is ceil(0.18) = 1; row 1 has dy 0.5 and half about 1.94, so it is 0.
  auto inset = [&](int64_t row) -> LONG {
    double dy = ry - (row + 0.5);  // distance of the pixel centre from the ellipse centre
    if (dy <= 0) return 0;
    double t = 1.0 - (dy * dy) / (ry * ry);
    double half = t > 0 ? rx * std::sqrt(t) : 0.0;
    // The leftmost pixel whose centre (x + 0.5) is at least rx - half.
    return static_cast<LONG>(std::ceil(rx - half - 0.5));
  };
  // Rows between the corners are one band; only corner rows are computed.
  auto addRow = [&](int64_t row, int64_t rows) {
    // Mirrors the bottom corners onto the top ones: in a box of 10 rows, row 9 is inset like row
    // 0.
    int64_t fromEdge = std::min(row, h - 1 - row);
    LONG in = fromEdge < corner ? std::max<LONG>(0, inset(fromEdge)) : 0;
    LONG span[2] = {box.left + in, box.right - in};
    region.addBand(box.top + static_cast<LONG>(row), box.top + static_cast<LONG>(row + rows), span, 1);
  };
  int64_t row = 0;
  for (; row < h && row < corner; ++row) addRow(row, 1);
  // With h = 10 and corner = 2, rows 2 to 7 go in as one band. With h = 5 and corner = 3 the
  // corners meet, there is no middle, and the last loop goes on from row 3.
  if (h - corner > row) {
    addRow(row, h - corner - row);
    row = h - corner;
  }
  for (; row < h; ++row) addRow(row, 1);
  return addRegion(std::move(region));
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  RegionObject *out = findRegion(destination);
  RegionObject *a = findRegion(source1);
  if (!out || !a) return ERROR;
  // Copying is settled before source2 is looked up, so that handle may be null or stale in this
  // mode.
  if (mode == RGN_COPY) {
    out->region = a->region;
    return regionType(out->region);
  }
  RegionObject *b = findRegion(source2);
  if (!b) return ERROR;
  RegionOp op;
  switch (mode) {
    case RGN_AND: op = RegionOp::And; break;
    case RGN_OR: op = RegionOp::Or; break;
    case RGN_XOR: op = RegionOp::Xor; break;
    case RGN_DIFF: op = RegionOp::Diff; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
  }
  // The destination may also be one of the sources, since combine builds its result aside.
  out->region.combine(a->region, b->region, op);
  return regionType(out->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  RegionObject *r = findRegion(region);
  if (!r) return ERROR;
  if (!r->region.offset(dx, dy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  return regionType(r->region);
}

int GetRgnBox(HRGN region, RECT *box) {
  RegionObject *r = findRegion(region);
  if (!r || !box) return ERROR;
  *box = r->region.box();
  return regionType(r->region);
}

DWORD GetRegionData(HRGN region, DWORD size, RGNDATA *data) {
  RegionObject *r = findRegion(region);
  if (!r || platformFaultHit("GetRegionData")) return 0;
  const std::vector<RECT> &rects = r->region.rects();
  DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  // A call without a buffer only asks for the size to allocate.
  if (!data) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  RGNDATAHEADER header{};
  header.dwSize = sizeof(RGNDATAHEADER);
  header.iType = RDH_RECTANGLES;
  header.nCount = static_cast<DWORD>(rects.size());
  header.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  header.rcBound = r->region.box();
  std::memcpy(&data->rdh, &header, sizeof header);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!rects.empty()) std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
  // Success returns the size the caller passed, which may exceed the bytes written.
  return size;
}

BOOL PtInRegion(HRGN region, int x, int y) {
  RegionObject *r = findRegion(region);
  return r && r->region.contains(x, y);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  RegionObject *ra = findRegion(a), *rb = findRegion(b);
  if (!ra || !rb) return ERROR;
  // Comparing the lists is enough because equal areas have equal lists, however each region was
  // built.
  return ra->region == rb->region;
}
