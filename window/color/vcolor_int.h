// What the colour module's files share: its process-wide state.
#pragma once

#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "window/color/vcolor.h"

namespace vcolorinternal {

enum { RGB = 0, HLS = 1, CMY = 2, MODEL_COUNT = 3 };

struct Module {
  bool started;
  vpool *colors;   // vcolor values
  vpool *shared;   // vcolorShared records
  vpool *specs;    // vcolorSpec records
  vpool *palettes; // vcolorPalette records, made on first use
  const vcolorSpec *defaults[MODEL_COUNT];
  vcolorSpec **specTable;     // varray of every spec made
  vcolor scratch[MODEL_COUNT];  // one per model, for conversions
  vcolorShared **table;       // varray sorted by red, green, blue, spec address
  vcolorShared *black, *white;
};

// The started module.
Module *module();
// 0, 1, 2 for the three models; Arg for anything else.
int modelIndex(const vcolorModel *model);
const vcolorModel *modelAt(int index);

// The stored form's tag names, interned at start-up.
struct Names {
  const vname *type, *spec, *colorClass, *component[4], *rgbDelta, *deltaType, *delta[4], *maxDotDither;
};
const Names &names();

// Frees the shared table's colours (called by the shut-down).
void shutdownShared(Module *m);

}  // namespace vcolorinternal
