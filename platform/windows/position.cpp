// Visible regions, the Z order, what changes uncover, and the calls that
// move, size, show, hide, minimise and maximise windows.
#include <algorithm>

#include "platform/gdi/objects_int.h"
#include "platform/gdi/raster_int.h"
#include "platform/windows/state_int.h"

namespace platform::windows {
namespace {

// The argument is copied, so the caller's region stays as it was. If the offset fails the answer
// is empty rather than in the wrong place: setWindowPos then keeps no pixels and has the whole
// visible window painted anew.
Region moved(const Region &region, POINT delta) {
  Region out = region;
  if (!out.offset(delta.x, delta.y)) out.clear();
  return out;
}

Region intersect(const Region &a, const Region &b) {
  Region out;
  out.combine(a, b, RegionOp::And);
  return out;
}

Region subtract(const Region &a, const Region &b) {
  Region out;
  out.combine(a, b, RegionOp::Diff);
  return out;
}

// Goes into the children without asking whether they are visible themselves, so that no descendant
// of a hidden window is left with a region from the time it was shown.
void clearTree(Window &window) {
  window.visibleWindow.clear();
  window.visibleClient.clear();
  for (uint32_t id : window.children)
    if (Window *child = peek(id)) clearTree(*child);
}

// The visible parts of a window and of its children: `available` is what
// its parent leaves it, `above` what its siblings above it cover.
void computeTree(Window &window, const Region &available, const Region &above) {
  if (!window.visible()) {
    clearTree(window);
    return;
  }
  // Everything here is in screen coordinates. A window at {0,0,100,100} with a sibling above it
  // covering {50,0,100,100} is left {0,0,50,100}.
  Region visible(screenRect(window));
  visible.combine(visible, available, RegionOp::And);
  visible.combine(visible, above, RegionOp::Diff);
  window.visibleWindow = visible;
  Region client(screenClient(window));
  client.combine(client, visible, RegionOp::And);
  Region children;
  // The list runs from the top of the Z order down, so when a child's turn comes `children` holds
  // exactly what its siblings above it cover.
  for (uint32_t id : window.children) {
    Window *child = peek(id);
    if (!child) continue;
    computeTree(*child, client, children);
    if (child->visible()) children.combine(children, Region(screenRect(*child)), RegionOp::Or);
  }
  // Has to follow the loop: the children are clipped to `client`, and taking them out of it
  // earlier would leave them nothing to be seen in. Without the style the parent's client region
  // includes the area of its children.
  if (window.style & static_cast<LONG>(WS_CLIPCHILDREN)) client.combine(client, children, RegionOp::Diff);
  window.visibleClient = client;
}

// `area` is where the pixels arrive, not where they come from, so the source offset is the negated
// delta: with a delta of (10, 0) the pixel at x 110 is read from x 100. The screen is source and
// destination at once, and the two areas may overlap.
void copyScreen(const Region &area, POINT delta) {
  if (area.empty() || (delta.x == 0 && delta.y == 0)) return;
  gdi::Surface &screen = gdi::screenSurface();
  gdi::Source source;
  source.surface = &screen;
  gdi::rasterBlit(screen, gdi::Clip{area.rects().data(), area.rects().size()}, area.box(), source, -delta.x,
                  -delta.y, gdi::Pattern{}, 0xCC);  // SRCCOPY
  gdi::screenDamaged(area.box());
}

// New area of a window: its client part goes to the update region with
// erase, a frame part marks the frame for painting.
void expose(Window &window, const Region &fresh) {
  invalidateScreen(window, fresh, true);
  // The client rectangle is used here and not visibleClient, which lacks the children under
  // WS_CLIPCHILDREN: an uncovered child would then pass for a piece of its parent's frame.
  if (!subtract(fresh, Region(screenClient(window))).empty()) {
    window.framePaint = true;
    notePaintNeeded(window);
  }
}

RECT offsetRect(const RECT &r, POINT d) { return RECT{r.left + d.x, r.top + d.y, r.right + d.x, r.bottom + d.y}; }

// Puts the style bits of a state change in place for the length of the
// move, and takes them back if the move is cut short before it is made.
struct StateBits {
  Window &window;
  LONG old;
  // Set once the new rectangles and style are in place. Until then every early return puts the old
  // style back through the destructor.
  bool made = false;
  StateBits(Window &w, const LONG *state) : window(w), old(w.style) {
    if (state) window.style = *state;
  }
  ~StateBits() {
    if (!made) window.style = old;
  }
};

}  // namespace

// Works out all visible regions again from the top window down, each top-level window adding its
// rectangle to what covers those after it. Needed after any change of rectangle, style or order.
// The pending updates and the DC views are adjusted last, when all regions are new.
void refreshVisible() {
  const gdi::Surface &surface = gdi::screenSurface();
  Region screen(RECT{0, 0, surface.width, surface.height});
  Region above;
  for (uint32_t id : state().topLevel) {
    Window *window = peek(id);
    if (!window) continue;
    computeTree(*window, screen, above);
    if (window->visible()) above.combine(above, Region(screenRect(*window)), RegionOp::Or);
  }
  clipUpdates();
  placeViews();
}

// Owned windows stand above their owner, so they do not count against it. In the list dialog,
// main, other, where main owns dialog, main is on top and other is not. A window absent from its
// list is not on top.
bool onTop(const Window &window) {
  const std::vector<uint32_t> &list = siblings(window);
  std::vector<uint32_t> owned = window.child() ? std::vector<uint32_t>{} : ownedWindows(window.id);
  for (uint32_t id : list) {
    if (id == window.id) return true;
    if (std::find(owned.begin(), owned.end(), id) == owned.end()) return false;
  }
  return false;
}

// Takes the window and those it owns out of the list and puts them back as one block. With A, B,
// C, D and A placed after C, the list is first B, C, D, the index becomes 2, and the result is B,
// C, A, D.
void zPlace(Window &window, HWND after) {
  std::vector<uint32_t> &list = siblings(window);
  // The window moves with the windows it owns, which stay just above it in
  // their order.
  std::vector<uint32_t> group = window.child() ? std::vector<uint32_t>{} : ownedWindows(window.id);
  group.push_back(window.id);
  for (uint32_t id : group) {
    auto found = std::find(list.begin(), list.end(), id);
    if (found != list.end()) list.erase(found);
  }
  // The index is counted with the group already taken out, or it would be off by the members that
  // stood before it. An `after` that is no longer in the list, such as one of the group, leaves it
  // at 0, the top.
  size_t at = 0;
  if (after == HWND_BOTTOM) {
    at = list.size();
  } else if (after != HWND_TOP) {
    auto found = std::find(list.begin(), list.end(), idOf(after));
    if (found != list.end()) at = static_cast<size_t>(found - list.begin()) + 1;
  }
  // Never below the owner.
  if (window.owner) {
    auto owner = std::find(list.begin(), list.end(), window.owner);
    // With the owner first of two remaining windows and HWND_BOTTOM asked for, the index falls
    // from 2 to 0 and the group lands directly above its owner.
    if (owner != list.end()) at = std::min(at, static_cast<size_t>(owner - list.begin()));
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), group.begin(), group.end());
}

// Must be built before any rectangle, style or order changes, since it records what could be seen
// until then. All windows are recorded, not just the one to be moved, because a move can uncover
// any of them.
Exposure::Exposure() {
  for (uint32_t id : state().created)
    if (Window *window = peek(id)) before_.emplace_back(id, window->visibleWindow);
  desktopBefore_ = desktop();
}

// Does its work once, so apply may call it again at no cost. setWindowPos calls it early because
// it needs the new regions to find which pixels survive, and because under SWP_NOREDRAW apply is
// not called at all, yet the regions must still be right.
void Exposure::settle() {
  if (settled_) return;
  refreshVisible();
  settled_ = true;
}

// `kept` is the surviving area at its new place on the screen and `delta` the way its pixels have
// come. A null `kept` copies nothing and has the whole moved tree painted.
void Exposure::apply(uint32_t movedWindow, POINT delta, const Region *kept) {
  settle();
  std::vector<uint32_t> movedTree;
  if (Window *window = peek(movedWindow)) collectTree(*window, movedTree);
  // The copy comes before paintDesktop below: the desktop's new parts may be the place the window
  // has just left, and painting them first would destroy the pixels still to be read.
  if (kept) copyScreen(*kept, delta);
  for (const auto &[id, before] : before_) {
    Window *window = peek(id);
    if (!window || window->visibleWindow.empty()) continue;
    bool inMoved = std::find(movedTree.begin(), movedTree.end(), id) != movedTree.end();
    // In the moved tree only the copied pixels are good, so the old region says nothing there.
    // Other windows need just what they gained: one that showed {0,0,50,100} and now shows
    // {0,0,80,100} gets {50,0,80,100}.
    Region fresh = inMoved ? (kept ? subtract(window->visibleWindow, *kept) : window->visibleWindow)
                           : subtract(window->visibleWindow, before);
    if (!fresh.empty()) expose(*window, fresh);
  }
  // The desktop's new parts, and the icon slots when the icons changed.
  Region fresh = subtract(desktop(), desktopBefore_);
  std::vector<IconSlot> icons = iconSlots();
  std::vector<IconSlot> &shown = state().iconsShown;
  if (icons != shown) {
    // Both lists count: the old slots so that icons no longer there are painted over, the new ones
    // so that the present icons appear.
    for (const std::vector<IconSlot> *list : {&shown, &icons})
      for (const IconSlot &icon : *list) fresh.combine(fresh, Region(icon.slot), RegionOp::Or);
    shown = std::move(icons);
  }
  paintDesktop(fresh);
}

// Fills in the defaults and lets the window change them through WM_GETMINMAXINFO. The procedure
// may destroy the window meanwhile, so the caller has to check gone() before using the answer.
MINMAXINFO queryMinMax(const WindowRef &window) {
  const gdi::Surface &screen = gdi::screenSurface();
  int border = frameSizes(window->style, window->exStyle, window->menu != nullptr).border;
  MINMAXINFO limits{};
  // The border is put just outside the screen: with a border of 4 on a 1024 by 768 screen the size
  // is 1032 by 776 and the position (-4, -4).
  limits.ptMaxSize = POINT{screen.width + 2 * border, screen.height + 2 * border};
  limits.ptMaxPosition = POINT{-border, -border};
  limits.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  limits.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  send(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  return limits;
}

// Works in three stages: the window is asked (WM_WINDOWPOSCHANGING, WM_NCCALCSIZE), the change is
// made with no procedure running, then activation, painting and WM_WINDOWPOSCHANGED follow. A
// procedure may destroy the window, hence the repeated gone() checks. `newState`, when not null,
// is the complete new style, not bits to add.
BOOL setWindowPos(const WindowRef &window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags,
                  const LONG *newState) {
  HWND handle = handleOf(window->id);
  WINDOWPOS position = {handle, insertAfter, x, y, cx, cy, flags};
  if (flags & SWP_NOMOVE) {
    position.x = window->rect.left;
    position.y = window->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    position.cx = window->rect.right - window->rect.left;
    position.cy = window->rect.bottom - window->rect.top;
  }
  auto cutShort = [&]() {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  };
  // Placed ahead of the messages, so a procedure working out its client area already sees the
  // window minimised, maximised or restored.
  StateBits stateBits(*window, newState);
  if (!(flags & SWP_NOSENDCHANGING)) {
    send(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    if (window->gone()) return cutShort();
  }
  // The procedure may have changed the position, the size or the flags.
  flags = position.flags;
  const RECT &now = window->rect;
  // The flags are tested again because the procedure may have added SWP_NOMOVE or SWP_NOSIZE; the
  // coordinates it left in the structure are then ignored.
  RECT rect = placedRect((flags & SWP_NOMOVE) ? now.left : position.x, (flags & SWP_NOMOVE) ? now.top : position.y,
                         (flags & SWP_NOSIZE) ? now.right - now.left : position.cx,
                         (flags & SWP_NOSIZE) ? now.bottom - now.top : position.cy);
  bool movedIt = rect.left != window->rect.left || rect.top != window->rect.top;
  bool sized = rect.right - rect.left != window->rect.right - window->rect.left ||
               rect.bottom - rect.top != window->rect.bottom - window->rect.top;
  // Stands only when WM_NCCALCSIZE is not sent. The window has then not moved, so this is the
  // client area unchanged.
  RECT client = offsetRect(window->client, POINT{rect.left - window->rect.left, rect.top - window->rect.top});
  LRESULT valid = 0;
  NCCALCSIZE_PARAMS params{};
  if (movedIt || sized || (flags & SWP_FRAMECHANGED)) {
    params.rgrc[0] = rect;
    params.rgrc[1] = window->rect;
    params.rgrc[2] = window->client;
    params.lppos = &position;
    valid = send(window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    if (window->gone()) return cutShort();
    client = keptRect(params.rgrc[0]);
  }
  bool show = (flags & SWP_SHOWWINDOW) && !window->visible();
  bool hide = (flags & SWP_HIDEWINDOW) && window->visible();
  // Placing a window after itself must not reach zPlace, which would take it out, fail to find it
  // and put it on top.
  bool restack = !(flags & SWP_NOZORDER) && insertAfter != handle;

  // The change itself: nothing here calls a window procedure.
  WindowState &s = state();
  Exposure exposure;
  RECT oldScreenClient = screenClient(*window);
  RECT oldRect = window->rect;
  RECT oldClient = window->client;
  // Only pixels that could be seen before the change exist on the screen to be copied. A window
  // just being shown has an empty region here and so is painted in full.
  Region keptSource = window->visibleWindow;
  Region keptClientSource = window->visibleClient;
  window->rect = rect;
  window->client = client;
  if (restack) zPlace(*window, insertAfter);
  if (show) window->style |= static_cast<LONG>(WS_VISIBLE);
  if (hide) window->style &= ~static_cast<LONG>(WS_VISIBLE);
  stateBits.made = true;
  if (hide) window->framePaint = false;
  exposure.settle();
  if (!(flags & SWP_NOREDRAW)) {
    // What of the window keeps its pixels: the whole window when it only
    // moved (or did not move), else the client area's pixels that move
    // with its top-left corner, unless it is to be redrawn.
    RECT newScreenClient = screenClient(*window);
    int oldWidth = oldClient.right - oldClient.left, oldHeight = oldClient.bottom - oldClient.top;
    UINT classStyle = window->windowClass->style;
    // The class styles and the WM_NCCALCSIZE answer ask for a full redraw only if the client width
    // or height really changed; a plain move still copies.
    bool redraw = (flags & SWP_NOCOPYBITS) ||
                  (((classStyle & CS_HREDRAW) || (valid & WVR_HREDRAW)) && client.right - client.left != oldWidth) ||
                  (((classStyle & CS_VREDRAW) || (valid & WVR_VREDRAW)) && client.bottom - client.top != oldHeight);
    POINT delta{0, 0};
    Region kept;
    if (!redraw) {
      if (!sized && !(flags & SWP_FRAMECHANGED)) {
        // Moving from (10, 10) to (30, 10) gives (20, 0). The old visible region is shifted by
        // that and cut to the new one, so parts that were covered before or are covered now are
        // not taken as kept.
        delta = POINT{rect.left - oldRect.left, rect.top - oldRect.top};
        kept = intersect(window->visibleWindow, moved(keptSource, delta));
      } else {
        delta = POINT{newScreenClient.left - oldScreenClient.left, newScreenClient.top - oldScreenClient.top};
        Region source = keptClientSource;
        Region target = window->visibleClient;
        if (valid & WVR_VALIDRECTS) {
          // The procedure's rectangles are in the coordinates of window->rect, relative to the
          // parent, while the regions are on the screen; the parent's origin joins the two.
          POINT origin = parentOrigin(*window);
          RECT destination = offsetRect(keptRect(params.rgrc[1]), origin);
          RECT from = offsetRect(keptRect(params.rgrc[2]), origin);
          delta = POINT{destination.left - from.left, destination.top - from.top};
          source = intersect(source, Region(from));
          target = intersect(target, Region(destination));
        }
        kept = intersect(target, moved(source, delta));
      }
    }
    exposure.apply(window->id, delta, &kept);
  }

  if (hide) {
    bool holdsFocus = false;
    // The focus may be on a descendant, so the walk goes up from it through the parents to see
    // whether it passes this window.
    for (Window *f = peek(s.focus); f; f = f->parent ? peek(f->parent) : nullptr)
      if (f == window.get()) holdsFocus = true;
    if (s.active == window->id) activateOther(window->id);
    else if (holdsFocus) setFocus(window->child() ? window->parent : 0);
  } else if (!(flags & SWP_NOACTIVATE) && !window->child() && window->visible()) {
    activate(window->id, WA_ACTIVE);
  }
  if (window->gone()) return cutShort();
  if (!(flags & SWP_NOREDRAW) && window->visible()) {
    // Frame and background are done at once; the client area's content waits for WM_PAINT.
    paintFrameNow(window);
    if (window->gone()) return cutShort();
    eraseNow(window);
    if (window->gone()) return cutShort();
  }
  position.hwnd = handle;
  // Read from the window again, since activation and painting may have run procedures that moved
  // it.
  position.x = window->rect.left;
  position.y = window->rect.top;
  position.cx = window->rect.right - window->rect.left;
  position.cy = window->rect.bottom - window->rect.top;
  // These bits report what happened, so they are dropped here and set below only from the
  // comparison with the old rectangles.
  position.flags = flags & ~static_cast<UINT>(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE | SWP_STATECHANGED);
  if (!movedIt) position.flags |= SWP_NOMOVE;
  if (!sized) position.flags |= SWP_NOSIZE;
  if (window->client.right - window->client.left == oldClient.right - oldClient.left &&
      window->client.bottom - window->client.top == oldClient.bottom - oldClient.top)
    position.flags |= SWP_NOCLIENTSIZE;
  if (window->client.left == oldClient.left && window->client.top == oldClient.top)
    position.flags |= SWP_NOCLIENTMOVE;
  if (newState) position.flags |= SWP_STATECHANGED;
  send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  return TRUE;
}

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  if (!(flags & SWP_NOZORDER) && insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM) {
    Window *sibling = peek(idOf(insertAfter));
    // siblings gives the list itself, so equal addresses mean that both windows stand in the same
    // list. Otherwise zPlace would not find the sibling.
    if (!sibling || &siblings(*sibling) != &siblings(*window)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  flags &= ~static_cast<UINT>(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE | SWP_STATECHANGED);
  return setWindowPos(window, insertAfter, x, y, width, height, flags);
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(handle, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Answers whether the window was visible before, not whether the call succeeded. The command is
// first reduced to a state change, a visibility and an activation, then carried out by one
// setWindowPos.
BOOL ShowWindow(HWND handle, int command) {
  WindowRef window = findWindow(handle);
  if (!window) return FALSE;
  enum { Keep, Minimize, Maximize, Restore } change = Keep;
  bool visible = true;
  bool activates = false;
  bool handsOn = false;  // activates another window
  switch (command) {
    case SW_HIDE: visible = false; break;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_RESTORE: change = Restore; activates = true; break;
    case SW_SHOWNOACTIVATE: change = Restore; break;
    case SW_SHOW: activates = true; break;
    case SW_SHOWNA: break;
    case SW_SHOWMINIMIZED: change = Minimize; activates = true; break;
    case SW_MINIMIZE: change = Minimize; handsOn = true; break;
    case SW_SHOWMINNOACTIVE: change = Minimize; break;
    case SW_SHOWMAXIMIZED: change = Maximize; activates = true; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  if (window->child()) activates = handsOn = false;
  bool wasVisible = window->visible();
  if (!visible && !wasVisible) return FALSE;
  if (change == Restore && !window->iconic() && !window->zoomed()) change = Keep;
  // A window minimised while maximised goes back to maximised. This has to precede the test for
  // Maximize below, which lets it through because a minimised window does not carry WS_MAXIMIZE as
  // well.
  if (change == Restore && window->iconic() && window->restoreMaximized) change = Maximize;
  if (change == Minimize && window->iconic()) change = Keep;
  if (change == Maximize && window->zoomed()) change = Keep;
  if (visible != wasVisible) {
    send(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    if (window->gone()) return wasVisible ? TRUE : FALSE;
  }
  // A window that is activated comes to the top in the same move.
  UINT flags = (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | (activates ? 0 : SWP_NOACTIVATE | SWP_NOZORDER);
  constexpr LONG kMinMax = static_cast<LONG>(WS_MINIMIZE | WS_MAXIMIZE);
  LONG newStyle = window->style & ~kMinMax;
  RECT target = window->rect;
  bool normalNow = !window->iconic() && !window->zoomed();
  switch (change) {
    case Keep: flags |= SWP_NOMOVE | SWP_NOSIZE; break;
    case Minimize:
      // Saved only from the normal state; otherwise the maximised rectangle would replace the one
      // Restore needs.
      if (normalNow) window->normal = window->rect;
      window->restoreMaximized = window->zoomed();
      newStyle |= static_cast<LONG>(WS_MINIMIZE);
      if (!window->child()) noteMinimised(window->id);  // its icon comes last on the desktop
      // Far off the screen, so computeTree finds no visible part and whatever the window covered
      // is exposed.
      target = RECT{-32000, -32000, -32000 + GetSystemMetrics(SM_CXMINIMIZED),
                    -32000 + GetSystemMetrics(SM_CYMINIMIZED)};
      break;
    case Maximize: {
      MINMAXINFO limits = queryMinMax(window);
      if (window->gone()) return wasVisible ? TRUE : FALSE;
      if (!window->iconic() && !window->zoomed()) window->normal = window->rect;
      newStyle |= static_cast<LONG>(WS_MAXIMIZE);
      target = placedRect(limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxSize.x, limits.ptMaxSize.y);
      break;
    }
    case Restore: target = window->normal; break;
  }
  if (change != Keep) flags |= SWP_FRAMECHANGED;
  // The null handle means HWND_TOP, and it counts only for an activating command; all others carry
  // SWP_NOZORDER.
  setWindowPos(window, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
               flags, change == Keep ? nullptr : &newStyle);
  if (window->gone()) return wasVisible ? TRUE : FALSE;
  WindowState &s = state();
  // An active window brought back from minimised takes the focus again.
  if (activates && s.active == window->id && !s.focus && !window->iconic()) setFocus(window->id);
  if (change == Minimize) {
    if (handsOn && s.active == window->id) activateOther(window->id);
    // A minimised window keeps no focus, nor do its descendants, even where it stays active. If
    // activateOther has moved the focus elsewhere, the walk does not meet this window and leaves
    // it alone.
    for (Window *f = peek(s.focus); f; f = f->parent ? peek(f->parent) : nullptr)
      if (f == window.get()) {
        setFocus(0);
        break;
      }
  }
  return wasVisible ? TRUE : FALSE;
}
