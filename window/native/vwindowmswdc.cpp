// The four device-context slots of a realised window and the bitmap DCs
// used to read from a bitmap or a window while drawing. The root window
// (the screen) takes its DCs from the pool; slot 0 of any other window is
// its own class DC, kept across requests.
#include "runtime/vex.h"
#include "window/gdi/vwindowgdi.h"
#include "window/native/vwindowmsw_int.h"

using namespace vwindowmsw;

namespace {

constexpr const char *kOutOfDCs =
    "Out of Windows device contexts (DCs).This is probably caused by an unbalanced GSave/GRestore.";

bool isRoot(vwindow *window) { return window == vwindowGetRoot(); }

[[noreturn]] void raise(const vexClass *cls, const char *message, const char *procedure) {
  _vexGenerate(cls, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

vwindowMSWRecord *realised(vwindow *window, const char *procedure) {
  vwindowMSWRecord *record = window ? recordOf(window) : nullptr;
  if (!record) raise(&vexArgClass, "window is not realised", procedure);
  return record;
}

void giveBack(vwindow *window, vwindowMSWRecord *record, HDC dc) {
  if (isRoot(window))
    gdi::freeDC(dc);
  else if (!ReleaseDC(record->hwnd, dc))
    raise(&vexReturnNullClass, "ReleaseDC failed", "vwindowReleaseMSWDC");
}

// An owner above vwindowMSW_LAST_DC_MARK is the address of its user's
// DC-use word (1 give the DC back at the end, 2 reset it first): the window
// that gives the DC back itself takes those bits away, so the user, which
// may outlive the window, does not reach for it again.
void takeUse(uintptr_t owner, uintptr_t bits) {
  if (owner > vwindowMSW_LAST_DC_MARK) *reinterpret_cast<uintptr_t *>(owner) &= ~bits;
}

}  // namespace

HDC vwindowGetMSWDC(vwindow *window, uintptr_t owner) {
  vwindowMSWRecord *record = realised(window, "vwindowGetMSWDC");
  bool root = isRoot(window);
  int slot;
  if (!(record->flags & (vwindowMSW_DC0_TAKEN | vwindowMSW_WINDOW_DC))) {
    if (!record->dcs[0]) {
      if (root)
        record->dcs[0] = gdi::createDC(0);
      else if (record->hwnd == state().parked && state().parkedDC)
        record->dcs[0] = state().parkedDC;
      else
        record->dcs[0] = GetDC(record->hwnd);
    }
    if (!record->dcs[0]) raise(&vexReturnNullClass, "GetDC failed", "vwindowGetMSWDC");
    record->flags |= vwindowMSW_DC0_TAKEN;
    slot = 0;
  } else {
    slot = 1;
    while (slot < vwindowMSW_DC_SLOTS && record->dcs[slot]) ++slot;
    if (slot == vwindowMSW_DC_SLOTS) raise(&vexModuleStateClass, kOutOfDCs, "vwindowGetMSWDC");
    HDC dc;
    if (root) {
      dc = gdi::createDC(0);
    } else {
      DWORD flags = DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS;
      if (record->flags & vwindowMSW_WINDOW_DC) flags |= DCX_WINDOW;
      dc = GetDCEx(record->hwnd, nullptr, flags);
    }
    if (!dc) raise(&vexReturnNullClass, "GetDCEx failed", "vwindowGetMSWDC");
    record->dcs[slot] = dc;
  }
  record->dcOwners[slot] = owner;
  HDC dc = record->dcs[slot];
  if (!root) {
    _vwindowMSWSelectToolkitPalette(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    SetStretchBltMode(dc, COLORONCOLOR);
    SelectClipRgn(dc, nullptr);
  }
  return dc;
}

void vwindowReleaseMSWDC(vwindow *window, HDC dc) {
  vwindowMSWRecord *record = realised(window, "vwindowReleaseMSWDC");
  int slot = 0;
  while (slot < vwindowMSW_DC_SLOTS && record->dcs[slot] != dc) ++slot;
  if (slot == vwindowMSW_DC_SLOTS || !dc)
    raise(&vexModuleStateClass, "the window does not hold that DC", "vwindowReleaseMSWDC");
  if (slot == 0) {
    record->flags &= ~vwindowMSW_DC0_TAKEN;
    return;
  }
  record->dcs[slot] = nullptr;
  record->dcOwners[slot] = 0;
  giveBack(window, record, dc);
}

void _vwindowMSWForgetDCOwner(vwindow *window, uintptr_t owner) {
  vwindowMSWRecord *record = window ? recordOf(window) : nullptr;
  if (!record) return;
  for (uintptr_t &word : record->dcOwners)
    if (word == owner) word = 0;
}

void _vwindowReleaseMSWDCs(vwindow *window, int keep) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record) return;
  record->flags &= ~vwindowMSW_DC0_TAKEN;
  // Slot 0's DC stays the window's: its user no longer gives it back, nor
  // resets it when the window keeps nothing.
  takeUse(record->dcOwners[0], keep ? 0x3 : 0x1);
  for (int slot = 1; slot < vwindowMSW_DC_SLOTS; ++slot) {
    HDC dc = record->dcs[slot];
    if (!dc) continue;
    record->dcs[slot] = nullptr;
    takeUse(record->dcOwners[slot], 0x3);
    record->dcOwners[slot] = 0;
    giveBack(window, record, dc);
  }
}

// ---- bitmap DCs ---------------------------------------------------------------------------------

void _vwindowMSWBitmapDCInit(vwindowMSWBitmapDC *record) {
  int keptState = record->state;
  *record = vwindowMSWBitmapDC{};
  record->state = keptState;
}
void _vwindowMSWBitmapDCSetBitmap(vwindowMSWBitmapDC *record, HBITMAP bitmap) { record->bitmap = bitmap; }
void _vwindowMSWBitmapDCSetWindow(vwindowMSWBitmapDC *record, vwindow *window) { record->window = window; }
void _vwindowMSWBitmapDCSetTarget(vwindowMSWBitmapDC *record, HDC target) { record->target = target; }

HDC _vwindowMSWBitmapDCBegin(vwindowMSWBitmapDC *record) {
  if (record->window) {
    realised(record->window, "_vwindowMSWBitmapDCBegin");
    record->state = vwindowMSW_BITMAP_DC_WINDOW;
    return vwindowGetMSWDC(record->window, 0);
  }
  record->owner = gdi::findDC(reinterpret_cast<uintptr_t>(record->bitmap));
  if (record->owner && record->owner == record->target) {
    record->state = vwindowMSW_BITMAP_DC_TARGET;
    return record->target;
  }
  if (record->owner) {
    SelectObject(record->owner, gdi::stockBitmap());
    record->state = vwindowMSW_BITMAP_DC_BORROWED;
  } else {
    record->state = vwindowMSW_BITMAP_DC_MEMORY;
  }
  HDC dc = gdi::createDC(1);
  record->previous = SelectObject(dc, record->bitmap);
  return dc;
}

void _vwindowMSWBitmapDCEnd(vwindowMSWBitmapDC *record, HDC dc) {
  switch (record->state) {
    case vwindowMSW_BITMAP_DC_MEMORY:
    case vwindowMSW_BITMAP_DC_BORROWED:
      SelectObject(dc, record->previous);
      gdi::freeDC(dc);
      if (record->state == vwindowMSW_BITMAP_DC_BORROWED) SelectObject(record->owner, record->bitmap);
      break;
    case vwindowMSW_BITMAP_DC_WINDOW:
      vwindowReleaseMSWDC(record->window, dc);
      break;
    default:
      break;
  }
}
