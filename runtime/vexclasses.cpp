// The core exception classes: their descriptors, the dump of each class's
// own fields, and the argument setters that fill those fields at a raise.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"

namespace {

// Pointers are printed as "0x" and hexadecimal digits on every host.
uintptr_t addressOf(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// A null or zero field gets no line, so an errno of 0 or a line of 0 cannot be told from one that
// was not set.
void dumpRoot(const vexException *record, vdebugStream *stream) {
  if (record->message) vdebugFprintf(stream, "\tmessage: %s\n", record->message);
  if (record->module) vdebugFprintf(stream, "\tmodule: %s\n", record->module);
  if (record->file) vdebugFprintf(stream, "\tfile: %s\n", record->file);
  if (record->procedureName) vdebugFprintf(stream, "\tprocedure name: %s\n", record->procedureName);
  if (record->line) vdebugFprintf(stream, "\tline: %d\n", record->line);
  int number = record->errorNumber;
  if (number != 0) {
    // Only numbers below 256 are looked up, so 300 prints as "errno: 300" with no text.
    // strerrordesc_np is a GNU extension that gives null for a number it does not know, which ends
    // in the same digits-only form.
    const char *text = number < 256 ? strerrordesc_np(number) : nullptr;
    if (text)
      vdebugFprintf(stream, "\terrno: %d: %s\n", number, text);
    else
      vdebugFprintf(stream, "\terrno: %d\n", number);
  }
}

void dumpArg(const vexException *record, vdebugStream *stream) {
  // The cast is unchecked and rests on the descriptors below: vexArgClass pairs this function with
  // a record of at least vexArgException size. A descriptor that names a dump must also give the
  // record size that dump reads, or the read runs past the record.
  const vexArgException *arg = reinterpret_cast<const vexArgException *>(record);
  if (arg->argPosition) vdebugFprintf(stream, "\targument position: %d\n", arg->argPosition);
}

void dumpNotUnderstood(const vexException *record, vdebugStream *stream) {
  const vexArgNotUnderstoodException *notUnderstood =
      reinterpret_cast<const vexArgNotUnderstoodException *>(record);
  if (notUnderstood->selector) {
    vdebugFputs("\tselector: ", stream);
    vdebugFputs(notUnderstood->selector, stream);
    vdebugFputs("\n", stream);
  }
}

void dumpTag(const vexException *record, vdebugStream *stream) {
  const vexArgTagException *tagged = reinterpret_cast<const vexArgTagException *>(record);
  if (tagged->tag) vdebugFprintf(stream, "\ttag: \"%s\"\n", tagged->tag);
}

void dumpAlloc(const vexException *record, vdebugStream *stream) {
  const vexMemoryAllocException *alloc = reinterpret_cast<const vexMemoryAllocException *>(record);
  // Printed even when it is 0, unlike the root fields, so a request for no bytes still shows in
  // the dump.
  vdebugFprintf(stream, "\trequested size: %zu\n", alloc->requestedSize);
}

void dumpRealloc(const vexException *record, vdebugStream *stream) {
  const vexMemoryReallocException *realloc = reinterpret_cast<const vexMemoryReallocException *>(record);
  // The cast to uintmax_t is what %jx requires; passing uintptr_t directly would mismatch the
  // conversion on a host where the two types differ in width.
  vdebugFprintf(stream, "\tblock: 0x%jx\n", static_cast<uintmax_t>(addressOf(realloc->block)));
  vdebugFprintf(stream, "\trequested size: %zu\n", realloc->requestedSize);
}

void dumpArray(const vexException *record, vdebugStream *stream) {
  const vexArrayException *array = reinterpret_cast<const vexArrayException *>(record);
  vdebugFprintf(stream, "\tarray: 0x%jx", static_cast<uintmax_t>(addressOf(array->array)));
}

void dumpArrayIndex(const vexException *record, vdebugStream *stream) {
  const vexArrayIndexException *index = reinterpret_cast<const vexArrayIndexException *>(record);
  vdebugFprintf(stream, "\tarray index: %ld", index->index);
}

// The record as `Record` when it is of `exClass` or below it, else null.
template <typename Record>
Record *recordOf(vexException *exception, const vexClass *exClass) {
  // Descendants pass this test too, so a Tag record is also handed out as a vexArgException. That
  // works only while a derived record starts with the same fields as its parent's record; a new
  // record type must keep that layout. A null result makes the setters below leave the record
  // untouched.
  if (!vexClassIsSubclass(exception->exClass, exClass)) return nullptr;
  return reinterpret_cast<Record *>(exception);
}

}  // namespace

// The null parent marks the top of the tree. In C++ a const at namespace scope is local to its
// file unless an extern declaration comes first, so a class added here also needs one in a header
// to be usable elsewhere.
const vexClass vexRootClass = {nullptr, "", sizeof(vexException), dumpRoot};

// The initializers are parent, name, record size and dump. Names need not be unique, since this
// class and its child vexArgArgClass are both "Arg"; classes are told apart by the address of
// their descriptor.
const vexClass vexArgClass = {&vexRootClass, "Arg", sizeof(vexArgException), dumpArg};
// A null dump means the class adds no fields of its own. The size still has to be that of the Arg
// record, because vexSetArgPosition writes argPosition into records of this class as well.
const vexClass vexArgNullClass = {&vexArgClass, "Null", sizeof(vexArgException), nullptr};
const vexClass vexArgRangeClass = {&vexArgClass, "Range", sizeof(vexArgException), nullptr};
const vexClass vexArgNotOpenClass = {&vexArgClass, "Not Open", sizeof(vexArgException), nullptr};
const vexClass vexArgNotUnderstoodClass = {&vexArgClass, "Not Understood", sizeof(vexArgNotUnderstoodException),
                                           dumpNotUnderstood};
const vexClass vexArgArgClass = {&vexArgClass, "Arg", sizeof(vexArgException), nullptr};
// dumpTag prints the tag alone; the argument position inherited from Arg is the business of
// dumpArg.
const vexClass vexArgArgTagClass = {&vexArgArgClass, "Tag", sizeof(vexArgTagException), dumpTag};

const vexClass vexAbandonClass = {&vexRootClass, "Abandon", sizeof(vexException), nullptr};

const vexClass vexMemoryClass = {&vexRootClass, "Memory", sizeof(vexException), nullptr};
const vexClass vexMemoryAllocClass = {&vexMemoryClass, "Alloc", sizeof(vexMemoryAllocException), dumpAlloc};
// Realloc is a sibling of Alloc, not a child, and has its own record type. Hence the two size
// setters: _vmemSetRequestedSize skips a Realloc record and _vmemSetReallocSize skips an Alloc
// one.
const vexClass vexMemoryReallocClass = {&vexMemoryClass, "Realloc", sizeof(vexMemoryReallocException),
                                        dumpRealloc};

const vexClass vexModuleClass = {&vexRootClass, "Module", sizeof(vexException), nullptr};
const vexClass vexModuleLimitClass = {&vexModuleClass, "Limit", sizeof(vexException), nullptr};
const vexClass vexModuleStartupClass = {&vexModuleClass, "Startup", sizeof(vexException), nullptr};
const vexClass vexModuleStateClass = {&vexModuleClass, "State", sizeof(vexException), nullptr};
const vexClass vexModuleUnimplementedClass = {&vexModuleClass, "Unimplemented", sizeof(vexException), nullptr};

const vexClass vexReturnClass = {&vexRootClass, "Return", sizeof(vexException), nullptr};
const vexClass vexReturnNullClass = {&vexReturnClass, "Null", sizeof(vexException), nullptr};

const vexClass vexValueClass = {&vexRootClass, "Value", sizeof(vexException), nullptr};
const vexClass vexValueNullValueClass = {&vexValueClass, "Null Value", sizeof(vexException), nullptr};

const vexClass vexArrayClass = {&vexRootClass, "Array", sizeof(vexArrayException), dumpArray};
// The record is also reached as a vexArrayException, so one raise can fill both the array and the
// index through their two setters.
const vexClass vexArrayIndexClass = {&vexArrayClass, "Index", sizeof(vexArrayIndexException), dumpArrayIndex};

// The "File System" tree: no class adds fields.
#define FS_CLASS(variable, parent, name) const vexClass variable = {&parent, name, sizeof(vexException), nullptr}
// The parent is passed without "&", which the macro adds. With plain vexException records, only
// the setters for root fields, such as message and errno, have any effect on these classes.
FS_CLASS(vexFileSystemClass, vexRootClass, "File System");
FS_CLASS(vexFSNameClass, vexFileSystemClass, "Name");
FS_CLASS(vexFSNameFileNameClass, vexFSNameClass, "File Name");
FS_CLASS(vexFSNameDirectoryNameClass, vexFSNameClass, "Directory Name");
FS_CLASS(vexFSSystemClass, vexFileSystemClass, "System");
FS_CLASS(vexFSInterruptedClass, vexFSSystemClass, "Interrupted System Call ");
FS_CLASS(vexFSSystemMaximumClass, vexFSSystemClass, "System Maximum");
FS_CLASS(vexFSMaxFilesOpenClass, vexFSSystemMaximumClass, "Maximum Files Open");
// A subclass test climbs the parents: No Space lies under System Maximum, then System, then File
// System, so a test against any of these accepts it.
FS_CLASS(vexFSNoSpaceClass, vexFSSystemMaximumClass, "No Space");
FS_CLASS(vexFSNoMemoryClass, vexFSSystemMaximumClass, "No Memory");
FS_CLASS(vexFSMaxPathLengthClass, vexFSSystemMaximumClass, "Maximimum Path Length");
// This branch hangs directly under File System, so a test for vexFSSystemClass does not match
// read, write or seek errors.
FS_CLASS(vexFSIOErrorClass, vexFileSystemClass, "I/O Error");
FS_CLASS(vexFSIOReadClass, vexFSIOErrorClass, "I/O Read");
FS_CLASS(vexFSIOWriteClass, vexFSIOErrorClass, "I/O Write");
FS_CLASS(vexFSFileSeekClass, vexFSIOErrorClass, "File Seek");
FS_CLASS(vexFSReadOnlyClass, vexFSIOErrorClass, "Read Only");
FS_CLASS(vexFSUserRequestClass, vexFileSystemClass, "User Request");
FS_CLASS(vexFSAccessClass, vexFSUserRequestClass, "Access");
FS_CLASS(vexFSAlreadyExistsClass, vexFSUserRequestClass, "Already Exists");
FS_CLASS(vexFSIsDirectoryClass, vexFSUserRequestClass, "Is Directory");
FS_CLASS(vexFSDirectoryNotEmptyClass, vexFSUserRequestClass, "Directory Not Empty");
#undef FS_CLASS

// Setters take the argument list by pointer so that the value they consume is also gone for the
// caller, and the next setter starts at its own value. Only the pointer is stored here, so the
// text must outlive the use of the record.
void vexSetMessage(vexException *exception, va_list *arguments) {
  exception->message = va_arg(*arguments, const char *);
}

void vexSetProcedureName(vexException *exception, va_list *arguments) {
  exception->procedureName = va_arg(*arguments, const char *);
}

// The number is an ordinary argument, not read from errno here, so the caller decides which value
// is recorded.
void vexSetErrno(vexException *exception, va_list *arguments) { exception->errorNumber = va_arg(*arguments, int); }

void vexSetArgPosition(vexException *exception, va_list *arguments) {
  // The value is taken before the class is tested. Were it skipped for a record of another class,
  // it would stay in the list and be read as the next item. The setters below keep the same order.
  int position = va_arg(*arguments, int);
  if (vexArgException *arg = recordOf<vexArgException>(exception, &vexArgClass)) arg->argPosition = position;
}

void vclassSetSelectorArg(vexException *exception, va_list *arguments) {
  const char *selector = va_arg(*arguments, const char *);
  if (auto *record = recordOf<vexArgNotUnderstoodException>(exception, &vexArgNotUnderstoodClass))
    record->selector = selector;
}

void vexSetTagArg(vexException *exception, va_list *arguments) {
  const char *tag = va_arg(*arguments, const char *);
  if (auto *record = recordOf<vexArgTagException>(exception, &vexArgArgTagClass)) record->tag = tag;
}

void _varraySetArrayArg(vexException *exception, va_list *arguments) {
  const void *array = va_arg(*arguments, const void *);
  if (auto *record = recordOf<vexArrayException>(exception, &vexArrayClass)) record->array = array;
}

void _varraySetIndexArg(vexException *exception, va_list *arguments) {
  // The argument must really be a long: a plain int such as 3 has a different type, and reading it
  // through va_arg as long is undefined. Write 3L or cast.
  long index = va_arg(*arguments, long);
  if (auto *record = recordOf<vexArrayIndexException>(exception, &vexArrayIndexClass)) record->index = index;
}

void _vmemSetRequestedSize(vexException *exception, va_list *arguments) {
  // Likewise the caller must pass a size_t, so a literal size needs a cast.
  size_t size = va_arg(*arguments, size_t);
  if (auto *record = recordOf<vexMemoryAllocException>(exception, &vexMemoryAllocClass))
    record->requestedSize = size;
}

void _vmemSetBlock(vexException *exception, va_list *arguments) {
  void *block = va_arg(*arguments, void *);
  if (auto *record = recordOf<vexMemoryReallocException>(exception, &vexMemoryReallocClass)) record->block = block;
}

void _vmemSetReallocSize(vexException *exception, va_list *arguments) {
  size_t size = va_arg(*arguments, size_t);
  if (auto *record = recordOf<vexMemoryReallocException>(exception, &vexMemoryReallocClass))
    record->requestedSize = size;
}
