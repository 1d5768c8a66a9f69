// Damage, expose and scrolling of realised windows: the damage and erase
// lists of the native record, kept in step with the platform update region,
// the expose that draws them in one pass, and scrolling by copying pixels on
// the screen and damaging only what the copy could not fill.
#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/vregion.h"
#include "window/draw/vdraw.h"
#include "window/gdi/vwindowgdi.h"
#include "window/native/vwindowmsw_int.h"

namespace vwindowmsw {

void rectListInit(vwindowMSWRectList &list) {
  list.begin = list.end = list.inlineRects;
  list.limit = list.inlineRects + vwindowMSW_INLINE_RECTS;
}

void rectListFree(vwindowMSWRectList &list) {
  if (list.begin != list.inlineRects) vregionFree(list.begin);
  rectListInit(list);
}

}  // namespace vwindowmsw

using namespace vwindowmsw;

namespace {

int countOf(const vwindowMSWRectList &list) { return static_cast<int>(list.end - list.begin); }

// Room for `needed` rectangles: a full list grows to at least 4 entries and
// twice its used size, keeping its entries.
void reserve(vwindowMSWRectList &list, int needed) {
  int capacity = static_cast<int>(list.limit - list.begin);
  if (needed <= capacity) return;
  int used = countOf(list);
  int grown = std::max({vwindowMSW_INLINE_RECTS, 2 * used, needed});
  vrect *bigger = vregionAlloc(grown);
  if (used) std::memcpy(bigger, list.begin, static_cast<size_t>(used) * sizeof(vrect));
  if (list.begin != list.inlineRects) vregionFree(list.begin);
  list.begin = bigger;
  list.end = bigger + used;
  list.limit = bigger + grown;
}

void append(vwindowMSWRectList &list, const vrect &rect) {
  if (list.end == list.limit) reserve(list, countOf(list) + 1);
  *list.end++ = rect;
}

void clear(vwindowMSWRectList &list) { list.end = list.begin; }

// A region array from vregionCombine, given back at the end of the scope.
class Rects {
 public:
  Rects() = default;
  Rects(vrect *rects, int count) : rects_(rects), count_(count) {}
  Rects(Rects &&other) noexcept : rects_(std::exchange(other.rects_, nullptr)), count_(other.count_) {}
  Rects &operator=(Rects &&other) noexcept {
    std::swap(rects_, other.rects_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~Rects() {
    if (rects_) vregionFree(rects_);
  }
  const vrect *data() const { return rects_; }
  vrect *data() { return rects_; }
  int count() const { return count_; }

 private:
  vrect *rects_ = nullptr;
  int count_ = 0;
};

Rects combine(const vrect *a, int countA, const vrect *b, int countB, int markA, int markB, int wanted) {
  int count = 0;
  vrect *rects = vregionCombine(a, b, countA, countB, markA, markB, wanted, &count);
  return Rects(rects, count);
}

bool hasArea(const vrect &rect) { return rect.width > 0 && rect.height > 0; }

bool showing(vwindow *window) { return vwindowIsOpen(window) && !vwindowIsIconified(window); }

// A list as it is drawn: its own rectangles when it holds at most one, else
// their union as disjoint rectangles.
struct Drawn {
  const vrect *rects;
  int count;
  Rects merged;
};
Drawn drawn(const vwindowMSWRectList &list) {
  int count = countOf(list);
  if (count <= 1) return Drawn{list.begin, count, Rects()};
  Rects merged = combine(list.begin, count, &vrectStaticEmpty, 1, 1, 1, 1);
  const vrect *rects = merged.data();
  int n = merged.count();
  return Drawn{rects, n, std::move(merged)};
}

void eraseBackground(vwindow *window, const Drawn &erase) {
  // The erase paints in the background colour; the drawing colour is kept
  // alive across the change and put back.
  vcolorShared *colour = vdrawCurrentState->foreground;
  vcolorRetain(colour);
  try {
    vdrawCurrentOps->setColor(vdrawCurrentState->background);
    vdrawCurrentPathOps->rectFill(erase.rects, erase.count);
    vdrawCurrentOps->setColor(colour);
  } catch (...) {
    vcolorRelease(colour);
    throw;
  }
  vcolorRelease(colour);
  // What was just erased needs no platform paint of its own any more.
  HWND hwnd = recordOf(window)->hwnd;
  RECT update;
  if (!GetUpdateRect(hwnd, &update, FALSE)) return;
  int height = window->rect.height;
  vrect pending = toolkitRectOf(update, height);
  for (int i = 0; i < erase.count; ++i) {
    if (!vrectContainsRect(&erase.rects[i], &pending)) continue;
    RECT area = clientRectOf(erase.rects[i], height);
    ValidateRect(hwnd, &area);
  }
}

// A region of the platform, deleted at the end of the scope.
class Region {
 public:
  Region() : handle_(vwindowCreateMSWRectRgn(0, 0, 0, 0)) {}
  ~Region() { DeleteObject(handle_); }
  Region(const Region &) = delete;
  Region &operator=(const Region &) = delete;
  HRGN get() const { return handle_; }

 private:
  HRGN handle_;
};

// The rectangles of a scroll's update region (client coordinates): the
// region's own, or its bounding box alone when they cannot be read.
Rects updateRects(HRGN region, const RECT &bounds, int height) {
  const RECT *found = &bounds;
  DWORD count = 1;
  regionRects(region, found, count);
  Rects out(vregionAlloc(static_cast<int>(count)), static_cast<int>(count));
  for (DWORD i = 0; i < count; ++i) out.data()[i] = toolkitRectOf(found[i], height);
  return out;
}

}  // namespace

void _vwindowInval(vwindow *window, const vrect *rect, int flags) {
  if (flags & vwindowMSW_INVAL_IGNORE) return;
  vwindowMSWRecord *record = recordOf(window);
  if (!record) return;
  if (!vwindowIsOpen(window)) {
    // A closed window shows nothing to damage: its native window is made
    // anew, empty.
    unrealize(window);
    realize(window);
    return;
  }
  if (rect != &vrectStaticEmpty) {
    append(record->damage, *rect);
    if (!(flags & vwindowMSW_INVAL_NO_ERASE)) append(record->erase, *rect);
  }
  if (flags & vwindowMSW_INVAL_RECORD) return;
  RECT area = clientRectOf(*rect, window->rect.height);
  InvalidateRect(record->hwnd, &area, FALSE);
  if (flags & vwindowMSW_INVAL_NOW)
    UpdateWindow(record->hwnd);
  else if (flags & vwindowMSW_INVAL_DEFERRED)
    PostMessageA(record->hwnd, WM_USER + 5, 0, 0);
}

int _vwindowHandleExpose(vwindow *window, vevent *) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record) return 1;
  if (!showing(window)) {
    clear(record->damage);
    clear(record->erase);
  }
  if (record->damage.begin == record->damage.end) {
    record->pendingExpose = nullptr;
    return 1;
  }
  record->flags |= vwindowMSW_NATIVE_ERASE;
  Drawn damage = drawn(record->damage);
  Drawn erase = drawn(record->erase);
  try {
    vwindowDrawBegin(window, vdrawTargetDEVICE_CLIP);
    vdrawCurrentPathOps->rectDeviceClip(damage.rects, damage.count);
    if (erase.count && (window->style & vwindowSTYLE_ERASE)) eraseBackground(window, erase);
    // Damage made while drawing waits for the next expose.
    clear(record->damage);
    clear(record->erase);
    damage = Drawn{};
    erase = Drawn{};
    record->pendingExpose = nullptr;
    vwindowDraw(window);
  } catch (...) {
    // The window is not left as the drawing target.
    vdrawUseNullDevice();
    throw;
  }
  // Drawing may have closed the window and taken its record.
  if ((record = recordOf(window))) record->flags |= vwindowMSW_DRAWN;
  vdrawUseNullDevice();
  _vwindowMSWSetErasePending(window, 0);
  return 1;
}

void _vwindowScrollDamage(vwindowMSWRectList *list, const vrect *rect, int dx, int dy) {
  int count = countOf(*list);
  // A list that does not reach into the rectangle stays as it is.
  if (!count || !vregionIntersectsRect(rect, list->begin, count)) return;
  Rects inside = combine(list->begin, count, rect, 1, 1, 2, vregionMARK_BOTH);
  Rects outside = combine(list->begin, count, rect, 1, 1, 2, vregionMARK_A);
  for (int i = 0; i < inside.count(); ++i) vrectOffset(&inside.data()[i], dx, dy, &inside.data()[i]);
  Rects moved = combine(inside.data(), inside.count(), rect, 1, 1, 2, vregionMARK_BOTH);
  Rects result = combine(moved.data(), moved.count(), outside.data(), outside.count(), 1, 1, 1);
  clear(*list);
  reserve(*list, result.count());
  std::memcpy(list->begin, result.data(), static_cast<size_t>(result.count()) * sizeof(vrect));
  list->end = list->begin + result.count();
}

void _vwindowScroll(vwindow *window, const vrect *rect, int dx, int dy, int flags) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record || !showing(window) || (dx == 0 && dy == 0)) return;
  int height = window->rect.height;
  vrect source, destination;
  vrectOffset(rect, -dx, -dy, &source);
  vrectIntersect(&source, rect, &source);
  vrectOffset(rect, dx, dy, &destination);
  vrectIntersect(&destination, rect, &destination);

  Region update;
  RECT updateBounds{0, 0, 0, 0};
  if (hasArea(source)) {
    HDC dc = vwindowGetMSWDC(window, 0);
    RECT area = clientRectOf(*rect, height);
    ScrollDC(dc, dx, -dy, &area, &area, update.get(), &updateBounds);
    vwindowReleaseMSWDC(window, dc);
  }
  _vwindowScrollDamage(&record->damage, rect, dx, dy);
  _vwindowScrollDamage(&record->erase, rect, dx, dy);

  // The strips the move uncovered; one of zero width or height (no move on
  // its axis) damages nothing.
  vrect strips[2];
  int stripCount = 0;
  if (dx) {
    int x = dx < 1 ? destination.x + destination.width : source.x;
    vrectSet(x, rect->y, rect->width - source.width, rect->height, &strips[stripCount]);
    if (hasArea(strips[stripCount])) ++stripCount;
  }
  if (dy) {
    int y = dy < 1 ? destination.y + destination.height : source.y;
    vrectSet(rect->x, y, rect->width, rect->height - source.height, &strips[stripCount]);
    if (hasArea(strips[stripCount])) ++stripCount;
  }
  if (!(flags & vwindowMSW_INVAL_IGNORE))
    for (int i = 0; i < stripCount; ++i) vwindowInval(window, &strips[i], flags);

  // What the copy could not fill because its source was covered.
  if (updateBounds.left >= updateBounds.right || updateBounds.top >= updateBounds.bottom || !window->native) return;
  Rects reported = updateRects(update.get(), updateBounds, height);
  Rects kept = combine(reported.data(), reported.count(), &destination, 1, 1, 2, vregionMARK_BOTH);
  if (stripCount) kept = combine(kept.data(), kept.count(), strips, stripCount, 1, 2, vregionMARK_A);
  for (int i = 0; i < kept.count(); ++i) vwindowInval(window, &kept.data()[i], vwindowMSW_INVAL_NO_ERASE);
}

void _vwindowMSWClearDamage(vwindow *window) {
  if (vwindowMSWRecord *record = recordOf(window)) {
    clear(record->damage);
    clear(record->erase);
  }
}
