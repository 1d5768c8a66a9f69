#include "session/channel/vcommdrivers.h"
void _sockInit(void) {}
const vname *_sockGetTransport(void) { return vnameInternLiteral("tcp"); }
