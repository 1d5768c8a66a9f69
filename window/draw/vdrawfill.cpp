// Painting and clipping paths: fill and stroke of the three kinds of path,
// fills of possibly overlapping subpaths through a mask, masks drawn into
// 1-bit images, clips to paths, and the fill, stroke and clip slots.
#include <algorithm>

#include "runtime/vclass.h"
#include "runtime/vguard.h"
#include "runtime/vregion.h"
#include "window/draw/vdraw_int.h"
#include "window/raster/vimage.h"

namespace {

void requireRule(int rule) {
  if (rule != vdrawFILL_WINDING && rule != vdrawFILL_EVEN_ODD) _vexGenerate(&vexArgClass, vexEND);
}

using PathGuard = vguard<vdrawPath, _vdrawReleasePath>;

vimage *imageOf(vinstance *instance) { return reinterpret_cast<vimage *>(instance); }

// A new 1-bit image of the rectangle's size.
vinstance *newMask(const vrect &rect) {
  return reinterpret_cast<vinstance *>(_vdrawNewMaskImage(rect.width, rect.height));
}

// Moves a path by whole device units for the scope; it moves back on the
// way out, also when an exception unwinds (the path may be shared).
class MovedPath {
 public:
  MovedPath(vdrawPath *path, int dx, int dy) : path_(path), dx_(dx), dy_(dy) { _vdrawTranslatePath(path, dx, dy); }
  MovedPath(const MovedPath &) = delete;
  MovedPath &operator=(const MovedPath &) = delete;
  ~MovedPath() { _vdrawTranslatePath(path_, -dx_, -dy_); }

 private:
  vdrawPath *path_;
  int dx_, dy_;
};

// Subpaths may overlap when there are several, or a closed one followed by more.
bool mayOverlap(const vdrawPath *path) {
  if (path->flags & vdrawPathSUBPATHS) return true;
  return (path->flags & vdrawPathCLOSED) && path->used > 0 &&
         vdrawPathRecords(path)[path->used - 1].type != vdrawElementCLOSE;
}

// No-op paints nothing; exclusive or and invert (the masks' own mode) paint
// each subpath by itself, overlaps cancelling, as do the two modes only the
// drivers interpret.
bool paintsEachSubpath(int mode) {
  return mode == vdrawMODE_NOOP || mode == vdrawMODE_XOR || mode == vdrawMODE_INVERT ||
         mode == vdrawMODE_XOR_HILITE || mode == vdrawMODE_XOR_BACKGROUND;
}

// Fills an element path whose subpaths overlap: each subpath's polygon
// inverts a mask over their bounds, so overlaps combine by parity, and the
// colour is painted once through the mask. The mask covers only what the
// clip lets through on the device: nothing beyond it can be painted, and
// subpaths far larger than the device would otherwise make a mask of up to
// 32767 x 32767 pixels.
void fillThroughMask(vdrawPath *path, const vrect *rects, int count) {
  vrect bounds;
  vregionGetBounds(rects, count, &bounds);
  vrectIntersect(&bounds, &_vdrawState()->clip->bounds, &bounds);
  vrectIntersect(&bounds, _vdrawDeviceBounds(), &bounds);
  if (bounds.width < 1 || bounds.height < 1) return;
  vmatrixFixed matrix;
  _vdrawMaskMatrix(&bounds, &matrix);  // a device that rotates refuses before anything is drawn
  vinstanceGuard image(newMask(bounds));
  {
    vdrawMaskBracket mask(imageOf(image.get()), &bounds);
    _vdrawSetTransferMode(vdrawMODE_INVERT);
    _vdrawSyncState(vdrawSYNC_FILL);
    {
      MovedPath moved(path, -bounds.x, -bounds.y);
      _vdrawFillPathPolygons(path);
    }
    mask.end();
  }
  _vdrawSyncState(vdrawSYNC_IMAGE);
  vdrawCurrentDriver->drawMaskedImage(_vdrawEngine.driverData, imageOf(image.get()), &matrix);
}

}  // namespace

// ---- painting ----------------------------------------------------------------------------------------

void _vdrawFillPath(vdrawPath *path, int rule) {
  requireRule(rule);
  int kind = _vdrawCheckedPathKind(path);
  // A mask drawn from its source gets the part on this device first: that
  // drawing saves and restores the state.
  if (kind == vdrawPathMASK) _vdrawCoverMask(path);
  vdrawGState *s = _vdrawState();
  if ((s->flags & vdrawStateEVEN_ODD) != rule) {
    s = _vdrawUnshareState();
    s->flags = (uint16_t)((s->flags & ~vdrawStateEVEN_ODD) | rule);
    s->changed |= vdrawChangedFILL_RULE;
  }
  _vdrawSyncState(vdrawSYNC_FILL);
  void *data = _vdrawEngine.driverData;
  switch (kind) {
    case vdrawPathRECTS:
      vdrawCurrentDriver->fillRects(data, vdrawPathRects(path), path->used);
      return;
    case vdrawPathMASK: {
      // A sourced mask wholly off the device has no image: nothing shows.
      if (!vdrawPathMaskImage(path)) return;
      vmatrixFixed matrix;
      _vdrawMaskMatrix(&_vdrawMaskArea(path), &matrix);
      vdrawCurrentDriver->drawMaskedImage(data, vdrawPathMaskImage(path), &matrix);
      return;
    }
    default:
      if (mayOverlap(path) && !paintsEachSubpath(vdrawCurrentState->flags & vdrawStateMODE_MASK)) {
        const vrect *rects;
        int count;
        _vdrawPathToRects(path, &rects, &count);
        if (_vdrawRectsOverlap(rects, count)) {
          fillThroughMask(path, rects, count);
          return;
        }
      }
      _vdrawFillPathPolygons(path);
      return;
  }
}

void _vdrawStrokePath(vdrawPath *path) {
  int kind = _vdrawCheckedPathKind(path);
  if (kind == vdrawPathMASK) _vdrawUnimplemented("unable to stroke mask paths");
  _vdrawSyncState(vdrawSYNC_STROKE);
  if (kind == vdrawPathRECTS)
    vdrawCurrentDriver->strokeRects(_vdrawEngine.driverData, vdrawPathRects(path), path->used);
  else
    _vdrawStrokePathPolygons(path);
}

// ---- rectangles of paths -------------------------------------------------------------------------------

void _vdrawPathToRects(const vdrawPath *path, const vrect **rects, int *count) {
  if (_vdrawCheckedPathKind(path) == vdrawPathELEMENTS && (path->flags & (vdrawPathCURVES | vdrawPathARCS))) {
    // The bounds of the flattened path: curves lie inside their control
    // points, often well inside.
    PathGuard flat(_vdrawFlattenPath(path));
    _vdrawPathBounds(flat.get(), rects, count);
    return;
  }
  _vdrawPathBounds(path, rects, count);
}

int _vdrawRectsOverlap(const vrect *rects, int count) {
  if (count < 2) return 0;
  // Sorted by left edge, each rectangle is compared only with those that
  // start before its right edge.
  vrect *sorted = _vdrawScratchRects(count);
  std::copy(rects, rects + count, sorted);
  std::sort(sorted, sorted + count, [](const vrect &a, const vrect &b) { return a.x < b.x; });
  for (int i = 0; i < count; ++i) {
    const vrect &a = sorted[i];
    int right = a.x + a.width;
    for (int k = i + 1; k < count && sorted[k].x < right; ++k) {
      const vrect &b = sorted[k];
      if (b.width > 0 && std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height)) return 1;
    }
  }
  return 0;
}

int _vdrawRectsContain(const vrect *rects, int count, const vrect *rect) {
  for (int i = 0; i < count; ++i)
    if (vrectContainsRect(&rects[i], rect)) return 1;
  return 0;
}

// ---- masks --------------------------------------------------------------------------------------------

void _vdrawBeginMask(vimage *image, const vrect *rect) {
  // The mask's device space is the current device space moved by minus
  // the rectangle's origin.
  vmatrix matrix = _vdrawState()->attributes->matrix;
  matrix.tx = (float)((double)matrix.tx - rect->x);
  matrix.ty = (float)((double)matrix.ty - rect->y);
  const vrect all = {0, 0, rect->width, rect->height};
  _vdrawGSave();
  try {
    vdrawUseImageDevice(image, vdrawTargetMASK);
    _vdrawSetMatrix(&matrix);
    _vdrawSetTransferMode(vdrawMODE_CLEAR);
    _vdrawSyncState(vdrawSYNC_FILL);
    vdrawCurrentDriver->fillRects(_vdrawEngine.driverData, &all, 1);
    _vdrawSetTransferMode(vdrawMODE_SET);
  } catch (...) {
    vexDiscarding(_vdrawEndMask);
    throw;
  }
}

void _vdrawEndMask(void) {
  // The previous device's own gRestore is left out: its gSave never ran.
  _vdrawEngine.maskEnding = true;
  try {
    _vdrawGRestore();
  } catch (...) {
    _vdrawEngine.maskEnding = false;
    throw;
  }
  _vdrawEngine.maskEnding = false;
}

vdrawMaskBracket::~vdrawMaskBracket() {
  if (!ended_) vexDiscarding(_vdrawEndMask);
}

void vdrawMaskBracket::end() {
  ended_ = true;
  _vdrawEndMask();
}

void _vdrawMaskMatrix(const vrect *rect, vmatrixFixed *out) {
  const vmatrixFixed &device = _vdrawState()->device->matrix;
  if (device.flags & vmatrixFixedROTATE)
    _vdrawUnimplemented("unable to compute inverse of device transformation");
  *out = device;
  out->tx = vfixedFromDouble(device.a < 0 ? rect->x + rect->width : -rect->x);
  out->ty = vfixedFromDouble(device.d < 0 ? rect->y + rect->height : -rect->y);
  out->flags = vmatrixFixedClassify(out);
}

// ---- clips ---------------------------------------------------------------------------------------------------

vdrawPath *_vdrawClipToPath(int rule, vdrawPath *oldClip) {
  requireRule(rule);
  vdrawPath *path = _vdrawState()->path;
  // A mask becomes the clip itself when its image covers all its bounds; a
  // sourced one only partly drawn is drawn into a clip mask of the device's
  // part below.
  int kind = _vdrawCheckedPathKind(path);
  if (kind == vdrawPathMASK) _vdrawCoverMask(path);
  if (kind != vdrawPathELEMENTS &&
      (kind == vdrawPathRECTS || vrectEqual(&_vdrawMaskArea(path), &path->bounds)) &&
      (!oldClip || (_vdrawCheckedPathKind(oldClip) == vdrawPathRECTS &&
                    _vdrawRectsContain(vdrawPathRects(oldClip), oldClip->used, &path->bounds)))) {
    _vdrawRetainPath(path);
    return path;
  }
  const vrect *rects;
  int count;
  _vdrawPathToRects(path, &rects, &count);
  // The mask covers only the part of the path on the device: nothing
  // beyond the target's extent can be drawn, and a path far larger than
  // the device would otherwise make a mask of up to 32767 x 32767 pixels.
  vrect bounds;
  vregionGetBounds(rects, count, &bounds);
  vrectIntersect(&bounds, _vdrawDeviceBounds(), &bounds);
  if (oldClip) vrectIntersect(&bounds, &oldClip->bounds, &bounds);
  if (bounds.width < 1 || bounds.height < 1) return _vdrawNewRectPath(&bounds, 1);

  PathGuard mask(_vdrawNewOwnedMaskPath(&bounds));
  vdrawMaskBracket bracket(vdrawPathMaskImage(mask.get()), &bounds);
  _vdrawSetTransferMode(vdrawMODE_INVERT);
  if (oldClip) _vdrawSetDriverClip(oldClip, bounds.x, bounds.y);
  {
    MovedPath moved(path, -bounds.x, -bounds.y);
    _vdrawFillSlot(rule);
  }
  bracket.end();
  return mask.release();
}

void _vdrawClipSlot(int rule) {
  PathGuard clip(_vdrawClipToPath(rule, _vdrawState()->clip));
  vdrawGState *s = _vdrawUnshareState();
  vdrawPath *old = s->clip;
  s->clip = clip.release();
  _vdrawReleasePath(old);
  s->changed |= vdrawChangedCLIP;
}

void _vdrawDeviceClipSlot(int rule) {
  _vdrawSetDeviceClip(_vdrawClipToPath(rule, nullptr));
  _vdrawNewPathSlot();
}

void _vdrawFillSlot(int rule) {
  _vdrawFillPath(_vdrawState()->path, rule);
  _vdrawNewPathSlot();
}

void _vdrawStrokeSlot(void) {
  _vdrawStrokePath(_vdrawState()->path);
  _vdrawNewPathSlot();
}

// ---- saved paths ------------------------------------------------------------------------------------------

void _vdrawFillSavedPath(vdrawSavedPath *saved, int rule) {
  PathGuard path(_vdrawRealizeSavedPath(saved));
  _vdrawFillPath(path.get(), rule);
}

void _vdrawStrokeSavedPath(vdrawSavedPath *saved) {
  PathGuard path(_vdrawRealizeSavedPath(saved));
  _vdrawStrokePath(path.get());
}
