// Pictures as PNG: exact round trips, the difference picture, damaged
// files refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/png.h"

namespace {

using platform::gdi::Picture;

// The viewport shift puts the area's logical (0, 0) on device (1, 0), the first painted pixel, and
// its (1, 1) on device (2, 1), left at zero. The brush's three channels differ, so a red and blue
// swap would show.
TEST(Png, DcAreasAndBitmapsRoundTripExactly) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  SelectObject(dc, brush);
  PatBlt(dc, 1, 0, 2, 1, PATCOPY);
  SetViewportOrgEx(dc, 1, 0, nullptr);
  RECT area{0, 0, 2, 2};  // logical: device columns 1 and 2
  ASSERT_TRUE(platformTestWriteDcPng(dc, &area, "area.png"));
  // Nine one-bit pixels need a second byte per row, so a width rounded to whole bytes would not
  // read back as 9.
  ASSERT_TRUE(platformTestWriteBitmapPng(CreateBitmap(9, 1, 1, 1, nullptr), "mono.png"));
  Picture picture;
  std::string error;
  ASSERT_TRUE(platform::gdi::pictureReadPng("area.png", picture, &error)) << error;
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(picture.at(0, 0), 0x123456u);
  EXPECT_EQ(picture.at(1, 1), 0u);
  ASSERT_TRUE(platform::gdi::pictureReadPng("mono.png", picture, &error)) << error;
  EXPECT_EQ(picture.width, 9);
  // The brush and the bitmap are selected out first: neither may be deleted while a DC holds it.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, old);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST(Png, DifferencePictureShowsExpectedActualAndTheChangedPixels) {
  Picture expected{2, 1, {0x404040, 0x808080}}, actual{1, 2, {0x404040, 0x00FF00}};
  EXPECT_FALSE(platform::gdi::picturesEqual(expected, actual));
  // Each of the three panels takes the larger width and height of the two inputs, 2 by 2 here:
  // expected in columns 0-1, actual in 2-3, difference in 4-5. Dimming takes 0x40 down to 0x10.
  Picture diff = platform::gdi::pictureDifference(expected, actual);
  ASSERT_EQ(diff.width, 6);
  ASSERT_EQ(diff.height, 2);
  EXPECT_EQ(diff.at(0, 0), 0x404040u);  // expected
  EXPECT_EQ(diff.at(2, 0), 0x404040u);  // actual
  EXPECT_EQ(diff.at(3, 0), 0x808080u) << "padding";
  EXPECT_EQ(diff.at(4, 0), 0x101010u) << "an equal pixel, dimmed";
  EXPECT_EQ(diff.at(5, 0), 0xFF0000u) << "only in the expected picture";
  EXPECT_EQ(diff.at(4, 1), 0xFF0000u) << "only in the actual picture";
  EXPECT_TRUE(platform::gdi::picturesEqual(expected, expected));
}

TEST(Png, MissingForeignAndDamagedFilesAreRefused) {
  Picture picture{3, 3, std::vector<uint32_t>(9, 0x112233)};
  ASSERT_TRUE(platform::gdi::pictureWritePng(picture, "good.png"));
  std::ifstream in("good.png", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Half the file still holds the whole signature, so the reader must notice the missing rest. The
  // temporary stream closes with its statement, before the file is read.
  std::ofstream("truncated.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream("text.png") << "not a picture";
  for (const char *path : {"absent.png", "text.png", "truncated.png"}) {
    Picture out;
    std::string error;
    EXPECT_FALSE(platform::gdi::pictureReadPng(path, out, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
  EXPECT_FALSE(platform::gdi::pictureWritePng(Picture{}, "empty.png"));
  EXPECT_FALSE(platform::gdi::pictureWritePng(picture, "no-such-folder/x.png"));
}

}  // namespace
