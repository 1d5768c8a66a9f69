// The platform calls of the native window layer, and its road to the GDI
// helpers of window/gdi (pooled DCs, the object caches, the broadcast).
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/menu.h"
#include "platform/process.h"
#include "platform/window.h"

typedef struct vwindow vwindow;

namespace vwindowmsw::gdi {
// A pooled screen (memory 0) or memory DC, and its return.
HDC createDC(int memory);
void freeDC(HDC dc);
// The pooled DC whose owner is `owner`, or null.
HDC findDC(uintptr_t owner);
HGDIOBJ stockBitmap(void);
// Start-up: the table of object caches (4 records), the root's handle and
// the broadcast's message. Shutdown: the GDI objects colours hold freed,
// the pooled DCs deleted, the caches flushed and freed.
void startup(HWND root, UINT cacheMessage);
void shutdown(void);
// 1 when the message is the cached-objects broadcast (the caches are
// flushed when it came from another process).
int cacheMessage(UINT message, LPARAM lParam);
// The native colour layer's start-up (the modules table's colour entry):
// hands it the task window, the display depth and the bad-CreateDIBitmap
// flag, starts it, and installs the toolkit palette's road into the pooled
// DCs. Its monochrome flag.
void startColour(void);
int isMonochrome(void);
// The modules table's background entry: the window's background colour
// (vwindowDetermineColors, mask 4) with its native value and brush brought
// up to date.
void updateBackground(vwindow *window);
}  // namespace vwindowmsw::gdi
