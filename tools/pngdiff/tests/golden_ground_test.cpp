// The golden pictures of dialogs, controls, containers, buttons, menu bars,
// the Preferences dialog and the colour chooser stand on their look's
// ground: the colour most of their pixels have is the look's background
// (the button face of the platform's default colours in the Windows 3-D
// and Win95 looks, the window colour in the Windows 2-D look, the fixed
// grey of CUA, the greys of the Motif and Open Look schemes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/tests/support/build_paths.h"

namespace {

// The looks by the suffix their golden pictures carry.
struct Ground {
  const char *look;
  uint32_t colour;  // 0xRRGGBB
};
constexpr Ground kGrounds[] = {
    {"Win95", 0xC0C0C0},   {"Windows3D", 0xC0C0C0},  {"Windows", 0xC0C0C0},  // "windows": 3-D on a colour screen
    {"Windows2D", 0xFFFFFF}, {"CUA", 0xCCCCCC},        {"Motif", 0xC4C4C4},
    {"OpenLook", 0xCCCCCC},  {"OpenLook3D", 0xCCCCCC}, {"OpenLook2D", 0xCCCCCC},
};

// The kinds of picture, "%s" standing for the look; every kind has one
// for Win95 at least.
constexpr const char *kKinds[] = {
    "dialog/tests/item/golden/dialog_%s_200x120.png",  "dialog/tests/item/golden/dialog_%s_260x150.png",
    "dialog/tests/item/golden/items_%s.png",           "dialog/tests/control/golden/controls_%s.png",
    "dialog/tests/control/golden/scroll_%s.png",       "dialog/tests/container/golden/container_%s.png",
    "dialog/tests/button/golden/button_%s.png",        "dialog/tests/button/golden/confirm_%s.png",
    "dialog/tests/menubar/golden/bar_%s.png",          "server/tests/dialogs/golden/pref_dialog_%s.png",
    "view/tests/color/golden/chooser_gray_%s.png",     "view/tests/color/golden/chooser_names_%s.png",
    "view/tests/color/golden/chooser_plane_%s.png",    "view/tests/color/golden/chooser_tolerance_%s.png",
    "view/tests/color/golden/chooser_wheel_%s.png",
};

std::string pathOf(const char *kind, const char *look) {
  char name[256];
  std::snprintf(name, sizeof name, kind, look);
  return std::string(NEMBRA_SOURCE_DIR) + "/" + name;
}

// The colour most pixels have (the lowest value of those tied).
uint32_t dominant(const platform::gdi::Picture &picture) {
  std::map<uint32_t, size_t> counts;
  for (uint32_t pixel : picture.pixels) ++counts[pixel & 0xFFFFFF];
  uint32_t best = 0;
  size_t most = 0;
  for (auto [colour, count] : counts)
    if (count > most) best = colour, most = count;
  return best;
}

std::string hex(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", colour);
  return text;
}

TEST(GoldenGround, EveryLooksPicturesStandOnItsBackground) {
  int checked = 0;
  for (const char *kind : kKinds) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(std::filesystem::exists(pathOf(kind, "Win95"))) << "no Win95 picture of this kind";
    for (const Ground &ground : kGrounds) {
      const std::string path = pathOf(kind, ground.look);
      if (!std::filesystem::exists(path)) continue;
      platform::gdi::Picture picture;
      std::string error;
      ASSERT_TRUE(platform::gdi::pictureReadPng(path.c_str(), picture, &error)) << error;
      EXPECT_EQ(hex(dominant(picture)), hex(ground.colour)) << path;
      ++checked;
    }
  }
  EXPECT_GE(checked, 60) << "the pictures were not found";
}

// The picture reader and the count on a picture of known colours: the
// colour of most pixels wins, a tie goes to the lower value.
TEST(GoldenGround, TheDominantColourIsTheColourOfMostPixels) {
  platform::gdi::Picture picture;
  picture.width = 4;
  picture.height = 1;
  picture.pixels = {0xC0C0C0, 0x000080, 0xC0C0C0, 0xFFFFFF};
  EXPECT_EQ(dominant(picture), 0xC0C0C0u);
  picture.pixels = {0x000080, 0xFFFFFF, 0xFFFFFF, 0x000080};
  EXPECT_EQ(dominant(picture), 0x000080u);
}

}  // namespace
