// What the client contexts' two sources share: the module state.
#pragma once

#include "runtime/vpool.h"
#include "server/client/hclient.h"

namespace hclientinternal {

struct Module {
  vclass *windowClass;        // the per-client browser class, or null until needed
  browserDialog *shared;      // the window of id -1, or null
  hclientContext **clients;   // every context, in no particular order
  int32_t clientCount;
  int32_t clientCapacity;     // 4 at first, grown by 4
  vpool *pool;                // the context records
};

Module *module();

// Starts the browser module, so that it ends after this one and the
// windows left at the end can still be closed.
void startWindows();
// Closes the client's windows without notifying it, and the shared window
// when it serves the client.
void closeWindows(hclientContext *client);
// Closes the shared window, whoever it serves (the module's shutdown).
void closeSharedWindow(Module *data);

}  // namespace hclientinternal
