// The window's default handler slots reached through the handler table
// (geometry, window state, key down and the application's command after
// it), and the coordinate translation between windows.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <utility>

#include "runtime/vdict.h"
#include "runtime/vguard.h"
#include "window/tests/app/route_test.h"

namespace {

using namespace routetest;

using RouteSlots = RouteTest;

// ---- geometry ----------------------------------------------------------------------------------

int notified;
void countNotify(vwindow *, vevent *) { notified++; }
int resized;
void countResize(vwindow *) { resized++; }

TEST_F(RouteSlots, GeometryEventsSetThePositionOrSizeAndAnnounceRect) {
  vwindowSetResizeHook(countResize);
  const struct {
    const char *what;
    uint8_t flags;
    vrect expected;
    bool announced, resizes;
  } cases[] = {
      {"nothing changed", 0, R(100, 100, 200, 100), false, false},
      {"moved", vwindowMOVED, R(-5, 700, 200, 100), true, false},
      {"resized", vwindowRESIZED, R(100, 100, 40, 300), true, true},
      {"both", vwindowMOVED | vwindowRESIZED, R(-5, 700, 40, 300), true, true},
      {"unknown flags only", 0x4, R(100, 100, 200, 100), false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vwindow *window = recording();
    vrect start = R(100, 100, 200, 100);
    vwindowSetRect(window, &start);
    vwindowSetNotify(window, countNotify);
    vwindowOpen(window);
    wintest::notes().clear();
    notified = resized = 0;

    Event event(veventGEOMETRY, window);
    event.e.u.geometry = {-5, 700, 40, 300, c.flags};
    EXPECT_EQ(event.dispatch(), 1);
    EXPECT_EQ(wintest::text(window->rect), wintest::text(c.expected));
    EXPECT_EQ(notified, 1) << "slot 65 runs in every case";
    EXPECT_EQ(resized, c.resizes ? 1 : 0);
    std::vector<wintest::Note> rects;
    for (const wintest::Note &note : wintest::notes())
      if (note.window == window && note.attribute == "Rect") rects.push_back(note);
    ASSERT_EQ(rects.size(), c.announced ? 1u : 0u);
    if (c.announced) {
      EXPECT_EQ(rects[0].oldText, "100,100 200x100");
      EXPECT_EQ(rects[0].valueText, wintest::text(c.expected));
    }
  }
}

// ---- window state ------------------------------------------------------------------------------

int closeRequests;
void countCloseRequest(vwindow *) { closeRequests++; }

TEST_F(RouteSlots, WindowStateSubTypesChangeTheStateAndTheChildren) {
  vwindowSetCloseRequestHook(countCloseRequest);
  enum Start { kPlain, kMaximized, kIconified, kFlagged };
  const struct {
    int subType;
    Start start;
    uint16_t set, cleared;  // state bits after the event
    bool closes;
    bool childIconified;
  } cases[] = {
      {0, kPlain, vwindowSTATE_OPEN, vwindowSTATE_MAXIMIZED | vwindowSTATE_ICONIFIED | vwindowSTATE_FLAG2, false,
       false},
      {1, kPlain, 0, vwindowSTATE_OPEN, true, false},
      {2, kPlain, vwindowSTATE_MAXIMIZED, 0, false, false},
      {3, kMaximized, 0, vwindowSTATE_MAXIMIZED, false, false},
      {4, kPlain, vwindowSTATE_ICONIFIED, 0, false, true},
      {5, kIconified, 0, vwindowSTATE_ICONIFIED, false, false},
      {6, kPlain, vwindowSTATE_FLAG2, 0, false, false},
      {7, kFlagged, 0, vwindowSTATE_FLAG2, false, false},
      {8, kPlain, vwindowSTATE_OPEN, vwindowSTATE_MAXIMIZED | vwindowSTATE_ICONIFIED | vwindowSTATE_FLAG2, false,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "sub-type " << c.subType);
    vwindow *window = make();
    vwindowSetNotify(window, countNotify);
    // A child that was never opened follows its leader's iconify whatever
    // the native layer.
    vwindow *child = make();
    vwindowSetLeader(child, window);
    vwindowOpen(window);
    if (c.start == kMaximized) window->state |= vwindowSTATE_MAXIMIZED;
    if (c.start == kIconified) vwindowIconify(window);
    if (c.start == kFlagged) vwindowSetFlag2(window);
    ASSERT_EQ(vwindowIsIconified(child), c.start == kIconified);
    notified = closeRequests = 0;

    Event event(veventWINDOW_STATE, window);
    event.e.u.windowState = static_cast<uint8_t>(c.subType);
    EXPECT_EQ(event.dispatch(), 1);
    EXPECT_EQ(window->state & c.set, c.set);
    EXPECT_EQ(window->state & c.cleared, 0);
    EXPECT_EQ(closeRequests, c.closes ? 1 : 0);
    EXPECT_EQ(vwindowIsIconified(child), c.childIconified);
    EXPECT_EQ(notified, 1);
  }
}

// ---- key down ----------------------------------------------------------------------------------

// The window's own key commands, as a native layer would keep them.
std::map<uint32_t, const char *> &windowKeys() {
  static std::map<uint32_t, const char *> keys;
  return keys;
}
const vname *fakeLookup(vwindow *, uint32_t word) {
  auto found = windowKeys().find(word);
  return found == windowKeys().end() ? nullptr : N(found->second);
}
int printed;
void countPrint(vwindow *) { printed++; }

const uint32_t kReturn = keyWord(0xFC0D, 0);   // a named key
const uint32_t kCtrlP = keyWord('p', 2);

// A key down issues the command its selector names on the window when it
// is enabled; the window's own binding wins over the application's.
TEST_F(RouteSlots, AKeyDownIssuesTheWindowsEnabledCommand) {
  vwindowInstallKeyCommands(nullptr, fakeLookup);
  vwindowInstallPrint(countPrint);
  const struct {
    const char *what;
    uint32_t key;
    const char *applicationBinds;
    const char *windowBinds;
    const char *disabled;  // in the window's command space
    int answered;
    bool closed;
    int prints;
    const char *binding;
  } cases[] = {
      {"bound by the application", kReturn, "Close", nullptr, nullptr, 1, true, 0, "Close"},
      {"bound by the window over the application", kReturn, "Close", "Print", nullptr, 1, false, 1, "Print"},
      {"bound by the window alone", kCtrlP, nullptr, "Print", nullptr, 1, false, 1, "Print"},
      {"a disabled command is not issued", kReturn, "Close", nullptr, "Close", 0, false, 0, "Close"},
      {"disabled in the window, other binding", kCtrlP, nullptr, "Print", "Close", 1, false, 1, "Print"},
      {"bound to nothing", kCtrlP, nullptr, nullptr, nullptr, 0, false, 0, ""},
      {"bound to a selector without a command", kReturn, "Nowhere", nullptr, nullptr, 0, false, 0, "Nowhere"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    windowKeys().clear();
    if (c.windowBinds) windowKeys()[c.key] = c.windowBinds;
    vdictGuard keys(vdictCreate(vdictHashPointer));
    if (c.applicationBinds) bindKey(keys.get(), c.key, c.applicationBinds);
    vdict *saved = std::exchange(application->keys, keys.get());
    vwindow *window = openAt(100, 100, 200, 100, vwindowGetClass());
    if (c.disabled) vwindowSetSpaceOwned(window, disabling(c.disabled));
    printed = 0;

    Event event(veventKEY_DOWN, window);
    event.e.u.key.keyWord = static_cast<int32_t>(c.key);
    EXPECT_EQ(event.dispatch(), c.answered);
    application->keys = saved;
    EXPECT_EQ(!vwindowIsOpen(window), c.closed);
    EXPECT_EQ(printed, c.prints);
    EXPECT_STREQ(event.e.binding ? event.e.binding : "", c.binding);
  }
}

// Without a native key dictionary a window's keys come from its class's
// key map, named keys (the word's top bit set) as well as characters.
TEST_F(RouteSlots, TheClassKeyMapAnswersNamedAndPlainKeys) {
  vwindowInstallKeyCommands(nullptr, nullptr);
  vdict *classKeys = vobjectGetClassKeyMap(vwindowGetClass());
  ASSERT_NE(classKeys, nullptr);
  const uint32_t kF1 = keyWord(0xFCBE, 0);
  bindKey(classKeys, kReturn, "Close");
  bindKey(classKeys, kF1, "Help");
  bindKey(classKeys, kCtrlP, "Print");
  vwindow *window = openAt(100, 100, 200, 100, vwindowGetClass());
  const struct {
    uint32_t key;
    const char *selector;
  } cases[] = {{kReturn, "Close"}, {kF1, "Help"}, {kCtrlP, "Print"}, {keyWord(0xFC0D, 2), ""}, {keyWord('p', 0), ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.selector);
    const vname *found = vwindowLookupKeyCommand(window, c.key);
    EXPECT_STREQ(found ? found : "", c.selector);
  }
}

// A key down the window leaves unhandled goes to the application's command
// for the selector, when that is enabled.
TEST_F(RouteSlots, AKeyDownTheWindowLeavesGoesToTheApplicationsEnabledCommand) {
  vwindow *window = openAt(100, 100);
  answer() = 0;  // the recording window handles no key
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    vcommandSpace *space = disabled ? disabling("StopProcess") : nullptr;
    vapplicationSetSpace(application, space);
    bindKey(application->keys, kReturn, "StopProcess");
    int stopsBefore = veventGetMainLoop()->stops;

    Event event(veventKEY_DOWN, window);
    event.e.u.key.keyWord = static_cast<int32_t>(kReturn);
    EXPECT_EQ(event.dispatch(), disabled ? 0 : 1);
    EXPECT_EQ(veventGetMainLoop()->stops - stopsBefore, disabled ? 0 : 1);
    EXPECT_STREQ(event.e.binding, "StopProcess");
    ASSERT_FALSE(hits().empty());
    EXPECT_EQ(hits().back().slot, 80) << "the window was asked first";
    EXPECT_EQ(hits().back().binding, "StopProcess");
    vapplicationSetSpace(application, nullptr);
    if (space) vinstanceDestroy(&space->object.instance);
  }
  veventGetMainLoop()->stops = 0;
}

// Key releases take the selector as their binding too, and the key word
// found in the application class's key map serves when the application's
// own dictionary lacks it.
TEST_F(RouteSlots, KeyEventsTakeTheirSelectorFromTheApplicationOrItsClass) {
  vwindow *window = openAt(100, 100);
  vdict *classKeys = vobjectGetClassKeyMap(vapplicationClassOf(application));
  ASSERT_NE(classKeys, nullptr);
  const uint32_t kF5 = keyWord(0xFCC2, 8);
  bindKey(classKeys, kF5, "Refresh");
  bindKey(application->keys, kCtrlP, "Print");
  const struct {
    uint32_t key;
    const char *binding;
  } cases[] = {{kF5, "Refresh"}, {kCtrlP, "Print"}, {keyWord('q', 0), ""}};
  for (const auto &c : cases) {
    for (int type : {veventKEY_DOWN, veventKEY_UP}) {
      SCOPED_TRACE(testing::Message() << c.binding << " " << type);
      Event event(type, window);
      event.e.u.key.keyWord = static_cast<int32_t>(c.key);
      EXPECT_EQ(routeOnce(event).binding, c.binding);
    }
  }
}

// ---- translation -------------------------------------------------------------------------------

int mdiCalls;
void fakeMdiAdjust(vwindow *, vwindow *, int *x, int *y) {
  mdiCalls++;
  *x += 1000;
  *y -= 7;
}

TEST_F(RouteSlots, TranslationConvertsPositionsKeepsTheRestAndAppliesTheMDIAdjustment) {
  vwindow *from = make();
  vwindow *to = make();
  vrect a = R(100, 200, 50, 50), b = R(-300, 50, 70, 80);
  vwindowSetRect(from, &a);
  vwindowSetRect(to, &b);

  int x, y;
  vwindowTranslatePoint(from, to, 1, 2, &x, &y);
  EXPECT_EQ(x, 1 + 100 + 300);
  EXPECT_EQ(y, 2 + 200 - 50);
  vrect moved;
  vrect given = R(1, 2, 30, 40);
  vwindowTranslateRect(from, to, &given, &moved);
  EXPECT_EQ(wintest::text(moved), "401,152 30x40");

  Event key(veventKEY_DOWN, from, 1, 2);
  key.e.u.key.virtualKey = 0x41;
  key.e.u.key.keyWord = static_cast<int32_t>(keyWord('a', 2));
  key.e.u.key.character = 'a';
  key.e.binding = N("Select");
  vwindowTranslateEvent(from, to, &key.e);
  EXPECT_EQ(key.e.window, to);
  EXPECT_EQ(key.e.u.key.x, 401);
  EXPECT_EQ(key.e.u.key.y, 152);
  EXPECT_EQ(key.e.u.key.virtualKey, 0x41);
  EXPECT_EQ(key.e.u.key.keyWord, static_cast<int32_t>(keyWord('a', 2)));
  EXPECT_EQ(key.e.u.key.character, 'a');
  EXPECT_STREQ(key.e.binding, "Select");

  Event geometry(veventGEOMETRY, from);
  geometry.e.u.geometry = {1, 2, 3, 4, 3};
  vwindowTranslateEvent(from, to, &geometry.e);
  EXPECT_EQ(geometry.e.window, to);
  EXPECT_EQ(geometry.e.u.geometry.x, 1) << "other types keep their fields";

  // A key event's 16-bit position is pinned at its range's edges, on both
  // sides of each; a pointer event's 32-bit position is not.
  vrect origin = R(0, 0, 10, 10), far = R(-32000, 32000, 10, 10);
  vwindowSetRect(from, &origin);
  vwindowSetRect(to, &far);
  const struct {
    int x, y;
    int keyX, keyY;
  } edges[] = {
      {767, -767, 32767, -32767}, {768, -768, 32767, -32768}, {769, -769, 32767, -32768}, {766, -766, 32766, -32766},
  };
  for (const auto &c : edges) {
    SCOPED_TRACE(testing::Message() << c.x);
    Event k(veventKEY_UP, from, c.x, c.y);
    vwindowTranslateEvent(from, to, &k.e);
    EXPECT_EQ(k.e.u.key.x, c.keyX);
    EXPECT_EQ(k.e.u.key.y, c.keyY);
    Event p(veventDRAG, from, c.x, c.y);
    vwindowTranslateEvent(from, to, &p.e);
    EXPECT_EQ(p.e.u.pointer.x, c.x + 32000);
    EXPECT_EQ(p.e.u.pointer.y, c.y - 32000);
  }

  vwindowInstallMDI(nullptr, fakeMdiAdjust);
  vwindowTranslatePoint(from, to, 0, 0, &x, &y);
  EXPECT_EQ(mdiCalls, 1);
  EXPECT_EQ(x, 32000 + 1000);
  EXPECT_EQ(y, -32000 - 7);
}

}  // namespace
