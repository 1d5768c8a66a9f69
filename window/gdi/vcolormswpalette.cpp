// The toolkit palette: building it at start-up (static colours, a uniform
// colour cube, a free range), the nearest static colour, exact colours and
// colour ramps allocated from the free range, the XOR check of colour
// grids, freeing ramps when the system colours change, and realisation
// (directly, or deferred to an event while allocations pile up).
//
// What the palette needs beyond the shared state stays in this file: the
// realisation flags, the pending event, the recorded ramps and the private
// colours made for them.
#include <cstring>

#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "window/gdi/vcolormsw.h"
#include "window/gdi/vwindowmswdib.h"

namespace {

// A recorded ramp: a copy of its grid (each colour retained), its size and
// the first palette index of its block.
struct Ramp {
  Ramp *next;
  vcolorShared **grid;
  int rows, columns, start;
};

struct PaletteState {
  // Set to 1 whenever entries or the palette itself change. While it is 0, an unforced
  // _vcolorMSWRealizePalette returns at once.
  int changed;
  // When nonzero, a realisation clears the changed flag, so later unforced calls are skipped until
  // something changes again.
  int keepRealized;
  int pending;       // a deferred realisation is queued
  vword serial;      // names the queued one; a stale event does nothing
  // Window whose device context carries a deferred realisation. With no window set, the deferred
  // step does nothing but clear pending.
  HWND task;
  Ramp *ramps;       // newest first
  // One reference is held here for each copy made by _vcolorMSWCheckXorColors, and is released
  // only at shutdown.
  vcolorShared **privates;
  int privateCount, privateRoom;
  vcolorMSWSystemColorHooks system;
};
constinit PaletteState palette{};

vcolorMSWState &state(void) { return *_vcolorMSWGetState(); }

// A native value that is not a plain device value: an approximated colour
// reference or a pattern bitmap.
constexpr uint16_t kNotPlain = vcolorMSWVALUE_NOT_INDEX | static_cast<uint16_t>(vwindowMSWCACHE_OWNS);

// A COLORREF keeps red in the low byte, the reverse of the RGBQUAD member order, so the two cannot
// be copied byte for byte.
constexpr COLORREF rgbOf(int red, int green, int blue) {
  return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 | static_cast<COLORREF>(blue) << 16;
}
RGBQUAD quadOf(const PALETTEENTRY &entry) {
  RGBQUAD quad{};
  quad.rgbBlue = entry.peBlue;
  quad.rgbGreen = entry.peGreen;
  quad.rgbRed = entry.peRed;
  return quad;
}
// Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 becomes 65535, the full
// 16-bit range.
uint16_t wide(uint8_t value) { return static_cast<uint16_t>(value * 257); }

[[noreturn]] void setEntriesFailed(const char *procedure) {
  _vexGenerate(&vexReturnClass, vexSetMessage, "SetPaletteEntries failed", vexSetProcedureName, procedure, vexEND);
}

// Squared distance is enough for comparing and avoids a root. Its maximum, 3 * 255 * 255 = 195075,
// fits an int.
int distanceOf(int red, int green, int blue, int r, int g, int b) {
  return (red - r) * (red - r) + (green - g) * (green - g) + (blue - b) * (blue - b);
}

// The nearest static colour of a logical palette of c entries with r
// static ones, or of the r adjusted colours.
uint32_t nearestStatic(const void *colours, int contiguous, int c, int r, int *distance, int red, int green,
                       int blue) {
  // -1 means nothing has been considered yet, since a real distance cannot be negative.
  int best = -1;
  uint32_t index = 0;
  // Only a strictly smaller distance replaces the best, so on a tie the lower index wins.
  // Returning true on an exact match lets both loops stop early.
  auto consider = [&](int r8, int g8, int b8, uint32_t at) {
    int d = distanceOf(red, green, blue, r8, g8, b8);
    if (best < 0 || d < best) {
      best = d;
      index = at;
    }
    return d == 0;
  };
  const int half = r / 2;
  if (contiguous) {
    // This table packs the r static colours together, while the result must be a palette index.
    // With c = 256 and r = 20, slot 9 gives 9 and slot 10 gives 10 + 236 = 246.
    const RGBQUAD *table = static_cast<const RGBQUAD *>(colours);
    for (int i = 0; i < r; ++i)
      if (consider(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue,
                   static_cast<uint32_t>(i >= half ? i + (c - r) : i)))
        break;
  } else {
    const PALETTEENTRY *entries = static_cast<const LOGPALETTE *>(colours)->palPalEntry;
    for (int step = 0; step < r; ++step) {
      // The static colours sit at both ends of the palette, so the walk jumps over the middle:
      // with c = 256 and r = 20, step 10 reads entry 246.
      int i = step < half ? step : c - r + step;
      if (consider(entries[i].peRed, entries[i].peGreen, entries[i].peBlue, static_cast<uint32_t>(i))) break;
    }
  }
  if (distance) *distance = best < 0 ? 0 : best;
  return index;
}

// Nudging against the given logical palette: an exact upper static colour
// gets each component XORed with 1.
uint32_t nudge(const LOGPALETTE *logical, int c, int r, int *red, int *green, int *blue) {
  int distance = 0;
  // The index is found before the components are changed, so the caller gets the static colour
  // that matched the original request, not the nudged one. For example, an exact upper white
  // returns its own index while the components become 254, 254, 254.
  uint32_t index = nearestStatic(logical, 0, c, r, &distance, *red, *green, *blue);
  if (distance == 0 && index >= static_cast<uint32_t>(r / 2)) {
    *red ^= 1;
    *green ^= 1;
    *blue ^= 1;
  }
  return index;
}

// One entry of the toolkit palette: logical palette, colour table and the
// display DIBs' table.
void storeEntry(int index, int red, int green, int blue, BYTE flags) {
  // The logical palette, colour table and DIB template must agree, so entries go through here. The
  // GDI palette object is not touched: callers must also pass the entries to SetPaletteEntries.
  vcolorMSWState &s = state();
  PALETTEENTRY &entry = s.logical->palPalEntry[index];
  entry.peRed = static_cast<BYTE>(red);
  entry.peGreen = static_cast<BYTE>(green);
  entry.peBlue = static_cast<BYTE>(blue);
  entry.peFlags = flags;
  s.colorTable[index] = quadOf(entry);
  _vwindowMSWSetTemplateColor(index, s.colorTable[index]);
}

void setDevice(int index, int red, int green, int blue, uint16_t flags) {
  vcolorMSWState &s = state();
  // The device table may be absent or shorter than the palette. Entries beyond it are skipped.
  if (!s.device || index >= s.deviceCount) return;
  s.device[index] = vcolorMSWDeviceColor{wide(static_cast<uint8_t>(red)), wide(static_cast<uint8_t>(green)),
                                         wide(static_cast<uint8_t>(blue)), flags};
}

// ---- realisation

void realizeThroughTask(void) {
  // Cleared before the early returns, so a missing palette, window or device context does not
  // block later requests from being queued.
  palette.pending = 0;
  HPALETTE toolkit = state().palette;
  if (!toolkit || !palette.task) return;
  HDC dc = GetDC(palette.task);
  if (!dc) return;
  HPALETTE previous = SelectPalette(dc, toolkit, FALSE);
  RealizePalette(dc);
  // The window's former palette is put back and realised again, so the device context is released
  // in the state in which it was obtained.
  SelectPalette(dc, previous, FALSE);
  RealizePalette(dc);
  ReleaseDC(palette.task, dc);
}

int deferredRealization(vevent *event) {
  // A direct realisation clears pending but leaves its event queued. If event 5 is overtaken that
  // way and event 6 is posted, 5 no longer matches the serial and only 6 acts.
  if (palette.pending && event->data == palette.serial) realizeThroughTask();
  return 1;
}

void postRealization(void) {
  // One queued event serves all the allocations made before it runs, since it realises the palette
  // as it stands then.
  if (palette.pending) return;
  vevent *event = veventCreate();
  event->priority = 63;
  event->callback = deferredRealization;
  event->data = ++palette.serial;
  palette.pending = 1;
  veventPost(event);
}

// ---- ramps and private colours

void keepPrivate(vcolorShared *colour) {
  // Takes over the caller's reference. The room grows 8, 16, 32 and so on, so appending seldom
  // reallocates.
  if (palette.privateCount == palette.privateRoom) {
    int room = palette.privateRoom ? 2 * palette.privateRoom : 8;
    palette.privates = static_cast<vcolorShared **>(
        vmemRealloc(palette.privates, sizeof(vcolorShared *) * static_cast<size_t>(room)));
    palette.privateRoom = room;
  }
  palette.privates[palette.privateCount++] = colour;
}

void freeRamp(Ramp *ramp) {
  // Gives back the references taken when the ramp was recorded. The ramp must already be unlinked
  // from the list.
  for (int i = 0; i < ramp->rows * ramp->columns; ++i) vcolorRelease(ramp->grid[i]);
  vmemFree(ramp->grid);
  vmemFree(ramp);
}

int leastPowerOfTwo(int n) {
  // Rounds up, so 5 gives 8 and 8 stays 8. Any n of 1 or less gives 1.
  int a = 1;
  while (a < n) a <<= 1;
  return a;
}

}  // namespace

// ---- building

HPALETTE _vcolorMSWBuildPalette(int c, int r, int e, int greedy, int32_t (**ranges)[2], int *capacity, int *length,
                                int *cubeSide, LOGPALETTE **logicalOut, RGBQUAD **colorTableOut,
                                RGBQUAD **adjustedOut, uint32_t **staticIndexOut, int paletteDisplay) {
  // The r static colours are split between the two ends, and e entries are left out of both the
  // cube and the free range, so r + e may not exceed c.
  if (c < 2 || c > 4096 || r < 0 || r > c || e < 0 || e > c - r)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "bad palette size", vexSetProcedureName,
                 "_vcolorMSWBuildPalette", vexEND);
  const int half = r / 2;
  // 1-2: the static index map and an all-black logical palette.
  vmemGuard<uint32_t> staticIndex(static_cast<uint32_t *>(vmemAllocZeroed(sizeof(uint32_t) * static_cast<size_t>(c))));
  // Static entries are their own nearest static colour. The middle entries stay 0 until a cube or
  // allocated colour is stored there.
  for (int i = 0; i < half; ++i) {
    staticIndex.get()[i] = static_cast<uint32_t>(i);
    staticIndex.get()[c - 1 - i] = static_cast<uint32_t>(c - 1 - i);
  }
  // LOGPALETTE already contains one entry, so only c - 1 more are added to its size.
  vmemGuard<LOGPALETTE> logical(static_cast<LOGPALETTE *>(
      vmemAllocZeroed(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(c - 1))));
  logical.get()->palVersion = 0x300;
  logical.get()->palNumEntries = static_cast<WORD>(c);
  PALETTEENTRY *entries = logical.get()->palPalEntry;
  // Without PC_NOCOLLAPSE, Windows would map all these identical black entries to one system
  // entry, and step 3 would not claim the free ones.
  for (int i = 0; i < c; ++i) entries[i] = PALETTEENTRY{0, 0, 0, PC_NOCOLLAPSE};

  HDC dc = vwindowCreateMSWDC(0);
  // Ties the device context to the scope, since it is needed up to the GetNearestColor calls and
  // must be freed when the function is left.
  struct Release {
    HDC dc;
    ~Release() { vwindowFreeMSWDC(dc); }
  } release{dc};
  // 3: the free system entries black.
  if (paletteDisplay) {
    HPALETTE black = vwindowMSWCreate("BLACK_PALETTE", [&] { return CreatePalette(logical.get()); });
    HPALETTE previous = SelectPalette(dc, black, FALSE);
    RealizePalette(dc);
    // The black palette must be out of the device context before it is deleted, because a selected
    // palette may not be deleted.
    SelectPalette(dc, previous, FALSE);
    DeleteObject(black);
  }
  // 4: until overwritten the middle entries show the system palette.
  if (!greedy)
    for (int i = 0; i < c; ++i) entries[i] = PALETTEENTRY{static_cast<BYTE>(i & 0xFF), 0, 0, PC_EXPLICIT};
  // 5: the static colours.
  if (half > 0) {
    // Both ends are read straight into the logical palette: for c = 256 and r = 20, entries 0 to 9
    // and 246 to 255. A short count from either call is an error.
    UINT low = GetSystemPaletteEntries(dc, 0, static_cast<UINT>(half), entries);
    UINT high = GetSystemPaletteEntries(dc, static_cast<UINT>(c - half), static_cast<UINT>(half), entries + c - half);
    if (low < static_cast<UINT>(half) || high < static_cast<UINT>(half))
      _vexGenerate(&vexReturnClass, vexSetMessage, "GetSystemPaletteEntries failed", vexSetProcedureName,
                   "_vcolorMSWBuildPalette", vexEND);
  }
  // 6: the colour table.
  vmemGuard<RGBQUAD> colorTable(static_cast<RGBQUAD *>(vmemAllocZeroed(sizeof(RGBQUAD) * static_cast<size_t>(c))));
  for (int i = 0; i < c; ++i) colorTable.get()[i] = quadOf(entries[i]);
  // 7: static colours the device draws otherwise than it reports.
  vmemGuard<RGBQUAD> adjusted;
  if (r > 0) {
    // Packed as lower half then upper half, the layout nearestStatic expects when contiguous is
    // set.
    adjusted.reset(static_cast<RGBQUAD *>(vmemAllocZeroed(sizeof(RGBQUAD) * static_cast<size_t>(r))));
    bool differs = false;
    for (int k = 0; k < r; ++k) {
      const PALETTEENTRY &entry = entries[k < half ? k : c - r + k];
      RGBQUAD &out = adjusted.get()[k];
      out = quadOf(entry);
      const int most = entry.peRed > entry.peGreen ? (entry.peRed > entry.peBlue ? entry.peRed : entry.peBlue)
                                                   : (entry.peGreen > entry.peBlue ? entry.peGreen : entry.peBlue);
      const bool has191 = entry.peRed == 191 || entry.peGreen == 191 || entry.peBlue == 191;
      // Only colours whose largest component is exactly 191 are queried. (191, 0, 0) is asked
      // about, while (255, 191, 0) is not because its largest is 255.
      if (!has191 || most > 191) continue;
      COLORREF nearest = GetNearestColor(dc, rgbOf(entry.peRed, entry.peGreen, entry.peBlue));
      // If the device gives no answer, the reported colour already copied into the slot stands.
      if (nearest == CLR_INVALID) continue;
      out.rgbRed = static_cast<BYTE>(nearest & 0xFF);
      out.rgbGreen = static_cast<BYTE>(nearest >> 8 & 0xFF);
      out.rgbBlue = static_cast<BYTE>(nearest >> 16 & 0xFF);
      differs |= out.rgbRed != entry.peRed || out.rgbGreen != entry.peGreen || out.rgbBlue != entry.peBlue;
    }
    // With no difference the table is dropped, so a null pointer tells _vcolorMSWAllocRamp that no
    // translation is needed.
    if (!differs) adjusted.reset();
  }
  // 8: the colour cube.
  int limit = c - e - r;
  // The cube is bounded both by the entries left after e and the static colours and by the
  // configured maximum.
  const int standard = state().standardColorMax;
  if (standard < limit) limit = standard;
  // Finds the largest side whose cube fits: a limit of 236 gives 6, as 216 fits and 343 does not.
  // A side of 1 becomes 0, which also keeps n - 1 from being a zero divisor below.
  int n = 1;
  while ((n + 1) * (n + 1) * (n + 1) <= limit) ++n;
  if (n <= 1) n = 0;
  int at = half;
  for (int ri = 0; ri < n; ++ri)
    for (int gi = 0; gi < n; ++gi)
      for (int bi = 0; bi < n; ++bi, ++at) {
        // Steps run evenly from 0 to 255 inclusive. A side of 6 gives 0, 51, 102, 153, 204 and
        // 255.
        int red = ri * 255 / (n - 1), green = gi * 255 / (n - 1), blue = bi * 255 / (n - 1);
        // Must precede the store, because nudge may change the three components that are then
        // written to the entry.
        staticIndex.get()[at] = nudge(logical.get(), c, r, &red, &green, &blue);
        entries[at] = PALETTEENTRY{static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue),
                                   PC_NOCOLLAPSE};
        colorTable.get()[at] = quadOf(entries[at]);
      }
  // 9: the palette and the range list.
  HPALETTE made = nullptr;
  vmemGuard<int32_t[2]> list;
  if (paletteDisplay) {
    made = vwindowMSWCreate("PALETTE", [&] { return CreatePalette(logical.get()); });
    list.reset(static_cast<int32_t(*)[2]>(vmemAlloc(sizeof(int32_t[2]) * 4)));
    // Each pair holds a free count followed by a taken count. With c = 256, r = 20, e = 0 and n =
    // 6 the list is (0, 226), (20, 0): lower static colours and cube taken, then 20 free. The
    // upper static colours and the e entries are not covered.
    list.get()[0][0] = 0;
    list.get()[0][1] = half + n * n * n;
    list.get()[1][0] = c - n * n * n - e - r;
    list.get()[1][1] = 0;
    palette.changed = 1;
  }
  *ranges = list.release();
  *capacity = paletteDisplay ? 4 : 0;
  *length = paletteDisplay ? 2 : 0;
  *cubeSide = n;
  *logicalOut = logical.release();
  *colorTableOut = colorTable.release();
  *adjustedOut = adjusted.release();
  *staticIndexOut = staticIndex.release();
  return made;
}

uint32_t _vcolorMSWNearestStatic(const void *colours, int contiguous, int *distance, int red, int green, int blue) {
  const vcolorMSWState &s = state();
  return nearestStatic(colours, contiguous, s.colors, s.reserved, distance, red, green, blue);
}

uint32_t _vcolorMSWNearestStaticNudge(int *red, int *green, int *blue) {
  const vcolorMSWState &s = state();
  return nudge(s.logical, s.colors, s.reserved, red, green, blue);
}

// ---- exact colours and ramps

int _vcolorMSWAllocExact(const vcolor *colour, uint32_t *index) {
  vcolorMSWState &s = state();
  // Without a palette nothing can be allocated. Every return of 0 leaves *index unset.
  if (!s.palette || !s.logical) return 0;
  int start = 0, gap = 0;
  if (!_vcolorMSWAllocRange(1, 1, &start, &gap)) return 0;
  uint16_t red, green, blue;
  vcolorGetRGB(colour, &red, &green, &blue);
  // The high byte of each 16-bit component is kept, so 0xABCD becomes 0xAB.
  PALETTEENTRY entry{static_cast<BYTE>(red >> 8), static_cast<BYTE>(green >> 8), static_cast<BYTE>(blue >> 8),
                     PC_NOCOLLAPSE};
  // GDI is updated before the toolkit's tables, so on failure only the range has to be given back.
  if (SetPaletteEntries(s.palette, static_cast<UINT>(start), 1, &entry) < 1) {
    _vcolorMSWFreeRange(start, 1);
    setEntriesFailed("_vcolorMSWAllocExact");
  }
  postRealization();
  palette.changed = 1;
  storeEntry(start, entry.peRed, entry.peGreen, entry.peBlue, PC_NOCOLLAPSE);
  // Unlike ramp entries, which get flags of 0, an exact colour is marked valid and a candidate in
  // the device table.
  setDevice(start, entry.peRed, entry.peGreen, entry.peBlue, vcolorMSWDEVICE_VALID | vcolorMSWDEVICE_CANDIDATE);
  s.staticIndex[start] = _vcolorMSWNearestStatic(s.logical, 0, nullptr, entry.peRed, entry.peGreen, entry.peBlue);
  _vcolorMSWRebuildGrid();
  *index = static_cast<uint32_t>(start);
  return 1;
}

int _vcolorMSWAllocRamp(vcolorShared *const *rows, int m, int k) {
  vcolorMSWState &s = state();
  // Bounding both sizes by the palette size keeps the later products m * a and m * k small enough
  // for int.
  if (m < 1 || k < 1 || m > s.colors || k > s.colors) return 0;
  if (!s.palette || !s.logical) return 0;
  // Each row takes a power-of-two stride, so with an aligned start the column sits in the low bits
  // of the index. With stride 4 and start 16, columns 1 and 2 are 17 and 18 in row 0 and 21 and 22
  // in row 1, and both pairs XOR to 3. This is what xorPasses demands.
  const int a = leastPowerOfTwo(k);
  if (static_cast<int64_t>(m) * a > s.colors) return 0;
  int start = 0, gap = 0;
  if (!_vcolorMSWAllocRange(m * a, a, &start, &gap)) return 0;
  // 2: the gap stays free but keeps its own system entry.
  for (int i = start - gap; i < start; ++i) s.logical->palPalEntry[i].peFlags = PC_NOCOLLAPSE;
  bool record = false;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < k; ++j) {
      vcolorShared *colour = rows[i * k + j];
      const int index = start + i * a + j;
      vring *rgb = vcolorAttachData(colour, &_vcolorMSWRGBKind.ring);
      if (!vringIsCurrent(rgb)) vringSetCurrent(rgb);
      // The value has the PALETTEINDEX form, 0x01000000 plus the entry number, so entry 22 is
      // stored as 0x01000016. It is set directly because the colour must name this entry and not a
      // nearest match.
      _vcolorMSWStoreValue(vcolorAttachData(colour, &_vcolorMSWValueKind.ring), 0x1000000u + static_cast<uint32_t>(index),
                           kNotPlain, 0);
      // One colour with maxDotDither of 0 is enough to record the whole ramp, which lets
      // _vcolorMSWFreeRamps reclaim its block later.
      if (colour->color.spec->maxDotDither == 0) record = true;
      uint16_t r16, g16, b16;
      vcolorGetRGB(&colour->color, &r16, &g16, &b16);
      int red = r16 >> 8, green = g16 >> 8, blue = b16 >> 8;
      if (s.adjustedStatics) {
        int distance = 0;
        // A request equal to what the device really draws for a static colour is replaced by the
        // colour that entry reports. The match is a palette index, not a slot in the packed table,
        // so it can index the logical palette directly.
        uint32_t match = _vcolorMSWNearestStatic(s.adjustedStatics, 1, &distance, red, green, blue);
        if (distance == 0) {
          const PALETTEENTRY &own = s.logical->palPalEntry[match];
          red = own.peRed;
          green = own.peGreen;
          blue = own.peBlue;
        }
      }
      s.staticIndex[index] = _vcolorMSWNearestStaticNudge(&red, &green, &blue);
      storeEntry(index, red, green, blue, PC_NOCOLLAPSE);
      setDevice(index, red, green, blue, 0);
    }
    // Fills the unused tail of each row with black: with 5 columns and a stride of 8, three
    // entries per row.
    for (int j = k; j < a; ++j) {
      storeEntry(start + i * a + j, 0, 0, 0, PC_NOCOLLAPSE);
      setDevice(start + i * a + j, 0, 0, 0, 0);
    }
  }
  // The gap is sent too, since its flags were changed above.
  const UINT count = static_cast<UINT>(gap + m * a);
  if (SetPaletteEntries(s.palette, static_cast<UINT>(start - gap), count, s.logical->palPalEntry + start - gap) <
      count) {
    // The colours no longer stand for the block: they are worked out again.
    for (int i = 0; i < m * k; ++i) vringFind(rows[i]->ring, &_vcolorMSWValueKind.ring)->flags &= ~vringFLAG_CURRENT;
    _vcolorMSWFreeRange(start, m * a);
    setEntriesFailed("_vcolorMSWAllocRamp");
  }
  palette.changed = 1;
  postRealization();
  _vcolorMSWRebuildGrid();
  if (record) {
    // The record retains every colour, so the grid stays valid after the caller drops its own
    // references.
    Ramp *ramp = static_cast<Ramp *>(vmemAllocZeroed(sizeof(Ramp)));
    ramp->grid = static_cast<vcolorShared **>(vmemAlloc(sizeof(vcolorShared *) * static_cast<size_t>(m * k)));
    for (int i = 0; i < m * k; ++i) {
      ramp->grid[i] = rows[i];
      vcolorRetain(rows[i]);
    }
    ramp->rows = m;
    ramp->columns = k;
    ramp->start = start;
    ramp->next = palette.ramps;
    palette.ramps = ramp;
  }
  return 1;
}

// Stands for a display without ramps. _vcolorMSWCheckXorColors also compares against its address,
// to avoid making private copies for a request that would be refused.
int _vcolorMSWNoRamp(vcolorShared *const *, int, int) { return 0; }

namespace {

uint32_t valueOf(const vring *member) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(_vwindowMSWCachedHandle(member)));
}

// Every pair of neighbouring columns XORs to the same value in every row,
// and no cell is a pattern or an approximated reference.
bool xorPasses(vcolorShared *const *grid, int m, int k) {
  // This pass also brings each cell's value up to date. The XOR loop below reads the values
  // without updating, so it depends on it.
  for (int i = 0; i < m * k; ++i)
    if (_vcolorMSWUpdateValue(grid[i])->flags & (kNotPlain)) return false;
  auto value = [&](int i, int j) {
    return valueOf(vringFind(grid[i * k + j]->ring, &_vcolorMSWValueKind.ring));
  };
  for (int j = 1; j < k; ++j) {
    // Row 0 sets the expected value. Rows 16, 17, 19 and 20, 21, 23 pass: the first columns XOR to
    // 1 in both, the next to 2.
    const uint32_t first = value(0, j - 1) ^ value(0, j);
    for (int i = 1; i < m; ++i)
      if ((value(i, j - 1) ^ value(i, j)) != first) return false;
  }
  return true;
}

}  // namespace

int _vcolorMSWCheckXorColors(vcolorShared **grid, int m, int k) {
  // A single column has no neighbours to compare, so it passes without its values being looked at.
  if (k < 2 || m < 1) return 1;
  if (xorPasses(grid, m, k)) return 1;
  const vcolorMSWState &s = state();
  if (!s.allocRamp || s.allocRamp == _vcolorMSWNoRamp) return 0;
  // A colour met again gets a private copy, so each cell can take its own
  // entry of the ramp.
  for (int cell = 1; cell < m * k; ++cell) {
    // A shared colour holds one value, so if it filled two cells the later index would overwrite
    // the earlier one and break the pattern.
    vcolorShared *colour = grid[cell];
    bool repeated = false;
    for (int earlier = 0; earlier < cell && !repeated; ++earlier) repeated = grid[earlier] == colour;
    if (!repeated) continue;
    vcolorShared *copy = vcolorCreateShared();
    vcolorCopy(&colour->color, &copy->color);
    // The list keeps the copy's first reference, and the retain supplies a second for the grid,
    // replacing the one released on the old colour. The caller's grid keeps the copies even if the
    // ramp is then refused.
    keepPrivate(copy);
    vcolorRetain(copy);
    grid[cell] = copy;
    vcolorRelease(colour);
  }
  return s.allocRamp(grid, m, k);
}

void _vcolorMSWFreeRamps(int update) {
  vcolorMSWState &s = state();
  bool updated = false, failed = false;
  while (Ramp *ramp = palette.ramps) {
    // Unlinked before anything else, so the loop moves on whatever happens to this ramp.
    palette.ramps = ramp->next;
    // Must round as the allocation did, or the wrong number of entries would be freed: 3 rows of 5
    // columns occupy 24 entries, not 15.
    const int a = leastPowerOfTwo(ramp->columns);
    const int count = ramp->rows * a;
    if (update && s.palette && s.logical) {
      for (int i = 0; i < ramp->rows * ramp->columns; ++i) {
        vcolorShared *colour = ramp->grid[i];
        // Colours that allow dithering keep their cached value. The others lose it, as their entry
        // is about to be blackened.
        if (colour->color.spec->maxDotDither != 0) continue;
        vringSetCurrent(vcolorAttachData(colour, &_vcolorMSWRGBKind.ring));
        _vcolorMSWUncacheColor(&colour->color);
      }
      for (int i = ramp->start; i < ramp->start + count; ++i) {
        storeEntry(i, 0, 0, 0, PC_NOCOLLAPSE);
        setDevice(i, 0, 0, 0, 0);
      }
      // A failure is only noted, so the remaining ramps are still freed. The error is raised once
      // at the end.
      if (SetPaletteEntries(s.palette, static_cast<UINT>(ramp->start), static_cast<UINT>(count),
                            s.logical->palPalEntry + ramp->start) < static_cast<UINT>(count))
        failed = true;
      _vcolorMSWFreeRange(ramp->start, count);
      updated = true;
    }
    freeRamp(ramp);
  }
  // All freed ramps share one realisation request and one grid rebuild.
  if (updated) {
    palette.changed = 1;
    postRealization();
    _vcolorMSWRebuildGrid();
  }
  if (failed) setEntriesFailed("_vcolorMSWFreeRamps");
}

void _vcolorMSWSystemColorsChanged(void) {
  // Without an installed hook or saved colours there is nothing to compare with, so the ramps are
  // kept.
  if (!palette.system.saved) return;
  const COLORREF *saved = palette.system.saved();
  if (!saved) return;
  bool differs = false;
  // The saved array must hold at least 25 colours, indexed by the system colour numbers 0 to 24.
  for (int i = 0; i < 25 && !differs; ++i) differs = GetSysColor(i) != saved[i];
  if (!differs) return;
  // The refresh runs before the ramps go, and only when some colour really differs.
  if (palette.system.refresh) palette.system.refresh();
  _vcolorMSWFreeRamps(1);
}

void _vcolorMSWInstallSystemColors(const vcolorMSWSystemColorHooks *hooks) {
  // Passing null removes both hooks, which turns _vcolorMSWSystemColorsChanged into a no-op.
  palette.system = hooks ? *hooks : vcolorMSWSystemColorHooks{nullptr, nullptr};
}

int _vcolorMSWIsStaticPixel(vcolorShared *colour) {
  const vcolorMSWState &s = state();
  if (s.fixedColors) return 1;
  vring *member = _vcolorMSWUpdateValue(colour);
  // A pattern bitmap is tested first because it is no colour reference, so an index cannot be read
  // from its value.
  if (member->flags & vwindowMSWCACHE_OWNS) return 0;
  // A reference Windows approximates is drawn in a static colour.
  if (member->flags & vcolorMSWVALUE_NOT_INDEX) return 1;
  const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(_vwindowMSWCachedHandle(member)));
  // The low 16 bits hold the palette entry number. With 256 colours and 20 reserved, 0 to 9 and
  // 246 to 255 count as static.
  const uint32_t index = value & 0xFFFF;
  // The upper static colours start at c - r/2.
  return index < static_cast<uint32_t>(s.reserved / 2) || index >= static_cast<uint32_t>(s.colors - s.reserved / 2);
}

void _vcolorMSWUncacheColor(const vcolor *colour) {
  // The kind's cache pointer is read only after this call, and a cache without entries ends the
  // work here.
  _vcolorMSWSetKindCaches();
  vwindowMSWCache *cache = _vcolorMSWValueKind.cache;
  if (!cache || !cache->entries) return;
  uint16_t red, green, blue;
  vcolorGetRGB(colour, &red, &green, &blue);
  for (int i = 0; i < cache->capacity; ++i) {
    vring *member = cache->entries[i].member;
    if (!member) continue;
    const vcolorShared *owner = static_cast<const vcolorShared *>(member->data);
    uint16_t r, g, b;
    vcolorGetRGB(&owner->color, &r, &g, &b);
    // Matching is by full 16-bit components, not by identity, so values cached for other colour
    // objects with the same RGB are dropped as well.
    if (r == red && g == green && b == blue)
      _vwindowMSWCacheRemove(cache, member, cache->entries[i].freeObject);
  }
}

int _vcolorMSWPaletteChanged(void) { return palette.changed; }
void _vcolorMSWSetPaletteChanged(int flag) { palette.changed = flag; }
int _vcolorMSWKeepRealized(void) { return palette.keepRealized; }
void _vcolorMSWSetKeepRealized(int flag) {
  palette.keepRealized = flag;
  // Turning the mode off forces the next call to realise, and the flag then stays set, because
  // only the keep-realised mode clears it.
  if (!flag) palette.changed = 1;
}

UINT _vcolorMSWRealizePalette(HDC dc, int force) {
  if (!force && !palette.changed) return 0;
  // A deferred realisation is carried out first. That clears pending, so its event finds nothing
  // to do when it arrives.
  if (palette.pending) realizeThroughTask();
  if (!state().palette) return 0;
  // Realises whatever palette the caller has selected into dc. A return of 0 can also mean that
  // the call was skipped.
  UINT result = RealizePalette(dc);
  if (palette.keepRealized) palette.changed = 0;
  return result;
}

void _vcolorMSWSetTaskWindow(HWND task) { palette.task = task; }

void _vcolorMSWShutdownPalette(void) {
  vcolorMSWState &s = state();
  // With update 0 the records and their colour references are dropped without writing entries, as
  // the whole palette is deleted below.
  _vcolorMSWFreeRamps(0);
  palette.pending = 0;
  // Together with the cleared pending flag this disarms an event still in the queue, even if a new
  // one is posted later.
  ++palette.serial;
  for (int i = 0; i < palette.privateCount; ++i) vcolorRelease(palette.privates[i]);
  vmemFree(palette.privates);
  palette.privates = nullptr;
  palette.privateCount = palette.privateRoom = 0;
  if (s.palette) DeleteObject(s.palette);
  // The pointers are cleared because the allocation functions test the palette and the logical
  // palette before use and then simply return 0.
  s.palette = nullptr;
  vmemFree(s.logical);
  vmemFree(s.colorTable);
  vmemFree(s.adjustedStatics);
  vmemFree(s.staticIndex);
  vmemFree(s.ranges);
  s.logical = nullptr;
  s.colorTable = s.adjustedStatics = nullptr;
  s.staticIndex = nullptr;
  s.ranges = nullptr;
  s.rangeLength = s.rangeCapacity = 0;
  palette.changed = palette.keepRealized = 0;
  _vwindowMSWDibShutdown();
}
