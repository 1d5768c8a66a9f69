// The look and feel: one record per process, built on first use from one of
// eight templates chosen by the preference "laf" and adjusted by the switch
// preferences, which every class that draws itself or handles input reads
// directly (kind, flags, metrics, mouse bindings). Building it sets up the
// current application (dependents hook, font, line width, mouse bindings),
// installs the key-binding painter and binds the application's colour
// scheme to the Windows system colours in the looks that follow them.
//
// Preferences changed after the record is built have no effect; a later
// vlafGetCurrent after the module shut down builds a fresh record.
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vname.h"
#include "window/color/vcolor.h"
#include "window/font/vfont.h"

typedef struct vcursor vcursor;
typedef struct vimage vimage;

// Look kinds (1 is not assigned).
enum : int16_t {
  vlafNONE = 0,
  vlafWINDOWS = 2,
  vlafMOTIF = 3,
  vlafOPEN_LOOK = 4,
  vlafCUA = 5,
  vlafWIN95 = 6,
};
typedef int16_t vlafKind;

// Flag bits of a look (0x8, 0x100, 0x200 and 0x800 are carried, unread).
enum : uint32_t {
  vlaf3D = 0x1,
  vlafKEY_NAVIGATION = 0x2,
  vlafMNEMONICS = 0x4,
  vlafPUSH_PINS = 0x10,
  vlafMENU_DEFAULT_ITEM = 0x20,
  vlafWARP_SCROLL = 0x40,
  vlafWARP_DEFAULT_BUTTON = 0x80,
  vlafCENTRE_POPUPS = 0x400,
  vlafLEFT_SCROLL_BAR = 0x1000,
  vlafGLOBAL_MENU_BAR = 0x8000,
  vlafMDI = 0x10000,
  vlafDEFAULT_FOLLOWS_ACTIVATION = 0x20000,
  vlafSYSTEM_COLORS = 0x40000,
  vlafSYSTEM_FONT = 0x80000,
  vlafNATIVE_MENU_BAR = 0x100000,
  vlafMNEMONIC_FOCUS = 0x200000,
};

inline constexpr int vlafCURSOR_COUNT = 17;
inline constexpr int vlafNOTICE_COUNT = 4;

// One selector's mouse codes (bits 4-6 the buttons, 0-3 the modifiers),
// ending at the first 0; a table ends with a null name.
typedef struct vlafMouseBinding {
  const char *name;
  uint16_t codes[4];
} vlafMouseBinding;

typedef struct vlafLook {
  const char *name;
  const vname *nameAtom;
  uint32_t flags;
  vlafKind kind;
  int16_t lineWidth;
  int16_t secondMetric;
  int16_t cornerRadius;
  int16_t mnemonicModifiers;
  int16_t spare;
  const vlafMouseBinding *mouseBindings;
  vresource dictionary;  // the look's entry of "vlaf"
  vcursor *cursors[vlafCURSOR_COUNT];
  vimage *notices[vlafNOTICE_COUNT];
} vlafLook;

// The Open Look look's shared measures of buttons, menus and scroll bars.
typedef struct vlafOpenLookMetricsRecord {
  int16_t endCapWidth;
  int16_t minButtonWidth;
  int16_t buttonHeight;
  int16_t menuMarkSize;
} vlafOpenLookMetricsRecord;
inline constexpr vlafOpenLookMetricsRecord vlafOpenLookMetrics = {9, 80, 20, 7};

inline constexpr int vlafTEMPLATE_COUNT = 8;
// The templates in order: None, Windows 2-D and 3-D, Motif, Open Look 2-D
// and 3-D, CUA, Win95.
const vlafLook *vlafGetTemplate(int index);

// The current record, built on the first call.
vlafLook *vlafGetCurrent(void);

// The focus-frame flag: set by the looks around their focus frames so that
// the native driver draws them dotted.
int vlafFocusFrameIsSet(void);
void _vlafSetFocusFrame(int set);

// ---- system colours ------------------------------------------------------------------------------

inline constexpr int vlafSYSTEM_COLOR_INDEXES = 44;

// When the current look has the kind, its 3-D bit equals the variant (-1:
// either) and it follows the system colours, binds the application's
// scheme entry (0-23) to the colour number the look's table gives the
// index (a negative index is passed on as it is).
void vlafSetSystemColor(int kind, int variant, int entry, int index);
// The same for the named class's own entry.
void vlafSetClassSystemColor(int kind, int variant, vclass *cls, int entry, int index);
// True when the colour's components equal the live system colour the
// look's table gives the index.
int vlafColorIsSystemColor(const vcolor *colour, int index);
// Registers the fixed colour set of the look and binds the application's
// scheme, once per process.
void _vlafInitSystemColors(void);
// The current look's table of colour numbers, or null before
// _vlafInitSystemColors or in a look without one.
const uint8_t *_vlafSystemColorTable(void);
// When the look has the kind and follows the system colours, the class's
// set-up reruns when the Windows colours change.
void vlafTrackSystemColors(int kind, vclass *cls);
// When the look has the kind and follows the system font, the class's font
// is bound to the system font (0 icon title, 1 menu, 2 message, 3 status).
void vlafTrackSystemFont(int kind, vclass *cls, int font);

// ---- dialog units ---------------------------------------------------------------------------------

// Four horizontal units per average letter width, eight vertical units per
// line height, rounded up; units are not negative.
int vlafDialogUnitsToWidth(vfont *font, int units);
int vlafDialogUnitsToHeight(vfont *font, int units);
