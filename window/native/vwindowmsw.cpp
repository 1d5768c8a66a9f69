// The native window system's process state: start-up (display facts, the
// root window, the table), shutdown (an exit handler), and the layer's
// installation into the registries of window/app.
#include <cstdio>
#include <vector>

#include "resource/prefs/vpref.h"
#include "runtime/vex.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/app/vapphooks.h"
#include "window/app/vwindowhooks.h"
#include "window/draw/vdraw.h"
#include "window/gdi/vfontmsw.h"
#include "window/gdi/vwindowgdi.h"
#include "window/native/vclpbdsys.h"
#include "window/native/vinput.h"
#include "window/native/vwindowmswcursor.h"
#include "window/native/vwindowmsw_int.h"
#include "window/native/vwindowmsw_testing.h"
#include "window/native/vwindowmswprefs.h"
#include "window/raster/vpixmap.h"

namespace vwindowmsw {

namespace {

// Brings the native window system up on first use and takes it down at exit, around one
// process-wide state. Start-up reads the display and the preferences, builds the table, the record
// pool and the root window, and then runs the installed modules' start functions. The state's
// started pointer guards both directions: start-up returns when it is set, shutdown when it is
// null. A start that fails while making the root window clears it again, so a later call can
// retry.
constinit State processState{};
// The modules built so far: the native colour layer, the clipboard, the
// native fonts, the native events, the native preference tables and the
// native cursors and icons.
constexpr vwindowMSWModules kBuiltModules{gdi::startColour, vclpbdsysStartup,  _vfontMSWStartup, vwindowStartupEvents,
                                          _vwindowMSWFreePreferenceTables, gdi::isMonochrome, _vwindowMSWCursorHandle,
                                          _vwindowMSWLockCursor, _vwindowMSWUnlockCursor, _vwindowMSWIconHandle,
                                          gdi::updateBackground, nullptr};
constinit vwindowMSWModules installed = kBuiltModules;
// The root window's record: static, never from the pool.
constinit vwindowMSWRecord rootRecord{};

void readDisplay(State &s) {
  HDC dc = gdi::createDC(0);
  if (!dc)
    _vexGenerate(&vexReturnNullClass, vexSetMessage, "no screen device context", vexSetProcedureName,
                 "vwindowStartup", vexEND);
  s.planes = GetDeviceCaps(dc, PLANES);
  s.bitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
  s.depth = s.planes * s.bitsPerPixel;
  s.colors = GetDeviceCaps(dc, NUMCOLORS);
  // NUMCOLORS is no use on deep displays, where it gives -1, so the count comes from the depth: 16
  // bits give 1 << 16 = 65536. From 32 bits on the shift would not fit an int, and the largest int
  // stands in.
  if (s.colors < 0 || s.depth > 8) s.colors = s.depth >= 32 ? 0x7FFFFFFF : 1 << s.depth;
  s.rasterCaps = GetDeviceCaps(dc, RASTERCAPS);
  s.lineCaps = GetDeviceCaps(dc, LINECAPS);
  constexpr int needed = RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP;
  // All three capabilities must be present, not just one of them. The context is released before
  // the raise, which does not come back here.
  if ((s.rasterCaps & needed) != needed) {
    gdi::freeDC(dc);
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "the display cannot copy bitmaps", vexSetProcedureName,
                 "vwindowStartup", vexEND);
  }
  if (s.rasterCaps & RC_PALETTE) {
    s.paletteSize = GetDeviceCaps(dc, SIZEPALETTE);
    s.reservedColors = GetDeviceCaps(dc, NUMRESERVED);
  }
  s.screenWidth = static_cast<int16_t>(GetDeviceCaps(dc, HORZRES));
  s.screenHeight = static_cast<int16_t>(GetDeviceCaps(dc, VERTRES));
  gdi::freeDC(dc);
  // Stays 1 if the system call fails to fill it in.
  int border = 1;
  SystemParametersInfoA(SPI_GETBORDER, 0, &border, 0);
  s.border = border;
  s.captionHeight = GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER);
  s.debug = GetSystemMetrics(SM_DEBUG);
  // Rounds the depth up to a class: 2 to 4 bits give 4, 5 to 8 give 8, and everything deeper, such
  // as 16 or 32, gives 24.
  s.depthClass = s.depth == 1 ? 1 : s.depth <= 4 ? 4 : s.depth <= 8 ? 8 : 24;
}

// A library loaded with the open-file error box off; null when absent.
HMODULE loadQuietly(const char *name) {
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(name);
  SetErrorMode(previous);
  // Values up to 32 count as failure, after the 16-bit Windows convention of returning small error
  // codes in place of a handle.
  return reinterpret_cast<uintptr_t>(module) > 32 ? module : nullptr;
}

void findEndMenu(State &s) {
  s.user32 = loadQuietly("USER32");
  if (s.user32) s.endMenu = GetProcAddress(s.user32, "EndMenu");
  // Newer systems need only the EndMenu found in USER32. Older ones go on to the helper library,
  // whose functions are taken only after their init function was found and answered non-zero.
  if (isNewStyleWindows()) return;
  s.aux = loadQuietly("vnembra_aux");
  if (!s.aux) return;
  typedef int (*InitFunc)(void);
  if (!s.endMenu) {
    auto init = reinterpret_cast<InitFunc>(GetProcAddress(s.aux, "_vwindowWin32sInitEndMenu"));
    if (init && init()) s.endMenu = GetProcAddress(s.aux, "_vwindowWin32sCallEndMenu");
  }
  auto segment = reinterpret_cast<InitFunc>(GetProcAddress(s.aux, "_vwindowWin32sInitGDISegment"));
  if (segment && segment()) s.regionData = GetProcAddress(s.aux, "_vwindowWin32sGetRgnData");
  _vwindowMSWSetWin32sRegionData(reinterpret_cast<vwindowMSWRegionDataFunc>(s.regionData));
}

void layoutDefaultPixmap(void) {
  vpixmap *layout = vpixmapGetDefaultLayout();
  vpixmapSetRowPad(layout, 32);
  vpixmapSetByteOrder(layout, 0);
  vpixmapSetRowOrder(layout, 0);
}

void applyLevelOne(void) {
  if (vapplication *application = vapplicationGetCurrent()) vapplicationApplyPreferences(application, 1);
}

void exitHandler(void) { shutdown(); }

}  // namespace

// Only presence counts, the text is not looked at: "nograb" set to "no" still turns pointer
// capture off.
bool preferenceSet(const char *name) { return vprefGetString(vprefGetRoot(), vscribeLiteral(name)) != nullptr; }

State &state(void) { return processState; }
vwindowMSWModules &modules(void) { return installed; }

bool isNewStyleWindows(void) {
  // NT passes whatever its version. Otherwise the low byte of the version word decides: 0x0A03
  // gives 3 and fails, 0x0004 gives 4 and passes.
  return vsysIsWindowsNT || (vsysWindowsVersion & 0xFF) >= 4;
}

void ensureStarted(void) {
  if (!processState.started) vwindowMSWStartup();
}

// Steps 9-10: the table, the pool and the root window.
void startupRoot(void) {
  State &s = processState;
  tableMake(s.table, kFirstTableSize);
  s.records = vpoolCreate(sizeof(vwindowMSWRecord));
  vwindow *root = vwindowGetRoot();
  root->state |= vwindowSTATE_OPEN;
  vrectSet(0, 0, s.screenWidth, s.screenHeight, &root->rect);
  root->restoreRect = root->rect;
  // Equal minimum and maximum sizes pin the root window to the screen.
  root->minSize = {s.screenWidth, s.screenHeight};
  root->maxSize = root->minSize;
  rootRecord = vwindowMSWRecord{};
  rootRecord.window = root;
  rootRecord.flags = vwindowMSW_NEW_FLAGS;
  root->native = &rootRecord;
  // Set before the native window is made, so that code reached from the creation finds the system
  // started and does not begin a second start.
  s.started = &rootRecord;
  const char *rootClass = className(4);
  std::string title = nativeTitle(root);
  rootRecord.kind = vwindowMSW_KIND_ORDINARY;
  _vwindowComputeMSWStyle(root->style, root->state, &rootRecord.style, &rootRecord.exStyle);
  rootRecord.owner = vsysGetTaskWindow();
  // The edges are inclusive here: a 1024 by 768 screen gives right 1023 and bottom 767.
  RECT screen{0, 0, s.screenWidth - 1, s.screenHeight - 1};
  HINSTANCE instance = vmainInstance ? vmainInstance : GetModuleHandleA(nullptr);
  rootRecord.hwnd = _vwindowMSWCreateWindow(root, rootClass, title.c_str(), &screen, instance);
  // Entered only once the record holds its handle, because the table finds windows by handle.
  tableEnter(s.table, root);
  gdi::startup(rootRecord.hwnd, s.cacheMessage);
}

void shutdown(void) {
  State &s = processState;
  if (!s.started) return;
  vwindow *root = vwindowGetRoot();
  // The windows are gathered first, so that unrealising them does not disturb a walk over the
  // table.
  std::vector<vwindow *> windows;
  for (uint32_t i = 0; i < s.table.size; ++i)
    if (vwindow *window = s.table.slots[i]; window && window != root) windows.push_back(window);
  // Every window is marked closed and given the root procedure before the first one is destroyed.
  // Messages sent during the destruction then no longer reach the ordinary window procedure of a
  // window still waiting its turn.
  for (vwindow *window : windows) {
    window->state &= static_cast<uint16_t>(~vwindowSTATE_OPEN);
    SetWindowLongA(recordOf(window)->hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(_vwindowRootWindowProc));
  }
  for (vwindow *window : windows) unrealize(window);
  // The field is emptied before the call, so the handle is not destroyed twice, and IsWindow skips
  // one that the system has already removed.
  if (HWND parked = std::exchange(s.parked, nullptr); parked && IsWindow(parked) && !DestroyWindow(parked))
    _vexGenerate(&vexReturnNullClass, vexSetMessage, "DestroyWindow failed", vexSetProcedureName,
                 "_vwindowShutdown", vexEND);
  // Copied now, because closing the root may clear its record.
  HWND rootHwnd = rootRecord.hwnd;
  vwindowClose(root);
  // The root's native window goes too, or its class could not be
  // unregistered below.
  if (rootHwnd && IsWindow(rootHwnd) && !DestroyWindow(rootHwnd))
    _vexGenerate(&vexReturnNullClass, vexSetMessage, "DestroyWindow failed", vexSetProcedureName,
                 "_vwindowShutdown", vexEND);
  // Still true when closing the root left its record attached; the table entry and the pointer are
  // then dropped by hand.
  if (root->native == &rootRecord) {
    if (s.table.count) tableRemove(s.table, root);
    root->native = nullptr;
  }
  tableFree(s.table);
  freeGrabs();
  // The records live in this pool, so it goes only after every window has been unrealised.
  vpoolDestroy(std::exchange(s.records, nullptr));
  if (installed.freePreferenceTables) installed.freePreferenceTables();
  unregisterClasses();
  // The system ends shut down even when a device context cannot be
  // deleted; that failure is raised afterwards.
  auto finish = [&] {
    if (s.aux) FreeLibrary(std::exchange(s.aux, nullptr));
    if (s.user32) FreeLibrary(std::exchange(s.user32, nullptr));
    s.endMenu = s.regionData = nullptr;
    // Cleared near the end, so that nothing called during the teardown can start the system again.
    s.started = nullptr;
    rootRecord = vwindowMSWRecord{};
  };
  try {
    gdi::shutdown();
  } catch (...) {
    vexDiscarding(finish);
    throw;
  }
  finish();
}

}  // namespace vwindowmsw

using namespace vwindowmsw;

void vwindowMSWStartup(void) {
  vwindowGetDefaultClass();
  State &s = processState;
  if (s.started) return;
  vsysStartup();
  s.arrow = LoadCursorA(nullptr, IDC_ARROW);
  s.wait = LoadCursorA(nullptr, IDC_WAIT);
  s.cacheMessage = RegisterWindowMessageA("_vwindowMSWDestroyCachedObjects") & 0xFFFF;
  readDisplay(s);
  for (char *&name : s.classNames) name = nullptr;
  // The last match wins: the system's version sets the default, then the preferences override it.
  // With both preferences set the result is 0.
  s.badDIB = 1;
  if (isNewStyleWindows()) s.badDIB = 0;
  if (preferenceSet("badcreatedibitmap")) s.badDIB = 1;
  if (preferenceSet("nobadcreatedibitmap")) s.badDIB = 0;
  layoutDefaultPixmap();
  findEndMenu(s);
  applyLevelOne();
  s.pointerCapture = !preferenceSet("nograb");
  s.modalGrab = preferenceSet("modalgrab");
  try {
    startupRoot();
  } catch (...) {
    vwindow *root = vwindowGetRoot();
    // Undoes what startupRoot had done so far. The table and the pool are tested because the
    // failure may have come before either existed.
    root->native = nullptr;
    root->state &= static_cast<uint16_t>(~vwindowSTATE_OPEN);
    if (s.table.slots) tableFree(s.table);
    if (s.records) vpoolDestroy(std::exchange(s.records, nullptr));
    s.started = nullptr;
    throw;
  }
  // This mark survives a shutdown, so starting again does not add the handler a second time.
  if (!s.exitHandlerAdded) {
    vmoduleAddExitHandler(exitHandler);
    s.exitHandlerAdded = 1;
  }
  const vwindowMSWModules &m = installed;
  // These run with the system already marked as started, so a module may ask for the depth or the
  // screen height here without recursion.
  for (void (*start)(void) : {m.colorStartup, m.clipboardStartup, m.fontStartup, m.eventsStartup})
    if (start) start();
  vdrawCurrentOps->gSave();
  vdrawCurrentOps->gRestore();
  if (m.isMonochrome && m.isMonochrome()) {
    // The application picks the monochrome scheme up from its class
    // preferences.
    vprefDict *classes = vprefGetDict(vprefGetRoot(), vscribeLiteral("Classes"));
    if (classes) {
      if (vprefDict *own = vprefGetDict(classes, vscribeLiteral("vapplication"))) {
        vprefSetString(own, vscribeLiteral("colorscheme"), vscribeLiteral("monochrome"));
        vprefRelease(&own->pref);
      }
      vprefRelease(&classes->pref);
    }
    vclass *application = vapplicationGetClass();
    // Called even when no matching preference dictionary was found.
    vclassGetSlot(application, vclassSLOT_NAME_CHANGED)(application);
  }
}

// Installing runs no start function: those are called only from start-up, so a module installed
// after it is not started here.
void vwindowMSWInstallModules(const vwindowMSWModules *given) { installed = given ? *given : kBuiltModules; }
const vwindowMSWModules *vwindowMSWGetModules(void) { return &installed; }

int vwindowGetMSWDepth(void) {
  ensureStarted();
  return processState.depth;
}
int vwindowGetMSWScreenHeight(void) {
  ensureStarted();
  return processState.screenHeight;
}
// Unlike the two questions above, this does not start the system, and the message is registered
// only by start-up.
UINT vwindowGetMSWCacheMessage(void) { return processState.cacheMessage; }
vwindow *_vwindowMSWCreating(void) { return processState.creating; }


vwindowMSWTableFacts _vwindowMSWTableFacts(void) { return {processState.table.size, processState.table.count}; }
HWND _vwindowMSWParked(void) { return processState.parked; }
int _vwindowMSWParkedLent(void) { return processState.parkedLent; }
void _vwindowMSWShutdownNow(void) { shutdown(); }
