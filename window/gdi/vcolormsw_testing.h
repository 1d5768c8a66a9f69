// Test hooks of the native colour layer. Only tests and benchmarks include
// this header.
#pragma once

#include "window/gdi/vcolormsw.h"

// Frees everything start-up built (palette, tables, grid, caches, buffers)
// without freeing ramps, and zeroes the state, so the next call of
// _vcolorMSWStartup starts afresh (after a display mode change).
void _vcolorMSWTestReset(void);
