// Stand-ins for the colour models' entries until they land. They leave the
// layer as it was before it: the state zeroed (no palette, no tables), a
// start-up that does nothing, a display that is neither monochrome nor
// anything but true colour, and nothing to rebuild.
#include "window/gdi/vcolormsw.h"

namespace {

constinit vcolorMSWState pendingState{};

}  // namespace

vcolorMSWState *_vcolorMSWGetState(void) { return &pendingState; }
void _vcolorMSWStartup(void) {}
void _vcolorMSWRebuildGrid(void) {}
int _vcolorMSWIsMonochrome(void) { return 0; }
int _vcolorMSWIsTrueColor(void) { return 1; }
