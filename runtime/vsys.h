// The system glue: the hidden task window that stands for the application
// towards the window manager, the Windows version, and registry values.
#pragma once

#include "platform/types.h"

extern DWORD vsysWindowsVersion;
extern int vsysIsWindowsNT;

// Once per process (and again after vsysShutdown): title "Nembra", the task
// window, the version, and vsysShutdown as an exit callback.
void vsysStartup(void);
void vsysShutdown(void);
// Registers a new class "_vsysMSWTask<counter>.<instance handle>" and
// creates the task window with it; aborts (status 3) when either fails.
void vsysCreateTaskWindow(void);
LRESULT CALLBACK vsysTaskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The task window (null before start-up and after shut-down).
HWND vsysGetTaskWindow(void);

void vsysSetTaskIcon(HICON icon);
HICON vsysGetTaskIcon(void);
// Keeps at most 127 characters.
void vsysSetTaskTitle(const char *title);
const char *vsysGetTaskTitle(void);
void vsysHideTaskWindow(void);
void vsysShowTaskWindow(void);

// 1 when the value was found and its data fitted in the buffer, else 0.
int vsysReadRegistryValue(HKEY root, const char *subKey, const char *valueName, void *buffer, DWORD bufferSize);
