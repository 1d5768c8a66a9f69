// Frames kept inside their rectangles and one-rectangle fills and frames.
// The inset rectangles go to a scratch list of the module's, regrown to
// twice the needed count and never shrunk, so framing allocates nothing
// once the list is large enough.
#include "window/look/vdrawutil.h"

#include <algorithm>
#include <cstdint>

#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdraw_int.h"

namespace {

struct DrawUtilData {
  vrect *inset;  // the frames' inset rectangles
  int insetCapacity;
};

void **moduleSlot;

void shutdown(void) {
  auto *data = static_cast<DrawUtilData *>(*moduleSlot);
  vmemFree(data->inset);
  data->inset = nullptr;
  data->insetCapacity = 0;
}

DrawUtilData *moduleData(void) {
  if (!moduleSlot) moduleSlot = vmoduleReserveSlot();
  if (!*moduleSlot) {
    vmoduleAllocSlot(moduleSlot, sizeof(DrawUtilData));
    auto *data = static_cast<DrawUtilData *>(*moduleSlot);
    data->inset = nullptr;
    data->insetCapacity = 0;
    vmoduleAddShutdown(shutdown);
  }
  return static_cast<DrawUtilData *>(*moduleSlot);
}

vrect *scratch(int count) {
  DrawUtilData *data = moduleData();
  if (count > data->insetCapacity) {
    int capacity = std::max(4, 2 * count);
    data->inset = static_cast<vrect *>(vmemRealloc(data->inset, (size_t)capacity * sizeof(vrect)));
    data->insetCapacity = capacity;
  }
  return data->inset;
}

int16_t saturated(int32_t v) { return (int16_t)std::clamp<int32_t>(v, INT16_MIN, INT16_MAX); }

struct FrameGeometry {
  int32_t width, dx, dy;
};

// Half the current line width, as the frames are inset by it.
FrameGeometry frameGeometry(void) {
  const vdrawGState *state = _vdrawState();
  int32_t w = state->roundedLineWidth;
  if (state->flags & vdrawStateSTROKE_ADJUST) {
    w = std::max(w, 1);
    int32_t h = w / 2;
    vword driverFlags = vdrawCurrentDriver->flags;
    return {w, driverFlags & 0x4 ? w - h : h, driverFlags & 0x8 ? w - h : h};
  }
  int32_t a = std::max((w + 1) / 2, 1);
  return {2 * a, a, a};
}

// The rectangles inset by half the line width, in the scratch list.
const vrect *insetRects(const vrect *rects, int count) {
  _vdrawCheckRects(rects, count);
  const FrameGeometry g = frameGeometry();
  vrect *inset = scratch(count);
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    inset[i] = {saturated(r.x + g.dx), saturated(r.y + g.dy), saturated(std::max<int32_t>(r.width - g.width, 0)),
                saturated(std::max<int32_t>(r.height - g.width, 0))};
  }
  return inset;
}

}  // namespace

void vdrawFrameRects(const vrect *rects, int count) {
  const vrect *inset = insetRects(rects, count);
  vdrawCurrentPathOps->rectStroke(inset, count);
}

void vdrawFrameArcs(const vrect *rects, int count, int angle1, int angle2) {
  const vrect *inset = insetRects(rects, count);
  vdrawStrokeArcs(inset, count, angle1, angle2);
}

void vdrawFrameRoundRects(const vrect *rects, int count, int radius) {
  const vrect *inset = insetRects(rects, count);
  vdrawStrokeRoundRects(inset, count, radius);
}

void vdrawFillRect(int x, int y, int width, int height) {
  const vrect r = {saturated(x), saturated(y), saturated(width), saturated(height)};
  vdrawCurrentPathOps->rectFill(&r, 1);
}

void vdrawFrameRect(int x, int y, int width, int height) {
  const vrect r = {saturated(x), saturated(y), saturated(width), saturated(height)};
  vdrawFrameRects(&r, 1);
}
