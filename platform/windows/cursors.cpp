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
