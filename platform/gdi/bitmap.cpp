// Device-dependent bitmaps: creation and their bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/objects.h"

using namespace platform;
using namespace platform::gdi;

namespace {

// Rows of CreateBitmap and GetBitmapBits are padded to 16 bits.
size_t wordRowBytes(const Surface &s) { return s.mono() ? ((s.width + 15) / 16) * 2 : size_t(s.width) * 4; }

HBITMAP stockBitmapHandle() { return handleOfValue<HBITMAP>(stockBitmap()); }

bool validSize(int width, int height) {
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (int64_t(width) * height > kMaxPixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

}  // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void *bits) {
  if (creationFails("CreateBitmap")) return nullptr;
  UINT depth = planes * bitsPerPixel;
  if ((depth != 1 && depth != 32) || planes > 32 || bitsPerPixel > 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!validSize(width, height)) return nullptr;
  if (width == 0 || height == 0) return stockBitmapHandle();
  auto bitmap = std::make_shared<BitmapObject>();
  Surface &s = bitmap->surface;
  if (!surfaceAllocate(s, width, height, static_cast<int>(depth))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bits) {
    size_t rowBytes = wordRowBytes(s), copy = s.mono() ? (size_t(width) + 7) / 8 : size_t(width) * 4;
    for (int y = 0; y < height; ++y) std::memcpy(s.row(y), static_cast<const uint8_t *>(bits) + y * rowBytes, copy);
    if (!s.mono())
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.row32(y)[x] &= 0xFFFFFF;
  }
  return addObject<HBITMAP>(HandleKind::Bitmap, bitmap);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (creationFails("CreateCompatibleBitmap")) return nullptr;
  DcObject *d = findDc(dc);
  if (!d || !validSize(width, height)) return nullptr;
  if (width == 0 || height == 0) return stockBitmapHandle();
  return createCompatibleBitmap(d, width, height);
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  BitmapObject *b = findBitmap(bitmap);
  if (!b) return 0;
  dibPull(*b);
  const Surface &s = b->surface;
  size_t rowBytes = wordRowBytes(s), total = rowBytes * s.height;
  if (!bits) return static_cast<LONG>(total);
  if (size <= 0) return 0;
  size_t wanted = std::min(total, size_t(size));
  uint8_t *out = static_cast<uint8_t *>(bits);
  // Each row with its padding written as 0.
  std::vector<uint8_t> row(rowBytes);
  size_t used = s.mono() ? (size_t(s.width) + 7) / 8 : size_t(s.width) * 4;
  for (int y = 0; y < s.height && size_t(y) * rowBytes < wanted; ++y) {
    std::fill(row.begin(), row.end(), 0);
    std::memcpy(row.data(), s.row(y), used);
    if (s.mono() && (s.width & 7)) row[s.width / 8] &= static_cast<uint8_t>(0xFF00 >> (s.width & 7));
    std::memcpy(out + y * rowBytes, row.data(), std::min(rowBytes, wanted - y * rowBytes));
  }
  return static_cast<LONG>(wanted);
}
