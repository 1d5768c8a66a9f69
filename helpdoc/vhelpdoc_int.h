// What the document reader and the set reader share inside the library.
#pragma once

#include <functional>

#include "helpdoc/vhelpdoc.h"
#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"

// Starts the document module once: the tag table, the record pool, the
// shared help image dictionary with the look's notice images, the text
// module, the exit handler.
void helpdocStartModule(void);
// Starts a module once: `make` builds its parts, then `stop` becomes its
// exit handler. When any of that raises, `stop` undoes what was made (it
// must take a half-made module) and the failure goes on; the module is
// left unstarted, to be tried again.
template <class Make>
void helpdocStartModuleOnce(bool *started, vmoduleFunc stop, Make make) {
  if (*started) return;
  vexWITH_HANDLING {
    make();
    vmoduleAddExitHandler(stop);
  } vexON_EXCEPTION {
    stop();
    vexRERAISE();
  } vexEND_HANDLING;
  *started = true;
}
// Raises Arg with the message.
[[noreturn]] void helpdocRaiseArg(const char *message);
// A predefined name (vnameINDEX_Type ...).
inline const vname *helpdocName(int index) { return vnameGetPredefined(index); }

// The node-table position of a node record of the document's loaded table;
// -1 for null, for a table not loaded, and for any other address.
inline int32_t helpdocIndexOfNode(const helpdocDocument *document, const helpdocNode *node) {
  std::less<const helpdocNode *> before;
  if (!node || !document->nodes || document->nodeCount <= 0 || before(node, document->nodes) ||
      !before(node, document->nodes + document->nodeCount))
    return -1;
  return static_cast<int32_t>(node - document->nodes);
}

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
