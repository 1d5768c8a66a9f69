// Colour resolution: the default hooks, every entry derived from the class
// defaults, the caller's overrides against the application's scheme, the
// Background's dependents, replaced hooks, and indices outside 0-23.
#include "window/tests/app/app_test.h"

namespace {

using namespace apptest;

class Colours : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startAs("apptest.exe");
    application = vapplicationGetCurrent();
  }
  vapplication *application = nullptr;
};

TEST_F(Colours, TheDefaultDependentsHookDragsDisabledEntriesAndWhatTheColoursDeriveFrom) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x0, 0x0},            {0x1, 0xF0C03},  // Foreground: its disabled entry, 10, 11, 16-19
      {0x2, 0x2},            {0x4, 0xFAFBFE},  // Background: 1, 3-9, 11-15, 17, 19-23
      {0x5, 0xFFFFFF},       {0x10, 0x30},
      {0x100000, 0x300000},  {0x1000000, 0x0},  // beyond the 24 entries
  };
  for (const auto &[mask, expected] : cases)
    EXPECT_EQ(_vapplicationColorDependents(application, mask), expected) << std::hex << mask;
}

// With nothing set but the class defaults, black and white, every entry is
// derived from them.
TEST_F(Colours, EveryEntryFromTheClassDefaultsAlone) {
  const int expected[vcolorSchemeENTRY_COUNT] = {
      0,     43690, 65535, 65535,  // Foreground, its disabled form (mix), Background, disabled = B
      65535, 65535, 32766, 54610,  // ShadowTop clamped, disabled, ShadowBottom, disabled
      65535, 65535, 0,     43690,  // ForegroundHilite = B, disabled, BackgroundHilite = F, disabled
      65535, 65535, 58980, 58980,  // Emboss, disabled, Deboss, disabled
      0,     43690, 0,     43690,  // ColorBorder, disabled, ColorFocus, disabled
      65535, 65535, 32766, 54610,  // ShadowTopDark, disabled, ShadowBottomDark, disabled
  };
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    int v = expected[i];
    EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, i)), (RGB{v, v, v})) << "entry " << i;
  }
  vcolorScheme all{};
  vapplicationDetermineColors(application, vcolorSchemeALL, &all);
  EXPECT_EQ(all.mask, vcolorSchemeALL);
  EXPECT_EQ(rgbOf(all.entries[7]), (RGB{54610, 54610, 54610}));
}

TEST_F(Colours, AskingForTheDisabledForegroundAloneResolvesTheForegroundToo) {
  vcolorScheme out{};
  vapplicationDetermineColors(application, 1u << 1, &out);
  EXPECT_EQ(out.mask, 0x3u);
  EXPECT_EQ(rgbOf(out.entries[0]), (RGB{0, 0, 0}));
}

TEST_F(Colours, TheApplicationsSchemeComesBeforeTheClassDefaults) {
  vcolorShared *red = rgb(0xC000, 0, 0);
  vapplicationSetColor(application, vcolorSchemeFOREGROUND, red);
  vcolorRelease(red);
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, 0)), (RGB{0xC000, 0, 0}));
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, 1)), (RGB{(0xC000 + 2 * 65535) / 3, 43690, 43690}));
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, vcolorSchemeCOLOR_BORDER)), (RGB{0xC000, 0, 0}));
  vapplicationSetColor(application, vcolorSchemeFOREGROUND, nullptr);
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, 0)), (RGB{0, 0, 0}));
}

// A caller (a window) that sets its own background gets the shadows,
// embossing and the dark shadows derived from that background, even where
// the application holds entries of its own: they depend on the
// application's background and are stale.
TEST_F(Colours, AnOverriddenBackgroundReDerivesItsDependentsTheDarkShadowsIncluded) {
  vcolorShared *own = rgb(1, 1, 1);
  for (int entry : {vcolorSchemeSHADOW_TOP, vcolorSchemeSHADOW_BOTTOM, vcolorSchemeSHADOW_TOP_DARK,
                    vcolorSchemeSHADOW_BOTTOM_DARK, vcolorSchemeCOLOR_FOCUS})
    vapplicationSetColor(application, entry, own);
  vcolorRelease(own);
  vcolorShared *background = rgb(0xC000, 0x4000, 0x2000);
  const int32_t list[] = {vcolorSchemeSHADOW_TOP, vcolorSchemeSHADOW_BOTTOM,     vcolorSchemeBACKGROUND_EMBOSS,
                          vcolorSchemeBACKGROUND_DEBOSS, vcolorSchemeSHADOW_TOP_DARK, vcolorSchemeSHADOW_BOTTOM_DARK,
                          vcolorSchemeCOLOR_FOCUS,       vcolorSchemeFOREGROUND};
  vcolorShared *out[8];
  vapplicationDetermineColorList(application, 1u << vcolorSchemeBACKGROUND, &background, list, 8, out);
  EXPECT_EQ(rgbOf(out[0]), (RGB{61438, 20479, 10239}));
  EXPECT_EQ(rgbOf(out[1]), (RGB{24575, 8191, 4095}));
  EXPECT_EQ(rgbOf(out[2]), (RGB{54066, 18022, 9011}));
  EXPECT_EQ(rgbOf(out[3]), (RGB{44236, 14745, 7372}));
  EXPECT_EQ(rgbOf(out[4]), (RGB{61438, 20479, 10239})) << "ShadowTopDark";
  EXPECT_EQ(rgbOf(out[5]), (RGB{24575, 8191, 4095})) << "ShadowBottomDark";
  EXPECT_EQ(rgbOf(out[6]), (RGB{1, 1, 1})) << "the focus colour does not depend on the background";
  EXPECT_EQ(rgbOf(out[7]), (RGB{0, 0, 0}));

  // The same background as the application's is no override at all.
  vapplicationSetColor(application, vcolorSchemeBACKGROUND, background);
  vapplicationDetermineColorList(application, 1u << vcolorSchemeBACKGROUND, &background, list, 1, out);
  EXPECT_EQ(rgbOf(out[0]), (RGB{1, 1, 1}));
  vcolorRelease(background);
}

// The known colours come one per set bit of the mask, lowest first; a null
// one clears its entry.
TEST_F(Colours, TheListTakesOneKnownColourPerMaskBitAndAnswersInListOrder) {
  vcolorShared *foreground = rgb(0x3000, 0x3000, 0x3000);
  vcolorShared *known[] = {foreground, nullptr};
  const int32_t list[] = {vcolorSchemeSHADOW_BOTTOM, 0x100 | vcolorSchemeFOREGROUND, 1};
  vcolorShared *out[3];
  vapplicationDetermineColorList(application, (1u << 0) | (1u << 2), known, list, 3, out);
  EXPECT_EQ(rgbOf(out[0]), (RGB{32766, 32766, 32766})) << "the class background again";
  EXPECT_EQ(rgbOf(out[1]), (RGB{0x3000, 0x3000, 0x3000})) << "only the low byte is the index";
  EXPECT_EQ(rgbOf(out[2]), (RGB{(0x3000 + 2 * 65535) / 3, (0x3000 + 2 * 65535) / 3, (0x3000 + 2 * 65535) / 3}));
  vcolorRelease(foreground);
}

// A derivation hook of the application's own is used, also for the normal
// entry that a disabled one is mixed from.
vcolorShared *greenHilite(vapplication *application, const vcolorScheme *scheme, int index) {
  if (index == vcolorSchemeFOREGROUND_HILITE) return rgb(1, 2, 3);
  return _vapplicationDeriveColor(application, scheme, index);
}
uint32_t nothingDepends(vapplication *, uint32_t mask) { return mask; }

TEST_F(Colours, ReplacedHooksAreUsed) {
  vapplicationSetDeriveHook(application, greenHilite);
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, vcolorSchemeFOREGROUND_HILITE)), (RGB{1, 2, 3}));
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, vcolorSchemeFOREGROUND_HILITE + 1)),
            (RGB{43690, 43690, 43691}));
  EXPECT_EQ(rgbOf(vapplicationDetermineColor(application, vcolorSchemeSHADOW_BOTTOM)), (RGB{32766, 32766, 32766}));

  // With nothing depending on the background, the application's shadow
  // stays in force beside a caller's background.
  vcolorShared *own = rgb(7, 7, 7);
  vapplicationSetColor(application, vcolorSchemeSHADOW_TOP, own);
  vcolorRelease(own);
  vapplicationSetDependentsHook(application, nothingDepends);
  vcolorShared *background = rgb(0xC000, 0x4000, 0x2000);
  const int32_t list[] = {vcolorSchemeSHADOW_TOP};
  vcolorShared *out[1];
  vapplicationDetermineColorList(application, 1u << vcolorSchemeBACKGROUND, &background, list, 1, out);
  EXPECT_EQ(rgbOf(out[0]), (RGB{7, 7, 7}));
  vcolorRelease(background);

  EXPECT_EQ(raised([&] { vapplicationSetDeriveHook(application, nullptr); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vapplicationSetDependentsHook(application, nullptr); }), &vexArgNullClass);
}

// Indices outside 0-23 raise Arg before any shift, alone or listed; the
// derivation hook refuses Foreground and Background and what lacks them.
TEST_F(Colours, IndicesOutsideTheSchemeRaiseArg) {
  EXPECT_EQ(raised([&] { vapplicationDetermineColor(application, -1); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vapplicationDetermineColor(application, 24); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vapplicationSetColor(application, -1, nullptr); }), &vexArgClass);
  EXPECT_EQ(raised([&] { vapplicationSetColor(application, 24, nullptr); }), &vexArgClass);
  vcolorShared *out[2];
  for (int32_t bad : {24, 0xFF, 31}) {
    const int32_t list[] = {0, bad};
    EXPECT_EQ(raised([&] { vapplicationDetermineColorList(application, 0, nullptr, list, 2, out); }), &vexArgClass)
        << bad;
  }
  vcolorScheme empty{};
  for (int index : {-1, 24, 0, 2})
    EXPECT_EQ(raised([&] { _vapplicationDeriveColor(application, &empty, index); }), &vexArgClass) << index;
  EXPECT_EQ(raised([&] { _vapplicationDeriveColor(application, &empty, vcolorSchemeSHADOW_TOP); }), &vexArgClass)
      << "no background to derive from";
}

// Derived colours are held by the application, once each however often
// they are derived.
TEST_F(Colours, DerivedColoursAreHeldOnceEach) {
  vcolorShared *first = vapplicationDetermineColor(application, vcolorSchemeSHADOW_BOTTOM);
  uint16_t count = first->count;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vapplicationDetermineColor(application, vcolorSchemeSHADOW_BOTTOM), first);
  EXPECT_EQ(first->count, count);
}

}  // namespace
