// Drawing targets: device records binding a target to its driver and
// tables, the states bound to each device, switching the current state to
// a target, and the null and image targets.
#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "window/draw/vdraw_int.h"
#include "window/draw/vdraw_testing.h"

namespace {

vpool devicePool;
alignas(vdrawDevice) unsigned char defaultStorage[sizeof(vdrawDevice)];

const vmatrixFixed kIdentity = {0, vfixedONE, 0, 0, vfixedONE, 0, 0};

void *dataOf(vdrawDevice *device) { return device->data; }

size_t dataSizeOf(const vdrawDriver *driver) {
  if (driver->dataSize < 0) _vexGenerate(&vexArgRangeClass, vexEND);
  return (size_t)driver->dataSize;
}

void initDevice(vdrawDevice *device, int targetFlags, void *target, const vdrawPathOps *override,
                const vdrawOps *ops, const vdrawDriver *driver) {
  device->targetFlags = (uint16_t)targetFlags;
  device->target = target;
  device->pathOps = override;
  device->ops = ops;
  device->driver = driver;
  device->matrix = kIdentity;
  device->states = device->inlineStates;
  device->stateCount = 0;
  device->stateCapacity = vdrawDEVICE_INLINE_STATES;
}

// Memory for a device of the driver, its private data cleared.
vdrawDevice *allocDevice(const vdrawDriver *driver) {
  size_t size = dataSizeOf(driver);
  auto *device = static_cast<vdrawDevice *>(size <= vdrawDEVICE_POOLED_DATA
                                                ? vpoolAlloc(&devicePool)
                                                : vmemAlloc(sizeof(vdrawDevice) + size));
  std::memset(device->data, 0, size);
  return device;
}

// Gives a device's memory back, without closing its target.
void freeDevice(vdrawDevice *device) {
  if (device->states != device->inlineStates) vmemFree(device->states);
  device->states = device->inlineStates;
  device->stateCount = 0;
  device->stateCapacity = vdrawDEVICE_INLINE_STATES;
  if (device == _vdrawDefaultDevice) return;
  if ((size_t)device->driver->dataSize <= vdrawDEVICE_POOLED_DATA)
    vpoolFree(&devicePool, device);
  else
    vmemFree(device);
}

// Room for one more state in the device's list.
void reserveState(vdrawDevice *device) {
  if (device->stateCount < device->stateCapacity) return;
  int32_t capacity = device->stateCapacity * 2;
  auto **states = static_cast<vdrawGState **>(
      device->states == device->inlineStates ? vmemAlloc((size_t)capacity * sizeof(vdrawGState *))
                                             : vmemRealloc(device->states, (size_t)capacity * sizeof(vdrawGState *)));
  if (device->states == device->inlineStates)
    std::memcpy(states, device->inlineStates, sizeof device->inlineStates);
  device->states = states;
  device->stateCapacity = capacity;
}

// After a target failed to open: the state draws on the static default
// device instead (whose list has room: reserved beforehand).
void fallBackToDefaultDevice(vdrawGState *state) {
  state->device = _vdrawDefaultDevice;
  _vdrawDeviceAddState(_vdrawDefaultDevice, state);
  state->flags &= (uint16_t)~vdrawStateDEFAULT_MATRIX;
  state->changed = 0;
  _vdrawInstallDevice();
}

// Takes the state out of the device's list, leaving the device as it is
// (open, even with no state left).
void detachState(vdrawDevice *device, vdrawGState *state) {
  for (int32_t i = 0; i < device->stateCount;) {
    if (device->states[i] == state)
      device->states[i] = device->states[--device->stateCount];
    else
      ++i;
  }
}

// The state moved from the default device, where it waited while a target
// opened, to the device now open for it.
void bindOpenedDevice(vdrawGState *state, vdrawDevice *device) {
  detachState(_vdrawDefaultDevice, state);
  _vdrawDeviceAddState(device, state);
  state->device = device;
}

bool sameBinding(const vdrawDevice *d, int targetFlags, void *target, const vdrawPathOps *override,
                 const vdrawOps *ops, const vdrawDriver *driver) {
  return d->targetFlags == (uint16_t)targetFlags && d->target == target && d->pathOps == override &&
         d->ops == ops && d->driver == driver;
}

}  // namespace

vdrawDevice *const _vdrawDefaultDevice = reinterpret_cast<vdrawDevice *>(defaultStorage);

void _vdrawStartDevices(void) {
  vpoolInit(&devicePool, sizeof(vdrawDevice) + vdrawDEVICE_POOLED_DATA);
  vdrawDevice *device = new (defaultStorage) vdrawDevice;
  initDevice(device, 0, nullptr, nullptr, &vdrawDefaultOps, &vdrawNullDriver);
}

vdrawDevice *_vdrawNewDevice(int targetFlags, void *target, const vdrawPathOps *override, const vdrawOps *ops,
                             const vdrawDriver *driver) {
  vdrawDevice *device = allocDevice(driver);
  initDevice(device, targetFlags, target, override, ops, driver);
  try {
    driver->openTarget(dataOf(device), target, (uint16_t)targetFlags);
  } catch (...) {
    freeDevice(device);
    throw;
  }
  return device;
}

int _vdrawDeviceIsPooled(const vdrawDevice *device) { return vpoolContains(&devicePool, device); }

void _vdrawInstallDevice(void) {
  vdrawDevice *device = vdrawCurrentState->device;
  vdrawCurrentOps = device->ops;
  vdrawCurrentDriver = device->driver;
  _vdrawEngine.driverData = dataOf(device);
  _vdrawSelectPathOps();
}

void _vdrawDeviceAddState(vdrawDevice *device, vdrawGState *state) {
  reserveState(device);
  device->states[device->stateCount++] = state;
}

void _vdrawDeviceRemoveState(vdrawDevice *device, vdrawGState *state) {
  detachState(device, state);
  if (device->stateCount > 0) return;
  device->driver->closeTarget(dataOf(device));
  freeDevice(device);
}

void vdrawSetDevice(int targetFlags, void *target, const vdrawPathOps *override, const vdrawOps *ops,
                    const vdrawDriver *driver) {
  if (!ops || !driver) _vexGenerate(&vexArgNullClass, vexEND);
  dataSizeOf(driver);
  _vdrawState();
  if (override == _vdrawEngine.defaultPathOps) override = nullptr;
  vdrawGState *s = _vdrawUnshareState();
  vdrawDevice *d = s->device;

  if (sameBinding(d, targetFlags, target, override, ops, driver)) {
    // The same target again: only its size may have changed.
    driver->updateBounds(dataOf(d));
    const vmatrixFixed *full = driver->getDeviceMatrix(dataOf(d));
    d->matrix.tx = full->tx;
    d->matrix.ty = full->ty;
    d->matrix.flags = vmatrixFixedClassify(&d->matrix);
    const vmatrixFixed &current = s->attributes->fixed;
    if (current.tx != d->matrix.tx || current.ty != d->matrix.ty) s->flags &= (uint16_t)~vdrawStateDEFAULT_MATRIX;
  } else {
    // While the new target opens the state draws on the default device,
    // so that a failure leaves it there, and an exit the failure causes
    // before anything unwinds (an uncaught raise) finds the state on a
    // device that is whole; room for it there is made before anything
    // changes.
    reserveState(_vdrawDefaultDevice);
    if (d->driver == driver && d->stateCount <= 1) {
      d->driver->deactivate(dataOf(d));
      if (d->targetFlags != (uint16_t)targetFlags || d->target != target) {
        bool waits = d != _vdrawDefaultDevice;
        if (waits) {
          detachState(d, s);
          fallBackToDefaultDevice(s);
        }
        driver->closeTarget(dataOf(d));
        try {
          driver->openTarget(dataOf(d), target, (uint16_t)targetFlags);
        } catch (...) {
          d->stateCount = 0;
          freeDevice(d);
          if (!waits) {
            initDevice(d, 0, nullptr, nullptr, &vdrawDefaultOps, &vdrawNullDriver);
            fallBackToDefaultDevice(s);
          }
          throw;
        }
        if (waits) bindOpenedDevice(s, d);
        d->targetFlags = (uint16_t)targetFlags;
        d->target = target;
        s->flags &= (uint16_t)~vdrawStateDEFAULT_MATRIX;
        s->changed = 0;
      }
      d->pathOps = override;
      d->ops = ops;
    } else {
      vdrawDevice *next = allocDevice(driver);
      d->driver->deactivate(dataOf(d));
      if (d == _vdrawDefaultDevice) {
        _vdrawDeviceRemoveState(d, s);
        fallBackToDefaultDevice(s);
      } else {
        fallBackToDefaultDevice(s);
        _vdrawDeviceRemoveState(d, s);  // may close and free d, which the state has left
      }
      initDevice(next, targetFlags, target, override, ops, driver);
      try {
        driver->openTarget(dataOf(next), target, (uint16_t)targetFlags);
      } catch (...) {
        freeDevice(next);
        throw;
      }
      bindOpenedDevice(s, next);
      s->flags &= (uint16_t)~vdrawStateDEFAULT_MATRIX;
      s->changed = 0;
    }
    _vdrawInstallDevice();
    driver->activate(_vdrawEngine.driverData);
    vmatrixFixedRemoveScale(driver->getDeviceMatrix(_vdrawEngine.driverData), &s->device->matrix);
  }

  _vdrawInitMatrix();
  _vdrawInitClip();
  s = vdrawCurrentState;
  vfixed flatness = (vfixed)driver->flatness;
  if (flatness != s->flatness) _vdrawSetFlat(vfixedToDouble(flatness));
  if (s->patternX != 0 || s->patternY != 0) _vdrawSetPatternOrigin(0, 0);
  int adjust = (int)(driver->flags & vdrawDriverSTROKE_ADJUST);
  if ((s->flags & vdrawStateSTROKE_ADJUST) != adjust) _vdrawSetStrokeAdjust(adjust);
}

void vdrawUseNullDevice(void) { vdrawSetDevice(0, nullptr, nullptr, &vdrawDefaultOps, &vdrawNullDriver); }

void vdrawRegisterImageDriver(const vdrawDriver *driver, int flags) {
  _vdrawEngine.imageDriver = driver;
  _vdrawEngine.imageFlags = flags;
}

void vdrawUseImageDevice(vimage *image, int flags) {
  if (!_vdrawEngine.imageDriver)
    _vexGenerate(&vexModuleStartupClass, vexSetMessage, "the image driver has not been registered", vexEND);
  vdrawSetDevice(_vdrawEngine.imageFlags | flags, image, nullptr, &vdrawDefaultOps, _vdrawEngine.imageDriver);
}
