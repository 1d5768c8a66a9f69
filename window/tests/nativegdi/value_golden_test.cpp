// Golden cards per display mode: static colours, colour-cube colours,
// colours in between at dot dithers 0, 1, 4, 16 and 64, and XOR colours,
// each painted with its brush and with its pen into a window.
#include <string>
#include <vector>

#include "platform/tests/gdi/golden.h"
#include "window/gdi/vcolormsw.h"
#include "window/tests/colormodel/colormodel_test.h"
#include "window/tests/colormodel/golden_window.h"

namespace {

constexpr int kCell = 40, kRowHeight = 36, kColumns = 8, kRows = 8;
constexpr int kWidth = kColumns * kCell + 8, kHeight = kRows * kRowHeight + 8;

struct RGBColour {
  int red, green, blue;
};

const RGBColour kStatic[] = {{0, 0, 0},     {255, 255, 255}, {128, 0, 0},   {0, 128, 0},
                             {192, 192, 192}, {255, 0, 0},   {0, 0, 255}, {128, 128, 128}};
// Colours of the toolkit palette's uniform cube of that side (levels
// i x 255 / (side - 1)); a cube of 5 where the display has none.
std::vector<RGBColour> cubeColours(int side) {
  if (side < 2) side = 5;
  auto level = [side](int i) { return (i < side ? i : side - 1) * 255 / (side - 1); };
  return {{level(1), level(2), level(3)}, {level(3), level(1), 0},        {0, level(2), level(1)},
          {level(2), level(2), level(3)}, {level(4), level(3), level(1)}, {level(2), 0, level(2)}};
}
const RGBColour kBetween[] = {{100, 150, 201}, {30, 60, 90},   {230, 120, 40},
                              {90, 200, 170},  {170, 80, 220}, {250, 235, 215}};
const uint16_t kDots[] = {0, 1, 4, 16, 64};

class ValueGolden : public colortest::Test, public testing::WithParamInterface<colortest::DisplayMode> {
 protected:
  void TearDown() override {
    for (vcolorShared *colour : colours) vcolorRelease(colour);
    colours.clear();
    colortest::Test::TearDown();
  }
  vcolorShared *colour(const RGBColour &c, uint16_t maxDot) {
    vcolor made = colortest::colourOf(static_cast<uint16_t>(c.red * 257), static_cast<uint16_t>(c.green * 257),
                                      static_cast<uint16_t>(c.blue * 257), 0, maxDot);
    vcolorShared *shared = vcolorIntern(&made);
    colours.push_back(shared);
    return shared;
  }
  static HGDIOBJ handleOf(vring *member) { return static_cast<HGDIOBJ>(_vwindowMSWCachedHandle(member)); }
  // Three horizontal lines and a slanted one below the swatch, with `rop2`.
  static void penLines(HDC dc, int x, int y, HGDIOBJ pen, int rop2) {
    HGDIOBJ previous = SelectObject(dc, pen);
    const int oldRop = SetROP2(dc, rop2);
    for (int line = 0; line < 3; ++line) {
      MoveToEx(dc, x + 4, y + 23 + 2 * line, nullptr);
      LineTo(dc, x + kCell - 4, y + 23 + 2 * line);
    }
    MoveToEx(dc, x + 4, y + kRowHeight - 2, nullptr);
    LineTo(dc, x + kCell - 4, y + 29);
    SetROP2(dc, oldRop);
    SelectObject(dc, previous);
  }
  static void fill(HDC dc, int x, int y, int width, int height, HGDIOBJ brush, DWORD rop) {
    HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, x, y, width, height, rop);
    SelectObject(dc, previous);
  }
  // A colour's brush above, its pen below.
  void swatch(HDC dc, int column, int row, vcolorShared *shared) {
    const int x = 4 + column * kCell, y = 4 + row * kRowHeight;
    vring *brush = _vcolorMSWUpdateMember(shared, &_vcolorMSWBrushKind);
    vring *pen = _vcolorMSWUpdateMember(shared, &_vcolorMSWPenKind);
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(pen, nullptr);
    fill(dc, x + 4, y + 4, kCell - 8, 16, handleOf(brush), PATCOPY);
    penLines(dc, x, y, handleOf(pen), R2_COPYPEN);
  }
  // A's brush over the cell, then the XOR colour inverting the right half
  // (which shows B) and, as a pen with XOR, lines across both halves.
  void xorSwatch(HDC dc, int column, vcolorShared *a, vcolorShared *b) {
    const int x = 4 + column * kCell, y = 4 + (kRows - 1) * kRowHeight;
    vring *brushA = _vcolorMSWUpdateMember(a, &_vcolorMSWBrushKind);
    ASSERT_NE(brushA, nullptr);
    fill(dc, x + 4, y + 4, kCell - 8, kRowHeight - 4, handleOf(brushA), PATCOPY);
    vring *x_ = _vcolorMSWXorColor(a, b);
    HBRUSH inverting = _vcolorMSWMakeBrush(a, x_);
    fill(dc, x + kCell / 2, y + 4, kCell / 2 - 4, 16, inverting, PATINVERT);
    DeleteObject(inverting);
    const bool pattern = x_->flags & vcolorMSWVALUE_NOT_INDEX;
    HPEN pen = pattern ? _vdrawMSWCreatePen(0, PS_SOLID, 0, 1, 0, nullptr, static_cast<HBITMAP>(handleOf(x_)), 0)
                       : _vdrawMSWCreatePen(_vcolorMSWValueOf(x_), PS_SOLID, 0, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(pen, nullptr);
    penLines(dc, x, y, pen, R2_XORPEN);
    DeleteObject(pen);
    vringRemove(x_);
  }
  std::vector<vcolorShared *> colours;
};

TEST_P(ValueGolden, StaticCubeBetweenAndXorColours) {
  vcolorMSWState &s = startOn(GetParam().mode);
  colortest::GoldenWindow golden(kWidth, kHeight);
  ASSERT_NE(golden.window, nullptr);
  HDC dc = golden.dc;
  // No exact colours left to allocate, so in-between colours keep their
  // dither patterns.
  for (int start = 0, gap = 0; s.paletteDisplay && _vcolorMSWAllocRange(1, 1, &start, &gap);) {
  }
  const std::vector<RGBColour> cube = cubeColours(s.cubeSide);
  int column = 0;
  for (const RGBColour &c : kStatic) swatch(dc, column++, 0, colour(c, 64));
  column = 0;
  for (const RGBColour &c : cube) swatch(dc, column++, 1, colour(c, 64));
  for (int row = 0; row < 5; ++row) {
    column = 0;
    for (const RGBColour &c : kBetween) swatch(dc, column++, 2 + row, colour(c, kDots[row]));
  }
  // Solid with solid, solid with dithered, dithered with dithered.
  xorSwatch(dc, 0, colour(kStatic[5], 64), colour(kStatic[6], 64));
  xorSwatch(dc, 1, colour(kStatic[1], 64), colour(cube[0], 64));
  xorSwatch(dc, 2, colour(kStatic[2], 64), colour(kBetween[0], 4));
  xorSwatch(dc, 3, colour(kBetween[2], 16), colour(kStatic[1], 64));
  xorSwatch(dc, 4, colour(kBetween[3], 64), colour(kBetween[4], 1));
  xorSwatch(dc, 5, colour(cube[4], 64), colour(kBetween[5], 0));
  if (!HasFatalFailure()) expectGolden((std::string("values_") + GetParam().name).c_str(), dc, golden.all);
}

INSTANTIATE_TEST_SUITE_P(Displays, ValueGolden, colortest::goldenDisplays(), colortest::displayName);

}  // namespace
