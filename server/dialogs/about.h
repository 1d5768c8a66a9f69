// The About dialog: the help server's build stamp (component name,
// version, the notice line and the build time), loaded from the dialog
// "About" on first use and kept until shut-down; its OK button closes it.
#pragma once

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "runtime/vevent.h"

// The dialog, loaded and filled on the first call; every call answers the
// same one. The caller places and raises it.
vdialog *aboutGetDialog(void);
// Gives the dialog's items "Component", "Version", "Notice" (the three
// notice texts joined by two blanks each) and "Build Info" the build
// stamp's texts; an item the dialog lacks is passed over.
void aboutFillBuildInfo(vdialog *dialog);
// The OK button's notify: closes the window holding the item.
void aboutOK(vdialogItem *item, vevent *event);
// The About command: gets the dialog, centres it on the screen when it is
// not open (an open one keeps the place it has), and raises it.
void aboutShow(void);
// Destroys the dialog when there is one.
void aboutShutdown(void);
