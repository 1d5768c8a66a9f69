// The native preference levels and the system colours and fonts.
//
// Level 1 (the Windows defaults) sets the look, the print class, the
// system font and the start-up show command into the dictionary the level
// driver pushes below the application's files; level 6 (the Windows
// settings) sets the application's WIN.INI section, the double-click time
// and the bound system colours and fonts as the root's own entries.
//
// Bindings make colour-scheme entries and class fonts follow the Windows
// settings: each binding is kept for the life of the process (there is no
// unbinding) and applies level 6 again at once. When the settings change
// (WM_SYSCOLORCHANGE, WM_WININICHANGE), level 6 is applied again and the
// tracked classes rerun their set-up (class slot 10), each followed by its
// subclasses depth first.
//
// Colour numbers are Windows COLOR_ indices 0-24 while the system colours
// are followed, or indices of the fixed table once one is registered. A
// binding whose number names no colour of the table in use is kept but
// sets nothing (a negative number of a class binding sets the colour
// store's placeholder instead). Font numbers are 0 icon title, 1 menu,
// 2 message, 3 status; negative numbers stand for no font.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "runtime/vclass.h"

typedef struct vprefDict vprefDict;
typedef char vname;

// Registers the levels' hooks with the application, the followed colours
// with the native colour layer, and the tables' release with the native
// window layer's shutdown. Called by vwindowMSWInstall.
void vwindowMSWInstallPreferences(void);

// ---- bindings ------------------------------------------------------------------------------------

// `count` entries of three 16-bit components (red, green, blue): colour i
// of the fixed table. System colours are no longer followed.
void vwindowSetSystemColorTable(const uint16_t *table, int count);
// Adds the class to the classes whose set-up reruns after a refresh (once).
void vwindowTrackSystemClass(vclass *cls);
// Binds colour-scheme entry `entry` (0-23; bit 0 the disabled variant) to
// colour number `colour`, replacing the number of an earlier binding of
// the entry; then refreshes. An entry outside 0-23 raises Arg.
void vwindowBindSystemColor(int entry, int colour);
// The same for a class's own entry, keyed by the class name (the interned
// name object) and the entry.
void vwindowBindClassSystemColor(const vname *className, int entry, int colour);
// Binds the class's font to system font `font`; then refreshes.
void vwindowBindClassSystemFont(const vname *className, int font);
// Applies level 6 again for the current application (which reapplies the
// command line too), then reruns the tracked classes' set-up.
void vwindowRefreshSystemSettings(void);

// ---- the levels and the system fonts --------------------------------------------------------------

void _vwindowApplyNativeDefaults(vprefDict *level);
void _vwindowApplyNativeSettings(void);
// Reads the four system fonts; 1 when any differs from the one recorded
// (every one counts on the first reading).
int _vwindowReadSystemFonts(void);
// The font store: a scratch resource file with the four fonts' stored
// specifications in "Array" and the no-font value, the integer 0, under
// "Tag". Made once.
void _vwindowCreateFontStore(void);
// WM_WININICHANGE: with class fonts bound, reads the system fonts again
// and refreshes when one changed.
void _vfontMSWSystemFontsChanged(void);
// Frees the tables, the colours' array and the font store (the native
// window layer's shutdown); bindings made later start new tables.
void _vwindowMSWFreePreferenceTables(void);

// ---- for tests ---------------------------------------------------------------------------------------

// The font store's root (0 before it is made), and the LOGFONTs recorded
// for system fonts 0-3 (null before the first reading).
uint32_t _vwindowMSWFontStore(void);
const LOGFONTA *_vwindowMSWRecordedSystemFonts(void);
