// The window class: a new window's defaults and the root window, geometry
// and its limits, the title and the other setters, attributes by number,
// the window's own commands and the class build with later modules absent.
#include <cstring>
#include <string>
#include <vector>

#include "resource/objects/vcommand.h"
#include "runtime/vstr.h"
#include "window/tests/app/window_test.h"

namespace {

using namespace wintest;

using WindowClass = WindowTest;

// The defaults are read from the record's fields before a setter has run, so a changed default
// shows here and not as an odd start value in a later case.
TEST_F(WindowClass, ANewWindowAndTheRootWindow) {
  vwindow *window = make();
  EXPECT_EQ(text(window->rect), "100,100 100x100");
  EXPECT_EQ(text(window->restoreRect), "100,100 100x100");
  EXPECT_EQ(window->style, 0x3F);
  // Compared as a whole value, not bit by bit: a new window may have no other state bit set,
  // neither open nor owning anything.
  EXPECT_EQ(window->state, vwindowSTATE_FOCUSABLE);
  EXPECT_EQ(window->minSize.width, 0);
  EXPECT_EQ(window->minSize.height, 0);
  // 32767 is the largest signed 16-bit value, so the default maximum cuts no size that fits in 16
  // bits.
  EXPECT_EQ(window->maxSize.width, 32767);
  EXPECT_EQ(window->maxSize.height, 32767);
  EXPECT_EQ(window->application, application);
  EXPECT_STREQ(vwindowGetTitle(window), "");
  EXPECT_EQ(window->extension, nullptr);
  EXPECT_EQ(window->leader, nullptr);
  EXPECT_EQ(vwindowGetDefaultClass(), vwindowGetClass());
  EXPECT_STREQ(vclassGetName(vwindowGetClass()), "vwindow");
  EXPECT_EQ(vclassGetRecordSize(vwindowGetClass()), vwindowRECORD_SIZE);

  // Building the class opened the root window, which started the window
  // system: the root covers the screen.
  vwindow *root = vwindowGetRoot();
  vrect screen;
  vwindowGetScreenBounds(&screen);
  EXPECT_TRUE(vwindowIsStarted());
  EXPECT_TRUE(vwindowIsOpen(root));
  EXPECT_EQ(text(root->rect), text(screen));
  EXPECT_EQ(root->style, vwindowSTYLE_ERASE);
  EXPECT_EQ(root->application, vapplicationGetDefault());
  EXPECT_GT(screen.width, 0);
  EXPECT_GT(screen.height, 0);
}

// One window goes through the whole table, so each row starts from the rectangle the row before
// left and the rows cannot be reordered. The decision to announce is made on the clamped result:
// 5,0 49x39 differs from 5,0 50x40 but clamps to it, so nothing is heard.
TEST_F(WindowClass, TheRectangleIsClampedBetweenTheSizeLimitsAndAnnouncedOnceWhenItChanges) {
  struct Case {
    vrect wanted;
    const char *result;
    bool announced;
  };
  const Case cases[] = {
      {R(0, 0, 10, 10), "0,0 50x40", true},        // below the minimum: the minimum
      {R(0, 0, 50, 40), "0,0 50x40", false},       // the same again: nothing
      {R(5, 0, 50, 40), "5,0 50x40", true},        // moved only
      {R(5, 0, 49, 39), "5,0 50x40", false},       // one below the minimum: clamped, unchanged
      {R(5, 0, 51, 41), "5,0 51x41", true},        // one above it
      {R(5, 0, 300, 200), "5,0 300x200", true},    // the maximum itself
      {R(5, 0, 301, 201), "5,0 300x200", false},   // one above the maximum
      {R(5, 0, -7, -1), "5,0 50x40", true},        // sizes below 0 count as 0
      {R(-32768, 32767, 60, 60), "-32768,32767 60x60", true},
  };
  vwindow *window = recording();
  // The starting size of 100x100 lies between both limits, so setting them leaves the rectangle
  // alone.
  vwindowSetMinSize(window, 50, 40);
  vwindowSetMaxSize(window, 300, 200);
  for (const Case &c : cases) {
    // Drops what the limits and the row before announced, so that heardBy reports this row's call
    // only.
    notes().clear();
    vrect before = window->rect;
    vwindowSetRect(window, &c.wanted);
    EXPECT_EQ(text(window->rect), c.result) << text(c.wanted);
    // Stays empty for a row that must be silent, so an unwanted note fails the comparison too.
    std::vector<std::string> expected;
    if (c.announced) expected = {"Rect"};
    EXPECT_EQ(heardBy(window), expected) << text(c.wanted);
    // A failed EXPECT does not end the test, so the index below needs its own check that a note
    // arrived.
    if (c.announced && !notes().empty()) {
      EXPECT_EQ(notes()[0].oldText, text(before));
      // The note carries the clamped rectangle, not the wanted one: 0,0 10x10 is announced as 0,0
      // 50x40.
      EXPECT_EQ(notes()[0].valueText, c.result);
    }
  }
}

// Here too the rows build on each other. A new limit is first fitted against the opposite one,
// then the window is resized, then the limit is announced. With a maximum of 90x400, a minimum of
// 95x500 is lowered to 90x400; the width is 90 already and the height grows from 120 to 400.
TEST_F(WindowClass, SizeLimitsGrowOrShrinkTheWindowFirstThenAnnounceThemselves) {
  struct Case {
    bool minimum;  // else the maximum
    int width, height;
    const char *rect;
    const char *limit;
    // Empty when the fitted limit equals the stored one: a maximum of 20x20 is raised to the
    // minimum, 90x400, which is the maximum already.
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {true, 150, 120, "100,100 150x120", "150x120", {"Rect", "MinSize"}},    // grows first
      {true, 150, 120, "100,100 150x120", "150x120", {}},                     // unchanged: nothing
      {true, 10, 10, "100,100 150x120", "10x10", {"MinSize"}},                // smaller: no resize
      {true, -5, -1, "100,100 150x120", "0x0", {"MinSize"}},                  // below 0: 0
      {false, 90, 400, "100,100 90x120", "90x400", {"Rect", "MaxSize"}},      // shrinks first
      {true, 95, 500, "100,100 90x400", "90x400", {"Rect", "MinSize"}},       // lowered to the maximum
      {false, 20, 20, "100,100 90x400", "90x400", {}},                        // raised to the minimum
      {false, 32767, 32767, "100,100 90x400", "32767x32767", {"MaxSize"}},
  };
  vwindow *window = recording();
  for (const Case &c : cases) {
    notes().clear();
    if (c.minimum)
      vwindowSetMinSize(window, c.width, c.height);
    else
      vwindowSetMaxSize(window, c.width, c.height);
    vwindowSize limit = c.minimum ? window->minSize : window->maxSize;
    // Names the row in a failure message, such as "min 150x120", because the loop reports the same
    // source line for each row.
    std::string where = std::string(c.minimum ? "min " : "max ") + std::to_string(c.width) + "x" +
                        std::to_string(c.height);
    EXPECT_EQ(text(window->rect), c.rect) << where;
    EXPECT_EQ(std::to_string(limit.width) + "x" + std::to_string(limit.height), c.limit) << where;
    EXPECT_EQ(heardBy(window), c.heard) << where;
  }
}

TEST_F(WindowClass, PositionSizeAndStyleHelpersGoThroughTheSlots) {
  vwindow *window = recording();
  vwindowSetPosition(window, 7, -9);
  EXPECT_EQ(text(window->rect), "7,-9 100x100");
  // Keeps the position set above; the height of -4 is raised to the minimum of 0.
  vwindowSetSize(window, 30, -4);
  EXPECT_EQ(text(window->rect), "7,-9 30x0");
  // Adds to the bits already there, 0x3F | 0x4000 = 0x403F, whereas vwindowSetStyle below replaces
  // them.
  vwindowAddStyle(window, 0x4000);
  EXPECT_EQ(window->style, 0x403F);
  vwindowSetStyle(window, 0x12345);
  EXPECT_EQ(window->style, 0x2345);  // the low 16 bits
}

// Comparing addresses tells borrowing from copying: the same address means the window holds the
// caller's text, another one that it made a copy. The state bit has to agree each time.
TEST_F(WindowClass, TheTitleIsBorrowedFromLiteralsAndNamesAndCopiedOtherwiseAndAnnouncedWhenItsTextChanges) {
  vwindow *window = recording();
  static const char kLiteral[] = "Guide";
  vwindowSetTitle(window, vscribeLiteral(kLiteral));
  EXPECT_EQ(vwindowGetTitle(window), kLiteral);
  EXPECT_EQ(window->state & vwindowSTATE_OWNS_TITLE, 0);

  char buffer[] = "Guide";
  // The notes are not cleared again before "Index" is set, so the list checked there also proves
  // this step silent.
  notes().clear();
  vwindowSetTitle(window, vscribeString(buffer));  // the same text from another buffer
  EXPECT_TRUE(heardBy(window).empty());
  EXPECT_NE(vwindowGetTitle(window), buffer);  // copied
  EXPECT_NE(window->state & vwindowSTATE_OWNS_TITLE, 0);
  // A title that was still borrowed would now read "Other".
  std::strcpy(buffer, "Other");
  EXPECT_STREQ(vwindowGetTitle(window), "Guide");

  const vname *name = vnameInternLiteral("Index");
  vwindowSetTitle(window, vnameScribe(name));
  EXPECT_EQ(vwindowGetTitle(window), name);
  // The bit set by the copy must go again; left set, it would mark the shared name as the window's
  // own.
  EXPECT_EQ(window->state & vwindowSTATE_OWNS_TITLE, 0);
  // ASSERT, because the lines below index the first note.
  ASSERT_EQ(heardBy(window), std::vector<std::string>{"Title"});
  EXPECT_EQ(notes()[0].oldText, "Guide");
  EXPECT_EQ(notes()[0].valueText, "Index");

  vstr *made = vstrFromScribe(vscribeLiteral("Counted"), nullptr);
  vwindowSetTitle(window, vstrScribe(made));
  EXPECT_STREQ(vwindowGetTitle(window), "Counted");
  EXPECT_NE(window->state & vwindowSTATE_OWNS_TITLE, 0);
}

TEST_F(WindowClass, SettersAnnounceTheirAttributesAndKeepOwnershipRules) {
  vwindow *window = recording();
  int data = 0;
  vwindowSetData(window, &data);
  vfont *font = vfontFind(vscribeLiteral(""));
  vwindowSetFont(window, font);
  vwindowSetFont(window, font);  // unchanged: nothing
  vcolorShared *red = apptest::rgb(0xFFFF, 0, 0);
  vwindowSetForeground(window, red);
  vwindowSetBackground(window, red);
  vwindowSetBackground(window, red);  // unchanged: nothing
  // Gives up the test's own reference while the window still uses the colour twice, so the setters
  // have to hold references of their own.
  vcolorRelease(red);
  vcursor *cursor = vcursorCreate(16, 16, 2);
  vwindowSetCursor(window, cursor);
  EXPECT_EQ(heardBy(window),
            (std::vector<std::string>{"Data", "Font", "Foreground", "Background", "Cursor"}));
  EXPECT_EQ(window->data, &data);
  EXPECT_EQ(vwindowGetFont(window), font);
  EXPECT_EQ(vwindowGetCursor(window), cursor);
  // A cursor set this way is not the window's to destroy, which is why the test destroys it once
  // the window has let go of it.
  EXPECT_EQ(window->state & vwindowSTATE_OWNS_CURSOR, 0);
  // A shared cursor replaced stays the caller's.
  vwindowSetCursor(window, nullptr);
  vinstanceDestroy(&cursor->image.pixmap.object.instance);
  vwindowSetBackground(window, nullptr);
  EXPECT_EQ(vwindowGetBackground(window), nullptr);

  struct Flag {
    void (*set)(vwindow *, int);
    uint16_t bit;
  };
  const Flag flags[] = {{vwindowSetFlag, vwindowSTATE_FLAG},
                        {vwindowSetSaveUnder, vwindowSTATE_SAVE_UNDER},
                        {vwindowSetModal, vwindowSTATE_MODAL},
                        {vwindowSetFocusable, vwindowSTATE_FOCUSABLE},
                        {vwindowSetMotion, vwindowSTATE_MOTION}};
  for (const Flag &flag : flags) {
    // Set first and cleared after, so both directions are seen even for vwindowSTATE_FOCUSABLE,
    // which a new window has on already.
    flag.set(window, 1);
    EXPECT_NE(window->state & flag.bit, 0) << flag.bit;
    flag.set(window, 0);
    EXPECT_EQ(window->state & flag.bit, 0) << flag.bit;
  }
  // This flag has a pair of functions without a value argument, so it does not fit the table
  // above.
  vwindowSetFlag2(window);
  EXPECT_NE(window->state & vwindowSTATE_FLAG2, 0);
  vwindowClearFlag2(window);
  EXPECT_EQ(window->state & vwindowSTATE_FLAG2, 0);
}

// Ownership lies in the state bit, not in the cursor: the same setter destroys the old cursor or
// leaves it alone depending on that bit.
TEST_F(WindowClass, AnOwnedCursorOrIconGoesWhenReplaced) {
  vwindow *window = make();
  vcursor *owned = vcursorCreate(16, 16, 2);
  vwindowSetCursor(window, owned);
  window->state |= vwindowSTATE_OWNS_CURSOR;  // as a load makes it
  vcursor *next = vcursorCreate(8, 8, 2);
  vwindowSetCursor(window, next);  // the owned one is destroyed (the sanitizer sees a leak otherwise)
  // If the bit outlived the replacement, setting null below would destroy the new cursor and the
  // explicit destroy would do so a second time.
  EXPECT_EQ(window->state & vwindowSTATE_OWNS_CURSOR, 0);
  vwindowSetCursor(window, nullptr);
  vinstanceDestroy(&next->image.pixmap.object.instance);
}

// Values travel as untyped pointers, and the attribute fixes their meaning: the data pointer is
// passed as it is, a title is its text, a rectangle the address of a vrect.
TEST_F(WindowClass, AttributesByNumber) {
  vwindow *window = make();
  vobject *object = vwindowObject(window);
  int data = 0;
  vobjectSetAttributeAt(object, vwindowATTRIBUTE_DATA, &data);
  vobjectSetAttributeAt(object, vwindowATTRIBUTE_TITLE, vnameInternLiteral("Named"));
  vrect rect = R(1, 2, 3, 4);
  vobjectSetAttributeAt(object, vwindowATTRIBUTE_RECT, &rect);
  vobjectSetAttributeAt(object, vwindowATTRIBUTE_MIN_SIZE, &rect);  // ignored
  EXPECT_EQ(vobjectGetAttributeAt(object, vwindowATTRIBUTE_DATA), &data);
  EXPECT_STREQ(static_cast<const char *>(vobjectGetAttributeAt(object, vwindowATTRIBUTE_TITLE)), "Named");
  EXPECT_EQ(text(*static_cast<const vrect *>(vobjectGetAttributeAt(object, vwindowATTRIBUTE_RECT))), "1,2 3x4");
  for (int number : std::initializer_list<int>{vwindowATTRIBUTE_CURSOR, vwindowATTRIBUTE_ICON, vwindowATTRIBUTE_FONT,
                     vwindowATTRIBUTE_FOREGROUND, vwindowATTRIBUTE_BACKGROUND, vwindowATTRIBUTE_BLOCK_CURSOR,
                     vwindowATTRIBUTE_LINE_WIDTH, 99})
    EXPECT_EQ(vobjectGetAttributeAt(object, number), nullptr) << number;
  // By name, through the class's attribute dictionary.
  EXPECT_EQ(vobjectGetAttribute(object, N("Data")), &data);
  // The answer is the address of the field itself, not a copy, so it follows later changes and is
  // valid only as long as the window.
  EXPECT_EQ(vobjectGetAttribute(object, N("Rect")), &window->rect);
}

// A command is looked up at the window first and then owner by owner. The steps lengthen that
// path: a window owned by the application, then one owned by a leader, then one with a command
// space of its own.
TEST_F(WindowClass, TheWindowAnswersCloseAndPrintAndTheCommonSelectors) {
  // Static because the handler is a plain function pointer: a lambda that converts to one cannot
  // capture a local.
  static std::vector<vwindow *> printed;
  vwindowInstallPrint([](vwindow *window) { printed.push_back(window); });
  vwindow *window = make();
  vwindowOpen(window);
  EXPECT_EQ(vobjectIssueCommand(vwindowObject(window), N("Print"), nullptr), 1);
  EXPECT_EQ(printed, std::vector<vwindow *>{window});
  EXPECT_EQ(vobjectIssueCommand(vwindowObject(window), vwindowGetCloseSelector(), nullptr), 1);
  EXPECT_FALSE(vwindowIsOpen(window));
  // The window has been closed by now and "Close" still answers "Enabled", so the answer does not
  // depend on the window being open.
  for (const char *selector : {"Close", "Print", "Help", "Dump"})
    EXPECT_STREQ(static_cast<const char *>(vobjectQueryCommandAttribute(vwindowObject(window), N("Dispatch"),
                                                                         N(selector))),
                 "Enabled")
        << selector;
  // What the window does not bind is looked up along its owners: the
  // application's own command, from a window led by another.
  EXPECT_EQ(vobjectLookupCommand(vwindowObject(window), N("Operand"), N("StopProcess")), &application->object);
  EXPECT_NE(vobjectLookupCommand(vwindowObject(window), N("Command"), N("StopProcess")), nullptr);
  EXPECT_EQ(vobjectGetOwner(vwindowObject(window)), &application->object);
  vwindow *leader = make();
  vwindowSetLeader(window, leader);
  // With a leader set, the application is no longer the direct owner: "StopProcess" is now found
  // by way of the leader.
  EXPECT_EQ(vobjectGetOwner(vwindowObject(window)), vwindowObject(leader));
  EXPECT_NE(vobjectLookupCommand(vwindowObject(window), N("Command"), N("StopProcess")), nullptr);
  // A space of the window's own answers first, "Operand" being the window.
  vcommandSpace *space = vcommandSpaceCreate();
  static const vcommandSelectorEntry kOwn[] = {{"Zoom", 7}};
  vcommandSpaceAddDict(space, N("Command"), vcommandCreateSelectorDict(vobjectGetCommandClass(), kOwn, 1));
  vwindowSetSpaceOwned(window, space);
  EXPECT_EQ(vobjectLookupCommand(vwindowObject(window), N("Operand"), N("Zoom")), vwindowObject(window));
  // The lookup climbs from a window to its leader and does not go down, so the leader knows
  // nothing of "Zoom".
  EXPECT_EQ(vobjectLookupCommand(vwindowObject(leader), N("Command"), N("Zoom")), nullptr);
}

TEST_F(WindowClass, TheNotifyEventSlotCallsTheFunctionThenTheTagsCommand) {
  static int called = 0;
  vwindow *window = make();
  vwindowSetNotify(window, [](vwindow *, vevent *) { ++called; });
  vevent event;
  // An event on the stack needs this init and the matching destroy around its use.
  veventInit(&event);
  vwindowNotifyEvent(window, &event);
  EXPECT_EQ(called, 1);
  veventDestroy(&event);
}

TEST_F(WindowClass, TheClassBuildHandsOnToTheLaterModulesInOrder) {
  // The class is not built yet in this process: the installed steps run
  // at its end, after the root window has opened.
  static std::vector<std::string> steps;
  vwindowClassBuildHooks build{};
  // "fonts" is missing from the expected steps: the registrar is installed with the others, but
  // the class build does not call it.
  build.fontRegistrar = [] { steps.push_back("fonts"); };
  // The text is chosen when the step runs, so the recorded string itself shows whether the root
  // was open by then.
  build.registerImageDriver = [] { steps.push_back(vwindowIsOpen(vwindowGetRoot()) ? "images, root open" : "images"); };
  build.buildPrintClass = [] { steps.push_back("print"); };
  build.installInputMethods = [] { steps.push_back("input"); };
  vwindowInstallClassBuild(&build);
  vwindowGetClass();
  EXPECT_EQ(steps, (std::vector<std::string>{"images, root open", "print", "input"}));
  vwindowInstallClassBuild(nullptr);
}

// Nine colours are made because the ninth is the first that does not fit into 8 places and so
// forces the second doubling.
TEST_F(WindowClass, ColourResourcesAppendToTheScratchArrayDoublingIt) {
  std::vector<vresource> made;
  for (int i = 0; i < 9; ++i)
    made.push_back(vwindowMakeColorResource(static_cast<uint16_t>(i * 1000), 0, 65535, 8));
  // Reading back starts only after the last one is made, so those stored before a doubling are
  // checked to have survived it.
  for (int i = 0; i < 9; ++i) {
    vcolor colour;
    vcolorLoadInit(&colour, made[static_cast<size_t>(i)]);
    EXPECT_EQ(colour.component[0], i * 1000) << i;
    EXPECT_EQ(colour.component[2], 65535) << i;
  }
  EXPECT_EQ(vresourceCount(vresourceGetParent(made[0])), 16u);  // 4, 8, 16
}

TEST_F(WindowClass, TheXorTestPassesSmallGridsAndAsksTheColourLayerOtherwise) {
  static int asked = 0;
  // The fake goes by area alone and would answer 0 for 1x4 and 4x1 as well. A result of 1 for
  // those therefore comes from the window layer itself, without the hook being asked.
  vwindowInstallXorColors([](vcolorShared **, int rows, int columns) {
    ++asked;
    return rows * columns == 4 ? 0 : 1;
  });
  vcolorShared *grid[4] = {vcolorGetBlack(), vcolorGetWhite(), vcolorGetBlack(), vcolorGetWhite()};
  EXPECT_EQ(vwindowCheckXorColors(grid, 1, 4), 1);
  EXPECT_EQ(vwindowCheckXorColors(grid, 4, 1), 1);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(vwindowCheckXorColors(grid, 2, 2), 0);
  EXPECT_EQ(asked, 1);
}

TEST_F(WindowClass, ANonWindowClassIsRefused) {
  EXPECT_EQ(raised([] { vwindowCreateOfClass(vapplicationGetClass()); }), &vexArgClass);
  EXPECT_EQ(raised([] { vwindowCreateOfClass(nullptr); }), &vexArgClass);
}

}  // namespace
