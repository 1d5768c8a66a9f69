// Stand-ins for the chooser's panels, item classes, images, user colours
// and platform dialog while they are being written beside the dialog. They
// are weak: once the real ones are linked in, those win. Included only by
// chooser_pending_test.cpp, whose tests look at what the stand-ins saw:
// both files go once the real operations are in.
#pragma once

#include <vector>

#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"

namespace chooserpending {

// What the stand-ins saw, for the tests to look at.
struct Seen {
  int swatchRedraws = 0;
  int wheelRedraws = 0;
  int planeFills = 0;
  int wheelDraws = 0;
  int toleranceRefreshes = 0;
  int toleranceCommits = 0;
  std::vector<int> gradientRows;
  uint16_t presetDither = 0, presetDelta = 0;
  // Stays -1 until vcolorchsrSetUserColor is called, so a test can tell a store into cell 0 from
  // no store.
  int storedIndex = -1;
  // An input, unlike the fields above: _vcolorchsrOpenNative returns it. The test that sets it to
  // 1 puts it back to 0, because the record outlives the test.
  int nativeResult = 0;
};
// One record for the whole program, made at the first call.
inline Seen &seen() {
  static Seen s;
  return s;
}

}  // namespace chooserpending

#define PENDING __attribute__((weak))

PENDING void _vcolorchsrMakeItemClasses(vcolorchsrModule *) {}
// The loaded item itself serves as the panel. The cast leaves the address as it is, so the item
// must lie at the start of a vcontainer.
PENDING vcontainer *_vcolorchsrMakePanel(vcolorchsr *, int, vdialogItem *loaded) {
  return reinterpret_cast<vcontainer *>(loaded);
}
PENDING vdialogItem *_vcolorchsrReplaceItem(vcolorchsr *, vdialogItem *item, vclass *) { return item; }
PENDING void _vcolorchsrMakeImages(vcolorchsr *) {}
PENDING void _vcolorchsrFillPlane(vcolorchsr *) { ++chooserpending::seen().planeFills; }
PENDING void _vcolorchsrBuildWheelColors(vcolorchsr *) {}
PENDING void _vcolorchsrDrawWheelImage(vcolorchsr *) { ++chooserpending::seen().wheelDraws; }
PENDING void _vcolorchsrBuildGradients(vcolorchsr *, int row) { chooserpending::seen().gradientRows.push_back(row); }
PENDING void _vcolorchsrRedrawSwatch(vcolorchsr *) { ++chooserpending::seen().swatchRedraws; }
PENDING void _vcolorchsrRedrawWheel(vcolorchsr *) { ++chooserpending::seen().wheelRedraws; }
PENDING void _vcolorchsrRefreshTolerance(vcolorchsr *) { ++chooserpending::seen().toleranceRefreshes; }
PENDING void _vcolorchsrCommitTolerance(vcolorchsr *) { ++chooserpending::seen().toleranceCommits; }
// One delta goes to all three components, through the setter of the current colour's own model; a
// model other than HLS or CMY takes the RGB setter.
PENDING void _vcolorchsrSetTolerancePreset(vcolorchsr *chooser, uint16_t dither, uint16_t delta) {
  chooserpending::seen().presetDither = dither;
  chooserpending::seen().presetDelta = delta;
  vcolor *colour = &chooser->current;
  vcolorSetMaxDotDither(colour, dither);
  if (colour->spec->model == &vcolorModelHLS)
    vcolorSetHLSDeltas(colour, delta, delta, delta);
  else if (colour->spec->model == &vcolorModelCMY)
    vcolorSetCMYDeltas(colour, delta, delta, delta);
  else
    vcolorSetRGBDeltas(colour, delta, delta, delta);
}
PENDING void _vcolorchsrReadUserColors(vcolorchsrModule *) {}
PENDING void _vcolorchsrReadNamedColors(vcolorchsrModule *) {}
// A fixed cell, which the "AddColor" test expects to find in storedIndex.
PENDING int _vcolorchsrSelectedUserColor(vcolorchsr *) { return 5; }
PENDING void _vcolorchsrReleaseModuleColors(vcolorchsrModule *) {}
// With no current panel there is nothing to hide. The attributes are refreshed last, when
// currentPanel already names the new panel.
PENDING void vcolorchsrShowPanel(vcolorchsr *chooser, vcontainer *panel) {
  if (chooser->currentPanel) {
    vdialogItemHide(vcontainerItem(chooser->currentPanel));
    vdialogItemDisable(vcontainerItem(chooser->currentPanel));
  }
  chooser->currentPanel = panel;
  vdialogItemEnable(vcontainerItem(panel));
  vdialogItemShow(vcontainerItem(panel));
  vobjectRefreshAttributes(&chooser->confirm.dialog.window.object);
}
PENDING void vcolorchsrSetSortOrder(vcolorchsr *chooser, int order) { chooser->sortOrder = order; }
PENDING void vcolorchsrSetUserColor(vcolorchsr *, int index, const vcolor *) {
  chooserpending::seen().storedIndex = index;
}
// The mask keeps the index within 0 to 15: 16 reads cell 0. The result points into the module's
// own table.
PENDING const vcolor *vcolorchsrGetUserColor(vcolorchsr *, int index) {
  return &_vcolorchsrModule()->userColors[index & 15];
}
PENDING int _vcolorchsrOpenNative(vcolorchsr *) { return chooserpending::seen().nativeResult; }
PENDING void _vcolorchsrDestroyNative(vcolorchsr *) {}
PENDING int vcolorchsrUseNative(const char *) { return 0; }

#undef PENDING
