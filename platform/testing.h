// Hooks for tests: the virtual clock, injected failures, the debugger sink,
// seeded registry and profile values, and a scripted console.
// Only test programs include this header.
#pragma once

#include <string>

#include "platform/types.h"

// Puts the platform back in its start state: no windows, classes, timers or
// queued messages; the virtual clock at `startMs`; no armed faults; empty
// debugger sink, registry, profile and console script. The shared test
// main calls it before every test.
void platformTestReset(DWORD startMs = 0);

// The virtual clock. While it is on, GetTickCount reads it and WaitMessage
// moves it on to the nearest timer instead of sleeping.
void platformTestUseVirtualClock(DWORD startMs);
void platformTestUseRealClock(void);
bool platformTestClockIsVirtual(void);
void platformTestAdvanceClock(DWORD ms);

// Makes the next `count` calls of the platform function named `call` (its
// Win32 name: "HeapAlloc", "HeapReAlloc", "CreateWindowExA",
// "RegisterClassA", "RegOpenKeyExA", "AllocConsole", ...) fail, setting
// `error` as the last error. A count of 0 disarms it. Calls that succeed in
// between do not use up the count; `skip` lets that many calls pass first.
void platformTestFailNext(const char *call, int count, DWORD error, int skip = 0);
void platformTestClearFaults(void);
// Used by the platform's own functions: true when this call must fail (and
// the last error is then set).
bool platformFaultHit(const char *call);

// Everything OutputDebugStringA received since the last take, which empties
// the sink.
std::string platformTestTakeDebuggerOutput(void);

// Registry and profile seeds. `subKey` is the path below the root; data of
// type REG_SZ is stored with its zero.
void platformTestRegistrySetString(HKEY root, const char *subKey, const char *name, const char *value);
void platformTestRegistrySet(HKEY root, const char *subKey, const char *name, DWORD type, const void *data,
                             DWORD size);
void platformTestProfileSet(const char *section, const char *key, const char *value);

// The console: lets AllocConsole succeed without a terminal; what is
// written to it is kept for the test, and console input returns `keys`
// as key-down events, one per character.
void platformTestConsoleAvailable(const char *keys);
std::string platformTestTakeConsoleOutput(void);
bool platformTestConsoleAllocated(void);

// Replaces the command line and the program file as main() would set them.
void platformTestSetCommandLine(const char *commandLine);
void platformTestSetModuleFileName(const char *path);

// Counts of live platform objects, for leak checks in tests.
int platformTestWindowCount(void);
int platformTestTimerCount(void);
