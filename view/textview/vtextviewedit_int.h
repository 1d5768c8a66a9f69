// What the edit commands share with the rest of the text view.
#pragma once

#include "view/textview/vtextviewedit.h"

// Module set-up: the edit command dictionary, the class command space and
// key map; shutdown frees them.
void _vtextviewEditSetUp(vclass *cls);
void _vtextviewEditShutdown(void);

// The class slots: the dispatcher (34), the query (35), KeyDown (83), the
// caret moves (119) and edge moves (120).
int _vtextviewIssueSelectorSlot(vobject *object, int selector, vdict *arguments);
int _vtextviewQuerySelectorSlot(vobject *object, int selector, vdict *arguments);
int _vtextviewKeyDownSlot(vdialogItem *item, vevent *event);
void _vtextviewMoveCaretSlot(vtextview *view, int direction);
void _vtextviewMoveCaretToEdgeSlot(vtextview *view, int direction);
