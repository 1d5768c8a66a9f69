// Pens: CreatePen, ExtCreatePen and their descriptions.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/gdi/objects_int.h"

using namespace platform;
using namespace platform::gdi;

namespace {

// ExtCreatePen checks the count against this before it reads the style array.
constexpr DWORD kMaxUserLengths = 16;

HPEN invalidPen() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HPEN createPen(int style, int width, COLORREF color) {
  if (creationFails("CreatePen")) return nullptr;
  // The styles from PS_SOLID to PS_INSIDEFRAME are consecutive, so this also refuses PS_USERSTYLE
  // and PS_ALTERNATE, which only ExtCreatePen accepts.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return invalidPen();
  auto pen = std::make_shared<PenObject>();
  pen->log = LOGPEN{UINT(style), POINT{width, 0}, color};
  pen->style = DWORD(style);
  // The LOGPEN keeps the width as given, while this one is at least 1: a width of 0 stays 0 in
  // `log` and becomes 1 here.
  pen->width = width > 1 ? DWORD(width) : 1;
  pen->brush.log = LOGBRUSH{BS_SOLID, color, 0};
  return addObject<HPEN>(HandleKind::Pen, pen);
}

HPEN extCreatePen(DWORD style, DWORD width, const LOGBRUSH *brush, DWORD styleCount, const DWORD *styles) {
  if (creationFails("ExtCreatePen")) return nullptr;
  if (!brush) return invalidPen();
  DWORD kind = style & PS_STYLE_MASK, type = style & PS_TYPE_MASK;
  bool geometric = type == PS_GEOMETRIC;
  if ((type != PS_COSMETIC && !geometric) || (style & ~(PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK | PS_TYPE_MASK)))
    return invalidPen();
  // PS_ALTERNATE is for cosmetic pens only, PS_INSIDEFRAME for geometric ones only.
  if (kind > PS_ALTERNATE || (geometric && kind == PS_ALTERNATE) || (!geometric && kind == PS_INSIDEFRAME))
    return invalidPen();
  // The masks are wider than the defined values: an end cap of 0x300 gets through the mask test
  // above, but lies beyond PS_ENDCAP_FLAT (0x200).
  if ((style & PS_ENDCAP_MASK) > PS_ENDCAP_FLAT || (style & PS_JOIN_MASK) > PS_JOIN_MITER) return invalidPen();
  if (!geometric && (width != 1 || brush->lbStyle != BS_SOLID)) return invalidPen();
  if (kind == PS_USERSTYLE) {
    if (styleCount == 0 || styleCount > kMaxUserLengths || !styles) return invalidPen();
    // Single zero lengths are accepted, so {0, 4} passes and {0, 0} does not.
    if (std::all_of(styles, styles + styleCount, [](DWORD v) { return v == 0; })) return invalidPen();
  } else if (styleCount != 0) {
    return invalidPen();
  }
  auto pen = std::make_shared<PenObject>();
  // brushFromLog has set the last error itself, so invalidPen must not overwrite it here.
  if (!brushFromLog(*brush, pen->brush)) return nullptr;
  pen->extended = true;
  pen->style = style;
  pen->width = geometric ? std::max<DWORD>(width, 1) : 1;
  if (kind == PS_USERSTYLE) pen->lengths.assign(styles, styles + styleCount);
  // The LOGPEN view of the pen, for the DC's queries.
  pen->log = LOGPEN{style, POINT{LONG(std::min<DWORD>(width, 0x7FFFFFFF)), 0}, brush->lbColor};
  return addObject<HPEN>(HandleKind::Pen, pen);
}

}  // namespace

HPEN CreatePen(int style, int width, COLORREF color) {
  return logged("CreatePen", {style, width, color}, createPen(style, width, color));
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH *brush, DWORD styleCount, const DWORD *styles) {
  // Refused calls are logged too, so a null brush must not be read: it shows as style -1 and
  // colour 0.
  return logged("ExtCreatePen",
                {style, width, brush ? static_cast<long long>(brush->lbStyle) : -1, brush ? brush->lbColor : 0,
                 styleCount},
                extCreatePen(style, width, brush, styleCount, styles));
}

namespace platform::gdi {

int describeExtendedPen(const PenObject &pen, int size, void *buffer) {
  // The structure is declared with one style entry, which counts even when unused: no lengths and
  // one length need the same size, three need two DWORDs more.
  size_t needed = offsetof(EXTLOGPEN, elpStyleEntry) + std::max<size_t>(pen.lengths.size(), 1) * sizeof(DWORD);
  if (!buffer) return static_cast<int>(needed);
  std::vector<unsigned char> out(needed, 0);
  EXTLOGPEN head{};
  head.elpPenStyle = pen.style;
  head.elpWidth = pen.width;
  head.elpBrushStyle = pen.brush.log.lbStyle;
  head.elpColor = pen.brush.log.lbColor;
  head.elpHatch = pen.brush.log.lbHatch;
  head.elpNumEntries = static_cast<DWORD>(pen.lengths.size());
  // Stops short of the style entry, which stays zero unless the pen has lengths to put there.
  std::memcpy(out.data(), &head, offsetof(EXTLOGPEN, elpStyleEntry));
  if (!pen.lengths.empty())
    std::memcpy(out.data() + offsetof(EXTLOGPEN, elpStyleEntry), pen.lengths.data(),
                pen.lengths.size() * sizeof(DWORD));
  int count = std::min(size, static_cast<int>(needed));
  std::memcpy(buffer, out.data(), count);
  return count;
}

}  // namespace platform::gdi
