// The application object: what every window inherits when it does not set
// it itself (title, name, cursors, icon, font, line width, colour scheme,
// command space), the per-event-type handler table of the event loop, and
// the end of every window's owner chain.
//
// Every toolkit program has one current application. The first call of
// vapplicationGetCurrent, vapplicationGetDefault or vapplicationGetClass
// starts the module: it opens the toolkit's resource file and reads the
// user's preference file into memory, builds the class "vapplication", and
// makes a static default application current. The module's state belongs
// to the process, not to a module slot: another application carries a
// module record of its own, which becomes current with it, and the managers
// that keep their data in module slots (preferences, named classes,
// sessions) start afresh in it.
//
// The preferences of an application are built in eight levels (toolkit
// file, native defaults, the application's resource file "<name>.vr", the
// user file's "Preferences", the user file's dictionary of the application
// under "ApplicationPreferences", the environment, native settings, the
// command line), later levels overriding earlier ones. At process exit the
// user file is written back: the dictionaries of every application that
// used it and the shared "Preferences" are merged into the file on disk
// under a lock and the result replaces the old file in one step, so the
// file is never lost or left half written (window/app/vappuser.cpp).
//
// Colours are resolved by role through the window, its leaders, the
// application and the application's class; what nobody sets is derived from
// the foreground and background by two replaceable hooks.
//
// Setters announce each change to observers as (attribute name, old value,
// new value) through the notification slot, which passes it on to every
// open window of the application. Objects set with a plain setter stay the
// caller's; the owning forms (and loading) make them the application's.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"
#include "runtime/vmodule.h"
#include "window/color/vcolorscheme.h"
#include "window/font/vfont.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

typedef struct vscribe vscribe;
typedef struct vdict vdict;
typedef char vname;
typedef struct vapplication vapplication;
struct vwindow;

// The entries whose derived value depends on the given entries; a superset
// of its argument.
typedef uint32_t (*vapplicationDependentsFunc)(vapplication *application, uint32_t mask);
// Derives entry `index` from the entries of `scheme`: a shared colour of
// which the caller receives one reference, or null. Index outside 0..23:
// Arg.
typedef vcolorShared *(*vapplicationDeriveFunc)(vapplication *application, const vcolorScheme *scheme, int index);
// Told about every event the application is notified of (slot 75).
typedef void (*vapplicationNotifyFunc)(vapplication *application, vevent *event);

// A resource file shared by copies of an application: closed by the last
// release as its flags say.
enum : uint32_t {
  vapplicationFILE_CLOSE = 0x1,         // vresourceCloseFile
  vapplicationFILE_CLOSE_MEMORY = 0x2,  // vresourceCloseMemoryFile
};
typedef struct vapplicationFile {
  int32_t count;
  uint32_t flags;
  vresource root;
} vapplicationFile;

// What an application owns: destroyed when replaced or with it, cloned by
// a copy.
enum : uint32_t {
  vapplicationOWNS_CURSOR = 0x1,
  vapplicationOWNS_BLOCK_CURSOR = 0x2,
  vapplicationOWNS_ICON = 0x4,
  vapplicationOWNS_SPACE = 0x8,
};

// The window references of slots 91-93.
enum : int { vapplicationWINDOW_RESERVED = 0, vapplicationWINDOW_BUTTON = 1, vapplicationWINDOW_KEY = 2 };

struct vapplication {
  vobject object;                       // class and tag
  veventHandlerTable handlers;          // held inline
  vapplicationNotifyFunc notify;        // or null
  const void *data;                     // one client word
  const vname *title;                   // the empty name at first
  const vname *name;                    // the application name
  vcursor *cursor;                      // each null when not set
  vcursor *blockCursor;
  vimage *icon;
  vfont *font;
  vcolorScheme scheme;                  // holds one reference per colour
  vapplicationDependentsFunc dependents;
  vapplicationDeriveFunc derive;
  int32_t lineWidth;                    // -1: the class default
  vcommandSpace *space;                 // or null
  uint32_t owned;                       // vapplicationOWNS_...
  vapplicationFile *file;               // the application's resource file
  vresource userDict;                   // its dictionary in the user file, 0 until looked up
  vdict *mouseBindings;                 // modifier word + 1 -> binding name
  vdict *keys;                          // key code + 1 -> selector
  struct vwindow *windows[3];           // vapplicationWINDOW_...
  vmodule *module;                      // the main module for the default application
  vdict *derived;                       // derived colours handed out: one reference each, or null
  vdict *leaving;                       // what hears of its destruction: data -> function, or null
};

// ---- the class --------------------------------------------------------------------------
//
// vapplication keeps vobjectAttributedClass's words 0-43 and adds class
// data in words 44-74 and operations in slots 75-94.

inline constexpr int vapplicationRECORD_SIZE = vclassRecordSizeFor(94);

// Class defaults (read through the accessors below).
inline constexpr vclassSlotId<44, vcursor *> vapplicationWORD_CURSOR{};
inline constexpr vclassSlotId<45, vcursor *> vapplicationWORD_BLOCK_CURSOR{};
inline constexpr vclassSlotId<46, vimage *> vapplicationWORD_ICON{};
inline constexpr vclassSlotId<47, vfont *> vapplicationWORD_FONT{};
inline constexpr int vapplicationWORD_SCHEME = 48;  // words 48-71: the class colour scheme
inline constexpr vclassSlotId<72, vword> vapplicationWORD_LINE_WIDTH{};
inline constexpr vclassSlotId<73, vword> vapplicationWORD_TOOLKIT_ROOT{};
inline constexpr vclassSlotId<74, vword> vapplicationWORD_USER_PREFERENCES{};

// Entry `index` (0..23) of a class's colour scheme: the colour, or null.
// Arg/Range outside 0..23.
vcolorShared *vapplicationGetClassColor(const vclass *cls, int index);
// Sets it, keeping one reference of the new colour and giving back the old
// one's.
void vapplicationSetClassColor(vclass *cls, int index, vcolorShared *colour);

typedef void (*vapplicationNotifyEventFunc)(vapplication *application, vevent *event);
typedef void (*vapplicationSetNotifyFunc)(vapplication *application, vapplicationNotifyFunc notify);
typedef void (*vapplicationSetDataFunc)(vapplication *application, const void *data);
typedef void (*vapplicationSetScribeFunc)(vapplication *application, vscribe *text);
typedef void (*vapplicationSetCursorFunc)(vapplication *application, vcursor *cursor);
typedef void (*vapplicationSetIconFunc)(vapplication *application, vimage *icon);
typedef void (*vapplicationSetFontFunc)(vapplication *application, vfont *font);
typedef void (*vapplicationSetColorFunc)(vapplication *application, int index, vcolorShared *colour);
typedef void (*vapplicationSetDependentsFunc)(vapplication *application, vapplicationDependentsFunc hook);
typedef void (*vapplicationSetDeriveFunc)(vapplication *application, vapplicationDeriveFunc hook);
typedef void (*vapplicationSetLineWidthFunc)(vapplication *application, int width);
typedef void (*vapplicationSetSpaceFunc)(vapplication *application, vcommandSpace *space);
typedef void (*vapplicationSetResourceFunc)(vapplication *application, vresource resource);
typedef void (*vapplicationSetWindowFunc)(vapplication *application, struct vwindow *window);
// S: a working scheme the caller fills with the entries it knows (it is
// changed); M: the wanted entries; O: receives them.
typedef void (*vapplicationDetermineColorsFunc)(vapplication *application, vcolorScheme *known, uint32_t mask,
                                                vcolorScheme *out);

inline constexpr vclassSlotId<75, vapplicationNotifyEventFunc> vapplicationSLOT_NOTIFY_EVENT{};
inline constexpr vclassSlotId<76, vapplicationSetNotifyFunc> vapplicationSLOT_SET_NOTIFY{};
inline constexpr vclassSlotId<77, vapplicationSetDataFunc> vapplicationSLOT_SET_DATA{};
inline constexpr vclassSlotId<78, vapplicationSetScribeFunc> vapplicationSLOT_SET_TITLE{};
inline constexpr vclassSlotId<79, vapplicationSetScribeFunc> vapplicationSLOT_SET_NAME{};
inline constexpr vclassSlotId<80, vapplicationSetCursorFunc> vapplicationSLOT_SET_CURSOR{};
inline constexpr vclassSlotId<81, vapplicationSetCursorFunc> vapplicationSLOT_SET_BLOCK_CURSOR{};
inline constexpr vclassSlotId<82, vapplicationSetIconFunc> vapplicationSLOT_SET_ICON{};
inline constexpr vclassSlotId<83, vapplicationSetFontFunc> vapplicationSLOT_SET_FONT{};
inline constexpr vclassSlotId<84, vapplicationSetColorFunc> vapplicationSLOT_SET_COLOR{};
inline constexpr vclassSlotId<85, vapplicationSetDependentsFunc> vapplicationSLOT_SET_DEPENDENTS_HOOK{};
inline constexpr vclassSlotId<86, vapplicationSetDeriveFunc> vapplicationSLOT_SET_DERIVE_HOOK{};
inline constexpr vclassSlotId<87, vapplicationSetLineWidthFunc> vapplicationSLOT_SET_LINE_WIDTH{};
inline constexpr vclassSlotId<88, vapplicationSetSpaceFunc> vapplicationSLOT_SET_SPACE{};
inline constexpr vclassSlotId<89, vapplicationSetResourceFunc> vapplicationSLOT_SET_RESOURCE_FILE{};
inline constexpr vclassSlotId<90, vapplicationSetResourceFunc> vapplicationSLOT_SET_USER_DICT{};
inline constexpr vclassSlotId<91, vapplicationSetWindowFunc> vapplicationSLOT_SET_RESERVED_WINDOW{};
inline constexpr vclassSlotId<92, vapplicationSetWindowFunc> vapplicationSLOT_SET_BUTTON_WINDOW{};
inline constexpr vclassSlotId<93, vapplicationSetWindowFunc> vapplicationSLOT_SET_KEY_WINDOW{};
inline constexpr vclassSlotId<94, vapplicationDetermineColorsFunc> vapplicationSLOT_DETERMINE_COLORS{};

// Selector numbers the application answers itself.
enum : int { vapplicationSELECTOR_STOP_PROCESS = 3 };

// The class, built with the module on first use.
vclass *vapplicationGetClass(void);

inline vclass *vapplicationClassOf(const vapplication *application) { return application->object.instance.isa; }

// ---- what holds a pointer to an application ------------------------------------------------
// Whatever keeps a pointer to an application that may be destroyed before
// it (a window, a running drag) asks to hear of the destruction: the
// function is called once with the application and the data, before any
// of the application goes, and must let go of it there. Entries are keyed
// by the data: adding again replaces the function, removing a data without
// an entry does nothing. The entries are the application's own: copying
// an application does not copy them.
typedef void (*vapplicationLeaveFunc)(vapplication *application, void *data);
void vapplicationAddLeaveWatch(vapplication *application, vapplicationLeaveFunc leave, void *data);
void vapplicationRemoveLeaveWatch(vapplication *application, void *data);

// ---- the current application -----------------------------------------------------------

vapplication *vapplicationGetCurrent(void);
vapplication *vapplicationGetDefault(void);
// Makes the application current: its handler table becomes the event
// loop's, its module record the current one. Nothing when it is current.
void vapplicationSetCurrent(vapplication *application);
// The application name: the preference "name" when the literal argument
// "-name" follows the program name on the command line; else the
// preference "RESOURCE_NAME"; else, with no argument at all, the empty
// name; else the program's file name up to its first ".".
const vname *vapplicationGetName(void);

// ---- setters (slot dispatchers) and owning forms ----------------------------------------

inline void vapplicationNotifyEvent(vapplication *a, vevent *event) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_NOTIFY_EVENT)(a, event);
}
inline void vapplicationSetNotify(vapplication *a, vapplicationNotifyFunc notify) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_NOTIFY)(a, notify);
}
inline void vapplicationSetData(vapplication *a, const void *data) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_DATA)(a, data);
}
// Consumes the scribe.
inline void vapplicationSetTitle(vapplication *a, vscribe *title) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_TITLE)(a, title);
}
// Consumes the scribe; the application's resource file and user dictionary
// follow the new name.
inline void vapplicationSetName(vapplication *a, vscribe *name) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_NAME)(a, name);
}
inline void vapplicationSetCursor(vapplication *a, vcursor *cursor) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_CURSOR)(a, cursor);
}
inline void vapplicationSetBlockCursor(vapplication *a, vcursor *cursor) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_BLOCK_CURSOR)(a, cursor);
}
inline void vapplicationSetIcon(vapplication *a, vimage *icon) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_ICON)(a, icon);
}
inline void vapplicationSetFont(vapplication *a, vfont *font) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_FONT)(a, font);
}
// Entry `index` (0..23, else Arg) of the application's scheme; null clears it.
inline void vapplicationSetColor(vapplication *a, int index, vcolorShared *colour) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_COLOR)(a, index, colour);
}
inline void vapplicationSetDependentsHook(vapplication *a, vapplicationDependentsFunc hook) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_DEPENDENTS_HOOK)(a, hook);
}
inline void vapplicationSetDeriveHook(vapplication *a, vapplicationDeriveFunc hook) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_DERIVE_HOOK)(a, hook);
}
inline void vapplicationSetLineWidth(vapplication *a, int width) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_LINE_WIDTH)(a, width);
}
inline void vapplicationSetSpace(vapplication *a, vcommandSpace *space) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_SPACE)(a, space);
}
// A resource file the caller keeps open (and closes after the application
// has let it go).
inline void vapplicationSetResourceFile(vapplication *a, vresource root) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_RESOURCE_FILE)(a, root);
}
inline void vapplicationSetUserDict(vapplication *a, vresource dict) {
  vclassGetSlot(vapplicationClassOf(a), vapplicationSLOT_SET_USER_DICT)(a, dict);
}
inline void vapplicationSetWindow(vapplication *a, int which, struct vwindow *window) {
  vclass *cls = vapplicationClassOf(a);
  if (which == vapplicationWINDOW_RESERVED) vclassGetSlot(cls, vapplicationSLOT_SET_RESERVED_WINDOW)(a, window);
  else if (which == vapplicationWINDOW_BUTTON) vclassGetSlot(cls, vapplicationSLOT_SET_BUTTON_WINDOW)(a, window);
  else vclassGetSlot(cls, vapplicationSLOT_SET_KEY_WINDOW)(a, window);
}
// The setter, then the icon (or space) is the application's.
void vapplicationSetIconOwned(vapplication *application, vimage *icon);
void vapplicationSetSpaceOwned(vapplication *application, vcommandSpace *space);

// ---- what windows inherit ---------------------------------------------------------------

vcursor *vapplicationDetermineCursor(vapplication *application);
vcursor *vapplicationDetermineBlockCursor(vapplication *application);
vimage *vapplicationDetermineIcon(vapplication *application);
// Own, else the class default, made on first use from the empty font
// spec.
vfont *vapplicationDetermineFont(vapplication *application);
int vapplicationDetermineLineWidth(vapplication *application);

// ---- colour resolution ------------------------------------------------------------------
//
// Resolved colours stay valid while the application lives: the colours
// derived for it are held by it (one reference each, however often they
// are derived).

// Entry `index` resolved, or null when it stays absent; Arg outside 0..23.
vcolorShared *vapplicationDetermineColor(vapplication *application, int index);
// The wanted entries (mask bits 0-23) into `out`.
void vapplicationDetermineColors(vapplication *application, uint32_t mask, vcolorScheme *out);
// `colours` (when not null) holds one colour per set bit of `mask`, lowest
// first, known to the caller (a null one clears its entry); `list` holds
// `count` words whose low byte is an entry index (0..23, else Arg before
// anything is resolved); `out` receives the resolved colour of each list
// element, null where absent.
void vapplicationDetermineColorList(vapplication *application, uint32_t mask, vcolorShared *const *colours,
                                    const int32_t *list, int count, vcolorShared **out);
// The default hooks.
uint32_t _vapplicationColorDependents(vapplication *application, uint32_t mask);
vcolorShared *_vapplicationDeriveColor(vapplication *application, const vcolorScheme *scheme, int index);

// ---- toolkit resources an application may override ------------------------------------

// The toolkit resource `tag` (a top-level entry such as "vtext") for the
// application: its resource file's entry when it has one, else the
// toolkit's resource file's. Every toolkit resource an application may
// replace is read through here. Absent from both, the toolkit file's
// lookup raises.
vresource vapplicationGetToolkitResource(vapplication *application, const vname *tag);

// ---- preferences and the user file ------------------------------------------------------

// Rebuilds the current module's root preferences for the application from
// `level` (0..7, else Arg) upward and applies its colour preferences.
void vapplicationApplyPreferences(vapplication *application, int level);
// The application's dictionary in the user file, made when it has none;
// the application's dictionary is written back at exit and by each flush.
vresource vapplicationGetUserPrefDict(vapplication *application);
// The double-click interval in nanoseconds (333,333,333 until the
// preference "doubleclickinterval" of the default application sets it).
uint32_t vapplicationGetDoubleClickInterval(void);
// What one write of the user file did (vapplicationFlushUserPrefs; the exit
// write-back does the same).
enum : int {
  vapplicationWRITE_DONE = 0,     // the file on disk holds this run's dictionaries
  vapplicationWRITE_SHARED = 1,   // the user file is shared: nothing written
  vapplicationWRITE_NO_LOCK = 2,  // the lock could not be had: nothing written
  vapplicationWRITE_REFUSED = 3,  // the host refuses the file on disk: nothing written
  vapplicationWRITE_FAILED = 4,   // writing or renaming failed: the old file stays
  vapplicationWRITE_NO_FILE = 5,  // the module has no user file
};
// Writes the user file now as the exit write-back does: under its lock,
// this run's dictionaries and "Preferences" are put into the file on disk,
// which is written whole to a new file renamed over the old one. The files
// stay open and the exit write-back still runs, writing whatever changed
// later. Never raises: a failure leaves the old file on disk as it was and
// is reported by the outcome (the exit write-back tries again).
int vapplicationFlushUserPrefs(void);
// The exit callback that writes the user file back (registered when the
// module starts); after it, the module's files are closed.
void _vapplicationSaveUserPrefs(void);

// ---- the application's open windows ---------------------------------------------------------

typedef struct vapplicationWindowIterator {
  vapplication *application;
  vword position;          // the window table's own place
  struct vwindow *window;  // the current window
} vapplicationWindowIterator;

void vapplicationInitWindowIterator(vapplicationWindowIterator *iterator, vapplication *application);
// 1 with the iterator at the next open window of the application (never
// the root window), 0 at the end.
int vapplicationNextWindow(vapplicationWindowIterator *iterator);
inline struct vwindow *vapplicationGetIteratorWindow(const vapplicationWindowIterator *iterator) {
  return iterator->window;
}
