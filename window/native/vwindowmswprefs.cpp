// The native preference levels 1 and 6, the registry of system-colour and
// system-font bindings, the tracked classes and the font store.
#include "window/native/vwindowmswprefs.h"

#include <cstring>
#include <vector>

#include "platform/registry.h"
#include "platform/window.h"
#include "resource/prefs/vnum.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "runtime/vsys.h"
#include "window/app/vapp.h"
#include "window/app/vapphooks.h"
#include "window/app/vwindow.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vfontmsw.h"
#include "window/native/vwindowmsw.h"

namespace {

constexpr int kSystemColors = 25;  // COLOR_SCROLLBAR .. COLOR_INFOBK
constexpr int kSystemFonts = 4;    // icon title, menu, message, status
constexpr int kFirstBindings = 10;
constexpr int kFirstTracked = 4;
constexpr DWORD kFirstProfileBuffer = 1024;
// A key list longer than this is read only that far (its last, cut name
// dropped): the profile file bounds its lines and their number, not the
// sum of a section's names.
constexpr DWORD kMostProfileList = 16u << 20;

struct SchemeBinding {
  int16_t entry;
  int16_t colour;
};
struct ClassColorBinding {
  const vname *cls;
  int16_t entry;
  int16_t colour;
};
struct ClassFontBinding {
  const vname *cls;
  int font;
};

// A table of records that gets room for 10 on first use and doubles.
template <class Record>
struct Table {
  Record *records;
  int count, room;

  Record &add(int first) {
    if (count == room) {
      int grown = room ? room * 2 : first;
      records = static_cast<Record *>(vmemRealloc(records, sizeof(Record) * static_cast<size_t>(grown)));
      room = grown;
    }
    return records[count++];
  }
  // The record `same` picks, else a new one: a binding replaces the
  // earlier binding of its key.
  template <class Same>
  Record &bind(Same same) {
    for (Record &record : *this)
      if (same(record)) return record;
    return add(kFirstBindings);
  }
  Record *begin() const { return records; }
  Record *end() const { return records + count; }
  void free() {
    vmemFree(records);
    *this = Table{};
  }
};

struct State {
  int fixedTable;      // 1 once a look registered a fixed colour table
  vresource *colours;  // colour number -> colour resource (0: none yet)
  int colourCount;
  COLORREF raw[kSystemColors];  // GetSysColor as read last
  int rawRead;
  Table<SchemeBinding> scheme;
  Table<ClassColorBinding> classColours;
  Table<ClassFontBinding> classFonts;
  Table<vclass *> tracked;
  vresource fontStore, fontArray, noFont;
  LOGFONTA logs[kSystemFonts];
  int logsRead;
};

constinit State state{};

const vname *name(const char *text) { return vnameInternLiteral(text); }

void setEmpty(vprefDict *dict, const char *key) { vprefSetString(dict, vscribeLiteral(key), vscribeLiteral("")); }

// The colours' array holds at least `count` numbers.
void reserveColours(int count) {
  State &s = state;
  if (s.colourCount >= count) return;
  s.colours = static_cast<vresource *>(vmemRealloc(s.colours, sizeof(vresource) * static_cast<size_t>(count)));
  for (int i = s.colourCount; i < count; ++i) s.colours[i] = 0;
  s.colourCount = count;
}

// The colour resource of a colour number, or 0 when the number names none.
vresource colourOf(int number) {
  const State &s = state;
  return number >= 0 && number < s.colourCount ? s.colours[number] : 0;
}

void checkEntry(int entry, const char *procedure) {
  if (entry < 0 || entry >= vcolorSchemeENTRY_COUNT)
    _vexGenerate(&vexArgClass, vexSetMessage, "colour scheme entry is not 0-23", vexSetProcedureName, procedure,
                 vexEND);
}

// ---- level 6 ----------------------------------------------------------------------------------------

// A profile string read whole: the buffer doubles while the answer may
// have been cut (`cut` below the buffer's size).
DWORD readProfile(const char *section, const char *key, vmemGuard<char> &buffer, DWORD &size, DWORD cut) {
  for (;;) {
    DWORD length = GetProfileStringA(section, key, "", buffer.get(), size);
    if (length < size - cut || size >= kMostProfileList) return length;
    size *= 2;
    buffer.reset(static_cast<char *>(vmemAlloc(size)));
  }
}

// Step 1: the application's WIN.INI section, each non-empty value a string
// preference of the root under its key.
void applyProfileSection(vapplication *application, vprefDict *root) {
  vstrGuard section{vstrFromScribe(vcharScribeToHost(application->name ? application->name : ""), nullptr)};
  DWORD listSize = kFirstProfileBuffer;
  vmemGuard<char> list{static_cast<char *>(vmemAlloc(listSize))};
  // A cut list answers size - 2 (it keeps its two zeros).
  DWORD listLength = readProfile(section.get(), nullptr, list, listSize, 2);
  if (listLength >= listSize - 2) {
    // Still cut at the bound: the last name may be a part of one.
    while (listLength > 0 && list.get()[listLength - 1] != '\0') --listLength;
  }
  DWORD valueSize = kFirstProfileBuffer;
  vmemGuard<char> value{static_cast<char *>(vmemAlloc(valueSize))};
  for (DWORD at = 0; at < listLength;) {
    const char *key = list.get() + at;
    size_t keyLength = std::strlen(key);
    if (keyLength == 0) break;
    at += static_cast<DWORD>(keyLength + 1);
    readProfile(section.get(), key, value, valueSize, 1);
    if (!value.get()[0]) continue;
    vprefSetString(root, vcharScribeFromHost(key), vcharScribeFromHost(value.get()));
  }
}

// Step 2: the 25 system colours, each made a colour resource when it is
// new or differs from the one read last.
void readSystemColours(void) {
  State &s = state;
  reserveColours(kSystemColors);
  for (int i = 0; i < kSystemColors; ++i) {
    COLORREF colour = GetSysColor(i);
    if (s.rawRead && s.colours[i] && s.raw[i] == colour) continue;
    s.colours[i] = vwindowMakeColorResource(
        static_cast<uint16_t>(GetRValue(colour) * 257), static_cast<uint16_t>(GetGValue(colour) * 257),
        static_cast<uint16_t>(GetBValue(colour) * 257), vcolorDEFAULT_MAX_DOT_DITHER);
    s.raw[i] = colour;
  }
  s.rawRead = 1;
}

vprefDict *subDictionary(vprefDict *dict, const char *key) { return vprefGetDict(dict, vscribeLiteral(key)); }

// The class's dictionary in "Classes", made when absent.
vprefDict *classDictionary(vprefDict *classes, const vname *cls) {
  if (vprefDict *own = vprefGetDict(classes, vnameScribe(cls))) return own;
  vprefHold made{reinterpret_cast<vpref *>(vinstanceCreate(vprefGetDictClass()))};
  vprefDictSet(classes, cls, made.get());
  return reinterpret_cast<vprefDict *>(made.release());
}

// Step 5: the scheme bindings into "Colors", the disabled variants into
// its "Disable" when there is one.
void applySchemeBindings(vprefDict *root) {
  const State &s = state;
  if (!s.scheme.count) return;
  vprefHold colours{reinterpret_cast<vpref *>(subDictionary(root, "Colors"))};
  if (!colours.get()) return;
  auto *colourDict = reinterpret_cast<vprefDict *>(colours.get());
  vprefHold disable{reinterpret_cast<vpref *>(subDictionary(colourDict, "Disable"))};
  for (const SchemeBinding &binding : s.scheme) {
    vresource colour = colourOf(binding.colour);
    if (!colour) continue;
    vprefDict *target =
        (binding.entry & 1) && disable.get() ? reinterpret_cast<vprefDict *>(disable.get()) : colourDict;
    vprefSetFromResource(target, vnameScribe(vcolorSchemeGetRoleName(binding.entry & ~1)), colour);
  }
}

// Steps 6 and 7: the class bindings into the classes' dictionaries.
void applyClassBindings(vprefDict *root) {
  const State &s = state;
  bool fonts = s.classFonts.count && s.fontStore;
  if (!s.classColours.count && !fonts) return;
  vprefHold classesHold{reinterpret_cast<vpref *>(subDictionary(root, "Classes"))};
  if (!classesHold.get()) return;
  auto *classes = reinterpret_cast<vprefDict *>(classesHold.get());
  for (const ClassColorBinding &binding : s.classColours) {
    vresource colour = binding.colour < 0 ? vwindowGetColorPlaceholder() : colourOf(binding.colour);
    if (!colour) continue;
    vprefHold own{reinterpret_cast<vpref *>(classDictionary(classes, binding.cls))};
    vprefSetFromResource(reinterpret_cast<vprefDict *>(own.get()),
                         vnameScribe(vcolorSchemeGetRoleName(binding.entry & ~1)), colour);
  }
  if (!fonts) return;
  for (const ClassFontBinding &binding : s.classFonts) {
    if (binding.font >= kSystemFonts) continue;
    vresource font =
        binding.font < 0 ? s.noFont : vresourceGetElement(s.fontArray, static_cast<uint32_t>(binding.font));
    vprefHold own{reinterpret_cast<vpref *>(classDictionary(classes, binding.cls))};
    vprefSetFromResource(reinterpret_cast<vprefDict *>(own.get()), vscribeLiteral("Font"), font);
  }
}

void refreshFromColourLayer(void) { vwindowRefreshSystemSettings(); }

// The system colours read last, while they are followed and read.
const COLORREF *followedColours(void) {
  const State &s = state;
  return !s.fixedTable && s.rawRead ? s.raw : nullptr;
}

// ---- system fonts -----------------------------------------------------------------------------------

bool sameLog(const LOGFONTA &a, const LOGFONTA &b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision && a.lfQuality == b.lfQuality &&
         a.lfPitchAndFamily == b.lfPitchAndFamily && std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

// Element n of the store: the registered font matching the LOGFONT (left
// as it was when none matches).
void storeFont(int n, const LOGFONTA &log) {
  if (vfont *font = _vfontFromMSWLogFont(&log))
    vfontStore(font, vresourceGetElement(state.fontArray, static_cast<uint32_t>(n)));
}

}  // namespace

// ---- bindings -----------------------------------------------------------------------------------------

void vwindowSetSystemColorTable(const uint16_t *table, int count) {
  State &s = state;
  if (count < 0 || (count && !table))
    _vexGenerate(&vexArgClass, vexSetMessage, "bad system colour table", vexSetProcedureName,
                 "vwindowSetSystemColorTable", vexEND);
  // An array made for the followed colours may be shorter than the table.
  reserveColours(count);
  for (int i = 0; i < count; ++i)
    s.colours[i] =
        vwindowMakeColorResource(table[3 * i], table[3 * i + 1], table[3 * i + 2], vcolorDEFAULT_MAX_DOT_DITHER);
  // Numbers past the table name no colour any more.
  for (int i = count; i < s.colourCount; ++i) s.colours[i] = 0;
  s.fixedTable = 1;
}

void vwindowTrackSystemClass(vclass *cls) {
  State &s = state;
  for (vclass *known : s.tracked)
    if (known == cls) return;
  s.tracked.add(kFirstTracked) = cls;
}

void vwindowBindSystemColor(int entry, int colour) {
  checkEntry(entry, "vwindowBindSystemColor");
  state.scheme.bind([&](const SchemeBinding &b) { return b.entry == entry; }) =
      SchemeBinding{static_cast<int16_t>(entry), static_cast<int16_t>(colour)};
  vwindowRefreshSystemSettings();
}

void vwindowBindClassSystemColor(const vname *className, int entry, int colour) {
  checkEntry(entry, "vwindowBindClassSystemColor");
  state.classColours.bind([&](const ClassColorBinding &b) { return b.cls == className && b.entry == entry; }) =
      ClassColorBinding{className, static_cast<int16_t>(entry), static_cast<int16_t>(colour)};
  vwindowRefreshSystemSettings();
}

void vwindowBindClassSystemFont(const vname *className, int font) {
  state.classFonts.bind([&](const ClassFontBinding &b) { return b.cls == className; }) =
      ClassFontBinding{className, font};
  vwindowRefreshSystemSettings();
}

void vwindowRefreshSystemSettings(void) {
  if (vapplication *application = vapplicationGetCurrent()) vapplicationApplyPreferences(application, 6);
  // A set-up hook may track more classes: the walk reads the table as it
  // grows.
  for (int i = 0; i < state.tracked.count; ++i) {
    vclass *cls = state.tracked.records[i];
    vclassGetSlot(cls, vclassSLOT_NAME_CHANGED)(cls);
    // Depth first below the class: one iterator per level.
    std::vector<vclassIterator> levels(1);
    vclassInitSubclassIterator(&levels.back(), cls);
    while (!levels.empty()) {
      if (!vclassNextSubclass(&levels.back())) {
        levels.pop_back();
        continue;
      }
      vclass *sub = vclassGetIteratorClass(&levels.back());
      vclassGetSlot(sub, vclassSLOT_NAME_CHANGED)(sub);
      levels.emplace_back();
      vclassInitSubclassIterator(&levels.back(), sub);
    }
  }
}

// ---- the levels ------------------------------------------------------------------------------------------

void _vwindowApplyNativeDefaults(vprefDict *level) {
  vprefSetString(level, vscribeLiteral("laf"), vscribeLiteral((vsysWindowsVersion & 0xFF) >= 4 ? "win95" : "windows"));
  vprefSetString(level, vscribeLiteral("printclass"), vscribeLiteral("vprintsysNative"));
  _vfontMSWSetDefaultFontPreference(level);
  switch (vmainShowCommand) {
    case SW_HIDE:
      setEmpty(level, "hidden");
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      setEmpty(level, "iconic");
      break;
    case SW_SHOWMAXIMIZED:
      setEmpty(level, "maximized");
      break;
  }
}

void _vwindowApplyNativeSettings(void) {
  vapplication *application = vapplicationGetCurrent();
  if (!application) return;
  State &s = state;
  vprefDict *root = vprefGetRoot();
  applyProfileSection(application, root);
  if (!s.fixedTable && (s.scheme.count || s.classColours.count)) readSystemColours();
  if (s.classFonts.count) _vwindowReadSystemFonts();
  vprefSetString(root, vscribeLiteral("doubleclickinterval"), vnumPrintRealDefault(GetDoubleClickTime() * 0.001));
  applySchemeBindings(root);
  applyClassBindings(root);
}

// ---- system fonts ----------------------------------------------------------------------------------------

void _vwindowCreateFontStore(void) {
  State &s = state;
  if (s.fontStore) return;
  vresource store = vresourceCreateScratch();
  try {
    s.fontArray = vresourceCreateArray(store, name("Array"), vresTAG, kSystemFonts);
    vresourceSetInteger(store, name("Tag"), 0);
    s.noFont = vresourceGet(store, name("Tag"));
  } catch (...) {
    vexDiscarding([&] { vresourceCloseMemoryFile(store); });
    s.fontArray = s.noFont = 0;
    throw;
  }
  s.fontStore = store;
}

int _vwindowReadSystemFonts(void) {
  State &s = state;
  const bool first = !s.fontStore;
  _vwindowCreateFontStore();
  bool changed = false;
  LOGFONTA icon{};
  if (SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0) &&
      (first || !s.logsRead || !sameLog(icon, s.logs[0]))) {
    storeFont(0, icon);
    s.logs[0] = icon;
    changed = true;
  }
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    const LOGFONTA *read[kSystemFonts] = {nullptr, &metrics.lfMenuFont, &metrics.lfMessageFont, &metrics.lfStatusFont};
    for (int n = 1; n < kSystemFonts; ++n)
      if (first || !s.logsRead || !sameLog(*read[n], s.logs[n])) {
        s.logs[n] = *read[n];
        changed = true;
      }
    if (changed)
      for (int n = 1; n < kSystemFonts; ++n) storeFont(n, s.logs[n]);
  } else if (first) {
    // Windows without the metrics: the system font stands for all three.
    HGDIOBJ system = GetStockObject(DEFAULT_GUI_FONT);
    if (!system) system = GetStockObject(SYSTEM_FONT);
    LOGFONTA log{};
    GetObjectA(system, sizeof log, &log);
    for (int n = 1; n < kSystemFonts; ++n) s.logs[n] = log;
    changed = true;
  }
  s.logsRead = 1;
  _vfontMSWSetSystemLogFonts(s.logs);
  return changed ? 1 : 0;
}

void _vfontMSWSystemFontsChanged(void) {
  if (state.classFonts.count && _vwindowReadSystemFonts()) vwindowRefreshSystemSettings();
}

void _vwindowMSWFreePreferenceTables(void) {
  State &s = state;
  s.scheme.free();
  s.classColours.free();
  s.classFonts.free();
  s.tracked.free();
  vmemFree(s.colours);
  // At the process's exit the resource module's shutdown may have closed
  // every file already, this one with them.
  if (s.fontStore) vexDiscarding([&] { vresourceCloseMemoryFile(s.fontStore); });
  if (s.logsRead) _vfontMSWSetSystemLogFonts(nullptr);
  s = State{};
}

void vwindowMSWInstallPreferences(void) {
  vapplicationInstallNativeLevels(_vwindowApplyNativeDefaults, _vwindowApplyNativeSettings, nullptr);
  static const vcolorMSWSystemColorHooks hooks{followedColours, refreshFromColourLayer};
  _vcolorMSWInstallSystemColors(&hooks);
}

uint32_t _vwindowMSWFontStore(void) { return state.fontStore; }
const LOGFONTA *_vwindowMSWRecordedSystemFonts(void) { return state.logsRead ? state.logs : nullptr; }
