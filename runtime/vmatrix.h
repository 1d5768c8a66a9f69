// 2-D affine matrices: single-precision (vmatrix) for the drawing engine's
// current transform and 16.16 fixed point with classification flags
// (vmatrixFixed) for device work.
//
// A matrix maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty); the identity is
// [1 0 0 1 0 0]. Results go to an output that may be one of the inputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vfixed.h"
#include "runtime/vrect.h"

typedef struct vmatrix {
  float a, b, c, d, tx, ty;
} vmatrix;

typedef struct vmatrixFixed {
  uint16_t flags;  // vmatrixFixed... bits below
  vfixed a, b, c, d, tx, ty;
} vmatrixFixed;

// Classification flags of vmatrixFixed: what a device transform can skip.
enum {
  vmatrixFixedTX = 0x01,          // tx is not 0
  vmatrixFixedTY = 0x02,          // ty is not 0
  vmatrixFixedFLIP_X = 0x04,      // a is negative
  vmatrixFixedFLIP_Y = 0x08,      // d is negative
  vmatrixFixedSCALE_X = 0x10,     // a is neither +1.0 nor -1.0
  vmatrixFixedSCALE_Y = 0x20,     // d is neither +1.0 nor -1.0
  vmatrixFixedROTATE = 0x40,      // b or c is not 0
};

// The longest text vmatrixFormat writes, its terminating zero included: "[",
// six numbers of at most 47 characters each followed by a blank, "]".
inline constexpr size_t vmatrixFORMAT_NUMBER_BUFFER = 48;
inline constexpr size_t vmatrixFORMAT_SIZE = 1 + 6 * vmatrixFORMAT_NUMBER_BUFFER + 2;

void vmatrixSetIdentity(vmatrix *out);
// The product that applies m first, then n.
void vmatrixConcat(const vmatrix *m, const vmatrix *n, vmatrix *out);
// The inverse. A determinant (a*d - c*b, in single precision) of 0 raises Arg
// "matrix inverse requires non-zero determinant"; so does one whose inverse
// has no finite single-precision form (an infinite or NaN determinant, or one
// so small that its reciprocal overflows).
void vmatrixInvert(const vmatrix *m, vmatrix *out);
// The rotation by `degrees` applied before the existing transform.
void vmatrixRotate(const vmatrix *m, double degrees, vmatrix *out);
// a and b times sx, c and d times sy; translation kept.
void vmatrixScale(const vmatrix *m, double sx, double sy, vmatrix *out);
// The translation by (tx, ty) applied before the existing transform.
void vmatrixTranslate(const vmatrix *m, double tx, double ty, vmatrix *out);
void vmatrixTransformPoint(const vmatrix *m, double x, double y, double *outX, double *outY);
// The mapping without the translation.
void vmatrixTransformDistance(const vmatrix *m, double dx, double dy, double *outDx, double *outDy);
// The bounding rectangle of the four transformed corners.
void vmatrixTransformRect(const vmatrix *m, const vrectFloat *rect, vrectFloat *out);
// -6 .. 6: d, a, b, c compared within 0.0001 times the sum of the magnitudes
// of a, b, c and d of both (m - n above answers 6, 5, 4, 3; below, the
// negatives), then ty and tx within 0.0001 absolute (2, 1); 0 when all are
// within tolerance. `difference` (may be null) receives the deciding
// element's m - n, tx's when all are equal.
int vmatrixCompare(const vmatrix *m, const vmatrix *n, double *difference);

void vmatrixToFixed(const vmatrix *m, vmatrixFixed *out);
void vmatrixFixedToFloat(const vmatrixFixed *m, vmatrix *out);
// a, b, c and d become +1.0 or -1.0 by their sign (0 stays 0); the scale
// flag of a is cleared when a is not 0, that of d when d is not 0.
void vmatrixFixedRemoveScale(const vmatrixFixed *in, vmatrixFixed *out);
// The flags that fit a fixed matrix's elements.
uint16_t vmatrixFixedClassify(const vmatrixFixed *m);

// Writes "[a b c d tx ty ]" (each number with "%g" and a blank) into
// `buffer`, which holds at least vmatrixFORMAT_SIZE bytes, and answers the
// address of the "]". A number that fills its 48-byte buffer raises
// Module/State.
char *vmatrixFormat(const vmatrix *m, char *buffer);
// Reads the text vmatrixFormat writes: from the identity, one leading "["
// skipped, then up to six numbers (a, b, c, d, tx, ty), each the text up to
// white space, "]" or the end, read as a number from at most its first 48
// characters. A missing or unreadable number keeps the identity's value; a
// "]" ends the reading. A null text reads as empty.
void vmatrixParse(const char *text, vmatrix *out);
