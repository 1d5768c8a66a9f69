// The drivers the channel manager starts: the DDE driver (the local
// transport) and the socket driver.
#pragma once

#include "runtime/vex.h"
#include "runtime/vname.h"
#include "session/channel/vcomm.h"

// Starts the DDE driver once and registers it under "dde" (again after the
// manager restarted); answers "dde". Module/Startup when the DDE library
// cannot be initialised.
const vname *_ddeInit(void);
// Starts the socket driver once and registers it under "tcp" and "udp";
// registers nothing when the socket library cannot be loaded.
void _sockInit(void);
// "tcp", starting the driver when needed.
const vname *_sockGetTransport(void);

// Sends the event to the channel's callback, when it has one.
inline void _vcommSendEvent(vcommChannel *channel, int event) {
  if (channel->callback) channel->callback(channel, event);
}

// Runs `report` under a handler frame that discards what it raises.
template <class Report>
void _vcommDiscarding(Report report) {
  vexWITH_HANDLING {
    report();
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}
