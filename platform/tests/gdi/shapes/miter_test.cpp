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
