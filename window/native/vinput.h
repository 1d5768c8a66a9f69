// Input-method contexts. A text-editing client (the text view subclasses
// the class) tells the input-method layer where it edits, where its caret
// is, when it gains or loses the focus and when its composition must be
// dropped. The class records that and hands every change to a table of
// nine hooks; until a platform installs real ones the hooks do nothing.
// The native window layer also calls a few entry points that do nothing on
// this platform.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"

typedef struct vwindow vwindow;

typedef struct vinput {
  vinstance instance;
  vwindow *window;
  int caret[4];   // the caret position and two line measures, as the client gives them
  int client[4];  // the client's visible rectangle: x, y, width, height
  void *spare;    // cleared at initialisation
  uint16_t flags; // vinputACTIVE
} vinput;

enum : uint16_t { vinputACTIVE = 0x1 };

inline constexpr int vinputRECORD_SIZE = vclassRecordSizeFor(14);
typedef void (*vinputSpareFunc)(vinput *context);
inline constexpr vclassSlotId<13, vinputSpareFunc> vinputSLOT_13{};
inline constexpr vclassSlotId<14, vinputSpareFunc> vinputSLOT_14{};

// The class "vinputClass", built on first use.
vclass *vinputGetDefaultClass(void);

void vinputSetWindow(vinput *context, vwindow *window);
// Each calls its hook only on a real change of the active flag.
void vinputActivate(vinput *context);
void vinputDeactivate(vinput *context);
void vinputNotifyFocusIn(vinput *context);
void vinputNotifyFocusOut(vinput *context);
// The client dropped its composition.
void vinputResetComposition(vinput *context);
// Store the four numbers, then call the hook.
void vinputSetCaretArea(vinput *context, int a, int b, int c, int d);
void vinputSetClientArea(vinput *context, int x, int y, int width, int height);

typedef void (*vinputHook)(vinput *context);
// Replaces the whole table; a null entry does nothing.
void vinputSetHooks(vinputHook init, vinputHook destroy, vinputHook activate, vinputHook deactivate,
                    vinputHook focusIn, vinputHook focusOut, vinputHook reset, vinputHook caretArea,
                    vinputHook clientArea);
// Nine hooks that do nothing (the window class's build installs them).
void _vinputInstallDefaultHooks(void);

// What the native window layer calls; nothing happens on this platform.
vinput *_vinputGetMSWContext(vwindow *window);
void _vinputReleaseMSWContext(vinput *context);
void _vinputMSWFocusIn(vinput *context);
void _vinputMSWFocusOut(vinput *context);
void vinputNotifyMenuTracking(vwindow *window);
