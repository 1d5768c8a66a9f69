// Opens arbitrary bytes as a compiled-in chunk-format resource file and walks
// its whole tree, reading every value of every type the tree claims to hold.
// A damaged file may raise at any point (the walk then ends); it must never
// read or write out of bounds, loop, or leak.
//
// Seed corpus: fuzz/corpus/chunk_resource/ (files the chunk tests write).
//
// fuzz-links: nembra_resource
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/resource_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The image lies in a block one byte longer than itself, as a compiled-in
  // dump does.
  std::vector<unsigned char> image(data, data + size);
  image.push_back(0);
  vresourceChunkImage record{image.data(), static_cast<unsigned long>(image.size())};
  fuzzOpenWalkAndClose([&record] { return vresourceOpenData(&record); });
  return 0;
}
