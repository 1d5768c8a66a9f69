// A step whose failure is discarded but looked at first: for callers that
// go on without the step and later say why it failed (the system's reason
// a file could not be written, the shortage that kept a document closed).
#pragma once

#include "runtime/vex.h"

// Runs `body`; when it raises, `note` is called with the exception being
// handled (null when none can be had) and the exception is discarded. True
// when the body ran through without raising, false when it raised.
template <class Body, class Note>
bool vexSucceedsNoting(Body body, Note note) {
  bool done = true;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    done = false;
    note(static_cast<const vexException *>(vexGetCurrentException()));
    vexDISCARD();
  } vexEND_HANDLING;
  return done;
}
