// Native window services: creating and destroying the platform window in
// its three forms, exposes from an update region, the accessors of the
// native record and the outer size limits.
#include <vector>

#include "runtime/vex.h"
#include "window/gdi/vwindowgdi.h"
#include "window/native/vinput.h"
#include "window/native/vwindowmsw_int.h"

using namespace vwindowmsw;

namespace {

// Set once reading a region's rectangles failed (the bounds served).
constinit bool regionDataFailed = false;
// Windows are dragged whole (the native events' start-up may turn it off).
constinit bool fullDrag = true;

// Raises vexReturnNullClass and does not come back, so code after a call to it may rely on the
// tested result being good.
[[noreturn]] void returnNull(const char *message, const char *procedure) {
  _vexGenerate(&vexReturnNullClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

// A window without a native record is passed over silently, so the setters built on this can be
// called before the window is realised, but the value is then lost.
void setFlag(vwindow *window, uint32_t flag, int on) {
  if (vwindowMSWRecord *record = recordOf(window)) {
    if (on)
      record->flags |= flag;
    else
      record->flags &= ~flag;
  }
}

// The answer is exactly 0 or 1 and not the masked bit, because _vwindowMSWSetErasePending compares
// it with a normalised argument.
int hasFlag(vwindow *window, uint32_t flag) {
  vwindowMSWRecord *record = recordOf(window);
  return record && (record->flags & flag) ? 1 : 0;
}

// Counts one menu row, or nothing when there is no native window or no menu. The old window style
// adds one pixel: a row of 19 gives 20 there and 19 in the new style.
int menuHeight(vwindowMSWRecord *record) {
  if (!record->hwnd || !GetMenu(record->hwnd)) return 0;
  return GetSystemMetrics(SM_CYMENU) + (isNewStyleWindows() ? 0 : 1);
}

}  // namespace

namespace vwindowmsw {

// Asks for the size first, then fetches the data into the buffer from _vwindowMSWRegionBuffer. On
// success rects points into that buffer and is not a copy. On failure both outputs stay untouched,
// so the caller can preset a fallback.
bool regionRects(HRGN region, const RECT *&rects, DWORD &count) {
  DWORD size = vwindowGetMSWRegionData(region, 0, nullptr);
  auto *data = size >= sizeof(RGNDATAHEADER) ? static_cast<RGNDATA *>(_vwindowMSWRegionBuffer(size)) : nullptr;
  if (!data || vwindowGetMSWRegionData(region, size, data) != 1) return false;
  rects = reinterpret_cast<const RECT *>(data->Buffer);
  count = data->rdh.nCount;
  return true;
}

}  // namespace vwindowmsw

// The window must already have a record with its kind, styles and owner filled in. The new handle
// is returned and not stored in the record here. The created and defProc fields are set before the
// native call because Windows sends messages to the window procedure while the window is still
// being created.
HWND _vwindowMSWCreateWindow(vwindow *window, const char *className, const char *title, const RECT *rect,
                             HINSTANCE instance) {
  vwindowMSWRecord *record = recordOf(window);
  // The rectangle includes its right and bottom edges: left 10 and right 109 give a width of 100.
  int width = rect->right - rect->left + 1;
  int height = rect->bottom - rect->top + 1;
  HWND hwnd = nullptr;
  if (record->kind == vwindowMSW_KIND_FRAME) {
    record->created = vwindowMSW_CREATED_WITH_MENU;
    record->defProc = vwindowMSW_DEFPROC_FRAME;
    // Once attached, the menu belongs to the window. If creation fails no window owns it, so it
    // has to be destroyed here.
    HMENU menu = CreateMenu();
    hwnd = CreateWindowExA(record->exStyle, className, title, record->style, rect->left, rect->top, width, height,
                           record->owner, menu, instance, nullptr);
    if (hwnd) SetWindowLongA(hwnd, 0, 0);
    else if (menu) DestroyMenu(menu);
  } else if (record->kind == vwindowMSW_KIND_MDI_CHILD) {
    record->created = vwindowMSW_CREATED_MDI_CHILD;
    record->defProc = vwindowMSW_DEFPROC_MDI_CHILD;
    // An MDI child is a child window, and the popup style cannot be combined with that. The change
    // is kept in the record.
    record->style &= ~static_cast<DWORD>(WS_POPUP);
    // A leader without a realised client gives a null handle here. Nothing is then sent, and the
    // check at the end raises.
    HWND client = vwindowGetMSWHandle(vwindowGetMSWClient(window->leader));
    // The MDI client makes the window from this structure, which has no place for the record's
    // extended style or owner. A maximised child asks for one pixel less: 300 becomes 299.
    MDICREATESTRUCTA create{className, title, instance, rect->left, rect->top, width,
                            height - (window->state & vwindowSTATE_MAXIMIZED ? 1 : 0), record->style, 0};
    if (client) hwnd = reinterpret_cast<HWND>(SendMessageA(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create)));
    // The extra window bytes at offset 0 hold the client's handle for an MDI child, while a frame
    // stores zero there.
    if (hwnd) SetWindowLongA(hwnd, 0, reinterpret_cast<LONG_PTR>(client));
  } else {
    record->created = vwindowMSW_CREATED_ORDINARY;
    record->defProc = vwindowMSW_DEFPROC_WINDOW;
    hwnd = CreateWindowExA(record->exStyle, className, title, record->style, rect->left, rect->top, width, height,
                           record->owner, nullptr, instance, nullptr);
  }
  if (!hwnd) returnNull("CreateWindowExA failed", "_vwindowMSWCreateWindow");
  return hwnd;
}

// Destroys the native window but neither frees the record nor clears its handle. A window without
// a record raises.
void _vwindowMSWDestroyWindow(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record)
    _vexGenerate(&vexArgClass, vexSetMessage, "window is not realised", vexSetProcedureName,
                 "_vwindowMSWDestroyWindow", vexEND);
  // Device contexts go back while the window handle still exists, and the cached entry is cleared
  // so that a released context is not used again.
  _vwindowReleaseMSWDCs(window, 1);
  record->dcs[0] = nullptr;
  record->dcOwners[0] = 0;
  // An MDI child has to be destroyed by its client, which keeps its own list of children. The way
  // the window was created decides this. When the client has no handle any more there is nothing
  // to send.
  if (record->created == vwindowMSW_CREATED_MDI_CHILD) {
    if (HWND client = vwindowGetMSWHandle(vwindowGetMSWClient(window->leader)))
      SendMessageA(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(record->hwnd), 0);
    return;
  }
  // A window already gone with its owner (at exit the task window may go
  // first) counts as destroyed.
  if (!IsWindow(record->hwnd)) return;
  // Detaching the menu first keeps DestroyWindow from destroying the same menu a second time.
  if (HMENU menu = GetMenu(record->hwnd)) {
    SetMenu(record->hwnd, nullptr);
    DestroyMenu(menu);
  }
  if (!DestroyWindow(record->hwnd)) returnNull("DestroyWindow failed", "_vwindowMSWDestroyWindow");
}

// Turns a native update region into vwindowInval calls, one for each rectangle. The bounds serve
// when the region's data cannot be read, so they have to be valid.
void _vwindowMSWExposeRegion(vwindow *window, HWND hwnd, HRGN region, const RECT *bounds, int flags) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record) return;
  flags |= 0x10;
  if (record->flags & vwindowMSW_NATIVE_ERASE) flags |= 1;
  RECT client;
  GetClientRect(hwnd, &client);
  // A request to repaint the whole window holds for one expose: the flag is cleared, the region is
  // ignored and the full client area is invalidated. A client of 640 by 480 gives (0, 0, 640,
  // 480).
  if (record->flags & vwindowMSW_REPAINT_WHOLE) {
    record->flags &= ~vwindowMSW_REPAINT_WHOLE;
    vrect whole;
    vrectSet(0, 0, client.right - client.left, client.bottom - client.top, &whole);
    vwindowInval(window, &whole, flags);
    return;
  }
  const RECT *rects = bounds;
  DWORD count = 1;
  if (!regionRects(region, rects, count)) regionDataFailed = true;
  // While whole windows are dragged, a window without the focus gets a single invalidation of the
  // bounds in place of many small ones, at the price of some extra area.
  if (isNewStyleWindows() && fullDrag && GetFocus() != hwnd) {
    rects = bounds;
    count = 1;
  }
  int height = client.bottom - client.top;
  // A region with no rectangles invalidates nothing, unless the bounds replaced it above.
  for (DWORD i = 0; i < count; ++i) {
    const RECT &r = rects[i];
    vrect damaged = toolkitRectOf(r, height);
    vwindowInval(window, &damaged, flags);
  }
}

// Tells whether _vwindowMSWExposeRegion may merge a region into its bounds. The "nofulldrag"
// preference turns this off at start-up.
int _vwindowMSWFullDrag(void) { return fullDrag ? 1 : 0; }
void _vwindowMSWSetFullDrag(int on) { fullDrag = on != 0; }

// A null window is accepted, so the result of vwindowGetMSWClient can be passed straight in.
HWND vwindowGetMSWHandle(vwindow *window) {
  vwindowMSWRecord *record = window ? recordOf(window) : nullptr;
  return record ? record->hwnd : nullptr;
}

HICON vwindowGetMSWIcon(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return record ? record->icon : nullptr;
}

// The client is reported only for a realised window, even when the extension already names one.
vwindow *vwindowGetMSWClient(vwindow *window) {
  if (!window || !recordOf(window) || !window->extension) return nullptr;
  return window->extension->mdiClient;
}

// An unrealised window reads as ordinary, so this answer cannot be used to test whether a window
// is realised.
int vwindowGetMSWKind(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return record ? record->kind : vwindowMSW_KIND_ORDINARY;
}

// Returns how the window was created, not its kind. With no record or no MDI client the result is
// 0 and *client is left unwritten.
int _vwindowMSWGetMDIForm(vwindow *window, vwindow **client) {
  vwindowMSWRecord *record = recordOf(window);
  vwindow *mdiClient = vwindowGetMSWClient(window);
  if (!record || !mdiClient) return 0;
  *client = mdiClient;
  return record->created;
}

// Set through the setter below and cleared again by the next _vwindowMSWExposeRegion.
int _vwindowMSWRepaintWhole(vwindow *window) { return hasFlag(window, vwindowMSW_REPAINT_WHOLE); }
void _vwindowMSWSetRepaintWhole(vwindow *window, int on) { setFlag(window, vwindowMSW_REPAINT_WHOLE, on); }
void vwindowSetMSWWindowDC(vwindow *window, int on) { setFlag(window, vwindowMSW_WINDOW_DC, on); }
int _vwindowMSWWindowDC(vwindow *window) { return hasFlag(window, vwindowMSW_WINDOW_DC); }
int _vwindowMSWPaletteRealized(vwindow *window) { return hasFlag(window, vwindowMSW_PALETTE_REALIZED); }
void _vwindowMSWSetPaletteRealized(vwindow *window, int on) { setFlag(window, vwindowMSW_PALETTE_REALIZED, on); }
int _vwindowMSWNativeErase(vwindow *window) { return hasFlag(window, vwindowMSW_NATIVE_ERASE); }
void _vwindowMSWSetNativeErase(vwindow *window, int on) { setFlag(window, vwindowMSW_NATIVE_ERASE, on); }

// The shared count moves only when the flag really changes, so repeated calls do not skew it: on,
// on, off takes it from 0 to 1, 1 and back to 0. Changing the flag by another path would break the
// count.
void _vwindowMSWSetErasePending(vwindow *window, int on) {
  if (!recordOf(window) || hasFlag(window, vwindowMSW_ERASE_PENDING) == (on ? 1 : 0)) return;
  setFlag(window, vwindowMSW_ERASE_PENDING, on);
  state().erasePending += on ? 1 : -1;
}

int _vwindowMSWErasePendingCount(void) { return state().erasePending; }

// The flag changes before the input context is told, so code reached from the focus call already
// sees the new state.
void vwindowSetMSWActive(vwindow *window, int on) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record) return;
  setFlag(window, vwindowMSW_ACTIVE, on);
  if (on)
    _vinputMSWFocusIn(record->inputContext);
  else
    _vinputMSWFocusOut(record->inputContext);
}

vinput *_vwindowMSWInputContext(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return record ? record->inputContext : nullptr;
}

// A window has one hook, and setting another replaces it. A caller that wants to chain must read
// the old one first.
void vwindowSetMSWMessageHook(vwindow *window, vwindowMSWMessageHook hook) {
  if (vwindowMSWRecord *record = recordOf(window)) record->hook = hook;
}
vwindowMSWMessageHook _vwindowMSWMessageHook(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return record ? record->hook : nullptr;
}
// Only the pointer is stored. The menu bar is neither copied nor freed here.
void vwindowSetMSWChildMenuBar(vwindow *window, void *menuBar) {
  if (vwindowMSWRecord *record = recordOf(window)) record->childMenuBar = menuBar;
}
void *vwindowGetMSWChildMenuBar(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return record ? record->childMenuBar : nullptr;
}
void vwindowSetMSWFrameMenuBar(vwindow *window, void *menuBar) {
  if (vwindowMSWRecord *record = recordOf(window)) record->frameMenuBar = menuBar;
}
void *vwindowGetMSWFrameMenuBar(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return record ? record->frameMenuBar : nullptr;
}

// The size limits describe the content, so the frame's borders are added: a maximum of 800 with
// borders of 4 and 4 gives 808. Without a record the content limit is returned unchanged.
int _vwindowMSWMaxOuterWidth(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return window->maxSize.width + (record ? record->frameLeft + record->frameRight : 0);
}
int _vwindowMSWMinOuterWidth(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return window->minSize.width + (record ? record->frameLeft + record->frameRight : 0);
}
// Height also counts the menu row: 600 with a top of 23, a bottom of 4 and a menu of 20 gives 647.
int _vwindowMSWMaxOuterHeight(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return window->maxSize.height + (record ? record->frameTop + record->frameBottom + menuHeight(record) : 0);
}
int _vwindowMSWMinOuterHeight(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  return window->minSize.height + (record ? record->frameTop + record->frameBottom + menuHeight(record) : 0);
}

// Starts from the window's own cursor and lets the cursor regions override it. The search does not
// stop at a match, so the last region containing the point wins. Regions are half-open: x 10 with
// width 5 covers 10 to 14. A blocked window ignores its regions.
void _vwindowMSWSetCursorAt(vwindow *window, int x, int y) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record) return;
  HCURSOR cursor = record->cursor;
  if (!vwindowIsBlocked(window))
    for (const vwindowMSWCursorRegion *region = record->cursorRegions; region != record->cursorRegionsEnd; ++region)
      if (region->rect.x <= x && x < region->rect.x + region->rect.width && region->rect.y <= y &&
          y < region->rect.y + region->rect.height)
        cursor = region->handle;
  // Passing null to SetCursor would remove the cursor from the screen, so without a handle the
  // present one stays.
  if (cursor) SetCursor(cursor);
}

// A null rectangle stands for the whole window. A frame passes the same rectangle, unconverted, to
// its children as well.
void _vwindowMSWInvalidateWithChildren(vwindow *window, const vrect *rect, int flags) {
  vrect whole;
  if (!rect) {
    vrectSet(0, 0, window->rect.width, window->rect.height, &whole);
    rect = &whole;
  }
  vwindowInval(window, rect, flags);
  vwindowMSWRecord *record = recordOf(window);
  if (!record || record->kind != vwindowMSW_KIND_FRAME || !window->extension) return;
  vwindowExtension *extension = window->extension;
  // The list is copied so that a change to it during vwindowInval cannot upset the loop. The copy
  // holds plain pointers and does not keep a child alive.
  std::vector<vwindow *> children(extension->children, extension->childrenEnd);
  for (auto at = children.rbegin(); at != children.rend(); ++at) {
    vwindow *child = *at;
    vwindowMSWRecord *childRecord = recordOf(child);
    // Skips children that are not open, not realised or marked independent.
    if ((child->state & 0x30) == vwindowSTATE_OPEN && childRecord && !(childRecord->flags & vwindowMSW_INDEPENDENT))
      vwindowInval(child, rect, flags);
  }
}
