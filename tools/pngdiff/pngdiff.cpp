// pngdiff EXPECTED ACTUAL [DIFFERENCE]
//
// Compares two PNG pictures pixel for pixel (colour only, no tolerance).
// Equal: prints nothing, exits 0. Different: prints the sizes and the
// number of differing pixels, writes DIFFERENCE (by default ACTUAL with
// ".diff.png" in place of ".png"): the expected picture, the actual one and
// the differing pixels in red side by side; exits 1. Errors exit 2.
#include <cstdio>
#include <string>

#include "platform/gdi/png.h"

using platform::gdi::Picture;

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: pngdiff EXPECTED ACTUAL [DIFFERENCE]\n");
    return 2;
  }
  Picture expected, actual;
  std::string error;
  if (!platform::gdi::pictureReadPng(argv[1], expected, &error) ||
      !platform::gdi::pictureReadPng(argv[2], actual, &error)) {
    std::fprintf(stderr, "pngdiff: %s\n", error.c_str());
    return 2;
  }
  if (platform::gdi::picturesEqual(expected, actual)) return 0;
  size_t differing = 0;
  for (int y = 0; y < std::max(expected.height, actual.height); ++y)
    for (int x = 0; x < std::max(expected.width, actual.width); ++x) {
      bool inE = x < expected.width && y < expected.height, inA = x < actual.width && y < actual.height;
      if (inE != inA || (inE && expected.at(x, y) != actual.at(x, y))) ++differing;
    }
  std::string out = argc == 4 ? argv[3] : std::string(argv[2]);
  if (argc < 4) {
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0) out.resize(out.size() - 4);
    out += ".diff.png";
  }
  std::printf("%s is %dx%d, %s is %dx%d; %zu pixels differ\n", argv[1], expected.width, expected.height, argv[2],
              actual.width, actual.height, differing);
  if (!platform::gdi::pictureWritePng(platform::gdi::pictureDifference(expected, actual), out.c_str(), &error)) {
    std::fprintf(stderr, "pngdiff: %s\n", error.c_str());
    return 2;
  }
  std::printf("difference picture: %s\n", out.c_str());
  return 1;
}
