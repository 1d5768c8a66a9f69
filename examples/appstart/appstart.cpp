// A program on the application, for the two-process tests and the start-up
// benchmark: it starts as the application named by its first argument, puts its second argument under
// "value" in its dictionary of the user file, says "ready" and, when its
// input ends, leaves as its third argument says: "exit" through vmainExit,
// "stop" through the application's "StopProcess" command and the end of
// the main loop, "return" by returning from main. With "btree" as its
// fourth argument it first opens a b-tree file of its own after start-up
// and leaves it open.
#include <cstdio>
#include <cstring>
#include <string>

#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vevent.h"
#include "runtime/vfspath.h"
#include "runtime/vmain.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"

int helpsrvMain(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: app_start <name> <value> exit|stop|return btree|-\n");
    return 2;
  }
  std::string mode = argv[3];
  vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeString(argv[1]));
  vapplication *application = vapplicationGetCurrent();
  vresource dict = vapplicationGetUserPrefDict(application);
  vresourceSetString(dict, vnameInternLiteral("value"), argv[2], static_cast<uint32_t>(std::strlen(argv[2])));
  if (std::strcmp(argv[4], "btree") == 0) {
    vresourceSetDefaultFormat(0);
    std::string name = std::string("child-") + argv[1] + ".vr";
    vfsPath *path = vfsPathCreateFromHost(name.c_str());
    vresource file = vresourceCreateFile(path, 0600);
    vfsPathDestroy(path);
    vresourceSetInteger(file, vnameInternLiteral("open"), 1);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
  }
  if (mode == "exit") vmainExit(0);
  if (mode == "stop") {
    vobjectIssueCommand(&application->object, vnameInternLiteral("StopProcess"), nullptr);
    veventRunMain();
  }
  return 0;
}
