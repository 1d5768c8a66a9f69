// Runs sequences of region operations read from the input on four regions
// and, after each, checks the changed region against a bitmap model: its
// rectangles must be in the banded form and cover exactly the model's
// pixels. Round rectangles enter the model through PtInRegion, so their
// rectangles and their point test must agree too.
// fuzz-links: nembra_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "fuzz/byte_reader.h"
#include "platform/gdi/gdi.h"
#include "platform/tests/gdi/region_oracle.h"

namespace {

using region_oracle::Model;

void expectRight(HRGN region, const Model &model) {
  std::string problem = region_oracle::check(region, model);
  if (!problem.empty()) {
    std::fprintf(stderr, "region check failed: %s\n", problem.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr int kRegions = 4, kMaxSteps = 24;
  ByteReader in{data, size};
  HRGN regions[kRegions];
  Model models[kRegions];
  for (HRGN &r : regions) r = CreateRectRgn(0, 0, 0, 0);
  for (int step = 0; step < kMaxSteps && in.more(); ++step) {
    uint8_t op = in.byte();
    int d = op >> 6 & 3;
    switch (op & 3) {
      case 0: {  // a rectangle of up to 31 x 31 inside [0, 64)
        int left = in.byte() & 63, top = in.byte() & 63;
        int right = left + (in.byte() & 31), bottom = top + (in.byte() & 31);
        HRGN fresh = CreateRectRgn(left, top, right, bottom);
        CombineRgn(regions[d], fresh, nullptr, RGN_COPY);
        DeleteObject(fresh);
        models[d].setRect(left, top, right, bottom);
        break;
      }
      case 1: {
        uint8_t args = in.byte();
        int a = args & 3, b = args >> 2 & 3, mode = 1 + (args >> 4) % 5;
        CombineRgn(regions[d], regions[a], regions[b], mode);
        models[d].combine(models[a], models[b], mode);
        break;
      }
      case 2: {
        int dx = static_cast<int8_t>(in.byte()) % 16, dy = static_cast<int8_t>(in.byte()) % 16;
        if (models[d].offset(dx, dy) && OffsetRgn(regions[d], dx, dy) == ERROR) std::abort();
        break;
      }
      case 3: {  // a round rectangle, modelled by its own point test
        int left = in.byte() & 63, top = in.byte() & 63;
        int right = left + (in.byte() & 31), bottom = top + (in.byte() & 31);
        int width = in.byte() & 31, height = in.byte() & 31;
        HRGN fresh = CreateRoundRectRgn(left, top, right, bottom, width, height);
        CombineRgn(regions[d], fresh, nullptr, RGN_COPY);
        DeleteObject(fresh);
        models[d].bits.reset();
        for (int y = top - 1; y <= bottom; ++y)
          for (int x = left - 1; x <= right; ++x) models[d].set(x, y, PtInRegion(regions[d], x, y));
        break;
      }
    }
    expectRight(regions[d], models[d]);
  }
  for (HRGN r : regions) DeleteObject(r);
  return 0;
}
