// The text view's input object.
#include "view/textview/vtextviewtrack_int.h"

void _vtextviewInputSetUp(void) {}
void _vtextviewInputShutdown(void) {}
void _vtextviewCreateInput(vtextview *) {}
void _vtextviewDestroyInput(vtextview *) {}
void _vtextviewInputActivate(vtextview *) {}
void _vtextviewInputDeactivate(vtextview *) {}
void _vtextviewInputFocusChanged(vtextview *, int) {}
void _vtextviewInputSetClientArea(vtextview *) {}
void _vtextviewInputSetCaretArea(vtextview *) {}
void _vtextviewInputEndComposition(vtextview *) {}
int _vtextviewInputIsComposing(vtextview *) { return 0; }
void _vtextviewInputTextWillChange(vtextview *, int32_t, int32_t) {}
void vtextviewSetInputEnabled(vtextview *, int) {}
