// The stored forms of an image: the current one both ways, the older one
// read, and stored images that do not hold what they claim.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "resource/objects/vobject.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vring_testing.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vimage.h"
#include "window/tests/raster/raster_test.h"

namespace {

using namespace rastertest;
using wintest::N;
using wintest::Scratch;
using RGB = std::array<uint16_t, 3>;

// Stores images into dictionaries of a scratch resource file and loads them back, and also writes
// dictionaries by hand to give vimageLoad forms and contradictions that storing an image would not
// produce. pixmapPart writes the entries of a pixmap and Older those of the tagged form; the tests
// then compare the loaded pixels, palette, mask and flags with what went in. Where a load is
// expected to raise part way, the number of ring members in use is taken before and after it, so
// that anything left behind shows.
void destroyImage(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }

// Tests for an entry without raising when it is absent; the value found is of no interest.
bool has(vresource dict, const char *tag) {
  vresource ignored;
  return vresourceTestGet(dict, N(tag), &ignored);
}

// The index is not checked against palette->count, so tests compare the count or the palette's
// origin first.
RGB rgbAt(const vcolorPalette *palette, int i) {
  RGB c;
  vcolorGetRGB(&palette->colors[i], &c[0], &c[1], &c[2]);
  return c;
}

// A stored pixmap part written by hand: width x 1 at depth 8, raw.
void pixmapPart(vresource dict, const std::vector<uint8_t> &bits, int flags = vpixmapPAD_BYTE) {
  // One byte is one pixel at depth 8, so the byte count serves as the width. The bytes must also
  // fill the row's padding: with 16-bit rows an odd number would fall short, and the caller that
  // asks for that padding passes two.
  vresourceSetInteger(dict, N("Width"), int32_t(bits.size()));
  vresourceSetInteger(dict, N("Height"), 1);
  vresourceSetInteger(dict, N("Depth"), 8);
  vresourceSetInteger(dict, N("Flags"), flags);
  vresourceSetOpaque(dict, N("Bits"), bits.data(), uint32_t(bits.size()));
}

// The older tagged form written by hand.
struct Older {
  int width, height;
  // Signed, because that is how the resource integer is written; one case below stores -1 here.
  int32_t count;
  // One byte per pixel whatever the colour count, with the last pixel of the image first.
  std::vector<uint8_t> map;
  std::vector<int32_t> colours;  // red, green, blue per colour
  // Writes the fields as they are, without checking them against each other, so a case can claim
  // more pixels or colours than it supplies.
  void into(vresource dict) const {
    vresourceSetInteger(dict, N("vresourceTAG_IMAGE_WIDTH"), width);
    vresourceSetInteger(dict, N("vresourceTAG_IMAGE_HEIGHT"), height);
    vresourceSetInteger(dict, N("vresourceTAG_IMAGE_NUMCOLORS"), count);
    // An empty vector may give a null data pointer, so an empty map is written from a real address
    // with length 0.
    const uint8_t none = 0;
    vresourceSetOpaque(dict, N("vresourceTAG_IMAGE_MAP"), map.empty() ? &none : map.data(), uint32_t(map.size()));
    vresource array = vresourceCreateArray(dict, N("vresourceTAG_IMAGE_COLORS"), vresINTEGER, uint32_t(colours.size()));
    for (uint32_t i = 0; i < colours.size(); ++i) vresourceSetElementInteger(array, i, colours[i]);
  }
};

// The entries Older writes, and the mask entry a test adds itself. A store in the current form
// must leave none of them behind, so a tag added to the older form belongs here too.
const char *const kOlderTags[] = {"vresourceTAG_IMAGE_WIDTH", "vresourceTAG_IMAGE_HEIGHT",
                                  "vresourceTAG_IMAGE_NUMCOLORS", "vresourceTAG_IMAGE_MAP",
                                  "vresourceTAG_IMAGE_COLORS", "vresourceTAG_IMAGE_TRANSPARENCY"};

TEST(StoredImage, RoundTripWithPaletteMaskAndFlags) {
  // Five colours need 3 bits and are kept at depth 4, so the stored depth and NumColors say
  // different things and both must survive. The pixels use index 4, the last colour.
  vimage *image = vimageCreate(3, 2, 5);
  writeAll(&image->pixmap, {0, 1, 2, 3, 4, 4});
  vcolorPalette *palette = vimageGetPalette(image);
  vcolorSetRGB(&palette->colors[4], 100, 200, 300);
  vimage *mask = vimageCreate(3, 2, 2);
  writeAll(&mask->pixmap, {1, 1, 0, 0, 1, 0});
  vimageSetMaskOwned(image, mask);
  vimageSetNoDither(image, 1);
  vobjectSetTag(&image->pixmap.object, N("picture"));

  Scratch file;
  vresource dict = file.dict("image");
  vobjectStore(&image->pixmap.object, dict);
  EXPECT_EQ(vresourceGetTag(dict, N("Type")), N("vimage"));
  EXPECT_EQ(vresourceGetTag(dict, N("Class")), N("vimage"));
  EXPECT_EQ(vresourceGetInteger(dict, N("NumColors")), 5);
  // The image owns its palette and its mask at this point, yet only the no-dither flag is written:
  // ownership describes the object in memory and is not stored.
  EXPECT_EQ(vresourceGetInteger(dict, N("Flags")), vimageNO_DITHER);
  vresource map = vresourceGet(dict, N("Map"));
  // The nested part names its Type but no Class, since it is a piece of the image and not an
  // object stored for itself.
  EXPECT_FALSE(has(map, "Class"));
  EXPECT_EQ(vresourceGetTag(map, N("Type")), N("vpixmap"));
  EXPECT_EQ(vresourceGetInteger(map, N("Depth")), 4);
  EXPECT_FALSE(has(dict, "Width")) << "the pixmap part lives in Map";
  EXPECT_TRUE(has(dict, "Palette"));
  EXPECT_EQ(vresourceGetTag(vresourceGet(dict, N("Transparency")), N("Type")), N("vimage"));

  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how ? "without Class" : "through Class");
    // Both passes read the same dictionary, so Class can be removed only after the first one has
    // loaded through it. The second must give the same image, class included.
    if (how) vresourceRemove(dict, N("Class"));
    vimage *loaded = vimageLoad(dict);
    EXPECT_EQ(vobjectClassOf(&loaded->pixmap.object), vimageGetClass());
    EXPECT_EQ(vobjectGetTag(&loaded->pixmap.object), N("picture"));
    EXPECT_EQ(loaded->colorCount, 5u);
    EXPECT_EQ(loaded->pixmap.depth, 4);
    EXPECT_EQ(readAll(&loaded->pixmap), (std::vector<uint32_t>{0, 1, 2, 3, 4, 4}));
    // The owned bits come from loading itself: the loader made this palette and mask, so the image
    // has to destroy them.
    EXPECT_EQ(loaded->imageFlags, vimageNO_DITHER | vimagePALETTE_OWNED | vimageMASK_OWNED);
    ASSERT_NE(loaded->palette, nullptr);
    EXPECT_EQ(loaded->palette->count, 5);
    EXPECT_EQ(rgbAt(loaded->palette, 4), (RGB{100, 200, 300}));
    ASSERT_NE(loaded->mask, nullptr);
    EXPECT_EQ(readAll(&loaded->mask->pixmap), (std::vector<uint32_t>{1, 1, 0, 0, 1, 0}));
    destroyImage(loaded);
  }
  destroyImage(image);
}

TEST(StoredImage, DirectImagesCountTheirDepthAndKeepNoPalette) {
  Scratch file;
  vresource dict = file.dict("image");
  pixmapPart(vresourceCreate(dict, N("Map"), vresDICTIONARY), {1, 2});
  // Contradicts the pixmap part on purpose. Without a palette the count follows the depth, 2^8 =
  // 256, and this 3 is ignored.
  vresourceSetInteger(dict, N("NumColors"), 3);
  // The extra bits must be dropped on loading, as the flags are compared below as a whole value.
  vresourceSetInteger(dict, N("Flags"), vimageNO_PALETTE | 0xF0);
  vcolorPalette *palette = vcolorPaletteCreate();
  vcolorPaletteSetCount(palette, 3);
  // A well-formed palette is stored here, so the null palette after loading is due to the flag and
  // not to a missing entry.
  vcolorPaletteStore(palette, vresourceCreate(dict, N("Palette"), vresDICTIONARY));
  vcolorPaletteDestroy(palette);
  vimage *image = vimageLoad(dict);
  EXPECT_EQ(image->imageFlags, vimageNO_PALETTE);
  EXPECT_EQ(image->colorCount, 256u) << "2^depth";
  EXPECT_EQ(image->palette, nullptr);
  destroyImage(image);
}

// Where the pixmap part has no "Map" of its own, "Flags" is the layout's
// and the image's flags come from "vimageFlags" when it is there.
TEST(StoredImage, FlagsComeFromVimageFlagsFirst) {
  // In the first row Flags is read twice, as the layout and as the image's flags, and its bits
  // come out as no-dither. In the other rows vimageFlags decides, even when it is 0.
  const struct {
    int vimageFlags;  // -1: absent
    int flags;
    uint16_t loaded;
  } cases[] = {{-1, vpixmapPAD_BYTE | vpixmapFOLLOWS_DEFAULT, vimageNO_DITHER}, {0, vpixmapPAD_BYTE, 0},
               {vimageNO_PALETTE, vpixmapPAD_16, vimageNO_PALETTE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.vimageFlags);
    Scratch file;
    vresource dict = file.dict("image");
    pixmapPart(dict, {5, 6}, c.flags);
    vresourceSetInteger(dict, N("NumColors"), 256);
    if (c.vimageFlags >= 0) vresourceSetInteger(dict, N("vimageFlags"), c.vimageFlags);
    vimage *image = vimageLoad(dict);
    EXPECT_EQ(image->imageFlags, c.loaded);
    EXPECT_EQ(readAll(&image->pixmap), (std::vector<uint32_t>{5, 6}));

    // Stored back into the same dictionary, the flags written are the ones
    // read next: "vimageFlags" does not outlive the store.
    vimageSetNoDither(image, !(c.loaded & vimageNO_DITHER));
    // The no-dither flag has just been flipped, so a stale vimageFlags entry would load a
    // different value from this one. The mask leaves out ownership bits, which a store does not
    // keep.
    uint16_t now = image->imageFlags & vimageSTORED_FLAGS;
    vobjectStore(&image->pixmap.object, dict);
    EXPECT_FALSE(has(dict, "vimageFlags"));
    // The pixmap entries written beside the image's own must be gone as well, since the store puts
    // that part into Map.
    EXPECT_FALSE(has(dict, "Bits"));
    vimage *again = vimageLoad(dict);
    EXPECT_EQ(again->imageFlags & vimageSTORED_FLAGS, now);
    EXPECT_EQ(readAll(&again->pixmap), (std::vector<uint32_t>{5, 6}));
    destroyImage(again);
    destroyImage(image);
  }
}

TEST(StoredImage, OlderFormMapsRunBackward) {
  Scratch file;
  vresource dict = file.dict("image");
  // The first map byte is the last pixel, so 7, 9 loads as 9, 7. The 768 zeros are the three
  // components each of 256 colours needs.
  Older{2, 1, 256, {0x07, 0x09}, std::vector<int32_t>(3 * 256, 0)}.into(dict);
  vimage *image = vimageLoad(dict);
  EXPECT_EQ(readAll(&image->pixmap), (std::vector<uint32_t>{9, 7}));
  destroyImage(image);

  // Three colours of 3 x 2 pixels, the map one byte longer than needed (its
  // first byte is not used), a mask stored in the current form.
  vresource older = file.dict("older");
  // Six pixels are taken from the end of seven bytes, so 0xEE is never reached. These six read the
  // same in both directions: they show where reading starts, while the two-pixel image above shows
  // which way it runs.
  Older{3, 2, 3, {0xEE, 2, 1, 0, 0, 1, 2}, {1, 2, 3, 4, 5, 6, 70000, 8, 9}}.into(older);
  vimage *mask = vimageCreate(3, 2, 2);
  writeAll(&mask->pixmap, {0, 1, 0, 1, 0, 1});
  vobjectStore(&mask->pixmap.object, vresourceCreate(older, N("vresourceTAG_IMAGE_TRANSPARENCY"), vresDICTIONARY));
  // The stored mask stands by itself, so the original can go before the load.
  destroyImage(mask);
  image = vimageLoad(older);
  EXPECT_EQ(image->colorCount, 3u);
  EXPECT_EQ(image->pixmap.depth, 2);
  EXPECT_EQ(readAll(&image->pixmap), (std::vector<uint32_t>{2, 1, 0, 0, 1, 2}));
  ASSERT_NE(image->palette, nullptr);
  EXPECT_EQ(image->palette->count, 3);
  EXPECT_EQ(rgbAt(image->palette, 0), (RGB{1, 2, 3}));
  // Components are stored as 32-bit integers and cut to 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(rgbAt(image->palette, 2), (RGB{70000 & 0xFFFF, 8, 9}));
  ASSERT_NE(image->mask, nullptr);
  EXPECT_EQ(readAll(&image->mask->pixmap), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(image->imageFlags, vimagePALETTE_OWNED | vimageMASK_OWNED);

  // Stored into the dictionary it came from: the current form, and none of
  // the older tags.
  vobjectStore(&image->pixmap.object, older);
  for (const char *tag : kOlderTags) EXPECT_FALSE(has(older, tag)) << tag;
  // The dictionary now holds only the current form, so this load shows that pixels, colours and
  // mask were all carried over and not just that the old tags went.
  vimage *again = vimageLoad(older);
  EXPECT_EQ(readAll(&again->pixmap), (std::vector<uint32_t>{2, 1, 0, 0, 1, 2}));
  EXPECT_EQ(rgbAt(again->palette, 1), (RGB{4, 5, 6}));
  EXPECT_EQ(readAll(&again->mask->pixmap), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
  destroyImage(again);
  destroyImage(image);
}

// A subclass of vimage as a cursor would be: larger than an image.
vclass *largerImageClass() {
  // Spawned on the first call and kept, so the stored, loaded and compared classes are one and the
  // same and the name is registered once.
  static vclass *cls;
  if (!cls) cls = vclassSpawnNamed(vimageGetClass(), vimageRECORD_SIZE, sizeof(vimage) + 16, "testLargerImage");
  return cls;
}

TEST(StoredImage, StoredClassesMustBeImages) {
  Scratch file;
  vresource dict = file.dict("image");
  vimage *larger = reinterpret_cast<vimage *>(vinstanceCreate(largerImageClass()));
  vpixmapSetSize(&larger->pixmap, 2, 1, 0, 0);
  vobjectStore(&larger->pixmap.object, dict);
  destroyImage(larger);
  vimage *loaded = vimageLoad(dict);
  EXPECT_EQ(vobjectClassOf(&loaded->pixmap.object), largerImageClass()) << "a subclass comes back as itself";
  destroyImage(loaded);
  // This block has the size of a vimage, and the stored class needs 16 bytes more. Building it
  // here would write past the end, so the load must refuse before it starts.
  void *memory = vclassAllocInstanceMemory(vimageGetClass());
  EXPECT_EQ(raised([&] { _vimageLoadInto(memory, dict); }), &vobjectUndefinedClassClass)
      << "but not into memory only an image fits";
  // After the raise the block still belongs to the caller, which frees it through the class that
  // allocated it.
  vclassFreeInstanceMemory(vimageGetClass(), memory);

  vpixmap *pixmap = vpixmapCreate(2, 1, 8);
  // Stored over the larger image in the same dictionary, so the class found there now is a valid
  // one that is simply not an image.
  vobjectStore(&pixmap->object, dict);
  destroy(pixmap);
  auto got = raisedWithMessage([&] { vimageLoad(dict); });
  EXPECT_EQ(got.first, &vexArgClass);
  EXPECT_EQ(got.second, "stored object is not an image");
}

// Masks nest: each stored "Transparency" is an image that may hold one.
// Eight levels load; a ninth raises.
TEST(StoredImage, NestedMasksAreCappedInDepth) {
  for (int levels : {vimageMASK_DEPTH_LIMIT, vimageMASK_DEPTH_LIMIT + 1}) {
    SCOPED_TRACE(levels);
    Scratch file;
    vresource dict = file.dict("image");
    vresource at = dict;
    // Writes levels + 1 images: the outer one at i = 0 and then one mask per level. The innermost
    // gets no Transparency entry, as an empty one would itself be loaded as a mask.
    for (int i = 0; i <= levels; ++i) {
      pixmapPart(vresourceCreate(at, N("Map"), vresDICTIONARY), {1});
      // Two colours at every level, because a mask with any other count would raise before the
      // nesting limit is reached.
      vresourceSetInteger(at, N("NumColors"), 2);
      if (i < levels) at = vresourceCreate(at, N("Transparency"), vresDICTIONARY);
    }
    // Taken once the dictionaries are built, so the comparison at the end covers only what the
    // load created.
    unsigned long members = vringCountInUse();
    vimage *image = nullptr;
    auto got = raisedWithMessage([&] { image = vimageLoad(dict); });
    if (levels == vimageMASK_DEPTH_LIMIT) {
      // Stops the test here if the load raised, since image would still be null in the walk below.
      ASSERT_EQ(got.first, nullptr);
      int depth = 0;
      // Starts at the first mask, so the outer image is not counted and the result compares
      // directly with levels.
      for (vimage *m = image->mask; m; m = m->mask) ++depth;
      EXPECT_EQ(depth, levels);
      destroyImage(image);
    } else {
      EXPECT_EQ(got.first, &vexModuleLimitClass);
      EXPECT_EQ(got.second, "image masks are nested too deeply");
    }
    EXPECT_EQ(vringCountInUse(), members) << "every level's pixels went";
  }
}

// Stored images that do not hold what they claim raise, leaving nothing
// behind.
TEST(StoredImage, HostileDictionariesRaise) {
  struct Case {
    const char *what;
    // A plain function pointer, so the builders below are lambdas that capture nothing.
    void (*build)(vresource dict);
    // A base class is enough here: the check accepts any subclass of it.
    const vexClass *raises;
    const char *message;  // null: any
  };
  // The older rows sit close to their limits. A 3 x 2 image needs 6 map bytes and has 5; 4 colours
  // need 12 components and have 11; a height of 32768 is out of range. 32767 x 32767 passes the
  // range check and fails on the map instead, with 1073676289 pixels claimed and no bytes given.
  const Case cases[] = {
      {"an older map shorter than the image",
       [](vresource d) { Older{3, 2, 2, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}}.into(d); }, &vexArgClass,
       "older image map holds fewer bytes than the image has pixels"},
      {"older colours short of the palette",
       [](vresource d) { Older{1, 1, 4, {1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}.into(d); }, &vexArgClass,
       "older image colour array holds fewer than three components per colour"},
      {"an older width of 0", [](vresource d) { Older{0, 2, 2, {}, {}}.into(d); }, &vexArgRangeClass, nullptr},
      {"an older height of 0", [](vresource d) { Older{2, 0, 2, {}, {}}.into(d); }, &vexArgRangeClass, nullptr},
      {"an older height of 32768", [](vresource d) { Older{2, 32768, 2, {}, {}}.into(d); }, &vexArgRangeClass,
       nullptr},
      {"an older height too large and a map of no bytes",
       [](vresource d) { Older{32767, 32767, -1, {}, {}}.into(d); }, &vexArgClass,
       "older image map holds fewer bytes than the image has pixels"},
      {"no NumColors beside the pixmap part",
       [](vresource d) { pixmapPart(vresourceCreate(d, N("Map"), vresDICTIONARY), {1}); }, &vexArgArgTagClass,
       nullptr},
      {"a mask of four colours",
       [](vresource d) {
         pixmapPart(vresourceCreate(d, N("Map"), vresDICTIONARY), {1});
         vresourceSetInteger(d, N("NumColors"), 2);
         // The outer image is sound and has two colours; only the 4 in its mask breaks a rule, so
         // the raise has to come from loading the nested image.
         vresource mask = vresourceCreate(d, N("Transparency"), vresDICTIONARY);
         pixmapPart(vresourceCreate(mask, N("Map"), vresDICTIONARY), {1});
         vresourceSetInteger(mask, N("NumColors"), 4);
       },
       &vexArgRangeClass, "mask colour count is not 2"},
      {"a palette that is no palette",
       [](vresource d) {
         pixmapPart(vresourceCreate(d, N("Map"), vresDICTIONARY), {1, 2});
         vresourceSetInteger(d, N("NumColors"), 2);
         // An integer stands where the palette's dictionary belongs, while the pixmap part and the
         // count are in order.
         vresourceSetInteger(d, N("Palette"), 9);
       },
       &vexArgClass, nullptr},
      {"an unknown class", [](vresource d) { vresourceSetTag(d, N("Class"), N("noSuchClass")); },
       &vobjectUndefinedClassClass, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scratch file;
    vresource dict = file.dict("image");
    c.build(dict);
    // Counted after the builder has run, so only members the failing load made and did not release
    // can change the number.
    unsigned long members = vringCountInUse();
    auto got = raisedWithMessage([&] { vimageLoad(dict); });
    // got.first is null when nothing was raised, so it is tested before the subclass call and
    // again before its name is printed.
    EXPECT_TRUE(got.first && vexClassIsSubclass(got.first, c.raises)) << (got.first ? got.first->name : "nothing");
    if (c.message) { EXPECT_EQ(got.second, c.message); }
    EXPECT_EQ(vringCountInUse(), members);
  }
}

}  // namespace
