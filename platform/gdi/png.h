// Pictures as PNG files: the platform's pixels written out for tests and
// inspection, read back, and compared exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/surface_int.h"

namespace platform::gdi {

// Pixels 0x00RRGGBB, rows from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The part of a surface inside `area` (limited to the surface); monochrome
// pixels become black and white.
Picture pictureOf(const Surface &surface, RECT area);
// 8-bit RGB PNG. False (with a message in `error`) when the file cannot be
// written.
bool pictureWritePng(const Picture &picture, const char *path, std::string *error = nullptr);
// Reads 8- and 16-bit grey, RGB, palette and alpha PNGs (alpha dropped).
// False (with a message) for a file that is missing or not a PNG, or whose
// size exceeds 2^26 pixels.
bool pictureReadPng(const char *path, Picture &picture, std::string *error = nullptr);
// Same size and every pixel equal.
bool picturesEqual(const Picture &a, const Picture &b);
// Side by side: the expected picture, the actual one, and the difference
// (pixels that differ in red, the others the expected pixel dimmed to a
// quarter), each padded to the larger size with grey.
Picture pictureDifference(const Picture &expected, const Picture &actual);

}  // namespace platform::gdi
