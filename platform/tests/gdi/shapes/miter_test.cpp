// The miter limit: where a wide pen's miter join is cut, kept by SaveDC,
// and the limits refused.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/tests/gdi/canvas.h"

namespace {

TEST(Shapes, TheMiterLimitCutsSharpJoins) {
  // A join of two lines 36.9 degrees apart: its miter reaches 3.16
  // half-widths beyond the corner (1 / sin(36.9 / 2 degrees)), to y = 3.35.
  const POINT sharp[3] = {{12, 40}, {20, 16}, {28, 40}};
  struct Case {
    float limit;
    bool tip;  // the miter's tip above the corner is painted
  };
  const Case cases[] = {{10, true}, {3.5f, true}, {3, false}, {1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    Canvas canvas(40, 44);
    LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
    Selected<HPEN> pen(canvas.dc, ExtCreatePen(PS_GEOMETRIC | PS_JOIN_MITER | PS_ENDCAP_FLAT, 8, &brush, 0, nullptr));
    ASSERT_TRUE(SetMiterLimit(canvas.dc, c.limit, nullptr));
    Polyline(canvas.dc, sharp, 3);
    EXPECT_EQ(canvas.at(20, 6) != RGB(255, 255, 255), c.tip);
    EXPECT_NE(canvas.at(20, 15), RGB(255, 255, 255)) << "the bevel is painted either way";
  }
}

TEST(Shapes, AMiterReachingFarPastTheSurfaceDrawsWhatTheSurfaceShowsOfIt) {
  // Two legs 600 wide leave (700, 350) to the right along (d, 1) and
  // (d - 1, 1), d = 2^23: a turn of 2^-46 radians. Under the greatest limit
  // the miter's tip lies some 2^55 pixels to the left, so this surface
  // shows the join as a band 600 tall from the corner to the left edge.
  // Under the default limit it is bevelled and the left stays white.
  const int d = 1 << 23;
  const POINT reversal[3] = {{700 + d, 351}, {700, 350}, {700 + d - 1, 351}};
  struct Case {
    float limit;
    bool band;
  };
  for (const Case &c : {Case{3.4e38f, true}, Case{10, false}}) {
    SCOPED_TRACE(c.limit);
    Canvas canvas(800, 700);
    LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
    Selected<HPEN> pen(canvas.dc, ExtCreatePen(PS_GEOMETRIC | PS_JOIN_MITER | PS_ENDCAP_FLAT, 600, &brush, 0, nullptr));
    ASSERT_TRUE(SetMiterLimit(canvas.dc, c.limit, nullptr));
    Polyline(canvas.dc, reversal, 3);
    for (int x : {0, 10, 350, 690}) {
      for (int y : {60, 350, 640}) EXPECT_EQ(canvas.at(x, y) != RGB(255, 255, 255), c.band) << x << "," << y;
      for (int y : {40, 660}) EXPECT_EQ(canvas.at(x, y), RGB(255, 255, 255)) << x << "," << y << " lies off the band";
    }
    EXPECT_NE(canvas.at(750, 350), RGB(255, 255, 255)) << "the legs";
  }
}

TEST(Shapes, TheMiterLimitIsKeptBySaveDcAndMustBeAtLeastOne) {
  Canvas canvas(4, 4);
  float limit = 0;
  ASSERT_TRUE(GetMiterLimit(canvas.dc, &limit));
  EXPECT_EQ(limit, 10.0f);
  int saved = SaveDC(canvas.dc);
  float previous = 0;
  ASSERT_TRUE(SetMiterLimit(canvas.dc, 2.5f, &previous));
  EXPECT_EQ(previous, 10.0f);
  for (float bad : {0.5f, -1.0f, std::nanf(""), INFINITY}) {
    SetLastError(0);
    EXPECT_FALSE(SetMiterLimit(canvas.dc, bad, nullptr)) << bad;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  GetMiterLimit(canvas.dc, &limit);
  EXPECT_EQ(limit, 2.5f);
  RestoreDC(canvas.dc, saved);
  GetMiterLimit(canvas.dc, &limit);
  EXPECT_EQ(limit, 10.0f);
}

}  // namespace
