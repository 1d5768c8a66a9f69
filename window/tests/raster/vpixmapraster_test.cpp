// Raster iterators: every layout read, written, walked and converted, and
// the cases each kind of walking gets wrong first.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "window/raster/vpixmap.h"
#include "window/tests/raster/raster_test.h"

namespace {

using namespace rastertest;

vring *pixelsOf(vpixmap *pixmap) { return vringFind(pixmap->representations, &vpixmapPixelsOps); }

// Every layout of one source depth, widths 1 to 9 and three rows, filled
// from a reference array, converted into every layout (all depths, paddings,
// byte orders and row orders): the destination's memory is what the layout
// rules give for the values (low bits kept when narrowing) and a raster
// reads the values back.
class EveryLayout : public testing::TestWithParam<int> {};

TEST_P(EveryLayout, ConvertsIntoEveryLayoutAndReadsBack) {
  const int sourceDepth = GetParam();
  const int height = 3;
  std::mt19937 random(static_cast<unsigned>(sourceDepth));
  const std::vector<Layout> layouts = allLayouts();
  for (int width = 1; width <= 9; ++width) {
    for (const Layout &from : layouts) {
      if (from.depth != sourceDepth) continue;
      std::vector<uint32_t> values = randomValues(random, size_t(width) * height, from.depth);
      vpixmap *source = create(from, width, height);
      setMemory(source, packed(from, width, height, values));
      if (from.walkable()) { ASSERT_EQ(readAll(source), values) << from.name() << ", width " << width; }
      for (const Layout &to : layouts) {
        SCOPED_TRACE(from.name() + " into " + to.name() + ", width " + std::to_string(width));
        vpixmap *destination = create(to, width, height);
        bool valueByValue = from.depth != to.depth || (from.depth > 8 && from.msbFirst() != to.msbFirst());
        if (valueByValue && !(from.walkable() && to.walkable())) {
          EXPECT_EQ(raised([&] { vpixmapCopy(source, destination); }), &vexModuleUnimplementedClass);
          EXPECT_EQ(destination->representations, nullptr);
        } else {
          vpixmapCopy(source, destination);
          std::vector<uint32_t> expected = masked(values, to.depth);
          EXPECT_EQ(memoryOf(destination), packed(to, width, height, expected));
          if (to.walkable()) { EXPECT_EQ(readAll(destination), expected); }
        }
        destroy(destination);
      }
      EXPECT_EQ(pixelsOf(source)->counter, 0) << "every raster and conversion let go of the source";
      destroy(source);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SourceDepths, EveryLayout, testing::ValuesIn(kDepths),
                         [](const testing::TestParamInfo<int> &info) { return "Depth" + std::to_string(info.param); });

// Every walkable layout, widths 1 to 9: previous walks the pixels backward
// across row ends, get-at reads any pixel, next-row and previous-row keep
// the column, set-at writes exactly one pixel.
TEST(Raster, WalksEveryLayoutBothWays) {
  const int height = 3;
  std::mt19937 random(7);
  for (const Layout &layout : allLayouts()) {
    if (!layout.walkable()) continue;
    for (int width = 1; width <= 9; ++width) {
      SCOPED_TRACE(layout.name() + ", width " + std::to_string(width));
      int count = width * height;
      std::vector<uint32_t> values = randomValues(random, size_t(count), layout.depth);
      vpixmap *pixmap = create(layout, width, height);
      setMemory(pixmap, packed(layout, width, height, values));
      vpixmapRaster r;
      vpixmapOpenRaster(&r, pixmap);

      r.ops.seek(&r, width - 1, height - 1);
      std::vector<uint32_t> backward;
      for (int i = 0; i < count; ++i) {
        backward.push_back(r.ops.get(&r));
        if (i + 1 < count) r.ops.previous(&r);
      }
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, values);

      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) EXPECT_EQ(r.ops.getAt(&r, x, y), values[size_t(y) * width + x]);

      int column = width / 2;
      r.ops.seek(&r, column, 0);
      for (int y = 0; y < height; ++y) {
        EXPECT_EQ(r.ops.get(&r), values[size_t(y) * width + column]) << "down, row " << y;
        if (y + 1 < height) r.ops.nextRow(&r);
      }
      for (int y = height - 1; y >= 0; --y) {
        EXPECT_EQ(r.ops.get(&r), values[size_t(y) * width + column]) << "up, row " << y;
        if (y > 0) r.ops.previousRow(&r);
      }
      // The walk goes on from where the row moves left it.
      EXPECT_EQ(r.ops.getNext(&r), values[size_t(column)]);
      if (column + 1 < count) { EXPECT_EQ(r.ops.get(&r), values[size_t(column) + 1]); }

      uint32_t written = ~values[size_t(width) + width - 1] & maskOf(layout.depth);
      r.ops.setAt(&r, width - 1, 1, written);
      values[size_t(width) + width - 1] = written;
      r.ops.seek(&r, 0, 2);
      r.ops.set(&r, 0);
      values[size_t(2) * width] = 0;
      vpixmapCloseRaster(&r);
      EXPECT_EQ(memoryOf(pixmap), packed(layout, width, height, values));
      destroy(pixmap);
    }
  }
}

// Which table walks which layout. A table that walks memory as one run
// shares its row moves with every other such table, a table that keeps row
// bounds with every other of its kind; a run chosen where rows have a gap
// would read padding as pixels, bounds kept where there is none only cost
// time. Every one of the seventeen tables is chosen by some layout, and two
// tables that differ only in how they walk read and write alike.
TEST(Raster, EachLayoutWalksWithTheTableItsRulesChoose) {
  auto chosen = [](const Layout &layout, int width) {
    vpixmap *pixmap = create(layout, width, 2);
    const vpixmapRasterOps *ops = _vpixmapChooseRaster(pixmap);
    destroy(pixmap);
    return ops;
  };
  const vpixmapRasterOps *run = chosen({8, vpixmapPAD_BYTE}, 1);
  const vpixmapRasterOps *rows = chosen({8, vpixmapPAD_BYTE | vpixmapBOTTOM_UP}, 1);
  ASSERT_NE(run->nextRow, rows->nextRow);

  struct Case {
    Layout layout;
    int width;
    bool continuous;
  };
  const Case cases[] = {
      {{1, vpixmapPAD_BYTE}, 8, false},
      {{2, vpixmapPAD_32}, 16, false},
      {{4, vpixmapPAD_16}, 4, false},
      {{8, vpixmapPAD_BIT}, 3, true},
      {{8, vpixmapPAD_16}, 4, true},
      {{8, vpixmapPAD_16}, 3, false},
      {{8, vpixmapPAD_32}, 8, true},
      {{8, vpixmapPAD_32}, 6, false},
      {{16, vpixmapPAD_16 | vpixmapMSB_FIRST}, 3, true},
      {{16, vpixmapPAD_32}, 4, true},
      {{16, vpixmapPAD_32 | vpixmapMSB_FIRST}, 3, false},
      {{16, vpixmapPAD_BYTE | vpixmapBOTTOM_UP}, 4, false},
      {{24, vpixmapPAD_16 | vpixmapMSB_FIRST}, 2, true},
      {{24, vpixmapPAD_16}, 3, false},
      {{24, vpixmapPAD_32}, 4, true},
      {{24, vpixmapPAD_32 | vpixmapMSB_FIRST}, 6, false},
      {{24, vpixmapPAD_BYTE | vpixmapBOTTOM_UP}, 4, false},
      {{32, vpixmapPAD_32 | vpixmapMSB_FIRST}, 3, true},
      {{32, vpixmapPAD_BIT}, 5, true},
      {{32, vpixmapPAD_32 | vpixmapBOTTOM_UP}, 4, false},
  };
  for (const Case &c : cases) {
    const vpixmapRasterOps *ops = chosen(c.layout, c.width);
    EXPECT_EQ(ops->nextRow, c.continuous ? run->nextRow : rows->nextRow)
        << c.layout.name() << ", width " << c.width << (c.continuous ? ": one run" : ": row bounds");
  }

  std::vector<const vpixmapRasterOps *> tables;
  for (const Layout &layout : allLayouts()) {
    if (!layout.walkable()) continue;
    for (int width = 1; width <= 8; ++width) {
      const vpixmapRasterOps *ops = chosen(layout, width);
      if (std::find(tables.begin(), tables.end(), ops) == tables.end()) tables.push_back(ops);
      Layout other = layout;
      other.flags ^= vpixmapBOTTOM_UP;
      const vpixmapRasterOps *twin = chosen(other, width);
      EXPECT_EQ(ops->get, twin->get) << layout.name();
      EXPECT_EQ(ops->setAt, twin->setAt) << layout.name();
    }
  }
  EXPECT_EQ(tables.size(), 17u);
}

TEST(Raster, OneBitRowsSkipTheirPaddingBits) {
  // Width 10, byte padding: two bytes a row, the last six bits padding. The
  // padding bits are set, so reading them would show.
  vpixmap *pixmap = create({1, vpixmapPAD_BYTE}, 10, 2);
  setMemory(pixmap, {0b10110011, 0b10111111, 0b01001100, 0b01111111});
  const std::vector<uint32_t> row0 = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
  const std::vector<uint32_t> row1 = {0, 1, 0, 0, 1, 1, 0, 0, 0, 1};
  vpixmapRaster r;
  vpixmapOpenRaster(&r, pixmap);
  std::vector<uint32_t> read;
  for (int i = 0; i < 20; ++i) read.push_back(r.ops.getNext(&r));
  std::vector<uint32_t> expected = row0;
  expected.insert(expected.end(), row1.begin(), row1.end());
  EXPECT_EQ(read, expected);

  // Previous from (0, 1) lands on (width - 1, 0).
  r.ops.seek(&r, 0, 1);
  r.ops.previous(&r);
  EXPECT_EQ(r.ops.get(&r), 0u);
  r.ops.set(&r, 1);
  EXPECT_EQ(memoryOf(pixmap), (std::vector<uint8_t>{0b10110011, 0b11111111, 0b01001100, 0b01111111}));
  vpixmapCloseRaster(&r);
  destroy(pixmap);
}

TEST(Raster, BottomUpRowZeroIsTheLastRowInMemory) {
  for (int depth : {4, 8, 24}) {
    SCOPED_TRACE(depth);
    vpixmap *pixmap = create({depth, vpixmapPAD_32 | vpixmapBOTTOM_UP}, 3, 4);
    uint8_t *memory = vpixmapGetPixels(pixmap);
    size_t rowBytes = vpixmapGetRowBytes(pixmap);
    vpixmapRaster r;
    vpixmapOpenRaster(&r, pixmap);
    EXPECT_EQ(r.at, memory + 3 * rowBytes);
    r.ops.nextRow(&r);
    EXPECT_EQ(r.at, memory + 2 * rowBytes);
    r.ops.seek(&r, 0, 3);
    EXPECT_EQ(r.at, memory);
    r.ops.set(&r, 1);
    vpixmapCloseRaster(&r);
    EXPECT_NE(memory[0], 0) << "pixel (0, 3) is the first in memory";
    destroy(pixmap);
  }
}

// The bytes one write leaves in a pixmap of one pixel (or, for the shared
// byte of depth 2, of four with the others set).
TEST(Raster, WritesInTheNamedByteOrderAndKeepTheBitsThatFit) {
  struct Case {
    Layout layout;
    int width;
    uint32_t before;  // every pixel's value first
    uint32_t value;   // then written into pixel 0
    std::vector<uint8_t> memory;
  };
  const Case cases[] = {
      {{24, vpixmapPAD_BYTE | vpixmapMSB_FIRST}, 1, 0, 0x123456, {0x12, 0x34, 0x56}},
      {{24, vpixmapPAD_BYTE}, 1, 0, 0x123456, {0x56, 0x34, 0x12}},
      {{24, vpixmapPAD_BYTE}, 1, 0, 0xAB123456, {0x56, 0x34, 0x12}},
      {{16, vpixmapPAD_BYTE | vpixmapMSB_FIRST}, 1, 0, 0x1234ABCD, {0xAB, 0xCD}},
      {{16, vpixmapPAD_BYTE}, 1, 0, 0xABCD, {0xCD, 0xAB}},
      {{32, vpixmapPAD_BYTE | vpixmapMSB_FIRST}, 1, 0, 0x89ABCDEF, {0x89, 0xAB, 0xCD, 0xEF}},
      {{32, vpixmapPAD_BYTE}, 1, 0, 0x89ABCDEF, {0xEF, 0xCD, 0xAB, 0x89}},
      {{8, vpixmapPAD_BYTE}, 1, 0, 0x1FF, {0xFF}},
      {{2, vpixmapPAD_BYTE}, 4, 3, 5, {0b01111111}},
      {{4, vpixmapPAD_BYTE}, 2, 0xA, 0x13, {0x3A}},
      {{1, vpixmapPAD_BYTE}, 8, 0, 6, {0x00}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout.name() + ", value " + std::to_string(c.value));
    vpixmap *pixmap = create(c.layout, c.width, 1);
    vpixmapFill(pixmap, c.before);
    vpixmapRaster r;
    vpixmapOpenRaster(&r, pixmap);
    r.ops.set(&r, c.value);
    EXPECT_EQ(r.ops.get(&r), c.value & maskOf(c.layout.depth));
    vpixmapCloseRaster(&r);
    EXPECT_EQ(memoryOf(pixmap), c.memory);
    destroy(pixmap);
  }
}

TEST(Raster, OnlyTheFirstWriteMakesThePixelMemoryTheOnlyCurrentOne) {
  vpixmap *pixmap = vpixmapCreate(4, 1, 8);
  vring *native = vpixmapGetRepresentation(pixmap, &Native::kind);
  vringSetCurrent(native);
  Native::byte = 42;
  Native::pushes = 0;

  vpixmapRaster r;
  vpixmapOpenRaster(&r, pixmap);
  vring *pixels = pixelsOf(pixmap);
  EXPECT_EQ(Native::pushes, 1) << "opening brings the pixel memory up to date";
  EXPECT_EQ(pixels->counter, 1);
  EXPECT_EQ(r.ops.getNext(&r), 42u);
  vpixmapCloseRaster(&r);
  EXPECT_EQ(pixels->counter, 0);
  EXPECT_TRUE(vringIsCurrent(native)) << "a raster that only read changes nothing";

  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    vringSetCurrent(native);
    vpixmapOpenRaster(&r, pixmap);
    EXPECT_TRUE(vringIsCurrent(native));
    if (how == 0) r.ops.set(&r, 1);
    if (how == 1) r.ops.setNext(&r, 1);
    if (how == 2) r.ops.setAt(&r, 3, 0, 1);
    EXPECT_FALSE(vringIsCurrent(native));
    EXPECT_TRUE(vringIsCurrent(pixels));
    // Later writes go straight to the real operations.
    r.ops.seek(&r, 1, 0);
    r.ops.setNext(&r, 7);
    EXPECT_EQ(r.ops.get(&r), 0u);
    vpixmapCloseRaster(&r);
  }
  vpixmapCloseRaster(&r);
  EXPECT_EQ(pixels->counter, 0) << "closing twice lowers the counter no further";
  vpixmapRaster bare;
  _vpixmapInitRaster(&bare, pixmap, vpixmapGetPixels(pixmap));
  EXPECT_EQ(bare.member, nullptr);
  EXPECT_EQ(bare.ops.getNext(&bare), 42u);
  vpixmapCloseRaster(&bare);
  destroy(pixmap);
}

TEST(Raster, OneBitPaddingIsRefusedBelowEightBits) {
  for (int depth : kDepths) {
    SCOPED_TRACE(depth);
    vpixmap *pixmap = create({depth, vpixmapPAD_BIT}, 3, 2);
    vpixmapRaster r;
    auto got = raisedWithMessage([&] { vpixmapOpenRaster(&r, pixmap); });
    if (depth < 8) {
      EXPECT_EQ(got.first, &vexModuleUnimplementedClass);
      EXPECT_EQ(got.second, "unable to pad less than one byte");
      EXPECT_EQ(pixmap->representations, nullptr) << "refused before the pixel memory is touched";
    } else {
      EXPECT_EQ(got.first, nullptr);
      vpixmapCloseRaster(&r);
    }
    destroy(pixmap);
  }
}

}  // namespace
