// Hooks for tests: the virtual clock, injected failures, the debugger sink,
// seeded registry and profile values, a scripted console, and DDE switches.
// Only test programs include this header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dde/dde.h"
#include "platform/types.h"

// Puts the platform back in its start state: no windows (destroyed without
// a message to their procedures), classes, timers, queued messages,
// scripted input, message log or watched descriptors, and no idle hook; the virtual clock at `startMs`; no armed faults;
// empty debugger sink, registry, profile and console script; the command
// line and program file back to the process's own; no sockets (closed), no
// DDE instances (their connections closed, their service names withdrawn,
// the rendezvous directory chosen again from the environment), the socket
// library not loaded and no DDE switch on. The handle table is emptied, so
// handle values start again from the first. The shared test main calls it once at start
// (so death-test children, which see no test events, start from it too)
// and before every test. Once called, the debugger output is no longer
// copied to NEMBRA_DEBUGGER_OUTPUT, and crtFsync no longer waits for the
// disk (it still flushes the stream).
void platformTestReset(DWORD startMs = 0);

// The virtual clock. While it is on, GetTickCount reads it and WaitMessage
// moves it on to the nearest timer or scripted input (platform/windows/
// windows_testing.h) instead of sleeping.
void platformTestUseVirtualClock(DWORD startMs);
void platformTestUseRealClock(void);
bool platformTestClockIsVirtual(void);
void platformTestAdvanceClock(DWORD ms);
// Called by WaitMessage under the virtual clock when nothing is scheduled:
// the hook may post, set a timer or script input; when it changes nothing
// the wait fails as WaitMessage says. Null removes it; the reset too.
void platformTestSetIdleHook(void (*hook)(void *data), void *data);

// Makes the next `count` calls of the platform function named `call` (its
// Win32 name) fail, setting `error` as the last error (RegOpenKeyExA
// answers it as its result). Calls that can be made to fail: "HeapAlloc",
// "HeapReAlloc", "CreateWindowExA", "RegisterClassA", "RegOpenKeyExA",
// "AllocConsole", "WriteConsoleA", "SetTimer", "PostMessageA" (not for
// WM_NULL, which never fails this way), "GetModuleFileNameA",
// "LoadLibraryA", "WSAStartup" (the error is the code WSAStartup answers),
// "connect" (the WSAE code WSAGetLastError then gives: WSAETIMEDOUT stands
// for a peer that never answered, which a test could not otherwise wait for),
// "DdeInitializeA" (likewise, a DMLERR code), "SystemParametersInfoA"
// (as on Windows without the action asked for), "CreateAcceleratorTableA".
// `skip` lets
// that many calls pass first; then `count` calls in a row fail and the fault
// disarms itself. Arming a call again replaces its fault; a count of 0
// disarms it. Calls rejected for their arguments before the check do not
// use up the count.
void platformTestFailNext(const char *call, int count, DWORD error, int skip = 0);
void platformTestClearFaults(void);
// True while a fault armed for `call` has not yet made a call fail (it is
// still letting its `skip` calls pass): the call was made fewer times.
bool platformTestFaultPending(const char *call);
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
// as key-down events, one per character. As for a windowed program, the
// standard handles are then invalid until AllocConsole has run; after it
// they are the console's. Once the keys are used up, ReadConsoleInputA
// fails (ERROR_HANDLE_EOF) instead of waiting; FlushConsoleInputBuffer keeps
// the keys (they stand for keys pressed later).
void platformTestConsoleAvailable(const char *keys);
std::string platformTestTakeConsoleOutput(void);
bool platformTestConsoleAllocated(void);

// Replaces the command line and the program file as main() would set them.
void platformTestSetCommandLine(const char *commandLine);
void platformTestSetModuleFileName(const char *path);

// Counts of live platform objects, for leak checks in tests.
int platformTestWindowCount(void);
int platformTestTimerCount(void);

// ---- Files (platform/file.h)
// The failures of the file calls are armed with platformTestFailNext under
// the calls' names ("crtOpen", "FindFirstFileA" ...); for a crt* call the
// error is the errno it reports (EACCES, EROFS, ENOSPC, EMFILE ...).
// Armed under "crtMapView" (ENOMEM, say, with a count as large as needed),
// mapped views cannot be made, and their users read through the file.
//
// A disk that fills up or fails: the name "crtStorage" stands for every call
// that puts data towards the disk (crtWrite, crtFwrite, crtFputc, crtFflush,
// crtFsync), counted together whichever file they write. Armed with
// platformTestFailNext("crtStorage", count, ENOSPC or EIO, n - 1), the n-th
// such call and the count - 1 after it fail; later ones succeed again, so the
// program can close its files normally. A call's own armed fault goes first.
//
// A crash: after platformTestStopWritesAfter(n) the first n writes since the
// reset (crtWrite, crtFwrite, crtFputc calls, and the renames, links and
// removes that would change a directory: crtRename, crtLink and crtRemove
// calls that pass their checks) reach the disk and every later one is dropped while it
// reports success, as when the process is killed after the n-th write (data
// handed over before stays, and streams still flush it). Reads then see what
// the files and directories hold, not what was dropped. -1 lets every write
// through again; the reset does so and sets the count to 0.
void platformTestStopWritesAfter(int64_t count);
// The writes (crtWrite, crtFwrite, crtFputc calls, renames, links and
// removes) made since the last reset, dropped ones included.
int64_t platformTestWriteCount(void);
//
// Caps the descriptors in use: once `count` descriptors opened through
// crtOpen are still open, crtOpen fails with EMFILE (as the process's limit
// would make it fail). 0 lifts the cap. platformTestReset does not touch
// it; each test runs in a fresh process, which starts without a cap.
void platformTestLimitDescriptors(int count);
// The descriptors opened through crtOpen and not yet closed.
int platformTestOpenDescriptorCount(void);

// ---- DDE (platform/dde/dde.h)
// Data handles made from now on (DdeCreateDataHandle, and DdeAddData when
// it grows one) get sizes rounded up to a multiple of `granularity`, the
// added bytes zero, as a memory manager with coarse blocks would make them.
// 0 or 1 turns the rounding off. Data received from a partner keeps the
// size the partner's handle had.
void platformTestDdeRoundDataSizes(DWORD granularity);
// The next `count` synchronous transactions (DdeClientTransaction) are sent
// but not waited for: each fails at once as if its time-out had passed
// (DMLERR_POKEACKTIMEOUT, DMLERR_ADVACKTIMEOUT, DMLERR_UNADVACKTIMEOUT). The
// partner still gets the transaction; its late answer is dropped. 0 turns
// it off.
void platformTestDdeTimeOutTransactions(int count);
// The next `count` DdeConnect calls do not wait: a service whose answer is
// not there at once counts as one whose time-out passed, so the call fails
// with DMLERR_BUSY when a service lives but is slow (and, as always, with
// DMLERR_NO_CONV_ESTABLISHED when nobody listens). 0 turns it off.
void platformTestDdeTimeOutConnects(int count);
// Service names registered from now on (DdeNameService) hold at most
// `backlog` connections that their process has not yet accepted; a
// DdeConnect that finds one full tries again until its time-out. 0 gives
// them as many as the system allows.
void platformTestDdeListenBacklog(int backlog);
// Cuts the conversation's connection as if the partner's process had died:
// both sides get XTYP_DISCONNECT from their message loops. FALSE for a
// conversation that does not exist.
BOOL platformTestDdeDropConversation(HCONV conversation);
