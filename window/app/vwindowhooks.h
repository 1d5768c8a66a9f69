// The window class's road to the modules built after it: the native window
// system, grabs and key commands, MDI, the native drawing driver, printing,
// the palette. window/app includes none of them; each installs its functions
// here. Until one does, its entry is the default: the null native window
// module (window/app/vwindownull.cpp) for the native window operations, and
// for the others an entry that does nothing and answers a neutral value (no
// grab, the class key map only, no MDI adjustment, the null drawing device,
// nothing printed, no help shown, every XOR grid passing).
//
// The entries are constant-initialised, so they are in place before any code
// runs. Passing null to an install function puts the default back;
// window/app/vwindow_testing.h puts every entry back for tests.
#pragma once

#include <cstdint>

#include "runtime/vrect.h"
#include "window/app/vwindow.h"

// ---- the native window system ----------------------------------------------------------------
// What the window class asks of the native layer. `startup` starts the
// window system (the root window open at the screen's size); `realize` gives
// a window its native record (window->native), `unrealize` takes it away;
// the rest act on a window that has one.
typedef struct vwindowNativeOps {
  void (*startup)(void);
  int (*isStarted)(void);
  void (*getScreenBounds)(vrect *out);
  void (*realize)(vwindow *window);
  void (*unrealize)(vwindow *window);
  void (*show)(vwindow *window);
  void (*hide)(vwindow *window);
  void (*minimize)(vwindow *window);
  void (*maximize)(vwindow *window, const vrect *rect);
  void (*restore)(vwindow *window, const vrect *rect);
  // With the change flags of slot 97 (vwindowMOVED, vwindowRESIZED).
  void (*move)(vwindow *window, int flags);
  void (*raise)(vwindow *window);
  void (*lower)(vwindow *window);
  // An attribute change (index as slot 28 numbers it).
  void (*notify)(vwindow *window, int index);
  void (*dropFocus)(vwindow *window);
  void (*refreshCursor)(vwindow *window);
  // Forgets what the native window had to repaint.
  void (*clearDamage)(vwindow *window);
  // 1 when the native window is independent of its leader's (it is
  // iconified on its own).
  int (*isIndependent)(vwindow *window);
  // The damage slots 63, 64 and 70.
  void (*inval)(vwindow *window, const vrect *rect, int flags);
  void (*scroll)(vwindow *window, const vrect *rect, int dx, int dy, int flags);
  int (*expose)(vwindow *window, vevent *event);
  // 1 when the native record draws through whole-window device contexts.
  int (*usesWindowDC)(vwindow *window);
  // The application's window walk: the next realised, open window of the
  // iterator's application (never the root window), or null.
  vwindow *(*nextWindow)(vapplicationWindowIterator *iterator);
} vwindowNativeOps;
// The table is copied; a null table puts the null module back. A null
// function in the table keeps the null module's.
void vwindowInstallNative(const vwindowNativeOps *ops);
// The null module's table.
const vwindowNativeOps *vwindowGetNullNative(void);

// ---- grabs and key commands ---------------------------------------------------------------------
// `grabWindow` answers the top of the grab stack or null; `isGrabbing`
// whether the window is on the stack; `modalGrab` / `modalUngrab` push and
// pop a modal window.
typedef vwindow *(*vwindowGrabWindowFunc)(void);
typedef int (*vwindowIsGrabbingFunc)(vwindow *window);
typedef void (*vwindowGrabFunc)(vwindow *window);
void vwindowInstallGrab(vwindowGrabWindowFunc grabWindow, vwindowIsGrabbingFunc isGrabbing, vwindowGrabFunc modalGrab,
                        vwindowGrabFunc modalUngrab);
// The window's key-command dictionary (null: none) and the lookup of a key
// word's selector (default: the class key map only).
typedef vdict *(*vwindowKeyDictFunc)(vwindow *window);
typedef const vname *(*vwindowKeyLookupFunc)(vwindow *window, uint32_t keyWord);
void vwindowInstallKeyCommands(vwindowKeyDictFunc keyDict, vwindowKeyLookupFunc lookup);

// ---- MDI ---------------------------------------------------------------------------------------------
// `clientMoved` answers the change flags to add when an MDI child's client
// rectangle moved with its window; `adjustPoint` corrects a translated point
// for MDI children whose positions are relative to their frame.
typedef int (*vwindowMDIClientMovedFunc)(vwindow *window);
typedef void (*vwindowMDIAdjustPointFunc)(vwindow *from, vwindow *to, int *x, int *y);
void vwindowInstallMDI(vwindowMDIClientMovedFunc clientMoved, vwindowMDIAdjustPointFunc adjustPoint);
int _vwindowMDIClientMoved(vwindow *window);
void _vwindowMDIAdjustPoint(vwindow *from, vwindow *to, int *x, int *y);

// ---- drawing ----------------------------------------------------------------------------------------
// Makes the open, not iconified window the drawing target through the
// native driver (target flags as given); default: the null device.
typedef void (*vwindowDrawTargetFunc)(vwindow *window, int targetFlags);
void vwindowInstallDrawing(vwindowDrawTargetFunc target);

// ---- what the class build hands on ------------------------------------------------------------------
// Run once, in this order, at the end of the class build: the font
// registrar, the image driver's registration, the native print class, the
// input-method hooks. A null entry is skipped.
typedef struct vwindowClassBuildHooks {
  vfontRegistrarFunc fontRegistrar;
  void (*registerImageDriver)(void);
  void (*buildPrintClass)(void);
  void (*installInputMethods)(void);
} vwindowClassBuildHooks;
void vwindowInstallClassBuild(const vwindowClassBuildHooks *hooks);
// The class build's hooks as installed (each module installs its own
// entries into a copy, keeping the others').
const vwindowClassBuildHooks *vwindowGetClassBuild(void);
// Installs only the image driver's registration of the class build; when
// the class is built already it runs at once. Null: none.
void vwindowInstallImageDriver(void (*registerImageDriver)(void));

// ---- printing and the palette ---------------------------------------------------------------------
// The window's Print command; default: nothing printed.
void vwindowInstallPrint(vwindowFunc print);
// The native colour layer's XOR test of a grid of at least 2 x 2; default:
// it passes.
typedef int (*vwindowXorColorsFunc)(vcolorShared **colours, int rows, int columns);
void vwindowInstallXorColors(vwindowXorColorsFunc check);

// ---- lifetimes ----------------------------------------------------------------------------------------
// Told of every window about to be destroyed, before anything of it goes,
// so that what holds a pointer to it lets go (a drag that started in it
// ends); what it raises does not stop the destruction. Default: nothing.
void vwindowInstallDestroyWatch(vwindowFunc watch);
