// Cursors and icons shown natively: the two ring kinds and the making of a
// platform cursor or icon from an image and its mask.
#include "window/native/vwindowmswcursor.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "resource/objects/vobject.h"
#include "runtime/vguard.h"
#include "window/gdi/vimagemsw.h"
#include "window/gdi/vwindowmswdib.h"
#include "window/native/vwindowmsw_int.h"
#include "window/raster/vpixmap.h"

using namespace vwindowmsw;

namespace {

// The member of a kind (image kinds, cursor kinds), brought up to date from
// the pixel memory when stale; it stays in the image's ring.
vring *upToDate(vimage *image, vwindowMSWKindOps &kind) {
  vpixmap *pixmap = &image->pixmap;
  vring *member = vpixmapGetRepresentation(pixmap, &kind.ring);
  if (!vringIsCurrent(member)) {
    vpixmapGetPixels(pixmap);
    vringUpdate(member);
  }
  return member;
}

HBITMAP deviceBitmap(vimage *image, vwindowMSWKindOps &kind) { return _vimageMSWBitmap(upToDate(image, kind)); }

// A cursor kind's handle: null unless the member is up to date (a failed
// creation leaves it stale).
void *handleOf(vring *member) { return vringIsCurrent(member) ? member->value : nullptr; }

void destroyImage(vimage *image) { vinstanceDestroy(&image->pixmap.object.instance); }
using ImageGuard = vguard<vimage, destroyImage>;

// A bitmap made here and deleted at the end of the scope.
struct OwnedBitmap {
  HBITMAP bitmap = nullptr;
  OwnedBitmap() = default;
  OwnedBitmap(const OwnedBitmap &) = delete;
  OwnedBitmap &operator=(const OwnedBitmap &) = delete;
  ~OwnedBitmap() { reset(nullptr); }
  void reset(HBITMAP to) {
    if (bitmap) DeleteObject(bitmap);
    bitmap = to;
  }
};

// Two pooled memory DCs, given back at the end of the scope.
struct MemoryDCs {
  HDC first = vwindowCreateMSWDC(1);
  HDC second = vwindowCreateMSWDC(1);
  MemoryDCs() = default;
  MemoryDCs(const MemoryDCs &) = delete;
  MemoryDCs &operator=(const MemoryDCs &) = delete;
  ~MemoryDCs() {
    vwindowFreeMSWDC(second);
    vwindowFreeMSWDC(first);
  }
};

// A bitmap selected into a DC for the scope.
struct Selected {
  HDC dc;
  HGDIOBJ previous;
  Selected(HDC d, HBITMAP bitmap) : dc(d), previous(SelectObject(d, bitmap)) {}
  ~Selected() {
    if (previous) SelectObject(dc, previous);
  }
  Selected(const Selected &) = delete;
  Selected &operator=(const Selected &) = delete;
};

// A resized copy (kept area at the top-left corner, the rest 0).
vimage *paddedCopy(vimage *image, int width, int height) {
  ImageGuard copy(reinterpret_cast<vimage *>(vobjectClone(&image->pixmap.object)));
  vpixmapSetSize(&copy.get()->pixmap, width, height, vpixmapSIZE_FILL | vpixmapSIZE_V_END | vpixmapSIZE_START, 0);
  return copy.release();
}

// ANDs the mask bitmap into the colour plane, so that clear pixels become 0.
void maskColourPlane(HBITMAP colour, HBITMAP mask, int width, int height) {
  MemoryDCs dcs;
  Selected into(dcs.first, colour), from(dcs.second, mask);
  BitBlt(dcs.first, 0, 0, width, height, dcs.second, 0, 0, SRCAND);
}

void invertBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
  Selected in(dc, bitmap);
  PatBlt(dc, 0, 0, width, height, DSTINVERT);
}

// A bitmap's bits as GetBitmapBits gives them (rows of whole 16-bit
// words), with its planes and bits per pixel.
struct Bits {
  std::vector<BYTE> bytes;
  int planes = 1, bitsPerPixel = 1;
};

Bits bitsOf(HBITMAP bitmap, int height) {
  Bits out;
  BITMAP description{};
  if (!GetObjectA(bitmap, sizeof description, &description)) return out;
  out.planes = description.bmPlanes;
  out.bitsPerPixel = description.bmBitsPixel;
  out.bytes.resize(size_t(description.bmWidthBytes) * height * std::max<int>(1, description.bmPlanes));
  GetBitmapBits(bitmap, static_cast<LONG>(out.bytes.size()), out.bytes.data());
  return out;
}

// The cursor or icon from bits: the AND and XOR planes worked out from the
// colour plane and the mask.
HANDLE fromBits(HBITMAP colour, HBITMAP mask, int width, int height, int hotX, int hotY, int cursor) {
  Bits xorBits = bitsOf(colour, height);
  if (xorBits.bytes.empty()) return nullptr;
  size_t rowBytes = size_t(((width + 7) / 8 + 1) / 2 * 2);
  std::vector<BYTE> andBits(rowBytes * height, 0);
  if (mask) {
    Bits maskBits = bitsOf(mask, height);
    if (maskBits.bytes.size() < andBits.size()) return nullptr;
    for (size_t i = 0; i < andBits.size(); ++i) andBits[i] = static_cast<BYTE>(~maskBits.bytes[i]);
    if (xorBits.planes * xorBits.bitsPerPixel == 1)
      for (size_t i = 0; i < andBits.size() && i < xorBits.bytes.size(); ++i)
        xorBits.bytes[i] = static_cast<BYTE>(~xorBits.bytes[i] & maskBits.bytes[i]);
  } else if (xorBits.planes * xorBits.bitsPerPixel == 1) {
    for (BYTE &b : xorBits.bytes) b = static_cast<BYTE>(~b);
  }
  if (cursor) return CreateCursor(instanceHandle(), hotX, hotY, width, height, andBits.data(), xorBits.bytes.data());
  return CreateIcon(instanceHandle(), width, height, static_cast<BYTE>(xorBits.planes),
                    static_cast<BYTE>(xorBits.bitsPerPixel), andBits.data(), xorBits.bytes.data());
}

// A 1-bit plane of the image's raw pixels, ANDed with the mask.
HBITMAP rawPlane(vimage *image, HBITMAP mask, int width, int height) {
  vpixmap *pixmap = &image->pixmap;
  HBITMAP plane = _vpixmapMSWDdbFromPixels(vpixmapGetPixels(pixmap), pixmap, 1);
  if (plane && mask) maskColourPlane(plane, mask, width, height);
  return plane;
}

// ---- the ring kinds ---------------------------------------------------------------------------------

bool isBorrowed(const vring *member) { return member->flags & vwindowMSWCACHE_BORROWED; }

void initMember(vring *member) { member->flags = 0; }

// Gives the member's handle up (destroying it when the member made it).
void release(vring *member, bool cursor) {
  if (member->value && !isBorrowed(member)) {
    if (cursor) DestroyCursor(static_cast<HCURSOR>(member->value));
    else DestroyIcon(static_cast<HICON>(member->value));
  }
  member->value = nullptr;
  member->flags &= static_cast<uint16_t>(~vwindowMSWCACHE_BORROWED);
}

void destroyCursorMember(vring *member) { release(member, true); }
void destroyIconMember(vring *member) { release(member, false); }

vimage *imageOf(vring *member) { return static_cast<vimage *>(member->data); }

// The platform cursor or icon of the image's pixels, or null.
HANDLE makeHandle(vimage *image, bool cursor) {
  HANDLE made;
  if (cursor) {
    const int width = GetSystemMetrics(SM_CXCURSOR), height = GetSystemMetrics(SM_CYCURSOR);
    int hotX = 0, hotY = 0;
    if (vclassIsSubclass(vimageClassOf(image), vcursorGetClass())) {
      hotX = vcursorGetHotX(reinterpret_cast<vcursor *>(image));
      hotY = vcursorGetHotY(reinterpret_cast<vcursor *>(image));
    }
    // The platform counts down from the top row.
    int down = image->pixmap.height - hotY;
    down = down > 1 ? down - 1 : 0;
    made = _vwindowMSWMakeCursorIcon(image, width, height, std::clamp(hotX, 0, width - 1), std::min(down, height - 1),
                                     1);
  } else {
    made = _vwindowMSWMakeCursorIcon(image, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0, 0, 0);
  }
  return made;
}

// Takes the other kind's handle over, or makes one from the pixel memory.
int pullHandle(vring *member, vring *current, bool cursor) {
  const vringOps *other = cursor ? &_vimageMSWIconKind.ring : &_vimageMSWCursorKind.ring;
  if (current->ops == other) {
    if (!current->value) return 0;
    release(member, cursor);
    member->value = current->value;
    member->flags |= vwindowMSWCACHE_BORROWED;
    return 1;
  }
  if (current->ops != &vpixmapPixelsOps) return 0;
  ensureStarted();
  vimage *image = imageOf(member);
  HANDLE made = nullptr;
  // Pixels in a layout no raster reads (rows padded to single bits) make
  // no handle: the creation fails as one the platform refuses does.
  vexWITH_HANDLING {
    made = makeHandle(image, cursor);
  } vexON_EXCEPTION {
    if (!vexFindException(&vexModuleUnimplementedClass)) vexRERAISE();
    vexDISCARD();
  } vexEND_HANDLING;
  if (!made) return 0;
  release(member, cursor);
  member->value = made;
  return 1;
}

int pullCursor(vring *member, vring *current) { return pullHandle(member, current, true); }
int pullIcon(vring *member, vring *current) { return pullHandle(member, current, false); }
int refusePush(vring *, vring *) { return 0; }

}  // namespace

vwindowMSWKindOps _vimageMSWCursorKind{
    {nullptr, nullptr, initMember, destroyCursorMember, pullCursor, refusePush}, nullptr, nullptr, nullptr};
vwindowMSWKindOps _vimageMSWIconKind{{nullptr, nullptr, initMember, destroyIconMember, pullIcon, refusePush}, nullptr,
                                     nullptr, nullptr};

HANDLE _vwindowMSWMakeCursorIcon(vimage *image, int width, int height, int hotX, int hotY, int cursor) {
  ensureStarted();
  vimage *source = image, *mask = image->mask;
  ImageGuard copy, maskCopy;
  if (image->pixmap.width != width || image->pixmap.height != height) {
    copy.reset(paddedCopy(image, width, height));
    source = copy.get();
    if (mask) {
      maskCopy.reset(paddedCopy(mask, width, height));
      mask = maskCopy.get();
    }
  }
  const bool newStyle = isNewStyleWindows();
  HBITMAP maskBitmap = mask ? deviceBitmap(mask, _vpixmapMSWDdbKind) : nullptr;
  OwnedBitmap ownColour;
  HBITMAP colour;
  if (!cursor || newStyle) {
    colour = deviceBitmap(source, _vimageMSWStaticDdbKind);
    if (maskBitmap) maskColourPlane(colour, maskBitmap, width, height);
  } else {
    ownColour.reset(rawPlane(source, maskBitmap, width, height));
    colour = ownColour.bitmap;
  }
  if (!colour) return nullptr;
  if (newStyle) {
    MemoryDCs dcs;
    OwnedBitmap ownAnd;
    HBITMAP andPlane = maskBitmap;
    if (!andPlane) {
      ownAnd.reset(vwindowCreateMSWCompatibleBitmap(dcs.first, width, height));
      andPlane = ownAnd.bitmap;
      Selected in(dcs.first, andPlane);
      PatBlt(dcs.first, 0, 0, width, height, WHITENESS);
    }
    // The platform keeps the screen where the AND plane is 1: the mask
    // inverted for the call, and back again, since the mask's bitmap is
    // the mask's own.
    invertBitmap(dcs.first, andPlane, width, height);
    ICONINFO info{cursor ? FALSE : TRUE, DWORD(hotX), DWORD(hotY), andPlane, colour};
    HICON made = CreateIconIndirect(&info);
    invertBitmap(dcs.first, andPlane, width, height);
    if (made || !cursor) return made;
    ownColour.reset(rawPlane(source, maskBitmap, width, height));
    colour = ownColour.bitmap;
    if (!colour) return nullptr;
  }
  return fromBits(colour, maskBitmap, width, height, hotX, hotY, cursor);
}

HCURSOR _vwindowMSWCursorHandle(vcursor *cursor) {
  return static_cast<HCURSOR>(handleOf(upToDate(&cursor->image, _vimageMSWCursorKind)));
}

HICON _vwindowMSWIconHandle(vimage *image) { return static_cast<HICON>(handleOf(upToDate(image, _vimageMSWIconKind))); }

void *_vwindowMSWLockCursor(vcursor *cursor, HCURSOR *handle) {
  vring *member = upToDate(&cursor->image, _vimageMSWCursorKind);
  ++member->counter;
  *handle = static_cast<HCURSOR>(handleOf(member));
  return member;
}

void _vwindowMSWUnlockCursor(void *representation) { vringDecrementCount(static_cast<vring *>(representation)); }
