// Styles, kinds and window classes of realised windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/process.h"
#include "runtime/vmain.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;

// Checks what a window's portable style and state words turn into natively. The first test passes
// the words straight to the style computation and opens no window. The other two open windows
// through the fixture and compare the native class, extra bytes, device context, menu and the
// layer's own record with what each kind should have. The constant holds the bits that the framed
// rows of the first test share.
constexpr DWORD kFramed = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;

TEST(NativeStyle, StyleAndStateWordsMapToPlatformStyles) {
  struct Case {
    int style, state;
    DWORD expected, expectedEx;
  } cases[] = {
      {0, vwindowSTATE_FOCUSABLE, static_cast<DWORD>(WS_POPUP), 0},
      {0x80, 0, static_cast<DWORD>(WS_POPUP), 0},  // a frame window's bit alone makes no frame
      {0x2, 0, kFramed, 0},
      {0x3F, 0, kFramed | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, 0},
      {0x10, 0, kFramed | WS_MINIMIZEBOX, 0},
      {0x20, 0, kFramed | WS_MAXIMIZEBOX, 0},
      {0x202, vwindowSTATE_MODAL, kFramed, WS_EX_DLGMODALFRAME},
      {0x202, 0, kFramed, 0},                                            // not modal
      {0x20A, vwindowSTATE_MODAL, kFramed | WS_THICKFRAME, 0},           // resizable
      {0xA00, vwindowSTATE_MODAL, kFramed, WS_EX_TOOLWINDOW},            // tool over the modal frame
      {0x800, 0, static_cast<DWORD>(WS_POPUP), WS_EX_TOOLWINDOW},
  };
  // The rows separate single bits: 0x20A differs from 0x202 only by 0x8, which adds the thick
  // frame and takes away the modal edge even though the state is modal.
  for (const Case &c : cases) {
    DWORD style = 0, ex = 0;
    _vwindowComputeMSWStyle(c.style, c.state, &style, &ex);
    EXPECT_EQ(style, c.expected) << std::hex << c.style << " " << c.state;
    EXPECT_EQ(ex, c.expectedEx) << std::hex << c.style << " " << c.state;
  }
}

TEST_F(NativeTest, WindowsGetTheClassOfTheirKindAndSaveUnder) {
  vwindowStartup();
  // The class names end in the module handle, so the test has to choose the handle as the layer
  // does: the program's recorded instance, or the running module when none is set.
  HINSTANCE module = vmainInstance ? vmainInstance : GetModuleHandleA(nullptr);
  unsigned instance = static_cast<unsigned>(reinterpret_cast<uintptr_t>(module));
  struct Case {
    int style, state;
    vwindowMSWKind kind;
    int index;
    DWORD extraBytes;
  } cases[] = {
      {vwindowSTYLE_FRAME | vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, vwindowMSW_KIND_FRAME, 0, 8},
      {vwindowSTYLE_FRAME, vwindowSTATE_SAVE_UNDER, vwindowMSW_KIND_FRAME, 2, 8},
      {vwindowSTYLE_DEFAULT, vwindowSTATE_FOCUSABLE, vwindowMSW_KIND_ORDINARY, 1, 0},
      {0, vwindowSTATE_SAVE_UNDER, vwindowMSW_KIND_ORDINARY, 3, 0},
      // An MDI child without an MDI client is an ordinary window.
      {vwindowSTYLE_MDI_CHILD, 0, vwindowMSW_KIND_ORDINARY, 1, 0},
  };
  // The index is a sum: 1 for a window that is not a frame, plus 2 for save-under. A save-under
  // frame is 0 + 2 = 2, an ordinary save-under window 1 + 2 = 3.
  for (const Case &c : cases) {
    vwindow *window = opened(c.style, c.state);
    char name[64];
    std::snprintf(name, sizeof name, "_vwindowClass%x.%x", static_cast<unsigned>(c.index), instance);
    EXPECT_STREQ(_vwindowMSWClassName(c.index), name);
    // FindWindowA matches class and title together, so getting this handle back shows that the
    // window really was created from the class of that name.
    EXPECT_EQ(FindWindowA(name, window->title), hwndOf(window)) << name;
    EXPECT_EQ(vwindowGetMSWKind(window), c.kind) << name;
    EXPECT_EQ(GetClassLongA(hwndOf(window), GCL_CBWNDEXTRA), c.extraBytes) << name;
    // The class owns its DCs: one DC for the window's life.
    HDC dc = GetDC(hwndOf(window));
    ReleaseDC(hwndOf(window), dc);
    EXPECT_EQ(GetDC(hwndOf(window)), dc) << name;
  }
}

TEST_F(NativeTest, FrameWindowsAreCreatedWithAMenuTheOthersWithout) {
  vwindow *frame = opened(vwindowSTYLE_FRAME | vwindowSTYLE_DEFAULT);
  vwindow *plain = opened(vwindowSTYLE_DEFAULT);
  EXPECT_NE(GetMenu(hwndOf(frame)), nullptr);
  EXPECT_EQ(GetMenu(hwndOf(plain)), nullptr);
  // The record must agree with the native window, since it notes how the window was created and
  // which default procedure goes with it.
  EXPECT_EQ(recordOf(frame)->created, vwindowMSW_CREATED_WITH_MENU);
  EXPECT_EQ(recordOf(frame)->defProc, vwindowMSW_DEFPROC_FRAME);
  EXPECT_EQ(recordOf(plain)->created, vwindowMSW_CREATED_ORDINARY);
  EXPECT_EQ(recordOf(plain)->defProc, vwindowMSW_DEFPROC_WINDOW);
  // Showing it gave it the focus and erased its background natively.
  EXPECT_EQ(recordOf(plain)->flags & ~(vwindowMSW_ACTIVE | vwindowMSW_ERASE_PENDING), vwindowMSW_NEW_FLAGS);
}

}  // namespace
