// Key modifier names.
#include "runtime/vkey.h"

#include <gtest/gtest.h>

namespace {

// Each name is a bit, alt 1, control 2, shift 4 and meta or command 8, and the colon-separated
// parts are OR-ed, so all five names give 15, not 23. Empty or unknown parts add nothing.
TEST(VkeyTest, ParsesWholeCaseSensitiveNames) {
  struct Case {
    const char *text;
    unsigned expected;
  } cases[] = {
      {"shift:control", 6}, {"meta", 8},          {"command", 8},       {"alt", 1},
      {"Shift", 0},         {"shiftx", 0},        {"shif", 0},          {"", 0},
      {"shift::alt", 5},    {"control:bogus", 2}, {"alt:alt", 1},       {"meta:command:shift:control:alt", 15},
      {":", 0},             {"shift:", 4},        {":control", 2},
  };
  for (const auto &c : cases) EXPECT_EQ(vkeyParseModifiers(c.text), c.expected) << c.text;
  EXPECT_EQ(vkeyParseModifiers(nullptr), 0u);
}

}  // namespace
