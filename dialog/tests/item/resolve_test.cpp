// Attribute resolution: the chain own value, class default, owner,
// application; items in no list; disabled draw colours; owners that are
// hidden or give no visibility tests; key dictionaries of closed items;
// class defaults read from the "Classes" preferences.
#include <cstring>
#include <string>
#include <vector>

#include "dialog/tests/item/item_test.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "window/app/vapp.h"
#include "window/tests/app/app_test.h"

namespace {

using namespace itemtest;
using apptest::rgb;

class Resolve : public ItemTest {
 protected:
  // A look whose item classes bind no system colours: what the items do
  // not set comes from the owner and the application.
  const char *look() override { return "motif"; }
  // A subclass of the item class with its own class defaults.
  static vclass *withDefaults() {
    static vclass *cls = nullptr;
    return vclassBuildOnce(&cls, vdialogItemGetClass, 0, 0, "resolveItemWithDefaults");
  }
  // The window that owns the test's list.
  vwindow *owner() { return windows.back(); }
};

TEST_F(Resolve, TheFontAndCursorChainAsATable) {
  vfont *own = vfontFind(vscribeLiteral("family:DejaVu Sans-size:9"));
  vfont *cls = vfontFind(vscribeLiteral("family:DejaVu Sans-size:10"));
  vfont *windowFont = vfontFind(vscribeLiteral("family:DejaVu Sans-size:11"));
  vcursor *ownCursor = vcursorCreate(8, 8, 2), *clsCursor = vcursorCreate(8, 8, 2),
          *windowCursor = vcursorCreate(8, 8, 2);
  vclassSetSlot(withDefaults(), vdialogItemWORD_FONT, cls);
  vclassSetSlot(withDefaults(), vdialogItemWORD_CURSOR, clsCursor);
  vapplication *app = vapplicationGetCurrent();
  vfont *appFont = vapplicationDetermineFont(app);
  vcursor *appCursor = vapplicationDetermineCursor(app);
  ASSERT_NE(appFont, windowFont);

  struct Row {
    const char *what;
    bool ownSet, classSet, inList, ownerSet;
    int expected;  // 0 own, 1 class, 2 owner, 3 application
  };
  const Row rows[] = {
      {"own wins over all", true, true, true, true, 0},
      {"class over owner", false, true, true, true, 1},
      {"owner over application", false, false, true, true, 2},
      {"the owner's own chain reaches the application", false, false, true, false, 3},
      {"no list: the application", false, false, false, true, 3},
      {"no list, own set", true, false, false, true, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    vdialogItemList *l = list();
    vdialogItem *i = item(row.classSet ? withDefaults() : vdialogItemGetClass());
    if (row.ownSet) {
      vdialogItemSetFont(i, own);
      vdialogItemSetCursor(i, ownCursor);
    }
    if (row.ownerSet) {
      vwindowSetFont(owner(), windowFont);
      vwindowSetCursor(owner(), windowCursor);
    }
    if (row.inList) adopt(l, i);
    vfont *fonts[4] = {own, cls, windowFont, appFont};
    vcursor *cursors[4] = {ownCursor, clsCursor, windowCursor, appCursor};
    EXPECT_EQ(vdialogItemDetermineFont(i), fonts[row.expected]);
    EXPECT_EQ(vdialogItemDetermineCursor(i), cursors[row.expected]);
    vwindowSetCursor(owner(), nullptr);
    vdialogItemSetCursor(i, nullptr);
  }
  vclassSetSlot(withDefaults(), vdialogItemWORD_CURSOR, nullptr);
  for (vcursor *c : {ownCursor, clsCursor, windowCursor}) vinstanceDestroy(&c->image.pixmap.object.instance);
}

// A named item class reads "Classes" / its name when it is built: a "Font"
// tag is loaded as the class font; one that names no font that can be read
// (a size that is no number) and a "Font" of another type leave no class
// font, and the colours beside it are read all the same; with no "Font"
// the superclass's font stays.
TEST_F(Resolve, AClassesFontPreferenceThatCannotBeLoadedLeavesNoClassFont) {
  vfont *inherited = vfontFind(vscribeLiteral("family:DejaVu Sans-size:9"));
  vfont *named = vfontFind(vscribeLiteral("family:DejaVu Sans-size:10"));
  vclassSetSlot(withDefaults(), vdialogItemWORD_FONT, inherited);
  struct Row {
    const char *cls;
    enum { TAG, STRING, NONE } kind;
    const char *font;
    vfont *expected;
  };
  const Row rows[] = {
      {"resolveFontLoads", Row::TAG, "family:DejaVu Sans-size:10", named},
      {"resolveFontUnreadable", Row::TAG, "size:big", nullptr},
      {"resolveFontAString", Row::STRING, "family:DejaVu Sans-size:10", nullptr},
      {"resolveFontAbsent", Row::NONE, nullptr, inherited},
  };
  vresource scratch = vresourceCreateScratch();
  vresource classes = vresourceCreate(scratch, N("Classes"), vresDICTIONARY);
  for (const Row &row : rows) {
    vresource own = vresourceCreate(classes, N(row.cls), vresDICTIONARY);
    if (row.kind == Row::TAG) vresourceSetTag(own, N("Font"), N(row.font));
    if (row.kind == Row::STRING) vresourceSetString(own, N("Font"), row.font, static_cast<uint32_t>(std::strlen(row.font)));
    vcolorStore(&vcolorGetWhite()->color, vresourceCreate(own, N("Foreground"), vresDICTIONARY));
  }
  vprefSetFromResource(vprefGetRoot(), vscribeLiteral("Classes"), classes);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.cls);
    vclass *cls = vclassSpawnNamed(withDefaults(), vdialogItemRECORD_SIZE, sizeof(vdialogItem), row.cls);
    EXPECT_EQ(vclassGetSlot(cls, vdialogItemWORD_FONT), row.expected);
    const vcolorShared *foreground = vclassGetSlot(cls, vdialogItemWORD_FOREGROUND);
    ASSERT_NE(foreground, nullptr);
    EXPECT_EQ(foreground->color.component[0], 0xFFFF);
  }
  vclassSetSlot(withDefaults(), vdialogItemWORD_FONT, nullptr);
  vresourceCloseFile(scratch);
}

TEST_F(Resolve, ColoursComeFromTheItemTheClassTheOwnerAndTheApplication) {
  vcolorShared *own = rgb(0x1111, 0, 0), *cls = rgb(0, 0x2222, 0), *win = rgb(0, 0, 0x3333);
  vclassSetSlot(withDefaults(), vdialogItemWORD_BACKGROUND, cls);
  vdialogItemList *l = list();
  vwindowSetForeground(owner(), win);
  vwindowSetBackground(owner(), win);
  vdialogItem *plain = item();
  vdialogItem *classed = item(withDefaults());
  adopt(l, plain);
  adopt(l, classed);
  EXPECT_EQ(vdialogItemDetermineColor(plain, vcolorSchemeFOREGROUND), win);
  EXPECT_EQ(vdialogItemDetermineColor(classed, vcolorSchemeBACKGROUND), cls);
  vdialogItemSetBackground(classed, own);
  EXPECT_EQ(vdialogItemDetermineColor(classed, vcolorSchemeBACKGROUND), own);
  vdialogItem *alone = item();
  EXPECT_EQ(vdialogItemDetermineColor(alone, vcolorSchemeFOREGROUND),
            vapplicationDetermineColor(vapplicationGetCurrent(), vcolorSchemeFOREGROUND));
  vclassSetSlot(withDefaults(), vdialogItemWORD_BACKGROUND, nullptr);
  for (vcolorShared *c : {own, cls, win}) vcolorRelease(c);
}

TEST_F(Resolve, AnItemInNoListAnswersForItselfAndTheApplication) {
  vdialogItem *i = item();
  EXPECT_EQ(vdialogItemGetWindow(i), nullptr);
  EXPECT_TRUE(vdialogItemIsShown(i));
  EXPECT_TRUE(vdialogItemIsEnabled(i));
  vdialogItemHide(i);
  vdialogItemDisable(i);
  EXPECT_FALSE(vdialogItemIsShown(i));
  EXPECT_FALSE(vdialogItemIsEnabled(i));
  EXPECT_EQ(vdialogItemDetermineFont(i), vapplicationDetermineFont(vapplicationGetCurrent()));
  EXPECT_EQ(vdialogItemDetermineLineWidth(i), vapplicationDetermineLineWidth(vapplicationGetCurrent()));
  vdialogItemList *none = ownerless();
  vrect visible;
  vdialogItemListGetVisibleRect(none, &visible);
  EXPECT_EQ(visible.x, 0);
  EXPECT_EQ(visible.y, 0);
  EXPECT_EQ(visible.width, 32767);
  EXPECT_EQ(visible.height, 32767);
  // Nobody's table has no key dictionaries: a mnemonic cannot register.
  vdialogItem *listed = item();
  adopt(none, listed);
  vdialogItemListOpen(none);
  EXPECT_EQ(raised([&] { vdialogItemSetMnemonic(listed, 'q'); }), &vexArgClass);
}

TEST_F(Resolve, ADisabledItemReadsItsDisabledColoursInTheEvenEntries) {
  vdialogItemList *l = list();
  vdialogItem *i = item();
  adopt(l, i);
  vcolorScheme enabled{}, disabled{}, raw{};
  vdialogItemDetermineDrawColors(i, 0x5, &enabled);
  vdialogItemDisable(i);
  vdialogItemDetermineDrawColors(i, 0x5, &disabled);
  vdialogItemDetermineColors(i, 0xA, &raw);
  ASSERT_TRUE(disabled.mask & 0x1);
  ASSERT_TRUE(disabled.mask & 0x4);
  EXPECT_EQ(disabled.entries[0], raw.entries[1]);
  EXPECT_EQ(disabled.entries[2], raw.entries[3]);
  EXPECT_NE(apptest::rgbOf(disabled.entries[0]), apptest::rgbOf(enabled.entries[0]));
}

// An owner that is hidden, and one whose table gives no visibility tests
// (a constant table: the list answers shown and enabled for it).
int hiddenOwner(void *) { return 0; }

TEST_F(Resolve, AHiddenOwnerHidesItsItemsAndATableWithoutTestsCountsAsShown) {
  vdialogItemOwnerInterface hidden = *vdialogItemGetWindowOwnerInterface();
  hidden.isShown = hiddenOwner;
  hidden.isEnabled = hiddenOwner;
  vdialogItemList *l = list();
  vdialogItem *i = item();
  adopt(l, i);
  vdialogItemListSetOwner(l, owner(), &hidden);
  vdialogItemListFocus(l);
  vdialogItemListSetFocusItem(l, nullptr);
  i->flags |= vdialogItemFOCUSED;
  EXPECT_FALSE(vdialogItemIsShown(i));
  EXPECT_FALSE(vdialogItemIsEnabled(i));
  EXPECT_FALSE(vdialogItemIsDisplayed(i));
  EXPECT_FALSE(vdialogItemIsFocusDisplayed(i));
  i->flags &= static_cast<uint16_t>(~vdialogItemFOCUSED);

  // The same table without flag 0x1 stays as it is; its tests are not used.
  static const vdialogItemOwnerInterface withoutTests = [] {
    vdialogItemOwnerInterface table = *vdialogItemGetWindowOwnerInterface();
    table.flags &= ~vdialogItemOWNER_VISIBILITY;
    table.isShown = nullptr;
    table.isEnabled = nullptr;
    return table;
  }();
  vdialogItemListSetOwner(l, owner(), &withoutTests);
  EXPECT_EQ(withoutTests.isShown, nullptr);
  EXPECT_TRUE(vdialogItemIsShown(i));
  EXPECT_TRUE(vdialogItemIsEnabled(i));
  EXPECT_TRUE(vdialogItemIsDisplayed(i));
  vdialogItemListSetOwner(l, owner(), vdialogItemGetWindowOwnerInterface());
}

TEST_F(Resolve, KeyDictionariesOfAClosedItemRaiseNotOpen) {
  vdialogItem *i = item();
  EXPECT_EQ(raised([&] { vdialogItemLookupKeyCommand(i, 0x410000); }), &vexArgNotOpenClass);
  EXPECT_EQ(raised([&] { vdialogItemLookupKeyItem(i, 0x410000); }), &vexArgNotOpenClass);
  EXPECT_EQ(raised([&] { vdialogItemGetKeyCommandDict(i); }), &vexArgNotOpenClass);
  vdialogItemList *l = list();
  adopt(l, i);
  ASSERT_TRUE(vdialogItemIsOpen(i));
  // Named keys (0xF901 up) are negative key words: stored and found the
  // same way.
  int32_t named = static_cast<int32_t>(0xF9010004u);
  vcommandKeyBinding binding{};
  vcommandInitKeyBinding(&binding);
  vcommandAddKey(&binding, named);
  vcommandRegisterKeys(&binding, N("Select"), vdialogItemGetKeyCommandDict(i));
  EXPECT_EQ(vdialogItemLookupKeyCommand(i, named), N("Select"));
  EXPECT_EQ(vdialogItemLookupKeyCommand(i, 0xF9010004 & 0x7FFFFFFF), nullptr);
  vdialogItemClose(i);
  EXPECT_EQ(raised([&] { vdialogItemGetKeyItemDict(i); }), &vexArgNotOpenClass);
}

// Nothing queued outlives the item it carries.
int ranCallbacks = 0;
int countRun(vevent *) {
  ++ranCallbacks;
  return 1;
}

TEST_F(Resolve, EventsCarryingAnItemGoWithIt) {
  vdialogItem *i = item();
  vdialogItem *other = item();
  vevent *now = veventCreate();
  now->callback = countRun;
  now->data = reinterpret_cast<vword>(i);
  veventPost(now);
  vevent *later = veventCreate();
  later->callback = countRun;
  later->data = reinterpret_cast<vword>(i);
  veventPostDelayed(later, 0, 500000000);
  vevent *kept = veventCreate();
  kept->callback = countRun;
  kept->data = reinterpret_cast<vword>(other);
  veventPost(kept);
  vdialogItemDestroy(i);
  std::erase(items, i);
  ranCallbacks = 0;
  platformTestAdvanceClock(1000);
  veventProcessPending(0, 0);
  EXPECT_EQ(ranCallbacks, 1);
}

}  // namespace
