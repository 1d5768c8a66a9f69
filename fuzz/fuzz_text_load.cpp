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
//   from "Text"), mode, view, style and ruler tables and defaults (null
//   values included; data words are never stored), runs, and what it
//   shows: the style and ruler in force everywhere, the laid-out lines;
// - given runs that use a style and a ruler by reference only (in no
//   table) and the module's defaults beside its own, it still shows the
//   same after a store and load (the tables grow by what the runs use);
// - nothing is left behind: no ring member outlives the texts.
// fuzz-links: nembra_text
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "fuzz/pixmap_fuzz.h"
#include "fuzz/text_fuzz.h"
#include "resource/objects/vobject.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "text/vtext_int.h"
#include "window/tests/support/test_font.h"

namespace {

using fuzzpixmap::check;
using fuzztext::holdsTogether;
using fuzztext::same;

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

void destroy(vtext *text) { vinstanceDestroy(&text->object.instance); }

// Gives the text runs whose style or ruler it uses by reference only (in
// none of its tables): a free copy of its first style (ruler), changed,
// and the module's defaults beside defaults of its own. Answers the free
// style and ruler, which the caller destroys after the text.
std::pair<vtextStyle *, vtextRuler *> useByReference(vtext *text) {
  const vtextStyleRuler *record = text->styleRuler;
  vtextStyle *style = record && record->styleCount
                          ? vtextStyleCopy(record->styles[0])
                          : reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
  vtextRuler *ruler = record && record->rulerCount
                          ? vtextRulerCopy(record->rulers[0])
                          : reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
  vtextAttributesSetBoolean(&style->object, vnameInternLiteral("Underline"), 1);
  vtextSetAttribute(&ruler->object, vnameInternLiteral("LeftIndent"), nullptr, vfixedFromInt(5));
  vtextRulerSetJustification(ruler, 9);  // a null value
  const int32_t length = text->length;
  vtextApplyStyle(text, style, 0, std::min(length, 7));
  vtextAddRulerRun(text, ruler, length / 4, length);
  if (text->defaultStyle) vtextApplyStyle(text, vtextGetModuleDefaultStyle(), length / 2, length);
  if (text->defaultRuler) vtextAddRulerRun(text, vtextGetModuleDefaultRuler(), length / 3, length);
  vtextRecalc(text);
  return {style, ruler};
}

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
  same(text, again, asText, false);
  destroy(again);
  // With runs by reference the tables grow when stored: what the text
  // shows comes back all the same.
  auto [style, ruler] = useByReference(text);
  holdsTogether(text);
  vobjectStore(&text->object, spare);
  again = reinterpret_cast<vtext *>(vobjectLoadNew(spare));
  holdsTogether(again);
  fuzztext::showsTheSame(text, again);
  destroy(again);
  destroy(text);
  vinstanceDestroy(&style->object.instance);
  vinstanceDestroy(&ruler->object.instance);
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
