// The help text classes (node texts, their image graphics, the style class
// that knows "Dashed Underline"), the shared styles and rulers, and the
// text module's start and shutdown.
#include "helpdoc/vhelpdoctext.h"

#include <cstring>

#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "window/draw/vdrawutil.h"

namespace {

// Points to the slot that holds the module record. Null until helpdocInitTextModule reserves the
// slot; the slot itself is null until the record is allocated. The two states are tested
// separately.
void **moduleSlot = nullptr;
const vname *dashedUnderlineName = nullptr;

// Needs a reserved slot, as it reads through moduleSlot without a test. The result is null while
// no record is allocated.
helpdocTextModule *moduleRecord() { return static_cast<helpdocTextModule *>(*moduleSlot); }

vhelpdocText *asHelpText(void *object) { return static_cast<vhelpdocText *>(object); }
vhelpdocTextGraphic *asHelpGraphic(void *object) { return static_cast<vhelpdocTextGraphic *>(object); }

// Raises and does not return, which is why textCopyInit can call it without giving a result.
[[noreturn]] void refuse() { _vexGenerate(&vexModuleClass, vexSetMessage, "i don't think so...", vexEND); }

void destroyRuler(vtextRuler *ruler) { vinstanceDestroy(&ruler->object.instance); }
using RulerGuard = vguard<vtextRuler, destroyRuler>;
using DictGuard = vguard<vdict, vdictDestroy>;

// A new ruler with "Wrap" On, entered in the dictionary under its offset.
vtextRuler *newWrapRuler(vdict *rulers, vfixed offset) {
  // The guard destroys the ruler if setting the attribute or entering it in the dictionary raises.
  RulerGuard ruler(reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass())));
  vtextAttributesSetBoolean(&ruler->object, vtextGetName(vtextNAME_WRAP), 1);
  // The ruler is the key and its offset the value. From here the dictionary is what
  // destroyWrapRulers finds the ruler by, so every wrapping ruler has to be entered.
  vdictSetInteger(rulers, ruler.get(), offset);
  return ruler.release();
}

void destroyWrapRulers(vdict *rulers) {
  if (!rulers) return;
  vdictIterator iterator;
  vdictInitIterator(&iterator, rulers);
  // The rulers go while the dictionary still lists them. That holds because keys are hashed by
  // address and nothing is added or looked up before the dictionary itself is destroyed.
  while (vdictNext(&iterator))
    destroyRuler(static_cast<vtextRuler *>(const_cast<void *>(vdictIteratorKey(&iterator))));
  vdictDestroy(rulers);
}

void freeLinks(helpdocLink *links, int32_t count) {
  // The count is that of the links kept, not of the records allocated; records past it were never
  // given strings.
  for (int32_t i = 0; i < count; ++i) {
    vstrDestroy(links[i].context);
    vstrDestroy(links[i].document);
  }
  vmemFree(links);
}

// ---- vhelpdocText ---------------------------------------------------------------------

// The wrap-ruler dictionary and the default ruler are made before the text
// itself, so that a failure leaves nothing behind.
void textInit(vinstance *instance) {
  // Ruler and dictionary have a guard each, so a raise in the superclass's initialiser destroys
  // both.
  DictGuard rulers(vdictCreate(vdictHashPointer));
  RulerGuard ruler(newWrapRuler(rulers.get(), 0));
  vclassGetSlot(vtextGetClass(), vinstanceSLOT_INIT)(instance);
  vhelpdocText *text = asHelpText(instance);
  // Null document and node mark the text as being filled, which is what keeps it editable until
  // helpdocGetNodeText sets them.
  text->document = nullptr;
  text->node = nullptr;
  text->width = 0;
  text->wrapRulers = rulers.release();
  text->linkCount = 0;
  text->links = nullptr;
  // The same ruler is already in wrapRulers with offset 0, so it is destroyed with the other
  // wrapping rulers and its margin follows the full view width.
  vtextSetDefaultRuler(&text->text, ruler.release());
}

// The links and the wrapping rulers outlive the text's own release, so
// that observers told of the destruction still find them.
void textDestroy(vinstance *instance) {
  vhelpdocText *text = asHelpText(instance);
  // Taken into locals because the record must not be read once the superclass has destroyed the
  // text.
  helpdocLink *links = text->links;
  int32_t linkCount = text->linkCount;
  vdict *rulers = text->wrapRulers;
  text->links = nullptr;
  text->linkCount = 0;
  text->wrapRulers = nullptr;
  vclassGetSlot(vtextGetClass(), vinstanceSLOT_DESTROY)(instance);
  // Links and rulers are freed only after the superclass is done, so its release can still meet
  // paragraphs that use those rulers.
  freeLinks(links, linkCount);
  destroyWrapRulers(rulers);
}

// These four raise instead of going on to the superclass, so a help text cannot be copied, loaded
// or stored through the object slots.
void textCopy(vobject *, vobject *) { refuse(); }
vobject *textCopyInit(vobject *, vobject *) { refuse(); }
void textLoadInit(vobject *, vresource) { refuse(); }
void textStore(vobject *, vresource) { refuse(); }

// True from textInit until helpdocGetNodeText has finished the build and set both fields.
bool beingFilled(const vtext *text) {
  const vhelpdocText *help = reinterpret_cast<const vhelpdocText *>(text);
  return !help->document && !help->node;
}

// On a finished node text the call is dropped silently, with no exception, so a caller must not
// take its return as proof of a change.
void textReplaceSelection(vtext *text, vtextSelection *selection, const char *characters, int32_t count) {
  if (beingFilled(text))
    vclassGetSlot(vtextGetClass(), vtextSLOT_REPLACE_SELECTION)(text, selection, characters, count);
}

void textDeleteSelection(vtext *text, vtextSelection *selection) {
  if (beingFilled(text)) vclassGetSlot(vtextGetClass(), vtextSLOT_DELETE_SELECTION)(text, selection);
}

// ---- vhelpdocTextGraphic -------------------------------------------------------------------

void graphicInit(vinstance *instance) {
  vclassGetSlot(vtextGraphicGetClass(), vinstanceSLOT_INIT)(instance);
  // Set after the superclass's initialiser. While either field is null graphicDraw draws nothing;
  // insertImages fills both before the insertion.
  asHelpGraphic(instance)->document = nullptr;
  asHelpGraphic(instance)->imageName = nullptr;
}

void graphicCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vtextGraphicGetClass(), vobjectSLOT_COPY)(source, destination);
  // The copy gets the same document and name pointers. The graphic does not own the document, so
  // the document must outlive every graphic that is drawn.
  asHelpGraphic(destination)->document = asHelpGraphic(source)->document;
  asHelpGraphic(destination)->imageName = asHelpGraphic(source)->imageName;
}

// The document's image of the graphic's name at the current point, through
// its transparency mask; nothing when there is none.
void graphicDraw(vtextGraphic *object) {
  vhelpdocTextGraphic *graphic = asHelpGraphic(object);
  if (!graphic->document || !graphic->imageName) return;
  // Looked up by name at each drawing instead of being kept, so the graphic holds no image pointer
  // that could go stale.
  if (vimage *image = helpdocFindImage(graphic->document, graphic->imageName)) vdrawImageTransparentAtPoint(image);
}

// ---- the module -------------------------------------------------------------------------------

void destroyStyle(vtextStyle *&style) {
  // Taken by reference and set to null, so a second shutdown finds nothing left to destroy.
  if (style) vinstanceDestroy(&style->object.instance);
  style = nullptr;
}

void moduleShutdown() {
  // Works on a half-built module too: each part is tested before it is destroyed, since a start
  // may have failed part way.
  helpdocTextModule *module = moduleRecord();
  if (!module) return;
  destroyStyle(module->bold);
  destroyStyle(module->italic);
  destroyStyle(module->link);
  destroyStyle(module->popupLink);
  for (vtextRuler *&ruler : module->justification) {
    if (ruler) destroyRuler(ruler);
    ruler = nullptr;
  }
  // The styles are gone by now, and the class lets go of the registry before it is destroyed, so
  // the class is not left pointing at freed memory.
  if (module->dashedStyleClass) vclassSetSlot(module->dashedStyleClass, vtextWORD_REGISTRY, nullptr);
  if (module->dashedRegistry) vtextAttributeRegistryDestroy(module->dashedRegistry);
  module->dashedRegistry = nullptr;
}

// A new style of the class with one attribute On.
vtextStyle *styleWith(vclass *cls, const vname *name) {
  // Destroys the new style if setting the attribute raises.
  vinstanceGuard style(vinstanceCreate(cls));
  vtextAttributesSetBoolean(reinterpret_cast<vobject *>(style.get()), name, 1);
  return reinterpret_cast<vtextStyle *>(style.release());
}

vtextRuler *justified(int justification) {
  RulerGuard ruler(reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass())));
  vtextRulerSetJustification(ruler.get(), justification);
  return ruler.release();
}

void buildClasses(helpdocTextModule *module) {
  // Replaces the copying, loading, storing and editing slots, so the rules of a node text hold for
  // callers that only know it as a vtext.
  vclassBuildOnce(&module->textClass, vtextGetClass, vtextRECORD_SIZE, sizeof(vhelpdocText), "vhelpdocText",
                  vclassSlot(vinstanceSLOT_INIT, textInit), vclassSlot(vinstanceSLOT_DESTROY, textDestroy),
                  vclassSlot(vobjectSLOT_COPY, textCopy), vclassSlot(vobjectSLOT_COPY_INIT, textCopyInit),
                  vclassSlot(vobjectSLOT_LOAD_INIT, textLoadInit), vclassSlot(vobjectSLOT_STORE, textStore),
                  vclassSlot(vtextSLOT_REPLACE_SELECTION, textReplaceSelection),
                  vclassSlot(vtextSLOT_DELETE_SELECTION, textDeleteSelection));
  vclassBuildOnce(&module->graphicClass, vtextGraphicGetClass, vtextGraphicRECORD_SIZE,
                  sizeof(vhelpdocTextGraphic), "vhelpdocTextGraphic", vclassSlot(vinstanceSLOT_INIT, graphicInit),
                  vclassSlot(vobjectSLOT_COPY, graphicCopy), vclassSlot(vtextGraphicSLOT_DRAW, graphicDraw));
  if (!module->dashedStyleClass) {
    vtextAttributeRegistry *registry = module->dashedRegistry;
    if (!registry) {
      // The name is registered in a copy, so the plain style class keeps its own attributes and
      // only styles of the new class know "Dashed Underline".
      registry = vtextAttributeRegistryCopy(vclassGetSlot(vtextStyleGetClass(), vtextWORD_REGISTRY));
      vexWITH_HANDLING {
        vtextAttributeRegister(registry, dashedUnderlineName, vtextATTR_NAME);
      } vexON_EXCEPTION {
        vtextAttributeRegistryDestroy(registry);
        vexRERAISE();
      } vexEND_HANDLING;
      // Kept in the module before the class is built. If that build raises, the next start uses
      // this registry again instead of making another copy, and shutdown can destroy it.
      module->dashedRegistry = registry;
    }
    vclassBuildOnce(&module->dashedStyleClass, vtextStyleGetClass, vtextStyleRECORD_SIZE, sizeof(vtextStyle),
                    "vhelpdocDashedUnderLineStyle", vclassSlot(vtextWORD_REGISTRY, registry));
  }
}

// Builds what is not built yet, in order: a start that failed part way is
// finished by the next one.
void buildModule(helpdocTextModule *module) {
  // Classes come first, because both link styles are instances of the dashed style class.
  buildClasses(module);
  if (!module->bold) module->bold = styleWith(vtextStyleGetClass(), vtextGetName(vtextNAME_BOLD));
  if (!module->italic) module->italic = styleWith(vtextStyleGetClass(), vtextGetName(vtextNAME_ITALIC));
  if (!module->link) module->link = styleWith(module->dashedStyleClass, vtextGetName(vtextNAME_UNDERLINE));
  // Needs the dashed style class, whose registry holds this attribute name.
  if (!module->popupLink) module->popupLink = styleWith(module->dashedStyleClass, dashedUnderlineName);
  // The Full ruler must stay the last thing built: helpdocInitTextModule takes its presence to
  // mean that the whole module is ready.
  for (int k = helpdocJUSTIFY_LEFT; k <= helpdocJUSTIFY_FULL; ++k)
    if (!module->justification[k]) module->justification[k] = justified(k);
}

helpdocTextModule *startedModule() {
  // Every accessor below goes through here, so whichever is called first starts the module.
  helpdocInitTextModule();
  return moduleRecord();
}

}  // namespace

void helpdocInitTextModule(void) {
  if (!moduleSlot) {
    // Done once, apart from the record, so the name is interned before buildClasses registers it.
    moduleSlot = vmoduleReserveSlot();
    helpdocGetTags();
    dashedUnderlineName = vnameInternLiteral("Dashed Underline");
  }
  // An allocated record is not enough, as an earlier start may have stopped half way; then the
  // build is taken up again below.
  if (*moduleSlot && moduleRecord()->justification[helpdocJUSTIFY_FULL]) return;
  vtextInitModule();
  if (!*moduleSlot) {
    vmoduleAllocSlot(moduleSlot, sizeof(helpdocTextModule));
    // Null means not built yet to both buildModule and moduleShutdown, so the record must be
    // cleared before either sees it.
    std::memset(*moduleSlot, 0, sizeof(helpdocTextModule));
    // Added once, with the record, and before the build, so parts made by a start that fails later
    // are still released at shutdown.
    vmoduleAddShutdown(moduleShutdown);
  }
  buildModule(moduleRecord());
}

const helpdocTextModule *helpdocGetTextModule(void) { return startedModule(); }
vclass *helpdocGetTextClass(void) { return startedModule()->textClass; }
vclass *helpdocGetTextGraphicClass(void) { return startedModule()->graphicClass; }
vclass *helpdocGetDashedUnderLineStyleClass(void) { return startedModule()->dashedStyleClass; }
vtextStyle *helpdocGetLinkStyle(void) { return startedModule()->link; }
vtextStyle *helpdocGetPopupLinkStyle(void) { return startedModule()->popupLink; }

const vname *helpdocGetDashedUnderlineName(void) {
  // The name is there once the slot has been reserved, so a finished module is not needed to get
  // it.
  if (!moduleSlot) helpdocInitTextModule();
  return dashedUnderlineName;
}

vtextRuler *helpdocCreateWrapRuler(vhelpdocText *text, vfixed offset) {
  // The text's dictionary keeps the ruler and destroys it with the text; the caller only applies
  // it.
  return newWrapRuler(text->wrapRulers, offset);
}
