// Writes the round-trip tree into a new resource file, flushes it, changes
// it again without flushing and dumps the image as C source.
//
//   vreschunk_dump_writer <resource file> <output .c file>
#include <cstdio>

#include "dump_tree.h"
#include "resource/vresource.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"

int helpsrvMain(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vreschunk_dump_writer <resource file> <output .c file>\n");
    return 2;
  }
  vfsPath *resourcePath = vfsPathCreateFromString(argv[1]);
  vresource root = vresourceCreateFile(resourcePath, 0600);
  vfsPathDestroy(resourcePath);
  dumptree::fillTree(root);
  vresourceFlushFile(root);
  dumptree::changeTree(root);
  if (int failures = dumptree::checkTree(root)) return failures;
  vfsPath *outputPath = vfsPathCreateFromString(argv[2]);
  vfsFile *output = vfsFileCreate(outputPath, vfsOPEN_CREATE);
  vfsPathDestroy(outputPath);
  vresourceDumpFile(root, output, "roundTrip");
  vfsFileClose(output);
  vresourceCloseFile(root);
  return 0;
}
