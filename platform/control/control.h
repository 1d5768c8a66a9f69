// The control socket: a local socket through which a script drives and
// watches a running program (the idle barrier, the held clock, a picture of
// the screen, the top-level windows and what they did, scripted clicks and
// keys). Nothing of it is seen outside platform/.
//
// The socket lies at the path NEMBRA_CONTROL names, "%p" in it replaced by
// the process id, in a folder of any depth (platform/localsocket.h). It is
// made with mode 0600, never through a symbolic link
// and never over a socket a live program answers on (a stale one, left by a
// program that ended without removing it, is replaced); it is removed when
// the process exits (an exit callback) or is ended by SIGTERM. One client
// at a time is served; the next waits until it closes.
//
// A request is one line of at most kControlLineMax bytes (a longer one
// ends the connection); its answer is zero or more lines, then "ok" or
// "error <why>":
//   idle                  answered once no message, input, painting or due
//                         timer waits
//   advance <ms>          moves the held clock on by that much, running each
//                         timer as it comes due; answered once idle
//   screenshot <path>     writes the screen as a PNG file
//   windows               a line per top-level window, front to back:
//                         <handle in hex> "<title>" <x> <y> <w> <h>
//                         shown|hidden|iconic (the frame on the screen)
//   events                what the top-level windows did since the last
//                         events, a line each: opened|closed|iconified|
//                         restored|retitled|moved "<title>", and beep
//   presenting            yes or no: whether the screen is shown on a display
//   click <x> <y>         a left click at the screen point
//   key <keys>            modifiers and a key joined by '+' (Ctrl+O, Return)
//   close "<title>"       clicks the close box of the window with the title
// Titles are written and read in double quotes, with \" \\ and \xNN for a
// quote, a backslash and control characters.
#pragma once

#include <cstddef>

inline constexpr size_t kControlLineMax = 4096;

// Holds the clock when NEMBRA_CLOCK is "virtual" (upper or lower case):
// time then moves only when a client of the control socket asks for it
// (advance), and WaitMessage waits for the socket and other descriptors
// without ever moving it. The screen is then not shown on a display. True
// when the clock is held.
bool platformHoldClockFromEnvironment(void);

// Opens the control socket when NEMBRA_CONTROL is set. When it cannot be
// opened (a link, a live program's socket, not a socket at all, or a name
// of its own too long for a socket's address) a message on the standard error says why and the process
// ends with status 1: a script that asked for the socket would otherwise
// wait for a program it cannot reach. True when the socket is open.
bool platformControlFromEnvironment(void);
