// Clipboards: toolkit code puts a value (a scrap) on a clipboard and asks
// for the clipboard's value, which arrives through the clipboard's notify
// function.
//
// `vclipboardClass` is the portable clipboard: it holds one scrap and
// delivers a reference to it at once. The native layer builds the system
// clipboards on it (window/native/vclpbdsys.h) and registers the classes
// whose objects reach them, the default global class (the desktop's
// clipboard) and the default selection class; toolkit code makes its own
// clipboard objects of those classes.
//
// Ownership: put takes the scrap, on its failure paths too, and the
// clipboard destroys it when it is cleared or destroyed. A delivered scrap
// is the notify function's, which destroys it; a reference scrap
// (vscrapReferenceCreate) must be destroyed before the clipboard changes.
#pragma once

#include "runtime/vclass.h"

typedef struct vclipboard vclipboard;

// notify(clipboard, scrap): the requested value; the scrap is the callee's.
typedef void (*vclipboardNotifyFunc)(vclipboard *clipboard, vinstance *scrap);

struct vclipboard {
  vinstance instance;
  vclipboardNotifyFunc notify;  // null until set
  vinstance *scrap;             // the held value, or null
  vword receiver;               // the caller's: whom a delivery is for; 0 at init
};

// ---- slots (18 words: slots 0-17) -----------------------------------------------------------

typedef void (*vclipboardSetNotifyFunc)(vclipboard *clipboard, vclipboardNotifyFunc notify);
typedef void (*vclipboardPutFunc)(vclipboard *clipboard, vinstance *scrap);
typedef void (*vclipboardFunc)(vclipboard *clipboard);
typedef int (*vclipboardHasDataFunc)(vclipboard *clipboard);

inline constexpr vclassSlotId<13, vclipboardSetNotifyFunc> vclipboardSLOT_SET_NOTIFY{};
inline constexpr vclassSlotId<14, vclipboardPutFunc> vclipboardSLOT_PUT{};
inline constexpr vclassSlotId<15, vclipboardFunc> vclipboardSLOT_CLEAR{};
inline constexpr vclassSlotId<16, vclipboardFunc> vclipboardSLOT_REQUEST{};
inline constexpr vclassSlotId<17, vclipboardHasDataFunc> vclipboardSLOT_HAS_DATA{};
inline constexpr int vclipboardRECORD_SIZE = vclassRecordSizeFor(17);

// The class "vclipboardClass", built on first use.
vclass *vclipboardGetClass(void);

// Each calls the clipboard's slot; a null clipboard raises Arg/Null.
void vclipboardSetNotify(vclipboard *clipboard, vclipboardNotifyFunc notify);
// A null scrap raises Arg/Null.
void vclipboardPut(vclipboard *clipboard, vinstance *scrap);
void vclipboardClear(vclipboard *clipboard);
void vclipboardRequest(vclipboard *clipboard);
int vclipboardHasData(vclipboard *clipboard);

// The default classes, once the native clipboard has registered them;
// before, Module/Startup ("system dependent Global Clipboard not
// initialized", "system dependent Selection Clipboard not initialized").
vclass *vclipboardGetDefaultGlobalClass(void);
vclass *vclipboardGetDefaultSelectionClass(void);
// Registers them (null, null withdraws them).
void _vclipboardSetDefaultClasses(vclass *global, vclass *selection);

// Arg/Null ("null clipboard", "null scrap") from the procedure named for a
// null clipboard or scrap; the clipboard is answered.
vclipboard *_vclipboardCheck(vclipboard *clipboard, const char *procedure);
void _vclipboardCheckScrap(vinstance *scrap, const char *procedure);

// The operations of vclipboardClass, for subclasses that extend them. Each
// raises Arg/Null for a null clipboard.
void _vclipboardInit(vinstance *instance);
// Destroys the held scrap.
void _vclipboardDestroy(vinstance *instance);
void _vclipboardSetNotify(vclipboard *clipboard, vclipboardNotifyFunc notify);
// Clears through the clipboard's own clear slot, then holds the scrap.
void _vclipboardPut(vclipboard *clipboard, vinstance *scrap);
void _vclipboardClear(vclipboard *clipboard);
// notify(clipboard, a reference scrap to the held scrap, or to nothing);
// without a notify function raises Arg.
void _vclipboardRequest(vclipboard *clipboard);
int _vclipboardHasData(vclipboard *clipboard);
