// A bitmap model of regions, to check the region calls against: every
// region operation is done pixel by pixel on a small window of the plane,
// and a region is right when its rectangles (read back with GetRegionData)
// are in the banded form and cover exactly the model's pixels. Shared by
// the region tests and the region fuzz target.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace region_oracle {

// The window [kOrigin, kOrigin + kSize) in both directions.
constexpr int kOrigin = -32, kSize = 128;

struct Model {
  std::bitset<kSize * kSize> bits;

  static bool inside(int x, int y) {
    return x >= kOrigin && y >= kOrigin && x < kOrigin + kSize && y < kOrigin + kSize;
  }
  bool at(int x, int y) const { return inside(x, y) && bits[(y - kOrigin) * kSize + (x - kOrigin)]; }
  void set(int x, int y, bool on) { bits[(y - kOrigin) * kSize + (x - kOrigin)] = on; }

  // The rectangle must lie inside the window.
  void setRect(int left, int top, int right, int bottom) {
    bits.reset();
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) set(x, y, true);
  }
  void combine(const Model &a, const Model &b, int mode) {
    switch (mode) {
      case RGN_AND: bits = a.bits & b.bits; break;
      case RGN_OR: bits = a.bits | b.bits; break;
      case RGN_XOR: bits = a.bits ^ b.bits; break;
      case RGN_DIFF: bits = a.bits & ~b.bits; break;
      case RGN_COPY: bits = a.bits; break;
    }
  }
  // False (unchanged) when a pixel would leave the window.
  bool offset(int dx, int dy) {
    Model moved;
    for (int y = kOrigin; y < kOrigin + kSize; ++y)
      for (int x = kOrigin; x < kOrigin + kSize; ++x) {
        if (!at(x, y)) continue;
        if (!inside(x + dx, y + dy)) return false;
        moved.set(x + dx, y + dy, true);
      }
    bits = moved.bits;
    return true;
  }
};

// "" when the region is in banded form and covers exactly the model's
// pixels; otherwise what is wrong.
inline std::string check(HRGN region, const Model &model) {
  char message[160];
  DWORD size = GetRegionData(region, 0, nullptr);
  if (size < sizeof(RGNDATAHEADER)) return "GetRegionData gave no size";
  std::vector<char> buffer(size);
  RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
  if (GetRegionData(region, size, data) != size) return "GetRegionData refused its own size";
  const RECT *rects = reinterpret_cast<const RECT *>(data->Buffer);
  DWORD count = data->rdh.nCount;
  if (size != sizeof(RGNDATAHEADER) + count * sizeof(RECT)) return "size does not match the count";
  Model covered;
  RECT box{0, 0, 0, 0};
  for (DWORD i = 0; i < count; ++i) {
    const RECT &r = rects[i];
    if (r.left >= r.right || r.top >= r.bottom) return "empty rectangle";
    if (!Model::inside(r.left, r.top) || !Model::inside(r.right - 1, r.bottom - 1)) return "rectangle outside";
    if (i > 0) {
      const RECT &p = rects[i - 1];
      bool sameBand = p.top == r.top;
      if (sameBand && (p.bottom != r.bottom || p.right >= r.left)) {
        std::snprintf(message, sizeof message, "rectangles %u and %u overlap or touch in a band", i - 1, i);
        return message;
      }
      if (!sameBand && r.top < p.bottom) {
        std::snprintf(message, sizeof message, "band at %ld starts above the end of the one before", long(r.top));
        return message;
      }
    }
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) covered.set(x, y, true);
    if (i == 0) box = r;
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  // Two touching bands with the same columns would be one band.
  for (DWORD i = 0; i < count;) {
    DWORD end = i;
    while (end < count && rects[end].top == rects[i].top) ++end;
    DWORD next = end;
    while (next < count && rects[next].top == rects[end < count ? end : i].top) ++next;
    if (end < count && rects[end].top == rects[i].bottom && next - end == end - i) {
      bool same = true;
      for (DWORD k = 0; k < end - i; ++k)
        same = same && rects[i + k].left == rects[end + k].left && rects[i + k].right == rects[end + k].right;
      if (same) return "two touching bands with the same columns";
    }
    i = end;
  }
  RECT reported = data->rdh.rcBound;
  if (reported.left != box.left || reported.top != box.top || reported.right != box.right ||
      reported.bottom != box.bottom)
    return "bounding box wrong";
  if (covered.bits != model.bits) {
    for (int y = kOrigin; y < kOrigin + kSize; ++y)
      for (int x = kOrigin; x < kOrigin + kSize; ++x)
        if (covered.at(x, y) != model.at(x, y)) {
          std::snprintf(message, sizeof message, "pixel (%d, %d) is %s the region", x, y,
                        model.at(x, y) ? "missing from" : "wrongly in");
          return message;
        }
  }
  return "";
}

}  // namespace region_oracle
