// The raster core: the ternary evaluator and the row loops of fills and
// blits.
#include "platform/gdi/raster_int.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

// Address-checked builds check whole spans of pixels (fillPixels below).
#if defined(__SANITIZE_ADDRESS__)
#define NEMBRA_CHECK_SPANS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEMBRA_CHECK_SPANS 1
#endif
#endif
#ifdef NEMBRA_CHECK_SPANS
#include <sanitizer/asan_interface.h>
#endif

namespace platform::gdi {
namespace {

constexpr int kChunk = 256;

// The binary function F (a 4-bit truth table indexed by S << 1 | D) of two
// operands.
template <int F>
inline uint32_t binary(uint32_t s, uint32_t d) {
  uint32_t r = 0;
  if (F & 1) r |= ~s & ~d;
  if (F & 2) r |= ~s & d;
  if (F & 4) r |= s & ~d;
  if (F & 8) r |= s & d;
  return r;
}

// One row of the ternary code ROP: out = f(P, S, D), split on the pattern
// into the functions of S and D for P = 0 (low nibble) and P = 1 (high).
// A null `p` stands for the pattern value `ps` in every column.
using EvalRow = void (*)(const uint32_t *p, uint32_t ps, const uint32_t *s, const uint32_t *d, uint32_t *out,
                         int n, uint32_t keep);

template <int ROP>
void evalRow(const uint32_t *p, uint32_t ps, const uint32_t *s, const uint32_t *d, uint32_t *out, int n,
             uint32_t keep) {
  constexpr int lo = ROP & 15, hi = ROP >> 4;
  if constexpr (lo == hi) {
    for (int i = 0; i < n; ++i) out[i] = binary<lo>(s[i], d[i]) & keep;
  } else if (p) {
    for (int i = 0; i < n; ++i)
      out[i] = ((p[i] & binary<hi>(s[i], d[i])) | (~p[i] & binary<lo>(s[i], d[i]))) & keep;
  } else {
    for (int i = 0; i < n; ++i) out[i] = ((ps & binary<hi>(s[i], d[i])) | (~ps & binary<lo>(s[i], d[i]))) & keep;
  }
}

template <size_t... I>
constexpr std::array<EvalRow, 256> makeEvalTable(std::index_sequence<I...>) {
  return {&evalRow<int(I)>...};
}
constexpr std::array<EvalRow, 256> kEval = makeEvalTable(std::make_index_sequence<256>());

uint32_t evalScalar(uint8_t rop, uint32_t p, uint32_t s, uint32_t d, uint32_t keep) {
  uint32_t out;
  kEval[rop](nullptr, p, &s, &d, &out, 1, keep);
  return out;
}

// d[i] = v, and d[i] ^= v: the whole-span paths, built for the wider
// vector units too and chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__)
#define NEMBRA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NEMBRA_VECTOR_CLONES
#endif

// Under the sanitizers every store of the fill and inversion loops was
// checked and counted on its own, which kept them from being vectorised
// and made the background fills of window paints the largest cost of a
// checked build. Those loops run unchecked, and the span is checked once
// beforehand: a store to its first poisoned byte, made in checked code, is
// reported as the loop's own store would have been. (An unchecked loop
// cannot also be cloned for the wider vector units.)
#if !defined(NEMBRA_CHECK_SPANS)
#define NEMBRA_SPAN_LOOP NEMBRA_VECTOR_CLONES
#elif defined(__clang__)
#define NEMBRA_SPAN_LOOP __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define NEMBRA_SPAN_LOOP __attribute__((no_sanitize("address", "undefined")))
#endif

void checkSpan(uint32_t *d, LONG n) {
#ifdef NEMBRA_CHECK_SPANS
  if (n <= 0) return;
  if (void *bad = __asan_region_is_poisoned(d, static_cast<size_t>(n) * sizeof(uint32_t)))
    *static_cast<volatile uint8_t *>(bad) = 0;
#else
  (void)d;
  (void)n;
#endif
}

NEMBRA_SPAN_LOOP void fillSpan(uint32_t *d, LONG n, uint32_t v) {
  for (LONG i = 0; i < n; ++i) d[i] = v;
}

NEMBRA_SPAN_LOOP void xorSpan(uint32_t *d, LONG n, uint32_t v) {
  for (LONG i = 0; i < n; ++i) d[i] ^= v;
}

void fillPixels(uint32_t *d, LONG n, uint32_t v) {
  checkSpan(d, n);
  fillSpan(d, n, v);
}

void xorPixels(uint32_t *d, LONG n, uint32_t v) {
  checkSpan(d, n);
  xorSpan(d, n, v);
}

// d[i] = s[map[i]] & keep: a row of a stretch read through its column map.
NEMBRA_VECTOR_CLONES void gatherPixels(uint32_t *d, const uint32_t *s, const int *map, LONG n, uint32_t keep) {
  for (LONG i = 0; i < n; ++i) d[i] = s[map[i]] & keep;
}

void unpackMono(const uint8_t *row, int x, int n, uint32_t *out) {
  for (int i = 0; i < n; ++i) out[i] = monoPixel(row, x + i) ? ~0u : 0u;
}

void packMono(uint8_t *row, int x, int n, const uint32_t *in) {
  int i = 0;
  // Whole bytes where the span covers them.
  for (; i < n && ((x + i) & 7); ++i) setMonoPixel(row, x + i, in[i] & 1);
  for (; i + 8 <= n; i += 8) {
    uint8_t byte = 0;
    for (int b = 0; b < 8; ++b) byte = static_cast<uint8_t>(byte << 1 | (in[i + b] & 1));
    row[(x + i) >> 3] = byte;
  }
  for (; i < n; ++i) setMonoPixel(row, x + i, in[i] & 1);
}

// Sets the bits [x, x + n) of a monochrome row to `on`, whole bytes at once.
void fillMonoBits(uint8_t *row, LONG x, LONG n, bool on) {
  const uint8_t all = on ? 0xFF : 0x00;
  for (; n > 0 && (x & 7); ++x, --n) setMonoPixel(row, x, on);
  if (n >= 8) {
    std::memset(row + (x >> 3), all, static_cast<size_t>(n >> 3));
    x += n & ~LONG{7};
    n &= 7;
  }
  for (; n > 0; ++x, --n) setMonoPixel(row, x, on);
}

// Copies the bits [sx, sx + n) of one monochrome row to [x, x + n) of
// another; whole bytes at once when both start at the same bit of a byte.
void copyMonoBits(uint8_t *to, LONG x, const uint8_t *from, LONG sx, LONG n) {
  if (((x ^ sx) & 7) == 0) {
    for (; n > 0 && (x & 7); ++x, ++sx, --n) setMonoPixel(to, x, monoPixel(from, sx));
    if (n >= 8) {
      std::memmove(to + (x >> 3), from + (sx >> 3), static_cast<size_t>(n >> 3));
      const LONG whole = n & ~LONG{7};
      x += whole, sx += whole, n &= 7;
    }
  }
  for (; n > 0; ++x, ++sx, --n) setMonoPixel(to, x, monoPixel(from, sx));
}

// Reads source pixels in the destination's format. `direct` answers a
// pointer into the source row when no conversion is needed.
struct SourceReader {
  const Source *source;
  bool destinationMono;
  bool destinationIndexed;

  SourceReader(const Source *from, const Surface &destination)
      : source(from), destinationMono(destination.mono()), destinationIndexed(destination.indexed()) {}

  const uint32_t *direct(int sy, int sx) const {
    const Surface &s = *source->surface;
    if (destinationMono || s.mono() || s.indexed() != destinationIndexed) return nullptr;
    return s.row32(sy) + sx;
  }
  uint32_t pixel(const uint8_t *row, int sx) const {
    const Surface &s = *source->surface;
    if (s.mono()) {
      bool bit = monoPixel(row, sx);
      return destinationMono ? (bit ? ~0u : 0u) : (bit ? source->one : source->zero);
    }
    uint32_t p = reinterpret_cast<const uint32_t *>(row)[sx] & s.keep();
    if (!destinationMono) {
      if (s.indexed() == destinationIndexed) return p;
      return s.indexed() ? source->colors[p] : source->toValue(source->context, p);
    }
    bool one = source->byLightness ? pixelIsLight(s.indexed() ? source->colors[p] : p) : p == source->background;
    return one ? ~0u : 0u;
  }
};

template <class FetchS, class FetchM>
void runRows(Surface &dst, Clip clip, RECT rect, const Pattern &pattern, uint8_t rop, bool hasMask, uint8_t back,
             bool usesP, bool usesS, bool patternMasked, FetchS fetchS, FetchM fetchM);

// The generic row loop. FetchS(y, x, n, buffer) answers the source values
// of row y, columns [x, x + n) (the buffer or a pointer of its own);
// FetchM fills the mask (0 or all ones) the same way.
template <class FetchS, class FetchM>
void run(Surface &dst, Clip clip, RECT rect, const Pattern &pattern, uint8_t rop, bool hasMask, uint8_t back,
         FetchS fetchS, FetchM fetchM) {
  bool usesP = ropUsesPattern(rop) || (hasMask && ropUsesPattern(back));
  bool usesS = ropUsesSource(rop) || (hasMask && ropUsesSource(back));
  if (usesP && pattern.hollow) return;
  if (!hasMask && rop == 0xAA) return;
  bool patternMasked = usesP && pattern.masked;
  bool mono = dst.mono();
  uint32_t keep = dst.keep();
  bool general = hasMask || patternMasked;
  bool solidP = !usesP || pattern.solid;
  uint32_t ps = pattern.value;

  // Monochrome fills that set every bit one way (clearing a mask, painting
  // it white): whole bytes.
  if (mono && !general && solidP && !usesS && !ropUsesDestination(rop)) {
    const bool on = evalScalar(rop, ps, 0, 0, keep) & 1;
    for (size_t c = 0; c < clip.count; ++c) {
      RECT r;
      if (!rectIntersect(clip.rects[c], rect, r)) continue;
      for (LONG y = r.top; y < r.bottom; ++y) fillMonoBits(dst.row(y), r.left, r.right - r.left, on);
    }
    return;
  }
  // Whole-span paths for the common codes on colour surfaces.
  if (!mono && !general && solidP && !usesS && (!ropUsesDestination(rop) || rop == 0x55 || rop == 0x5A)) {
    uint32_t value = evalScalar(rop, ps, 0, 0, keep);  // for the XORs: P ^ 0 or ~0
    bool fill = !ropUsesDestination(rop);
    for (size_t c = 0; c < clip.count; ++c) {
      RECT r;
      if (!rectIntersect(clip.rects[c], rect, r)) continue;
      for (LONG y = r.top; y < r.bottom; ++y) {
        if (fill) fillPixels(dst.row32(y) + r.left, r.right - r.left, value);
        else xorPixels(dst.row32(y) + r.left, r.right - r.left, value);
      }
    }
    return;
  }
  runRows(dst, clip, rect, pattern, rop, hasMask, back, usesP, usesS, patternMasked, fetchS, fetchM);
}

// The row loop of every other case, chunk by chunk through buffers.
template <class FetchS, class FetchM>
void runRows(Surface &dst, Clip clip, RECT rect, const Pattern &pattern, uint8_t rop, bool hasMask, uint8_t back,
             bool usesP, bool usesS, bool patternMasked, FetchS fetchS, FetchM fetchM) {
  bool mono = dst.mono();
  uint32_t keep = dst.keep();
  bool general = hasMask || patternMasked;
  bool solidP = !usesP || pattern.solid;
  uint32_t ps = pattern.value;
  bool copy = !mono && !general && rop == 0xCC;
  alignas(64) uint32_t dbuf[kChunk], sbuf[kChunk], pbuf[kChunk], mbuf[kChunk], fore[kChunk], backOut[kChunk];
  static const uint32_t zeros[kChunk] = {};
  EvalRow evalFore = kEval[rop], evalBack = kEval[back];

  for (size_t c = 0; c < clip.count; ++c) {
    RECT r;
    if (!rectIntersect(clip.rects[c], rect, r)) continue;
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; x += kChunk) {
        int n = static_cast<int>(std::min<LONG>(kChunk, r.right - x));
        uint32_t *d;
        if (mono) {
          unpackMono(dst.row(y), x, n, dbuf);
          d = dbuf;
        } else {
          d = dst.row32(y) + x;
        }
        const uint32_t *s = usesS ? fetchS(y, x, n, sbuf) : zeros;
        if (copy) {
          std::memmove(d, s, n * sizeof(uint32_t));
          continue;
        }
        const uint32_t *p = nullptr;
        if (!solidP) {
          const uint32_t *tileRow = pattern.tile[y & 7];
          for (int i = 0; i < n; ++i) pbuf[i] = tileRow[(x + i) & 7];
          p = pbuf;
        }
        if (!general) {
          evalFore(p, ps, s, d, d, n, keep);
        } else {
          evalFore(p, ps, s, d, fore, n, keep);
          if (hasMask) {
            evalBack(p, ps, s, d, backOut, n, keep);
            fetchM(y, x, n, mbuf);
            for (int i = 0; i < n; ++i) fore[i] = (mbuf[i] & fore[i]) | (~mbuf[i] & backOut[i]);
          }
          if (patternMasked) {
            uint8_t paints = pattern.paints[y & 7];
            for (int i = 0; i < n; ++i)
              if (!((paints >> ((x + i) & 7)) & 1)) fore[i] = d[i];
          }
          std::memcpy(d, fore, n * sizeof(uint32_t));
        }
        if (mono) packMono(dst.row(y), x, n, dbuf);
      }
    }
  }
}

// A copy of the part of `surface` inside `area`, for blits whose source is
// their own destination.
void snapshot(const Surface &surface, const RECT &area, Surface &copy, int &offsetX, int &offsetY) {
  surfaceAllocate(copy, area.right - area.left, area.bottom - area.top, surface.bpp);
  copy.index = surface.index;
  for (LONG y = area.top; y < area.bottom; ++y) {
    if (surface.mono()) {
      for (LONG x = area.left; x < area.right; ++x)
        setMonoPixel(copy.row(y - area.top), x - area.left, monoPixel(surface.row(y), x));
    } else {
      std::memcpy(copy.row32(y - area.top), surface.row32(y) + area.left, (area.right - area.left) * 4);
    }
  }
  offsetX = area.left;
  offsetY = area.top;
}

// The source of a whole-surface blit, read from a copy when it is the
// destination itself.
Source apart(const Surface &surface, const Source &source, uint8_t rop, Surface &copy) {
  Source from = source;
  if (source.surface == &surface && ropUsesSource(rop)) {
    int ox, oy;
    snapshot(surface, surface.rect(), copy, ox, oy);
    from.surface = &copy;
  }
  return from;
}

// Without a mask every pixel is inside.
auto noMask = [](LONG, LONG, int n, uint32_t *mask) { std::fill_n(mask, n, ~0u); };

// A code that reads a source sees zeros.
auto noSource = [](LONG, LONG, int, uint32_t *buffer) -> const uint32_t * {
  std::fill_n(buffer, kChunk, 0u);
  return buffer;
};

// Reads a mask as 0 or all ones, bits outside the mask surface as 0.
struct MaskReader {
  const Mask &mask;
  void operator()(LONG y, LONG x, int n, uint32_t *buffer) const {
    const Surface &m = *mask.surface;
    int my = y + mask.dy;
    if (my < 0 || my >= m.height) {
      std::fill_n(buffer, n, 0u);
      return;
    }
    const uint8_t *row = m.row(my);
    for (int i = 0; i < n; ++i) {
      int mx = x + i + mask.dx;
      buffer[i] = mx >= 0 && mx < m.width && monoPixel(row, mx) ? ~0u : 0u;
    }
  }
};

}  // namespace

uint8_t ropFromRop2(int rop2) {
  // The binary code's truth table, indexed by P << 1 | D.
  int table = (rop2 - 1) & 15;
  uint8_t rop = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((table >> (p << 1 | d)) & 1) rop = static_cast<uint8_t>(rop | (1 << i));
  }
  return rop;
}

void rasterFill(Surface &surface, Clip clip, RECT rect, const Pattern &pattern, uint8_t rop) {
  run(surface, clip, rect, pattern, rop, false, 0xAA, noSource, noMask);
}

void rasterFillSpans(Surface &surface, Clip clip, const Span *spans, size_t count, const Pattern &pattern,
                     uint8_t rop) {
  // The parts of the spans inside the clip become one clip list of
  // one-row rectangles, filled in one pass.
  std::vector<RECT> pieces;
  pieces.reserve(count);
  RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const RECT *clipEnd = clip.rects + clip.count;
  for (size_t i = 0; i < count; ++i) {
    const Span &s = spans[i];
    // The clip's band holding row y: rectangles are sorted by top, and the
    // rectangles of a band share their top and bottom.
    const RECT *r = std::upper_bound(clip.rects, clipEnd, s.y, [](LONG y, const RECT &c) { return y < c.bottom; });
    for (; r != clipEnd && r->top <= s.y; ++r) {
      LONG x0 = std::max(s.x0, r->left), x1 = std::min(s.x1, r->right);
      if (x0 >= x1) continue;
      pieces.push_back(RECT{x0, s.y, x1, s.y + 1});
      box.left = std::min(box.left, x0);
      box.right = std::max(box.right, x1);
      box.top = std::min(box.top, s.y);
      box.bottom = std::max(box.bottom, s.y + 1);
    }
  }
  if (pieces.empty()) return;
  run(surface, Clip{pieces.data(), pieces.size()}, box, pattern, rop, false, 0xAA, noSource, noMask);
}

void rasterFillMask(Surface &surface, Clip clip, RECT rect, const Mask &mask, const Pattern &pattern, uint8_t rop) {
  const Surface &m = *mask.surface;
  // The common case of text: a solid colour copied where the mask is set.
  if (!surface.mono() && rop == 0xF0 && !pattern.hollow && pattern.solid && !pattern.masked) {
    uint32_t value = pattern.value;
    for (size_t c = 0; c < clip.count; ++c) {
      RECT r;
      if (!rectIntersect(clip.rects[c], rect, r)) continue;
      // Only rows and columns the mask surface covers can be set.
      r.left = std::max<LONG>(r.left, -mask.dx);
      r.right = std::min<LONG>(r.right, m.width - mask.dx);
      r.top = std::max<LONG>(r.top, -mask.dy);
      r.bottom = std::min<LONG>(r.bottom, m.height - mask.dy);
      for (LONG y = r.top; y < r.bottom; ++y) {
        const uint8_t *bits = m.row(y + mask.dy);
        uint32_t *d = surface.row32(y);
        LONG x = r.left;
        while (x < r.right) {
          int mx = x + mask.dx;
          uint8_t byte = bits[mx >> 3];
          if (!(mx & 7) && !byte && x + 8 <= r.right) {  // eight clear pixels
            x += 8;
            continue;
          }
          if ((byte >> (7 - (mx & 7))) & 1) d[x] = value;
          ++x;
        }
      }
    }
    return;
  }
  run(surface, clip, rect, pattern, rop, true, 0xAA, noSource, MaskReader{mask});
}

namespace {

// A solid colour painted through a monochrome source onto a colour surface
// with DSPDxax (the pattern where the source is all ones, the destination
// where it is 0) or PSDPxax (the other way round): how clip masks are
// painted. Answers false, doing nothing, when the source's two values are
// not each 0 or all ones, so that the operation would mix them.
bool paintThroughMono(Surface &surface, Clip clip, RECT rect, const Source &from, int sourceDx, int sourceDy,
                      const Pattern &pattern, uint8_t rop) {
  if ((rop != 0xE2 && rop != 0xB8) || surface.mono() || !from.surface->mono()) return false;
  if (pattern.hollow || !pattern.solid || pattern.masked) return false;
  const uint32_t keep = surface.keep();
  const uint32_t zero = from.zero & keep, one = from.one & keep;
  if ((zero != 0 && zero != keep) || (one != 0 && one != keep) || zero == one) return false;
  // The source bit that paints: the one whose value is all ones for DSPDxax.
  const unsigned paintBit = (rop == 0xE2) == (one == keep) ? 1u : 0u;
  const uint32_t value = pattern.value & keep;
  const Surface &src = *from.surface;
  for (size_t c = 0; c < clip.count; ++c) {
    RECT r;
    if (!rectIntersect(clip.rects[c], rect, r)) continue;
    for (LONG y = r.top; y < r.bottom; ++y) {
      const uint8_t *bits = src.row(y + sourceDy);
      uint32_t *d = surface.row32(y);
      const uint8_t paintAll = paintBit ? 0xFF : 0x00;
      LONG x = r.left;
      while (x < r.right) {
        const int sx = x + sourceDx;
        if (!(sx & 7) && x + 8 <= r.right) {  // a whole source byte: mostly all one way
          const uint8_t byte = bits[sx >> 3];
          if (byte == paintAll) {
            std::fill_n(d + x, 8, value);
            x += 8;
            continue;
          }
          if (byte == static_cast<uint8_t>(~paintAll)) {
            for (int k = 0; k < 8; ++k) d[x + k] &= keep;
            x += 8;
            continue;
          }
        }
        const unsigned bit = (bits[sx >> 3] >> (7 - (sx & 7))) & 1u;
        d[x] = bit == paintBit ? value : d[x] & keep;
        ++x;
      }
    }
  }
  return true;
}

// Whether the clip's rectangles lie in bands as regions keep them: each one
// in the band of the one before it (same top and bottom, to its right) or
// wholly below it.
bool banded(const Clip &clip) {
  for (size_t c = 1; c < clip.count; ++c) {
    const RECT &a = clip.rects[c - 1];
    const RECT &b = clip.rects[c];
    const bool sameBand = b.top == a.top && b.bottom == a.bottom && b.left >= a.right;
    if (!sameBand && b.top < a.bottom) return false;
  }
  return true;
}

// A colour copy of a surface onto itself without a copy of the source: the
// bands, the rectangles of a band and the rows of a rectangle are taken in
// the order that reads every source pixel before any write reaches it
// (bottom up when the source lies above, right to left when it lies to the
// left), each row moved with memmove. The pixels come out as a copy made
// first would give them.
void copyWithin(Surface &surface, Clip clip, const RECT &rect, int sourceDx, int sourceDy) {
  const bool bottomUp = sourceDy < 0;
  const bool rightToLeft = sourceDx < 0;
  auto copyRect = [&](const RECT &clipRect) {
    RECT r;
    if (!rectIntersect(clipRect, rect, r)) return;
    const size_t bytes = static_cast<size_t>(r.right - r.left) * sizeof(uint32_t);
    for (LONG i = 0; i < r.bottom - r.top; ++i) {
      const LONG y = bottomUp ? r.bottom - 1 - i : r.top + i;
      std::memmove(surface.row32(y) + r.left, surface.row32(y + sourceDy) + r.left + sourceDx, bytes);
    }
  };
  // The bands as index ranges, in order from the top.
  std::vector<std::pair<size_t, size_t>> bands;
  for (size_t c = 0; c < clip.count; ++c) {
    if (bands.empty() || clip.rects[c].top != clip.rects[bands.back().first].top)
      bands.emplace_back(c, c + 1);
    else
      bands.back().second = c + 1;
  }
  for (size_t b = 0; b < bands.size(); ++b) {
    const auto [first, end] = bands[bottomUp ? bands.size() - 1 - b : b];
    for (size_t k = 0; k < end - first; ++k) copyRect(clip.rects[rightToLeft ? end - 1 - k : first + k]);
  }
}

}  // namespace

void rasterBlit(Surface &surface, Clip clip, RECT rect, const Source &source, int sourceDx, int sourceDy,
                const Pattern &pattern, uint8_t rop, const Mask *mask, uint8_t back) {
  // Only destination pixels whose source exists, when the source is read.
  const Surface &src = *source.surface;
  bool usesSource = ropUsesSource(rop) || (mask && ropUsesSource(back));
  RECT sourceArea{-sourceDx, -sourceDy, src.width - sourceDx, src.height - sourceDy};
  if (usesSource && !rectIntersect(rect, sourceArea, rect)) return;
  // A colour copy onto the same surface (a window's contents moved on the
  // screen) moves its rows in place.
  if (&src == &surface && !mask && rop == 0xCC && !surface.mono() && banded(clip)) {
    copyWithin(surface, clip, rect, sourceDx, sourceDy);
    return;
  }
  Source from = source;
  Surface copy;
  if (&src == &surface && usesSource) {
    int ox, oy;
    snapshot(src, RECT{rect.left + sourceDx, rect.top + sourceDy, rect.right + sourceDx, rect.bottom + sourceDy},
             copy, ox, oy);
    from.surface = &copy;
    sourceDx -= ox;
    sourceDy -= oy;
  }
  // Colour to colour copies: whole rows.
  if (!mask && rop == 0xCC && !surface.mono() && !from.surface->mono() &&
      surface.indexed() == from.surface->indexed()) {
    for (size_t c = 0; c < clip.count; ++c) {
      RECT r;
      if (!rectIntersect(clip.rects[c], rect, r)) continue;
      for (LONG y = r.top; y < r.bottom; ++y)
        std::memcpy(surface.row32(y) + r.left, from.surface->row32(y + sourceDy) + r.left + sourceDx,
                    (r.right - r.left) * sizeof(uint32_t));
    }
    return;
  }
  // Monochrome to monochrome copies (a mask into the clip mask): the bits as they are.
  if (!mask && rop == 0xCC && surface.mono() && from.surface->mono()) {
    for (size_t c = 0; c < clip.count; ++c) {
      RECT r;
      if (!rectIntersect(clip.rects[c], rect, r)) continue;
      for (LONG y = r.top; y < r.bottom; ++y)
        copyMonoBits(surface.row(y), r.left, from.surface->row(y + sourceDy), r.left + sourceDx, r.right - r.left);
    }
    return;
  }
  if (!mask && paintThroughMono(surface, clip, rect, from, sourceDx, sourceDy, pattern, rop)) return;
  SourceReader reader(&from, surface);
  bool expand = from.surface->mono() && !surface.mono();
  auto fetchS = [&](LONG y, LONG x, int n, uint32_t *buffer) -> const uint32_t * {
    int sy = y + sourceDy, sx = x + sourceDx;
    if (const uint32_t *row = reader.direct(sy, sx)) return row;
    const uint8_t *row = from.surface->row(sy);
    if (expand) {  // monochrome to colour, the common case of masks and glyphs
      uint32_t zero = from.zero, flip = from.zero ^ from.one;
      auto bit = [&](int b) { return zero ^ (flip & (0u - ((row[b >> 3] >> (7 - (b & 7))) & 1u))); };
      int i = 0;
      for (; i < n && ((sx + i) & 7); ++i) buffer[i] = bit(sx + i);
      for (; i + 8 <= n; i += 8) {  // a whole source byte
        unsigned byte = row[(sx + i) >> 3];
        for (int k = 0; k < 8; ++k) buffer[i + k] = zero ^ (flip & (0u - ((byte >> (7 - k)) & 1u)));
      }
      for (; i < n; ++i) buffer[i] = bit(sx + i);
      return buffer;
    }
    for (int i = 0; i < n; ++i) buffer[i] = reader.pixel(row, sx + i);
    return buffer;
  };
  if (!mask) {
    run(surface, clip, rect, pattern, rop, false, back, fetchS, noMask);
    return;
  }
  run(surface, clip, rect, pattern, rop, true, back, fetchS, MaskReader{*mask});
}

void rasterStretch(Surface &surface, Clip clip, RECT rect, const Source &source, const std::vector<int> &columns,
                   const std::vector<int> &rows, const Pattern &pattern, uint8_t rop) {
  // The maps are monotonic, so the columns and rows that have a source
  // form one range each.
  auto range = [](const std::vector<int> &map, LONG origin, LONG &from, LONG &to) {
    size_t first = 0, last = map.size();
    while (first < last && map[first] < 0) ++first;
    while (last > first && map[last - 1] < 0) --last;
    from = origin + static_cast<LONG>(first);
    to = origin + static_cast<LONG>(last);
  };
  const LONG columnOrigin = rect.left, rowOrigin = rect.top;
  RECT limit;
  range(columns, rect.left, limit.left, limit.right);
  range(rows, rect.top, limit.top, limit.bottom);
  if (!rectIntersect(rect, limit, rect)) return;
  Surface copy;
  Source from = apart(surface, source, rop, copy);
  const Surface &src = *from.surface;
  // Colour pixels of the destination's kind: read through the column map
  // as they are, no conversion.
  const bool direct = !surface.mono() && !src.mono() && src.indexed() == surface.indexed();
  const uint32_t sourceKeep = src.keep();

  if (direct && rop == 0xCC) {
    // Plain copies: each row gathers its source row through the column
    // map, or, when it maps to the same source row as the row above it,
    // copies that row's finished pixels.
    for (size_t c = 0; c < clip.count; ++c) {
      RECT r;
      if (!rectIntersect(clip.rects[c], rect, r)) continue;
      const int *map = columns.data() + (r.left - columnOrigin);
      const LONG width = r.right - r.left;
      int previous = -1;
      for (LONG y = r.top; y < r.bottom; ++y) {
        int sy = rows[y - rowOrigin];
        uint32_t *d = surface.row32(y) + r.left;
        if (sy == previous) {
          std::memcpy(d, surface.row32(y - 1) + r.left, width * sizeof(uint32_t));
          continue;
        }
        gatherPixels(d, src.row32(sy), map, width, sourceKeep);
        previous = sy;
      }
    }
    return;
  }

  SourceReader reader(&from, surface);
  auto fetchS = [&](LONG y, LONG x, int n, uint32_t *buffer) -> const uint32_t * {
    const int *map = columns.data() + (x - columnOrigin);
    if (direct) {
      gatherPixels(buffer, src.row32(rows[y - rowOrigin]), map, n, sourceKeep);
      return buffer;
    }
    const uint8_t *row = src.row(rows[y - rowOrigin]);
    for (int i = 0; i < n; ++i) buffer[i] = reader.pixel(row, map[i]);
    return buffer;
  };
  run(surface, clip, rect, pattern, rop, false, 0xAA, fetchS, noMask);
}

std::vector<int> stretchMap(int64_t first, int count, int64_t n, int64_t start, int64_t m, bool flip, int limit) {
  std::vector<int> map(count);
  for (int k = 0; k < count; ++k) {
    int64_t i = first + k;
    int64_t j = static_cast<int64_t>((static_cast<__int128>(2 * i + 1) * m) / (2 * n));
    if (flip) j = m - 1 - j;
    int64_t v = start + j;
    map[k] = v >= 0 && v < limit ? static_cast<int>(v) : -1;
  }
  return map;
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// A surface of this many bytes or more gets pages of its own.
constexpr size_t kMappedSurfaceBytes = size_t(1) << 20;

// Zeroed memory of `bytes` for a large surface, mapped on a 2 MiB boundary
// in whole 2 MiB blocks that the system may back with huge pages: the first
// write into each fresh 4 KiB page is a fault of its own, which costs tens
// of microseconds on a virtual machine, and the screen's surface holds
// hundreds of them. `*mapped` receives the bytes mapped; null when the
// memory comes from calloc instead (a small surface, a failed mapping, and
// the address sanitizer's builds, which check calloc's blocks' bounds).
uint8_t *mapSurface(size_t bytes, size_t *mapped) {
#ifdef NEMBRA_CHECK_SPANS
  (void)bytes;
  (void)mapped;
  return nullptr;
#else
  if (bytes < kMappedSurfaceBytes) return nullptr;
  size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void *area = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(area, aligned - start);
  size_t tail = start + size + kHugePage - (aligned + size);
  if (tail) munmap(reinterpret_cast<void *>(aligned + size), tail);
  madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
  *mapped = size;
  return reinterpret_cast<uint8_t *>(aligned);
#endif
}

}  // namespace

void FreeSurfaceMemory::operator()(uint8_t *memory) const {
  if (mapped) munmap(memory, mapped);
  else std::free(memory);
}

bool surfaceAllocate(Surface &surface, int width, int height, int bpp) {
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return false;
  ptrdiff_t stride = bpp == 1 ? ((width + 31) / 32) * 4 : ptrdiff_t(width) * 4;
  size_t bytes = size_t(stride) * size_t(height), mapped = 0;
  uint8_t *memory = mapSurface(bytes, &mapped);
  if (!memory) memory = static_cast<uint8_t *>(std::calloc(bytes, 1));
  if (!memory) return false;
  surface.storage = std::unique_ptr<uint8_t, FreeSurfaceMemory>(memory, FreeSurfaceMemory{mapped});
  surface.width = width;
  surface.height = height;
  surface.bpp = bpp;
  surface.bits = memory;
  surface.stride = stride;
  return true;
}

void surfaceAttach(Surface &surface, int width, int height, int bpp, uint8_t *top, ptrdiff_t stride) {
  surface.storage.reset();
  surface.width = width;
  surface.height = height;
  surface.bpp = bpp;
  surface.bits = top;
  surface.stride = stride;
}

}  // namespace platform::gdi
