// Text: the show slots place the text by the text matrix at the current
// point and move the current point by the text's advance; widthShow and
// advanceShow place each character by itself, stepping the text matrix's
// translation in 16.16 device units without recomputing the matrix.
#include <climits>
#include <cstddef>
#include <cstring>

#include "runtime/vstr.h"
#include "window/draw/vdraw_int.h"

namespace {

// Any of these fixed-matrix flags: the advance is a user distance that only
// the matrix can carry into device space.
constexpr uint16_t kNotPlainTranslation =
    vmatrixFixedFLIP_X | vmatrixFixedSCALE_X | vmatrixFixedSCALE_Y | vmatrixFixedROTATE;

// The same argument check as for rectangles: a negative count raises
// Arg/Range, missing characters with a positive count Arg/Null.
void checkText(const char *characters, int count) { _vdrawCheckRects(characters, count); }

// Sends what text needs, takes a private state and places the text matrix
// at the current point; its translation keeps the font matrix's own offset.
// Room for the move the advance makes is taken first, so a current path
// that cannot take it (a rectangle list or a mask) raises before anything
// is drawn.
vdrawAttributes *placeText() {
  _vdrawGrowPath(1);
  _vdrawSyncState(vdrawSYNC_TEXT);
  vdrawGState *s = _vdrawUnshareState();
  vdrawAttributes *a = s->attributes;
  _vdrawUpdateTextMatrix(a);
  a->textMatrix.tx = _vdrawAdd(s->path->x, _vdrawSub(a->textBaseX, a->fixed.tx));
  a->textMatrix.ty = _vdrawAdd(s->path->y, _vdrawSub(a->textBaseY, a->fixed.ty));
  return a;
}

void showText(const char *characters, int count, const vdrawAttributes *a) {
  vdrawCurrentDriver->showText(_vdrawEngine.driverData, characters, count, &a->textMatrix);
}

// A user distance in 16.16 device units, through the current kind's table.
void deviceDistance(double dx, double dy, vfixed *x, vfixed *y) {
  double fx, fy;
  _vdrawEngine.defaultPathOps->distanceToDevice(dx, dy, &fx, &fy);
  *x = vfixedFromDouble(fx);
  *y = vfixedFromDouble(fy);
}

// Steps the text matrix's translation and the running total by an offset.
struct Stepper {
  vdrawAttributes *a;
  vfixed totalX = 0, totalY = 0;
  void add(vfixed x, vfixed y) {
    a->textMatrix.tx = _vdrawAdd(a->textMatrix.tx, x);
    a->textMatrix.ty = _vdrawAdd(a->textMatrix.ty, y);
    totalX = _vdrawAdd(totalX, x);
    totalY = _vdrawAdd(totalY, y);
  }
  void addUser(double x, double y) {
    vfixed dx, dy;
    deviceDistance(x, y, &dx, &dy);
    add(dx, dy);
  }
};

}  // namespace

void _vdrawShow(const char *characters, int count) {
  checkText(characters, count);
  vdrawAttributes *a = placeText();
  showText(characters, count, a);
  vfixed dx, dy;
  vfontMetrics.stringAdvance(a->font, characters, (size_t)count, &dx, &dy);
  uint16_t flags = a->fixed.flags;
  if (flags & kNotPlainTranslation) {
    _vdrawEngine.defaultPathOps->rMoveToFloat(vfixedToDouble(dx), vfixedToDouble(dy));
  } else {
    // One user unit is one device unit: only the direction of y may differ.
    _vdrawRMoveTo(dx, (flags & vmatrixFixedFLIP_Y) ? _vdrawNeg(dy) : dy);
  }
}

void _vdrawWidthShow(double cx, double cy, int character, double ax, double ay, const char *characters,
                     int count) {
  checkText(characters, count);
  Stepper step{placeText()};
  vfixed extraX, extraY, specialX, specialY;
  deviceDistance(ax, ay, &extraX, &extraY);
  deviceDistance(cx, cy, &specialX, &specialY);
  for (int i = 0; i < count; ++i) {
    const char *c = &characters[i];
    showText(c, 1, step.a);
    vfixed advanceX, advanceY;
    vfontMetrics.stringAdvance(step.a->font, c, 1, &advanceX, &advanceY);
    step.addUser(vfixedToDouble(advanceX), vfixedToDouble(advanceY));
    step.add(extraX, extraY);
    // The code may be given as 0..255 or as a signed char.
    int code = (unsigned char)*c;
    if (code == character || (signed char)*c == character) step.add(specialX, specialY);
  }
  _vdrawRMoveTo(step.totalX, step.totalY);
}

void _vdrawAdvanceShow(const char *characters, int count, const float *advances, int which) {
  checkText(characters, count);
  if (which < 0 || which > 3) _vexGenerate(&vexArgClass, vexEND);
  // Each character takes an x advance when which has bit 1, a y advance
  // when it has bit 2, in that order.
  const int perCharacter = (which & 1) + (which >> 1);
  if (perCharacter > 0 && count > 0 && !advances) _vexGenerate(&vexArgNullClass, vexEND);
  Stepper step{placeText()};
  const float *next = advances;
  for (int i = 0; i < count; ++i) {
    showText(&characters[i], 1, step.a);
    double x = (which & 1) ? *next++ : 0.0;
    double y = (which & 2) ? *next++ : 0.0;
    step.addUser(x, y);
  }
  _vdrawRMoveTo(step.totalX, step.totalY);
}

void vdrawShowScribe(vscribe *scribe) {
  vstrUseScribeText(scribe, "the engine shows 8-bit text", "vdrawShowScribe",
                    [](const char *characters, size_t length) {
                      if (length > INT_MAX) _vexGenerate(&vexArgRangeClass, vexEND);
                      _vdrawState();
                      vdrawCurrentPathOps->show(characters, (int)length);
                    });
}

void _vdrawCharPath(const char *characters, int count) {
  checkText(characters, count);
  double x, y;
  vdrawGetCurrentPointFloat(&x, &y);
  const vdrawAttributes *a = vdrawCurrentState->attributes;
  // The text's bounds at the current point, in device space.
  vrectFixed ink;
  vfontMetrics.stringBounds(a->font, characters, (size_t)count, &ink);
  vrectFloat user;
  vrectFixedToFloat(&ink, &user);
  user.x = (float)(user.x + x);
  user.y = (float)(user.y + y);
  vrectFloat device;
  vmatrixTransformRect(&a->matrix, &user, &device);
  vdrawMaskSource *source = _vdrawNewMaskSource(count);
  source->x = vdrawCurrentState->path->x;
  source->y = vdrawCurrentState->path->y;
  source->font = a->font;
  source->count = count;
  if (count > 0) std::memcpy(source->characters, characters, (size_t)count);
  _vdrawReplacePathBySourcedMask(device, source);
}
