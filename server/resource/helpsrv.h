// The help server's resources and window placement: its dialogs, command
// spaces, key dictionaries and cursors found by name in the application's
// resource file ("vmarlok.vr", which the build writes from server/data/);
// the use counts of the resource files that hold help documents, so that a
// file closes with its last document; placing a window beside a rectangle
// so that both stay on the screen; bringing a window to the front whatever
// its state; and the start of the native layers the server runs on. Files
// opened here by path are shared: a file that clients read is open once.
#pragma once

#include "resource/objects/vcommandspace.h"
#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vfspath.h"
#include "runtime/vrect.h"

typedef char vname;
typedef struct vdialog vdialog;
typedef struct vcursor vcursor;
struct vwindow;

// ---- the native layers ---------------------------------------------------------------

// Installs the native window layer (with its clipboard, cursors and the
// looks' native parts), the native drawing driver's hooks and window
// printing (the window class's Print command). The server's start-up calls
// it before any window is made; installing again does no harm.
void helpsrvInstallNativeLayers(void);

// ---- named application resources ---------------------------------------------------------

// The root dictionary of the current application's resource file.
vresource helpsrvGetApplicationResource(void);
// The dialog resource "Dialogs"/name; a missing one raises the resource
// layer's error.
vresource helpsrvGetDialogResource(const vname *name);
// A new dialog loaded from "Dialogs"/name through the class the resource
// names. A stored object that is no dialog raises Arg before anything is
// made of it.
vdialog *helpsrvLoadDialog(const vname *name);
// The item of the dialog's item list tagged `tag` (an interned name), or
// null.
struct vdialogItem *helpsrvFindItem(vdialog *dialog, const vname *tag);
// A new command space loaded from "Command Spaces"/name.
vcommandSpace *helpsrvLoadCommandSpace(const vname *name);
// A new key dictionary (selector -> binding) loaded from "Key Dicts"/name;
// free it with vcommandDestroyKeyDict.
vdict *helpsrvLoadKeyDict(const vname *name);
// A new cursor loaded from "Cursors"/name.
vcursor *helpsrvLoadCursor(const vname *name);

// ---- tracked resource files ---------------------------------------------------------------

// Opens the resource file at the path read-only and counts one use of it,
// or, when a file opened here for the same path (made absolute against the
// current directory) is open still and unchanged on disk (its modification
// time and size), counts one more use of that one: clients that read the
// same documents share one open file, of which a process may hold only so
// many. A file replaced on disk since is opened anew (its old opening
// stays for its users). Raises what opening the file raises.
vresource helpsrvOpenResourceFile(const vfsPath *path);
// Whether the exception being handled says the process ran out of room
// (Module/Limit: the resource files it may hold open; File System/System
// Maximum: descriptors, space; Memory) rather than that a file is missing
// or holds no help.
bool helpsrvIsOutOfRoom(void);
// One more use of the file that holds the resource.
void helpsrvTrackResource(vresource resource);
// One use less of the file that holds the resource; the last closes the
// file. A file that is not tracked raises Arg "wasn't tracking this
// resource" and changes nothing.
void helpsrvReleaseResource(vresource resource);
// The uses counted for the file that holds the resource (0 when untracked;
// a handle of a closed file raises the resource layer's error).
int helpsrvGetResourceUses(vresource resource);
// Closes every tracked file, whatever its count, and forgets them all (the
// server's shut-down; the module's shutdown does it for what is left). A
// file that fails to close does not keep the others open.
void helpsrvCloseTrackedResources(void);

// ---- windows -----------------------------------------------------------------------------

// Places the window beside the anchor (screen coordinates, y up) so that
// both stay visible: right of it, left, then above or below, the first
// place that lies wholly on the screen; else right or left of it, tops
// aligned, on the side with more room; then moved inside the screen. The
// window's frame is what is placed, so the whole window stays on the
// screen.
void helpsrvPlaceWindow(struct vwindow *window, const vrect *anchor);
// Places the window one step (kCascadeStep pixels) right of and below the
// other, as desktop programs place a window opened from another, its frame
// kept whole on the screen; where that would put it exactly over the other
// (a window in the screen's bottom right corner) the step goes left and up
// instead.
void helpsrvCascadeWindow(struct vwindow *window, const struct vwindow *from);
inline constexpr int helpsrvCASCADE_STEP = 24;
// The place helpsrvPlaceWindow gives a window of rectangle `window` beside
// the anchor on a screen of rectangle `screen`.
void helpsrvComputePlacement(const vrect *window, const vrect *anchor, const vrect *screen, vrect *out);
// An iconified window is de-iconified, an open one raised, any other
// opened.
void helpsrvRaiseWindow(struct vwindow *window);
