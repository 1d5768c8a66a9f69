// Opens the image that vreschunk_dump_writer dumped (compiled as C and
// linked in) with vresourceOpenData and checks every value, twice: reading a
// handle promotes entries in memory, which must leave the compiled-in image
// openable again.
#include <cstdio>

#include "dump_tree.h"
#include "resource/vresource.h"

// What the generated file declares (a pointer and a size, the layout of
// vresourceChunkImage), seen from C++ with C linkage.
extern "C" vresourceChunkImage roundTrip;

int helpsrvMain(int, char **) {
  vresourceChunkImage image = roundTrip;
  if (image.size % 1024 != 1 || image.data[0] != 0x11) {
    std::fprintf(stderr, "unexpected image: %lu bytes, first byte %u\n", image.size, image.data[0]);
    return 1;
  }
  int failures = 0;
  for (int round = 0; round < 2; round++) {
    vresource root = vresourceOpenData(&image);
    failures += dumptree::checkTree(root);
    vresourceCloseFile(root);
  }
  if (image.data[0] != 0x11) failures += dumptree::fail("the compiled-in image changed");
  std::printf("%s\n", failures ? "FAILED" : "dump round trip passed");
  return failures ? 1 : 0;
}
