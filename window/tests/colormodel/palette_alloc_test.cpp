// The toolkit palette on an 8-bit palette display: realised it maps every
// index to itself, before and after allocations; exact colours and their
// deferred realisation; colour ramps in aligned rows and the XOR check;
// freeing ramps; static pixels; the adjusted light grey; failures of the
// platform's palette calls.
#include <vector>

#include "runtime/vevent.h"
#include "runtime/vsys.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/tests/colormodel/colormodel_test.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

class ToolkitPalette : public colortest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    display(PLATFORM_DISPLAY_PALETTE_8);
    vsysStartup();
    _vcolorMSWSetTaskWindow(vsysGetTaskWindow());
  }
  void TearDown() override {
    for (vcolorShared *colour : held) vcolorRelease(colour);
    held.clear();
    _vcolorMSWInstallSystemColors(nullptr);
    Test::TearDown();
  }
  // A shared colour of 8-bit components, held until the test ends.
  vcolorShared *colour(int red, int green, int blue, uint16_t maxDot = 0) {
    vcolor value = colortest::colourOf(static_cast<uint16_t>(red * 257), static_cast<uint16_t>(green * 257),
                                       static_cast<uint16_t>(blue * 257), 0, maxDot);
    vcolorShared *shared = vcolorIntern(&value);
    held.push_back(shared);
    return shared;
  }
  static Pairs list() {
    const vcolorMSWState &s = state();
    Pairs pairs;
    for (int i = 0; i < s.rangeLength; ++i) pairs.emplace_back(s.ranges[i][0], s.ranges[i][1]);
    return pairs;
  }
  static uint32_t valueOf(vcolorShared *colour) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(_vwindowMSWCachedHandle(_vcolorMSWUpdateValue(colour))));
  }
  static std::vector<PALETTEENTRY> systemPalette() {
    std::vector<PALETTEENTRY> entries(256);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 256, entries.data()), 256u);
    ReleaseDC(nullptr, dc);
    return entries;
  }
  // The toolkit palette realised in the foreground in a fresh DC.
  static void realize() {
    HDC dc = GetDC(nullptr);
    HPALETTE previous = SelectPalette(dc, state().palette, FALSE);
    RealizePalette(dc);
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(nullptr, dc);
  }
  // Every entry the toolkit palette does not leave to the system (statics,
  // the cube, allocations) holds its own colour at its own index.
  static void expectIdentity(const char *when) {
    const vcolorMSWState &s = state();
    std::vector<PALETTEENTRY> system = systemPalette();
    for (int i = 0; i < 256; ++i) {
      const PALETTEENTRY &own = s.logical->palPalEntry[i];
      if (own.peFlags & PC_EXPLICIT) {
        EXPECT_EQ(own.peRed, i) << when << ": explicit entry " << i;
        continue;
      }
      EXPECT_EQ(system[i].peRed, own.peRed) << when << ": entry " << i;
      EXPECT_EQ(system[i].peGreen, own.peGreen) << when << ": entry " << i;
      EXPECT_EQ(system[i].peBlue, own.peBlue) << when << ": entry " << i;
    }
  }
  std::vector<vcolorShared *> held;
};

TEST_F(ToolkitPalette, TheRealisedPaletteMapsEveryIndexToItselfBeforeAndAfterAllocations) {
  vcolorMSWState &s = start();
  realize();
  expectIdentity("after start-up");
  // Unless greedy, the middle entries show the system's own.
  EXPECT_EQ(s.logical->palPalEntry[200].peFlags, PC_EXPLICIT);
  EXPECT_EQ(s.logical->palPalEntry[135].peRed, 135);
  // Upper statics are never duplicated by the cube: white's cube entry is
  // nudged to (254, 254, 254).
  EXPECT_EQ(s.logical->palPalEntry[134].peRed, 254);
  EXPECT_EQ(s.staticIndex[134], 255u);
  EXPECT_EQ(s.staticIndex[10], 0u);
  uint32_t index = 0;
  vcolor exact = colortest::colourOf(17 * 257, 200 * 257, 99 * 257, 0, 0);
  ASSERT_EQ(_vcolorMSWAllocExact(&exact, &index), 1);
  ASSERT_EQ(_vcolorMSWAllocRamp(std::vector<vcolorShared *>{colour(1, 2, 3), colour(4, 5, 6), colour(7, 8, 9),
                                                            colour(10, 11, 12)}.data(),
                                2, 2),
            1);
  realize();
  expectIdentity("after an exact colour and a ramp");
}

TEST_F(ToolkitPalette, AnExactColourTakesTheFirstFreeEntryAndShowsOnceTheDeferredEventRealisesIt) {
  vcolorMSWState &s = start();
  realize();
  _vcolorMSWSetPaletteChanged(0);
  vcolor exact = colortest::colourOf(17 * 257, 200 * 257, 99 * 257, 0, 0);
  uint32_t index = 0;
  ASSERT_EQ(_vcolorMSWAllocExact(&exact, &index), 1);
  EXPECT_EQ(index, 135u);
  EXPECT_EQ(list(), (Pairs{{0, 136}, {110, 0}}));
  EXPECT_TRUE(_vcolorMSWPaletteChanged());
  EXPECT_EQ(s.device[135].red, 17 * 257);
  EXPECT_EQ(s.device[135].flags, vcolorMSWDEVICE_VALID | vcolorMSWDEVICE_CANDIDATE);
  EXPECT_EQ(s.colorTable[135].rgbGreen, 200);
  EXPECT_EQ(s.logical->palPalEntry[135].peFlags, PC_NOCOLLAPSE);
  // The grid now finds it.
  EXPECT_EQ(_vcolorMSWIndexNearest(17 * 257, 200 * 257, 99 * 257), 135u);
  // Display DIBs see it in the shared table.
  vwindowMSWDib *record = _vwindowMSWNewDib(8, 1, 1, nullptr);
  EXPECT_EQ(_vwindowMSWFillTemplate(record)->bmiColors[135].rgbBlue, 99);
  _vwindowMSWReleaseTemplate(_vwindowMSWFillTemplate(record));
  _vwindowMSWFreeDib(record);
  // Not in the system palette until the deferred realisation has run,
  // through the task window (active, as when it owns the active window).
  SetActiveWindow(vsysGetTaskWindow());
  EXPECT_NE(systemPalette()[135].peGreen, 200);
  veventProcessPending(0, 0);
  EXPECT_EQ(systemPalette()[135].peGreen, 200);
  // Drawn as its palette index, it shows on the screen in its own colour.
  HDC dc = vwindowCreateMSWDC(0);
  HPALETTE before = SelectPalette(dc, s.palette, FALSE);
  HBRUSH brush = CreateSolidBrush(PALETTEINDEX(135));
  HGDIOBJ previous = SelectObject(dc, brush);
  PatBlt(dc, 5, 5, 10, 10, PATCOPY);
  SelectObject(dc, previous);
  DeleteObject(brush);
  EXPECT_EQ(platformTestGetPixel(dc, 7, 7), RGB(17, 200, 99));
  SelectPalette(dc, before, FALSE);
  vwindowFreeMSWDC(dc);
  // A second colour goes next; a full free range answers 0.
  ASSERT_EQ(_vcolorMSWAllocExact(&exact, &index), 1);
  EXPECT_EQ(index, 136u);
  int start = 0, gap = 0;
  ASSERT_EQ(_vcolorMSWAllocRange(109, 1, &start, &gap), 1);
  EXPECT_EQ(_vcolorMSWAllocExact(&exact, &index), 0);
  // A realisation still queued when the palette goes does nothing.
  _vcolorMSWFreeRange(start, 109);
  ASSERT_EQ(_vcolorMSWAllocExact(&exact, &index), 1);
  _vcolorMSWTestReset();
  veventProcessPending(0, 0);
  EXPECT_EQ(state().palette, nullptr);
}

TEST_F(ToolkitPalette, FailingPaletteCallsRaiseAndLeaveTheFreeRangeAsItWas) {
  start();
  vcolor exact = colortest::colourOf(1, 2, 3, 0, 0);
  uint32_t index = 0;
  platformTestFailNext("SetPaletteEntries", 1, 0);
  auto [raisedClass, message] = raisedWithMessage([&] { _vcolorMSWAllocExact(&exact, &index); });
  EXPECT_EQ(raisedClass, &vexReturnClass);
  EXPECT_EQ(message, "SetPaletteEntries failed");
  EXPECT_EQ(list(), (Pairs{{0, 135}, {111, 0}}));
  std::vector<vcolorShared *> grid{colour(1, 2, 3, 4), colour(4, 5, 6, 4)};
  platformTestFailNext("SetPaletteEntries", 1, 0);
  EXPECT_EQ(raisedWithMessage([&] { _vcolorMSWAllocRamp(grid.data(), 1, 2); }).second, "SetPaletteEntries failed");
  EXPECT_EQ(list(), (Pairs{{0, 135}, {111, 0}}));
  // The colours are worked out again rather than naming the lost block: the
  // first one, out of its dither's tolerance, takes an exact entry afresh.
  EXPECT_FALSE(vringIsCurrent(vringFind(grid[0]->ring, &_vcolorMSWValueKind.ring)));
  EXPECT_EQ(valueOf(grid[0]) & 0xFFFF, 135u);
  EXPECT_EQ(list(), (Pairs{{0, 136}, {110, 0}}));
  // Making the palettes goes through the recovery ladder: a failure is
  // tried again, three are "No Windows resources".
  struct Ladder {
    int failures;
    const char *message;  // null: start-up succeeds
  } ladders[] = {{1, nullptr}, {2, nullptr}, {3, "No Windows resources (BLACK_PALETTE)"}};
  for (const Ladder &l : ladders) {
    _vcolorMSWTestReset();
    platformTestFailNext("CreatePalette", l.failures, 8);
    auto got = raisedWithMessage([] { _vcolorMSWStartup(); });
    EXPECT_EQ(got.second, l.message ? l.message : "") << l.failures;
    if (!l.message) {
      EXPECT_NE(state().palette, nullptr);
    }
  }
  // Start-up without the static colours.
  _vcolorMSWTestReset();
  platformTestFailNext("GetSystemPaletteEntries", 1, 0);
  auto failed = raisedWithMessage([] { _vcolorMSWStartup(); });
  EXPECT_EQ(failed.first, &vexReturnClass);
  EXPECT_EQ(failed.second, "GetSystemPaletteEntries failed");
}

TEST_F(ToolkitPalette, ARampTakesAlignedRowsPassesTheXorCheckAndFreeingLeavesOneFreeRun) {
  vcolorMSWState &s = start();
  std::vector<vcolorShared *> grid;
  for (int i = 0; i < 9; ++i) grid.push_back(colour(20 * i + 3, 100, 255 - 20 * i));
  ASSERT_EQ(_vcolorMSWAllocRamp(grid.data(), 3, 3), 1);
  // Rows of 4 from 136 (135 is the gap, left free but kept as it is).
  EXPECT_EQ(list(), (Pairs{{0, 135}, {1, 12}, {98, 0}}));
  EXPECT_EQ(s.logical->palPalEntry[135].peFlags, PC_NOCOLLAPSE);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const uint32_t index = static_cast<uint32_t>(136 + 4 * i + j);
      EXPECT_EQ(valueOf(grid[static_cast<size_t>(3 * i + j)]), 0x1000000u + index) << i << "," << j;
      EXPECT_EQ(s.logical->palPalEntry[index].peRed, 20 * (3 * i + j) + 3);
      EXPECT_EQ(s.device[index].flags, 0) << "ramp entries are never nearest candidates";
    }
    const PALETTEENTRY &spare = s.logical->palPalEntry[136 + 4 * i + 3];
    EXPECT_EQ(spare.peRed | spare.peGreen | spare.peBlue, 0);
    EXPECT_EQ(spare.peFlags, PC_NOCOLLAPSE);
  }
  EXPECT_EQ(_vcolorMSWCheckXorColors(grid.data(), 3, 3), 1);
  EXPECT_EQ(list(), (Pairs{{0, 135}, {1, 12}, {98, 0}})) << "a passing check allocates nothing";
  realize();
  expectIdentity("with the ramp");
  _vcolorMSWSetPaletteChanged(0);
  _vcolorMSWFreeRamps(1);
  EXPECT_EQ(list(), (Pairs{{0, 135}, {111, 0}}));
  EXPECT_TRUE(_vcolorMSWPaletteChanged());
  EXPECT_EQ(s.logical->palPalEntry[140].peRed, 0);
  // The colours are worked out again: never dithered and no static
  // colour, each is its colour reference, which Windows approximates.
  EXPECT_EQ(valueOf(grid[4]), static_cast<uint32_t>(RGB(83, 100, 175)));
  EXPECT_TRUE(_vcolorMSWUpdateValue(grid[4])->flags & vcolorMSWVALUE_NOT_INDEX);
  // Only ramps with a colour never dithered are recorded for freeing.
  std::vector<vcolorShared *> dithered{colour(9, 9, 9, 4), colour(90, 9, 9, 4)};
  ASSERT_EQ(_vcolorMSWAllocRamp(dithered.data(), 1, 2), 1);
  _vcolorMSWFreeRamps(1);
  EXPECT_EQ(list(), (Pairs{{0, 135}, {1, 2}, {108, 0}}));
}

TEST_F(ToolkitPalette, AFailingXorCheckGivesRepeatedCellsPrivateColoursAndAllocatesARamp) {
  start();
  vcolorShared *a = colour(250, 10, 10), *b = colour(10, 250, 10), *c = colour(10, 10, 250);
  // The grid holds a reference of its own in each cell.
  std::vector<vcolorShared *> grid{a, b, a, c};
  for (vcolorShared *cell : grid) vcolorRetain(cell);
  EXPECT_EQ(a->count, 3);
  EXPECT_EQ(_vcolorMSWCheckXorColors(grid.data(), 2, 2), 1);
  EXPECT_EQ(grid[0], a);
  EXPECT_NE(grid[2], a) << "the repeated cell has a copy of its own";
  EXPECT_EQ(grid[2]->color.component[0], a->color.component[0]);
  EXPECT_EQ(grid[2]->color.spec, a->color.spec);
  // The grid's reference moved to the copy, which the layer keeps too; the
  // recorded ramp holds one of each of its colours.
  EXPECT_EQ(a->count, 3);
  EXPECT_EQ(grid[2]->count, 3);
  EXPECT_EQ(valueOf(grid[0]) ^ valueOf(grid[1]), valueOf(grid[2]) ^ valueOf(grid[3]));
  EXPECT_EQ(valueOf(grid[2]), 0x1000000u + 138);
  // A grid of one column passes untouched.
  EXPECT_EQ(_vcolorMSWCheckXorColors(grid.data(), 4, 1), 1);
  for (vcolorShared *cell : grid) vcolorRelease(cell);
}

TEST_F(ToolkitPalette, WithoutRampsAFailingXorCheckFails) {
  struct Case {
    const char *what;
    PlatformDisplayMode mode;
    const char *preference;
  } cases[] = {
      {"true colour", PLATFORM_DISPLAY_TRUE_COLOR, nullptr},
      {"fixed colours", PLATFORM_DISPLAY_FIXED_4, nullptr},
      {"nocomplementcolors", PLATFORM_DISPLAY_PALETTE_8, "nocomplementcolors"},
  };
  for (const Case &c : cases) {
    _vcolorMSWTestReset();
    _vwindowMSWTestResetGDI();
    display(c.mode);
    if (c.preference) setPreference(c.preference, "1");
    start();
    std::vector<vcolorShared *> grid{colour(255, 0, 0), colour(0, 255, 0), colour(0, 0, 255), colour(0, 0, 0)};
    EXPECT_EQ(_vcolorMSWCheckXorColors(grid.data(), 2, 2), 0) << c.what;
    // Black and white crossed pass everywhere.
    std::vector<vcolorShared *> crossed{colour(0, 0, 0), colour(255, 255, 255), colour(255, 255, 255),
                                        colour(0, 0, 0)};
    EXPECT_EQ(_vcolorMSWCheckXorColors(crossed.data(), 2, 2), 1) << c.what;
    if (c.preference) setPreference(c.preference, "");
  }
}

TEST_F(ToolkitPalette, ChangedSystemColoursFreeTheRamps) {
  start();
  static COLORREF saved[25];
  static int refreshed = 0;
  for (int i = 0; i < 25; ++i) saved[i] = GetSysColor(i);
  refreshed = 0;
  const vcolorMSWSystemColorHooks hooks{[]() -> const COLORREF * { return saved; }, [] { ++refreshed; }};
  std::vector<vcolorShared *> grid{colour(1, 2, 3), colour(4, 5, 6)};
  ASSERT_EQ(_vcolorMSWAllocRamp(grid.data(), 1, 2), 1);
  const Pairs withRamp = list();
  _vcolorMSWSystemColorsChanged();
  EXPECT_EQ(list(), withRamp) << "system colours not followed";
  _vcolorMSWInstallSystemColors(&hooks);
  _vcolorMSWSystemColorsChanged();
  EXPECT_EQ(refreshed, 0);
  EXPECT_EQ(list(), withRamp) << "no colour differs";
  saved[24] ^= 1;
  _vcolorMSWSystemColorsChanged();
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(list(), (Pairs{{0, 135}, {111, 0}}));
}

TEST_F(ToolkitPalette, UncachingAColourTakesEveryCachedValueOfItsRGBOutOfTheColourValueCache) {
  vcolorMSWState &s = start();
  // Caches exist on the old Windows versions only: one made here.
  s.valueCache = _vwindowMSWCacheCreate(4, nullptr);
  vcolorShared *same = colour(40, 50, 60, 4), *alike = colour(40, 50, 60, 2), *other = colour(41, 50, 60, 4);
  std::vector<vring *> members;
  for (vcolorShared *c : {same, alike, other}) {
    members.push_back(_vcolorMSWUpdateValue(c));
    _vwindowMSWCacheSet(s.valueCache, members.back(), nullptr, nullptr, nullptr, 1, 1, 0);
  }
  ASSERT_EQ(s.valueCache->used, 3);
  _vcolorMSWUncacheColor(&same->color);
  EXPECT_EQ(s.valueCache->used, 1);
  EXPECT_FALSE(members[0]->flags & vwindowMSWCACHE_CACHED);
  EXPECT_FALSE(members[1]->flags & vwindowMSWCACHE_CACHED);
  EXPECT_FALSE(vringIsCurrent(members[1])) << "worked out again at the next use";
  EXPECT_TRUE(members[2]->flags & vwindowMSWCACHE_CACHED);
}

TEST_F(ToolkitPalette, StaticPixelsAreThoseOfTheStaticEntries) {
  start();
  // A one-entry ramp at 240, past c - r but below the upper statics.
  int first = 0, gap = 0;
  ASSERT_EQ(_vcolorMSWAllocRange(105, 1, &first, &gap), 1);
  vcolorShared *late = colour(3, 33, 133, 4);
  ASSERT_EQ(_vcolorMSWAllocRamp(&late, 1, 1), 1);
  ASSERT_EQ(valueOf(late), 0x1000000u + 240);
  struct Case {
    const char *what;
    vcolorShared *colour;
    int isStatic;
  } cases[] = {
      {"black, static 0", colour(0, 0, 0, 4), 1},
      {"white, static 255", colour(255, 255, 255, 4), 1},
      {"a cube colour", colour(127, 63, 0, 4), 0},
      {"an entry of the free range past c - r", late, 0},
      {"never dithered and no static colour: Windows approximates it", colour(3, 34, 133, 0), 1},
  };
  for (const Case &c : cases) EXPECT_EQ(_vcolorMSWIsStaticPixel(c.colour), c.isStatic) << c.what;
  // With fixed colours everything is.
  _vcolorMSWTestReset();
  _vwindowMSWTestResetGDI();
  display(PLATFORM_DISPLAY_FIXED_4);
  start();
  EXPECT_EQ(_vcolorMSWIsStaticPixel(colour(3, 33, 133, 4)), 1);
}

TEST_F(ToolkitPalette, ALightGreyReportedAs191IsKeptAsTheAdjustedStaticColour) {
  platformTestSetLightGreyQuirk(true);
  vcolorMSWState &s = start();
  ASSERT_NE(s.adjustedStatics, nullptr);
  EXPECT_EQ(s.logical->palPalEntry[7].peRed, 191);
  EXPECT_EQ(s.adjustedStatics[7].rgbRed, 192);
  int distance = -1;
  EXPECT_EQ(_vcolorMSWNearestStatic(s.adjustedStatics, 1, &distance, 192, 192, 192), 7u);
  EXPECT_EQ(distance, 0);
  // Contiguous indices from r/2 up are the upper statics.
  EXPECT_EQ(_vcolorMSWNearestStatic(s.adjustedStatics, 1, nullptr, 255, 255, 255), 255u);
  // A ramp colour that is the drawn light grey takes the palette's own.
  std::vector<vcolorShared *> grid{colour(192, 192, 192), colour(0, 0, 1)};
  ASSERT_EQ(_vcolorMSWAllocRamp(grid.data(), 1, 2), 1);
  EXPECT_EQ(s.logical->palPalEntry[136].peRed, 191);
  EXPECT_EQ(s.staticIndex[136], 7u);
  _vcolorMSWTestReset();
  _vwindowMSWTestResetGDI();
  platformTestSetLightGreyQuirk(false);
  EXPECT_EQ(start().adjustedStatics, nullptr) << "kept only when a colour differs";
}

}  // namespace
