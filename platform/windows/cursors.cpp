// The built-in cursors and icon, drawn from their text pictures, and the
// system bitmaps tests register.
#include <cstring>
#include <map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/objects_int.h"
#include "platform/testing.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {
namespace {

// Makes cursors and icons from text pictures, bit planes or bitmaps, and draws, inspects and
// destroys them. Whatever the source, the result is an IconObject with an AND plane, an XOR plane
// and, for coloured ones, a colour per pixel; a screen pixel is ANDed with the first and then
// XORed with the second or the colour. Built-ins are drawn at their first load, shared through a
// remembered handle and protected from destruction. Made objects are counted until they die.
// Registered system bitmaps are kept as raw bits, from which each load creates a bitmap.
struct Picture {
  WORD number;
  bool icon;
  int hotX, hotY;
  const char *rows[IconObject::kSize];
};

// The number and the icon flag together pick a picture, so a cursor and an icon may have the same
// number.
const Picture kPictures[] = {
#include "platform/windows/cursors.inc"
};

struct SystemBitmap {
  int width = 0, height = 0;
  UINT bitsPerPixel = 0;
  // A copy of the registered rows, each padded to whole 16-bit words as CreateBitmap reads them.
  std::vector<unsigned char> bits;
};

struct CursorState {
  // The handle each built-in was given (made at its first load), by icon
  // flag and number.
  std::map<std::pair<bool, WORD>, uint32_t> loaded;
  std::map<WORD, SystemBitmap> bitmaps;
  bool overlay = false;  // test screenshots show the current cursor
};

// Made cursors and icons alive, by the icon flag (counted by the objects
// themselves, so a reset of the handle table leaves the counts right).
int liveMade[2] = {0, 0};

CursorState &cursors() {
  static CursorState *state = new CursorState;
  return *state;
}

// The colour of an opaque picture pixel: black, white, or one of the
// colours only icons use.
uint32_t pictureColor(char c) {
  switch (c) {
    case 'o': return 0xFFFFFFu;
    case 'b': return 0x000080u;  // navy
    case 's': return 0xC0C0C0u;  // silver
    default: return 0;
  }
}

// The planes of a picture: '.' keeps the screen, '#' black, 'o' white, '~'
// inverts; a picture with other colours is a colour one, its XOR plane
// holding them.
std::shared_ptr<IconObject> draw(const Picture &picture) {
  // Built-ins skip addMade, so they do not enter the live counts.
  auto object = std::make_shared<IconObject>();
  object->builtIn = true;
  object->icon = picture.icon;
  object->hotSpot = POINT{picture.hotX, picture.hotY};
  for (int y = 0; y < IconObject::kSize; ++y) {
    for (int x = 0; x < IconObject::kSize; ++x) {
      // Pixel 0 is the top bit of a row, the layout that all planes here share.
      uint32_t bit = 0x80000000u >> x;
      char c = picture.rows[y][x];
      bool keeps = c == '.' || c == '~';
      // '~' keeps the screen and XORs it with white, which inverts it: 0x123456 becomes 0xEDCBA9.
      // The XOR colour of '.' is 0, so the pixel stays as it was.
      uint32_t color = c == '~' ? 0xFFFFFFu : keeps ? 0 : pictureColor(c);
      if (keeps) object->andPlane[y] |= bit;
      // Set for each colour but black, so the one-bit plane still shows the shape of a coloured
      // picture.
      if (color) object->xorPlane[y] |= bit;
      object->colors[y * IconObject::kSize + x] = color;
      if (c == 'b' || c == 's') object->colored = true;
    }
  }
  return object;
}

// Serves only a null instance with a number in place of a name; other requests end in the
// not-found error. The same number gives the same handle for as long as that handle lives.
HANDLE loadBuiltIn(HINSTANCE instance, LPCSTR name, bool icon) {
  if (!instance && name && IS_INTRESOURCE(name)) {
    WORD number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    CursorState &s = cursors();
    auto key = std::make_pair(icon, number);
    auto found = s.loaded.find(key);
    // A remembered handle may no longer be in the table, so it is checked first; a dead one is
    // replaced by a fresh drawing below.
    if (found != s.loaded.end() && handleGet(found->second, HandleKind::Icon))
      return handleOfValue<HANDLE>(found->second);
    for (const Picture &picture : kPictures) {
      if (picture.number != number || picture.icon != icon) continue;
      uint32_t value = handleAdd(HandleKind::Icon, draw(picture));
      if (!value) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      // Remembered only after the handle exists, so a failed load can be tried again.
      s.loaded[key] = value;
      return handleOfValue<HANDLE>(value);
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

constexpr int kSize = IconObject::kSize;

// A plane of 1-bit rows of whole 16-bit words into the object's form.
void readBitRows(const void *bits, uint32_t (&plane)[kSize]) {
  // Bytes are joined with the first one highest, whatever the machine's byte order: 80 00 00 01
  // becomes 0x80000001, pixels 0 and 31.
  const auto *bytes = static_cast<const uint8_t *>(bits);
  for (int y = 0; y < kSize; ++y, bytes += 4)
    plane[y] = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The hot spot kept within the picture.
POINT hotSpotWithin(int64_t x, int64_t y) {
  // The 64-bit parameters hold both signed and unsigned callers' values: -5 becomes 0, while an
  // unsigned 0xFFFFFFFF becomes kSize - 1 instead of turning into -1.
  return POINT{static_cast<LONG>(std::clamp<int64_t>(x, 0, kSize - 1)),
               static_cast<LONG>(std::clamp<int64_t>(y, 0, kSize - 1))};
}

// Takes over a finished object, whose icon flag must be set already, as it chooses the counter
// here and again in the destructor.
HANDLE addMade(std::shared_ptr<IconObject> object) {
  object->counted = true;
  // Counted before the handle is made: if that fails, the object dies with its last reference and
  // its destructor takes the count back.
  ++liveMade[object->icon];
  uint32_t value = handleAdd(HandleKind::Icon, std::move(object));
  if (!value) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return handleOfValue<HANDLE>(value);
}

HANDLE failWith(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Reads a bitmap's pixels: `bit` for monochrome ones (a colour pixel counts
// as 1 when light), `color` as 0x00RRGGBB.
struct BitmapPixels {
  gdi::BitmapObject *bitmap = nullptr;
  // Must succeed before the other members are used, since they follow the pointer unchecked.
  bool open(HBITMAP handle) {
    bitmap = gdi::findBitmap(handle);
    if (bitmap) gdi::dibPull(*bitmap);
    return bitmap != nullptr;
  }
  const gdi::Surface &surface() const { return bitmap->surface; }
  uint32_t color(int x, int y) const { return gdi::surfaceColorAt(bitmap->surface, x, y); }
  bool bit(int x, int y) const {
    const gdi::Surface &s = bitmap->surface;
    return s.mono() ? gdi::monoPixel(s.row(y), x) : gdi::pixelIsLight(color(x, y));
  }
  // Packs kSize rows from row top into a plane. The top row lets one tall mask supply two planes,
  // from 0 and from kSize.
  void bits(int top, uint32_t (&plane)[kSize]) const {
    for (int y = 0; y < kSize; ++y) {
      plane[y] = 0;
      for (int x = 0; x < kSize; ++x)
        if (bit(x, top + y)) plane[y] |= 0x80000000u >> x;
    }
  }
};

}  // namespace

IconObject::~IconObject() {
  // Objects that addMade did not count, such as the built-ins, leave the numbers alone.
  if (counted) --liveMade[icon];
}

int madeIconCount(bool icon) { return liveMade[icon]; }

bool cursorOverlayOn() { return cursors().overlay; }

// Blends the current cursor into a captured picture of a screen area; without a cursor or a
// pointer position the picture stays unchanged.
void overlayCursor(gdi::Picture &picture, const RECT &area) {
  auto *object = static_cast<IconObject *>(handleGet(handleValue(state().cursor), HandleKind::Icon));
  POINT pointer;
  if (!object || !GetCursorPos(&pointer)) return;
  // The picture's pixel (0, 0) is the screen's (area.left, area.top),
  // limited to the screen.
  int left = std::max<LONG>(area.left, 0), top = std::max<LONG>(area.top, 0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // The hot spot, not the corner, lies on the pointer. With the pointer at 100, the hot spot
      // at 10 and left at 50, column 0 lands at 40. The 64-bit sums cannot overflow, and pixels
      // outside the picture are skipped.
      int64_t px = int64_t(pointer.x) - object->hotSpot.x + x - left;
      int64_t py = int64_t(pointer.y) - object->hotSpot.y + y - top;
      if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
      uint32_t &pixel = picture.pixels[size_t(py) * picture.width + size_t(px)];
      // The same AND then XOR that DrawIcon does with two blits; the mask keeps the top byte 0.
      pixel = ((object->andBit(x, y) ? pixel : 0) ^ object->xorColor(x, y)) & 0xFFFFFF;
    }
}

// Forgets the built-ins' handles, so the next load draws them anew. The live counts are left to
// the objects' destructors.
void cursorsReset() {
  CursorState &s = cursors();
  s.loaded.clear();
  s.bitmaps.clear();
  s.overlay = false;
}

}  // namespace platform::windows

using namespace platform;
using namespace platform::windows;

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HCURSOR>(loadBuiltIn(instance, name, false));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) { return static_cast<HICON>(loadBuiltIn(instance, name, true)); }

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  if (!instance && name && IS_INTRESOURCE(name)) {
    const auto &bitmaps = cursors().bitmaps;
    auto found = bitmaps.find(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    if (found != bitmaps.end()) {
      const SystemBitmap &b = found->second;
      // Each load makes a new bitmap, which the caller may change or delete without touching the
      // registered bits.
      return CreateBitmap(b.width, b.height, 1, b.bitsPerPixel, b.bits.data());
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR CreateCursor(HINSTANCE, int xHotSpot, int yHotSpot, int width, int height, const void *andPlane,
                     const void *xorPlane) {
  if (platformFaultHit("CreateCursor")) return nullptr;
  // Only the one fixed size is taken; readBitRows relies on it, as it reads kSize rows of 4 bytes
  // from each plane.
  if (width != kSize || height != kSize || !andPlane || !xorPlane)
    return static_cast<HCURSOR>(failWith(ERROR_INVALID_PARAMETER));
  auto object = std::make_shared<IconObject>();
  object->hotSpot = hotSpotWithin(xHotSpot, yHotSpot);
  readBitRows(andPlane, object->andPlane);
  readBitRows(xorPlane, object->xorPlane);
  return static_cast<HCURSOR>(addMade(std::move(object)));
}

HICON CreateIcon(HINSTANCE, int width, int height, BYTE planes, BYTE bitsPerPixel, const BYTE *andPlane,
                 const BYTE *xorPlane) {
  if (platformFaultHit("CreateIcon")) return nullptr;
  int depth = planes * bitsPerPixel;
  // Pixels given as display colour numbers are accepted only if the display is indexed and has
  // exactly this depth; otherwise the XOR data must be 1 or 32 bits deep.
  bool deviceValues = gdi::displayIndexed() && depth == gdi::displayBits();
  if (width != kSize || height != kSize || !andPlane || !xorPlane || (depth != 1 && depth != 32 && !deviceValues))
    return static_cast<HICON>(failWith(ERROR_INVALID_PARAMETER));
  auto object = std::make_shared<IconObject>();
  object->icon = true;
  // An icon's hot spot is its centre; CreateIconIndirect sets the same for icons.
  object->hotSpot = POINT{kSize / 2, kSize / 2};
  readBitRows(andPlane, object->andPlane);
  if (depth == 1) {
    readBitRows(xorPlane, object->xorPlane);
  } else {
    object->colored = true;
    // Rows are rounded up to whole 16-bit words: at kSize 32 and depth 4, (128 + 15) / 16 * 2
    // gives 16 bytes.
    size_t rowBytes = (size_t(kSize) * depth + 15) / 16 * 2;
    for (int y = 0; y < kSize; ++y) {
      const BYTE *row = xorPlane + y * rowBytes;
      for (int x = 0; x < kSize; ++x) {
        uint32_t color;
        if (depth == 32) {
          // Bytes come as blue, green, red and an ignored fourth: 10 20 30 00 becomes 0x302010.
          color = (uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 1]) << 8 | row[4 * x]);
        } else {
          // At 8 bits each byte is one pixel. Otherwise two pixels share a byte, the left one in
          // the high half: 0x3A gives 3 and then 10.
          uint32_t value = depth == 8 ? row[x] : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
          color = gdi::deviceColor(value);
        }
        object->colors[y * kSize + x] = color;
        if (color) object->xorPlane[y] |= 0x80000000u >> x;
      }
    }
  }
  return static_cast<HICON>(addMade(std::move(object)));
}

// Copies the pixels out of the caller's bitmaps, which are neither kept nor deleted. A missing
// mask or a wrong size is an invalid parameter, a bitmap that cannot be found an invalid handle.
HICON CreateIconIndirect(PICONINFO info) {
  if (platformFaultHit("CreateIconIndirect")) return nullptr;
  if (!info || !info->hbmMask) return static_cast<HICON>(failWith(ERROR_INVALID_PARAMETER));
  BitmapPixels mask, color;
  if (!mask.open(info->hbmMask) || (info->hbmColor && !color.open(info->hbmColor)))
    return static_cast<HICON>(failWith(ERROR_INVALID_HANDLE));
  // Without a colour bitmap the mask is twice as tall, its upper half the AND plane and its lower
  // half the XOR plane.
  int maskHeight = info->hbmColor ? kSize : 2 * kSize;
  if (mask.surface().width != kSize || mask.surface().height != maskHeight ||
      (info->hbmColor && (color.surface().width != kSize || color.surface().height != kSize)))
    return static_cast<HICON>(failWith(ERROR_INVALID_PARAMETER));
  auto object = std::make_shared<IconObject>();
  object->icon = info->fIcon != FALSE;
  // The caller's hot spot counts only for cursors.
  object->hotSpot = object->icon ? POINT{kSize / 2, kSize / 2} : hotSpotWithin(info->xHotspot, info->yHotspot);
  mask.bits(0, object->andPlane);
  if (!info->hbmColor) {
    mask.bits(kSize, object->xorPlane);
  } else if (color.surface().mono()) {
    color.bits(0, object->xorPlane);
  } else {
    object->colored = true;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        uint32_t c = color.color(x, y);
        object->colors[y * kSize + x] = c;
        if (c) object->xorPlane[y] |= 0x80000000u >> x;
      }
  }
  return static_cast<HICON>(addMade(std::move(object)));
}

namespace {

// Serves cursors and icons alike, as both live under one handle kind; the caller supplies the
// error for a handle that is not found.
BOOL destroyMade(HANDLE handle, DWORD staleError) {
  uint32_t value = handleValue(handle);
  auto *object = static_cast<IconObject *>(handleGet(value, HandleKind::Icon));
  if (!object) {
    SetLastError(staleError);
    return FALSE;
  }
  // Built-ins are shared by all who load them, so destroying one is refused.
  if (object->builtIn) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The live count falls when the object's last reference goes, not by a step here.
  handleRemove(value);
  return TRUE;
}

}  // namespace

BOOL DestroyCursor(HCURSOR cursor) { return destroyMade(cursor, ERROR_INVALID_CURSOR_HANDLE); }

BOOL DestroyIcon(HICON icon) { return destroyMade(icon, ERROR_INVALID_ICON_HANDLE); }

// Draws with two blits, AND first. Where the AND bit is 0 the screen turns black, so the XOR then
// lays down the plain colour; where it is 1 the screen stays, and a white XOR inverts it.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto *object = static_cast<IconObject *>(handleGet(handleValue(icon), HandleKind::Icon));
  if (!object) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  // Each plane as a monochrome bitmap (rows of whole 16-bit words, the
  // leftmost pixel in the top bit), the XOR plane of a colour one as its
  // colours.
  unsigned char planes[2][kSize * 4];
  for (int row = 0; row < kSize; ++row)
    for (int byte = 0; byte < 4; ++byte) {
      // The reverse of readBitRows: byte 0 takes bits 31 to 24, byte 3 the lowest eight.
      int shift = 24 - 8 * byte;
      planes[0][row * 4 + byte] = static_cast<unsigned char>(object->andPlane[row] >> shift);
      planes[1][row * 4 + byte] = static_cast<unsigned char>(object->xorPlane[row] >> shift);
    }
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  HBITMAP andBitmap = CreateBitmap(kSize, kSize, 1, 1, planes[0]);
  HBITMAP xorBitmap =
      object->colored ? CreateBitmap(kSize, kSize, 1, 32, object->colors) : CreateBitmap(kSize, kSize, 1, 1, planes[1]);
  BOOL done = FALSE;
  if (andBitmap && xorBitmap) {
    // A monochrome source paints 0 in the text colour and 1 in the
    // background colour: black and white here.
    COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
    COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
    HGDIOBJ previous = SelectObject(memory, andBitmap);
    done = BitBlt(dc, x, y, kSize, kSize, memory, 0, 0, SRCAND);
    SelectObject(memory, xorBitmap);
    // The blit stands before the && so that it runs even if the first one failed; the result is
    // true only if both worked.
    done = BitBlt(dc, x, y, kSize, kSize, memory, 0, 0, SRCINVERT) && done;
    // The bitmaps must leave the memory DC before they are deleted, and the caller's DC gets its
    // own colours back.
    SelectObject(memory, previous);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
  }
  // Either bitmap may have failed alone, so each is checked by itself.
  if (andBitmap) DeleteObject(andBitmap);
  if (xorBitmap) DeleteObject(xorBitmap);
  DeleteDC(memory);
  return done;
}

// Registers or replaces a bitmap under the low 16 bits of the number. A size that is not positive,
// a zero depth or null bits removes the entry instead.
void platformTestSetSystemBitmap(UINT number, int width, int height, UINT bitsPerPixel, const void *bits) {
  auto &bitmaps = cursors().bitmaps;
  WORD key = static_cast<WORD>(number);
  if (width <= 0 || height <= 0 || !bitsPerPixel || !bits) {
    bitmaps.erase(key);
    return;
  }
  // CreateBitmap's rows: whole 16-bit words.
  size_t stride = (static_cast<size_t>(width) * bitsPerPixel + 15) / 16 * 2;
  SystemBitmap &b = bitmaps[key];
  b.width = width;
  b.height = height;
  b.bitsPerPixel = bitsPerPixel;
  const auto *bytes = static_cast<const unsigned char *>(bits);
  b.bits.assign(bytes, bytes + stride * static_cast<size_t>(height));
}

// Turns an object back into the characters of the text pictures. Coloured pixels show only as 'o'
// or '~' in the rows; their real values are in colors.
bool platformTestIconPicture(HANDLE cursorOrIcon, PlatformTestIcon *picture) {
  auto *object = static_cast<IconObject *>(handleGet(handleValue(cursorOrIcon), HandleKind::Icon));
  if (!object || !picture) return false;
  picture->icon = object->icon;
  picture->hotSpot = object->hotSpot;
  picture->rows.assign(IconObject::kSize, std::string(IconObject::kSize, '.'));
  picture->colors.assign(size_t(IconObject::kSize) * IconObject::kSize, 0);
  static const char kPixels[] = {'#', 'o', '.', '~'};  // by AND * 2 + XOR
  for (int y = 0; y < IconObject::kSize; ++y)
    for (int x = 0; x < IconObject::kSize; ++x) {
      uint32_t bit = 0x80000000u >> x;
      // AND and XOR both set give 2 + 1 = 3, the '~' that inverts; neither set gives 0, the black
      // '#'.
      int index = ((object->andPlane[y] & bit) ? 2 : 0) + ((object->xorPlane[y] & bit) ? 1 : 0);
      picture->rows[y][x] = kPixels[index];
      picture->colors[size_t(y) * IconObject::kSize + x] = object->xorColor(x, y);
    }
  return true;
}

void platformTestSetCursorOverlay(bool on) { cursors().overlay = on; }

// Writes one plane as an image: for the AND plane, white where the screen is kept and black
// elsewhere; otherwise the XOR colours.
bool platformTestWriteIconPlanePng(HANDLE cursorOrIcon, PlatformTestIconPlane plane, const char *path,
                                   POINT *hotSpot) {
  auto *object = static_cast<IconObject *>(handleGet(handleValue(cursorOrIcon), HandleKind::Icon));
  if (!object || !path) return false;
  gdi::Picture picture;
  picture.width = picture.height = kSize;
  picture.pixels.resize(size_t(kSize) * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      picture.pixels[size_t(y) * kSize + x] =
          plane == PLATFORM_ICON_AND ? (object->andBit(x, y) ? 0xFFFFFFu : 0) : object->xorColor(x, y);
  // Filled in before the file is written, so the caller has it even if the writing fails.
  if (hotSpot) *hotSpot = object->hotSpot;
  return gdi::pictureWritePng(picture, path);
}

int platformTestLiveCursorCount(void) { return madeIconCount(false); }

int platformTestLiveIconCount(void) { return madeIconCount(true); }
