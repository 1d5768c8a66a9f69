// Test hooks of the help client (session/help/vhelpclient.h).
#pragma once

#include "session/service/vsession.h"

// Makes `session` the client's session, as if it had been opened to a
// server (null: none). The caller owns it; its notify function should be
// _vhelpNembraSessionNotify, so that the client forgets it when it is
// lost or closed.
void _vhelpclientUseSession(vsession *session);
