// Argument lists: taking tagged values off the cursor.
#include "session/values/varg.h"

#include "runtime/vex.h"
#include "session/values/vdatatag.h"

namespace {

// The next value, which must carry `tag`; the cursor moves past it.
const varg &take(varglist *list, vargTag tag, vdatatag *datatag) {
  // A null list counts as an empty one. The end is tested first because the tag check reads the
  // next value.
  if (!list || list->next == list->end) _vdatatagRaiseMismatched("Too few arguments for the datatag", datatag);
  // There is no conversion between tags: a 64-bit 5 where an int is due raises. The cursor then
  // still stands on the refused value.
  if (list->next->tag != tag) _vdatatagRaiseMismatched("Argument does not match its datatag", datatag);
  return *list->next++;
}

}  // namespace

int32_t vargTakeInteger(varglist *list, vdatatag *datatag) { return take(list, vargINTEGER, datatag).value.integer; }

int64_t vargTakeLonglong(varglist *list, vdatatag *datatag) { return take(list, vargLONGLONG, datatag).value.longlong; }

double vargTakeDouble(varglist *list, vdatatag *datatag) { return take(list, vargDOUBLE, datatag).value.real; }

void *vargTakePointer(varglist *list, vdatatag *datatag) { return take(list, vargPOINTER, datatag).value.pointer; }

// A typed null list passes and comes back null; a bare nullptr is packed as vargPOINTER and
// raises.
vdatataglist *vargTakeDatatagList(varglist *list, vdatatag *datatag) {
  return static_cast<vdatataglist *>(take(list, vargDATATAG_LIST, datatag).value.pointer);
}

// The result is the caller's own cursor, so values taken through it move it for the caller too.
varglist *vargTakeArgumentList(varglist *list, vdatatag *datatag) {
  return static_cast<varglist *>(take(list, vargARGUMENT_LIST, datatag).value.pointer);
}

void vargExpectEnd(const varglist *list, vdatatag *datatag) {
  if (list->next != list->end) _vdatatagRaiseMismatched("Too many arguments for the datatag", datatag);
}
