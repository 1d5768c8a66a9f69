// What the engine shares with the drivers it calls, beyond their tables in
// vdraw.h: the arithmetic a driver must do exactly as the engine does.
#pragma once

#include "runtime/vfixed.h"

// The point at a 16.16 angle in degrees on a circle around the origin
// (exact at every multiple of 45 degrees).
void _vdrawCirclePoint(vfixed angle, double radius, double *x, double *y);
