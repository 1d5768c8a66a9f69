// Cursors, icons, system bitmaps and menus by name and handle; USER32's
// EndMenu; the MDI default procedures.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/tests/gdi/golden.h"
#include "platform/tests/windows/probe.h"

namespace {

// Checks the handle side of the window system through its public calls: what loading a built-in
// picture answers, how DrawIcon puts one on a device context, and how menus are made, changed,
// owned and destroyed. Pictures are read back as rows of letters through pictureOf, so one test
// checks their shape and another predicts every drawn pixel from the same letters. The menu tests
// lean on a count of live menus, which ties each handle to its owner. The last tests cover module
// loading by reference count and the MDI procedures.
class Resources : public probe::Test {};

// A failed lookup is reported but does not stop the test, and the default picture comes back. A
// caller that indexes rows should therefore check their number first.
PlatformTestIcon pictureOf(HANDLE handle) {
  PlatformTestIcon picture;
  EXPECT_TRUE(platformTestIconPicture(handle, &picture));
  return picture;
}

// Adds up one letter over all rows. The letters are '#' for black, 'o' for a pixel with its own
// colour, '~' for an inverted one and '.' for screen left as it is; the DrawIcon test below turns
// them into colours in the same way.
int count(const PlatformTestIcon &picture, char pixel) {
  int n = 0;
  for (const std::string &row : picture.rows) n += static_cast<int>(std::count(row.begin(), row.end(), pixel));
  return n;
}

TEST_F(Resources, BuiltInCursorsAndTheIconAreSharedPicturesWithTheirHotSpots) {
  struct Case {
    LPCSTR name;
    bool icon;
    POINT hotSpot;
    char atHotSpot;  // the pixel under the hot spot
  } cases[] = {
      {IDC_ARROW, false, {0, 0}, '#'},    {IDC_WAIT, false, {15, 15}, 'o'},  {IDC_IBEAM, false, {15, 15}, '~'},
      {IDC_CROSS, false, {15, 15}, '~'},  {IDC_SIZEALL, false, {15, 15}, 'o'}, {IDI_APPLICATION, true, {16, 16}, 'o'},
  };
  std::vector<HANDLE> handles;
  for (const Case &c : cases) {
    // The cast gives both arms of the conditional one type, HANDLE, so cursors and icons can go
    // through the same loop.
    HANDLE handle = c.icon ? static_cast<HANDLE>(LoadIconA(nullptr, c.name)) : LoadCursorA(nullptr, c.name);
    // These names are small numbers carried in a pointer. Streamed as an LPCSTR the name would be
    // read as text at that address, so the message prints it as an integer.
    ASSERT_NE(handle, nullptr) << reinterpret_cast<uintptr_t>(c.name);
    // Every load of a name answers the same object.
    EXPECT_EQ(handle, c.icon ? static_cast<HANDLE>(LoadIconA(nullptr, c.name)) : LoadCursorA(nullptr, c.name));
    PlatformTestIcon picture = pictureOf(handle);
    EXPECT_EQ(picture.icon, c.icon);
    EXPECT_EQ(picture.hotSpot.x, c.hotSpot.x);
    EXPECT_EQ(picture.hotSpot.y, c.hotSpot.y);
    // This has to stop the test on failure, because the hot spot is used as an index into rows
    // just below.
    ASSERT_EQ(picture.rows.size(), 32u);
    for (const std::string &row : picture.rows) EXPECT_EQ(row.size(), 32u);
    EXPECT_EQ(picture.rows[c.hotSpot.y][c.hotSpot.x], c.atHotSpot) << reinterpret_cast<uintptr_t>(c.name);
    // Something is drawn, and most of the square is left to the screen
    // (the icon fills more of it).
    EXPECT_GT(32 * 32 - count(picture, '.'), 20);
    if (!c.icon) {
      // More than 512 of the 1024 pixels must be see-through for a cursor.
      EXPECT_GT(count(picture, '.'), 32 * 32 / 2);
    }
    handles.push_back(handle);
  }
  // The arrow and the application icon share a number, not an object.
  EXPECT_NE(handles[0], handles[5]);
  std::sort(handles.begin(), handles.end());
  // std::unique drops equal neighbours only, which is why the handles are sorted first. Getting
  // end() back means that nothing was dropped and the six handles all differ.
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
  // The arrow: its outline black, its inside white.
  PlatformTestIcon arrow = pictureOf(handles[0]);
  EXPECT_EQ(arrow.rows[0].substr(0, 2), "#.");
  EXPECT_EQ(arrow.rows[5].substr(0, 8), "#oooo#..");
}

TEST_F(Resources, UnknownNamesAndProgramResourcesAnswerNull) {
  HINSTANCE program = GetModuleHandleA(nullptr);
  struct Case {
    HINSTANCE instance;
    LPCSTR name;
  } cases[] = {
      {nullptr, MAKEINTRESOURCEA(32516)},  // no such cursor
      {nullptr, MAKEINTRESOURCEA(32511)},
      {nullptr, "arrow"},
      {nullptr, nullptr},
      {program, IDC_ARROW},  // a program carries no resources here
      {program, "appIcon"},
  };
  for (const Case &c : cases) {
    // Clearing the error in every round makes sure that the code read below was set by this
    // round's LoadCursorA and not left over from the one before.
    SetLastError(0);
    EXPECT_EQ(LoadCursorA(c.instance, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadIconA(c.instance, c.name), nullptr);
    EXPECT_EQ(LoadBitmapA(c.instance, c.name), nullptr);
  }
  EXPECT_EQ(LoadIconA(nullptr, IDC_WAIT), nullptr);  // a cursor's number is no icon
  PlatformTestIcon picture;
  EXPECT_FALSE(platformTestIconPicture(nullptr, &picture));
  // A live handle of another kind is refused just like null, so the lookup goes by the kind of
  // object and not merely by whether the handle exists.
  EXPECT_FALSE(platformTestIconPicture(GetStockObject(BLACK_BRUSH), &picture));
}

TEST_F(Resources, GoldenDrawIconCombinesTheAndAndXorPlanesWithThePixelsAtAPoint) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is modelled on the screen and not on dc: a new memory DC holds a 1 x 1 monochrome
  // bitmap, and a bitmap compatible with that would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 48);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  // Stripes under the icon, so that kept and inverted pixels show.
  const COLORREF stripes[2] = {RGB(30, 90, 160), RGB(250, 220, 120)};
  // Stripes are 3 pixels wide and alternate. Columns 0 to 2 take the first colour, 3 to 5 the
  // second; the last stripe starts at 78 and is cut at the bitmap's edge.
  for (int x = 0; x < 80; x += 3) {
    HBRUSH brush = CreateSolidBrush(stripes[(x / 3) % 2]);
    HGDIOBJ was = SelectObject(dc, brush);
    PatBlt(dc, x, 0, 3, 48, PATCOPY);
    // The brush has to leave the DC before it is deleted, since a selected object must not be
    // destroyed.
    SelectObject(dc, was);
    DeleteObject(brush);
  }
  // The DC's own colours neither matter nor change.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  ASSERT_TRUE(DrawIcon(dc, 6, 8, icon));
  // At (60, 30) the 80 x 48 bitmap has room for 20 columns and 18 rows of the icon. The first icon
  // ends at column 37, so the two do not overlap and the pixel loop below sees the first one
  // alone.
  ASSERT_TRUE(DrawIcon(dc, 60, 30, icon)) << "partly off the bitmap: the rest is cut off";
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
  PlatformTestIcon picture = pictureOf(icon);
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Icon column x lies at bitmap column x + 6, so the stripe is worked out from there. For x =
      // 0 that is 6 / 3 = 2, the first colour; for x = 3 it is 9 / 3 = 3, the second.
      COLORREF under = stripes[((x + 6) / 3) % 2];
      COLORREF expected = under;
      switch (picture.rows[y][x]) {
        case '#': expected = RGB(0, 0, 0); break;
        case 'o': {
          // Colours are stored row by row, 32 to a row, with red in the high byte. A COLORREF has
          // red in the low byte, so the parts are taken out and put together again: 0x112233
          // becomes RGB(0x11, 0x22, 0x33), which is 0x332211.
          uint32_t c = picture.colors[size_t(y) * 32 + size_t(x)];
          expected = RGB(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
          break;
        }
        // Inversion depends on what was there before: the stripe RGB(30, 90, 160) turns into
        // RGB(225, 165, 95).
        case '~': expected = RGB(255 - GetRValue(under), 255 - GetGValue(under), 255 - GetBValue(under)); break;
        default: break;
      }
      // Mismatches are summed and checked once after the loop, so a broken drawing gives one
      // failure and not up to 1024.
      wrong += platformTestGetPixel(dc, x + 6, y + 8) != expected;
    }
  EXPECT_EQ(wrong, 0);
  // The loop covered the first icon's square alone. This takes in the whole bitmap, with the
  // cut-off second icon and the stripes around both.
  expectGolden("draw_icon", dc, RECT{0, 0, 80, 48});
  // Neither a missing handle nor another kind of object is an icon.
  for (HICON notIcon : {static_cast<HICON>(nullptr), reinterpret_cast<HICON>(bitmap)}) {
    SetLastError(0);
    EXPECT_FALSE(DrawIcon(dc, 0, 0, notIcon));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ICON_HANDLE));
  }
  EXPECT_FALSE(DrawIcon(nullptr, 0, 0, icon)) << "no DC";
  // The old bitmap goes back first, because a bitmap cannot be deleted while a DC holds it.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(Resources, SystemBitmapsComeOnlyFromWhatATestRegistered) {
  const UINT kCheck = 32760;  // a system bitmap number
  HINSTANCE none = nullptr;
  EXPECT_EQ(LoadBitmapA(none, MAKEINTRESOURCEA(kCheck)), nullptr);
  // 9 x 2 at 1 bit: rows of 2 bytes.
  const unsigned char bits[] = {0xFF, 0x80, 0x55, 0x00};
  // Registers 9 x 2 pixels at 1 bit each. Nine bits need two bytes, so the two rows take the four
  // bytes that are read back below.
  platformTestSetSystemBitmap(kCheck, 9, 2, 1, bits);
  HBITMAP first = LoadBitmapA(none, MAKEINTRESOURCEA(kCheck));
  HBITMAP second = LoadBitmapA(none, MAKEINTRESOURCEA(kCheck));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);  // each load makes the caller's own bitmap
  BITMAP info{};
  ASSERT_EQ(GetObjectA(first, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 9);
  EXPECT_EQ(info.bmHeight, 2);
  EXPECT_EQ(info.bmBitsPixel, 1);
  unsigned char read[4] = {};
  EXPECT_EQ(GetBitmapBits(first, sizeof read, read), 4);
  EXPECT_EQ(std::memcmp(read, bits, sizeof bits), 0);
  // The number is registered at this point, yet asking through the program's own instance still
  // answers null. Registration serves the null instance.
  EXPECT_EQ(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCheck)), nullptr);
  DeleteObject(first);
  DeleteObject(second);
  // Null bits with zero sizes take the registration back.
  platformTestSetSystemBitmap(kCheck, 0, 0, 0, nullptr);
  EXPECT_EQ(LoadBitmapA(none, MAKEINTRESOURCEA(kCheck)), nullptr);
  // Registered once more so that the reset has something to clear; otherwise the last check would
  // pass whatever the reset did.
  platformTestSetSystemBitmap(kCheck, 9, 2, 1, bits);
  platformTestReset();
  EXPECT_EQ(LoadBitmapA(none, MAKEINTRESOURCEA(kCheck)), nullptr);
}

// Lists the command ids by position, with 0 for a separator. For an invalid menu the count is -1,
// so the loop does not run and the list is empty.
std::vector<UINT> idsOf(HMENU menu) {
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
  return ids;
}

TEST_F(Resources, MenusAreMadeEmptyAndDestroyedOnce) {
  HMENU menu = CreateMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(platformTestMenuCount(), 1);
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION), static_cast<UINT>(-1));
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(menu));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  // A dead handle answers -1 where an empty menu answers 0, so callers can tell the two apart.
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_EQ(platformTestMenuCount(), 0);
  // A handle of another kind is no menu.
  EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(GetStockObject(BLACK_BRUSH))), -1);
}

TEST_F(Resources, SystemMenuHoldsTheWindowCommandsGrayedAsTheWindowStands) {
  HWND window = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 200});
  HMENU menu = GetSystemMenu(window, FALSE);
  ASSERT_NE(menu, nullptr);
  // Asking again without revert gives the window's existing copy, so changes made through one
  // handle are seen through the next.
  EXPECT_EQ(GetSystemMenu(window, FALSE), menu);
  EXPECT_EQ(idsOf(menu), (std::vector<UINT>{SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE}));
  EXPECT_EQ(GetMenuState(menu, 5, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYCOMMAND), static_cast<UINT>(-1));  // a separator has no command
  EXPECT_EQ(GetMenuState(menu, 12345, MF_BYCOMMAND), static_cast<UINT>(-1));
  // The seven entries have positions 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(GetMenuState(menu, 7, MF_BYPOSITION), static_cast<UINT>(-1));
  EXPECT_FALSE(DestroyMenu(menu));  // the window owns it

  // Gives one letter per command, 'g' for grayed, in the order of the list below. The separator is
  // left out because it has no command to ask by.
  auto grayed = [&](HWND of) {
    HMENU m = GetSystemMenu(of, FALSE);
    std::string out;
    for (UINT id : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
      out += (GetMenuState(m, id, MF_BYCOMMAND) & MF_GRAYED) ? 'g' : '-';
    return out;
  };
  // restore, move, size, minimise, maximise, close
  EXPECT_EQ(grayed(window), "g-----");
  ShowWindow(window, SW_SHOWMAXIMIZED);
  EXPECT_EQ(grayed(window), "-gg-g-");
  ShowWindow(window, SW_MINIMIZE);
  // A minimised window can be restored, moved or maximised, but has no size to drag and cannot be
  // minimised again.
  EXPECT_EQ(grayed(window), "--gg--");
  ShowWindow(window, SW_RESTORE);  // back to maximised, then to normal
  EXPECT_EQ(grayed(window), "-gg-g-");
  ShowWindow(window, SW_RESTORE);
  EXPECT_EQ(grayed(window), "g-----");
  HWND popup = make("p", WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{10, 10, 50, 50});
  // This style has no sizing frame and no minimise or maximise box, so those three are grayed, and
  // restore too because the window stands normal.
  EXPECT_EQ(grayed(popup), "g-ggg-");

  // Revert drops the copy; the next call makes a fresh one.
  EXPECT_EQ(GetSystemMenu(window, TRUE), nullptr);
  // The handle from before the revert is dead, so code that keeps a system menu handle must fetch
  // it again afterwards.
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  HMENU again = GetSystemMenu(window, FALSE);
  EXPECT_EQ(GetMenuItemCount(again), 7);
  // One is the window's fresh copy and the other belongs to the popup, made when grayed asked for
  // it.
  EXPECT_EQ(platformTestMenuCount(), 2);

  HWND child = CreateWindowExA(0, "Probe", "c", WS_CHILD, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetSystemMenu(child, FALSE), nullptr);
  EXPECT_EQ(GetSystemMenu(nullptr, FALSE), nullptr);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(GetMenuItemCount(again), -1);
  // Destroying the window took its own system menu along and left the popup's.
  EXPECT_EQ(platformTestMenuCount(), 1);
  EXPECT_TRUE(DestroyWindow(popup));
  EXPECT_EQ(platformTestMenuCount(), 0);
}

TEST_F(Resources, SystemMenuEntriesAreEnabledAndRemovedByCommandAndPosition) {
  HWND window = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 200});
  HMENU menu = GetSystemMenu(window, FALSE);
  // MF_ENABLED is 0, so an enabled entry gives 0 after the mask.
  auto state = [&](UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED); };
  // The previous state comes back; a set state wins over the window's.
  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(MF_ENABLED));
  EXPECT_EQ(state(SC_CLOSE), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_ENABLED), static_cast<UINT>(MF_GRAYED));  // restore
  EXPECT_EQ(state(SC_RESTORE), static_cast<UINT>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(menu, SC_MOVE, MF_BYCOMMAND | MF_DISABLED), static_cast<UINT>(MF_ENABLED));
  EXPECT_EQ(state(SC_MOVE), static_cast<UINT>(MF_DISABLED));
  EXPECT_EQ(EnableMenuItem(menu, 12345, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(-1));
  EXPECT_EQ(EnableMenuItem(menu, 7, MF_BYPOSITION | MF_GRAYED), static_cast<UINT>(-1));
  EXPECT_EQ(EnableMenuItem(nullptr, SC_MOVE, MF_GRAYED), static_cast<UINT>(-1));

  EXPECT_TRUE(RemoveMenu(menu, SC_SIZE, MF_BYCOMMAND));
  EXPECT_FALSE(RemoveMenu(menu, SC_SIZE, MF_BYCOMMAND));
  // The separator stood at position 5 and moved to 4 when SC_SIZE went. Five entries remain after
  // this, which makes 5 out of range on the next line.
  EXPECT_TRUE(RemoveMenu(menu, 4, MF_BYPOSITION));  // the separator, after the removal
  EXPECT_FALSE(RemoveMenu(menu, 5, MF_BYPOSITION));
  EXPECT_FALSE(RemoveMenu(nullptr, 0, MF_BYPOSITION));
  EXPECT_EQ(idsOf(menu), (std::vector<UINT>{SC_RESTORE, SC_MOVE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}));
  // An ordinary menu has no entries to name.
  HMENU bar = CreateMenu();
  EXPECT_EQ(EnableMenuItem(bar, 0, MF_BYPOSITION | MF_GRAYED), static_cast<UINT>(-1));
  EXPECT_FALSE(RemoveMenu(bar, 0, MF_BYPOSITION));
  EXPECT_TRUE(DestroyMenu(bar));

  // Opening the menu grays it as the window stands again, then tells the
  // window: WM_INITMENU, WM_INITMENUPOPUP for the system menu.
  std::vector<std::string> heard;
  // Records both messages and checks the menu from inside them, since the order matters: the
  // graying must be done by the time the window hears of the opening.
  probe::hook = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *) {
    if (message == WM_INITMENU || message == WM_INITMENUPOPUP) {
      EXPECT_EQ(reinterpret_cast<HMENU>(wParam), menu);
      // Close was grayed and restore enabled by hand above. Both are back to what a normal window
      // calls for, so opening discards states set earlier.
      EXPECT_EQ(state(SC_CLOSE), static_cast<UINT>(MF_ENABLED));
      EXPECT_EQ(state(SC_RESTORE), static_cast<UINT>(MF_GRAYED));
      heard.push_back(probe::name(message) + " " + std::to_string(HIWORD(lParam)));
    }
    // A change made while handling the popup message has to last, which is how a program gets its
    // own graying into the opened menu. It is checked after the call.
    if (message == WM_INITMENUPOPUP) EnableMenuItem(menu, SC_MOVE, MF_BYCOMMAND | MF_GRAYED);
    return false;
  };
  EXPECT_TRUE(platformTestOpenSystemMenu(window));
  EXPECT_EQ(heard, (std::vector<std::string>{"WM_INITMENU 0", "WM_INITMENUPOPUP 1"}));
  EXPECT_EQ(state(SC_MOVE), static_cast<UINT>(MF_GRAYED));
  // The hook refers to locals of this test, so it must be gone before they are, and before the
  // child below sends messages of its own.
  probe::hook = nullptr;
  HWND child = CreateWindowExA(0, "Probe", "c", WS_CHILD, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
  EXPECT_FALSE(platformTestOpenSystemMenu(child));
  EXPECT_FALSE(platformTestOpenSystemMenu(nullptr));
}

TEST_F(Resources, AMenuBarGoesWithItsWindowButNotWhenReplaced) {
  HMENU bar = CreateMenu();
  // For a window that is not a child the menu argument is its menu bar, which the window then
  // owns.
  HWND window = CreateWindowExA(0, "Probe", "w", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, bar, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetMenu(window), bar);
  HMENU second = CreateMenu();
  EXPECT_TRUE(SetMenu(window, second));
  EXPECT_TRUE(DestroyWindow(window));
  // The bar attached at the time of destruction goes with the window.
  EXPECT_EQ(GetMenuItemCount(second), -1);
  EXPECT_EQ(GetMenuItemCount(bar), 0);  // detached before: the caller's to destroy
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(platformTestMenuCount(), 0);
}

TEST_F(Resources, User32ExportsEndMenuOnly) {
  HMODULE user = LoadLibraryA("USER32");
  ASSERT_NE(user, nullptr);
  // Callers following the 16-bit convention take values up to 32 as error codes, so a real module
  // handle has to be larger.
  EXPECT_GT(reinterpret_cast<uintptr_t>(user), 32u);
  // Case and the .dll ending make no difference to the module found. This load also counts as a
  // second reference, which the two frees below pay back.
  EXPECT_EQ(LoadLibraryA("user32.dll"), user);
  EXPECT_NE(user, LoadLibraryA("wsock32"));
  using EndMenuProc = BOOL (*)(void);
  auto endMenu = reinterpret_cast<EndMenuProc>(GetProcAddress(user, "EndMenu"));
  ASSERT_NE(endMenu, nullptr);
  EXPECT_TRUE(endMenu());
  EXPECT_EQ(GetProcAddress(user, "endmenu"), nullptr);  // entry names keep their case
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(user, "socket"), nullptr);
  EXPECT_EQ(LoadLibraryA("vnembra_aux"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // Two loads, two frees; then the module is gone.
  EXPECT_TRUE(FreeLibrary(user));
  // One reference is left after the first free, so the entry can still be found.
  EXPECT_NE(GetProcAddress(user, "EndMenu"), nullptr);
  EXPECT_TRUE(FreeLibrary(user));
  EXPECT_EQ(GetProcAddress(user, "EndMenu"), nullptr);
  EXPECT_FALSE(FreeLibrary(user));
}

TEST_F(Resources, MdiDefaultProceduresAreTheDefaultWindowProcedure) {
  HWND window = make("w", WS_OVERLAPPEDWINDOW, RECT{100, 100, 300, 200});
  char text[8] = {};
  EXPECT_EQ(DefMDIChildProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("child")), TRUE);
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 5);
  EXPECT_EQ(DefFrameProcA(window, nullptr, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("frame")), TRUE);
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 5);
  // "child" and "frame" both have five letters, so the lengths above cannot tell them apart; the
  // text itself shows that the second call took effect.
  EXPECT_STREQ(text, "frame");
  // Nothing here answers the MDI messages.
  for (UINT message : {WM_MDICREATE, WM_MDIDESTROY, WM_MDIACTIVATE, WM_MDIGETACTIVE, WM_MDISETMENU})
    EXPECT_EQ(DefFrameProcA(window, nullptr, message, 0, 0), 0) << message;
  // The point is in screen coordinates and lies 50 pixels in from the corner given to make, beyond
  // the frame and the caption.
  EXPECT_EQ(DefMDIChildProcA(window, WM_NCHITTEST, 0, MAKELPARAM(150, 150)), HTCLIENT);
}

}  // namespace
