// Keeping within the window system's graphics objects: the cache of GDI
// objects attached to toolkit colours, the recovery ladder every GDI
// creation goes through, the pool of screen and memory device contexts not
// bound to a window, and region helpers.
//
// Nothing here knows windows: the native window layer (window/native/)
// hands this module the root window's handle and the registered cache
// message at its start-up (_vwindowMSWSetCacheBroadcast), and its window
// procedure passes that message on (_vwindowMSWCacheMessage). Everything
// runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "runtime/vring.h"

// ---- the cache ------------------------------------------------------------------------------------
//
// A cached member is a ring member of a native colour kind. Its flags:
enum : uint16_t {
  vwindowMSWCACHE_CURRENT = 0x1,   // the ring's own mark; cleared whenever the GDI object is freed
  vwindowMSWCACHE_BORROWED = 0x2,  // the GDI object is borrowed and never deleted
  vwindowMSWCACHE_OWNS = 0x4,      // the member owns a GDI object that must be deleted
  vwindowMSWCACHE_CACHED = 0x8,    // value word points to its cache entry, which holds the handle
};
// Its 16-bit counter is the lock count: a member whose counter is above 0 is
// never evicted.

typedef struct vwindowMSWCache vwindowMSWCache;

// Frees the GDI object of a member (the handle: _vwindowMSWCachedHandle).
// Called while the member still points to its entry.
typedef void (*vwindowMSWCacheFreeFunc)(vring *member);

// A native kind's operation table: the ring's operations (words 2 to 5
// init, destroy, pull, push), then in word 7 the kind's cache (null when
// caching is off) and in word 8 the kind's free function. A member's ops
// pointer of such a kind points to the `ring` field.
typedef struct vwindowMSWKindOps {
  vringOps ring;
  const void *reserved6;
  vwindowMSWCache *cache;
  vwindowMSWCacheFreeFunc freeObject;
} vwindowMSWKindOps;

// One entry of a cache: the cached member, the value it stands for while
// cached (a GDI handle or a plain value), its free function and the ring
// links (indexes; -1 none). Free entries are chained through `previous`.
typedef struct vwindowMSWCacheEntry {
  vring *member;
  void *value;
  vwindowMSWCacheFreeFunc freeObject;
  int32_t previous;
  int32_t next;
} vwindowMSWCacheEntry;

// A bounded least-recently-used cache: entries in use form one circular
// doubly linked ring, `head` the newest and head's next the oldest.
struct vwindowMSWCache {
  vwindowMSWCacheEntry *entries;  // null once the cache is destroyed
  vwindowMSWCacheFreeFunc defaultFree;
  int32_t head;      // -1 when empty
  int32_t freeList;  // -1 when none
  int32_t capacity;
  int32_t used;
};

// Makes the table of caches with room for 4 (native start-up); nothing when
// it exists. Caches made before it make it themselves.
void _vwindowMSWCacheTableStartup(void);
// A cache of `capacity` entries (at least 1, else Arg); the first destroyed
// record of the table is reused, else one is appended (the table doubles
// when full). A null default free function deletes owned GDI objects.
vwindowMSWCache *_vwindowMSWCacheCreate(int capacity, vwindowMSWCacheFreeFunc defaultFree);
// Adds a member as the newest entry, evicting the oldest unlocked one when
// the cache is full (Module/State "all cached objects are locked" when
// every member is locked). Null free function: the cache's default.
vwindowMSWCacheEntry *_vwindowMSWCacheAdd(vwindowMSWCache *cache, vring *member, vwindowMSWCacheFreeFunc freeObject);
// Three uses: (touch 1, keep 0, useHandle 1) stores a new GDI handle for the
// member and makes it newest (added when not cached; when cached, the
// entry's free function first frees the old object); (touch 1, keep 1)
// only makes a cached member newest; (touch 0, keep 0, useHandle 0) stores
// a plain value in the member's entry. With a null cache the handle or
// value goes to the member's own value word.
void _vwindowMSWCacheSet(vwindowMSWCache *cache, vring *member, vwindowMSWCacheFreeFunc freeObject, void *handle,
                         void *value, int useHandle, int touch, int keep);
// Takes a cached member out (its entry to the front of the free list) and
// frees its object with the entry's free function (for a member that is
// not cached, the given one); clears flag 1 and forgets the entry.
void _vwindowMSWCacheRemove(vwindowMSWCache *cache, vring *member, vwindowMSWCacheFreeFunc freeObject);
// Clears flag 8 and the member's value word.
void _vwindowMSWCacheForget(vwindowMSWCache *cache, vring *member);
// Removes every member, newest first, each freed by its entry's function;
// with `destroy` the entries go and the record can be reused. Adding to a
// destroyed cache raises Arg.
void _vwindowMSWCacheFlush(vwindowMSWCache *cache, int destroy);
// Flushes every live cache of the table; with `destroy` also destroys them
// and frees the table.
void _vwindowFlushObjectCaches(int destroy);
// The init and destroy operations of the native colour kinds: init forgets
// the entry, destroy removes the member with its kind's cache and free
// function.
void _vwindowMSWCachedInit(vring *member);
void _vwindowMSWCachedDestroy(vring *member);
// The GDI handle or value a member stands for: its entry's value when
// cached, else its own value word.
void *_vwindowMSWCachedHandle(const vring *member);
// The free function a cache uses when given none: deletes the member's GDI
// object when it owns one (flag 4) that is not borrowed (flag 2) and
// forgets the handle.
void _vwindowMSWCacheDeleteObject(vring *member);

// ---- the recovery ladder -------------------------------------------------------------------------
//
// One step: level 0 flushes this process's caches; level 1 sends the cache
// message to every top-level window (wParam 0, lParam the root window's
// handle); level 2 raises Return/Null "No Windows resources (<kind>)";
// other levels do nothing.
void vwindowFlushCachedObjects(int level, const char *kind);
// Every GDI creation that can fail: up to `tries` attempts (3, or 2 for a
// creation that answers null instead of raising), running the step of each
// failed attempt's level. Answers what `create` made, or null when the last
// try failed without a raise.
typedef void *(*vwindowMSWCreateFunc)(void *data);
void *vwindowMSWCreateWithRecovery(const char *kind, vwindowMSWCreateFunc create, void *data, int tries);
// The same for a callable answering a handle: vwindowMSWCreate("PEN", [&] {
// return CreatePen(...); }).
template <class Create>
auto vwindowMSWCreate(const char *kind, Create create, int tries = 3) -> decltype(create()) {
  using Handle = decltype(create());
  auto call = [](void *data) -> void * { return static_cast<void *>((*static_cast<Create *>(data))()); };
  return static_cast<Handle>(vwindowMSWCreateWithRecovery(kind, call, &create, tries));
}
// What level 1 sends: the root window's handle (this process's name in the
// broadcast) and the registered message "_vwindowMSWDestroyCachedObjects".
// Without a message, level 1 sends nothing.
void _vwindowMSWSetCacheBroadcast(HWND root, UINT message);
// For the window procedure: 1 when `message` is the cache message (the
// procedure then answers 0); when its lParam names another process's root
// window, this process's caches are flushed first (level 0, kind "MESSAGE").
int _vwindowMSWCacheMessage(UINT message, LPARAM lParam);

// ---- the toolkit palette ---------------------------------------------------------------------------
//
// The palette module's road here: `current` answers the toolkit palette
// (null while there is none), `realize` realises it in a DC into which it
// was just selected (`always`: a new DC; otherwise only when the palette
// changed since). Until installed there is no palette. Null puts that back.
typedef struct vwindowMSWPaletteHooks {
  HPALETTE (*current)(void);
  void (*realize)(HDC dc, int always);
} vwindowMSWPaletteHooks;
void vwindowMSWInstallPalette(const vwindowMSWPaletteHooks *hooks);
HPALETTE _vwindowMSWToolkitPalette(void);
// Selects the toolkit palette into a DC (not forced to background) and has
// it realised; nothing without a palette. 1 when it was selected.
int _vwindowMSWSelectToolkitPalette(HDC dc, int always);

// ---- pooled device contexts ------------------------------------------------------------------------
//
// At most 12 exist at once (Value beyond); a DC given back is kept for reuse
// while fewer than 6 exist, else deleted.
enum : int { vwindowMSWPOOL_SIZE = 13, vwindowMSWPOOL_MAX = 12, vwindowMSWPOOL_KEEP = 6 };
// A screen DC (memory 0) or a memory DC compatible with the screen (memory
// 1): an idle pooled one, else a new one, through the recovery ladder
// ("DC", "COMPAT_DC"). Either comes with the toolkit palette selected, text
// black on white, transparent background, COLORONCOLOR stretching and no
// clip region.
HDC vwindowCreateMSWDC(int memory);
// A memory DC compatible with the screen, of the caller's own and outside
// the pool (for holders that keep one as long as they like, as a drawing
// target does while it is open), through the ladder ("COMPAT_DC"), in the
// state of a pooled one. The caller deletes it (DeleteDC).
HDC vwindowCreateMSWMemoryDC(void);
// Gives a pooled DC back (Arg when it is not one).
void vwindowFreeMSWDC(HDC dc);
// Marks the owner of an in-use pooled DC (a drawing target keeping a bitmap
// selected in it); the first call records the stock bitmap.
void vwindowSetMSWDCOwner(HDC dc, void *owner, HBITMAP stockBitmap);
// The pooled DC with that owner, or null.
HDC vwindowFindMSWDC(void *owner);
// The stock bitmap recorded by the first owner, for taking a bitmap out of
// a DC; null before.
HBITMAP _vwindowMSWStockBitmap(void);
// Empties the table and zeroes both counts (the DCs are not deleted).
void _vwindowMSWResetDCs(void);
// Deletes every idle pooled DC; DCs in use stay with their users.
void _vwindowMSWDeleteIdleDCs(void);
// Deletes every pooled DC, idle or in use (the window system's shut-down),
// leaving the pool empty; when DeleteDC refuses one, the rest are deleted
// all the same and Return/Null "DeleteDC failed" is raised.
void _vwindowMSWDeletePooledDCs(void);

// ---- regions -------------------------------------------------------------------------------------
HRGN vwindowCreateMSWRectRgn(int left, int top, int right, int bottom);
// The process's scratch buffer, grown to at least `size` bytes (it never
// shrinks).
void *_vwindowMSWRegionBuffer(size_t size);
// GetRegionData; a buffer given and filled exactly answers 1. On Win32s a 0
// is replaced by the auxiliary library's answer when it has one.
typedef DWORD (*vwindowMSWRegionDataFunc)(HRGN region, DWORD size, RGNDATA *buffer);
DWORD vwindowGetMSWRegionData(HRGN region, DWORD size, RGNDATA *buffer);
// The auxiliary library's region-data entry (null: none), found at start-up.
void _vwindowMSWSetWin32sRegionData(vwindowMSWRegionDataFunc entry);
