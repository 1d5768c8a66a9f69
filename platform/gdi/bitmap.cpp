// Device-dependent bitmaps: creation and their bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/objects_int.h"

using namespace platform;
using namespace platform::gdi;

namespace {

// Rows of CreateBitmap and GetBitmapBits are padded to 16 bits.
size_t wordRowBytes(int width, int bpp) { return ((size_t(width) * bpp + 15) / 16) * 2; }
size_t wordRowBytes(const Surface &s) { return wordRowBytes(s.width, s.bpp); }

HBITMAP stockBitmapHandle() { return handleOfValue<HBITMAP>(stockBitmap()); }

// A zero width or height passes here, and both creation calls then hand out the stock bitmap. The
// product is taken in 64 bits, since 65536 by 65536 would wrap to 0 in 32 bits and slip under the
// limit.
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
  // The limits on the two factors matter because the unsigned product can wrap: 3 planes of
  // 0xAAAAAAAB bits multiply to 1 and would pass as monochrome.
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
    // The caller's rows are padded to 16 bits while the surface has its own row layout, so rows
    // are copied one by one. A monochrome row of 17 pixels copies 3 bytes and steps 4 in the
    // input.
    size_t rowBytes = wordRowBytes(s), copy = s.mono() ? (size_t(width) + 7) / 8 : size_t(width) * 4;
    for (int y = 0; y < height; ++y) std::memcpy(s.row(y), static_cast<const uint8_t *>(bits) + y * rowBytes, copy);
    // The caller's top byte is dropped, so that a stored pixel holds colour bits only.
    if (!s.mono())
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.row32(y)[x] &= 0xFFFFFF;
  }
  return addObject<HBITMAP>(HandleKind::Bitmap, bitmap);
}

namespace {

HBITMAP createCompatible(HDC dc, int width, int height) {
  if (creationFails("CreateCompatibleBitmap")) return nullptr;
  DcObject *d = findDc(dc);
  if (!d || !validSize(width, height)) return nullptr;
  if (width == 0 || height == 0) return stockBitmapHandle();
  return createCompatibleBitmap(d, width, height);
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  return logged("CreateCompatibleBitmap", {logValue(dc), width, height}, createCompatible(dc, width, height));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  BitmapObject *b = findBitmap(bitmap);
  if (!b) return 0;
  // The rows, top first, at the bitmap's own depth: a DIB section's as its
  // memory holds them, any other bitmap's as its surface does.
  const Surface &s = b->surface;
  const DibMemory *dib = b->dib.get();
  int bpp = dib ? dib->header.biBitCount : s.depth();
  size_t rowBytes = wordRowBytes(s.width, bpp), total = rowBytes * s.height;
  // A null buffer asks for the size needed, whatever `size` says, so this test comes before the
  // one on `size`.
  if (!bits) return static_cast<LONG>(total);
  if (size <= 0) return 0;
  size_t wanted = std::min(total, size_t(size));
  uint8_t *out = static_cast<uint8_t *>(bits);
  // Each row with its padding written as 0.
  std::vector<uint8_t> row(rowBytes);
  size_t usedBits = size_t(s.width) * bpp, used = (usedBits + 7) / 8;
  // The output may stop inside a row: with 4-byte rows and 10 bytes wanted, rows 0 and 1 are
  // copied whole and row 2 gives 2 bytes.
  for (int y = 0; y < s.height && size_t(y) * rowBytes < wanted; ++y) {
    const uint8_t *from = dib ? dib->bits.get() + size_t(dib->bottomUp ? s.height - 1 - y : y) * dib->stride : s.row(y);
    std::fill(row.begin(), row.end(), 0);
    // An indexed surface keeps 32 bits per pixel, so its values are packed here. At 4 bits the
    // even pixel takes the high half: values 3 and 10 become 0x3A.
    if (!dib && s.indexed()) {  // device values packed to their depth
      for (int x = 0; x < s.width; ++x) {
        uint32_t v = s.row32(y)[x] & s.keep();
        if (bpp == 8) row[x] = static_cast<uint8_t>(v);
        else row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | v << ((x & 1) ? 0 : 4));
      }
    } else {
      std::memcpy(row.data(), from, used);
    }
    // Clears the bits after the last pixel. For 9 monochrome pixels the shift by 1 leaves 0x80 as
    // the mask, keeping one bit of the second byte.
    if (usedBits & 7) row[used - 1] &= static_cast<uint8_t>(0xFF00 >> (usedBits & 7));
    std::memcpy(out + y * rowBytes, row.data(), std::min(rowBytes, wanted - y * rowBytes));
  }
  return static_cast<LONG>(wanted);
}
