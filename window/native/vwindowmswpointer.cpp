// The pointer, the focus, grabs and screen questions: which window is under
// the pointer or has the focus, where the pointer is and warping it, the
// screen's resolution, placing a window beside another, the grab stack
// (with the automatic grab of a press or a native modal loop), the server
// grab count, cursor regions, key dictionaries and the walk through the
// window table.
#include <utility>

#include "resource/objects/vcommand.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vpool.h"
#include "window/app/vwindowevent.h"
#include "window/app/vwindowhooks.h"
#include "window/gdi/vcolormsw.h"
#include "window/raster/vimage.h"
#include "window/native/vwindowmsw_int.h"

using namespace vwindowmsw;

// Answers questions about pointer, focus and screen through Win32 calls, and keeps the grabs,
// cursor regions and key dictionaries of the windows. A grab lives in two places that must agree:
// an entry in the stack below, and flags in the window's record, where vwindowMSW_GRABBING means
// stacked and vwindowMSW_CAPTURE means the grab also takes the pointer. The Windows mouse capture
// follows the topmost entry with the second flag, and is touched just when state().pointerCapture
// is set. Window coordinates run upwards from the bottom left, so y is flipped on the way to and
// from Win32.
const vexClass vexArgGrabClass = {&vexArgClass, "Grab", sizeof(vexArgException), nullptr};

namespace {

// The grab stack: grabbed windows, the grab window on top.
struct Grabs {
  // The array belongs to this stack and goes in freeGrabs; the windows are merely pointed at.
  vwindow **entries;
  uint32_t count, capacity;
  int server;  // the server-grab nesting count
};
// Constant initialisation makes the empty stack ready before any dynamic initialiser runs.
constinit Grabs grabs{};

// Does not come back, so callers need no path after it; findRegion ends in it without a return
// value.
[[noreturn]] void raise(const vexClass *cls, const char *message, const char *procedure) {
  _vexGenerate(cls, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

// Starts the window system; the window must be open (and so realised).
vwindowMSWRecord *openRecord(vwindow *window, const char *procedure) {
  ensureStarted();
  // The null test comes first, so a null window raises the same error as a closed one and never
  // reaches vwindowIsOpen.
  if (!window || !vwindowIsOpen(window) || !recordOf(window))
    raise(&vexArgNotOpenClass, "window is not open", procedure);
  return recordOf(window);
}

void push(vwindow *window) {
  // Room goes 0, 4, 8, 16: the fifth push finds count 4 equal to capacity 4 and grows to 8. The
  // first growth passes null entries to the realloc.
  if (grabs.count == grabs.capacity) {
    uint32_t capacity = grabs.capacity ? grabs.capacity * 2 : 4;
    grabs.entries = static_cast<vwindow **>(vmemRealloc(grabs.entries, capacity * sizeof(vwindow *)));
    grabs.capacity = capacity;
  }
  grabs.entries[grabs.count++] = window;
}

// The topmost stack entry that holds the pointer grab, or null.
vwindow *topPointerGrab(void) {
  // Testing i before the decrement lets the unsigned index run down to 0: a count of 3 visits 2,
  // 1, 0, and a count of 0 visits nothing. The records are read unchecked, so a window has to
  // leave the stack before it loses its record.
  for (uint32_t i = grabs.count; i-- > 0;)
    if (recordOf(grabs.entries[i])->flags & vwindowMSW_CAPTURE) return grabs.entries[i];
  return nullptr;
}

// The capture goes to the topmost entry that holds the pointer grab, or is
// released when none does.
void restoreCapture(void) {
  if (!state().pointerCapture) return;
  if (vwindow *holder = topPointerGrab())
    SetCapture(recordOf(holder)->hwnd);
  else
    ReleaseCapture();
}

// The top entry counts here even when it came from a modal grab that leaves the pointer alone;
// topPointerGrab is the one that asks for the capture flag.
vwindow *grabWindow(void) { return grabs.count ? grabs.entries[grabs.count - 1] : nullptr; }

// Reads the flag instead of searching the stack, which is why whoever removes an entry must clear
// the flag too.
int isGrabbing(vwindow *window) {
  vwindowMSWRecord *record = window ? recordOf(window) : nullptr;
  return record && (record->flags & vwindowMSW_GRABBING) ? 1 : 0;
}

// The cursor regions.
vwindowMSWCursorRegion *findRegion(vwindowMSWRecord *record, vcursor *cursor, const vrect *rect,
                                   const char *procedure) {
  // Both the cursor and the exact rectangle must match; of duplicates, the one added first is
  // found.
  for (vwindowMSWCursorRegion *region = record->cursorRegions; region != record->cursorRegionsEnd; ++region)
    if (region->cursor == cursor && vrectEqual(&region->rect, rect)) return region;
  raise(&vexArgClass, "no such cursor region", procedure);
}

// A region whose handle came from cursorHandle has no representation, and so holds no lock to give
// back.
void unlockRegion(const vwindowMSWCursorRegion &region) {
  if (region.representation && modules().unlockCursor) modules().unlockCursor(region.representation);
}

// The window's key dictionary in that field, made on first use.
vdict *keyDict(vdict *&field) {
  // The field is taken by reference so that the new dictionary stays in the record and the next
  // call finds it.
  if (!field) field = vdictCreate(vdictHashPointer);
  return field;
}

// Frame widths: left, right, top, bottom.
struct Frame {
  int left, right, top, bottom;
};

// Measures the real native window when there is one, and otherwise works the widths out from the
// style the window would get. The calculation allows for no menu bar, while a measured top
// includes one.
Frame frameOf(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  if (record && record->hwnd) {
    RECT outer, client;
    GetWindowRect(record->hwnd, &outer);
    GetClientRect(record->hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(record->hwnd, &origin);
    // The client rectangle starts at 0,0, so its right and bottom are sizes. With outer.left 100,
    // origin.x 104, client.right 400 and outer.right 508, left is 104 - 100 = 4 and right is 508 -
    // 104 - 400 = 4.
    return Frame{origin.x - outer.left, outer.right - origin.x - client.right, origin.y - outer.top,
                 outer.bottom - origin.y - client.bottom};
  }
  DWORD style, exStyle;
  _vwindowComputeMSWStyle(window->style, window->state, &style, &exStyle);
  // The 100 by 100 client area is arbitrary, as the differences alone matter: a result of -4, -23,
  // 104, 104 gives left 4, top 23, right 4, bottom 4.
  RECT r{0, 0, 100, 100};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return Frame{-r.left, r.right - 100, -r.top, r.bottom - 100};
}

}  // namespace

// ---- pointer and focus ----------------------------------------------------------------------------

vwindow *vwindowGetPointerWindow(void) {
  ensureStarted();
  POINT point;
  GetCursorPos(&point);
  if (vwindow *window = vwindowFindMSWWindow(WindowFromPoint(point))) {
    ScreenToClient(recordOf(window)->hwnd, &point);
    // Over a title bar or border the point falls outside the client area, and the answer is the
    // root. The far edges are excluded: a width of 100 accepts x from 0 to 99.
    if (point.x >= 0 && point.x < window->rect.width && point.y >= 0 && point.y < window->rect.height)
      return window;
  }
  return vwindowGetRoot();
}

// Does not start the window system, unlike its neighbours: before the start the answer is null.
// GetFocus sees just the windows of the calling thread's message queue.
vwindow *vwindowGetFocusWindow(void) {
  vwindowGetDefaultClass();
  if (!state().started) return nullptr;
  return vwindowFindMSWWindow(GetFocus());
}

// In a window 200 high, client y 0 is reported as 199 and client y 199 as 0. The pointer may be
// outside the window, so negative or larger values are possible.
void vwindowGetPointerPosition(vwindow *window, int *x, int *y) {
  vwindowMSWRecord *record = openRecord(window, "vwindowGetPointerPosition");
  POINT point;
  GetCursorPos(&point);
  ScreenToClient(record->hwnd, &point);
  *x = point.x;
  *y = window->rect.height - point.y - 1;
}

// With a window, x and y are a position in it; with null they are a distance from where the
// pointer is now, positive y moving it up, hence the subtraction.
void vwindowWarpPointer(vwindow *window, int x, int y) {
  ensureStarted();
  POINT point;
  if (window) {
    vwindowMSWRecord *record = openRecord(window, "vwindowWarpPointer");
    point = POINT{x, window->rect.height - y - 1};
    ClientToScreen(record->hwnd, &point);
  } else {
    GetCursorPos(&point);
    point.x += x;
    point.y -= y;
  }
  SetCursorPos(point.x, point.y);
}

void vwindowBeep(void) {
  ensureStarted();
  MessageBeep(0);
}

// Neither call sends or waits for anything beyond starting the window system.
void vwindowSyncRequests(void) { ensureStarted(); }
void vwindowFlushRequests(void) { ensureStarted(); }

// ---- screen ---------------------------------------------------------------------------------------------

void vwindowGetScreenResolution(double *x, double *y) {
  ensureStarted();
  HDC dc = GetDC(nullptr);
  *x = GetDeviceCaps(dc, LOGPIXELSX);
  *y = GetDeviceCaps(dc, LOGPIXELSY);
  // A screen DC from GetDC must be given back.
  ReleaseDC(nullptr, dc);
}

int vwindowIsMonochrome(void) {
  ensureStarted();
  return modules().isMonochrome ? modules().isMonochrome() : 0;
}

// The device's colours are used when their number fits the depth exactly, 256 for depth 8 or 16
// for depth 4. The image owns the palette it is given, so it gets a clone and the colour layer
// keeps its own.
void vwindowmsw::giveDevicePalette(vimage *image, int depth) {
  const vcolorMSWState &colour = *_vcolorMSWGetState();
  if (colour.deviceColors && colour.deviceColors->count == (1u << depth))
    vimageSetPaletteOwned(image, vcolorPaletteClone(colour.deviceColors));
  else
    vimageGetPalette(image);
}

vimage *vwindowCreateCompatibleImage(int width, int height) {
  ensureStarted();
  const int depth = state().depthClass;
  vimage *image = vimageCreate(width, height, 2);
  // Holds the new image while the set-up calls may raise; the release at the end passes it to the
  // caller.
  vinstanceGuard guard(&image->pixmap.object.instance);
  vpixmapSetDepth(&image->pixmap, depth);
  if (_vcolorMSWGetState()->trueColor || depth > 8)
    vimageSetNoPalette(image, 1);
  else
    vwindowmsw::giveDevicePalette(image, depth);
  // Windows bitmaps need rows that end on a 32-bit boundary: five 8-bit pixels take 8 bytes.
  vpixmapSetRowPad(&image->pixmap, 32);
  vpixmapSetByteOrder(&image->pixmap, 0);
  vpixmapSetRowOrder(&image->pixmap, 0);
  guard.release();
  return image;
}

// Direction 0 grows a client rectangle to its frame, any other value shrinks a frame to its client
// area. With widths 4, 4, 23, 4 (left, right, top, bottom), 100,100 sized 200 by 150 becomes 96,96
// sized 208 by 177, and back. `out` may be `rect` itself, as vwindowPlace uses it.
void _vwindowFrameRect(vwindow *window, const vrect *rect, vrect *out, int direction) {
  Frame f = frameOf(window);
  int sign = direction == 0 ? 1 : -1;
  vrectSet(rect->x - sign * f.left, rect->y - sign * f.bottom, rect->width + sign * (f.left + f.right),
           rect->height + sign * (f.top + f.bottom), out);
}

// Placing is done between outer frames, so that borders and not client areas line up; the result
// is turned back into a client rectangle before it is kept on the screen and set.
void vwindowPlace(vwindow *window, vwindow *other, int horizontal, int vertical) {
  ensureStarted();
  int x = other->rect.x, y = other->rect.y;
  _vwindowMDIAdjustPoint(other, window, &x, &y);
  vrect anchor, frame, placed, client, screen, bounds, inside;
  vrectSet(x, y, other->rect.width, other->rect.height, &anchor);
  _vwindowFrameRect(other, &anchor, &anchor, 0);
  _vwindowFrameRect(window, &window->rect, &frame, 0);
  vrectPlace(&frame, &anchor, horizontal, vertical, &placed);
  _vwindowFrameRect(window, &placed, &client, 1);
  vwindowGetScreenBounds(&screen);
  // The screen is shrunk by the window's own frame, so a client rectangle inside these bounds has
  // its frame on the screen as well. With widths 4, 4, 23, 4, a 1024 by 768 screen at 0,0 leaves
  // 4,4 sized 1016 by 741.
  _vwindowFrameRect(window, &screen, &bounds, 1);
  vrectMoveInside(&client, &bounds, &inside);
  vwindowSetRect(window, &inside);
}

// ---- grabs ---------------------------------------------------------------------------------------------

void vwindowGrabPointer(vwindow *window) {
  vwindowMSWRecord *record = openRecord(window, "vwindowGrabPointer");
  // A window may be stacked once at a time; the single flag could not describe two entries.
  if (record->flags & vwindowMSW_GRABBING) raise(&vexArgGrabClass, "already grabbing", "vwindowGrabPointer");
  // Pushed before the flags are set, so a push that raises leaves the record unmarked.
  push(window);
  record->flags |= vwindowMSW_GRABBING | vwindowMSW_CAPTURE;
  if (state().pointerCapture) SetCapture(record->hwnd);
}

void vwindowUngrabPointer(vwindow *window) {
  vwindowMSWRecord *record = openRecord(window, "vwindowUngrabPointer");
  if (!(record->flags & vwindowMSW_CAPTURE)) raise(&vexArgGrabClass, "not grabbing", "vwindowUngrabPointer");
  // Has to be asked before the entry goes, since afterwards nothing tells whether this window was
  // the holder. With A below B, ungrabbing A leaves the capture with B, while ungrabbing B hands
  // it to A.
  vwindow *holder = topPointerGrab();
  _vwindowRemoveGrab(window);
  record->flags &= ~(vwindowMSW_GRABBING | vwindowMSW_CAPTURE);
  if (window == holder) restoreCapture();
}

// With state().modalGrab set this is an ordinary pointer grab. Otherwise the window becomes the
// grab window while the mouse capture stays where it was.
void _vwindowMSWModalGrab(vwindow *window) {
  if (state().modalGrab) {
    vwindowGrabPointer(window);
    return;
  }
  vwindowMSWRecord *record = openRecord(window, "vwindowModalGrab");
  if (record->flags & vwindowMSW_GRABBING) raise(&vexArgGrabClass, "already grabbing", "vwindowModalGrab");
  push(window);
  record->flags = (record->flags | vwindowMSW_GRABBING) & ~vwindowMSW_CAPTURE;
}

void _vwindowMSWModalUngrab(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  // Goes by the flag and not by state().modalGrab, so a modal grab that gained the capture through
  // an automatic grab is undone in full.
  if (record && (record->flags & vwindowMSW_CAPTURE)) {
    vwindowUngrabPointer(window);
    return;
  }
  _vwindowRemoveGrab(window);
  if (record) record->flags &= ~vwindowMSW_GRABBING;
}

// Changes the stack alone; the flags and the capture are left to the caller. Removing B from A, B,
// C moves C down and gives A, C.
void _vwindowRemoveGrab(vwindow *window) {
  for (uint32_t i = grabs.count; i-- > 0;)
    if (grabs.entries[i] == window) {
      for (uint32_t j = i + 1; j < grabs.count; ++j) grabs.entries[j - 1] = grabs.entries[j];
      --grabs.count;
      return;
    }
  raise(&vexValueClass, "window is not on the grab stack", "_vwindowRemoveGrab");
}

void _vwindowMSWBeginAutoGrab(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  // A second press during an automatic grab stops here, which keeps savedFlags as it was before
  // the first.
  if (!record || (record->flags & vwindowMSW_AUTO_GRAB)) return;
  record->savedFlags = record->flags;
  if (!(record->flags & vwindowMSW_GRABBING)) {
    vwindowGrabPointer(window);
  } else if (!(record->flags & vwindowMSW_CAPTURE)) {
    // The window is already stacked by a modal grab, so it takes the capture without a second
    // entry.
    if (state().pointerCapture) SetCapture(record->hwnd);
    record->flags |= vwindowMSW_CAPTURE;
  }
  // Set last: if the grab raises, no automatic grab is recorded for the end call to undo.
  record->flags |= vwindowMSW_AUTO_GRAB;
}

// Undoes just what the begin call added. savedFlags is compared and not written back, so other
// flags changed meanwhile survive, and a window that held the capture beforehand keeps it.
void _vwindowMSWEndAutoGrab(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  if (!record || !(record->flags & vwindowMSW_AUTO_GRAB)) return;
  record->flags &= ~vwindowMSW_AUTO_GRAB;
  if (!(record->savedFlags & vwindowMSW_GRABBING)) {
    // The grab made for the press, unless something ungrabbed it since.
    if (record->flags & vwindowMSW_CAPTURE) vwindowUngrabPointer(window);
  } else if (!(record->savedFlags & vwindowMSW_CAPTURE) && (record->flags & vwindowMSW_CAPTURE)) {
    // Must be cleared before restoreCapture, whose search would otherwise find this window and
    // give the capture straight back to it.
    record->flags &= ~vwindowMSW_CAPTURE;
    restoreCapture();
  }
}

// Merely counts, without a Win32 call to lock anything; the ungrab raises at 0, so the count
// cannot go negative.
void vwindowGrabServer(void) {
  ensureStarted();
  ++grabs.server;
}

void vwindowUngrabServer(void) {
  ensureStarted();
  if (grabs.server <= 0) raise(&vexArgGrabClass, "not grabbing", "vwindowUngrabServer");
  --grabs.server;
}

int _vwindowMSWServerGrabCount(void) { return grabs.server; }

// ---- cursor regions ---------------------------------------------------------------------------------

void vwindowAddCursorRect(vwindow *window, vcursor *cursor, const vrect *rect) {
  vwindowMSWRecord *record = openRecord(window, "vwindowAddCursorRect");
  // A record without regions has three null pointers, so the first add also takes this path and
  // gets room for 4.
  if (record->cursorRegionsEnd == record->cursorRegionsLimit) {
    // Taken before the realloc, which may move the array and leave the old pointers useless.
    size_t count = static_cast<size_t>(record->cursorRegionsEnd - record->cursorRegions);
    size_t capacity = count ? count * 2 : 4;
    auto *grown = static_cast<vwindowMSWCursorRegion *>(
        vmemRealloc(record->cursorRegions, capacity * sizeof(vwindowMSWCursorRegion)));
    record->cursorRegions = grown;
    record->cursorRegionsEnd = grown + count;
    record->cursorRegionsLimit = grown + capacity;
  }
  vwindowMSWCursorRegion region{cursor, *rect, nullptr, nullptr};
  // lockCursor is preferred: it fills the handle and returns the representation that unlockRegion
  // later gives back. With neither entry installed the region keeps a null handle.
  if (modules().lockCursor)
    region.representation = modules().lockCursor(cursor, &region.handle);
  else if (modules().cursorHandle)
    region.handle = modules().cursorHandle(cursor);
  *record->cursorRegionsEnd++ = region;
  setCursorUnderPointer(window);
}

void vwindowRemoveCursorRect(vwindow *window, vcursor *cursor, const vrect *rect) {
  vwindowMSWRecord *record = openRecord(window, "vwindowRemoveCursorRect");
  vwindowMSWCursorRegion *region = findRegion(record, cursor, rect, "vwindowRemoveCursorRect");
  // Unlocked before the shift below, which overwrites this slot.
  unlockRegion(*region);
  // The later entries move down one place: the order decides which of
  // overlapping regions wins.
  for (vwindowMSWCursorRegion *at = region + 1; at != record->cursorRegionsEnd; ++at) at[-1] = *at;
  --record->cursorRegionsEnd;
  setCursorUnderPointer(window);
}

// Changes the rectangle in place, so the region keeps its cursor lock and its rank among
// overlapping ones.
void vwindowMoveCursorRect(vwindow *window, vcursor *cursor, const vrect *from, const vrect *to) {
  vwindowMSWRecord *record = openRecord(window, "vwindowMoveCursorRect");
  findRegion(record, cursor, from, "vwindowMoveCursorRect")->rect = *to;
  setCursorUnderPointer(window);
}

namespace vwindowmsw {

void freeCursorRegions(vwindowMSWRecord *record) {
  for (const vwindowMSWCursorRegion *region = record->cursorRegions; region != record->cursorRegionsEnd; ++region)
    unlockRegion(*region);
  if (record->cursorRegions) vmemFree(record->cursorRegions);
  // Null pointers make the record an empty list again, so a second call does nothing and a later
  // add starts afresh.
  record->cursorRegions = record->cursorRegionsEnd = record->cursorRegionsLimit = nullptr;
}

void freeGrabs(void) {
  if (grabs.entries) vmemFree(grabs.entries);
  // Clears the server count as well; flags in the windows' records are not touched.
  grabs = Grabs{};
}

void installGrabs(void) {
  vwindowInstallGrab(grabWindow, isGrabbing, _vwindowMSWModalGrab, _vwindowMSWModalUngrab);
  vwindowInstallKeyCommands(_vwindowMSWKeyCommandDict, _vwindowMSWLookupKeyCommand);
}

}  // namespace vwindowmsw

// ---- key dictionaries ---------------------------------------------------------------------------------

namespace {

// The window's record when this layer made it. A window realised by another
// layer (the null module a test or a tool runs over) holds that layer's
// smaller record, whose bytes are not ours to read.
vwindowMSWRecord *ownRecord(vwindow *window) {
  vwindowMSWRecord *record = recordOf(window);
  const vpool *records = state().records;
  // Membership in the pool is judged by the pointer, before any field of the record is read.
  // Without a pool the answer is null.
  return record && records && vpoolContains(records, record) ? record : nullptr;
}

}  // namespace

// Asking is enough to create the dictionary, so a window of this layer gets one even if no key is
// ever bound.
vdict *_vwindowMSWKeyCommandDict(vwindow *window) {
  vwindowMSWRecord *record = ownRecord(window);
  return record ? keyDict(record->keyCommands) : nullptr;
}

vdict *vwindowGetKeyItemDict(vwindow *window) {
  vwindowMSWRecord *record = ownRecord(window);
  return record ? keyDict(record->keyItems) : nullptr;
}

// The window's own binding wins over its class's. The field is read directly, so a lookup creates
// no dictionary, and a window without a record of this layer still gets its class's commands.
const vname *_vwindowMSWLookupKeyCommand(vwindow *window, uint32_t key) {
  vwindowMSWRecord *record = ownRecord(window);
  if (record && record->keyCommands)
    if (const vname *selector = vcommandLookupKey(record->keyCommands, static_cast<int>(key))) return selector;
  vdict *classKeys = vobjectGetClassKeyMap(vwindowClassOf(window));
  return classKeys ? vcommandLookupKey(classKeys, static_cast<int>(key)) : nullptr;
}

void *vwindowLookupKeyItem(vwindow *window, uint32_t key) {
  vwindowMSWRecord *record = ownRecord(window);
  if (!record || !record->keyItems) return nullptr;
  // Keyed by the key word + 1, as the command dictionaries are.
  return _vwindowLookupKeyAsEither(key, [record](uint32_t word) {
    // Word 0 is looked up as 1 and 0xFFFFFFFF, read as -1, as 0. Widening to 64 bits before adding
    // keeps 0x7FFFFFFF from overflowing.
    const void *lookup = reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(static_cast<int32_t>(word)) + 1));
    return const_cast<void *>(vdictGet(record->keyItems, lookup));
  });
}

// ---- the window table --------------------------------------------------------------------------------

void _vwindowInitTableIterator(uint32_t *position) {
  ensureStarted();
  *position = 0;
}

// The position is a plain slot index, moved on before the slot is tested, so the next call resumes
// behind the window just returned. For slots null, A, closed B, C, the calls return A with
// position 2, C with position 4, then 0. `window` may be null when the caller wants just the yes
// or no.
int _vwindowNextOpenWindow(uint32_t *position, vwindow **window) {
  const Table &table = state().table;
  while (*position < table.size) {
    vwindow *at = table.slots[(*position)++];
    if (at && vwindowIsOpen(at)) {
      if (window) *window = at;
      return 1;
    }
  }
  return 0;
}
