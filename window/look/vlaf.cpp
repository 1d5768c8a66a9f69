// The look-and-feel record: templates, the choice of look, the set-up of the
// application, the system-colour tables and bindings, and dialog units.
#include "window/look/vlaf.h"

#include <cstring>
#include <iterator>

#include "platform/window.h"
#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vkey.h"
#include "runtime/vmodule.h"
#include "runtime/vscribe.h"
#include "runtime/vsys.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/draw/vdrawutil.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlaf_testing.h"
#include "window/look/vlafimage.h"
#include "window/look/vlafkey.h"
#include "window/raster/vcursor.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"

namespace {

// ---- templates ----------------------------------------------------------------------------------

constexpr vlafMouseBinding kWindowsMouse[] = {
    {"Select", {0x10}},         {"Extend", {0x14}},       {"Adjust", {0x12}},
    {"Drag", {0x20, 0x50}},     {"Grab", {0x22, 0x52}},   {"Menu", {0x40, 0x30, 0x16}},
    {nullptr, {}},
};
// Codes beyond the listed ones are zero-filled, and setUpApplication stops a row at its first 0,
// so a row may use its four places in full without an end mark. The row with a null name ends the
// table and has to stay last.
constexpr vlafMouseBinding kOpenLookMouse[] = {
    {"Select", {0x10}}, {"Extend", {0x14}}, {"Adjust", {0x20}},
    {"Drag", {0x12}},   {"Grab", {0x22}},   {"Menu", {0x40, 0x44, 0x11}},
    {nullptr, {}},
};
constexpr vlafMouseBinding kCUAMouse[] = {
    {"Select", {0x10}},           {"Extend", {0x14}}, {"Adjust", {0x12}},
    {"Drag", {0x20, 0x30, 0x50}}, {"Grab", {0x42}},   {"Menu", {0x40, 0x16}},
    {nullptr, {}},
};

// Fills in what the templates share: mnemonic modifiers of 1, and no atom, dictionary, cursors or
// notices yet. vlafGetCurrent supplies the atom and the dictionary on its own copy, and the images
// are loaded on demand.
constexpr vlafLook look(const char *name, vlafKind kind, uint32_t flags, int16_t lineWidth, int16_t second,
                        int16_t radius, const vlafMouseBinding *mouse) {
  return vlafLook{name, nullptr, flags, kind, lineWidth, second, radius, 1, 0, mouse, 0, {}, {}};
}

// Order matters, as the kWindows2D to kWin95 constants index this array. Of these rows just Win95
// carries vlafSYSTEM_FONT (0x80000), so vlafTrackSystemFont does nothing in the other looks.
const vlafLook kTemplates[vlafTEMPLATE_COUNT] = {
    look("None", vlafNONE, 0x0, 0, 0, 0, nullptr),
    look("Windows", vlafWINDOWS, 0x378806, 1, 1, 2, kWindowsMouse),
    look("Windows", vlafWINDOWS, 0x378807, 1, 1, 2, kWindowsMouse),
    look("Motif", vlafMOTIF, 0x20817, 2, 0, 4, kWindowsMouse),
    look("Open Look", vlafOPEN_LOOK, 0xFF8, 1, 5, 8, kOpenLookMouse),
    look("Open Look", vlafOPEN_LOOK, 0x7F9, 1, 0, 8, kOpenLookMouse),
    look("CUA", vlafCUA, 0x60807, 1, 1, 2, kCUAMouse),
    look("Win95", vlafWIN95, 0x3F8807, 1, 1, 0, kWindowsMouse),
};
// Positions in kTemplates. Index 0, the None look, has no constant because chosenTemplate does not
// offer it.
constexpr int kWindows2D = 1, kWindows3D = 2, kMotif = 3, kOpenLook2D = 4, kOpenLook3D = 5, kCUA = 6, kWin95 = 7;

// ---- system colours --------------------------------------------------------------------------------

// Colour numbers by look-neutral index: COLOR_ constants in the Windows
// looks, entries of the CUA set in the CUA look.
constexpr uint8_t kWindowsTable[vlafSYSTEM_COLOR_INDEXES] = {
    15, 18, 17, 16, 20, 16, 20, 5, 8, 13, 14, 17, 6, 18, 4, 7, 17, 13, 14, 6, 25, 15,
    18, 13, 0,  15, 15, 8,  18, 5, 8, 15, 18, 12, 1, 10, 2, 2, 9,  11, 3, 3, 19, 0};
constexpr uint8_t kWin95Table[vlafSYSTEM_COLOR_INDEXES] = {
    15, 18, 17, 16, 20, 21, 22, 5, 8, 13, 14, 17, 6, 18, 4, 7, 17, 13, 14, 6, 6, 24,
    23, 13, 0,  15, 15, 8,  18, 5, 8, 5,  8,  12, 1, 10, 2, 2, 9,  11, 3, 3, 19, 0};
// These numbers index kCUASet; the largest, 40, is its last entry, so the two have to be changed
// together.
constexpr uint8_t kCUATable[vlafSYSTEM_COLOR_INDEXES] = {
    10, 32, 4,  11, 9,  11, 9,  3,  33, 18, 17, 4,  31, 24, 29, 32, 4,  6,  5,  31, 14, 38,
    39, 40, 25, 10, 7,  15, 12, 30, 33, 16, 33, 37, 26, 35, 27, 20, 22, 36, 28, 19, 21, 0};

// The fixed sets, 0xRRGGBB, index 0 first.
constexpr uint32_t kWindows3Set[26] = {
    0xC0C0C0, 0x008080, 0x000080, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000, 0x000000,
    0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0xFFFFFF, 0x000080, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080,
    0x000000, 0x000000, 0xFFFFFF, 0x808080, 0xFFFFFF, 0x000000, 0xFFFFCC, 0x000000};
constexpr uint32_t kWin95Set[26] = {
    0xC0C0C0, 0x008080, 0x000080, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000, 0x000000, 0x000000,
    0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x000080, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080,
    0x000000, 0xC0C0C0, 0xFFFFFF, 0x000000, 0xDFDFDF, 0x000000, 0xFFFFFF, 0x000000};
constexpr uint32_t kCUASet[41] = {
    0x808080, 0xFFFFFF, 0x808080, 0xFFFFCC, 0x808080, 0x000000, 0xCCCCCC, 0xFFFFFF, 0xCCCCCC,
    0xFFFFFF, 0xCCCCCC, 0x808080, 0x000000, 0x808080, 0x808080, 0x000000, 0xCCCCCC, 0xFFFFFF,
    0x808080, 0xCCCCCC, 0x408080, 0x808080, 0xFFFFFF, 0x000000, 0x000080, 0xC0C0C0, 0xCCCCCC,
    0x408080, 0xCCCCCC, 0xCCCCCC, 0xFFFFFF, 0x808080, 0x000000, 0x000000, 0xFFFFFF, 0xFFFF80,
    0xCCCCCC, 0xFFFFE0, 0xFFFFFF, 0x000080, 0x008080};

// One binding of the application's scheme: the entry, the 3-D variant
// (-1 either) and the colour index.
struct SchemeBinding {
  // The variant is compared with the look's 3-D bit: 0 is flat, 1 is 3-D. The index goes through
  // the look's colour table before it is bound.
  int8_t entry, variant, index;
};
// Entries 0 and 2 appear twice, once for each variant, and lookMatches lets one of the two
// through. Entry 0 takes index 1 (colour number 18) in the 3-D look and index 8 (colour number 8)
// in the flat one.
constexpr SchemeBinding kWindowsBindings[] = {
    {8, -1, 10}, {10, -1, 9}, {4, -1, 4},  {6, -1, 3},  {16, -1, 12}, {1, -1, 2}, {3, -1, 0},
    {9, -1, 10}, {11, -1, 9}, {5, -1, 4},  {7, -1, 3},  {17, -1, 12}, {0, 1, 1},  {0, 0, 8},
    {2, 1, 0},   {2, 0, 7},
};
constexpr SchemeBinding kWin95Bindings[] = {
    {8, -1, 10}, {10, -1, 9}, {4, -1, 4}, {6, -1, 3}, {16, -1, 12}, {1, -1, 2}, {3, -1, 0},
    {9, -1, 10}, {11, -1, 9}, {5, -1, 4}, {7, -1, 3}, {17, -1, 12}, {0, -1, 1}, {2, -1, 0},
    {20, -1, 6}, {22, -1, 5}, {21, -1, 6}, {23, -1, 5},
};
constexpr SchemeBinding kCUABindings[] = {
    {0, -1, 1},  {2, -1, 31}, {4, -1, 4},   {6, -1, 3},   {8, -1, 10},  {10, -1, 9},  {12, -1, 25},
    {14, -1, 9}, {16, -1, 12}, {18, -1, 28}, {1, -1, 16}, {3, -1, 31},  {5, -1, 4},   {7, -1, 3},
    {9, -1, 10}, {11, -1, 9}, {13, -1, 0},  {15, -1, 9},  {17, -1, 12}, {19, -1, 28},
};

const vlafSystemBindings kNativeBindings = {vwindowSetSystemColorTable, vwindowBindSystemColor,
                                            vwindowBindClassSystemColor, vwindowBindClassSystemFont,
                                            vwindowTrackSystemClass};
const vlafSystemBindings *bindings = &kNativeBindings;

// Process-wide: the current look's colour numbers and the focus-frame flag.
const uint8_t *systemColorTable;
int focusFrame;

// Null until the first vlafGetCurrent, which also takes it as the sign that the hooks are not
// installed yet.
void **moduleSlot;

// The built record, or null. A record whose name is null is not built.
vlafLook *record(void) {
  // Two nulls are possible: no slot reserved yet, or a reserved slot that holds no record.
  vlafLook *l = moduleSlot ? static_cast<vlafLook *>(*moduleSlot) : nullptr;
  return l && l->name ? l : nullptr;
}

// The major number is the low byte of the version word, as in the result of GetVersion.
int windowsMajorVersion(void) { return (int)(vsysWindowsVersion & 0xFF); }

// Callers take null to mean that the preference is not given.
const char *preference(const char *name) { return vprefGetString(vprefGetRoot(), vscribeLiteral(name)); }

// The template "laf" names.
int chosenTemplate(void) {
  // The comparison is exact, case included. A missing value and one not in the list both end in
  // the Win95 template.
  const char *laf = preference("laf");
  if (!laf) return kWin95;
  const struct {
    const char *value;
    int monochrome, colour;
  } kChoices[] = {
      {"windows", kWindows2D, kWindows3D}, {"windows2d", kWindows2D, kWindows2D},
      {"windows3d", kWindows3D, kWindows3D}, {"motif", kMotif, kMotif},
      {"openlook", kOpenLook2D, kOpenLook3D}, {"openlook2d", kOpenLook2D, kOpenLook2D},
      {"openlook3d", kOpenLook3D, kOpenLook3D}, {"cua", kCUA, kCUA},
      {"win95", kWin95, kWin95},
  };
  for (const auto &choice : kChoices) {
    if (std::strcmp(laf, choice.value) != 0) continue;
    // The screen is asked about just where the answer matters: "windows" gives template 1 on a
    // monochrome screen and 2 on a colour one, while "windows2d" gives 1 on both.
    if (choice.monochrome == choice.colour) return choice.colour;
    return vwindowIsMonochrome() ? choice.monochrome : choice.colour;
  }
  return kWin95;
}

// A switch counts by being present; its value is not looked at. The steps after the loop can
// override what the switches asked for.
void applySwitches(vlafLook *l) {
  const struct {
    const char *name;
    uint32_t bit;
    bool set;
  } kSwitches[] = {
      {"keynav", vlafKEY_NAVIGATION, true},        {"leftscrollbar", vlafLEFT_SCROLL_BAR, true},
      {"globalmenubar", vlafGLOBAL_MENU_BAR, true}, {"noglobalmenubar", vlafGLOBAL_MENU_BAR, false},
      {"mdi", vlafMDI, true},                       {"nomdi", vlafMDI, false},
      {"nativemenubar", vlafNATIVE_MENU_BAR, true}, {"nonativemenubar", vlafNATIVE_MENU_BAR, false},
  };
  // The rows are applied in order, so when both "mdi" and "nomdi" are given the later, clearing
  // row wins.
  for (const auto &s : kSwitches) {
    if (!preference(s.name)) continue;
    if (s.set)
      l->flags |= s.bit;
    else
      l->flags &= ~s.bit;
  }
  // Native menu bars only where Windows draws them in this look.
  const int major = windowsMajorVersion();
  // The look has to match the running Windows, so even "nativemenubar" cannot keep the bit
  // elsewhere.
  const bool native = (l->kind == vlafWIN95 && major >= 4) || (l->kind == vlafWINDOWS && major < 4);
  if (!native) l->flags &= ~vlafNATIVE_MENU_BAR;
  // Under MDI the global menu bar follows the native one, whatever the switches said. The 3-D
  // Windows look on Windows 4 or later goes from 0x378807 to 0x278807 as the native bit is
  // dropped, then to 0x270807 without the global bar.
  if (l->flags & vlafMDI) {
    if (l->flags & vlafNATIVE_MENU_BAR)
      l->flags |= vlafGLOBAL_MENU_BAR;
    else
      l->flags &= ~vlafGLOBAL_MENU_BAR;
  }
  // Without the preference the template's value of 1 stays.
  if (const char *key = preference("mnemonickey")) l->mnemonicModifiers = (int16_t)vkeyParseModifiers(key);
}

// The background's disabled variant follows the background.
uint32_t backgroundDependents(vapplication *, uint32_t mask) { return (mask & 0x4) ? mask | 0x8 : mask; }
// A change to entry 2 does not bring entry 3 along here, where backgroundDependents turns 0x4 into
// 0xC.
uint32_t unchangedDependents(vapplication *, uint32_t mask) { return mask; }

// The record must already be stored as the current one: vlafGetCursor calls vlafGetCurrent, which
// would otherwise start building again.
void setUpApplication(const vlafLook *l) {
  vapplication *application = vapplicationGetCurrent();
  if (l->kind == vlafWINDOWS || l->kind == vlafWIN95)
    vapplicationSetDependentsHook(application, backgroundDependents);
  else if (l->kind == vlafCUA)
    vapplicationSetDependentsHook(application, unchangedDependents);
  else
    vapplicationSetBlockCursor(application, vlafGetCursor(0));

  // The face preferences adjust the font named here, so without "font" they are not read and the
  // application's font is left alone.
  if (const char *spec = preference("font")) {
    vfont *font = vfontFind(vscribeString(spec));
    const bool light = l->kind == vlafOPEN_LOOK || l->kind == vlafWIN95;
    if (const char *face = preference(light ? "liteface" : "face")) font = vfontDerive(font, vscribeString(face));
    vapplicationSetFont(application, font);
  }
  vapplicationSetLineWidth(application, l->lineWidth);

  // A code that contains the command key's bits has them replaced by modifier 8. With a command
  // key of 4, Extend's 0x14 becomes 0x18. The dictionary key is the code plus one, here 0x19, so a
  // lookup has to add the same one.
  if (l->mouseBindings) {
    const unsigned command = (unsigned)vprefGetCommandKey();
    for (const vlafMouseBinding *b = l->mouseBindings; b->name; ++b) {
      const vname *selector = vnameInternLiteral(b->name);
      for (uint16_t m : b->codes) {
        if (!m) break;
        unsigned code = m;
        if ((code & command) == command) code = (code & ~command) | 8;
        vdictSet(application->mouseBindings, reinterpret_cast<const void *>((uintptr_t)code + 1), selector);
      }
    }
  }
}

// The None and Open Look looks fall to the default and show key bindings as glyphs; the others
// show them as text.
void installKeyBindingPainter(const vlafLook *l) {
  switch (l->kind) {
    case vlafWINDOWS:
    case vlafMOTIF:
    case vlafCUA:
    case vlafWIN95:
      vdrawSetKeyBindingPainter(_vlafShowKeyBindingText);
      break;
    default:
      vdrawSetKeyBindingPainter(_vlafShowKeyBindingGlyphs);
      break;
  }
}

// The local table has room for 41 colours, the size of kCUASet, and a larger count would overrun
// it. It lives on the stack, so a receiver that needs the values after the call has to copy them.
void registerSet(const uint32_t *set, int count) {
  uint16_t table[41 * 3];
  for (int i = 0; i < count; ++i) {
    // Multiplying by 257 repeats the byte in both halves of 16 bits, so 0xC0 becomes 0xC0C0 and
    // 0xFF reaches the full 0xFFFF.
    table[3 * i] = (uint16_t)((set[i] >> 16 & 0xFF) * 257);
    table[3 * i + 1] = (uint16_t)((set[i] >> 8 & 0xFF) * 257);
    table[3 * i + 2] = (uint16_t)((set[i] & 0xFF) * 257);
  }
  bindings->setTable(table, count);
}

// Whether the current look has the kind, the variant and the flag.
bool lookMatches(int kind, int variant, uint32_t flag) {
  // Asking for the look builds the record if there is none, so class set-up code may call the
  // binding functions first.
  const vlafLook *l = vlafGetCurrent();
  if (l->kind != kind || !(l->flags & flag)) return false;
  return variant == -1 || (int)(l->flags & vlaf3D) == variant;
}

// Negative numbers bypass the table. For the others systemColorTable must not be null, which the
// callers check beforehand. In the Win95 look index 4 gives 20.
int colourNumber(int index) {
  if (index < 0) return index;
  if (index >= vlafSYSTEM_COLOR_INDEXES) _vexGenerate(&vexArgRangeClass, vexEND);
  return systemColorTable[index];
}

// The record's cursors and notice images go with the module, and so do
// the cached glyphs: drawn on a device they hold native representations,
// whose rings are gone by the time the exit handlers run.
void shutdown(void) {
  // Runs before the test for a record, since glyphs may be cached even when the slot is empty.
  _vlafReleaseImages();
  vlafLook *l = moduleSlot ? static_cast<vlafLook *>(*moduleSlot) : nullptr;
  if (!l) return;
  for (vcursor *&cursor : l->cursors)
    if (cursor) vinstanceDestroy(&cursor->image.pixmap.object.instance), cursor = nullptr;
  for (vimage *&notice : l->notices)
    if (notice) vinstanceDestroy(&notice->pixmap.object.instance), notice = nullptr;
  // With the name gone record() returns null, and the next vlafGetCurrent builds afresh.
  l->name = nullptr;
}

}  // namespace

// The result points at constant static storage that callers share and do not free.
const vlafLook *vlafGetTemplate(int index) {
  if (index < 0 || index >= vlafTEMPLATE_COUNT) _vexGenerate(&vexArgRangeClass, vexEND);
  return &kTemplates[index];
}

// The quick path returns the built record. Otherwise the slot and hooks are set up if needed, a
// template is copied and adjusted in a local, and the finished copy becomes current before the
// application is set up from it.
vlafLook *vlafGetCurrent(void) {
  if (vlafLook *l = record()) return l;
  if (!moduleSlot) {
    moduleSlot = vmoduleReserveSlot();
    _vlafLoadImages();
    // The native driver draws dotted focus rectangles while the flag is set.
    vdrawMSWSetFocusFrameHook(vlafFocusFrameIsSet);
    // The glyphs taken from the system's bitmaps are reloaded after the
    // Windows colours or settings change.
    vwindowMSWModules modules = *vwindowMSWGetModules();
    // The other entries are carried over in the copy, so installing it changes this one hook.
    modules.systemSettingsChanged = _vlafSystemBitmapsChanged;
    vwindowMSWInstallModules(&modules);
  }
  if (!*moduleSlot) {
    vmoduleAllocSlot(moduleSlot, sizeof(vlafLook));
    vmoduleAddShutdown(shutdown);
  }
  vlafLook *l = static_cast<vlafLook *>(*moduleSlot);
  // Until the finished copy is stored the name stays null, so if a step in between raises, the
  // next call starts over.
  l->name = nullptr;
  vwindowOpen(vwindowGetRoot());
  vlafLook built = kTemplates[kWin95];
  built = kTemplates[chosenTemplate()];
  applySwitches(&built);
  // The atom comes first because it is the key of the look's dictionary in "vlaf".
  built.nameAtom = vnameInternLiteral(built.name);
  vresource vlaf = vapplicationGetToolkitResource(vapplicationGetCurrent(), vnameInternLiteral("vlaf"));
  built.dictionary = vresourceGet(vlaf, built.nameAtom);
  // From here on the record is current: the set-up below reads it.
  *l = built;
  setUpApplication(l);
  installKeyBindingPainter(l);
  // This calls vlafGetCurrent in turn, which by now returns the record at once.
  _vlafInitSystemColors();
  // The Windows looks dim through a stipple large enough for most items.
  if (l->kind == vlafWINDOWS || l->kind == vlafWIN95) _vlafEnlargeStipple(100, 40);
  return l;
}

int vlafFocusFrameIsSet(void) { return focusFrame; }
// The flag is not counted: one clear ends it, however often it was set.
void _vlafSetFocusFrame(int set) { focusFrame = set ? 1 : 0; }

const uint8_t *_vlafSystemColorTable(void) { return systemColorTable; }

void _vlafInitSystemColors(void) {
  // The table pointer doubles as the mark that the colours are already set up.
  if (systemColorTable) return;
  const vlafLook *l = vlafGetCurrent();
  const int major = windowsMajorVersion();
  const SchemeBinding *list = nullptr;
  size_t count = 0;
  // A fixed set is registered where the look and the running Windows are of different generations:
  // the Windows look from version 4 on, the Win95 look before it. CUA registers its own on both.
  switch (l->kind) {
    case vlafWINDOWS:
      systemColorTable = kWindowsTable;
      if (major >= 4) registerSet(kWindows3Set, 26);
      list = kWindowsBindings, count = std::size(kWindowsBindings);
      break;
    case vlafWIN95:
      systemColorTable = kWin95Table;
      if (major < 4) registerSet(kWin95Set, 26);
      list = kWin95Bindings, count = std::size(kWin95Bindings);
      break;
    case vlafCUA:
      systemColorTable = kCUATable;
      registerSet(kCUASet, 41);
      list = kCUABindings, count = std::size(kCUABindings);
      break;
    default:
      // The None, Motif and Open Look looks leave the table null, which turns the colour binding
      // calls into no-ops.
      return;
  }
  // Needs the table assigned above, as vlafSetSystemColor returns early without it. In the Win95
  // look the row {16, -1, 12} binds entry 16 to colour number 6.
  for (size_t i = 0; i < count; ++i) vlafSetSystemColor(l->kind, list[i].variant, list[i].entry, list[i].index);
}

// A call for another look is silently ignored, so classes can list bindings for several looks in a
// row. An index past the table raises only once the look matches.
void vlafSetSystemColor(int kind, int variant, int entry, int index) {
  if (!lookMatches(kind, variant, vlafSYSTEM_COLORS) || !systemColorTable) return;
  bindings->bindColor(entry, colourNumber(index));
}

void vlafSetClassSystemColor(int kind, int variant, vclass *cls, int entry, int index) {
  if (!lookMatches(kind, variant, vlafSYSTEM_COLORS) || !systemColorTable) return;
  bindings->bindClassColor(vclassGetName(cls), entry, colourNumber(index));
}

int vlafColorIsSystemColor(const vcolor *colour, int index) {
  // Raises instead of answering false, because without a table the index has no meaning.
  if (!systemColorTable) _vexGenerate(&vexModuleStateClass, vexEND);
  const COLORREF live = GetSysColor(colourNumber(index));
  uint16_t r, g, b;
  vcolorGetRGB(colour, &r, &g, &b);
  // A COLORREF keeps red in its low byte and blue in its third. The bytes are widened by 257 to
  // compare with 16-bit components, so equality is exact.
  return r == (live & 0xFF) * 257 && g == (live >> 8 & 0xFF) * 257 && b == (live >> 16 & 0xFF) * 257;
}

void vlafTrackSystemColors(int kind, vclass *cls) {
  if (lookMatches(kind, -1, vlafSYSTEM_COLORS)) bindings->trackClass(cls);
}

void vlafTrackSystemFont(int kind, vclass *cls, int font) {
  if (lookMatches(kind, -1, vlafSYSTEM_FONT)) bindings->bindClassFont(vclassGetName(cls), font);
}

int vlafDialogUnitsToWidth(vfont *font, int units) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (units < 0) _vexGenerate(&vexArgRangeClass, vexEND);
  const vfixed w = vfontStringWidth(font, kLetters, 52);
  // The 52 letters' width, rounded from 16.16 fixed point, over 26 is twice the average letter,
  // and the next line halves it rounding up. A width of 312 gives 12, then 6; 5 units are then (30
  // + 3) / 4 = 8.
  const int64_t a = (((int64_t)w + 0x8000) >> 16) / 26;
  const int64_t c = (a + 1) / 2;
  return (int)((units * c + 3) / 4);
}

int vlafDialogUnitsToHeight(vfont *font, int units) {
  if (units < 0) _vexGenerate(&vexArgRangeClass, vexEND);
  const int64_t h = ((int64_t)vfontGetHeight(font) + 0x8000) >> 16;
  // Adding 7 before dividing rounds up: with a height of 13, 14 units give (182 + 7) / 8 = 23. The
  // 64-bit product cannot overflow.
  return (int)((units * h + 7) / 8);
}

void _vlafSetSystemBindingsForTesting(const vlafSystemBindings *replacement) {
  // The pointer is kept, not the contents, so the replacement must outlive its use.
  bindings = replacement ? replacement : &kNativeBindings;
}

// The slot and the hooks installed with it stay, so the next build does not install them twice.
void _vlafResetForTesting(void) {
  if (vlafLook *l = record()) l->name = nullptr;
  systemColorTable = nullptr;
}
