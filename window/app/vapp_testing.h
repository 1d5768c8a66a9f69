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

// What one write-back did.
enum : int {
  vapplicationWRITE_DONE = 0,     // the file on disk holds this run's dictionaries
  vapplicationWRITE_SHARED = 1,   // the user file is shared: nothing written
  vapplicationWRITE_NO_LOCK = 2,  // the lock could not be had: nothing written
  vapplicationWRITE_REFUSED = 3,  // the host refuses the file on disk: nothing written
  vapplicationWRITE_FAILED = 4,   // writing or renaming failed: the old file stays
  vapplicationWRITE_NO_FILE = 5,  // the module has no user file
};
// Writes the user file back as the exit callback does, keeping the
// module's files open, so a test can run it again.
int _vapplicationWriteUserFile(void);

// Applies this run's dictionaries and "Preferences" to the tree of a user
// file (its root): what the write-back does to the copy it reads from disk.
void _vapplicationMergeUserFile(vresource root);
