// The eighteen transfer modes on the pixels of every kind of primitive the
// native driver draws, with and without a clip mask, against the Boolean
// functions the modes stand for (not the driver's own tables).
#include <functional>

#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

constexpr uint32_t kDestination = 0x3366CC, kColour = 0x5AA50F, kBackground = 0x0F0F0F, kHilite = 0x00FF00;
constexpr uint32_t kPicture = 0xC3A518;  // every pixel of the source image

// Mode m of colour (or source pixel) s over destination d, bit by bit:
// the function whose truth table is m read as the bits of (s, d) pairs
// 11, 10, 01, 00 from the lowest (mode 3 copies s, mode 5 keeps d).
uint32_t oracle(int mode, uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int bit = 0; bit < 24; ++bit) {
    int sb = int(s >> bit & 1), db = int(d >> bit & 1);
    int index = (1 - sb) * 2 + (1 - db);  // 11 -> 0, 10 -> 1, 01 -> 2, 00 -> 3
    out |= uint32_t(mode >> index & 1) << bit;
  }
  return out;
}
// What a primitive's pixel becomes: modes 16 and 17 exclusive-or the
// colour with the highlight or the background.
uint32_t paintOracle(int mode, uint32_t d) {
  if (mode == vdrawMODE_XOR_HILITE) return d ^ kColour ^ kHilite;
  if (mode == vdrawMODE_XOR_BACKGROUND) return d ^ kColour ^ kBackground;
  return oracle(mode, kColour, d);
}
// What an image's pixel does: the mode as an operation of source and
// destination; modes 5, 16 and 17 leave the destination.
uint32_t imageOracle(int mode, uint32_t d) { return mode >= 16 ? d : oracle(mode, kPicture, d); }

vcolorShared *hilite = nullptr;

const vrect kBox = R(1, 1, 8, 6);

class TransferModeTest : public DriverTest {
 protected:
  struct Primitive {
    const char *name;
    std::function<void()> draw;
    bool image;  // an image's pixels, not the colour
  };

  static void sync() { _vdrawSyncState(vdrawChangedALL & ~vdrawChangedCLIP); }
  static void *data() { return _vdrawEngine.driverData; }

  // Each kind of primitive over the box (1, 1, 8, 6) of a 10 x 8 target.
  std::vector<Primitive> primitives() {
    using Arcs = void (*)(void *, const vrect *, int, vfixed, vfixed);
    using Rounds = void (*)(void *, const vrect *, int, int, int);
    using Rects = void (*)(void *, const vrect *, int);
    auto rects = [](Rects slot) { return [slot] { sync(), slot(data(), &kBox, 1); }; };
    auto arcs = [](Arcs slot, int start, int sweep) {
      return [=] { sync(), slot(data(), &kBox, 1, vfixedFromInt(start), vfixedFromInt(sweep)); };
    };
    auto rounds = [](Rounds slot) { return [slot] { sync(), slot(data(), &kBox, 1, 2, 2); }; };
    const vdrawDriver *d = &vdrawMSWDriver;
    vimage *picture = picture_, *stencil = stencil_;
    return {
        {"fillPolygons", [] { fillPolygon({P(1, 1), P(9, 1), P(9, 7), P(1, 7)}); }, false},
        {"strokePolylines", [] { strokePolyline({P(1, 1), P(9, 6), P(2, 7)}); }, false},
        {"fillRects", rects(d->fillRects), false},
        {"strokeRects", rects(d->strokeRects), false},
        {"fillChordsDevice", arcs(d->fillChordsDevice, 0, 270), false},
        {"fillPiesDevice", arcs(d->fillPiesDevice, 45, -200), false},
        {"strokeArcsDevice", arcs(d->strokeArcsDevice, 0, 300), false},
        {"fillRoundRectsDevice", rounds(d->fillRoundRectsDevice), false},
        {"strokeRoundRectsDevice", rounds(d->strokeRoundRectsDevice), false},
        {"drawImage plain", [=] { drawImage(picture, imageMatrix(picture, 1, 1)); }, true},
        {"drawImage scaled", [=] { drawImage(picture, imageMatrix(picture, 1, 1, 2, 1.5)); }, true},
        {"drawImage mirrored", [=] { drawImage(picture, imageMatrix(picture, 9, 1, -2, 1)); }, true},
        {"drawImage turned", [=] { drawImage(picture, imageMatrix(picture, 3, 1, 1.5, 1.5, 30)); }, true},
        {"drawMaskedImage plain", [=] { drawMask(stencil, imageMatrix(stencil, 1, 1)); }, false},
        {"drawMaskedImage turned", [=] { drawMask(stencil, imageMatrix(stencil, 3, 1, 1.5, 1.5, 30)); }, false},
    };
  }

  vimage *picture_ = nullptr;
  vimage *stencil_ = nullptr;
};

// Every pixel a primitive changes takes the oracle's value, at least one
// does when the oracle changes anything, and with a clip mask of the left
// half no pixel of the right half changes.
TEST_F(TransferModeTest, EveryModeOnEveryPrimitiveIsItsBooleanFunction) {
  hilite = colour(0x00, 0xFF, 0x00);
  vdrawMSWSetHilite([] { return hilite; });
  picture_ = image(4, 3, 32);
  vpixmapFill(&picture_->pixmap, kPicture);
  stencil_ = image(4, 3, 1);
  vpixmapFill(&stencil_->pixmap, 1);
  vimage *leftHalf = bits({"#####.....", "#####.....", "#####.....", "#####.....", "#####.....", "#####.....",
                           "#####.....", "#####....."});
  for (bool clipped : {false, true})
    for (const Primitive &primitive : primitives())
      for (int mode = 0; mode <= vdrawMODE_LAST; ++mode) {
        SCOPED_TRACE(std::string(primitive.name) + ", mode " + std::to_string(mode) + (clipped ? ", clip mask" : ""));
        vimage *target = image(10, 8, 32);
        vpixmapFill(&target->pixmap, kDestination);
        drawInto(target);
        setColour(kColour >> 16, kColour >> 8 & 0xFF, kColour & 0xFF);
        vcolorShared *b = colour(kBackground >> 16, kBackground >> 8 & 0xFF, kBackground & 0xFF);
        vdrawSetBackground(b);
        vcolorRelease(b);
        ops()->setTransferMode(mode);
        if (clipped) driver()->setClipMask(data(), leftHalf, 0, 0);
        primitive.draw();
        vdrawUseNullDevice();
        uint32_t expected = primitive.image ? imageOracle(mode, kDestination) : paintOracle(mode, kDestination);
        std::vector<uint32_t> got = values(target);
        int changed = 0, wrong = 0, outside = 0;
        for (size_t i = 0; i < got.size(); ++i) {
          uint32_t v = got[i] & 0xFFFFFF;
          if (v == kDestination) continue;
          ++changed;
          if (v != expected) ++wrong;
          if (clipped && i % 10 >= 5) ++outside;
        }
        EXPECT_EQ(wrong, 0) << "pixels of another value than " << std::hex << expected;
        EXPECT_EQ(outside, 0) << "pixels changed outside the clip mask";
        if (expected != kDestination) {
          EXPECT_GT(changed, 0);
        }
      }
  vdrawMSWSetHilite(nullptr);
  vcolorRelease(hilite);
}

}  // namespace
}  // namespace drivertest
