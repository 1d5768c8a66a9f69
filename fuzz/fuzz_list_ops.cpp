// The list model's differential test driven by the input: each operation's
// choices are read from the bytes (one byte a choice, two for ranges above
// 256), applied to a list with four selections (one per method, flags from
// the input) and a recording observer, and to the naive model of
// view/tests/list/list_model.h.
//
// Checks, after every operation: the announcements, counts, cells, the
// selected cells and their band order agree with the model; a sort's
// announced steps, replayed on the model, give its stable order; nothing
// raises; nothing leaks (the sanitizer).
// fuzz-links: nembra_view
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/byte_reader.h"
#include "view/tests/list/list_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace listtest;
  ByteReader in{data, size};
  auto pick = [&](int64_t n) -> int32_t {
    if (n <= 1) return 0;
    uint32_t v = in.byte();
    if (n > 256) v = v << 8 | in.byte();
    return static_cast<int32_t>(v % static_cast<uint64_t>(n));
  };
  static const unsigned flagSets[] = {0, vlistSelectionAT_LEAST_ONE, vlistSelectionWHOLE_ROWS,
                                      vlistSelectionWHOLE_COLUMNS,
                                      vlistSelectionAT_LEAST_ONE | vlistSelectionWHOLE_COLUMNS};
  Session session(pick(2) != 0, [&](int) { return flagSets[pick(5)]; });
  while (in.more()) {
    const bool going = session.step(pick);
    std::string differs = going ? session.mismatch() : session.failed;
    if (!differs.empty()) {
      std::fprintf(stderr, "after %s: %s\n", session.what.c_str(), differs.c_str());
      std::abort();
    }
    if (!going) break;
  }
  return 0;
}
