// Exceptions: handler frames, exception records and their chain, and the
// tree of exception classes.
//
// A guarded region pushes a handler frame; a raise builds a record on the
// static exception stack, pops the newest frame and transfers control to it.
// The transfer is a C++ throw of a vexJump naming the frame, caught only by
// the try block that pushed that frame. Code between a raise and its frame
// must therefore be exception-neutral (RAII, no catch (...) that swallows;
// a catch (...) that cleans up and rethrows may itself raise). A raise must
// not leave a noexcept function, a destructor included.
//
//   vexWITH_HANDLING {
//     ... guarded code ...
//   } vexON_EXCEPTION {
//     if (vexFindException(&vexArgRangeClass)) {
//       ... recover ...
//       vexDISCARD();            // back to the exception current at the push
//     } else {
//       vexRERAISE();            // pass the chain to the next frame
//     }
//   } vexEND_HANDLING;
//
// Leaving the guarded code other than at its end (return, break, goto) is a
// handler-stack misuse, as with any pushed frame that is never popped.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "runtime/vdebug.h"
#include "runtime/vport.h"

typedef struct vexException vexException;
typedef struct vexClass vexClass;

// Prints the class's own fields of a record.
typedef void (*vexDumpFunc)(const vexException *exception, vdebugStream *stream);

struct vexClass {
  const vexClass *superclass;  // null only for the root
  const char *name;            // the class's own name; "" for the root
  size_t recordSize;           // the parent's fields plus the class's own
  vexDumpFunc dump;            // null when the class adds no fields
};

// Fields of every record, in order.
struct vexException {
  vexException *older;  // the record current when this one was raised
  const vexClass *exClass;
  const char *message;
  const char *module;
  const char *file;
  const char *procedureName;
  int line;
  int errorNumber;  // the C library's errno at the raise
  vword reserved;
};

// Records of the core classes that add fields.
typedef struct vexArgException {
  vexException base;
  int argPosition;  // 0 = none
} vexArgException;

typedef struct vexArgNotUnderstoodException {
  vexArgException arg;
  const char *selector;  // a name (its characters), or null
} vexArgNotUnderstoodException;

typedef struct vexArgTagException {
  vexArgException arg;
  const char *tag;  // a name (its characters), or null
} vexArgTagException;

typedef struct vexMemoryAllocException {
  vexException base;
  size_t requestedSize;
} vexMemoryAllocException;

typedef struct vexMemoryReallocException {
  vexException base;
  void *block;
  size_t requestedSize;
} vexMemoryReallocException;

typedef struct vexArrayException {
  vexException base;
  const void *array;
} vexArrayException;

typedef struct vexArrayIndexException {
  vexArrayException arrayBase;
  long index;
} vexArrayIndexException;

// The core classes. A handler for a class also catches its subclasses.
extern const vexClass vexRootClass;  // empty name; catches everything
extern const vexClass vexArgClass;
extern const vexClass vexArgNullClass;
extern const vexClass vexArgRangeClass;
extern const vexClass vexArgNotOpenClass;
extern const vexClass vexArgNotUnderstoodClass;
extern const vexClass vexArgArgClass;     // "Arg" under "Arg"
extern const vexClass vexArgArgTagClass;  // Arg/Arg/Tag
extern const vexClass vexAbandonClass;
extern const vexClass vexMemoryClass;
extern const vexClass vexMemoryAllocClass;
extern const vexClass vexMemoryReallocClass;
extern const vexClass vexModuleClass;
extern const vexClass vexModuleLimitClass;
extern const vexClass vexModuleStartupClass;
extern const vexClass vexModuleStateClass;
extern const vexClass vexModuleUnimplementedClass;
extern const vexClass vexReturnClass;
extern const vexClass vexReturnNullClass;
extern const vexClass vexValueClass;
extern const vexClass vexValueNullValueClass;  // Value/Null Value
extern const vexClass vexArrayClass;
extern const vexClass vexArrayIndexClass;

// The "File System" tree. "I/O Error" and the like are single names.
extern const vexClass vexFileSystemClass;
extern const vexClass vexFSNameClass;                    // File System/Name
extern const vexClass vexFSNameFileNameClass;            // .../Name/File Name
extern const vexClass vexFSNameDirectoryNameClass;       // .../Name/Directory Name
extern const vexClass vexFSSystemClass;                  // File System/System
extern const vexClass vexFSInterruptedClass;             // .../System/Interrupted System Call (trailing blank)
extern const vexClass vexFSSystemMaximumClass;           // .../System/System Maximum
extern const vexClass vexFSMaxFilesOpenClass;            // .../System Maximum/Maximum Files Open
extern const vexClass vexFSNoSpaceClass;                 // .../System Maximum/No Space
extern const vexClass vexFSNoMemoryClass;                // .../System Maximum/No Memory
extern const vexClass vexFSMaxPathLengthClass;           // .../System Maximum/Maximimum Path Length
extern const vexClass vexFSIOErrorClass;                 // File System/I/O Error
extern const vexClass vexFSIOReadClass;                  // .../I/O Error/I/O Read
extern const vexClass vexFSIOWriteClass;                 // .../I/O Error/I/O Write
extern const vexClass vexFSFileSeekClass;                // .../I/O Error/File Seek
extern const vexClass vexFSReadOnlyClass;                // .../I/O Error/Read Only
extern const vexClass vexFSUserRequestClass;             // File System/User Request
extern const vexClass vexFSAccessClass;                  // .../User Request/Access
extern const vexClass vexFSAlreadyExistsClass;           // .../User Request/Already Exists
extern const vexClass vexFSIsDirectoryClass;             // .../User Request/Is Directory
extern const vexClass vexFSDirectoryNotEmptyClass;       // .../User Request/Directory Not Empty

// 1 when `exClass` is `ancestor` or below it.
int vexClassIsSubclass(const vexClass *exClass, const vexClass *ancestor);
// Writes the class path from the root down, each name followed by "/"
// ("/Arg/Range/"); returns the length it needs (snprintf-style).
size_t vexClassPath(const vexClass *exClass, char *buffer, size_t size);

// Handler frame, kept in the guarded function's stack frame.
typedef struct vexHandler {
  vexException *savedException;
  struct vexHandler *previous;
} vexHandler;

// What a raise throws: the frame it popped and transfers control to.
struct vexJump {
  vexHandler *frame;
};

void _vexPushHandler(vexHandler *frame, const char *module, const char *file, int line);
void _vexPopHandler(vexHandler *frame, const char *module, const char *file, int line);
// The event loop's twin of _vexPushHandler.
void _vexPushHandlerForLoop(vexHandler *frame, const char *module, const char *file, int line);
// Called when a frame's try block receives a jump: returns when the jump is
// aimed at this frame; passes it on (rethrows) when it is aimed at an older
// frame, as after a raise in clean-up code that ran while an earlier jump
// was unwinding towards this frame; any other jump means the handler stack
// was corrupted (a frame left without being popped), which is fatal.
void _vexReceive(vexHandler *frame, const vexJump &jump);
// Called when a foreign C++ exception leaves a guarded region: removes the
// frame if it is still on the stack, so the handler stack stays intact.
void _vexAbandonFrame(vexHandler *frame);
// The newest frame of the handler stack; the static root frame when no
// region is guarded.
vexHandler *_vexGetTopHandler(void);

// The exception stack: room for this many bytes of records.
inline constexpr size_t vexEXCEPTION_STACK_BYTES = vportEXCEPTION_STACK_ROOT_RECORDS * sizeof(vexException);

// Argument setters: each takes its value(s) from the list. A setter of a
// class's own field takes its value but stores nothing when the record is
// not of that class (or below it), so it never writes past the record.
typedef void (*vexArgSetter)(vexException *exception, va_list *arguments);
#define vexEND ((vexArgSetter) nullptr)
void vexSetMessage(vexException *exception, va_list *arguments);        // const char *
void vexSetProcedureName(vexException *exception, va_list *arguments);  // const char *
void vexSetErrno(vexException *exception, va_list *arguments);          // int
void vexSetArgPosition(vexException *exception, va_list *arguments);    // int (Arg and below)
void vclassSetSelectorArg(vexException *exception, va_list *arguments); // const char * (a name)
void vexSetTagArg(vexException *exception, va_list *arguments);         // const char * (Arg/Arg/Tag)
void _varraySetArrayArg(vexException *exception, va_list *arguments);   // const void *
void _varraySetIndexArg(vexException *exception, va_list *arguments);   // long

// Raises `exClass` with (setter, value...) pairs ended by vexEND. A null
// class raises the current chain again without a new record.
[[noreturn]] void _vexGenerate(const vexClass *exClass, ...);
#define vexRERAISE() _vexGenerate(nullptr, vexEND)

vexException *vexGetCurrentException(void);
void vexSetCurrentException(vexException *exception);
// The newest record of the current chain of that class or below it, or null.
vexException *vexFindException(const vexClass *exClass);
// Prints the chain; a null stream means the debug error stream.
void vexDumpChain(vdebugStream *stream);

[[noreturn]] void _vexUncaught(void);
[[noreturn]] void _vexFatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The module name that guarded regions of a source file report.
#ifndef vexMODULE_NAME
#define vexMODULE_NAME "nembra"
#endif

#define vexWITH_HANDLING                                                  \
  {                                                                       \
    vexHandler _vexFrame;                                                 \
    _vexPushHandler(&_vexFrame, vexMODULE_NAME, __FILE__, __LINE__);      \
    try {                                                                 \
      try {

#define vexON_EXCEPTION                                                   \
      } catch (const vexJump &) {                                         \
        throw;                                                            \
      } catch (...) {                                                     \
        _vexAbandonFrame(&_vexFrame);                                     \
        throw;                                                            \
      }                                                                   \
      _vexPopHandler(&_vexFrame, vexMODULE_NAME, __FILE__, __LINE__);     \
    } catch (const vexJump &_vexJumpReceived) {                           \
      _vexReceive(&_vexFrame, _vexJumpReceived);

#define vexEND_HANDLING                                                   \
    }                                                                     \
  }

// Inside vexON_EXCEPTION: makes the exception current at the push current
// again, discarding everything raised inside the region.
#define vexDISCARD() vexSetCurrentException(_vexFrame.savedException)

// Runs clean-up code while a raise is on its way to its handler (in a catch
// block that rethrows, or just before raising): whatever the clean-up raises
// is discarded. A raise from there would otherwise go past the handler the
// first raise is aimed at (its frame is already popped), so the caller
// would get the later exception, or none at all when no older frame is
// left and the process ends.
template <class Body>
void vexDiscarding(Body body) {
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
}

// Runs `body`; whatever it raises is discarded. True when it ran through
// without raising, false when it raised: for steps whose failure the caller
// only needs to know about (a file that could not be written is removed).
template <class Body>
bool vexSucceeds(Body body) {
  bool done = true;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    done = false;
    vexDISCARD();
  } vexEND_HANDLING;
  return done;
}

// Runs `body`; an exception of class `only` (or below) that it raises is
// discarded and answers true; any other passes on. For failures the caller
// has a plain answer for (a file that cannot be opened answers null).
template <class Body>
bool vexDiscardingOnly(const vexClass *only, Body body) {
  bool discarded = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    if (!vexFindException(only)) vexRERAISE();
    discarded = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return discarded;
}
