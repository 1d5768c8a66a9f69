// Pixmaps: defaults, depth, size and layout changes, fills, copies and the
// representations ring.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "resource/objects/vobject.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vring_testing.h"
#include "window/raster/vpixmap.h"
#include "window/tests/raster/raster_test.h"

namespace {

using namespace rastertest;

// A pixmap of depth 8 whose pixels are 1, 2, 3 ... in raster order.
vpixmap *counting(int width, int height) {
  vpixmap *pixmap = vpixmapCreate(width, height, 8);
  std::vector<uint32_t> values;
  // Depth 8 holds values up to 255, so the numbering stays distinct only while width times height
  // is at most 255. The largest pixmap asked for here has nine pixels.
  for (int i = 1; i <= width * height; ++i) values.push_back(uint32_t(i));
  writeAll(pixmap, values);
  return pixmap;
}

TEST(Pixmap, NewPixmapsAreTenByTenAtDepthTwoWithoutPixels) {
  vpixmap *pixmap = reinterpret_cast<vpixmap *>(vinstanceCreate(vpixmapGetClass()));
  EXPECT_EQ(pixmap->width, 10);
  EXPECT_EQ(pixmap->height, 10);
  EXPECT_EQ(pixmap->depth, 2);
  EXPECT_EQ(pixmap->representations, nullptr);
  // A new pixmap carries the follow bit on top of the copied layout bits, while the default layout
  // pixmap itself does not carry it.
  EXPECT_EQ(pixmap->flags, vpixmapPAD_BYTE | vpixmapFOLLOWS_DEFAULT);
  EXPECT_EQ(vpixmapGetDefaultLayout()->flags, vpixmapPAD_BYTE);
  EXPECT_EQ(vclassGetName(vpixmapGetClass()), wintest::N("vpixmap"));
  destroy(pixmap);

  // The native layer's start-up gives the default its own layout; new
  // pixmaps copy it and still follow it.
  vpixmap *layout = vpixmapGetDefaultLayout();
  // The default layout is one shared pixmap, so these setters change what the vpixmapCreate below
  // copies, not just a local object.
  vpixmapSetRowPad(layout, 32);
  vpixmapSetRowOrder(layout, 1);
  pixmap = vpixmapCreate(3, 2, 8);
  EXPECT_EQ(pixmap->flags, vpixmapPAD_32 | vpixmapBOTTOM_UP | vpixmapFOLLOWS_DEFAULT);
  EXPECT_EQ(vpixmapGetRowPad(pixmap), 32);
  // Three 8-bit pixels make 24 bits, and padding to 32 bits rounds the row up to 4 bytes.
  EXPECT_EQ(vpixmapGetRowBytes(pixmap), 4u);
  destroy(pixmap);
}

TEST(Pixmap, DepthsRoundUpAndOutsideOneToThirtyTwoRaiseRange) {
  const struct {
    int asked, got;
  } cases[] = {{1, 1}, {3, 4}, {5, 8}, {9, 16}, {17, 24}, {25, 32}, {32, 32}};
  // Asking for the first depth past a supported one shows the rounding goes up and not to the
  // nearest: 9 becomes 16 although 8 is closer, and 17 becomes 24 although 16 is closer.
  for (const auto &c : cases) {
    vpixmap *pixmap = vpixmapCreate(2, 2, c.asked);
    EXPECT_EQ(pixmap->depth, c.got) << c.asked;
    destroy(pixmap);
  }
  vpixmap *pixmap = vpixmapCreate(2, 2, 8);
  for (int bad : {0, -1, 33}) EXPECT_EQ(raised([&] { vpixmapSetDepth(pixmap, bad); }), &vexArgRangeClass) << bad;
  EXPECT_EQ(raised([&] { vpixmapCreate(2, 2, 33); }), &vexArgRangeClass);
  // The height of 1 is valid, so the width alone must cause the error. 32768 is one past the
  // largest size, 32767.
  for (int bad : {0, 32768, -5})
    EXPECT_EQ(raised([&] { vpixmapSetSize(pixmap, bad, 1, 0, 0); }), &vexArgRangeClass) << bad;
  // A refused resize must leave the old geometry in place, so the arguments have to be checked
  // before any field is written.
  EXPECT_EQ(pixmap->width, 2);
  destroy(pixmap);
}

TEST(Pixmap, NarrowingKeepsTheLowBitsAndWideningKeepsTheValues) {
  vpixmap *pixmap = vpixmapCreate(4, 1, 8);
  writeAll(pixmap, {0x00, 0x01, 0xFE, 0x83});
  // Only bit 0 survives: 0xFE ends in 0 and 0x83 ends in 1. Reducing by the top bit or by a
  // threshold would give 0, 0, 1, 1 instead.
  vpixmapSetDepth(pixmap, 1);
  EXPECT_EQ(pixmap->depth, 1);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{0, 1, 0, 1}));
  // Widening does not scale: a 1 at depth 1 becomes 1 at depth 8, not 255, and the bits lost by
  // narrowing do not return.
  vpixmapSetDepth(pixmap, 8);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{0, 1, 0, 1}));
  vpixmapSetDepth(pixmap, 32);
  writeAll(pixmap, {0xDEADBEEF, 1, 2, 0x00ABCDEF});
  vpixmapSetDepth(pixmap, 24);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{0xADBEEF, 1, 2, 0xABCDEF}));
  destroy(pixmap);
}

TEST(Pixmap, SetSizePlacesTheKeptAreaByItsMode) {
  // 3 x 3 pixels 1..9 grown to 5 x 4 (filled with 0 first) or shrunk to
  // 2 x 2; the codes are the written ones: 2 centre and 3 end across, 4 end
  // and 8 centre down.
  struct Case {
    // Bit 16 asks for the fill, the low two bits place the kept area across (1 is the left edge),
    // and bits 4 and 8 place it down. No down bits, or both together, mean the top edge.
    int mode, width, height;
    std::vector<uint32_t> pixels;
  };
  // Centring halves the difference and rounds down. From height 3 to 4 the offset is 0, to 5 it is
  // 1. When shrinking, the offset applies to the source: 2 | 8 into 2 x 1 starts at column 0, row
  // 1, which keeps 4 and 5. End placement into 2 x 2 starts at (1, 1) and keeps 5, 6, 8 and 9.
  const Case cases[] = {
      {16 | 1, 5, 4, {1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}},
      {16 | 2, 5, 4, {0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0}},
      {16 | 3, 5, 4, {0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0}},
      {16 | 4, 5, 4, {0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0}},
      {16 | 8 | 3, 5, 4, {0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0}},
      {16 | 12 | 2, 5, 4, {0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0}},
      {16 | 8, 5, 5, {0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}},
      {1, 2, 2, {1, 2, 4, 5}},
      {3 | 4, 2, 2, {5, 6, 8, 9}},
      {2 | 8, 2, 1, {4, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    vpixmap *pixmap = counting(3, 3);
    vpixmapSetSize(pixmap, c.width, c.height, c.mode, 0);
    EXPECT_EQ(pixmap->width, c.width);
    EXPECT_EQ(pixmap->height, c.height);
    EXPECT_EQ(readAll(pixmap), c.pixels);
    destroy(pixmap);
  }

  // Growing a width from 3 to 6 with centre placement copies source column
  // 0 to destination column 1.
  vpixmap *pixmap = counting(3, 1);
  // The offset is (6 - 3) / 2 = 1, so the odd spare column falls on the right: one 9 before the
  // kept pixels and two after them.
  vpixmapSetSize(pixmap, 6, 1, 16 | 2, 9);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{9, 1, 2, 3, 9, 9}));
  destroy(pixmap);
}

TEST(Pixmap, SetSizeDropsFillsOrLeavesPixelsAlone) {
  vpixmap *pixmap = counting(3, 2);
  const uint8_t *memory = vpixmapGetPixels(pixmap);
  // The fill value 7 differs from every pixel, so a resize that filled before comparing the sizes
  // would show in the values even if the memory stayed at the same address.
  vpixmapSetSize(pixmap, 3, 2, 16 | 2, 7);
  EXPECT_EQ(vpixmapGetPixels(pixmap), memory) << "the same size changes nothing, fill mode or not";
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  // With the fill bit but no placement bits nothing of the old pixels is kept, although a 2 x 2
  // part of them would fit.
  vpixmapSetSize(pixmap, 2, 2, 16, 7);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{7, 7, 7, 7})) << "fill alone";
  vpixmapSetSize(pixmap, 4, 4, 0, 7);
  EXPECT_EQ(pixmap->representations, nullptr) << "mode 0 drops the pixels";
  EXPECT_EQ(pixmap->width, 4);
  destroy(pixmap);
}

TEST(Pixmap, LayoutSettersMoveThePixelsAndEndFollowingTheDefault) {
  vpixmap *pixmap = counting(3, 2);
  EXPECT_TRUE(pixmap->flags & vpixmapFOLLOWS_DEFAULT);
  const auto pad = raisedWithMessage([&] { vpixmapSetRowPad(pixmap, 4); });
  EXPECT_EQ(pad.first, &vexArgClass);
  EXPECT_EQ(pad.second, "row padding is not 1, 8, 16 or 32 bits");

  // Naming a padding pins the layout even when the value is the same, so the follow bit must be
  // cleared before any early return for an unchanged value.
  vpixmapSetRowPad(pixmap, 8);  // the padding it has already
  EXPECT_EQ(pixmap->flags, vpixmapPAD_BYTE);
  vpixmapSetRowPad(pixmap, 32);
  vpixmapSetRowOrder(pixmap, 1);
  EXPECT_EQ(pixmap->flags, vpixmapPAD_32 | vpixmapBOTTOM_UP);
  // Each 3-byte row is padded to 4, and bottom-up order puts row 1 (4, 5, 6) first in memory. The
  // padding bytes are 0.
  EXPECT_EQ(memoryOf(pixmap), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
  // At depth 8 a pixel is a single byte, so the byte order changes the flag without changing how
  // the values read.
  vpixmapSetByteOrder(pixmap, 1);
  EXPECT_EQ(pixmap->flags, vpixmapPAD_32 | vpixmapBOTTOM_UP | vpixmapMSB_FIRST);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  destroy(pixmap);

  // Each setter is tried alone on a fresh pixmap with the value it already has, so that none can
  // rely on another having cleared the follow bit.
  for (int which = 0; which < 3; ++which) {
    pixmap = vpixmapCreate(2, 2, 4);
    if (which == 0) vpixmapSetRowPad(pixmap, 8);
    if (which == 1) vpixmapSetByteOrder(pixmap, 0);
    if (which == 2) vpixmapSetRowOrder(pixmap, 0);
    EXPECT_EQ(pixmap->flags, vpixmapPAD_BYTE) << which;
    destroy(pixmap);
  }
}

TEST(Pixmap, FillsWriteWholeUnitsInTheNamedByteOrder) {
  struct Case {
    Layout layout;
    int width;
    uint32_t value;
    std::vector<uint8_t> memory;  // of two rows
  };
  // A fill covers padding as well as pixels: 3 one-bit pixels padded to 16 bits set all 16. At
  // depth 1 any nonzero value fills with ones, so 2 gives 0xFF although its low bit is 0. Deeper
  // pixmaps keep the low bits and repeat them: 6 at depth 2 is binary 10, hence 0xAA, and 0x1C at
  // depth 4 is 0xC, hence 0xCC.
  const Case cases[] = {
      {{1, vpixmapPAD_16}, 3, 2, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{1, vpixmapPAD_BYTE}, 3, 0, {0x00, 0x00}},
      {{2, vpixmapPAD_BYTE}, 3, 6, {0xAA, 0xAA}},
      {{4, vpixmapPAD_BYTE}, 1, 0x1C, {0xCC, 0xCC}},
      {{8, vpixmapPAD_16}, 1, 0x1AB, {0xAB, 0xAB, 0xAB, 0xAB}},
      {{16, vpixmapPAD_BYTE | vpixmapMSB_FIRST}, 1, 0x1ABCD, {0xAB, 0xCD, 0xAB, 0xCD}},
      {{16, vpixmapPAD_32}, 1, 0xABCD, {0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB}},
      {{32, vpixmapPAD_BYTE | vpixmapMSB_FIRST}, 1, 0x01020304, {1, 2, 3, 4, 1, 2, 3, 4}},
      {{32, vpixmapPAD_BYTE}, 1, 0x01020304, {4, 3, 2, 1, 4, 3, 2, 1}},
      // 24 bits go pixel by pixel: the padding byte keeps what it held.
      {{24, vpixmapPAD_16 | vpixmapMSB_FIRST}, 1, 0xFF123456, {0x12, 0x34, 0x56, 0x77, 0x12, 0x34, 0x56, 0x77}},
      {{24, vpixmapPAD_16}, 1, 0x123456, {0x56, 0x34, 0x12, 0x77, 0x56, 0x34, 0x12, 0x77}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout.name());
    vpixmap *pixmap = create(c.layout, c.width, 2);
    // The 0x77 background makes any byte the fill skips visible. The expected vector also supplies
    // the size, so it must list both rows with their padding.
    setMemory(pixmap, std::vector<uint8_t>(c.memory.size(), 0x77));
    vring *native = vpixmapGetRepresentation(pixmap, &Native::kind);
    // The native member is made current first; otherwise the check after the fill could pass
    // without the fill having done anything to the ring.
    vringSetCurrent(native);
    vpixmapFill(pixmap, c.value);
    EXPECT_EQ(memoryOf(pixmap), c.memory);
    EXPECT_FALSE(vringIsCurrent(native)) << "a fill leaves the pixel memory the only current one";
    destroy(pixmap);
  }
}

TEST(Pixmap, CopiesNeedEqualSizesAndRectanglesInside) {
  vpixmap *ten = vpixmapCreate(10, 10, 8);
  vpixmap *eleven = vpixmapCreate(10, 11, 8);
  vpixmapFill(ten, 1);
  EXPECT_EQ(raised([&] { vpixmapCopy(ten, eleven); }), &vexArgClass);
  // Each entry breaks one bound for a 10 x 10 rectangle: source left edge, destination left edge,
  // destination bottom (2 + 10 is above 11) and source right edge (1 + 10 is above 10).
  const std::array<int, 4> outside[] = {{-1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 2}, {1, 0, 0, 0}};
  for (auto [x, y, dx, dy] : outside)
    EXPECT_EQ(raised([&] { vpixmapCopyRect(ten, eleven, x, y, 10, 10, dx, dy); }), &vexArgRangeClass)
        << x << " " << y << " " << dx << " " << dy;
  // Adding the width 5 to 0x7FFFFFFF does not fit an int, so a bounds check written as a plain sum
  // could wrap to a negative number and let the rectangle through.
  EXPECT_EQ(raised([&] { vpixmapCopyRect(ten, eleven, 0, 0, 5, 5, 0x7FFFFFFF, 0); }), &vexArgRangeClass);
  // A width or height below 1 does nothing, whatever the coordinates.
  vpixmapCopyRect(ten, eleven, -50, 900, 0, 3, -1, -1);
  vpixmapCopyRect(ten, eleven, -50, 900, 3, -2, -1, -1);
  // Neither the refused copies nor the empty ones may give the destination pixel memory as a side
  // effect.
  EXPECT_EQ(eleven->representations, nullptr);

  vpixmap *source = counting(3, 2);
  vpixmap *destination = vpixmapCreate(4, 3, 16);
  vpixmapFill(destination, 0);
  // The 2 x 2 block at (1, 0) holds 2, 3, 5 and 6 and lands at (2, 1). The depths differ, so the
  // values are also widened from 8 to 16 bits on the way.
  vpixmapCopyRect(source, destination, 1, 0, 2, 2, 2, 1);
  EXPECT_EQ(readAll(destination), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 5, 6}));
  for (vpixmap *p : {ten, eleven, source, destination}) destroy(p);
}

// Copies within one pixmap: where the rectangles overlap, the destination
// receives what the source rectangle held before the copy began; a pixmap
// copied onto itself, whole or as an object, keeps its pixels.
TEST(Pixmap, CopiesWithinOnePixmap) {
  // 4 x 3 pixels 1..12.
  struct Case {
    const char *what;
    int sourceX, sourceY, width, height, destinationX, destinationY;
    std::vector<uint32_t> pixels;
  };
  // These shifts catch a wrong copying order. Moving right pixel by pixel from the left would
  // smear the first row to 1, 1, 1, 1 instead of 1, 1, 2, 3, and moving down from the top row
  // would repeat row 0 in every row.
  const Case cases[] = {
      {"right by one", 0, 0, 3, 3, 1, 0, {1, 1, 2, 3, 5, 5, 6, 7, 9, 9, 10, 11}},
      {"left by one", 1, 0, 3, 3, 0, 0, {2, 3, 4, 4, 6, 7, 8, 8, 10, 11, 12, 12}},
      {"down by one", 0, 0, 4, 2, 0, 1, {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"up and right", 0, 1, 3, 2, 1, 0, {1, 5, 6, 7, 5, 9, 10, 11, 9, 10, 11, 12}},
      {"the whole pixmap onto itself", 0, 0, 4, 3, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  const std::vector<uint32_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // At depth 4 two pixels share a byte, so a shift by one is not a whole number of bytes; at depth
  // 24 a pixel spans three. The largest value, 12, still fits in four bits.
  for (int depth : {4, 8, 24}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", depth " + std::to_string(depth));
      vpixmap *pixmap = vpixmapCreate(4, 3, depth);
      writeAll(pixmap, before);
      vpixmapCopyRect(pixmap, pixmap, c.sourceX, c.sourceY, c.width, c.height, c.destinationX, c.destinationY);
      EXPECT_EQ(readAll(pixmap), c.pixels);
      destroy(pixmap);
    }
    SCOPED_TRACE(depth);
    vpixmap *pixmap = vpixmapCreate(4, 3, depth);
    writeAll(pixmap, before);
    vpixmapCopy(pixmap, pixmap);
    EXPECT_EQ(readAll(pixmap), before);
    // Copying an object replaces the destination's representations. Here they are also the
    // source's, so dropping them first would lose the pixels.
    vobjectCopy(&pixmap->object, &pixmap->object);
    ASSERT_NE(pixmap->representations, nullptr) << "an object copied onto itself keeps its pixels";
    EXPECT_EQ(readAll(pixmap), before);
    destroy(pixmap);
  }
}

TEST(Pixmap, ConvertingFromAPixmapWithoutPixelsLeavesNone) {
  vpixmap *empty = vpixmapCreate(3, 3, 8);
  vpixmap *full = counting(3, 3);
  // The destination had pixels, and they must go: keeping them would show old content as if it had
  // been copied.
  vpixmapCopy(empty, full);
  EXPECT_EQ(full->representations, nullptr);
  vpixmap *clone = reinterpret_cast<vpixmap *>(vobjectClone(&empty->object));
  EXPECT_EQ(clone->representations, nullptr);
  for (vpixmap *p : {empty, full, clone}) destroy(p);
}

TEST(Pixmap, ObjectCopiesTakeGeometryLayoutAndPixels) {
  vpixmap *source = counting(3, 2);
  vpixmapSetRowPad(source, 16);
  vpixmapSetRowOrder(source, 1);
  vpixmap *clone = reinterpret_cast<vpixmap *>(vobjectClone(&source->object));
  // The target starts with another size, depth, layout and fill, so anything the copy fails to
  // replace shows up below.
  vpixmap *copy = vpixmapCreate(5, 5, 1);
  vpixmapFill(copy, 1);
  vobjectCopy(&source->object, &copy->object);
  for (vpixmap *p : {clone, copy}) {
    EXPECT_EQ(p->width, 3);
    EXPECT_EQ(p->height, 2);
    EXPECT_EQ(p->depth, 8);
    EXPECT_EQ(p->flags, vpixmapPAD_16 | vpixmapBOTTOM_UP);
    EXPECT_EQ(memoryOf(p), memoryOf(source));
    // Equal bytes at different addresses: each copy owns its memory, so the three pixmaps can be
    // destroyed independently.
    EXPECT_NE(vpixmapGetPixels(p), vpixmapGetPixels(source));
  }
  for (vpixmap *p : {source, clone, copy}) destroy(p);
}

TEST(Pixmap, RepresentationsLiveInOneRing) {
  vpixmap *pixmap = vpixmapCreate(2, 1, 8);
  // The count covers ring members in use beyond this pixmap too, so the checks below compare
  // against this starting value and not against 0.
  unsigned long members = vringCountInUse();
  vring *native = vpixmapGetRepresentation(pixmap, &Native::kind);
  EXPECT_EQ(pixmap->representations, native);
  EXPECT_EQ(native->data, pixmap);
  EXPECT_EQ(vpixmapGetRepresentation(pixmap, &Native::kind), native) << "one member per kind";
  vring *pixels = vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps);
  EXPECT_EQ(pixmap->representations, pixels) << "a new member becomes the ring's entry";
  // The member joins the ring before it has any memory. vpixmapGetBufferPixels supplies the
  // memory, and asking twice must give the same address.
  EXPECT_EQ(pixels->value, nullptr);
  EXPECT_EQ(vpixmapGetBufferPixels(pixels), vpixmapGetBufferPixels(pixels));
  EXPECT_EQ(vringCountInUse(), members + 2);

  vringSetCurrent(native);
  // Reporting a change makes the pixel member current and the native one stale, which is what
  // direct writes to the pixel memory need.
  vpixmapChanged(pixmap);
  EXPECT_TRUE(vringIsCurrent(pixels));
  EXPECT_FALSE(vringIsCurrent(native));

  // New pixel memory (a depth change) takes every other representation with
  // the old memory.
  Native::destroyed = 0;
  vpixmapSetDepth(pixmap, 16);
  EXPECT_EQ(Native::destroyed, 1);
  // Only the pixel member is left: it survives the depth change with new memory, while the native
  // one has been destroyed.
  EXPECT_EQ(vringCountInUse(), members + 1);
  destroy(pixmap);
  EXPECT_EQ(vringCountInUse(), members);
}

// A pixmap that follows the default layout keeps its pixels when the
// default changes under it: the memory a change makes is in the new default
// layout, and the pixmap's flags say so.
TEST(Pixmap, FollowersOfAChangedDefaultKeepTheirPixels) {
  vpixmap *pixmap = counting(3, 2);
  vpixmap *layout = vpixmapGetDefaultLayout();
  vpixmapSetRowPad(layout, 32);
  vpixmapSetByteOrder(layout, 1);
  vpixmapSetRowOrder(layout, 1);
  // The existing bytes are still in the old layout when the default has already changed. They must
  // be read by the pixmap's own old flags, and only then may the flags take the new layout.
  vpixmapSetDepth(pixmap, 16);
  EXPECT_EQ(pixmap->flags, vpixmapPAD_32 | vpixmapMSB_FIRST | vpixmapBOTTOM_UP | vpixmapFOLLOWS_DEFAULT);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  // Three 2-byte pixels take 6 bytes, padded to 8. Row 1 comes first, and each value has its high
  // byte first, so 4 is stored as 0, 4.
  EXPECT_EQ(memoryOf(pixmap), (std::vector<uint8_t>{0, 4, 0, 5, 0, 6, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0}));
  vpixmapSetSize(pixmap, 2, 1, 1, 0);
  EXPECT_EQ(readAll(pixmap), (std::vector<uint32_t>{1, 2}));
  destroy(pixmap);
}

}  // namespace
