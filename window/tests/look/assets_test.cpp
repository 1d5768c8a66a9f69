// The looks' pictures in the toolkit resource file the build wrote: the
// glyph sets and their counts, every glyph loading (1-bit where the looks
// paint it as a mask), the stipple, the glyph font's masks, and in every
// look its cursors with their hot spots inside and its four notices.
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/support/build_paths.h"
#include "resource/vresource.h"
#include "runtime/vfspath.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "window/raster/vcursor.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vimage.h"

namespace {

// Resource keys are passed as interned names, so each lookup below goes through this helper; it
// takes string literals and the set names held in the tables.
const vname *N(const char *text) { return vnameInternLiteral(text); }

// Each test opens the resource file afresh and closes it in TearDown. Everything reached through
// root or vlaf belongs to that open file, so a test must finish with it before it returns.
class LookAssets : public ::testing::Test {
 protected:
  vresource root = 0, vlaf = 0;
  void SetUp() override {
    vfsPath *path = vfsPathCreateFromHost((std::string(nembraToolkitHome) + "/lib/vnembra5.vr").c_str());
    root = vresourceOpenFile(path, vfsOPEN_READ_ONLY);
    vfsPathDestroy(path);
    vlaf = vresourceGet(root, N("vlaf"));
  }
  void TearDown() override { vresourceCloseFile(root); }
};

// The glyphs the looks draw as recoloured images; every other one is a mask.
bool colouredCell(int glyph) {
  // Glyph numbers here run across all the sets. These ranges hold 4 + 4 + 11 = 19 glyphs; 63,
  // between the first two, is a mask like the other 128.
  return (glyph >= 59 && glyph <= 62) || (glyph >= 64 && glyph <= 67) || (glyph >= 120 && glyph <= 130);
}

TEST_F(LookAssets, GlyphSetsHoldEveryGlyphAsTheLooksPaintIt) {
  const struct {
    const char *set;
    // The sets number their glyphs without gaps: each first is the previous first plus its count,
    // as in 17 + 64 = 81. Changing one count shifts every later first, and the ranges in
    // colouredCell with them.
    int first, count;
  } sets[] = {{"ISO", 0, 17}, {"Windows", 17, 64}, {"Open Look", 81, 8}, {"CUA", 89, 28}, {"Win95", 117, 31}};
  int glyphs = 0;
  for (const auto &set : sets) {
    vresource masks = vresourceGet(vresourceGet(vlaf, N(set.set)), N("Masks"));
    // Fatal, since the loop below indexes exactly this many elements.
    ASSERT_EQ(vresourceCount(masks), (uint32_t)set.count) << set.set;
    for (int i = 0; i < set.count; ++i, ++glyphs) {
      const int glyph = set.first + i;
      // The guard holds the image for one pass of the loop; the plain pointer taken from it must
      // not outlive that pass.
      vinstanceGuard held(reinterpret_cast<vinstance *>(vimageLoad(vresourceGetElement(masks, (uint32_t)i))));
      const vimage *image = reinterpret_cast<vimage *>(held.get());
      if (colouredCell(glyph)) {
        // Fatal because the next line reads through the mask; the palette check below is fatal for
        // the same reason.
        ASSERT_NE(image->mask, nullptr) << glyph;
        EXPECT_EQ(image->mask->pixmap.depth, 1) << glyph;
        // A small palette image of its own colours.
        ASSERT_FALSE(image->imageFlags & vimageNO_PALETTE) << glyph;
        ASSERT_NE(image->palette, nullptr) << glyph;
        EXPECT_EQ(image->palette->count, image->colorCount) << glyph;
        // Four bits a pixel allow at most 16 colours.
        EXPECT_LE(image->pixmap.depth, 4) << glyph;
      } else {
        EXPECT_EQ(image->pixmap.depth, 1) << glyph << " is painted as a mask";
      }
      if (glyph == 61) {
        // Width and height are packed into one number so that a single check covers both: 13 * 100
        // + 13 = 1313.
        EXPECT_EQ(image->pixmap.width * 100 + image->pixmap.height, 1313) << "the 3-D mark size";
      }
    }
  }
  // 17 + 64 + 8 + 28 + 31 = 148, so the table as a whole covers glyphs 0 to 147.
  EXPECT_EQ(glyphs, 148);
}

TEST_F(LookAssets, TheStippleSetsEveryOtherPixel) {
  vresource masks = vresourceGet(vresourceGet(vlaf, N("Windows")), N("Masks"));
  // The stipple is glyph 58 and the Windows set starts at 17, which makes it element 41 of that
  // set.
  vinstanceGuard held(reinterpret_cast<vinstance *>(vimageLoad(vresourceGetElement(masks, 58 - 17))));
  vimage *stipple = reinterpret_cast<vimage *>(held.get());
  // With one bit a pixel each value is 0 or 1, so adding the values up counts the set pixels.
  ASSERT_EQ(stipple->pixmap.depth, 1);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, &stipple->pixmap);
  int set = 0;
  for (int y = 0; y < stipple->pixmap.height; ++y)
    for (int x = 0; x < stipple->pixmap.width; ++x) {
      const uint32_t value = raster.ops.getAt(&raster, x, y);
      set += (int)value;
      // Comparing with the left and upper neighbours covers every adjacent pair once; the tests
      // for zero keep the reads inside the image.
      if (x > 0) {
        EXPECT_NE(value, raster.ops.getAt(&raster, x - 1, y)) << x << "," << y << " alternates";
      }
      if (y > 0) {
        EXPECT_NE(value, raster.ops.getAt(&raster, x, y - 1)) << x << "," << y << " alternates";
      }
    }
  vpixmapCloseRaster(&raster);
  // Doubling the count instead of halving the area makes an odd area fail rather than round.
  EXPECT_EQ(2 * set, stipple->pixmap.width * stipple->pixmap.height);
  // The sum is zero only if both sides are even. A row of three, 0 1 0, would put two equal pixels
  // together where copies meet; 0 1 0 1 keeps alternating.
  EXPECT_EQ(stipple->pixmap.width % 2 + stipple->pixmap.height % 2, 0) << "even sides tile seamlessly";
}

TEST_F(LookAssets, TheGlyphFontHasItsMasks) {
  vresource masks = vresourceGet(vresourceGet(vlaf, N("Open Look")), N("Glyph Masks"));
  // One mask for each value of an 8-bit character code, which is also its index.
  ASSERT_EQ(vresourceCount(masks), 256u);
  for (uint32_t c = 0; c < 256; ++c) {
    vinstanceGuard held(reinterpret_cast<vinstance *>(vimageLoad(vresourceGetElement(masks, c))));
    EXPECT_EQ(reinterpret_cast<vimage *>(held.get())->pixmap.depth, 1) << c;
  }
  // The oval button's end pieces: 9 wide, 20 high; the 2-D right end's
  // outline and fill one wider, for its doubled edge.
  for (uint32_t c : {24u, 25u, 26u, 27u, 28u, 29u, 139u, 140u, 146u, 147u}) {
    vinstanceGuard held(reinterpret_cast<vinstance *>(vimageLoad(vresourceGetElement(masks, c))));
    const vimage *piece = reinterpret_cast<vimage *>(held.get());
    // Packed as width * 100 + height: 920 is 9 by 20, and 1020 is 10 by 20 for codes 140 and 147.
    EXPECT_EQ(piece->pixmap.width * 100 + piece->pixmap.height, c == 140 || c == 147 ? 1020 : 920) << c;
  }
}

TEST_F(LookAssets, EveryLookHasItsCursorsAndNotices) {
  const char *const cursors[] = {"BlockCursor",          "IBeamCursor",           "HelpCursor",
                                 "HorizontalResizeCursor", "VerticalResizeCursor", "NWSEResizeCursor",
                                 "NESWResizeCursor",     "ColumnResizeCursor",    "RowResizeCursor",
                                 "OmniResizeCursor",     "HorizontalSplitCursor", "VerticalSplitCursor",
                                 "SelectCursor",         "GrabCursor",            "MoveCursor",
                                 "GoodDropCursor",       "BadDropCursor"};
  const char *const notices[] = {"WarningIcon", "CautionIcon", "InformationIcon", "ActionIcon"};
  // These are the looks' dictionary names. Motif appears here although the glyph set table has no
  // entry for it, and ISO, which has glyphs, is not a look.
  for (const char *look : {"Windows", "Motif", "Open Look", "CUA", "Win95"}) {
    vresource dict = vresourceGet(vlaf, N(look));
    for (const char *name : cursors) {
      vinstanceGuard held(reinterpret_cast<vinstance *>(vcursorLoad(vresourceGet(dict, N(name)))));
      const vcursor *cursor = reinterpret_cast<vcursor *>(held.get());
      const vpixmap &p = cursor->image.pixmap;
      EXPECT_LE(p.width, 32) << look << " " << name;
      EXPECT_LE(p.height, 32) << look << " " << name;
      // Hot spots count from zero, so in a cursor 32 wide the last valid hotX is 31.
      EXPECT_TRUE(cursor->hotX >= 0 && cursor->hotX < p.width && cursor->hotY >= 0 && cursor->hotY < p.height)
          << look << " " << name << " hot spot " << cursor->hotX << "," << cursor->hotY;
      EXPECT_NE(cursor->image.mask, nullptr) << look << " " << name;
    }
    for (const char *name : notices) {
      vinstanceGuard held(reinterpret_cast<vinstance *>(vimageLoad(vresourceGet(dict, N(name)))));
      const vimage *image = reinterpret_cast<vimage *>(held.get());
      // 3232 means exactly 32 by 32, where the cursors above may be smaller.
      EXPECT_EQ(image->pixmap.width * 100 + image->pixmap.height, 3232) << look << " " << name;
      EXPECT_NE(image->mask, nullptr) << look << " " << name;
    }
  }
}

}  // namespace
