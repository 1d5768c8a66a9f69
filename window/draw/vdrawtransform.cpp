// Coordinates: the five kinds of current matrix, the ten default path tables
// with each kind's conversions, the matrix operators, the current point,
// and rectangles between user and device space.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "window/draw/vdraw_int.h"

namespace {

// Looked up through vdrawCurrentState on each call, so the conversions follow whichever state is
// current when they run.
const vdrawAttributes &attributes() { return *vdrawCurrentState->attributes; }

// The inverse is worked out on demand: matrix changes only mark it stale, and the first conversion
// to user space that needs it pays for the inversion. Going around this function would risk
// reading the inverse of an earlier matrix.
const vmatrix &inverseMatrix() {
  vdrawAttributes *a = vdrawCurrentState->attributes;
  _vdrawUpdateInverse(a);
  return a->inverse;
}

// Takes 64 bits so that a coordinate plus a translation is summed in full before it is limited.
// 40000 becomes 32767, where a bare cast would wrap it to a negative number.
int16_t clamp16(int64_t v) { return (int16_t)std::clamp<int64_t>(v, INT16_MIN, INT16_MAX); }

// The rounded fixed translation.
int64_t roundedTranslation(vfixed t) { return ((int64_t)t + 0x8000) >> 16; }

// ---- path-table slots 0-3 -------------------------------------------------------------------------

template <vdrawMatrixKind K>
void distanceToDevice(double dx, double dy, double *outDx, double *outDy) {
  // A distance has no position, so the translation never enters here: the identity and translation
  // kinds return these values as they are.
  double x = dx, y = dy;
  if constexpr (K == vdrawMatrixFLIPPED) {
    y = -dy;
  } else if constexpr (K == vdrawMatrixSCALED) {
    // This kind has no rotation terms to apply, so two products are enough. With a = 2 and d = -2
    // the distance (3, 4) becomes (6, -8).
    const vmatrix &m = attributes().matrix;
    x = m.a * dx;
    y = m.d * dy;
  } else if constexpr (K == vdrawMatrixGENERAL) {
    vmatrixTransformDistance(&attributes().matrix, dx, dy, &x, &y);
  }
  *outDx = x;
  *outDy = y;
}

// Undoes slot 0. A flip is its own inverse, so that kind needs no inverse matrix; the scaled and
// general kinds share one branch, which relies on their being the last two values of
// vdrawMatrixKind.
template <vdrawMatrixKind K>
void distanceToUser(double dx, double dy, double *outDx, double *outDy) {
  double x = dx, y = dy;
  if constexpr (K == vdrawMatrixFLIPPED) {
    y = -dy;
  } else if constexpr (K >= vdrawMatrixSCALED) {
    vmatrixTransformDistance(&inverseMatrix(), dx, dy, &x, &y);
  }
  *outDx = x;
  *outDy = y;
}

// Undoes slot 3. The two plain kinds with a translation solve for the point directly and leave a
// stale inverse stale; only the scaled and general kinds ask for it.
template <vdrawMatrixKind K>
void pointToUser(double px, double py, double *outX, double *outY) {
  double x = px, y = py;
  if constexpr (K == vdrawMatrixTRANSLATION) {
    const vmatrix &m = attributes().matrix;
    x = px - m.tx;
    y = py - m.ty;
  } else if constexpr (K == vdrawMatrixFLIPPED) {
    const vmatrix &m = attributes().matrix;
    x = px - m.tx;
    // The flip maps y to ty - y, and the same subtraction leads back: with ty = 100, user 30 goes
    // to device 70, and 100 - 70 gives 30 again.
    y = m.ty - py;
  } else if constexpr (K >= vdrawMatrixSCALED) {
    vmatrixTransformPoint(&inverseMatrix(), px, py, &x, &y);
  }
  *outX = x;
  *outY = y;
}

template <vdrawMatrixKind K>
void pointToDevice(double px, double py, double *outX, double *outY) {
  double x = px, y = py;
  if constexpr (K == vdrawMatrixTRANSLATION) {
    const vmatrix &m = attributes().matrix;
    x = px + m.tx;
    y = py + m.ty;
  } else if constexpr (K == vdrawMatrixFLIPPED) {
    const vmatrix &m = attributes().matrix;
    x = m.tx + px;
    y = m.ty - py;
  } else if constexpr (K == vdrawMatrixSCALED) {
    const vmatrix &m = attributes().matrix;
    // Only a, d and the translation count in this kind. With a = 2 and tx = 10, x = 3 lands on 16.
    x = m.a * px + m.tx;
    y = m.d * py + m.ty;
  } else if constexpr (K == vdrawMatrixGENERAL) {
    vmatrixTransformPoint(&attributes().matrix, px, py, &x, &y);
  }
  *outX = x;
  *outY = y;
}

// ---- construction by kind ---------------------------------------------------------------------------

// A user point (doubles) through slot 3, into 16.16.
template <vdrawMatrixKind K>
void deviceFixedPoint(double x, double y, vfixed *fx, vfixed *fy) {
  double dx, dy;
  // The whole transformation is done in doubles and converted once at the end, so the scale
  // factors are not first cut down to 16.16.
  pointToDevice<K>(x, y, &dx, &dy);
  *fx = vfixedFromDouble(dx);
  *fy = vfixedFromDouble(dy);
}

// A user distance (doubles) through slot 0, into 16.16.
template <vdrawMatrixKind K>
void deviceFixedDistance(double x, double y, vfixed *fx, vfixed *fy) {
  double dx, dy;
  distanceToDevice<K>(x, y, &dx, &dy);
  *fx = vfixedFromDouble(dx);
  *fy = vfixedFromDouble(dy);
}

// Integer points: shifts and the fixed translation in the plain kinds.
template <vdrawMatrixKind K>
void intPoint(int x, int y, vfixed *fx, vfixed *fy) {
  if constexpr (K >= vdrawMatrixSCALED) {
    deviceFixedPoint<K>(x, y, fx, fy);
  } else {
    _vdrawState();
    // The plain kinds work from the fixed form of the matrix and never pass through doubles.
    // Flipped with ty = 100.0, the integer y = 30 gives 70.0 in 16.16.
    const vmatrixFixed &m = attributes().fixed;
    *fx = _vdrawAdd(m.tx, vfixedFromInt(x));
    *fy = K == vdrawMatrixFLIPPED ? _vdrawSub(m.ty, vfixedFromInt(y)) : _vdrawAdd(m.ty, vfixedFromInt(y));
  }
}

// As intPoint but without the translation, which must not be counted again in an offset. In the
// flipped kind dy = 3 becomes -3.0.
template <vdrawMatrixKind K>
void intDistance(int dx, int dy, vfixed *fx, vfixed *fy) {
  if constexpr (K >= vdrawMatrixSCALED) {
    deviceFixedDistance<K>(dx, dy, fx, fy);
  } else {
    *fx = vfixedFromInt(dx);
    *fy = K == vdrawMatrixFLIPPED ? _vdrawNeg(vfixedFromInt(dy)) : vfixedFromInt(dy);
  }
}

// In the flipped kind y is converted first and negated afterwards, so its fixed value is the exact
// negation of what the unflipped kinds produce.
template <vdrawMatrixKind K>
void floatDistance(double dx, double dy, vfixed *fx, vfixed *fy) {
  if constexpr (K >= vdrawMatrixSCALED) {
    deviceFixedDistance<K>(dx, dy, fx, fy);
  } else {
    *fx = vfixedFromDouble(dx);
    *fy = K == vdrawMatrixFLIPPED ? _vdrawNeg(vfixedFromDouble(dy)) : vfixedFromDouble(dy);
  }
}

// An integer point into device space, then the construction.
template <vdrawMatrixKind K, void (*Build)(vfixed, vfixed)>
void atIntPoint(int x, int y) {
  // Build is a template argument, not a parameter, so each instance keeps the plain (int, int)
  // signature its table slot requires.
  vfixed fx, fy;
  intPoint<K>(x, y, &fx, &fy);
  Build(fx, fy);
}

// moveTo adds the fixed translation after converting the point.
template <vdrawMatrixKind K>
void moveToFloat(double x, double y) {
  vfixed fx, fy;
  if constexpr (K >= vdrawMatrixSCALED) {
    deviceFixedPoint<K>(x, y, &fx, &fy);
  } else {
    _vdrawState();
    const vmatrixFixed &m = attributes().fixed;
    // Two values already in 16.16 are added here, the translation having been rounded when the
    // matrix was set. lineToFloat rounds only the finished sum, so the same user point given to
    // both can end up one unit of 1/65536 apart.
    fx = _vdrawAdd(m.tx, vfixedFromDouble(x));
    fy = K == vdrawMatrixFLIPPED ? _vdrawSub(m.ty, vfixedFromDouble(y)) : _vdrawAdd(m.ty, vfixedFromDouble(y));
  }
  _vdrawMoveTo(fx, fy);
}

// lineTo adds the float translation before converting.
template <vdrawMatrixKind K>
void lineToFloat(double x, double y) {
  vfixed fx, fy;
  if constexpr (K >= vdrawMatrixSCALED) {
    deviceFixedPoint<K>(x, y, &fx, &fy);
  } else {
    _vdrawState();
    const vmatrix &m = attributes().matrix;
    // The sum is formed in doubles from the float matrix and converted once. Sharing code with
    // moveToFloat would change the last bit of some line ends.
    fx = vfixedFromDouble(m.tx + x);
    fy = vfixedFromDouble(K == vdrawMatrixFLIPPED ? m.ty - y : m.ty + y);
  }
  _vdrawLineTo(fx, fy);
}

// An offset of integers or doubles into device space, then the construction.
template <vdrawMatrixKind K, void (*Build)(vfixed, vfixed)>
void byIntOffset(int dx, int dy) {
  vfixed fx, fy;
  // Converted as a distance: the offset is relative to the current point, whose device coordinates
  // already contain the translation.
  intDistance<K>(dx, dy, &fx, &fy);
  Build(fx, fy);
}

template <vdrawMatrixKind K, void (*Build)(vfixed, vfixed)>
void byFloatOffset(double dx, double dy) {
  vfixed fx, fy;
  floatDistance<K>(dx, dy, &fx, &fy);
  Build(fx, fy);
}

// ---- slots without a current point -----------------------------------------------------------------

void nothing(void) {}
// The test for a current point is made once, when the table is selected, so the ordinary slots
// need not repeat it. There is one stub per signature because the slots are typed function
// pointers.
void noPointInt(int, int) { _vdrawRaiseNoCurrentPoint(); }
void noPointFloat(double, double) { _vdrawRaiseNoCurrentPoint(); }
void noPointCurve(double, double, double, double, double, double) { _vdrawRaiseNoCurrentPoint(); }
void noPointWidthShow(double, double, int, double, double, const char *, int) { _vdrawRaiseNoCurrentPoint(); }
// Serves both show and charPath, which share a signature.
void noPointShow(const char *, int) { _vdrawRaiseNoCurrentPoint(); }
void noPointAdvanceShow(const char *, int, const float *, int) { _vdrawRaiseNoCurrentPoint(); }
// Serves the three slots that place an image or mask at the current point.
void noPointImage(vimage *) { _vdrawRaiseNoCurrentPoint(); }

// Table K for kind K with a current point (P), table K + 5 without.
template <vdrawMatrixKind K, bool P>
constexpr vdrawPathOps pathTable() {
  // The values are matched to the fields by position. Two neighbours of the same type could be
  // swapped here without an error, and the offset checks below would not notice, as they test the
  // structure and not this list. Slots without a choice on P need no current point; closing or
  // renewing a path without one does nothing instead of raising.
  return vdrawPathOps{
      vdrawPathOpsHAS_SHAPES,
      distanceToDevice<K>,
      distanceToUser<K>,
      pointToUser<K>,
      pointToDevice<K>,
      P ? _vdrawClosePathSlot : nothing,
      P ? _vdrawCurveToSlot : noPointCurve,
      P ? atIntPoint<K, _vdrawLineTo> : noPointInt,
      P ? lineToFloat<K> : noPointFloat,
      atIntPoint<K, _vdrawMoveTo>,
      moveToFloat<K>,
      P ? _vdrawNewPathSlot : nothing,
      P ? _vdrawRCurveToSlot : noPointCurve,
      P ? byIntOffset<K, _vdrawRLineTo> : noPointInt,
      P ? byFloatOffset<K, _vdrawRLineTo> : noPointFloat,
      P ? byIntOffset<K, _vdrawRMoveTo> : noPointInt,
      P ? byFloatOffset<K, _vdrawRMoveTo> : noPointFloat,
      P ? _vdrawRRCurveToSlot : noPointCurve,
      _vdrawArcSlot,
      _vdrawArcToSlot,
      P ? _vdrawClipSlot : _vdrawNoPointClip,
      P ? _vdrawFillSlot : _vdrawNoPointFill,
      P ? _vdrawStrokeSlot : _vdrawNoPointStroke,
      P ? _vdrawDeviceClipSlot : _vdrawNoPointDeviceClip,
      _vdrawRectClip,
      _vdrawRectClipFloat,
      _vdrawRectFill,
      _vdrawRectFillFloat,
      _vdrawRectStroke,
      _vdrawRectStrokeFloat,
      _vdrawRectDeviceClip,
      _vdrawRectDeviceClipFloat,
      P ? _vdrawWidthShow : noPointWidthShow,
      P ? _vdrawShow : noPointShow,
      P ? _vdrawAdvanceShow : noPointAdvanceShow,
      _vdrawImage,
      _vdrawImageMask,
      P ? _vdrawImageAtPoint : noPointImage,
      P ? _vdrawImageMaskAtPoint : noPointImage,
      P ? _vdrawCharPath : noPointShow,
      _vdrawMaskPath,
      P ? _vdrawMaskPathAtPoint : noPointImage,
      _vdrawFillChordsSlot,
      _vdrawFillPiesSlot,
      _vdrawStrokeArcsSlot,
      _vdrawFillRoundRectsSlot,
      _vdrawStrokeRoundRectsSlot,
      0,
  };
}

}  // namespace

// Indexed by number in _vdrawSelectPathOps, so the order must follow the values of
// vdrawMatrixKind, first with a current point and then without. The flipped kind without a point
// is entry 2 + 5 = 7.
const vdrawPathOps _vdrawDefaultPathOps[2 * vdrawMATRIX_KINDS] = {
    pathTable<vdrawMatrixIDENTITY, true>(),     pathTable<vdrawMatrixTRANSLATION, true>(),
    pathTable<vdrawMatrixFLIPPED, true>(),      pathTable<vdrawMatrixSCALED, true>(),
    pathTable<vdrawMatrixGENERAL, true>(),      pathTable<vdrawMatrixIDENTITY, false>(),
    pathTable<vdrawMatrixTRANSLATION, false>(), pathTable<vdrawMatrixFLIPPED, false>(),
    pathTable<vdrawMatrixSCALED, false>(),      pathTable<vdrawMatrixGENERAL, false>(),
};

// Ties each field name to its slot number at compile time, so that access by name and access by
// offset reach the same pointer. A field inserted without renumbering the slots stops the build.
#define CHECK_PATH_SLOT(field, slot) \
  static_assert(offsetof(vdrawPathOps, field) == vdrawPathOpsSlotOffset(slot), #field " is not in its slot")
CHECK_PATH_SLOT(distanceToDevice, vdrawPathOpsDISTANCE_TO_DEVICE);
CHECK_PATH_SLOT(distanceToUser, vdrawPathOpsDISTANCE_TO_USER);
CHECK_PATH_SLOT(pointToUser, vdrawPathOpsPOINT_TO_USER);
CHECK_PATH_SLOT(pointToDevice, vdrawPathOpsPOINT_TO_DEVICE);
CHECK_PATH_SLOT(closePath, vdrawPathOpsCLOSE_PATH);
CHECK_PATH_SLOT(curveTo, vdrawPathOpsCURVE_TO);
CHECK_PATH_SLOT(lineTo, vdrawPathOpsLINE_TO);
CHECK_PATH_SLOT(lineToFloat, vdrawPathOpsLINE_TO_FLOAT);
CHECK_PATH_SLOT(moveTo, vdrawPathOpsMOVE_TO);
CHECK_PATH_SLOT(moveToFloat, vdrawPathOpsMOVE_TO_FLOAT);
CHECK_PATH_SLOT(newPath, vdrawPathOpsNEW_PATH);
CHECK_PATH_SLOT(rCurveTo, vdrawPathOpsR_CURVE_TO);
CHECK_PATH_SLOT(rLineTo, vdrawPathOpsR_LINE_TO);
CHECK_PATH_SLOT(rLineToFloat, vdrawPathOpsR_LINE_TO_FLOAT);
CHECK_PATH_SLOT(rMoveTo, vdrawPathOpsR_MOVE_TO);
CHECK_PATH_SLOT(rMoveToFloat, vdrawPathOpsR_MOVE_TO_FLOAT);
CHECK_PATH_SLOT(rrCurveTo, vdrawPathOpsRR_CURVE_TO);
CHECK_PATH_SLOT(arc, vdrawPathOpsARC);
CHECK_PATH_SLOT(arcTo, vdrawPathOpsARC_TO);
CHECK_PATH_SLOT(clip, vdrawPathOpsCLIP);
CHECK_PATH_SLOT(fill, vdrawPathOpsFILL);
CHECK_PATH_SLOT(stroke, vdrawPathOpsSTROKE);
CHECK_PATH_SLOT(deviceClip, vdrawPathOpsDEVICE_CLIP);
CHECK_PATH_SLOT(rectClip, vdrawPathOpsRECT_CLIP);
CHECK_PATH_SLOT(rectClipFloat, vdrawPathOpsRECT_CLIP_FLOAT);
CHECK_PATH_SLOT(rectFill, vdrawPathOpsRECT_FILL);
CHECK_PATH_SLOT(rectFillFloat, vdrawPathOpsRECT_FILL_FLOAT);
CHECK_PATH_SLOT(rectStroke, vdrawPathOpsRECT_STROKE);
CHECK_PATH_SLOT(rectStrokeFloat, vdrawPathOpsRECT_STROKE_FLOAT);
CHECK_PATH_SLOT(rectDeviceClip, vdrawPathOpsRECT_DEVICE_CLIP);
CHECK_PATH_SLOT(rectDeviceClipFloat, vdrawPathOpsRECT_DEVICE_CLIP_FLOAT);
CHECK_PATH_SLOT(widthShow, vdrawPathOpsWIDTH_SHOW);
CHECK_PATH_SLOT(show, vdrawPathOpsSHOW);
CHECK_PATH_SLOT(advanceShow, vdrawPathOpsADVANCE_SHOW);
CHECK_PATH_SLOT(image, vdrawPathOpsIMAGE);
CHECK_PATH_SLOT(imageMask, vdrawPathOpsIMAGE_MASK);
CHECK_PATH_SLOT(imageAtPoint, vdrawPathOpsIMAGE_AT_POINT);
CHECK_PATH_SLOT(imageMaskAtPoint, vdrawPathOpsIMAGE_MASK_AT_POINT);
CHECK_PATH_SLOT(charPath, vdrawPathOpsCHAR_PATH);
CHECK_PATH_SLOT(maskPath, vdrawPathOpsMASK_PATH);
CHECK_PATH_SLOT(maskPathAtPoint, vdrawPathOpsMASK_PATH_AT_POINT);
CHECK_PATH_SLOT(fillChords, vdrawPathOpsFILL_CHORDS);
CHECK_PATH_SLOT(fillPies, vdrawPathOpsFILL_PIES);
CHECK_PATH_SLOT(strokeArcs, vdrawPathOpsSTROKE_ARCS);
CHECK_PATH_SLOT(fillRoundRects, vdrawPathOpsFILL_ROUND_RECTS);
CHECK_PATH_SLOT(strokeRoundRects, vdrawPathOpsSTROKE_ROUND_RECTS);
CHECK_PATH_SLOT(end, vdrawPathOpsSLOT_COUNT);
// The end word is the last member, so the size is one word more than its offset; a field added
// after it fails here.
static_assert(sizeof(vdrawPathOps) == vdrawPathOpsSlotOffset(vdrawPathOpsSLOT_COUNT + 1),
              "vdrawPathOps has slots past its end word");
#undef CHECK_PATH_SLOT

// ---- kinds and the path tables -----------------------------------------------------------------------

vdrawMatrixKind _vdrawMatrixKind(uint16_t fixedFlags) {
  // Bits above the low seven do not affect the kind: 0x82 is treated as 2, a translation.
  int f = fixedFlags & 0x7F;
  if (f == 0) return vdrawMatrixIDENTITY;
  if (f >= 64) return vdrawMatrixGENERAL;
  if (f <= 3) return vdrawMatrixTRANSLATION;
  // The bit of value 8, alone or with either of the two lowest bits. So 9 is flipped, while 12
  // also has the bit of value 4 and falls through to scaled.
  if (f >= 8 && f <= 11) return vdrawMatrixFLIPPED;
  return vdrawMatrixSCALED;
}

// Must run after every change to the matrix flags or to whether the path has a current point;
// otherwise calls keep going to the table of the former kind, with its conversions.
void _vdrawSelectPathOps(void) {
  vdrawGState *s = vdrawCurrentState;
  int table = _vdrawMatrixKind(s->attributes->fixed.flags);
  if (!(s->path->flags & vdrawPathCURRENT_POINT)) table += vdrawMATRIX_KINDS;
  _vdrawEngine.defaultPathOps = &_vdrawDefaultPathOps[table];
  // A device may supply its own table for the drawing calls. defaultPathOps is still set to the
  // table for the matrix, since the conversions in this library go through it whatever the device
  // installs.
  const vdrawPathOps *override = s->device->pathOps;
  vdrawCurrentPathOps = override ? override : _vdrawEngine.defaultPathOps;
}

// Does nothing unless a matrix change has set the stale flag, so repeated calls cost one test.
void _vdrawUpdateInverse(vdrawAttributes *a) {
  if (!(a->flags & vdrawAttributesINVERSE_STALE)) return;
  vmatrixInvert(&a->matrix, &a->inverse);
  a->flags &= (uint16_t)~vdrawAttributesINVERSE_STALE;
}

void _vdrawUpdateTextMatrix(vdrawAttributes *a) {
  if (!(a->flags & vdrawAttributesTEXT_STALE)) return;
  vmatrix text;
  // The font matrix is applied first and the current matrix second: from character space to user
  // space to device space.
  vmatrixConcat(a->font->matrix, &a->matrix, &text);
  vmatrixToFixed(&text, &a->textMatrix);
  // Both translation flags are forced on, even if the translation is zero now, because placing
  // text later rewrites tx and ty without classifying the matrix again.
  a->textMatrix.flags |= vmatrixFixedTX | vmatrixFixedTY;
  // Kept apart because placing and stepping text overwrite the translation in textMatrix; each new
  // placement starts again from these values.
  a->textBaseX = a->textMatrix.tx;
  a->textBaseY = a->textMatrix.ty;
  a->flags &= (uint16_t)~vdrawAttributesTEXT_STALE;
}

// ---- matrix operators -----------------------------------------------------------------------------

namespace {

// What every matrix change does once the matrix and its fixed form are set.
void matrixChanged(vdrawAttributes *a, bool deviceDefault) {
  // The caller must already hold private attributes, since these flags and the matrix are written
  // in place.
  a->flags |= vdrawAttributesINVERSE_STALE | vdrawAttributesTEXT_STALE;
  vdrawGState *s = vdrawCurrentState;
  // This flag lets _vdrawInitMatrix return at once, so any other matrix change has to clear it.
  if (deviceDefault)
    s->flags |= vdrawStateDEFAULT_MATRIX;
  else
    s->flags &= (uint16_t)~vdrawStateDEFAULT_MATRIX;
  s->changed |= vdrawChangedMATRIX;
  // Comes last because it reads the new fixed flags to choose the kind.
  _vdrawSelectPathOps();
}

// Here the float matrix is the source and the fixed form is derived from it; _vdrawInitMatrix goes
// the other way.
void setFloatMatrix(const vmatrix &matrix) {
  vdrawAttributes *a = _vdrawUnshareAttributes();
  a->matrix = matrix;
  vmatrixToFixed(&a->matrix, &a->fixed);
  matrixChanged(a, false);
}

// Both callers check before they touch the state, so a null matrix raises Arg/Null and leaves the
// current matrix as it was.
const vmatrix &requireMatrix(const vmatrix *matrix) {
  if (!matrix) _vexGenerate(&vexArgNullClass, vexEND);
  return *matrix;
}

}  // namespace

void _vdrawInitMatrix(void) {
  vdrawGState *s = _vdrawState();
  // Nothing is marked as changed when the device's matrix is already in force, so a repeated reset
  // causes no further work.
  if (s->flags & vdrawStateDEFAULT_MATRIX) return;
  vmatrixFixed fixed = (vdrawCurrentDriver->flags & vdrawDriverRESOLUTION)
                           ? s->device->matrix
                           : *vdrawCurrentDriver->getDeviceMatrix(_vdrawEngine.driverData);
  // Classified from the values themselves, because the choice of path table depends entirely on
  // these flags.
  fixed.flags = vmatrixFixedClassify(&fixed);
  vdrawAttributes *a = _vdrawUnshareAttributes();
  a->fixed = fixed;
  // Derived from the fixed form, which therefore keeps the device's values exactly.
  vmatrixFixedToFloat(&a->fixed, &a->matrix);
  matrixChanged(a, true);
}

void _vdrawConcat(const vmatrix *matrix) {
  const vmatrix &m = requireMatrix(matrix);
  // The product goes into a local and is complete before setFloatMatrix takes private attributes
  // and overwrites the old matrix. Rotation and scaling follow the same pattern.
  vmatrix product;
  vmatrixConcat(&m, &_vdrawState()->attributes->matrix, &product);
  setFloatMatrix(product);
}

void _vdrawRotate(double degrees) {
  vmatrix rotated;
  vmatrixRotate(&_vdrawState()->attributes->matrix, degrees, &rotated);
  setFloatMatrix(rotated);
}

void _vdrawScale(double sx, double sy) {
  vmatrix scaled;
  vmatrixScale(&_vdrawState()->attributes->matrix, sx, sy, &scaled);
  setFloatMatrix(scaled);
}

void _vdrawTranslate(double tx, double ty) {
  // Made private first, unlike in the other operators, because the matrix is updated in place.
  vdrawAttributes *a = _vdrawUnshareAttributes();
  vmatrixTranslate(&a->matrix, tx, ty, &a->matrix);
  // a, b, c and d are unchanged: only the translation is converted again.
  a->fixed.tx = vfixedFromDouble(a->matrix.tx);
  a->fixed.ty = vfixedFromDouble(a->matrix.ty);
  // Both flags are set anew from the converted values. Translating by 10 and then by -10 brings tx
  // back to 0 and clears its flag, so the matrix can return to the identity kind and its cheaper
  // table.
  a->fixed.flags &= (uint16_t)~(vmatrixFixedTX | vmatrixFixedTY);
  if (a->fixed.tx != 0) a->fixed.flags |= vmatrixFixedTX;
  if (a->fixed.ty != 0) a->fixed.flags |= vmatrixFixedTY;
  matrixChanged(a, false);
}

void _vdrawScaleToDevice(void) {
  _vdrawState();
  if (!(vdrawCurrentDriver->flags & vdrawDriverRESOLUTION)) return;
  const vmatrixFixed *device = vdrawCurrentDriver->getDeviceMatrix(_vdrawEngine.driverData);
  // Only the size of the device's scale is taken: a device matrix with a = 2.0 and d = -2.0 scales
  // by 2 and 2, and the direction of the axes stays as it is.
  _vdrawScale(vfixedToDouble(vfixedAbs(device->a)), vfixedToDouble(vfixedAbs(device->d)));
}

// Replaces the matrix outright instead of combining it with the old one. It also clears the
// default mark, even if the matrix given equals the device's.
void _vdrawSetMatrix(const vmatrix *matrix) {
  const vmatrix &m = requireMatrix(matrix);
  _vdrawState();
  setFloatMatrix(m);
}

// ---- the current point ------------------------------------------------------------------------------

void vdrawGetCurrentPointFloat(double *x, double *y) {
  const vdrawPath *path = _vdrawState()->path;
  if (!(path->flags & vdrawPathCURRENT_POINT)) _vdrawRaiseNoCurrentPoint();
  // The path stores its point in 16.16 device units, so the user point is recomputed from it and
  // may differ slightly from the one originally given. A matrix change between the two calls also
  // changes the answer.
  _vdrawEngine.defaultPathOps->pointToUser(vfixedToDouble(path->x), vfixedToDouble(path->y), x, y);
}

void vdrawGetCurrentPoint(int *x, int *y) {
  double fx, fy;
  vdrawGetCurrentPointFloat(&fx, &fy);
  *x = _vdrawRound32(fx);
  *y = _vdrawRound32(fy);
}

// ---- rectangles ---------------------------------------------------------------------------------------

namespace {

// floor(v + 0.5) within the limits; NaN gives 0.
int32_t roundWithin(double v, double lowest, double highest) {
  // Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
  double r = std::floor(v + 0.5);
  if (std::isnan(r)) return 0;
  // Limited while still a double, because converting an out-of-range double to an integer is
  // undefined. Infinities end at the limits.
  return (int32_t)std::clamp(r, lowest, highest);
}

}  // namespace

int _vdrawRound16(double v) { return roundWithin(v, INT16_MIN, INT16_MAX); }
int32_t _vdrawRound32(double v) { return roundWithin(v, INT32_MIN, INT32_MAX); }

// Widened before the half is added, as a value near the top of 16.16 would overflow. 1.5 gives 2
// and -1.5 gives -1, the same direction as roundWithin.
int32_t _vdrawRoundFixed(vfixed v) { return (int32_t)(((int64_t)v + 0x8000) >> 16); }

namespace {

// A rectangle of user floats through slots 3 and 0 of the default table,
// each value rounded; a negative size moves the origin by it.
void scaledRect(double x, double y, double w, double h, vrect *out) {
  const vdrawPathOps *ops = _vdrawEngine.defaultPathOps;
  double ox, oy, dw, dh;
  ops->pointToDevice(x, y, &ox, &oy);
  ops->distanceToDevice(w, h, &dw, &dh);
  // Origin and size are rounded separately, so the far edge is not rounded by itself: under the
  // identity, x = 0.4 with width 1.4 gives 0 and 1, although the edge at 1.8 would round to 2.
  vrectSet(_vdrawRound16(ox), _vdrawRound16(oy), _vdrawRound16(dw), _vdrawRound16(dh), out);
}

}  // namespace

// The result lives in the shared scratch rectangles, so it must be used before anything else asks
// for them.
vrect *_vdrawRectsToDevice(const vrect *rects, int count) {
  vrect *out = _vdrawScratchRects(count);
  const vmatrixFixed &m = attributes().fixed;
  vdrawMatrixKind kind = _vdrawMatrixKind(m.flags);
  int64_t rx = roundedTranslation(m.tx), ry = roundedTranslation(m.ty);
  for (int i = 0; i < count; ++i) {
    const vrect &r = rects[i];
    vrect &o = out[i];
    // Copying first leaves the identity kind nothing to do and carries the size over in the plain
    // kinds, where only the origin changes.
    o = r;
    switch (kind) {
      case vdrawMatrixIDENTITY:
        break;
      case vdrawMatrixTRANSLATION:
        o.x = clamp16(r.x + rx);
        o.y = clamp16(r.y + ry);
        break;
      case vdrawMatrixFLIPPED:
        o.x = clamp16(r.x + rx);
        // The far edge in user space becomes the origin in device space, hence the height. With a
        // translation of 100, y = 20 and height 10 give 100 - 20 - 10 = 70.
        o.y = clamp16(ry - r.y - r.height);
        break;
      default:
        scaledRect(r.x, r.y, r.width, r.height, &o);
        break;
    }
  }
  return out;
}

vrect *_vdrawRectsFloatToDevice(const vrectFloat *rects, int count) {
  vrect *out = _vdrawScratchRects(count);
  // Float rectangles take this route even under the identity, since they have to be rounded and
  // limited to 16 bits anyway.
  for (int i = 0; i < count; ++i) scaledRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height, &out[i]);
  return out;
}

void _vdrawRectsToUser(const vrect *device, int count, const vrect **out, int *outCount) {
  vrect *user = _vdrawScratchRects(count);
  const vmatrixFixed &m = attributes().fixed;
  int64_t rx = roundedTranslation(m.tx), ry = roundedTranslation(m.ty);
  for (int i = 0; i < count; ++i) {
    const vrect &r = device[i];
    vrect &u = user[i];
    u = r;
    // Tested before the y flip, because a matrix can combine that flip with a scale and then needs
    // the full inverse.
    if (m.flags & (vmatrixFixedFLIP_X | vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y | vmatrixFixedROTATE)) {
      vrectFloat f, t;
      vrectToFloat(&r, &f);
      vmatrixTransformRect(&inverseMatrix(), &f, &t);
      vrectFromFloat(&t, &u);
    } else if (m.flags & vmatrixFixedFLIP_Y) {
      u.x = clamp16(r.x - rx);
      // The formula of the forward direction is its own inverse: device y = 70 with height 10 and
      // translation 100 gives back 20.
      u.y = clamp16(ry - r.y - r.height);
    } else if (m.flags & (vmatrixFixedTX | vmatrixFixedTY)) {
      u.x = clamp16(r.x - rx);
      u.y = clamp16(r.y - ry);
    }
  }
  *out = user;
  *outCount = count;
}

void _vdrawRectsToUserFloat(const vrect *device, int count, const vrectFloat **out, int *outCount) {
  vrectFloat *user = _vdrawScratchFloatRects(count);
  // Fetched once before the loop, as the matrix does not change within it. All kinds use the
  // inverse here, and the results stay floats without rounding or 16-bit limits.
  const vmatrix &inverse = inverseMatrix();
  for (int i = 0; i < count; ++i) {
    vrectFloat f;
    vrectToFloat(&device[i], &f);
    vmatrixTransformRect(&inverse, &f, &user[i]);
  }
  *out = user;
  *outCount = count;
}
