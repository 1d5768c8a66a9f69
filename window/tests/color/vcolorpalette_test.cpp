// Palettes: resizing, cloning, device data, and the stored form.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "window/color/vcolor.h"
#include "window/color/vcolorpalette.h"
#include "window/tests/support/window_test.h"

namespace {

using wintest::N;
using wintest::Scratch;
using RGB = std::array<uint16_t, 3>;

// Runs palettes through their life: creation, count changes, cloning, storing, loading and
// destruction. One test changes a palette in memory; the others pass it through a dictionary in a
// scratch resource file, whose "RGB" array holds the colours. rgbAt turns a colour into a triple
// so that expectations can be written as values. The device data tests share the counter dropped,
// which must be zeroed just before the call being measured.
RGB rgbAt(const vcolorPalette *palette, int i) {
  RGB c;
  vcolorGetRGB(&palette->colors[i], &c[0], &c[1], &c[2]);
  return c;
}

int dropped;
// Only the destroy slot is filled, so dropped counts ring members destroyed and nothing else.
const vringOps devicePalette = {nullptr, nullptr, nullptr, [](vring *) { ++dropped; }, nullptr, nullptr};

TEST(Palette, ResizingKeepsTheFirstColoursAndDropsDeviceData) {
  vcolorPalette *palette = vcolorPaletteCreate();
  EXPECT_EQ(palette->count, 0);
  EXPECT_EQ(palette->colors, nullptr);
  vcolorPaletteSetCount(palette, 4);
  // Red is index + 1, so a colour's red tells where it came from: index 1 must still read 2 after
  // the shrink.
  for (int i = 0; i < 4; ++i) vcolorSetRGB(&palette->colors[i], uint16_t(i + 1), 0, 0);
  palette->ring = vringAdd(nullptr, &devicePalette, palette);
  dropped = 0;
  vcolorPaletteSetCount(palette, 4);
  EXPECT_EQ(dropped, 0) << "an unchanged count does nothing";

  vcolorPaletteSetCount(palette, 2);
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(palette->ring, nullptr);
  EXPECT_EQ(rgbAt(palette, 1), (RGB{2, 0, 0}));
  // Growing back from 2 to 4 must give black at 2 and 3. The old reds 3 and 4 would show here if
  // the tail came back uncleared.
  vcolorPaletteSetCount(palette, 4);
  EXPECT_EQ(rgbAt(palette, 1), (RGB{2, 0, 0}));
  EXPECT_EQ(rgbAt(palette, 2), (RGB{0, 0, 0}));
  EXPECT_EQ(rgbAt(palette, 3), (RGB{0, 0, 0}));

  // Gives entry 1 a different spec from its neighbours, so the spec check below catches a clone
  // that copies only components.
  vcolorSetModel(&palette->colors[1], &vcolorModelHLS);
  // The member's data points to this palette, so the clone must start with a null ring instead of
  // sharing it.
  palette->ring = vringAdd(nullptr, &devicePalette, palette);
  vcolorPalette *clone = vcolorPaletteClone(palette);
  EXPECT_EQ(clone->ring, nullptr);
  EXPECT_EQ(clone->count, 4);
  EXPECT_NE(clone->colors, palette->colors);
  EXPECT_EQ(clone->colors[1].spec, palette->colors[1].spec);
  EXPECT_EQ(rgbAt(clone, 0), (RGB{1, 0, 0}));

  dropped = 0;
  vcolorPaletteDestroy(palette);
  EXPECT_EQ(dropped, 1);
  // The original is already destroyed, so this also shows that the clone's array is its own.
  vcolorPaletteSetCount(clone, 0);
  EXPECT_EQ(clone->colors, nullptr);
  vcolorPaletteDestroy(clone);
}

TEST(Palette, StoredForm) {
  Scratch file;
  vresource stored = file.dict("palette");
  vcolorPalette *palette = vcolorPaletteCreate();
  vcolorPaletteSetCount(palette, 2);
  vcolorSetRGB(&palette->colors[0], 1, 2, 65535);
  vcolorInitModel(&palette->colors[1], &vcolorModelCMY);  // stored as its RGB value
  vcolorSetCMY(&palette->colors[1], 65535, 0, 1);
  vcolorPaletteStore(palette, stored);
  EXPECT_EQ(vresourceGetTag(stored, N("Type")), N("vcolorPalette"));
  vresource rgb = vresourceGet(stored, N("RGB"));
  EXPECT_EQ(vresourceCount(rgb), 6u);
  // Three integers per colour. The CMY colour turns into RGB as 65535 minus each component: 65535
  // - 65535 = 0, 65535 - 0 = 65535, 65535 - 1 = 65534.
  const int32_t expected[] = {1, 2, 65535, 0, 65535, 65534};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(vresourceGetElementInteger(rgb, i), expected[i]) << i;

  vcolorPalette *loaded = vcolorPaletteLoad(stored);
  EXPECT_EQ(loaded->count, 2);
  EXPECT_EQ(rgbAt(loaded, 0), (RGB{1, 2, 65535}));
  EXPECT_EQ(rgbAt(loaded, 1), (RGB{0, 65535, 65534}));
  EXPECT_EQ(loaded->colors[1].spec->model, &vcolorModelRGB);
  vcolorPaletteDestroy(loaded);

  vcolorPaletteSetCount(palette, 0);
  vcolorPaletteStore(palette, stored);
  EXPECT_EQ(vresourceCount(vresourceGet(stored, N("RGB"))), 0u);
  // Left uninitialised, so count and colors are right only if vcolorPaletteLoadInit writes both.
  vcolorPalette empty;
  vcolorPaletteLoadInit(&empty, stored);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.colors, nullptr);
  vcolorPaletteDestroy(palette);
}

// A stored palette is user input: an "RGB" array that cannot hold whole
// colours is refused, and the palette is left empty.
TEST(Palette, BadStoredPalettesAreRefused) {
  struct Case {
    int length;  // integers in "RGB"; -1: "RGB" is a dictionary
    const char *message;
  };
  // 7 leaves one integer over after two colours and 5 leaves two over after one. 3 * 65536 divides
  // evenly, but makes 65536 colours, one above the limit.
  const Case cases[] = {
      {7, "stored palette's RGB array is not a multiple of 3 long"},
      {5, "stored palette's RGB array is not a multiple of 3 long"},
      {3 * 65536, "stored palette has more than 65535 colours"},
      {-1, "stored palette's RGB is not an array"},
  };
  for (const Case &c : cases) {
    Scratch file;
    vresource stored = file.dict("palette");
    if (c.length >= 0)
      vresourceCreateArray(stored, N("RGB"), vresINTEGER, static_cast<uint32_t>(c.length));
    else
      vresourceCreate(stored, N("RGB"), vresDICTIONARY);
    vcolorPalette palette;
    auto [exception, message] = raisedWithMessage([&] { vcolorPaletteLoadInit(&palette, stored); });
    EXPECT_EQ(exception, &vexArgClass) << c.length;
    EXPECT_EQ(message, c.message) << c.length;
    EXPECT_EQ(palette.count, 0) << c.length;
    EXPECT_EQ(palette.colors, nullptr) << c.length;
  }
  // Without "RGB" the resource layer refuses the missing tag.
  Scratch file;
  vcolorPalette palette;
  // Only that something is raised is checked, not its class, because the refusal comes from the
  // resource layer.
  EXPECT_NE(raised([&] { vcolorPaletteLoadInit(&palette, file.dict("palette")); }), nullptr);
  EXPECT_EQ(palette.count, 0);
}

}  // namespace
