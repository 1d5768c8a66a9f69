// The system colours and fonts that change while programs run: SetSysColors
// and the test hook for the fonts, each followed by its broadcast.
#include "platform/windows/settings.h"

#include "platform/platform_int.h"
#include "platform/window.h"
#include "platform/windows/settings_int.h"
#include "platform/windows/settings_testing.h"

namespace platform::windows {
namespace {

constexpr int kSysColors = COLOR_INFOBK + 1;

// The flags stand apart from the values because zero is a colour like any other (black) and cannot
// mean "not changed".
struct Settings {
  bool colorSet[kSysColors] = {};
  COLORREF colors[kSysColors] = {};
  bool fontSet[kSystemFontKinds] = {};
  LOGFONTA fonts[kSystemFontKinds] = {};
};

// Made on first use and never deleted, so it can still be asked while static objects are being
// destroyed.
Settings &settings() {
  static Settings *held = new Settings;
  return *held;
}

}  // namespace

// On false `color` is left untouched, for an index out of range as for a colour never set.
bool changedSysColor(int index, COLORREF *color) {
  const Settings &s = settings();
  if (index < 0 || index >= kSysColors || !s.colorSet[index]) return false;
  *color = s.colors[index];
  return true;
}

// The kind is not checked, so it must be below kSystemFontKinds.
bool changedSystemFont(SystemFontKind kind, LOGFONTA *font) {
  const Settings &s = settings();
  if (!s.fontSet[kind]) return false;
  *font = s.fonts[kind];
  return true;
}

}  // namespace platform::windows

using namespace platform::windows;

BOOL SetSysColors(int count, const int *elements, const COLORREF *values) {
  bool valid = count > 0 && elements && values;
  // All indices are checked before anything is stored: one bad index changes no colour.
  for (int i = 0; valid && i < count; ++i) valid = elements[i] >= 0 && elements[i] < kSysColors;
  if (!valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Settings &s = settings();
  for (int i = 0; i < count; ++i) {
    s.colorSet[elements[i]] = true;
    s.colors[elements[i]] = values[i];
  }
  // Sent after storing, so windows that ask while handling it get the new colours.
  SendMessageA(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
  return TRUE;
}

void platformTestSetSystemFonts(const PlatformTestSystemFonts &fonts) {
  Settings &s = settings();
  // The order must match SystemFontKind; a null entry leaves that font as it is.
  const LOGFONTA *given[kSystemFontKinds] = {fonts.iconTitle, fonts.menu, fonts.status, fonts.message};
  for (int kind = 0; kind < kSystemFontKinds; ++kind)
    if (given[kind]) {
      s.fontSet[kind] = true;
      s.fonts[kind] = *given[kind];
    }
  SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
}

namespace platform {

void settingsReset() { settings() = Settings{}; }

}  // namespace platform
