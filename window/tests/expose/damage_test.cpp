// Damage and expose of realised windows: what each damage flag does to the
// lists and to the platform, the static empty rectangle by identity, the
// lists outgrowing their inline room, a closed realised window made anew,
// and the expose: its device clip, its erase, an empty one, one that throws.
#include <set>
#include <utility>

#include "window/tests/expose/expose_test.h"

namespace {

using namespace exposetest;

constexpr int kNoErase = 0x1, kDeferred = 0x2, kNow = 0x4, kIgnore = 0x8, kRecord = 0x10;

class Damage : public ExposeTest {
 protected:
  void SetUp() override {
    ExposeTest::SetUp();
    window = painting(R(100, 100, 200, 150));
    hwnd = hwndOf(window);
  }
  // Whether WM_USER+5 waits in the queue for the window.
  bool updatePosted() {
    MSG msg;
    return PeekMessageA(&msg, hwnd, WM_USER + 5, WM_USER + 5, PM_NOREMOVE) != 0;
  }
  bool paintSentDuring(const std::function<void()> &body) {
    platformTestLogMessages(true);
    body();
    std::vector<UINT> messages = platformTestTakeWindowMessages(hwnd);
    platformTestLogMessages(false);
    return std::find(messages.begin(), messages.end(), static_cast<UINT>(WM_PAINT)) != messages.end();
  }

  vwindow *window = nullptr;
  HWND hwnd = nullptr;
};

const vrect kDamaged = R(10, 20, 30, 40);          // toolkit: y up from the bottom of 150
const RECT kDamagedClient{10, 90, 40, 130};        // the same in client coordinates

bool sameRect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Damage, EachFlagReachesTheListsAndThePlatformAsItSays) {
  struct Case {
    const char *name;
    int flags;
    bool damage, erase;     // in the lists after the call
    bool invalid;           // in the platform update region after the call
    bool posted;            // WM_USER+5 waiting
    bool drawnAtOnce;       // a paint and its expose inside the call
    bool drawnOnDispatch;   // ... when WM_USER+5 is dispatched
  } cases[] = {
      {"0: both lists, invalidated", 0, true, true, true, false, false, false},
      {"1: damage list only", kNoErase, true, false, true, false, false, false},
      {"0x10: the lists, nothing reaches the platform", kRecord, true, true, false, false, false, false},
      {"0x11", kRecord | kNoErase, true, false, false, false, false, false},
      {"8: nothing at all", kIgnore, false, false, false, false, false, false},
      {"8 with every other flag: nothing", kIgnore | kNow | kDeferred | kNoErase, false, false, false, false, false,
       false},
      {"2: WM_USER+5 posted, painted when it is dispatched", kDeferred | kNoErase, true, false, true, true, false,
       true},
      {"0x12: recorded only, nothing posted", kDeferred | kRecord, true, true, false, false, false, false},
      {"4: painted at once", kNow | kNoErase, false, false, false, false, true, false},
      {"4 before 2: painted at once, nothing posted", kNow | kDeferred, false, false, false, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    _vwindowMSWClearDamage(window);
    ValidateRect(hwnd, nullptr);
    draws().clear();
    MSG drop;
    while (PeekMessageA(&drop, hwnd, WM_USER + 5, WM_USER + 5, PM_REMOVE)) {
    }
    bool painted = paintSentDuring([&] { vwindowInval(window, &kDamaged, c.flags); });
    vwindowMSWRecord *record = recordOf(window);
    EXPECT_EQ(listOf(record->damage), c.damage ? std::vector<vrect>{kDamaged} : std::vector<vrect>{});
    EXPECT_EQ(listOf(record->erase), c.erase ? std::vector<vrect>{kDamaged} : std::vector<vrect>{});
    std::vector<RECT> update = updateRects(hwnd);
    if (c.invalid) {
      ASSERT_EQ(update.size(), 1u);
      EXPECT_TRUE(sameRect(update[0], kDamagedClient)) << "the rectangle in client coordinates";
    } else {
      EXPECT_TRUE(update.empty());
    }
    EXPECT_EQ(updatePosted(), c.posted);
    EXPECT_EQ(painted, c.drawnAtOnce);
    EXPECT_EQ(drawsOf(window).size(), c.drawnAtOnce ? 1u : 0u);
    // Only WM_USER+5 is taken from the queue: the paint it asks for comes
    // at once, without a message loop.
    MSG msg;
    while (PeekMessageA(&msg, hwnd, WM_USER + 5, WM_USER + 5, PM_REMOVE)) DispatchMessageA(&msg);
    std::vector<Draw> drawn = drawsOf(window);
    ASSERT_EQ(drawn.size(), c.drawnAtOnce || c.drawnOnDispatch ? 1u : 0u);
    if (!drawn.empty()) {
      EXPECT_EQ(drawn[0].clip, std::vector<vrect>{kDamaged}) << "the damage, once";
      EXPECT_TRUE(listOf(recordOf(window)->damage).empty());
      EXPECT_TRUE(updateRects(hwnd).empty());
    }
  }
}

TEST_F(Damage, TheStaticEmptyRectangleIsKnownByItsAddressNotItsValue) {
  vwindowInval(window, &kDamaged, kNoErase);
  ASSERT_EQ(updateRects(hwnd).size(), 1u);
  // Without a flag it adds nothing and invalidates nothing.
  EXPECT_FALSE(paintSentDuring([&] { vwindowInval(window, &vrectStaticEmpty, 0); }));
  EXPECT_EQ(listOf(recordOf(window)->damage), std::vector<vrect>{kDamaged});
  EXPECT_TRUE(listOf(recordOf(window)->erase).empty());
  EXPECT_EQ(updateRects(hwnd).size(), 1u);
  // With 4 it adds nothing but still brings the window up to date at once:
  // what was pending is drawn.
  EXPECT_TRUE(paintSentDuring([&] { vwindowInval(window, &vrectStaticEmpty, kNow); }));
  std::vector<Draw> drawn = drawsOf(window);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].clip, std::vector<vrect>{kDamaged});
  EXPECT_TRUE(listOf(recordOf(window)->damage).empty());
  EXPECT_TRUE(updateRects(hwnd).empty());
  // An equal rectangle elsewhere is an ordinary, empty one: it is recorded.
  const vrect zeros{0, 0, 0, 0};
  vwindowInval(window, &kDamaged, kRecord);
  vwindowInval(window, &zeros, kRecord);
  EXPECT_EQ(listOf(recordOf(window)->damage), (std::vector<vrect>{kDamaged, zeros}));
  EXPECT_EQ(listOf(recordOf(window)->erase), (std::vector<vrect>{kDamaged, zeros}));
}

TEST_F(Damage, TheListsKeepFourInlineThenGrowByDoublingKeepingTheirOrder) {
  vwindowMSWRecord *record = recordOf(window);
  std::vector<vrect> given;
  struct Step {
    int count;           // rectangles damaged so far
    bool inlineRoom;     // still on the record's own room
    long capacity;
  } steps[] = {{1, true, 4}, {4, true, 4}, {5, false, 8}, {8, false, 8}, {9, false, 16}, {17, false, 32}};
  for (const Step &step : steps) {
    while (static_cast<int>(given.size()) < step.count) {
      int i = static_cast<int>(given.size());
      given.push_back(R(i * 11 % 190, i * 7 % 140, 5 + i, 3 + i));
      vwindowInval(window, &given.back(), kRecord);
    }
    SCOPED_TRACE(step.count);
    EXPECT_EQ(listOf(record->damage), given);
    EXPECT_EQ(listOf(record->erase), given);
    EXPECT_EQ(record->damage.begin == record->damage.inlineRects, step.inlineRoom);
    EXPECT_EQ(record->damage.limit - record->damage.begin, step.capacity);
    EXPECT_EQ(record->erase.limit - record->erase.begin, step.capacity);
  }
  // One expose draws them all; the lists are empty again and keep their
  // room (the record gives it back when it goes, which the leak check sees).
  EXPECT_EQ(expose(window), 1);
  ASSERT_EQ(drawsOf(window).size(), 1u);
  EXPECT_TRUE(listOf(record->damage).empty());
  EXPECT_TRUE(listOf(record->erase).empty());
}

TEST_F(Damage, AClosedRealisedWindowThatIsDamagedIsMadeAnew) {
  vwindow *closed = make(0, vwindowSTATE_FOCUSABLE, nullptr, R(300, 300, 80, 60));
  vwindowRealize(closed);
  HWND before = hwndOf(closed);
  ASSERT_TRUE(before);
  vwindowInval(closed, &kDamaged, 0);
  ASSERT_TRUE(closed->native) << "still realised";
  EXPECT_NE(hwndOf(closed), before);
  EXPECT_FALSE(IsWindow(before));
  EXPECT_TRUE(IsWindow(hwndOf(closed)));
  EXPECT_FALSE(IsWindowVisible(hwndOf(closed)));
  EXPECT_TRUE(listOf(recordOf(closed)->damage).empty()) << "a closed window keeps no damage";
  EXPECT_EQ(vwindowFindMSWWindow(hwndOf(closed)), closed);
  EXPECT_EQ(vwindowFindMSWWindow(before), nullptr);
  // Flag 8 still means nothing at all.
  HWND now = hwndOf(closed);
  vwindowInval(closed, &kDamaged, kIgnore);
  EXPECT_EQ(hwndOf(closed), now);
  // A window that was never realised has nothing to damage.
  vwindow *plain = make(0);
  vwindowInval(plain, &kDamaged, 0);
  EXPECT_EQ(plain->native, nullptr);
}

// ---- the expose ----------------------------------------------------------------------------------

TEST_F(Damage, AnExposeWithoutDamageDrawsNothingAndAnswersOne) {
  recordOf(window)->flags &= ~vwindowMSW_NATIVE_ERASE;
  EXPECT_EQ(expose(window), 1);
  EXPECT_TRUE(drawsOf(window).empty());
  EXPECT_FALSE(recordOf(window)->flags & vwindowMSW_NATIVE_ERASE) << "nothing set either";
  // Damage that is only erase (none: every damage is in the damage list)
  // and the static empty rectangle still leave nothing to draw.
  vwindowInval(window, &vrectStaticEmpty, kRecord);
  EXPECT_EQ(expose(window), 1);
  EXPECT_TRUE(drawsOf(window).empty());
}

// Every point of the area is in exactly one of the rectangles, and no
// point outside it is in any.
void expectDisjointCover(const std::vector<vrect> &rects, const std::vector<vrect> &area, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int in = 0, wanted = 0;
      for (const vrect &r : rects) in += vrectContainsPoint(&r, x, y);
      for (const vrect &r : area) wanted |= vrectContainsPoint(&r, x, y);
      if (in != wanted) {
        ADD_FAILURE() << "point " << x << "," << y << " is in " << in << " clip rectangles";
        return;
      }
    }
}

TEST_F(Damage, AnExposeDrawsOnceClippedToTheUnionOfTheDamageAndEmptiesTheLists) {
  struct Case {
    const char *name;
    std::vector<vrect> damaged;
  } cases[] = {
      {"one rectangle: itself", {R(5, 5, 50, 20)}},
      {"two overlapping", {R(0, 0, 20, 20), R(10, 10, 20, 20)}},
      {"one inside another, twice", {R(0, 0, 60, 60), R(10, 10, 5, 5), R(10, 10, 5, 5)}},
      {"an L and a lone square", {R(0, 0, 40, 10), R(0, 10, 10, 30), R(100, 100, 8, 8)}},
      {"empty ones only: drawn, with nothing inside the clip", {R(5, 5, 0, 10), R(0, 0, 0, 0)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    draws().clear();
    for (const vrect &r : c.damaged) vwindowInval(window, &r, kRecord);
    recordOf(window)->flags &= ~(vwindowMSW_NATIVE_ERASE | vwindowMSW_DRAWN);
    EXPECT_EQ(expose(window), 1);
    std::vector<Draw> drawn = drawsOf(window);
    ASSERT_EQ(drawn.size(), 1u);
    if (c.damaged.size() == 1) {
      EXPECT_EQ(drawn[0].clip, c.damaged);
    }
    expectDisjointCover(drawn[0].clip, c.damaged, 200, 150);
    vwindowMSWRecord *record = recordOf(window);
    EXPECT_TRUE(listOf(record->damage).empty());
    EXPECT_TRUE(listOf(record->erase).empty());
    EXPECT_TRUE(record->flags & vwindowMSW_NATIVE_ERASE);
    EXPECT_TRUE(record->flags & vwindowMSW_DRAWN);
    EXPECT_EQ(vdrawCurrentState->device->target, nullptr) << "drawing went back to the null device";
  }
}

TEST_F(Damage, AnExposeClearsTheErasePendingFlagAndItsCount) {
  _vwindowMSWSetErasePending(window, 1);
  int pending = _vwindowMSWErasePendingCount();
  vwindowInval(window, &kDamaged, kRecord);
  expose(window);
  EXPECT_FALSE(recordOf(window)->flags & vwindowMSW_ERASE_PENDING);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), pending - 1);
}

TEST_F(Damage, OpeningASaveUnderWindowFlushesPendingWorkAndKeepsTheErasePendingCountInStep) {
  vwindowInval(window, &kDamaged, kRecord);
  _vwindowMSWSetErasePending(window, 1);
  ASSERT_EQ(_vwindowMSWErasePendingCount(), 1);
  opened(0, vwindowSTATE_FOCUSABLE | vwindowSTATE_SAVE_UNDER, nullptr, R(150, 150, 40, 30));
  // The pending damage is passed on with the static empty rectangle, which
  // adds nothing; the count starts again from 0 and so do the flags.
  EXPECT_EQ(listOf(recordOf(window)->damage), std::vector<vrect>{kDamaged});
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 0);
  EXPECT_FALSE(recordOf(window)->flags & vwindowMSW_ERASE_PENDING);
  // The window's next expose does not count it off again.
  expose(window);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 0);
  _vwindowMSWSetErasePending(window, 1);
  EXPECT_EQ(_vwindowMSWErasePendingCount(), 1);
}

TEST_F(Damage, ErasedRectanglesThatHoldTheWholeUpdateRegionValidateThemselves) {
  struct Case {
    const char *name;
    int style;
    std::vector<std::pair<vrect, int>> damaged;  // rectangle, flags
    bool validated;
  } cases[] = {
      {"erase style, one erased rectangle holding the update region", vwindowSTYLE_ERASE,
       {{R(10, 10, 50, 50), 0}}, true},
      {"erase style, the update region larger than the erased rectangle", vwindowSTYLE_ERASE,
       {{R(10, 10, 50, 50), 0}, {R(100, 100, 20, 20), kNoErase}}, false},
      {"no erase style: nothing erased, nothing validated", 0, {{R(10, 10, 50, 50), 0}}, false},
      {"nothing to erase", vwindowSTYLE_ERASE, {{R(10, 10, 50, 50), kNoErase}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ValidateRect(hwnd, nullptr);
    window->style = static_cast<uint16_t>(c.style);
    for (const auto &[rect, flags] : c.damaged) vwindowInval(window, &rect, flags);
    ASSERT_FALSE(updateRects(hwnd).empty());
    expose(window);
    EXPECT_EQ(updateRects(hwnd).empty(), c.validated);
  }
}

TEST_F(Damage, AnExceptionFromTheDrawLeavesTheExposeAndTheNextOneDraws) {
  const vrect second = R(50, 50, 10, 10);
  vwindowInval(window, &kDamaged, kRecord);
  vwindowInval(window, &second, kRecord);  // two: their union is an array of its own
  beforeDraw() = [](vwindow *) { _vexGenerate(&vexArgClass, vexSetMessage, "from the draw", vexEND); };
  EXPECT_EQ(raised([&] { expose(window); }), &vexArgClass);
  EXPECT_EQ(vdrawCurrentState->device->target, nullptr) << "the window is not left as the drawing target";
  EXPECT_TRUE(listOf(recordOf(window)->damage).empty()) << "the damage was taken before the draw";
  beforeDraw() = nullptr;
  draws().clear();
  vwindowInval(window, &kDamaged, kRecord);
  EXPECT_EQ(expose(window), 1);
  EXPECT_EQ(drawsOf(window).size(), 1u);
}

}  // namespace
