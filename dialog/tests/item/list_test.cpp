// The dialog item list: focus moves, the four indices through appends,
// removals, replacements and moves (against a plain model), pointer
// routing, opening, and drawing back to front.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dialog/tests/item/item_test.h"
#include "runtime/vdict.h"
#include "window/draw/vdraw.h"
#include "window/tests/draw/recording_driver.h"
#include "window/tests/support/window_test.h"

namespace {

using namespace itemtest;

// Items that record the presses they are given and answer them as told
// by their data word (1 takes the press).
std::vector<std::string> &presses() {
  // The log outlives a single call and a single press, so a caller has to clear it before each
  // press it wants to examine on its own.
  static std::vector<std::string> log;
  return log;
}
// The title is logged before the answer is given, so a declined press leaves a trace too. A null
// data word makes the handler return 0, which lets the search go on to the next item; any other
// pointer claims the press.
int recordPress(vdialogItem *item, vevent *) {
  presses().push_back(item->title);
  return item->data != nullptr;
}
// The static pointer keeps the built class between calls, so every item made through here shares
// one class whose button-down slot is recordPress.
vclass *pressClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vdialogItemGetClass, 0, 0, "listtestPressItem",
                         vclassSlot(vdialogItemSLOT_BUTTON_DOWN, recordPress));
}

class List : public ItemTest {
 protected:
  // A list of items whose flags are given, all shown.
  vdialogItemList *withFlags(std::initializer_list<uint16_t> flags) {
    vdialogItemList *l = list();
    int n = 0;
    for (uint16_t f : flags) {
      vdialogItem *i = item(nullptr, R(10 * n++, 0, 10, 10));
      // Replaces the low four flag bits with the given ones and keeps the higher bits the item was
      // created with. This happens before adopt, so the list receives the item with its final
      // flags.
      i->flags = static_cast<uint16_t>((i->flags & ~0xF) | f);
      adopt(l, i);
    }
    return l;
  }
};

// These four combinations fill the low flag bits in the tables below. An ordinary move may stop on
// this one.
constexpr uint16_t F = vdialogItemSHOWN | vdialogItemENABLED | vdialogItemFOCUSABLE;  // focusable
// Contains all of F, so ordinary moves stop here as well as text moves.
constexpr uint16_t T = F | vdialogItemTEXT_FOCUSABLE;                                   // text-focusable
// Carries the focusable bit but not the enabled one; a move has to pass over it just as it passes
// over an item that is not focusable.
constexpr uint16_t D = vdialogItemSHOWN | vdialogItemFOCUSABLE;                          // disabled
constexpr uint16_t P = vdialogItemSHOWN | vdialogItemENABLED;                            // plain

TEST_F(List, FocusMoves) {
  struct Row {
    const char *what;
    std::vector<uint16_t> items;
    int focus, n;
    bool text;
    int expected;
    bool wrapped;
  };
  // Columns: item flags, starting focus, steps, text move, expected focus, expected wrap. In the
  // first row the move leaves 2, passes the plain items 3 and 0 and lands on 1, having wrapped.
  // With three focusable items, 3 steps from 1 visit 2, 0 and 1 again. The wrap flag is also
  // expected when no item can take the focus, and even when there are no items.
  const Row rows[] = {
      {"forward from the last focusable wraps to the first", {P, F, F, P}, 2, 1, false, 1, true},
      {"forward without a focus takes the first focusable", {P, F, F}, -1, 1, false, 1, false},
      {"forward without a focus and none focusable", {P, D, P}, -1, 1, false, -1, true},
      {"by the item count with a focus stays", {F, F, F}, 1, 3, false, 1, true},
      {"by twice the count stays", {F, F, F}, 1, -6, false, 1, true},
      {"all disabled or not focusable: nothing changes", {D, P, D}, 0, 1, false, 0, true},
      {"backward from the first wraps to the last", {F, P, F}, 0, -1, false, 2, true},
      {"backward without a focus takes the last focusable", {F, F, P}, -1, -1, false, 1, false},
      {"a text move skips items not text-focusable", {T, F, F, T}, 0, 1, true, 3, false},
      {"a text move wraps past the others", {T, F, T, F}, 2, 1, true, 0, true},
      {"two steps at once", {F, F, F, F, F}, 0, 2, false, 2, false},
      {"no items", {}, -1, 1, false, -1, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // A new list for each row, so no move flags or focus carry over from the row before.
    vdialogItemList *l = list();
    int n = 0;
    for (uint16_t f : row.items) {
      vdialogItem *i = item(nullptr, R(10 * n++, 0, 10, 10));
      i->flags = static_cast<uint16_t>((i->flags & ~0xF) | f);
      adopt(l, i);
    }
    // Sets the starting point by index, where -1 means no focus; it must come before the move,
    // which counts its steps from there.
    vdialogItemListSetFocusIndex(l, row.focus);
    vdialogItemListMoveFocus(l, row.n, row.text);
    EXPECT_EQ(l->focus, row.expected);
    EXPECT_EQ((l->flags & vdialogItemListMOVED_WRAPPED) != 0, row.wrapped);
    // The direction flag follows the sign of n and not the outcome: the row with -6 ends where it
    // began and still must not read as forward.
    EXPECT_EQ((l->flags & vdialogItemListMOVED_FORWARD) != 0, row.n > 0);
    EXPECT_EQ((l->flags & vdialogItemListMOVED_TEXT) != 0, row.text);
  }
}

// Confirm starts at 2 and abandon at 1. Removing item 0 shifts them to 1 and 0; removing item 1,
// now the confirm item, resets confirm to -1 and leaves abandon at 0 because it lies below the
// gap.
TEST_F(List, RemovingItemsKeepsTheIndicesOnTheirItems) {
  vdialogItemList *l = withFlags({F, F, F, F});
  vdialogItem *confirm = vdialogItemListItemAt(l, 2);
  vdialogItemListSetConfirm(l, confirm);
  vdialogItemListSetAbandon(l, vdialogItemListItemAt(l, 1));
  vdialogItem *removed = vdialogItemListItemAt(l, 0);
  vdialogItemListRemoveAt(l, 0);
  // Removal does not destroy the item, so it goes into the fixture's items once the list has let
  // go of it.
  items.push_back(removed);
  EXPECT_EQ(l->confirm, 1);
  EXPECT_EQ(vdialogItemListGetConfirmItem(l), confirm);
  EXPECT_EQ(removed->list, nullptr);
  EXPECT_FALSE(vdialogItemIsOpen(removed));
  vdialogItemListRemoveAt(l, 1);
  items.push_back(confirm);
  EXPECT_EQ(l->confirm, -1);
  EXPECT_EQ(l->abandon, 0);
  // Items not in the list are refused and nothing changes.
  EXPECT_EQ(raised([&] { vdialogItemListSetConfirm(l, confirm); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vdialogItemListSetFocusItem(l, confirm); }), &vexArgClass);
  EXPECT_EQ(l->confirm, -1);
}

TEST_F(List, OpeningFocusesTheDefaultFocusWithoutAnnouncingIt) {
  vdialogItemList *l = list(false);
  for (int n = 0; n < 3; ++n) adopt(l, item());
  vdialogItemListSetDefaultFocus(l, vdialogItemListItemAt(l, 2));
  // Cleared after the set-up, so the count below covers only what opening itself announces.
  Recording::heard().clear();
  vdialogItemListOpen(l);
  EXPECT_EQ(l->focus, 2);
  EXPECT_EQ(std::count(Recording::heard().begin(), Recording::heard().end(), "Focus"), 0);
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(vdialogItemIsOpen(vdialogItemListItemAt(l, n)));
  // A later focus change is announced to the owner.
  vdialogItemListSetFocusIndex(l, 0);
  EXPECT_EQ(std::count(Recording::heard().begin(), Recording::heard().end(), "Focus"), 1);
}

// ---- pointer routing --------------------------------------------------------------------------------

vevent *press(int x, int y) {
  // The caller owns the event and destroys it once it has been routed.
  vevent *event = veventCreateButtonDown();
  event->u.pointer.x = x;
  event->u.pointer.y = y;
  return event;
}

TEST_F(List, APressGoesToTheFrontmostShownEnabledItemThatTakesIt) {
  vdialogItemList *l = list();
  struct Made {
    const char *title;
    vrect rect;
    uint16_t clear;  // flags taken away
    bool takes;
  };
  // Index 0 is the frontmost item. The first three all cover the point of each hit, so each must
  // be passed over for its own reason: not shown, not enabled, or asked and declining. Only the
  // last of these appears in the log.
  const Made made[] = {
      {"hidden", R(0, 0, 50, 50), vdialogItemSHOWN, true},
      {"disabled", R(0, 0, 50, 50), vdialogItemENABLED, true},
      {"declines", R(0, 0, 50, 50), 0, false},
      {"front", R(10, 10, 30, 30), 0, true},
      {"behind", R(0, 0, 50, 50), 0, true},
  };
  for (const Made &m : made) {
    vdialogItem *i = item(pressClass(), m.rect);
    vdialogItemSetTitle(i, vscribeLiteral(m.title));
    i->flags &= static_cast<uint16_t>(~m.clear);
    // The item's own address merely serves as a non-null data word, which recordPress reads as
    // taking the press.
    vdialogItemSetData(i, m.takes ? i : nullptr);
    adopt(l, i);
  }
  struct Row {
    int x, y;
    std::vector<std::string> reached;
    const char *grab;
  };
  // The front item starts at 10 and is 30 wide, so it covers 10 to 39: a press at 40 falls through
  // to the one behind. The 50-wide items end at 49, so x = 50 reaches nothing.
  const Row rows[] = {
      {20, 20, {"declines", "front"}, "front"},
      {10, 10, {"declines", "front"}, "front"},    // the near edges belong to the item
      {40, 40, {"declines", "behind"}, "behind"},  // the far edges do not
      {49, 49, {"declines", "behind"}, "behind"},
      {50, 20, {}, nullptr},
  };
  for (const Row &row : rows) {
    presses().clear();
    vevent *event = press(row.x, row.y);
    int handled = vdialogItemListButtonDown(l, event);
    veventDestroy(event);
    EXPECT_EQ(presses(), row.reached) << row.x << "," << row.y;
    EXPECT_EQ(handled, row.grab != nullptr);
    // The rows share one list, so the last one also shows that a press nobody takes leaves no grab
    // behind from the row before. EXPECT_STREQ counts two null pointers as equal.
    EXPECT_STREQ(l->grab ? l->grab->title : nullptr, row.grab);
  }
}

// ---- the four indices against a model -----------------------------------------------------------------

TEST_F(List, RandomChangesKeepTheFourIndicesAsAPlainModelDoes) {
  vdialogItemList *l = list();
  // The fixed seed, with the plain remainder in pick, gives the same sequence of operations on
  // each run, so a step number in a failure message can be reached again.
  std::mt19937 random(20261214);
  std::vector<vdialogItem *> model;
  int focus = -1, confirm = -1, abandon = -1, defaultFocus = -1;
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // An index on the removed position becomes -1 and one above it drops by one: removing 1 turns 3
  // into 2. An unset index stays -1, since it is never above a valid position.
  auto removed = [](int &index, int at) {
    if (index == at)
      index = -1;
    else if (index > at)
      --index;
  };
  // The moved item's index goes to the new place and those in between shift one towards the gap.
  // Moving 1 to 3 turns 1 into 3, 2 into 1 and 3 into 2; moving 3 to 1 turns 3 into 1, 1 into 2
  // and 2 into 3.
  auto moved = [](int &index, int from, int to) {
    if (index < 0) return;
    if (index == from)
      index = to;
    else if (from < to && index > from && index <= to)
      --index;
    else if (to < from && index >= to && index < from)
      ++index;
  };
  for (int step = 0; step < 3000; ++step) {
    int count = static_cast<int>(model.size());
    // An empty list can only be appended to, because pick(0) would divide by zero. Otherwise two
    // of the eight operations append and one removes, so the list tends to grow, by about 375
    // items over 3000 steps.
    int op = count == 0 ? 0 : pick(8);
    switch (op) {
      case 0:
      case 1: {
        vdialogItem *i = vdialogItemCreateOfClass(vdialogItemGetClass());
        i->flags |= vdialogItemFOCUSABLE;
        vdialogItemListAppend(l, i);
        model.push_back(i);
        break;
      }
      case 2: {
        int at = pick(count);
        vdialogItem *gone = model[at];
        vdialogItemListRemoveAt(l, at);
        // The item is destroyed only after the list has released it, and by the test, as the list
        // no longer holds it.
        vdialogItemDestroy(gone);
        model.erase(model.begin() + at);
        for (int *index : {&focus, &confirm, &abandon, &defaultFocus}) removed(*index, at);
        break;
      }
      case 3: {
        int at = pick(count);
        // Replacing touches none of the model's indices: they stay on the position, even if the
        // old item was the focus or the confirm item.
        vdialogItem *fresh = vdialogItemCreateOfClass(vdialogItemGetClass());
        vdialogItem *old = model[at];
        vdialogItemListSetAt(l, at, fresh);
        vdialogItemDestroy(old);
        model[at] = fresh;
        break;
      }
      case 4: {
        int from = pick(count), to = pick(count);
        vdialogItemListMove(l, from, to);
        vdialogItem *m = model[from];
        model.erase(model.begin() + from);
        // The target counts positions after the item has been taken out: moving 0 to 2 in a, b, c
        // leaves b, c and then gives b, c, a.
        model.insert(model.begin() + to, m);
        for (int *index : {&focus, &confirm, &abandon, &defaultFocus}) moved(*index, from, to);
        break;
      }
      case 5: {
        // Ranges from -1 to count - 1; -1 stands for none and is passed to the setter as a null
        // item.
        int at = pick(count + 1) - 1;
        vdialogItemListSetConfirm(l, at < 0 ? nullptr : model[at]);
        confirm = at;
        break;
      }
      case 6: {
        int at = pick(count + 1) - 1;
        if (pick(2)) {
          vdialogItemListSetAbandon(l, at < 0 ? nullptr : model[at]);
          abandon = at;
        } else {
          vdialogItemListSetDefaultFocus(l, at < 0 ? nullptr : model[at]);
          defaultFocus = at;
        }
        break;
      }
      default: {
        int at = pick(count + 1) - 1;
        vdialogItemListSetFocusIndex(l, at);
        focus = at;
        break;
      }
    }
    // Compared after each step with ASSERT, so the test stops at the first difference instead of
    // reporting the ones that follow from it.
    ASSERT_EQ(vdialogItemListCount(l), static_cast<int>(model.size())) << "step " << step;
    ASSERT_EQ(l->focus, focus) << "step " << step << " op " << op;
    ASSERT_EQ(l->confirm, confirm) << "step " << step << " op " << op;
    ASSERT_EQ(l->abandon, abandon) << "step " << step << " op " << op;
    ASSERT_EQ(l->defaultFocus, defaultFocus) << "step " << step << " op " << op;
    for (int i = 0; i < vdialogItemListCount(l); ++i) {
      ASSERT_EQ(vdialogItemListItemAt(l, i), model[i]) << "step " << step;
      ASSERT_EQ(model[i]->list, l);
      // The list is open throughout, so items appended or put in by replacement must have been
      // opened on joining it.
      ASSERT_TRUE(vdialogItemIsOpen(model[i]));
    }
  }
}

// ---- drawing -----------------------------------------------------------------------------------------

TEST_F(List, DrawsBackToFrontAndSkipsWhatTheDamageMisses) {
  vdialogItemList *l = list();
  // Labels without titles draw one fill of their rectangle each.
  const vrect rects[] = {R(0, 0, 20, 20), R(30, 0, 20, 20), R(60, 0, 20, 20), R(10, 10, 30, 5)};
  for (const vrect &r : rects) adopt(l, item(vdialogLabelItemGetClass(), r));
  // This item overlaps the damage, so being hidden is the only thing that keeps it from being
  // drawn.
  vdialogItemHide(vdialogItemListItemAt(l, 1));
  drawtest::Recorder recorder;
  drawtest::RecordTarget target{"A", &recorder, {0, 0, 100, 100}, drawtest::flippedMatrix(100)};
  vdrawSetDevice(vdrawTargetDEVICE_CLIP, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
  // Damage over the first item and the fourth, not the third.
  const vrect damage = R(0, 0, 45, 30);
  vdrawCurrentPathOps->rectDeviceClip(&damage, 1);
  // Discards what installing the device and the clip recorded, leaving only the list's own drawing
  // to be read.
  recorder.take();
  vdialogItemListDraw(l);
  std::vector<std::string> fills;
  for (const std::string &line : recorder.take())
    if (line.find("fillRects") != std::string::npos) fills.push_back(line);
  // Device rectangles (y down from the top of 100): the last item first.
  const std::vector<std::string> expected = {"A fillRects (10,85,30,5)", "A fillRects (0,80,20,20)"};
  EXPECT_EQ(fills, expected);
  // The device refers to the local target and recorder, so it has to be replaced before they go
  // out of scope.
  vdrawUseNullDevice();
}

// An item in no list sets itself up on the null device: what it draws then
// never reaches the device that was current, which its drawing reaches
// without that set-up.
TEST_F(List, AnItemInNoListDrawsOnTheNullDevice) {
  vdialogItem *label = item(vdialogLabelItemGetClass(), R(0, 0, 20, 20));
  drawtest::Recorder recorder;
  drawtest::RecordTarget target{"A", &recorder, {0, 0, 100, 100}, drawtest::flippedMatrix(100)};
  for (bool setUp : {true, false}) {
    SCOPED_TRACE(setUp ? "set up" : "not set up");
    vdrawSetDevice(vdrawTargetDEVICE_CLIP, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
    recorder.take();
    // Keeps the recording device so that restore can bring it back after BeginDraw has switched to
    // another one.
    vdrawSaveBracket saved;
    if (setUp) vdialogItemBeginDraw(label);
    vdialogItemDraw(label);
    saved.restore();
    // Leaving the device and coming back to it is all it may hear.
    std::vector<std::string> drawn = recorder.take();
    std::erase_if(drawn, [](const std::string &line) { return line.ends_with("activate"); });
    // With the set-up nothing may arrive; without it something must, which shows that the label
    // does draw and that the empty result is not a matter of course.
    EXPECT_EQ(drawn.empty(), setUp);
  }
  vdrawUseNullDevice();
}

}  // namespace

namespace {

using namespace itemtest;

class StoredList : public ItemTest {};

// A stored list refused after its items were made gives back what it made
// and nothing twice: lists loaded afterwards are distinct.
TEST_F(StoredList, ARefusedLoadFreesItsItemsOnce) {
  wintest::Scratch file;
  vdialogItemList *source = ownerless();
  for (int n = 0; n < 3; ++n) adopt(source, item(vdialogLabelItemGetClass()));
  vdialogItemListSetConfirm(source, vdialogItemListItemAt(source, 2));
  vresource good = file.dict("good");
  vobjectStore(vdialogItemListObject(source), good);
  vresource bad = file.dict("bad");
  // The same list is stored twice: one copy stays intact for the later loads, the other has its
  // indices overwritten.
  vobjectStore(vdialogItemListObject(source), bad);
  struct Row {
    const char *tag;
    int value;
  };
  // Three items allow indices 0 to 2, and -1 for none. So 3 is just past the end, -2 just below
  // none, and 32767 far outside.
  for (Row row : {Row{"Confirm", 3}, Row{"Abandon", -2}, Row{"DefaultFocus", 32767}}) {
    vresourceSetInteger(bad, N(row.tag), row.value);
    EXPECT_EQ(raised([&] { vobjectLoadNew(bad); }), &vexArgRangeClass) << row.tag;
    // Back to none, so that the next row is refused for its own tag and not for this one.
    vresourceSetInteger(bad, N(row.tag), -1);
  }
  // The largest index on the edge loads.
  vresourceSetInteger(bad, N("Confirm"), 2);
  vobject *edge = vobjectLoadNew(bad);
  vobject *a = vobjectLoadNew(good);
  vobject *b = vobjectLoadNew(good);
  // Memory given back twice could be handed out twice, and two of these loads would then share an
  // address.
  EXPECT_NE(a, b);
  EXPECT_NE(a, edge);
  EXPECT_EQ(vdialogItemListCount(reinterpret_cast<vdialogItemList *>(a)), 3);
  // These lists were loaded by the test and are not in the fixture's lists, so they are destroyed
  // here.
  for (vobject *o : {edge, a, b}) vinstanceDestroy(&o->instance);
}

}  // namespace
