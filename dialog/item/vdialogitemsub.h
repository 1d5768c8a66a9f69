// What a subclass of the dialog item needs of the item beyond its public
// interface.
#pragma once

#include "dialog/item/vdialogitem.h"

// Releases what the item's own load made (attributes, title) and leaves the
// memory: a subclass whose load fails after the item's part succeeded
// undoes that part with it. The destroy slot would free the memory as well,
// which the loader then frees a second time.
void vdialogItemReleaseLoaded(vdialogItem *item);
