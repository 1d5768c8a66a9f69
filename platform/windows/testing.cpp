// The window system's test hooks: the message log and screenshots.
#include <algorithm>

#include "platform/gdi/objects_int.h"
#include "platform/gdi/png.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {
namespace {

// Entries are added only while `on` is set, and `defaultProcessing` counts only along with it.
// Both kinds of call share one list, so their order relative to each other is kept until a test
// takes them.
struct Log {
  bool on = false;
  bool defaultProcessing = false;
  std::vector<PlatformTestMessage> entries;
};

Log &log() {
  // Allocated once and never freed, so the log stays usable as long as the program runs, static
  // destruction included.
  static Log *messages = new Log;
  return *messages;
}

}  // namespace

void logMessage(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam) {
  Log &l = log();
  if (l.on) l.entries.push_back(PlatformTestMessage{handleOf(window), message, wParam, lParam});
}

void logDefaultProcessing(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam) {
  Log &l = log();
  if (l.on && l.defaultProcessing)
    l.entries.push_back(PlatformTestMessage{handleOf(window), message, wParam, lParam, true});
}

// A fresh Log switches both kinds of logging off as well as dropping the entries.
void logReset() { log() = Log{}; }

namespace {

// The window's entries of one kind (default processing or not), in order,
// taken from the log with the other kind's too when `takeOthers`.
std::vector<UINT> takeWindow(HWND window, bool defaultProcessing, bool takeOthers) {
  std::vector<PlatformTestMessage> &entries = log().entries;
  std::vector<UINT> taken;
  // With a direct WM_SIZE, a default WM_SIZE and a direct WM_MOVE logged for the window, (false,
  // true) returns WM_SIZE, WM_MOVE and removes all three; (true, false) returns the one WM_SIZE
  // and leaves the two direct entries.
  for (const PlatformTestMessage &entry : entries)
    if (entry.window == window && entry.defaultProcessing == defaultProcessing) taken.push_back(entry.message);
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const PlatformTestMessage &entry) {
                                 return entry.window == window &&
                                        (takeOthers || entry.defaultProcessing == defaultProcessing);
                               }),
                entries.end());
  return taken;
}

}  // namespace

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

void platformTestLogMessages(bool on, bool defaultProcessing) {
  log().on = on;
  log().defaultProcessing = on && defaultProcessing;
  // Switching starts from an empty log in either direction.
  log().entries.clear();
}

std::vector<PlatformTestMessage> platformTestTakeMessages(void) {
  std::vector<PlatformTestMessage> taken;
  taken.swap(log().entries);
  return taken;
}

std::vector<UINT> platformTestTakeWindowMessages(HWND window) { return takeWindow(window, false, true); }

// Call this before platformTestTakeWindowMessages, which discards the window's default-processing
// entries along with its own.
std::vector<UINT> platformTestTakeDefaultProcessing(HWND window) { return takeWindow(window, true, false); }

bool platformTestWriteScreenPng(const RECT *area, const char *path) {
  if (!path) return false;
  const gdi::Surface &screen = gdi::screenSurface();
  RECT within = area ? *area : screen.rect();
  gdi::Picture picture = gdi::pictureOf(screen, within);
  // The cursor is drawn into the picture, so the screen surface itself stays as it was.
  if (cursorOverlayOn()) overlayCursor(picture, within);
  return gdi::pictureWritePng(picture, path);
}

bool platformTestWriteWindowPng(HWND handle, const char *path) {
  Window *window = peek(idOf(handle));
  if (!window) return false;
  // The area is cut from the screen, so windows lying over this one show in the picture too.
  RECT area = screenRect(*window);
  return platformTestWriteScreenPng(&area, path);
}
