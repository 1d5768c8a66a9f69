// Built when the X headers are missing: the screen is never shown, and the
// program runs as without a display.
#include "platform/present/present.h"

bool platformPresentFromEnvironment(void) { return false; }
