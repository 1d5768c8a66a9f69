// The dialog window scripted in every look: Tab and Shift+Tab wrapping,
// the text and pop focus commands, a close request vetoed by the close
// hook, layout on resizes (and not on moves), layout asked while closed
// run at open with size to fit setting the minimum size, the MenuBar key
// in the Windows looks, live help after half a second of virtual time and
// an item destroyed while live help is pending; the stored dialog and the
// classes its fields must have.
#include <algorithm>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/layout/vspring.h"
#include "dialog/tests/item/item_test.h"
#include "platform/testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/vresource.h"
#include "runtime/vevent.h"
#include "window/app/vkeycode.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace {

using namespace itemtest;

// What the recording items heard, as "<title> <what>".
std::vector<std::string> &heard() {
  static std::vector<std::string> log;
  return log;
}
void record(vdialogItem *item, const char *what) { heard().push_back(std::string(item->title) + " " + what); }

// Items that record their keys and their help; key presses are answered 0
// so the dialog goes on to its commands, releases 1.
vclass *recordingItemClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vdialogItemGetClass, 0, 0, "dialogtestRecordingItem",
      vclassSlot(vdialogItemSLOT_KEY_DOWN,
                 [](vdialogItem *item, vevent *) {
                   record(item, "down");
                   return 0;
                 }),
      vclassSlot(vdialogItemSLOT_KEY_UP,
                 [](vdialogItem *item, vevent *) {
                   record(item, "up");
                   return 1;
                 }),
      vclassSlot(vobjectSLOT_HELP, [](vobject *object) { record(reinterpret_cast<vdialogItem *>(object), "help"); }));
}

// A spring table that counts arranges and answers a size of 40 x 30.
std::vector<std::string> &springLog() {
  static std::vector<std::string> log;
  return log;
}
const vdialogItemListSpringOps kCountingSprings = {
    [](vspringSolution *s) { vspringSolutionDestroy(s); },
    [](vspringSolution *s) { return reinterpret_cast<vspringSolution *>(vobjectClone(&s->object)); },
    [](vresource r) { return vspringSolutionLoad(r); },
    [](vspringSolution *s, vresource r) { vspringSolutionStore(s, r); },
    [](vspringSolution *) { return 0; },
    [](vspringSolution *, int) {},
    [](vdialogItemList *, vspringSolution *, const vrect *r) {
      springLog().push_back("arrange " + std::to_string(r->width) + "x" + std::to_string(r->height));
    },
    [](vdialogItemList *, vspringSolution *, int *w, int *h) {
      springLog().push_back("size");
      *w = 40;
      *h = 30;
    },
};

class DialogWindow : public ItemTest, public ::testing::WithParamInterface<dialogtest::Look> {
 protected:
  const char *look() override { return GetParam().laf; }
  void SetUp() override {
    ItemTest::SetUp();
    heard().clear();
    springLog().clear();
  }
  void TearDown() override {
    vdialogItemListSetSpringOps(nullptr);
    for (vdialog *d : dialogs) vdialogDestroy(d);
    dialogs.clear();
    ItemTest::TearDown();
  }
  // A dialog of that client size at (60, 60), not yet open.
  vdialog *dialog(int width = 200, int height = 120) {
    vdialog *d = dialogtest::newDialog(width, height);
    dialogs.push_back(d);
    return d;
  }
  void open(vdialog *d) {
    vwindowOpen(&d->window);
    settle();
  }
  static void settle() {
    nativetest::pump();
    veventProcessPending(0, 0);
  }
  // A recording item with that title and flags, at (x, 10) 30 x 20.
  vdialogItem *member(vdialog *d, const char *title, uint16_t flags, int x = 10) {
    vdialogItem *i = vdialogItemCreateOfClass(recordingItemClass());
    vdialogItemSetTitle(i, vscribeLiteral(title));
    i->flags = static_cast<uint16_t>(i->flags | flags);
    vrect rect = R(x, 10, 30, 20);
    vdialogItemSetRect(i, &rect);
    vdialogAddItem(d, i);
    return i;
  }
  // Runs the main loop for that many milliseconds of virtual time.
  static void runFor(long ms) {
    dialogtest::runMainFor(ms);
  }
  static const char *focusTitle(vdialog *d) {
    vdialogItem *f = vdialogGetFocus(d);
    return f ? f->title : "";
  }
  static void key(UINT virtualKey, bool down) {
    platformTestKey(virtualKey, down);
    settle();
  }
  std::vector<vdialog *> dialogs;
};

TEST_P(DialogWindow, TabAndShiftTabMoveTheFocusAndWrap) {
  vdialog *d = dialog();
  member(d, "a", vdialogItemFOCUSABLE, 10);
  member(d, "skipped", 0, 50);
  member(d, "b", vdialogItemFOCUSABLE, 90);
  member(d, "c", vdialogItemFOCUSABLE, 130);
  open(d);
  SetFocus(nativetest::hwndOf(&d->window));
  settle();
  vdialogSetFocus(d, vdialogItemListItemAt(&d->items, 0));
  const struct {
    bool shift;
    const char *focus;
  } steps[] = {{false, "b"}, {false, "c"}, {false, "a"}, {true, "c"}, {true, "b"}, {true, "a"}, {true, "c"}};
  for (const auto &step : steps) {
    if (step.shift) key(VK_SHIFT, true);
    key(VK_TAB, true);
    key(VK_TAB, false);
    if (step.shift) key(VK_SHIFT, false);
    EXPECT_STREQ(focusTitle(d), step.focus) << (step.shift ? "Shift+Tab" : "Tab") << " to " << step.focus;
  }
}

TEST_P(DialogWindow, TextAndPopFocusCommands) {
  vdialog *d = dialog();
  member(d, "text1", vdialogItemFOCUSABLE | vdialogItemTEXT_FOCUSABLE, 10);
  member(d, "plain", vdialogItemFOCUSABLE, 50);
  member(d, "text2", vdialogItemFOCUSABLE | vdialogItemTEXT_FOCUSABLE, 90);
  open(d);
  vdialogSetFocus(d, vdialogItemListItemAt(&d->items, 0));
  const struct {
    const char *command;
    const char *focus;
  } rows[] = {
      {"FocusTextNext", "text2"}, {"FocusTextNext", "text1"}, {"FocusTextPrev", "text2"},
      {"FocusNextPop", "text1"},  {"FocusNextPop", "plain"},  {"FocusPrevPop", "text1"},
      {"FocusPrev", "text2"},     {"FocusNext", "text1"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(vobjectIssueCommand(vdialogObject(d), N(row.command), nullptr), 1) << row.command;
    EXPECT_STREQ(focusTitle(d), row.focus) << row.command;
  }
}

int vetoes = 0;
int veto(vdialog *, vevent *) {
  ++vetoes;
  return 1;
}
int allow(vdialog *, vevent *) {
  ++vetoes;
  return 0;
}

TEST_P(DialogWindow, ACloseRequestGoesToTheCloseHookFirst) {
  vdialog *d = dialog();
  open(d);
  HWND hwnd = nativetest::hwndOf(&d->window);
  vetoes = 0;
  vdialogSetCloseHook(d, veto);
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  settle();
  EXPECT_EQ(vetoes, 1);
  EXPECT_TRUE(vwindowIsOpen(&d->window));
  vdialogSetCloseHook(d, allow);
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  settle();
  EXPECT_EQ(vetoes, 2);
  EXPECT_FALSE(vwindowIsOpen(&d->window));
}

TEST_P(DialogWindow, AResizeRearrangesAndAMoveDoesNot) {
  vdialogItemListSetSpringOps(&kCountingSprings);
  vdialog *d = dialog(200, 120);
  member(d, "a", 0);
  vdialogSetSolution(d, vspringSolutionCreate());
  open(d);
  springLog().clear();
  vwindowSetPosition(&d->window, 90, 70);
  settle();
  EXPECT_TRUE(springLog().empty());
  vwindowSetSize(&d->window, 230, 120);
  settle();
  EXPECT_EQ(springLog(), (std::vector<std::string>{"arrange 230x120"}));
}

TEST_P(DialogWindow, LayoutAskedWhileClosedRunsAtOpenAndSizeToFitSetsTheMinimum) {
  vdialogItemListSetSpringOps(&kCountingSprings);
  vdialog *d = dialog(200, 120);
  member(d, "a", 0);
  vdialogSetSolution(d, vspringSolutionCreate());
  vwindowSetSize(&d->window, 210, 130);
  EXPECT_TRUE(springLog().empty());
  open(d);
  ASSERT_GE(springLog().size(), 2u);
  EXPECT_EQ(springLog()[0], "size");
  EXPECT_EQ(springLog()[1], "arrange 210x130");
  EXPECT_EQ(d->window.minSize.width, 40);
  EXPECT_EQ(d->window.minSize.height, 30);
  EXPECT_EQ(d->flags & (vdialogSIZE_TO_FIT_PENDING | vdialogARRANGE_PENDING), 0);
}

// An item that asks for another arrange (twice) in each of its first
// `kRounds` arranges: each request during the work posts one more layout
// event instead of recursing.
constexpr int kRounds = 3;
int arrangesSeen = 0;
vdialog *resizingDialog = nullptr;
const vdialogItemListSpringOps kResizingSprings = {
    kCountingSprings.destroy, kCountingSprings.clone, kCountingSprings.load, kCountingSprings.store,
    kCountingSprings.itemCount, kCountingSprings.markStale,
    [](vdialogItemList *, vspringSolution *, const vrect *) {
      if (++arrangesSeen >= kRounds) return;
      vdialogRequestArrange(resizingDialog);
      vdialogRequestArrange(resizingDialog);
    },
    kCountingSprings.determineSize,
};

TEST_P(DialogWindow, ALayoutRequestDuringTheWorkPostsOneMoreEvent) {
  vdialogItemListSetSpringOps(&kResizingSprings);
  vdialog *d = dialog();
  resizingDialog = d;
  vdialogSetSolution(d, vspringSolutionCreate());
  open(d);
  arrangesSeen = 0;
  vwindowSetSize(&d->window, 220, 120);
  EXPECT_EQ(arrangesSeen, 1);
  veventProcessPending(0, 0);
  EXPECT_EQ(arrangesSeen, kRounds);
  // Destroying the dialog takes its posted layout event with it.
  arrangesSeen = 0;
  vwindowSetSize(&d->window, 240, 120);
  EXPECT_EQ(arrangesSeen, 1);
  dialogs.clear();
  vdialogDestroy(d);
  veventProcessPending(0, 0);
  EXPECT_EQ(arrangesSeen, 1);
}

TEST_P(DialogWindow, TheMenuBarKeyAloneReachesTheKeyItemInTheWindowsLooks) {
  vdialog *d = dialog();
  vdialogItem *bar = member(d, "bar", 0);
  open(d);
  HWND hwnd = nativetest::hwndOf(&d->window);
  SetFocus(hwnd);
  settle();
  const int32_t altDown = static_cast<int32_t>(static_cast<uint32_t>(vkeyALT_LEFT) << 16);
  const int32_t altUp = altDown | 1;
  bool windowsLook = vlafGetCurrent()->kind == vlafWINDOWS || vlafGetCurrent()->kind == vlafWIN95;
  if (windowsLook) {
    ASSERT_EQ(vwindowLookupKeyCommand(&d->window, static_cast<uint32_t>(altDown)), N("MenuBar"));
    ASSERT_EQ(vwindowLookupKeyCommand(&d->window, static_cast<uint32_t>(altUp)), N("MenuBar"));
  }
  vdict *keyItems = vwindowGetKeyItemDict(&d->window);
  for (int32_t word : {altDown, altUp})
    vdictSet(keyItems, reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(word) + 1)), bar);

  // Alt alone: pressed and released.
  heard().clear();
  key(VK_MENU, true);
  key(VK_MENU, false);
  std::vector<std::string> alone = heard();
  // Alt with a key between.
  heard().clear();
  key(VK_MENU, true);
  key('X', true);
  key('X', false);
  key(VK_MENU, false);
  std::vector<std::string> between = heard();
  if (windowsLook) {
    EXPECT_EQ(alone, (std::vector<std::string>{"bar down", "bar up"}));
    EXPECT_EQ(std::count(between.begin(), between.end(), "bar up"), 0) << "a key between";
    // Pressed and released again alone, it reaches the item again.
    heard().clear();
    key(VK_MENU, true);
    key(VK_MENU, false);
    EXPECT_EQ(heard(), (std::vector<std::string>{"bar down", "bar up"}));
    // The dialog destroyed after a press and release (the state in which
    // the next press toggles back): the next dialog, often in the same
    // memory, starts afresh.
    dialogs.clear();
    vdialogDestroy(d);
    vdialog *next = dialog();
    vdialogItem *nextBar = member(next, "next", 0);
    open(next);
    SetFocus(nativetest::hwndOf(&next->window));
    settle();
    vdict *nextItems = vwindowGetKeyItemDict(&next->window);
    for (int32_t word : {altDown, altUp})
      vdictSet(nextItems, reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(word) + 1)), nextBar);
    heard().clear();
    key(VK_MENU, true);
    key(VK_MENU, false);
    EXPECT_EQ(heard(), (std::vector<std::string>{"next down", "next up"})) << (next == d ? "same memory" : "");
  }
}

TEST_P(DialogWindow, LiveHelpReachesTheItemUnderThePointerAfterHalfASecond) {
  vdialog *d = dialog();
  vdialogItem *a = member(d, "a", 0, 10);
  member(d, "b", 0, 100);
  open(d);
  POINT over = dialogtest::windowToScreen(&d->window, 20, 20);
  platformTestMouseMove(over.x, over.y);
  settle();
  ASSERT_EQ(vobjectIssueCommand(vdialogObject(d), N("LiveHelp"), nullptr), 1);
  EXPECT_TRUE(vdialogIsLiveHelpOn());
  heard().clear();
  runFor(499);
  EXPECT_TRUE(heard().empty());
  runFor(1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"a help"}));
  // The next poll finds the other item under the pointer.
  POINT other = dialogtest::windowToScreen(&d->window, 110, 20);
  platformTestMouseMove(other.x, other.y);
  heard().clear();
  runFor(500);
  EXPECT_EQ(heard(), (std::vector<std::string>{"b help"}));
  // The item under the pointer destroyed with a poll pending: the poll
  // finds nothing there (ASan watches for the freed item).
  platformTestMouseMove(over.x, over.y);
  vdialogRemoveItem(d, a);
  vdialogItemDestroy(a);
  heard().clear();
  runFor(500);
  EXPECT_TRUE(heard().empty());
  // Switched off, it stops at the next poll.
  ASSERT_EQ(vobjectIssueCommand(vdialogObject(d), N("LiveHelp"), nullptr), 1);
  EXPECT_FALSE(vdialogIsLiveHelpOn());
  platformTestMouseMove(other.x, other.y);
  heard().clear();
  runFor(2000);
  EXPECT_TRUE(heard().empty());
}

INSTANTIATE_TEST_SUITE_P(Looks, DialogWindow, ::testing::ValuesIn(dialogtest::kLooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
