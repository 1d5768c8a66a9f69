// A window's states and its children: open and close with the reopen rule,
// iconify, maximize and block following the leader, leaders and the child
// list (cycles, a leader lacking the window, walks that survive changes),
// destroying a leader, copies, and the application a window belongs to.
#include <string>
#include <vector>

#include "runtime/tests/support/run_main_for.h"
#include "window/native/vwindowmsw.h"
#include "window/tests/app/window_test.h"

namespace {

using namespace wintest;

class WindowState : public WindowTest {
 protected:
  // A leader "L" with children "A", "B", "C", in that order.
  void family() {
    leader = make();
    titled(leader, "L");
    const char *names[] = {"A", "B", "C"};
    for (const char *name : names) {
      vwindow *child = make();
      titled(child, name);
      vwindowSetLeader(child, leader);
      children.push_back(child);
    }
  }
  std::vector<std::string> openTitles() {
    std::vector<std::string> open;
    for (vwindow *window : made)
      if (vwindowIsOpen(window)) open.push_back(vwindowGetTitle(window));
    return open;
  }


 public:
  // Reached by the cases of the walk test.
  using WindowTest::forget;
  vwindow *leader = nullptr;
  std::vector<vwindow *> children;
};

// Fake grab stack: what the registry entries were asked.
std::vector<std::string> &grabs() {
  static std::vector<std::string> calls;
  return calls;
}
std::vector<vwindow *> &grabStack() {
  static std::vector<vwindow *> stack;
  return stack;
}
void installFakeGrab() {
  vwindowInstallGrab([]() -> vwindow * { return grabStack().empty() ? nullptr : grabStack().back(); },
                     [](vwindow *window) -> int {
                       for (vwindow *held : grabStack())
                         if (held == window) return 1;
                       return 0;
                     },
                     [](vwindow *window) {
                       grabs().push_back(std::string("grab ") + vwindowGetTitle(window));
                       grabStack().push_back(window);
                     },
                     [](vwindow *window) {
                       grabs().push_back(std::string("ungrab ") + vwindowGetTitle(window));
                       std::erase(grabStack(), window);
                     });
}

TEST_F(WindowState, ClosingALeaderClosesItsChildrenAndReopeningItDoesNotReopenThem) {
  family();
  vwindowOpen(leader);
  for (vwindow *child : children) vwindowOpen(child);
  EXPECT_EQ(openTitles(), (std::vector<std::string>{"L", "A", "B", "C"}));
  vwindowClose(leader);
  EXPECT_TRUE(openTitles().empty());
  vwindowOpen(leader);
  EXPECT_EQ(openTitles(), std::vector<std::string>{"L"});
  // Opening and closing twice changes nothing more.
  vwindowOpen(leader);
  vwindowClose(children[0]);
  EXPECT_EQ(openTitles(), std::vector<std::string>{"L"});
}

// Events still queued for a window are withdrawn when it is destroyed:
// none reaches a handler with the freed window.
TEST_F(WindowState, DestroyingAWindowWithdrawsItsQueuedEvents) {
  static std::vector<std::string> ran;
  ran.clear();
  vwindow *doomed = make();
  vwindow *other = make();
  forget(doomed);
  auto post = [](vwindow *window, const char *name, bool delayed) {
    vevent *event = veventCreate();
    event->window = window;
    event->data = reinterpret_cast<vword>(name);
    event->callback = [](vevent *e) {
      ran.push_back(reinterpret_cast<const char *>(e->data));
      return 1;
    };
    if (delayed) veventPostDelayed(event, 1, 0);
    else veventPost(event);
  };
  post(doomed, "doomed", false);
  post(other, "other", false);
  post(doomed, "doomed later", true);
  vwindowDestroy(doomed);
  testloop::runMainFor(2000);
  EXPECT_EQ(ran, std::vector<std::string>{"other"});
}

TEST_F(WindowState, OpeningMakesTheOpenChildrenAnewAboveTheLeaderLastFirst) {
  family();
  for (vwindow *child : {children[0], children[2]}) vwindowOpen(child);
  _vwindowClearNullLog();
  vwindowOpen(leader);
  EXPECT_EQ(openTitles(), (std::vector<std::string>{"L", "A", "C"}));
  if (!overNullModule()) return;
  EXPECT_EQ(logOf({"realize", "show", "hide", "unrealize"}),
            (std::vector<std::string>{"realize L", "show L", "hide C", "unrealize C", "realize C", "show C", "hide A",
                                      "unrealize A", "realize A", "show A"}));
}

TEST_F(WindowState, StyleAndModalChangesCloseTheWindowAndOpenItAgain) {
  installFakeGrab();
  vwindow *window = make();
  titled(window, "W");
  vwindowOpen(window);
  _vwindowClearNullLog();
  vwindowSetStyle(window, 0x83F);
  EXPECT_TRUE(vwindowIsOpen(window));
  EXPECT_EQ(window->style, 0x83F);
  vwindowSetModal(window, 1);
  EXPECT_TRUE(vwindowIsOpen(window));
  EXPECT_TRUE(vwindowIsModal(window));
  EXPECT_EQ(grabs(), std::vector<std::string>{"grab W"});
  EXPECT_EQ(vwindowGetGrabWindow(), window);
  vwindowSetModal(window, 0);
  EXPECT_EQ(grabs(), (std::vector<std::string>{"grab W", "ungrab W"}));
  EXPECT_EQ(vwindowGetGrabWindow(), nullptr);
  // A closed window only takes the change.
  vwindowClose(window);
  vwindowSetModal(window, 1);
  EXPECT_FALSE(vwindowIsOpen(window));
  EXPECT_EQ(grabs().size(), 2u);
  if (!overNullModule()) return;
  EXPECT_EQ(logOf({"realize", "show", "hide", "unrealize"}),
            (std::vector<std::string>{"hide W", "unrealize W", "realize W", "show W",    // style
                                      "hide W", "unrealize W", "realize W", "show W",    // modal on
                                      "hide W", "unrealize W", "realize W", "show W",    // modal off
                                      "hide W", "unrealize W"}));                        // close
}

TEST_F(WindowState, IconifyMaximizeAndBlockFollowTheirRules) {
  family();
  vwindowOpen(leader);
  vwindowOpen(children[1]);  // realised: its own native window iconifies with the leader's
  struct Step {
    void (*act)(vwindow *);
    uint16_t leaderState;     // the bits among 0x20, 0x40, 0x80
    uint16_t childStates[3];  // the same bits of A, B, C
  };
  const Step steps[] = {
      {vwindowIconify, 0x20, {0x20, 0, 0x20}},
      {vwindowIconify, 0x20, {0x20, 0, 0x20}},
      {vwindowDeiconify, 0, {0, 0, 0}},
      {vwindowBlock, 0x80, {0x80, 0x80, 0x80}},
      {vwindowMaximize, 0xC0, {0x80, 0x80, 0x80}},
      {vwindowUnblock, 0x40, {0, 0, 0}},
      {vwindowUnmaximize, 0, {0, 0, 0}},
      {vwindowUnmaximize, 0, {0, 0, 0}},
  };
  int number = 0;
  for (const Step &step : steps) {
    step.act(leader);
    EXPECT_EQ(leader->state & 0xE0, step.leaderState) << "step " << number;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(children[i]->state & 0xE0, step.childStates[i]) << "step " << number;
    ++number;
  }
}

TEST_F(WindowState, MaximizingKeepsTheTopEdgeAndFitsTheRectangleInsideTheScreen) {
  vrect screen;
  vwindowGetScreenBounds(&screen);
  const int top = screen.y + screen.height;
  struct Case {
    vrect rect;
    int maxWidth, maxHeight;
    vrect expected;
  };
  const Case cases[] = {
      // Room below: the top edge stays.
      {R(10, top - 110, 100, 100), 200, 300, R(10, top - 310, 200, 300)},
      // Near the top, a maximum taller than the room below: the top edge moves down to fit.
      {R(10, 20, 100, 100), 200, 300, R(10, screen.y, 200, 300)},
      // Wider and taller than the screen: the screen.
      {R(-50, -50, 100, 100), 32767, 32767, screen},
      // Far off the right: moved back inside.
      {R(screen.width - 20, 40, 100, 100), 100, 100, R(screen.width - 100, 40, 100, 100)},
      // A top edge past 16 bits in the middle of the sum.
      {R(0, 32767, 100, 32767), 32767, 32767, screen},
  };
  for (const Case &c : cases) {
    vwindow *window = make();
    titled(window, "M");
    vwindowSetRect(window, &c.rect);
    vwindowSetMaxSize(window, c.maxWidth, c.maxHeight);
    vwindowOpen(window);
    vrect before = window->rect;
    _vwindowClearNullLog();
    vwindowMaximize(window);
    EXPECT_TRUE(vwindowIsMaximized(window));
    EXPECT_EQ(text(window->restoreRect), text(before));
    vwindowUnmaximize(window);
    EXPECT_FALSE(vwindowIsMaximized(window));
    if (!overNullModule()) continue;
    vrect e = c.expected;
    EXPECT_EQ(logOf({"maximize", "restore"}),
              (std::vector<std::string>{"maximize M " + std::to_string(e.x) + " " + std::to_string(e.y) + " " +
                                            std::to_string(e.width) + " " + std::to_string(e.height),
                                        "restore M " + std::to_string(before.x) + " " + std::to_string(before.y) +
                                            " " + std::to_string(before.width) + " " +
                                            std::to_string(before.height)}))
        << text(c.rect);
  }
}

TEST_F(WindowState, ALeaderThatWouldCloseACycleRaisesArgAndChangesNothing) {
  family();
  vwindow *grandchild = make();
  vwindowSetLeader(grandchild, children[0]);
  struct Case {
    vwindow *window;
    vwindow *leader;
  };
  const Case cases[] = {
      {leader, leader}, {leader, children[0]}, {leader, grandchild}, {children[0], grandchild},
      {grandchild, grandchild}};
  for (const Case &c : cases) {
    vwindow *before = c.window->leader;
    int count = vwindowGetChildCount(c.leader);
    EXPECT_EQ(raised([&] { vwindowSetLeader(c.window, c.leader); }), &vexArgClass);
    EXPECT_EQ(c.window->leader, before);
    EXPECT_EQ(vwindowGetChildCount(c.leader), count);
  }
  // A copy that would make the target lead itself is refused too.
  EXPECT_EQ(raised([&] { vobjectCopy(vwindowObject(grandchild), vwindowObject(leader)); }), &vexArgClass);
  EXPECT_EQ(leader->leader, nullptr);
}

TEST_F(WindowState, LeavingALeaderThatLacksTheWindowRaisesValue) {
  vwindow *window = make();
  vwindow *stranger = make();
  window->leader = stranger;  // a leader whose child list never held it
  EXPECT_EQ(raised([&] { vwindowSetLeader(window, nullptr); }), &vexValueClass);
  EXPECT_EQ(window->leader, stranger);
  window->leader = nullptr;
}

TEST_F(WindowState, TheChildListGrowsFromFourByDoublingAndARemovalMovesTheLastChildIn) {
  vwindow *lead = make();
  std::vector<vwindow *> kids;
  const size_t sizes[] = {3, 4, 5, 8, 9};
  for (size_t size : sizes) {
    while (kids.size() < size) {
      kids.push_back(make());
      vwindowSetLeader(kids.back(), lead);
    }
    ASSERT_EQ(vwindowGetChildCount(lead), static_cast<int>(size));
    size_t capacity = static_cast<size_t>(lead->extension->childrenLimit - lead->extension->children);
    EXPECT_EQ(capacity, size <= 4 ? 4u : size <= 8 ? 8u : 16u) << size;
  }
  vwindowSetLeader(kids[1], nullptr);
  std::vector<vwindow *> listed(lead->extension->children, lead->extension->childrenEnd);
  EXPECT_EQ(listed[1], kids[8]);
  EXPECT_EQ(listed.size(), 8u);
  vwindowSetLeader(kids[1], lead);  // appended
  EXPECT_EQ(lead->extension->childrenEnd[-1], kids[1]);
}

TEST_F(WindowState, AWalkOverTheChildrenSurvivesChildrenDestroyedOrLedElsewhereOnTheWay) {
  struct Case {
    const char *name;
    int at;  // after visiting this many children
    void (*change)(WindowState *, vwindow *other);
    std::vector<std::string> visited;
  };
  const Case cases[] = {
      {"nothing", 0, [](WindowState *, vwindow *) {}, {"A", "B", "C", "D"}},
      // B destroyed while A is visited: D moves into B's place in the list.
      {"destroyed", 1, [](WindowState *t, vwindow *) {
         vwindow *b = t->children[1];
         t->forget(b);
         vwindowDestroy(b);
       },
       {"A", "C", "D"}},
      // A (visited already) and C (not yet) led elsewhere: C is not visited.
      {"led elsewhere", 1, [](WindowState *t, vwindow *to) {
         vwindowSetLeader(t->children[0], to);
         vwindowSetLeader(t->children[2], to);
       },
       {"A", "B", "D"}},
      // A new child during the walk is not visited.
      {"added", 2, [](WindowState *t, vwindow *to) { vwindowSetLeader(to, t->leader); }, {"A", "B", "C", "D"}},
  };
  for (const Case &c : cases) {
    // Each case on a fresh family.
    children.clear();
    family();
    vwindow *more = make();
    titled(more, "D");
    vwindowSetLeader(more, leader);
    vwindow *other = make();
    std::vector<std::string> visited;
    vwindowChildIterator walk;
    vwindowInitChildIterator(&walk, leader);
    int count = 0;
    if (c.at == 0) c.change(this, other);
    while (vwindowNextChild(&walk)) {
      visited.push_back(vwindowGetTitle(vwindowGetChildIteratorWindow(&walk)));
      if (++count == c.at) c.change(this, other);
    }
    EXPECT_EQ(visited, c.visited) << c.name;
    vwindowFinishChildIterator(&walk);  // finishing twice does nothing
  }
}

TEST_F(WindowState, DestroyingALeaderReopensItsOpenChildrenOnTheirOwnLastFirst) {
  family();
  vwindowOpen(leader);
  vwindowOpen(children[0]);
  vwindowOpen(children[2]);
  _vwindowClearNullLog();
  forget(leader);
  vwindowDestroy(leader);
  for (vwindow *child : children) EXPECT_EQ(child->leader, nullptr);
  EXPECT_TRUE(vwindowIsOpen(children[0]));
  EXPECT_FALSE(vwindowIsOpen(children[1]));
  EXPECT_TRUE(vwindowIsOpen(children[2]));
  if (!overNullModule()) return;
  // The leader closes first (its children with it, in list order), then
  // the children that were open are opened again, the last one first.
  std::vector<std::string> reopened;
  for (const std::string &line : logOf({"show"})) reopened.push_back(line);
  EXPECT_EQ(reopened, (std::vector<std::string>{"show C", "show A"}));
}

TEST_F(WindowState, ACopyTakesTheSourcesBitsThrough3FEFAndKeepsTheTargetsOwn) {
  struct Case {
    uint16_t source, target, expected;
  };
  const Case cases[] = {
      {0x3FFF, 0x0000, 0x3FEF & ~0x3C00},  // every bit through 0x3FEF but the owned ones
      {0x0000, 0xC010, 0xC010},            // the target's 0x10, 0x4000 and 0x8000 stay
      {0x030F, 0x0008, 0x030F},
      {0x00E0, 0x4000, 0x40E0},
  };
  for (const Case &c : cases) {
    vwindow *source = make();
    vwindow *target = make();
    // The owned bits describe objects the window holds: none here.
    source->state = static_cast<uint16_t>(c.source & ~(0x3C00 | vwindowSTATE_OPEN));
    target->state = static_cast<uint16_t>(c.target & ~vwindowSTATE_OPEN);
    vobjectCopy(vwindowObject(source), vwindowObject(target));
    EXPECT_EQ(target->state, c.expected & ~vwindowSTATE_OPEN) << std::hex << c.source << " " << c.target;
  }
}

TEST_F(WindowState, ACopyTakesTheSourcesFieldsClonesWhatItOwnsAndJoinsItsLeader) {
  family();
  vwindow *source = children[0];
  vwindowSetTitle(source, vscribeString("Owned title"));
  vcommandSpace *space = vcommandSpaceCreate();
  vwindowSetSpaceOwned(source, space);
  vcolorShared *red = apptest::rgb(0xFFFF, 0, 0);
  vwindowSetForeground(source, red);
  vcolorRelease(red);
  vrect rect = R(3, 4, 50, 60);
  vwindowSetRect(source, &rect);
  vwindowSetMinSize(source, 10, 20);

  vwindow *target = make();
  titled(target, "T");
  vwindowOpen(target);
  vobjectCopy(vwindowObject(source), vwindowObject(target));
  EXPECT_TRUE(vwindowIsOpen(target));  // closed and opened again
  EXPECT_STREQ(vwindowGetTitle(target), "Owned title");
  EXPECT_NE(vwindowGetTitle(target), vwindowGetTitle(source));
  EXPECT_NE(vwindowGetSpace(target), space);  // a clone of the owned space
  EXPECT_NE(vwindowGetSpace(target), nullptr);
  EXPECT_EQ(vwindowGetForeground(target), vwindowGetForeground(source));
  EXPECT_EQ(text(target->rect), "3,4 50x60");
  EXPECT_EQ(target->minSize.height, 20);
  EXPECT_EQ(target->leader, leader);
  EXPECT_EQ(vwindowGetChildCount(leader), 4);

  // Onto itself: nothing happens.
  vobjectCopy(vwindowObject(target), vwindowObject(target));
  EXPECT_STREQ(vwindowGetTitle(target), "Owned title");
  EXPECT_TRUE(vwindowIsOpen(target));

  // A clone starts closed, without a native window, in the current
  // application, led by the source's leader.
  vwindow *clone = reinterpret_cast<vwindow *>(vobjectClone(vwindowObject(target)));
  made.push_back(clone);
  EXPECT_FALSE(vwindowIsOpen(clone));
  EXPECT_EQ(clone->native, nullptr);
  EXPECT_EQ(clone->application, application);
  EXPECT_EQ(clone->leader, leader);
  EXPECT_STREQ(vwindowGetTitle(clone), "Owned title");
}

TEST_F(WindowState, AnotherApplicationNoLongerRoutesToAWindowThatLeftIt) {
  vwindow *window = make();
  for (int which : {vapplicationWINDOW_RESERVED, vapplicationWINDOW_BUTTON, vapplicationWINDOW_KEY})
    vapplicationSetWindow(application, which, window);
  vapplication *other = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
  vwindowSetApplication(window, other);
  EXPECT_EQ(window->application, other);
  for (vwindow *held : application->windows) EXPECT_EQ(held, nullptr);
  vapplicationSetWindow(other, vapplicationWINDOW_BUTTON, window);
  forget(window);
  vwindowDestroy(window);
  EXPECT_EQ(other->windows[vapplicationWINDOW_BUTTON], nullptr);
  vinstanceDestroy(&other->object.instance);
}

// Windows that outlive their application: from its destruction on they
// reach no application (inheriting from the current one), whichever way
// they came to belong to it, open or not; a window that left it first, or
// was destroyed first, is left alone.
TEST_F(WindowState, WindowsThatOutliveTheirApplicationNoLongerReachIt) {
  vfont *font = vfontFind(vscribeLiteral("-*-*-*-*-*-*-*-140-*"));
  auto *other = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
  vapplicationSetFont(other, font);
  vapplicationSetCurrent(other);
  vwindow *plain = make();
  vwindow *open = make();
  vwindowOpen(open);
  vwindow *clone = reinterpret_cast<vwindow *>(vobjectClone(vwindowObject(plain)));
  made.push_back(clone);
  vapplicationSetCurrent(application);
  vwindow *moved = make();
  vwindowSetApplication(moved, other);
  vwindow *left = make();
  vwindowSetApplication(left, other);
  vwindowSetApplication(left, application);
  vwindow *gone = make();
  vwindowSetApplication(gone, other);
  forget(gone);
  vwindowDestroy(gone);
  vwindow *reused = make();
  ASSERT_EQ(reused, gone) << "the destroyed window's memory is handed out again";
  vapplicationSetWindow(other, vapplicationWINDOW_KEY, open);
  const std::vector<vwindow *> outliving{plain, open, clone, moved};
  for (vwindow *window : outliving) ASSERT_EQ(vwindowDetermineFont(window), font);

  vinstanceDestroy(&other->object.instance);
  for (vwindow *window : outliving) {
    EXPECT_EQ(window->application, nullptr);
    EXPECT_EQ(vobjectGetOwner(vwindowObject(window)), nullptr);
    EXPECT_NE(vwindowDetermineFont(window), font);
  }
  EXPECT_EQ(left->application, application);
  EXPECT_EQ(reused->application, application);
  // Nor do they reach an application made in the old one's memory.
  auto *fresh = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
  EXPECT_EQ(fresh, other);
  for (vwindow *window : outliving) EXPECT_NE(window->application, fresh);
  // They go on without one: announcing, closing, opening.
  vwindowSetFont(open, vfontFind(vscribeLiteral("")));
  vwindowClose(open);
  vwindowOpen(plain);
  vwindowSetApplication(plain, fresh);
  EXPECT_EQ(plain->application, fresh);
  vinstanceDestroy(&fresh->object.instance);
  EXPECT_EQ(plain->application, nullptr);
}

TEST_F(WindowState, TheApplicationsWindowWalkSeesItsOpenWindows) {
  vwindow *a = make();
  vwindow *b = make();
  vwindow *c = make();
  vwindowOpen(a);
  vwindowOpen(c);
  vapplicationWindowIterator iterator;
  vapplicationInitWindowIterator(&iterator, application);
  std::vector<vwindow *> seen;
  while (vapplicationNextWindow(&iterator)) seen.push_back(vapplicationGetIteratorWindow(&iterator));
  EXPECT_EQ(seen, (std::vector<vwindow *>{a, c}));
  (void)b;
}

// Key items are kept in the native layer's window record. A window another
// layer realised has none: asking for them reads nothing of that layer's
// smaller record (the sanitizers see any byte read past it).
TEST_F(WindowState, AWindowAnotherLayerRealisedHasNoKeyItems) {
  if (!overNullModule()) GTEST_SKIP() << "the null module realises these windows only when it is in use";
  vwindow *window = make();
  vwindowOpen(window);
  ASSERT_FALSE(_vwindowNullRealized().empty());
  EXPECT_EQ(vwindowGetKeyItemDict(window), nullptr);
  EXPECT_EQ(vwindowLookupKeyItem(window, 0x760001), nullptr);
}

}  // namespace
