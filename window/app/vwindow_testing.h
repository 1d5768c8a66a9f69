// Test hooks of the window class and the null native window module.
// Included by test programs, the benchmark and the fuzz target, and by the
// sources that define these; the library's other code never includes it.
#pragma once

#include <string>
#include <vector>

#include "window/app/vwindow.h"

// Puts every entry of the window registry back to its default (the null
// native module, no grab, ...).
void _vwindowResetHooks(void);
// A function _vwindowResetHooks runs after putting the defaults back (a
// test program that runs the window class's tests over another native
// layer installs it there); null: none.
void _vwindowSetResetInstaller(void (*install)(void));

// 1 while the null module is the native layer in use.
int _vwindowUsesNullModule(void);

// One call the null native module was asked to make: the operation's name
// ("realize", "unrealize", "show", "hide", "minimize", "maximize", "restore",
// "move", "raise", "lower", "notify", "dropFocus", "refreshCursor",
// "clearDamage", "inval", "scroll", "expose"), the window, and its numbers
// (move: flags; notify: index; inval: flags; maximize and restore: the
// rectangle's x, y, width, height), and the window's title when the call
// was made (the window may be gone by the time the log is read).
struct vwindowNullCall {
  std::string op;
  vwindow *window;
  std::vector<int> numbers;
  std::string title;
};
// The calls since the log was last cleared, oldest first.
const std::vector<vwindowNullCall> &_vwindowNullLog(void);
void _vwindowClearNullLog(void);
// The windows the null module holds a record for, in the order realised.
std::vector<vwindow *> _vwindowNullRealized(void);
