// Reads arbitrary bytes as datatag references (first byte even) or as
// inline definitions (odd), one after another until the bytes end or one
// is refused. Every datatag read is written back and read again from
// those bytes, and must come back the same: a named one as itself, an
// inline one as a new datatag of the same structure. A refusal is fine; a
// crash, an access out of bounds, a leak or a datatag left behind is a
// finding. The group "g" with "t" and "u" gives named references something
// to find.
//
// Seed corpus: fuzz/corpus/wire_datatag/.
// fuzz-links: nembra_session
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/vex.h"
#include "runtime/vname.h"
#include "session/tests/wire/wire_support.h"
#include "session/values/vdatatag.h"
#include "session/wire/vblock.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool start() {
  _vrepdefScrapGetClass();
  vdatatagGroup *group = vdatatagCreateGroup();
  vdatatagNameGroup(group, vnameInternLiteral("g"));
  vdatatagAddToGroup(group, vnameInternLiteral("t"), vdatatagCreate(vdatatagSIZED_OPAQUE));
  vdatatag *u = vdatatagCreate(vdatatagARRAY);
  vdatatagSetArrayElement(u, vdatatagGetPrimitive(vdatatagINTEGER));
  vdatatagAddToGroup(group, vnameInternLiteral("u"), u);
  return true;
}

// Reads one datatag, or null when the bytes were refused.
vdatatag *readOne(vinstance *wire, bool definition) {
  vdatatag *read = nullptr;
  vexWITH_HANDLING { read = definition ? _vrepdefReadDefinition(wire) : _vrepdefReadTag(wire); }
  vexON_EXCEPTION { vexDISCARD(); }
  vexEND_HANDLING;
  return read;
}

// Writes the datatag as it was read and reads it back.
void writtenAndReadAgain(vdatatag *datatag, bool definition) {
  vblock block{nullptr, 0, 0, 0, vblockGROWTH_FACTOR, 2.0f};
  vinstance *wire = vrepdefCreateScrap(&block, vdatatagGetPrimitive(vdatatagDATATAG));
  bool written = false;
  vexWITH_HANDLING {
    if (definition)
      _vrepdefWriteDefinition(wire, datatag);
    else
      _vrepdefWriteTag(wire, datatag);
    written = true;
  }
  vexON_EXCEPTION { vexDISCARD(); }
  vexEND_HANDLING;
  check(written);  // whatever was read can be written
  vdatatag *again = readOne(wire, definition);
  check(again && vblockGetSize(&block) == 0);
  check(wiresupport::sameDatatag(datatag, again));
  _vdatatagDestroyUngrouped(again);
  vinstanceDestroy(wire);
  vblockDestroy(&block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = start();
  (void)started;
  if (size == 0) return 0;
  bool definitions = data[0] & 1;
  vblock block{};
  vblockLend(&block, const_cast<uint8_t *>(data + 1), static_cast<uint32_t>(size - 1));
  vinstance *wire = vrepdefCreateScrap(&block, vdatatagGetPrimitive(vdatatagDATATAG));
  while (vblockGetSize(&block) > 0) {
    vdatatag *read = readOne(wire, definitions);
    if (!read) break;
    writtenAndReadAgain(read, definitions);
    _vdatatagDestroyUngrouped(read);
  }
  vinstanceDestroy(wire);
  return 0;
}
