// Event routing: the application's handlers, which pick the window an event
// goes to, and what the routing and the window's default handler slots
// share. The handlers are installed in every application's handler table by
// its init; the event loop calls them for events their own callback does not
// handle.
//
// Who receives an event: the grabbing window (the top of the grab stack)
// when there is one, for pointer and key events; otherwise button presses
// and key presses their own window, drags and button releases the window of
// the last button press, key releases the window of the last key press.
// Window and expose events always go to their own window. An event for a
// window that is absent or not open is dropped (answered 0), except that a
// grabbing window receives its events even when closed. Before the window's
// slot runs, the window's application is made current, the event's
// coordinates are converted to the window, and the mouse binding (pointer
// events) or command selector (key events) the event stands for becomes its
// binding.
#pragma once

#include <cstdint>

#include "resource/objects/vobject.h"
#include "runtime/vevent.h"

struct vwindow;

// ---- the handlers of the application's table (1 = handled, 0 = not or dropped)

int _vapplicationHandleButtonDown(vevent *event);  // type 1
int _vapplicationHandlePointer(vevent *event);     // types 2, 3, 4, 14
int _vapplicationHandleWindowEvent(vevent *event); // types 5, 6, 7, 10, 11, 12
int _vapplicationHandleExpose(vevent *event);      // type 13
int _vapplicationHandleKeyDown(vevent *event);     // type 8
int _vapplicationHandleKeyUp(vevent *event);       // type 9

// Puts the handlers above into a table (over its defaults for the other
// types).
void _vapplicationInstallHandlers(veventHandlerTable *table);

// ---- shared by the routing and the window's slots ---------------------------------------------

// The command-key rule: when the modifier bits hold every bit of the
// command key (vprefGetCommandKey), those bits are replaced by 8, so that
// bindings are written against the single command modifier.
uint32_t _vwindowNormalizeCommandKey(uint32_t modifiers);

// A key word as it was pressed: the command modifier 8, which the rule
// above put in place of the command key's bits, replaced by those bits
// again; the word itself when it holds no 8 or the command key is 8.
uint32_t _vwindowCommandKeyAsPressed(uint32_t keyWord);

// Looks the key word up with `lookup` (a callable taking the word and
// answering a pointer, null for none) and, when that finds nothing, the
// word as it was pressed: so a binding written with the keys the command
// key stands for (Ctrl+C while "commandkey" names control) is reached as
// well as one written with the command modifier.
template <class Lookup>
auto _vwindowLookupKeyAsEither(uint32_t keyWord, Lookup lookup) -> decltype(lookup(keyWord)) {
  if (auto found = lookup(keyWord)) return found;
  const uint32_t pressed = _vwindowCommandKeyAsPressed(keyWord);
  return pressed != keyWord ? lookup(pressed) : nullptr;
}

// When the object's command for the selector answers "Dispatch" = "Enabled"
// and its "State" is not "Disabled", issues it with the event, stores the
// command's result in *result and answers 1; otherwise answers 0.
int _vwindowIssueIfEnabled(vobject *object, const vname *selector, vevent *event, int *result);
