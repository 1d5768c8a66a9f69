// The text view's caret, focus and scroll bars.
#include "view/textview/vtextview_int.h"

void _vtextviewUpdateScrollBars(vtextview *) {}
void _vtextviewRegisterCursorRect(vtextview *) {}
void _vtextviewUnregisterCursorRect(vtextview *) {}
int _vtextviewCaretAllowed(vtextview *) { return 0; }
void _vtextviewCreateBlinkTimer(void) {}
void _vtextviewStartBlink(vtextview *) {}
void _vtextviewStopBlink(vtextview *) {}
void _vtextviewForgetView(vtextview *) {}
void _vtextviewFocusSlot(vdialogItem *) {}
void _vtextviewUnfocusSlot(vdialogItem *) {}
void _vtextviewChangeBracketSlot(vtextview *, int) {}
void _vtextviewSetCaretShownSlot(vtextview *, int) {}
void _vtextviewPlaceCaretSlot(vtextview *) {}
int _vtextviewScrollToSlot(vtextview *, int32_t, int32_t) { return 0; }
void _vtextviewScrollToSelectionSlot(vtextview *, int) {}
void vtextviewSetHorizontalBar(vtextview *, int) {}
void vtextviewSetVerticalBar(vtextview *, int) {}
