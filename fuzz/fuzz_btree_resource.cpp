// Opens arbitrary bytes as a compiled-in b-tree-format resource file (page
// n at n * page size, the header at 0, as the b-tree dump lays it out) and
// walks its whole tree, reading every value of every type the tree claims to
// hold. A damaged file may raise at any point (the walk then ends); it must
// never read or write out of bounds, loop, or leak.
//
// Seed corpus: fuzz/corpus/btree_resource/ (files the resource tests write).
//
// fuzz-links: nembra_resource
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/resource_walk.h"
#include "resource/btree/vbtree_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < static_cast<size_t>(vbtreeHEADER_SIZE)) return 0;
  std::vector<unsigned char> bytes(data, data + size);
  uint32_t pageSize;
  memcpy(&pageSize, bytes.data() + 24, 4);
  std::vector<const unsigned char *> images{bytes.data()};
  if (pageSize >= static_cast<uint32_t>(vbtreeMIN_PAGE_SIZE) && pageSize <= static_cast<uint32_t>(vbtreeMAX_PAGE_SIZE))
    for (size_t n = 1; (n + 1) * pageSize <= size; ++n) images.push_back(bytes.data() + n * pageSize);
  images.push_back(nullptr);

  fuzzOpenWalkAndClose([&images] { return vresourceGetOperations(vresourceFORMAT_BTREE)->OpenData(images.data()); });
  return 0;
}
