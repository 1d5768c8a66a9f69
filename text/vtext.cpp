// The text class, the text module's set-up and shutdown, creation, copying
// and destruction of texts, and the exception classes of the text model.
#include "text/vtext.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "resource/objects/vundo.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "text/vtext_int.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/font/vfont.h"
#include "window/raster/vimage.h"

const vexClass vtextClass = {&vexRootClass, "Text", sizeof(vexException), nullptr};
const vexClass vtextAttributeNotRegisteredClass = {&vtextClass, "Attribute Not Registered", sizeof(vexException),
                                                    nullptr};
const vexClass vtextObserverAlreadyRemovedClass = {&vtextClass, "Observer Already Removed", sizeof(vexException),
                                                    nullptr};
const vexClass vtextNoAppliedStyleClass = {&vtextClass, "No Applied Style", sizeof(vexException), nullptr};
const vexClass vtextNoAppliedRulerClass = {&vtextClass, "No Applied Ruler", sizeof(vexException), nullptr};

int32_t vtextChangedLine = -1;

namespace {

const char *const kNames[vtextNAME_COUNT] = {
    "Mode",        "View",         "Styles",        "Rulers",       "StyleChanges", "StylePosition",
    "StyleIndex",  "RulerChanges", "RulerLines",    "RulerIndex",   "FirstLineIndent", "LeftIndent",
    "RightIndent", "Justification", "Ascent",       "Descent",      "Wrap",         "Tabs",
    "TabStop",     "TabType",      "Hidden",        "TextData",     "DefaultStyle", "DefaultRuler",
    "Ruler",       "Style Tags",   "Ruler Tags",    "Start",        "End",          "Size",
    "Before",      "After",        "Font",          "Color",        "Bold",         "Italic",
    "Underline",   "Invert",       "Strikethru",    "SpacingBefore", "SpacingAfter", "TabWidth",
    "Graphic",     "Attributes",   "Left",          "Center",       "Right",        "Full"};

// The classes of the text model, global like every class of the toolkit:
// built once for the process, in whichever module starts the text model
// first, and given to every module that starts it (each application's
// module its own), with the attribute registries their records name.
struct SharedClasses {
  vclass *text, *style, *ruler, *graphic, *observer;
  vtextAttributeRegistry *styleRegistry, *rulerRegistry;
};

// What the process keeps once, whatever module is current.
struct ProcessData {
  void **slot;
  vpool *selectionPool;
  char *scratch;
  const vname *names[vtextNAME_COUNT];
  SharedClasses classes;
};
ProcessData process;

// Calls `pair` with each class (and registry) field of the module and the
// process's field of the same thing.
template <class Pair>
void eachShared(vtextModule *module, Pair pair) {
  SharedClasses &built = process.classes;
  pair(module->textClass, built.text);
  pair(module->styleClass, built.style);
  pair(module->rulerClass, built.ruler);
  pair(module->graphicClass, built.graphic);
  pair(module->observerClass, built.observer);
  pair(module->styleRegistry, built.styleRegistry);
  pair(module->rulerRegistry, built.rulerRegistry);
}
// The module gets what the process has built; what the module builds
// becomes the process's. Each fills only empty fields, so the classes a
// failed start built stay shared too.
void takeClasses(vtextModule *module) {
  eachShared(module, [](auto *&own, auto *shared) {
    if (!own) own = shared;
  });
}
void keepClasses(vtextModule *module) {
  eachShared(module, [](auto *own, auto *&shared) {
    if (!shared) shared = own;
  });
}

void processExit() {
  vtextAttributeRegistryDestroy(process.classes.styleRegistry);
  vtextAttributeRegistryDestroy(process.classes.rulerRegistry);
  process.classes.styleRegistry = process.classes.rulerRegistry = nullptr;
  vmemFree(process.scratch);
  process.scratch = nullptr;
  if (process.selectionPool) vpoolDestroy(process.selectionPool);
  process.selectionPool = nullptr;
}

// The images of invisible characters from the current application's
// "vtext" "Invisibles" (its own resource file first, then the toolkit's):
// the first four elements, in order. An absent entry raises from the
// resource layer; fewer than four raise Module/Startup; nothing is kept
// when loading fails.
//
// They are the module's, not the process's: a stored image's palette and
// colours come from the pools of the module that loads it and go with it,
// so images kept by the process would point into freed pools once that
// module is destroyed (at exit the modules go before the exit functions).
void destroyImages(vimage *(&images)[vtextINVISIBLE_COUNT]) {
  for (vimage *&image : images) {
    if (image) vinstanceDestroy(&image->pixmap.object.instance);
    image = nullptr;
  }
}

void loadInvisibles(vimage *(&images)[vtextINVISIBLE_COUNT]) {
  vresource vtext = vapplicationGetToolkitResource(vapplicationGetCurrent(), vnameInternLiteral("vtext"));
  vresource array = vresourceGet(vtext, vnameInternLiteral("Invisibles"));
  if (vresourceCount(array) < vtextINVISIBLE_COUNT)
    _vexGenerate(&vexModuleStartupClass, vexSetMessage, "the text model needs four images of invisible characters",
                 vexEND);
  vimage *loaded[vtextINVISIBLE_COUNT] = {};
  vexWITH_HANDLING {
    for (int i = 0; i < vtextINVISIBLE_COUNT; ++i)
      loaded[i] = vimageLoad(vresourceGetElement(array, static_cast<uint32_t>(i)));
  } vexON_EXCEPTION {
    destroyImages(loaded);
    vexRERAISE();
  } vexEND_HANDLING;
  std::copy(std::begin(loaded), std::end(loaded), images);
}

void moduleShutdown() {
  vtextModule *module = static_cast<vtextModule *>(*process.slot);
  if (!module) return;
  destroyImages(module->invisibles);
  vmemFree(module->layout);
  module->layout = nullptr;
  for (int32_t i = 0; i < module->scratchStyleCount; ++i)
    vinstanceDestroy(&module->scratchStyles[i]->object.instance);
  vmemFree(module->scratchStyles);
  module->scratchStyles = nullptr;
  module->scratchStyleCount = 0;
  if (module->defaultStyle) vinstanceDestroy(&module->defaultStyle->object.instance);
  if (module->defaultRuler) vinstanceDestroy(&module->defaultRuler->object.instance);
  module->defaultStyle = nullptr;
  module->defaultRuler = nullptr;
  // The classes and their registries are the process's (processExit).
}

vtext *asText(vinstance *instance) { return reinterpret_cast<vtext *>(instance); }

void freeChunks(vtext *text) {
  vtextChunk *chunk = text->firstChunk;
  while (chunk) {
    vtextChunk *next = chunk->next;
    _vtextFreeChunk(chunk);
    chunk = next;
  }
  text->firstChunk = nullptr;
  _vtextChainChanged(text);
}

void dropStyleOrRuler(vobject *object, uint32_t flags, int32_t *index, vtext **owner) {
  *index = -1;
  *owner = nullptr;
  if (flags & vtextStyleOWNED) vinstanceDestroy(&object->instance);
}

void freeStyleRuler(vtext *text) {
  vtextStyleRuler *record = text->styleRuler;
  if (!record) return;
  for (int32_t i = record->rulerCount; i-- > 0;) {
    vtextRuler *ruler = record->rulers[i];
    if (text->defaultRuler == ruler) _vtextSetDefaultRulerField(text, nullptr);
    dropStyleOrRuler(&ruler->object, ruler->flags, &ruler->index, &ruler->text);
  }
  for (int32_t i = record->styleCount; i-- > 0;) {
    vtextStyle *style = record->styles[i];
    if (text->defaultStyle == style) _vtextSetDefaultStyleField(text, nullptr);
    dropStyleOrRuler(&style->object, style->flags, &style->index, &style->text);
  }
  _vtextFreeRunPools(record);
  vmemFree(record->rulers);
  vmemFree(record->styles);
  vmemFree(record);
  text->styleRuler = nullptr;
}

// Forgets the text's default style and ruler, destroying those it owns.
void dropDefaults(vtext *text) {
  vtextStyle *style = text->defaultStyle;
  vtextRuler *ruler = text->defaultRuler;
  _vtextSetDefaultStyleField(text, nullptr);
  _vtextSetDefaultRulerField(text, nullptr);
  if (style && (style->flags & vtextStyleOWNED)) vinstanceDestroy(&style->object.instance);
  if (ruler && (ruler->flags & vtextStyleOWNED)) vinstanceDestroy(&ruler->object.instance);
}

void textInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  if (!process.scratch) vtextInitModule();
  vtext *text = asText(instance);
  _vtextDropLayoutCache(text);
  std::memset(reinterpret_cast<char *>(text) + sizeof(vobject), 0, sizeof(vtext) - sizeof(vobject));
  text->lineCount = 1;
  text->nextTagSerial = 1;
  vtextAppendBlock(text, static_cast<char *>(vmemAlloc(vtextFIRST_CHUNK_CAPACITY)), 0, vtextFIRST_CHUNK_CAPACITY);
  vtextRecalc(text);
}

// Everything a text holds, released; its memory stays.
void releaseText(vtext *text) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_DESTROYED)(text);
  for (int32_t i = 0; i < text->observerCount; ++i) {
    vtextObserver *observer = text->observers[i];
    if (!observer) continue;
    text->observers[i] = nullptr;
    if (observer->flags & vtextObserverOWNED) vinstanceDestroy(&observer->object.instance);
  }
  freeChunks(text);
  for (int32_t i = 0; i < text->selectionCount; ++i)
    if (vtextSelection *selection = text->selections[i]) vtextDestroySelection(text, selection);
  vmemFree(text->selections);
  vmemFree(text->observers);
  text->selections = nullptr;
  text->observers = nullptr;
  text->selectionCount = text->observerCount = 0;
  text->freeSelections = text->freeObservers = 0;
  freeStyleRuler(text);
  dropDefaults(text);
  if (text->undo) vinstanceDestroy(&text->undo->action.instance);
  text->undo = nullptr;
  _vtextDropLayoutCache(text);
}

void textDestroy(vinstance *instance) {
  releaseText(asText(instance));
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

// A duplicate of an owned style or ruler (marked owned), or the shared one.
template <class T>
T *duplicateOrShare(T *object, vclass *cls) {
  if (!object || !(object->flags & vtextStyleOWNED)) return object;
  T *copy = reinterpret_cast<T *>(vobjectClone(&object->object));
  copy->flags |= vtextStyleOWNED;
  return copy;
}

// Copies a style or ruler table into the copy's record: duplicates (or
// clones of shared entries) owned by the copy, at the same indices.
template <class Entry>
void copyTable(Entry *const *entries, uint16_t count, int32_t capacity, vclass *cls, vtext *to, Entry ***table,
               uint16_t *tableCount, int32_t *tableCapacity) {
  *table = static_cast<Entry **>(vmemAllocZeroed(sizeof(Entry *) * static_cast<size_t>(capacity + 1)));
  *tableCapacity = capacity;
  for (int32_t i = 0; i < count; ++i) {
    Entry *copy = duplicateOrShare(entries[i], cls);
    if (copy == entries[i]) copy = reinterpret_cast<Entry *>(vobjectClone(&entries[i]->object));
    copy->flags |= vtextStyleOWNED;
    copy->index = i;
    copy->text = to;
    (*table)[(*tableCount)++] = copy;
  }
}

// A copied graphic style is a graphic style too; one that owns its graphic
// gets a copy of the graphic of its own (the source's goes with the
// source), and "Data" naming the source names the copy.
void copyGraphics(vtext *source, vtext *to) {
  vtextStyleRuler *from = source->styleRuler, *record = to->styleRuler;
  const vname *graphicName = vtextGetName(vtextNAME_GRAPHIC), *dataName = vnameInternLiteral("Data");
  for (int32_t i = 0; i < from->styleCount; ++i) {
    const vtextStyle *original = from->styles[i];
    vtextStyle *copy = record->styles[i];
    if (!(original->flags & vtextStyleGRAPHIC)) continue;
    vtextAttributeRegistry *registry = vclassGetSlot(vobjectClassOf(&copy->object), vtextWORD_REGISTRY);
    copy->flags |= vtextStyleGRAPHIC;
    if (vtextAttributesGet(&copy->attributes, dataName) == reinterpret_cast<vword>(source))
      vtextAttributesSet(registry, &copy->attributes, dataName, to, 0);
    auto *graphic = reinterpret_cast<vtextGraphic *>(vtextAttributesGet(&original->attributes, graphicName));
    if (!(original->flags & vtextStyleOWNS_GRAPHIC) || !graphic) continue;
    auto *own = reinterpret_cast<vtextGraphic *>(vobjectClone(&graphic->object));
    own->flags |= graphic->flags & vtextGraphicOWNED;
    own->style = copy;
    own->text = to;
    vtextAttributesSet(registry, &copy->attributes, graphicName, own, 0);
    copy->flags |= vtextStyleOWNS_GRAPHIC;
  }
}

// The copy's style (ruler) for a source run's: the entry of the same index
// when the source's table holds it, the copy's default for the source's
// default, else the same one, which the copy uses by reference as the
// source does (taking the default for it would show otherwise).
template <class T>
T *mappedEntry(T *object, vtext *source, T *sourceDefault, T *const *table, T *copyDefault, T *module) {
  if (object && object->text == source) return table[object->index];
  if (!object || object == (sourceDefault ? sourceDefault : module)) return copyDefault ? copyDefault : module;
  return object;
}

// The source's runs re-applied to the copy in the order they were added,
// each with its mapped style or ruler, keeping the fixed and
// keep-when-empty flags.
void copyRuns(vtext *source, vtext *to) {
  vtextStyleRuler *record = to->styleRuler;
  const uint32_t kept = vtextTagFIXED | vtextTagKEEP_EMPTY;
  vmemGuard<vtextRun *> styles(vtextGetStyleTags(source));
  for (vtextRun **run = styles.get(); *run; ++run) {
    auto *style = static_cast<vtextStyle *>((*run)->data);
    vtextStyle *mapped = mappedEntry(style, source, source->defaultStyle, record->styles, to->defaultStyle,
                                     vtextGetModuleDefaultStyle());
    vtextApplyStyleToRange(to, vtextGetTagStart(&(*run)->tag), vtextGetTagEnd(&(*run)->tag), mapped);
    vtextRun *made = _vtextModule()->lastStyleRun;
    made->tag.startWord |= (*run)->tag.startWord & kept;
    made->tag.endWord |= (*run)->tag.endWord & kept;
  }
  vmemGuard<vtextRun *> rulers(vtextGetRulerTags(source));
  for (vtextRun **run = rulers.get(); *run; ++run) {
    auto *ruler = static_cast<vtextRuler *>((*run)->data);
    vtextRuler *mapped = mappedEntry(ruler, source, source->defaultRuler, record->rulers, to->defaultRuler,
                                     vtextGetModuleDefaultRuler());
    vtextRun *made = _vtextAddRun(to, vtextRulerKind(), mapped, vtextGetTagStart(&(*run)->tag),
                                  vtextGetTagEnd(&(*run)->tag));
    mapped->flags |= vtextStyleAPPLIED;
    made->tag.startWord |= (*run)->tag.startWord & kept;
    made->tag.endWord |= (*run)->tag.endWord & kept;
  }
}

void textCopy(vobject *sourceObject, vobject *destinationObject) {
  vtext *source = reinterpret_cast<vtext *>(sourceObject);
  vtext *to = reinterpret_cast<vtext *>(destinationObject);
  if (source == to) return;
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  to->mode = source->mode;
  to->view = source->view;
  // The chunks are duplicated first: nothing of the destination changes
  // before everything that can fail is made.
  vtextChunk *head = nullptr, *tail = nullptr;
  vexWITH_HANDLING {
    for (vtextChunk *chunk = source->firstChunk; chunk; chunk = chunk->next) {
      vtextChunk *copy = static_cast<vtextChunk *>(vmemAllocZeroed(sizeof(vtextChunk)));
      *copy = *chunk;
      copy->characters = nullptr;
      copy->lines = nullptr;
      copy->tags = nullptr;
      copy->tagCount = copy->tagCapacity = 0;
      copy->text = to;
      copy->next = nullptr;
      copy->previous = tail;
      (tail ? tail->next : head) = copy;
      tail = copy;
      copy->characters = static_cast<char *>(vmemAlloc(static_cast<size_t>(chunk->capacity)));
      std::memcpy(copy->characters, chunk->characters, static_cast<size_t>(chunk->length));
      copy->lines = static_cast<vtextLineEntry *>(vmemAlloc(sizeof(vtextLineEntry) * chunk->lineCapacity));
      std::memcpy(copy->lines, chunk->lines, sizeof(vtextLineEntry) * chunk->lineCapacity);
    }
  } vexON_EXCEPTION {
    while (head) {
      vtextChunk *next = head->next;
      _vtextFreeChunk(head);
      head = next;
    }
    vexRERAISE();
  } vexEND_HANDLING;
  // The copies go into the destination as they are made, so that a later
  // failure leaves nothing unowned.
  freeStyleRuler(to);
  freeChunks(to);
  to->firstChunk = head;
  _vtextChainChanged(to);
  to->length = source->length;
  to->lineCount = source->lineCount;
  dropDefaults(to);
  bool sourceDefaultStyleInTable = source->defaultStyle && source->defaultStyle->text == source;
  bool sourceDefaultRulerInTable = source->defaultRuler && source->defaultRuler->text == source;
  if (!sourceDefaultStyleInTable)
    _vtextTakeDefault(to, duplicateOrShare(source->defaultStyle, vtextStyleGetClass()), _vtextSetDefaultStyleField);
  if (!sourceDefaultRulerInTable)
    _vtextTakeDefault(to, duplicateOrShare(source->defaultRuler, vtextRulerGetClass()), _vtextSetDefaultRulerField);
  if (vtextStyleRuler *from = source->styleRuler) {
    vtextStyleRuler *record = static_cast<vtextStyleRuler *>(vmemAllocZeroed(sizeof(vtextStyleRuler)));
    to->styleRuler = record;
    record->lineEnd = from->lineEnd;
    copyTable(from->styles, from->styleCount, from->styleCapacity, vtextStyleGetClass(), to, &record->styles,
              &record->styleCount, &record->styleCapacity);
    copyTable(from->rulers, from->rulerCount, from->rulerCapacity, vtextRulerGetClass(), to, &record->rulers,
              &record->rulerCount, &record->rulerCapacity);
    if (sourceDefaultStyleInTable) _vtextSetDefaultStyleField(to, record->styles[source->defaultStyle->index]);
    if (sourceDefaultRulerInTable) _vtextSetDefaultRulerField(to, record->rulers[source->defaultRuler->index]);
    copyGraphics(source, to);
    to->mode |= vtextMODE_SUSPENDED;
    copyRuns(source, to);
  }
  _vtextDropLayoutCache(to);
  vtextResumeRecalc(to);
}

// A copy that fails releases what the new text holds (its memory goes back
// with the caller's).
vobject *textCopyInit(vobject *source, vobject *memory) {
  vclassGetSlot(vobjectClassOf(memory), vinstanceSLOT_INIT)(&memory->instance);
  vexWITH_HANDLING {
    vclassGetSlot(vobjectClassOf(memory), vobjectSLOT_COPY)(source, memory);
  } vexON_EXCEPTION {
    releaseText(reinterpret_cast<vtext *>(memory));
    vexRERAISE();
  } vexEND_HANDLING;
  return memory;
}


void updateRuler(vtext *, vtextRuler *ruler) {
  if (vclassGetRecordSize(ruler->object.instance.isa) > 21) {
    auto update = reinterpret_cast<void (*)(vtextRuler *)>(_vclassWords(ruler->object.instance.isa)[21]);
    if (update) update(ruler);
  }
}
void updateStyle(vtext *, vtextStyle *style) {
  auto update = reinterpret_cast<void (*)(vtextStyle *)>(_vclassWords(style->object.instance.isa)[22]);
  if (update) update(style);
}

int isWordChar(vtext *, const char *character) {
  unsigned c = static_cast<unsigned char>(*character);
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 1;
  switch (c) {
    case 0x83: case 0x8A: case 0x8C: case 0x9A: case 0x9C: case 0x9F: case 0xB2: case 0xB3: case 0xB9:
      return 1;
    default:
      break;
  }
  return (c >= 0xBC && c <= 0xBE) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

int isBreakChar(vtext *, const char *character, int32_t) {
  unsigned c = static_cast<unsigned char>(*character);
  if (c <= 0x20 || (c >= 0x7F && c <= 0x81) || (c >= 0x8D && c <= 0x90) || c == 0x9D || c == 0x9E) return 0;
  return 1;
}

int keepTabHook(vtext *, ...) { return 0; }

}  // namespace

// Slot defaults the other files define.
void _vtextReplaceSelectionDefault(vtext *, vtextSelection *, const char *, int32_t);
void _vtextDeleteSelectionDefault(vtext *, vtextSelection *);
void _vtextTypeCharDefault(vtext *, vtextSelection *, int);
void _vtextSetSelectionRangeDefault(vtext *, vtextSelection *, int32_t, int32_t);
void _vtextSelectLinesDefault(vtext *, vtextSelection *, int32_t, int32_t, int);
void _vtextGetParagraphBoundsDefault(vtext *, int32_t, int32_t *, int32_t *);
void _vtextRecalcDefault(vtext *);
void _vtextFillNotifySlots(vclass *cls);
void _vtextBuildAttributeClasses(vtextModule *module);

void _vtextReleaseContents(vtext *text) { releaseText(text); }

void _vtextUnimplemented(vtext *, ...) { _vexGenerate(&vexModuleUnimplementedClass, vexEND); }

vtextModule *_vtextModule(void) {
  if (!process.slot || !*process.slot) vtextInitModule();
  return static_cast<vtextModule *>(*process.slot);
}

char *_vtextScratch(void) {
  if (!process.scratch) vtextInitModule();
  return process.scratch;
}

void _vtextDropLayoutCache(vtext *text) {
  if (!process.slot || !*process.slot) return;
  vtextModule *module = static_cast<vtextModule *>(*process.slot);
  if (module->cacheText == text) module->cacheText = nullptr;
}

const vname *vtextGetName(int index) {
  if (index < 0 || index >= vtextNAME_COUNT) _vexGenerate(&vexArgRangeClass, vexEND);
  if (!process.scratch) vtextInitModule();
  return process.names[index];
}

void vtextInitModule(void) {
  if (!process.slot) {
    process.slot = vmoduleReserveSlot();
    process.selectionPool = vpoolCreate(sizeof(vtextSelection));
    process.scratch = static_cast<char *>(vmemAlloc(vtextSCRATCH_SIZE));
    for (int i = 0; i < vtextNAME_COUNT; ++i) process.names[i] = vnameInternLiteral(kNames[i]);
    vmoduleAddExitHandler(processExit);
  }
  if (*process.slot) return;
  // The images first: when they fail to load, the module is not started;
  // the managers their loading starts shut down after this one.
  vimage *invisibles[vtextINVISIBLE_COUNT];
  loadInvisibles(invisibles);
  vexWITH_HANDLING {
    vmoduleAllocSlot(process.slot, sizeof(vtextModule));
  } vexON_EXCEPTION {
    destroyImages(invisibles);
    vexRERAISE();
  } vexEND_HANDLING;
  vtextModule *module = static_cast<vtextModule *>(*process.slot);
  std::memset(module, 0, sizeof *module);
  std::copy(std::begin(invisibles), std::end(invisibles), module->invisibles);
  vmoduleAddShutdown(moduleShutdown);
  vtextGetClass();
  vwindowGetClass();
  module->notificationsOff = 0;
  module->processing = 0;
  module->typing = 1;
  module->editing = 0;
  module->scratchStyles = static_cast<vtextStyle **>(vmemAllocZeroed(sizeof(vtextStyle *) * 4));
  for (; module->scratchStyleCount < 4; ++module->scratchStyleCount)
    module->scratchStyles[module->scratchStyleCount] =
        reinterpret_cast<vtextStyle *>(vinstanceCreate(module->styleClass));
  module->defaultRuler = reinterpret_cast<vtextRuler *>(vinstanceCreate(module->rulerClass));
  vtextSetAttribute(&module->defaultRuler->object, process.names[vtextNAME_JUSTIFICATION], nullptr, 0);
  vtextSetAttribute(&module->defaultRuler->object, process.names[vtextNAME_TAB_WIDTH], nullptr,
                    static_cast<vword>(vfixedFromInt(48)));
  vfont *font = vfontFind(vscribeLiteral(""));
  module->defaultStyle = reinterpret_cast<vtextStyle *>(vinstanceCreate(module->styleClass));
  vtextSetAttribute(&module->defaultStyle->object, process.names[vtextNAME_FONT], font, 0);
  module->layoutCapacity = 1024;
  module->layout = static_cast<vtextLayoutEntry *>(vmemAlloc(sizeof(vtextLayoutEntry) * 1024));
  module->cacheText = nullptr;
}

vclass *vtextGetClass(void) {
  if (!process.slot || !*process.slot) vtextInitModule();
  vtextModule *module = static_cast<vtextModule *>(*process.slot);
  if (module->textClass) return module->textClass;
  takeClasses(module);
  if (module->textClass) return module->textClass;
  struct Keep {
    vtextModule *module;
    ~Keep() { keepClasses(module); }
  } keep{module};
  _vtextBuildAttributeClasses(module);
  return vclassBuildOnce(
      &module->textClass, vobjectGetClass, vtextRECORD_SIZE, sizeof(vtext), "vtext",
      vobjectStoredSlots({textInit, textDestroy, textCopy, textCopyInit, _vtextLoadInit, _vtextStore}),
      vclassSlot(vtextSLOT_REPLACE_SELECTION, _vtextReplaceSelectionDefault),
      vclassSlot(vtextSLOT_INSERT_CALLBACK_GRAPHIC, _vtextInsertCallbackGraphicDefault),
      vclassSlot(vtextSLOT_INSERT_GRAPHIC, _vtextInsertGraphicDefault),
      vclassSlot(vtextSLOT_DELETE_SELECTION, _vtextDeleteSelectionDefault),
      vclassSlot(vtextSLOT_TYPE_CHAR, _vtextTypeCharDefault),
      vclassSlot(vtextSLOT_PROCESS_LINES, _vtextProcessLinesDefault),
      vclassSlot(vtextSLOT_SET_SELECTION_RANGE, _vtextSetSelectionRangeDefault),
      vclassSlot(vtextSLOT_SELECT_LINES, _vtextSelectLinesDefault),
      vclassSlot(vtextSLOT_GET_PARAGRAPH_BOUNDS, _vtextGetParagraphBoundsDefault),
      vclassSlot(vtextSLOT_RECALC, _vtextRecalcDefault), vclassSlot(vtextSLOT_ADD_TAG, _vtextAddTagDefault),
      vclassSlot(vtextSLOT_REMOVE_TAG, _vtextRemoveTagDefault),
      vclassSlot(vtextSLOT_UPDATE_TAG_FOR_EDIT, _vtextUpdateTagForEditDefault),
      vclassSlot(vtextSLOT_APPLY_STYLE, _vtextApplyStyleDefault), vclassSlot(vtextSLOT_APPLY_RULER, _vtextApplyRulerDefault),
      vclassSlot(vtextSLOT_REMOVE_STYLE, _vtextRemoveStyleDefault),
      vclassSlot(vtextSLOT_REMOVE_RULER, _vtextRemoveRulerDefault), vclassSlot(vtextSLOT_UPDATE_RULER, updateRuler),
      vclassSlot(vtextSLOT_UPDATE_STYLE, updateStyle), vclassSlot(vtextSLOT_HIDE_RANGE, _vtextHideRangeDefault),
      vclassSlot(vtextSLOT_UNHIDE_RANGE, _vtextUnhideRangeDefault), _vtextFillNotifySlots,
      vclassSlot(vtextSLOT_IS_WORD_CHAR, isWordChar), vclassSlot(vtextSLOT_IS_BREAK_CHAR, isBreakChar),
      vclassSlot(vtextSLOT_KEEP_TAB_HOOK, keepTabHook), vclassSlot(vtextSLOT_LAYOUT_LINE, _vtextLayoutLineDefault));
}

void _vtextSelectionPoolFree(vtextSelection *selection) { vpoolFree(process.selectionPool, selection); }
vtextSelection *_vtextSelectionPoolAlloc(void) {
  if (!process.scratch) vtextInitModule();
  return static_cast<vtextSelection *>(vpoolAlloc(process.selectionPool));
}

void vtextSetView(vtext *text, int view) {
  text->view = static_cast<uint8_t>(view);
  vtextRecalc(text);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, nullptr, 0, 0);
}

vimage *_vtextInvisibleImage(int index) {
  vtextModule *module = process.slot ? static_cast<vtextModule *>(*process.slot) : nullptr;
  return module && index >= 0 && index < vtextINVISIBLE_COUNT ? module->invisibles[index] : nullptr;
}

void vtextResumeRecalc(vtext *text) {
  text->mode &= static_cast<uint8_t>(~vtextMODE_SUSPENDED);
  vtextRecalc(text);
}

int vtextGetLineEndChar(const vtext *text) { return text->styleRuler ? text->styleRuler->lineEnd : 10; }

void _vtextAppendTableEntry(void ***table, uint16_t *count, int32_t limit) {
  int32_t n = *count;
  if (n >= limit) _vexGenerate(&vexModuleLimitClass, vexEND);
  // The room doubles when the count reaches a power of two.
  if (n < 2 || (n & (n - 1)) == 0)
    *table = static_cast<void **>(vmemRealloc(*table, sizeof(void *) * static_cast<size_t>(n < 2 ? 2 : 2 * n)));
  (*table)[n] = nullptr;
  *count = static_cast<uint16_t>(n + 1);
}
