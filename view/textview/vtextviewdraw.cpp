// Drawing the text view.
#include "view/textview/vtextview_int.h"

int32_t _vtextviewCountVisibleLines(vtextview *) { return 0; }
void _vtextviewGetLineRect(vtextview *, int32_t, int32_t, vrect *out) { *out = {}; }
int _vtextviewBuildLineCache(vtextview *) { return 0; }
void _vtextviewFreeLineCache(vtextview *) {}
void _vtextviewLayoutLine(vtextview *, vtextLineInfo *) {}
void _vtextviewForgetScratch(vtextview *) {}
int _vtextviewDrawSelectionHighlight(vtextview *) { return 0; }
void _vtextviewDrawRangeHighlight(vtextview *, int32_t, int32_t) {}
int _vtextviewCurrentHiliteStyle(vtextview *) { return 1; }
void _vtextviewBeginDraw(vtextview *, int) {}
void _vtextviewEndDraw(vtextview *) {}
void _vtextviewDrawSlot(vdialogItem *) {}
void _vtextviewDrawCaretSlot(vtextview *, const vrect *) {}
void _vtextviewDrawBorderSlot(vtextview *, const vrect *) {}
void _vtextviewDrawLineSlot(vtextview *, vtextLineInfo *) {}
void _vtextviewDrawRunDecorationSlot(vtextview *, const char *, int32_t, vtextStyle *) {}
void _vtextviewDrawBackgroundSlot(vtextview *, const vrect *) {}
void _vtextviewDrawHighlightSlot(vtextview *, const vrect *, int) {}
void _vtextviewSetRunAppearanceSlot(vtextview *, vtextStyle *) {}
