// PNG reading and writing (libpng), and picture comparison.
#include "platform/gdi/png.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/gdi/region_int.h"

namespace platform::gdi {
namespace {

// Moves pictures between surfaces, memory and PNG files, and compares them. pictureOf copies
// pixels out of a surface, pictureWritePng splits each into three bytes for libpng, and
// pictureReadPng brings the layouts it accepts to the same packed form, so a picture can be
// written, read back and checked with picturesEqual or shown with pictureDifference. libpng
// reports errors by jumping back to a setjmp point, so the buffers are declared ahead of it.
struct File {
  FILE *f;
  ~File() {
    if (f) std::fclose(f);
  }
};

void setError(std::string *error, const std::string &message) {
  if (error) *error = message;
}

}  // namespace

Picture pictureOf(const Surface &surface, RECT area) {
  Picture picture;
  // rectIntersect narrows area to the part on the surface. With no overlap the picture stays 0 x
  // 0, which pictureWritePng refuses as empty.
  if (!rectIntersect(area, surface.rect(), area)) return picture;
  picture.width = area.right - area.left;
  picture.height = area.bottom - area.top;
  picture.pixels.reserve(size_t(picture.width) * picture.height);
  for (LONG y = area.top; y < area.bottom; ++y)
    for (LONG x = area.left; x < area.right; ++x)
      picture.pixels.push_back(surfaceColorAt(surface, x, y));
  return picture;
}

bool pictureWritePng(const Picture &picture, const char *path, std::string *error) {
  if (picture.width <= 0 || picture.height <= 0) {
    setError(error, "empty picture");
    return false;
  }
  File file{std::fopen(path, "wb")};
  if (!file.f) {
    setError(error, std::string("cannot write ") + path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    setError(error, "out of memory");
    return false;
  }
  std::vector<png_byte> row(size_t(picture.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    setError(error, std::string("error writing ") + path);
    return false;
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      uint32_t p = picture.at(x, y);
      // The pixel 0x123456 goes out as the bytes 0x12, 0x34, 0x56; the casts drop the higher bits.
      row[3 * x] = static_cast<png_byte>(p >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool pictureReadPng(const char *path, Picture &picture, std::string *error) {
  File file{std::fopen(path, "rb")};
  if (!file.f) {
    setError(error, std::string("cannot read ") + path);
    return false;
  }
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file.f) != 8 || png_sig_cmp(signature, 0, 8)) {
    setError(error, std::string(path) + " is not a PNG file");
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    setError(error, "out of memory");
    return false;
  }
  // Declared before the jump point: a failing read jumps back past them.
  std::vector<png_byte> all;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    setError(error, std::string("damaged PNG ") + path);
    return false;
  }
  png_init_io(png, file.f);
  // The signature check has already consumed these 8 bytes, so libpng must be told, or it would
  // look for them again.
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, 1 << 16, 1 << 16);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // The limits above allow 65536 pixels each way, whose product no longer fits in 32 bits, so it
  // is taken in 64 bits, before the pixel buffers are allocated.
  if (uint64_t(width) * height > uint64_t(kMaxPixels)) {
    png_destroy_read_struct(&png, &info, nullptr);
    setError(error, std::string(path) + " is too big");
    return false;
  }
  // Everything becomes 8-bit RGB.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row size reflects the transformations only after the update above. The buffer holds three
  // bytes a pixel, so a row of 100 pixels must take 300 bytes.
  if (png_get_rowbytes(png, info) != size_t(width) * 3) {
    png_destroy_read_struct(&png, &info, nullptr);
    setError(error, std::string("unexpected PNG layout in ") + path);
    return false;
  }
  // The caller's picture is untouched up to here. A read that fails further on leaves it resized
  // and all zeros.
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.assign(size_t(width) * height, 0);
  all.resize(size_t(width) * 3 * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = all.data() + size_t(y) * width * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = uint32_t(all[3 * i]) << 16 | uint32_t(all[3 * i + 1]) << 8 | all[3 * i + 2];
  return true;
}

bool picturesEqual(const Picture &a, const Picture &b) {
  // The sizes are needed as well: a 2 x 3 and a 3 x 2 picture may hold the same pixel list.
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The result is three panels of w columns: with w = 4, column 1 of the pictures lands in columns
// 1, 5 and 9.
Picture pictureDifference(const Picture &expected, const Picture &actual) {
  constexpr uint32_t kPad = 0x808080, kChanged = 0xFF0000;
  int w = std::max(expected.width, actual.width), h = std::max(expected.height, actual.height);
  Picture out;
  out.width = 3 * w;
  out.height = h;
  out.pixels.assign(size_t(out.width) * h, kPad);
  auto inside = [](const Picture &p, int x, int y) { return x < p.width && y < p.height; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool hasE = inside(expected, x, y), hasA = inside(actual, x, y);
      uint32_t e = hasE ? expected.at(x, y) : kPad, a = hasA ? actual.at(x, y) : kPad;
      uint32_t *row = out.pixels.data() + size_t(y) * out.width;
      row[x] = e;
      row[w + x] = a;
      // A pixel that only one picture has counts as changed even when its colour equals the
      // padding. The mask clears the bits the shift carries into the next channel: 0xFFFFFF
      // becomes 0x3FFFFF, then 0x3F3F3F.
      row[2 * w + x] = (hasE != hasA || e != a) ? kChanged : (e >> 2) & 0x3F3F3F;
    }
  return out;
}

}  // namespace platform::gdi
