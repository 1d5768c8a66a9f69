// Builds an arbitrary resource tree from the input and loads it as a
// colour, a colour scheme and a palette.
//
// Input: a sequence of operations, each a byte: its low four bits pick a
// tag (the colour, scheme and palette vocabulary), its high four bits what
// happens under it: 0-5 an integer (the next four bytes, big-endian), 6 a
// string (a length byte, then the characters), 7 a tag value, 8 an integer
// array (a length byte, its low six bits used, then two bytes per element),
// 9 a string array (likewise),
// 10-12 a new dictionary entered (at most 4 deep), 13-15 back to the
// enclosing dictionary.
//
// Checks:
// - loading raises only Arg exceptions (bad stored values, and the resource
//   layer's refusals of values of the wrong type);
// - a loaded colour, stored and loaded again, is the same colour: model,
//   components and the same interned spec (or, when no delta is set, a spec
//   of the same model and dither limit without deltas);
// - a loaded scheme stores and loads back to the same entries (in the sense
//   above); a loaded palette stores and loads back to the same
//   colours;
// - the colour module shuts down cleanly and starts again (every 1000
//   inputs).
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorpalette.h"
#include "window/color/vcolorscheme.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char *const kTags[16] = {"vcolorClass",    "vcolorComponent1", "vcolorComponent2", "vcolorComponent3",
                               "vcolorDeltaType", "vcolorDelta1",     "vcolorDelta2",     "vcolorDelta3",
                               "vcolorRGBDelta",  "vcolorMaxDotDither", "RGB",            "Disable",
                               "Foreground",      "Background",       "ShadowTop",        "ColorFocus"};

struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t integer() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return static_cast<int32_t>(v);
  }
};

void build(vresource root, Reader &in) {
  vresource stack[5] = {root};
  int depth = 0;
  while (in.more()) {
    uint8_t op = in.byte();
    const vname *tag = vnameInternLiteral(kTags[op & 15]);
    vresource here = stack[depth];
    int what = op >> 4;
    if (what <= 5) {
      vresourceSetInteger(here, tag, in.integer());
    } else if (what == 6) {
      char text[256];
      uint8_t n = in.byte();
      for (int i = 0; i < n; ++i) text[i] = static_cast<char>(in.byte());
      vresourceSetString(here, tag, text, n);
    } else if (what == 7) {
      vresourceSetTag(here, tag, vnameInternLiteral(kTags[in.byte() & 15]));
    } else if (what == 8 || what == 9) {
      uint8_t n = in.byte() & 63;
      vresource array = vresourceCreateArray(here, tag, what == 8 ? vresINTEGER : vresSTRING, n);
      for (uint32_t i = 0; i < n; ++i) {
        int high = in.byte();
        int32_t v = static_cast<int16_t>((high << 8) | in.byte());
        if (what == 8)
          vresourceSetElementInteger(array, i, v);
        else
          vresourceSetElementString(array, i, "x", 1);
      }
    } else if (what <= 12) {
      if (depth < 4) stack[++depth] = vresourceCreate(here, tag, vresDICTIONARY);
    } else if (depth > 0) {
      --depth;
    }
  }
}

// Runs `body`; answers whether it raised, checking that what it raised is an
// Arg exception.
template <class Body>
bool refused(Body body) {
  bool raised = false;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    check(vexFindException(&vexArgClass) != nullptr);
    raised = true;
    vexDISCARD();
  } vexEND_HANDLING;
  return raised;
}

// Specs that mean the same: the same model and dither limit, and the same
// deltas where any is set (a three-delta spec with none set stores as none).
bool sameMeaning(const vcolorSpec *a, const vcolorSpec *b) {
  auto deltas = [](const vcolorSpec *s) {
    int n = (s->deltaType & vcolorDELTA_SINGLE) ? 1 : 3;
    for (int i = 0; i < n; ++i)
      if (s->delta[i] != vcolorDELTA_UNSET) return n;
    return 0;
  };
  if (a->model != b->model || a->maxDotDither != b->maxDotDither || deltas(a) != deltas(b)) return false;
  if (deltas(a) == 0) return true;
  return a == b;
}

bool sameColour(const vcolorShared *a, const vcolorShared *b) {
  return a == b || (std::memcmp(a->color.component, b->color.component, sizeof a->color.component) == 0 &&
                    sameMeaning(a->color.spec, b->color.spec));
}

void colourRoundTrip(vresource root, vresource spare) {
  vcolor colour;
  if (refused([&] { vcolorLoadInit(&colour, root); })) return;
  vcolorStore(&colour, spare);
  vcolor again;
  vcolorLoadInit(&again, spare);
  check(sameMeaning(again.spec, colour.spec));
  check(std::memcmp(again.component, colour.component, sizeof colour.component) == 0);
  vcolorShared *shared = vcolorIntern(&colour);
  check(shared->color.spec->model == &vcolorModelRGB);
  vcolorRelease(shared);
}

void schemeRoundTrip(vresource root, vresource spare) {
  vcolorScheme scheme{};
  if (refused([&] { vcolorSchemeLoad(&scheme, root); })) return;
  check((scheme.mask & ~vcolorSchemeALL) == 0);
  vcolorSchemeStore(&scheme, spare);
  vcolorScheme again{};
  vcolorSchemeLoad(&again, spare);
  check(again.mask == scheme.mask);
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    if (!((scheme.mask >> i) & 1)) continue;
    check(sameColour(again.entries[i], scheme.entries[i]));
    vcolorRelease(again.entries[i]);
    vcolorRelease(scheme.entries[i]);
  }
}

void paletteRoundTrip(vresource root, vresource spare) {
  vcolorPalette palette;
  if (refused([&] { vcolorPaletteLoadInit(&palette, root); })) return;
  vcolorPaletteStore(&palette, spare);
  vcolorPalette *again = vcolorPaletteLoad(spare);
  check(again->count == palette.count);
  for (int i = 0; i < palette.count; ++i) check(vcolorEqual(&again->colors[i], &palette.colors[i]));
  vcolorPaletteDestroy(again);
  vcolorPaletteDestroy(&palette);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One file in memory serves 1000 inputs; then the colour module and the
  // file start afresh, so the specs and the file's free space stay few.
  static vresource file = 0;
  static int runs = 0;
  if (++runs % 1000 == 0) {
    _vcolorShutdown();
    vresourceCloseFile(file);
    file = 0;
  }
  if (!file) file = vresourceCreateScratch();
  const vname *names[] = {vnameInternLiteral("input"), vnameInternLiteral("colour"), vnameInternLiteral("scheme"),
                          vnameInternLiteral("palette")};
  vresource root = vresourceCreate(file, names[0], vresDICTIONARY);
  Reader in{data, size};
  build(root, in);
  colourRoundTrip(root, vresourceCreate(file, names[1], vresDICTIONARY));
  schemeRoundTrip(root, vresourceCreate(file, names[2], vresDICTIONARY));
  paletteRoundTrip(root, vresourceCreate(file, names[3], vresDICTIONARY));
  for (const vname *name : names) vresourceRemove(file, name);
  return 0;
}
