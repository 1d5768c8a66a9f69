// The null driver: a target that draws nothing. The engine keeps its state,
// paths and clips on it as on any other.
#include "window/draw/vdraw_int.h"

namespace {

// The leading field, zero here, precedes the unit scales, so no rotate flag is set and points map
// to themselves.
const vmatrixFixed kIdentity = {0, vfixedONE, 0, 0, vfixedONE, 0, 0};
// A zero-sized area at the origin is all the device this driver reports.
const vrect kEmpty = {0, 0, 0, 0};

void openTarget(void *, void *, int) {}
void noOp(void *) {}
// The caller gets a pointer to a constant that lives as long as the program, so there is nothing
// to free and nothing may be written through it.
const vmatrixFixed *deviceMatrix(void *) { return &kIdentity; }
const vrect *deviceBounds(void *) { return &kEmpty; }
void syncState(void *, int) {}
void setClipMask(void *, vimage *, int, int) {}
// One empty function serves each slot with the same signature: this one stands for both filled
// polygons and stroked polylines.
void points(void *, const vdrawPoint *, int) {}
void rects(void *, const vrect *, int) {}
void arcs(void *, const vrect *, int, vfixed, vfixed) {}
void roundRects(void *, const vrect *, int, int, int) {}
void showText(void *, const char *, int, const vmatrixFixed *) {}
void image(void *, vimage *, const vmatrixFixed *) {}

}  // namespace

// The initialisers are positional, so their order must follow the fields of vdrawDriver. Two slots
// with the same signature could be swapped without an error from the compiler.
const vdrawDriver vdrawNullDriver = {
    0,           // no resolution, no stroke adjustment
    vfixedONE,   // flatness 1.0
    0,           // no private data
    openTarget,  noOp,  noOp,  noOp,       deviceMatrix, deviceBounds, noOp,       syncState,
    setClipMask, points, points, rects,    rects,        rects,        arcs,       arcs,
    arcs,        roundRects, roundRects, showText, image, image,
};

// Ties a field's byte offset to its slot number at compile time, so moving a field without
// renumbering its slot stops the build.
#define CHECK_DRIVER_SLOT(field, slot) \
  static_assert(offsetof(vdrawDriver, field) == vdrawDriverSlotOffset(slot), #field " is not in its slot")
CHECK_DRIVER_SLOT(openTarget, vdrawDriverOPEN_TARGET);
CHECK_DRIVER_SLOT(closeTarget, vdrawDriverCLOSE_TARGET);
CHECK_DRIVER_SLOT(activate, vdrawDriverACTIVATE);
CHECK_DRIVER_SLOT(deactivate, vdrawDriverDEACTIVATE);
CHECK_DRIVER_SLOT(getDeviceMatrix, vdrawDriverGET_DEVICE_MATRIX);
CHECK_DRIVER_SLOT(getDeviceBounds, vdrawDriverGET_DEVICE_BOUNDS);
CHECK_DRIVER_SLOT(updateBounds, vdrawDriverUPDATE_BOUNDS);
CHECK_DRIVER_SLOT(syncState, vdrawDriverSYNC_STATE);
CHECK_DRIVER_SLOT(setClipMask, vdrawDriverSET_CLIP_MASK);
CHECK_DRIVER_SLOT(fillPolygons, vdrawDriverFILL_POLYGONS);
CHECK_DRIVER_SLOT(strokePolylines, vdrawDriverSTROKE_POLYLINES);
CHECK_DRIVER_SLOT(setClipRects, vdrawDriverSET_CLIP_RECTS);
CHECK_DRIVER_SLOT(fillRects, vdrawDriverFILL_RECTS);
CHECK_DRIVER_SLOT(strokeRects, vdrawDriverSTROKE_RECTS);
CHECK_DRIVER_SLOT(fillChordsDevice, vdrawDriverFILL_CHORDS);
CHECK_DRIVER_SLOT(fillPiesDevice, vdrawDriverFILL_PIES);
CHECK_DRIVER_SLOT(strokeArcsDevice, vdrawDriverSTROKE_ARCS);
CHECK_DRIVER_SLOT(fillRoundRectsDevice, vdrawDriverFILL_ROUND_RECTS);
CHECK_DRIVER_SLOT(strokeRoundRectsDevice, vdrawDriverSTROKE_ROUND_RECTS);
CHECK_DRIVER_SLOT(showText, vdrawDriverSHOW_TEXT);
CHECK_DRIVER_SLOT(drawImage, vdrawDriverDRAW_IMAGE);
CHECK_DRIVER_SLOT(drawMaskedImage, vdrawDriverDRAW_MASKED_IMAGE);
// The offset checks would not notice a field added after the last slot; comparing the whole size
// does.
static_assert(sizeof(vdrawDriver) == vdrawDriverSlotOffset(vdrawDriverSLOT_COUNT),
              "vdrawDriver has slots past its last");
#undef CHECK_DRIVER_SLOT
