// Line layout: where a display line ends (line end, word wrap at the
// ruler's right indent, or the end of the characters), the x of every
// character with the styles and ruler in force, tabs, invisible characters
// and key codes, justification, and the line's ascent and descent. The
// images of invisible characters are here too.
//
// x is kept in 64 bits while a line is laid out and saturated when stored:
// 16.16 values hold at most 32767 pixels, and 0x3FFFFFFF marks the
// buffer's end, so no stored x reaches it.
#include <algorithm>
#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "text/vtext.h"
#include "text/vtext_int.h"
#include "window/font/vfont.h"
#include "window/raster/vimage.h"

namespace {

constexpr int32_t kCapacityStep = 512;
constexpr int kScratchStep = 4;
constexpr int32_t kStretch = 4096;
constexpr int64_t kDefaultTabWidth = int64_t{48} << 16;
constexpr int64_t kLineEndWidth = int64_t{3} << 16;

// The module's attribute names, read once: they are interned for the
// process, and a line's layout asks for a dozen of them.
const vname *nameOf(int index) {
  static const vname *names[vtextNAME_COUNT];
  const vname *&name = names[index];
  if (!name) name = vtextGetName(index);
  return name;
}
const vname *literal(const char *text) { return vnameInternLiteral(text); }

vfixed saturateX(int64_t x) {
  return static_cast<vfixed>(std::clamp<int64_t>(x, -vtextLAYOUT_MAX_X, vtextLAYOUT_MAX_X));
}
int16_t saturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

bool isOn(const vtextAttributeList *list, const vname *name) {
  return vtextAttributesGet(list, name) == reinterpret_cast<vword>(vnameGetPredefined(vnameINDEX_On));
}

// A fixed or integer attribute, or the fallback when absent.
int64_t valueOr(const vtextAttributeList *list, const vname *name, int64_t fallback) {
  int32_t at = _vtextAttributesFind(list, name);
  return at < 0 ? fallback : static_cast<int64_t>(static_cast<int32_t>(list->values[at]));
}

vfixed advanceOf(vfont *font, const char *character) {
  vfixed x = 0, y = 0;
  vfontMetrics.stringAdvance(font, character, 1, &x, &y);
  return x;
}

// What the layout measured of the last font it entered: its ascent,
// descent and box, and each character's advance and glyph box as they are
// first asked for. Advances depend on the font alone, so the memo serves
// line after line while the lines keep their font; it is forgotten when
// another font is entered and whenever the font layer announces changed
// metrics (its generation moves on). A character's advance is known when
// it is not kUnmeasured (forgetting sets them all so); its glyph box is
// valid while its stamp equals the memo's epoch, which every forgetting
// moves on.
//
// kUnmeasured lies so far below any advance (a 16.16 value) that a sum of
// a few advances holding one stays below kUnmeasuredSum: a plain stretch
// checks four characters with one comparison.
constexpr int64_t kUnmeasured = -(int64_t{1} << 60);
constexpr int64_t kUnmeasuredSum = -(int64_t{1} << 59);
struct FontMemo {
  vfont *font;
  uint32_t generation;  // the font layer's when the memo was begun; 0: none
  uint32_t epoch;
  vfixed ascent, descent;
  vrectFixed box;
  int64_t advance[256];
  uint32_t boundsStamp[256];
  vrectFixed bounds[256];
};
FontMemo memo;

bool memoHolds(const vfont *font) {
  return memo.generation != 0 && memo.font == font && memo.generation == vfontGetMetricsGeneration();
}

// Begins the memo for the font unless it holds that font's metrics now.
void memoEnter(vfont *font) {
  if (memoHolds(font)) return;
  std::fill(std::begin(memo.advance), std::end(memo.advance), kUnmeasured);
  if (++memo.epoch == 0) {
    std::memset(memo.boundsStamp, 0, sizeof memo.boundsStamp);
    memo.epoch = 1;
  }
  memo.font = font;
  memo.generation = 0;
  // Measuring may itself announce a change (a font realised on first use):
  // the generation is read after it.
  memo.ascent = vfontMetrics.ascent(font);
  memo.descent = vfontMetrics.descent(font);
  memo.box = vrectFixed{};
  vfontMetrics.bounds(font, &memo.box);
  memo.generation = vfontGetMetricsGeneration();
}

vfixed memoAdvanceOf(vfont *font, const char *character) {
  if (!memoHolds(font)) return advanceOf(font, character);
  unsigned char c = static_cast<unsigned char>(*character);
  if (memo.advance[c] == kUnmeasured) {
    const vfixed advance = advanceOf(font, character);
    // A measurement that announced a change leaves nothing behind.
    if (!memoHolds(font)) return advance;
    memo.advance[c] = advance;
  }
  return static_cast<vfixed>(memo.advance[c]);
}

vrectFixed memoBoundsOf(vfont *font, const char *character) {
  vrectFixed glyph{};
  if (!memoHolds(font)) {
    vfontMetrics.stringBounds(font, character, 1, &glyph);
    return glyph;
  }
  unsigned char c = static_cast<unsigned char>(*character);
  if (memo.boundsStamp[c] != memo.epoch) {
    vfontMetrics.stringBounds(font, character, 1, &glyph);
    memo.bounds[c] = glyph;
    if (!memoHolds(font)) return glyph;
    memo.boundsStamp[c] = memo.epoch;
  }
  return memo.bounds[c];
}

vfixed fontAscent(vfont *font) { return memoHolds(font) ? memo.ascent : vfontMetrics.ascent(font); }
vfixed fontDescent(vfont *font) { return memoHolds(font) ? memo.descent : vfontMetrics.descent(font); }

// Copies a list of at most vtextKEPT_ATTRIBUTES attributes; false (and
// nothing kept) for a longer one.
bool keepAttributes(vtextKeptAttributes *kept, const vtextAttributeList &list) {
  kept->count = -1;
  if (list.count < 0 || list.count > vtextKEPT_ATTRIBUTES) return false;
  std::copy(list.names, list.names + list.count, kept->names);
  std::copy(list.values, list.values + list.count, kept->values);
  kept->count = list.count;
  return true;
}

[[gnu::always_inline]] inline bool sameAttributes(const vtextKeptAttributes &kept, const vtextAttributeList &list) {
  if (kept.count != list.count) return false;
  // A handful of words: a loop, not a call to memcmp.
  for (int32_t i = 0; i < list.count; ++i)
    if (kept.names[i] != list.names[i] || kept.values[i] != list.values[i]) return false;
  return true;
}

int imageWidth(const vimage *image) { return image ? image->pixmap.width : 0; }

// ---- glyph rings ----------------------------------------------------------------------------------

void ringReset(vtextGlyphRing *ring) {
  ring->index = -1;
  ring->count = 0;
}

int64_t ringCurrent(const vtextGlyphRing *ring) { return ring->value[ring->index]; }

// A value at least as large as the newest one is pushed.
void ringOffer(vtextGlyphRing *ring, vfixed value, int32_t offset) {
  if (ring->count && ring->value[ring->index] > value) return;
  ring->index = (ring->index + 1) % vtextGLYPH_RING_SIZE;
  ring->value[ring->index] = value;
  ring->offset[ring->index] = offset;
  if (ring->count < vtextGLYPH_RING_SIZE) ++ring->count;
}

// Drops the newest entries at offsets from `end` on; 1 when the ring had
// entries and lost them all.
bool ringCut(vtextGlyphRing *ring, int32_t end) {
  if (!ring->count) return false;
  while (ring->count && ring->offset[ring->index] >= end) {
    --ring->count;
    ring->index = ring->count ? (ring->index + vtextGLYPH_RING_SIZE - 1) % vtextGLYPH_RING_SIZE : -1;
  }
  return ring->count == 0;
}

// ---- plain stretches ------------------------------------------------------------------------------

// Measures characters from i up to `limit` while each is one the memo
// holds an advance for and not the tab: moves x (and the last non-blank's
// x, when asked) over them and answers where it stopped. Four characters
// at a time while all four are plain, then one at a time.
template <bool kNonBlank>
[[gnu::noinline]] int32_t measurePlainLoop(const char *characters, int32_t i, int32_t limit, int tab, int space,
                                           int64_t &x, int64_t &lastNonBlank) {
  const unsigned char *const source = reinterpret_cast<const unsigned char *>(characters);
  const int64_t *const advances = memo.advance;
  // Four copies of the tab character (none: no byte matches a value
  // above 255, so the test below never fires).
  const uint32_t tabs = tab >= 0 ? 0x01010101u * static_cast<uint32_t>(tab) : 0;
  const bool tabsMatter = tab >= 0;
  int64_t at = x, nonBlank = lastNonBlank;
  for (; i + 4 <= limit; i += 4) {
    uint32_t four;
    std::memcpy(&four, source + i, 4);
    // A zero byte in four ^ tabs: one of the four is the tab.
    const uint32_t v = four ^ tabs;
    if (tabsMatter && ((v - 0x01010101u) & ~v & 0x80808080u)) break;
    const unsigned c0 = source[i], c1 = source[i + 1], c2 = source[i + 2], c3 = source[i + 3];
    const int64_t a0 = advances[c0], a1 = advances[c1], a2 = advances[c2], a3 = advances[c3];
    // Summed in pairs: x waits for one addition per four characters.
    const int64_t sum = (a0 + a1) + (a2 + a3);
    if (sum < kUnmeasuredSum) break;
    if (kNonBlank) {
      const int64_t x0 = at + a0, x1 = x0 + a1, x2 = x1 + a2;
      if (static_cast<int>(c0) != space) nonBlank = x0;
      if (static_cast<int>(c1) != space) nonBlank = x1;
      if (static_cast<int>(c2) != space) nonBlank = x2;
      if (static_cast<int>(c3) != space) nonBlank = at + sum;
    }
    at += sum;
  }
  for (; i < limit; ++i) {
    const unsigned c = source[i];
    const int64_t advance = advances[c];
    if (static_cast<int>(c) == tab || advance == kUnmeasured) break;
    at += advance;
    if (kNonBlank && static_cast<int>(c) != space) nonBlank = at;
  }
  x = at;
  if (kNonBlank) lastNonBlank = nonBlank;
  return i;
}

int32_t measurePlain(const char *characters, int32_t i, int32_t limit, int tab, int space, bool nonBlanks, int64_t &x,
                     int64_t &lastNonBlank) {
  return nonBlanks ? measurePlainLoop<true>(characters, i, limit, tab, space, x, lastNonBlank)
                   : measurePlainLoop<false>(characters, i, limit, tab, space, x, lastNonBlank);
}

// Where the line's characters end at the latest: at its line end (a
// line-end character above 255 is none).
int32_t lineEndOf(const char *characters, int32_t available, int lineEnd) {
  if (lineEnd < 0 || lineEnd > 255) return available;
  const void *found = std::memchr(characters, lineEnd, static_cast<size_t>(available));
  return found ? static_cast<int32_t>(static_cast<const char *>(found) - characters) : available;
}

// The justification's shift of a line whose last non-blank ends at the x.
enum Justify { kJustifyNone, kJustifyHalf, kJustifyWhole };
int64_t justificationShift(Justify justify, int64_t rightIndent, int64_t lastNonBlank) {
  if (justify == kJustifyNone || lastNonBlank >= rightIndent) return 0;
  const int64_t shift = rightIndent - lastNonBlank;
  return justify == kJustifyHalf ? shift / 2 : shift;
}

// Whether the module's kept settings (see vtextLineSettings) serve a line
// of a text with this default style and ruler and no runs.
bool settingsHold(const vtextLineSettings &k, const vtextStyle *defaultStyle, const vtextRuler *ruler,
                  const vtextStyle *scratch, bool showHidden) {
  return k.valid && k.style == defaultStyle && k.ruler == ruler && k.scratch == scratch &&
         k.showHidden == static_cast<int>(showHidden) && k.generation == vfontGetMetricsGeneration() &&
         memoHolds(k.font) && sameAttributes(k.styleAttributes, defaultStyle->attributes) &&
         sameAttributes(k.rulerAttributes, ruler->attributes) && sameAttributes(k.scratchAttributes, scratch->attributes);
}

// ---- one layout -----------------------------------------------------------------------------------

// What a style gives the layout.
struct StyleState {
  vtextStyle *style;
  vfont *font;
  const vtextGraphic *graphic;
  bool hidden;  // "Hidden" "On" and hidden text not shown
  bool trackTops, trackBottoms;
  vfixed fontAscent, fontDescent;
};

// Every member but the run iterator (set up when the text has style runs)
// starts cleared: a layout is made for every line, and clearing the
// iterator's inline runs too cost as much as a short line's characters.
struct Layout {
  vtext *text = nullptr;
  vtextModule *module = nullptr;
  const char *characters = nullptr;
  int32_t available = 0;
  int32_t position = 0;
  int lineEnd = 0, tab = 0, space = 0;
  bool invisibles = false, keyCodes = false, showHidden = false;
  vtextStyle *defaultStyle = nullptr;
  vtextRunIterator styles;
  bool hasStyleRuns = false;
  int32_t nextChange = -1;  // -1: none
  int scratchUsed = 0;
  StyleState current{};
  // The ruler.
  const vtextRuler *ruler = nullptr;
  vtextRuler *rulerCopy = nullptr;
  int64_t tabWidth = 0, rightIndent = 0, leftIndent = 0, firstLineIndent = 0, rulerAscent = 0, rulerDescent = 0;
  bool hasLeftIndent = false, wrap = false, firstLine = false;
  // How the ruler's justification shifts the line: not at all ("Left" or
  // none), by half the room left ("Center"), or by all of it.
  Justify justify = kJustifyNone;
  bool settingsReused = false;  // the setup came from the module's kept settings
  // Only the line's measures are wanted (its length, start and end x,
  // ascent and descent): plain stretches write no entries, and the buffer
  // is not kept as the layout of the line.
  bool measureOnly = false;
  bool styleChanged = false;  // an entry past the first names a style
  int32_t consumed = 0;

  ~Layout() {
    if (hasStyleRuns) vtextRunIteratorFree(&styles);
    if (rulerCopy) vinstanceDestroy(&rulerCopy->object.instance);
  }

  vtextLayoutEntry *entries() const { return module->layout; }

  void reserve(int32_t entries) {
    if (entries < module->layoutCapacity) return;
    int32_t capacity = module->layoutCapacity;
    while (capacity <= entries) capacity += kCapacityStep;
    module->layout = static_cast<vtextLayoutEntry *>(
        vmemRealloc(module->layout, sizeof(vtextLayoutEntry) * static_cast<size_t>(capacity)));
    module->layoutCapacity = capacity;
  }

  // A scratch style made again from the default style and the runs active
  // now (oldest first, so the newest run's values win), its font stored.
  vtextStyle *nextScratchStyle(const vtextRunIterator *runs) {
    if (scratchUsed == module->scratchStyleCount) {
      int32_t grown = module->scratchStyleCount + kScratchStep;
      module->scratchStyles = static_cast<vtextStyle **>(
          vmemRealloc(module->scratchStyles, sizeof(vtextStyle *) * static_cast<size_t>(grown)));
      for (; module->scratchStyleCount < grown; ++module->scratchStyleCount)
        module->scratchStyles[module->scratchStyleCount] =
            reinterpret_cast<vtextStyle *>(vinstanceCreate(module->styleClass));
    }
    vtextStyle *style = module->scratchStyles[scratchUsed++];
    vclassGetSlot(vobjectClassOf(&style->object), vobjectSLOT_COPY)(&defaultStyle->object, &style->object);
    if (runs)
      for (int32_t i = runs->count; i-- > 0;)
        if (const auto *from = static_cast<const vtextStyle *>(runs->runs[i]->data))
          vtextAttributesMerge(&from->attributes, &style->attributes);
    vfont *font = vtextStyleDetermineFont(style);
    vtextSetAttribute(&style->object, nameOf(vtextNAME_FONT), font, 0);
    return style;
  }

  void enter(vtextStyle *style) {
    StyleState &s = current;
    s.style = style;
    s.font = reinterpret_cast<vfont *>(vtextAttributesGet(&style->attributes, nameOf(vtextNAME_FONT)));
    s.graphic = reinterpret_cast<const vtextGraphic *>(vtextAttributesGet(&style->attributes, nameOf(vtextNAME_GRAPHIC)));
    s.hidden = !showHidden && isOn(&style->attributes, nameOf(vtextNAME_HIDDEN));
    memoEnter(s.font);
    s.fontAscent = memo.ascent;
    s.fontDescent = memo.descent;
    const vrectFixed box = memo.box;
    s.trackTops = _vtextAttributesFind(&style->attributes, nameOf(vtextNAME_ASCENT)) < 0 &&
                  static_cast<int64_t>(box.y) + box.height > s.fontAscent;
    s.trackBottoms = _vtextAttributesFind(&style->attributes, nameOf(vtextNAME_DESCENT)) < 0 &&
                     -static_cast<int64_t>(box.y) > s.fontDescent;
  }

  // Offers the glyph's extremes to the rings.
  void trackGlyph(const char *character, int32_t offset) {
    if (!current.trackTops && !current.trackBottoms) return;
    offerGlyph(memoBoundsOf(current.font, character), offset);
  }
  void offerGlyph(const vrectFixed &glyph, int32_t offset) {
    int64_t top = static_cast<int64_t>(glyph.y) + glyph.height, bottom = -static_cast<int64_t>(glyph.y);
    if (current.trackTops && top > current.fontAscent) ringOffer(&module->glyphTops, saturateX(top), offset);
    if (current.trackBottoms && bottom > current.fontDescent)
      ringOffer(&module->glyphBottoms, saturateX(bottom), offset);
  }

  // The x after a tab at x.
  int64_t tabFrom(int64_t x) const {
    const vtextTabStop *stops = ruler->tabs;
    const int32_t count = ruler->tabCount;
    const vtextTabStop *above = std::upper_bound(stops, stops + count, x, [](int64_t value, const vtextTabStop &stop) {
      return value < stop.position;
    });
    const bool beyondStops = count == 0 || x >= ruler->lastTab;
    if (firstLine && hasLeftIndent && leftIndent > x) {
      if (beyondStops || above == stops + count || leftIndent < above->position) return leftIndent;
      return above->position;
    }
    if (!beyondStops) return above->position;
    // The next multiple of the tab width above x (floor division, so
    // negative x steps the same way).
    int64_t steps = x / tabWidth - (x % tabWidth < 0 ? 1 : 0);
    return (steps + 1) * tabWidth;
  }

  // Where a wrapped line ends when the character at `over` overflowed.
  int32_t breakBefore(int32_t over) const {
    auto mayBreak = vclassGetSlot(vtextClassOf(text), vtextSLOT_IS_BREAK_CHAR);
    auto isBreak = [&](int32_t i) { return mayBreak(text, characters + i, available - i) == 0; };
    if (isBreak(over - 1)) return over;
    for (int32_t i = over - 2; i >= 0; --i)
      if (isBreak(i)) return i + 1;
    return over;
  }

  // Rebuilds both rings from the glyphs of the first n characters.
  void rebuildRings(int32_t n) {
    ringReset(&module->glyphTops);
    ringReset(&module->glyphBottoms);
    const vtextLayoutEntry *layout = entries();
    for (int32_t i = 0; i < n; ++i) {
      if (layout[i].style) enter(layout[i].style);
      unsigned char c = static_cast<unsigned char>(characters[i]);
      if (current.hidden || current.graphic || static_cast<int>(c) == tab || static_cast<int>(c) == lineEnd) continue;
      if (invisibles && vtextGetInvisibleImageAt(c, current.font)) continue;
      trackGlyph(characters + i, i);
    }
  }

  void setUp(int continuation) {
    vtextStyleRuler *record = text->styleRuler;
    defaultStyle = text->defaultStyle ? text->defaultStyle : module->defaultStyle;
    ruler = text->defaultRuler ? text->defaultRuler : module->defaultRuler;
    hasStyleRuns = record && record->styleRunCount;
    const bool hasRulerRuns = record && record->rulerRunCount;
    nextChange = -1;
    scratchUsed = 0;
    rulerCopy = nullptr;
    if (hasStyleRuns || hasRulerRuns || !reuseSettings()) {
      if (hasStyleRuns) {
        vtextRunIteratorInit(&styles, text, vtextStyleKind(), position);
        vtextRunIteratorNext(&styles);
      }
      if (hasRulerRuns) {
        vtextRunIterator rulers;
        vtextRunIteratorInit(&rulers, text, vtextRulerKind(), position);
        struct Free {
          vtextRunIterator *iterator;
          ~Free() { vtextRunIteratorFree(iterator); }
        } freeRulers{&rulers};
        vtextRunIteratorNext(&rulers);
        rulerCopy = vtextRulerCopy(const_cast<vtextRuler *>(ruler));
        for (int32_t i = rulers.count; i-- > 0;)
          if (const auto *from = static_cast<const vtextRuler *>(rulers.runs[i]->data))
            _vtextRulerMerge(from, rulerCopy);
        ruler = rulerCopy;
      }
      readRuler();
      enter(nextScratchStyle(hasStyleRuns ? &styles : nullptr));
      if (!hasStyleRuns && !hasRulerRuns) keepSettings();
    }
    if (hasStyleRuns && vtextRunIteratorNext(&styles)) nextChange = styles.position;
    firstLine = position == 0 || continuation == 0 ||
                static_cast<unsigned char>(characters[-1]) == static_cast<unsigned>(lineEnd);
  }

  // What the ruler gives the line.
  void readRuler() {
    const vtextAttributeList *attributes = &ruler->attributes;
    tabWidth = valueOr(attributes, nameOf(vtextNAME_TAB_WIDTH), kDefaultTabWidth);
    // A width of 0 or less (a stored ruler may hold one) would never step.
    if (tabWidth <= 0) tabWidth = kDefaultTabWidth;
    rightIndent = valueOr(attributes, nameOf(vtextNAME_RIGHT_INDENT), 0);
    hasLeftIndent = _vtextAttributesFind(attributes, nameOf(vtextNAME_LEFT_INDENT)) >= 0;
    leftIndent = valueOr(attributes, nameOf(vtextNAME_LEFT_INDENT), 0);
    wrap = isOn(attributes, nameOf(vtextNAME_WRAP)) && rightIndent > 0;
    firstLineIndent = valueOr(attributes, nameOf(vtextNAME_FIRST_LINE_INDENT), 0);
    rulerAscent = valueOr(attributes, nameOf(vtextNAME_ASCENT), 0);
    rulerDescent = valueOr(attributes, nameOf(vtextNAME_DESCENT), 0);
    auto justification =
        reinterpret_cast<const vname *>(vtextAttributesGet(attributes, nameOf(vtextNAME_JUSTIFICATION)));
    static const vname *left = literal("Left"), *center = literal("Center");
    justify = !justification || justification == left ? kJustifyNone
              : justification == center               ? kJustifyHalf
                                                      : kJustifyWhole;
  }

  // The style's part of the line's height: false when it has none (hidden).
  bool styleHeight(const vtextStyle *style, int64_t *ascent, int64_t *descent) const {
    if (!showHidden && isOn(&style->attributes, nameOf(vtextNAME_HIDDEN))) return false;
    auto *font = reinterpret_cast<vfont *>(vtextAttributesGet(&style->attributes, nameOf(vtextNAME_FONT)));
    int32_t at = _vtextAttributesFind(&style->attributes, nameOf(vtextNAME_DESCENT));
    *descent = at >= 0 ? static_cast<int32_t>(style->attributes.values[at])
                       : (static_cast<int64_t>(fontDescent(font)) + 0x8000) >> 16;
    at = _vtextAttributesFind(&style->attributes, nameOf(vtextNAME_ASCENT));
    *ascent = at >= 0 ? static_cast<int32_t>(style->attributes.values[at])
                      : (static_cast<int64_t>(fontAscent(font)) + 0x8000) >> 16;
    return true;
  }

  // A scratch style made from the default style alone has the default
  // style's font when the style names one and nothing that derives another
  // from it: then what the line takes depends on the attribute lists alone.
  bool plainFont() const {
    const vtextAttributeList *attributes = &defaultStyle->attributes;
    if (vclassGetSlot(module->styleClass, vtextStyleSLOT_DETERMINE_FONT) != _vtextStyleDetermineFontDefault)
      return false;
    if (!vtextAttributesGet(attributes, nameOf(vtextNAME_FONT))) return false;
    if (vtextStyleGetBoolean(defaultStyle, nameOf(vtextNAME_BOLD)) == 1) return false;
    if (vtextStyleGetBoolean(defaultStyle, nameOf(vtextNAME_ITALIC)) == 1) return false;
    const int32_t size = vtextAttributesGetIntegerValue(attributes, nameOf(vtextNAME_SIZE));
    return size == static_cast<int32_t>(0x80000000) || size < 0;
  }

  // Keeps what this line, without runs, took from the default style and
  // ruler, for the next one.
  void keepSettings() {
    vtextLineSettings &k = module->lineSettings;
    k.valid = 0;
    vtextStyle *scratch = module->scratchStyles[0];
    if (current.style != scratch || !plainFont() || !keepAttributes(&k.styleAttributes, defaultStyle->attributes) ||
        !keepAttributes(&k.rulerAttributes, ruler->attributes) ||
        !keepAttributes(&k.scratchAttributes, scratch->attributes))
      return;
    k.style = defaultStyle;
    k.ruler = ruler;
    k.scratch = scratch;
    k.showHidden = showHidden;
    k.tabWidth = tabWidth;
    k.rightIndent = rightIndent;
    k.leftIndent = leftIndent;
    k.firstLineIndent = firstLineIndent;
    k.ascent = rulerAscent;
    k.descent = rulerDescent;
    k.hasLeftIndent = hasLeftIndent;
    k.wrap = wrap;
    k.justification = justify;
    k.font = current.font;
    k.graphic = current.graphic;
    k.hidden = current.hidden;
    k.trackTops = current.trackTops;
    k.trackBottoms = current.trackBottoms;
    k.fontAscent = current.fontAscent;
    k.fontDescent = current.fontDescent;
    if (!styleHeight(scratch, &k.styleAscent, &k.styleDescent)) k.styleAscent = k.styleDescent = INT64_MIN;
    // Measuring may have announced a change: the memo then holds nothing.
    if (!memoHolds(current.font)) return;
    k.generation = vfontGetMetricsGeneration();
    k.valid = 1;
  }

  // Takes the kept settings when they still hold.
  bool reuseSettings() {
    const vtextLineSettings &k = module->lineSettings;
    vtextStyle *scratch = module->scratchStyles[0];
    if (!settingsHold(k, defaultStyle, ruler, scratch, showHidden)) return false;
    tabWidth = k.tabWidth;
    rightIndent = k.rightIndent;
    leftIndent = k.leftIndent;
    firstLineIndent = k.firstLineIndent;
    rulerAscent = k.ascent;
    rulerDescent = k.descent;
    hasLeftIndent = k.hasLeftIndent;
    wrap = k.wrap;
    justify = static_cast<Justify>(k.justification);
    scratchUsed = 1;
    current = StyleState{scratch,          k.font,          k.graphic,     k.hidden != 0, k.trackTops != 0,
                         k.trackBottoms != 0, k.fontAscent, k.fontDescent};
    settingsReused = true;
    return true;
  }

  // The line's ascent and descent from the ruler, the visible styles and
  // the glyph rings.
  void measureHeight(int32_t n) {
    int64_t ascent = rulerAscent, descent = rulerDescent;
    const vtextLayoutEntry *layout = entries();
    // Entry 0's style counts for an empty line too: it gives the line the
    // height the caret needs. The entries after it are read only when a
    // style changed inside the line (all of them are null otherwise).
    const int32_t scanned = styleChanged ? std::max(n, 1) : 1;
    for (int32_t i = 0; i < scanned; ++i) {
      vtextStyle *style = layout[i].style;
      if (!style) continue;
      int64_t a = 0, d = 0;
      const vtextLineSettings &k = module->lineSettings;
      if (i == 0 && settingsReused && k.generation == vfontGetMetricsGeneration()) {
        if (k.styleAscent == INT64_MIN) continue;
        a = k.styleAscent;
        d = k.styleDescent;
      } else if (!styleHeight(style, &a, &d)) {
        continue;
      }
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
    }
    if (module->glyphTops.count) ascent = std::max(ascent, ringCurrent(&module->glyphTops) >> 16);
    if (module->glyphBottoms.count) descent = std::max(descent, ringCurrent(&module->glyphBottoms) >> 16);
    module->lineAscent = saturate16(ascent);
    module->lineDescent = saturate16(descent);
  }

  // Lays out the characters from n on, up to `limit` and the next style
  // change, while each needs nothing but the advance (and glyph box) the
  // memo holds for it: no hidden text, graphic, key codes, invisibles, tab
  // or line end, and no measuring. Answers where it stopped; the character
  // there, if any, goes through the general steps. What it writes is what
  // those steps would write for the same characters.
  int32_t plainStretch(int32_t n, int32_t limit, int64_t &x, int64_t &lastNonBlank) {
    if (keyCodes || invisibles || current.hidden || current.graphic || !memoHolds(current.font)) return n;
    if (nextChange >= 0 && nextChange - position < limit) limit = nextChange - position;
    if (measureOnly) return measureStretch(n, limit, x, lastNonBlank);
    // A long line is laid out a stretch at a time: the buffer grows with
    // what is laid out, as it does one character at a time.
    limit = std::min(limit, n + kStretch);
    if (limit <= n) return n;
    reserve(limit + 1);
    const bool track = current.trackTops || current.trackBottoms;
    if (track) return wrap ? plainLoop<true, true>(n, limit, x, lastNonBlank) : plainLoop<true, false>(n, limit, x, lastNonBlank);
    return wrap ? plainLoop<false, true>(n, limit, x, lastNonBlank) : plainLoop<false, false>(n, limit, x, lastNonBlank);
  }

  // The loop of a plain stretch; the layout buffer has room up to `limit`.
  // What the loop reads stays in locals: the entries it writes could alias
  // the members.
  template <bool kTrack, bool kWrap>
  [[gnu::noinline]] int32_t plainLoop(int32_t i, int32_t limit, int64_t &x, int64_t &lastNonBlank) {
    const char *const source = characters;
    const int tabCharacter = tab, blank = space;
    const int64_t right = rightIndent;
    const uint32_t epoch = memo.epoch;
    vtextLayoutEntry *const layout = entries();
    int64_t at = x, nonBlank = lastNonBlank;
    for (; i < limit; ++i) {
      const unsigned char c = static_cast<unsigned char>(source[i]);
      const int64_t advance = memo.advance[c];
      if (static_cast<int>(c) == tabCharacter || advance == kUnmeasured) break;
      if (kTrack && memo.boundsStamp[c] != epoch) break;
      const int64_t next = at + advance;
      // An x the entries cannot hold (saturated) takes the general steps.
      if (static_cast<uint64_t>(next + vtextLAYOUT_MAX_X) > static_cast<uint64_t>(2 * int64_t{vtextLAYOUT_MAX_X}))
        break;
      const int64_t nextNonBlank = static_cast<int>(c) != blank ? next : nonBlank;
      // A character that overflows the wrap width takes the general steps.
      if (kWrap && nextNonBlank > right) break;
      if (kTrack) offerGlyph(memo.bounds[c], i);
      at = next;
      nonBlank = nextNonBlank;
      layout[i + 1] = {static_cast<vfixed>(at), nullptr};
    }
    x = at;
    lastNonBlank = nonBlank;
    return i;
  }

  // A plain stretch measured only: the x after it and the last non-blank's
  // x, no entries written (see measureOnly). The last non-blank is read
  // only to justify the line.
  int32_t measureStretch(int32_t i, int32_t limit, int64_t &x, int64_t &lastNonBlank) {
    return measurePlain(characters, i, limit, tab, space, justify != kJustifyNone, x, lastNonBlank);
  }

  // Shifts entries 0..n for the ruler's justification.
  void justifyLine(int32_t n, int64_t lastNonBlank) {
    const int64_t shift = justificationShift(justify, rightIndent, lastNonBlank);
    if (!shift) return;
    vtextLayoutEntry *layout = entries();
    // Measured only, the line's start is the one entry read.
    if (measureOnly) n = 0;
    for (int32_t i = 0; i <= n; ++i) layout[i].x = saturateX(static_cast<int64_t>(layout[i].x) + shift);
  }

  vtextLayoutEntry *run(int continuation) {
    setUp(continuation);
    // Measuring alone needs every entry but the first only when a style
    // changes in the line (its height reads their styles) or it wraps (the
    // break and the last non-blank are read back from them).
    measureOnly = measureOnly && !hasStyleRuns && !wrap;
    reserve(2);
    int64_t x = firstLine ? firstLineIndent : leftIndent;
    entries()[0] = {saturateX(x), current.style};
    int64_t lastNonBlank = x;
    int32_t n = 0;
    bool ended = false, broken = false;
    // Plain stretches stop at the line end.
    const int32_t lineEndAt = lineEndOf(characters, available, lineEnd);
    while (n < available && !ended) {
      n = plainStretch(n, lineEndAt, x, lastNonBlank);
      if (n >= available) break;
      const int32_t i = n;
      const char *character = characters + i;
      const unsigned char c = static_cast<unsigned char>(*character);
      vtextStyle *changed = nullptr;
      if (position + i == nextChange) {
        changed = nextScratchStyle(&styles);
        styleChanged = true;
        enter(changed);
        nextChange = vtextRunIteratorNext(&styles) ? styles.position : -1;
      }
      const bool isLineEnd = c == static_cast<unsigned>(lineEnd);
      ended = isLineEnd;
      if (current.hidden) {
        // No width; the last non-blank x stays.
      } else if (keyCodes) {
        if (current.graphic) {
          x += int64_t{current.graphic->width} << 16;
        } else {
          static const char digits[] = "0123456789ABCDEF";
          x += static_cast<int64_t>(advanceOf(current.font, " ")) + advanceOf(current.font, digits + (c >> 4)) +
               advanceOf(current.font, digits + (c & 15));
        }
        if (!isLineEnd && static_cast<int>(c) != space) lastNonBlank = x;
      } else if (static_cast<int>(c) == tab) {
        x = tabFrom(x);
        lastNonBlank = x;
      } else if (isLineEnd) {
        x += invisibles ? int64_t{imageWidth(vtextGetInvisibleImageByIndex(0))} << 16 : kLineEndWidth;
      } else {
        vimage *image = nullptr;
        int64_t advance = 0;
        if (current.graphic) {
          advance = int64_t{current.graphic->width} << 16;
        } else {
          if (invisibles) image = vtextGetInvisibleImage(c);
          if (!image) {
            advance = memoAdvanceOf(current.font, character);
            if (invisibles && advance == 0) image = vtextGetInvisibleImageByIndex(2);
          }
          if (image) advance = int64_t{imageWidth(image)} << 16;
          else trackGlyph(character, i);
        }
        x += advance;
        if (static_cast<int>(c) != space) lastNonBlank = x;
      }
      if (wrap && lastNonBlank > rightIndent) {
        if (i == 0) {
          ended = true;
        } else {
          broken = true;
          break;
        }
      }
      reserve(i + 2);
      vtextLayoutEntry *layout = entries();
      // Entry 0 has its style; a run never changes at the line's start.
      if (i > 0) layout[i].style = changed;
      layout[i + 1] = {saturateX(x), nullptr};
      n = i + 1;
    }
    vtextLayoutEntry *layout = entries();
    int64_t endX;
    if (broken) {
      n = breakBefore(n);
      endX = layout[n].x;
      int32_t last = n;
      while (last > 0 && static_cast<int>(static_cast<unsigned char>(characters[last - 1])) == space) --last;
      lastNonBlank = layout[last].x;
      bool lostTops = ringCut(&module->glyphTops, n), lostBottoms = ringCut(&module->glyphBottoms, n);
      if (lostTops || lostBottoms) rebuildRings(n);
    } else {
      endX = saturateX(x);
    }
    if (!measureOnly) {
      layout[n + 1] = {vtextLAYOUT_END_X, nullptr};
      if (n > 0) layout[n].style = nullptr;
    }
    justifyLine(n, lastNonBlank);
    measureHeight(n);
    module->lineEndX = saturateX(endX);
    consumed = n;
    return layout;
  }
};

// Measures a line the way the line tables ask for it (count, first
// entry, the module's line metrics) when it needs nothing but the kept
// settings and the memo: no runs, no view, the default style neither
// hidden nor a graphic nor reaching past the font's ascent or descent, no
// wrap, and every character up to the line end one the memo measured and
// not the tab. What it writes is what a layout of the line writes of
// those; false (with nothing written) for any other line.
bool measureSettledLine(vtext *text, vtextModule *module, const char *characters, int32_t available,
                        int32_t position, int continuation, int32_t *count) {
  const vtextStyleRuler *record = text->styleRuler;
  if ((record && (record->styleRunCount || record->rulerRunCount)) || text->view != 0) return false;
  const vtextLineSettings &k = module->lineSettings;
  const vtextStyle *defaultStyle = text->defaultStyle ? text->defaultStyle : module->defaultStyle;
  const vtextRuler *ruler = text->defaultRuler ? text->defaultRuler : module->defaultRuler;
  vtextStyle *scratch = module->scratchStyles[0];
  if (!settingsHold(k, defaultStyle, ruler, scratch, (text->mode & vtextMODE_SHOW_HIDDEN) != 0) || k.hidden ||
      k.graphic || k.wrap || k.trackTops || k.trackBottoms)
    return false;
  const int lineEnd = vtextGetLineEndChar(text);
  const int tab = lineEnd == 10 ? 9 : -1, space = lineEnd == 10 ? 32 : -1;
  const bool firstLine = position == 0 || continuation == 0 ||
                         static_cast<unsigned char>(characters[-1]) == static_cast<unsigned>(lineEnd);
  const int64_t start = firstLine ? k.firstLineIndent : k.leftIndent;
  const Justify justify = static_cast<Justify>(k.justification);
  const int32_t lineEndAt = lineEndOf(characters, available, lineEnd);
  int64_t x = start, lastNonBlank = start;
  if (measurePlain(characters, 0, lineEndAt, tab, space, justify != kJustifyNone, x, lastNonBlank) < lineEndAt)
    return false;
  *count = lineEndAt;
  if (lineEndAt < available) {
    x += kLineEndWidth;
    ++*count;
  }
  const vfixed first = saturateX(start);
  module->layout[0] = {saturateX(first + justificationShift(justify, k.rightIndent, lastNonBlank)), scratch};
  int64_t ascent = k.ascent, descent = k.descent;
  if (k.styleAscent != INT64_MIN) {
    ascent = std::max(ascent, k.styleAscent);
    descent = std::max(descent, k.styleDescent);
  }
  module->lineAscent = saturate16(ascent);
  module->lineDescent = saturate16(descent);
  module->lineEndX = saturateX(x);
  return true;
}

vtextLayoutEntry *layOutLine(vtext *text, const char *characters, int32_t *count, int32_t position, int continuation,
                             bool measureOnly) {
  vtextModule *module = _vtextModule();
  if (module->cacheText == text && module->cachePosition == position) {
    *count = module->cacheCount;
    return module->layout;
  }
  module->cacheText = nullptr;
  ringReset(&module->glyphTops);
  ringReset(&module->glyphBottoms);
  if (measureOnly && measureSettledLine(text, module, characters, std::max(*count, 0), position, continuation, count))
    return module->layout;
  Layout layout;
  layout.text = text;
  layout.module = module;
  layout.characters = characters;
  layout.available = std::max(*count, 0);
  layout.position = position;
  layout.lineEnd = vtextGetLineEndChar(text);
  // Tab and blank are characters of their own only in texts whose lines
  // end with the line feed.
  layout.tab = layout.lineEnd == 10 ? 9 : -1;
  layout.space = layout.lineEnd == 10 ? 32 : -1;
  layout.invisibles = text->view == 1;
  layout.keyCodes = text->view == 2;
  layout.showHidden = (text->mode & vtextMODE_SHOW_HIDDEN) != 0;
  layout.measureOnly = measureOnly;
  vtextLayoutEntry *entries = layout.run(continuation);
  *count = layout.consumed;
  if (layout.measureOnly) return entries;
  module->cacheText = text;
  module->cachePosition = position;
  module->cacheCount = layout.consumed;
  return entries;
}

}  // namespace

vtextLayoutEntry *_vtextLayoutLineDefault(vtext *text, void *, const char *characters, int32_t *count,
                                          int32_t position, int continuation) {
  return layOutLine(text, characters, count, position, continuation, false);
}

vtextLayoutEntry *_vtextMeasureLine(vtext *text, const char *characters, int32_t *count, int32_t position,
                                    int continuation) {
  auto layoutLine = vclassGetSlot(vtextClassOf(text), vtextSLOT_LAYOUT_LINE);
  if (layoutLine != _vtextLayoutLineDefault) return layoutLine(text, nullptr, characters, count, position, continuation);
  return layOutLine(text, characters, count, position, continuation, true);
}

// ---- invisible characters ---------------------------------------------------------------------------

vimage *vtextGetInvisibleImage(int character) {
  if (character < 0) return nullptr;
  if (character == 10) return _vtextInvisibleImage(0);
  if (character == 9) return _vtextInvisibleImage(1);
  if (character == 32) return _vtextInvisibleImage(3);
  if (character > 255 || character < 0x20 || (character >= 0x7F && character <= 0x81) ||
      (character >= 0x8D && character <= 0x90) || character == 0x9D || character == 0x9E)
    return _vtextInvisibleImage(2);
  return nullptr;
}

vimage *vtextGetInvisibleImageAt(int character, vfont *font) {
  vimage *image = vtextGetInvisibleImage(character);
  if (image || character < 0 || character > 255) return image;
  char c = static_cast<char>(character);
  return advanceOf(font, &c) == 0 ? _vtextInvisibleImage(2) : nullptr;
}

vimage *vtextGetInvisibleImageByIndex(int index) { return _vtextInvisibleImage(index); }
