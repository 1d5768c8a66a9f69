// The text view's clipboard objects and undo hook.
#include "view/textview/vtextview_int.h"

void _vtextviewClipSetUp(void) {}
void _vtextviewClipShutdown(void) {}
void _vtextviewClipForget(vtextview *) {}
