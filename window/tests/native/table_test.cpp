// The window table: growth, lookups along probe chains and removals that
// leave every other window findable.
#include <gtest/gtest.h>

#include <deque>

#include "window/native/vwindowmsw_int.h"
#include "window/tests/native/native_test.h"

namespace {

using namespace nativetest;

// Windows with chosen handles, outside any window system.
struct Fakes {
  // Deques, because adding at the end leaves earlier elements where they are: the table holds
  // pointers to the windows, and each window points at its record. A vector would move them as it
  // grew.
  std::deque<vwindow> windows;
  std::deque<vwindowMSWRecord> records;
  vwindow *add(uintptr_t handle) {
    vwindow &window = windows.emplace_back();
    vwindowMSWRecord &record = records.emplace_back();
    record.hwnd = reinterpret_cast<HWND>(handle);
    window.native = &record;
    return &window;
  }
};

HWND handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// Handle / 4 modulo 17 gives the home slot: 16 + 17i always leaves 16. The first window takes slot
// 16, the next wraps to 0, and so on until the seventeenth lands in 15.
TEST(WindowTable, AFullTableFindsEveryWindowAndMissesTheRestThenGrowsAtTheNextInsertion) {
  vwindowmsw::Table table{};
  vwindowmsw::tableMake(table, vwindowmsw::kFirstTableSize);
  Fakes fakes;
  // Seventeen handles with the last slot as their home: one chain that
  // wraps around.
  for (uintptr_t i = 0; i < 17; ++i) vwindowmsw::tableEnter(table, fakes.add(4 * (16 + 17 * i)));
  EXPECT_EQ(table.size, 17u);
  EXPECT_EQ(table.count, 17u);
  for (vwindow &window : fakes.windows) EXPECT_EQ(vwindowmsw::tableFind(table, recordOf(&window)->hwnd), &window);
  // With every slot taken there is no empty one to stop the search, so a miss must end after one
  // trip round the table.
  EXPECT_EQ(vwindowmsw::tableFind(table, handle(4 * 1000)), nullptr);
  // The eighteenth window finds no free slot, so this insertion has to enlarge the table and carry
  // the other seventeen over.
  vwindowmsw::tableEnter(table, fakes.add(4 * 5));
  EXPECT_EQ(table.size, 37u);
  EXPECT_EQ(table.count, 18u);
  for (vwindow &window : fakes.windows) EXPECT_EQ(vwindowmsw::tableFind(table, recordOf(&window)->hwnd), &window);
  vwindowmsw::tableFree(table);
}

TEST(WindowTable, RemovalsInsideAProbeChainKeepTheRestOfTheChainFindable) {
  vwindowmsw::Table table{};
  vwindowmsw::tableMake(table, vwindowmsw::kFirstTableSize);
  Fakes fakes;
  // Five windows at home slot 15 (handle / 4 = 15 + 17k) spill over the
  // end into 0-2; one at home 1 is pushed behind them.
  std::vector<vwindow *> chain;
  for (uintptr_t k = 0; k < 5; ++k) chain.push_back(fakes.add(4 * (15 + 17 * k)));
  vwindow *displaced = fakes.add(4 * 1);
  // The chain goes in first and fills 15, 16, 0, 1 and 2. Only then is the home of the last
  // window, slot 1, taken, which pushes it to 3.
  for (vwindow *window : chain) vwindowmsw::tableEnter(table, window);
  vwindowmsw::tableEnter(table, displaced);
  // The removals hit the chain's second and fourth windows and then its head. Simply emptying a
  // slot would end later searches there and lose the windows beyond it, the displaced one
  // included.
  for (vwindow *removed : {chain[1], chain[3], chain[0]}) {
    vwindowmsw::tableRemove(table, removed);
    EXPECT_EQ(vwindowmsw::tableFind(table, recordOf(removed)->hwnd), nullptr);
  }
  for (vwindow *kept : {chain[2], chain[4], displaced})
    EXPECT_EQ(vwindowmsw::tableFind(table, recordOf(kept)->hwnd), kept);
  EXPECT_EQ(table.count, 3u);
  vwindowmsw::tableFree(table);
}

TEST(WindowTable, RemovingAWindowThatIsNotThereRaisesValue) {
  vwindowmsw::Table table{};
  vwindowmsw::tableMake(table, vwindowmsw::kFirstTableSize);
  Fakes fakes;
  vwindow *entered = fakes.add(4 * 3);
  // Shares its handle with the entered window but is another object, so a removal that compared
  // handles alone would take out the wrong one.
  vwindow *sameHandle = fakes.add(4 * 3);
  // 20 modulo 17 is 3, the entered window's home slot too, so the search meets a stranger before
  // it can give up.
  vwindow *unknown = fakes.add(4 * 20);
  vwindowmsw::tableEnter(table, entered);
  for (vwindow *window : {unknown, sameHandle}) {
    Reached got = reached([&] { vwindowmsw::tableRemove(table, window); });
    EXPECT_EQ(got.cls, &vexValueClass);
    EXPECT_EQ(got.message, "unregisterWindow: vwindow is not a valid reference");
  }
  // A refused removal must leave the table as it was.
  EXPECT_EQ(vwindowmsw::tableFind(table, recordOf(entered)->hwnd), entered);
  vwindowmsw::tableFree(table);
}

// Through the window system: the root window first, seventeen more.
TEST_F(NativeTest, EighteenRealisedWindowsGrowTheTableFrom17To37AndStayFindable) {
  vwindowStartup();
  EXPECT_EQ(_vwindowMSWTableFacts().size, 17u);
  EXPECT_EQ(vwindowFindMSWWindow(hwndOf(vwindowGetRoot())), vwindowGetRoot());
  std::vector<vwindow *> windows;
  // Sixteen windows and the root make seventeen, which fills the table without growing it.
  for (int i = 0; i < 16; ++i) windows.push_back(opened(vwindowSTYLE_DEFAULT));
  EXPECT_EQ(_vwindowMSWTableFacts().size, 17u);
  EXPECT_EQ(_vwindowMSWTableFacts().count, 17u);
  windows.push_back(opened(vwindowSTYLE_DEFAULT));
  EXPECT_EQ(_vwindowMSWTableFacts().size, 37u);
  EXPECT_EQ(_vwindowMSWTableFacts().count, 18u);
  for (vwindow *window : windows) EXPECT_EQ(vwindowFindMSWWindow(hwndOf(window)), window);
  // Taken while the window is open, since the lookup after the close needs the old handle.
  HWND gone = hwndOf(windows[4]);
  vwindowClose(windows[4]);
  EXPECT_EQ(vwindowFindMSWWindow(gone), nullptr);
  for (vwindow *window : windows) {
    if (window == windows[4]) continue;
    EXPECT_EQ(vwindowFindMSWWindow(hwndOf(window)), window);
  }
}

}  // namespace
