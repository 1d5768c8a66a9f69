// The window procedure's focus, painting and palette messages: focus events
// with the nesting count that silences nested focus changes, WM_PAINT's
// damage and update event, the native erase of WM_ERASEBKGND (and of a
// minimised window's icon background), and the palette flags.
#include <utility>

#include "runtime/vevent.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vwindowgdi.h"
#include "window/native/vwindowmswproc_int.h"

namespace vwindowmsw::proc {

namespace {

// Raises the focus nesting count for the life of the guard.
class Nesting {
 public:
  Nesting() { ++procState().focusNesting; }
  ~Nesting() { --procState().focusNesting; }
  Nesting(const Nesting &) = delete;
  Nesting &operator=(const Nesting &) = delete;
};

// A region deleted when the scope ends, however it ends.
class Region {
 public:
  explicit Region(HRGN region) : region_(region) {}
  ~Region() {
    if (region_) DeleteObject(region_);
  }
  Region(const Region &) = delete;
  Region &operator=(const Region &) = delete;
  HRGN get() const { return region_; }

 private:
  HRGN region_;
};

HRGN emptyRegion(void) { return vwindowCreateMSWRectRgn(0, 0, 0, 0); }

// The toolkit palette, selected into a DC as the foreground palette and
// realised, forced. Without a palette (true colour, fixed colours) there is
// nothing to select.
void realizePalette(HDC dc) {
  HPALETTE toolkit = _vwindowMSWToolkitPalette();
  if (!toolkit) return;
  SelectPalette(dc, toolkit, FALSE);
  _vcolorMSWRealizePalette(dc, 1);
}

// Whether the window's background colour draws without the palette: every
// colour does when there is none.
bool backgroundIsStatic(vwindow *window) {
  if (!_vwindowMSWToolkitPalette()) return true;
  vcolorScheme scheme{};
  vwindowDetermineColors(window, 4, &scheme);
  vcolorShared *background = scheme.entries[2];
  return !background || _vcolorMSWIsStaticPixel(background);
}

bool fullDragPaints(void) { return isNewStyleWindows() && _vwindowMSWFullDrag(); }

void focusEvents(vwindow *window, bool in) {
  vwindowSetMSWActive(window, in ? 1 : 0);
  dispatchFor(window, in ? veventCreateEnter() : veventCreateFocusOut());
  dispatchFor(window, in ? veventCreateFocusIn() : veventCreateLeave());
}

// The icon a minimised window shows, IDI_APPLICATION when it has none.
HICON iconOf(vwindow *window) {
  if (HICON own = vwindowGetMSWIcon(window)) return own;
  static HICON application = nullptr;
  if (!application) application = LoadIconA(nullptr, IDI_APPLICATION);
  return application;
}

// Clips the DC for an erase: to the paint region while BeginPaint runs
// (not at all with full drag), else to a fresh update region, which the
// caller deletes. Answers that region (or null).
HRGN clipForErase(HWND hwnd, HDC dc) {
  if (HRGN painting = procState().paintRegion) {
    if (!fullDragPaints()) SelectClipRgn(dc, painting);
    return nullptr;
  }
  HRGN update = emptyRegion();
  GetUpdateRgn(hwnd, update, FALSE);
  SelectClipRgn(dc, update);
  return update;
}

// The background of a minimised window's icon.
void eraseIcon(const Found &found, HDC dc) {
  vwindowMSWRecord *record = recordOf(found.window);
  if (record->kind == vwindowMSW_KIND_MDI_CHILD) {
    Region clip(clipForErase(found.hwnd, dc));
    SendMessageA(found.hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    SelectClipRgn(dc, nullptr);
    return;
  }
  // The update region in screen coordinates, less every visible top-level
  // window above this one that overlaps it.
  Region region(emptyRegion());
  GetUpdateRgn(found.hwnd, region.get(), FALSE);
  POINT origin{0, 0};
  ClientToScreen(found.hwnd, &origin);
  OffsetRgn(region.get(), origin.x, origin.y);
  RECT mine;
  GetWindowRect(found.hwnd, &mine);
  bool buttonDown = (GetAsyncKeyState(VK_RBUTTON) | GetAsyncKeyState(VK_LBUTTON)) & 0x8000;
  for (HWND above = GetTopWindow(nullptr); above && above != found.hwnd; above = GetWindow(above, GW_HWNDNEXT)) {
    if (!IsWindowVisible(above)) continue;
    if (buttonDown && IsIconic(above) && above == GetActiveWindow()) continue;
    RECT theirs;
    GetWindowRect(above, &theirs);
    if (rectEmpty(rectCommon(mine, theirs))) continue;
    Region cut(vwindowCreateMSWRectRgn(theirs.left, theirs.top, theirs.right, theirs.bottom));
    CombineRgn(region.get(), region.get(), cut.get(), RGN_DIFF);
  }
  HDC screen = GetDC(nullptr);
  SelectClipRgn(screen, region.get());
  SendMessageA(found.hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(screen), 0);
  SelectClipRgn(screen, nullptr);
  ReleaseDC(nullptr, screen);
}

// The erase brush: the background colour's brush member, brought up to
// date and locked while it paints; without one, a temporary brush of the
// colour's 16-bit components cut to 8 bits, deleted afterwards.
struct EraseBrush {
  HBRUSH brush = nullptr;
  vring *locked = nullptr;
  explicit EraseBrush(vwindow *window) {
    if (modules().updateBackground) modules().updateBackground(window);
    vcolorScheme scheme{};
    vwindowDetermineColors(window, 4, &scheme);
    COLORREF colour = RGB(255, 255, 255);
    if (vcolorShared *background = scheme.entries[2]) {
      vring *member = background->ring ? vringFind(background->ring, &_vcolorMSWBrushKind.ring) : nullptr;
      if (member && vringIsCurrent(member) && _vwindowMSWCachedHandle(member)) {
        locked = member;
        ++locked->counter;
        brush = static_cast<HBRUSH>(_vwindowMSWCachedHandle(member));
        return;
      }
      colour = RGB(background->color.component[0] >> 8, background->color.component[1] >> 8,
                   background->color.component[2] >> 8);
    }
    brush = _vdrawMSWCreateBrush(nullptr, colour);
  }
  ~EraseBrush() {
    if (locked)
      vringDecrementCount(locked);
    else
      DeleteObject(brush);
  }
  EraseBrush(const EraseBrush &) = delete;
  EraseBrush &operator=(const EraseBrush &) = delete;
};

bool sizingCommand(UINT command) {
  return command == SC_MOVE || command == SC_SIZE || command == SC_MAXIMIZE || command == SC_MINIMIZE ||
         command == SC_RESTORE;
}

}  // namespace

LRESULT onSetFocus(const Found &found, WPARAM wParam, LPARAM lParam) {
  vwindowMSWRecord *record = recordOf(found.window);
  bool frame = record->kind == vwindowMSW_KIND_FRAME;
  HWND activeChild =
      frame && found.client ? reinterpret_cast<HWND>(SendMessageA(found.client, WM_MDIGETACTIVE, 0, 0)) : nullptr;
  if (!frame || activeChild) {
    Nesting nesting;
    defaultProcedure(found, WM_SETFOCUS, wParam, lParam);
  }
  if (procState().focusNesting) return 0;
  vwindow *target = found.window;
  if (frame && found.client && activeChild) {
    target = vwindowFindMSWWindow(GetFocus());
    if (!target) target = vwindowmsw::state().creating;
    if (!target) return 0;
  }
  focusEvents(target, true);
  return 0;
}

LRESULT onKillFocus(const Found &found, WPARAM wParam, LPARAM lParam) {
  defaultProcedure(found, WM_KILLFOCUS, wParam, lParam);
  if (!procState().focusNesting) focusEvents(found.window, false);
  return 0;
}

LRESULT onPaint(const Found &found) {
  RECT update{};
  GetUpdateRect(found.hwnd, &update, FALSE);
  Region region(emptyRegion());
  GetUpdateRgn(found.hwnd, region.get(), FALSE);
  PAINTSTRUCT paint{};
  HDC dc;
  {
    struct Painting {
      HRGN saved;
      explicit Painting(HRGN region) : saved(std::exchange(procState().paintRegion, region)) {}
      ~Painting() { procState().paintRegion = saved; }
    } painting(region.get());
    dc = BeginPaint(found.hwnd, &paint);
  }
  RECT bounds = rectEmpty(paint.rcPaint) ? update : paint.rcPaint;
  if (vwindowIsIconified(found.window)) {
    DrawIcon(dc, 2, 2, iconOf(found.window));
    EndPaint(found.hwnd, &paint);
    return 0;
  }
  // The paint is over before the update event is handled, so no paint
  // stays open when a handler throws.
  EndPaint(found.hwnd, &paint);
  realizePalette(dc);
  _vwindowMSWExposeRegion(found.window, found.hwnd, region.get(), &bounds, 0);
  dispatchFor(found.window, veventCreateUpdate());
  return 0;
}

LRESULT onEraseBackground(const Found &found, HDC dc) {
  vwindow *window = found.window;
  vwindowMSWRecord *record = recordOf(window);
  if (window == vwindowmsw::state().creating) {
    Region region(emptyRegion());
    GetUpdateRgn(found.hwnd, region.get(), FALSE);
    RECT bounds{};
    GetUpdateRect(found.hwnd, &bounds, FALSE);
    _vwindowMSWExposeRegion(window, found.hwnd, region.get(), &bounds, 0);
    return 1;
  }
  if (!vwindowIsOpen(window)) return 1;
  if (vwindowIsIconified(window)) {
    eraseIcon(found, dc);
    return 1;
  }
  if (!(record->flags & vwindowMSW_NATIVE_ERASE)) return 1;
  const ProcState &s = procState();
  if (sizingCommand(s.sysCommand) && s.sysCommandWindow &&
      (s.sysCommandWindow == found.hwnd || s.sysCommandWindow == vwindowGetMSWHandle(window->leader))) {
    record->flags &= ~vwindowMSW_NATIVE_ERASE;
    return 1;
  }
  {
    EraseBrush erase(window);
    HBRUSH brush = erase.brush;
    Region update(clipForErase(found.hwnd, dc));
    realizePalette(dc);
    RECT client;
    GetClientRect(found.hwnd, &client);
    HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, 0, 0, client.right, client.bottom, PATCOPY);
    SelectObject(dc, previous);
    SelectClipRgn(dc, nullptr);
  }
  if (!(window->state & vwindowSTATE_SAVE_UNDER)) _vwindowMSWSetErasePending(window, 1);
  return 1;
}

LRESULT onPalette(const Found &found, UINT message, WPARAM wParam) {
  vwindow *window = found.window;
  bool changed;
  if (message == WM_QUERYNEWPALETTE) {
    _vcolorMSWSetKeepRealized(1);
    changed = _vwindowMSWPaletteRealized(window) != 1;
  } else {
    HWND cause = reinterpret_cast<HWND>(wParam);
    if (cause == found.hwnd) return 0;
    if (!vwindowFindMSWWindow(cause)) {
      _vcolorMSWSetKeepRealized(0);
      changed = true;
    } else {
      changed = !_vwindowMSWPaletteRealized(window);
    }
  }
  const int keepRealized = _vcolorMSWKeepRealized();
  _vwindowMSWSetPaletteRealized(window, keepRealized);
  if (vwindowIsOpen(window) && !vwindowIsIconified(window) && window != vwindowGetRoot()) {
    HDC dc = GetDC(found.hwnd);
    realizePalette(dc);
    ReleaseDC(found.hwnd, dc);
  }
  if (changed)
    _vwindowMSWInvalidateWithChildren(window, nullptr, (backgroundIsStatic(window) ? 1 : 0) | (keepRealized ? 0 : 4));
  return 0;
}

}  // namespace vwindowmsw::proc
