// Walks the whole tree of an open resource file through the operation
// table, reading every value of every type the tree claims to hold, for the
// fuzz targets that open damaged files of either format. A raise ends the
// walk; the caller's handler discards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vstr.h"

namespace fuzzwalk {

inline constexpr int kMaxDepth = 64;
inline constexpr long kMaxVisits = 20000;

struct Walk {
  long visits = 0;
};

inline void readString(vscribe *scribe) {
  vstr *text = vstrFromScribe(scribe, nullptr);
  vstrDestroy(text);
}

inline void walk(vresource h, int depth, Walk &w);

// Reads the scalar of type `type` held under `tag` of dictionary h.
inline void readEntry(vresource h, const vname *tag, vresourceType type, int depth, Walk &w) {
  switch (type) {
    case vresDICTIONARY:
    case vresARRAY:
      walk(vresourceGet(h, tag), depth + 1, w);
      break;
    case vresTAG: (void)vresourceGetTag(h, tag); break;
    case vresINTEGER: (void)vresourceGetInteger(h, tag); break;
    case vresFIXED: (void)vresourceGetFixed(h, tag); break;
    case vresFLOAT: (void)vresourceGetFloat(h, tag); break;
    case vresSTRING: {
      readString(vresourceGetScribe(h, tag));
      char buffer[8];
      uint32_t count = 0;
      vresourceGetStringRange(h, tag, 0, buffer, sizeof buffer, &count);
      if (count > sizeof buffer) std::abort();
      break;
    }
    case vresCHARACTER: (void)vresourceGetCharacter(h, tag); break;
    case vresBOOLEAN: (void)vresourceGetBoolean(h, tag); break;
    case vresOPAQUE: {
      uint32_t length = 0;
      vmemFree(vresourceGetOpaque(h, tag, &length));
      break;
    }
    default: break;
  }
}

inline void readElement(vresource h, uint32_t n, vresourceType type, int depth, Walk &w) {
  switch (type) {
    case vresDICTIONARY:
    case vresARRAY:
    case vresOPAQUE:
      walk(vresourceGetElement(h, n), depth + 1, w);
      break;
    case vresTAG: (void)vresourceGetElementTag(h, n); break;
    case vresINTEGER: (void)vresourceGetElementInteger(h, n); break;
    case vresFIXED: (void)vresourceGetElementFixed(h, n); break;
    case vresFLOAT: (void)vresourceGetElementFloat(h, n); break;
    case vresSTRING: readString(vresourceGetElementScribe(h, n)); break;
    case vresCHARACTER: (void)vresourceGetElementCharacter(h, n); break;
    case vresBOOLEAN: (void)vresourceGetElementBoolean(h, n); break;
    default: break;
  }
}

inline void walk(vresource h, int depth, Walk &w) {
  if (depth > kMaxDepth || ++w.visits > kMaxVisits) return;
  if (vresourceGetRoot(h) != vresourceGetRoot(vresourceGetRoot(h))) std::abort();
  const vresourceType type = vresourceGetType(h, nullptr);
  if (type == vresDICTIONARY) {
    const uint32_t count = vresourceCount(h);
    for (uint32_t i = 0; i < count && w.visits <= kMaxVisits; ++i) {
      const vname *tag = vresourceGetNthTag(h, i);
      readEntry(h, tag, vresourceGetType(h, tag), depth, w);
    }
  } else if (type == vresARRAY) {
    const uint32_t count = vresourceCount(h);
    const vresourceType elementType = vresourceGetElementType(h);
    for (uint32_t i = 0; i < count && w.visits <= kMaxVisits; ++i) readElement(h, i, elementType, depth, w);
  } else if (type == vresOPAQUE) {
    uint32_t length = 0;
    const uint32_t size = vresourceGetSize(h);
    vmemFree(vresourceGetOpaque(h, nullptr, &length));
    if (length != size) std::abort();
  }
}

}  // namespace fuzzwalk

// Walks the tree of `root` inside its own handler frame, then closes the file.
inline void fuzzWalkAndClose(vresource root) {
  vexWITH_HANDLING {
    fuzzwalk::Walk w;
    fuzzwalk::walk(root, 0, w);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  vresourceCloseFile(root);
}

// Opens a resource file through `open` (a raise, as a damaged file gives, is
// discarded and ends the run), then walks and closes what it opened.
template <class Open>
void fuzzOpenWalkAndClose(Open open) {
  vresource root = 0;
  vexWITH_HANDLING {
    root = open();
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;
  if (root == 0) return;
  fuzzWalkAndClose(root);
}
