// The entry's run: start-up, the program's main with the split arguments,
// the arguments freed, then the exit callbacks and the exit with main's
// status.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "runtime/vmain.h"
#include "runtime/vsys.h"

namespace {

HWND taskWindowSeenByMain;

void reportAtExit() {
  std::fprintf(stderr, "{exit: argv %s, task window %s}", vmainArgv ? "kept" : "freed",
               IsWindow(taskWindowSeenByMain) ? "alive" : "gone");
}

// Registered before start-up: runs after the system layer's shut-down.
void reportLast() {
  std::fprintf(stderr, "{last: task window %s}", IsWindow(taskWindowSeenByMain) ? "alive" : "gone");
}

}  // namespace

// The program's main for this test program: reports what it was given.
int helpsrvMain(int argc, char **argv) {
  taskWindowSeenByMain = vsysGetTaskWindow();
  std::fprintf(stderr, "{main: %d", argc);
  for (int i = 0; argv[i]; ++i) std::fprintf(stderr, " [%s]", argv[i]);
  std::fprintf(stderr, " title %s}", vsysGetTaskTitle());
  // Registered after start-up's own callback: runs before the task window
  // is destroyed.
  vmainAtExit(reportAtExit);
  return 5;
}

namespace {

TEST(WinMainDeath, CallsMainWithTheArgumentsAndExitsWithItsStatus) {
  platformTestSetCommandLine("C:\\bin\\tool.exe one \"two words\" \"\"");
  auto run = [] {
    vmainAtExit(reportLast);
    WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char *>("one"), 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(5),
              "^\\{main: 4 \\[C:\\\\bin\\\\tool.exe\\] \\[one\\] \\[two words\\] \\[\\] title tool\\}"
              "\\{exit: argv freed, task window alive\\}"
              "\\{last: task window gone\\}$");
}

}  // namespace
