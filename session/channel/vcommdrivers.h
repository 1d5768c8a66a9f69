// The drivers the channel manager starts: the DDE driver (the local
// transport) and the socket driver.
#pragma once

#include "runtime/vname.h"

// Starts the DDE driver once and registers it under "dde" (again after the
// manager restarted); answers "dde". Module/Startup when the DDE library
// cannot be initialised.
const vname *_ddeInit(void);
// Starts the socket driver once and registers it under "tcp" and "udp";
// registers nothing when the socket library cannot be loaded.
void _sockInit(void);
// "tcp", starting the driver when needed.
const vname *_sockGetTransport(void);
