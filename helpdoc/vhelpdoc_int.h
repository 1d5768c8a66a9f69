// What the document reader and the set reader share inside the library.
#pragma once

#include "helpdoc/vhelpdoc.h"
#include "runtime/vex.h"
#include "runtime/vname.h"

// Starts the document module once: the tag table, the record pool, the
// shared help image dictionary with the look's notice images, the text
// module, the exit handler.
void helpdocStartModule(void);
// Raises Arg with the message.
[[noreturn]] void helpdocRaiseArg(const char *message);
// A predefined name (vnameINDEX_Type ...).
inline const vname *helpdocName(int index) { return vnameGetPredefined(index); }

// Runs `body`; true when it ran through. A failure is dropped (the caller
// treats what failed as absent) unless it is running out of memory, which
// goes on to the caller's caller.
template <class Body>
bool helpdocSucceedsUnlessOutOfMemory(Body body) {
  bool succeeded = false;
  vexWITH_HANDLING {
    body();
    succeeded = true;
  } vexON_EXCEPTION {
    if (vexFindException(&vexMemoryClass)) vexRERAISE();
    vexDISCARD();
  } vexEND_HANDLING;
  return succeeded;
}
