// The menu bar row of a window's frame: its titles' places and its
// painting; the menu font and labels, which the popups share.
#include <algorithm>

#include "platform/gdi/font_int.h"
#include "platform/gdi/gdi.h"
#include "platform/windows/menus_int.h"
#include "platform/windows/settings_int.h"

namespace platform::windows {

// Measures and paints the titles in a window's frame, and supplies the font and label drawing for
// menu text. layoutMenuBar works out the title rectangles afresh from the row that menuBarRow
// derives, and paintMenuBar draws into them, lighting the title whose index is in
// window->menuTitle. Owner-drawn entries go through measureEntry and drawEntry, which can run the
// window's procedure, so the menu is looked up again by its handle value for each entry and the
// window is asked whether it is gone. Whoever calls makeMenuFont must delete the font.
HFONT makeMenuFont(bool bold) {
  LOGFONTA font = gdi::stockFontLog(DEFAULT_GUI_FONT);
  changedSystemFont(kMenuFont, &font);
  if (bold) font.lfWeight = FW_BOLD;
  return CreateFontIndirectA(&font);
}

// The underline spans the difference of two measured prefixes: with mnemonic 2 it runs from the
// width of two characters to the width of three, one pixel below the baseline. A negative index,
// or one past the label, draws the text alone.
void drawMenuLabel(HDC dc, int x, int y, const MenuText &text, const std::string &label) {
  TextOutA(dc, x, y, label.data(), static_cast<int>(label.size()));
  if (text.mnemonic < 0 || static_cast<size_t>(text.mnemonic) >= label.size()) return;
  SIZE before{}, through{};
  GetTextExtentPointA(dc, label.data(), text.mnemonic, &before);
  GetTextExtentPointA(dc, label.data(), text.mnemonic + 1, &through);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  int line = y + metrics.tmAscent + 1;
  fillSolid(dc, x + before.cx, line, x + through.cx, line + 1, GetTextColor(dc));
}

// The highlight copy goes one pixel right and down first, so the gray text lies over it and looks
// engraved. On a highlighted row that copy is left out. The DC's text colour stays changed
// afterwards.
void drawGrayedLabel(HDC dc, int x, int y, const MenuText &text, const std::string &label, bool onHighlight) {
  if (!onHighlight) {
    SetTextColor(dc, sysColor(COLOR_BTNHIGHLIGHT));
    drawMenuLabel(dc, x + 1, y + 1, text, label);
  }
  SetTextColor(dc, sysColor(COLOR_GRAYTEXT));
  drawMenuLabel(dc, x, y, text, label);
}

namespace {

// The space on each side of a title.
int titleMargin() { return GetSystemMetrics(SM_CXMENUCHECK) / 2; }

int labelWidth(HDC dc, const std::string &text) {
  MenuText split = splitMenuText(text);
  SIZE extent{};
  GetTextExtentPointA(dc, split.label.data(), static_cast<int>(split.label.size()), &extent);
  return extent.cx;
}

// A memory DC with the menu font, to measure with.
struct Measuring {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = makeMenuFont(false);
  // Members are initialised in the order they are declared, so the DC and the font exist before
  // the font is selected.
  HGDIOBJ old = SelectObject(dc, font);
  Measuring(const Measuring &) = delete;
  Measuring &operator=(const Measuring &) = delete;
  Measuring() = default;
  ~Measuring() {
    // The old font goes back first, because a font must not be deleted while a DC has it selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
  }
};

}  // namespace

// The row is relative to the window's outer corner, not its client area. A frame without a menu
// row gives an empty rectangle, which callers recognise by bottom <= top; a window narrower than
// its borders gives zero width, not a negative one.
RECT menuBarRow(const Window &window) {
  FrameSizes f = frameSizes(window.style, window.exStyle, window.menu != nullptr);
  if (!f.menu) return RECT{0, 0, 0, 0};
  int width = window.rect.right - window.rect.left;
  int top = f.border + f.caption;
  return RECT{f.border, top, std::max(f.border, width - f.border), top + f.menu};
}

// Widths are collected for all entries first, because the right-hand group can only be placed from
// the far end. A BarTitle carries the entry's index in the menu, which need not equal its place in
// the result.
std::vector<BarTitle> layoutMenuBar(const WindowRef &window) {
  std::vector<BarTitle> titles;
  uint32_t bar = handleValue(window->menu);
  RECT row = menuBarRow(*window);
  if (!menuOf(bar) || row.bottom <= row.top) return titles;
  int margin = titleMargin();
  std::vector<int> widths;
  size_t help = SIZE_MAX;  // the first title kept at the right end
  Measuring measuring;
  for (size_t i = 0;; ++i) {
    MenuObject *menu = menuOf(bar);
    if (!menu) return {};
    if (i >= menu->items.size()) break;
    const MenuItem &entry = menu->items[i];
    if (entry.flags & MF_HELP && help == SIZE_MAX) help = i;
    int width = 2 * margin;
    if (entry.flags & MF_OWNERDRAW) {
      SIZE size{};
      if (!measureEntry(window, bar, i, &size)) return {};
      width += size.cx;
    } else if (!(entry.flags & MF_SEPARATOR)) {
      width += labelWidth(measuring.dc, entry.text);
    }
    widths.push_back(width);
  }
  // From the left up to the first right-hand title, the rest from the
  // right; one row: a title that does not fit whole is not shown.
  int left = row.left;
  // With a row from 4 to 104 and widths 40, 40 and 30, the titles start at 4 and 44; the third
  // would end at 114, so it is left out.
  for (size_t i = 0; i < std::min(help, widths.size()); ++i) {
    if (left + widths[i] > row.right) break;
    titles.push_back(BarTitle{i, RECT{left, row.top, left + widths[i], row.bottom}});
    left += widths[i];
  }
  std::vector<BarTitle> right;
  int end = row.right;
  // Without a right-hand title, help is SIZE_MAX and the loop ends at its first test.
  for (size_t i = widths.size(); i-- > help;) {
    if (end - widths[i] < left) break;
    right.insert(right.begin(), BarTitle{i, RECT{end - widths[i], row.top, end, row.bottom}});
    end -= widths[i];
  }
  // The right-hand group is shown whole or not at all: one title short, and none of it is added.
  if (right.size() == widths.size() - std::min(help, widths.size()))
    titles.insert(titles.end(), right.begin(), right.end());
  return titles;
}

void paintMenuBar(const WindowRef &window) {
  if (!window->visible() || window->iconic()) return;
  RECT row = menuBarRow(*window);
  if (row.bottom <= row.top) return;
  std::vector<BarTitle> titles = layoutMenuBar(window);
  // Measuring owner-drawn titles can run the window's procedure, which may have destroyed the
  // window.
  if (window->gone()) return;
  // The DC and the font go on every way out, a procedure's exception from
  // WM_DRAWITEM included.
  struct Tools {
    HDC dc;
    HFONT font = makeMenuFont(false);
    Tools(const Tools &) = delete;
    Tools &operator=(const Tools &) = delete;
    explicit Tools(HDC frame) : dc(frame) {}
    ~Tools() {
      if (dc) releaseView(dc);
      DeleteObject(font);
    }
  } tools(frameDc(window->id));
  HDC dc = tools.dc;
  HFONT font = tools.font;
  if (!dc) return;
  fillSolid(dc, row.left, row.top, row.right, row.bottom, sysColor(COLOR_MENU));
  uint32_t bar = handleValue(window->menu);
  int margin = titleMargin();
  for (const BarTitle &title : titles) {
    MenuObject *menu = menuOf(bar);
    if (!menu || title.index >= menu->items.size()) break;
    const MenuItem &entry = menu->items[title.index];
    // menuTitle is -1 when nothing is lit, so it matches no index.
    bool lit = window->menuTitle == static_cast<int>(title.index);
    const RECT &r = title.rect;
    if (entry.flags & MF_OWNERDRAW) {
      drawEntry(window, bar, title.index, dc, r, ODA_DRAWENTIRE, lit ? ODS_SELECTED : 0);
      if (window->gone()) break;
      continue;
    }
    if (entry.flags & MF_SEPARATOR) continue;
    if (lit) fillSolid(dc, r.left, r.top, r.right, r.bottom, sysColor(COLOR_HIGHLIGHT));
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    MenuText text = splitMenuText(entry.text);
    int x = r.left + margin, y = r.top + (r.bottom - r.top - metrics.tmHeight) / 2;
    if (entryFlags(*menu, entry) & MF_GRAYED) {
      drawGrayedLabel(dc, x, y, text, text.label, lit);
    } else {
      SetTextColor(dc, sysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
      drawMenuLabel(dc, x, y, text, text.label);
    }
    SelectObject(dc, old);
  }
}

}  // namespace platform::windows
