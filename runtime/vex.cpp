// Exceptions: the handler stack, the exception stack, raising, the chain
// and its dump, and the fatal end of the process.
#include "runtime/vex.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "runtime/vdebug.h"
#include "runtime/vmain.h"

namespace {

// The bottom of the handler stack; never popped.
vexHandler rootFrame = {nullptr, nullptr};
vexHandler *topFrame = &rootFrame;

// Records are built here, one directly after the other.
alignas(vexException) unsigned char exceptionStack[vexEXCEPTION_STACK_BYTES];
vexException *currentException = nullptr;

const char *orNull(const char *text) { return text ? text : "(null)"; }

bool inExceptionStack(const vexException *record) {
  uintptr_t address = reinterpret_cast<uintptr_t>(record);
  uintptr_t start = reinterpret_cast<uintptr_t>(exceptionStack);
  return address >= start && address < start + sizeof exceptionStack;
}

void printClassPath(const vexClass *exClass, vdebugStream *stream) {
  if (exClass->superclass) printClassPath(exClass->superclass, stream);
  vdebugFputs(exClass->name, stream);
  vdebugFputc('/', stream);
}

// The dump functions of the class and its ancestors, the root's first.
void dumpFields(const vexClass *exClass, const vexException *record, vdebugStream *stream) {
  if (exClass->superclass) dumpFields(exClass->superclass, record, stream);
  if (exClass->dump) exClass->dump(record, stream);
}

}  // namespace

void _vexPushHandler(vexHandler *frame, const char *module, const char *file, int line) {
  frame->savedException = currentException;
  frame->previous = topFrame;
  topFrame = frame;
}

void _vexPushHandlerForLoop(vexHandler *frame, const char *module, const char *file, int line) {
  _vexPushHandler(frame, module, file, line);
}

void _vexPopHandler(vexHandler *frame, const char *module, const char *file, int line) {
  if (topFrame == &rootFrame)
    _vexFatal("_vexPopHandler: corrupt stack:\n\t\tcall from %s: %s, %d attempted to pop off empty handler "
              "stack: Terminated.\n",
              orNull(module), orNull(file), line);
  if (frame != topFrame)
    _vexFatal("_vexPopHandler: corrupt stack:\n\t\tcall from %s: %s, %d attempted to pop non-topmost handler: "
              "Terminated.\n",
              orNull(module), orNull(file), line);
  topFrame = frame->previous;
}

void _vexReceive(vexHandler *frame, const vexJump &jump) {
  if (jump.frame == frame) return;
  // A raise made while an earlier jump was still on its way to this frame
  // (in clean-up code that ran during the unwinding) went to an older frame:
  // this one was already popped and passes the jump on.
  for (vexHandler *older = frame->previous; older; older = older->previous)
    if (older == jump.frame) throw;
  // Otherwise a frame was left without being popped.
  _vexFatal("_vexGenerate: corrupt stack: a handler was left without being popped: Terminated.\n");
}

void _vexAbandonFrame(vexHandler *frame) {
  // Frames above it belong to regions the foreign exception already left.
  for (vexHandler *walk = topFrame; walk != &rootFrame; walk = walk->previous) {
    if (walk == frame) {
      topFrame = frame->previous;
      return;
    }
  }
}

vexHandler *_vexGetTopHandler(void) { return topFrame; }

void _vexGenerate(const vexClass *exClass, ...) {
  int errorAtRaise = errno;
  if (exClass) {
    vexException *noted = currentException;
    unsigned char *place = exceptionStack;
    if (noted && inExceptionStack(noted))
      place = reinterpret_cast<unsigned char *>(noted) +
              vportRoundUp(noted->exClass->recordSize, alignof(vexException));
    size_t used = static_cast<size_t>(place - exceptionStack);
    if (exClass->recordSize > sizeof exceptionStack - used) {
      vexDumpChain(nullptr);
      _vexFatal("_vexGenerate: Exception stack overflow: Terminated.\n");
    }
    std::memset(place, 0, exClass->recordSize);
    vexException *record = reinterpret_cast<vexException *>(place);
    record->exClass = exClass;
    record->errorNumber = errorAtRaise;

    va_list arguments;
    va_start(arguments, exClass);
    for (;;) {
      vexArgSetter setter = va_arg(arguments, vexArgSetter);
      if (!setter) break;
      setter(record, &arguments);
    }
    va_end(arguments);

    record->older = noted;
    currentException = record;
  }

  if (topFrame == &rootFrame) _vexUncaught();
  vexHandler *frame = topFrame;
  topFrame = frame->previous;
  throw vexJump{frame};
}

vexException *vexGetCurrentException(void) { return currentException; }

void vexSetCurrentException(vexException *exception) { currentException = exception; }

vexException *vexFindException(const vexClass *exClass) {
  for (vexException *record = currentException; record; record = record->older)
    if (vexClassIsSubclass(record->exClass, exClass)) return record;
  return nullptr;
}

int vexClassIsSubclass(const vexClass *exClass, const vexClass *ancestor) {
  for (; exClass; exClass = exClass->superclass)
    if (exClass == ancestor) return 1;
  return 0;
}

size_t vexClassPath(const vexClass *exClass, char *buffer, size_t size) {
  size_t length = 0;
  if (exClass->superclass) length = vexClassPath(exClass->superclass, buffer, size);
  size_t nameLength = std::strlen(exClass->name);
  // Copy what fits of "name/" after the ancestors' part, keeping a zero.
  const char *parts[2] = {exClass->name, "/"};
  size_t partLengths[2] = {nameLength, 1};
  for (int i = 0; i < 2; ++i) {
    for (size_t k = 0; k < partLengths[i]; ++k, ++length)
      if (size && length < size - 1) buffer[length] = parts[i][k];
  }
  if (size) buffer[length < size - 1 ? length : size - 1] = '\0';
  return length;
}

void vexDumpChain(vdebugStream *stream) {
  if (!stream) stream = vdebugGetErrorStream();
  int count = 0;
  for (vexException *record = currentException; record; record = record->older) {
    vdebugFprintf(stream, "    error %d: ", ++count);
    printClassPath(record->exClass, stream);
    vdebugFputs("\n", stream);
    dumpFields(record->exClass, record, stream);
    vdebugFflush(stream);
  }
}

void _vexUncaught(void) {
  vdebugStream *stream = vdebugGetErrorStream();
  vdebugFputs("An error has occurred.  The following chain of information is available:\n", stream);
  vexDumpChain(stream);
  _vexFatal(nullptr);
}

void _vexFatal(const char *format, ...) {
  vdebugStream *stream = vdebugGetErrorStream();
  if (format) {
    va_list arguments;
    va_start(arguments, format);
    vdebugWrite(stream, format, arguments);
    va_end(arguments);
  }
  vdebugFflush(stream);
  _vdebugExit();
  vmainExit(1);
}
