// Helpers the scrap modules (vscrap, vscrapcomp) share among themselves.
#pragma once

#include "runtime/vclass.h"
#include "runtime/vdebug.h"

// The stream a print goes to: the error stream for a null one.
inline vdebugStream *_vscrapOrError(vdebugStream *stream) { return stream ? stream : vdebugGetErrorStream(); }

// The class of the stack's current object, or null.
inline vclass *_vscrapClassOf(const vdelegatorStack *stack) {
  vinstance *object = vdelegatorStackCurrent(stack);
  return object ? object->isa : nullptr;
}
