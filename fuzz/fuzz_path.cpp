// Parses arbitrary text as a path. Text that parses is printed, and the print
// must parse again to a path that compares equal (exactly and ignoring case)
// and prints the same. Only empty text and text over 255 characters may be
// refused. Copies, resolving against a base and host text are run on the
// parsed path too; every record must be given back.
//
// fuzz-links: nembra_runtime
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/vex.h"
#include "runtime/vfspath.h"
#include "runtime/vfspath_testing.h"
#include "runtime/vstr.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string printed(const vfsPath *path) {
  vstr *text = vfsPathToString(path);
  std::string result(text, vstrLength(text));
  vstrDestroy(text);
  return result;
}

// Parses `text`; null when it was refused (checked to be a length refusal).
vfsPath *parse(const std::string &text) {
  vfsPath *path = nullptr;
  vexWITH_HANDLING {
    path = vfsPathCreateFromString(text.c_str());
  } vexON_EXCEPTION {
    check(vexGetCurrentException()->exClass == &vexArgRangeClass);
    check(text.empty() || text.size() > vfsPathMAX_TEXT);
    vexDISCARD();
  } vexEND_HANDLING;
  return path;
}

void exercise(vfsPath *path) {
  vfsPath *copy = vfsPathCopy(path);
  check(vfsPathCompareMode(path, copy, vfsPathCOMPARE_EXACT) == 0);
  vfsPathDestroy(copy);

  vfsPath *base = vfsPathCreateFromStrings(vfsPathTYPE_ABSOLUTE, "base", "dir", nullptr);
  vfsPath *resolved = vfsPathResolve(base, path);
  check((resolved->type & vfsPathTYPE_MASK) == vfsPathTYPE_ABSOLUTE);
  vfsPathDestroy(resolved);
  vfsPathDestroy(base);

  char host[vfsPathHOST_BUFFER_SIZE];
  vexWITH_HANDLING {
    vfsPathToHostBuffer(path, host, sizeof host);
  } vexON_EXCEPTION {
    // Only a print longer than any parsed text can overflow the buffer.
    check(vexGetCurrentException()->exClass == &vexArgRangeClass);
    vexDISCARD();
  } vexEND_HANDLING;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
  vfsPath *path = parse(text);
  if (path) {
    std::string print = printed(path);
    vfsPath *again = parse(print);
    if (print.size() > vfsPathMAX_TEXT) {
      // Printing adds at most the "." of a bare volume ("D:" prints "D:."),
      // so only a text at the length limit can print over it.
      check(!again && print.size() == vfsPathMAX_TEXT + 1);
    } else {
      check(again != nullptr);
      check(vfsPathCompareMode(path, again, vfsPathCOMPARE_EXACT) == 0);
      check(vfsPathCompare(path, again) == 0);
      check(printed(again) == print);
      vfsPathDestroy(again);
    }
    exercise(path);
    vfsPathDestroy(path);
  }
  check(vfsPathCountInUse() == 0 && vfsVolumeCountInUse() == 0);
  return 0;
}
