// Drawing on a DC a caller hands in (owner-drawn native menu entries): the
// driver becomes current on the caller's DC and rectangle, what is drawn
// lands in the caller's bitmap as it would in an image, and once the null
// device is current again the DC holds the caller's objects and, restored
// from the caller's SaveDC, its colours and modes as they were.
#include <array>

#include "window/tests/driver/driver_test.h"

namespace drivertest {
namespace {

class DrawOnDcTest : public DriverTest {
 protected:
  // A memory DC with a 32-bit bitmap cleared to white, and its record.
  struct Caller {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    std::array<uintptr_t, vdrawMSWCallerDC_WORDS> record{};
    Caller(int width, int height) {
      dc = CreateCompatibleDC(nullptr);
      bitmap = CreateBitmap(width, height, 1, 32, nullptr);
      previous = SelectObject(dc, bitmap);
      PatBlt(dc, 0, 0, width, height, WHITENESS);
      record[vdrawMSWCallerDC_DC] = reinterpret_cast<uintptr_t>(dc);
      record[vdrawMSWCallerDC_WIDTH] = uintptr_t(width);
      record[vdrawMSWCallerDC_HEIGHT] = uintptr_t(height);
    }
    ~Caller() {
      SelectObject(dc, previous);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
    // The pixels that are not white, as "x,y" in the bitmap's rows.
    std::vector<std::string> marked(int width, int height) const {
      std::vector<std::string> out;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if ((platformTestGetPixel(dc, x, y) & 0xFFFFFFu) != 0xFFFFFFu) out.push_back(std::to_string(x) + "," + std::to_string(y));
      return out;
    }
  };
};

TEST_F(DrawOnDcTest, DrawingGoesToTheCallersDcAndRectangleUntilTheNullDeviceIsCurrent) {
  constexpr int kWidth = 12, kHeight = 9;
  Caller caller(kWidth, kHeight);
  // The caller's own state, which the menu code saves around the drawing.
  SetTextColor(caller.dc, RGB(1, 2, 3));
  SetBkColor(caller.dc, RGB(4, 5, 6));
  SetBkMode(caller.dc, OPAQUE);
  HGDIOBJ font = GetCurrentObject(caller.dc, OBJ_FONT);
  HGDIOBJ pen = GetCurrentObject(caller.dc, OBJ_PEN);
  HGDIOBJ brush = GetCurrentObject(caller.dc, OBJ_BRUSH);
  int saved = SaveDC(caller.dc);
  ASSERT_GT(saved, 0);

  // Another device current before: the caller's DC replaces it.
  vimage *before = image(4, 4, 32);
  drawInto(before);
  vwindowDrawOnMSWDC(caller.record.data());
  EXPECT_EQ(driver(), &vdrawMSWDriver);
  EXPECT_EQ(vdrawmsw::dataOf(_vdrawEngine.driverData)->dc.get(), caller.dc);
  EXPECT_EQ(text(*driver()->getDeviceBounds(_vdrawEngine.driverData)), "(0,0,12,9)");
  setColour(200, 0, 0);
  fillRect(2, 1, 3, 2);
  fillRect(20, 20, 5, 5);  // outside the rectangle: nothing
  vdrawUseNullDevice();
  EXPECT_EQ(driver(), &vdrawNullDriver);

  // The same drawing in an image of the same size marks the same pixels.
  vimage *same = image(kWidth, kHeight, 32);
  drawInto(same);
  setColour(255, 255, 255);
  fillRect(0, 0, kWidth, kHeight);
  setColour(200, 0, 0);
  fillRect(2, 1, 3, 2);
  vdrawUseNullDevice();
  std::vector<uint32_t> pixels = values(same);  // rows from the top
  std::vector<std::string> inImage;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if ((pixels[size_t(y * kWidth + x)] & 0xFFFFFFu) != 0xFFFFFFu)
        inImage.push_back(std::to_string(x) + "," + std::to_string(y));
  std::vector<std::string> onDc = caller.marked(kWidth, kHeight);
  EXPECT_FALSE(onDc.empty());
  EXPECT_EQ(onDc, inImage);

  // The caller's bitmap and font stay selected; with its RestoreDC its
  // pen, brush, colours and modes are back.
  EXPECT_EQ(GetCurrentObject(caller.dc, OBJ_BITMAP), caller.bitmap);
  EXPECT_EQ(GetCurrentObject(caller.dc, OBJ_FONT), font);
  ASSERT_TRUE(RestoreDC(caller.dc, saved));
  EXPECT_EQ(GetCurrentObject(caller.dc, OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(caller.dc, OBJ_BRUSH), brush);
  EXPECT_EQ(GetTextColor(caller.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(caller.dc), RGB(4, 5, 6));
  EXPECT_EQ(GetBkMode(caller.dc), OPAQUE);
}

TEST_F(DrawOnDcTest, NoRecordIsRefusedAndLeavesTheNullDevice) {
  vdrawUseNullDevice();
  EXPECT_EQ(raised([] { vwindowDrawOnMSWDC(nullptr); }), &vexArgNullClass);
  EXPECT_EQ(driver(), &vdrawNullDriver);
}

}  // namespace
}  // namespace drivertest
