// The stored form of a text: its mode and view, its characters ("Text", or
// "TextData" with one string per chunk), its style and ruler tables, its
// default style and ruler, and its runs ("Style Tags" and "Ruler Tags", or
// the older "StyleChanges" and "RulerChanges", which are still read).
//
// A stored text is outside input: every index must name an entry of the
// loaded table (or be -1, the default), every run must lie inside the
// loaded characters, "RulerChanges" lines inside the loaded lines, and the
// characters within the most a text holds. A load that fails frees what it
// made before the exception passes on.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "text/vtext_int.h"

namespace {

const vname *nameOf(int index) { return vtextGetName(index); }
enum : int {
  kMode = 0,
  kView = 1,
  kStyles = 2,
  kRulers = 3,
  kStyleChanges = 4,
  kStylePosition = 5,
  kStyleIndex = 6,
  kRulerChanges = 7,
  kRulerLines = 8,
  kRulerIndex = 9,
  kTextData = 21,
  kDefaultStyle = 22,
  kDefaultRuler = 23,
  kStyleTags = 25,
  kRulerTags = 26,
  kStart = 27,
  kEnd = 28,
};
const vname *textName() { return vnameGetPredefined(vnameINDEX_Text); }

// The most characters "Text" holds; longer texts, and shorter ones holding
// a zero (which a zero-terminated "Text" would cut), go into "TextData".
constexpr int32_t kShortText = 256;
// Spare room of the blocks a load makes.
constexpr int32_t kTextSpare = 256;
constexpr int32_t kTextDataSpare = 1024;

// Exception records keep the message's address: the messages are literals.
[[noreturn]] void refuse(const vexClass *cls, const char *message) {
  _vexGenerate(cls, vexSetMessage, message, vexSetProcedureName, "vtextLoad", vexEND);
}

#define vtextENTRY_MESSAGES(entry)                                                         \
  {entry, "\"" entry "\" names no entry of the loaded table", "\"" entry "\" run lies outside the text", \
   "\"" entry "\" is neither an index nor a dictionary"}
struct EntryMessages {
  const char *entry;
  const char *index;
  const char *range;
  const char *type;
};
const EntryMessages kMessages[] = {
    vtextENTRY_MESSAGES("Style Tags"),   vtextENTRY_MESSAGES("Ruler Tags"),   vtextENTRY_MESSAGES("StyleChanges"),
    vtextENTRY_MESSAGES("RulerChanges"), vtextENTRY_MESSAGES("DefaultStyle"), vtextENTRY_MESSAGES("DefaultRuler"),
};
#undef vtextENTRY_MESSAGES
const EntryMessages &messagesOf(int entry) {
  for (const EntryMessages &m : kMessages)
    if (std::strcmp(m.entry, nameOf(entry)) == 0) return m;
  return kMessages[0];
}

// ---- storing ------------------------------------------------------------------------------------

void storeCharacters(vtext *text, vresource dict) {
  bool holdsZero = false;
  for (vtextChunk *chunk = text->firstChunk; chunk && !holdsZero; chunk = chunk->next)
    holdsZero = std::memchr(chunk->characters, 0, static_cast<size_t>(chunk->length)) != nullptr;
  if (text->length <= kShortText && !holdsZero) {
    char characters[kShortText];
    int32_t count = vtextCopyRange(text, 0, text->length, characters, kShortText);
    vresourceSetString(dict, textName(), characters, static_cast<uint32_t>(count));
    vresourceRemoveIfPresent(dict, nameOf(kTextData));
    return;
  }
  uint32_t chunks = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) ++chunks;
  vresourceRemoveIfPresent(dict, nameOf(kTextData));
  vresource array = vresourceCreateArray(dict, nameOf(kTextData), vresSTRING, chunks);
  uint32_t k = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next)
    vresourceSetElementString(array, k++, chunk->characters, static_cast<uint32_t>(chunk->length));
  vresourceRemoveIfPresent(dict, textName());
}

// What a stored table holds: the text's own entries at their indices, then
// the styles (rulers) its runs use by reference only (in no table of the
// text, and not its default), which load back as entries of the table, so
// that the loaded text shows what this one does.
template <class T>
struct StoredTable {
  vtext *text;
  T *const *table;
  uint16_t count;
  T *fallback;  // what -1 loads as: the text's default, else the module's
  std::vector<T *> extra;
  std::unordered_map<const T *, int32_t> extraIndex;

  bool inTable(const T *object) const {
    return object && object->text == text && object->index >= 0 && object->index < count &&
           table[object->index] == object;
  }
  // The index a run's style (ruler) is stored with; one used by reference
  // is added behind the table.
  int32_t indexOf(T *object) {
    if (inTable(object)) return object->index;
    if (!object || object == fallback) return -1;
    auto [at, added] = extraIndex.emplace(object, static_cast<int32_t>(count + extra.size()));
    if (added) extra.push_back(object);
    return at->second;
  }
};

// The runs of a kind, oldest first, as start, end and stored index triples.
template <class T>
std::vector<int32_t> collectRuns(vtextRun **runs, StoredTable<T> &table) {
  vmemGuard<vtextRun *> held(runs);
  std::vector<int32_t> triples;
  for (vtextRun **run = runs; *run; ++run) {
    triples.push_back(vtextGetTagStart(&(*run)->tag));
    triples.push_back(vtextGetTagEnd(&(*run)->tag));
    triples.push_back(table.indexOf(static_cast<T *>((*run)->data)));
  }
  return triples;
}

void storeRuns(const std::vector<int32_t> &triples, vresource dict, int entry) {
  vresourceRemoveIfPresent(dict, nameOf(entry));
  if (triples.empty()) return;
  vresource array = vresourceCreateArray(dict, nameOf(entry), vresINTEGER, static_cast<uint32_t>(triples.size()));
  for (uint32_t k = 0; k < triples.size(); ++k) vresourceSetElementInteger(array, k, triples[k]);
}

// The table and the styles (rulers) used by reference behind it. More than
// a text may hold would not load again: refused here.
template <class T>
void storeTable(const StoredTable<T> &table, vresource dict, int entry, const char *tooMany) {
  vresourceRemoveIfPresent(dict, nameOf(entry));
  const size_t total = table.count + table.extra.size();
  if (!total) return;
  if (total > 0xFFFF) _vexGenerate(&vexModuleLimitClass, vexSetMessage, tooMany, vexSetProcedureName, "vtextStore", vexEND);
  vresource array = vresourceCreateArray(dict, nameOf(entry), vresDICTIONARY, static_cast<uint32_t>(total));
  for (uint32_t k = 0; k < total; ++k) {
    T *object = k < table.count ? table.table[k] : table.extra[k - table.count];
    vobjectStore(&object->object, vresourceCreateArrayElement(array, k, vresDICTIONARY));
  }
}

// The default: its index when it is in the text's table, else the style
// (ruler) itself.
template <class T>
void storeDefault(const StoredTable<T> &table, T *object, vresource dict, int entry) {
  vresourceRemoveIfPresent(dict, nameOf(entry));
  if (!object) return;
  if (table.inTable(object))
    vresourceSetInteger(dict, nameOf(entry), object->index);
  else
    vobjectStore(&object->object, vresourceCreate(dict, nameOf(entry), vresDICTIONARY));
}

// ---- loading ------------------------------------------------------------------------------------

// Appends a block of the characters with spare room; the characters are
// bounded before anything is allocated for them.
void appendCharacters(vtext *text, vscribe *scribe, int32_t spare, const vname *entry) {
  vscribeGuard held(scribe);
  size_t length = vscribeLength(scribe);
  if (length > static_cast<size_t>(_vtextLengthLimit() - text->length))
    refuse(&vexModuleLimitClass, entry == textName() ? "\"Text\" holds more characters than a text may"
                                                     : "\"TextData\" holds more characters than a text may");
  int32_t count = static_cast<int32_t>(length);
  char *block = static_cast<char *>(vmemAlloc(static_cast<size_t>(count + spare)));
  vscribeCopyOut(held.release(), block);
  vtextAppendBlock(text, block, count, count + spare);
}

void loadCharacters(vtext *text, vresource dict) {
  vscribe *scribe = nullptr;
  if (vresourceTestGetScribe(dict, textName(), &scribe)) {
    // The characters up to the first zero.
    vscribeGuard held(scribe);
    std::string characters(vscribeLength(scribe), '\0');
    vscribeCopyOut(held.release(), characters.data());
    characters.resize(std::strlen(characters.c_str()));
    appendCharacters(text, vscribeSized(characters.data(), characters.size()), kTextSpare, textName());
  } else {
    vresource array = vresourceGet(dict, nameOf(kTextData));
    const uint32_t count = vresourceCount(array);
    for (uint32_t k = 0; k < count; ++k)
      appendCharacters(text, vresourceGetElementScribe(array, k), kTextDataSpare, nameOf(kTextData));
  }
  // A text always has a chunk, empty "TextData" or not.
  if (!text->firstChunk)
    vtextAppendBlock(text, static_cast<char *>(vmemAlloc(vtextFIRST_CHUNK_CAPACITY)), 0, vtextFIRST_CHUNK_CAPACITY);
}

// The style (ruler) of a stored index: -1 the text's default (or the
// module's), else an entry of the loaded table.
template <class T>
T *entryAt(int32_t index, T *const *table, uint16_t count, T *fallback, int entry) {
  if (index == -1) return fallback;
  if (index < 0 || index >= count) refuse(&vexArgRangeClass, messagesOf(entry).index);
  return table[index];
}

vtextStyle *styleAt(vtext *text, int32_t index, int entry) {
  vtextStyleRuler *record = text->styleRuler;
  return entryAt(index, record ? record->styles : nullptr, record ? record->styleCount : 0,
                 text->defaultStyle ? text->defaultStyle : vtextGetModuleDefaultStyle(), entry);
}
vtextRuler *rulerAt(vtext *text, int32_t index, int entry) {
  vtextStyleRuler *record = text->styleRuler;
  return entryAt(index, record ? record->rulers : nullptr, record ? record->rulerCount : 0,
                 text->defaultRuler ? text->defaultRuler : vtextGetModuleDefaultRuler(), entry);
}

void checkRange(vtext *text, int32_t start, int32_t end, int entry) {
  if (start < 0 || start > end || end > text->length) refuse(&vexArgRangeClass, messagesOf(entry).range);
}

// "Styles" ("Rulers"): each element loaded, owned by the text, at its
// index.
template <class T>
void loadTable(vtext *text, vresource dict, int entry, const char *tooMany, T *(*load)(vresource), T **&table,
               uint16_t &count, int32_t &capacity) {
  vresource array;
  if (!vresourceTestGet(dict, nameOf(entry), &array)) return;
  const uint32_t elements = vresourceCount(array);
  if (elements > 0xFFFF) refuse(&vexModuleLimitClass, tooMany);
  table = static_cast<T **>(vmemAllocZeroed(sizeof(T *) * (elements ? elements : 1)));
  capacity = static_cast<int32_t>(elements);
  for (uint32_t k = 0; k < elements; ++k) {
    T *object = load(vresourceGetElement(array, k));
    object->flags |= vtextStyleOWNED;
    object->index = static_cast<int32_t>(k);
    object->text = text;
    table[count++] = object;
  }
}

void loadStyles(vtext *text, vresource dict) {
  vresource ignored;
  if (vresourceTestGet(dict, nameOf(kStyles), &ignored)) {
    vtextStyleRuler *record = _vtextStyleRulerOf(text);
    loadTable(text, dict, kStyles, "\"Styles\" holds more styles than a text may", vtextStyleLoad, record->styles,
              record->styleCount, record->styleCapacity);
  }
  if (vresourceTestGet(dict, nameOf(kRulers), &ignored)) {
    vtextStyleRuler *record = _vtextStyleRulerOf(text);
    loadTable(text, dict, kRulers, "\"Rulers\" holds more rulers than a text may", vtextRulerLoad, record->rulers,
              record->rulerCount, record->rulerCapacity);
  }
}

// "DefaultStyle" ("DefaultRuler"): an index into the loaded table, or a
// stand-alone style (ruler) the text owns.
template <class T, class Load>
T *loadDefault(vtext *text, vresource dict, int entry, T *(*at)(vtext *, int32_t, int), Load load) {
  vresource value;
  if (!vresourceTestGet(dict, nameOf(entry), &value)) return nullptr;
  switch (vresourceGetType(dict, nameOf(entry))) {
    case vresINTEGER: {
      int32_t index = vresourceGetInteger(dict, nameOf(entry));
      return index == -1 ? nullptr : at(text, index, entry);
    }
    case vresDICTIONARY: {
      T *object = load(value);
      object->flags |= vtextStyleOWNED;
      return object;
    }
    default:
      refuse(&vexArgClass, messagesOf(entry).type);
  }
}

// Each run of "Style Tags" ("Ruler Tags") as (start, end, index): from
// dictionaries when the elements are dictionaries, else from integer
// triples (a trailing partial triple ignored).
template <class Apply>
void readTags(vresource array, int indexName, Apply apply) {
  const uint32_t count = vresourceCount(array);
  if (count && vresourceGetElementType(array) == vresDICTIONARY) {
    for (uint32_t k = 0; k < count; ++k) {
      vresource run = vresourceGetElement(array, k);
      apply(vresourceGetInteger(run, nameOf(kStart)), vresourceGetInteger(run, nameOf(kEnd)),
            vresourceGetInteger(run, nameOf(indexName)));
    }
    return;
  }
  for (uint32_t k = 0; k + 3 <= count; k += 3)
    apply(vresourceGetElementInteger(array, k), vresourceGetElementInteger(array, k + 1),
          vresourceGetElementInteger(array, k + 2));
}

void loadStyleRuns(vtext *text, vresource dict) {
  vresource array;
  if (vresourceTestGet(dict, nameOf(kStyleChanges), &array)) {
    const uint32_t count = vresourceCount(array) / 2;
    for (uint32_t k = 0; k < count; ++k) {
      vresource first = vresourceGetElement(array, 2 * k), second = vresourceGetElement(array, 2 * k + 1);
      vtextStyle *style = styleAt(text, vresourceGetInteger(first, nameOf(kStyleIndex)), kStyleChanges);
      int32_t start = vresourceGetInteger(first, nameOf(kStylePosition));
      int32_t end = vresourceGetInteger(second, nameOf(kStylePosition));
      checkRange(text, start, end, kStyleChanges);
      vtextApplyStyleToRange(text, start, end, style);
    }
  } else if (vresourceTestGet(dict, nameOf(kStyleTags), &array)) {
    readTags(array, kStyleIndex, [&](int32_t start, int32_t end, int32_t index) {
      vtextStyle *style = styleAt(text, index, kStyleTags);
      checkRange(text, start, end, kStyleTags);
      vtextApplyStyleToRange(text, start, end, style);
    });
  }
}

// Recalculation is suspended while the runs are added, and appended blocks
// have no line tables yet: the tables are built once, unheard, so that the
// stored line numbers are read against the loaded lines.
void rebuildLinesQuietly(vtext *text) {
  vtextSuspendNotifications();
  text->mode &= static_cast<uint8_t>(~vtextMODE_SUSPENDED);
  vexWITH_HANDLING {
    vtextRecalc(text);
  } vexON_EXCEPTION {
    text->mode |= vtextMODE_SUSPENDED;
    vtextResumeNotifications();
    vexRERAISE();
  } vexEND_HANDLING;
  text->mode |= vtextMODE_SUSPENDED;
  vtextResumeNotifications();
}

void loadRulerRuns(vtext *text, vresource dict) {
  vresource array;
  if (vresourceTestGet(dict, nameOf(kRulerChanges), &array)) {
    const uint32_t count = vresourceCount(array) / 2;
    if (count) rebuildLinesQuietly(text);
    for (uint32_t k = 0; k < count; ++k) {
      vresource first = vresourceGetElement(array, 2 * k), second = vresourceGetElement(array, 2 * k + 1);
      vtextRuler *ruler = rulerAt(text, vresourceGetInteger(first, nameOf(kRulerIndex)), kRulerChanges);
      int32_t from = vresourceGetInteger(first, nameOf(kRulerLines));
      int32_t to = vresourceGetInteger(second, nameOf(kRulerLines));
      if (from < 1 || from > to || to > text->lineCount)
        refuse(&vexArgRangeClass, "\"RulerChanges\" lines lie outside the text");
      vtextApplyRulerToLines(text, from, to, ruler);
    }
    return;
  }
  if (!vresourceTestGet(dict, nameOf(kRulerTags), &array)) return;
  readTags(array, kRulerIndex, [&](int32_t start, int32_t end, int32_t index) {
    vtextRuler *ruler = rulerAt(text, index, kRulerTags);
    checkRange(text, start, end, kRulerTags);
    vtextAddRulerRun(text, ruler, start, end);
  });
}

void load(vtext *text, vresource dict) {
  text->mode = static_cast<uint8_t>(vresourceGetInteger(dict, nameOf(kMode)));
  text->view = static_cast<uint8_t>(vresourceGetInteger(dict, nameOf(kView)));
  loadCharacters(text, dict);
  loadStyles(text, dict);
  _vtextTakeDefault(text, loadDefault<vtextStyle>(text, dict, kDefaultStyle, styleAt, vtextStyleLoad),
                    _vtextSetDefaultStyleField);
  _vtextTakeDefault(text, loadDefault<vtextRuler>(text, dict, kDefaultRuler, rulerAt, vtextRulerLoad),
                    _vtextSetDefaultRulerField);
  text->mode |= vtextMODE_SUSPENDED;
  loadStyleRuns(text, dict);
  loadRulerRuns(text, dict);
  _vtextDropLayoutCache(text);
  vtextResumeRecalc(text);
}

}  // namespace

void _vtextStore(vobject *object, vresource dict) {
  vtext *text = reinterpret_cast<vtext *>(object);
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, dict);
  vresourceSetInteger(dict, nameOf(kMode), text->mode);
  vresourceSetInteger(dict, nameOf(kView), text->view);
  storeCharacters(text, dict);
  vtextStyleRuler *record = text->styleRuler;
  StoredTable<vtextStyle> styles{text, record ? record->styles : nullptr, record ? record->styleCount : uint16_t{0},
                                 text->defaultStyle ? text->defaultStyle : vtextGetModuleDefaultStyle(), {}, {}};
  StoredTable<vtextRuler> rulers{text, record ? record->rulers : nullptr, record ? record->rulerCount : uint16_t{0},
                                 text->defaultRuler ? text->defaultRuler : vtextGetModuleDefaultRuler(), {}, {}};
  // The runs are collected first: they name the entries stored behind
  // the tables.
  const std::vector<int32_t> styleRuns = collectRuns(vtextGetStyleTags(text), styles);
  const std::vector<int32_t> rulerRuns = collectRuns(vtextGetRulerTags(text), rulers);
  storeTable(styles, dict, kStyles, "a text uses more styles than a stored text may hold");
  storeTable(rulers, dict, kRulers, "a text uses more rulers than a stored text may hold");
  vresourceRemoveIfPresent(dict, nameOf(kStyleChanges));
  vresourceRemoveIfPresent(dict, nameOf(kRulerChanges));
  storeRuns(styleRuns, dict, kStyleTags);
  storeRuns(rulerRuns, dict, kRulerTags);
  storeDefault(styles, text->defaultStyle, dict, kDefaultStyle);
  storeDefault(rulers, text->defaultRuler, dict, kDefaultRuler);
}

void _vtextLoadInit(vobject *memory, vresource dict) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, dict);
  vtext *text = reinterpret_cast<vtext *>(memory);
  _vtextModule();
  _vtextDropLayoutCache(text);
  std::memset(reinterpret_cast<char *>(text) + sizeof(vobject), 0, sizeof(vtext) - sizeof(vobject));
  text->lineCount = 1;
  text->nextTagSerial = 1;
  vexWITH_HANDLING {
    load(text, dict);
  } vexON_EXCEPTION {
    _vtextReleaseContents(text);
    vexRERAISE();
  } vexEND_HANDLING;
}
