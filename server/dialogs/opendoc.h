// The Open dialog (the browser's File menu, "Open..."): a field for the
// path of a help document or set file, with Open and Cancel. It is loaded
// from the dialog "Open Document" on first use and kept until shut-down;
// one dialog serves every window.
#pragma once

#include "dialog/item/vdialog.h"
#include "runtime/vstr.h"

struct vwindow;

// Opens the file the text names; 1 when a window opened for it.
typedef int (*opendocOpenFunc)(const vstr *path);

// Shows the dialog (placed beside the window when it was not open, raised
// when it was) with the field focused; Open hands the field's text to
// `open`: when that opens a window the dialog closes, otherwise it beeps
// and stays with its text. Cancel and the close box close it and raise
// the browser window it was shown beside, when that is still open.
void opendocShow(struct vwindow *beside, opendocOpenFunc open);
// The dialog, or null before the first showing.
vdialog *opendocGetDialog(void);
// Destroys the dialog when there is one.
void opendocShutdown(void);
