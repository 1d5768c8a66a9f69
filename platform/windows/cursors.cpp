// The built-in cursors and icon, drawn from their text pictures, and the
// system bitmaps tests register.
#include <cstring>
#include <map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/windows/state_int.h"
#include "platform/windows/windows_testing.h"

namespace platform::windows {
namespace {

struct Picture {
  WORD number;
  bool icon;
  int hotX, hotY;
  const char *rows[IconObject::kSize];
};

const Picture kPictures[] = {
#include "platform/windows/cursors.inc"
};

struct SystemBitmap {
  int width = 0, height = 0;
  UINT bitsPerPixel = 0;
  std::vector<unsigned char> bits;
};

struct CursorState {
  // The handle each built-in was given (made at its first load), by icon
  // flag and number.
  std::map<std::pair<bool, WORD>, uint32_t> loaded;
  std::map<WORD, SystemBitmap> bitmaps;
};

CursorState &cursors() {
  static CursorState *state = new CursorState;
  return *state;
}

// The planes of a picture: '.' keeps the screen, '#' black, 'o' white, '~'
// inverts.
std::shared_ptr<IconObject> draw(const Picture &picture) {
  auto object = std::make_shared<IconObject>();
  object->icon = picture.icon;
  object->hotSpot = POINT{picture.hotX, picture.hotY};
  for (int y = 0; y < IconObject::kSize; ++y) {
    for (int x = 0; x < IconObject::kSize; ++x) {
      uint32_t bit = 0x80000000u >> x;
      char c = picture.rows[y][x];
      if (c == '.' || c == '~') object->andPlane[y] |= bit;
      if (c == 'o' || c == '~') object->xorPlane[y] |= bit;
    }
  }
  return object;
}

HANDLE loadBuiltIn(HINSTANCE instance, LPCSTR name, bool icon) {
  if (!instance && name && IS_INTRESOURCE(name)) {
    WORD number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    CursorState &s = cursors();
    auto key = std::make_pair(icon, number);
    auto found = s.loaded.find(key);
    if (found != s.loaded.end() && handleGet(found->second, HandleKind::Icon))
      return handleOfValue<HANDLE>(found->second);
    for (const Picture &picture : kPictures) {
      if (picture.number != number || picture.icon != icon) continue;
      uint32_t value = handleAdd(HandleKind::Icon, draw(picture));
      if (!value) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      s.loaded[key] = value;
      return handleOfValue<HANDLE>(value);
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

}  // namespace

void cursorsReset() {
  CursorState &s = cursors();
  s.loaded.clear();
  s.bitmaps.clear();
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
      return CreateBitmap(b.width, b.height, 1, b.bitsPerPixel, b.bits.data());
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto *object = static_cast<IconObject *>(handleGet(handleValue(icon), HandleKind::Icon));
  if (!object) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  // Each plane as a monochrome bitmap: rows of whole 16-bit words, the
  // leftmost pixel in the top bit.
  constexpr int kSize = IconObject::kSize;
  unsigned char planes[2][kSize * 4];
  for (int row = 0; row < kSize; ++row)
    for (int byte = 0; byte < 4; ++byte) {
      int shift = 24 - 8 * byte;
      planes[0][row * 4 + byte] = static_cast<unsigned char>(object->andPlane[row] >> shift);
      planes[1][row * 4 + byte] = static_cast<unsigned char>(object->xorPlane[row] >> shift);
    }
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  HBITMAP andBitmap = CreateBitmap(kSize, kSize, 1, 1, planes[0]);
  HBITMAP xorBitmap = CreateBitmap(kSize, kSize, 1, 1, planes[1]);
  BOOL done = FALSE;
  if (andBitmap && xorBitmap) {
    // A monochrome source paints 0 in the text colour and 1 in the
    // background colour: black and white here.
    COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
    COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
    HGDIOBJ previous = SelectObject(memory, andBitmap);
    done = BitBlt(dc, x, y, kSize, kSize, memory, 0, 0, SRCAND);
    SelectObject(memory, xorBitmap);
    done = BitBlt(dc, x, y, kSize, kSize, memory, 0, 0, SRCINVERT) && done;
    SelectObject(memory, previous);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
  }
  if (andBitmap) DeleteObject(andBitmap);
  if (xorBitmap) DeleteObject(xorBitmap);
  DeleteDC(memory);
  return done;
}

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

bool platformTestIconPicture(HANDLE cursorOrIcon, PlatformTestIcon *picture) {
  auto *object = static_cast<IconObject *>(handleGet(handleValue(cursorOrIcon), HandleKind::Icon));
  if (!object || !picture) return false;
  picture->icon = object->icon;
  picture->hotSpot = object->hotSpot;
  picture->rows.assign(IconObject::kSize, std::string(IconObject::kSize, '.'));
  static const char kPixels[] = {'#', 'o', '.', '~'};  // by AND * 2 + XOR
  for (int y = 0; y < IconObject::kSize; ++y)
    for (int x = 0; x < IconObject::kSize; ++x) {
      uint32_t bit = 0x80000000u >> x;
      int index = ((object->andPlane[y] & bit) ? 2 : 0) + ((object->xorPlane[y] & bit) ? 1 : 0);
      picture->rows[y][x] = kPixels[index];
    }
  return true;
}
