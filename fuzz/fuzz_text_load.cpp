// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h,
// with strings, string arrays, dictionary arrays and fixed values) in a file
// in memory and loads it as a stored text: characters as "Text" or
// "TextData", style and ruler tables, defaults, and runs in every stored
// form ("Style Tags" and "Ruler Tags" as triples or dictionaries, the older
// "StyleChanges" and "RulerChanges").
//
// Checks:
// - loading raises only Arg exceptions, Attribute Not Registered,
//   Module/Limit and what the resource layer raises for entries of the
//   wrong type (Module/State);
// - a loaded text holds together: chunk lengths add up to its length and
//   line counts to its line count, no chunk but the last is empty, each
//   chunk's line table equals a full rebuild, runs lie inside the text and
//   their counts match;
// - stored and loaded again it is the same text: characters, chunks (one
//   from "Text"), mode, view, style and ruler tables and defaults (but for
//   what the stored form leaves out: data words and null values), runs;
// - nothing is left behind: no ring member outlives the texts.
// fuzz-links: nembra_text
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "fuzz/pixmap_fuzz.h"
#include "resource/objects/vobject.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "text/vtext_int.h"
#include "window/tests/support/test_font.h"

namespace {

using fuzzpixmap::check;

const char *const kWords[] = {
    "Class",        "Mode",          "View",          "Text",           "TextData",     "Styles",
    "Rulers",       "DefaultStyle",  "DefaultRuler",  "Style Tags",     "Ruler Tags",   "StyleChanges",
    "RulerChanges", "StylePosition", "StyleIndex",    "RulerLines",     "RulerIndex",   "Start",
    "End",          "Attributes",    "Bold",          "Italic",         "Underline",    "Size",
    "Hidden",       "Font",          "Color",         "Ascent",         "Descent",      "LeftIndent",
    "RightIndent",  "FirstLineIndent", "TabWidth",    "Wrap",           "Tabs",         "TabStop",
    "TabType",      "Justification", "Left",          "Center",         "Right",        "Full",
    "On",           "Off",           "vtext",         "vtextStyle",     "vtextRuler",   "Graphic",
    "vtextGraphic", "Width",         "Height",        "Tag",
};

std::string characters(vtext *text) {
  std::string out(static_cast<size_t>(text->length), '\0');
  vtextCopyRange(text, 0, text->length, out.data(), text->length);
  return out;
}

std::vector<int32_t> chunkLengths(vtext *text) {
  std::vector<int32_t> out;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) out.push_back(chunk->length);
  return out;
}

void holdsTogether(vtext *text) {
  int32_t length = 0, lines = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    check(chunk->length > 0 || !chunk->next);
    length += chunk->length;
    lines += chunk->lineCount;
    check(chunk->lines[chunk->lineCount].offset == chunk->length && chunk->lines[chunk->lineCount + 1].offset == -1);
    std::vector<vtextLineEntry> kept(chunk->lines, chunk->lines + chunk->lineCount + 1);
    _vtextRebuildChunkLines(text, chunk);
    check(static_cast<size_t>(chunk->lineCount) + 1 == kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      const vtextLineEntry &a = kept[i], &b = chunk->lines[i];
      check(a.offset == b.offset);
      if (i + 1 < kept.size())
        check(a.ascent == b.ascent && a.descent == b.descent && a.startX == b.startX && a.endX == b.endX);
    }
  }
  check(length == text->length && lines == text->lineCount);
  for (bool rulers : {false, true}) {
    vmemGuard<vtextRun *> runs(rulers ? vtextGetRulerTags(text) : vtextGetStyleTags(text));
    int32_t count = 0;
    for (vtextRun **run = runs.get(); *run; ++run, ++count) {
      int32_t start = vtextGetTagStart(&(*run)->tag), end = vtextGetTagEnd(&(*run)->tag);
      check(0 <= start && start <= end && end <= text->length);
    }
    const vtextStyleRuler *record = text->styleRuler;
    check(count == (record ? (rulers ? record->rulerRunCount : record->styleRunCount) : 0));
  }
}

// The runs of a kind as (start, end, table index or -1), oldest first.
std::vector<int32_t> runsOf(vtext *text, bool rulers) {
  std::vector<int32_t> out;
  vmemGuard<vtextRun *> runs(rulers ? vtextGetRulerTags(text) : vtextGetStyleTags(text));
  for (vtextRun **run = runs.get(); *run; ++run) {
    const auto *data = static_cast<const vtextStyle *>((*run)->data);
    out.push_back(vtextGetTagStart(&(*run)->tag));
    out.push_back(vtextGetTagEnd(&(*run)->tag));
    out.push_back(data && data->text == text ? data->index : -1);
  }
  return out;
}

// Equal attributes but for those the stored form leaves out: data words
// and null values.
bool sameAttributes(const vtextAttributeList &a, const vtextAttributeList &b) {
  auto covered = [](const vtextAttributeList &x, const vtextAttributeList &y) {
    for (int32_t i = 0; i < x.count; ++i) {
      if (!x.values[i] || x.names[i]->type == vtextATTR_DATA) continue;
      if (vtextAttributesGet(&y, x.names[i]->name) != x.values[i]) return false;
    }
    return true;
  };
  return covered(a, b) && covered(b, a);
}

bool sameStops(const vtextRuler *a, const vtextRuler *b) {
  if (a->tabCount != b->tabCount || a->lastTab != b->lastTab) return false;
  for (int32_t i = 0; i < a->tabCount; ++i)
    if (a->tabs[i].position != b->tabs[i].position || a->tabs[i].type != b->tabs[i].type) return false;
  return true;
}

void same(vtext *text, vtext *again, bool asText) {
  check(characters(text) == characters(again));
  std::vector<int32_t> before = chunkLengths(text), after = chunkLengths(again);
  if (asText) {
    check(after.size() == 1);
  } else {
    check(before == after);
  }
  check(text->mode == again->mode && text->view == again->view);
  const vtextStyleRuler *a = text->styleRuler, *b = again->styleRuler;
  check((a ? a->styleCount : 0) == (b ? b->styleCount : 0) && (a ? a->rulerCount : 0) == (b ? b->rulerCount : 0));
  for (int32_t i = 0; a && i < a->styleCount; ++i) check(sameAttributes(a->styles[i]->attributes, b->styles[i]->attributes));
  for (int32_t i = 0; a && i < a->rulerCount; ++i) check(sameAttributes(a->rulers[i]->attributes, b->rulers[i]->attributes) && sameStops(a->rulers[i], b->rulers[i]));
  check((text->defaultStyle != nullptr) == (again->defaultStyle != nullptr));
  if (text->defaultStyle) {
    check(sameAttributes(text->defaultStyle->attributes, again->defaultStyle->attributes));
    check((text->defaultStyle->text == text) == (again->defaultStyle->text == again));
  }
  check((text->defaultRuler != nullptr) == (again->defaultRuler != nullptr));
  if (text->defaultRuler) {
    check(sameAttributes(text->defaultRuler->attributes, again->defaultRuler->attributes));
    check(sameStops(text->defaultRuler, again->defaultRuler));
    check((text->defaultRuler->text == text) == (again->defaultRuler->text == again));
  }
  check(runsOf(text, false) == runsOf(again, false));
  check(runsOf(text, true) == runsOf(again, true));
}

void destroy(vtext *text) { vinstanceDestroy(&text->object.instance); }

void roundTrip(vresource root, vresource spare) {
  vobject *loaded = nullptr;
  if (fuzzpixmap::refused({&vexArgClass, &vtextAttributeNotRegisteredClass, &vexModuleLimitClass,
                           &vexModuleStateClass},
                          [&] { loaded = vobjectLoadNew(root); }))
    return;
  if (!vinstanceIsKindOf(&loaded->instance, vtextGetClass())) {
    vinstanceDestroy(&loaded->instance);
    return;
  }
  vtext *text = reinterpret_cast<vtext *>(loaded);
  holdsTogether(text);
  vobjectStore(&text->object, spare);
  vresource ignored;
  bool asText = vresourceTestGet(spare, vnameGetPredefined(vnameINDEX_Text), &ignored);
  vtext *again = reinterpret_cast<vtext *>(vobjectLoadNew(spare));
  holdsTogether(again);
  same(text, again, asText);
  destroy(again);
  destroy(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    testfont::install();
    fuzzapp::start("fuzztextload");
    vtextInitModule();
    started = true;
  }
  fuzzdict::run(data, size, kWords, sizeof kWords / sizeof kWords[0], roundTrip, true);
  return 0;
}
