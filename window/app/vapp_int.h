// What the application module's files share: the hook registry's entries,
// the process-wide module state, the names, and the helpers of levels,
// files and colour schemes.
#pragma once

#include <cstdint>

#include "resource/prefs/vprefdict.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "window/app/vapp.h"
#include "window/app/vapphooks.h"
#include "window/app/vappshared_int.h"

namespace vappinternal {

// ---- the hook registry (vapphooks.cpp) ---------------------------------------------------

struct Hooks {
  vapplicationLevelOneFunc nativeDefaults;
  vapplicationLevelFunc nativeSettings;
  vapplicationLevelFunc afterCommandLine;
  vapplicationRootOpenFunc rootOpen;
  vapplicationNextWindowFunc nextWindow;
  vapplicationTaskIconFunc taskIcon;
};
extern Hooks hooks;
// The installed modules' start-ups, in order, and shutdowns, newest first.
void runModuleStartups(void);
void runModuleShutdowns(void);

// ---- names -----------------------------------------------------------------------------

struct Names {
  const vname *empty, *applicationPreferences, *preferences, *data, *title, *name, *cursor, *blockCursor, *icon,
      *font, *lineWidth, *space, *colors, *command, *operand, *dispatch, *enabled, *laf, *mac, *colorScheme,
      *colorSchemeDict, *classes, *createOriginal, *doubleClickInterval, *resourceName, *namePreference, *tag;
};
const Names &names(void);

// ---- the module (process-wide, never in a module slot) --------------------------------------

enum : int { kStopped = 0, kStarting = 1, kRunning = 2 };

struct Module {
  int state;
  vapplication *current;
  vapplication *defaultApp;  // the static storage while it is initialised
  vapplicationFile *toolkitFile;  // flags 0: never closed here
  vapplicationFile *userFile;     // the user file in memory
  vresource userPreferences;      // its "Preferences"
  vresource userApplications;     // its "ApplicationPreferences"
  vdict *savedNames;              // names whose dictionaries are written back
  vdict *attributes;              // class data, owned by the class once built
  vcommandSpace *space;
  vresource levelOne;             // the scratch dictionary behind level 1, or 0
  vresource toolkitOverride;      // a toolkit root given by a test, or 0
  bool writeBackRegistered;
  bool writeBackDone;
};
Module &module(void);
// Starts the module when it has not started (or is starting).
void startModule(void);

// ---- resource files ------------------------------------------------------------------------

vapplicationFile *newFileRecord(vresource root, uint32_t flags);
// Drops one reference; the last closes the file as the flags say.
void releaseFileRecord(vapplicationFile *record);
// The record of "<name>.vr" found by the toolkit's search, opened read-only;
// any failure gives an empty file in memory instead.
vapplicationFile *openApplicationFile(const vname *name);
// The dictionary under the tag, or 0 when there is none or it is no
// dictionary.
vresource dictionaryAt(vresource holder, const vname *tag);
// The dictionary under the tag, made (replacing anything else there) when
// there is none.
vresource makeDictionaryAt(vresource holder, const vname *tag);
// The tag of the dictionary of the application of that name in the user
// file's "ApplicationPreferences". Tags are stored as 7-bit characters, so a
// name within 7 bits is its own tag (as every stored file has it); in any
// other name each byte of 0x80 or above, and each "%", is written as "%"
// and two upper-case hexadecimal digits ("Caf\xC3\xA9" becomes
// "Caf%C3%A9"), which the file keeps and reads back the same. A 7-bit name
// spelled like such a tag shares its dictionary.
const vname *userDictTag(const vname *name);
// The application's dictionary in the user file, or 0.
vresource lookUpUserDict(const vname *name);
// Takes a preference level out of the current root preference dictionary
// (before its file closes or its contents change); nothing for 0.
void withdrawLevel(vresource level);

// ---- the user file (vappuser.cpp) ----------------------------------------------------------

// Reads the user file into memory (an empty one when it cannot be read),
// fills an empty one from "vuser.vr" and makes its two dictionaries.
void openUserFile(Module &m);
// Registers the write-back among the exit callbacks, after every storage
// format has registered the one that closes its files, so the write-back
// runs first.
void registerWriteBack(Module &m);
// Takes the module's levels out of the current root and closes its files
// (the user file, the toolkit file's record, level 1's scratch file).
void closeModuleFiles(Module &m);

// ---- levels and class set-up (vapplevels.cpp) --------------------------------------------

void classSetUp(vclass *cls);

// ---- colours (vappcolor.cpp) ----------------------------------------------------------------

// Moves the loaded scheme's present, non-null entries into `into` (taking
// their references, giving back those of the entries replaced); `loaded`
// is left empty.
void takeScheme(vcolorScheme *into, vcolorScheme *loaded);
// Each present, non-null entry gains a reference.
void retainScheme(const vcolorScheme *scheme);
// Loads the colour preferences of the dictionary, entry by entry, into a
// scheme: an entry that cannot be read is skipped.
void loadSchemePrefs(vprefDict *preferences, vcolorScheme *into);
// The dictionary of that name in "colorschemedict", loaded likewise.
void loadNamedScheme(const char *name, vcolorScheme *into);
// Gives back the derived colours the application holds.
void releaseDerived(vapplication *application);
// Colour resolution through a resolver (the application's slot 94, a
// window's slot 102): one entry (null when absent; Arg outside 0..23), the
// wanted entries, or the entries of a list (see vapplicationDetermineColorList).
typedef void (*ResolveColorsFunc)(void *owner, vcolorScheme *known, uint32_t mask, vcolorScheme *out);
vcolorShared *resolveColor(ResolveColorsFunc resolve, void *owner, int index, const char *procedure);
void resolveColors(ResolveColorsFunc resolve, void *owner, uint32_t mask, vcolorScheme *out);
void resolveColorList(ResolveColorsFunc resolve, void *owner, uint32_t mask, vcolorShared *const *colours,
                      const int32_t *list, int count, vcolorShared **out, const char *procedure);
// The vapplication version of slot 94.
void applicationDetermineColors(vapplication *application, vcolorScheme *known, uint32_t mask, vcolorScheme *out);

// Runs `body`; every exception but an exhausted memory is discarded (a
// preference that cannot be read is skipped). True when it ran through.
template <class Body>
bool skipping(Body body) {
  bool done = true;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    if (vexFindException(&vexMemoryClass)) vexRERAISE();
    done = false;
    vexDISCARD();
  } vexEND_HANDLING;
  return done;
}

// Runs `body` with the application's module current, then makes the
// module current before it current again.
template <class Body>
void inModuleOf(vapplication *application, Body body) {
  vmodule *before = vmoduleGetCurrent();
  vmodule *wanted = application->module ? application->module : before;
  if (wanted == before) {
    body();
    return;
  }
  vmoduleSetCurrent(wanted);
  try {
    body();
  } catch (...) {
    if (!before->shutDown) vmoduleSetCurrent(before);
    throw;
  }
  if (!before->shutDown) vmoduleSetCurrent(before);
}

}  // namespace vappinternal
