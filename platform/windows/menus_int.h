// Menus as the files of platform/windows/ share them: the menu records of
// the handle table, the menu bar's layout and painting, and the tracking.
// Internal to platform/windows/.
#pragma once

#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/windows/state_int.h"

namespace platform::windows {

struct MenuItem {
  UINT id = 0;         // a command entry's id; 0 for separators and popups
  UINT flags = 0;      // MF_ flags as GetMenuState answers them
  uint32_t popup = 0;  // a popup entry's sub-menu
  std::string text;    // a text entry's text
  ULONG_PTR data = 0;  // an owner-drawn entry's data
  bool stateSet = false;  // a system menu entry's state set by EnableMenuItem
  // An owner-drawn entry's size from WM_MEASUREITEM, asked once.
  bool measured = false;
  SIZE size{0, 0};
};

struct MenuObject : HandleObject {
  std::vector<MenuItem> items;
  uint32_t systemOf = 0;  // the window whose system menu it is
};

// The live menu of a handle, or null (the last error untouched).
MenuObject *menuOf(uint32_t menu);
inline MenuObject *menuOf(HMENU menu) { return menuOf(handleValue(menu)); }
// The flags of an entry as they read now (a system menu's as its window
// stands).
UINT entryFlags(const MenuObject &menu, const MenuItem &item);

// An entry's text split for showing: the label without its "&" marks, the
// position of the mnemonic character in it (-1 for none) and the text after
// the first tab.
struct MenuText {
  std::string label;
  int mnemonic = -1;
  std::string accelerator;
};
MenuText splitMenuText(const std::string &text);
// The mnemonic character of an entry's text, lower case; 0 for none.
int mnemonicOf(const std::string &text);

// The menu font (the system's, as SPI_GETNONCLIENTMETRICS gives it), bold
// for default entries; the caller deletes it.
HFONT makeMenuFont(bool bold);
// Draws a label at (x, y) in the DC's font and text colour with its
// mnemonic underlined.
void drawMenuLabel(HDC dc, int x, int y, const MenuText &text, const std::string &label);
// A grayed label: COLOR_GRAYTEXT over a COLOR_BTNHIGHLIGHT copy one pixel
// down and right; or, on a highlight, in COLOR_GRAYTEXT only.
void drawGrayedLabel(HDC dc, int x, int y, const MenuText &text, const std::string &label, bool onHighlight);

// The size an owner-drawn entry asks for (WM_MEASUREITEM to `owner` the
// first time); false when the menu or the window went away meanwhile.
bool measureEntry(const WindowRef &owner, uint32_t menu, size_t index, SIZE *size);
// Sends WM_DRAWITEM for an entry.
void drawEntry(const WindowRef &owner, uint32_t menu, size_t index, HDC dc, const RECT &rect, UINT action,
               UINT state);

// ---- The menu bar (menubar.cpp)
struct BarTitle {
  size_t index = 0;
  RECT rect{};  // window coordinates
};
// The bar row (window coordinates) and its titles, measuring owner-drawn
// ones; an empty list for a window without a live bar (or one that went
// away while measuring).
RECT menuBarRow(const Window &window);
std::vector<BarTitle> layoutMenuBar(const WindowRef &window);
// Paints the row, the tracked title highlighted.
void paintMenuBar(const WindowRef &window);

// ---- Tracking (menuloop.cpp)
// WM_SYSCOMMAND SC_MOUSEMENU (from the pointer at `point`, screen
// coordinates) and SC_KEYMENU (`character`, 0 for none).
void trackMenuBarByPointer(const WindowRef &window, POINT point);
void trackMenuBarByKey(const WindowRef &window, int character);
// Whether a key or button went down since the key `vk` did (input.cpp):
// Alt or F10 released alone opens the menu.
bool releasedAlone(UINT vk);

}  // namespace platform::windows
