// Images kept as text: the reader's errors, each on both sides of its edge,
// and the images the build stored in the toolkit's resource file, pixel for
// pixel as their text says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/support/build_paths.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "tools/mkvnembra/imagetext.h"
#include "runtime/vguard.h"
#include "window/raster/vcursor.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vimage.h"

namespace {

// What reading the text gives: "ok <names>" or the error.
std::string outcome(const std::string &text) {
  try {
    std::string names = "ok";
    for (const imagetext::Image &image : imagetext::read(text, "f.txt")) names += " " + image.name;
    return names;
  } catch (const imagetext::Error &error) {
    return error.what();
  }
}

TEST(ImageText, ReadingStopsAtTheFirstFaultWithItsFileAndLine) {
  const std::string side256 = "image Big 256 1\n" + std::string(256, '#') + "\n";
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"# two images\n\nimage A 2 1\n#.\n\n# between\nimage B 1 2\n#\n.\n", "ok A B"},
      {"image A 2 1\ncolour x 00FF80\nx.\n", "ok A"},
      // Sizes: 1 and 256 are read, 0 and 257 are not, nor a word.
      {"image A 1 1\n#\n", "ok A"},
      {side256, "ok Big"},
      {"image A 0 1\n", "f.txt:1: width 0 is outside 1..256"},
      {"image A 257 1\n", "f.txt:1: width 257 is outside 1..256"},
      {"image A 1 257\n", "f.txt:1: height 257 is outside 1..256"},
      {"image A 1 -1\n", "f.txt:1: height \"-1\" is not a number"},
      {"image A 1 99999999\n", "f.txt:1: height \"99999999\" is not a number"},
      {"image A 1\n", "f.txt:1: an image line reads \"image <Name> <width> <height>\""},
      {"image A 1 1 1\n", "f.txt:1: an image line reads \"image <Name> <width> <height>\""},
      {"picture A 1 1\n", "f.txt:1: expected \"image <Name> <width> <height>\", a comment or a blank line"},
      // Names: one each.
      {"image A 1 1\n#\nimage A 1 1\n#\n", "f.txt:3: image A is defined again (first on line 1)"},
      // Rows: exactly as wide as the image, and as many as it is high.
      {"image A 3 1\n##\n", "f.txt:2: row 1 of image A has 2 characters, not 3"},
      {"image A 3 1\n####\n", "f.txt:2: row 1 of image A has 4 characters, not 3"},
      {"image A 2 3\n##\n##\n", "f.txt:4: the file ends after 2 of the 3 rows of image A"},
      {"image A 2 3\n##\n##\n\n", "f.txt:4: image A has 2 of its 3 rows"},
      {"image A 2 2\n##\nimage B 1 1\n#\n", "f.txt:3: image A has 1 of its 2 rows"},
      {"image A 2 2\n##\n##\n#.\n", "f.txt:4: image A has more than its 2 rows"},
      {"image A 2 2\n##\n##\n#\n", "ok A"},  // a comment, as it is not a row's width
      {"image A 2 1\n", "f.txt:2: the file ends after 0 of the 1 rows of image A"},
      // Characters: '.', '#' and the mapped ones only, mapped once each.
      {"image A 2 1\n#x\n", "f.txt:2: unknown character 'x' in column 2"},
      {"image A 2 1\n#\t\n", "f.txt:2: unknown character \\x09 in column 2"},
      {"image A 2 1\ncolour x 000000\ncolour x 000000\n", "f.txt:3: 'x' is mapped twice in image A"},
      {"image A 1 1\ncolour x 000000\n#\nimage B 1 1\nx\n", "f.txt:5: unknown character 'x' in column 1"},
      {"image A 1 1\ncolour . 000000\n", "f.txt:2: '.' is transparent or black and cannot be mapped"},
      {"image A 1 1\ncolour xy 000000\n", "f.txt:2: \"xy\" is not one character"},
      {"image A 1 1\ncolour x 00000\n", "f.txt:2: colour \"00000\" is not six hexadecimal digits RRGGBB"},
      {"image A 1 1\ncolour x 0000000\n", "f.txt:2: colour \"0000000\" is not six hexadecimal digits RRGGBB"},
      {"image A 1 1\ncolour x 00000G\n", "f.txt:2: colour \"00000G\" is not six hexadecimal digits RRGGBB"},
      {"image A 1 1\ncolour x\n", "f.txt:2: a colour line reads \"colour <c> <RRGGBB>\""},
      // Masks: set and clear pixels only, no colours, said once.
      {"image A 2 1\nmask\n#.\n", "ok A"},
      {"image A 2 1\nmask\ncolour x 000000\n", "f.txt:3: a mask has no colours"},
      {"image A 2 1\ncolour x 000000\nmask\n", "f.txt:3: \"mask\" comes once, before any colour line"},
      {"image A 2 1\nmask\nmask\n", "f.txt:3: \"mask\" comes once, before any colour line"},
      // Hot spots: inside the image on both axes, once.
      {"image A 3 2\nhotspot 2 1\n###\n###\n", "ok A"},
      {"image A 3 2\nhotspot 3 1\n", "f.txt:2: hot spot column 3 lies outside the image (0..2)"},
      {"image A 3 2\nhotspot 0 2\n", "f.txt:2: hot spot row 2 lies outside the image (0..1)"},
      {"image A 3 2\nhotspot -1 0\n", "f.txt:2: hot spot column \"-1\" is not a number"},
      {"image A 3 2\nhotspot 0\n", "f.txt:2: a hot spot line reads \"hotspot <column> <row>\""},
      {"image A 3 2\nhotspot 0 0\nhotspot 1 1\n", "f.txt:3: image A has a second hot spot"},
  };
  for (const Case &c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(ImageText, PixelsAreTransparentBlackOrTheMappedColour) {
  std::vector<imagetext::Image> images = imagetext::read("image A 3 2\ncolour r FF0000\n#.r\nr#.\n", "f.txt");
  ASSERT_EQ(images.size(), 1u);
  const uint32_t t = imagetext::kTransparent;
  EXPECT_EQ(images[0].pixels, (std::vector<uint32_t>{0, t, 0xFF0000, 0xFF0000, 0, t}));
  EXPECT_EQ(images[0].line, 1);
}

// A mask becomes a two-colour image of its set pixels; a cursor counts its
// hot spot's row upward from the bottom and needs one.
TEST(ImageText, MasksAndCursorsTakeTheirForms) {
  std::vector<imagetext::Image> images =
      imagetext::read("image M 2 2\nmask\n#.\n.#\nimage C 3 4\nhotspot 2 1\n###\n#.#\n###\n...\n"
                      "image N 1 1\n#\n",
                      "f.txt");
  vinstanceGuard mask(reinterpret_cast<vinstance *>(imagetext::make(images[0])));
  const vimage *m = reinterpret_cast<vimage *>(mask.get());
  EXPECT_EQ(m->pixmap.depth, 1);
  EXPECT_EQ(m->mask, nullptr);
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, const_cast<vpixmap *>(&m->pixmap));
  EXPECT_EQ(raster.ops.getAt(&raster, 0, 1), 1u) << "the text's top row is the image's last";
  EXPECT_EQ(raster.ops.getAt(&raster, 1, 1), 0u);
  EXPECT_EQ(raster.ops.getAt(&raster, 1, 0), 1u);
  vpixmapCloseRaster(&raster);
  vinstanceGuard cursor(reinterpret_cast<vinstance *>(imagetext::makeCursor(images[1])));
  const vcursor *c = reinterpret_cast<vcursor *>(cursor.get());
  EXPECT_EQ(c->hotX, 2);
  EXPECT_EQ(c->hotY, 2) << "row 1 of 4 from the top";
  ASSERT_NE(c->image.mask, nullptr);
  for (const imagetext::Image &bad : {images[0], images[2]}) {
    try {
      vinstanceDestroy(reinterpret_cast<vinstance *>(imagetext::makeCursor(bad)));
      ADD_FAILURE() << bad.name << " made a cursor";
    } catch (const imagetext::Error &) {
    }
  }
}

// In the palette form a colour image keeps its colours in the order they
// first appear, its pixels their indexes, and a 1-bit mask of the pixels
// that show; one colour still makes a palette of two.
TEST(ImageText, ColourImagesInThePaletteFormKeepTheirOwnColours) {
  std::vector<imagetext::Image> images = imagetext::read(
      "image A 3 2\ncolour r FF0000\ncolour g 00FF80\nr.#\ng#r\nimage B 2 1\ncolour w FFFFFF\nw.\n", "f.txt");
  struct Row {
    size_t image;
    std::vector<uint32_t> rgb;        // the palette, 0xRRGGBB
    std::vector<uint32_t> top, mask;  // the image's top row (the text's first), and its mask
  };
  const Row rows[] = {{0, {0xFF0000, 0x000000, 0x00FF80}, {0, 0, 1}, {1, 0, 1}}, {1, {0xFFFFFF, 0x000000}, {0, 0}, {1, 0}}};
  for (const Row &row : rows) {
    vinstanceGuard held(reinterpret_cast<vinstance *>(imagetext::make(images[row.image], imagetext::Form::Palette)));
    vimage *image = reinterpret_cast<vimage *>(held.get());
    ASSERT_FALSE(image->imageFlags & vimageNO_PALETTE) << row.image;
    const vcolorPalette *palette = vimageGetPalette(image);
    std::vector<uint32_t> rgb;
    for (uint16_t i = 0; i < palette->count; ++i) {
      uint16_t r, g, b;
      vcolorGetRGB(&palette->colors[i], &r, &g, &b);
      rgb.push_back(uint32_t(r / 257) << 16 | uint32_t(g / 257) << 8 | uint32_t(b / 257));
    }
    EXPECT_EQ(rgb, row.rgb) << row.image;
    EXPECT_EQ(image->colorCount, row.rgb.size()) << row.image;
    ASSERT_NE(image->mask, nullptr);
    EXPECT_EQ(image->mask->pixmap.depth, 1);
    const int width = image->pixmap.width, y = image->pixmap.height - 1;
    std::vector<uint32_t> top, mask;
    for (const vimage *which : {image, image->mask}) {
      vpixmapRaster raster;
      vpixmapOpenRaster(&raster, const_cast<vpixmap *>(&which->pixmap));
      for (int x = 0; x < width; ++x) (which == image ? top : mask).push_back(raster.ops.getAt(&raster, x, y));
      vpixmapCloseRaster(&raster);
    }
    EXPECT_EQ(top, row.top) << row.image;
    EXPECT_EQ(mask, row.mask) << row.image;
  }
}

// The toolkit file the build wrote holds the invisible-character images of
// invisibles.txt in the text model's order, rows counting upward, the mask
// set where a pixel shows.
TEST(ImageText, TheToolkitFileHoldsTheInvisibleCharacterImagesOfTheirText) {
  std::vector<imagetext::Image> texts = imagetext::readFile(std::string(nembraImageTexts) + "/invisibles.txt");
  vfsPath *path = vfsPathCreateFromHost((std::string(nembraToolkitHome) + "/lib/vnembra5.vr").c_str());
  vresource root = vresourceOpenFile(path, vfsOPEN_READ_ONLY);
  vfsPathDestroy(path);
  vresource array = vresourceGet(vresourceGet(root, vnameInternLiteral("vtext")), vnameInternLiteral("Invisibles"));
  const char *const order[] = {"LineEnd", "Tab", "Other", "Blank"};
  ASSERT_EQ(vresourceCount(array), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const imagetext::Image *text = imagetext::find(texts, order[i]);
    ASSERT_NE(text, nullptr) << order[i];
    vinstanceGuard held(reinterpret_cast<vinstance *>(vimageLoad(vresourceGetElement(array, i))));
    vimage *image = reinterpret_cast<vimage *>(held.get());
    ASSERT_EQ(image->pixmap.width, text->width) << order[i];
    ASSERT_EQ(image->pixmap.height, text->height) << order[i];
    EXPECT_EQ(image->imageFlags & vimageNO_PALETTE, vimageNO_PALETTE) << order[i];
    ASSERT_NE(image->mask, nullptr) << order[i];
    vpixmapRaster colours, mask;
    vpixmapOpenRaster(&colours, &image->pixmap);
    vpixmapOpenRaster(&mask, &image->mask->pixmap);
    for (int y = 0; y < text->height; ++y)
      for (int x = 0; x < text->width; ++x) {
        uint32_t want = text->pixels[static_cast<size_t>(y * text->width + x)];
        int row = text->height - 1 - y;
        EXPECT_EQ(mask.ops.getAt(&mask, x, row), want == imagetext::kTransparent ? 0u : 1u) << order[i] << x << y;
        if (want != imagetext::kTransparent) {
          EXPECT_EQ(colours.ops.getAt(&colours, x, row) & 0xFFFFFF, want) << order[i] << x << y;
        }
      }
    vpixmapCloseRaster(&mask);
    vpixmapCloseRaster(&colours);
  }
  vresourceCloseFile(root);
}

}  // namespace
