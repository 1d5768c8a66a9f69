// Program entry and exit: the entry values, the argument vector, and the
// exit callbacks that every orderly end of the process runs, newest first.
#pragma once

#include "platform/types.h"

// Set once at start-up, before the program's main runs.
extern HINSTANCE vmainInstance;
extern int vmainShowCommand;
extern int vmainArgc;
extern char **vmainArgv;  // vmainArgc entries, then a null entry

// The program's main (the help server's, or any program built on the
// toolkit): receives vmainArgc and vmainArgv, returns the exit status.
int helpsrvMain(int argc, char **argv);

// Everything that happens before main: the entry values, the exit the
// window system ends the process with (vmainExit), the system layer,
// the argument vector from GetCommandLineA, the task title (the program's
// file name after the last backslash or slash, cut at its first dot). An
// empty command line aborts the process (status 3).
void vmainStartup(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// Splits `text` in place: blanks and tabs separate, double quotes group, no
// escapes. `*vector` (grown with realloc as needed), `*count` and
// `*capacity` are in/out; the entry after the last argument is set to null.
void vmainSplitCommandLine(char *text, char ***vector, int *count, int *capacity);

// Frees the argument vector and the command-line copy it points into.
void vmainFreeArguments(void);

typedef void (*vmainExitFunc)(void);
// Appends an exit callback; 0, or -1 when all 32 places are taken.
int vmainAtExit(vmainExitFunc function);
// Runs the exit callbacks, newest first; afterwards the list is spent. Each
// callback leaves the list before it runs: one that ends the process itself
// does not run twice, and one registered meanwhile runs next.
void vmainRunAtExit(void);
// Runs the exit callbacks, then ends the process with the status through
// the standard library's exit.
[[noreturn]] void vmainExit(int status);
