// Window classes and windows: creation and destruction messages, positions,
// procedure replacement, stale handles, and procedures that destroy their
// window or throw.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

// What the recording procedure saw, and how it should answer.
struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  // May point to a structure that lives only while the message is handled, so the tests never read
  // through it afterwards.
  LPARAM lParam;
};
// Filled by recorder, also while a window is being created. Tests clear it after create() to see
// only what their next call sends.
std::vector<Seen> seen;
LPVOID createParams;
// FALSE makes recorder refuse the window at WM_NCCREATE.
LRESULT ncCreateAnswer;
// 0 lets creation go on; -1 refuses the window at WM_CREATE.
LRESULT createAnswer;
// 0 switches this and throwOn off, so neither can name WM_NULL, whose value is 0.
UINT destroyOn;    // a message on which the procedure destroys its window
UINT throwOn;      // a message on which the procedure throws
// Makes recorder replace each proposed position by a 1 by 1 rectangle at (-2, -2).
bool moveOnChanging;

std::vector<UINT> messages() {
  std::vector<UINT> list;
  for (const Seen &s : seen) list.push_back(s.message);
  return list;
}

// Records before doing anything else, so a message on which it destroys the window or throws is
// still in `seen`. What no switch claims goes to default processing.
LRESULT CALLBACK recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back(Seen{window, message, wParam, lParam});
  if (destroyOn && message == destroyOn) {
    // Calls back into this procedure with WM_DESTROY and WM_NCDESTROY before it returns. The
    // recursion ends there, as tests set destroyOn to neither of these.
    DestroyWindow(window);
    // The record must still be usable by the platform after this returns;
    // the handle is already dead.
    EXPECT_FALSE(IsWindow(window));
    // A value default processing would not give, so the tests can see that the answer still came
    // through although the window was gone.
    return 7;
  }
  if (throwOn && message == throwOn) throw std::runtime_error("from the procedure");
  if (message == WM_NCCREATE) {
    // lParam points to a CREATESTRUCTA for this message, so the cast must stay behind the check of
    // the message.
    createParams = reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams;
    if (!ncCreateAnswer) return 0;
  }
  if (message == WM_CREATE) return createAnswer;
  if (message == WM_WINDOWPOSCHANGING && moveOnChanging) {
    // This is the caller's own record, so what is written here replaces the position about to be
    // applied.
    WINDOWPOS *position = reinterpret_cast<WINDOWPOS *>(lParam);
    position->x = -2;
    position->y = -2;
    position->cx = 1;
    position->cy = 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class Windows : public testing::Test {
 protected:
  // The switches are globals and outlive the fixture, so each test sets them back before a window
  // can reach recorder.
  void SetUp() override {
    seen.clear();
    createParams = nullptr;
    ncCreateAnswer = TRUE;
    createAnswer = 0;
    destroyOn = throwOn = 0;
    moveOnChanging = false;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = recorder;
    windowClass.lpszClassName = "RecorderClass";
    // Room for exactly one LONG_PTR: index 0 is the only place where a whole value fits.
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    ASSERT_NE(RegisterClassA(&windowClass), 0);
  }
  // The class is named in lower case, unlike its registration, so every use also relies on names
  // matching without regard to case. The rectangle runs from (10, 20) to (310, 220).
  HWND create(const char *title = "title", DWORD style = WS_POPUP, LPVOID param = nullptr) {
    return CreateWindowExA(0, "recorderclass", title, style, 10, 20, 300, 200, nullptr, nullptr,
                           GetModuleHandleA(nullptr), param);
  }
};

TEST_F(Windows, CreationMessagesReachTheProcedureBeforeCreateReturns) {
  int param = 42;
  HWND window = create("title", WS_POPUP | WS_VISIBLE, &param);
  ASSERT_NE(window, nullptr);
  // A frameless popup: no WM_GETMINMAXINFO, no frame to paint; shown, it is
  // activated and takes the focus.
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                                           WM_WINDOWPOSCHANGING, WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE,
                                           WM_SETFOCUS, WM_ERASEBKGND, WM_WINDOWPOSCHANGED}));
  // The handle already works during the first message and is the one CreateWindowExA answers
  // later.
  EXPECT_EQ(seen[0].window, window);
  EXPECT_EQ(createParams, &param);
  EXPECT_TRUE(IsWindowVisible(window));
  char text[32];
  // The length does not count the terminating null.
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 5);
  EXPECT_STREQ(text, "title");
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 310);
  EXPECT_EQ(rect.bottom, 220);
}

TEST_F(Windows, RefusedCreationDestroysTheWindowAndAnswersNull) {
  ncCreateAnswer = FALSE;
  EXPECT_EQ(create(), nullptr);
  // Refused at WM_NCCREATE, the window gets no WM_DESTROY; refused at WM_CREATE, as below, it gets
  // both destruction messages.
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));
  seen.clear();
  ncCreateAnswer = TRUE;
  createAnswer = -1;
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(platformTestWindowCount(), 0);
}

TEST_F(Windows, ClassesAreFoundWithoutRegardToCase) {
  WNDCLASSA again = {};
  again.lpfnWndProc = recorder;
  again.lpszClassName = "RECORDERCLASS";
  // Only the case of the name differs from the class SetUp registered, so this counts as the same
  // class.
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  HWND window = create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowA("RecorderCLASS", nullptr), window);
  // A class with windows stays; without them it goes.
  EXPECT_FALSE(UnregisterClassA("recorderclass", nullptr));
  DestroyWindow(window);
  EXPECT_TRUE(UnregisterClassA("recorderclass", nullptr));
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Windows, FindWindowMatchesClassAndTitleOfTopLevelWindows) {
  HWND first = create("one");
  HWND second = create("two");
  // The child shares the title "two" with its parent, so finding `second` below shows that
  // children are not searched.
  HWND child = CreateWindowExA(0, "RecorderClass", "two", WS_CHILD, 0, 0, 1, 1, second, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "two"), second);
  EXPECT_EQ(FindWindowA("RecorderClass", "one"), first);
  EXPECT_EQ(FindWindowA("RecorderClass", nullptr), first);
  EXPECT_EQ(FindWindowA("RecorderClass", "three"), nullptr);
  EXPECT_EQ(FindWindowA("OtherClass", nullptr), nullptr);
  // Destroying the parent takes the child with it.
  DestroyWindow(second);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(FindWindowA(nullptr, "two"), nullptr);
}

TEST_F(Windows, WindowPosChangesMadeByTheProcedureAreApplied) {
  HWND window = create();
  seen.clear();
  moveOnChanging = true;
  // Asks for (100, 100) and 50 by 50, none of which survives: recorder's values give left -2 and,
  // with width 1, right -1.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 100, 100, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(messages(),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  RECT rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, -2);
  EXPECT_EQ(rect.top, -2);
  EXPECT_EQ(rect.right, -1);
  EXPECT_EQ(rect.bottom, -1);
}

TEST_F(Windows, NoMoveAndNoSizeKeepThosePartsOfTheRectangle) {
  HWND window = create();
  RECT rect;
  // SWP_NOMOVE ignores the 1 and 2: the corner stays at (10, 20), and the size 3 by 4 puts the
  // other corner at (13, 24).
  ASSERT_TRUE(SetWindowPos(window, nullptr, 1, 2, 3, 4, SWP_NOMOVE));
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 13);
  EXPECT_EQ(rect.bottom, 24);
  // SWP_NOSIZE ignores both 99s: the size stays 3 by 4, so moving to (1, 2) ends at (4, 6).
  ASSERT_TRUE(SetWindowPos(window, nullptr, 1, 2, 99, 99, SWP_NOSIZE));
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 1);
  EXPECT_EQ(rect.top, 2);
  EXPECT_EQ(rect.right, 4);
  EXPECT_EQ(rect.bottom, 6);
}

// Records nothing, so once it is installed `seen` grows only when recorder is called by hand.
LRESULT CALLBACK replacement(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 99;
  return 0;
}

TEST_F(Windows, ProcedureReplacementAnswersTheOldOne) {
  HWND window = create();
  LONG_PTR old = SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(replacement));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(recorder));
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 99);
  // Runs recorder for one message without installing it again, as a subclassing procedure does to
  // pass messages on.
  EXPECT_EQ(CallWindowProcA(reinterpret_cast<WNDPROC>(old), window, WM_USER + 1, 0, 0), 0);
  EXPECT_EQ(seen.back().message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(replacement));
  // User data, style and the window's own bytes.
  int data;
  // The answer is the previous value, 0 for data never set.
  EXPECT_EQ(SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&data)), 0);
  EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&data));
  EXPECT_EQ(SetWindowLongA(window, 0, 1234), 0);
  EXPECT_EQ(GetWindowLongA(window, 0), 1234);
  // A LONG_PTR read from byte 1 would end one byte past the reserved room. The 0 alone could be a
  // stored value, so the last error tells the failure apart.
  EXPECT_EQ(GetWindowLongA(window, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // WS_POPUP is the top bit of 32, so it goes through LONG to become the negative number that the
  // getter answers.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), static_cast<LONG_PTR>(static_cast<LONG>(WS_POPUP)));
}

TEST_F(Windows, DestroyInsideTheProcedureIsSafe) {
  HWND window = create();
  destroyOn = WM_USER;
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 7);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(platformTestWindowCount(), 0);

  // During creation, and through a posted message.
  seen.clear();
  destroyOn = WM_CREATE;
  // recorder answers 7 here, not -1, so creation fails because the window is gone and not because
  // it was refused.
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(platformTestWindowCount(), 0);
  destroyOn = WM_USER + 1;
  window = create();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // Dispatching the first message destroys the window while another message for it is still
  // queued.
  EXPECT_EQ(DispatchMessageA(&msg), 7);
  // The second message went with the window.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Windows, StaleHandlesFailCleanly) {
  HWND window = create();
  ASSERT_TRUE(SetTimer(window, 1, 100, nullptr));
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(messages().back(), static_cast<UINT>(WM_NCDESTROY));
  EXPECT_EQ(platformTestTimerCount(), 0);
  // Taken after the destruction messages; no call on the dead handle below may reach the procedure
  // and raise it.
  size_t count = seen.size();

  EXPECT_FALSE(IsWindow(window));
  // Clears any earlier error, so the code checked below was set by this DestroyWindow.
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
  // WM_NULL does nothing when it arrives, yet posting it to a dead window must still fail.
  EXPECT_FALSE(PostMessageA(window, WM_NULL, 0, 0));
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
  EXPECT_FALSE(SetWindowPos(window, nullptr, 0, 0, 1, 1, 0));
  EXPECT_FALSE(SetWindowTextA(window, "x"));
  EXPECT_EQ(SetWindowLongA(window, GWL_USERDATA, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
  RECT rect;
  EXPECT_FALSE(GetWindowRect(window, &rect));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(seen.size(), count);
  // Handles are not reused: the next window has a new one.
  EXPECT_NE(create(), window);
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(uintptr_t{0xdeadbeef})));
}

// Windows and graphics objects share one handle table: a handle of one
// kind is refused by the calls of the other, and nothing is harmed.
TEST_F(Windows, WindowAndGraphicsHandlesAreRefusedByEachOthersCalls) {
  HWND window = create();
  // The same handle value under another type; the cast changes nothing the table could tell it by.
  HGDIOBJ asObject = reinterpret_cast<HGDIOBJ>(window);
  EXPECT_EQ(GetObjectType(asObject), 0u);
  EXPECT_FALSE(DeleteObject(asObject));
  EXPECT_EQ(GetObjectA(asObject, 0, nullptr), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(dc, asObject), nullptr);
  EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(window)));
  EXPECT_TRUE(IsWindow(window)) << "the window survived all that";
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // Now the other way round: a live brush passed to the window calls.
  HWND asWindow = reinterpret_cast<HWND>(brush);
  EXPECT_FALSE(IsWindow(asWindow));
  EXPECT_FALSE(DestroyWindow(asWindow));
  EXPECT_EQ(SendMessageA(asWindow, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(PostMessageA(asWindow, WM_USER, 0, 0));
  EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH)) << "the brush survived all that";
  // Over-long names register nothing.
  EXPECT_EQ(RegisterWindowMessageA(std::string(256, 'm').c_str()), 0u);
  // 255 characters is the longest name accepted, one fewer than the name refused above.
  EXPECT_NE(RegisterWindowMessageA(std::string(255, 'm').c_str()), 0u);
  DeleteObject(brush);
  DeleteDC(dc);
}

TEST_F(Windows, ExceptionsFromTheProcedurePassAndLeaveNoWindowBehind) {
  throwOn = WM_CREATE;
  // The caller never receives a handle to clean up with, so the platform must remove the half-made
  // window as the exception passes.
  EXPECT_THROW(create(), std::runtime_error);
  EXPECT_EQ(platformTestWindowCount(), 0);

  throwOn = WM_USER;
  HWND window = create();
  EXPECT_THROW(SendMessageA(window, WM_USER, 0, 0), std::runtime_error);
  // An exception from an ordinary message, unlike one during creation, leaves the window alive.
  EXPECT_TRUE(IsWindow(window));

  throwOn = WM_WINDOWPOSCHANGING;
  EXPECT_THROW(SetWindowPos(window, nullptr, 5, 5, 5, 5, 0), std::runtime_error);
  RECT rect;
  GetWindowRect(window, &rect);
  // The procedure threw at WM_WINDOWPOSCHANGING, before the new position was applied, so left is
  // still 10 and not 5.
  EXPECT_EQ(rect.left, 10);

  // A destruction cut short still removes the window and its timers.
  SetTimer(window, 3, 10, nullptr);
  throwOn = WM_DESTROY;
  EXPECT_THROW(DestroyWindow(window), std::runtime_error);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(platformTestTimerCount(), 0);
}

TEST_F(Windows, ShowWindowTracksVisibleAndIconic) {
  HWND window = create();
  seen.clear();
  // ShowWindow answers whether the window was visible before the call: FALSE here, TRUE for the
  // calls below, also those that minimize it.
  EXPECT_FALSE(ShowWindow(window, SW_SHOWNOACTIVATE));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_NE(GetForegroundWindow(), window);
  // Compared with a window created visible, the activation and focus messages are missing, because
  // SW_SHOWNOACTIVATE leaves the foreground alone.
  EXPECT_EQ(messages(),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_ERASEBKGND, WM_WINDOWPOSCHANGED}));
  EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_TRUE(ShowWindow(window, SW_SHOWMINNOACTIVE));
  EXPECT_TRUE(IsIconic(window));
  EXPECT_TRUE(ShowWindow(window, SW_RESTORE));
  EXPECT_FALSE(IsIconic(window));
  // SW_RESTORE activates the window, which neither of the two calls before it did.
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_TRUE(ShowWindow(window, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(window));
  seen.clear();
  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(seen.front().message, static_cast<UINT>(WM_SHOWWINDOW));
  EXPECT_EQ(seen.front().wParam, static_cast<WPARAM>(FALSE));
  // The window is still hidden here; that does not keep it from becoming the foreground window.
  EXPECT_TRUE(SetForegroundWindow(window));
  EXPECT_EQ(GetForegroundWindow(), window);
}

TEST_F(Windows, DefaultProcessingOfTextIconsCloseAndActivation) {
  HWND window = create("old");
  seen.clear();
  ASSERT_TRUE(SetWindowTextA(window, "a new title"));
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_SETTEXT));
  EXPECT_EQ(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0), 11);
  char small[5];
  // Five bytes hold four characters and the terminating null, so the title is cut to "a ne" and
  // the answer is 4.
  EXPECT_EQ(GetWindowTextA(window, small, sizeof small), 4);
  EXPECT_STREQ(small, "a ne");

  // Made-up handles will do, as the window is only asked to keep them and give them back.
  HICON first = reinterpret_cast<HICON>(uintptr_t{0x100});
  HICON second = reinterpret_cast<HICON>(uintptr_t{0x200});
  EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(first)), 0);
  EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(second)),
            reinterpret_cast<LRESULT>(first));
  // The big and the small icon are kept apart: setting the big one leaves the small one empty.
  EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageA(window, WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), TRUE);

  // recorder passes WM_CLOSE on, and default processing destroys the window.
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
}

// A class's atom comes back when it is unregistered: registering and
// unregistering one class more times than there are atoms (16,384) never
// fails, and the atom a class gave back is the next one handed out.
TEST_F(Windows, UnregisteredClassesGiveTheirAtomsBack) {
  WNDCLASSA cycled = {};
  cycled.lpfnWndProc = recorder;
  cycled.lpszClassName = "Cycled";
  const ATOM first = RegisterClassA(&cycled);
  ASSERT_NE(first, 0);
  ASSERT_TRUE(UnregisterClassA("Cycled", nullptr));
  // 0x4000 is 16,384, so the loop makes one registration more than there are atoms; losing one
  // atom a round would make it fail.
  for (int round = 0; round < 0x4000 + 1; ++round) {
    ATOM atom = RegisterClassA(&cycled);
    ASSERT_EQ(atom, first) << "round " << round;
    ASSERT_TRUE(UnregisterClassA("Cycled", nullptr)) << "round " << round;
  }
  // Two classes alive at once still get two atoms.
  WNDCLASSA second = cycled;
  // Only the name differs from the copied class, and "Cycled" was unregistered in the last round,
  // so both registrations below are new.
  second.lpszClassName = "Second";
  ATOM one = RegisterClassA(&cycled);
  ATOM two = RegisterClassA(&second);
  EXPECT_NE(one, 0);
  EXPECT_NE(two, 0);
  EXPECT_NE(one, two);
}

TEST_F(Windows, InjectedFailures) {
  platformTestFailNext("CreateWindowExA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(create(), nullptr);
  // The injected failure comes before any message is sent, and it is spent by that one call: the
  // next create() succeeds.
  EXPECT_TRUE(seen.empty());
  EXPECT_NE(create(), nullptr);
  WNDCLASSA other = {};
  other.lpfnWndProc = recorder;
  other.lpszClassName = "Other";
  platformTestFailNext("RegisterClassA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(RegisterClassA(&other), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // The failed attempt must not have kept the name, or this would report that the class exists.
  EXPECT_NE(RegisterClassA(&other), 0);
}

TEST_F(Windows, ResetForgetsWindowsWithoutCallingTheirProcedures) {
  HWND window = create();
  SetTimer(window, 1, 10, nullptr);
  PostMessageA(window, WM_USER, 0, 0);
  // Drops the creation messages, so any entry after the reset would be a call made by the reset
  // itself.
  seen.clear();
  platformTestReset(0);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(platformTestWindowCount(), 0);
  EXPECT_EQ(platformTestTimerCount(), 0);
  MSG msg;
  // The message posted before the reset is gone as well, not left behind for a window that no
  // longer exists.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(FindWindowA("RecorderClass", nullptr), nullptr);
}

}  // namespace
