// Pointer tracking of the text view: presses, drags and releases.
#include "view/textview/vtextview_int.h"

int _vtextviewButtonDown(vdialogItem *, vevent *) { return 0; }
int _vtextviewButtonUp(vdialogItem *, vevent *) { return 0; }
int _vtextviewDrag(vdialogItem *, vevent *) { return 0; }
void _vtextviewTrackSetUp(void) {}
void _vtextviewTrackShutdown(void) {}
void _vtextviewTrackForget(vtextview *) {}

void vtextviewPositionFromPoint(vtextview *, int, int, int32_t *position, int32_t *line) {
  if (position) *position = 0;
  if (line) *line = 1;
}
