// The file-system manager: the process-wide facts paths and files need (the
// native path texts, the start-up, current, program and home directories, the
// current volume), changing the current directory with a stack for temporary
// changes, unique names from templates, and directory listings.
//
// The manager starts on first use (every accessor below starts it); the
// entry point calls vfsStartup with the argument vector so the program
// directory can be found. Its shutdown runs with the module's shutdown
// functions and frees everything; a later use starts it again.
//
// Failures surface as exceptions of the "File System" tree (runtime/vex.h).
//
// Width choices on this LP64 host: drive numbers are 32-bit ints; the
// process-wide temporary-name counter is a 32-bit unsigned that wraps; the
// number written into a template is a long printed with "%ld", drawn from
// 0 .. 2^31 - 1 so it never has more than ten digits, whatever the width of
// long.
#pragma once

#include "runtime/vstr.h"

typedef struct vfsPath vfsPath;
typedef struct vfsVolume vfsVolume;
// A directory scan: a copy of the directory's path and the platform's find
// state (handle, the current entry, a flag that the first entry found by the
// start has not been handed out yet). Records come from a pool of 5.
typedef struct vfsDirectory vfsDirectory;

typedef void (*vfsShutdownHookFunc)(void);

// ---- start-up ------------------------------------------------------------

// Stores the argument count and vector (kept, not copied; only whether
// argument 0 is there is read, at this call) and starts the manager. A zero count or
// a null vector raises Arg/Null. When no program directory can be found
// (no argument 0), the start-up directory stands in for it.
void vfsStartup(int argumentCount, char **argumentVector);
// The one-time set-up; does nothing while the manager runs. Reading the
// platform's current directory may raise File System/System/System
// Maximum/No Memory (ENOMEM), File System/User Request/Access (EACCES) or
// File System/System.
void vfsStartupOnce(void);
// Frees every piece of state, calls the shutdown hook when one is set (and
// forgets it) and destroys the pools. Registered as a module shutdown
// function; the manager may be started again afterwards.
void _vfsShutdown(void);

// ---- the native path texts (shared, never copied or freed) ---------------

const vstr *vfsGetSeparator(void);        // "\"
const vstr *vfsGetVolumeSeparator(void);  // ":"
const vstr *vfsGetRootSeparator(void);    // "\"
const vstr *vfsGetCurrentDirectoryName(void);  // "."
const vstr *vfsGetParentDirectoryName(void);   // ".."
// The letter vfsMakeTempName replaces: 'X'.
int vfsGetTemplateLetter(void);

// ---- standard directories ------------------------------------------------

// Shared records: the caller neither changes nor destroys them.
const vfsPath *vfsGetStartupDirectory(void);
const vfsPath *vfsGetCurrentDirectory(void);
// The program's directory (the module file name less its last element), or
// null when there is no argument 0. Reading the module file name may raise
// File System/System.
const vfsPath *vfsGetProgramDirectory(void);
// The program's file name (the last element of its module path), shared;
// null when there is no program directory.
const vstr *vfsGetProgramName(void);
// A new copy of the home directory; the caller destroys it.
vfsPath *vfsGetHomeDirectory(void);
// The home directory, found once, the first source that answers: HOME (any
// value; an empty one stands for the current directory "."); on Windows NT
// HOMEDRIVE followed by HOMEPATH (both set, together at most 255
// characters); the registry value "HOME" of "Environment", then of
// "Software\Morvane\Nembra C\2.6", under the current user; the Windows
// directory; the root "\". A source whose text is too long for a path (more
// than 255 characters), or an empty registry value, answers nothing. Shared,
// like the other directories.
const vfsPath *vfsFindHomeDirectory(void);

// ---- volumes ---------------------------------------------------------------

// The current volume (shared): the platform's current drive, or drive -1
// and no name when there is none (always so on this host).
const vfsVolume *vfsGetCurrentVolume(void);
// 1 when the volume is current afterwards, 0 when the platform did not make
// the drive current. Server-and-share volumes need no change.
int vfsSetCurrentVolume(const vfsVolume *volume);

// ---- the current directory -----------------------------------------------

// Makes the path the process's current directory. A volume that cannot be
// made current raises File System/User Request; a refusal by the platform
// raises by its error code (stored as the record's error number): 2, 3, 53,
// 123 File System/Name; 5 File System/User Request/Access; 206 File
// System/System/System Maximum/Maximimum Path Length; 267 File System/User
// Request/Is Directory; any other File System. The path stays the caller's.
void vfsSetCurrentDirectory(const vfsPath *path);
// Saves a copy of the current directory, then changes to the path. When the
// change raises, the saved copy is dropped again: the stack is as before.
void vfsPushDirectory(const vfsPath *path);
// Makes the newest saved directory current again and drops it (also when
// the change raises). An empty stack raises File System/User Request.
void vfsPopDirectory(void);
// Number of saved directories.
int vfsGetDirectoryStackDepth(void);

// ---- unique names ----------------------------------------------------------

// Replaces each 'X' of the template, left to right, with the digits of a
// pseudo-random number ("%ld"), cycling through them; other characters stay.
// Changes the template in place and returns it. The numbers come from one
// generator kept for these names, seeded once per process from the time and
// the process id; the standard library's generator is left alone.
char *vfsMakeTempName(char *nameTemplate);

// ---- directory listings ----------------------------------------------------

// Starts listing the directory; one that cannot be listed raises File
// System/Name/Directory Name. The scan keeps its own copy of the path.
vfsDirectory *vfsOpenDirectory(const vfsPath *path);
// The next entry's name as a new counted string (the caller destroys it),
// or null after the last (and on every call after that). Every entry the
// platform reports is handed out, "." and ".." included, in its order.
vstr *vfsReadDirectory(vfsDirectory *scan);
// Ends the search and frees the scan.
void vfsCloseDirectory(vfsDirectory *scan);

// ---- shutdown hook -----------------------------------------------------------

// One function called by _vfsShutdown (the file module installs the one that
// closes every file). Null removes it.
void vfsSetShutdownHook(vfsShutdownHookFunc hook);
vfsShutdownHookFunc vfsGetShutdownHook(void);
