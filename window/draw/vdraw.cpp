// The drawing engine's state: start-up, the graphics-state records and their
// sharing, the state stack, the attribute operations, sending changes to
// the driver, and the default operator table.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vregion.h"
#include "runtime/vscribe.h"
#include "window/draw/vdraw_int.h"

// Holds the current graphics state and changes it by copy on write. Saving pushes the current
// record again with one more reference, and the first change afterwards copies it, so saved states
// keep their values. Each setter checks its argument, returns early where it can see that nothing
// changes, unshares the state, stores the value and usually marks a changed bit. _vdrawSyncState
// later sends the marked attributes to the driver and marks them in the device's other states.
// _vdrawStartup must run first, as it makes the initial state, the pools and the stack.
vdrawGState *vdrawCurrentState = nullptr;
const vdrawPathOps *vdrawCurrentPathOps = &_vdrawDefaultPathOps[5];
const vdrawOps *vdrawCurrentOps = &vdrawDefaultOps;
const vdrawDriver *vdrawCurrentDriver = &vdrawNullDriver;
vdrawEngine _vdrawEngine = {};

const vexClass vdrawNoCurrentPointClass = {&vexModuleStateClass, "No Current Point", sizeof(vexException), nullptr};

// These four hand out the address of the variable itself, so a caller can keep it and still see
// every later change of the pointer.
vdrawGState **vdrawGetCurrentStateAddress(void) { return &vdrawCurrentState; }
const vdrawPathOps **vdrawGetCurrentPathOpsAddress(void) { return &vdrawCurrentPathOps; }
const vdrawOps **vdrawGetCurrentOpsAddress(void) { return &vdrawCurrentOps; }
const vdrawDriver **vdrawGetCurrentDriverAddress(void) { return &vdrawCurrentDriver; }

namespace {

// Only copies made by the unshare functions come from these two pools.
vpool statePool;
vpool attributesPool;

// The no-dash record, shared by every state without a dash.
vdrawDash noDash = {vdrawPERMANENT_COUNT, 0, 0.0f};

// The initial state and its attributes: records of the process, never
// returned to a pool.
vdrawGState initialState;
// Kept apart from the state because font and text data change less together with the rest: it has
// its own count and is copied only when one of its own fields changes.
vdrawAttributes initialAttributes;

[[noreturn]] void raise(const vexClass *exClass) { _vexGenerate(exClass, vexEND); }

// Every operation that changes an attribute raises before it changes
// anything: these check a value against the accepted ones.
void requireOneOf(int value, int a, int b, int c) {
  if (value != a && value != b && value != c) raise(&vexArgClass);
}

// The permanent record is left alone. Others are single heap blocks made by _vdrawSetDash, with
// the lengths behind the header, so one free is enough.
void releaseDash(vdrawDash *dash) {
  if (dash->count == vdrawPERMANENT_COUNT) return;
  if (--dash->count == 0) vmemFree(dash);
}

void releaseAttributes(vdrawAttributes *attributes) {
  if (--attributes->count != 0) return;
  // The first record is static storage and must not reach the pool.
  if (attributes != &initialAttributes) vpoolFree(&attributesPool, attributes);
}

void setChanged(vdrawGState *state, uint16_t bits) { state->changed = (uint16_t)(state->changed | bits); }

// A state's flags field with the bits of `mask` replaced by `value`.
void setFlagField(vdrawGState *state, uint16_t mask, int value) {
  // `value` has to be in the field's own bit position already; it is masked but not shifted.
  state->flags = (uint16_t)((state->flags & ~mask) | (value & mask));
}

}  // namespace

// ---- reference counts -----------------------------------------------------------------------------

bool _vdrawCanRetain(uint16_t count) { return count == vdrawPERMANENT_COUNT || count < vdrawPERMANENT_COUNT - 1; }

void _vdrawRaiseLimit(const char *message) { _vexGenerate(&vexModuleLimitClass, vexSetMessage, message, vexEND); }

// Stops one short of the permanent count. One more step would make an ordinary record look
// permanent, and it would then never be freed.
void _vdrawRetain(uint16_t *count) {
  if (*count == vdrawPERMANENT_COUNT) return;
  if (*count >= vdrawPERMANENT_COUNT - 1) _vdrawRaiseLimit(vdrawTOO_MANY_REFERENCES);
  ++*count;
}

// ---- start-up ---------------------------------------------------------------------------------------

void _vdrawStartup(void) {
  // A second call does nothing.
  if (_vdrawEngine.started) return;
  // The one step that can fail for want of something outside the engine
  // comes first, so a failure leaves nothing half made.
  vfont *font = vfontFind(vscribeLiteral(""));

  _vdrawStartPaths();
  _vdrawScratchRects(8);
  _vdrawScratchFloatRects(8);
  vregionFree(vregionAlloc(1));  // starts the region manager
  vpoolInit(&statePool, sizeof(vdrawGState));
  vpoolInit(&attributesPool, sizeof(vdrawAttributes));
  _vdrawStartDevices();
  // Room for 8 saved states; _vdrawGSave doubles it when it is full.
  _vdrawEngine.stack = static_cast<vdrawGState **>(vmemAlloc(8 * sizeof(vdrawGState *)));
  _vdrawEngine.capacity = 8;
  _vdrawEngine.depth = 0;

  vdrawAttributes *a = &initialAttributes;
  *a = vdrawAttributes{};
  a->flags = vdrawAttributesTEXT_STALE;
  // The one reference is the initial state's.
  a->count = 1;
  vmatrixSetIdentity(&a->matrix);
  vmatrixSetIdentity(&a->inverse);
  a->fixed = vmatrixFixed{0, vfixedONE, 0, 0, vfixedONE, 0, 0};
  a->font = font;
  a->textMatrix = a->fixed;

  vdrawGState *s = &initialState;
  *s = vdrawGState{};
  s->flags = 0x8F63;  // copy, stroke adjust, arc mode 0x40, miter join, butt cap, default matrix
  // Nothing has been sent to a driver yet, so the first sync has to send everything it is asked
  // for.
  s->changed = vdrawChangedALL;
  // This reference is the one vdrawCurrentState holds.
  s->count = 1;
  s->roundedLineWidth = 1;
  s->attributes = a;
  s->foreground = vcolorGetBlack();
  s->background = vcolorGetWhite();
  // vcolorGetBlack and vcolorGetWhite add no reference, but the setters and _vdrawFreeState
  // release one for each colour a state holds.
  vcolorRetain(s->foreground);
  vcolorRetain(s->background);
  s->dash = &noDash;
  s->lineWidth = 1.0f;
  s->miterLimit = 10.0f;
  s->flatness = vfixedONE;
  s->path = _vdrawStaticEmptyPath;
  s->clip = _vdrawStaticClipPath;
  s->device = _vdrawDefaultDevice;
  // Puts the state in its device's list, which _vdrawSyncState walks to mark the other states.
  _vdrawDeviceAddState(_vdrawDefaultDevice, s);

  _vdrawEngine.deviceClip = _vdrawStaticClipPath;
  vdrawCurrentState = s;
  // Set before the device is installed, so a call of _vdrawStartup from inside that step returns
  // at once.
  _vdrawEngine.started = true;
  _vdrawInstallDevice();
}

// ---- sharing ----------------------------------------------------------------------------------------

vdrawGState *_vdrawUnshareState(void) {
  // Answers a current state that only vdrawCurrentState refers to, copying it first when the stack
  // shares it. Pointers to the state taken before this call may point at the saved record
  // afterwards, so setters use the result.
  vdrawGState *s = _vdrawState();
  if (s->count <= 1) return s;
  // Everything that can fail comes before the first reference is taken.
  if (!_vdrawCanRetain(s->attributes->count) || !_vdrawCanRetain(s->dash->count) ||
      !_vdrawCanRetain(s->path->count) || !_vdrawCanRetain(s->clip->count))
    _vdrawRaiseLimit(vdrawTOO_MANY_REFERENCES);
  auto *copy = static_cast<vdrawGState *>(vpoolAlloc(&statePool));
  *copy = *s;
  copy->count = 1;
  try {
    // This can raise, so it comes before any reference is taken: the handler only has to give the
    // bare record back.
    _vdrawDeviceAddState(copy->device, copy);
  } catch (...) {
    vpoolFree(&statePool, copy);
    throw;
  }
  // The copy points at the same parts as the original, so each part gains one reference. The
  // counts were checked above, and vcolorRetain stops at its permanent count without raising.
  _vdrawRetain(&copy->attributes->count);
  _vdrawRetain(&copy->dash->count);
  _vdrawRetainPath(copy->path);
  _vdrawRetainPath(copy->clip);
  vcolorRetain(copy->foreground);
  vcolorRetain(copy->background);
  // Cannot reach 0, because the count was at least 2 on this path.
  s->count--;
  vdrawCurrentState = copy;
  return copy;
}

// The state is unshared first; otherwise the new attributes would show through the saved states as
// well. After a save, a font change runs like this: the state's count of 2 becomes 1 and 1, the
// attributes' count goes from 1 to 2, and the second copy then brings it back to 1 and 1.
vdrawAttributes *_vdrawUnshareAttributes(void) {
  vdrawGState *s = _vdrawUnshareState();
  vdrawAttributes *a = s->attributes;
  if (a->count <= 1) return a;
  auto *copy = static_cast<vdrawAttributes *>(vpoolAlloc(&attributesPool));
  *copy = *a;
  copy->count = 1;
  a->count--;
  s->attributes = copy;
  return copy;
}

// Called when the last reference is gone. It gives back everything _vdrawUnshareState took for a
// copy: the attributes, dash, two paths, two colours and the place in the device's list.
void _vdrawFreeState(vdrawGState *state) {
  releaseAttributes(state->attributes);
  releaseDash(state->dash);
  _vdrawReleasePath(state->path);
  _vdrawReleasePath(state->clip);
  _vdrawDeviceRemoveState(state->device, state);
  vcolorRelease(state->foreground);
  vcolorRelease(state->background);
  if (state != &initialState) vpoolFree(&statePool, state);
}

namespace {

void releaseState(vdrawGState *state) {
  if (--state->count == 0) _vdrawFreeState(state);
}

}  // namespace

// ---- the stack -------------------------------------------------------------------------------------

void _vdrawGSave(void) {
  // Nothing is copied here: the same record becomes both the current state and the top of the
  // stack.
  vdrawGState *s = _vdrawState();
  if (!_vdrawCanRetain(s->count)) _vdrawRaiseLimit(vdrawTOO_MANY_REFERENCES);
  vdrawEngine &e = _vdrawEngine;
  if (e.depth == e.capacity) {
    int32_t capacity = e.capacity * 2;
    // The limit check and this growth, from 8 to 16 and so on, both come before the push, so a
    // raise leaves the depth and the count as they were.
    e.stack = static_cast<vdrawGState **>(vmemRealloc(e.stack, (size_t)capacity * sizeof(vdrawGState *)));
    e.capacity = capacity;
  }
  e.stack[e.depth++] = s;
  s->count++;
}

void _vdrawGRestore(void) {
  vdrawEngine &e = _vdrawEngine;
  // With nothing saved this quietly does nothing.
  if (e.depth == 0 || e.restoreRunning) return;
  vdrawGState *current = vdrawCurrentState;
  // The stack's reference passes to vdrawCurrentState, so the count of `saved` is not changed.
  vdrawGState *saved = e.stack[--e.depth];
  bool deviceChanged = saved->device != current->device;
  // Has to run while the old device's driver is still the current one.
  if (deviceChanged) vdrawCurrentDriver->deactivate(e.driverData);
  // The driver may hold the clip of the state being left, so the saved state must send its own
  // again if the paths differ or the last change was not yet sent. This reads `current`, which the
  // next line may free.
  if (saved->clip != current->clip || (current->changed & vdrawChangedCLIP)) setChanged(saved, vdrawChangedCLIP);
  // If nothing changed since the save, `current` and `saved` are one record, and its count goes
  // from 2 back to 1.
  releaseState(current);
  vdrawCurrentState = saved;
  _vdrawInstallDevice();
  // On the same device the driver stays active and the marked bits are enough.
  if (!deviceChanged) return;
  if (vdrawCurrentOps->gRestore != _vdrawGRestore && !e.maskEnding) {
    // A device's own gRestore calls this one first, which returns at once
    // while the flag is set.
    e.restoreRunning = true;
    try {
      vdrawCurrentOps->gRestore();
    } catch (...) {
      // Left set, the flag would turn every later restore into a no-op.
      e.restoreRunning = false;
      throw;
    }
    e.restoreRunning = false;
  }
  vdrawCurrentDriver->activate(e.driverData);
}

// Drops the saved states without making any of them current, then resets the present state to the
// defaults.
void _vdrawGRestoreAll(void) {
  vdrawEngine &e = _vdrawEngine;
  _vdrawState();
  while (e.depth > 0) releaseState(e.stack[--e.depth]);
  _vdrawInitGraphics();
}

vdrawSaveBracket::~vdrawSaveBracket() {
  // Destructors do not let exceptions out: one that escaped would end the process. That is why the
  // restore runs through vexDiscarding.
  if (!restored_) vexDiscarding([] { vdrawCurrentOps->gRestore(); });
}

void vdrawSaveBracket::restore() {
  // Set before the call, so if gRestore raises, the destructor does not restore a second time.
  restored_ = true;
  vdrawCurrentOps->gRestore();
}

// Resets through the ordinary setters, so a shared state is copied first and colours already in
// place cost nothing. Transfer mode, arc mode, stroke adjust, flatness, font and pattern origin
// are not among the attributes it sets.
void _vdrawInitGraphics(void) {
  _vdrawState();
  _vdrawInitClip();
  _vdrawInitMatrix();
  _vdrawEngine.defaultPathOps->newPath();
  _vdrawSetColor(vcolorGetBlack());
  _vdrawSetBackground(vcolorGetWhite());
  _vdrawSetDash(0, nullptr, 0.0);
  _vdrawSetLineCap(vdrawCAP_BUTT);
  _vdrawSetLineJoin(vdrawJOIN_MITER);
  _vdrawSetLineWidth(1.0);
  _vdrawSetMiterLimit(10.0);
}

// ---- attributes ------------------------------------------------------------------------------------

namespace {

// `field` selects foreground or background, so both follow the same steps. Colours are compared by
// address.
void setSharedColour(vcolorShared *colour, vcolorShared *vdrawGState::*field, uint16_t bit) {
  if (!colour) raise(&vexArgNullClass);
  if (_vdrawState()->*field == colour) return;
  vdrawGState *s = _vdrawUnshareState();
  // The old and new colours are different records here, so releasing one cannot free the other.
  vcolorRelease(s->*field);
  s->*field = colour;
  vcolorRetain(colour);
  setChanged(s, bit);
}

// Stores a field of the state's flags; equal values change nothing.
void setFlagAttribute(uint16_t mask, int value, uint16_t bit) {
  // `value` is compared in its field position, like the constants the setters pass in.
  if ((_vdrawState()->flags & mask) == value) return;
  vdrawGState *s = _vdrawUnshareState();
  setFlagField(s, mask, value);
  setChanged(s, bit);
}

}  // namespace

void _vdrawSetColor(vcolorShared *colour) {
  setSharedColour(colour, &vdrawGState::foreground, vdrawChangedFOREGROUND);
}

void _vdrawSetBackground(vcolorShared *colour) {
  setSharedColour(colour, &vdrawGState::background, vdrawChangedBACKGROUND);
}

void _vdrawSetArcMode(int mode) {
  // Only the named values pass, so no stray bits can get into the flags.
  requireOneOf(mode, vdrawARC_MODE_1, vdrawARC_MODE_2, vdrawARC_CHORD);
  setFlagAttribute(vdrawStateARC_MASK, mode, vdrawChangedARC_MODE);
}

void _vdrawSetTransferMode(int mode) {
  if (mode < 0 || mode > vdrawMODE_LAST) raise(&vexArgClass);
  setFlagAttribute(vdrawStateMODE_MASK, mode, vdrawChangedTRANSFER_MODE);
}

void _vdrawSetLineCap(int cap) {
  requireOneOf(cap, vdrawCAP_PROJECTING, vdrawCAP_ROUND, vdrawCAP_BUTT);
  setFlagAttribute(vdrawStateCAP_MASK, cap, vdrawChangedLINE_CAP);
}

void _vdrawSetLineJoin(int join) {
  requireOneOf(join, vdrawJOIN_BEVEL, vdrawJOIN_ROUND, vdrawJOIN_MITER);
  setFlagAttribute(vdrawStateJOIN_MASK, join, vdrawChangedLINE_JOIN);
}

void _vdrawSetStrokeAdjust(int adjust) {
  // On is the flag constant itself and off is 0; other values raise.
  if (adjust != 0 && adjust != vdrawSTROKE_ADJUST) raise(&vexArgClass);
  setFlagAttribute(vdrawStateSTROKE_ADJUST, adjust, vdrawChangedSTROKE_ADJUST);
}

void _vdrawSetDash(int count, const float *lengths, double offset) {
  // The count must fit the record's 16-bit field. A count of 0 needs no lengths and selects the
  // shared no-dash record.
  if (count < 0 || count > INT16_MAX || (count > 0 && !lengths) || !std::isfinite(offset)) raise(&vexArgClass);
  bool anyPositive = false;
  for (int i = 0; i < count; ++i) {
    // Lengths that are not finite numbers would reach the driver's
    // conversion to device pixels.
    if (lengths[i] < 0 || !std::isfinite(lengths[i])) raise(&vexArgClass);
    // Zero lengths are allowed, but not on their own: 0, 3 passes and 0, 0 raises, because such a
    // pattern would never advance along the line.
    if (lengths[i] > 0) anyPositive = true;
  }
  if (count > 0 && !anyPositive) raise(&vexArgClass);

  vdrawDash *dash = &noDash;
  // Owns the new record until the state has been unshared, which can raise.
  vmemGuard<vdrawDash> made;
  if (count > 0) {
    made.reset(static_cast<vdrawDash *>(vmemAlloc(sizeof(vdrawDash) + (size_t)count * sizeof(float))));
    dash = made.get();
    dash->count = 1;
    dash->lengthCount = (int16_t)count;
    dash->offset = (float)offset;
    // Copied before the old dash is released, so the lengths may be those vdrawGetDash returned.
    std::memcpy(dash->lengths, lengths, (size_t)count * sizeof(float));
  }
  vdrawGState *s = _vdrawUnshareState();
  made.release();
  // If the state was just copied, the saved state still holds the old dash and this only lowers
  // its count.
  releaseDash(s->dash);
  s->dash = dash;
  setChanged(s, vdrawChangedDASH);
}

void _vdrawSetFlat(double flatness) {
  vfixed f = vfixedFromDouble(flatness);
  // Negative values raise, while 0 and other small values are lifted to the lower bound and large
  // ones cut to 100. No changed bit is set, so flatness is not part of what _vdrawSyncState sends.
  if (f < 0) raise(&vexArgRangeClass);
  if (f == _vdrawState()->flatness) return;
  if (f < 0x3333) f = 0x3333;
  if (f > 100 * vfixedONE) f = 100 * vfixedONE;
  _vdrawUnshareState()->flatness = f;
}

void _vdrawSetFont(vfont *font) {
  if (!font) raise(&vexArgNullClass);
  if (_vdrawState()->attributes->font == font) return;
  // May replace both the attributes and the state itself, which is why the bit below is set
  // through vdrawCurrentState and not through an earlier pointer.
  vdrawAttributes *a = _vdrawUnshareAttributes();
  a->font = font;
  a->flags |= vdrawAttributesTEXT_STALE;
  setChanged(vdrawCurrentState, vdrawChangedFONT);
}

namespace {

// A width or limit as the state's single float can hold it: a value beyond
// the largest finite float keeps that largest value instead of becoming
// infinite. The stored float is compared with this double, so a repeated
// value changes nothing.
double storable(double v) { return std::min(v, (double)FLT_MAX); }

}  // namespace

void _vdrawSetLineWidth(double width) {
  if (!(width >= 0)) raise(&vexArgRangeClass);  // NaN is not 0 or more
  width = storable(width);
  if (_vdrawState()->lineWidth == width) return;
  vdrawGState *s = _vdrawUnshareState();
  s->lineWidth = (float)width;
  // The rounded width is a second form of the same attribute, so the two are always written
  // together here.
  s->roundedLineWidth = (int16_t)_vdrawRound16(width);
  setChanged(s, vdrawChangedLINE_WIDTH);
}

void _vdrawSetMiterLimit(double limit) {
  // Written this way round so that NaN, which fails every comparison, raises too.
  if (!(limit >= 1.0)) raise(&vexArgRangeClass);
  limit = storable(limit);
  if (_vdrawState()->miterLimit == limit) return;
  vdrawGState *s = _vdrawUnshareState();
  s->miterLimit = (float)limit;
  setChanged(s, vdrawChangedMITER_LIMIT);
}

void _vdrawSetPatternOrigin(int x, int y) {
  vdrawGState *s = _vdrawState();
  // Compared after the cast to 16 bits, as the values are stored: 65537 is kept as 1, and passing
  // it again changes nothing.
  if (s->patternX == (int16_t)x && s->patternY == (int16_t)y) return;
  s = _vdrawUnshareState();
  s->patternX = (int16_t)x;
  s->patternY = (int16_t)y;
  setChanged(s, vdrawChangedPATTERN_ORIGIN);
}

void vdrawSetBackground(vcolorShared *colour) {
  // The slot is used only when the table's flags say it is there; otherwise the engine's own
  // operation runs. vdrawSetPatternOrigin follows the same rule.
  if (vdrawCurrentOps->flags & vdrawOpsHAS_SET_BACKGROUND)
    vdrawCurrentOps->setBackground(colour);
  else
    _vdrawSetBackground(colour);
}

void vdrawSetPatternOrigin(int x, int y) {
  if (vdrawCurrentOps->flags & vdrawOpsHAS_SET_PATTERN_ORIGIN)
    vdrawCurrentOps->setPatternOrigin(x, y);
  else
    _vdrawSetPatternOrigin(x, y);
}

void vdrawGetPatternOrigin(int *x, int *y) {
  vdrawGState *s = _vdrawState();
  *x = s->patternX;
  *y = s->patternY;
}

void vdrawGetDash(int *count, const float **lengths, double *offset) {
  // The lengths handed out are the state's own record, not a copy, so they last only as long as
  // that dash is held.
  const vdrawDash *dash = _vdrawState()->dash;
  *count = dash->lengthCount;
  *lengths = dash->lengthCount > 0 ? dash->lengths : nullptr;
  *offset = dash->offset;
}

// ---- sending changes to the driver --------------------------------------------------------------------

void _vdrawSyncState(uint16_t mask) {
  vdrawGState *s = _vdrawState();
  // The mask names the attributes the caller needs sent. With changed bits 0110 and mask 0011,
  // only 0010 is sent, and 0100 stays marked for a later call.
  uint16_t bits = s->changed & mask;
  if (!bits) return;
  // The driver now holds these attributes: every other state of the device
  // must send its own again when it becomes current.
  vdrawDevice *device = s->device;
  // Two states of one device can differ in colour, for example: once this one has sent its colour,
  // the other must send its own again after a restore.
  for (int32_t i = 0; i < device->stateCount; ++i)
    if (device->states[i] != s) setChanged(device->states[i], bits);
  // The clip has its own path to the driver, so its bit alone does not call syncState.
  if (bits & ~vdrawChangedCLIP) vdrawCurrentDriver->syncState(_vdrawEngine.driverData, bits);
  if (bits & vdrawChangedCLIP) _vdrawSendClip();
  // Cleared last: if a driver call raises, the bits stay set and the next sync sends them again.
  s->changed = (uint16_t)(s->changed & ~mask);
}

// ---- the default operator table ----------------------------------------------------------------------

const vdrawOps vdrawDefaultOps = {
    vdrawOpsHAS_SET_BACKGROUND | vdrawOpsHAS_SET_PATTERN_ORIGIN,
    _vdrawInitClip,
    _vdrawInitGraphics,
    _vdrawInitMatrix,
    _vdrawInitDeviceClip,
    _vdrawGRestore,
    _vdrawGRestoreAll,
    _vdrawGSave,
    _vdrawConcat,
    _vdrawRotate,
    _vdrawScale,
    _vdrawTranslate,
    _vdrawScaleToDevice,
    _vdrawSetColor,
    _vdrawSetArcMode,
    _vdrawSetDash,
    _vdrawSetFlat,
    _vdrawSetFont,
    _vdrawSetTransferMode,
    _vdrawSetLineCap,
    _vdrawSetLineJoin,
    _vdrawSetLineWidth,
    _vdrawSetMatrix,
    _vdrawSetMiterLimit,
    _vdrawSetStrokeAdjust,
    _vdrawGetClipRects,
    _vdrawGetClipRectsFloat,
    _vdrawClipPath,
    _vdrawFlattenPathSlot,
    _vdrawPathIterBegin,
    _vdrawPathIterNext,
    _vdrawPathIterEnd,
    _vdrawGetPathRects,
    _vdrawGetPathRectsFloat,
    _vdrawReversePath,
    _vdrawStrokePathSlot,
    _vdrawGetDeviceClipRects,
    _vdrawGetDeviceClipRectsFloat,
    _vdrawDeviceClipPath,
    _vdrawSavePath,
    _vdrawFreeSavedPath,
    _vdrawAppendSavedPath,
    _vdrawFillSavedPath,
    _vdrawStrokeSavedPath,
    _vdrawSetBackground,
    _vdrawSetPatternOrigin,
};

// The table above is filled by position, and its slots can also be found by byte offset. These
// checks tie each field to its slot number, so moving or inserting a field stops the build. A new
// operation needs a field, a slot number, a table entry and a check here.
#define CHECK_OPS_SLOT(field, slot) \
  static_assert(offsetof(vdrawOps, field) == vdrawOpsSlotOffset(slot), #field " is not in its slot")
CHECK_OPS_SLOT(initClip, vdrawOpsINIT_CLIP);
CHECK_OPS_SLOT(initGraphics, vdrawOpsINIT_GRAPHICS);
CHECK_OPS_SLOT(initMatrix, vdrawOpsINIT_MATRIX);
CHECK_OPS_SLOT(initDeviceClip, vdrawOpsINIT_DEVICE_CLIP);
CHECK_OPS_SLOT(gRestore, vdrawOpsG_RESTORE);
CHECK_OPS_SLOT(gRestoreAll, vdrawOpsG_RESTORE_ALL);
CHECK_OPS_SLOT(gSave, vdrawOpsG_SAVE);
CHECK_OPS_SLOT(concat, vdrawOpsCONCAT);
CHECK_OPS_SLOT(rotate, vdrawOpsROTATE);
CHECK_OPS_SLOT(scale, vdrawOpsSCALE);
CHECK_OPS_SLOT(translate, vdrawOpsTRANSLATE);
CHECK_OPS_SLOT(scaleToDevice, vdrawOpsSCALE_TO_DEVICE);
CHECK_OPS_SLOT(setColor, vdrawOpsSET_COLOR);
CHECK_OPS_SLOT(setArcMode, vdrawOpsSET_ARC_MODE);
CHECK_OPS_SLOT(setDash, vdrawOpsSET_DASH);
CHECK_OPS_SLOT(setFlat, vdrawOpsSET_FLAT);
CHECK_OPS_SLOT(setFont, vdrawOpsSET_FONT);
CHECK_OPS_SLOT(setTransferMode, vdrawOpsSET_TRANSFER_MODE);
CHECK_OPS_SLOT(setLineCap, vdrawOpsSET_LINE_CAP);
CHECK_OPS_SLOT(setLineJoin, vdrawOpsSET_LINE_JOIN);
CHECK_OPS_SLOT(setLineWidth, vdrawOpsSET_LINE_WIDTH);
CHECK_OPS_SLOT(setMatrix, vdrawOpsSET_MATRIX);
CHECK_OPS_SLOT(setMiterLimit, vdrawOpsSET_MITER_LIMIT);
CHECK_OPS_SLOT(setStrokeAdjust, vdrawOpsSET_STROKE_ADJUST);
CHECK_OPS_SLOT(getClipRects, vdrawOpsGET_CLIP_RECTS);
CHECK_OPS_SLOT(getClipRectsFloat, vdrawOpsGET_CLIP_RECTS_FLOAT);
CHECK_OPS_SLOT(clipPath, vdrawOpsCLIP_PATH);
CHECK_OPS_SLOT(flattenPath, vdrawOpsFLATTEN_PATH);
CHECK_OPS_SLOT(pathIterBegin, vdrawOpsPATH_ITER_BEGIN);
CHECK_OPS_SLOT(pathIterNext, vdrawOpsPATH_ITER_NEXT);
CHECK_OPS_SLOT(pathIterEnd, vdrawOpsPATH_ITER_END);
CHECK_OPS_SLOT(getPathRects, vdrawOpsGET_PATH_RECTS);
CHECK_OPS_SLOT(getPathRectsFloat, vdrawOpsGET_PATH_RECTS_FLOAT);
CHECK_OPS_SLOT(reversePath, vdrawOpsREVERSE_PATH);
CHECK_OPS_SLOT(strokePath, vdrawOpsSTROKE_PATH);
CHECK_OPS_SLOT(getDeviceClipRects, vdrawOpsGET_DEVICE_CLIP_RECTS);
CHECK_OPS_SLOT(getDeviceClipRectsFloat, vdrawOpsGET_DEVICE_CLIP_RECTS_FLOAT);
CHECK_OPS_SLOT(deviceClipPath, vdrawOpsDEVICE_CLIP_PATH);
CHECK_OPS_SLOT(savePath, vdrawOpsSAVE_PATH);
CHECK_OPS_SLOT(freeSavedPath, vdrawOpsFREE_SAVED_PATH);
CHECK_OPS_SLOT(appendSavedPath, vdrawOpsAPPEND_SAVED_PATH);
CHECK_OPS_SLOT(fillSavedPath, vdrawOpsFILL_SAVED_PATH);
CHECK_OPS_SLOT(strokeSavedPath, vdrawOpsSTROKE_SAVED_PATH);
CHECK_OPS_SLOT(setBackground, vdrawOpsSET_BACKGROUND);
CHECK_OPS_SLOT(setPatternOrigin, vdrawOpsSET_PATTERN_ORIGIN);
// Catches a field added at the end without a slot, which the checks by name would not notice.
static_assert(sizeof(vdrawOps) == vdrawOpsSlotOffset(vdrawOpsSLOT_COUNT), "vdrawOps has slots past its last");
#undef CHECK_OPS_SLOT

// Raises the module's "unimplemented" exception with the caller's message.
void _vdrawUnimplemented(const char *message) {
  _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, message, vexEND);
}
