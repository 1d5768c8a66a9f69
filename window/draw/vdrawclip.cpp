// Clips and rectangles: the state's clip and the engine's device clip as
// rectangle lists, the effective clip given to the driver, the rectangle
// operations of the path table, and the clip and path queries.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "runtime/vclass.h"
#include "runtime/vguard.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vregion.h"
#include "window/draw/vdraw_int.h"
#include "window/raster/vimage.h"

namespace {

// Room for twice the count (at least 8), reckoned in 64 bits: a count past
// half the int range gets the largest room an int can count instead.
template <class T>
T *growScratch(T *&array, int32_t &capacity, int count) {
  if (count > capacity) {
    int64_t room = std::clamp<int64_t>(2 * (int64_t)count, 8, INT32_MAX);
    array = static_cast<T *>(vmemRealloc(array, (size_t)room * sizeof(T)));
    capacity = (int32_t)room;
  }
  return array;
}

constexpr vrect kNoRect = {0, 0, 0, 0};

bool deviceClipApplies() { return vdrawCurrentState->device->targetFlags & vdrawTargetDEVICE_CLIP; }

void clipChanged() { vdrawCurrentState->changed |= vdrawChangedCLIP; }

// Makes the path a field holds the list of the rectangles: written in place
// when it is an unshared list of as many, else a new list.
void setRectPath(vdrawPath **field, const vrect *rects, int count) {
  vdrawPath *path = *field;
  if (vdrawPathKind(path) == vdrawPathRECTS && path->count == 1 && path->used == count) {
    std::copy(rects, rects + count, vdrawPathRects(path));
    vregionGetBounds(rects, count, &path->bounds);
    return;
  }
  vdrawPath *list = _vdrawNewRectPath(rects, count);
  *field = list;
  _vdrawReleasePath(path);
}

// The device clip becomes the rectangles.
void setDeviceClipRects(const vrect *rects, int count) {
  setRectPath(&_vdrawEngine.deviceClip, rects, count);
  if (deviceClipApplies()) clipChanged();
}

}  // namespace

void _vdrawSetDeviceClip(vdrawPath *clip) {
  _vdrawReleasePath(std::exchange(_vdrawEngine.deviceClip, clip));
  if (deviceClipApplies()) clipChanged();
}

namespace {

void requireClipKind(const vdrawPath *path) {
  switch (vdrawPathKind(path)) {
    case vdrawPathRECTS: return;
    case vdrawPathMASK: return;
    case vdrawPathELEMENTS:
      _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "unable to set device clip to element path", vexEND);
    default:
      _vexGenerate(&vexValueClass, vexEND);
  }
}

// The rectangles of an intersection of two rectangle lists; none gives one
// empty rectangle.
struct Intersection {
  vguard<vrect, vregionFree> combined;
  vrect one = kNoRect;
  const vrect *rects = &one;
  int count = 1;

  Intersection(const vrect *a, int countA, const vrect *b, int countB) {
    if (countA == 1 && countB == 1) {
      vrectIntersect(a, b, &one);
      return;
    }
    int n = 0;
    combined.reset(vregionCombine(a, b, countA, countB, vregionMARK_A, vregionMARK_B, vregionMARK_BOTH, &n));
    if (n > 0) rects = combined.get(), count = n;
  }
};

const vrect &deviceBounds() { return *_vdrawDeviceBounds(); }

// The device clip's rectangles as the queries report it: the device clip
// when the target has one, else the device bounds.
void deviceClipRects(const vrect **rects, int *count) {
  if (vdrawCurrentState->device->targetFlags & (vdrawTargetDEVICE_CLIP | vdrawTargetREPORT_DEVICE_CLIP)) {
    _vdrawPathBounds(_vdrawEngine.deviceClip, rects, count);
  } else {
    *rects = &deviceBounds();
    *count = 1;
  }
}

// The scratch mask that two clips combine into, kept between uses and
// made again when another size is needed; destroyed at exit.
vimage *scratchMask;

void destroyScratchMask() {
  vimage *mask = std::exchange(scratchMask, nullptr);
  if (mask) vinstanceDestroy(reinterpret_cast<vinstance *>(mask));
}

vimage *scratchMaskOfSize(int width, int height) {
  if (scratchMask && scratchMask->pixmap.width == width && scratchMask->pixmap.height == height) return scratchMask;
  static bool registered = false;
  if (!registered) registered = vmainAtExit(destroyScratchMask) == 0;
  if (scratchMask) {
    // The driver may clip to the old mask: it clips to nothing until the
    // new one is given.
    vdrawCurrentDriver->setClipRects(_vdrawEngine.driverData, &kNoRect, 1);
    destroyScratchMask();
  }
  scratchMask = _vdrawNewMaskImage(width, height);
  return scratchMask;
}

// The intersection of two clips one of which is a mask, over the rectangle
// where their bounds meet: the clip that is not a mask (the device clip
// when both are) clips the drawing of the other into the scratch mask,
// which becomes the driver's clip.
void sendMaskClip(const vdrawPath *clip, const vdrawPath *device, const vrect &both) {
  vimage *mask = scratchMaskOfSize(both.width, both.height);
  const vdrawPath *plain = vdrawPathKind(clip) == vdrawPathMASK ? device : clip;
  const vdrawPath *other = plain == clip ? device : clip;
  {
    vdrawMaskBracket bracket(mask, &both);
    _vdrawSetDriverClip(plain, both.x, both.y);
    _vdrawSyncState(vdrawSYNC_IMAGE);
    vrect at;
    vrectOffset(&other->bounds, -both.x, -both.y, &at);
    vmatrixFixed matrix;
    _vdrawMaskMatrix(&at, &matrix);
    vdrawCurrentDriver->drawMaskedImage(_vdrawEngine.driverData, vdrawPathMaskImage(other), &matrix);
    bracket.end();
  }
  vdrawCurrentDriver->setClipMask(_vdrawEngine.driverData, mask, both.x, both.y);
}

}  // namespace

void _vdrawDropScratchMask(void) { destroyScratchMask(); }

vrect *_vdrawScratchRects(int count) {
  return growScratch(_vdrawEngine.rects, _vdrawEngine.rectCapacity, count);
}

vrectFloat *_vdrawScratchFloatRects(int count) {
  return growScratch(_vdrawEngine.floatRects, _vdrawEngine.floatRectCapacity, count);
}

vrect *_vdrawScratchBounds(int count) {
  return growScratch(_vdrawEngine.bounds, _vdrawEngine.boundsCapacity, count);
}

void _vdrawCheckRects(const void *rects, int count) {
  if (count < 0) _vexGenerate(&vexArgRangeClass, vexEND);
  if (count > 0 && !rects) _vexGenerate(&vexArgNullClass, vexEND);
}

// ---- the clips --------------------------------------------------------------------------------------

void _vdrawInitClip(void) {
  vdrawGState *s = _vdrawUnshareState();
  const vrect bounds = deviceBounds();
  vdrawPath *clip = s->clip;
  if (vdrawPathKind(clip) == vdrawPathRECTS && clip->count == 1 && clip->used == 1) {
    if (vrectEqual(&vdrawPathRects(clip)[0], &bounds)) return;
    vdrawPathRects(clip)[0] = bounds;
    clip->bounds = bounds;
  } else {
    s->clip = _vdrawNewRectPath(&bounds, 1);
    _vdrawReleasePath(clip);
  }
  clipChanged();
}

void _vdrawInitDeviceClip(void) {
  _vdrawState();
  const vrect bounds = deviceBounds();
  setDeviceClipRects(&bounds, 1);
}

// The clip (or the device clip) becomes the current path, shared with it.
void _vdrawClipPath(void) {
  vdrawGState *s = _vdrawUnshareState();
  _vdrawReplacePath(&s->path, s->clip);
  _vdrawSelectPathOps();
}

void _vdrawDeviceClipPath(void) {
  vdrawGState *s = _vdrawUnshareState();
  _vdrawReplacePath(&s->path, _vdrawEngine.deviceClip);
  _vdrawSelectPathOps();
}

void _vdrawNoPointClip(int) {
  vdrawGState *s = _vdrawUnshareState();
  setRectPath(&s->clip, &kNoRect, 1);
  clipChanged();
}

void _vdrawNoPointDeviceClip(int) {
  _vdrawState();
  setDeviceClipRects(&kNoRect, 1);
}

void _vdrawNoPointFill(int) {}
void _vdrawNoPointStroke(void) {}

void _vdrawReversePath(void) { _vdrawUnimplemented("ReversePath is not implemented"); }
void _vdrawStrokePathSlot(void) { _vdrawUnimplemented("StrokePath is not implemented"); }

// ---- the effective clip ---------------------------------------------------------------------------------

void _vdrawSetDriverClip(const vdrawPath *clip, int dx, int dy) {
  void *data = _vdrawEngine.driverData;
  requireClipKind(clip);
  if (vdrawPathKind(clip) == vdrawPathMASK) {
    vdrawCurrentDriver->setClipMask(data, vdrawPathMaskImage(clip), clip->bounds.x - dx, clip->bounds.y - dy);
    return;
  }
  const vrect *rects = vdrawPathRects(clip);
  if (dx != 0 || dy != 0) {
    vrect *moved = _vdrawScratchRects(clip->used);
    for (int32_t i = 0; i < clip->used; ++i) vrectOffset(&rects[i], -dx, -dy, &moved[i]);
    rects = moved;
  }
  vdrawCurrentDriver->setClipRects(data, rects, clip->used);
}

void _vdrawSendClip(void) {
  const vdrawPath *clip = vdrawCurrentState->clip;
  if (!deviceClipApplies()) {
    _vdrawSetDriverClip(clip, 0, 0);
    return;
  }
  const vdrawPath *device = _vdrawEngine.deviceClip;
  requireClipKind(clip);
  requireClipKind(device);
  if (vdrawPathKind(device) == vdrawPathRECTS &&
      _vdrawRectsContain(vdrawPathRects(device), device->used, &clip->bounds)) {
    _vdrawSetDriverClip(clip, 0, 0);
    return;
  }
  vrect both;
  vrectIntersect(&clip->bounds, &device->bounds, &both);
  void *data = _vdrawEngine.driverData;
  if (both.width < 1 || both.height < 1) {
    vdrawCurrentDriver->setClipRects(data, &both, 1);
    return;
  }
  if (vdrawPathKind(clip) == vdrawPathMASK || vdrawPathKind(device) == vdrawPathMASK) {
    sendMaskClip(clip, device, both);
    return;
  }
  if (clip->used == 1 && device->used == 1) {
    vdrawCurrentDriver->setClipRects(data, &both, 1);
    return;
  }
  int n = 0;
  vguard<vrect, vregionFree> combined(vregionCombine(vdrawPathRects(clip), vdrawPathRects(device), clip->used,
                                                     device->used, vregionMARK_A, vregionMARK_B,
                                                     vregionMARK_BOTH, &n));
  vdrawCurrentDriver->setClipRects(data, combined.get(), n);
}

// ---- rectangle operations ------------------------------------------------------------------------------

namespace {

// newPath, then the rectangles as closed subpaths through the current path table.
template <class Rect>
void rectsAsPath(const Rect *rects, int count) {
  if constexpr (std::is_same_v<Rect, vrect>)
    _vdrawRectsPath(rects, count);
  else
    _vdrawRectsPathFloat(rects, count);
}

// Paints the rectangles as a path in a saved state, for matrices that
// rotate or shear.
template <class Rect>
void paintAsPath(const Rect *rects, int count, bool fill) {
  vdrawSaveBracket saved;
  rectsAsPath(rects, count);
  if (fill)
    vdrawCurrentPathOps->fill(vdrawFILL_WINDING);
  else
    vdrawCurrentPathOps->stroke();
  saved.restore();
}

template <class Rect>
vrect *toDevice(const Rect *rects, int count) {
  if constexpr (std::is_same_v<Rect, vrect>)
    return _vdrawRectsToDevice(rects, count);
  else
    return _vdrawRectsFloatToDevice(rects, count);
}

template <class Rect>
void paintRects(const Rect *rects, int count, bool fill) {
  _vdrawCheckRects(rects, count);
  _vdrawState();
  if (_vdrawCurrentKind() == vdrawMatrixGENERAL) {
    paintAsPath(rects, count, fill);
    return;
  }
  _vdrawSyncState(fill ? vdrawSYNC_FILL : vdrawSYNC_STROKE);
  vrect *device = toDevice(rects, count);
  if (fill)
    vdrawCurrentDriver->fillRects(_vdrawEngine.driverData, device, count);
  else
    vdrawCurrentDriver->strokeRects(_vdrawEngine.driverData, device, count);
}

template <class Rect>
void clipRects(const Rect *rects, int count) {
  _vdrawCheckRects(rects, count);
  vdrawGState *s = _vdrawState();
  if (_vdrawCurrentKind() == vdrawMatrixGENERAL || vdrawPathKind(s->clip) != vdrawPathRECTS) {
    rectsAsPath(rects, count);
    vdrawCurrentPathOps->clip(vdrawFILL_WINDING);
    vdrawCurrentPathOps->newPath();
    return;
  }
  const vrect *device = toDevice(rects, count);
  const vdrawPath *clip = s->clip;
  Intersection result(vdrawPathRects(clip), clip->used, device, count);
  s = _vdrawUnshareState();
  setRectPath(&s->clip, result.rects, result.count);
  clipChanged();
  _vdrawEngine.defaultPathOps->newPath();
}

template <class Rect>
void deviceClipRects(const Rect *rects, int count) {
  _vdrawCheckRects(rects, count);
  _vdrawState();
  if (_vdrawCurrentKind() == vdrawMatrixGENERAL) {
    rectsAsPath(rects, count);
    vdrawCurrentPathOps->deviceClip(vdrawFILL_WINDING);
    return;
  }
  setDeviceClipRects(toDevice(rects, count), count);
  _vdrawEngine.defaultPathOps->newPath();
}

}  // namespace

void _vdrawRectFill(const vrect *rects, int count) { paintRects(rects, count, true); }
void _vdrawRectFillFloat(const vrectFloat *rects, int count) { paintRects(rects, count, true); }
void _vdrawRectStroke(const vrect *rects, int count) { paintRects(rects, count, false); }
void _vdrawRectStrokeFloat(const vrectFloat *rects, int count) { paintRects(rects, count, false); }
void _vdrawRectClip(const vrect *rects, int count) { clipRects(rects, count); }
void _vdrawRectClipFloat(const vrectFloat *rects, int count) { clipRects(rects, count); }
void _vdrawRectDeviceClip(const vrect *rects, int count) { deviceClipRects(rects, count); }
void _vdrawRectDeviceClipFloat(const vrectFloat *rects, int count) { deviceClipRects(rects, count); }

// ---- queries ----------------------------------------------------------------------------------------------

namespace {

// Device rectangles into user rectangles of the query's kind.
void toUser(const vrect *device, int n, const vrect **rects, int *count) { _vdrawRectsToUser(device, n, rects, count); }
void toUser(const vrect *device, int n, const vrectFloat **rects, int *count) {
  _vdrawRectsToUserFloat(device, n, rects, count);
}

// The bounds of one of the state's paths as user rectangles.
template <class Rect>
void pathQuery(vdrawPath *vdrawGState::*field, const Rect **rects, int *count) {
  const vrect *device;
  int n;
  _vdrawPathBounds(_vdrawState()->*field, &device, &n);
  toUser(device, n, rects, count);
}

template <class Rect>
void deviceClipQuery(const Rect **rects, int *count) {
  const vrect *device;
  int n;
  _vdrawState();
  deviceClipRects(&device, &n);
  toUser(device, n, rects, count);
}

}  // namespace

void _vdrawGetClipRects(const vrect **rects, int *count) { pathQuery(&vdrawGState::clip, rects, count); }
void _vdrawGetClipRectsFloat(const vrectFloat **rects, int *count) { pathQuery(&vdrawGState::clip, rects, count); }
void _vdrawGetPathRects(const vrect **rects, int *count) { pathQuery(&vdrawGState::path, rects, count); }
void _vdrawGetPathRectsFloat(const vrectFloat **rects, int *count) { pathQuery(&vdrawGState::path, rects, count); }
void _vdrawGetDeviceClipRects(const vrect **rects, int *count) { deviceClipQuery(rects, count); }
void _vdrawGetDeviceClipRectsFloat(const vrectFloat **rects, int *count) { deviceClipQuery(rects, count); }
