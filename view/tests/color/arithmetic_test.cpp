// The chooser's arithmetic: slider values and edited numbers as
// components (percent rows round, the hue row scales to 360 degrees, the
// HLS lightness and saturation rows truncate), the gray level's weights,
// and the edits' text.
#include <gtest/gtest.h>

#include <string>

#include "view/color/vcolorchsr_int.h"

namespace {

TEST(ChooserArithmetic, SliderValuesBecomeComponents) {
  struct Case {
    int32_t slider;
    uint16_t component;
  } const cases[] = {
      {0, 0},         {1, 6},            // 6.5535 truncated
      {5000, 32767},  {9999, 65528},     // 65528.4465 truncated
      {10000, 65535},                    // the top
      {-1, 0},        {10001, 65535},    // clamped on both sides
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slider);
    EXPECT_EQ(_vcolorchsrComponentFromSlider(c.slider), c.component);
  }
}

TEST(ChooserArithmetic, EditedNumbersBecomeComponentsAndSliderValues) {
  struct Case {
    int kind;
    double x;
    uint16_t component;
    int32_t slider;
  } const cases[] = {
      // Percent rows round x * 655.35.
      {_vcolorchsrROW_PERCENT, 100, 65535, 10000},
      {_vcolorchsrROW_PERCENT, 0.01, 7, 1},  // round(6.5535)
      {_vcolorchsrROW_PERCENT, 0, 0, 0},
      {_vcolorchsrROW_PERCENT, 50, 32768, 5000},  // round(32767.5)
      {_vcolorchsrROW_PERCENT, 100.01, 65535, 10000},
      {_vcolorchsrROW_PERCENT, -3, 0, 0},
      // The hue row: degrees to 65535 / 360, the slider 10000 / 360.
      {_vcolorchsrROW_HUE, 360, 65535, 10000},
      {_vcolorchsrROW_HUE, 180, 32767, 5000},
      {_vcolorchsrROW_HUE, 400, 65535, 10000},
      {_vcolorchsrROW_HUE, -1, 0, 0},
      // HLS lightness and saturation truncate x / 100 * 65535.
      {_vcolorchsrROW_HLS_PERCENT, 0.01, 6, 1},
      {_vcolorchsrROW_HLS_PERCENT, 50, 32767, 5000},
      {_vcolorchsrROW_HLS_PERCENT, 100, 65535, 10000},
      {_vcolorchsrROW_HLS_PERCENT, 101, 65535, 10000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " x " << c.x);
    int32_t slider = -1;
    EXPECT_EQ(_vcolorchsrComponentFromEdit(c.kind, c.x, &slider), c.component);
    EXPECT_EQ(slider, c.slider);
  }
}

TEST(ChooserArithmetic, GrayWeighsRedGreenAndBlue) {
  struct Case {
    uint16_t r, g, b, gray;
  } const cases[] = {
      {65535, 0, 0, 19594},      // 19595 * 65535 / 65536
      {0, 65535, 0, 38468},
      {0, 0, 65535, 7470},
      {65535, 65535, 65535, 65534},  // the weights sum to 65535, not 65536
      {0, 0, 0, 0},
      {65535, 32768, 0, 38829},  // (19595 * 65535 + 38469 * 32768) / 65536
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    vcolor rgb;
    vcolorInitModel(&rgb, &vcolorModelRGB);
    vcolorSetRGB(&rgb, c.r, c.g, c.b);
    EXPECT_EQ(_vcolorchsrGray(&rgb), c.gray);
  }
}

TEST(ChooserArithmetic, EditsShowPercentsAndDegrees) {
  struct Case {
    int kind;
    uint16_t component;
    const char *text;
  } const cases[] = {
      {_vcolorchsrROW_PERCENT, 65535, "100.00"},  {_vcolorchsrROW_PERCENT, 7, "0.01"},
      {_vcolorchsrROW_PERCENT, 0, "0.00"},        {_vcolorchsrROW_HLS_PERCENT, 32767, "50.00"},
      {_vcolorchsrROW_HUE, 65535, "360.00"},      {_vcolorchsrROW_HUE, 32767, "180.00"},
  };
  for (const Case &c : cases) {
    char text[32];
    _vcolorchsrFormatComponent(c.kind, c.component, text, sizeof text);
    EXPECT_EQ(std::string(text), c.text) << c.kind << " " << c.component;
  }
  // A buffer too small is cut, never overrun.
  char small[4] = {'x', 'x', 'x', 'x'};
  _vcolorchsrFormatComponent(_vcolorchsrROW_PERCENT, 65535, small, 3);
  EXPECT_EQ(std::string(small), "10");
}

}  // namespace
