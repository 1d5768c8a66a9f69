// Stand-ins for the toolkit palette's functions until that module lands:
// each raises Module/Unimplemented.
#include "runtime/vex.h"
#include "window/gdi/vcolormsw.h"

namespace {
// Each function below passes its own name here and control leaves by the raised exception, so
// [[noreturn]] lets the non-void ones end without a return value.
[[noreturn]] void pending(const char *procedure) {
  _vexGenerate(&vexModuleUnimplementedClass, vexSetMessage, "not built yet", vexSetProcedureName, procedure, vexEND);
}
}  // namespace

// Raises before any out pointer is written, so a caller that catches must not read them.
HPALETTE _vcolorMSWBuildPalette(int, int, int, int, int32_t (**)[2], int *, int *, int *, LOGPALETTE **, RGBQUAD **,
                                RGBQUAD **, uint32_t **, int) {
  pending("_vcolorMSWBuildPalette");
}
int _vcolorMSWAllocExact(const vcolor *, uint32_t *) { pending("_vcolorMSWAllocExact"); }
int _vcolorMSWAllocRamp(vcolorShared *const *, int, int) { pending("_vcolorMSWAllocRamp"); }
// Raises too, though allocRamp defaults to it: callers get an exception, not an answer.
int _vcolorMSWNoRamp(vcolorShared *const *, int, int) { pending("_vcolorMSWNoRamp"); }
void _vcolorMSWFreeRamps(int) { pending("_vcolorMSWFreeRamps"); }
