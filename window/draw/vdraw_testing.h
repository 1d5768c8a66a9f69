// Test hooks of the drawing engine.
#pragma once

#include "window/draw/vdraw.h"

// 1 when the device record came from the engine's pool of devices, 0 when
// it was allocated by itself.
int _vdrawDeviceIsPooled(const vdrawDevice *device);
