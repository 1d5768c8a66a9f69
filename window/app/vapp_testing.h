// Test hooks of the application module. Included by test programs, the
// benchmark and the fuzz target, and by the sources that define these; the
// library's other code never includes it.
#pragma once

#include "resource/vresource.h"
#include "window/app/vapp.h"

// Puts every entry of the hook registry back to its empty one (tests then
// install fakes through window/app/vapphooks.h) and forgets the installed
// modules.
void _vapplicationEmptyHooks(void);

// Runs the module's shutdown (the default application destroyed) without
// writing the user file, closes the module's files (the user file in
// memory is dropped) and leaves the module ready to start afresh; the class
// stays. The root preferences of the current module lose the module's
// levels.
void _vapplicationResetForTests(void);

// The toolkit resource file the next start of the module uses instead of
// the installed one (the caller keeps it open until after the reset); 0
// goes back to the installed one.
void _vapplicationUseToolkitFile(vresource root);

// The user file in memory (its root), or 0 before the module starts.
vresource _vapplicationGetUserFile(void);

// The same as vapplicationFlushUserPrefs.
int _vapplicationWriteUserFile(void);

// Applies this run's dictionaries and "Preferences" to the tree of a user
// file (its root): what the write-back does to the copy it reads from disk.
void _vapplicationMergeUserFile(vresource root);
