// The help text classes and shared styles (filled in separately).
#include "helpdoc/vhelpdoc.h"

void helpdocInitTextModule(void) {}
