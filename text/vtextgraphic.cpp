// Graphics embedded in text: the graphic class with its stored form, its
// drawing and sizing, and inserting a graphic as one placeholder character
// carrying a graphic style.
#include "runtime/vname.h"
#include "text/vtext_int.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"

namespace {

// Lets a graphic sit in a text as an ordinary character, tied to it by a style made for that one
// insertion. Insertion puts the graphic, the text and the ascent and descent into the style, then
// replaces the selection with a placeholder that carries it. From then on graphic and style point
// at each other, and a size change has to reach both. Drawing, and both ways of inserting, are
// dispatched through class slots, so a subclass can replace them. A failed insertion undoes the
// style and leaves the graphic with its caller.
vtextGraphic *asGraphic(void *object) { return static_cast<vtextGraphic *>(object); }
const vname *literal(const char *text) { return vnameInternLiteral(text); }

// A width or height, or a descent, as a graphic holds it.
void checkBox(int32_t value) {
  if (value < 0 || value > vtextGraphicMAX_SIZE) _vexGenerate(&vexArgRangeClass, vexEND);
}
// The field is 16 bits wide, so a larger value would wrap when narrowed: 40000 would be held as
// -25536.
void checkDescent(int32_t value) {
  if (value < INT16_MIN || value > INT16_MAX) _vexGenerate(&vexArgRangeClass, vexEND);
}

// A graphic of that box with no callback, in no style and no text.
void setFree(vtextGraphic *graphic, int32_t width, int32_t height, int32_t descent) {
  graphic->callback = nullptr;
  graphic->data = nullptr;
  graphic->width = width;
  graphic->height = height;
  graphic->descent = static_cast<int16_t>(descent);
  graphic->flags = 0;
  graphic->style = nullptr;
  graphic->text = nullptr;
}

// The 50 by 50 box also stands in for any measure a callback later answers with -1.
void graphicInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  setFree(asGraphic(instance), 50, 50, 0);
}

void graphicDestroy(vinstance *instance) { vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance); }

void graphicCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  const vtextGraphic *from = asGraphic(source);
  vtextGraphic *to = asGraphic(destination);
  to->callback = from->callback;
  // Only the pointer is copied, so both graphics hand the same data to the callback.
  to->data = from->data;
  to->width = from->width;
  to->height = from->height;
  to->descent = from->descent;
  // Ownership belongs to each object, not to its contents: the destination keeps its own OWNED bit
  // and takes the other flags from the source. Its style and text also stay as they were, so a
  // copy is not thereby in the source's text.
  to->flags = static_cast<uint16_t>((from->flags & ~vtextGraphicOWNED) | (to->flags & vtextGraphicOWNED));
}

vobject *graphicCopyInit(vobject *source, vobject *memory) {
  // Initialising comes first because the copy step leaves style and text alone and reads the
  // destination's flags. Both slots come from the class of the new memory, so a subclass runs its
  // own versions.
  vclassGetSlot(vobjectClassOf(memory), vinstanceSLOT_INIT)(&memory->instance);
  vclassGetSlot(vobjectClassOf(memory), vobjectSLOT_COPY)(source, memory);
  return memory;
}

// Every field is read and checked before the graphic takes any of them.
void graphicLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  const int32_t width = vresourceGetInteger(resource, literal("Width"));
  const int32_t height = vresourceGetInteger(resource, literal("Height"));
  const int32_t descent = vresourceGetInteger(resource, vtextGetName(vtextNAME_DESCENT));
  checkBox(width);
  checkBox(height);
  checkDescent(descent);
  setFree(asGraphic(memory), width, height, descent);
}

// Writes under the same three names that graphicLoadInit reads. Callback, data and flags are not
// stored, so a loaded graphic draws as a plain frame until it is given a callback.
void graphicStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  const vtextGraphic *graphic = asGraphic(object);
  vresourceSetInteger(resource, literal("Width"), graphic->width);
  vresourceSetInteger(resource, literal("Height"), graphic->height);
  vresourceSetInteger(resource, vtextGetName(vtextNAME_DESCENT), graphic->descent);
}

void graphicDrawDefault(vtextGraphic *graphic) {
  if (graphic->callback) {
    // The text comes from the "Data" attribute that insertion put on the style. A graphic in no
    // style passes a null text to its callback.
    vword text = graphic->style ? vtextAttributesGet(&graphic->style->attributes, literal("Data")) : 0;
    graphic->callback(reinterpret_cast<vtext *>(text), graphic->data, 0, vtextGraphicDRAW);
    return;
  }
  int x, y;
  vdrawGetCurrentPoint(&x, &y);
  const vrect box = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(graphic->width),
                     static_cast<int16_t>(graphic->height)};
  vdrawFrameRects(&box, 1);
}

// The style of a graphic being inserted: removed from the text's table
// again when the insertion fails, leaving the graphic to its caller.
struct PendingStyle {
  vtext *text;
  vtextGraphic *graphic;
  vtextStyle *style;
  ~PendingStyle() {
    if (!style) return;
    // The claim on the graphic is dropped before the style goes, so that removing the style does
    // not take along a graphic its caller still holds.
    style->flags &= ~vtextStyleOWNS_GRAPHIC;
    graphic->style = nullptr;
    graphic->text = nullptr;
    // The style's text tells how far the insertion got: once it is in the text's table it must be
    // deleted through the text, before that it is simply destroyed.
    if (style->text == text)
      vtextDeleteStyle(text, style);
    else
      vinstanceDestroy(&style->object.instance);
  }
};

}  // namespace

void _vtextBuildGraphicClass(vtextModule *module) {
  vclassBuildOnce(&module->graphicClass, vobjectGetClass, vtextGraphicRECORD_SIZE, sizeof(vtextGraphic),
                  "vtextGraphic",
                  vobjectStoredSlots({graphicInit, graphicDestroy, graphicCopy, graphicCopyInit, graphicLoadInit,
                                      graphicStore}),
                  vclassSlot(vtextGraphicSLOT_DRAW, graphicDrawDefault));
}

void vtextGraphicDraw(vtextGraphic *graphic) {
  vclassGetSlot(vobjectClassOf(&graphic->object), vtextGraphicSLOT_DRAW)(graphic);
}

// A value of -1 leaves that measure unchanged, so a descent of exactly -1 cannot be set here. All
// values are checked before the first is stored, so a bad one changes nothing.
void vtextGraphicSetSize(vtextGraphic *graphic, int32_t width, int32_t height, int32_t descent) {
  if (width != -1) checkBox(width);
  if (height != -1) checkBox(height);
  if (descent != -1) checkDescent(descent);
  const vname *ascentName = vtextGetName(vtextNAME_ASCENT), *descentName = vtextGetName(vtextNAME_DESCENT);
  // Descent goes before height because the ascent below is worked out from the style's descent.
  // With height 50 and descent 10 the style gets ascent 40.
  if (descent != -1) {
    graphic->descent = static_cast<int16_t>(descent);
    if (graphic->style) vtextStyleSetInteger(graphic->style, descentName, descent);
  }
  if (height != -1) {
    graphic->height = height;
    if (vtextStyle *style = graphic->style) {
      int32_t styleDescent = vtextAttributesGetInteger(&style->object, descentName);
      vtextStyleSetInteger(style, ascentName, height - (styleDescent == -1 ? 0 : styleDescent));
    }
  }
  // The style needs no update here: line layout reads the width from the graphic itself.
  if (width != -1) graphic->width = width;
}

void _vtextInsertGraphicDefault(vtext *text, vtextSelection *selection, vtextGraphic *graphic) {
  if (!graphic) _vexGenerate(&vexArgNullClass, vexEND);
  // Raised before the selection is deleted, so a refused graphic leaves the text untouched.
  if (graphic->style) _vexGenerate(&vexArgClass, vexSetMessage, "the graphic is in a text already", vexEND);
  if (selection->end > selection->start) vtextDeleteSelection(text, selection);
  // From here until pending.style is cleared, leaving this function by an error undoes the style.
  PendingStyle pending{text, graphic, reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()))};
  vtextStyle *style = pending.style;
  vtextSetAttribute(&style->object, vtextGetName(vtextNAME_GRAPHIC), graphic, 0);
  vtextSetAttribute(&style->object, literal("Data"), text, 0);
  vtextSetAttribute(&style->object, vtextGetName(vtextNAME_DESCENT), nullptr, static_cast<vword>(graphic->descent));
  vtextSetAttribute(&style->object, vtextGetName(vtextNAME_ASCENT), nullptr,
                    static_cast<vword>(graphic->height - graphic->descent));
  if (graphic->flags & vtextGraphicOWNED) style->flags |= vtextStyleOWNS_GRAPHIC;
  style->flags |= vtextStyleGRAPHIC | vtextStyleOWNED;
  vtextAddStyle(text, style);
  graphic->style = style;
  graphic->text = text;
  vtextReplaceSelection(text, selection, "_", 1);
  // Counts on the replacement leaving the selection just after the placeholder: a caret at 5 moves
  // to 6, and the range becomes 5 to 6, exactly the one character to be styled.
  vtextSetSelectionRange(text, selection, selection->start - 1, selection->start);
  vtextApplyStyleToSelection(text, selection, style);
  // The insertion stands from here on, so the destructor must no longer undo it.
  pending.style = nullptr;
  // Typing beside a graphic never widens its run.
  vtextRun *run = _vtextModule()->lastStyleRun;
  // The module's last style run is taken to be the one just applied, so no other style may be
  // applied in between.
  run->tag.startWord |= vtextTagFIXED;
  run->tag.endWord |= vtextTagFIXED;
}

void _vtextInsertCallbackGraphicDefault(vtext *text, vtextSelection *selection, vtextGraphicFunc callback,
                                        void *data) {
  if (!callback) _vexGenerate(&vexArgNullClass, vexEND);
  vinstanceGuard made(vinstanceCreate(vtextGraphicGetClass()));
  vtextGraphic *graphic = asGraphic(made.get());
  graphic->callback = callback;
  graphic->data = data;
  // Set before inserting, because insertion reads this flag to decide whether the style owns the
  // graphic. If insertion fails, the style gives up its claim and the guard destroys the graphic,
  // once.
  graphic->flags |= vtextGraphicOWNED;
  const int32_t descent = callback(text, data, 0, vtextGraphicDESCENT);
  const int32_t height = callback(text, data, 0, vtextGraphicHEIGHT);
  const int32_t width = callback(text, data, 0, vtextGraphicWIDTH);
  vtextGraphicSetSize(graphic, width, height, descent);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_INSERT_GRAPHIC)(text, selection, graphic);
  // Its style owns it now.
  made.release();
}

void vtextInsertGraphic(vtext *text, vtextSelection *selection, vtextGraphic *graphic) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_INSERT_GRAPHIC)(text, selection, graphic);
}

void vtextInsertCallbackGraphic(vtext *text, vtextSelection *selection, vtextGraphicFunc callback, void *data) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_INSERT_CALLBACK_GRAPHIC)(text, selection, callback, data);
}
