// The window system's records and the state the files of platform/windows/
// share. Internal to platform/windows/.
//
// Windows are objects of the platform's handle table (kind Window): a
// handle is checked by slot, generation and kind, so a stale handle never
// reaches another window. Every call that hands control to a window
// procedure holds its own reference to the record, so a procedure may
// destroy its window (or have it destroyed) and the call still returns
// safely; it then sees `destroyed` set and sends nothing more.
//
// Coordinates: a window's rectangles are kept in its parent's client
// coordinates (the screen's for a top-level window); visible regions and
// DC views in screen coordinates; update regions in client coordinates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/gdi/region_int.h"
#include "platform/handles_int.h"
#include "platform/platform_int.h"
#include "platform/window.h"

namespace platform::windows {

using gdi::Region;
using gdi::RegionOp;

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  uint32_t classDc = 0;  // CS_CLASSDC: the class's DC, made at its first GetDC
};

struct Window : HandleObject {
  uint32_t id = 0;  // the handle value
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC procedure = nullptr;
  std::string text;
  RECT rect{};    // the window rectangle, in the parent's client coordinates
  RECT client{};  // the client rectangle, likewise
  LONG style = 0;
  LONG exStyle = 0;
  LONG_PTR userData = 0;
  LONG_PTR childId = 0;
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;
  uint32_t parent = 0;              // of a child window
  uint32_t owner = 0;               // of a top-level window
  std::vector<uint32_t> children;   // Z order, top first
  HICON icons[2] = {};
  std::vector<unsigned char> extra;
  // Minimised or maximised: the rectangle to restore, and whether a
  // minimised window goes back to the maximised state.
  RECT normal{};
  bool restoreMaximized = false;
  // Painting: what must be painted (client coordinates), whether its
  // background is to be erased first, whether the frame needs painting, and
  // when painting became needed (a queue sequence number). Rectangles
  // invalidated since the region was last read wait in `pendingUpdate` and
  // join it in one pass when it is read (updateOf), so a burst of
  // invalidations costs n log n rectangle merges instead of n squared.
  Region settledUpdate;
  std::vector<RECT> pendingUpdate;
  bool erase = false;
  bool framePaint = false;
  uint64_t paintSequence = 0;
  bool activeFrame = false;  // the frame is painted active (set by the default WM_NCACTIVATE)
  int pressedBox = 0;        // the caption box pressed and not yet released
  // What can be seen of the window and of its client area (without the
  // children for WS_CLIPCHILDREN), screen coordinates, always current.
  Region visibleWindow;
  Region visibleClient;
  uint32_t ownDc = 0;  // CS_OWNDC
  uint32_t systemMenu = 0;  // made by the first GetSystemMenu
  int menuTitle = -1;       // the bar title being tracked, highlighted
  int menuBarDraws = 0;     // DrawMenuBar calls, for the tests
  bool destroying = false;
  bool destroyed = false;  // gone from the tables; the record only outlives
                           // that while a call on it is still running

  bool visible() const { return (style & static_cast<LONG>(WS_VISIBLE)) != 0; }
  bool iconic() const { return (style & static_cast<LONG>(WS_MINIMIZE)) != 0; }
  bool zoomed() const { return (style & static_cast<LONG>(WS_MAXIMIZE)) != 0; }
  bool child() const { return (style & static_cast<LONG>(WS_CHILD)) != 0; }
  bool gone() const { return destroyed; }
};

using WindowRef = std::shared_ptr<Window>;

// Window positions are kept within +-kCoordinateLimit and sizes within
// [0, kCoordinateLimit], whatever callers and procedures ask for, so that
// sums of them never overflow and regions can hold them.
constexpr int64_t kCoordinateLimit = 1 << 20;
inline int coordinate(int64_t value) {
  return static_cast<int>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}
// A rectangle at (x, y) of the size given, kept within the limits.
inline RECT placedRect(int64_t x, int64_t y, int64_t width, int64_t height) {
  int left = coordinate(x), top = coordinate(y);
  int cx = static_cast<int>(std::clamp<int64_t>(width, 0, kCoordinateLimit));
  int cy = static_cast<int>(std::clamp<int64_t>(height, 0, kCoordinateLimit));
  return RECT{left, top, left + cx, top + cy};
}
// A rectangle a procedure gave, in order and within the limits.
inline RECT keptRect(const RECT &r) {
  return placedRect(r.left, r.top, int64_t(r.right) - r.left, int64_t(r.bottom) - r.top);
}

// A DC of a window and how the window system places it.
struct DcView {
  uint32_t dc = 0;
  uint32_t window = 0;  // 0: its window is gone (a class DC waiting for the next GetDC)
  enum Kind { Own, Class, Fresh } kind = Fresh;
  bool windowArea = false;     // from the window's corner, frame included
  bool clipChildren = false;
  bool frameOnly = false;      // the frame without the client area (frame painting)
  int extraMode = 0;           // DCX_INTERSECTRGN or DCX_EXCLUDERGN with `extra`
  Region extra;                // screen coordinates
  bool painting = false;       // between BeginPaint and EndPaint: limited to `paint`
  Region paint;                // screen coordinates
};

// A minimised window's icon on the desktop (desktop.cpp) and where it is.
struct IconSlot {
  uint32_t window = 0;
  RECT slot{};
  bool operator==(const IconSlot &other) const {
    return window == other.window && slot.left == other.slot.left && slot.top == other.slot.top;
  }
};

struct WindowState {
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC000;
  std::vector<ATOM> freeAtoms;     // atoms of unregistered classes, used again first
  std::vector<uint32_t> created;   // every live window, in creation order
  std::vector<uint32_t> topLevel;  // Z order, top first
  uint32_t active = 0;
  uint32_t focus = 0;
  uint32_t capture = 0;
  HCURSOR cursor = nullptr;
  std::vector<DcView> views;
  std::vector<std::string> registeredMessages;
  int beeps = 0;
  // Top-level windows in the order they were minimised, which is the
  // order of their icons on the desktop (an entry whose window is no
  // longer a shown minimised one is skipped, and dropped when it is met).
  std::vector<uint32_t> minimised;
  // The icons as the screen shows them (iconSlots() when last painted).
  std::vector<IconSlot> iconsShown;
  // A window switch (Alt+Tab) while Alt stays down: the windows it goes
  // through, in the Z order of its start, and the one it reached.
  std::vector<uint32_t> switchOrder;
  size_t switchAt = 0;
};

WindowState &state();

inline uint32_t idOf(HWND window) { return handleValue(window); }

// The live window of a handle (null, with ERROR_INVALID_WINDOW_HANDLE as
// the last error, when there is none), held for the caller.
WindowRef findWindow(HWND window);
// The live window of an id, without touching the last error.
Window *peek(uint32_t id);
WindowRef hold(uint32_t id);
// Calls the window procedure (noting the call in the test log).
LRESULT send(const WindowRef &window, UINT message, WPARAM wParam, LPARAM lParam);
// The message log of the tests (testing.cpp).
void logMessage(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam);
// A call of the default procedure, when the log notes them.
void logDefaultProcessing(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam);
void logReset();

// ---- Tree and geometry (window.cpp)
// The list a window is ordered in: its parent's children, or the
// top-level windows.
std::vector<uint32_t> &siblings(const Window &window);
Window *topLevelOf(Window &window);
// The offset from the window's own coordinates (its parent's client
// coordinates) to the screen.
POINT parentOrigin(const Window &window);
RECT screenRect(const Window &window);
// (0, 0, width, height) of the client area.
inline RECT clientSize(const Window &window) {
  return RECT{0, 0, window.client.right - window.client.left, window.client.bottom - window.client.top};
}
RECT screenClient(const Window &window);
// The window and every window below it in the tree, parents first.
void collectTree(Window &window, std::vector<uint32_t> &out);
// The windows a window owns, directly or through others, in Z order.
std::vector<uint32_t> ownedWindows(uint32_t owner);
// Destroys a window by the whole sequence (DestroyWindow on a live record).
void destroy(const WindowRef &window);

// ---- Visibility, Z order and moves (position.cpp)
// Recomputes every window's visible regions and places every DC view.
void refreshVisible();
// Puts a window in its sibling list after `after` (HWND_TOP, HWND_BOTTOM
// or a sibling), keeping owned windows just above their owners.
void zPlace(Window &window, HWND after);
// True when no sibling is above the window except windows it owns.
bool onTop(const Window &window);
// The SetWindowPos sequence. `newState`: the style with the WS_MINIMIZE
// and WS_MAXIMIZE bits of a state change, in force from the first message
// on (and taken back when the move is cut short before it is made); it adds
// SWP_STATECHANGED.
BOOL setWindowPos(const WindowRef &window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags,
                  const LONG *newState = nullptr);
// What a change of geometry, visibility or Z order uncovers: made before
// the change, applied after it.
class Exposure {
 public:
  Exposure();
  // Recomputes the visible regions, then: `moved` is the window whose
  // pixels move by `delta` (with its children) and `kept` the screen area
  // they land on that stays valid (the rest of the moved window is
  // repainted); every other window gets what became visible of it.
  void apply(uint32_t moved = 0, POINT delta = {0, 0}, const Region *kept = nullptr);
  // Recomputes the visible regions now (apply then does not again); a
  // change that is not to be repainted stops here.
  void settle();

 private:
  std::vector<std::pair<uint32_t, Region>> before_;
  Region desktopBefore_;
  bool settled_ = false;
};
// Whether a window is asked for its sizes (WM_GETMINMAXINFO) when it is
// made or sized: with a thick frame, or neither WS_POPUP nor WS_CHILD.
inline bool asksMinMax(LONG style) {
  return (style & static_cast<LONG>(WS_THICKFRAME)) || !(style & static_cast<LONG>(WS_POPUP | WS_CHILD));
}
// The minimum and maximum sizes and the maximised place of a window, from
// WM_GETMINMAXINFO.
MINMAXINFO queryMinMax(const WindowRef &window);

// ---- Activation, focus, capture (focus.cpp)
void activate(uint32_t window, int how);
// Hands the activation on from a window that goes (hidden, minimised,
// destroyed): to its owner, else the topmost other window that can take
// it, else to none.
void activateOther(uint32_t leaving);
void setFocus(uint32_t window);
// A window leaves: the focus and the capture it holds are dropped.
void forgetWindow(uint32_t window);
// For the palette calls: whether a window's top-level window is the
// active window or up its owner chain, and the broadcast of
// WM_PALETTECHANGED to every top-level window.
bool inActiveChain(uint32_t window);
void paletteChanged(uint32_t realiser);

// ---- Painting (paint.cpp)
// Adds screen-coordinate area to the update region (kept within the
// visible client area).
void invalidateScreen(Window &window, const Region &area, bool erase);
bool needsPaint(const Window &window);
// The update region, with the pending rectangles merged in.
Region &updateOf(Window &window);
void notePaintNeeded(Window &window);
// Keeps every update region within its window's visible client area.
void clipUpdates();
// Places every DC view of every window.
void placeViews();
// Deletes the DCs of a window that goes.
void dropViews(uint32_t window);
// A CS_OWNDC window's own DC, made with the window.
HDC makeOwnDc(uint32_t window);
// A DC on the frame of a window (its window area without the client area).
HDC frameDc(uint32_t window);
void releaseView(HDC dc);
// The WM_NCPAINT and WM_ERASEBKGND a window is owed, now.
void paintFrameNow(const WindowRef &window);
void eraseNow(const WindowRef &window);

// ---- Frames and metrics (frame.cpp)
struct FrameSizes {
  int border = 0;
  int caption = 0;  // rows, the line under the caption included
  int menu = 0;
};
FrameSizes frameSizes(LONG style, LONG exStyle, bool menu);
// The client rectangle of a window rectangle.
RECT clientOfWindow(const RECT &window, LONG style, LONG exStyle, bool menu, bool iconic);
// The caption boxes of a window (window coordinates): close, maximise,
// minimise; an empty rectangle for a box the window has not.
struct CaptionBoxes {
  RECT close{}, maximize{}, minimize{};
};
CaptionBoxes captionBoxes(const Window &window);
int hitTest(const Window &window, POINT screen);
// Paints the frame through a window DC.
void paintFrame(Window &window);
// Fills a logical rectangle of a DC with a colour (clipped as the DC is).
void fillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF color);
COLORREF sysColor(int index);

// The longest beginning of `text` whose extent in the DC's font fits in
// `width` pixels (extents only grow with the length).
int fittingLength(HDC dc, const std::string &text, int width);

// ---- The desktop (desktop.cpp)
//
// What the top-level windows leave of the screen is the desktop, painted
// in COLOR_BACKGROUND. Each shown minimised top-level window has an icon
// on it: a slot of kIconSlotWidth x kIconSlotHeight with the window's
// class icon (or the built-in application icon) and its title under it,
// the slots left to right along the bottom edge in the order the windows
// were minimised, a full row continuing in the row above.
constexpr int kIconSlotWidth = 75;   // SM_CXICONSPACING
constexpr int kIconSlotHeight = 56;
Region desktop();
std::vector<IconSlot> iconSlots();
// The slot of a minimised window's icon; false when it has none.
bool iconSlotOf(uint32_t window, RECT *slot);
// The minimised window whose icon holds the screen point, or 0.
uint32_t iconAt(POINT point);
// Paints the desktop's part of `area` (screen coordinates): the
// background, then the icons.
void paintDesktop(const Region &area);
// The window was minimised: its icon goes last.
void noteMinimised(uint32_t window);
// The icon of a minimised window changed (its title): painted again.
void repaintIcon(uint32_t window);
// Alt+Tab: brings the next window of the switch forward (restoring it
// from its icon through WM_SYSCOMMAND SC_RESTORE), the first Tab of a
// switch the one below the active window in the Z order; endSwitch (Alt
// released) ends the switch.
void switchWindow();
void endSwitch();

// ---- The end of the desktop session (session.cpp)
// Every top-level window, in Z order, is asked WM_QUERYENDSESSION, then
// told WM_ENDSESSION(TRUE); the process then ends with status 0 through
// the exit procedure (platform/process.h).
[[noreturn]] void endSession();

// ---- Cursors, icons and menus (cursors.cpp, menus.cpp)
// A cursor or icon: 32 x 32, each plane's rows 4 bytes, top row first,
// the leftmost pixel in the high bit. A colour one has its XOR plane as
// colours 0x00RRGGBB (rows top first) instead of bits. Built-in ones are
// shared and never destroyed; made ones are counted while they live.
struct IconObject : HandleObject {
  static constexpr int kSize = 32;
  bool icon = false;
  bool builtIn = false;
  bool colored = false;
  bool counted = false;  // made (not built in) and counted as live
  POINT hotSpot{0, 0};
  uint32_t andPlane[kSize] = {};
  uint32_t xorPlane[kSize] = {};
  uint32_t colors[kSize * kSize] = {};
  ~IconObject() override;
  // The colour the XOR plane holds at a pixel (a bit as black or white).
  uint32_t xorColor(int x, int y) const {
    if (colored) return colors[y * kSize + x];
    return (xorPlane[y] & (0x80000000u >> x)) ? 0xFFFFFFu : 0;
  }
  bool andBit(int x, int y) const { return andPlane[y] & (0x80000000u >> x); }
};
// Made cursors and icons that live (by the icon flag).
int madeIconCount(bool icon);
// Test screenshots: whether the current cursor is drawn over them, and
// the drawing of it over a picture of the screen's `area`.
bool cursorOverlayOn();
void overlayCursor(gdi::Picture &picture, const RECT &area);
void cursorsReset();
// A window that goes takes its system menu and its menu bar with it.
void dropMenus(Window &window);

// ---- Input (input.cpp)
void inputReset();
// Drops the input messages made for a window that goes.
void inputDropWindow(uint32_t window);
void noteCursorMoved();

// ---- The clipboard (clipboard.cpp)
// A window on its way out: the clipboard it has open is closed, and as the
// owner with promises left it is asked to render them all first.
void clipboardOwnerDestroying(uint32_t window);

}  // namespace platform::windows
