// Golden pictures: a DC's pixels, or a picture a test makes, compared
// exactly with a PNG file kept beside the tests. With NEMBRA_UPDATE_GOLDEN=1 in the environment the
// file is written instead (tools/update-golden.sh); a changed golden is
// looked at before it is committed. On a difference the actual picture and
// a side-by-side difference picture go to the build's golden-diffs folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/png.h"
#include "platform/tests/support/build_paths.h"

// Compares the picture just written to `actualPath` (in the test's scratch
// folder) with the golden picture of that name, or makes it the golden one
// when updating.
inline void expectGoldenFile(const char *name, const std::string &actualPath) {
  using namespace platform::gdi;
  std::string golden = std::string(NEMBRA_GOLDEN_DIR) + "/" + name + ".png";
  const char *update = std::getenv("NEMBRA_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    std::filesystem::copy_file(actualPath, golden, std::filesystem::copy_options::overwrite_existing);
    std::printf("wrote %s\n", golden.c_str());
    return;
  }
  Picture actual, expected;
  std::string error;
  ASSERT_TRUE(pictureReadPng(actualPath.c_str(), actual, &error)) << error;
  ASSERT_TRUE(pictureReadPng(golden.c_str(), expected, &error))
      << error << " (make it with tools/update-golden.sh, then look at it)";
  if (picturesEqual(expected, actual)) return;
  std::filesystem::create_directories(NEMBRA_GOLDEN_OUT);
  std::string out = std::string(NEMBRA_GOLDEN_OUT) + "/" + name;
  std::filesystem::copy_file(actualPath, out + ".actual.png", std::filesystem::copy_options::overwrite_existing);
  pictureWritePng(pictureDifference(expected, actual), (out + ".diff.png").c_str());
  ADD_FAILURE() << name << " differs from its golden picture; see " << out << ".diff.png (expected | actual | "
                << "difference in red)";
}

inline void expectGolden(const char *name, HDC dc, const RECT &area) {
  std::string actualPath = std::string(name) + ".actual.png";  // in the test's scratch folder
  ASSERT_TRUE(platformTestWriteDcPng(dc, &area, actualPath.c_str()));
  expectGoldenFile(name, actualPath);
}

// The same for a picture made by the test.
inline void expectGoldenPicture(const char *name, const platform::gdi::Picture &picture) {
  std::string actualPath = std::string(name) + ".actual.png";
  std::string error;
  ASSERT_TRUE(platform::gdi::pictureWritePng(picture, actualPath.c_str(), &error)) << error;
  expectGoldenFile(name, actualPath);
}
