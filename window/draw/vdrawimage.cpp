// Images: the image slots give the driver a matrix from device space to
// image space; images at the current point take one pixel per device unit
// in the plain matrix kinds and one per user unit in the others. Mask paths
// replace the current path by a 1-bit image over a device rectangle.
#include "runtime/vclass.h"
#include "window/draw/vdraw_int.h"
#include "window/raster/vimage.h"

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

vdrawPath *_vdrawNewOwnedMaskPath(const vrect *rect) {
  vinstanceGuard image(reinterpret_cast<vinstance *>(vimageCreate(rect->width, rect->height, 2)));
  vdrawPath *path = _vdrawNewMaskPath(reinterpret_cast<vimage *>(image.get()), rect);
  image.release();
  return path;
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
  _vdrawReplacePathByMask(device, [&](const vrect &) { _vdrawImageMask(image, matrix); });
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
