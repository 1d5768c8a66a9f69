// The process entry. Kept apart from the rest of the entry code so that only
// programs that have a main of their own (and so start through WinMain) pull
// it in; test programs and tools link the runtime without it.
#include "platform/process.h"
#include "runtime/vmain.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  vmainStartup(instance, previous, commandLine, showCommand);
  int status = helpsrvMain(vmainArgc, vmainArgv);
  vmainFreeArguments();
  vmainExit(status);
}
