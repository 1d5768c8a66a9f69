// Window frames: their sizes, hit testing and painting; system metrics,
// system colours and system parameters.
#include <algorithm>
#include <cstdint>

#include "platform/gdi/blit_int.h"
#include "platform/gdi/font_int.h"
#include "platform/testing.h"
#include "platform/windows/menus_int.h"
#include "platform/windows/settings_int.h"
#include "platform/windows/state_int.h"

namespace platform::windows {
namespace {

constexpr int kBorderMultiplier = 1;                    // SPI_GETBORDER
constexpr int kDialogFrame = 3;                         // SM_CXDLGFRAME
// Adds up to 4: the three pixels of a dialog frame and one for the border multiplier.
constexpr int kFrame = kDialogFrame + kBorderMultiplier;  // SM_CXFRAME, WS_THICKFRAME
// The bar itself is 18 rows. The nineteenth is the line below it, which is why captionBoxes and
// paintFrame take one off before they lay out the bar.
constexpr int kCaption = 19;      // SM_CYCAPTION, the line under the bar included
constexpr int kSmallCaption = 15; // SM_CYSMCAPTION
constexpr int kMenu = 19;         // SM_CYMENU
constexpr int kBoxSize = 18;      // SM_CXSIZE, SM_CYSIZE; also the frame's corner zones

// The frame's fonts, stock fonts of the raster family "System": the
// caption's is the system font (a 16-pixel cell in the 18 rows of the
// bar), the small caption's the 13-pixel one (in 14 rows), as are the
// fonts of menus, status lines, messages and icon titles.
constexpr int kCaptionFont = SYSTEM_FONT;
constexpr int kSmallCaptionFont = DEFAULT_GUI_FONT;
constexpr int kInterfaceFont = DEFAULT_GUI_FONT;

// The fixed colour scheme, COLORREF by COLOR_ index.
constexpr COLORREF kColors[] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND: the screen starts black
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
};

}  // namespace

// Right and bottom are exclusive. An empty or reversed rectangle returns before a drawing is
// begun, so callers may pass strips that have shrunk to nothing.
void fillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  gdi::Drawing d;
  if (right <= left || bottom <= top || !d.begin(dc)) return;
  gdi::Pattern pattern;
  pattern.value = gdi::colorValue(*d.dc, d.surface(), color);
  // toSurface takes a width and a height, so the edges are turned into an extent here.
  RECT area = d.toSurface(left, top, right - left, bottom - top);
  gdi::rasterFill(d.written(area), d.clip, area, pattern, 0xF0);  // PATCOPY
}

namespace {

void fillRect(HDC dc, const RECT &r, COLORREF color) { fillSolid(dc, r.left, r.top, r.right, r.bottom, color); }

// A ring `width` pixels wide just inside the rectangle.
void ring(HDC dc, const RECT &r, int width, COLORREF color) {
  // The top and bottom strips take the whole width and the side strips just the rows between, so
  // no corner is filled twice. In a rectangle 100 by 50 with width 3 the sides cover rows 3 to 46.
  fillSolid(dc, r.left, r.top, r.right, r.top + width, color);
  fillSolid(dc, r.left, r.bottom - width, r.right, r.bottom, color);
  fillSolid(dc, r.left, r.top + width, r.left + width, r.bottom - width, color);
  fillSolid(dc, r.right - width, r.top + width, r.right, r.bottom - width, color);
}

enum class Box { Close, Maximize, Restore, Minimize };

void paintBox(HDC dc, const RECT &r, Box box) {
  // captionBoxes leaves the rectangle of a button the style lacks empty, so paintFrame can call
  // this for all three without asking the style again.
  if (gdi::rectEmpty(r)) return;
  COLORREF ink = sysColor(COLOR_BTNTEXT);
  fillRect(dc, r, sysColor(COLOR_BTNFACE));
  ring(dc, r, 1, sysColor(COLOR_WINDOWFRAME));
  int w = r.right - r.left, h = r.bottom - r.top;
  // A box of 16 by 14 gives a glyph of 8 by 8, placed 4 pixels from the left and 3 from the top.
  int size = std::min(w, h) - 6;  // the glyph's square, centred
  int x = r.left + (w - size) / 2, y = r.top + (h - size) / 2;
  switch (box) {
    case Box::Close:
      // Two diagonals, one pixel of each per row. With a size of 8 the first row paints columns 0
      // and 7, the last one columns 7 and 0.
      for (int i = 0; i < size; ++i) {
        fillSolid(dc, x + i, y + i, x + i + 1, y + i + 1, ink);
        fillSolid(dc, x + size - 1 - i, y + i, x + size - i, y + i + 1, ink);
      }
      break;
    case Box::Maximize:
      ring(dc, RECT{x, y, x + size, y + size}, 1, ink);
      // A second row under the top edge makes the outline look like a window with a title bar.
      fillSolid(dc, x, y + 1, x + size, y + 2, ink);
      break;
    case Box::Restore:
      // The rear outline is drawn first. The front one's area is then cleared to the button face,
      // or the rear lines would show through it.
      ring(dc, RECT{x + 2, y, x + size, y + size - 2}, 1, ink);
      fillRect(dc, RECT{x, y + 2, x + size - 2, y + size}, sysColor(COLOR_BTNFACE));
      ring(dc, RECT{x, y + 2, x + size - 2, y + size}, 1, ink);
      break;
    case Box::Minimize: fillSolid(dc, x, y + size - 2, x + size, y + size, ink); break;
  }
}

// The caption's text, left-aligned in `box` and centred in its height,
// through the DC's own text calls; only the characters that fit whole are
// drawn.
void paintCaptionText(HDC dc, const RECT &box, int font, const std::string &text, COLORREF color) {
  if (text.empty() || gdi::rectEmpty(box)) return;
  SelectObject(dc, GetStockObject(font));
  int fits = fittingLength(dc, text, box.right - box.left);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  // The cell is centred in the bar: 16 pixels in 18 rows start one row down. Clipping to the box
  // also keeps a font taller than the bar from painting over the frame.
  ExtTextOutA(dc, box.left, box.top + (box.bottom - box.top - metrics.tmHeight) / 2, ETO_CLIPPED, &box,
              text.data(), static_cast<UINT>(fits), nullptr);
}

// Right and bottom are outside. An empty rectangle therefore holds no point, and hitTest can try
// buttons that the window does not have.
bool inside(const RECT &r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

// Binary search for the longest prefix that is at most `width` wide. It relies on a longer prefix
// not being narrower than a shorter one. The answer is 0 when not even the first character fits.
int fittingLength(HDC dc, const std::string &text, int width) {
  int fits = 0, most = static_cast<int>(std::min<size_t>(text.size(), INT32_MAX));
  while (fits < most) {
    // The midpoint is rounded up so that each pass makes progress. With fits 3 and most 4 it tries
    // 4; rounded down it would try 3 again, and the loop would not end.
    int length = fits + (most - fits + 1) / 2;
    SIZE extent{};
    GetTextExtentPointA(dc, text.data(), length, &extent);
    if (extent.cx <= width) fits = length;
    else most = length - 1;
  }
  return fits;
}

// A colour that has been changed wins over the fixed scheme. An index outside the table that has
// no changed colour gives 0, which is black.
COLORREF sysColor(int index) {
  if (COLORREF changed; changedSysColor(index, &changed)) return changed;
  if (index < 0 || index >= static_cast<int>(sizeof kColors / sizeof kColors[0])) return 0;
  return kColors[index];
}

FrameSizes frameSizes(LONG style, LONG exStyle, bool menu) {
  FrameSizes sizes;
  // The widest frame is tested first because the styles can be combined: a resizable window with a
  // caption also has the dialog frame and border bits set, and must still get 4.
  if (style & static_cast<LONG>(WS_THICKFRAME)) sizes.border = kFrame;
  else if ((style & static_cast<LONG>(WS_DLGFRAME)) || (exStyle & static_cast<LONG>(WS_EX_DLGMODALFRAME)))
    sizes.border = kDialogFrame;
  else if (style & static_cast<LONG>(WS_BORDER)) sizes.border = 1;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits have to be there. Testing for
  // either one would give a caption to plain bordered windows.
  if ((style & static_cast<LONG>(WS_CAPTION)) == static_cast<LONG>(WS_CAPTION))
    sizes.caption = (exStyle & static_cast<LONG>(WS_EX_TOOLWINDOW)) ? kSmallCaption : kCaption;
  // A child window gets no menu row, even if the caller says it has a menu.
  if (menu && !(style & static_cast<LONG>(WS_CHILD))) sizes.menu = kMenu;
  return sizes;
}

// The inverse of AdjustWindowRectEx for windows large enough to hold their frame. A minimised
// window has an empty client area at its top left corner.
RECT clientOfWindow(const RECT &window, LONG style, LONG exStyle, bool menu, bool iconic) {
  if (iconic) return RECT{window.left, window.top, window.left, window.top};
  FrameSizes f = frameSizes(style, exStyle, menu);
  RECT client{window.left + f.border, window.top + f.border + f.caption + f.menu, window.right - f.border,
              window.bottom - f.border};
  // A window smaller than its frame gets an empty client area, not a reversed one. With a thick
  // frame and caption, a window 20 high has its client top at 23 and its bottom at 16, which is
  // raised to 23.
  client.right = std::max(client.right, client.left);
  client.bottom = std::max(client.bottom, client.top);
  return client;
}

// The boxes are relative to the window's corner, not the screen, and are laid out from the right.
// A window 200 wide with a thick frame, a normal caption and all three buttons has close at 178 to
// 194, maximize at 160 to 176 and minimize at 144 to 160.
CaptionBoxes captionBoxes(const Window &window) {
  CaptionBoxes boxes;
  FrameSizes f = frameSizes(window.style, window.exStyle, window.menu != nullptr);
  if (!f.caption) return boxes;
  int bar = f.caption - 1;
  int width = bar - 2, height = bar - 4;
  int top = f.border + 2;
  int right = (window.rect.right - window.rect.left) - f.border - 2;
  // Places a box against the current right edge and moves that edge to the box's left side, so the
  // order of the calls is the order on the bar.
  auto take = [&](RECT &box) {
    box = RECT{right - width, top, right, top + height};
    right = box.left;
  };
  if (window.style & static_cast<LONG>(WS_SYSMENU)) {
    take(boxes.close);
    // The close box stands two pixels apart; maximize and minimize touch.
    right -= 2;
  }
  if (window.style & static_cast<LONG>(WS_MAXIMIZEBOX)) take(boxes.maximize);
  if (window.style & static_cast<LONG>(WS_MINIMIZEBOX)) take(boxes.minimize);
  return boxes;
}

int hitTest(const Window &window, POINT screen) {
  RECT outer = screenRect(window);
  // A minimised window is its icon on the desktop (and its small
  // rectangle off the screen).
  if (window.iconic()) {
    RECT slot;
    return inside(outer, screen) || (iconSlotOf(window.id, &slot) && inside(slot, screen)) ? HTCAPTION : HTNOWHERE;
  }
  if (!inside(outer, screen)) return HTNOWHERE;
  // The client area is settled first, so the tests below deal with points in the frame, caption or
  // menu.
  if (inside(screenClient(window), screen)) return HTCLIENT;
  FrameSizes f = frameSizes(window.style, window.exStyle, window.menu != nullptr);
  POINT p{screen.x - outer.left, screen.y - outer.top};
  int width = outer.right - outer.left, height = outer.bottom - outer.top;
  int b = f.border;
  if (p.x < b || p.y < b || p.x >= width - b || p.y >= height - b) {
    // Without a thick frame the border cannot be dragged to resize, so no direction is given.
    if (!(window.style & static_cast<LONG>(WS_THICKFRAME))) return HTBORDER;
    // A corner reaches 18 pixels along both of its edges, though the border is 4 thick: in a
    // window 100 high, the point (2, 10) is the top left corner and (2, 30) the left edge. When
    // the window is too small for both zones, top wins over bottom and left over right.
    bool top = p.y < kBoxSize, bottom = p.y >= height - kBoxSize;
    bool left = p.x < kBoxSize, right = p.x >= width - kBoxSize;
    if (p.x < b) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
    if (p.x >= width - b) return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
    if (p.y < b) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  }
  // The line under the bar counts as caption too. The boxes and `p` are both relative to the
  // window's corner, so they compare directly.
  if (p.y < b + f.caption) {
    CaptionBoxes boxes = captionBoxes(window);
    if (inside(boxes.close, p)) return HTCLOSE;
    if (inside(boxes.maximize, p)) return HTMAXBUTTON;
    if (inside(boxes.minimize, p)) return HTMINBUTTON;
    return HTCAPTION;
  }
  if (p.y < b + f.caption + f.menu) return HTMENU;
  return HTNOWHERE;
}

void paintFrame(Window &window) {
  if (!window.visible() || window.iconic()) return;
  FrameSizes f = frameSizes(window.style, window.exStyle, window.menu != nullptr);
  if (!f.border && !f.caption && !f.menu) return;
  HDC dc = frameDc(window.id);
  if (!dc) return;
  int width = window.rect.right - window.rect.left, height = window.rect.bottom - window.rect.top;
  RECT all{0, 0, width, height};
  // The colours follow the window's own activeFrame flag; the active window in the shared state is
  // not asked here.
  bool active = window.activeFrame;
  if (f.border) {
    ring(dc, all, 1, sysColor(COLOR_WINDOWFRAME));
    COLORREF inner = (window.style & static_cast<LONG>(WS_THICKFRAME))
                         ? sysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                         : sysColor(COLOR_BTNFACE);
    // The outermost pixel is the line drawn above. A border of 4 leaves three pixels for the inner
    // colour, a border of 1 none.
    if (f.border > 1) ring(dc, RECT{1, 1, width - 1, height - 1}, f.border - 1, inner);
  }
  int b = f.border;
  if (f.caption) {
    // The last row of the caption is left out of the bar and painted as the dividing line.
    RECT bar{b, b, width - b, b + f.caption - 1};
    fillRect(dc, bar, sysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    fillSolid(dc, b, bar.bottom, width - b, bar.bottom + 1, sysColor(COLOR_WINDOWFRAME));
    CaptionBoxes boxes = captionBoxes(window);
    paintBox(dc, boxes.close, Box::Close);
    paintBox(dc, boxes.maximize, window.zoomed() ? Box::Restore : Box::Maximize);
    paintBox(dc, boxes.minimize, Box::Minimize);
    // The text stops two pixels short of the leftmost button, or of the bar's right end if there
    // are no buttons.
    int textRight = bar.right - 2;
    for (const RECT &box : {boxes.close, boxes.maximize, boxes.minimize})
      if (!gdi::rectEmpty(box)) textRight = std::min<int>(textRight, box.left - 2);
    paintCaptionText(dc, RECT{bar.left + 3, bar.top, textRight, bar.bottom},
                     f.caption == kSmallCaption ? kSmallCaptionFont : kCaptionFont, window.text,
                     sysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  }
  // The frame's DC is given back before the menu bar is painted, as paintMenuBar is handed the
  // window and not this DC.
  releaseView(dc);
  if (f.menu)
    if (WindowRef held = hold(window.id)) paintMenuBar(held);
}

}  // namespace platform::windows

using namespace platform::windows;

// Grows a wanted client rectangle by the same sizes clientOfWindow takes away. A client of 0, 0,
// 100, 50 with a thick frame, caption and menu becomes -4, -42, 104, 54, the top being 4 + 19 +
// 19.
BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FrameSizes f = frameSizes(static_cast<LONG>(style), static_cast<LONG>(exStyle), menu != FALSE);
  rect->left -= f.border;
  rect->top -= f.border + f.caption + f.menu;
  rect->right += f.border;
  rect->bottom += f.border;
  return TRUE;
}

int GetSystemMetrics(int index) {
  const platform::gdi::Surface &screen = platform::gdi::screenSurface();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return screen.width;
    case SM_CYSCREEN: return screen.height;
    case SM_CYFULLSCREEN: return screen.height - kCaption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_MOUSEPRESENT: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return kMenu;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE:
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return kBoxSize;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CYSMCAPTION: return kSmallCaption;
    // Gives 12, the width captionBoxes makes a button in a small caption. The height that follows
    // is the bar's 14 rows, not the button's 10.
    case SM_CXSMSIZE: return kSmallCaption - 3;
    case SM_CYSMSIZE: return kSmallCaption - 1;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXMAXTRACK: return screen.width + 12;
    case SM_CYMAXTRACK: return screen.height + 12;
    // A maximised window is larger than the screen by its frame on either side: 640 pixels give
    // 648.
    case SM_CXMAXIMIZED: return screen.width + 2 * kFrame;
    case SM_CYMAXIMIZED: return screen.height + 2 * kFrame;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    default: return 0;  // SM_DEBUG, SM_SWAPBUTTON, SM_MENUDROPALIGNMENT, unknown indexes
  }
}

DWORD GetSysColor(int index) { return sysColor(index); }

// SPI_GETNONCLIENTMETRICS refuses a cbSize that differs from this size, so a change in the
// structure's layout would turn away callers.
static_assert(sizeof(NONCLIENTMETRICSA) == 340, "the size callers give in cbSize");

BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID param, UINT winIni) {
  using platform::gdi::stockFontLog;
  // A forced failure returns here, before the SetLastError at the end.
  if (platformFaultHit("SystemParametersInfoA")) return FALSE;
  switch (action) {
    case SPI_GETBORDER:
      if (!param) break;
      *static_cast<int *>(param) = kBorderMultiplier;
      return TRUE;
    case SPI_GETICONTITLELOGFONT:
      // A uiParam of 0 is accepted as no size given; any other value has to match the structure
      // exactly.
      if (!param || (uiParam && uiParam != sizeof(LOGFONTA))) break;
      if (!changedSystemFont(kIconTitleFont, static_cast<LOGFONTA *>(param)))
        *static_cast<LOGFONTA *>(param) = stockFontLog(kInterfaceFont);
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      // cbSize is read before anything is written: it says how much the
      // caller has.
      auto *metrics = static_cast<NONCLIENTMETRICSA *>(param);
      if (!metrics || metrics->cbSize != sizeof *metrics || (uiParam && uiParam != sizeof *metrics)) break;
      metrics->iBorderWidth = kBorderMultiplier;
      metrics->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
      metrics->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
      metrics->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
      metrics->iCaptionHeight = kCaption - 1;
      metrics->lfCaptionFont = stockFontLog(kCaptionFont);
      metrics->iSmCaptionWidth = GetSystemMetrics(SM_CXSMSIZE);
      metrics->iSmCaptionHeight = kSmallCaption - 1;
      metrics->lfSmCaptionFont = stockFontLog(kSmallCaptionFont);
      metrics->iMenuWidth = GetSystemMetrics(SM_CXMENUSIZE);
      metrics->iMenuHeight = GetSystemMetrics(SM_CYMENUSIZE);
      // The defaults go in first and changedSystemFont then replaces those that have been changed;
      // its answer is not needed here. The two caption fonts have no such replacement.
      metrics->lfMenuFont = metrics->lfStatusFont = metrics->lfMessageFont = stockFontLog(kInterfaceFont);
      changedSystemFont(kMenuFont, &metrics->lfMenuFont);
      changedSystemFont(kStatusFont, &metrics->lfStatusFont);
      changedSystemFont(kMessageFont, &metrics->lfMessageFont);
      return TRUE;
    }
  }
  // Unknown actions and refused arguments both end here, with nothing written to `param`.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
