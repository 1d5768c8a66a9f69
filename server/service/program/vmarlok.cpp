// The help server program "vmarlok": the server library's helpsrvMain
// (server/service/helpsrvmain.h), which the toolkit's WinMain calls. The
// library comes before the runtime on the link line, so the program names
// its main here to have it linked in.
#include "server/service/helpsrvmain.h"

extern int (*const vmarlokEntry)(int, char **);
int (*const vmarlokEntry)(int, char **) = helpsrvMain;
