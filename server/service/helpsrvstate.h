// What the server program's sources share: the module state of the help
// server (all empty at start).
#pragma once

#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vtimer.h"
#include "server/client/hclient.h"
#include "session/service/vservice.h"

typedef struct vhelpRoot vhelpRoot;

namespace helpsrvinternal {

struct State {
  vservice *service;         // the running help service, or null
  bool published;            // this process's reference file is in place
  bool exitRegistered;       // the exit callback that removes it is set
  vtimer *idleTimer;         // one-shot, 300 s, or null outside start-up .. shut-down
  vhelpRoot *helpWindow;     // the one vhsHelpWindow, or null
  hclientContext *helpOnHelp;  // the help-on-help client, or null
  vclass *appCommandClass;
  vclass *helpWindowClass;
  // Start-up's look at another server's reference file.
  int probeEvent;
  bool probeNoAnswer;  // the failed open found the server there but not answering
  veventLoop *probeLoop;
  void (*shutdownTrace)(const char *step);  // tests watch shut-down, or null
  bool publishFailed;  // the service could not write its reference file
};

// Plain data, no destructor: the process's one record.
State &state();

}  // namespace helpsrvinternal
