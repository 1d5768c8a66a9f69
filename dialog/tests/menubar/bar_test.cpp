// The toolkit-drawn menu bar: its stored flags in both layouts and the
// menus it loads, its sizes per look (a bar without menus has its margins
// and line widths only), the Motif right-aligned last title, Left and
// Right wrapping over the titles, and the MenuBar key of the Windows looks
// (activate on release, deactivate on press).
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "platform/windows/windows_testing.h"
#include "dialog/menubar/vmenubar.h"
#include "dialog/tests/support/dialog_test.h"
#include "dialog/tests/support/refusing_menu.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vdict.h"
#include "runtime/vring_testing.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/look/vlaf.h"
#include "window/tests/support/window_test.h"

namespace {

using dialogtest::R;
// Equal texts give the same interned pointer, which the pointer-hashed dictionary in selector()
// relies on.
inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// Ownership is kept in two lists: bars holds those that are in no dialog, dialogs holds the
// dialogs, which destroy the bars inside them. A bar must leave the first list when a dialog takes
// it, or TearDown would destroy it twice.
class BarTest : public dialogtest::DialogTest {
 protected:
  void TearDown() override {
    for (vdialog *d : dialogs) vdialogDestroy(d);
    for (vmenubar *b : bars) vmenubarDestroy(b);
    dialogs.clear();
    bars.clear();
    DialogTest::TearDown();
  }
  // A bar of menus titled as given, at (0, 100) 300 wide, owned by the test.
  vmenubar *bar(std::initializer_list<const char *> titles) {
    vmenubar *b = vmenubarCreate();
    bars.push_back(b);
    for (const char *title : titles) vmenubarAddMenu(b, menu(title));
    // With y growing upwards the bar covers 100 up to 122; the hit tests below use 105 as a height
    // inside it and 99 as one just beneath.
    vrect rect = R(0, 100, 300, 22);
    vdialogItemSetRect(vmenubarItem(b), &rect);
    return b;
  }
  static vmenu *menu(const char *title) {
    vmenu *m = vmenuCreate();
    vwindowSetTitle(vmenuWindow(m), vscribeLiteral(title));
    return m;
  }
  // An open dialog holding the bar (which the dialog then owns).
  vdialog *inDialog(vmenubar *b) {
    // The bar must come from bar() and not yet be in a dialog: it is looked up in bars, and erase
    // needs an element that was found. The window is made focusable before it opens so that keys
    // can reach it.
    vdialog *d = vdialogCreate();
    dialogs.push_back(d);
    vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
    d->window.state = static_cast<uint16_t>(d->window.state | vwindowSTATE_FOCUSABLE);
    vrect rect = R(60, 60, 320, 140);
    vwindowSetRect(&d->window, &rect);
    bars.erase(std::find(bars.begin(), bars.end(), b));
    vdialogAddItem(d, vmenubarItem(b));
    vwindowOpen(&d->window);
    nativetest::pump();
    veventProcessPending(0, 0);
    return d;
  }
  // Sends a selector to the bar the way a key press would, with a key-down event under "Event" in
  // the arguments. The binding names the key's meaning for selectors that look at it. The answer
  // is 1 when the bar handled it and 0 when it did not.
  static int selector(vmenubar *b, int number, const char *binding = nullptr) {
    vevent *event = veventCreateKeyDown();
    event->binding = binding ? N(binding) : nullptr;
    vdictGuard arguments(vdictCreate(vdictHashPointer));
    vdictSet(arguments.get(), N("Event"), event);
    int answer = vobjectIssueSelector(vmenubarObject(b), number, arguments.get());
    veventDestroy(event);
    return answer;
  }
  std::vector<vdialog *> dialogs;
  std::vector<vmenubar *> bars;
};

// Stores a real bar, overwrites just its flags, loads it and stores it again. A value in the older
// layout comes back in the newer one: 0xA0 loads as 0x47 and is stored as 0x47 & 0x3 = 0x3.
TEST_F(BarTest, StoredFlagsLoadInBothLayoutsAndStoreTheTwoBits) {
  dialogtest::useLook("motif");
  struct Row {
    int32_t stored;
    uint16_t loaded;
  } rows[] = {
      {0x0, 0x44},   {0x1, 0x45},   {0x2, 0x46},  {0x3, 0x47},
      {0x20, 0x45},  {0x80, 0x46},  {0xA0, 0x47},  // the older layout
      {0x44, 0x44},  {0x1C, 0x44},  {0xFFFF, 0x47},  // other bits are not kept
  };
  for (const Row &row : rows) {
    wintest::Scratch file;
    vresource stored = file.dict("bar");
    vmenubar *source = bar({"File", "Edit"});
    vobjectStore(vmenubarObject(source), stored);
    vresourceSetInteger(stored, N("vmenubarFlags"), row.stored);
    vmenubar *loaded = vmenubarLoad(stored);
    // Handed to the fixture before the checks, so that a failing ASSERT does not leak the loaded
    // bar.
    bars.push_back(loaded);
    EXPECT_EQ(vmenubarGetFlags(loaded), row.loaded) << std::hex << row.stored;
    ASSERT_EQ(vmenubarGetMenuCount(loaded), 2);
    EXPECT_STREQ(vwindowGetTitle(vmenuWindow(vmenubarGetMenuAt(loaded, 1))), "Edit");
    vresource again = file.dict("again");
    vobjectStore(vmenubarObject(loaded), again);
    EXPECT_EQ(vresourceGetInteger(again, N("vmenubarFlags")), row.loaded & 0x3);
  }
}

// The two booleans are independent and become bits 0x100 and 0x200 of the flags, so all four
// combinations are loaded from the same stored bar.
TEST_F(BarTest, TheKWFlagsAreStoredAsBooleans) {
  dialogtest::useLook("motif");
  wintest::Scratch file;
  vresource stored = file.dict("bar");
  vobjectStore(vmenubarObject(bar({})), stored);
  for (int kw : {0, 1})
    for (int kwd : {0, 1}) {
      vresourceSetBoolean(stored, N("vmenubarKWFlag"), kw);
      vresourceSetBoolean(stored, N("vmenubarKWDFlag"), kwd);
      vmenubar *loaded = vmenubarLoad(stored);
      bars.push_back(loaded);
      EXPECT_EQ(vmenubarGetFlags(loaded) & 0x300, (kw ? 0x100 : 0) | (kwd ? 0x200 : 0));
    }
}

TEST_F(BarTest, AMenuListElementThatIsNotAMenuIsRefusedAndNothingKept) {
  dialogtest::useLook("motif");
  wintest::Scratch file;
  vresource stored = file.dict("bar");
  vobjectStore(vmenubarObject(bar({"File"})), stored);
  // Walks to the first entry of the stored menu list and renames its class, so the loader meets an
  // object of a class that is no menu.
  vresource element = vresourceGetElement(vresourceGet(vresourceGet(stored, N("MenuList")), N("Objects")), 0);
  vresourceSetTag(element, N("Class"), N("vdialogLabelItem"));
  vmenubar *loaded = nullptr;
  // The exception leaves vmenubarLoad before the assignment, so loaded keeps its null.
  EXPECT_EQ(raised([&] { loaded = vmenubarLoad(stored); }), &vexArgClass);
  EXPECT_EQ(loaded, nullptr);
  // The refused bar's memory went back to its pool once: two new bars are two.
  vmenubar *first = bar({});
  vmenubar *second = bar({});
  EXPECT_NE(first, second);
}

// The refusing menu is added last, so cloning has already copied File and Edit when it fails. The
// clean-up must undo these two copies as well as the bar's own record.
TEST_F(BarTest, AFailedCloneKeepsNoMenuAndFreesItsRecordOnce) {
  vmenubar *source = bar({"File", "Edit"});
  vmenubarAddMenu(source, vmenuCreateOfClass(dialogtest::refusingMenuClass()));
  // Counted after the source is complete, so only what the failed copy leaves behind can change
  // the number.
  unsigned long members = vringCountInUse();
  EXPECT_EQ(raised([&] { vobjectClone(vmenubarObject(source)); }), &vexArgClass);
  // The two menus cloned before the refusal went with the failed copy.
  EXPECT_EQ(vringCountInUse(), members);
  vmenubar *first = bar({});
  vmenubar *second = bar({});
  EXPECT_NE(first, second);
}

TEST_F(BarTest, ABarWithoutMenusHasItsMarginsAndLineWidthsOnly) {
  struct Row {
    const char *laf;
    int width;
  } rows[] = {{"windows3d", 12}, {"win95", 12}, {"motif", 2}, {"cua", 2}, {"openlook", 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.laf);
    dialogtest::useLook(row.laf);
    vmenubar *b = bar({});
    int w = -1, h = -1;
    vdialogItemGetNaturalSize(vmenubarItem(b), &w, &h);
    int lw = vdialogItemDetermineLineWidth(vmenubarItem(b));
    // rfind with position 0 looks at the start of the name only; "windows3d" and "win95" both
    // begin with "win".
    bool windows = std::string(row.laf).rfind("win", 0) == 0;
    // Without titles there is no text or title padding to add, so natural and minimum width agree:
    // 12 in the Windows looks, elsewhere a line on each side, 2 for a line width of 1.
    EXPECT_EQ(w, windows ? 12 : 2 * lw);
    vdialogItemGetMinSize(vmenubarItem(b), &w, &h);
    EXPECT_EQ(w, windows ? 12 : 2 * lw);
    // Nothing to pull down, whatever is asked.
    vmenubarHiliteMenu(b, 0);
    EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE);
    EXPECT_EQ(selector(b, vdialogItemRIGHT), 0);
  }
}

TEST_F(BarTest, TitlesAreLaidOutFromTheLeftAndTheNaturalSizeAddsThePaddingPerTitle) {
  dialogtest::useLook("win95");
  vmenubar *b = bar({"File", "Edit", "Help"});
  vmenubarLayout(b);
  // With a padding of zero the comparison of the two widths below would prove nothing.
  ASSERT_GT(b->paddingLeft, 0);
  int w = 0, h = 0, minW = 0, minH = 0;
  vdialogItemGetNaturalSize(vmenubarItem(b), &w, &h);
  vdialogItemGetMinSize(vmenubarItem(b), &minW, &minH);
  int pads = b->paddingLeft + b->paddingRight;
  // The natural width pads each of the three titles, the minimum width pads the row once. With 8
  // on either side, pads is 16 and the widths differ by 48 - 16 = 32.
  EXPECT_EQ(w - minW, 2 * pads) << "three paddings per row against one";
  EXPECT_EQ(h, minH);
  // Each title's rectangle starts where the previous one ends.
  vrect first, second, third;
  vmenubarGetTitleRect(b, 0, &first);
  vmenubarGetTitleRect(b, 1, &second);
  vmenubarGetTitleRect(b, 2, &third);
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(second.x, first.x + first.width);
  EXPECT_EQ(third.x, second.x + second.width);
  // A title owns its left edge but not its right one: second.x already belongs to title 1, and the
  // x where the third title ends belongs to none.
  EXPECT_EQ(vmenubarFindTitle(b, second.x, 105), 1);
  EXPECT_EQ(vmenubarFindTitle(b, third.x + third.width, 105), -1) << "past the last title";
  EXPECT_EQ(vmenubarFindTitle(b, second.x, 99), -1) << "below the bar";
}

TEST_F(BarTest, InMotifTheRightAlignedLastTitleEndsAtTheRightEdge) {
  dialogtest::useLook("motif");
  vmenubar *b = bar({"File", "Edit", "Help"});
  // Setting the flag only marks the layout as pending; the title rectangles move when
  // vmenubarLayout runs.
  vmenubarSetLayoutFlag(b, 1);
  EXPECT_TRUE(vmenubarGetFlags(b) & vmenubarLAYOUT_PENDING);
  vmenubarLayout(b);
  int lw = vdialogItemDetermineLineWidth(vmenubarItem(b));
  vrect edit, help;
  vmenubarGetTitleRect(b, 1, &edit);
  vmenubarGetTitleRect(b, 2, &help);
  // The bar is 300 wide and keeps one line at its edge, so with a line width of 1 the title ends
  // at 299.
  EXPECT_EQ(help.x + help.width, 300 - lw);
  EXPECT_GT(help.x, edit.x + edit.width) << "a gap before it";
  EXPECT_EQ(vmenubarFindTitle(b, edit.x + edit.width + 1, 105), -1) << "the gap belongs to no title";
  // Clearing the flag and laying out again closes the gap, so the alignment leaves nothing behind
  // in the rectangles.
  vmenubarSetLayoutFlag(b, 0);
  vmenubarLayout(b);
  vmenubarGetTitleRect(b, 2, &help);
  EXPECT_EQ(help.x, edit.x + edit.width);
}

// The steps build on one another, starting from title 0: Left wraps to 2 and goes on to 1, Right
// goes to 2, wraps to 0 and ends on 1. No menu is open, so only the highlight moves.
TEST_F(BarTest, LeftAndRightWrapOverTheTitles) {
  dialogtest::useLook("motif");
  vmenubar *b = bar({"File", "Edit", "Help"});
  inDialog(b);
  EXPECT_EQ(selector(b, vdialogItemLEFT), 0) << "inactive: not handled";
  vmenubarHiliteMenu(b, 0);
  struct Step {
    int selector;
    int title;
  } steps[] = {{vdialogItemLEFT, 2}, {vdialogItemLEFT, 1}, {vdialogItemRIGHT, 2}, {vdialogItemRIGHT, 0},
               {vdialogItemRIGHT, 1}};
  for (const Step &step : steps) {
    EXPECT_EQ(selector(b, step.selector), 1);
    EXPECT_EQ(vmenubarGetHighlighted(b), step.title);
    EXPECT_TRUE(vmenubarGetFlags(b) & vmenubarACTIVE);
  }
  // MenuBar on an active bar deactivates it; on an inactive one title 0
  // is highlighted.
  EXPECT_EQ(selector(b, vdialogItemMENU_BAR), 1);
  EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE);
  EXPECT_EQ(selector(b, vdialogItemMENU_BAR), 1);
  EXPECT_TRUE(vmenubarGetFlags(b) & vmenubarACTIVE);
  EXPECT_EQ(vmenubarGetHighlighted(b), 0);
  // Abandon with no menu open deactivates.
  EXPECT_EQ(selector(b, vdialogItemSELECT, "Abandon"), 1);
  EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE);
  EXPECT_EQ(selector(b, vdialogItemSELECT, "Abandon"), 0) << "inactive: not handled";
}

TEST_F(BarTest, TheMenuBarKeyOfTheWindowsLooksActivatesOnReleaseAndDeactivatesOnPress) {
  for (const char *laf : {"windows3d", "win95"}) {
    SCOPED_TRACE(laf);
    dialogtest::useLook(laf, {"nonativemenubar"});
    vmenubar *b = bar({"File", "Edit"});
    vdialog *d = inDialog(b);
    // Builds the press or release by hand and passes it straight to the item's key method, so
    // neither the real keyboard nor the focus plays a part. Returns 1 if the bar used the event.
    auto key = [&](bool down) {
      vevent *event = down ? veventCreateKeyDown() : veventCreateKeyUp();
      event->binding = N("MenuBar");
      event->window = &d->window;
      int answer = down ? vdialogItemKeyDown(vmenubarItem(b), event) : vdialogItemKeyUp(vmenubarItem(b), event);
      veventDestroy(event);
      return answer;
    };
    EXPECT_EQ(key(true), 1);
    EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE) << "the press only waits";
    EXPECT_EQ(key(false), 1);
    EXPECT_TRUE(vmenubarGetFlags(b) & vmenubarACTIVE) << "the release activates";
    EXPECT_EQ(vmenubarGetHighlighted(b), 0);
    EXPECT_EQ(key(true), 1);
    EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE) << "a press on the active bar deactivates at once";
    // The bar has to remember that this press ended its activity; if the release counted as a
    // fresh one, a single key stroke would switch the bar off and on again.
    EXPECT_EQ(key(false), 0) << "and its release does nothing";
    EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE);
  }
}

// Removing a menu hands it back without destroying it, so the test frees File itself, just like
// the stray menu that was never in the bar.
TEST_F(BarTest, RemovingAMenuNotInTheBarChangesNothing) {
  dialogtest::useLook("motif");
  vmenubar *b = bar({"File"});
  vmenu *stray = menu("Stray");
  vmenubarRemoveMenu(b, stray);
  EXPECT_EQ(vmenubarGetMenuCount(b), 1);
  vmenu *file = vmenubarGetMenuAt(b, 0);
  vmenubarRemoveMenu(b, file);
  EXPECT_EQ(vmenubarGetMenuCount(b), 0);
  vmenuDestroy(file);
  vmenuDestroy(stray);
}

}  // namespace

namespace {

// The notify callback is a plain function with no data of its own, so the titles go to one static
// log. It lasts across tests, and build() empties it.
std::vector<std::string> &chosen() {
  static std::vector<std::string> log;
  return log;
}
void recordChoice(vmenuItem *item, vevent *) { chosen().push_back(vmenuItemGetTitle(item)); }

// A bar of real menus in a look the toolkit draws: File (Open Ctrl+O, Save
// Ctrl+S disabled) and Edit (Copy).
class BarMenus : public BarTest {
 protected:
  // The look comes first because the bar is created under it. File and Edit are added by hand to
  // an empty bar to keep their pointers, and the window gets the focus because the tests send real
  // key strokes and clicks.
  void build(const char *laf) {
    dialogtest::useLook(laf, {"nonativemenubar"});
    chosen().clear();
    b = bar({});
    file = withItems("File", 'F', {{"Open", ('o' << 16) | 0x2, true}, {"Save", ('s' << 16) | 0x2, false}});
    edit = withItems("Edit", 'E', {{"Copy", 0, true}});
    vmenubarAddMenu(b, file);
    vmenubarAddMenu(b, edit);
    d = inDialog(b);
    SetActiveWindow(nativetest::hwndOf(&d->window));
    SetFocus(nativetest::hwndOf(&d->window));
    settle();
  }
  // An accelerator of 0 means the item has none; otherwise it holds the character above bit 16 and
  // the modifier below.
  struct ItemSpec {
    const char *title;
    int32_t accelerator;
    bool enabled;
  };
  static vmenu *withItems(const char *title, int mnemonic, std::initializer_list<ItemSpec> items) {
    vmenu *m = menu(title);
    vmenuSetMnemonic(m, mnemonic);
    for (const ItemSpec &spec : items) {
      vmenuItem *i = vmenuItemCreateOfClass(vmenuItemGetClass());
      vmenuItemSetTitle(i, vscribeLiteral(spec.title));
      if (spec.accelerator) vmenuItemSetAccelerator(i, spec.accelerator);
      // Every item reports to the same log, the disabled one too, so a wrongly accepted choice
      // would show up there.
      vmenuItemSetNotify(i, recordChoice);
      vmenuAddItem(m, i);
      if (!spec.enabled) vmenuItemDisable(i);
    }
    return m;
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      nativetest::pump();
      veventProcessPending(0, 0);
    }
  }
  // The modifier is held around the whole key stroke, as on a keyboard. Settling at the end lets
  // the choice arrive before the caller reads the log.
  static void chord(UINT modifier, UINT key) {
    platformTestKey(modifier, true);
    platformTestKey(key, true);
    platformTestKey(key, false);
    platformTestKey(modifier, false);
    settle();
  }
  static bool shown(vmenu *m) { return vwindowIsOpen(vmenuWindow(m)) != 0; }
  // The dialog owns the bar and the bar its menus, so all four pointers are dead once the dialog
  // is destroyed; a further build() replaces them.
  vmenubar *b = nullptr;
  vmenu *file = nullptr, *edit = nullptr;
  vdialog *d = nullptr;
};

TEST_F(BarMenus, AnAcceleratorChoosesItsItemWithoutOpeningTheMenuAndADisabledOneNothing) {
  for (const char *laf : {"motif", "win95"}) {
    SCOPED_TRACE(laf);
    build(laf);
    chord(VK_CONTROL, 'O');
    EXPECT_EQ(chosen(), (std::vector<std::string>{"Open"}));
    EXPECT_FALSE(shown(file)) << "the menu is never shown";
    EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE) << "the title is unhighlighted after";
    chord(VK_CONTROL, 'S');
    // The log is not cleared in between, so a single "Open" also proves that the second chord
    // added nothing.
    EXPECT_EQ(chosen(), (std::vector<std::string>{"Open"})) << "the disabled item's key does nothing";
    EXPECT_FALSE(shown(file));
    // Destroyed inside the loop so that the next look starts without this window; the list is
    // emptied as well, or TearDown would destroy the dialog a second time.
    vdialogDestroy(d);
    dialogs.clear();
  }
}

TEST_F(BarMenus, WithAMenuOpenLeftAndRightOpenTheNeighboursMenu) {
  build("motif");
  vmenubarHiliteMenu(b, 0);
  vmenubarPullDown(b, nullptr);
  settle();
  ASSERT_TRUE(shown(file));
  EXPECT_TRUE(vmenubarGetFlags(b) & vmenubarMENU_OPEN);
  // With a menu open, moving the highlight also closes the old title's menu and opens the new
  // one's. With two titles, Left from 0 wraps to 1 and Right from 1 wraps back to 0.
  EXPECT_EQ(selector(b, vdialogItemLEFT), 1);
  settle();
  EXPECT_EQ(vmenubarGetHighlighted(b), 1) << "from the first to the last";
  EXPECT_FALSE(shown(file));
  EXPECT_TRUE(shown(edit));
  EXPECT_EQ(selector(b, vdialogItemRIGHT), 1);
  settle();
  EXPECT_EQ(vmenubarGetHighlighted(b), 0);
  EXPECT_TRUE(shown(file));
  EXPECT_FALSE(shown(edit));
  // Confirm with a menu open closes it and deactivates the bar.
  EXPECT_EQ(selector(b, vdialogItemSELECT, "Confirm"), 1);
  settle();
  EXPECT_FALSE(shown(file));
  EXPECT_FALSE(vmenubarGetFlags(b) & (vmenubarACTIVE | vmenubarMENU_OPEN));
}

TEST_F(BarMenus, AClickOnATitlePullsItsMenuDownAndAClickOnItAgainClosesIt) {
  build("motif");
  vrect title;
  vmenubarGetTitleRect(b, 1, &title);
  // Real clicks need screen coordinates, so the middle of the title is converted from the window's
  // own.
  POINT p = dialogtest::windowToScreen(&d->window, title.x + title.width / 2, title.y + title.height / 2);
  platformTestClick(p.x, p.y);
  settle();
  EXPECT_TRUE(shown(edit));
  EXPECT_EQ(vmenubarGetHighlighted(b), 1);
  // The same point again: the title whose menu is open acts as a switch and also ends the bar's
  // activity.
  platformTestClick(p.x, p.y);
  settle();
  EXPECT_FALSE(shown(edit));
  EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE);
}

}  // namespace

namespace {

// The Windows look before Windows 4 keeps the bar at least a menu row
// high; from Windows 4 on the title row is the font's height plus 2.
TEST_F(BarTest, TheWindowsLookBeforeVersion4KeepsTheBarAMenuRowHigh) {
  // The version is a global that the whole toolkit reads, so the value found is kept and put back
  // after the loop.
  DWORD version = vsysWindowsVersion;
  struct Row {
    DWORD version;
    bool menuRow;
  } rows[] = {{0x80000003u, true}, {0x80000004u, false}};
  for (const Row &row : rows) {
    // Set before the look is chosen and the bar is laid out, so both work with the pretended
    // version.
    vsysWindowsVersion = row.version;
    dialogtest::useLook("windows3d", {"nonativemenubar"});
    vmenubar *b = bar({"File"});
    vdialogItemSetFont(vmenubarItem(b), vfontFind(vscribeLiteral("family:helvetica-size:6")));
    vmenubarLayout(b);
    // The font height is 16.16 fixed point; adding 0x8000 rounds it to the nearest pixel. A height
    // of 11.5 is 0xB8000, which becomes 0xC0000 and so 12, and the row is 14.
    int fontRow = int((vfontGetHeight(vdialogItemDetermineFont(vmenubarItem(b))) + 0x8000) >> 16) + 2;
    // Only a font row smaller than a menu row can show the difference; with a larger one the lower
    // limit would never take effect.
    ASSERT_LT(fontRow, GetSystemMetrics(SM_CYMENU)) << "a font smaller than a menu row";
    EXPECT_EQ(b->textHeight, row.menuRow ? GetSystemMetrics(SM_CYMENU) : fontRow) << std::hex << row.version;
  }
  vsysWindowsVersion = version;
}

}  // namespace

namespace {

// Loaded, copied or moved to another list, a bar makes its dialog the
// leader of every menu.
TEST_F(BarTest, ALoadedDialogLeadsItsBarsMenus) {
  dialogtest::useLook("motif");
  vmenubar *b = bar({"File", "Edit"});
  vdialog *d = vdialogCreate();
  dialogs.push_back(d);
  // The dialog takes over the bar, so it leaves the fixture's list, as in inDialog(). This dialog
  // is not opened: joining it is enough to set the leader.
  bars.erase(std::find(bars.begin(), bars.end(), b));
  vdialogAddItem(d, vmenubarItem(b));
  EXPECT_EQ(vwindowGetLeader(vmenuWindow(vmenubarGetMenuAt(b, 1))), &d->window);
  wintest::Scratch file;
  vresource stored = file.dict("dialog");
  vobjectStore(vdialogObject(d), stored);
  vdialog *loaded = vdialogLoad(stored);
  dialogs.push_back(loaded);
  ASSERT_EQ(vdialogItemListCount(&loaded->items), 1);
  // The list hands out plain items; the cast is confirmed by the class check below before any menu
  // is read through it.
  auto *again = reinterpret_cast<vmenubar *>(vdialogItemListItemAt(&loaded->items, 0));
  ASSERT_TRUE(vmenubarIsMenubar(vmenubarObject(again)));
  ASSERT_EQ(vmenubarGetMenuCount(again), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(vwindowGetLeader(vmenuWindow(vmenubarGetMenuAt(again, i))), &loaded->window);
  // A copy is led by its own dialog once it joins one.
  auto *copy = reinterpret_cast<vmenubar *>(vobjectClone(vmenubarObject(again)));
  vdialog *other = vdialogCreate();
  dialogs.push_back(other);
  vdialogAddItem(other, vmenubarItem(copy));
  EXPECT_EQ(vwindowGetLeader(vmenuWindow(vmenubarGetMenuAt(copy, 0))), &other->window);
  EXPECT_NE(vmenubarGetMenuAt(copy, 0), vmenubarGetMenuAt(again, 0)) << "the copy has its own menus";
}

}  // namespace

namespace {

// Open Look titles are menu buttons: a click chooses the menu's default
// item without showing the menu; a press held and moved shows the menu.
TEST_F(BarMenus, AnOpenLookClickChoosesTheDefaultItemAndAHeldPressShowsTheMenu) {
  build("openlook");
  // A click on the title needs a default item to choose, so Open is made the default explicitly.
  vmenuSetDefault(file, vmenuGetItemAt(file, 0));
  vrect title;
  vmenubarGetTitleRect(b, 0, &title);
  POINT p = dialogtest::windowToScreen(&d->window, title.x + title.width / 2, title.y + title.height / 2);
  platformTestClick(p.x, p.y);
  settle();
  EXPECT_EQ(chosen(), (std::vector<std::string>{"Open"}));
  EXPECT_FALSE(shown(file));
  EXPECT_EQ(vmenuGetSelection(file), vmenuGetItemAt(file, 0));
  EXPECT_FALSE(vmenubarGetFlags(b) & vmenubarACTIVE);
  EXPECT_EQ(vmenubarGetHighlighted(b), -1) << "no title stays highlighted in Open Look";
  // Held and moved: the menu shows, nothing is chosen yet.
  chosen().clear();
  // The button call takes no position, so the pointer is first brought to the title.
  platformTestMouseMove(p.x, p.y);
  platformTestMouseButton(0, true);
  settle();
  EXPECT_FALSE(shown(file)) << "not on the press alone";
  // One pixel of movement with the button down is enough to turn the press into a request for the
  // menu.
  platformTestMouseMove(p.x + 1, p.y);
  settle();
  EXPECT_TRUE(shown(file));
  EXPECT_TRUE(chosen().empty());
  // Escape is sent before the button comes up, so the held press does not end as a choice from the
  // open menu.
  platformTestKey(VK_ESCAPE, true);
  platformTestKey(VK_ESCAPE, false);
  platformTestMouseButton(0, false);
  settle();
}

}  // namespace
