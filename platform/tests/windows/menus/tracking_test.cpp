// Menu tracking in the default procedure: the messages the window hears
// from pointer and keyboard entry to the end, mnemonics and WM_MENUCHAR,
// the queue going on inside, EndMenu, clicks outside, owner-drawn entries
// and golden pictures of the bar and of open popups.
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi_testing.h"
#include "platform/menu.h"
#include "platform/tests/gdi/golden.h"
#include "platform/tests/windows/probe.h"

namespace {

using List = std::vector<std::string>;

// Drives menu tracking with synthetic pointer and keyboard input and compares the messages the
// window receives, in order, with literal lists. The fixture builds a small menu tree and hooks
// the window's messages; heard() turns the menu ones into lines in log, and extra lets a test act
// on or answer a message. Tracking is modal, so input is split into steps that an idle hook takes
// one at a time, which lets later steps act while a menu is open. A test fills steps, calls run()
// and compares log; the popup picture is taken from inside a step.
class Tracking : public probe::Test {
 protected:
  void SetUp() override {
    probe::Test::SetUp();
    bar = CreateMenu();
    file = CreateMenu();
    recent = CreateMenu();
    edit = CreateMenu();
    help = CreateMenu();
    append(bar, MF_POPUP, file, "&File");
    append(bar, MF_POPUP, edit, "&Edit");
    append(bar, MF_POPUP | MF_HELP, help, "&Help");
    AppendMenuA(file, MF_STRING, 10, "&Open\tCtrl+O");
    AppendMenuA(file, MF_STRING | MF_GRAYED, 11, "&Save\tCtrl+S");
    // The separator takes position 2, so "&Recent" is at 3 and "E&xit" at 4. Tests address entries
    // by position, while the log shows ids for commands and positions for popups.
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    append(file, MF_POPUP, recent, "&Recent");
    AppendMenuA(file, MF_STRING, 12, "E&xit");
    AppendMenuA(recent, MF_STRING, 30, "&1 guide.vhd");
    AppendMenuA(recent, MF_STRING, 31, "&2 tour.vhs");
    AppendMenuA(edit, MF_STRING, 20, "&Copy");
    AppendMenuA(edit, MF_STRING, 21, "C&ut");
    AppendMenuA(edit, MF_STRING, 22, "&Clear");
    AppendMenuA(help, MF_STRING, 40, "&About");
    names = {{bar, "bar"}, {file, "file"}, {recent, "recent"}, {edit, "edit"}, {help, "help"}};
    window = CreateWindowExA(0, "Probe", "Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 400, 300, nullptr,
                             bar, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetActiveWindow(window);
    // The messages of creation and activation are drained before the hook goes in, so log starts
    // empty.
    probe::pump();
    probe::hook = [this](HWND to, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
      return heard(to, message, wParam, lParam, result);
    };
    platformTestSetIdleHook(
        [](void *data) {
          auto *self = static_cast<Tracking *>(data);
          if (self->steps.empty()) return;
          // The step leaves the deque before it is called, so if the call gets back into this
          // hook, the next step is taken and not the same one again.
          std::function<void()> step = std::move(self->steps.front());
          self->steps.pop_front();
          step();
        },
        this);
  }

  static void append(HMENU to, UINT flags, HMENU sub, const char *text) {
    AppendMenuA(to, flags, reinterpret_cast<UINT_PTR>(sub), text);
  }

  std::string nameOf(LPARAM menu) {
    auto found = names.find(reinterpret_cast<HMENU>(menu));
    return found == names.end() ? "?" : found->second;
  }

  // Returning false lets the message go on to the default procedure, where tracking lives; true
  // stops it there with *result as the answer.
  bool heard(HWND to, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
    // Popups are windows of their own; what they receive stays out of the log.
    if (to != window) return false;
    char line[96];
    switch (message) {
      case WM_INITMENU: log.push_back("init " + nameOf(static_cast<LPARAM>(wParam))); break;
      case WM_INITMENUPOPUP:
        // The low word of lParam is the position, in the parent menu, of the entry that opens this
        // popup: "popup recent 3" is entry 3 of File.
        log.push_back("popup " + nameOf(static_cast<LPARAM>(wParam)) + " " + std::to_string(LOWORD(lParam)));
        break;
      case WM_MENUSELECT:
        // Flags of 0xFFFF with a null menu are how WM_MENUSELECT says that the menu has closed.
        if (HIWORD(wParam) == 0xFFFF && !lParam) log.push_back("select end");
        else {
          // The first number is a command's id or a popup's position. The flags are hex: 80
          // highlighted, 10 popup, 1 grayed, 8000 by the mouse. So "select 0 8090 bar" is the
          // popup title at 0 reached by the pointer, and "select 11 81 file" a grayed command
          // reached by key.
          std::snprintf(line, sizeof line, "select %u %x %s", LOWORD(wParam), HIWORD(wParam), nameOf(lParam).c_str());
          log.push_back(line);
        }
        break;
      case WM_MENUCHAR:
        std::snprintf(line, sizeof line, "char %c %x %s", static_cast<char>(LOWORD(wParam)), HIWORD(wParam),
                      nameOf(lParam).c_str());
        log.push_back(line);
        *result = menuChar;
        // The test's menuChar stands as the answer, and extra is not asked about this message.
        return true;
      case WM_COMMAND:
        log.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
        break;
      case WM_LBUTTONDOWN:
      // Button messages are logged to show which clicks reach the window and which ones tracking
      // keeps for itself.
      case WM_LBUTTONUP: log.push_back(probe::name(message)); break;
      default: break;
    }
    // Called after the logging, so a line that extra adds follows the line of the message that
    // caused it.
    if (extra) return extra(message, wParam, lParam, result);
    return false;
  }

  static POINT centre(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // Gives the screen point at the middle of an entry. Steps call it when they run, so a popup's
  // entries are looked up once the popup is open. A failed lookup is reported with the menu's name
  // and position, and the point is then (0, 0).
  POINT entry(HMENU menu, int position) {
    RECT r{};
    EXPECT_TRUE(GetMenuItemRect(window, menu, static_cast<UINT>(position), &r)) << nameOf(reinterpret_cast<LPARAM>(menu)) << position;
    return centre(r);
  }
  void click(POINT p) { platformTestClick(p.x, p.y); }
  void keys(std::initializer_list<UINT> list) {
    for (UINT key : list) {
      platformTestKey(key, true);
      platformTestKey(key, false);
    }
  }

  // Runs the queue as the event loop does until every step has been taken
  // (each step runs when nothing else is left to do), then empties it.
  void run() {
    MSG message;
    // An empty deque means that the last step was started, not that its input was handled.
    // Tracking entered from DispatchMessageA takes further steps from within that call; input
    // still queued after the last step is left to the final pump.
    while (!steps.empty()) {
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    probe::pump();
  }

  HMENU bar = nullptr, file = nullptr, recent = nullptr, edit = nullptr, help = nullptr;
  HWND window = nullptr;
  std::map<HMENU, std::string> names;
  List log;
  std::deque<std::function<void()>> steps;
  LRESULT menuChar = 0;
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT *)> extra;
};

TEST_F(Tracking, PointerClickTitleMoveAndClickAnEntry) {
  steps = {[&] { click(entry(bar, 0)); },
           [&] {
             // This step runs inside tracking, while the window still holds the capture.
             EXPECT_EQ(GetCapture(), window);
             POINT open = entry(file, 0);
             platformTestMouseMove(open.x, open.y);
           },
           [&] { click(entry(file, 0)); }};
  run();
  // WM_COMMAND comes after the closing WM_MENUSELECT, so the window handles the command with the
  // menu already gone. Its high word is 0 for a menu.
  EXPECT_EQ(log, (List{"init bar", "select 0 8090 bar", "popup file 0", "select 10 8080 file", "select end",
                       "command 10 0"}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Tracking, PointerDragsAcrossTitlesIntoACascadeAndReleasesOnAnEntry) {
  steps = {[&] {
             POINT title = entry(bar, 0);
             platformTestMouseMove(title.x, title.y);
             // The button stays down until the last step, making this one drag: the release, not a
             // click, chooses the entry.
             platformTestMouseButton(0, true);
             POINT next = entry(bar, 1);
             platformTestMouseMove(next.x, next.y);
           },
           [&] {
             POINT back = entry(bar, 0);
             platformTestMouseMove(back.x, back.y);
           },
           [&] {
             // Both moves are made in one step, yet each must be reported. The grayed entry is
             // selected like the others, with flag 1 in 8081.
             POINT grayed = entry(file, 1), cascade = entry(file, 3);
             platformTestMouseMove(grayed.x, grayed.y);
             platformTestMouseMove(cascade.x, cascade.y);
           },
           [&] {
             POINT last = entry(recent, 1);
             platformTestMouseMove(last.x, last.y);
             platformTestMouseButton(0, false);
           }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 0 8090 bar", "popup file 0", "select 1 8090 bar", "popup edit 1",
                       "select 0 8090 bar", "popup file 0", "select 11 8081 file", "select 3 8090 file",
                       "popup recent 3", "select 31 8080 recent", "select end", "command 31 0"}));
}

TEST_F(Tracking, KeyboardF10ArrowsIntoACascadeAndReturn) {
  // The first Down opens File on entry 0, the second goes to the grayed entry 1, and the third
  // passes over the separator to 3. Right opens the cascade with its first entry selected, which
  // Return chooses.
  steps = {[&] { keys({VK_F10, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}); }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 0 90 bar", "popup file 0", "select 10 80 file", "select 11 81 file",
                       "select 3 90 file", "popup recent 3", "select 30 80 recent", "select end", "command 30 0"}));
}

TEST_F(Tracking, KeyboardWalksTitlesBothWaysAndWraps) {
  // Left from the first title goes to the last; with a menu open the new
  // title's menu opens; Left in a cascade goes back to its parent.
  steps = {[&] { keys({VK_F10, VK_LEFT, VK_RIGHT, VK_DOWN, VK_RIGHT, VK_LEFT, VK_ESCAPE, VK_ESCAPE}); }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 0 90 bar", "select 2 90 bar", "select 0 90 bar", "popup file 0",
                       "select 10 80 file", "select 1 90 bar", "popup edit 1", "select 20 80 edit",
                       "select 0 90 bar", "popup file 0", "select 10 80 file", "select end"}));
}

TEST_F(Tracking, KeyboardEntries) {
  struct Case {
    const char *what;
    std::function<void()> keys;
    // What the window answers to WM_MENUCHAR: the action in the high word, a position in the low
    // word. Zero is MNC_IGNORE.
    LRESULT menuChar;
    List log;
    int beeps;
  } cases[] = {
      {"F10 alone", [&] { keys({VK_F10, VK_ESCAPE}); }, 0, {"init bar", "select 0 90 bar", "select end"}, 0},
      {"Alt alone", [&] { keys({VK_MENU, VK_ESCAPE}); }, 0, {"init bar", "select 0 90 bar", "select end"}, 0},
      {"Alt alone, Alt again ends it", [&] { keys({VK_MENU, VK_MENU}); }, 0,
       {"init bar", "select 0 90 bar", "select end"}, 0},
      {"F10 with a key between", [&] {
         // F10 enters the menu on its release, and only if no other key came in between, so the
         // log stays empty.
         platformTestKey(VK_F10, true);
         keys({'A'});
         platformTestKey(VK_F10, false);
       },
       0, {}, 0},
      {"Alt with a key between (Alt+Y)", [&] {
         // No title has the mnemonic y, so the window is asked; the answer 0 beeps once and ends
         // tracking without a title having been selected.
         platformTestKey(VK_MENU, true);
         keys({'Y'});
         platformTestKey(VK_MENU, false);
       },
       0, {"init bar", "char y 0 bar", "select end"}, 1},
      {"Alt+E opens its title", [&] {
         platformTestKey(VK_MENU, true);
         keys({'E'});
         platformTestKey(VK_MENU, false);
         keys({VK_ESCAPE, VK_ESCAPE});
       },
       0, {"init bar", "select 1 90 bar", "popup edit 1", "select 20 80 edit", "select end"}, 0},
      {"Alt+Q answered MNC_EXECUTE 2", [&] {
         // MNC_EXECUTE on a title with a popup opens it and selects its first entry, as the
         // title's own mnemonic would.
         platformTestKey(VK_MENU, true);
         keys({'Q'});
         platformTestKey(VK_MENU, false);
         keys({VK_ESCAPE, VK_ESCAPE});
       },
       MAKELRESULT(2, MNC_EXECUTE),
       {"init bar", "char q 0 bar", "select 2 90 bar", "popup help 2", "select 40 80 help", "select end"}, 0},
      {"Alt+Q answered MNC_SELECT 1", [&] {
         // MNC_SELECT only lights the title and opens nothing, so one Escape is enough to leave.
         platformTestKey(VK_MENU, true);
         keys({'Q'});
         platformTestKey(VK_MENU, false);
         keys({VK_ESCAPE});
       },
       MAKELRESULT(1, MNC_SELECT), {"init bar", "char q 0 bar", "select 1 90 bar", "select end"}, 0},
      {"Alt+Q answered MNC_CLOSE", [&] {
         // MNC_CLOSE ends tracking silently, unlike the ignored character above, which beeps.
         platformTestKey(VK_MENU, true);
         keys({'Q'});
         platformTestKey(VK_MENU, false);
       },
       MAKELRESULT(0, MNC_CLOSE), {"init bar", "char q 0 bar", "select end"}, 0},
      {"Alt+Q answered MNC_EXECUTE past the end", [&] {
         // The bar has titles 0 to 2, so position 3 names none: nothing is selected, and tracking
         // ends with a beep as for an ignored character.
         platformTestKey(VK_MENU, true);
         keys({'Q'});
         platformTestKey(VK_MENU, false);
       },
       MAKELRESULT(3, MNC_EXECUTE), {"init bar", "char q 0 bar", "select end"}, 1},
  };
  for (const Case &c : cases) {
    log.clear();
    menuChar = c.menuChar;
    // The beep count is a running total, so each case compares only its own increase.
    int beeps = platformTestBeepCount();
    steps = {c.keys};
    run();
    EXPECT_EQ(log, c.log) << c.what;
    EXPECT_EQ(platformTestBeepCount() - beeps, c.beeps) << c.what;
    // The cases share one window and menu, so each one has to leave tracking before the next
    // begins.
    EXPECT_EQ(GetCapture(), nullptr) << c.what;
  }
}

TEST_F(Tracking, ACommandTitleIsChosenByAClickReturnOrItsMnemonic) {
  // The new title has no popup and goes in at 2, moving Help to 3. It is therefore logged by its
  // id, 50, and without the popup flag: 8080 rather than 8090.
  InsertMenuA(bar, 2, MF_BYPOSITION, 50, "&Now");
  DrawMenuBar(window);
  struct Case {
    const char *what;
    std::function<void()> input;
    List log;
  } cases[] = {
      {"click", [&] { click(entry(bar, 2)); }, {"init bar", "select 50 8080 bar", "select end", "command 50 0"}},
      {"F10, Left, Return", [&] { keys({VK_F10, VK_LEFT, VK_LEFT, VK_RETURN}); },
       {"init bar", "select 0 90 bar", "select 3 90 bar", "select 50 80 bar", "select end", "command 50 0"}},
      {"Alt+N", [&] {
         platformTestKey(VK_MENU, true);
         keys({'N'});
         platformTestKey(VK_MENU, false);
       },
       {"init bar", "select 50 80 bar", "select end", "command 50 0"}},
  };
  for (const Case &c : cases) {
    log.clear();
    steps = {c.input};
    run();
    EXPECT_EQ(log, c.log) << c.what;
  }
  // Grayed, a click on it chooses nothing and the press outside ends it.
  EnableMenuItem(bar, 50, MF_BYCOMMAND | MF_GRAYED);
  log.clear();
  // The first click leaves tracking running on the grayed title, so a second one is needed, at a
  // point beyond the window, which spans (100, 80) to (500, 380).
  steps = {[&] { click(entry(bar, 2)); }, [&] { click(POINT{790, 590}); }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 50 8081 bar", "select end"}));
}

TEST_F(Tracking, MnemonicsInAPopupChooseOrCycleAndUnmatchedOnesAskTheWindow) {
  // Edit holds "&Copy", "C&ut" and "&Clear": c goes from one c to the next
  // without choosing; u chooses at once; z asks WM_MENUCHAR.
  menuChar = MAKELRESULT(1, MNC_EXECUTE);
  steps = {[&] {
    platformTestKey(VK_MENU, true);
    keys({'E'});
    // Letting go of Alt does not close the menu it opened: the keys that follow still go to the
    // popup.
    platformTestKey(VK_MENU, false);
    // Edit opens on entry 20, so the three c's select 22, 20 and 22. Then z matches nothing, and
    // WM_MENUCHAR carries 10, the popup flag, where the bar gives 0.
    keys({'C', 'C', 'C', 'Z'});
  }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 1 90 bar", "popup edit 1", "select 20 80 edit", "select 22 80 edit",
                       "select 20 80 edit", "select 22 80 edit", "char z 10 edit", "select 21 80 edit", "select end",
                       "command 21 0"}));
}

TEST_F(Tracking, TheQueueRunsInsideAndEndMenuEndsItWithoutACommand) {
  extra = [&](UINT message, WPARAM wParam, LPARAM, LRESULT *) {
    if (message == WM_INITMENU) {
      // Posted from WM_INITMENU, at the start of tracking, so both the message and the timer can
      // only be served by the loop that runs the menu.
      PostMessageA(window, WM_USER + 3, 0, 0);
      SetTimer(window, 7, 100, nullptr);
    }
    if (message == WM_USER + 3) log.push_back("posted");
    if (message == WM_TIMER && wParam == 7) {
      log.push_back(GetCapture() == window ? "timer while tracking" : "timer");
      // The timer repeats until it is killed, so it is stopped before a second "timer" line could
      // appear.
      KillTimer(window, 7);
      EXPECT_TRUE(EndMenu());
    }
    return false;
  };
  steps = {[&] { keys({VK_F10}); }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 0 90 bar", "posted", "timer while tracking", "select end"}));
  EXPECT_TRUE(EndMenu());  // nothing tracked: still TRUE
}

// Each time the tracking has read all there was, it tells the window
// before it waits (WM_ENTERIDLE, MSGF_MENU, the innermost popup or null
// while the bar alone is lit), so that the window's program serves its own
// queues meanwhile; EndMenu from there ends the tracking without a wait.
TEST_F(Tracking, TheWindowHearsEachIdleSpellAndMayEndTheMenuThere) {
  int idles = 0;
  extra = [&](UINT message, WPARAM wParam, LPARAM lParam, LRESULT *) {
    if (message != WM_ENTERIDLE) return false;
    HWND popup = reinterpret_cast<HWND>(lParam);
    log.push_back(std::string("idle ") + (wParam == MSGF_MENU ? "menu " : "? ") +
                  (!popup ? "bar" : IsWindowVisible(popup) ? "popup" : "?"));
    // The first idle spell comes with only the bar lit, the second after Down has opened File.
    // Ending on the second shows that the popup closes from here too.
    if (++idles == 2) {
      EXPECT_TRUE(EndMenu());
    }
    return false;
  };
  // Two steps, because the second is held back until the queue has run dry; that produces the idle
  // spell between F10 and Down.
  steps = {[&] { keys({VK_F10}); }, [&] { keys({VK_DOWN}); }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 0 90 bar", "idle menu bar", "popup file 0", "select 10 80 file",
                       "idle menu popup", "select end"}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Tracking, AProcedureThrowingWhileTrackingLeavesNoCaptureNorPopupsBehind) {
  struct Thrown {};
  int selects = 0;
  extra = [&](UINT message, WPARAM, LPARAM, LRESULT *) {
    // The third selection is the second entry of File, after the title and the first entry, so the
    // exception leaves with a popup open and the capture held.
    if (message == WM_MENUSELECT && ++selects == 3) throw Thrown{};
    return false;
  };
  steps = {[&] { keys({VK_F10, VK_DOWN, VK_DOWN}); }};
  EXPECT_THROW(run(), Thrown);
  EXPECT_EQ(GetCapture(), nullptr);
  // Only the fixture's window may be left.
  EXPECT_EQ(platformTestWindowCount(), 1);  // the popup went
  // Tracking starts afresh.
  extra = nullptr;
  log.clear();
  steps = {[&] { keys({VK_F10, VK_ESCAPE}); }};
  run();
  EXPECT_EQ(log, (List{"init bar", "select 0 90 bar", "select end"}));
  // Painting the bar cut short by an owner-drawn title leaves no DC or
  // font behind.
  ModifyMenuA(bar, 1, MF_BYPOSITION | MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(edit), nullptr);
  int objects = platformTestGdiObjectCount();
  extra = [&](UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    // Measuring has to succeed for the drawing to be reached; the exception then comes in the
    // middle of painting the bar.
    if (message == WM_MEASUREITEM) reinterpret_cast<MEASUREITEMSTRUCT *>(lParam)->itemWidth = 30;
    if (message == WM_DRAWITEM) throw Thrown{};
    return message == WM_MEASUREITEM;
  };
  EXPECT_THROW(DrawMenuBar(window), Thrown);
  EXPECT_EQ(platformTestGdiObjectCount(), objects);
}

TEST_F(Tracking, AClickOutsideEndsTrackingAndIsEaten) {
  RECT client;
  GetWindowRect(window, &client);
  // The rectangle is the window's outer one in screen coordinates, (100, 80) to (500, 380), which
  // puts this point at (300, 280).
  POINT inside{client.left + 200, client.top + 200};
  struct Case {
    const char *what;
    std::function<void()> second;
  } cases[] = {
      {"in the window", [&] { click(inside); }},
      {"on the desktop", [&] { click(POINT{790, 590}); }},
      {"on the open title", [&] { click(entry(bar, 0)); }},
  };
  for (const Case &c : cases) {
    log.clear();
    steps = {[&] { click(entry(bar, 0)); }, c.second};
    run();
    // The second click adds neither a button message nor a command. Clicking the open title closes
    // the menu rather than opening it again.
    EXPECT_EQ(log, (List{"init bar", "select 0 8090 bar", "popup file 0", "select end"})) << c.what;
    // The next click is the window's again (away from the last one, which
    // would make it a double-click).
    log.clear();
    click(POINT{inside.x + 20, inside.y});
    probe::pump();
    EXPECT_EQ(log, (List{"WM_LBUTTONDOWN", "WM_LBUTTONUP"})) << c.what;
  }
}

TEST_F(Tracking, OwnerDrawnTitlesAndEntriesAreMeasuredOnceAndDrawnByTheWindow) {
  // For an owner-drawn entry the last argument is a value handed back as itemData. Here 0xE0 marks
  // the title and 0xC0 the entry, so the handler can tell them apart.
  ModifyMenuA(bar, 1, MF_BYPOSITION | MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(edit),
              reinterpret_cast<LPCSTR>(uintptr_t{0xE0}));
  ModifyMenuA(edit, 0, MF_BYPOSITION | MF_OWNERDRAW, 20, reinterpret_cast<LPCSTR>(uintptr_t{0xC0}));
  List drawn;
  RECT titleRect{}, entryRect{};
  extra = [&](UINT message, WPARAM, LPARAM lParam, LRESULT *) {
    char line[96];
    if (message == WM_MEASUREITEM) {
      auto *measure = reinterpret_cast<MEASUREITEMSTRUCT *>(lParam);
      std::snprintf(line, sizeof line, "measure %u %x %lx", measure->CtlType, measure->itemID,
                    static_cast<unsigned long>(measure->itemData));
      drawn.push_back(line);
      // These sizes are what the rectangle checks below build on: 40 plus margins for the title's
      // width, 20 for the entry's height.
      measure->itemWidth = 40;
      measure->itemHeight = 20;
      return true;
    }
    if (message == WM_DRAWITEM) {
      auto *draw = reinterpret_cast<DRAWITEMSTRUCT *>(lParam);
      // For menus hwndItem holds the menu's handle, so nameOf() can name it. Action 1 draws the
      // whole entry and 2 a change of selection; state 1 is selected.
      std::snprintf(line, sizeof line, "draw %lx %u %x %s", static_cast<unsigned long>(draw->itemData),
                    draw->itemAction, draw->itemState, nameOf(reinterpret_cast<LPARAM>(draw->hwndItem)).c_str());
      drawn.push_back(line);
      (draw->itemData == 0xE0 ? titleRect : entryRect) = draw->rcItem;
      return true;
    }
    return false;
  };
  DrawMenuBar(window);
  // A title's id is its popup's handle: told apart by the data.
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].substr(0, 10), "measure 1 ");
  EXPECT_EQ(drawn[0].substr(drawn[0].size() - 3), " e0");
  EXPECT_EQ(drawn[1], "draw e0 1 0 bar");
  // The title is as wide as measured plus a margin on each side, in the
  // bar row, in window coordinates.
  RECT shown{};
  ASSERT_TRUE(GetMenuItemRect(window, bar, 1, &shown));
  RECT outer;
  GetWindowRect(window, &outer);
  // Half the check mark's width goes on each side, rounded down before doubling: a metric of 13
  // would add 12, not 13.
  EXPECT_EQ(titleRect.right - titleRect.left, 40 + GetSystemMetrics(SM_CXMENUCHECK) / 2 * 2);
  // GetMenuItemRect answers in screen coordinates while a title is drawn in window coordinates, so
  // the window's corner is subtracted.
  EXPECT_EQ(titleRect.left, shown.left - outer.left);
  EXPECT_EQ(titleRect.top, shown.top - outer.top);
  drawn.clear();
  DrawMenuBar(window);
  EXPECT_EQ(drawn, (List{"draw e0 1 0 bar"}));  // measured once

  drawn.clear();
  steps = {[&] { click(entry(bar, 1)); }, [&] { keys({VK_DOWN, VK_ESCAPE, VK_ESCAPE}); }};
  run();
  // Opening draws the title selected, then measures the entry (id 20 is 14 in hex) on the popup's
  // first showing and draws it unselected. Down redraws it as selected, and leaving draws the
  // title plain again.
  EXPECT_EQ(drawn, (List{"draw e0 1 1 bar", "measure 1 14 c0", "draw c0 1 0 edit", "draw c0 2 1 edit",
                         "draw e0 1 0 bar"}));
  EXPECT_EQ(entryRect.bottom - entryRect.top, 20);
}

// ---- Golden pictures

class TrackingPictures : public Tracking {
 protected:
  void SetUp() override {
    Tracking::SetUp();
    ModifyMenuA(bar, 1, MF_BYPOSITION | MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(edit), "&Edit");
    // Every kind of entry in File: the bold default, an accelerator, a
    // grayed one, a separator, a check, a radio dot, a cascade, and a
    // second column after a line.
    SetMenuDefaultItem(file, 0, TRUE);
    InsertMenuA(file, 3, MF_BYPOSITION | MF_CHECKED, 13, "&Word wrap");
    InsertMenuA(file, 4, MF_BYPOSITION, 14, "&Left");
    // After the two insertions File holds "&Left" at 4, "&Recent" at 5 and "E&xit" at 6. The radio
    // group is the single entry 4, which gets the dot.
    CheckMenuRadioItem(file, 4, 4, 4, MF_BYPOSITION);
    ModifyMenuA(file, 6, MF_BYPOSITION | MF_MENUBARBREAK, 12, "E&xit\tAlt+F4");
    probe::pump();
  }
  void shoot(const char *name, RECT area) {
    std::string path = std::string(name) + ".png";
    // A failed write leaves only this helper, so a step that calls it still goes on to send its
    // closing keys.
    ASSERT_TRUE(platformTestWriteScreenPng(&area, path.c_str()));
    expectGoldenFile(name, path);
  }
};

TEST_F(TrackingPictures, GoldenMenuBar) {
  RECT outer;
  GetWindowRect(window, &outer);
  shoot("menu-bar", RECT{outer.left, outer.top, outer.right, outer.top + 50});
}

TEST_F(TrackingPictures, GoldenOpenPopupWithACascade) {
  RECT outer;
  GetWindowRect(window, &outer);
  // Down opens File on entry 0, the first Up wraps to the last entry at 6, the second reaches the
  // cascade at 5, and Right opens it.
  steps = {[&] { keys({VK_F10, VK_DOWN, VK_UP, VK_UP, VK_RIGHT}); },
           [&] {
             // The picture is taken within a step because the popups exist only while tracking
             // runs.
             shoot("menu-popup", RECT{outer.left, outer.top, outer.right + 60, outer.top + 200});
             // One Escape each for the cascade, the File popup and the bar; without them run()
             // would stay inside tracking.
             keys({VK_ESCAPE, VK_ESCAPE, VK_ESCAPE});
           }};
  run();
  EXPECT_EQ(log.back(), "select end");
}

}  // namespace
