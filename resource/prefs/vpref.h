// The preference manager: the process's root preference dictionary, values
// entered into it and read back as text, resources, nested dictionaries or
// key bindings, and the two sources that are not resource files: the
// command line and the environment.
//
// Texts returned by vprefGetString are interned in a table of the manager:
// they stay valid until exit, and equal texts are the same pointer.
#pragma once

#include <cstdint>

#include "resource/prefs/vprefdict.h"
#include "resource/vresource.h"

typedef struct vscribe vscribe;
typedef struct vdict vdict;
typedef char vstr;

// ---- root and values ------------------------------------------------------------------------

// The root dictionary; starts the manager on first use.
vprefDict *vprefGetRoot(void);
// Makes a dictionary resource the root's storage; anything else raises Arg
// "resource is not a vresourceDICT". Returns the root.
vprefDict *vprefSetRootResource(vresource resource);
// Enters a string value under the name; consumes both scribes.
void vprefSetString(vprefDict *dict, vscribe *name, vscribe *text);
// Enters the value of a resource under the name; consumes the scribe.
void vprefSetFromResource(vprefDict *dict, vscribe *name, vresource resource);
// The text of the preference (interned), or null when it is absent, has no
// text, or its text is empty. Consumes the scribe.
const char *vprefGetString(vprefDict *dict, vscribe *name);
// The resource that stores the preference's value, or 0. Consumes the scribe.
vresource vprefGetResource(vprefDict *dict, vscribe *name);
// The nested dictionary of that name (a reference the caller releases), or
// null. Consumes the scribe.
vprefDict *vprefGetDict(vprefDict *dict, vscribe *name);
// The modifier bits of the menu command key ("commandkey"; 8 when absent).
int vprefGetCommandKey(void);
// Name -> key binding for every resource-backed preference of the
// dictionary; free with vcommandDestroyKeyDict.
vdict *vprefGetKeyBindings(vprefDict *dict);
// vprefGetResource for the name at the iterator's position.
vresource vprefDictIteratorGetResource(vprefDictIterator *iterator);

// ---- command line ---------------------------------------------------------------------------

// Stores the arguments, keeps the caller's vector, turns on module clean-up
// at exit and parses at once.
void vprefSetArguments(int argc, char **argv);
// Matches the stored arguments against the root; rebuilds the remaining
// arguments; starts the file system with them (when there are any). "-" or
// "+" and a name: a switch (its text empty or "On") becomes "On" or empty;
// an array takes as many following arguments as it has items (empty texts
// when they run out); any other preference takes the next argument unless
// that begins with "-" or "+" (it is then set to the empty text). The
// program path (argument 0) always remains first: it is never taken for an
// option, even when it begins with "-" as a login shell's does.
void vprefParseArguments(void);
// The arguments left after the last parse, in the order given (the program
// path first).
void vprefGetRemainingArguments(int *count, vstr ***vector);
// All stored arguments.
void vprefGetArguments(int *count, vstr ***vector);

// ---- environment ----------------------------------------------------------------------------

// Sets the root's known preferences from environment variables.
void vprefLoadEnvironment(void);
