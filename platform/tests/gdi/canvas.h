// A memory DC with a bitmap of its own, for the drawing tests.
#pragma once

#include <algorithm>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"

struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  int width, height;

  // A colour canvas filled with `background`, or a monochrome one (white).
  Canvas(int w, int h, bool mono = false, COLORREF background = RGB(255, 255, 255)) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bitmap);
    fill(background);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  void fill(COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, 0, 0, width, height, PATCOPY);
    SelectObject(dc, previous);
    DeleteObject(brush);
  }
  COLORREF at(int x, int y) const { return platformTestGetPixel(dc, x, y); }
  // Row y as a string: `mark` where the pixel differs from `background`.
  std::string row(int y, COLORREF background = RGB(255, 255, 255), char mark = '#') const {
    std::string out;
    for (int x = 0; x < width; ++x) out += at(x, y) == background ? '.' : mark;
    return out;
  }
  // The box of the pixels that differ from `background` (all zero when none).
  RECT inkBox(COLORREF background = RGB(255, 255, 255)) const {
    RECT box{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) != background) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    if (box.left >= box.right) box = RECT{0, 0, 0, 0};
    return box;
  }
  int count(COLORREF color) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += at(x, y) == color;
    return n;
  }
};

// Selects an object for the life of the guard and deletes it afterwards.
template <typename H>
struct Selected {
  HDC dc;
  H object;
  HGDIOBJ previous;
  Selected(HDC d, H o) : dc(d), object(o), previous(SelectObject(d, o)) {}
  ~Selected() {
    SelectObject(dc, previous);
    DeleteObject(object);
  }
};
