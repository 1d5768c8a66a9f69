// The application's handler table: which window each event reaches, with
// what coordinates and binding, and which events are dropped.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vscribe.h"
#include "window/tests/app/route_test.h"

namespace {

using namespace routetest;

using RouteTable = RouteTest;

const char *typeName(int type) {
  static const char *const names[veventTYPE_COUNT] = {"plain", "button down", "button up", "drag step", "drag",
                                                      "geometry", "focus in", "focus out", "key down", "key up",
                                                      "enter", "leave", "window state", "expose", "motion"};
  return names[type];
}

// Every type the table routes, with the slot it ends in.
struct Routed {
  int type;
  int slot;
};
constexpr Routed kRouted[] = {
    {veventBUTTON_DOWN, 73}, {veventBUTTON_UP, 74}, {veventDRAG_STEP, 76}, {veventDRAG, 75}, {veventMOTION, 77},
    {veventGEOMETRY, 68},    {veventFOCUS_IN, 78},  {veventFOCUS_OUT, 79}, {veventENTER, 71}, {veventLEAVE, 72},
    {veventWINDOW_STATE, 69}, {veventUPDATE, 70},   {veventKEY_DOWN, 80},  {veventKEY_UP, 81},
};

TEST_F(RouteTable, EachTypeReachesItsSlotOnItsOwnWindowAndAnswersWhatTheSlotAnswers) {
  vwindow *window = openAt(100, 100);
  EXPECT_EQ(veventGetHandlerTable(), &application->handlers);
  for (const Routed &routed : kRouted) {
    SCOPED_TRACE(typeName(routed.type));
    hits().clear();
    for (int answered : {0, 1, 7}) {
      answer() = answered;
      Event event(routed.type, window, 5, 6);
      EXPECT_EQ(event.dispatch(), answered);
    }
    ASSERT_EQ(hits().size(), 3u);
    EXPECT_EQ(hits()[0].slot, routed.slot);
    EXPECT_EQ(hits()[0].window, window);
    if (routed.type != veventGEOMETRY && routed.type != veventWINDOW_STATE) {
      EXPECT_EQ(hits()[0].x, 5);
      EXPECT_EQ(hits()[0].y, 6);
    }
  }
  // The plain type stays with the loop's default handler.
  EXPECT_EQ(application->handlers.handlers[veventPLAIN], veventDefaultHandler);
}

TEST_F(RouteTable, TheDefaultSlotsAnswerHandledForWindowEventsAndNotHandledForPointerAndKeyEvents) {
  vwindow *window = openAt(100, 100, 200, 100, vwindowGetClass());
  const struct {
    int type;
    int answered;
  } cases[] = {
      {veventBUTTON_DOWN, 0}, {veventBUTTON_UP, 0}, {veventDRAG_STEP, 0}, {veventDRAG, 0},   {veventMOTION, 0},
      {veventGEOMETRY, 1},    {veventFOCUS_IN, 1},  {veventFOCUS_OUT, 1}, {veventENTER, 1},  {veventLEAVE, 1},
      {veventWINDOW_STATE, 1}, {veventKEY_DOWN, 0}, {veventKEY_UP, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(typeName(c.type));
    Event event(c.type, window);
    EXPECT_EQ(event.dispatch(), c.answered);
  }
  EXPECT_TRUE(vwindowIsOpen(window));
}

TEST_F(RouteTable, EventsForAbsentOrClosedWindowsAreDropped) {
  vwindow *closed = make(recordingClass());
  vwindow *opened = openAt(300, 300);
  hits().clear();  // what opening it told it (over the native layer)
  for (const Routed &routed : kRouted) {
    SCOPED_TRACE(typeName(routed.type));
    for (vwindow *window : {static_cast<vwindow *>(nullptr), closed}) {
      Event event(routed.type, window);
      EXPECT_EQ(event.dispatch(), 0);
    }
  }
  EXPECT_TRUE(hits().empty());
  EXPECT_EQ(application->windows[vapplicationWINDOW_BUTTON], nullptr) << "a dropped press is not recorded";
  EXPECT_EQ(application->windows[vapplicationWINDOW_KEY], nullptr);
  EXPECT_TRUE(vwindowIsOpen(opened));
}

// While a window grabs, pointer and key events reach it (raised for
// presses) with coordinates relative to it, open or closed; window and
// expose events stay with their own window.
TEST_F(RouteTable, AGrabTakesPointerAndKeyEventsButNotWindowOrExposeEvents) {
  vwindow *other = openAt(100, 100);
  for (bool grabOpen : {true, false}) {
    SCOPED_TRACE(grabOpen ? "open grab" : "closed grab");
    vwindow *grab = grabOpen ? openAt(300, 200) : make(recordingClass());
    if (!grabOpen) {
      vrect rect = R(300, 200, 50, 50);
      vwindowSetRect(grab, &rect);
    }
    grabbing() = grab;
    // The last press was elsewhere: a grab still wins.
    application->windows[vapplicationWINDOW_BUTTON] = other;
    application->windows[vapplicationWINDOW_KEY] = other;
    const struct {
      int type;
      bool toGrab, raised;
    } cases[] = {
        {veventBUTTON_DOWN, true, true},  {veventBUTTON_UP, true, false}, {veventDRAG_STEP, true, false},
        {veventDRAG, true, false},        {veventMOTION, true, false},    {veventKEY_DOWN, true, true},
        {veventKEY_UP, true, false},      {veventGEOMETRY, false, false}, {veventFOCUS_IN, false, false},
        {veventFOCUS_OUT, false, false},  {veventENTER, false, false},    {veventLEAVE, false, false},
        {veventWINDOW_STATE, false, false}, {veventUPDATE, false, false},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(typeName(c.type));
      hits().clear();
      Event event(c.type, other, 10, 20);
      EXPECT_EQ(event.dispatch(), 1);
      ASSERT_EQ(hits().size(), c.raised ? 2u : 1u);
      if (c.raised) {
        EXPECT_EQ(hits()[0].slot, 62);
        EXPECT_EQ(hits()[0].window, grab);
      }
      const Hit &hit = hits().back();
      EXPECT_EQ(hit.window, c.toGrab ? grab : other);
      EXPECT_EQ(event.e.window, hit.window);
      if (c.toGrab) {
        EXPECT_EQ(hit.x, 10 + 100 - 300);
        EXPECT_EQ(hit.y, 20 + 100 - 200);
      }
    }
    EXPECT_EQ(application->windows[vapplicationWINDOW_BUTTON], grab) << "the grab took the press";
    EXPECT_EQ(application->windows[vapplicationWINDOW_KEY], grab);

    // An event of no window at all reaches the grab unconverted.
    hits().clear();
    Event lost(veventDRAG, nullptr, 4, 5);
    EXPECT_EQ(lost.dispatch(), 1);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0].window, grab);
    EXPECT_EQ(hits()[0].x, 4);
    EXPECT_EQ(hits()[0].y, 5);
  }
}

// Drags and button releases go to the window of the last button press,
// motion stays under the pointer; key releases go to the window of the
// last key press. A recorded window that closed drops them; one destroyed
// is forgotten.
TEST_F(RouteTable, ReleasesAndDragsFollowThePress) {
  vwindow *pressed = openAt(100, 100);
  vwindow *under = openAt(250, 150);
  const struct {
    const char *what;
    int type;
    vwindow *window;
    int slot;  // 0: dropped
    vwindow *reached;
    int x, y;
  } steps[] = {
      {"press", veventBUTTON_DOWN, pressed, 73, pressed, 10, 10},
      {"drag over another window", veventDRAG, under, 75, pressed, 10 + 250 - 100, 10 + 150 - 100},
      {"queued drag", veventDRAG_STEP, under, 76, pressed, 10 + 150, 10 + 50},
      {"motion", veventMOTION, under, 77, under, 10, 10},
      {"release over another window", veventBUTTON_UP, under, 74, pressed, 160, 60},
      {"key press", veventKEY_DOWN, pressed, 80, pressed, 10, 10},
      {"key release after the focus moved", veventKEY_UP, under, 81, pressed, 160, 60},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    hits().clear();
    Event event(step.type, step.window, 10, 10);
    event.dispatch();
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0].slot, step.slot);
    EXPECT_EQ(hits()[0].window, step.reached);
    EXPECT_EQ(hits()[0].x, step.x);
    EXPECT_EQ(hits()[0].y, step.y);
  }
  EXPECT_EQ(application->windows[vapplicationWINDOW_BUTTON], pressed);
  EXPECT_EQ(application->windows[vapplicationWINDOW_KEY], pressed);

  vwindowClose(pressed);
  hits().clear();
  for (int type : {veventDRAG, veventDRAG_STEP, veventBUTTON_UP, veventKEY_UP}) {
    SCOPED_TRACE(typeName(type));
    Event event(type, under);
    EXPECT_EQ(event.dispatch(), 0);
  }
  Event motion(veventMOTION, under);
  EXPECT_EQ(motion.dispatch(), 1) << "motion never follows the press";
  ASSERT_EQ(hits().size(), 1u);

  forget(pressed);
  vwindowDestroy(pressed);
  hits().clear();
  for (int type : {veventDRAG, veventBUTTON_UP, veventKEY_UP}) {
    SCOPED_TRACE(typeName(type));
    Event event(type, under);
    EXPECT_EQ(event.dispatch(), 1);
  }
  ASSERT_EQ(hits().size(), 3u);
  for (const Hit &hit : hits()) EXPECT_EQ(hit.window, under) << "the destroyed window is no longer recorded";
}

TEST_F(RouteTable, AClickOnAWindowOfASecondApplicationMakesItCurrentFirst) {
  auto *second = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
  vwindow *mine = openAt(100, 100);
  vwindow *theirs = make(recordingClass());
  vwindowSetApplication(theirs, second);
  vwindowOpen(theirs);
  hits().clear();  // what opening them told them (over the native layer)

  Event click(veventBUTTON_DOWN, theirs);
  EXPECT_EQ(click.dispatch(), 1);
  ASSERT_EQ(hits().size(), 1u);
  EXPECT_EQ(hits()[0].current, second);
  EXPECT_EQ(vapplicationGetCurrent(), second);
  EXPECT_EQ(veventGetHandlerTable(), &second->handlers);
  EXPECT_EQ(second->windows[vapplicationWINDOW_BUTTON], theirs);
  EXPECT_EQ(application->windows[vapplicationWINDOW_BUTTON], nullptr);

  Event back(veventKEY_DOWN, mine);
  back.dispatch();
  ASSERT_EQ(hits().size(), 2u);
  EXPECT_EQ(hits()[1].current, application);
  EXPECT_EQ(application->windows[vapplicationWINDOW_KEY], mine);

  forget(theirs);
  vwindowDestroy(theirs);
  EXPECT_EQ(second->windows[vapplicationWINDOW_BUTTON], nullptr);
  vinstanceDestroy(&second->object.instance);
}

// ---- bindings ---------------------------------------------------------------------------------

void bindMouse(vapplication *application, uint32_t modifiers, const char *binding) {
  vdictSet(application->mouseBindings, reinterpret_cast<const void *>(static_cast<uintptr_t>(modifiers) + 1),
           N(binding));
}

// With the default command key (8): the modifier word a pointer event is
// looked up with, and the binding found.
TEST_F(RouteTable, PointerEventsTakeTheirMouseBindingByModifierWord) {
  vwindow *window = openAt(100, 100);
  bindMouse(application, 0, "Plain");
  bindMouse(application, 0x10, "Select");
  bindMouse(application, 0x20, "Adjust");
  bindMouse(application, 0x40, "Menu");
  bindMouse(application, 0x80, "Fourth");
  bindMouse(application, 0x100, "Fifth");
  bindMouse(application, 0x18, "Extend");
  const struct {
    const char *what;
    int type;
    uint16_t state;
    uint8_t button;
    uint32_t lookedUp;
    const char *binding;
  } cases[] = {
      {"press of the first button", veventBUTTON_DOWN, 0x10, 0, 0x10, "Select"},
      {"release of button 0 with no key held", veventBUTTON_UP, 0, 0, 0x10, "Select"},
      {"release of button 1", veventBUTTON_UP, 0, 1, 0x20, "Adjust"},
      {"release of button 2", veventBUTTON_UP, 0, 2, 0x40, "Menu"},
      {"release of button 3", veventBUTTON_UP, 0, 3, 0x80, "Fourth"},
      {"release of button 4", veventBUTTON_UP, 0, 4, 0x100, "Fifth"},
      {"release of button 5 adds nothing", veventBUTTON_UP, 0, 5, 0, "Plain"},
      {"drag with the command key", veventDRAG, 0x18, 0, 0x18, "Extend"},
      {"queued drag", veventDRAG_STEP, 0x18, 0, 0x18, "Extend"},
      {"motion", veventMOTION, 0, 0, 0, "Plain"},
      {"no binding for the word", veventMOTION, 0x4, 0, 0x4, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Event event(c.type, window);
    event.e.u.pointer.state = c.state;
    event.e.u.pointer.buttonIndex = c.button;
    Hit hit = routeOnce(event);
    EXPECT_EQ(hit.modifiers, c.lookedUp);
    EXPECT_EQ(hit.binding, c.binding);
  }
}

// "commandkey" naming other keys: holding exactly those keys is looked up
// as the command modifier 8, for pointer and key events alike; key words
// lose their button bits first.
TEST_F(RouteTable, TheChosenCommandKeysStandForTheCommandModifier) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control:shift"));
  ASSERT_EQ(vprefGetCommandKey(), 6);
  vwindow *window = openAt(100, 100);
  const struct {
    uint32_t given, normalised;
  } pointer[] = {{0x6, 0x8}, {0x7, 0x9}, {0x16, 0x18}, {0x2, 0x2}, {0x4, 0x4}, {0x8, 0x8}, {0xE, 0x8}};
  for (const auto &c : pointer) {
    SCOPED_TRACE(testing::Message() << "pointer 0x" << std::hex << c.given);
    Event event(veventBUTTON_DOWN, window);
    event.e.u.pointer.state = static_cast<uint16_t>(c.given);
    EXPECT_EQ(routeOnce(event).modifiers, c.normalised);
  }
  const uint32_t code = 0xFC0D;  // Return
  const struct {
    uint32_t given, normalised;
  } keys[] = {{0x6, 0x8}, {0x16, 0x8}, {0x1F6, 0x8}, {0x216, 0x208}, {0x2, 0x2}, {0x12, 0x2}, {0xFE0F, 0xFE09}};
  for (const auto &c : keys) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.given);
    for (int type : {veventKEY_DOWN, veventKEY_UP}) {
      Event event(type, window);
      event.e.u.key.keyWord = static_cast<int32_t>(keyWord(code, c.given));
      EXPECT_EQ(routeOnce(event).modifiers, keyWord(code, c.normalised));
    }
  }
}

// A key binding written with the keys the command key stands for is still
// found once the routing put the command modifier in their place: the
// command modifier's binding first, else the keys as pressed.
TEST_F(RouteTable, BindingsWrittenWithTheCommandKeysStillAnswer) {
  vwindow *window = openAt(100, 100);
  const uint32_t code = 'r';
  struct Bound {
    uint32_t modifiers;
    const char *selector;
  };
  const struct {
    const char *commandKey;
    std::vector<Bound> bound;
    uint32_t pressed;
    const char *binding;
  } cases[] = {
      {"control", {{0x2, "Typed"}}, 0x2, "Typed"},
      {"control", {{0x8, "Command"}}, 0x2, "Command"},
      {"control", {{0x2, "Typed"}, {0x8, "Command"}}, 0x2, "Command"},
      {"control", {{0x2, "Typed"}}, 0x6, ""},
      {"control", {{0x2, "Typed"}}, 0x0, ""},
      {"command", {{0x2, "Typed"}}, 0x2, "Typed"},
      {"command", {{0x8, "Command"}}, 0x2, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.commandKey << " pressed 0x" << std::hex << c.pressed);
    vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeString(c.commandKey));
    vdictGuard keys(vdictCreate(vdictHashPointer));
    for (const Bound &b : c.bound) bindKey(keys.get(), keyWord(code, b.modifiers), b.selector);
    vdict *saved = std::exchange(application->keys, keys.get());
    Event event(veventKEY_DOWN, window);
    event.e.u.key.keyWord = static_cast<int32_t>(keyWord(code, c.pressed));
    const Hit hit = routeOnce(event);
    application->keys = saved;
    EXPECT_EQ(hit.binding, c.binding);
  }
}

}  // namespace
