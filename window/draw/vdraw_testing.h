// Test hooks of the drawing engine.
#pragma once

#include "window/draw/vdraw.h"

// 1 when the device record came from the engine's pool of devices, 0 when
// it was allocated by itself.
int _vdrawDeviceIsPooled(const vdrawDevice *device);

// The widest and the tallest 1-bit mask the engine has made since the last
// reset (or the start).
void vdrawTestMaskExtent(int *width, int *height);
void vdrawTestResetMaskExtent(void);
