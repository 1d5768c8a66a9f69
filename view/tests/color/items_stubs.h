// Stand-ins for the dialog's own operations, for the item tests to link
// before the dialog class is there: weak, so the dialog's definitions win
// once they are linked in. They keep the module record and do only what
// the items need of them.
#pragma once

#include <cmath>
#include <cstdio>

#include "view/color/vcolorchsr.h"
#include "view/color/vcolorchsr_int.h"

namespace itemsstub {
inline vcolorchsrModule &module() {
  static vcolorchsrModule m;
  return m;
}
}  // namespace itemsstub

__attribute__((weak)) vcolorchsrModule *_vcolorchsrModule(void) { return &itemsstub::module(); }
__attribute__((weak)) void _vcolorchsrReadLabels(void) {
  vcolorchsrModule &m = itemsstub::module();
  static const char *const kLabels[12] = {"Lightness", "Hue", "Saturation", "Red", "Green", "Blue",
                                          "Cyan",      "Magenta", "Yellow", "Gray", "", ""};
  for (int i = 0; i < 12; ++i) m.modelLabels[i] = kLabels[i];
  m.labelsRead = 1;
}
__attribute__((weak)) void vcolorchsrRefresh(vcolorchsr *) {}
__attribute__((weak)) uint16_t _vcolorchsrComponentFromSlider(int32_t value) {
  return static_cast<uint16_t>(value * 0.0001 * 65535);
}
__attribute__((weak)) void _vcolorchsrFormatComponent(int rowKind, uint16_t component, char *out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%.2f",
                rowKind == _vcolorchsrROW_HUE ? component * 360.0 / 65535 : component * 100.0 / 65535);
}
