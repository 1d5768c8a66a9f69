// The stored form of a window: a round trip of every field, what is
// written only when set or owned, and stored forms taken as user input
// (missing or bad entries, values outside 16 bits, limits that contradict
// each other), none of which leaks what it had loaded.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "window/tests/app/window_test.h"

namespace {

using namespace wintest;

// Answers only whether the entry exists. The value found is dropped, so an entry of the wrong kind
// counts as present too.
bool has(vresource dict, const char *tag) {
  vresource found;
  return vresourceTestGet(dict, N(tag), &found) != 0;
}

// Builds stored windows by hand, so that a test can give the loader values a store might never
// write. Windows that load go into the fixture's made list and are destroyed by its TearDown,
// before the members here are destructed.
class WindowStore : public WindowTest {
 protected:
  // A stored window made by the test: the entries a store writes, with
  // Metrics as given.
  vresource stored(std::initializer_list<int> metrics, int style = 0x3F, int flags = 0x8) {
    // The counter gives each call its own dictionary name, w0, w1 and so on, so a later stored
    // window never reuses an earlier one's entries.
    vresource dict = scratch.dict(("w" + std::to_string(count++)).c_str());
    vresourceSetTag(dict, N("Class"), N("vwindow"));
    vresourceSetInteger(dict, N("Style"), style);
    vresourceSetInteger(dict, N("Flags"), flags);
    // The array is as long as the list given. The loader accepts exactly eight numbers: x, y,
    // width, height, then the minimum and maximum sizes.
    vresource array = vresourceCreateArray(dict, N("Metrics"), vresINTEGER, static_cast<uint32_t>(metrics.size()));
    uint32_t i = 0;
    for (int value : metrics) vresourceSetElementInteger(array, i++, value);
    return dict;
  }
  // The load runs before push_back is entered. When it raises, nothing is added to made, and
  // TearDown meets no half-loaded window.
  vwindow *load(vresource dict) {
    made.push_back(vwindowLoad(dict));
    return made.back();
  }

  Scratch scratch;
  int count = 0;
};

TEST_F(WindowStore, EveryFieldGoesRoundTrip) {
  vwindow *window = make();
  vwindowSetTitle(window, vscribeLiteral("Stored"));
  vrect rect = R(-20, 30, 400, 300);
  // The rectangle set below fits these limits, 400 lying between 50 and 800 and 300 between 60 and
  // 700, so clamping cannot change it on the way back.
  vwindowSetMinSize(window, 50, 60);
  vwindowSetMaxSize(window, 800, 700);
  vwindowSetRect(window, &rect);
  vwindowSetStyle(window, 0x8C7);
  window->state = static_cast<uint16_t>(window->state | vwindowSTATE_FLAG | vwindowSTATE_FLAG2 |
                                        vwindowSTATE_SAVE_UNDER | vwindowSTATE_MOTION | vwindowSTATE_MODAL);
  vcommandSpace *space = vcommandSpaceCreate();
  vwindowSetSpaceOwned(window, space);
  vcursor *cursor = vcursorCreate(16, 16, 2);
  vwindowSetCursor(window, cursor);
  // The setter alone leaves the cursor shared, and a shared cursor is not stored. Setting the bit
  // hands it to the window, which is why the test never destroys it; the icon below is treated the
  // same way.
  window->state |= vwindowSTATE_OWNS_CURSOR;
  vimage *icon = vimageCreate(32, 32, 2);
  vwindowSetIcon(window, icon);
  window->state |= vwindowSTATE_OWNS_ICON;
  vcolorShared *red = apptest::rgb(0xFFFF, 0, 0);
  vcolorShared *blue = apptest::rgb(0, 0, 0xFFFF);
  vwindowSetForeground(window, red);
  vwindowSetBackground(window, blue);
  // Drops the test's own references once the window has been given the colors.
  vcolorRelease(red);
  vcolorRelease(blue);
  vwindowSetFont(window, vfontFind(vscribeLiteral("")));
  vwindowOpen(window);

  vresource dict = scratch.dict("window");
  vwindowStore(window, dict);
  // The mask keeps bits 0 to 3 and 8 to 9 of the state. The ownership bits set above fall outside
  // it and are not part of Flags.
  EXPECT_EQ(vresourceGetInteger(dict, N("Flags")), 0x30F & window->state);
  vwindow *back = load(dict);
  EXPECT_STREQ(vwindowGetTitle(back), "Stored");
  EXPECT_EQ(text(back->rect), "-20,30 400x300");
  // Metrics has no numbers for a restore rectangle, so after a load it equals the rectangle
  // itself.
  EXPECT_EQ(text(back->restoreRect), "-20,30 400x300");
  EXPECT_EQ(back->minSize.width, 50);
  EXPECT_EQ(back->minSize.height, 60);
  EXPECT_EQ(back->maxSize.width, 800);
  EXPECT_EQ(back->maxSize.height, 700);
  EXPECT_EQ(back->style, 0x8C7);
  // Closed, the stored flags, and owning what it loaded.
  EXPECT_EQ(back->state, (window->state & 0x30F) | vwindowSTATE_OWNS_TITLE | vwindowSTATE_OWNS_CURSOR |
                             vwindowSTATE_OWNS_ICON | vwindowSTATE_OWNS_SPACE);
  // The space, cursor and icon are rebuilt from their entries as new objects, so their presence is
  // checked and not their addresses.
  EXPECT_NE(vwindowGetSpace(back), nullptr);
  EXPECT_NE(vwindowGetCursor(back), nullptr);
  EXPECT_NE(vwindowGetIcon(back), nullptr);
  EXPECT_EQ(vwindowGetForeground(back), vwindowGetForeground(window));  // interned
  EXPECT_EQ(vwindowGetBackground(back), vwindowGetBackground(window));
  EXPECT_NE(vwindowGetFont(back), nullptr);
  EXPECT_EQ(back->application, application);
  EXPECT_EQ(back->leader, nullptr);

  // Stored again, the same entries.
  vresource again = scratch.dict("again");
  // Also proves the ownership bits of the loaded window: without them the second store would leave
  // out Cursor, Icon and Space.
  vwindowStore(back, again);
  for (const char *tag : {"Title", "Cursor", "Icon", "Space", "Font", "Foreground", "Background"})
    EXPECT_TRUE(has(again, tag)) << tag;
}

// Two windows are stored in turn into one dictionary. The second store must take out what the
// first wrote and the second window lacks, or a later load would bring back the old title or
// cursor.
TEST_F(WindowStore, WhatIsNotSetOrNotOwnedIsNotWrittenAndComesOutOfAReusedDictionary) {
  vwindow *full = make();
  vwindowSetTitle(full, vscribeLiteral("Full"));
  vcursor *cursor = vcursorCreate(16, 16, 2);
  vwindowSetCursor(full, cursor);
  full->state |= vwindowSTATE_OWNS_CURSOR;
  vwindowSetFont(full, vfontFind(vscribeLiteral("")));
  vwindowSetForeground(full, vcolorGetBlack());
  vresource dict = scratch.dict("window");
  vwindowStore(full, dict);
  // Without a cursor entry from the first store, its absence after the second would prove nothing.
  ASSERT_TRUE(has(dict, "Cursor"));

  vwindow *bare = make();  // an empty title, a shared cursor, nothing else
  vcursor *shared = vcursorCreate(8, 8, 2);
  vwindowSetCursor(bare, shared);
  vwindowStore(bare, dict);
  for (const char *tag : {"Title", "Cursor", "Icon", "Space", "Font", "Foreground", "Background"})
    EXPECT_FALSE(has(dict, tag)) << tag;
  for (const char *tag : {"Class", "Style", "Flags", "Metrics"}) EXPECT_TRUE(has(dict, tag)) << tag;
  // The window lives until TearDown, so it must let go of the cursor before the test, still its
  // owner, destroys it.
  vwindowSetCursor(bare, nullptr);
  vinstanceDestroy(&shared->image.pixmap.object.instance);
}

// The limits are settled first and the rectangle is then fitted to them. With minimum 50x60 and
// maximum 10x20, the maximum becomes 50x60, and a 30x40 rectangle grows to 50x60.
TEST_F(WindowStore, StoredMetricsFollowTheSettersRules) {
  struct Case {
    std::vector<int> metrics;  // x, y, width, height, minimum, maximum
    const char *rect;
    const char *limits;  // "min wxh max wxh"
  };
  const Case cases[] = {
      {{1, 2, 30, 40, 0, 0, 32767, 32767}, "1,2 30x40", "0x0 32767x32767"},
      {{1, 2, 30, 40, 50, 60, 100, 100}, "1,2 50x60", "50x60 100x100"},        // rectangle raised to the minimum
      {{1, 2, 300, 400, 0, 0, 100, 200}, "1,2 100x200", "0x0 100x200"},        // cut to the maximum
      {{1, 2, 30, 40, 50, 60, 10, 20}, "1,2 50x60", "50x60 50x60"},            // maximum raised to the minimum
      {{1, 2, -30, -1, -5, -6, -7, -8}, "1,2 0x0", "0x0 0x0"},                 // sizes below 0 are 0
      {{-32768, 32767, 32767, 0, 0, 0, 32767, 32767}, "-32768,32767 32767x0", "0x0 32767x32767"},
  };
  for (const Case &c : cases) {
    vresource dict = scratch.dict(("m" + std::to_string(count++)).c_str());
    vresourceSetInteger(dict, N("Style"), 0x3F);
    vresourceSetInteger(dict, N("Flags"), 0x8);
    vresource array = vresourceCreateArray(dict, N("Metrics"), vresINTEGER, 8);
    // Reads eight numbers without a bounds check, so each row of the table must hold exactly
    // eight.
    for (uint32_t i = 0; i < 8; ++i) vresourceSetElementInteger(array, i, c.metrics[i]);
    vresourceSetTag(dict, N("Class"), N("vwindow"));
    vwindow *window = load(dict);
    EXPECT_EQ(text(window->rect), c.rect) << c.rect;
    std::string limits = std::to_string(window->minSize.width) + "x" + std::to_string(window->minSize.height) + " " +
                         std::to_string(window->maxSize.width) + "x" + std::to_string(window->maxSize.height);
    EXPECT_EQ(limits, c.limits) << c.rect;
  }
}

TEST_F(WindowStore, StyleKeepsItsLow16BitsAndFlagsTheStoredStateBits) {
  // 0x7ABCD loses everything above bit 15 and leaves 0xABCD, while 0xFFFF masked with 0x30F leaves
  // 0x30F. Neither excess raises, unlike a metric outside 16 bits.
  vwindow *window = load(stored({1, 2, 3, 4, 0, 0, 10, 10}, 0x7ABCD, 0xFFFF));
  EXPECT_EQ(window->style, 0xABCD);
  EXPECT_EQ(window->state, 0x30F);  // never open, iconified, blocked or owning what it did not load
}

TEST_F(WindowStore, AMissingOrBadEntryRaisesAndLeaksNothing) {
  struct Case {
    const char *name;
    std::function<void(vresource)> spoil;
    // Null means that an exception of whatever class will do.
    const vexClass *raises;
  };
  const Case cases[] = {
      {"no Style", [](vresource d) { vresourceRemove(d, N("Style")); }, &vexArgArgTagClass},
      {"no Flags", [](vresource d) { vresourceRemove(d, N("Flags")); }, &vexArgArgTagClass},
      {"no Metrics", [](vresource d) { vresourceRemove(d, N("Metrics")); }, &vexArgArgTagClass},
      {"7 metrics",
       [](vresource d) {
         // Seven here and nine below stand on either side of the eight required.
         vresourceRemove(d, N("Metrics"));
         vresourceCreateArray(d, N("Metrics"), vresINTEGER, 7);
       },
       &vexArgClass},
      {"9 metrics",
       [](vresource d) {
         vresourceRemove(d, N("Metrics"));
         vresourceCreateArray(d, N("Metrics"), vresINTEGER, 9);
       },
       &vexArgClass},
      {"metrics of floats",
       [](vresource d) {
         // The count is right, so only the element type can be the cause of the raise.
         vresourceRemove(d, N("Metrics"));
         vresourceCreateArray(d, N("Metrics"), vresFLOAT, 8);
       },
       &vexArgClass},
      {"metrics not an array", [](vresource d) { vresourceSetInteger(d, N("Metrics"), 8); }, &vexArgClass},
      {"x one past 16 bits", [](vresource d) { vresourceSetElementInteger(vresourceGet(d, N("Metrics")), 0, 32768); },
       &vexArgClass},
      {"y one below 16 bits",
       [](vresource d) { vresourceSetElementInteger(vresourceGet(d, N("Metrics")), 1, -32769); }, &vexArgClass},
      {"maximum one past", [](vresource d) { vresourceSetElementInteger(vresourceGet(d, N("Metrics")), 7, 32768); },
       &vexArgClass},
      // Entries read after the title and a cursor were loaded: those go.
      {"bad icon",
       [](vresource d) {
         vresourceSetString(d, N("Title"), "T", 1);
         vcursor *cursor = vcursorCreate(4, 4, 2);
         vobjectStore(&cursor->image.pixmap.object, vresourceMake(d, N("Cursor")));
         // The dictionary keeps the stored form, so the cursor it was made from can go.
         vinstanceDestroy(&cursor->image.pixmap.object.instance);
         // An empty dictionary: the entry is there, but it has no Class to make an icon from.
         vresourceCreate(d, N("Icon"), vresDICTIONARY);
       },
       nullptr},
      {"bad space after an icon",
       [](vresource d) {
         vimage *icon = vimageCreate(4, 4, 2);
         vobjectStore(&icon->pixmap.object, vresourceMake(d, N("Icon")));
         vinstanceDestroy(&icon->pixmap.object.instance);
         // An integer where the stored form of an object is expected.
         vresourceSetInteger(d, N("Space"), 3);
       },
       nullptr},
  };
  for (const Case &c : cases) {
    // Each case spoils a fresh dictionary that would otherwise load, so the one change made is
    // what raises.
    vresource dict = stored({1, 2, 3, 4, 0, 0, 10, 10});
    c.spoil(dict);
    const vexClass *got = raised([&] { load(dict); });
    if (c.raises)
      EXPECT_EQ(got, c.raises) << c.name;
    else
      EXPECT_NE(got, nullptr) << c.name;
  }
  // The bounds themselves load.
  load(stored({-32768, 32767, 32767, 32767, 0, 0, 32767, 32767}));
}

TEST_F(WindowStore, AStoredObjectOfAnotherClassIsNoWindow) {
  vresource dict = scratch.dict("space");
  vcommandSpace *space = vcommandSpaceCreate();
  // Stored through the general object routine, the dictionary is well formed but describes a
  // command space, so the load must refuse it by its class.
  vobjectStore(&space->object, dict);
  vinstanceDestroy(&space->object.instance);
  EXPECT_EQ(raised([&] { load(dict); }), &vexArgClass);
}

}  // namespace
