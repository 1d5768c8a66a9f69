// The stored form of a pixmap: the run-length streams byte for byte, the
// choice between coded and raw pixels, layouts on load, round trips of
// every depth and stored pixmaps that do not hold what they claim.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "resource/objects/vobject.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vring_testing.h"
#include "window/raster/vpixmap.h"
#include "window/tests/raster/raster_test.h"

namespace {

using namespace rastertest;
using wintest::N;
using wintest::Scratch;

bool has(vresource dict, const char *tag) {
  vresource ignored;
  return vresourceTestGet(dict, N(tag), &ignored);
}

std::vector<uint8_t> opaque(vresource dict, const char *tag) {
  uint32_t length = 0;
  // The bytes come back in a block the caller must release with vmemFree, so they are copied into
  // the vector first.
  uint8_t *bytes = static_cast<uint8_t *>(vresourceGetOpaque(dict, N(tag), &length));
  std::vector<uint8_t> copy(bytes, bytes + length);
  vmemFree(bytes);
  return copy;
}

vpixmap *load(vresource dict) {
  // Loads into bare instance memory, with the class pointer set by hand. This works for
  // dictionaries without a "Class" tag, which vobjectLoadNew needs to pick the class.
  vpixmap *pixmap = static_cast<vpixmap *>(vclassAllocInstanceMemory(vpixmapGetClass()));
  pixmap->object.instance.isa = vpixmapGetClass();
  vobjectLoadInit(&pixmap->object, dict);
  return pixmap;
}

std::vector<uint32_t> repeated(std::initializer_list<std::pair<uint32_t, int>> runs) {
  std::vector<uint32_t> values;
  for (auto [value, count] : runs) values.insert(values.end(), size_t(count), value);
  return values;
}

// The coder's streams byte for byte, and what the store keeps.
TEST(StoredPixmap, RunLengthStreams) {
  struct Case {
    const char *what;
    int width, height, depth;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> stream;  // empty: the coder gives up
    bool coded;                   // stored as "RLE_CompressImage"
  };
  // A count byte is read as signed. Negative means repeat the next value that many times (0xE2 is
  // -30), positive means that many literal values follow. The coder's repeats stop at 127, so 256
  // pixels become 127 + 127 and a literal of 2. A pair stays inside a literal, while three equal
  // pixels end it: of five 3s the first closes the literal and the other four become 0xFC, 0x03.
  // Depths 24 and 32 write three bytes a value, high byte first.
  const Case cases[] = {
      {"16 x 16 of one value", 16, 16, 8, repeated({{0x2A, 256}}), {0x81, 0x2A, 0x81, 0x2A, 0x02, 0x2A, 0x2A}, true},
      {"thirty 0s, then 1 and 2", 32, 1, 8, repeated({{0, 30}, {1, 1}, {2, 1}}), {0xE2, 0x00, 0x02, 0x01, 0x02}, true},
      {"no room for the last literal", 5, 1, 8, {4, 4, 4, 4, 9}, {}, false},
      {"4 x 1 at depth 24", 4, 1, 24, repeated({{0x00FF00, 4}}), {0xFC, 0x00, 0xFF, 0x00}, true},
      // Its one literal of both pixels needs more room than two bytes.
      {"2 x 1", 2, 1, 8, {7, 9}, {}, false},
      {"a literal of three at the end", 14, 1, 8, repeated({{0, 11}, {1, 1}, {2, 2}}),
       {0xF5, 0x00, 0x03, 0x01, 0x02, 0x02}, true},
      {"a pair at the very end", 35, 1, 8, repeated({{0, 30}, {5, 1}, {6, 1}, {7, 1}, {8, 2}}),
       {0xE2, 0x00, 0x05, 0x05, 0x06, 0x07, 0x08, 0x08}, true},
      {"three equal pixels end a literal", 40, 1, 8, repeated({{0, 30}, {1, 1}, {2, 1}, {3, 5}, {4, 3}}),
       {0xE2, 0x00, 0x03, 0x01, 0x02, 0x03, 0xFC, 0x03, 0xFD, 0x04}, true},
      {"runs across rows; 32 bits lose the top byte", 3, 2, 32, repeated({{0xAB123456, 6}}),
       {0xFA, 0x12, 0x34, 0x56}, true},
      {"one-bit values take a byte each", 64, 2, 1, repeated({{1, 128}}), {0x81, 0x01, 0x01, 0x01}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vpixmap *pixmap = vpixmapCreate(c.width, c.height, c.depth);
    writeAll(pixmap, c.pixels);
    // The nonzero start shows that a coder that gives up really sets the length to 0; the expected
    // stream is then empty.
    size_t length = 99;
    uint8_t *stream = _vpixmapCompressRLE(pixmap, &length);
    EXPECT_EQ(std::vector<uint8_t>(stream, stream + length), c.stream);
    vmemFree(stream);

    Scratch file;
    vresource stored = file.dict("pixmap");
    vobjectStore(&pixmap->object, stored);
    EXPECT_EQ(vresourceGetTag(stored, N("Type")), N("vpixmap"));
    EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vpixmap"));
    // Exactly one of the two pixel entries may be stored, and which one depends on whether the
    // coder gave up.
    EXPECT_EQ(has(stored, "RLE_CompressImage"), c.coded);
    EXPECT_EQ(has(stored, "Bits"), !c.coded);
    if (c.coded) { EXPECT_EQ(opaque(stored, "RLE_CompressImage"), c.stream); }
    vpixmap *loaded = load(stored);
    // The stream has no room for the top byte of a 32-bit pixel, so a coded pixmap of depth 32
    // comes back with 24-bit values: 0xAB123456 loads as 0x123456.
    EXPECT_EQ(readAll(loaded), masked(c.pixels, c.coded && c.depth == 32 ? 24 : c.depth));
    destroy(loaded);
    destroy(pixmap);
  }
}

// A stored dictionary written by hand.
struct Stored {
  // The defaults describe a valid 2 x 1 pixmap, so a test changes only the fields it is about. The
  // pixel bytes default to none, which makes a default stream too short to load.
  int width = 2, height = 1, depth = 8, flags = vpixmapPAD_BYTE;
  const char *pixelsTag = "RLE_CompressImage";  // or "Bits", or null
  std::vector<uint8_t> pixels;
  void into(vresource dict) const {
    vresourceSetInteger(dict, N("Width"), width);
    vresourceSetInteger(dict, N("Height"), height);
    vresourceSetInteger(dict, N("Depth"), depth);
    vresourceSetInteger(dict, N("Flags"), flags);
    // Entries already in the dictionary under the other pixel tag are not removed, so a test that
    // writes twice into one dictionary must clear the old tag itself.
    if (pixelsTag) vresourceSetOpaque(dict, N(pixelsTag), pixels.data(), uint32_t(pixels.size()));
  }
};

TEST(StoredPixmap, ZeroCountBytesAreSkipped) {
  Scratch file;
  vresource dict = file.dict("pixmap");
  // The stream reads as skip, two 7s, skip, skip, the literal 1, 2, 3, skip. The last zero comes
  // when all five pixels are filled, so it must not count as a surplus packet.
  Stored{5, 1, 8, vpixmapPAD_BYTE, "RLE_CompressImage", {0x00, 0xFE, 0x07, 0x00, 0x00, 0x03, 1, 2, 3, 0x00}}.into(dict);
  vpixmap *pixmap = load(dict);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{7, 7, 1, 2, 3}));
  destroy(pixmap);
}

TEST(StoredPixmap, PixmapsWithoutPixelsStoreNeither) {
  Scratch file;
  vresource dict = file.dict("pixmap");
  vpixmap *pixmap = vpixmapCreate(40, 3, 16);
  // One value throughout compresses well, which puts a coded entry into the dictionary for the
  // second store to remove.
  vpixmapFill(pixmap, 0x1234);
  vobjectStore(&pixmap->object, dict);
  EXPECT_TRUE(has(dict, "RLE_CompressImage"));
  // The width has to change: mode 0 at the same size would leave the pixels in place and the
  // second store would write them again.
  vpixmapSetSize(pixmap, 41, 3, 0, 0);
  vobjectStore(&pixmap->object, dict);
  EXPECT_FALSE(has(dict, "RLE_CompressImage"));
  EXPECT_FALSE(has(dict, "Bits"));
  EXPECT_EQ(vresourceGetInteger(dict, N("Width")), 41);
  EXPECT_EQ(vresourceGetInteger(dict, N("Depth")), 16);
  EXPECT_EQ(vresourceGetInteger(dict, N("Flags")), vpixmapPAD_BYTE | vpixmapFOLLOWS_DEFAULT);
  vpixmap *loaded = load(dict);
  EXPECT_EQ(loaded->representations, nullptr);
  EXPECT_EQ(loaded->width, 41);
  destroy(loaded);
  destroy(pixmap);
}

TEST(StoredPixmap, RawPixelsFollowTheDefaultLayoutOnlyWhenMarked) {
  // Two rows of 3 at depth 8, byte padding, top-down.
  const std::vector<uint8_t> bits = {1, 2, 3, 4, 5, 6};
  vpixmap *layout = vpixmapGetDefaultLayout();
  // The default now differs from the stored layout in both padding and row order, so following it
  // and keeping the stored layout give different bytes.
  vpixmapSetRowPad(layout, 32);
  vpixmapSetRowOrder(layout, 1);
  for (bool follows : {true, false}) {
    SCOPED_TRACE(follows);
    Scratch file;
    vresource dict = file.dict("pixmap");
    Stored{3, 2, 8, vpixmapPAD_BYTE | (follows ? vpixmapFOLLOWS_DEFAULT : 0), "Bits", bits}.into(dict);
    vpixmap *pixmap = load(dict);
    EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    if (follows) {
      EXPECT_EQ(pixmap->flags, vpixmapPAD_32 | vpixmapBOTTOM_UP | vpixmapFOLLOWS_DEFAULT);
      // The stored rows must be read in the layout they were saved with and then moved into the
      // new one: row 1 first, each row padded to 4 bytes. Changing only the flags would misread
      // them.
      EXPECT_EQ(memoryOf(pixmap), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
    } else {
      EXPECT_EQ(pixmap->flags, vpixmapPAD_BYTE);
      EXPECT_EQ(memoryOf(pixmap), bits);
    }
    destroy(pixmap);

    // A coded stream is decoded straight into the layout the pixmap ends in.
    Stored{3, 2, 8, vpixmapPAD_BYTE | (follows ? vpixmapFOLLOWS_DEFAULT : 0), "RLE_CompressImage",
           {0x06, 1, 2, 3, 4, 5, 6}}.into(dict);
    // The raw entry from the first half is still in the dictionary, and leaving it would keep this
    // load from depending on the stream alone.
    vresourceRemove(dict, N("Bits"));
    pixmap = load(dict);
    EXPECT_EQ(memoryOf(pixmap), (follows ? std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0} : bits));
    destroy(pixmap);

    // Without pixels the flags alone follow (or keep) the layout.
    vresourceRemove(dict, N("RLE_CompressImage"));
    pixmap = load(dict);
    EXPECT_EQ(pixmap->representations, nullptr);
    EXPECT_EQ(pixmap->flags, follows ? vpixmapPAD_32 | vpixmapBOTTOM_UP | vpixmapFOLLOWS_DEFAULT : vpixmapPAD_BYTE);
    destroy(pixmap);
  }
}

// Pixmaps of every depth and random layouts, sizes and pixels (long runs
// and noise, so both stored forms occur), stored and loaded back through
// their class: the same geometry, layout and values.
TEST(StoredPixmap, RandomRoundTripsAtEveryDepth) {
  // The fixed seed gives the same layouts, sizes and values on each run with the same engine, so a
  // failure can be repeated.
  std::mt19937 random(2024);
  int coded = 0, raw = 0;
  for (int depth : kDepths) {
    for (int round = 0; round < 12; ++round) {
      Layout layout{depth, uint16_t(random() % 16)};
      // One-bit padding below depth 8 has no raster, and the pixels could not be read back through
      // one, so such layouts get byte padding instead.
      if (!layout.walkable()) layout.flags |= vpixmapPAD_BYTE;
      int width = 1 + int(random() % 40), height = 1 + int(random() % 12);
      SCOPED_TRACE(layout.name() + " " + std::to_string(width) + " x " + std::to_string(height));
      std::vector<uint32_t> values;
      while (values.size() < size_t(width) * height) {
        uint32_t v = uint32_t(random()) & maskOf(depth);
        // Even rounds draw runs of 1 to 200 equal pixels, which favour the coded form.
        size_t run = round % 2 ? 1 : 1 + random() % 200;  // noise in odd rounds
        values.insert(values.end(), run, v);
      }
      // The last run may overshoot the pixmap, so the surplus is cut off.
      values.resize(size_t(width) * height);
      vpixmap *pixmap = create(layout, width, height);
      writeAll(pixmap, values);
      Scratch file;
      vresource dict = file.dict("pixmap");
      vobjectStore(&pixmap->object, dict);
      (has(dict, "Bits") ? raw : coded)++;
      // Unlike load above, this takes the class from the stored "Class" tag, so the check below
      // also covers that vobjectStore wrote a usable one.
      vpixmap *loaded = reinterpret_cast<vpixmap *>(vobjectLoadNew(dict));
      EXPECT_EQ(vobjectClassOf(&loaded->object), vpixmapGetClass());
      EXPECT_EQ(loaded->width, width);
      EXPECT_EQ(loaded->height, height);
      EXPECT_EQ(loaded->flags, layout.flags);
      // Values above 24 bits keep their top byte only in raw pixels.
      std::vector<uint32_t> expected = values;
      if (depth == 32 && !has(dict, "Bits"))
        for (uint32_t &v : expected) v &= 0xFFFFFF;
      EXPECT_EQ(readAll(loaded), expected);
      destroy(loaded);
      destroy(pixmap);
    }
  }
  // These counts guard the test itself: if the random pixels stopped producing one of the two
  // forms, the round trips would still pass without covering it.
  EXPECT_GT(coded, 10);
  EXPECT_GT(raw, 10);
}

// One-bit padding below 8 bits: no raster walks such pixels, so they are
// stored raw and come back as they were.
TEST(StoredPixmap, OneBitPaddingIsStoredRaw) {
  vpixmap *pixmap = create({1, vpixmapPAD_BIT}, 64, 4);
  vpixmapFill(pixmap, 0);
  Scratch file;
  vresource dict = file.dict("pixmap");
  vobjectStore(&pixmap->object, dict);
  // A row of 64 one-bit pixels is 8 bytes, and four rows make 32. A single value would compress
  // well, so the raw entry comes from the padding and not from the content.
  EXPECT_EQ(opaque(dict, "Bits"), std::vector<uint8_t>(32, 0));
  vpixmap *loaded = load(dict);
  EXPECT_EQ(loaded->flags, vpixmapPAD_BIT);
  EXPECT_EQ(memoryOf(loaded), memoryOf(pixmap));
  destroy(loaded);
  destroy(pixmap);
}

// Stored pixmaps that do not hold what they claim: each raises before any
// pixel memory is made, and nothing is left behind.
TEST(StoredPixmap, HostileDictionariesRaise) {
  struct Case {
    const char *what;
    Stored stored;
    const vexClass *raises;
    const char *message;  // null: any
  };
  // The numbers sit close to the limits. Three 16-bit pixels padded to 32 bits take 8 bytes a row,
  // so two rows need 16 and 15 is one short. 0xFD and a literal of 2 make 5 pixels for a 2 x 2
  // pixmap. The 32767 x 32767 case would need about 4 GB at depth 32, while its stream holds 128
  // pixels, so the stream must be counted before memory is requested.
  const Case cases[] = {
      {"width 0", {0, 1, 8, 1, nullptr, {}}, &vexArgRangeClass, "stored pixmap width outside 1..32767"},
      {"width above 32767", {32768, 1, 8, 1, nullptr, {}}, &vexArgRangeClass, "stored pixmap width outside 1..32767"},
      {"height 0", {1, 0, 8, 1, nullptr, {}}, &vexArgRangeClass, "stored pixmap height outside 1..32767"},
      {"height above 32767", {1, 32768, 8, 1, nullptr, {}}, &vexArgRangeClass, "stored pixmap height outside 1..32767"},
      {"negative width", {-3, 1, 8, 1, nullptr, {}}, &vexArgRangeClass, "stored pixmap width outside 1..32767"},
      {"depth 3", {1, 1, 3, 1, nullptr, {}}, &vexArgClass, "stored pixmap depth is not 1, 2, 4, 8, 16, 24 or 32"},
      {"depth 0", {1, 1, 0, 1, nullptr, {}}, &vexArgClass, "stored pixmap depth is not 1, 2, 4, 8, 16, 24 or 32"},
      {"depth 64", {1, 1, 64, 1, nullptr, {}}, &vexArgClass, "stored pixmap depth is not 1, 2, 4, 8, 16, 24 or 32"},
      {"short Bits", {3, 2, 16, vpixmapPAD_32, "Bits", std::vector<uint8_t>(15)}, &vexArgClass,
       "stored pixmap Bits are shorter than its layout needs"},
      {"a literal cut short", {4, 1, 8, 1, "RLE_CompressImage", {0x04, 1, 2, 3}}, &vexArgClass,
       "run-length stream ends inside a packet"},
      {"a repeat without its value", {2, 1, 24, 1, "RLE_CompressImage", {0xFE, 1, 2}}, &vexArgClass,
       "run-length stream ends inside a packet"},
      {"too many pixels", {2, 2, 8, 1, "RLE_CompressImage", {0xFD, 1, 0x02, 1, 2}}, &vexArgClass,
       "run-length stream holds more pixels than the pixmap"},
      {"far too many pixels", {1, 1, 8, 1, "RLE_CompressImage", {0x80, 1}}, &vexArgClass,
       "run-length stream holds more pixels than the pixmap"},
      {"too few pixels", {32767, 32767, 32, 3, "RLE_CompressImage", {0x80, 1, 2, 3}}, &vexArgClass,
       "run-length stream holds fewer pixels than the pixmap"},
      {"an empty stream", {1, 1, 8, 1, "RLE_CompressImage", {}}, &vexArgClass,
       "run-length stream holds fewer pixels than the pixmap"},
      {"a stream no raster can write", {8, 1, 1, vpixmapPAD_BIT, "RLE_CompressImage", {0xF8, 1}},
       &vexModuleUnimplementedClass, "unable to pad less than one byte"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scratch file;
    vresource dict = file.dict("pixmap");
    c.stored.into(dict);
    unsigned long members = vringCountInUse();
    // The steps of load are repeated here because the pointer is still needed after the raise, to
    // inspect the half-loaded pixmap and release its memory.
    vpixmap *pixmap = static_cast<vpixmap *>(vclassAllocInstanceMemory(vpixmapGetClass()));
    pixmap->object.instance.isa = vpixmapGetClass();
    auto got = raisedWithMessage([&] { vobjectLoadInit(&pixmap->object, dict); });
    EXPECT_EQ(got.first, c.raises);
    if (c.message) { EXPECT_EQ(got.second, c.message); }
    EXPECT_EQ(pixmap->representations, nullptr);
    EXPECT_EQ(vringCountInUse(), members);
    // Loading did not finish, so only the instance memory is returned; the checks above have shown
    // that no representation is left to release.
    vclassFreeInstanceMemory(vpixmapGetClass(), pixmap);
  }

  // An absent tag raises what the resource layer raises for one.
  for (const char *tag : {"Width", "Height", "Depth", "Flags"}) {
    Scratch file;
    vresource dict = file.dict("pixmap");
    Stored{}.into(dict);
    vresourceRemove(dict, N(tag));
    // Stored writes no "Class" tag, and vobjectLoadNew needs one. Without it the load could raise
    // for the missing class and hide whether the removed tag was noticed.
    vresourceSetTag(dict, N("Class"), N("vpixmap"));
    EXPECT_EQ(raised([&] { vobjectLoadNew(dict); }), &vexArgArgTagClass) << tag;
  }
}

}  // namespace
