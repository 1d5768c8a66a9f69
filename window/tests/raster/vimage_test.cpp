// Images: colour count and depth, palettes and masks shared and owned,
// copies and the flags.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "resource/objects/vobject.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vimage.h"
#include "window/tests/raster/raster_test.h"

namespace {

using namespace rastertest;
using wintest::N;
using wintest::Scratch;
using RGB = std::array<uint16_t, 3>;

// Exercises images through their calls and then reads the fields those calls leave behind: colour
// count against pixel depth, palettes and masks held as owned or shared, cloning, copying and
// flags. Ownership is watched from outside: probe() hangs a ring member on a palette or an image's
// pixmap, and the member's destroy hook raises probesDestroyed when its holder goes. The counter
// is shared by the tests, so a test that reads it first sets it to zero, once its setup is done.
// An image takes with it what it owns, so a test frees by hand only what was shared or never
// attached.
vimage *createImage(int width, int height, uint32_t count) { return vimageCreate(width, height, count); }
void destroyImage(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }

// The three components come back as one array so that a single EXPECT_EQ compares a whole colour.
// The index is not checked against palette->count; callers stay below it.
RGB rgbAt(const vcolorPalette *palette, int i) {
  RGB c;
  vcolorGetRGB(&palette->colors[i], &c[0], &c[1], &c[2]);
  return c;
}

// Destruction probes: a ring member on a palette or a pixmap counts when
// its owner destroys it.
int probesDestroyed = 0;
// The initialiser is positional: the counting lambda has to stay in the fourth slot, the same one
// Native uses to count its destruction.
const vringOps kProbe = {nullptr, nullptr, nullptr, [](vring *) { ++probesDestroyed; }, nullptr, nullptr};
void probe(vcolorPalette *palette) { palette->ring = vringAdd(palette->ring, &kProbe, palette); }
// The returned member is dropped, since asking for the representation is enough to attach it and
// only its destruction matters here.
void probe(vimage *image) { vpixmapGetRepresentation(&image->pixmap, &kProbe); }

// Creates the image from its class instead of through vimageCreate, so the checks see the class's
// own initial state. The palette stays null until vimageGetPalette makes one with an entry per
// colour, all black, and marks it as owned.
TEST(Image, NewImagesCountFourColoursAndMakeTheirPaletteOnDemand) {
  vimage *image = reinterpret_cast<vimage *>(vinstanceCreate(vimageGetClass()));
  EXPECT_EQ(image->pixmap.width, 10);
  EXPECT_EQ(image->pixmap.depth, 2);
  EXPECT_EQ(image->colorCount, 4u);
  EXPECT_EQ(image->palette, nullptr);
  EXPECT_EQ(image->mask, nullptr);
  EXPECT_EQ(image->imageFlags, 0);
  EXPECT_EQ(vclassGetSuperclass(vimageGetClass()), vpixmapGetClass());
  vcolorPalette *palette = vimageGetPalette(image);
  EXPECT_EQ(palette->count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rgbAt(palette, i), (RGB{0, 0, 0}));
  EXPECT_TRUE(image->imageFlags & vimagePALETTE_OWNED);
  EXPECT_EQ(vimageGetPalette(image), palette);
  destroyImage(image);
}

TEST(Image, ColourCountsAndDepthsMoveTogether) {
  // The depth is the smallest of 1, 2, 4, 8, 16 and 32 that can index the count: 5 colours need 3
  // bits and get 4, 17 need 5 and get 8, 65537 need 17 and get 32, not 24. Counts of 0 and 1 still
  // take one bit, and colorCount keeps the number as it was given.
  const struct {
    uint32_t count;
    int depth;
  } created[] = {{256, 8}, {5, 4}, {2, 1}, {1, 1}, {0, 1}, {17, 8}, {65536, 16}, {65537, 32}, {0xFFFFFFFF, 32}};
  for (const auto &c : created) {
    vimage *image = createImage(2, 2, c.count);
    EXPECT_EQ(image->pixmap.depth, c.depth) << c.count;
    EXPECT_EQ(image->colorCount, c.count);
    destroyImage(image);
  }

  vimage *image = createImage(2, 2, 4);
  vcolorPalette *palette = vimageGetPalette(image);
  // The reds are i + 1 and so never 0, which lets a kept entry be told from a newly added black
  // one: entry 3 must stay 4 through the resizing below.
  for (int i = 0; i < 4; ++i) vcolorSetRGB(&palette->colors[i], uint16_t(i + 1), 0, 0);
  probe(palette);
  probesDestroyed = 0;
  vpixmapSetDepth(&image->pixmap, 2);
  EXPECT_EQ(probesDestroyed, 0) << "2^2 is the count already: nothing changes";
  // A depth set through the pixmap call must reach the image too: the count becomes 2^8 = 256, and
  // the owned palette grows in place, so the pointer held here stays good.
  vpixmapSetDepth(&image->pixmap, 8);
  EXPECT_EQ(image->colorCount, 256u);
  EXPECT_EQ(image->pixmap.depth, 8);
  EXPECT_EQ(palette->count, 256);
  EXPECT_EQ(rgbAt(palette, 3), (RGB{4, 0, 0}));
  EXPECT_EQ(rgbAt(palette, 4), (RGB{0, 0, 0}));
  // Pixels are not stored at depth 3, so the request goes through the count: 2^3 = 8 colours,
  // which then need depth 4.
  vpixmapSetDepth(&image->pixmap, 3);
  EXPECT_EQ(image->colorCount, 8u);
  EXPECT_EQ(image->pixmap.depth, 4);
  for (int bad : {0, 33}) EXPECT_EQ(raised([&] { vpixmapSetDepth(&image->pixmap, bad); }), &vexArgRangeClass) << bad;

  // 2^32 does not fit: depth 32 counts 0xFFFFFFFF colours. A palette holds
  // at most 65535, so larger counts keep a palette of 65535 (not one of
  // none, as a 16-bit count taken modulo 65536 would give).
  vpixmapSetDepth(&image->pixmap, 32);
  EXPECT_EQ(image->colorCount, vimageCOUNT_DEPTH_32);
  EXPECT_EQ(palette->count, 65535);
  EXPECT_EQ(rgbAt(palette, 3), (RGB{4, 0, 0}));
  // 65536 colours fit depth 16 exactly but are one more than a palette can hold, so the image's
  // count and the palette's differ by one.
  vimageSetColorCount(image, 65536);
  EXPECT_EQ(image->pixmap.depth, 16);
  EXPECT_EQ(palette->count, 65535);
  vimageSetColorCount(image, 3);
  EXPECT_EQ(image->pixmap.depth, 2);
  EXPECT_EQ(palette->count, 3);
  destroyImage(image);

  // The cap must hold on the other path as well, where the palette is first made for a large count
  // and not resized to it.
  image = createImage(1, 1, 70000);
  EXPECT_EQ(vimageGetPalette(image)->count, 65535);
  destroyImage(image);
}

TEST(Image, SharedPalettesAreNeitherStoredNorDestroyed) {
  vcolorPalette *shared = vcolorPaletteCreate();
  vcolorPaletteSetCount(shared, 16);
  vimage *image = createImage(2, 2, 2);
  vcolorPalette *own = vimageGetPalette(image);
  probe(own);
  probesDestroyed = 0;
  // The image takes its colour count from the palette it is given: 16 entries make 16 colours and
  // depth 4.
  vimageSetPalette(image, shared);
  EXPECT_EQ(probesDestroyed, 1) << "the owned palette it replaced";
  EXPECT_EQ(image->palette, shared);
  EXPECT_FALSE(image->imageFlags & vimagePALETTE_OWNED);
  EXPECT_EQ(image->colorCount, 16u);
  EXPECT_EQ(image->pixmap.depth, 4);

  Scratch file;
  vresource dict = file.dict("image");
  vobjectStore(&image->pixmap.object, dict);
  vresource ignored;
  EXPECT_FALSE(vresourceTestGet(dict, N("Palette"), &ignored));
  // Probed only now, so that the count below speaks for the destruction of the image alone.
  probe(shared);
  probesDestroyed = 0;
  destroyImage(image);
  EXPECT_EQ(probesDestroyed, 0);
  EXPECT_EQ(shared->count, 16);

  image = createImage(2, 2, 2);
  // While the no-palette flag is set, both giving a palette and asking for one raise; it has to be
  // cleared before the calls that follow.
  vimageSetNoPalette(image, 1);
  EXPECT_EQ(raised([&] { vimageSetPalette(image, shared); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vimageGetPalette(image); }), &vexArgClass);
  vimageSetNoPalette(image, 0);
  EXPECT_EQ(raised([&] { vimageSetPalette(image, nullptr); }), &vexArgNullClass);
  // This palette still carries its probe and the counter still stands at 0, so the single
  // destruction seen below is that of the palette. It must not be used afterwards.
  vimageSetPaletteOwned(image, shared);
  EXPECT_TRUE(image->imageFlags & vimagePALETTE_OWNED);
  destroyImage(image);
  EXPECT_EQ(probesDestroyed, 1) << "a palette made the image's own goes with it";
}

TEST(Image, NoPaletteDropsAnOwnedPaletteForGood) {
  vimage *image = createImage(2, 2, 4);
  probe(vimageGetPalette(image));
  probesDestroyed = 0;
  vimageSetNoPalette(image, 1);
  EXPECT_EQ(probesDestroyed, 1);
  EXPECT_EQ(image->palette, nullptr);
  // Compared as a whole value, so the owned bit must have been cleared together with the pointer.
  EXPECT_EQ(image->imageFlags, vimageNO_PALETTE);
  Scratch file;
  vresource dict = file.dict("image");
  vobjectStore(&image->pixmap.object, dict);
  vresource ignored;
  EXPECT_FALSE(vresourceTestGet(dict, N("Palette"), &ignored));
  EXPECT_EQ(vresourceGetInteger(dict, N("Flags")), vimageNO_PALETTE);
  destroyImage(image);
  // Still 1: destroying the image must not reach again for the palette that went earlier.
  EXPECT_EQ(probesDestroyed, 1);
}

// What an image does with a palette or mask it owns and with one it only
// shares, when it is cloned, copied, stored and destroyed.
TEST(Image, OwnershipTable) {
  struct Case {
    bool mask;   // the mask, else the palette
    bool owned;
    bool cloneShares;    // the clone holds the same one (else a copy of its own)
    bool stored;         // the stored form holds it
    int destroyedWithImage;  // probes destroyed when the image goes
  };
  // The expected columns follow from ownership alone. An owned palette or mask is duplicated for a
  // twin, stored, and destroyed with the image; a shared one is passed on by pointer, left out of
  // the stored form, and outlives the image.
  const Case cases[] = {
      {false, false, true, false, 0},
      {false, true, false, true, 1},
      {true, false, true, false, 0},
      {true, true, false, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mask ? "mask" : "palette") + (c.owned ? ", owned" : ", shared"));
    vimage *image = createImage(3, 1, 4);
    // Both a mask and a palette are made for every row, though only one is attached; the other is
    // freed at the end of the loop.
    vimage *mask = createImage(3, 1, 2);
    vcolorPalette *palette = vcolorPaletteCreate();
    vcolorPaletteSetCount(palette, 4);
    vcolorSetRGB(&palette->colors[2], 9, 8, 7);
    writeAll(&mask->pixmap, {1, 0, 1});
    if (c.mask) {
      probe(mask);
      (c.owned ? vimageSetMaskOwned : vimageSetMask)(image, mask);
    } else {
      probe(palette);
      (c.owned ? vimageSetPaletteOwned : vimageSetPalette)(image, palette);
    }
    vimage *clone = reinterpret_cast<vimage *>(vobjectClone(&image->pixmap.object));
    // The target starts with another size, another count and a palette of its own, so the copy has
    // to replace state and not merely fill it in. In the mask rows that palette must be gone
    // afterwards.
    vimage *copy = createImage(1, 1, 256);
    vimageGetPalette(copy);
    vobjectCopy(&image->pixmap.object, &copy->pixmap.object);
    for (vimage *twin : {clone, copy}) {
      EXPECT_EQ(twin->colorCount, 4u);
      // The owned bits travel with the copy: a twin with its own duplicate must own it, and a twin
      // that shares must not.
      EXPECT_EQ(twin->imageFlags, image->imageFlags);
      if (c.mask) {
        EXPECT_EQ(twin->mask == mask, c.cloneShares);
        ASSERT_NE(twin->mask, nullptr);
        EXPECT_EQ(readAll(&twin->mask->pixmap), (std::vector<uint32_t>{1, 0, 1}));
        EXPECT_EQ(twin->palette, nullptr);
      } else {
        EXPECT_EQ(twin->palette == palette, c.cloneShares);
        ASSERT_NE(twin->palette, nullptr);
        EXPECT_EQ(rgbAt(twin->palette, 2), (RGB{9, 8, 7}));
        EXPECT_EQ(twin->mask, nullptr);
      }
    }
    Scratch file;
    vresource dict = file.dict("image");
    vobjectStore(&image->pixmap.object, dict);
    vresource ignored;
    EXPECT_EQ(vresourceTestGet(dict, N(c.mask ? "Transparency" : "Palette"), &ignored), c.stored);

    // Reset after cloning, copying and storing, so only destruction counts. The twins go first: in
    // the shared rows they hold the probed object itself and must leave it alive.
    probesDestroyed = 0;
    destroyImage(clone);
    destroyImage(copy);
    EXPECT_EQ(probesDestroyed, 0) << "the twins' own copies carry no probes";
    destroyImage(image);
    EXPECT_EQ(probesDestroyed, c.destroyedWithImage);
    // Exactly what the image did not destroy is freed here: a shared item, and the item of the
    // kind this row never attached. An owned one is already gone and must not be destroyed twice.
    if (!c.owned && c.mask) destroyImage(mask);
    if (!c.owned && !c.mask) vcolorPaletteDestroy(palette);
    if (c.mask) vcolorPaletteDestroy(palette);
    if (!c.mask) destroyImage(mask);
  }
}

// An image copied onto itself keeps its pixels and what it owns.
TEST(Image, CopyingAnImageOntoItselfChangesNothing) {
  vimage *image = createImage(3, 1, 4);
  writeAll(&image->pixmap, {1, 2, 3});
  vcolorPalette *palette = vimageGetPalette(image);
  vcolorSetRGB(&palette->colors[2], 9, 8, 7);
  vimage *mask = createImage(3, 1, 2);
  writeAll(&mask->pixmap, {1, 0, 1});
  vimageSetMaskOwned(image, mask);
  probe(palette);
  probe(mask);
  probesDestroyed = 0;
  // With source and target the same object, letting go of the target's palette or mask first would
  // destroy what is about to be copied.
  vobjectCopy(&image->pixmap.object, &image->pixmap.object);
  EXPECT_EQ(probesDestroyed, 0);
  EXPECT_EQ(image->palette, palette);
  EXPECT_EQ(image->mask, mask);
  EXPECT_EQ(image->imageFlags, vimagePALETTE_OWNED | vimageMASK_OWNED);
  EXPECT_EQ(readAll(&image->pixmap), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(rgbAt(image->palette, 2), (RGB{9, 8, 7}));
  destroyImage(image);
  EXPECT_EQ(probesDestroyed, 2);
}

TEST(Image, MasksHaveTwoColours) {
  vimage *image = createImage(2, 2, 256);
  vimage *four = createImage(2, 2, 4);
  vimage *two = createImage(2, 2, 2);
  // Both setters refuse a mask whose count is not 2 and leave the image without one, so the
  // refused image still belongs to the test and is destroyed at the end.
  EXPECT_EQ(raised([&] { vimageSetMask(image, four); }), &vexArgRangeClass);
  EXPECT_EQ(raised([&] { vimageSetMaskOwned(image, four); }), &vexArgRangeClass);
  EXPECT_EQ(image->mask, nullptr);
  vimageSetMaskOwned(image, two);
  probe(two);
  probesDestroyed = 0;
  vimageSetMaskOwned(image, two);
  EXPECT_EQ(probesDestroyed, 0) << "the same mask again is not destroyed";
  // Null is accepted for a mask, unlike for a palette, and removes the current one. As it was
  // owned it is destroyed here, which is why the test does not free it later.
  vimageSetMask(image, nullptr);
  EXPECT_EQ(probesDestroyed, 1);
  EXPECT_EQ(image->mask, nullptr);
  destroyImage(image);
  destroyImage(four);
}

TEST(Image, CopyingIntoAPlainPixmapTakesOnlyPixelsAndGeometry) {
  vimage *image = createImage(3, 1, 256);
  writeAll(&image->pixmap, {7, 8, 9});
  vimageGetPalette(image);
  vimageSetMaskOwned(image, createImage(3, 1, 2));
  vpixmap *pixmap = vpixmapCreate(1, 1, 1);
  // The target is a smaller record, since a vpixmap is only a part of a vimage. It keeps its class
  // and must receive nothing that belongs to the image alone.
  vobjectCopy(&image->pixmap.object, &pixmap->object);
  EXPECT_EQ(vobjectClassOf(&pixmap->object), vpixmapGetClass());
  EXPECT_EQ(pixmap->width, 3);
  EXPECT_EQ(pixmap->depth, 8);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{7, 8, 9}));
  destroy(pixmap);
  destroyImage(image);
}

TEST(Image, NoDitherChangesMarkThePixelsChanged) {
  vimage *image = createImage(2, 1, 256);
  vpixmapFill(&image->pixmap, 3);
  vring *native = vpixmapGetRepresentation(&image->pixmap, &Native::kind);
  // Marked current by hand, so that a later change to the pixels shows as the member turning
  // stale.
  vringSetCurrent(native);
  vimageSetNoDither(image, 0);
  EXPECT_TRUE(vringIsCurrent(native)) << "no change, no rebuild";
  // Any nonzero argument counts as true: 7 must set just the one flag and not be stored as bits.
  vimageSetNoDither(image, 7);
  EXPECT_EQ(image->imageFlags, vimageNO_DITHER);
  EXPECT_FALSE(vringIsCurrent(native)) << "native copies are rebuilt from the pixels";
  // Made current again, or the last check would pass on the staleness left by the previous change.
  vringSetCurrent(native);
  vimageSetNoDither(image, 0);
  EXPECT_EQ(image->imageFlags, 0);
  EXPECT_FALSE(vringIsCurrent(native));
  destroyImage(image);
}

TEST(Image, DirectValuesStandForTheirBytesTimes257) {
  uint16_t r, g, b;
  // Red is bits 16 to 23, green 8 to 15, blue 0 to 7, and the top byte is ignored. 0x12 * 257 =
  // 0x1212 repeats the byte, and 0xFF * 257 = 65535 reaches the full range exactly.
  vimagePixelToRGB(0xFF12AB00, &r, &g, &b);
  EXPECT_EQ(r, 0x1212);
  EXPECT_EQ(g, 0xABAB);
  EXPECT_EQ(b, 0);
  vimagePixelToRGB(0xFFFFFF, &r, &g, &b);
  EXPECT_EQ(b, 65535);
}

}  // namespace
