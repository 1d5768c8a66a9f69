// The system glue: the hidden task window, the Windows version and registry
// values.
//
// The task window stands for the application towards the window manager: it
// carries the application's title and icon, and the event loop and the
// protocol code aim their timers and wake-up messages at it. It sits at
// (-2, -2) with a size of 1 by 1, is never activated and cannot be moved.
#include "runtime/vsys.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "runtime/vmain.h"

DWORD vsysWindowsVersion;
int vsysIsWindowsNT;

namespace {

constexpr size_t kTitleLimit = 127;
constexpr int kTaskX = -2;
constexpr int kTaskY = -2;
constexpr int kTaskSize = 1;

int started;
char applicationTitle[kTitleLimit + 1] = "Nembra";
HICON applicationIcon;
HWND taskWindow;
char taskClassName[64];
int classCounter;
int taskVisible = 1;

void destroyTaskWindow() {
  if (!taskWindow) return;
  // Other code may have put its own procedure on the window; the window
  // goes away with ours so that nothing else sees its last messages.
  SetWindowLongA(taskWindow, GWL_WNDPROC, (LONG_PTR)vsysTaskWindowProc);
  DestroyWindow(taskWindow);
  UnregisterClassA(taskClassName, vmainInstance);
  taskWindow = nullptr;
}

}  // namespace

void vsysStartup(void) {
  if (started) return;
  started = 1;
  vsysSetTaskTitle("Nembra");
  vsysCreateTaskWindow();
  vsysWindowsVersion = GetVersion();
  vsysIsWindowsNT = (vsysWindowsVersion & 0x80000000u) == 0;
  // Registered on every start: a start after the shut-down (output written
  // by a later exit callback) is shut down again.
  vmainAtExit(vsysShutdown);
}

void vsysShutdown(void) {
  if (started) started = 0;
  destroyTaskWindow();
}

void vsysCreateTaskWindow(void) {
  destroyTaskWindow();

  // The class name carries the instance handle's full value, so it stays
  // unique where handles are wider than an int.
  std::snprintf(taskClassName, sizeof taskClassName, "_vsysMSWTask%d.%" PRIdPTR, classCounter++,
                (intptr_t)vmainInstance);

  WNDCLASSA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = vsysTaskWindowProc;
  windowClass.hInstance = vmainInstance;
  windowClass.lpszClassName = taskClassName;
  if (!RegisterClassA(&windowClass)) crtAbort();

  taskWindow = CreateWindowExA(0, taskClassName, applicationTitle, WS_POPUP, kTaskX, kTaskY, kTaskSize,
                               kTaskSize, nullptr, nullptr, vmainInstance, nullptr);
  if (!taskWindow) crtAbort();
  if (taskVisible) ShowWindow(taskWindow, SW_SHOWNOACTIVATE);
}

LRESULT CALLBACK vsysTaskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATEANDEAT;
    case WM_QUERYDRAGICON:
      return (LRESULT)applicationIcon;
    case WM_WINDOWPOSCHANGING: {
      WINDOWPOS *position = reinterpret_cast<WINDOWPOS *>(lParam);
      if (position) {
        position->x = kTaskX;
        position->y = kTaskY;
        position->cx = kTaskSize;
        position->cy = kTaskSize;
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND vsysGetTaskWindow(void) { return taskWindow; }

void vsysSetTaskIcon(HICON icon) {
  if (icon == applicationIcon) return;
  applicationIcon = icon;
  if (taskWindow) SendMessageA(taskWindow, WM_SETICON, ICON_BIG, (LPARAM)icon);
}

HICON vsysGetTaskIcon(void) { return applicationIcon; }

void vsysSetTaskTitle(const char *title) {
  if (!title) title = "";
  // The text may be the stored title itself: copy through a scratch buffer.
  char copy[kTitleLimit + 1];
  size_t length = std::strlen(title);
  if (length > kTitleLimit) length = kTitleLimit;
  std::memcpy(copy, title, length);
  copy[length] = '\0';
  std::memcpy(applicationTitle, copy, length + 1);
  if (taskWindow) SetWindowTextA(taskWindow, applicationTitle);
}

const char *vsysGetTaskTitle(void) { return applicationTitle; }

void vsysHideTaskWindow(void) {
  if (!taskVisible) return;
  taskVisible = 0;
  if (taskWindow) ShowWindow(taskWindow, SW_HIDE);
}

void vsysShowTaskWindow(void) {
  if (taskVisible) return;
  taskVisible = 1;
  if (taskWindow) ShowWindow(taskWindow, SW_SHOWNOACTIVATE);
}

int vsysReadRegistryValue(HKEY root, const char *subKey, const char *valueName, void *buffer, DWORD bufferSize) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;

  if (!valueName) valueName = "";
  // Room for the wanted name and one character more: a longer name cannot
  // be equal, and one that is cut short shows as not fitting.
  size_t wantedLength = std::strlen(valueName);
  DWORD nameCapacity = (DWORD)wantedLength + 2;
  char *name = static_cast<char *>(std::malloc(nameCapacity));
  int found = 0;
  if (name) {
    for (DWORD index = 0;; ++index) {
      DWORD nameSize = nameCapacity;
      LONG status = RegEnumValueA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_MORE_DATA) continue;  // a longer name
      if (status != ERROR_SUCCESS) break;       // past the last value, or a failure
      if (nameSize != wantedLength || std::memcmp(name, valueName, wantedLength) != 0) continue;
      // The first value of that exact name decides: its data fits, or the
      // value counts as missing.
      nameSize = nameCapacity;
      DWORD type = 0;
      DWORD dataSize = bufferSize;
      status = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, static_cast<LPBYTE>(buffer), &dataSize);
      // Without a buffer the registry only reports the size: data that
      // nothing could receive does not fit.
      found = status == ERROR_SUCCESS && (buffer || dataSize == 0);
      break;
    }
    std::free(name);
  }
  RegCloseKey(key);
  return found;
}
