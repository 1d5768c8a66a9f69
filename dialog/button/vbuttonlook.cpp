// The six look tables of the button: metrics and drawing operations.
#include "dialog/button/vbutton_int.h"
#include "window/look/vlaf.h"

namespace {

constexpr vbuttonLook metrics(int kind, int w, int h, int pad, int bevel, int mark, int line, int ring, int press,
                              int confirm) {
  vbuttonLook l = {};
  l.kind = kind;
  l.minWidth = w;
  l.minHeight = h;
  l.facePadding = pad;
  l.bevelWidth = bevel;
  l.markSize = mark;
  l.defaultLineWidth = line;
  l.defaultRingWidth = ring;
  l.pressOffset = press;
  l.takesConfirm = confirm;
  return l;
}

const vbuttonLook kNone = metrics(vlafNONE, 0, 0, 0, 0, 0, 0, 0, 0, 0);
const vbuttonLook kWindows = metrics(vlafWINDOWS, 75, 23, 2, 2, 8, 1, 1, 2, 1);
const vbuttonLook kWin95 = metrics(vlafWIN95, 75, 23, 3, 1, 8, 1, 0, 1, 1);
const vbuttonLook kMotif = metrics(vlafMOTIF, 80, 25, 2, 2, 10, 1, 4, 0, 1);
const vbuttonLook kOpenLook = metrics(vlafOPEN_LOOK, 0, 0, 0, 0, 0, 0, 0, 0, 0);
const vbuttonLook kCua = metrics(vlafCUA, 70, 29, 2, 1, 8, 1, 0, 2, 1);

}  // namespace

const vbuttonLook *vbuttonGetLookOfKind(int kind) {
  switch (kind) {
    case vlafWINDOWS: return &kWindows;
    case vlafWIN95: return &kWin95;
    case vlafMOTIF: return &kMotif;
    case vlafOPEN_LOOK: return &kOpenLook;
    case vlafCUA: return &kCua;
    default: return &kNone;
  }
}
