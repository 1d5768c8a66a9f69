// Images: the image slots give the driver a matrix from device space to
// image space; images at the current point take one pixel per device unit
// in the plain matrix kinds and one per user unit in the others. Mask paths
// replace the current path by a 1-bit image over a device rectangle.
#include <algorithm>

#include "runtime/vclass.h"
#include "runtime/vmem.h"
#include "window/draw/vdraw_int.h"
#include "window/raster/vimage.h"
#include "window/draw/vdraw_testing.h"

namespace {

// The matrices of images at the current point, their translations set
// before each use: kinds 0 and 1, kind 2 (y flipped), and the user-space
// identity of kinds 3 and 4.
constexpr vmatrixFixed kAtPoint = {vmatrixFixedTX | vmatrixFixedTY, vfixedONE, 0, 0, vfixedONE, 0, 0};
constexpr vmatrixFixed kAtPointFlipped = {vmatrixFixedTX | vmatrixFixedTY | vmatrixFixedFLIP_Y,
                                          vfixedONE, 0, 0, -vfixedONE, 0, 0};
constexpr vmatrix kUserIdentity = {1, 0, 0, 1, 0, 0};

// A missing image raises Arg/Null; an image deeper than 1 bit given as a
// mask raises Arg.
void checkImage(const vimage *image, bool mask) {
  if (!image) _vexGenerate(&vexArgNullClass, vexEND);
  if (mask && image->pixmap.depth > 1) _vexGenerate(&vexArgClass, vexEND);
}

void drawImage(vimage *image, const vmatrixFixed *toImage, bool mask) {
  void *data = _vdrawEngine.driverData;
  if (mask)
    vdrawCurrentDriver->drawMaskedImage(data, image, toImage);
  else
    vdrawCurrentDriver->drawImage(data, image, toImage);
}

// Paints the image (or the set pixels of a mask) placed by a matrix from
// user space to image space.
void paintImage(vimage *image, const vmatrix *matrix, bool mask) {
  checkImage(image, mask);
  if (!matrix) _vexGenerate(&vexArgNullClass, vexEND);
  vdrawAttributes *a = _vdrawState()->attributes;
  _vdrawUpdateInverse(a);
  vmatrix toImage;
  vmatrixConcat(&a->inverse, matrix, &toImage);
  vmatrixFixed fixed;
  vmatrixToFixed(&toImage, &fixed);
  _vdrawSyncState(vdrawSYNC_IMAGE);
  drawImage(image, &fixed, mask);
}

// The user-space identity moved so that the user current point is the
// image's origin.
vmatrix userAtPoint() {
  double x, y;
  vdrawGetCurrentPointFloat(&x, &y);
  vmatrix m;
  vmatrixTranslate(&kUserIdentity, -x, -y, &m);
  return m;
}

void paintImageAtPoint(vimage *image, bool mask) {
  checkImage(image, mask);
  _vdrawState();
  vdrawMatrixKind kind = _vdrawCurrentKind();
  if (kind >= vdrawMatrixSCALED) {
    vmatrix m = userAtPoint();
    paintImage(image, &m, mask);
    return;
  }
  _vdrawSyncState(vdrawSYNC_IMAGE);
  const vdrawPath *path = vdrawCurrentState->path;
  vmatrixFixed m = kind == vdrawMatrixFLIPPED ? kAtPointFlipped : kAtPoint;
  m.tx = _vdrawNeg(path->x);
  m.ty = kind == vdrawMatrixFLIPPED ? path->y : _vdrawNeg(path->y);
  drawImage(image, &m, mask);
}

}  // namespace

void _vdrawImage(vimage *image, const vmatrix *matrix) { paintImage(image, matrix, false); }
void _vdrawImageMask(vimage *image, const vmatrix *matrix) { paintImage(image, matrix, true); }
void _vdrawImageAtPoint(vimage *image) { paintImageAtPoint(image, false); }
void _vdrawImageMaskAtPoint(vimage *image) { paintImageAtPoint(image, true); }

// ---- mask paths -------------------------------------------------------------------------------------

void _vdrawSetCurrentPath(vdrawPath *path) {
  vdrawGState *s;
  try {
    s = _vdrawUnshareState();
  } catch (...) {
    _vdrawReleasePath(path);
    throw;
  }
  vdrawPath *old = s->path;
  s->path = path;
  _vdrawReleasePath(old);
  _vdrawSelectPathOps();
}

namespace {

int maskWidest = 0, maskTallest = 0;  // the testing extent

vdrawMaskSource *&sourceField(vdrawPath *path) { return reinterpret_cast<vdrawMaskSource **>(path->data)[1]; }
vimage *&imageField(vdrawPath *path) { return reinterpret_cast<vimage **>(path->data)[0]; }

using SourceGuard = vguard<vdrawMaskSource, _vdrawFreeMaskSource>;

// Draws the source's part over the device rectangle into a new image, which
// replaces the path's; the old image goes once the new one is whole.
void drawSource(vdrawPath *path, const vrect &area) {
  vdrawMaskSource *source = sourceField(path);
  vinstanceGuard image(reinterpret_cast<vinstance *>(_vdrawNewMaskImage(area.width, area.height)));
  {
    vdrawMaskBracket bracket(reinterpret_cast<vimage *>(image.get()), &area);
    // The matrix and point the source was made with, moved as the path has
    // moved, in the mask's device space.
    int offsetX = source->dx - area.x, offsetY = source->dy - area.y;
    vmatrix matrix = source->matrix;
    matrix.tx = (float)((double)matrix.tx + offsetX);
    matrix.ty = (float)((double)matrix.ty + offsetY);
    _vdrawSetMatrix(&matrix);
    _vdrawNewPathSlot();
    if (source->image) {
      _vdrawImageMask(source->image, &source->imageMatrix);
    } else {
      _vdrawSetFont(source->font);
      _vdrawMoveTo(_vdrawAdd(source->x, vfixedFromInt(offsetX)), _vdrawAdd(source->y, vfixedFromInt(offsetY)));
      _vdrawShow(source->characters, source->count);
    }
    bracket.end();
  }
  vimage *old = imageField(path);
  imageField(path) = reinterpret_cast<vimage *>(image.release());
  source->drawn = area;
  if (old) vinstanceDestroy(reinterpret_cast<vinstance *>(old));
}

}  // namespace

vimage *_vdrawNewMaskImage(int width, int height) {
  vimage *image = vimageCreate(width, height, 2);
  maskWidest = std::max(maskWidest, width);
  maskTallest = std::max(maskTallest, height);
  return image;
}

void vdrawTestMaskExtent(int *width, int *height) {
  *width = maskWidest;
  *height = maskTallest;
}

void vdrawTestResetMaskExtent(void) { maskWidest = maskTallest = 0; }

vdrawMaskSource *_vdrawNewMaskSource(int characters) {
  auto *source = static_cast<vdrawMaskSource *>(vmemAlloc(sizeof(vdrawMaskSource) + (size_t)characters));
  *source = vdrawMaskSource{};
  source->matrix = _vdrawState()->attributes->matrix;
  return source;
}

vdrawPath *_vdrawNewOwnedMaskPath(const vrect *rect) {
  vinstanceGuard image(reinterpret_cast<vinstance *>(_vdrawNewMaskImage(rect->width, rect->height)));
  vdrawPath *path = _vdrawNewMaskPath(reinterpret_cast<vimage *>(image.get()), rect);
  image.release();
  return path;
}

void _vdrawFreeMaskSource(vdrawMaskSource *source) {
  if (source->image) vinstanceDestroy(reinterpret_cast<vinstance *>(source->image));
  vmemFree(source);
}

void _vdrawReplacePathBySourcedMask(const vrectFloat &device, vdrawMaskSource *source) {
  SourceGuard owned(source);
  vrect bounds;
  vrectFromFloat(&device, &bounds);
  if (bounds.width < 1 || bounds.height < 1) {
    _vdrawSetCurrentPath(_vdrawNewRectPath(&bounds, 1));
    return;
  }
  vguard<vdrawPath, _vdrawReleasePath> mask(_vdrawNewSourcedMaskPath(&bounds, owned.release()));
  _vdrawCoverMask(mask.get());
  _vdrawSetCurrentPath(mask.release());
}

void _vdrawCoverMask(vdrawPath *path) {
  vdrawMaskSource *source = vdrawPathMaskSource(path);
  if (!source) return;
  vrect needed;
  vrectIntersect(&path->bounds, _vdrawDeviceBounds(), &needed);
  if (needed.width < 1 || needed.height < 1) return;
  if (imageField(path) && vrectContainsRect(&source->drawn, &needed)) return;
  drawSource(path, needed);
}

void _vdrawMaskPath(vimage *image, const vmatrix *matrix) {
  checkImage(image, true);
  if (!matrix) _vexGenerate(&vexArgNullClass, vexEND);
  // From image space to device space: the image's rectangle there.
  vmatrix fromImage;
  vmatrixInvert(matrix, &fromImage);
  vmatrixConcat(&fromImage, &_vdrawState()->attributes->matrix, &fromImage);
  const vrectFloat all = {0, 0, (float)image->pixmap.width, (float)image->pixmap.height};
  vrectFloat device;
  vmatrixTransformRect(&fromImage, &all, &device);
  // The source keeps a copy: the caller may change or destroy the image
  // before the path is used on another device.
  SourceGuard source(_vdrawNewMaskSource(0));
  source->image = vimageCreate(image->pixmap.width, image->pixmap.height, 2);
  vpixmapCopy(&image->pixmap, &source->image->pixmap);
  source->imageMatrix = *matrix;
  _vdrawReplacePathBySourcedMask(device, source.release());
}

void _vdrawMaskPathAtPoint(vimage *image) {
  checkImage(image, true);
  const vdrawGState *s = _vdrawState();
  constexpr uint16_t kDirections = vmatrixFixedFLIP_X | vmatrixFixedFLIP_Y;
  uint16_t flags = s->attributes->fixed.flags;
  if (_vdrawCurrentKind() >= vdrawMatrixSCALED || (flags & kDirections) != (s->device->matrix.flags & kDirections)) {
    // The image's rows and columns do not run along the device's: it is
    // drawn into a mask of its own.
    vmatrix m = userAtPoint();
    _vdrawMaskPath(image, &m);
    return;
  }
  // The image itself is the mask, over the device rectangle at the current
  // point; it stays the caller's.
  int x = _vdrawRoundFixed(s->path->x), y = _vdrawRoundFixed(s->path->y);
  int height = image->pixmap.height;
  vrect at;
  vrectSet(x, (flags & vmatrixFixedFLIP_Y) ? y - height : y, image->pixmap.width, height, &at);
  vdrawPath *mask = _vdrawNewMaskPath(image, &at);
  mask->flags |= vdrawPathFOREIGN_MASK;
  _vdrawSetCurrentPath(mask);
}
