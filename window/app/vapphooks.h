// The application's road to the modules built above it (the window class,
// the native window system, cursors and icons):
// app/ includes none of them. Each later module installs its functions here,
// through the install functions below, all listed in this one place; until
// it does, every entry is an empty one that does nothing and answers a
// neutral value (no window, a closed root window, no icon). The entries are
// constant-initialised, so they are in place before any code runs.
//
// Passing null to an install function puts the empty entry back.
// window/app/vapp_testing.h empties the whole registry for tests, which
// then install fakes through these same functions.
#pragma once

#include "platform/types.h"
#include "resource/prefs/vprefdict.h"
#include "window/app/vapp.h"

typedef char vname;

// ---- the native window system: preference levels 1 and 6 ----------------------------------
// `defaults` sets level 1's preferences into the dictionary it is given (a
// scratch dictionary that the level driver then pushes at level 1's place,
// below the application's files); `settings` sets level 6's into the root
// preference dictionary; `afterCommandLine` runs once level 7 (the command
// line) is applied.
typedef void (*vapplicationLevelOneFunc)(vprefDict *level);
typedef void (*vapplicationLevelFunc)(void);
void vapplicationInstallNativeLevels(vapplicationLevelOneFunc defaults, vapplicationLevelFunc settings,
                                     vapplicationLevelFunc afterCommandLine);

// ---- the window table: the root window and the open windows --------------------------------
// `rootOpen` answers whether the root window is open (colour changes are
// announced only then); `nextWindow` moves the iterator to the next open
// window of its application (the root window skipped) and answers it, or
// null at the end; iterator->position starts at 0 and is the table's own.
typedef int (*vapplicationRootOpenFunc)(void);
typedef struct vwindow *(*vapplicationNextWindowFunc)(vapplicationWindowIterator *iterator);
void vapplicationInstallWindowTable(vapplicationRootOpenFunc rootOpen, vapplicationNextWindowFunc nextWindow);

// ---- cursors and native images: the task icon ---------------------------------------------
// The native icon of the task window: made from the image when there is
// one, else the icon resource named after the application followed by
// "Icon"; null when there is none.
typedef HICON (*vapplicationTaskIconFunc)(vimage *image, const vname *applicationName);
void vapplicationInstallTaskIcon(vapplicationTaskIconFunc taskIcon);

// ---- start-up and shutdown of a later module --------------------------------------------------
// `startup` runs when the application module starts (at once when it runs
// already), `shutdown` when it shuts down, newest first. At most
// vapplicationMODULE_HOOKS pairs (Module/Limit beyond).
inline constexpr int vapplicationMODULE_HOOKS = 8;
void vapplicationInstallModule(vapplicationLevelFunc startup, vapplicationLevelFunc shutdown);
