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
// metrics (its generation moves on). A character's entries are valid
// while their stamp equals the memo's epoch, which every forgetting moves
// on.
struct FontMemo {
  vfont *font;
  uint32_t generation;  // the font layer's when the memo was begun; 0: none
  uint32_t epoch;
  vfixed ascent, descent;
  vrectFixed box;
  uint32_t advanceStamp[256];
  vfixed advance[256];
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
  if (++memo.epoch == 0) {
    std::memset(memo.advanceStamp, 0, sizeof memo.advanceStamp);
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
  if (memo.advanceStamp[c] != memo.epoch) {
    memo.advance[c] = advanceOf(font, character);
    // A measurement that announced a change leaves nothing behind.
    if (!memoHolds(font)) return memo.advance[c];
    memo.advanceStamp[c] = memo.epoch;
  }
  return memo.advance[c];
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

struct Layout {
  vtext *text;
  vtextModule *module;
  const char *characters;
  int32_t available;
  int32_t position;
  int lineEnd, tab, space;
  bool invisibles, keyCodes, showHidden;
  vtextStyle *defaultStyle;
  vtextRunIterator styles;
  bool hasStyleRuns;
  int32_t nextChange;  // -1: none
  int scratchUsed;
  StyleState current;
  // The ruler.
  const vtextRuler *ruler;
  vtextRuler *rulerCopy;
  int64_t tabWidth, rightIndent, leftIndent;
  bool hasLeftIndent, wrap, firstLine;
  bool styleChanged;  // an entry past the first names a style
  int32_t consumed;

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
    const vrectFixed glyph = memoBoundsOf(current.font, character);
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
    nextChange = -1;
    scratchUsed = 0;
    rulerCopy = nullptr;
    if (hasStyleRuns) {
      vtextRunIteratorInit(&styles, text, vtextStyleKind(), position);
      vtextRunIteratorNext(&styles);
    }
    if (record && record->rulerRunCount) {
      vtextRunIterator rulers;
      vtextRunIteratorInit(&rulers, text, vtextRulerKind(), position);
      struct Free {
        vtextRunIterator *iterator;
        ~Free() { vtextRunIteratorFree(iterator); }
      } freeRulers{&rulers};
      vtextRunIteratorNext(&rulers);
      rulerCopy = vtextRulerCopy(const_cast<vtextRuler *>(ruler));
      for (int32_t i = rulers.count; i-- > 0;)
        if (const auto *from = static_cast<const vtextRuler *>(rulers.runs[i]->data)) _vtextRulerMerge(from, rulerCopy);
      ruler = rulerCopy;
    }
    const vtextAttributeList *attributes = &ruler->attributes;
    tabWidth = valueOr(attributes, nameOf(vtextNAME_TAB_WIDTH), kDefaultTabWidth);
    // A width of 0 or less (a stored ruler may hold one) would never step.
    if (tabWidth <= 0) tabWidth = kDefaultTabWidth;
    rightIndent = valueOr(attributes, nameOf(vtextNAME_RIGHT_INDENT), 0);
    hasLeftIndent = _vtextAttributesFind(attributes, nameOf(vtextNAME_LEFT_INDENT)) >= 0;
    leftIndent = valueOr(attributes, nameOf(vtextNAME_LEFT_INDENT), 0);
    wrap = isOn(attributes, nameOf(vtextNAME_WRAP)) && rightIndent > 0;
    enter(nextScratchStyle(hasStyleRuns ? &styles : nullptr));
    if (hasStyleRuns && vtextRunIteratorNext(&styles)) nextChange = styles.position;
    firstLine = position == 0 || continuation == 0 ||
                static_cast<unsigned char>(characters[-1]) == static_cast<unsigned>(lineEnd);
  }

  // The line's ascent and descent from the ruler, the visible styles and
  // the glyph rings.
  void measureHeight(int32_t n) {
    const vtextAttributeList *attributes = &ruler->attributes;
    int64_t ascent = valueOr(attributes, nameOf(vtextNAME_ASCENT), 0);
    int64_t descent = valueOr(attributes, nameOf(vtextNAME_DESCENT), 0);
    const vtextLayoutEntry *layout = entries();
    // Entry 0's style counts for an empty line too: it gives the line the
    // height the caret needs. The entries after it are read only when a
    // style changed inside the line (all of them are null otherwise).
    const int32_t scanned = styleChanged ? std::max(n, 1) : 1;
    for (int32_t i = 0; i < scanned; ++i) {
      vtextStyle *style = layout[i].style;
      if (!style) continue;
      if (!showHidden && isOn(&style->attributes, nameOf(vtextNAME_HIDDEN))) continue;
      auto *font = reinterpret_cast<vfont *>(vtextAttributesGet(&style->attributes, nameOf(vtextNAME_FONT)));
      int32_t at = _vtextAttributesFind(&style->attributes, nameOf(vtextNAME_DESCENT));
      int64_t d = at >= 0 ? static_cast<int32_t>(style->attributes.values[at])
                          : (static_cast<int64_t>(fontDescent(font)) + 0x8000) >> 16;
      at = _vtextAttributesFind(&style->attributes, nameOf(vtextNAME_ASCENT));
      int64_t a = at >= 0 ? static_cast<int32_t>(style->attributes.values[at])
                          : (static_cast<int64_t>(fontAscent(font)) + 0x8000) >> 16;
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
    }
    if (module->glyphTops.count) ascent = std::max(ascent, ringCurrent(&module->glyphTops) >> 16);
    if (module->glyphBottoms.count) descent = std::max(descent, ringCurrent(&module->glyphBottoms) >> 16);
    module->lineAscent = saturate16(ascent);
    module->lineDescent = saturate16(descent);
  }

  // Shifts entries 0..n for the ruler's justification.
  void justify(int32_t n, int64_t lastNonBlank) {
    auto justification = reinterpret_cast<const vname *>(
        vtextAttributesGet(&ruler->attributes, nameOf(vtextNAME_JUSTIFICATION)));
    if (!justification || justification == literal("Left") || lastNonBlank >= rightIndent) return;
    int64_t shift = rightIndent - lastNonBlank;
    if (justification == literal("Center")) shift /= 2;
    vtextLayoutEntry *layout = entries();
    for (int32_t i = 0; i <= n; ++i) layout[i].x = saturateX(static_cast<int64_t>(layout[i].x) + shift);
  }

  vtextLayoutEntry *run(int continuation) {
    setUp(continuation);
    reserve(2);
    int64_t x = firstLine ? valueOr(&ruler->attributes, nameOf(vtextNAME_FIRST_LINE_INDENT), 0) : leftIndent;
    entries()[0] = {saturateX(x), current.style};
    int64_t lastNonBlank = x;
    int32_t n = 0;
    bool ended = false, broken = false;
    while (n < available && !ended) {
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
    int64_t endX = n ? layout[n].x : layout[0].x;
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
    layout[n + 1] = {vtextLAYOUT_END_X, nullptr};
    if (n > 0) layout[n].style = nullptr;
    justify(n, lastNonBlank);
    measureHeight(n);
    module->lineEndX = saturateX(endX);
    consumed = n;
    return layout;
  }
};

}  // namespace

vtextLayoutEntry *_vtextLayoutLineDefault(vtext *text, void *, const char *characters, int32_t *count,
                                          int32_t position, int continuation) {
  vtextModule *module = _vtextModule();
  if (module->cacheText == text && module->cachePosition == position) {
    *count = module->cacheCount;
    return module->layout;
  }
  module->cacheText = nullptr;
  ringReset(&module->glyphTops);
  ringReset(&module->glyphBottoms);
  Layout layout{};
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
  vtextLayoutEntry *entries = layout.run(continuation);
  *count = layout.consumed;
  module->cacheText = text;
  module->cachePosition = position;
  module->cacheCount = layout.consumed;
  return entries;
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
