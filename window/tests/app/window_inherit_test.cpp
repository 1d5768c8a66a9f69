// What a window inherits and hears: notifications passed down from a leader
// and dropped by children that set the attribute themselves, attributes
// resolved along the leader chain to the application, colours by role with
// the shadows derived from the nearest background, and class defaults
// copied to subclasses.
#include <string>
#include <vector>

#include "window/draw/vdraw.h"
#include "window/tests/app/window_test.h"

namespace {

using namespace wintest;

using WindowInherit = WindowTest;

// A recording window class whose class font is set.
vclass *classFontClass() {
  // The static pointer keeps the class between calls, so the setup function runs for the first
  // call only and later windows share the class and its font.
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, recordingClass, 0, 0, "wintestClassFont", [](vclass *made) {
    vclassSetSlot(made, vwindowWORD_FONT, vfontFind(vscribeLiteral("")));
  });
}

// The three children differ only in where their font comes from: their own, their class's, or
// neither. Only the last one resolves to the leader's font, so only there does the change matter
// and get announced.
TEST_F(WindowInherit, AFontChangeFromTheLeaderIsDroppedByChildrenWithTheirOwnOrAClassFont) {
  vwindow *leader = recording();
  titled(leader, "L");
  vwindow *own = recording();
  titled(own, "A");
  vwindowSetFont(own, vfontFind(vscribeLiteral("")));
  vwindow *classFont = make(classFontClass());
  titled(classFont, "B");
  vwindow *plain = recording();
  titled(plain, "C");
  for (vwindow *child : {own, classFont, plain}) vwindowSetLeader(child, leader);
  for (vwindow *window : {leader, own, classFont, plain}) vwindowOpen(window);
  // Cleared after the setup, so that only what the leader's font change causes is compared below.
  notes().clear();
  _vwindowClearNullLog();
  vfont *font = vfontFind(vscribeLiteral("-*-*-*-*-*-*-*-140-*"));
  vwindowSetFont(leader, font);
  EXPECT_EQ(heardBy(leader), std::vector<std::string>{"Font"});
  EXPECT_TRUE(heardBy(own).empty());
  EXPECT_TRUE(heardBy(classFont).empty());
  EXPECT_EQ(heardBy(plain), std::vector<std::string>{"Font"});
  EXPECT_EQ(vwindowDetermineFont(plain), font);
  EXPECT_NE(vwindowDetermineFont(own), font);
  // The log is written by the null native module, so the redraw check is left out over another
  // one; the notification checks above hold for both.
  if (!overNullModule()) return;
  // The leader and the child without a font of its own redraw themselves.
  EXPECT_EQ(logOf({"inval"}), (std::vector<std::string>{"inval L 0 0 100 100 0", "inval C 0 0 100 100 0"}));
}

// The notes are sent straight from the leader with null values and no setter involved, so the
// filter is tested by attribute name alone. That also allows a name such as "Unknown", which must
// not come down.
TEST_F(WindowInherit, OnlyTheAttributesBetweenCursorAndLineWidthComeDownFromTheLeader) {
  vwindow *leader = make();
  vwindow *child = recording();
  vwindowSetLeader(child, leader);
  struct Case {
    const char *attribute;
    bool passed;
  };
  const Case cases[] = {
      {"Data", false},        {"Title", false},     {"Cursor", true},     {"BlockCursor", true},
      {"Icon", true},         {"Font", true},       {"Foreground", true}, {"ForegroundHilite", true},
      {"Background", true},   {"BackgroundHilite", true}, {"ShadowTop", true},  {"ColorFocus", true},
      {"LineWidth", true},    {"Rect", false},      {"MinSize", false},   {"MaxSize", false},
      {"Unknown", false},
  };
  for (const Case &c : cases) {
    notes().clear();
    vobjectSendValueNotify(vwindowObject(leader), N(c.attribute), nullptr, nullptr);
    EXPECT_EQ(heardBy(child).size(), c.passed ? 1u : 0u) << c.attribute;
  }
}

// A lookup starts at the window and climbs to the nearest value set, with the application last.
// Cursors are set on the application, then the top, then the bottom window, so each one is nearer
// to the bottom window than the last and takes over from it.
TEST_F(WindowInherit, CursorIconAndFontResolveAlongTheLeaderChainToTheApplication) {
  vwindow *top = make();
  vwindow *middle = make();
  vwindow *bottom = make();
  vwindowSetLeader(middle, top);
  vwindowSetLeader(bottom, middle);
  vcursor *appCursor = vcursorCreate(4, 4, 2);
  vcursor *topCursor = vcursorCreate(4, 4, 2);
  vcursor *ownCursor = vcursorCreate(4, 4, 2);
  vapplicationSetCursor(application, appCursor);
  EXPECT_EQ(vwindowDetermineCursor(bottom), appCursor);
  vwindowSetCursor(top, topCursor);
  EXPECT_EQ(vwindowDetermineCursor(bottom), topCursor);
  vwindowSetCursor(bottom, ownCursor);
  EXPECT_EQ(vwindowDetermineCursor(bottom), ownCursor);
  // The bottom window's cursor does not reach upwards: the middle one still gets its leader's.
  EXPECT_EQ(vwindowDetermineCursor(middle), topCursor);
  // The windows and the application still point at the cursors, so these are taken out before
  // being destroyed below.
  vwindowSetCursor(bottom, nullptr);
  vwindowSetCursor(top, nullptr);
  vapplicationSetCursor(application, nullptr);
  for (vcursor *cursor : {appCursor, topCursor, ownCursor}) vinstanceDestroy(&cursor->image.pixmap.object.instance);

  vimage *icon = vimageCreate(4, 4, 2);
  vwindowSetIcon(middle, icon);
  EXPECT_EQ(vwindowDetermineIcon(bottom), icon);
  // The icon is set in the middle of the chain: the window below finds it, the one above goes on
  // to the application.
  EXPECT_EQ(vwindowDetermineIcon(top), vapplicationDetermineIcon(application));
  vwindowSetIcon(middle, nullptr);
  vinstanceDestroy(&icon->pixmap.object.instance);

  EXPECT_EQ(vwindowDetermineFont(bottom), vapplicationDetermineFont(application));
  vapplicationSetLineWidth(application, 3);
  EXPECT_EQ(vwindowDetermineLineWidth(bottom), 3);
  EXPECT_EQ(vwindowDetermineBlockCursor(bottom), vapplicationDetermineBlockCursor(application));
}

// Only the top window is given a colour at first. The shadows are worked out from the nearest
// background up the chain, so both windows below it must come to the same values.
TEST_F(WindowInherit, ABackgroundReDerivesTheShadowsOfEveryWindowItLeads) {
  using apptest::RGB;
  using apptest::rgbOf;
  vwindow *top = make();
  vwindow *middle = make();
  vwindow *bottom = make();
  vwindowSetLeader(middle, top);
  vwindowSetLeader(bottom, middle);
  vcolorShared *grey = apptest::rgb(0x8000, 0x8000, 0x8000);
  vwindowSetBackground(top, grey);
  vcolorRelease(grey);
  struct Case {
    int index;
    int value;
  };
  // From the leader's grey background, against the application's black
  // foreground.
  const Case fromGrey[] = {{vcolorSchemeBACKGROUND, 32768}, {vcolorSchemeSHADOW_TOP, 40959},
                           {vcolorSchemeSHADOW_BOTTOM, 16383}, {vcolorSchemeBACKGROUND_EMBOSS, 36044},
                           {vcolorSchemeBACKGROUND_DEBOSS, 29490}, {1, 21845},
                           {vcolorSchemeFOREGROUND, 0}, {vcolorSchemeSHADOW_TOP_DARK, 40959}};
  // The background is a pure grey, so one number stands for all three components of each derived
  // colour.
  for (const Case &c : fromGrey) {
    EXPECT_EQ(rgbOf(vwindowDetermineColor(bottom, c.index)), (RGB{c.value, c.value, c.value})) << c.index;
    EXPECT_EQ(rgbOf(vwindowDetermineColor(middle, c.index)), (RGB{c.value, c.value, c.value})) << c.index;
  }
  // The bottom window's own background wins for it alone.
  vcolorShared *dark = apptest::rgb(0x4000, 0x4000, 0x4000);
  vwindowSetBackground(bottom, dark);
  vcolorRelease(dark);
  // 0x4000 is half of 0x8000 and the shadows halve with it: the top one from 40959 to 20479, the
  // bottom one from 16383 to 8191.
  EXPECT_EQ(rgbOf(vwindowDetermineColor(bottom, vcolorSchemeSHADOW_TOP)), (RGB{20479, 20479, 20479}));
  EXPECT_EQ(rgbOf(vwindowDetermineColor(bottom, vcolorSchemeSHADOW_BOTTOM)), (RGB{8191, 8191, 8191}));
  EXPECT_EQ(rgbOf(vwindowDetermineColor(middle, vcolorSchemeSHADOW_TOP)), (RGB{40959, 40959, 40959}));
  // Without any window colour: the application's class defaults.
  EXPECT_EQ(rgbOf(vwindowDetermineColor(make(), vcolorSchemeSHADOW_BOTTOM)), (RGB{32766, 32766, 32766}));

  // The list form answers in list order.
  const int32_t list[] = {vcolorSchemeSHADOW_BOTTOM, vcolorSchemeBACKGROUND, vcolorSchemeFOREGROUND};
  vcolorShared *out[3] = {};
  vwindowDetermineColorList(middle, 0, nullptr, list, 3, out);
  EXPECT_EQ(rgbOf(out[0]), (RGB{16383, 16383, 16383}));
  EXPECT_EQ(rgbOf(out[1]), (RGB{32768, 32768, 32768}));
  EXPECT_EQ(rgbOf(out[2]), (RGB{0, 0, 0}));
  vcolorScheme all{};
  vwindowDetermineColors(bottom, vcolorSchemeALL, &all);
  EXPECT_EQ(all.mask, vcolorSchemeALL);
  // An index that names no colour role raises an exception instead of returning a colour.
  EXPECT_EQ(raised([&] { vwindowDetermineColor(bottom, 24); }), &vexArgClass);
}

TEST_F(WindowInherit, AWindowClassesColoursComeBeforeTheApplicationsAndPassToSubclasses) {
  using apptest::RGB;
  using apptest::rgbOf;
  static vclass *base = nullptr;
  vclassBuildOnce(&base, vwindowGetClass, 0, 0, "wintestColoured", [](vclass *cls) {
    vcolorShared *red = apptest::rgb(0xFFFF, 0, 0);
    vclassSetSlot(cls, vwindowWORD_FOREGROUND, red);  // the class keeps the reference
    vcolorShared *hilite = apptest::rgb(0, 0xFFFF, 0);
    vclassSetSlot(cls, vwindowWORD_BACKGROUND_HILITE, hilite);
  });
  static vclass *derived = nullptr;
  // Built without a setup function, so the colours checked below can only have come from the base
  // class.
  vclassBuildOnce(&derived, base, 0, 0, "wintestDerived");
  // Compares pointers: the subclass shares the very same colour object and not merely an equal
  // colour.
  EXPECT_EQ(vclassGetSlot(derived, vwindowWORD_FOREGROUND), vclassGetSlot(base, vwindowWORD_FOREGROUND));
  EXPECT_EQ(vclassGetSlot(derived, vwindowWORD_BACKGROUND_HILITE),
            vclassGetSlot(base, vwindowWORD_BACKGROUND_HILITE));
  vwindow *window = make(derived);
  EXPECT_EQ(rgbOf(vwindowDetermineColor(window, vcolorSchemeFOREGROUND)), (RGB{65535, 0, 0}));
  EXPECT_EQ(rgbOf(vwindowDetermineColor(window, vcolorSchemeBACKGROUND_HILITE)), (RGB{0, 65535, 0}));
  // Its own foreground wins over the class's.
  vwindowSetForeground(window, vcolorGetWhite());
  EXPECT_EQ(rgbOf(vwindowDetermineColor(window, vcolorSchemeFOREGROUND)), (RGB{65535, 65535, 65535}));
}

// A subclass is spawned with its superclass's colour words copied; when its
// own preferences (or a changed superclass) later replace one of them, the
// superclass's colour stays alive.
TEST_F(WindowInherit, ASubclassGivenItsOwnColourLeavesItsSuperclasssColourAlive) {
  using apptest::RGB;
  using apptest::rgbOf;
  static vclass *base = nullptr;
  vclassBuildOnce(&base, vwindowGetClass, 0, 0, "wintestHoldsColours", [](vclass *cls) {
    vclassSetSlot(cls, vwindowWORD_FOREGROUND, apptest::rgb(0x1234, 0x5678, 0x9ABC));  // the class's reference
    vclassSetSlot(cls, vwindowWORD_BACKGROUND, apptest::rgb(0x2345, 0x6789, 0xABCD));
  });
  // "Classes" / the subclass's name gives it a foreground of its own.
  vprefHold classes{reinterpret_cast<vpref *>(vinstanceCreate(vprefGetDictClass()))};
  // The preferences must be in place before the subclass is built, because the build reads them.
  // The path is the root, "Classes", the class name, then "Foreground".
  vprefDictSet(vprefGetRoot(), N("Classes"), classes.get());
  vprefHold own{reinterpret_cast<vpref *>(vinstanceCreate(vprefGetDictClass()))};
  vprefDictSet(reinterpret_cast<vprefDict *>(classes.get()), N("wintestOwnColour"), own.get());
  vprefSetFromResource(reinterpret_cast<vprefDict *>(own.get()), vscribeLiteral("Foreground"),
                       vwindowMakeColorResource(0x4000, 0x4000, 0x4000, vcolorDEFAULT_MAX_DOT_DITHER));
  static vclass *sub = nullptr;
  vclassBuildOnce(&sub, base, 0, 0, "wintestOwnColour");
  EXPECT_EQ(rgbOf(vclassGetSlot(sub, vwindowWORD_FOREGROUND)), (RGB{0x4000, 0x4000, 0x4000}));
  EXPECT_EQ(rgbOf(vclassGetSlot(base, vwindowWORD_FOREGROUND)), (RGB{0x1234, 0x5678, 0x9ABC}));
  // The superclass's background changes and the subclass reads its
  // preferences again: the old background goes with the superclass only.
  vcolorShared *old = vclassGetSlot(base, vwindowWORD_BACKGROUND);
  vclassSetSlot(base, vwindowWORD_BACKGROUND, apptest::rgb(0x3456, 0x789A, 0xBCDE));
  vcolorRelease(old);
  // Called after the base class has its new background, so that the subclass can pick it up. Its
  // preferences name only a foreground, so the background comes from the superclass.
  vclassGetSlot(sub, vclassSLOT_NAME_CHANGED)(sub);
  EXPECT_EQ(rgbOf(vclassGetSlot(sub, vwindowWORD_BACKGROUND)), (RGB{0x3456, 0x789A, 0xBCDE}));
  // The subclass has gone through its colours a second time, and the base class's foreground must
  // still read back intact.
  EXPECT_EQ(rgbOf(vclassGetSlot(base, vwindowWORD_FOREGROUND)), (RGB{0x1234, 0x5678, 0x9ABC}));
}

// The counter shows when the installed hook is asked for a target: once for the open window, and
// not again after it is iconified. The closed window is drawn on the null device before a hook is
// installed here.
TEST_F(WindowInherit, DrawingBeginsOnTheNullDeviceForAClosedWindowWithTheWindowsDefaults) {
  vwindow *window = make();
  vwindowDrawBegin(window, 0);
  EXPECT_EQ(vdrawCurrentDriver, &vdrawNullDriver);
  static int targeted = 0;
  vwindowInstallDrawing([](vwindow *, int) {
    ++targeted;
    // The hook picks the null device itself, so drawing has a device to go on with and needs no
    // native one.
    vdrawUseNullDevice();
  });
  vwindowOpen(window);
  vwindowDrawBegin(window, 0);
  EXPECT_EQ(targeted, 1);
  vwindowIconify(window);
  vwindowDrawBegin(window, 0);
  EXPECT_EQ(targeted, 1);
}

}  // namespace
