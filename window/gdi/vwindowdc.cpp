// The pool of screen and memory device contexts not bound to a window, the
// toolkit palette's road into them, and region helpers.
#include <cstdlib>

#include "runtime/vex.h"
#include "runtime/vsys.h"
#include "window/gdi/vwindowgdi.h"
#include "window/gdi/vwindowgdi_testing.h"

namespace {

enum : uint16_t { IN_USE = 1, MEMORY = 2, PALETTE = 4 };

struct PooledDC {
  HDC dc;
  void *owner;
  uint16_t flags;
};

struct Pool {
  PooledDC entries[vwindowMSWPOOL_SIZE];
  int exist;  // -1: the table was never reset
  int inUse;
  int hint[2];  // by kind (screen, memory): the entry last released
  HDC reference;  // the first screen DC made; memory DCs are compatible with it
  HBITMAP stockBitmap;
};

constinit Pool pool{{}, -1, 0, {0, 0}, nullptr, nullptr};
constinit vwindowMSWPaletteHooks palette{nullptr, nullptr};
constinit vwindowMSWRegionDataFunc win32sRegionData = nullptr;

struct RegionBuffer {
  void *data;
  size_t size;
};
constinit RegionBuffer regionBuffer{nullptr, 0};

int homeOf(HDC dc) {
  return static_cast<int>((reinterpret_cast<uintptr_t>(dc) / 4) % vwindowMSWPOOL_SIZE);
}

PooledDC *findEntry(HDC dc) {
  if (!dc) return nullptr;
  for (int i = 0, at = homeOf(dc); i < vwindowMSWPOOL_SIZE; ++i, at = (at + 1) % vwindowMSWPOOL_SIZE)
    if (pool.entries[at].dc == dc) return &pool.entries[at];
  return nullptr;
}

// The modes every DC of this file is handed out in: text black on white,
// transparent background, COLORONCOLOR, no clip region.
void prepareModes(HDC dc) {
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  SetStretchBltMode(dc, COLORONCOLOR);
  SelectClipRgn(dc, nullptr);
}

// The state every pooled DC is handed out in: the toolkit palette and the
// modes above.
void prepare(PooledDC &entry, bool fresh) {
  if (!(entry.flags & PALETTE) || fresh) {
    if (_vwindowMSWSelectToolkitPalette(entry.dc, 1)) entry.flags |= PALETTE;
  } else if (palette.realize) {
    palette.realize(entry.dc, 0);
  }
  prepareModes(entry.dc);
}

HDC reuse(int memory) {
  uint16_t kind = memory ? MEMORY : 0;
  for (int i = 0, at = pool.hint[memory]; i < vwindowMSWPOOL_SIZE; ++i, at = (at + 1) % vwindowMSWPOOL_SIZE) {
    PooledDC &entry = pool.entries[at];
    if (!entry.dc || (entry.flags & IN_USE) || (entry.flags & MEMORY) != kind) continue;
    entry.flags |= IN_USE;
    ++pool.inUse;
    if (!memory && !pool.reference) pool.reference = entry.dc;
    // A DC comes back as a fresh one would: nothing of its last user's
    // colours, modes or clip stays.
    prepare(entry, false);
    return entry.dc;
  }
  return nullptr;
}

}  // namespace

// ---- the toolkit palette

void vwindowMSWInstallPalette(const vwindowMSWPaletteHooks *hooks) {
  palette = hooks ? *hooks : vwindowMSWPaletteHooks{nullptr, nullptr};
}

HPALETTE _vwindowMSWToolkitPalette(void) { return palette.current ? palette.current() : nullptr; }

int _vwindowMSWSelectToolkitPalette(HDC dc, int always) {
  HPALETTE current = _vwindowMSWToolkitPalette();
  if (!current) return 0;
  SelectPalette(dc, current, FALSE);
  if (palette.realize) palette.realize(dc, always);
  return 1;
}

// ---- pooled DCs

void _vwindowMSWResetDCs(void) {
  pool = Pool{{}, 0, 0, {0, 0}, nullptr, pool.stockBitmap};
}

namespace {

// Deletes the pooled DCs, those in use as well when `all`, and empties
// their entries whatever DeleteDC answers; false when it failed for one.
bool deletePooled(bool all) {
  bool deleted = true;
  for (PooledDC &entry : pool.entries) {
    if (!entry.dc || (!all && (entry.flags & IN_USE))) continue;
    if (!DeleteDC(entry.dc)) deleted = false;
    if (pool.reference == entry.dc) pool.reference = nullptr;
    if (entry.flags & IN_USE) --pool.inUse;
    entry = PooledDC{};
    --pool.exist;
  }
  return deleted;
}

}  // namespace

void _vwindowMSWDeleteIdleDCs(void) { deletePooled(false); }

void _vwindowMSWDeletePooledDCs(void) {
  if (pool.exist < 0) return;
  const bool deleted = deletePooled(true);
  pool.hint[0] = pool.hint[1] = 0;
  if (!deleted)
    _vexGenerate(&vexReturnNullClass, vexSetMessage, "DeleteDC failed", vexSetProcedureName,
                 "_vwindowMSWDeletePooledDCs", vexEND);
}

HDC vwindowCreateMSWDC(int memory) {
  memory = memory ? 1 : 0;
  if (pool.exist < 0) _vwindowMSWResetDCs();
  if (pool.inUse < pool.exist)
    if (HDC dc = reuse(memory)) return dc;
  // At most 12 exist, so the table always has an empty entry; the check
  // comes before the creation, so a refused request makes nothing.
  if (pool.exist >= vwindowMSWPOOL_MAX)
    _vexGenerate(&vexValueClass, vexSetMessage, "too many pooled device contexts", vexEND);
  HDC dc;
  if (memory) {
    if (!pool.reference) vwindowFreeMSWDC(vwindowCreateMSWDC(0));
    HDC reference = pool.reference;
    dc = vwindowMSWCreate("COMPAT_DC", [reference] { return CreateCompatibleDC(reference); });
    if (pool.exist >= vwindowMSWPOOL_MAX) {
      // Making the reference filled the pool.
      DeleteDC(dc);
      _vexGenerate(&vexValueClass, vexSetMessage, "too many pooled device contexts", vexEND);
    }
  } else {
    dc = vwindowMSWCreate("DC", [] { return CreateDCA("DISPLAY", nullptr, nullptr, nullptr); });
    if (!pool.reference) pool.reference = dc;
  }
  ++pool.exist;
  int at = homeOf(dc);
  while (pool.entries[at].dc) at = (at + 1) % vwindowMSWPOOL_SIZE;
  PooledDC &entry = pool.entries[at];
  entry = {dc, nullptr, static_cast<uint16_t>(IN_USE | (memory ? MEMORY : 0))};
  ++pool.inUse;
  prepare(entry, true);
  return dc;
}

HDC vwindowCreateMSWMemoryDC(void) {
  HDC dc = vwindowMSWCreate("COMPAT_DC", [] { return CreateCompatibleDC(nullptr); });
  _vwindowMSWSelectToolkitPalette(dc, 1);
  prepareModes(dc);
  return dc;
}

void vwindowFreeMSWDC(HDC dc) {
  PooledDC *entry = findEntry(dc);
  if (!entry || !(entry->flags & IN_USE))
    _vexGenerate(&vexArgClass, vexSetMessage, "not a pooled device context in use", vexEND);
  int memory = (entry->flags & MEMORY) ? 1 : 0;
  entry->owner = nullptr;
  entry->flags = static_cast<uint16_t>(entry->flags & ~IN_USE);
  pool.hint[memory] = static_cast<int>(entry - pool.entries);
  --pool.inUse;
  if (pool.exist >= vwindowMSWPOOL_KEEP) {
    DeleteDC(dc);
    if (pool.reference == dc) pool.reference = nullptr;
    *entry = PooledDC{};
    --pool.exist;
  }
}

void vwindowSetMSWDCOwner(HDC dc, void *owner, HBITMAP stockBitmap) {
  PooledDC *entry = findEntry(dc);
  if (!entry || !(entry->flags & IN_USE))
    _vexGenerate(&vexArgClass, vexSetMessage, "not a pooled device context in use", vexEND);
  entry->owner = owner;
  if (!pool.stockBitmap) pool.stockBitmap = stockBitmap;
}

HDC vwindowFindMSWDC(void *owner) {
  if (!owner) return nullptr;
  for (const PooledDC &entry : pool.entries)
    if (entry.dc && entry.owner == owner) return entry.dc;
  return nullptr;
}

HBITMAP _vwindowMSWStockBitmap(void) { return pool.stockBitmap; }

// ---- regions

HRGN vwindowCreateMSWRectRgn(int left, int top, int right, int bottom) {
  return vwindowMSWCreate("REGION", [=] { return CreateRectRgn(left, top, right, bottom); });
}

void *_vwindowMSWRegionBuffer(size_t size) {
  if (size > regionBuffer.size) {
    void *grown = std::realloc(regionBuffer.data, size);
    if (!grown) _vexGenerate(&vexMemoryReallocClass, vexEND);
    regionBuffer = {grown, size};
  }
  return regionBuffer.data;
}

DWORD vwindowGetMSWRegionData(HRGN region, DWORD size, RGNDATA *buffer) {
  DWORD result = GetRegionData(region, size, buffer);
  if (buffer && result == size) return 1;
  bool win32s = !vsysIsWindowsNT && (vsysWindowsVersion & 0xFF) < 4;
  if (result == 0 && win32s) return win32sRegionData ? win32sRegionData(region, size, buffer) : 0;
  return result;
}

void _vwindowMSWSetWin32sRegionData(vwindowMSWRegionDataFunc entry) { win32sRegionData = entry; }

// ---- test hooks

void _vwindowMSWTestResetCaches(void);

void _vwindowMSWTestResetGDI(void) {
  _vwindowMSWTestResetCaches();
  for (PooledDC &entry : pool.entries)
    if (entry.dc) DeleteDC(entry.dc);
  pool = Pool{{}, -1, 0, {0, 0}, nullptr, nullptr};
  palette = {nullptr, nullptr};
  win32sRegionData = nullptr;
  std::free(regionBuffer.data);
  regionBuffer = {nullptr, 0};
}

vwindowMSWPoolState _vwindowMSWTestPoolState(void) { return {pool.exist, pool.inUse}; }

int _vwindowMSWTestPoolFlags(HDC dc) {
  PooledDC *entry = findEntry(dc);
  return entry ? entry->flags : -1;
}
