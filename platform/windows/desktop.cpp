// The desktop: what the top-level windows leave of the screen, in the
// background colour, with the icons of minimised top-level windows along
// its bottom edge; and the window switch of Alt+Tab.
#include <algorithm>

#include "platform/gdi/objects_int.h"
#include "platform/gdi/raster_int.h"
#include "platform/windows/settings_int.h"
#include "platform/windows/state_int.h"

namespace platform::windows {
namespace {

constexpr int kIconTop = 4;                            // the icon's first row in its slot
constexpr int kTitleTop = kIconTop + IconObject::kSize + 3;  // the title's first row
constexpr int kTitleMargin = 2;                        // kept free on each side of the title
constexpr char kEllipsis[] = "...";
// What the icons are drawn through: a DC of no window, placed here.
constexpr uint32_t kDesktopDc = 0xFFFFFFFFu;

// A top-level window that is shown minimised has an icon.
bool showsIcon(const Window *window) { return window && !window->child() && window->visible() && window->iconic(); }

void fillScreen(const Region &area, COLORREF color) {
  if (area.empty()) return;
  gdi::Pattern pattern;
  pattern.value = gdi::screenColorValue(color);
  gdi::rasterFill(gdi::screenSurface(), gdi::Clip{area.rects().data(), area.rects().size()}, area.box(), pattern,
                  0xF0);  // PATCOPY
  gdi::screenDamaged(area.box());
}

// Titles are white on a dark desktop, black on a light one.
COLORREF titleColor() {
  COLORREF back = sysColor(COLOR_BACKGROUND);
  int light = GetRValue(back) * 299 + GetGValue(back) * 587 + GetBValue(back) * 114;
  return light < 128 * 1000 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// The title whole when it fits the width, else its longest beginning that
// fits with the ellipsis after it.
std::string fittedTitle(HDC dc, const std::string &text, int width) {
  if (static_cast<size_t>(fittingLength(dc, text, width)) == text.size()) return text;
  SIZE dots{};
  GetTextExtentPointA(dc, kEllipsis, static_cast<int>(sizeof kEllipsis - 1), &dots);
  return text.substr(0, static_cast<size_t>(fittingLength(dc, text, width - dots.cx))) + kEllipsis;
}

// The window's own icon (WM_SETICON, the big one first), else its class's,
// else the built-in application icon (also in place of one that is gone),
// centred at the top of the slot; the title centred under it.
void paintIcon(HDC dc, const Window &window, const RECT &slot) {
  int x = slot.left + (kIconSlotWidth - IconObject::kSize) / 2, y = slot.top + kIconTop;
  const HICON icons[] = {window.icons[ICON_BIG], window.icons[ICON_SMALL], window.windowClass->icon};
  bool drawn = false;
  for (HICON icon : icons)
    if (!drawn && icon) drawn = DrawIcon(dc, x, y, icon);
  if (!drawn) DrawIcon(dc, x, y, LoadIconA(nullptr, IDI_APPLICATION));
  std::string title = fittedTitle(dc, window.text, kIconSlotWidth - 2 * kTitleMargin);
  SIZE extent{};
  GetTextExtentPointA(dc, title.data(), static_cast<int>(title.size()), &extent);
  TextOutA(dc, slot.left + (kIconSlotWidth - extent.cx) / 2, slot.top + kTitleTop, title.data(),
           static_cast<int>(title.size()));
}

bool overlaps(const RECT &a, const RECT &b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A window the switch brings forward: a shown, enabled top-level window
// that no other owns, and no tool window.
bool switchable(const Window *window) {
  return window && !window->child() && !window->owner && window->visible() &&
         !(window->style & static_cast<LONG>(WS_DISABLED)) && !(window->exStyle & static_cast<LONG>(WS_EX_TOOLWINDOW));
}

}  // namespace

Region desktop() {
  const gdi::Surface &screen = gdi::screenSurface();
  Region uncovered(RECT{0, 0, screen.width, screen.height});
  for (uint32_t id : state().topLevel)
    if (Window *window = peek(id)) uncovered.combine(uncovered, window->visibleWindow, RegionOp::Diff);
  return uncovered;
}

std::vector<IconSlot> iconSlots() {
  const gdi::Surface &screen = gdi::screenSurface();
  int perRow = std::max(1, screen.width / kIconSlotWidth);
  std::vector<IconSlot> slots;
  for (uint32_t id : state().minimised) {
    if (!showsIcon(peek(id))) continue;
    int index = static_cast<int>(slots.size());
    int left = (index % perRow) * kIconSlotWidth;
    int bottom = screen.height - (index / perRow) * kIconSlotHeight;
    slots.push_back(IconSlot{id, RECT{left, bottom - kIconSlotHeight, left + kIconSlotWidth, bottom}});
  }
  return slots;
}

bool iconSlotOf(uint32_t window, RECT *slot) {
  for (const IconSlot &icon : iconSlots())
    if (icon.window == window) {
      *slot = icon.slot;
      return true;
    }
  return false;
}

uint32_t iconAt(POINT point) {
  for (const IconSlot &icon : iconSlots())
    if (point.x >= icon.slot.left && point.x < icon.slot.right && point.y >= icon.slot.top &&
        point.y < icon.slot.bottom)
      return icon.window;
  return 0;
}

void paintDesktop(const Region &area) {
  Region part;
  part.combine(area, desktop(), RegionOp::And);
  if (part.empty()) return;
  fillScreen(part, sysColor(COLOR_BACKGROUND));
  std::vector<IconSlot> icons = iconSlots();
  RECT box = part.box();
  icons.erase(std::remove_if(icons.begin(), icons.end(), [&](const IconSlot &icon) { return !overlaps(icon.slot, box); }),
              icons.end());
  if (icons.empty()) return;
  HDC dc = gdi::createWindowDc(kDesktopDc);
  if (!dc) return;
  gdi::setDcView(dc, POINT{0, 0}, part);
  LOGFONTA changed;
  HFONT font = changedSystemFont(kIconTitleFont, &changed) ? CreateFontIndirectA(&changed) : nullptr;
  SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, titleColor());
  for (const IconSlot &icon : icons)
    if (Window *window = peek(icon.window)) paintIcon(dc, *window, icon.slot);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  gdi::deleteWindowDc(dc);
  if (font) DeleteObject(font);
}

void noteMinimised(uint32_t window) {
  std::vector<uint32_t> &order = state().minimised;
  order.erase(std::remove_if(order.begin(), order.end(),
                             [&](uint32_t id) {
                               Window *w = peek(id);
                               return id == window || !w || !w->iconic();
                             }),
              order.end());
  order.push_back(window);
}

void repaintIcon(uint32_t window) {
  RECT slot;
  if (iconSlotOf(window, &slot)) paintDesktop(Region(slot));
}

void switchWindow() {
  WindowState &s = state();
  // A switch whose windows have all gone since it began starts afresh.
  for (int attempt = 0; attempt < 2; ++attempt, s.switchOrder.clear()) {
    if (s.switchOrder.empty()) {
      for (uint32_t id : s.topLevel)
        if (switchable(peek(id))) s.switchOrder.push_back(id);
      if (s.switchOrder.empty()) return;
      // It starts below the active window (the window at the root of its
      // owners), or at the top when none is active.
      Window *active = peek(s.active);
      for (size_t steps = s.created.size(); active && active->owner && steps; --steps) active = peek(active->owner);
      auto at = active ? std::find(s.switchOrder.begin(), s.switchOrder.end(), active->id) : s.switchOrder.end();
      s.switchAt =
          at != s.switchOrder.end() ? static_cast<size_t>(at - s.switchOrder.begin()) : s.switchOrder.size() - 1;
    }
    size_t count = s.switchOrder.size();
    for (size_t step = 0; step < count; ++step) {
      s.switchAt = (s.switchAt + 1) % count;
      uint32_t id = s.switchOrder[s.switchAt];
      WindowRef next = hold(id);
      if (!switchable(next.get())) continue;
      if (id == s.active && !next->iconic()) return;  // the only one there is
      if (next->iconic()) send(next, WM_SYSCOMMAND, SC_RESTORE, 0);
      if (!next->gone() && s.active != id) activate(id, WA_ACTIVE);
      return;
    }
  }
}

void endSwitch() { state().switchOrder.clear(); }

}  // namespace platform::windows
