// The display modes the native drawing tests draw on, each named for the
// test names.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi_testing.h"

namespace nativedrawtest {

struct Display {
  const char *name;
  PlatformDisplayMode mode;
};
inline constexpr Display kDisplays[] = {{"TrueColour", PLATFORM_DISPLAY_TRUE_COLOR},
                                        {"Palette8", PLATFORM_DISPLAY_PALETTE_8},
                                        {"Fixed4", PLATFORM_DISPLAY_FIXED_4},
                                        {"Mono1", PLATFORM_DISPLAY_MONO_1}};
inline std::string displayName(const ::testing::TestParamInfo<Display> &info) { return info.param.name; }

}  // namespace nativedrawtest
