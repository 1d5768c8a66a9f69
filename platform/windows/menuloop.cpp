// Menu tracking: the loop that runs while a window's menu bar is in use,
// and the popup windows of its menus.
#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/gdi/gdi.h"
#include "platform/windows/menus_int.h"

namespace platform::windows {
namespace {

// Runs a nested message loop that keeps a window's menu bar and its popups in use until a choice
// or a cancel. track builds one Tracking on its stack, publishes it through current, takes the
// capture, and passes control to a starting body and then to run. run turns keys, characters and
// pointer messages into changes of the popup stack and the highlights. Messages sent to the owner
// may change menus or end the tracking, so menus are looked up again by id and stopped() is tested
// after such calls. A chosen command is only recorded; it is posted once everything is taken down.
constexpr int kBorder = 3;
constexpr int kSeparatorHeight = 8;
constexpr int kArrowColumn = 16;
constexpr int kAcceleratorGap = 12;
constexpr int kColumnLine = 4;  // the room of the line before an MF_MENUBARBREAK column
constexpr char kPopupClass[] = "#32768";

// Room for the check mark at the left of each row; it is also where the label starts.
int checkColumn() { return GetSystemMetrics(SM_CXMENUCHECK) + 3; }
int textRowHeight() { return GetSystemMetrics(SM_CYMENU) - 2; }

// An open popup: its menu, its window and its layout (popup coordinates).
struct Popup {
  // Menu and window are kept as ids and looked up at each use, because either may be destroyed
  // while the popup is open.
  uint32_t menu = 0;
  uint32_t window = 0;
  int selected = -1;
  RECT place{};  // screen coordinates
  // One rectangle for each menu entry, separators included, so a row number is also an entry's
  // index. The menu may change after the layout, so check an index against both lists.
  std::vector<RECT> rows;
  std::vector<int> acceleratorX;  // where each row's text after the tab starts
  std::vector<int> lines;         // x of the lines between columns
};

// References into popups go stale when a popup opens or closes, which can happen inside a call
// that sends the owner a message.
struct Tracking {
  WindowRef owner;
  uint32_t bar = 0;
  std::vector<BarTitle> titles;  // window coordinates
  std::vector<Popup> popups;     // outermost first
  bool ended = false;
  // Kept apart from command, since 0 in command would not tell a choice from its absence.
  bool chosen = false;
  UINT command = 0;
  bool altDown = false;  // Alt went down while tracking: its release ends it
  bool eatRelease = false;  // ended by a press outside: its release is eaten too
  int pressTitle = -1;   // the title the button went down on
  // Test this after a call that can run a window procedure, before relying on the tracking again.
  bool stopped() const { return ended || owner->gone(); }
};

// Lets popupProcedure and EndMenu reach the running tracking, and makes track refuse a second one
// while it is set.
Tracking *current = nullptr;  // one tracking at a time

// ---- Drawing

// Small pictures, '#' for the ink.
constexpr const char *kCheck[] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."};
constexpr const char *kRadio[] = {"..##..", ".####.", "######", "######", ".####.", "..##.."};
constexpr const char *kArrow[] = {"#...", "##..", "###.", "####", "###.", "##..", "#..."};

// N comes from the array, and each string's terminating zero ends its row, so pictures may have
// different sizes.
template <size_t N>
void glyph(HDC dc, int x, int y, const char *const (&rows)[N], COLORREF color) {
  for (size_t row = 0; row < N; ++row)
    for (int column = 0; rows[row][column]; ++column)
      if (rows[row][column] == '#')
        fillSolid(dc, x + column, y + static_cast<int>(row), x + column + 1, y + static_cast<int>(row) + 1, color);
}

// Draws one entry in its present state, taking the highlight from popup.selected, so callers
// change that first. Levels or indices that no longer exist are ignored.
void drawRow(Tracking &t, size_t level, size_t index, HDC dc, UINT action) {
  if (level >= t.popups.size()) return;
  const Popup &popup = t.popups[level];
  MenuObject *menu = menuOf(popup.menu);
  if (!menu || index >= menu->items.size() || index >= popup.rows.size()) return;
  const MenuItem &entry = menu->items[index];
  // A copy, because drawEntry gets it while the window's procedure may close the popup that owns
  // the original.
  const RECT r = popup.rows[index];
  bool lit = popup.selected == static_cast<int>(index);
  UINT flags = entryFlags(*menu, entry);
  if (flags & MF_SEPARATOR) {
    // The two-pixel line is centred: in a separator 8 high with its top at 100, middle is 103, the
    // shadow takes 103 and the highlight 104, with three rows of pixels free on either side.
    int middle = r.top + (r.bottom - r.top) / 2 - 1;
    fillSolid(dc, r.left, r.top, r.right, r.bottom, sysColor(COLOR_MENU));
    fillSolid(dc, r.left + 1, middle, r.right - 1, middle + 1, sysColor(COLOR_BTNSHADOW));
    fillSolid(dc, r.left + 1, middle + 1, r.right - 1, middle + 2, sysColor(COLOR_BTNHIGHLIGHT));
    return;
  }
  if (flags & MF_OWNERDRAW) {
    drawEntry(t.owner, popup.menu, index, dc, r, action, lit ? ODS_SELECTED : 0);
    return;
  }
  fillSolid(dc, r.left, r.top, r.right, r.bottom, sysColor(lit ? COLOR_HIGHLIGHT : COLOR_MENU));
  bool grayed = flags & MF_GRAYED;
  COLORREF ink = sysColor(grayed ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
  int middle = r.top + (r.bottom - r.top) / 2;
  if (flags & MF_CHECKED) {
    if (flags & MFT_RADIOCHECK) glyph(dc, r.left + (checkColumn() - 6) / 2, middle - 3, kRadio, ink);
    else glyph(dc, r.left + (checkColumn() - 7) / 2, middle - 4, kCheck, ink);
  }
  // The arrow is 4 wide and starts 10 from the right edge, which leaves 6 on both sides of it
  // within the 16 of kArrowColumn.
  if (flags & MF_POPUP) glyph(dc, r.right - kArrowColumn + 6, middle - 4, kArrow, ink);
  // The default entry is bold, so the font is made for each row; layoutPopup measures with the
  // same choice, or bold labels could overrun.
  HFONT font = makeMenuFont(flags & MF_DEFAULT);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  int y = r.top + (r.bottom - r.top - metrics.tmHeight) / 2;
  MenuText text = splitMenuText(entry.text);
  MenuText plain;  // the text after the tab has no mnemonic
  int x = r.left + checkColumn(), accelerator = popup.acceleratorX[index];
  if (grayed) {
    drawGrayedLabel(dc, x, y, text, text.label, lit);
    drawGrayedLabel(dc, accelerator, y, plain, text.accelerator, lit);
  } else {
    SetTextColor(dc, ink);
    drawMenuLabel(dc, x, y, text, text.label);
    drawMenuLabel(dc, accelerator, y, plain, text.accelerator);
  }
  SelectObject(dc, old);
  DeleteObject(font);
}

void paintPopup(Tracking &t, size_t level, HDC dc) {
  const Popup &popup = t.popups[level];
  int w = popup.place.right - popup.place.left, h = popup.place.bottom - popup.place.top;
  fillSolid(dc, 0, 0, w, h, sysColor(COLOR_MENU));
  // A raised edge: light and white at the top and left, black and shadow
  // at the bottom and right.
  fillSolid(dc, 0, 0, w - 1, 1, sysColor(COLOR_3DLIGHT));
  fillSolid(dc, 0, 1, 1, h - 1, sysColor(COLOR_3DLIGHT));
  fillSolid(dc, 1, 1, w - 2, 2, sysColor(COLOR_BTNHIGHLIGHT));
  fillSolid(dc, 1, 2, 2, h - 2, sysColor(COLOR_BTNHIGHLIGHT));
  fillSolid(dc, w - 1, 0, w, h, sysColor(COLOR_3DDKSHADOW));
  fillSolid(dc, 0, h - 1, w - 1, h, sysColor(COLOR_3DDKSHADOW));
  fillSolid(dc, w - 2, 1, w - 1, h - 1, sysColor(COLOR_BTNSHADOW));
  fillSolid(dc, 1, h - 2, w - 2, h - 1, sysColor(COLOR_BTNSHADOW));
  for (int x : popup.lines) {
    fillSolid(dc, x + 1, kBorder, x + 2, h - kBorder, sysColor(COLOR_BTNSHADOW));
    fillSolid(dc, x + 2, kBorder, x + 3, h - kBorder, sysColor(COLOR_BTNHIGHLIGHT));
  }
  uint32_t window = popup.window;
  for (size_t i = 0; i < popup.rows.size(); ++i) {
    drawRow(t, level, i, dc, ODA_DRAWENTIRE);
    // An owner-drawn row can run the owner's procedure, which may close this popup or put another
    // at the same level. Comparing the window id catches both before the loop reads popup again.
    if (t.owner->gone() || level >= t.popups.size() || t.popups[level].window != window) return;
  }
}

LRESULT CALLBACK popupProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // A press on a popup must not take the activation from the owner.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // The background counts as erased because paintPopup fills the whole area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even when no open popup matches; otherwise the window would
      // stay invalid and WM_PAINT would keep coming.
      HDC dc = BeginPaint(handle, &paint);
      if (dc && current)
        for (size_t level = 0; level < current->popups.size(); ++level)
          if (current->popups[level].window == idOf(handle)) {
            paintPopup(*current, level, dc);
            break;
          }
      EndPaint(handle, &paint);
      return 0;
    }
    default: return DefWindowProcA(handle, message, wParam, lParam);
  }
}

// ---- Layout

// Measures the owner-drawn entries (the window may change or end the
// tracking meanwhile), then lays the rows out in columns.
bool layoutPopup(Tracking &t, Popup &popup) {
  // The menu is looked up again on each turn, since the procedure that measures an entry may add,
  // remove or destroy items.
  for (size_t i = 0;; ++i) {
    MenuObject *menu = menuOf(popup.menu);
    if (!menu || t.stopped()) return false;
    if (i >= menu->items.size()) break;
    SIZE size;
    if (menu->items[i].flags & MF_OWNERDRAW && !measureEntry(t.owner, popup.menu, i, &size)) return false;
  }
  // From here on no message is sent, so one lookup serves for the rest of the layout.
  MenuObject *menu = menuOf(popup.menu);
  if (!menu || t.stopped()) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT normal = makeMenuFont(false), bold = makeMenuFont(true);
  HGDIOBJ old = SelectObject(dc, normal);
  struct Column {
    // Indices of the column's first and last entries, both included.
    size_t first, last;
    int label = 0, accelerator = 0, owner = 0, height = 0;
  };
  std::vector<Column> columns;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const MenuItem &entry = menu->items[i];
    if (columns.empty() || (entry.flags & (MF_MENUBREAK | MF_MENUBARBREAK))) columns.push_back(Column{i, i});
    Column &column = columns.back();
    column.last = i;
    int height = textRowHeight();
    if (entry.flags & MF_SEPARATOR) {
      height = kSeparatorHeight;
    } else if (entry.flags & MF_OWNERDRAW) {
      height = entry.size.cy;
      column.owner = std::max<int>(column.owner, entry.size.cx);
    } else {
      MenuText text = splitMenuText(entry.text);
      SelectObject(dc, entry.flags & MF_DEFAULT ? bold : normal);
      SIZE label{}, accelerator{};
      GetTextExtentPointA(dc, text.label.data(), static_cast<int>(text.label.size()), &label);
      GetTextExtentPointA(dc, text.accelerator.data(), static_cast<int>(text.accelerator.size()), &accelerator);
      column.label = std::max<int>(column.label, label.cx);
      column.accelerator = std::max<int>(column.accelerator, accelerator.cx);
    }
    // The row is relative to its column for now: the left and right edges wait until the column's
    // width is known, and the second loop adds the border.
    popup.rows.push_back(RECT{0, column.height, 0, column.height + height});
    column.height += height;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(normal);
  DeleteObject(bold);
  int x = kBorder, height = 0;
  popup.acceleratorX.resize(popup.rows.size());
  for (const Column &column : columns) {
    // A break flag on the very first entry draws no line, as there is no column before it.
    if (column.first > 0 && (menu->items[column.first].flags & MF_MENUBARBREAK)) {
      popup.lines.push_back(x);
      x += kColumnLine;
    }
    int textWidth = checkColumn() + column.label + (column.accelerator ? kAcceleratorGap + column.accelerator : 0);
    // With a check column of 16, a label of 60 and an accelerator of 40, the text needs 16 + 60 +
    // 12 + 40 = 128, and 144 with the arrow column. An owner-drawn entry 150 wide makes the column
    // 150.
    int width = std::max(textWidth + kArrowColumn, column.owner);
    for (size_t i = column.first; i <= column.last; ++i) {
      RECT &row = popup.rows[i];
      row = RECT{x, kBorder + row.top, x + width, kBorder + row.bottom};
      // The same x for each row of the column, past its widest label, so accelerators line up;
      // with the numbers above it is x + 88.
      popup.acceleratorX[i] = x + checkColumn() + column.label + kAcceleratorGap;
    }
    x += width;
    height = std::max(height, column.height);
  }
  // Only a size so far, with the corner at 0, 0; openPopup reads right and bottom as width and
  // height and then sets the real place.
  popup.place = RECT{0, 0, x + kBorder, height + 2 * kBorder};
  return true;
}

// ---- Highlights, popups, choices

UINT selectFlags(const MenuObject &menu, const MenuItem &entry, bool mouse) {
  UINT flags = entryFlags(menu, entry) & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_OWNERDRAW |
                                          MF_SEPARATOR | MF_DEFAULT);
  return flags | MF_HILITE | (mouse ? MF_MOUSESELECT : 0);
}

void sendSelect(Tracking &t, uint32_t menu, size_t index, bool mouse) {
  MenuObject *object = menuOf(menu);
  if (!object || index >= object->items.size()) return;
  const MenuItem &entry = object->items[index];
  // WM_MENUSELECT names an entry that opens a popup by its position, and a command by its id.
  UINT item = entry.flags & MF_POPUP ? static_cast<UINT>(index) : entry.id;
  send(t.owner, WM_MENUSELECT, MAKEWPARAM(item, selectFlags(*object, entry, mouse)), static_cast<LPARAM>(menu));
}

// The pointer leads into the menu's own list, so it holds only until the menu changes; fetch it
// again after sending a message. When there is no such entry, flags is left as it was.
const MenuItem *entryOf(uint32_t menu, size_t index, UINT *flags = nullptr) {
  MenuObject *object = menuOf(menu);
  if (!object || index >= object->items.size()) return nullptr;
  if (flags) *flags = entryFlags(*object, object->items[index]);
  return &object->items[index];
}

// Closes from the innermost outwards. Each popup leaves the list before its window is destroyed,
// so code that runs during the destruction no longer finds it there.
void closePopupsFrom(Tracking &t, size_t level) {
  while (t.popups.size() > level) {
    uint32_t window = t.popups.back().window;
    t.popups.pop_back();
    if (Window *popup = peek(window)) DestroyWindow(handleOf(popup->id));
  }
}

void setTitle(Tracking &t, int title, bool mouse) {
  // An unchanged title sends nothing, so pointer moves within one title do not repeat
  // WM_MENUSELECT.
  if (t.owner->menuTitle == title) return;
  t.owner->menuTitle = title;
  paintMenuBar(t.owner);
  if (title >= 0 && !t.stopped()) sendSelect(t, t.bar, static_cast<size_t>(title), mouse);
}

// The new selection is stored before drawing, so drawing the old row clears its highlight and
// drawing the new one lights it. A row of -1 only clears, and sends no WM_MENUSELECT.
void selectRow(Tracking &t, size_t level, int row, bool mouse) {
  if (level >= t.popups.size() || t.popups[level].selected == row) return;
  Popup &popup = t.popups[level];
  int old = popup.selected;
  popup.selected = row;
  HWND window = handleOf(popup.window);
  if (HDC dc = GetDC(window)) {
    for (int index : {old, row})
      if (index >= 0 && !t.stopped()) drawRow(t, level, static_cast<size_t>(index), dc, ODA_SELECT);
    ReleaseDC(window, dc);
  }
  // Drawing may have closed this level, so the popup is indexed afresh instead of through the
  // earlier reference.
  if (row >= 0 && !t.stopped() && level < t.popups.size())
    sendSelect(t, t.popups[level].menu, static_cast<size_t>(row), mouse);
}

// Opens a popup beside `anchor` (screen coordinates): below it for a bar
// title (above when there is no room below), else at its right (left).
bool openPopup(Tracking &t, uint32_t menu, size_t position, const RECT &anchor, bool fromBar) {
  // Sent before the layout, so that entries the window adds or changes in answer are measured and
  // shown.
  send(t.owner, WM_INITMENUPOPUP, static_cast<WPARAM>(menu), MAKELPARAM(static_cast<UINT>(position), 0));
  Popup popup;
  popup.menu = menu;
  if (t.stopped() || !layoutPopup(t, popup)) return false;
  int w = popup.place.right, h = popup.place.bottom;
  int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  int x, y;
  if (fromBar) {
    x = anchor.left;
    y = anchor.bottom;
    // The popup flips above the title only if it fits there whole; otherwise it stays below and
    // the clamp moves it up.
    if (y + h > screenH && anchor.top - h >= 0) y = anchor.top - h;
  } else {
    x = anchor.right - kBorder;
    y = anchor.top - kBorder;
    // On a screen 640 wide, an anchor from 300 to 500 and a popup 200 wide give x = 497, which
    // would end at 697, so x becomes 300 - 200 + 3 = 103.
    if (x + w > screenW) x = anchor.left - w + kBorder;
  }
  // The inner max keeps the upper limit from falling below 0, which clamp requires; a popup larger
  // than the screen then starts at 0.
  x = std::clamp(x, 0, std::max(0, screenW - w));
  y = std::clamp(y, 0, std::max(0, screenH - h));
  popup.place = RECT{x, y, x + w, y + h};
  WNDCLASSA windowClass{};
  windowClass.style = CS_SAVEBITS;
  windowClass.lpfnWndProc = popupProcedure;
  windowClass.lpszClassName = kPopupClass;
  // The class is registered on each opening, and a repeat fails; the saved error keeps that
  // failure from showing in the caller's last error.
  DWORD error = GetLastError();
  if (!RegisterClassA(&windowClass)) SetLastError(error);  // registered before
  HWND window = CreateWindowExA(0, kPopupClass, "", WS_POPUP, x, y, w, h, handleOf(t.owner->id), nullptr,
                                nullptr, nullptr);
  if (!window) return false;
  popup.window = idOf(window);
  // The popup joins the list before it is shown, because popupProcedure looks there for the window
  // it has to paint.
  t.popups.push_back(std::move(popup));
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  UpdateWindow(window);
  return !t.stopped();
}

RECT titleOnScreen(const Window &window, const BarTitle &title) {
  RECT outer = screenRect(window);
  return RECT{outer.left + title.rect.left, outer.top + title.rect.top, outer.left + title.rect.right,
              outer.top + title.rect.bottom};
}

RECT rowOnScreen(const Popup &popup, size_t row) {
  const RECT &r = popup.rows[row];
  return RECT{popup.place.left + r.left, popup.place.top + r.top, popup.place.left + r.right,
              popup.place.top + r.bottom};
}

// Moves by keyboard and skips separators, but stops on grayed entries. Deeper popups are closed
// first.
void moveSelection(Tracking &t, size_t level, int step) {
  if (level >= t.popups.size()) return;
  closePopupsFrom(t, level + 1);
  const Popup &popup = t.popups[level];
  int count = static_cast<int>(popup.rows.size());
  // With nothing selected, the start lies just outside the list: a step down from -1 reaches 0, a
  // step up from count reaches count - 1.
  int at = popup.selected < 0 ? (step > 0 ? -1 : count) : popup.selected;
  for (int tries = 0; tries < count; ++tries) {
    // The second modulo keeps the result from being negative: with 5 rows, going up from 0 gives
    // (-1 + 5) % 5 = 4. Counting the tries ends the loop when there are only separators.
    at = ((at + step) % count + count) % count;
    UINT flags = 0;
    if (entryOf(popup.menu, static_cast<size_t>(at), &flags) && !(flags & MF_SEPARATOR)) {
      selectRow(t, level, at, false);
      return;
    }
  }
}

// Opens the sub-menu of a row.
void openCascade(Tracking &t, size_t level, size_t row, bool selectFirst) {
  UINT flags = 0;
  const MenuItem *entry = entryOf(t.popups[level].menu, row, &flags);
  if (!entry || !(flags & MF_POPUP) || (flags & (MF_GRAYED | MF_DISABLED))) return;
  // Copied now, as destroying the deeper popups could run code that changes the menu entry points
  // into.
  uint32_t sub = entry->popup;
  closePopupsFrom(t, level + 1);
  RECT anchor = rowOnScreen(t.popups[level], row);
  if (openPopup(t, sub, row, anchor, false) && selectFirst) moveSelection(t, level + 1, 1);
}

// Replaces whatever is open. A title without a usable sub-menu is still highlighted, but nothing
// opens.
void openTitle(Tracking &t, int title, bool selectFirst, bool mouse) {
  closePopupsFrom(t, 0);
  setTitle(t, title, mouse);
  if (t.stopped()) return;
  UINT flags = 0;
  const MenuItem *entry = entryOf(t.bar, static_cast<size_t>(title), &flags);
  if (!entry || !(flags & MF_POPUP) || (flags & (MF_GRAYED | MF_DISABLED))) return;
  // The title number is a menu index, not a place in titles, so it has to be searched for; a title
  // left out of the bar opens nothing.
  for (const BarTitle &shown : t.titles)
    if (static_cast<int>(shown.index) == title) {
      if (openPopup(t, entry->popup, shown.index, titleOnScreen(*t.owner, shown), true) && selectFirst)
        moveSelection(t, 0, 1);
      return;
    }
}

// A command entry chosen: the tracking ends with its id, unless it is
// grayed or disabled.
void chooseCommand(Tracking &t, const MenuItem &entry, UINT flags) {
  if (flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP)) return;
  t.command = entry.id;
  t.chosen = true;
  t.ended = true;
}

// A row chosen by a release, Return or its mnemonic: a command entry ends
// the tracking, a popup entry opens.
void choose(Tracking &t, size_t level, size_t row, bool mouse) {
  UINT flags = 0;
  const MenuItem *entry = entryOf(t.popups[level].menu, row, &flags);
  if (!entry) return;
  if (flags & MF_POPUP) {
    // With deeper popups already open, as after a hover on this row, there is nothing left to do.
    // From the keyboard the new popup gets its first entry selected.
    if (t.popups.size() == level + 1) openCascade(t, level, row, !mouse);
    return;
  }
  chooseCommand(t, *entry, flags);
}

// A title chosen by Return, its mnemonic or a release on it: its menu
// opens with the first entry highlighted, or its command is chosen.
void chooseTitle(Tracking &t, int title, bool mouse) {
  UINT flags = 0;
  const MenuItem *entry = entryOf(t.bar, static_cast<size_t>(title), &flags);
  if (!entry) return;
  if (flags & MF_POPUP) {
    // A release on a popup title changes nothing here: pressing or dragging is what opens it.
    if (!mouse) openTitle(t, title, true, false);
    return;
  }
  setTitle(t, title, mouse);
  // setTitle can run the window's procedure, so the entry and its flags are read again before the
  // command is taken from them.
  if (!t.stopped() && (entry = entryOf(t.bar, static_cast<size_t>(title), &flags))) chooseCommand(t, *entry, flags);
}

// Steps through the shown titles only, wrapping at both ends. With a popup open, the neighbour's
// popup opens in its place; otherwise just the highlight moves.
void stepTitle(Tracking &t, int step) {
  int count = static_cast<int>(t.titles.size());
  if (!count) return;
  int at = 0;
  for (int i = 0; i < count; ++i)
    if (static_cast<int>(t.titles[static_cast<size_t>(i)].index) == t.owner->menuTitle) at = i;
  int title = static_cast<int>(t.titles[static_cast<size_t>(((at + step) % count + count) % count)].index);
  if (t.popups.empty()) setTitle(t, title, false);
  else openTitle(t, title, true, false);
}

// A character: the entry of the innermost menu whose mnemonic it is, else
// what WM_MENUCHAR answers. False when nothing came of it.
bool menuCharacter(Tracking &t, int character) {
  bool inBar = t.popups.empty();
  size_t level = inBar ? 0 : t.popups.size() - 1;
  uint32_t menu = inBar ? t.bar : t.popups[level].menu;
  MenuObject *object = menuOf(menu);
  if (!object) return false;
  std::vector<int> matches;
  int wanted = std::tolower(character & 0xFF);
  if (inBar) {
    for (const BarTitle &title : t.titles)
      if (title.index < object->items.size() && !(object->items[title.index].flags & MF_OWNERDRAW) &&
          mnemonicOf(object->items[title.index].text) == wanted)
        matches.push_back(static_cast<int>(title.index));
  } else {
    for (size_t i = 0; i < object->items.size(); ++i)
      if (!(object->items[i].flags & (MF_OWNERDRAW | MF_SEPARATOR)) && mnemonicOf(object->items[i].text) == wanted)
        matches.push_back(static_cast<int>(i));
  }
  int position = -1;
  bool execute = true;
  if (matches.size() > 1) {
    // Several: the next one after the highlighted entry, highlighted only.
    int at = inBar ? t.owner->menuTitle : t.popups[level].selected;
    // Falls back to the first match when none lies after the highlight: with matches 1 and 4, a
    // highlight on 1 moves to 4, and one on 4 goes back to 1.
    position = matches.front();
    for (int match : matches)
      if (match > at) {
        position = match;
        break;
      }
    execute = false;
  } else if (matches.size() == 1) {
    position = matches.front();
  } else {
    LRESULT answer = send(t.owner, WM_MENUCHAR, MAKEWPARAM(character & 0xFF, inBar ? 0 : MF_POPUP),
                          static_cast<LPARAM>(menu));
    // Counts as handled, so the callers do not beep for a tracking that is already over.
    if (t.stopped()) return true;
    // The high word of the answer says what to do, the low word which entry is meant.
    switch (HIWORD(answer)) {
      case MNC_EXECUTE: position = LOWORD(answer); break;
      case MNC_SELECT:
        position = LOWORD(answer);
        execute = false;
        break;
      case MNC_CLOSE: t.ended = true; return true;
      default: return false;
    }
    // The position may come from the window's answer, so it is checked before it is used as an
    // index.
    if (!entryOf(menu, static_cast<size_t>(position))) return false;
  }
  if (inBar) {
    if (execute) chooseTitle(t, position, false);
    else setTitle(t, position, false);
  } else {
    selectRow(t, level, position, false);
    if (execute && !t.stopped() && level < t.popups.size()) choose(t, level, static_cast<size_t>(position), false);
  }
  return true;
}

void onKeyDown(Tracking &t, const MSG &message) {
  UINT key = static_cast<UINT>(message.wParam);
  // Another key pressed while Alt is held clears this, so Alt pressed and released alone ends the
  // tracking, while Alt with a letter does not.
  t.altDown = key == VK_MENU;
  bool inBar = t.popups.empty();
  size_t innermost = inBar ? 0 : t.popups.size() - 1;
  switch (key) {
    case VK_MENU: break;
    case VK_F10: t.ended = true; break;
    case VK_ESCAPE:
      // Escape goes back one level at a time: the innermost popup first, and the tracking only
      // when just the bar is left.
      if (inBar) t.ended = true;
      else closePopupsFrom(t, innermost);
      break;
    case VK_LEFT:
      // Inside a cascade Left closes it; in the outermost popup or on the bar it goes to the
      // previous title.
      if (t.popups.size() >= 2) closePopupsFrom(t, innermost);
      else stepTitle(t, -1);
      break;
    case VK_RIGHT: {
      int row = inBar ? -1 : t.popups[innermost].selected;
      UINT flags = 0;
      if (row >= 0 && entryOf(t.popups[innermost].menu, static_cast<size_t>(row), &flags) && (flags & MF_POPUP) &&
          !(flags & (MF_GRAYED | MF_DISABLED)))
        openCascade(t, innermost, static_cast<size_t>(row), true);
      else
        stepTitle(t, 1);
      break;
    }
    case VK_UP:
    case VK_DOWN:
      if (inBar) {
        if (t.owner->menuTitle >= 0) openTitle(t, t.owner->menuTitle, true, false);
      } else {
        moveSelection(t, innermost, key == VK_DOWN ? 1 : -1);
      }
      break;
    case VK_RETURN:
      if (inBar) {
        if (t.owner->menuTitle >= 0) chooseTitle(t, t.owner->menuTitle, false);
      } else if (t.popups[innermost].selected >= 0) {
        choose(t, innermost, static_cast<size_t>(t.popups[innermost].selected), false);
      }
      break;
    // Makes the character message that run later hands to menuCharacter.
    default: TranslateMessage(&message); break;
  }
}

// Where a screen point is: a row of an open popup (the innermost first;
// row -1 on its edge), else a shown bar title.
struct Hit {
  int level = -1, row = -1, title = -1;
};

Hit hitAt(const Tracking &t, POINT p) {
  // Right and bottom edges are excluded, so a point on the line between two rows belongs to one of
  // them only.
  auto inside = [&](const RECT &r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  Hit hit;
  // The search starts innermost because a cascade overlaps its parent by the border, and the popup
  // on top must win.
  for (size_t level = t.popups.size(); level-- > 0;) {
    const Popup &popup = t.popups[level];
    if (!inside(popup.place)) continue;
    hit.level = static_cast<int>(level);
    for (size_t i = 0; i < popup.rows.size(); ++i)
      if (inside(rowOnScreen(popup, i))) hit.row = static_cast<int>(i);
    return hit;
  }
  for (const BarTitle &title : t.titles)
    if (inside(titleOnScreen(*t.owner, title))) hit.title = static_cast<int>(title.index);
  return hit;
}

// Staying on the row whose cascade is open leaves that cascade alone. Another row closes the
// deeper popups and opens its own, and row -1, the popup's edge, closes them and clears the
// selection.
void hover(Tracking &t, size_t level, int row) {
  bool open = row >= 0 && t.popups[level].selected == row && t.popups.size() > level + 1;
  if (!open) closePopupsFrom(t, level + 1);
  selectRow(t, level, row, true);
  if (row >= 0 && !open && !t.stopped() && level < t.popups.size())
    openCascade(t, level, static_cast<size_t>(row), false);
}

void onPointer(Tracking &t, const MSG &message) {
  Hit hit = hitAt(t, message.pt);
  UINT kind = message.message;
  bool press = kind == WM_LBUTTONDOWN || kind == WM_RBUTTONDOWN || kind == WM_MBUTTONDOWN ||
               kind == WM_LBUTTONDBLCLK || kind == WM_RBUTTONDBLCLK || kind == WM_MBUTTONDBLCLK;
  bool release = kind == WM_LBUTTONUP || kind == WM_RBUTTONUP || kind == WM_MBUTTONUP;
  bool buttonDown = GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0;
  if (hit.level >= 0) {
    hover(t, static_cast<size_t>(hit.level), hit.row);
    // hover may have sent messages that closed the popup, so the level is checked again before the
    // release counts as a choice.
    if (release && hit.row >= 0 && !t.stopped() && static_cast<size_t>(hit.level) < t.popups.size())
      choose(t, static_cast<size_t>(hit.level), static_cast<size_t>(hit.row), true);
    return;
  }
  if (hit.title >= 0) {
    // pressTitle tells the press that opened the menu from a later one: the press sets it, the
    // release on the title resets it to -1, and the next press on the same open title then finds
    // it different and closes the menu.
    if (press && hit.title == t.owner->menuTitle && !t.popups.empty() && t.pressTitle != hit.title) {
      t.ended = true;  // a second press on the open title closes it
      t.eatRelease = true;
    } else if (press || ((buttonDown || !t.popups.empty()) && hit.title != t.owner->menuTitle)) {
      openTitle(t, hit.title, false, true);
      if (press) t.pressTitle = hit.title;
    }
    if (release) {
      t.pressTitle = -1;
      chooseTitle(t, hit.title, true);
    }
    return;
  }
  // Outside the menus and the bar: a press or release ends the tracking,
  // and the click goes no further.
  if (press || release) t.ended = true;
  if (press) t.eatRelease = true;
}

// Returns once the tracking has stopped, the owner has lost the capture or WM_QUIT has arrived;
// track does the cleaning up.
void run(Tracking &t) {
  while (!t.stopped()) {
    MSG message;
    // The queue has run dry: the window's program serves its own queues
    // (and may end the tracking) before the wait.
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      HWND popup = t.popups.empty() ? nullptr : handleOf(t.popups.back().window);
      send(t.owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(popup));
      if (t.stopped()) break;
    }
    if (!GetMessageA(&message, nullptr, 0, 0)) {
      // GetMessageA has taken WM_QUIT off the queue, so it is posted again for the loop outside,
      // with the same exit code.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (t.stopped()) break;
    // Without the capture, pointer messages would no longer reach the menu, so the tracking ends.
    // The message just taken is dropped.
    if (state().capture != t.owner->id) break;  // someone took the pointer away
    UINT kind = message.message;
    if (kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN) {
      onKeyDown(t, message);
    } else if (kind == WM_KEYUP || kind == WM_SYSKEYUP) {
      if (message.wParam == VK_MENU && t.altDown) t.ended = true;
    } else if (kind == WM_CHAR || kind == WM_SYSCHAR) {
      if (!menuCharacter(t, static_cast<int>(message.wParam))) MessageBeep(0);
    } else if (kind >= WM_KEYFIRST && kind <= WM_KEYLAST) {
      // dead keys: nothing
    } else if ((kind >= WM_MOUSEFIRST && kind <= WM_MOUSELAST) || (kind >= WM_NCMOUSEMOVE && kind <= WM_NCMBUTTONDBLCLK)) {
      onPointer(t, message);
    } else {
      // Paints, timers and other messages that are not input go on to their windows, so the
      // program keeps running behind the menu.
      DispatchMessageA(&message);
    }
  }
}

// After a press that ended the tracking: the queue runs on until that
// button comes up, and the release is eaten with the press.
void eatRelease(Tracking &t) {
  while (!t.owner->gone() && state().capture == t.owner->id &&
         (GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0 || GetKeyState(VK_MBUTTON) < 0)) {
    MSG message;
    if (!GetMessageA(&message, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    UINT kind = message.message;
    if (kind == WM_LBUTTONUP || kind == WM_RBUTTONUP || kind == WM_MBUTTONUP) return;
    bool input = (kind >= WM_KEYFIRST && kind <= WM_KEYLAST) || (kind >= WM_MOUSEFIRST && kind <= WM_MOUSELAST) ||
                 (kind >= WM_NCMOUSEMOVE && kind <= WM_NCMBUTTONDBLCLK);
    if (!input) DispatchMessageA(&message);
  }
}

// Sets a tracking up for the window's bar, runs `body` and always takes it
// down again: popups closed, the bar unlit, the capture released; then,
// unless a procedure is throwing, the window hears of the end (and of the
// choice).
template <typename Body>
void track(const WindowRef &window, Body body) {
  // Also keeps a procedure called during a tracking from starting another.
  if (current || window->child()) return;
  Tracking t;
  t.owner = window;
  t.bar = handleValue(window->menu);
  struct Down {
    Tracking &t;
    // The count at the start is compared with the count at the end, so an exception already in
    // flight when track was called is not mistaken for one thrown inside it.
    int unwinding = std::uncaught_exceptions();
    ~Down() {
      bool throwing = std::uncaught_exceptions() > unwinding;
      closePopupsFrom(t, 0);
      current = nullptr;
      // While a procedure's exception passes, the window hears nothing more.
      if (state().capture == t.owner->id) {
        if (throwing) state().capture = 0;
        else ReleaseCapture();
      }
      if (t.owner->gone()) return;
      bool lit = t.owner->menuTitle >= 0;
      // Reset before the bar is painted, or the old title would be drawn lit again.
      t.owner->menuTitle = -1;
      if (throwing) {
        // The bar is painted unlit with the frame, later.
        t.owner->framePaint = t.owner->framePaint || lit;
        notePaintNeeded(*t.owner);
        return;
      }
      if (lit) paintMenuBar(t.owner);
      if (t.owner->gone()) return;
      send(t.owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
      // Posted, not sent, so the command is handled after this loop has returned and the tracking
      // state is gone.
      if (t.chosen && !t.owner->gone())
        PostMessageA(handleOf(t.owner->id), WM_COMMAND, MAKEWPARAM(t.command, 0), 0);
    }
  } down{t};
  current = &t;
  SetCapture(handleOf(window->id));
  send(window, WM_INITMENU, static_cast<WPARAM>(t.bar), 0);
  if (t.stopped()) return;
  // Laid out after WM_INITMENU, because the window may change its menu in answer to it.
  t.titles = layoutMenuBar(window);
  // The bodies may count on at least one title; trackMenuBarByKey takes titles.front() without a
  // check.
  if (t.stopped() || t.titles.empty()) return;
  body(t);
  run(t);
  // The popups vanish before the wait for the button's release, not after it. The capture is still
  // held then, as eatRelease requires.
  closePopupsFrom(t, 0);
  if (t.eatRelease) eatRelease(t);
}

}  // namespace

// The press that led here was taken before the loop started, so the body opens the title itself
// and notes it in pressTitle as onPointer would. A point on no title ends the tracking at once.
void trackMenuBarByPointer(const WindowRef &window, POINT point) {
  if (!menuOf(window->menu)) return;
  track(window, [&](Tracking &t) {
    Hit hit = hitAt(t, point);
    if (hit.title < 0) {
      t.ended = true;
      return;
    }
    openTitle(t, hit.title, false, true);
    t.pressTitle = hit.title;
  });
}

// Character 0 only highlights the first title and waits for keys. Any other is tried as a
// mnemonic, and one that nothing answers beeps and ends the tracking.
void trackMenuBarByKey(const WindowRef &window, int character) {
  if (!menuOf(window->menu)) {
    if (character) MessageBeep(0);
    return;
  }
  track(window, [&](Tracking &t) {
    if (!character) {
      setTitle(t, static_cast<int>(t.titles.front().index), false);
    } else if (!menuCharacter(t, character) && !t.stopped()) {
      MessageBeep(0);
      t.ended = true;
    }
  });
}

}  // namespace platform::windows

// Titles of the window's own bar are laid out on the spot, so they have a rectangle even when no
// menu is in use; one that does not fit the row gives FALSE. Popup entries are found only while
// that popup is open in a tracking of this same window.
BOOL GetMenuItemRect(HWND handle, HMENU menu, UINT position, RECT *rect) {
  using namespace platform;
  using namespace platform::windows;
  WindowRef window = findWindow(handle);
  if (!window || !rect) return FALSE;
  if (menu && menu == window->menu) {
    for (const BarTitle &title : layoutMenuBar(window))
      if (title.index == position) {
        *rect = titleOnScreen(*window, title);
        return TRUE;
      }
    return FALSE;
  }
  if (!current || current->owner != window) return FALSE;
  for (const Popup &popup : current->popups)
    if (popup.menu == handleValue(menu) && position < popup.rows.size()) {
      *rect = rowOnScreen(popup, position);
      return TRUE;
    }
  return FALSE;
}

// Only sets the flag: the popups close when control is back in the loop and it sees stopped(). The
// answer is TRUE even when no menu is in use.
BOOL EndMenu(void) {
  if (platform::windows::current) platform::windows::current->ended = true;
  return TRUE;
}
