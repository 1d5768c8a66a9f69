// Affine matrices: composition, inversion, transforms, comparison, the
// fixed-point form and the text form.
#include "runtime/vmatrix.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/vex.h"

namespace {

// Elements are combined in double and stored in single precision, each
// computed from copies so that the output may be an input.
void storeMatrix(vmatrix *out, double a, double b, double c, double d, double tx, double ty) {
  vmatrix r = {(float)a, (float)b, (float)c, (float)d, (float)tx, (float)ty};
  *out = r;
}

// vmatrixInvert raises through here both for a zero determinant and for values out of range, so
// callers handle one exception class.
[[noreturn]] void raiseSingular() {
  _vexGenerate(&vexArgClass, vexSetMessage, "matrix inverse requires non-zero determinant",
               vexSetProcedureName, "vmatrixInvert", vexEND);
}

// +1.0 or -1.0 by the sign of v; 0 stays 0.
vfixed unitOf(vfixed v) { return v > 0 ? vfixedONE : v < 0 ? -vfixedONE : 0; }

// The closing bracket ends a number as well, so the last one in "[1 0 0 1 5 6]" needs no blank
// after it.
bool isNumberEnd(char ch) { return ch == '\0' || ch == ']' || std::isspace((unsigned char)ch); }

const char *skipSpace(const char *p) {
  while (*p && std::isspace((unsigned char)*p)) p++;
  return p;
}

}  // namespace

void vmatrixSetIdentity(vmatrix *out) { storeMatrix(out, 1, 0, 0, 1, 0, 0); }

// The result applies m first and then n: a move by (10, 0) followed by a scale of 2 gives tx 20,
// while the opposite order keeps tx at 10.
void vmatrixConcat(const vmatrix *m, const vmatrix *n, vmatrix *out) {
  const vmatrix p = *m, q = *n;
  storeMatrix(out, (double)p.a * q.a + (double)p.b * q.c, (double)p.a * q.b + (double)p.b * q.d,
              (double)p.c * q.a + (double)p.d * q.c, (double)p.c * q.b + (double)p.d * q.d,
              (double)p.tx * q.a + (double)p.ty * q.c + q.tx, (double)p.tx * q.b + (double)p.ty * q.d + q.ty);
}

void vmatrixInvert(const vmatrix *m, vmatrix *out) {
  const vmatrix p = *m;
  // The determinant is rounded to single precision before the test, so a tiny one can become zero:
  // a scale of 1e-23 on both axes gives 1e-46, which is refused.
  float det = (float)((double)p.a * p.d - (double)p.c * p.b);
  if (det == 0.0f) raiseSingular();
  // An infinite or NaN determinant, or a reciprocal beyond single precision,
  // would answer a matrix of infinities or NaNs: refused like a zero one.
  float i = 1.0f / det;
  if (!std::isfinite(det) || !std::isfinite(i)) raiseSingular();
  // The translation is carried back through the inverted elements. For a scale of 2 with tx 10,
  // det is 4 and i is 0.25, which gives a = 0.5 and tx = 0.25 * (0 - 2 * 10) = -5.
  storeMatrix(out, (double)p.d * i, -(double)p.b * i, -(double)p.c * i, (double)p.a * i,
              i * ((double)p.c * p.ty - (double)p.d * p.tx), i * ((double)p.b * p.tx - (double)p.a * p.ty));
}

// The rotation acts on points before m does, so the translation is kept. Rotating the identity by
// 90 degrees takes the point (1, 0) to about (0, 1).
void vmatrixRotate(const vmatrix *m, double degrees, vmatrix *out) {
  const vmatrix p = *m;
  double r = degrees * 0.017453292519943295;
  float s = (float)std::sin(r), k = (float)std::cos(r);
  storeMatrix(out, (double)p.a * k + (double)p.c * s, (double)p.b * k + (double)p.d * s,
              (double)p.c * k - (double)p.a * s, (double)p.d * k - (double)p.b * s, p.tx, p.ty);
}

// Scaling also comes before m: sx multiplies a and b, sy multiplies c and d, and the translation
// stays as it was.
void vmatrixScale(const vmatrix *m, double sx, double sy, vmatrix *out) {
  const vmatrix p = *m;
  storeMatrix(out, p.a * sx, p.b * sx, p.c * sy, p.d * sy, p.tx, p.ty);
}

// The offset passes through m's own elements first, so moving by (3, 0) under a scale of 2 adds 6
// to tx.
void vmatrixTranslate(const vmatrix *m, double tx, double ty, vmatrix *out) {
  const vmatrix p = *m;
  storeMatrix(out, p.a, p.b, p.c, p.d, p.tx + p.a * tx + p.c * ty, p.ty + p.b * tx + p.d * ty);
}

void vmatrixTransformPoint(const vmatrix *m, double x, double y, double *outX, double *outY) {
  double rx = m->a * x + m->c * y + m->tx;
  double ry = m->b * x + m->d * y + m->ty;
  *outX = rx;
  *outY = ry;
}

// Leaves out the translation, because a distance between two points does not change when both are
// moved.
void vmatrixTransformDistance(const vmatrix *m, double dx, double dy, double *outDx, double *outDy) {
  double rx = m->a * dx + m->c * dy;
  double ry = m->b * dx + m->d * dy;
  *outDx = rx;
  *outDy = ry;
}

// Answers the upright box around the four transformed corners, so a unit square turned by 45
// degrees comes out about 1.414 wide. Under a flip the box keeps a positive size: x 0, width 10
// scaled by -1 gives x -10, width 10.
void vmatrixTransformRect(const vmatrix *m, const vrectFloat *rect, vrectFloat *out) {
  const double xs[2] = {rect->x, (double)rect->x + rect->width};
  const double ys[2] = {rect->y, (double)rect->y + rect->height};
  // Starting from the infinities lets the first corner set all four limits.
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (double x : xs) {
    for (double y : ys) {
      double px, py;
      vmatrixTransformPoint(m, x, y, &px, &py);
      minX = std::min(minX, px);
      maxX = std::max(maxX, px);
      minY = std::min(minY, py);
      maxY = std::max(maxY, py);
    }
  }
  vrectFloat r = {(float)minX, (float)minY, (float)(maxX - minX), (float)(maxY - minY)};
  *out = r;
}

// The first element that differs beyond its tolerance decides, in the order of the steps table,
// and the sign tells which matrix has the larger value. The tolerance for a to d grows with their
// size: two identity matrices sum to 4, which allows 0.0004. The translations use a fixed 0.0001.
int vmatrixCompare(const vmatrix *m, const vmatrix *n, double *difference) {
  const double tolerance = 0.0001 * ((double)std::fabs(m->a) + std::fabs(m->b) + std::fabs(m->c) +
                                     std::fabs(m->d) + std::fabs(n->a) + std::fabs(n->b) +
                                     std::fabs(n->c) + std::fabs(n->d));
  struct Step {
    double diff;
    double tolerance;
    int answer;
  };
  const Step steps[6] = {
      {(double)m->d - n->d, tolerance, 6},    {(double)m->a - n->a, tolerance, 5},
      {(double)m->b - n->b, tolerance, 4},    {(double)m->c - n->c, tolerance, 3},
      {(double)m->ty - n->ty, 0.0001, 2},     {(double)m->tx - n->tx, 0.0001, 1},
  };
  for (const Step &step : steps) {
    int answer = step.diff > step.tolerance ? step.answer : step.diff < -step.tolerance ? -step.answer : 0;
    // The tx step ends the loop even when it finds no difference, so equal matrices answer 0 and
    // still fill in *difference, with the tx difference.
    if (answer != 0 || step.answer == 1) {
      if (difference) *difference = step.diff;
      return answer;
    }
  }
  return 0;  // not reached: the tx step always answers
}

// A flip alone is not a scale: a equal to -vfixedONE sets only the flip bit, while twice that sets
// both. A zero a or d does count as scaled.
uint16_t vmatrixFixedClassify(const vmatrixFixed *m) {
  uint16_t flags = 0;
  if (m->tx != 0) flags |= vmatrixFixedTX;
  if (m->ty != 0) flags |= vmatrixFixedTY;
  if (m->a < 0) flags |= vmatrixFixedFLIP_X;
  if (m->d < 0) flags |= vmatrixFixedFLIP_Y;
  if (m->a != vfixedONE && m->a != -vfixedONE) flags |= vmatrixFixedSCALE_X;
  if (m->d != vfixedONE && m->d != -vfixedONE) flags |= vmatrixFixedSCALE_Y;
  if (m->b != 0 || m->c != 0) flags |= vmatrixFixedROTATE;
  return flags;
}

void vmatrixToFixed(const vmatrix *m, vmatrixFixed *out) {
  vmatrixFixed r;
  r.a = vfixedFromDouble(m->a);
  r.b = vfixedFromDouble(m->b);
  r.c = vfixedFromDouble(m->c);
  r.d = vfixedFromDouble(m->d);
  r.tx = vfixedFromDouble(m->tx);
  r.ty = vfixedFromDouble(m->ty);
  // The flags are taken from the converted values, so an element that becomes exactly vfixedONE is
  // not marked as scaled.
  r.flags = vmatrixFixedClassify(&r);
  *out = r;
}

void vmatrixFixedToFloat(const vmatrixFixed *m, vmatrix *out) {
  const double scale = 1.52587890625e-05;  // 1/65536
  storeMatrix(out, m->a * scale, m->b * scale, m->c * scale, m->d * scale, m->tx * scale, m->ty * scale);
}

void vmatrixFixedRemoveScale(const vmatrixFixed *in, vmatrixFixed *out) {
  vmatrixFixed r = *in;
  r.a = unitOf(in->a);
  r.b = unitOf(in->b);
  r.c = unitOf(in->c);
  r.d = unitOf(in->d);
  // A zero element stays zero and would still classify as scaled, so its bit is kept. The flip and
  // rotate bits remain right because unitOf keeps signs and zeros.
  if (in->a != 0) r.flags &= (uint16_t)~vmatrixFixedSCALE_X;
  if (in->d != 0) r.flags &= (uint16_t)~vmatrixFixedSCALE_Y;
  *out = r;
}

char *vmatrixFormat(const vmatrix *m, char *buffer) {
  const float elements[6] = {m->a, m->b, m->c, m->d, m->tx, m->ty};
  char *p = buffer;
  *p++ = '[';
  for (float element : elements) {
    char number[vmatrixFORMAT_NUMBER_BUFFER];
    int length = std::snprintf(number, sizeof number, "%g ", (double)element);
    if (length < 0 || (size_t)length >= sizeof number - 1)
      _vexGenerate(&vexModuleStateClass, vexSetMessage, "matrix element too long to format",
                   vexSetProcedureName, "vmatrixFormat", vexEND);
    std::memcpy(p, number, (size_t)length);
    p += length;
  }
  char *close = p;
  *p++ = ']';
  *p = '\0';
  // The answer points at the closing bracket, not at the start of the buffer. Each number brings
  // its own blank, so the identity reads "[1 0 0 1 0 0 ]".
  return close;
}

void vmatrixParse(const char *text, vmatrix *out) {
  // Elements the text does not give keep their identity values, so "[2 0 0 2]" is a scale of 2
  // without translation, and null or empty text gives the identity.
  float values[6] = {1, 0, 0, 1, 0, 0};
  const char *p = text ? text : "";
  if (*p == '[') p++;
  p = skipSpace(p);
  for (float &value : values) {
    if (*p == '\0' || *p == ']') break;
    const char *start = p;
    while (!isNumberEnd(*p)) p++;
    // At most the first 48 characters of a number are read.
    char number[vmatrixFORMAT_NUMBER_BUFFER + 1];
    size_t length = std::min((size_t)(p - start), vmatrixFORMAT_NUMBER_BUFFER);
    std::memcpy(number, start, length);
    number[length] = '\0';
    char *end = nullptr;
    double parsed = std::strtod(number, &end);
    // A piece that is no number still uses up its place: "[x 5]" leaves a at 1 and sets b to 5.
    if (end != number) value = (float)parsed;
    p = skipSpace(p);
  }
  vmatrix r = {values[0], values[1], values[2], values[3], values[4], values[5]};
  *out = r;
}
