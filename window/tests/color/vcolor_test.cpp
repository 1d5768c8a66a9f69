// Colour values: models and conversions, the scaling of components, specs
// and their interning, blending.
#include <gtest/gtest.h>

#include <array>

#include "window/color/vcolor.h"
#include "window/tests/support/window_test.h"

namespace {

using Components = std::array<uint16_t, 3>;

Components rgbOf(const vcolor &c) {
  Components out;
  vcolorGetRGB(&c, &out[0], &out[1], &out[2]);
  return out;
}
Components hlsOf(const vcolor &c) {
  Components out;
  vcolorGetHLS(&c, &out[0], &out[1], &out[2]);
  return out;
}
Components cmyOf(const vcolor &c) {
  Components out;
  vcolorGetCMY(&c, &out[0], &out[1], &out[2]);
  return out;
}
Components own(const vcolor &c) { return {c.component[0], c.component[1], c.component[2]}; }

vcolor rgb(uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  return c;
}

TEST(Colour, InitIsBlackInTheDefaultSpecOfItsModel) {
  struct Case {
    const vcolorModel *model;
    uint16_t deltaType;
  };
  for (Case c : {Case{&vcolorModelRGB, 16}, Case{&vcolorModelHLS, 17}, Case{&vcolorModelCMY, 18}}) {
    vcolor colour;
    vcolorInitModel(&colour, c.model);
    EXPECT_EQ(own(colour), (Components{0, 0, 0}));
    EXPECT_EQ(colour.spec->model, c.model);
    EXPECT_EQ(colour.spec->deltaType, c.deltaType);
    EXPECT_EQ(colour.spec->delta[0], vcolorDELTA_UNSET);
    EXPECT_EQ(colour.spec->maxDotDither, 4);
    EXPECT_EQ(colour.spec->reserved, 0);
  }
  vcolor plain;
  vcolorInit(&plain);
  vcolor model;
  vcolorInitModel(&model, &vcolorModelRGB);
  EXPECT_EQ(plain.spec, model.spec) << "one default spec per model";

  static const vcolorModel bogus = vcolorModelRGB;
  EXPECT_EQ(raised([&] { vcolorInitModel(&plain, &bogus); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vcolorCreateModel(&bogus); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vcolorSetModel(&plain, &bogus); }), &vexArgClass);
}

// The Decision behind the scaling: c / 65535.0 brings every component back
// unchanged, where multiplying by the double nearest 1/65535 loses one for
// 88 values.
TEST(Colour, EveryComponentSurvivesTheScaledForm) {
  int lost = 0;
  for (uint32_t c = 0; c <= 65535; ++c)
    if (vcolorComponentFromReal(vcolorComponentToReal(static_cast<uint16_t>(c))) != c) ++lost;
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(vcolorComponentFromReal(-0.25), 0);
  EXPECT_EQ(vcolorComponentFromReal(1.5), 65535);
  EXPECT_EQ(vcolorComponentFromReal(0.0 / 0.0), 0);
}

// Expected values follow from the hue circle (red 0, yellow 1/6, green 1/3,
// cyan 1/2, blue 2/3, magenta 5/6 of 65535, truncated), lightness (max + min) / 2
// and saturation 1 for every fully saturated colour.
TEST(Colour, RGBToHLS) {
  struct Case {
    Components in, hls;
  };
  const Case cases[] = {
      {{65535, 0, 0}, {0, 32767, 65535}},
      {{65535, 65535, 0}, {10922, 32767, 65535}},
      {{0, 65535, 0}, {21845, 32767, 65535}},
      {{0, 65535, 65535}, {32767, 32767, 65535}},
      {{0, 0, 65535}, {43690, 32767, 65535}},
      {{65535, 0, 65535}, {54612, 32767, 65535}},
      {{65535, 32768, 0}, {5461, 32767, 65535}},  // hue (g - b) / (max - min) / 6
      {{32768, 32768, 32768}, {0, 32768, 0}},      // grey: hue and saturation 0
      {{0, 0, 0}, {0, 0, 0}},
      {{65535, 65535, 65535}, {0, 65535, 0}},
  };
  for (const Case &c : cases) {
    vcolor colour = rgb(c.in[0], c.in[1], c.in[2]);
    EXPECT_EQ(hlsOf(colour), c.hls) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    vcolorSetModel(&colour, &vcolorModelHLS);
    EXPECT_EQ(colour.spec->model, &vcolorModelHLS);
    EXPECT_EQ(own(colour), c.hls);
  }
}

TEST(Colour, HLSToRGB) {
  struct Case {
    Components hls, rgb;
  };
  const Case cases[] = {
      {{0, 65535, 0}, {65535, 65535, 65535}},
      // Lightness just below 1/2: q = 2 s l = 65534 / 65535, m = 0.
      {{21845, 32767, 65535}, {0, 65534, 0}},  // a third of a turn: green
      {{43690, 32767, 65535}, {0, 0, 65534}},  // two thirds: blue
      {{10922, 32767, 65535}, {65534, 65531, 0}},  // k just below 1: yellow, g = q k
      // Lightness above 1/2: q = 2 s (1 - l), m = l - q / 2.
      {{0, 49151, 65535}, {65535, 32767, 32767}},
  };
  for (const Case &c : cases) {
    vcolor colour;
    vcolorInitModel(&colour, &vcolorModelHLS);
    vcolorSetHLS(&colour, c.hls[0], c.hls[1], c.hls[2]);
    EXPECT_EQ(rgbOf(colour), c.rgb) << c.hls[0] << " " << c.hls[1] << " " << c.hls[2];
  }
  // Without saturation every lightness is a grey of that value.
  int wrong = 0;
  vcolor grey;
  vcolorInitModel(&grey, &vcolorModelHLS);
  for (uint32_t l = 0; l <= 65535; ++l) {
    vcolorSetHLS(&grey, 12345, static_cast<uint16_t>(l), 0);
    if (rgbOf(grey) != Components{uint16_t(l), uint16_t(l), uint16_t(l)}) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Colour, CMYIsTheComplementBothWays) {
  vcolor colour = rgb(0, 1, 65535);
  EXPECT_EQ(cmyOf(colour), (Components{65535, 65534, 0}));
  vcolorSetModel(&colour, &vcolorModelCMY);
  EXPECT_EQ(own(colour), (Components{65535, 65534, 0}));
  vcolorSetModel(&colour, &vcolorModelRGB);
  EXPECT_EQ(own(colour), (Components{0, 1, 65535}));

  // HLS and CMY convert through RGB.
  vcolor hls;
  vcolorInitModel(&hls, &vcolorModelHLS);
  vcolorSetHLS(&hls, 0, 65535, 0);
  vcolorSetModel(&hls, &vcolorModelCMY);
  EXPECT_EQ(own(hls), (Components{0, 0, 0}));
  vcolorSetModel(&hls, &vcolorModelHLS);
  EXPECT_EQ(own(hls), (Components{0, 65535, 0}));

  vcolor black, cmyWhite;
  vcolorInit(&black);
  vcolorInitModel(&cmyWhite, &vcolorModelCMY);
  vcolorSetCMY(&cmyWhite, 65535, 65535, 65535);
  EXPECT_TRUE(vcolorEqual(&black, &cmyWhite)) << "equal RGB, whatever the models and specs";
  vcolorSetCMY(&cmyWhite, 65535, 65535, 65534);
  EXPECT_FALSE(vcolorEqual(&black, &cmyWhite));
}

// A colour set from another model's components keeps its own model and spec.
TEST(Colour, SettingAnotherModelKeepsModelAndSpec) {
  vcolor colour;
  vcolorInitModel(&colour, &vcolorModelHLS);
  vcolorSetHLSDeltas(&colour, 1, 2, 3);
  const vcolorSpec *spec = colour.spec;
  vcolorSetRGB(&colour, 0, 65535, 0);
  EXPECT_EQ(colour.spec, spec);
  EXPECT_EQ(own(colour), (Components{21845, 32767, 65535}));
  vcolorSetCMY(&colour, 65535, 65535, 0);  // blue
  EXPECT_EQ(own(colour), (Components{43690, 32767, 65535}));
  // Read back through RGB: lightness 32767 makes q = 65534 / 65535.
  EXPECT_EQ(vcolorGetBlue(&colour), 65534);
  EXPECT_EQ(vcolorGetYellow(&colour), 1);
  EXPECT_EQ(vcolorGetHue(&colour), 43690);

  double r, g, b;
  vcolorGetRGBReal(&colour, &r, &g, &b);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(b, 65534 / 65535.0);
  double h, l, s;
  vcolorGetHLSReal(&colour, &h, &l, &s);
  EXPECT_EQ(l, 32767 / 65535.0);
}

TEST(Colour, DeltasMoveTheColourIntoTheirModel) {
  vcolor colour = rgb(65535, 0, 0);
  vcolorSetHLSDelta(&colour, 700);
  EXPECT_EQ(colour.spec->model, &vcolorModelHLS);
  EXPECT_EQ(own(colour), (Components{0, 32767, 65535}));
  EXPECT_EQ(colour.spec->deltaType, 17);
  EXPECT_EQ(colour.spec->delta[0], 700);

  vcolorSetCMYDeltas(&colour, 1, 2, 3);
  EXPECT_EQ(colour.spec->model, &vcolorModelCMY);
  EXPECT_EQ(colour.spec->deltaType, 2);
  EXPECT_EQ(colour.spec->delta[2], 3);
}

// Conversions carry the tolerances: complements change only the delta
// type's model, HLS conversions make one delta from a single one or the
// mean of three.
TEST(Colour, ConversionsCarryTheSpec) {
  struct Case {
    const char *what;
    void (*set)(vcolor *);
    const vcolorModel *target;
    uint16_t type, delta1;
  };
  const Case cases[] = {
      {"three RGB to CMY", [](vcolor *c) { vcolorSetRGBDeltas(c, 1, 2, 3); }, &vcolorModelCMY, 2, 1},
      {"single RGB to CMY", [](vcolor *c) { vcolorSetRGBDelta(c, 9); }, &vcolorModelCMY, 18, 9},
      {"single RGB to HLS", [](vcolor *c) { vcolorSetRGBDelta(c, 500); }, &vcolorModelHLS, 17, 500},
      {"three RGB to HLS: the mean", [](vcolor *c) { vcolorSetRGBDeltas(c, 10, 20, 33); }, &vcolorModelHLS, 17, 21},
      // The integer mean: in doubles (each scaled, summed, times 1/3) this
      // gives 10.
      {"three equal RGB to HLS", [](vcolor *c) { vcolorSetRGBDeltas(c, 11, 11, 11); }, &vcolorModelHLS, 17, 11},
      // A sum that is no multiple of 3: the mean truncated, never rounded.
      {"a mean of 9.67", [](vcolor *c) { vcolorSetRGBDeltas(c, 10, 10, 9); }, &vcolorModelHLS, 17, 9},
      {"a mean of 10.67", [](vcolor *c) { vcolorSetRGBDeltas(c, 10, 11, 11); }, &vcolorModelHLS, 17, 10},
      {"unset stays unset", [](vcolor *) {}, &vcolorModelHLS, 17, vcolorDELTA_UNSET},
      {"three HLS to RGB", [](vcolor *c) { vcolorSetHLSDeltas(c, 23, 23, 23); }, &vcolorModelRGB, 16, 23},
      {"single CMY to HLS", [](vcolor *c) { vcolorSetCMYDelta(c, 77); }, &vcolorModelHLS, 17, 77},
  };
  for (const Case &c : cases) {
    vcolor colour = rgb(100, 200, 300);
    c.set(&colour);
    vcolorSetMaxDotDither(&colour, 9);
    vcolorSetModel(&colour, c.target);
    EXPECT_EQ(colour.spec->model, c.target) << c.what;
    EXPECT_EQ(colour.spec->deltaType, c.type) << c.what;
    EXPECT_EQ(colour.spec->delta[0], c.delta1) << c.what;
    EXPECT_EQ(colour.spec->maxDotDither, 9) << c.what << ": the dither limit is kept";
  }
}

TEST(Colour, SpecsAreInterned) {
  vcolor a = rgb(1, 2, 3), b = rgb(4, 5, 6);
  vcolorSetRGBDeltas(&a, 7, 8, 9);
  vcolorSetRGBDeltas(&b, 7, 8, 9);
  EXPECT_EQ(a.spec, b.spec);
  vcolorSetMaxDotDither(&b, 16);
  EXPECT_NE(a.spec, b.spec);
  const vcolorSpec *spec = b.spec;
  vcolorSetMaxDotDither(&b, 16);
  EXPECT_EQ(b.spec, spec) << "an unchanged limit keeps the spec";
  vcolorSetMaxDotDither(&b, 4);
  EXPECT_EQ(b.spec, a.spec);

  // One delta for all: the other two do not count.
  vcolor c = rgb(0, 0, 0), d = rgb(0, 0, 0);
  vcolorSetRGBDeltas(&c, 1, 2, 3);
  vcolorSetRGBDelta(&c, 5);
  vcolorSetRGBDelta(&d, 5);
  EXPECT_EQ(c.spec, d.spec);
  EXPECT_EQ(c.spec->deltaType, 16);
}

TEST(Colour, PooledAndEmbeddedColours) {
  vcolor *pooled = vcolorCreateModel(&vcolorModelCMY);
  EXPECT_EQ(pooled->spec->model, &vcolorModelCMY);
  vcolor copy;
  vcolorSetCMY(pooled, 1, 2, 3);
  vcolorInitCopy(pooled, &copy);
  EXPECT_EQ(copy.spec, pooled->spec);
  EXPECT_EQ(own(copy), (Components{1, 2, 3}));
  vcolorDestroy(pooled);
  vcolorDestroy(&copy);  // embedded: left as it is
  EXPECT_EQ(own(copy), (Components{1, 2, 3}));
}

TEST(Colour, BlendInTheColoursOwnModel) {
  struct Case {
    const vcolorModel *model;
    Components from, to;
    double fraction;
    Components expected;
  };
  const Case cases[] = {
      {&vcolorModelRGB, {0, 0, 0}, {65535, 65535, 65535}, 0.5, {32767, 32767, 32767}},
      {&vcolorModelRGB, {10, 20, 30}, {65535, 0, 1000}, 0.0, {10, 20, 30}},
      {&vcolorModelRGB, {10, 20, 30}, {65535, 0, 1000}, 1.0, {65535, 0, 1000}},
      {&vcolorModelRGB, {100, 100, 100}, {200, 0, 100}, 2.0, {300, 0, 100}},
      {&vcolorModelRGB, {100, 100, 100}, {65535, 0, 100}, 2.0, {65535, 0, 100}},  // clamped
      // Hue blends as a plain number, not round the circle.
      {&vcolorModelHLS, {60000, 32767, 65535}, {0, 32767, 65535}, 0.5, {30000, 32767, 65535}},
  };
  for (const Case &c : cases) {
    vcolor colour, other;
    vcolorInitModel(&colour, c.model);
    vcolorInitModel(&other, c.model);
    colour.component[0] = c.from[0], colour.component[1] = c.from[1], colour.component[2] = c.from[2];
    other.component[0] = c.to[0], other.component[1] = c.to[1], other.component[2] = c.to[2];
    c.model->blend(&colour, c.fraction, &other);
    EXPECT_EQ(own(colour), c.expected) << c.fraction;
  }
  // The other colour is taken in the colour's model.
  vcolor hls, red = rgb(65535, 0, 0);
  vcolorInitModel(&hls, &vcolorModelHLS);
  vcolorSetHLS(&hls, 0, 0, 0);
  vcolorModelHLS.blend(&hls, 1.0, &red);
  EXPECT_EQ(own(hls), (Components{0, 32767, 65535}));
}

}  // namespace
