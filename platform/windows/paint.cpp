// Update regions, window DCs and the painting calls.
#include <algorithm>
#include <cstring>

#include "platform/gdi/objects_int.h"
#include "platform/windows/state_int.h"

namespace platform::windows {
namespace {

// A screen DC (GetDC of no window) is a window DC of no window: the window
// system deletes it at ReleaseDC, and it is never placed.
constexpr uint32_t kScreenDc = 0xFFFFFFFFu;
// Invalidated rectangles that may wait to be merged into a window's update
// region.
constexpr size_t kPendingUpdates = 256;

// The pointer points into the views vector, so it holds only until the next makeView or
// releaseView, which grow or shrink that vector. Code that sends messages in between keeps the
// DC's value instead.
DcView *findView(uint32_t dc) {
  for (DcView &view : state().views)
    if (view.dc == dc) return &view;
  return nullptr;
}

// When the offset fails, the result is an empty region, so an area that cannot be represented
// counts as no area at all. toClient does the same in the other direction.
Region toScreen(const Region &clientArea, const Window &window) {
  RECT client = screenClient(window);
  Region out = clientArea;
  if (!out.offset(client.left, client.top)) out.clear();
  return out;
}

Region toClient(const Region &screenArea, const Window &window) {
  RECT client = screenClient(window);
  Region out = screenArea;
  if (!out.offset(-client.left, -client.top)) out.clear();
  return out;
}

// Works out a DC's origin and visible region afresh from the window's current geometry. Everything
// is combined in screen coordinates, starting from visibleWindow and only ever narrowing it, so no
// option can let a DC draw where its window is covered. It must run again after each change to a
// view's fields.
void place(DcView &view) {
  if (view.window == kScreenDc) return;
  Window *window = peek(view.window);
  if (!window) {
    // A view whose window is gone keeps its DC but gets an empty region, so drawing through it
    // reaches nothing.
    gdi::setDcView(handleOfValue<HDC>(view.dc), POINT{0, 0}, Region());
    return;
  }
  RECT outer = screenRect(*window), client = screenClient(*window);
  Region visible = window->visibleWindow;
  POINT origin{client.left, client.top};
  if (view.windowArea) origin = POINT{outer.left, outer.top};
  // A client DC keeps the part inside the client rectangle, a frameOnly one the part outside it,
  // and a plain window DC skips this step and keeps both.
  if (!view.windowArea || view.frameOnly)
    visible.combine(visible, Region(client), view.frameOnly ? RegionOp::Diff : RegionOp::And);
  if (view.clipChildren || (window->style & static_cast<LONG>(WS_CLIPCHILDREN)))
    for (uint32_t id : window->children)
      if (Window *child = peek(id); child && child->visible())
        visible.combine(visible, Region(screenRect(*child)), RegionOp::Diff);
  // The extra region is combined without being moved, so it is read as screen coordinates.
  if (view.extraMode == DCX_INTERSECTRGN) visible.combine(visible, view.extra, RegionOp::And);
  if (view.extraMode == DCX_EXCLUDERGN) visible.combine(visible, view.extra, RegionOp::Diff);
  if (view.painting) visible.combine(visible, view.paint, RegionOp::And);
  gdi::setDcView(handleOfValue<HDC>(view.dc), origin, visible);
}

// Lists the view before placing it and returns null, with nothing listed, when no DC could be
// created. Growing the vector may move the other views.
HDC makeView(DcView view) {
  HDC dc = gdi::createWindowDc(view.window);
  if (!dc) return nullptr;
  view.dc = handleValue(dc);
  state().views.push_back(view);
  place(state().views.back());
  return dc;
}

// The DC a window draws its client area with: its own or its class's when
// it has one, else a new one.
DcView *clientView(Window &window) {
  if (window.ownDc) return findView(window.ownDc);
  std::shared_ptr<WindowClass> windowClass = window.windowClass;
  if (windowClass->style & CS_CLASSDC) {
    // The class's DC is made on first use, for whichever window asks first. Later callers share
    // it, and it is pointed at another window only when the asking window differs from the last
    // one.
    if (!windowClass->classDc) {
      DcView view;
      view.kind = DcView::Class;
      view.window = window.id;
      HDC dc = makeView(view);
      if (!dc) return nullptr;
      windowClass->classDc = handleValue(dc);
    }
    DcView *view = findView(windowClass->classDc);
    if (view && view->window != window.id) {
      view->window = window.id;
      place(*view);
    }
    return view;
  }
  DcView view;
  view.window = window.id;
  HDC dc = makeView(view);
  return dc ? findView(handleValue(dc)) : nullptr;
}

// Ends a paint on a DC: a fresh DC goes, an own or class DC gets its whole
// view back.
void endPaint(uint32_t dc) {
  // A DC that is no longer listed is ignored, so ending a paint does no harm when the window's
  // views were dropped while a handler ran.
  DcView *view = findView(dc);
  if (!view) return;
  if (view->kind == DcView::Fresh) {
    releaseView(handleOfValue<HDC>(dc));
    return;
  }
  // The flag has to be off before place runs, or the DC would stay clipped to the old paint area.
  view->painting = false;
  view->paint.clear();
  place(*view);
}

// Gives up a paint DC when the scope is left before it was handed over.
struct PaintGuard {
  // Setting this to 0 disarms the guard, which leaves the DC to whoever received it.
  uint32_t dc;
  ~PaintGuard() {
    if (dc) endPaint(dc);
  }
};

// The client DC, limited to the window's update area, that WM_ERASEBKGND
// is sent with outside BeginPaint.
HDC eraseDc(Window &window) {
  DcView view;
  view.window = window.id;
  view.painting = true;
  // The update area is copied here, not taken: the window still needs painting after the erase.
  view.paint = toScreen(updateOf(window), window);
  return makeView(view);
}

// Called after an update region shrinks. An erase request ends with the area it was for, and the
// paint sequence returns to 0 once neither area nor frame is left, so that the next invalidation
// draws a new number.
void validated(Window &window) {
  if (updateOf(window).empty()) window.erase = false;
  if (!needsPaint(window)) window.paintSequence = 0;
}

}  // namespace

// Takes the area in screen coordinates and stores only its visible part, in client coordinates. If
// nothing visible is hit, neither the erase flag nor the paint sequence changes.
void invalidateScreen(Window &window, const Region &area, bool erase) {
  RECT client = screenClient(window);
  if (area.simple() && window.visibleClient.simple()) {
    // The common case, a rectangle on a window nothing covers: no region
    // work until the update region is read.
    const RECT &a = area.rects().front(), &v = window.visibleClient.rects().front();
    // With the client area at (100, 50) to (300, 250) and fully visible, an area of (90, 60) to
    // (200, 90) is cut to (100, 60) to (200, 90) and queued as (0, 10) to (100, 40).
    RECT r;
    if (!gdi::rectIntersect(a, v, r)) return;
    if (window.pendingUpdate.size() < kPendingUpdates) {
      window.pendingUpdate.push_back(RECT{r.left - client.left, r.top - client.top, r.right - client.left,
                                         r.bottom - client.top});
    } else {
      // With 256 rectangles waiting, updateOf merges them all and empties the list, and this
      // rectangle is added to the result directly. The next ones can be queued cheaply again.
      Region &update = updateOf(window);
      update.combine(update, toClient(Region(r), window), RegionOp::Or);
    }
  } else {
    Region added;
    added.combine(area, window.visibleClient, RegionOp::And);
    if (added.empty()) return;
    Region &update = updateOf(window);
    update.combine(update, toClient(added, window), RegionOp::Or);
  }
  // The flag is only ever raised here: invalidating without an erase does not cancel an earlier
  // request for one.
  if (erase) window.erase = true;
  notePaintNeeded(window);
}

bool needsPaint(const Window &window) {
  // Looks at both stores directly, so asking does not force the merge. A frame waiting to be
  // painted counts even when the client area has no update.
  return !window.settledUpdate.empty() || !window.pendingUpdate.empty() || window.framePaint;
}

// The true update area is settledUpdate together with pendingUpdate, so code that reads or changes
// it goes through here. The returned reference is the window's own region, with nothing left
// pending, and may be modified in place.
Region &updateOf(Window &window) {
  if (window.pendingUpdate.empty()) return window.settledUpdate;
  // Merged pairwise, level by level.
  std::vector<Region> parts;
  parts.reserve(window.pendingUpdate.size() + 1);
  parts.push_back(std::move(window.settledUpdate));
  for (const RECT &rect : window.pendingUpdate) parts.emplace_back(rect);
  window.pendingUpdate.clear();
  // Each round halves the number of parts: 256 rectangles and the settled region make 257, then
  // 129, 65, 33 and so on, down to 1 after nine rounds. Results can overwrite the front of the
  // same vector because the write index is half the read index. An odd last part moves on
  // unmerged.
  for (size_t count = parts.size(); count > 1;) {
    size_t merged = 0;
    for (size_t i = 0; i < count; i += 2) {
      if (i + 1 < count) {
        Region both;
        both.combine(parts[i], parts[i + 1], RegionOp::Or);
        parts[merged++] = std::move(both);
      } else {
        parts[merged++] = std::move(parts[i]);
      }
    }
    count = merged;
  }
  window.settledUpdate = std::move(parts.front());
  return window.settledUpdate;
}

void notePaintNeeded(Window &window) {
  // A window that already has a number keeps it, so repeated invalidations do not change its place
  // in the sequence.
  if (needsPaint(window) && !window.paintSequence) window.paintSequence = queueNextSequence();
}

void clipUpdates() {
  for (uint32_t id : state().created) {
    Window *window = peek(id);
    if (!window) continue;
    Region &update = updateOf(*window);
    // Parts that are no longer visible leave the update area. This relies on visibleClient and
    // visibleWindow being current.
    if (!update.empty()) update.combine(update, toClient(window->visibleClient, *window), RegionOp::And);
    if (window->visibleWindow.empty()) window->framePaint = false;
    validated(*window);
  }
}

void placeViews() {
  for (DcView &view : state().views) place(view);
}

HDC makeOwnDc(uint32_t window) {
  DcView view;
  view.window = window;
  view.kind = DcView::Own;
  return makeView(view);
}

HDC frameDc(uint32_t window) {
  DcView view;
  view.window = window;
  // The origin is the window's outer corner, and frameOnly cuts the client area out, so frame
  // painting cannot touch it.
  view.windowArea = true;
  view.frameOnly = true;
  return makeView(view);
}

void releaseView(HDC dc) {
  std::vector<DcView> &views = state().views;
  for (auto it = views.begin(); it != views.end(); ++it)
    if (it->dc == handleValue(dc)) {
      views.erase(it);
      break;
    }
  gdi::deleteWindowDc(dc);
}

void dropViews(uint32_t window) {
  std::vector<uint32_t> doomed;
  for (DcView &view : state().views) {
    if (view.window != window) continue;
    // A class DC outlives the window and is only detached, ready for clientView to point it at
    // another window. The others are collected first, because releaseView erases from the vector
    // being walked.
    if (view.kind == DcView::Class) {
      view.window = 0;
      view.painting = false;
      place(view);
    } else {
      doomed.push_back(view.dc);
    }
  }
  for (uint32_t dc : doomed) releaseView(handleOfValue<HDC>(dc));
}

void paintFrameNow(const WindowRef &window) {
  if (!window->framePaint) return;
  // Cleared before sending, so a frame paint requested by the handler is kept, and a nested call
  // does not send the message again.
  window->framePaint = false;
  validated(*window);
  send(window, WM_NCPAINT, 1, 0);
}

void eraseNow(const WindowRef &window) {
  if (!window->erase || updateOf(*window).empty()) return;
  // Cleared before the send, so that an erase requested by the handler survives. The update area
  // itself stays for the later WM_PAINT.
  window->erase = false;
  HDC dc = eraseDc(*window);
  if (!dc) return;
  PaintGuard guard{handleValue(dc)};
  send(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
}

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

namespace {

BOOL invalidate(HWND handle, const Region *area, BOOL erase) {
  if (!handle) {
    std::vector<uint32_t> all = state().created;
    for (uint32_t id : all)
      if (Window *window = peek(id)) invalidateScreen(*window, window->visibleClient, erase != FALSE);
    return TRUE;
  }
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  Region screen = area ? *area : Region(clientSize(*window));
  RECT client = screenClient(*window);
  // A region that cannot be moved to screen coordinates marks nothing, yet the call still
  // succeeds.
  if (!screen.offset(client.left, client.top)) return TRUE;
  invalidateScreen(*window, screen, erase != FALSE);
  return TRUE;
}

}  // namespace

BOOL InvalidateRect(HWND handle, const RECT *rect, BOOL erase) {
  if (!rect) return invalidate(handle, nullptr, erase);
  Region area(*rect);
  return invalidate(handle, &area, erase);
}

BOOL InvalidateRgn(HWND handle, HRGN region, BOOL erase) {
  if (!region) return invalidate(handle, nullptr, erase);
  gdi::RegionObject *r = gdi::findRegion(region);
  if (!r) return FALSE;
  return invalidate(handle, &r->region, erase);
}

BOOL ValidateRect(HWND handle, const RECT *rect) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  Region &update = updateOf(*window);
  if (rect) update.combine(update, Region(*rect), RegionOp::Diff);
  else update.clear();
  // Only the client area is validated: a pending frame paint still keeps the window in need of
  // WM_PAINT.
  validated(*window);
  return TRUE;
}

BOOL GetUpdateRect(HWND handle, RECT *rect, BOOL erase) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  // Both calls send messages whose handlers may change the update area, so it is read only
  // afterwards.
  if (erase) {
    paintFrameNow(window);
    eraseNow(window);
  }
  if (rect) *rect = updateOf(*window).box();
  return updateOf(*window).empty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND handle, HRGN region, BOOL erase) {
  WindowRef window = findWindow(handle);
  if (!window) return ERROR;
  gdi::RegionObject *r = gdi::findRegion(region);
  if (!r) return ERROR;
  if (erase) {
    paintFrameNow(window);
    eraseNow(window);
  }
  r->region = updateOf(*window);
  return gdi::regionType(r->region);
}

BOOL UpdateWindow(HWND handle) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  // Sent straight to the window instead of waiting for the queue, and only if it is visible and
  // has something to paint.
  if (window->visible() && needsPaint(*window)) send(window, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT *paint) {
  WindowRef window = findWindow(handle);
  if (!window) return nullptr;
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  paintFrameNow(window);
  // The WM_NCPAINT handler may have destroyed the window.
  if (window->gone()) return nullptr;
  Region area = std::move(updateOf(*window));
  // Saved now because validated drops the flag once the area is empty. The area is taken before
  // WM_ERASEBKGND goes out, so whatever that handler invalidates counts towards the next paint.
  bool erase = window->erase;
  window->settledUpdate.clear();
  validated(*window);
  DcView *view = clientView(*window);
  if (!view) return nullptr;
  view->painting = true;
  view->paint = toScreen(area, *window);
  // Kept by value, since the erase handler may create or release DCs and leave the view pointer
  // stale.
  uint32_t dc = view->dc;
  place(*view);
  PaintGuard guard{dc};
  std::memset(paint, 0, sizeof *paint);
  paint->hdc = handleOfValue<HDC>(dc);
  paint->rcPaint = area.box();
  paint->fErase = erase ? TRUE : FALSE;
  // A nonzero answer means the handler erased the background, so fErase becomes FALSE; zero leaves
  // the erasing to the painter.
  if (erase) paint->fErase = send(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
  guard.dc = 0;
  return paint->hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT *paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The DC alone decides what ends; the window is not looked up, so this also works once it is
  // gone.
  endPaint(handleValue(paint->hdc));
  return TRUE;
}

HDC GetDCEx(HWND handle, HRGN region, DWORD flags) {
  if (!handle) {
    DcView view;
    view.window = kScreenDc;
    return makeView(view);
  }
  WindowRef window = findWindow(handle);
  if (!window) return nullptr;
  gdi::RegionObject *extra = nullptr;
  if (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN)) {
    extra = gdi::findRegion(region);
    if (!extra) return nullptr;
  }
  // Only a request without these options gets the window's own or class DC. Any other makes a
  // separate view, which leaves the shared DC's clipping alone.
  bool plain = !(flags & (DCX_WINDOW | DCX_CACHE | DCX_CLIPCHILDREN)) && !extra;
  if (plain) {
    DcView *view = clientView(*window);
    return view ? handleOfValue<HDC>(view->dc) : nullptr;
  }
  DcView view;
  view.window = window->id;
  view.windowArea = (flags & DCX_WINDOW) != 0;
  view.clipChildren = (flags & DCX_CLIPCHILDREN) != 0;
  if (extra) {
    // DCX_INTERSECTRGN wins when both flags are given.
    view.extraMode = (flags & DCX_INTERSECTRGN) ? DCX_INTERSECTRGN : DCX_EXCLUDERGN;
    view.extra = extra->region;
  }
  return makeView(view);
}

HDC GetDC(HWND handle) { return GetDCEx(handle, nullptr, 0); }

HDC GetWindowDC(HWND handle) { return GetDCEx(handle, nullptr, DCX_WINDOW | DCX_CACHE); }

int ReleaseDC(HWND handle, HDC dc) {
  DcView *view = findView(handleValue(dc));
  if (!view) return 0;
  // Own and class DCs stay in place and still report success; 0 is returned only for a DC that is
  // not listed.
  if (view->kind == DcView::Fresh) releaseView(dc);
  return 1;
}
