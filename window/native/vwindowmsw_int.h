// What the native window layer's files share: the process-wide state, the
// window table, and the steps of realisation, start-up and shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswplatform.h"

typedef struct vpool vpool;

namespace vwindowmsw {

// The open-addressed table of realised windows keyed by their handle:
// slot (handle / 4) modulo the size, linear probing with wrap-around.
struct Table {
  vwindow **slots;
  uint32_t size;
  uint32_t count;
};
inline constexpr uint32_t kFirstTableSize = 17;  // vnameNextPrime(16)
void tableMake(Table &table, uint32_t size);
void tableFree(Table &table);
// Rebuilds at vnameNextPrime(2 x size) when the table is full.
void tableEnter(Table &table, vwindow *window);
vwindow *tableFind(const Table &table, HWND hwnd);
// Value "unregisterWindow: vwindow is not a valid reference" when absent.
void tableRemove(Table &table, vwindow *window);

inline constexpr int kClassNames = 5;  // four per-window classes, then the root's

struct State {
  vwindowMSWRecord *started;  // the root's record once started
  HCURSOR arrow, wait;
  UINT cacheMessage;
  int planes, bitsPerPixel, depth, colors, rasterCaps, lineCaps, paletteSize, reservedColors;
  int border, captionHeight, debug;
  int16_t screenWidth, screenHeight;
  int depthClass;
  int badDIB;
  FARPROC endMenu, regionData;
  HMODULE user32, aux;
  int pointerCapture, modalGrab;
  Table table;
  vpool *records;
  char *classNames[kClassNames];
  HWND parked;
  int parkedLent;
  HDC parkedDC;
  vwindow *creating;
  int frames;
  int erasePending;
  int exitHandlerAdded;
};
State &state(void);
vwindowMSWModules &modules(void);

inline vwindowMSWRecord *recordOf(vwindow *window) { return reinterpret_cast<vwindowMSWRecord *>(window->native); }
// Starts the window system when it has not started.
void ensureStarted(void);
bool isNewStyleWindows(void);
// The program's instance handle, which window classes are registered under.
HINSTANCE instanceHandle(void);
// Platform rectangles (exclusive right and bottom): empty, and the common
// part of two (empty when they do not overlap).
inline bool rectEmpty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT rectCommon(const RECT &a, const RECT &b) {
  RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
         a.bottom < b.bottom ? a.bottom : b.bottom};
  return rectEmpty(r) ? RECT{} : r;
}
// Whether the preference is set (has a value) at the root.
bool preferenceSet(const char *name);

// The title a window's native window gets: its own, else the
// application's title or name cut at the first "."; in the host character set.
std::string nativeTitle(vwindow *window);
// The platform rectangle of a toolkit window rectangle (inclusive right and bottom).
RECT platformRect(const vrect &rect);
// The four frame widths of a client rectangle under the styles.
void frameWidths(vwindowMSWRecord *record, const RECT &client, BOOL menu);
// The window class name of an index 0-3 (4 the root's), registered on first use.
const char *className(int index);
void unregisterClasses(void);

// Between a toolkit rectangle inside a window (y up from the bottom of the
// client area) and a client rectangle (y down, exclusive right and bottom),
// for a client area of that height.
inline RECT clientRectOf(const vrect &rect, int height) {
  return RECT{rect.x, height - rect.y - rect.height, rect.x + rect.width, height - rect.y};
}
inline vrect toolkitRectOf(const RECT &rect, int height) {
  vrect out;
  vrectSet(rect.left, height - rect.bottom, rect.right - rect.left, rect.bottom - rect.top, &out);
  return out;
}

// A region's rectangles (client coordinates), read into the process's
// region buffer; false, leaving both as they were, when they cannot be read.
bool regionRects(HRGN region, const RECT *&rects, DWORD &count);

// A damage or erase list: empty, on its inline room; freeing gives back a
// grown array and puts it on its inline room again.
void rectListInit(vwindowMSWRectList &list);
void rectListFree(vwindowMSWRectList &list);

// Realisation and unrealisation (the operations the layer installs live
// beside them).
void realize(vwindow *window);
void unrealize(vwindow *window);

// Sets the cursor for the pointer when it is over the window.
void setCursorUnderPointer(vwindow *window);
// Unlocks and frees the record's cursor regions.
void freeCursorRegions(vwindowMSWRecord *record);
// The grab stack's memory, at shutdown; the registry's grab and key
// entries, at install.
void freeGrabs(void);
void installGrabs(void);

// An image of device values of that depth (at most 8) gets the device
// colours as its palette (a copy) when they are as many as its values,
// else a palette of its own.
void giveDevicePalette(vimage *image, int depth);

void startupRoot(void);
void shutdown(void);

}  // namespace vwindowmsw
