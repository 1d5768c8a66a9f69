// Realisation and unrealisation of toolkit windows, their styles, kinds,
// owners and window classes, and the window operations that reach the
// platform window.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/app/vapp.h"
#include "window/app/vwindowhooks.h"
#include "window/gdi/vcolormsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/native/vinput.h"
#include "window/native/vwindowmsw_int.h"

namespace vwindowmsw {

// Class registration, class names and the icon lookup use this handle. When vmainInstance is null
// it is the module of the process's executable, so the answer must stay the same between
// registering and unregistering a class.
HINSTANCE instanceHandle(void) { return vmainInstance ? vmainInstance : GetModuleHandleA(nullptr); }

namespace {

constexpr DWORD kFramedBase = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;  // 0x02C80000
// A toolkit style with at least one of these bits (1 to 5 and 9) gets the framed base; with none
// of them it starts as a plain popup.
constexpr int kFramedStyles = 0x23E;

// The whole style word is compared, not one bit: a popup that also has WS_THICKFRAME, or a framed
// window to which realize added WS_POPUP, does not count.
bool exactlyPopup(const vwindowMSWRecord *record) { return record->style == static_cast<DWORD>(WS_POPUP); }

bool isRoot(vwindow *window) { return window == vwindowGetRoot(); }

std::string toHost(const char *text) {
  vscribe *host = vcharScribeToHost(text);
  std::string out(vscribeLength(host), '\0');
  vscribeCopyOut(host, out.data());
  return out;
}

// Whether the frame candidate may own the window natively.
bool canOwn(vwindow *candidate, vwindowMSWRecord *record, vwindow *window) {
  // The owner handle is read from the candidate's record, so a candidate that is not realized
  // cannot serve.
  if (!candidate->native) return false;
  // Reads the record's kind and style, which realize must have filled in first. A window styled as
  // an MDI child whose kind came out ordinary is refused, and so is a bare popup, for which
  // realize has a branch of its own.
  return record->kind == vwindowMSW_KIND_MDI_CHILD ||
         (!(window->style & vwindowSTYLE_MDI_CHILD) && !exactlyPopup(record));
}

// A blocked window asks for its block cursor instead of its own. If there is no cursor hook, no
// toolkit cursor or no handle for it, the stock wait or arrow cursor stands in.
HCURSOR determineCursor(vwindow *window) {
  bool blocked = vwindowIsBlocked(window);
  HCURSOR handle = nullptr;
  if (modules().cursorHandle) {
    vcursor *cursor = blocked ? vwindowDetermineBlockCursor(window) : vwindowDetermineCursor(window);
    if (cursor) handle = modules().cursorHandle(cursor);
  }
  if (!handle) handle = blocked ? state().wait : state().arrow;
  return handle;
}

// The toolkit image wins when it yields a handle; otherwise the icon resource named after the
// application is loaded, "DrawIcon" for an application called "Draw". The result is null when that
// resource does not exist either, and realize then sends no WM_SETICON.
HICON determineIcon(vwindow *window) {
  if (modules().iconHandle)
    if (vimage *image = vwindowDetermineIcon(window))
      if (HICON icon = modules().iconHandle(image)) return icon;
  const vname *name = vapplicationGetName();
  std::string resource = std::string(name ? name : "") + "Icon";
  return LoadIconA(instanceHandle(), resource.c_str());
}

// Brings the other open windows up to date before a save-under window
// saves the bits under it.
void flushPendingExposes(vwindow *except) {
  State &s = state();
  for (uint32_t i = 0; i < s.table.size; ++i) {
    vwindow *other = s.table.slots[i];
    if (!other || other == except || isRoot(other) || !vwindowIsOpen(other) || vwindowIsIconified(other)) continue;
    vwindowMSWRecord *record = recordOf(other);
    // Damage the toolkit has already recorded takes this path, and Windows' own update region is
    // not looked at for that window.
    if (record->damage.begin != record->damage.end) {
      vwindowInval(other, &vrectStaticEmpty, vwindowMSW_INVAL_NO_ERASE);
      continue;
    }
    RECT update;
    // FALSE keeps the query from erasing the background. The area is turned into toolkit
    // coordinates and handed to vwindowInval before ValidateRect drops it from Windows' update
    // region; the other way round it would be lost.
    if (GetUpdateRect(record->hwnd, &update, FALSE)) {
      vrect damaged = toolkitRectOf(update, other->rect.height);
      vwindowInval(other, &damaged, 4);
      ValidateRect(record->hwnd, nullptr);
      UpdateWindow(record->hwnd);
    }
  }
  // The count starts again from 0, and the flags it counts with it: a flag
  // left set would be counted off again by the window's next expose.
  for (uint32_t i = 0; i < s.table.size; ++i)
    if (vwindow *other = s.table.slots[i]) recordOf(other)->flags &= ~vwindowMSW_ERASE_PENDING;
  s.erasePending = 0;
}

// The window being created is kept through nested creations and cleared
// when creation leaves by an exception.
class Creating {
 public:
  // Windows sends messages from inside window creation, before the handle is returned and the
  // window is in the table; findWindow falls back on this pointer for them. Saving the previous
  // value lets an outer creation go on after a nested one ends.
  explicit Creating(vwindow *window) : saved_(std::exchange(state().creating, window)) {}
  ~Creating() { state().creating = saved_; }
  Creating(const Creating &) = delete;
  Creating &operator=(const Creating &) = delete;

 private:
  vwindow *saved_;
};

// Platform rectangle of the window, MDI children relative to their client.
RECT windowsRect(vwindow *window, vwindowMSWRecord *record) {
  RECT rect = platformRect(window->rect);
  if (record->kind == vwindowMSW_KIND_MDI_CHILD && window->leader && window->leader->extension &&
      window->leader->extension->mdiClient) {
    // Toolkit y grows upwards and client y downwards, so top is the distance between the two upper
    // edges. With a client at y 100 and height 400, and a window at y 150 and height 200, top is
    // 100 + 400 - 150 - 200 = 150 and bottom is 349.
    const vrect &client = window->leader->extension->mdiClient->rect;
    rect.left = window->rect.x - client.x;
    rect.top = client.y + client.height - window->rect.y - window->rect.height;
    rect.right = rect.left + window->rect.width - 1;
    rect.bottom = rect.top + window->rect.height - 1;
  }
  return rect;
}

// Frees what the record owns but not the record, whose other fields unrealize still reads
// afterwards. The dictionary pointers are cleared before the dictionaries are destroyed, so the
// record never points at a dead one.
void freeRecord(vwindow *window, vwindowMSWRecord *record) {
  rectListFree(record->damage);
  rectListFree(record->erase);
  freeCursorRegions(record);
  if (record->keyCommands) vdictDestroy(std::exchange(record->keyCommands, nullptr));
  if (record->keyItems) vdictDestroy(std::exchange(record->keyItems, nullptr));
  (void)window;
}

}  // namespace

// The cursor under the pointer, when the pointer is over the window.
void setCursorUnderPointer(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  POINT point;
  // WindowFromPoint gives the topmost window at the point, so a window covered there by another
  // leaves the cursor alone.
  if (!record->hwnd || !GetCursorPos(&point) || WindowFromPoint(point) != record->hwnd) return;
  ScreenToClient(record->hwnd, &point);
  _vwindowMSWSetCursorAt(window, point.x, window->rect.height - point.y - 1);
}

// Flips between the toolkit's upward y and the screen's downward y. On a screen 768 high, y 100
// with height 200 gives top 468 and bottom 667. Right and bottom are the last pixel inside, not
// one past it, which is why callers add 1 when they compute a width or height.
RECT platformRect(const vrect &rect) {
  int height = state().screenHeight;
  return RECT{rect.x, height - rect.y - rect.height, rect.x + rect.width - 1, height - rect.y - 1};
}

// Tries the window's own title, then the application's title, then the application's name. Only
// the last two are cut at their first dot, so "Draw.2" becomes "Draw" while a window's own
// "Draw.2" stays whole.
std::string nativeTitle(vwindow *window) {
  const char *own = vwindowGetTitle(window);
  if (own && *own) return toHost(own);
  vapplication *application = vapplicationGetCurrent();
  const char *text = application && application->title && *application->title ? application->title : nullptr;
  if (!text) text = vapplicationGetName();
  std::string cut = text ? text : "";
  if (size_t dot = cut.find('.'); dot != std::string::npos) cut.resize(dot);
  return toHost(cut.c_str());
}

// Only the differences between the outer and the client rectangle are kept, so it does not matter
// that the edges passed in are inclusive. A client left of 100 with an outer left of 96 records 4.
void frameWidths(vwindowMSWRecord *record, const RECT &client, BOOL menu) {
  RECT outer = client;
  AdjustWindowRectEx(&outer, record->style, menu, record->exStyle);
  record->frameLeft = static_cast<int16_t>(client.left - outer.left);
  record->frameTop = static_cast<int16_t>(client.top - outer.top);
  record->frameRight = static_cast<int16_t>(outer.right - client.right);
  record->frameBottom = static_cast<int16_t>(outer.bottom - client.bottom);
}

// Registers the class on first use and answers from the cache afterwards. Index 4 is the root
// window's class with its own procedure; for the others realize combines the save-under bit with
// bit 0 for ordinary windows. The name carries the instance in hexadecimal: index 1 and instance
// 0x400000 give "_vwindowClass1.400000".
const char *className(int index) {
  State &s = state();
  if (s.classNames[index]) return s.classNames[index];
  HINSTANCE instance = instanceHandle();
  char name[64];
  WNDCLASSA wc{};
  wc.hInstance = instance;
  wc.lpszClassName = name;
  if (index == 4) {
    std::snprintf(name, sizeof name, "_vwindowClassRoot.%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(instance)));
    wc.lpfnWndProc = _vwindowRootWindowProc;
    if (!RegisterClassA(&wc))
      _vexGenerate(&vexModuleStartupClass, vexSetMessage, "RegisterClassA failed", vexSetProcedureName,
                   "vwindowStartup", vexEND);
  } else {
    std::snprintf(name, sizeof name, "_vwindowClass%x.%x", static_cast<unsigned>(index),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(instance)));
    wc.lpfnWndProc = _vwindowWindowProc;
    wc.style = CS_OWNDC;
    // Windows keeps the bits beneath such a window and puts them back when it goes, so they must
    // be up to date when it appears; realize calls flushPendingExposes for that.
    if (index & vwindowSTATE_SAVE_UNDER) wc.style |= CS_SAVEBITS;
    if (!isNewStyleWindows()) wc.style |= CS_HREDRAW | CS_VREDRAW;
    // Bit 0 marks ordinary windows, which need no extra bytes; frames and MDI children get 8.
    wc.cbWndExtra = (index & 1) ? 0 : 8;
    if (!RegisterClassA(&wc))
      _vexGenerate(&vexReturnClass, vexSetMessage, "RegisterClassA failed", vexSetProcedureName, "vwindowRealize",
                   vexEND);
  }
  size_t length = std::strlen(name) + 1;
  // The name was built in a local buffer, so the cache needs a copy of its own; unregisterClasses
  // frees it.
  s.classNames[index] = static_cast<char *>(vmemAlloc(length));
  std::memcpy(s.classNames[index], name, length);
  return s.classNames[index];
}

void unregisterClasses(void) {
  State &s = state();
  for (char *&name : s.classNames) {
    if (!name) continue;
    // The cache entry is emptied before anything can fail, so a later className registers the
    // class again and a repeated call goes on with the remaining classes. Unregistering fails
    // while a window of the class exists, so the windows must be destroyed first.
    char *held = std::exchange(name, nullptr);
    BOOL done = UnregisterClassA(held, instanceHandle());
    vmemFree(held);
    if (!done)
      _vexGenerate(&vexModuleStateClass, vexSetMessage, "UnregisterClassA failed", vexSetProcedureName,
                   "_vwindowUnregisterClasses", vexEND);
  }
}

// Builds the record, settles kind, style and owner, then creates the native window or borrows the
// parked one, and enters it in the table. A window that already has a record is left as it is.
void realize(vwindow *window) {
  ensureStarted();
  if (window->native) return;
  State &s = state();
  auto *record = static_cast<vwindowMSWRecord *>(vpoolAlloc(s.records));
  *record = vwindowMSWRecord{};
  record->window = window;
  rectListInit(record->damage);
  rectListInit(record->erase);
  // Attached before the native window exists, because messages arriving during creation reach the
  // window procedure, which reads the record through this pointer.
  window->native = record;
  try {
    if ((window->state & vwindowSTATE_SAVE_UNDER) && s.erasePending > 0) flushPendingExposes(window);
    vwindow *candidate = _vwindowFindFrame(window);
    // Kind and style come before the choice of owner, since canOwn and exactlyPopup read them from
    // the record.
    record->kind = _vwindowDetermineKind(window);
    _vwindowComputeMSWStyle(window->style, window->state, &record->style, &record->exStyle);
    record->flags = vwindowMSW_NEW_FLAGS;
    HWND rootHwnd = s.started->hwnd;
    if (window->style & vwindowSTYLE_FRAME) {
      record->owner = nullptr;
      // Frames have no owner. The first one hides the task window, and unrealize shows it again
      // when the count returns to 0, so each count up needs its count down.
      if (++s.frames == 1) vsysHideTaskWindow();
    } else if (!window->leader) {
      record->owner = vsysGetTaskWindow();
    } else if (candidate && canOwn(candidate, record, window)) {
      record->owner = recordOf(candidate)->hwnd;
      record->flags &= ~vwindowMSW_INDEPENDENT;
      // With WS_POPUP and without WS_CHILD, Windows takes the parent handle as an owner, so the
      // window is not clipped to the frame.
      if (!(record->style & WS_CHILD) && record->kind != vwindowMSW_KIND_MDI_CHILD) record->style |= WS_POPUP;
    } else if (candidate && candidate->native && exactlyPopup(record)) {
      record->owner = recordOf(candidate)->hwnd;
      record->flags &= ~vwindowMSW_INDEPENDENT;
      // A bare popup is owned by the candidate only while in use; unrealize gives it back to the
      // root window if it is parked.
      record->restoreOwner = rootHwnd;
    } else {
      record->owner = rootHwnd;
    }
    std::string title = nativeTitle(window);
    RECT rect = windowsRect(window, record);
    // The window has no menu bar yet, hence FALSE. The rectangle then grows by the frame widths so
    // that the client area, not the outer frame, matches the toolkit rectangle.
    frameWidths(record, rect, FALSE);
    rect.left -= record->frameLeft;
    rect.top -= record->frameTop;
    rect.right += record->frameRight;
    rect.bottom += record->frameBottom;
    record->icon = determineIcon(window);
    record->cursor = determineCursor(window);
    int index = (window->state & vwindowSTATE_SAVE_UNDER) | (record->kind == vwindowMSW_KIND_ORDINARY ? 1 : 0);
    const char *windowClass = className(index);
    {
      Creating creating(window);
      // One hidden popup is kept for reuse, and an owned bare popup borrows it if it is free
      // instead of creating a window. It only needs its new owner and place; parkedLent keeps a
      // second popup from taking it meanwhile.
      if (s.parked && !s.parkedLent && record->owner && exactlyPopup(record)) {
        s.parkedLent = 1;
        record->hwnd = s.parked;
        SetWindowLongA(s.parked, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(record->owner));
        MoveWindow(s.parked, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, TRUE);
      } else {
        record->hwnd = _vwindowMSWCreateWindow(window, windowClass, title.c_str(), &rect, instanceHandle());
      }
    }
    record->systemMenu = GetSystemMenu(record->hwnd, FALSE);
    record->inputContext = _vinputGetMSWContext(window);
    if (record->icon) SendMessageA(record->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(record->icon));
    // The table is searched by native handle, so the entry has to wait until hwnd is set.
    tableEnter(s.table, window);
  } catch (...) {
    // Nothing half made stays: the native window (unless it is the parked
    // one), the frame count and the record.
    if (record->hwnd && record->hwnd != s.parked && IsWindow(record->hwnd)) DestroyWindow(record->hwnd);
    // The parked window survives a failure and is only marked free, so the next popup can borrow
    // it.
    if (record->hwnd && record->hwnd == s.parked) s.parkedLent = 0;
    if (window->style & vwindowSTYLE_FRAME && s.frames > 0 && --s.frames == 0) vsysShowTaskWindow();
    freeRecord(window, record);
    window->native = nullptr;
    vpoolFree(s.records, record);
    throw;
  }
}

void unrealize(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record) return;
  State &s = state();
  // Leaves the table first, so that loops over it, such as flushPendingExposes and nextWindow, do
  // not meet a window whose record is being taken apart.
  tableRemove(s.table, window);
  freeRecord(window, record);
  if (isRoot(window)) {
    // The root's native window lives until shutdown destroys it.
    window->native = nullptr;
    return;
  }
  if (!record->owner && (window->style & vwindowSTYLE_FRAME) && s.frames > 0 && --s.frames == 0)
    vsysShowTaskWindow();
  bool lent = record->hwnd && record->hwnd == s.parked;
  // With nothing parked yet, an owned bare save-under popup becomes the parked window instead of
  // being destroyed. Later borrowers need not be save-under windows.
  bool parks = !s.parked && record->owner && exactlyPopup(record) && (window->state & vwindowSTATE_SAVE_UNDER);
  if (lent || parks) {
    // Windows destroys owned windows together with their owner, so a parked popup must not stay
    // attached to a frame that may close.
    if (record->restoreOwner)
      SetWindowLongA(record->hwnd, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(record->restoreOwner));
    s.parked = record->hwnd;
    s.parkedLent = 0;
    s.parkedDC = record->dcs[0];
    _vwindowReleaseMSWDCs(window, 0);
    ShowWindow(record->hwnd, SW_HIDE);
    // A parked window gets no WM_DESTROY, so this message makes the window procedure drop its
    // cached window, pointer window and button grab for the handle. It is sent while the record is
    // still attached, because the procedure may read it.
    SendMessageA(record->hwnd, WM_USER + 2, 0, 0);
  } else {
    _vwindowMSWDestroyWindow(window);
  }
  record->hwnd = nullptr;
  _vinputReleaseMSWContext(record->inputContext);
  window->native = nullptr;
  // Returned last: the owner, handle, device context and input context were all read from the
  // record above.
  vpoolFree(s.records, record);
}

// ---- operations -----------------------------------------------------------------------------

namespace {

void refreshCursor(vwindow *window);

void show(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  HWND hwnd = record->hwnd;
  // Bare popups are raised and shown without activation, so the window the user works in keeps the
  // focus.
  if (exactlyPopup(record)) {
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  } else if (vwindowIsIconified(window)) {
    ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
  } else if (vwindowIsMaximized(window)) {
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  } else {
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(hwnd, SW_SHOW);
    if (record->kind == vwindowMSW_KIND_MDI_CHILD) {
      // Showing an MDI child does not make it the active child; the MDI client has to be told, and
      // the focus is then set explicitly.
      if (HWND client = vwindowGetMSWHandle(vwindowGetMSWClient(window->leader)))
        SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(hwnd), 0);
      SetFocus(hwnd);
    }
  }
}

void hide(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  record->pendingExpose = nullptr;
  if (!isRoot(window)) ShowWindow(record->hwnd, SW_HIDE);
}

void minimize(vwindow *window) { ShowWindow(recordOf(window)->hwnd, SW_MINIMIZE); }
// The toolkit's rectangle is ignored: Windows chooses the maximized size.
void maximize(vwindow *window, const vrect *) { ShowWindow(recordOf(window)->hwnd, SW_SHOWMAXIMIZED); }
void restore(vwindow *window, const vrect *) { ShowWindow(recordOf(window)->hwnd, SW_RESTORE); }

void move(vwindow *window, int) {
  vwindowMSWRecord *record = recordOf(window);
  if (isRoot(window)) return;
  RECT rect = windowsRect(window, record);
  // Unlike realize, this allows for a menu bar the window may have by now; otherwise the client
  // area would come out too short by the bar's height.
  AdjustWindowRectEx(&rect, record->style, GetMenu(record->hwnd) != nullptr, record->exStyle);
  MoveWindow(record->hwnd, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, TRUE);
}

void lower(vwindow *window) {
  SetWindowPos(recordOf(window)->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

// Closed and iconified windows are left alone. Raising also activates the window, except for a
// bare popup.
void raise(vwindow *window) {
  if (!vwindowIsOpen(window) || vwindowIsIconified(window)) return;
  vwindowMSWRecord *record = recordOf(window);
  UINT flags = SWP_NOMOVE | SWP_NOSIZE;
  if (exactlyPopup(record)) flags |= SWP_NOACTIVATE;
  SetWindowPos(record->hwnd, HWND_TOP, 0, 0, 0, 0, flags);
}

void notify(vwindow *window, int index) {
  vwindowMSWRecord *record = recordOf(window);
  switch (index) {
    case vwindowATTRIBUTE_TITLE:
      SetWindowTextA(record->hwnd, nativeTitle(window).c_str());
      break;
    case vwindowATTRIBUTE_CURSOR:
    case vwindowATTRIBUTE_BLOCK_CURSOR:
      refreshCursor(window);
      break;
    case vwindowATTRIBUTE_ICON:
      record->icon = determineIcon(window);
      SendMessageA(record->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(record->icon));
      // An iconified window is repainted at once so that the new icon shows.
      if (vwindowIsIconified(window)) {
        InvalidateRect(record->hwnd, nullptr, TRUE);
        UpdateWindow(record->hwnd);
      }
      break;
    case vwindowATTRIBUTE_BACKGROUND:
      if (modules().updateBackground) modules().updateBackground(window);
      break;
    default:
      break;
  }
}

void dropFocus(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  // Takes the focus away only if this window holds it; without the GetFocus test another window
  // would lose it.
  if (!(window->state & vwindowSTATE_FOCUSABLE) && GetFocus() == record->hwnd) SetFocus(nullptr);
}

void refreshCursor(vwindow *window) {
  recordOf(window)->cursor = determineCursor(window);
  setCursorUnderPointer(window);
}

int isIndependent(vwindow *window) { return (recordOf(window)->flags & vwindowMSW_INDEPENDENT) != 0; }

// The position is the next slot to look at and moves on before the return, so the following call
// resumes behind the window just given. Empty slots, the root, closed windows and other
// applications' windows are passed over; null ends the walk.
vwindow *nextWindow(vapplicationWindowIterator *iterator) {
  const Table &table = state().table;
  while (static_cast<uint32_t>(iterator->position) < table.size) {
    vwindow *window = table.slots[iterator->position++];
    if (window && !isRoot(window) && vwindowIsOpen(window) && window->application == iterator->application)
      return window;
  }
  return nullptr;
}

}  // namespace

}  // namespace vwindowmsw

using namespace vwindowmsw;

void _vwindowComputeMSWStyle(int style, int windowState, DWORD *outStyle, DWORD *outExStyle) {
  DWORD result = (style & kFramedStyles) ? kFramedBase : static_cast<DWORD>(WS_POPUP);
  if (style & vwindowSTYLE_ICONIFY_BOX) result |= WS_MINIMIZEBOX;
  if (style & vwindowSTYLE_MAXIMIZE_BOX) result |= WS_MAXIMIZEBOX;
  if (style & vwindowSTYLE_RESIZABLE) result |= WS_THICKFRAME;
  DWORD ex = 0;
  // The dialog frame is given only to modal windows that cannot be resized.
  if ((style & vwindowSTYLE_DIALOG_FRAME) && !(style & vwindowSTYLE_RESIZABLE) && (windowState & vwindowSTATE_MODAL))
    ex = WS_EX_DLGMODALFRAME;
  // Assigned, not added: a tool window loses the dialog frame chosen above.
  if (style & vwindowSTYLE_TOOL) ex = WS_EX_TOOLWINDOW;
  *outStyle = result;
  *outExStyle = ex;
}

// For an MDI child this is the nearest frame up the chain of leaders. Other windows, and MDI
// children with no frame above them, get their direct leader, which may be null or not a frame.
vwindow *_vwindowFindFrame(vwindow *window) {
  if ((window->style & vwindowSTYLE_MDI_CHILD) && window->leader) {
    for (vwindow *up = window->leader; up; up = up->leader)
      if (up->style & vwindowSTYLE_FRAME) return up;
  }
  return window->leader;
}

vwindowMSWKind _vwindowDetermineKind(vwindow *window) {
  // An open window keeps the kind it was realized with, even if its frame has changed since.
  if (window->native && vwindowIsOpen(window)) return recordOf(window)->kind;
  if (window->style & vwindowSTYLE_FRAME) return vwindowMSW_KIND_FRAME;
  vwindow *frame = _vwindowFindFrame(window);
  // The MDI style alone is not enough: without an open frame that has an MDI client, the window is
  // treated as ordinary.
  if (frame && vwindowIsOpen(frame) && (frame->style & vwindowSTYLE_FRAME) && frame->extension &&
      frame->extension->mdiClient && (window->style & vwindowSTYLE_MDI_CHILD))
    return vwindowMSW_KIND_MDI_CHILD;
  return vwindowMSW_KIND_ORDINARY;
}

const char *_vwindowMSWClassName(int index) {
  ensureStarted();
  return className(index);
}

vwindow *vwindowFindMSWWindow(HWND hwnd) {
  if (!state().started) return nullptr;
  return tableFind(state().table, hwnd);
}

void vwindowUnrealize(vwindow *window) { unrealize(window); }

void vwindowGetScreenRect(vwindow *window, vrect *out) {
  vwindowMSWRecord *record = recordOf(window);
  RECT rect;
  if (!record || !record->hwnd || !GetWindowRect(record->hwnd, &rect)) {
    *out = window->rect;
    return;
  }
  // GetWindowRect covers the frame too, and its right and bottom lie one past the last pixel, so
  // no 1 is added here. On a screen 768 high, a bottom of 668 gives y 100.
  vrectSet(rect.left, state().screenHeight - rect.bottom, rect.right - rect.left, rect.bottom - rect.top, out);
}

void vwindowMSWInstall(void) {
  vwindowNativeOps ops{};
  ops.startup = vwindowMSWStartup;
  ops.isStarted = [] { return state().started ? 1 : 0; };
  ops.getScreenBounds = [](vrect *out) {
    // The bounds may be asked for before any window is realized, so the layer is started here if
    // needed.
    ensureStarted();
    vrectSet(0, 0, state().screenWidth, state().screenHeight, out);
  };
  ops.realize = realize;
  ops.unrealize = unrealize;
  ops.show = show;
  ops.hide = hide;
  ops.minimize = minimize;
  ops.maximize = maximize;
  ops.restore = restore;
  ops.move = move;
  ops.raise = raise;
  ops.lower = lower;
  ops.notify = notify;
  ops.dropFocus = dropFocus;
  ops.refreshCursor = refreshCursor;
  ops.isIndependent = isIndependent;
  ops.clearDamage = _vwindowMSWClearDamage;
  ops.inval = _vwindowInval;
  ops.scroll = _vwindowScroll;
  ops.expose = _vwindowHandleExpose;
  ops.usesWindowDC = _vwindowMSWWindowDC;
  ops.nextWindow = nextWindow;
  vwindowInstallNative(&ops);
  installGrabs();
  // The input methods' entry; the others (the image driver's registration)
  // stay as their modules installed them.
  vwindowClassBuildHooks build = *vwindowGetClassBuild();
  build.installInputMethods = _vinputInstallDefaultHooks;
  vwindowInstallClassBuild(&build);
  // The native colour layer decides whether XOR highlights a colour grid.
  vwindowInstallXorColors(_vcolorMSWCheckXorColors);
  vwindowMSWInstallPreferences();
}
