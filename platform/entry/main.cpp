// The process entry of every program: records the argument vector, then
// calls the program's WinMain as the window system would, with the command
// line that follows the program name. With a display at hand the screen
// is shown on it first (platform/present/present.h), unless the clock is
// held; then the control socket is opened when one is asked for
// (platform/control/control.h).
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/control/control.h"
#include "platform/present/present.h"
#include "platform/process.h"

namespace {

// The heap is placed, before the first allocation, where the system may
// back it with 2 MiB pages: a start-up's heap is a few megabytes written
// for the first time, and on a virtual machine each fresh 4 KiB page is a
// fault costing tens of microseconds (a cold start of the help server
// took some two hundred of them in malloc and calloc alone). malloc grows
// the heap by at least kHeapBlock at a time, and its first growth starts
// one page short of a 2 MiB boundary: that page takes what malloc writes
// as it sets up, and what lies past the boundary is marked for huge pages
// before anything is written there (a 2 MiB block with one small page in
// it stays in small pages). Pages never written cost nothing; the address
// sanitizer's builds have an allocator of their own and are left as they
// are.
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr uintptr_t kSmallPage = 4096;
constexpr size_t kHeapBlock = size_t(8) << 20;

__attribute__((constructor(101))) void placeHeap() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (mallinfo2().arena != 0) return;  // malloc has its heap already
  void *end = sbrk(0);
  if (end == reinterpret_cast<void *>(-1)) return;
  uintptr_t at = reinterpret_cast<uintptr_t>(end);
  uintptr_t boundary = (at + kSmallPage + kHugePage - 1) & ~(kHugePage - 1);
  if (sbrk(static_cast<intptr_t>(boundary - kSmallPage - at)) == reinterpret_cast<void *>(-1)) return;
  mallopt(M_TOP_PAD, static_cast<int>(kHeapBlock));
  void *volatile first = std::malloc(1);
  uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  if (top > boundary) madvise(reinterpret_cast<void *>(boundary), top - boundary, MADV_HUGEPAGE);
  std::free(first);
#endif
}

}  // namespace

int main(int argc, char **argv) {
  platformProcessStart(argc, argv);
  if (!platformHoldClockFromEnvironment()) platformPresentFromEnvironment();
  platformControlFromEnvironment();
  return WinMain(GetModuleHandleA(nullptr), nullptr, platformCommandLineTail(), SW_SHOWDEFAULT);
}
