// Creation and destruction sequences, subclassing, and procedures that
// throw in the middle of a sequence.
#include <stdexcept>

#include "platform/gdi/gdi_testing.h"
#include "platform/tests/windows/probe.h"

namespace {

using probe::taken;
using Names = std::vector<std::string>;

// Drives windows through creation, activation, destruction and subclassing, and checks the exact
// order of the messages they receive along with the state left behind. A test sets probe::hook to
// act inside a message: to call back into the window system, change the message's data, or throw.
// The hooks return false. Where the sequence under test starts from existing windows, the messages
// recorded so far are taken and dropped first, so that the list compared holds that sequence
// alone.
class Lifecycle : public probe::Test {};

TEST_F(Lifecycle, CreationSendsItsFourMessagesWithTheWindowUsableInEach) {
  // Inside each creation message: a DC can be had, a window long set, a
  // message posted.
  std::vector<UINT> posted;
  probe::hook = [&](HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    if (message == WM_GETMINMAXINFO || message == WM_NCCREATE || message == WM_NCCALCSIZE || message == WM_CREATE) {
      // The DC is released within the same message, so each of the four messages has to be able to
      // hand one out afresh and take it back.
      HDC dc = GetDC(window);
      EXPECT_NE(dc, nullptr) << probe::name(message);
      EXPECT_EQ(ReleaseDC(window, dc), 1);
      // Each message overwrites the value of the one before. WM_CREATE is the last of the four, so
      // its number is what must remain once creation is over.
      SetWindowLongA(window, GWL_USERDATA, message);
      EXPECT_TRUE(PostMessageA(window, WM_USER, message, 0));
    }
    if (message == WM_CREATE) {
      // The last argument of CreateWindowExA reaches the procedure in lpCreateParams. The address
      // of a local serves as a value that nothing else could supply.
      EXPECT_EQ(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams, &posted);
    }
    return false;
  };
  HWND window = CreateWindowExA(0, "Probe", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200, nullptr,
                                nullptr, nullptr, &posted);
  ASSERT_NE(window, nullptr);
  // WM_SIZE and WM_MOVE follow WM_CREATE, and showing comes after both. The activation and the
  // first painting are nested between WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
  EXPECT_EQ(taken(window),
            (Names{"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE",
                   "WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING", "WM_ACTIVATEAPP", "WM_NCACTIVATE", "WM_ACTIVATE",
                   "WM_SETFOCUS", "WM_NCPAINT", "WM_ERASEBKGND", "WM_WINDOWPOSCHANGED"}));
  EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), WM_CREATE);
  // The filter lets only WM_USER through, so other queued messages stay out of the list. The
  // wParam of each post names the message it was posted from, and the order shows that the queue
  // kept posts made before creation had finished.
  MSG message;
  while (PeekMessageA(&message, window, WM_USER, WM_USER, PM_REMOVE)) posted.push_back(static_cast<UINT>(message.wParam));
  EXPECT_EQ(probe::names(posted), (Names{"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE"}));
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), window);
}

TEST_F(Lifecycle, MinimumTrackingSizeAppliesAtCreation) {
  probe::hook = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    // The 20 by 20 asked for below is under this minimum in both directions, so the window comes
    // out 150 by 90 with its corner still at 0,0.
    if (message == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO *>(lParam)->ptMinTrackSize = POINT{150, 90};
    return false;
  };
  HWND window = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(probe::windowRect(window), (RECT{0, 0, 150, 90}));
}

TEST_F(Lifecycle, DestroyingAnOwnerDestroysTheOwnedWindowsFirstThenTheChildren) {
  HWND owner = CreateWindowExA(0, "Probe", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND first = CreateWindowExA(0, "Probe", "", WS_POPUP, 10, 10, 50, 50, owner, nullptr, nullptr, nullptr);
  HWND second = CreateWindowExA(0, "Probe", "", WS_POPUP, 20, 20, 50, 50, owner, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "Probe", "", WS_CHILD, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
  // Owned by first and not by owner directly, so it goes only if destruction follows ownership
  // down more than one level.
  HWND grandOwned = CreateWindowExA(0, "Probe", "", WS_POPUP, 5, 5, 5, 5, first, nullptr, nullptr, nullptr);
  ASSERT_NE(grandOwned, nullptr);
  // A popup is tied to its owner through GW_OWNER, a child through GetParent. Destruction treats
  // the two relations differently, so both are confirmed before it starts.
  EXPECT_EQ(GetWindow(first, GW_OWNER), owner);
  EXPECT_EQ(GetParent(child), owner);
  platformTestTakeMessages();
  ASSERT_TRUE(DestroyWindow(owner));
  std::vector<std::pair<HWND, std::string>> labels = {
      {owner, "owner"}, {first, "first"}, {second, "second"}, {child, "child"}, {grandOwned, "grand"}};
  // Of the two owned windows the later made goes first, and grand goes before first, which owns
  // it. These are wholly gone before owner hears WM_DESTROY. The child's two messages then fall
  // between the owner's WM_DESTROY and its WM_NCDESTROY.
  EXPECT_EQ(probe::takenAll(labels),
            (Names{"second:WM_DESTROY", "second:WM_NCDESTROY", "grand:WM_DESTROY", "grand:WM_NCDESTROY",
                   "first:WM_DESTROY", "first:WM_NCDESTROY", "owner:WM_DESTROY", "child:WM_DESTROY",
                   "child:WM_NCDESTROY", "owner:WM_NCDESTROY"}));
  EXPECT_EQ(platformTestWindowCount(), 0);
}

TEST_F(Lifecycle, DestroyingTheActiveWindowHidesItAndActivatesItsOwner) {
  HWND owner = make("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{50, 50, 350, 250});
  HWND popup = CreateWindowExA(0, "Probe", "", WS_POPUP | WS_VISIBLE, 100, 100, 100, 60, owner, nullptr, nullptr,
                               nullptr);
  ASSERT_EQ(GetActiveWindow(), popup);
  // With nothing left to paint, the update rectangle read at the end can come only from the popup
  // going away.
  probe::pump();  // both painted
  platformTestTakeMessages();
  DestroyWindow(popup);
  // Hiding comes first, with the activation and focus changes nested inside it. Only then does the
  // popup hear WM_DESTROY, when it is no longer active.
  EXPECT_EQ(probe::takenAll({{owner, "owner"}, {popup, "popup"}}),
            (Names{"popup:WM_WINDOWPOSCHANGING", "popup:WM_NCACTIVATE", "popup:WM_ACTIVATE", "owner:WM_NCACTIVATE",
                   "owner:WM_ACTIVATE", "popup:WM_KILLFOCUS", "owner:WM_SETFOCUS", "popup:WM_WINDOWPOSCHANGED",
                   "popup:WM_DESTROY", "popup:WM_NCDESTROY"}));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), owner);
  // What the popup covered is the owner's to paint again.
  RECT update;
  ASSERT_TRUE(GetUpdateRect(owner, &update, FALSE));
  // The popup's corner is in screen coordinates but the update rectangle is in the owner's client
  // coordinates. The size, 100 by 60, is the popup's own.
  POINT corner{100, 100};
  ScreenToClient(owner, &corner);
  EXPECT_EQ(update, (RECT{corner.x, corner.y, corner.x + 100, corner.y + 60}));
}

// The window that goes hands the activation to the topmost other window
// shown and enabled, whose focus then takes the keys: not to its owner
// when that lies lower (an application's window standing for it in the
// task list, say), nor to a hidden, disabled or minimised window, nor to a
// window it owns. Destroyed or hidden alike.
TEST_F(Lifecycle, TheActiveWindowGoingActivatesTheTopmostShownEnabledWindow) {
  struct Case {
    const char *name;
    bool destroy;
    // Zero means that no such window is made.
    DWORD aboveStyle;  // the window made just under the going one
  };
  const Case cases[] = {
      {"destroyed", true, 0},
      {"hidden", false, 0},
      {"destroyed over a hidden window", true, WS_OVERLAPPEDWINDOW},
      {"destroyed over a disabled window", true, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_DISABLED},
      {"destroyed over a minimised window", true, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Made first, so it lies below the others. It is also the dialog's owner, which lets the test
    // tell activation by z-order from activation by ownership.
    HWND task = make("task", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 40, 30});
    HWND reader = make("reader", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{50, 50, 350, 250});
    HWND field = CreateWindowExA(0, "Probe", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, reader, nullptr, nullptr,
                                 nullptr);
    // The focus is left in a child, so that the check below can tell the activated window taking
    // the focus itself from the old focus coming back.
    SetFocus(field);
    HWND skipped = c.aboveStyle ? make("skipped", c.aboveStyle, RECT{60, 60, 160, 160}) : nullptr;
    HWND dialog = make("dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{100, 100, 200, 160}, task);
    HWND owned = CreateWindowExA(0, "Probe", "", WS_POPUP, 120, 120, 20, 20, dialog, nullptr, nullptr, nullptr);
    // Shown without activation, so the dialog stays active while a visible, enabled window it owns
    // is there to be passed over.
    ShowWindow(owned, SW_SHOWNOACTIVATE);
    ASSERT_EQ(GetActiveWindow(), dialog);
    ASSERT_EQ(GetWindow(dialog, GW_OWNER), task);
    if (c.destroy)
      DestroyWindow(dialog);
    else
      ShowWindow(dialog, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), reader);
    EXPECT_EQ(GetFocus(), reader) << "the default procedure gives the activated window the focus";
    // When the dialog was destroyed, the window it owned went with it, and skipped may be null,
    // hence both tests. Everything must go before the next case, whose result depends on z-order.
    for (HWND w : {dialog, owned, skipped, reader, task})
      if (w && IsWindow(w)) DestroyWindow(w);
  }
}

TEST_F(Lifecycle, DestructionReleasesDcsCaptureFocusAndTimers) {
  // Counted before the window exists, so the comparison at the end covers both DCs and whatever
  // the window itself held.
  int objects = platformTestGdiObjectCount();
  HWND window = make("", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 100, 100});
  HDC dc = GetDC(window);
  HDC frame = GetWindowDC(window);
  SetCapture(window);
  ASSERT_EQ(GetFocus(), window);
  ASSERT_TRUE(SetTimer(window, 7, 10, nullptr));
  ASSERT_TRUE(DestroyWindow(window));
  // Destroying the window already took the DC back, so there is nothing left to release and the
  // handle no longer names an object.
  EXPECT_EQ(ReleaseDC(window, dc), 0);
  EXPECT_EQ(GetObjectType(dc), 0u);
  EXPECT_EQ(GetObjectType(frame), 0u);
  EXPECT_EQ(platformTestGdiObjectCount(), objects);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(platformTestTimerCount(), 0);
}

// A subclass: notes what it sees and hands everything on.
std::vector<UINT> subclassSaw;
// Must be set before a message reaches subclass, which hands on through it. The test fills it with
// what SetWindowLongA returns when the subclass goes in.
WNDPROC classProcedure;
LRESULT CALLBACK subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  subclassSaw.push_back(message);
  if (message == WM_USER) return 42;  // answered here, never handed on
  return CallWindowProcA(classProcedure, window, message, wParam, lParam);
}

TEST_F(Lifecycle, ASubclassPutInPlaceDuringCreationSeesTheRestAndChainsToTheClassProcedure) {
  // The vector is a global and outlives a test, so it is emptied before use.
  subclassSaw.clear();
  std::vector<UINT> classSaw;
  probe::hook = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT *) {
    classSaw.push_back(message);
    // The exchange takes effect from the next message. WM_NCCREATE is already with the class
    // procedure, so classSaw has five entries and subclassSaw four.
    if (message == WM_NCCREATE)
      classProcedure = reinterpret_cast<WNDPROC>(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(subclass)));
    return false;
  };
  HWND window = CreateWindowExA(0, "Probe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(classProcedure, probe::procedure);
  EXPECT_EQ(probe::names(subclassSaw), (Names{"WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE"}));
  EXPECT_EQ(probe::names(classSaw), (Names{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE"}));
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 42);
  // Still five: the subclass answered WM_USER with 42, and the class procedure never saw it.
  EXPECT_EQ(classSaw.size(), 5u);
  // Taking the subclass off puts the class procedure back in charge.
  EXPECT_EQ(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(classProcedure)),
            reinterpret_cast<LONG_PTR>(subclass));
  subclassSaw.clear();
  SendMessageA(window, WM_USER + 1, 0, 0);
  EXPECT_TRUE(subclassSaw.empty());
  EXPECT_EQ(classSaw.back(), static_cast<UINT>(WM_USER + 1));
}

// Procedures that throw part way through a sequence: the exception passes
// and the window system is left whole.
TEST_F(Lifecycle, AProcedureThatThrowsLeavesTheWindowSystemConsistent) {
  struct Case {
    const char *what;
    UINT throwOn;
    std::function<void(HWND)> run;           // the call that reaches the throw
    std::function<void(HWND)> check;         // the state afterwards
  };
  int objects = platformTestGdiObjectCount();
  const Case cases[] = {
      {"move cut short at WM_NCCALCSIZE", WM_NCCALCSIZE,
       [](HWND w) { SetWindowPos(w, nullptr, 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       [](HWND w) {
         // The rectangle given to make places the client area, so the window's left edge lies one
         // frame width outside 10. The move to 200 must not have taken hold.
         EXPECT_EQ(probe::windowRect(w).left, 10 - GetSystemMetrics(SM_CXFRAME));
         EXPECT_TRUE(IsWindowVisible(w));
       }},
      {"activation cut short at WM_ACTIVATE", WM_ACTIVATE, [](HWND w) { SetActiveWindow(w); },
       [](HWND w) { EXPECT_EQ(GetActiveWindow(), w); }},
      {"paint cut short at WM_ERASEBKGND", WM_ERASEBKGND,
       [](HWND w) {
         // Asking for the background to be erased is what makes BeginPaint send WM_ERASEBKGND,
         // where the throw waits.
         InvalidateRect(w, nullptr, TRUE);
         PAINTSTRUCT paint;
         BeginPaint(w, &paint);
       },
       [&](HWND w) {
         // The region counts as painted even though BeginPaint never returned. The DC it took must
         // be back as well, with no EndPaint to release it.
         EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
         EXPECT_EQ(platformTestGdiObjectCount(), objects);
       }},
      {"show cut short at WM_NCPAINT", WM_NCPAINT,
       [](HWND w) {
         // The window is already visible, so it is hidden first to give SW_SHOW something to do.
         ShowWindow(w, SW_HIDE);
         ShowWindow(w, SW_SHOW);
       },
       [](HWND w) { EXPECT_TRUE(IsWindowVisible(w)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HWND other = make("other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{300, 300, 400, 400});
    HWND window = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{10, 10, 110, 110});
    // Moves the activation away, so that the WM_ACTIVATE case has a change to make.
    SetActiveWindow(other);
    UINT throwOn = c.throwOn;
    // Set only once both windows exist and the activation has moved, so none of that preparation
    // throws. Messages to the other window pass.
    probe::hook = [&](HWND w, UINT message, WPARAM, LPARAM, LRESULT *) {
      if (w == window && message == throwOn) throw std::runtime_error("from the procedure");
      return false;
    };
    EXPECT_THROW(c.run(window), std::runtime_error);
    // Removed before the checks, since moving and destroying the window could send the same
    // message again.
    probe::hook = nullptr;
    c.check(window);
    // Still usable afterwards, and destroyed cleanly.
    EXPECT_TRUE(SetWindowPos(window, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(probe::windowRect(window).left, 20);
    DestroyWindow(window);
    DestroyWindow(other);
    EXPECT_EQ(platformTestWindowCount(), 0);
    EXPECT_EQ(platformTestGdiObjectCount(), objects);
  }
  // A creation cut short leaves no window, even one already shown.
  probe::hook = [](HWND, UINT message, WPARAM, LPARAM, LRESULT *) -> bool {
    // No window is compared here, because the handle is not known until creation returns. This
    // message comes after the window has been shown and activated, so the cleanup has to undo
    // both.
    if (message == WM_ERASEBKGND) throw std::runtime_error("from the procedure");
    return false;
  };
  EXPECT_THROW(make("", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 50, 50}), std::runtime_error);
  EXPECT_EQ(platformTestWindowCount(), 0);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

}  // namespace
