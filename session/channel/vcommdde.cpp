#include "session/channel/vcommdrivers.h"
const vname *_ddeInit(void) { return vnameInternLiteral("dde"); }
