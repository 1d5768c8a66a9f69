// The client's browser windows (to come with the browser window).
#include "server/client/hclient_int.h"

namespace hclientinternal {
void startWindows() {}
void closeWindows(hclientContext *) {}
void closeSharedWindow(Module *) {}
}  // namespace hclientinternal
