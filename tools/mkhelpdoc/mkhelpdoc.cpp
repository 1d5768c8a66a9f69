// mkhelpdoc: writes a help document (".vhd") or a document set (".vhs")
// from a plain text source (mkhelpdoc.h describes the source).
//
//   mkhelpdoc [-btree] <source> <output>
//
// The output is written in the chunk format, or the b-tree format with
// -btree, into "<output>.part" and renamed into place when complete.
// Errors go to the error output as "file:line: message", status 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mkhelpdoc/mkhelpdoc.h"

int helpsrvMain(int argc, char **argv) {
  int format = vresourceFORMAT_CHUNK;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "-btree") == 0) {
    format = vresourceFORMAT_BTREE;
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: mkhelpdoc [-btree] <source> <output>\n");
    return 2;
  }
  std::string error;
  if (!mkhelpdoc::build(argv[first], argv[first + 1], format, &error)) {
    std::fprintf(stderr, "mkhelpdoc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
