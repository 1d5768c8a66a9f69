// Prints the task title and the arguments the entry split from the command
// line, and registers three exit callbacks whose lines show their order:
// the newest runs first.
#include <cstdio>

#include "runtime/vmain.h"
#include "runtime/vsys.h"

namespace {

void exitCallback1() { std::printf("exit callback 1\n"); }
void exitCallback2() { std::printf("exit callback 2\n"); }
void exitCallback3() { std::printf("exit callback 3\n"); }

}  // namespace

int helpsrvMain(int argc, char **argv) {
  std::printf("title: %s\n", vsysGetTaskTitle());
  std::printf("argc: %d\n", argc);
  for (int i = 0; i < argc; ++i) std::printf("argv[%d]: [%s]\n", i, argv[i]);
  vmainAtExit(exitCallback1);
  vmainAtExit(exitCallback2);
  vmainAtExit(exitCallback3);
  return 0;
}
