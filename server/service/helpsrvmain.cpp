// The help server's main. Alone in its source so that a program with a main
// of its own that links the server library does not pull it in.
#include "runtime/vdebug.h"
#include "runtime/vevent.h"
#include "runtime/vmain.h"
#include "server/service/helpsrvmain.h"

int helpsrvMain(int argc, char **argv) {
  if (helpsrvParseArguments(argc, argv)) {
    helpsrvPrintVersion();
    vmainExit(0);
  }
  helpsrvStartup();
  helpsrvOpenCommandLineFiles();
  if (hclientCount() == 0) {
    if (!helpsrvGetService()) {
      // A service that could not be published has said why: a failure.
      int failed = helpsrvServiceFailed();
      vdebugFprintf(vdebugGetErrorStream(), failed ? "no server started, exiting.\n"
                                                   : "no doc sets opened and no server started, exiting.\n");
      helpsrvShutdown();
      vmainExit(failed);
    }
    helpsrvCheckIdle();
  }
  veventRunMain();
  helpsrvShutdown();
  vmainExit(0);
}
