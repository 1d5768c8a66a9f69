// Colour schemes: role names, masks and lists, entry operations, and the
// stored form in resources and preferences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tests/support/build_paths.h"
#include "resource/prefs/vpref.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/tests/support/window_test.h"

namespace {

using wintest::N;
using wintest::Scratch;

// Checks colour schemes: 24 shared colour pointers with a mask whose bit i says whether entry i is
// held. Most tests give an operation a mask or index list, then look at both the mask and the
// pointers, since the two can differ. Colours are interned, so equal values are the same object
// and can be compared by pointer. The later tests send schemes through resource dictionaries and a
// preference dictionary laid over one.
vcolorShared *shared(uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  return vcolorIntern(&c);
}

// Writes a single colour dictionary under a role name without using vcolorSchemeStore, so a load
// test can mix good entries with malformed ones.
void storeColour(vresource dict, const char *tag, uint16_t r, uint16_t g, uint16_t b) {
  vcolor c;
  vcolorInit(&c);
  vcolorSetRGB(&c, r, g, b);
  vcolorStore(&c, vresourceCreate(dict, N(tag), vresDICTIONARY));
}

// Answers through the return value, so a test can expect a tag to be absent without handling an
// exception.
bool has(vresource dict, const char *tag) {
  vresource ignored;
  return vresourceTestGet(dict, N(tag), &ignored);
}

TEST(ColourScheme, RoleNames) {
  // The role is index / 2: 0 and 1 both give role 0, and 23 gives role 11. Even indexes are the
  // normal colours and odd ones their disabled forms.
  const std::pair<int, const char *> cases[] = {
      {0, "Foreground"}, {1, "Foreground"},   {3, "Background"},      {5, "ShadowTop"},
      {16, "ColorBorder"}, {19, "ColorFocus"}, {23, "ShadowBottomDark"},
  };
  for (const auto &[index, name] : cases) EXPECT_EQ(vcolorSchemeGetRoleName(index), N(name)) << index;
  EXPECT_EQ(raised([] { vcolorSchemeGetRoleName(24); }), &vexArgRangeClass);
  EXPECT_EQ(raised([] { vcolorSchemeGetRoleName(-1); }), &vexArgRangeClass);
}

TEST(ColourScheme, MasksAndLists) {
  int32_t out[32];
  // 0x5 has bits 0 and 2, listed in ascending order; the return value is how many were written.
  EXPECT_EQ(vcolorSchemeListFromMask(0x5, out), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  out[0] = -7;
  EXPECT_EQ(vcolorSchemeListFromMask(0, out), 0);
  EXPECT_EQ(out[0], -7) << "nothing written";
  EXPECT_EQ(vcolorSchemeListFromMask(0xFF800000, out), 1) << "only the 24 defined bits";
  EXPECT_EQ(out[0], 23);

  // The low byte of each entry, AND 31; bits beyond entry 23 are dropped.
  const int32_t list[] = {0x102, 4, 31, 24, 0x7F00 | 23, 0x21};
  // 0x102 AND 31 is 2, and 4 stays 4. 31 and 24 lie beyond 23 and drop out. 0x7F17 gives 23 and
  // 0x21 gives 1.
  EXPECT_EQ(vcolorSchemeMaskFromList(list, 6), (1u << 2) | (1u << 4) | (1u << 23) | (1u << 1));
  EXPECT_EQ(vcolorSchemeMaskFromList(list, 0), 0u);
}

TEST(ColourScheme, EntryOperations) {
  vcolorShared *red = shared(65535, 0, 0), *green = shared(0, 65535, 0), *blue = shared(0, 0, 65535);
  vcolorScheme source{}, destination{};
  vcolorShared *const array[24] = {red, nullptr, green, nullptr, nullptr, blue};
  // 0x27 asks for entries 0, 1, 2 and 5. Entry 1 is null in the array, so its bit stays clear and
  // the mask becomes 0x25.
  vcolorSchemeSetArray(&source, 0x27 | (1u << 30), array);
  EXPECT_EQ(source.mask, 0x25u) << "nulls clear, bits beyond 23 are ignored";
  EXPECT_EQ(source.entries[5], blue);

  destination.mask = 0x100;
  // The caller's mask decides, not the source's: bit 1 is set in the destination although the
  // source does not hold entry 1. So 0x100 | 0x3 = 0x103, with bit 24 dropped.
  vcolorSchemeMergeInto(&source, 0x3 | (1u << 24), &destination);
  EXPECT_EQ(destination.mask, 0x103u) << "merged whatever the source's own mask";
  EXPECT_EQ(destination.entries[0], red);

  vcolorScheme out{};
  // A stale mask that must be replaced, where the merge above added to the destination's bits.
  out.mask = 0xFFFF;
  vcolorSchemeExtract(&source, 0x24, &out);
  EXPECT_EQ(out.mask, 0x24u);
  EXPECT_EQ(out.entries[2], green);

  vcolorShared *entries[24] = {};
  entries[1] = blue;
  vcolorSchemeCopyMasked(&source, 0x7, entries);
  EXPECT_EQ(entries[0], red);
  EXPECT_EQ(entries[1], blue) << "not held by the scheme: untouched";
  EXPECT_EQ(entries[2], green);

  // 5 is held and 1 is not; 30 and -2 are out of range. Reading gives null for the last three,
  // while vcolorSchemeSetEntries raises on a bad index.
  const int32_t indexes[] = {5, 1, 30, -2};
  vcolorShared *got[4];
  vcolorSchemeGetEntries(&source, indexes, 4, got);
  EXPECT_EQ(got[0], blue);
  EXPECT_EQ(got[1], nullptr);
  EXPECT_EQ(got[2], nullptr);
  EXPECT_EQ(got[3], nullptr);

  // A null colour clears its bit and leaves the entry's old value.
  vcolorScheme scheme{};
  const int32_t at[] = {4, 6};
  vcolorShared *const colours[] = {red, green};
  vcolorSchemeSetEntries(&scheme, at, 2, colours);
  EXPECT_EQ(scheme.mask, 0x50u);
  vcolorShared *const none[] = {nullptr};
  vcolorSchemeSetEntries(&scheme, at, 1, none);
  // Clearing entry 4 takes 0x10 from 0x50. Its pointer still reads red, so the mask must be
  // consulted before an entry is used.
  EXPECT_EQ(scheme.mask, 0x40u);
  EXPECT_EQ(scheme.entries[4], red);
  // The valid index comes first, so the whole list must be checked before the first write;
  // otherwise entry 6 would already be blue when 24 raises.
  const int32_t bad[] = {6, 24};
  vcolorShared *const two[] = {blue, blue};
  EXPECT_EQ(raised([&] { vcolorSchemeSetEntries(&scheme, bad, 2, two); }), &vexArgRangeClass);
  EXPECT_EQ(scheme.entries[6], green) << "nothing changed";

  vcolorScheme disabled{};
  // Entry 3 is the disabled form of entry 2. Using the disabled colours copies it down and sets
  // bit 2 as well: 0x8 | 0x4 = 0xC.
  disabled.mask = 1u << 3;
  disabled.entries[3] = blue;
  vcolorSchemeUseDisabled(&disabled);
  EXPECT_EQ(disabled.mask, 0xCu);
  EXPECT_EQ(disabled.entries[2], blue);
  // Blue has been put in several schemes, yet its only reference is the one from shared(). Whoever
  // fills a scheme this way must keep the colours alive.
  EXPECT_EQ(blue->count, 1) << "no scheme function retains";
}

TEST(ColourScheme, StoreAndLoad) {
  Scratch file;
  vresource stored = file.dict("Colors");
  vcolorScheme scheme{};
  // Both indexes are even, so nothing belongs under "Disable" yet; entry 10 is role 5,
  // "BackgroundHilite".
  scheme.mask = (1u << 0) | (1u << 10);
  scheme.entries[0] = shared(1, 2, 3);
  scheme.entries[10] = shared(4, 5, 6);
  vcolorSchemeStore(&scheme, stored);
  vresource disable = vresourceGet(stored, N("Disable"));
  EXPECT_EQ(vresourceGetType(disable, nullptr), vresDICTIONARY);
  EXPECT_EQ(vresourceCount(disable), 0u) << "an empty Disable even with no disabled entry";
  EXPECT_TRUE(has(stored, "BackgroundHilite"));

  // Entry 3 is odd, so it goes under "Disable" with the same role name, "Background", as entry 2
  // would have at the top level.
  scheme.mask |= 1u << 3;
  scheme.entries[3] = shared(7, 8, 9);
  vcolorSchemeStore(&scheme, stored);
  EXPECT_TRUE(has(vresourceGet(stored, N("Disable")), "Background"));

  vcolorScheme loaded{};
  loaded.mask = 1u << 20;  // replaced by what is found
  vcolorSchemeLoad(&loaded, stored);
  EXPECT_EQ(loaded.mask, scheme.mask);
  for (int i : {0, 3, 10}) EXPECT_EQ(loaded.entries[i], scheme.entries[i]) << i;
  EXPECT_EQ(scheme.entries[0]->count, 2) << "loading interns: one reference per entry";

  // Entries the scheme no longer holds are removed, beyond its highest entry
  // too, so they never come back on load; a present null entry is not stored.
  scheme.mask = 1u << 2;
  scheme.entries[2] = nullptr;
  vcolorSchemeStore(&scheme, stored);
  for (const char *tag : {"Foreground", "Background", "BackgroundHilite"}) EXPECT_FALSE(has(stored, tag)) << tag;
  // loaded still has the bits of the first load, so 0 shows that a load replaces the mask even
  // when it finds nothing.
  vcolorSchemeLoad(&loaded, stored);
  EXPECT_EQ(loaded.mask, 0u);
}

// A colour that fails to load leaves the scheme as it was and keeps no
// reference to the colours loaded before it.
TEST(ColourScheme, AFailedLoadChangesNothing) {
  Scratch file;
  vresource stored = file.dict("Colors");
  storeColour(stored, "Foreground", 1, 1, 1);
  // Model 9 is not one of the stored models 0, 1 and 2, so loading this entry raises.
  vresourceSetInteger(vresourceCreate(stored, N("ShadowTop"), vresDICTIONARY), N("vcolorClass"), 9);
  // The same value as the stored "Foreground". A reference left behind by the failed load would
  // make this count 2.
  vcolorShared *before = shared(1, 1, 1);
  vcolorScheme scheme{};
  scheme.mask = 1u << 7;
  EXPECT_EQ(raised([&] { vcolorSchemeLoad(&scheme, stored); }), &vexArgClass);
  EXPECT_EQ(scheme.mask, 1u << 7);
  EXPECT_EQ(before->count, 1);
}

class SchemePrefs : public ::testing::Test {
 protected:
  // Runs before the test body, so the variable is in place before the body first asks for the root
  // preferences; the 1 replaces a value already set.
  void SetUp() override { ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1); }
  // The preference dictionary over a resource dictionary.
  vprefDict *prefsOver(vresource dict) {
    // The dictionary is looked up again through the root. The caller releases it through its pref
    // member.
    vprefSetFromResource(vprefGetRoot(), vscribeString("Colors"), dict);
    return vprefGetDict(vprefGetRoot(), vscribeString("Colors"));
  }
};

TEST_F(SchemePrefs, LoadingFromPreferencesOnlyAddsBits) {
  Scratch file;
  vresource stored = file.dict("Colors");
  storeColour(stored, "Foreground", 65535, 0, 0);
  vresourceSetInteger(stored, N("Background"), 3);  // present, not a colour
  storeColour(stored, "ShadowTop", 0, 0, 65535);
  vresource disable = vresourceCreate(stored, N("Disable"), vresDICTIONARY);
  storeColour(disable, "Foreground", 0, 65535, 0);
  vprefDict *prefs = prefsOver(stored);
  ASSERT_NE(prefs, nullptr);

  vcolorShared *kept = shared(9, 9, 9);
  vcolorScheme scheme{};
  scheme.mask = 1u << 20;
  scheme.entries[20] = kept;
  scheme.entries[4] = kept;
  // Entries 0 and 1 are found. Entry 2 is present but not a dictionary, so its bit is set with a
  // null colour. Nothing is stored for 3 and 8, so they add no bits, and the result gains 0x7.
  uint32_t mask = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 8);
  vcolorSchemeLoadPrefs(prefs, mask, &scheme);
  EXPECT_EQ(scheme.mask, (1u << 20) | 0x7u) << "found entries added; ShadowTop not asked for";
  EXPECT_EQ(scheme.entries[0], shared(65535, 0, 0));
  EXPECT_EQ(scheme.entries[1], shared(0, 65535, 0));
  EXPECT_EQ(scheme.entries[2], nullptr) << "present but not a dictionary";
  EXPECT_EQ(scheme.entries[4], kept);
  EXPECT_EQ(scheme.entries[20], kept);
  vprefRelease(&prefs->pref);
}

}  // namespace
