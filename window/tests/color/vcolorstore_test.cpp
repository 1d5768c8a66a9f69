// The stored form of a colour, new and old, both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/color/vcolor.h"
#include "window/tests/support/window_test.h"

namespace {

using wintest::N;
using wintest::Scratch;

// Checks the integer tags that vcolorStore writes into a dictionary and what the three loaders
// make of them. A stored colour has a model number and components, plus a delta type, deltas and a
// dither limit where these differ from the defaults. Some tests store colours built by the setters
// and load them back; others write tags by hand to reach forms that the store does not produce.
// Specs are interned, so one pointer comparison covers model, deltas and dither limit together.
bool has(vresource dict, const char *tag) {
  vresource ignored;
  return vresourceTestGet(dict, N(tag), &ignored);
}
int32_t integer(vresource dict, const char *tag) { return vresourceGetInteger(dict, N(tag)); }

// Colours built by the setters, stored and loaded back: the same model,
// components and (interned) spec.
TEST(StoredColour, RoundTripOfEveryModelAndDeltaType) {
  struct Case {
    const char *what;
    void (*make)(vcolor *);
    // 0 is RGB, 1 is HLS and 2 is CMY.
    int storedClass;
    int storedType;  // -1: none written
  };
  // The delta type is the model number, plus 16 when a single delta serves all three components:
  // HLS is 17 with one delta and 1 with three. One set delta among three still counts as the
  // three-delta form.
  const Case cases[] = {
      {"plain RGB", [](vcolor *c) { vcolorSetRGB(c, 1, 65535, 300); }, 0, -1},
      {"RGB, one delta", [](vcolor *c) { vcolorSetRGBDelta(c, 40); }, 0, 16},
      {"RGB, three deltas", [](vcolor *c) { vcolorSetRGBDeltas(c, 1, 2, 3); }, 0, 0},
      {"RGB, one of three deltas set", [](vcolor *c) { vcolorSetRGBDeltas(c, vcolorDELTA_UNSET, 0, vcolorDELTA_UNSET); }, 0, 0},
      {"HLS, one delta", [](vcolor *c) { vcolorSetHLS(c, 9, 8, 7), vcolorSetHLSDelta(c, 5); }, 1, 17},
      {"HLS, three deltas", [](vcolor *c) { vcolorSetHLSDeltas(c, 4, 5, 6); }, 1, 1},
      {"CMY, one delta", [](vcolor *c) { vcolorSetCMYDelta(c, 0); }, 2, 18},
      {"CMY, three deltas and a dither limit",
       [](vcolor *c) { vcolorSetCMYDeltas(c, 7, 8, 9), vcolorSetMaxDotDither(c, 16); }, 2, 2},
      {"HLS without deltas", [](vcolor *c) { vcolorSetModel(c, &vcolorModelHLS); }, 1, -1},
  };
  for (const Case &c : cases) {
    Scratch file;
    vresource stored = file.dict("colour");
    vcolor colour;
    vcolorInit(&colour);
    // Each case starts from this RGB colour. Setting HLS or CMY deltas also changes the model, so
    // cases that set only deltas store converted components, and the loaded ones are compared with
    // those.
    vcolorSetRGB(&colour, 1000, 2000, 3000);
    c.make(&colour);
    vcolorStore(&colour, stored);
    EXPECT_EQ(vresourceGetTag(stored, N("Type")), N("vcolorSpec")) << c.what;
    EXPECT_EQ(integer(stored, "vcolorClass"), c.storedClass) << c.what;
    EXPECT_EQ(has(stored, "vcolorDeltaType"), c.storedType >= 0) << c.what;
    if (c.storedType >= 0) {
      EXPECT_EQ(integer(stored, "vcolorDeltaType"), c.storedType) << c.what;
    }
    // Types 0, 1 and 2 carry three deltas, so the second is present; 16, 17 and 18 write only the
    // first.
    EXPECT_EQ(has(stored, "vcolorDelta2"), c.storedType >= 0 && c.storedType < 16) << c.what;

    vcolor *loaded = vcolorLoad(stored);
    // Pointer equality is enough here: loading an equal spec must find the interned one.
    EXPECT_EQ(loaded->spec, colour.spec) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded->component[i], colour.component[i]) << c.what;
    vcolorDestroy(loaded);
  }
}

TEST(StoredColour, DefaultsAreNotWritten) {
  Scratch file;
  vresource stored = file.dict("colour");
  // Black RGB without deltas and with the default dither limit, so the optional tags have nothing
  // to say.
  vcolor colour;
  vcolorInit(&colour);
  vcolorStore(&colour, stored);
  EXPECT_FALSE(has(stored, "vcolorDeltaType"));
  EXPECT_FALSE(has(stored, "vcolorDelta1"));
  EXPECT_FALSE(has(stored, "vcolorMaxDotDither"));
  EXPECT_EQ(integer(stored, "vcolorComponent3"), 0);
}

// A store removes the colour tags it does not write, so a delta or dither
// limit of an earlier store never comes back.
TEST(StoredColour, StaleTagsAreRemoved) {
  Scratch file;
  vresource stored = file.dict("colour");
  vresourceSetInteger(stored, N("vcolorRGBDelta"), 5);     // an older form's delta
  vresourceSetInteger(stored, N("vcolorComponent4"), 1);   // never read
  vresourceSetInteger(stored, N("Other"), 12);             // not a colour tag: kept
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGBDeltas(&colour, 1, 2, 3);
  vcolorSetMaxDotDither(&colour, 16);
  vcolorStore(&colour, stored);
  EXPECT_TRUE(has(stored, "vcolorDelta3"));
  EXPECT_TRUE(has(stored, "vcolorMaxDotDither"));

  // Going from three deltas to one changes the type from 0 to 16. The first delta is overwritten,
  // but the second and third must be removed, or they would linger from the earlier store.
  vcolorSetRGBDelta(&colour, 9);
  vcolorStore(&colour, stored);
  EXPECT_EQ(integer(stored, "vcolorDeltaType"), 16);
  EXPECT_FALSE(has(stored, "vcolorDelta2"));
  EXPECT_FALSE(has(stored, "vcolorDelta3"));

  // A new colour is used because the old one still carries its delta and dither limit in its spec.
  vcolor plain;
  vcolorInit(&plain);
  vcolorSetRGB(&plain, 4, 5, 6);
  vcolorStore(&plain, stored);
  for (const char *tag : {"vcolorDeltaType", "vcolorDelta1", "vcolorMaxDotDither", "vcolorRGBDelta", "vcolorComponent4"})
    EXPECT_FALSE(has(stored, tag)) << tag;
  EXPECT_TRUE(has(stored, "Other"));
  vcolor back;
  vcolorLoadInit(&back, stored);
  // Equal to a spec that never had deltas, so nothing from the earlier stores came back through
  // the load.
  EXPECT_EQ(back.spec, plain.spec);
}

// Hand-made dictionaries: the older form, missing tags, values outside 16
// bits, and what is refused.
TEST(StoredColour, LoadingWrittenDictionaries) {
  struct Tag {
    const char *name;
    int32_t value;
  };
  struct Case {
    const char *what;
    std::vector<Tag> tags;
    const vcolorModel *model;
    uint16_t c1, c2, c3;
    // What the spec holds after loading. A colour without deltas still has a type here, 16 plus
    // the model number, with the delta unset; 4 is the default dither limit.
    uint16_t deltaType, delta1, dither;
  };
  // Without "vcolorClass" the older form is read as RGB, with "vcolorRGBDelta" as its single
  // delta. Where model and delta type disagree, the delta type wins and the components are
  // converted: pure red becomes hue 0, lightness 65535 / 2 = 32767 and saturation 65535. Values
  // keep their low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535.
  const Case cases[] = {
      {"older form", {{"vcolorComponent1", 1}, {"vcolorComponent2", 2}, {"vcolorComponent3", 3}},
       &vcolorModelRGB, 1, 2, 3, 16, vcolorDELTA_UNSET, 4},
      {"older form with its delta and a dither limit",
       {{"vcolorComponent1", 1}, {"vcolorComponent3", 3}, {"vcolorRGBDelta", 77}, {"vcolorMaxDotDither", 0}},
       &vcolorModelRGB, 1, 0, 3, 16, 77, 0},
      {"missing components read as 0", {{"vcolorClass", 1}, {"vcolorComponent2", 500}},
       &vcolorModelHLS, 0, 500, 0, 17, vcolorDELTA_UNSET, 4},
      {"an RGB model with HLS deltas becomes HLS",
       {{"vcolorClass", 0}, {"vcolorComponent1", 65535}, {"vcolorDeltaType", 17}, {"vcolorDelta1", 8}},
       &vcolorModelHLS, 0, 32767, 65535, 17, 8, 4},
      {"a missing delta is unset", {{"vcolorClass", 2}, {"vcolorDeltaType", 2}, {"vcolorDelta2", 6}},
       &vcolorModelCMY, 0, 0, 0, 2, vcolorDELTA_UNSET, 4},
      {"integers are taken to 16 bits", {{"vcolorClass", 0}, {"vcolorComponent1", 70000}, {"vcolorComponent2", -1}},
       &vcolorModelRGB, 4464, 65535, 0, 16, vcolorDELTA_UNSET, 4},
  };
  for (const Case &c : cases) {
    // A fresh dictionary for each case, since several depend on tags being absent.
    Scratch file;
    vresource stored = file.dict("colour");
    // "Type" is not among the tags written, so these loads do not depend on it.
    for (const Tag &t : c.tags) vresourceSetInteger(stored, N(t.name), t.value);
    vcolor colour;
    vcolorLoadInit(&colour, stored);
    EXPECT_EQ(colour.spec->model, c.model) << c.what;
    EXPECT_EQ(colour.component[0], c.c1) << c.what;
    EXPECT_EQ(colour.component[1], c.c2) << c.what;
    EXPECT_EQ(colour.component[2], c.c3) << c.what;
    EXPECT_EQ(colour.spec->deltaType, c.deltaType) << c.what;
    EXPECT_EQ(colour.spec->delta[0], c.delta1) << c.what;
    EXPECT_EQ(colour.spec->maxDotDither, c.dither) << c.what;
  }

  const char *const badModel = "stored colour model is not 0, 1 or 2";
  const char *const badType = "stored colour delta type is not 0, 1, 2, 16, 17 or 18";
  struct Refused {
    const char *what;
    std::vector<Tag> tags;
    const char *message;
  };
  // 3 and 19 lie just past the two valid runs, 0 to 2 and 16 to 18. 32 would pass as 0 if only the
  // low five bits were checked, as 32 AND 31 is 0. The last case shows that a second component
  // alone does not mark the older form; it takes the first.
  const Refused refused[] = {
      {"model 3", {{"vcolorClass", 3}}, badModel},
      {"model -1", {{"vcolorClass", -1}}, badModel},
      {"delta type 3", {{"vcolorClass", 0}, {"vcolorDeltaType", 3}}, badType},
      {"delta type 19", {{"vcolorClass", 0}, {"vcolorDeltaType", 19}}, badType},
      {"delta type 32 (a sixth bit)", {{"vcolorClass", 0}, {"vcolorDeltaType", 32}}, badType},
      {"no model, no first component", {{"vcolorComponent2", 3}},
       "stored colour has neither vcolorClass nor vcolorComponent1"},
  };
  for (const Refused &r : refused) {
    Scratch file;
    vresource stored = file.dict("colour");
    for (const Tag &t : r.tags) vresourceSetInteger(stored, N(t.name), t.value);
    // The load raises before returning a colour, so there is nothing to destroy.
    auto [exception, message] = raisedWithMessage([&] { vcolorLoad(stored); });
    EXPECT_EQ(exception, &vexArgClass) << r.what;
    EXPECT_EQ(message, r.message) << r.what;
  }
}

TEST(StoredColour, LoadInternSharesTheColour) {
  Scratch file;
  vresource stored = file.dict("colour");
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, 65535, 65535, 65535);
  vcolorStore(&colour, stored);
  // Stored white comes back as the permanent shared object, not as a copy.
  EXPECT_EQ(vcolorLoadIntern(stored), vcolorGetWhite());
  vcolorSetRGB(&colour, 1, 1, 1);
  vcolorStore(&colour, stored);
  vcolorShared *shared = vcolorLoadIntern(stored);
  EXPECT_EQ(vcolorLoadIntern(stored), shared);
  // Each load takes its own reference, so two loads of one dictionary need two releases.
  EXPECT_EQ(shared->count, 2);
}

}  // namespace
