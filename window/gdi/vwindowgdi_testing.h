// Test hooks of the GDI object cache and the pooled device contexts. Only
// tests and benchmarks include this header.
#pragma once

#include "window/gdi/vwindowgdi.h"

// Puts the module back in its start state: every cache destroyed and the
// table freed, the pool emptied (its DCs deleted), no broadcast, palette
// hooks or region-data entry.
void _vwindowMSWTestResetGDI(void);

// The pool as it stands: the pooled DCs that exist (-1 before the table's
// first reset), those in use, and the flags of the entry holding a DC (1 in
// use, 2 memory, 4 palette selected; -1 when no entry holds it).
struct vwindowMSWPoolState {
  int exist;
  int inUse;
};
vwindowMSWPoolState _vwindowMSWTestPoolState(void);
int _vwindowMSWTestPoolFlags(HDC dc);
// The table of caches: its capacity (0 when there is none), the records
// handed out and those destroyed and free for reuse.
struct vwindowMSWCacheTableState {
  int capacity;
  int handedOut;
  int reusable;
};
vwindowMSWCacheTableState _vwindowMSWTestCacheTable(void);
