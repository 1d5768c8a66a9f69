// The metric table the platform installs, and the measuring functions over
// it.
#include <cstdint>

#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/font/vfont.h"

namespace {

// Holds the table of metric functions and answers measuring calls through it, so the functions
// installed last decide every result. The zero functions below fill the table at start and later
// stand in for null entries, which lets callers use the metric slots without testing them. Text in
// a scribe is first made available as characters and a length, then goes to the same slot as a
// plain string. Installing a table also moves the generation number on, so that remembered metrics
// are dropped.
void noMaxAdvance(vfont *, vfixed *x, vfixed *y) { *x = *y = 0; }
void noBounds(vfont *, vrectFixed *rect) { *rect = vrectFixed{0, 0, 0, 0}; }
vfixed noAscent(vfont *) { return 0; }
vfixed noDescent(vfont *) { return 0; }
void noStringAdvance(vfont *, const char *, size_t, vfixed *x, vfixed *y) { *x = *y = 0; }
void noStringBounds(vfont *, const char *, size_t, vrectFixed *rect) { *rect = vrectFixed{0, 0, 0, 0}; }

// Widening to 64 bits keeps the added half from overflowing near the largest value. Halves round
// upwards: 0x18000 (1.5) gives 2, and -0x8000 (-0.5) gives 0.
int rounded(vfixed v) { return static_cast<int>((static_cast<int64_t>(v) + 0x8000) >> 16); }

// The scribe's text, in place or in a buffer, measured by slot 5.
void measure(vfont *font, vscribe *text, vfixed *x, vfixed *y) {
  vstrUseScribeText(text, "fonts measure 8-bit text", "vfontScribeAdvance",
                    [&](const char *characters, size_t length) {
                      vfontMetrics.stringAdvance(font, characters, length, x, y);
                    });
}

}  // namespace

vfontMetricTable vfontMetrics = {nullptr,   noMaxAdvance,    noBounds,      noAscent,
                                 noDescent, noStringAdvance, noStringBounds};

uint32_t _vfontMetricsGeneration = 1;

void vfontMetricsChanged(void) {
  // 0 is never a generation, so a memo zeroed at start never matches.
  if (++_vfontMetricsGeneration == 0) _vfontMetricsGeneration = 1;
}

void vfontSetMetrics(const vfontMetricTable *table) {
  vfontMetricsChanged();
  // Slot 0 stays null whatever the given table holds there.
  vfontMetrics.unused = nullptr;
  vfontMetrics.maxAdvance = table->maxAdvance ? table->maxAdvance : noMaxAdvance;
  vfontMetrics.bounds = table->bounds ? table->bounds : noBounds;
  vfontMetrics.ascent = table->ascent ? table->ascent : noAscent;
  vfontMetrics.descent = table->descent ? table->descent : noDescent;
  vfontMetrics.stringAdvance = table->stringAdvance ? table->stringAdvance : noStringAdvance;
  vfontMetrics.stringBounds = table->stringBounds ? table->stringBounds : noStringBounds;
}

vfixed vfontGetMaxCharWidth(vfont *font) {
  // Both start unset, so an installed function must write both, even though only x is used here.
  vfixed x, y;
  vfontMetrics.maxAdvance(font, &x, &y);
  return x;
}

vfixed vfontGetHeight(vfont *font) {
  // In 32 bits, wrapping as 16.16 sums do.
  return static_cast<vfixed>(static_cast<uint32_t>(vfontMetrics.ascent(font)) +
                             static_cast<uint32_t>(vfontMetrics.descent(font)));
}

vfixed vfontStringWidth(vfont *font, const char *characters, size_t length) {
  vfixed x, y;
  vfontMetrics.stringAdvance(font, characters, length, &x, &y);
  return x;
}

void vfontStringAdvance(vfont *font, const char *characters, size_t length, int *x, int *y) {
  vfixed fx, fy;
  vfontMetrics.stringAdvance(font, characters, length, &fx, &fy);
  *x = rounded(fx), *y = rounded(fy);
}

void vfontScribeAdvanceFixed(vfont *font, vscribe *text, vfixed *x, vfixed *y) { measure(font, text, x, y); }

void vfontScribeAdvance(vfont *font, vscribe *text, int *x, int *y) {
  vfixed fx, fy;
  measure(font, text, &fx, &fy);
  *x = rounded(fx), *y = rounded(fy);
}
