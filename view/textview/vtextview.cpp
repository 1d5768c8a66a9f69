// The text view: its class and module set-up, fields, layout, sizes,
// attaching a text, the item life (open, close, show, enable, activate),
// copying, loading and storing.
#include "view/textview/vtextview.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dialog/control/vscrollbar.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vobjectload.h"
#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewedit_int.h"
#include "window/app/vapp.h"
#include "window/color/vcolor.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"

namespace {

// vexEND closes the name and value list handed to _vexGenerate. The raise does not come back here,
// and the unreachable mark lets callers end a path on fail without returning a value.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

// The names interned at set-up, then the stored entries' own.
struct Names {
  const vname *append, *amount, *amountArray, *direction, *left, *right, *select, *leftMargin, *rightMargin,
      *scrollTo, *unfocusHilite, *focusHilite, *hiliteTo, *scrollBarMargin, *linenumber, *words, *lines,
      *dragDropEdit, *autoInsert;
  // Bounds, Rect, Shown and State are compared with incoming selectors by pointer, which works
  // because an interned name has one address. The others here are keys of stored entries.
  const vname *flags, *scrollX, *scrollY, *shown, *state, *rect, *bounds;
  const vname *options, *blinkTime, *hilite, *keys, *vtextview, *invisibles;
};

Names gNames;
bool gNamesReady;

// Fills the table on the first call and hands out the same one afterwards. The ready flag is set
// last, so a raise halfway leaves it off and the next call fills the table again.
const Names &names() {
  if (!gNamesReady) {
    Names &n = gNames;
    n.append = vnameInternLiteral("Append");
    n.amount = vnameInternLiteral("Amount");
    n.amountArray = vnameInternLiteral("AmountArray");
    n.direction = vnameInternLiteral("Direction");
    n.left = vnameInternLiteral("Left");
    n.right = vnameInternLiteral("Right");
    n.select = vnameInternLiteral("Select");
    n.leftMargin = vnameInternLiteral("LeftMargin");
    n.rightMargin = vnameInternLiteral("RightMargin");
    n.scrollTo = vnameInternLiteral("ScrollTo");
    n.unfocusHilite = vnameInternLiteral("UnfocusHilite");
    n.focusHilite = vnameInternLiteral("FocusHilite");
    n.hiliteTo = vnameInternLiteral("HiliteTo");
    n.scrollBarMargin = vnameInternLiteral("ScrollBarMargin");
    n.linenumber = vnameInternLiteral("Linenumber");
    n.words = vnameInternLiteral("Words");
    n.lines = vnameInternLiteral("Lines");
    n.dragDropEdit = vnameInternLiteral("Drag Drop Edit");
    n.autoInsert = vnameInternLiteral("Auto Insert");
    n.flags = vnameInternLiteral("TextViewFlags");
    n.scrollX = vnameInternLiteral("ScrollX");
    n.scrollY = vnameInternLiteral("ScrollY");
    n.shown = vnameInternLiteral("Shown");
    n.state = vnameInternLiteral("State");
    n.rect = vnameInternLiteral("Rect");
    n.bounds = vnameInternLiteral("Bounds");
    n.options = vnameInternLiteral("Options");
    n.blinkTime = vnameInternLiteral("BlinkTime");
    n.hilite = vnameInternLiteral("Hilite");
    n.keys = vnameInternLiteral("Keys");
    n.vtextview = vnameInternLiteral("vtextview");
    n.invisibles = vnameInternLiteral("Invisibles");
    gNamesReady = true;
  }
  return gNames;
}

// The state shared by the view's files, which reach it through _vtextviewModule. Its scratch
// pointer doubles as the sign that set-up has run.
vtextviewModule gModule;

vtextview *asView(void *object) { return static_cast<vtextview *>(object); }
vclass *itemClass() { return vdialogItemGetClass(); }
// Calls the dialog item's own version of a slot, taken from the parent class record and not from
// the object's class. Going through the object's class would land in the override that is calling
// and recurse without end.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(itemClass(), slot)(args...);
}

// The upper end that readStored clamps a stored ScrollX to: 30000 loads as 20479 and -5 loads as
// 0.
inline constexpr int32_t kLargestScrollX = 20479;

// Narrows to the 16 bits of a vrect's fields. A value outside -32768 .. 32767 loses its upper
// bits, so 40000 would come out as -25536; callers have to stay in range.
vrect rectOf(int x, int y, int w, int h) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

bool isWin95() { return _vtextviewLookKind() == vlafWIN95; }
bool hasBorder(const vtextview *v) { return (v->item.flags & vdialogItemBORDER) != 0; }

// Passes each bar that exists to f as a dialog item, the vertical one first. A view without bars
// makes no call, so the life-cycle methods need no null checks of their own.
template <class F>
void forEachBar(vtextview *v, F f) {
  if (v->verticalBar) f(&v->verticalBar->item);
  if (v->horizontalBar) f(&v->horizontalBar->item);
}

// ---- look resources --------------------------------------------------------------------------------

// "vtextview" of the preferences: "Options" of the current look (at most
// five integers; anything else is ignored), "BlinkTime" (required),
// "Hilite" (a byte, 0 when absent or not a number), and the look's key
// bindings under "Keys".
void readLookResources() {
  const Names &n = names();
  vlafLook *look = vlafGetCurrent();
  vresource prefs = vprefGetResource(vprefGetRoot(), vnameScribe(n.vtextview));
  // The dictionary is a must: without it set-up ends here, the scratch stays null, and the next
  // vtextviewGetClass tries the set-up again.
  if (!prefs || vresourceGetType(prefs, nullptr) != vresDICTIONARY)
    fail(&vexArgClass, "the preferences hold no \"vtextview\" dictionary", "vtextviewGetClass");
  vresource options;
  // The options are looked up under the current look's name. A missing entry, or one that is not
  // an array of integers, leaves the options as they are.
  if (look->nameAtom && vresourceTestGet(prefs, n.options, &options) &&
      vresourceGetType(options, nullptr) == vresDICTIONARY) {
    vresource entry;
    if (vresourceTestGet(options, look->nameAtom, &entry) && vresourceGetType(entry, nullptr) == vresARRAY &&
        vresourceGetElementType(entry) == vresINTEGER) {
      // The cap keeps a longer array from writing past the five options that
      // vtextviewGetLookOption serves. A shorter array of three sets options 0 to 2 and leaves 3
      // and 4 alone.
      uint32_t count = std::min<uint32_t>(vresourceCount(entry), 5);
      for (uint32_t i = 0; i < count; ++i) gModule.lookOptions[i] = vresourceGetElementInteger(entry, i);
    }
  }
  gModule.blinkTime = vresourceGetInteger(prefs, n.blinkTime);
  int32_t hilite = 0;
  if (vresourceGetType(prefs, n.hilite) == vresINTEGER && vresourceTestGetInteger(prefs, n.hilite, &hilite))
    gModule.hilite = static_cast<uint8_t>(hilite);
  // The bindings lie three levels down: "Keys", then "vtextview", then the look's name. When a
  // level is missing, the bindings the module already has stay in place.
  vprefHold keys{reinterpret_cast<vpref *>(vprefGetDict(vprefGetRoot(), vnameScribe(n.keys)))};
  if (keys.get()) {
    vprefHold own{reinterpret_cast<vpref *>(vprefGetDict(reinterpret_cast<vprefDict *>(keys.get()), vnameScribe(n.vtextview)))};
    if (own.get() && look->nameAtom) {
      vprefHold forLook{
          reinterpret_cast<vpref *>(vprefGetDict(reinterpret_cast<vprefDict *>(own.get()), vnameScribe(look->nameAtom)))};
      if (forLook.get()) {
        vdict *bindings = vprefGetKeyBindings(reinterpret_cast<vprefDict *>(forLook.get()));
        // The module owns its key dictionary. The new one has been read by now, so a raise while
        // reading leaves the old one usable; it is destroyed just before the pointer moves on.
        if (gModule.lookKeyBindings) vcommandDestroyKeyDict(gModule.lookKeyBindings);
        gModule.lookKeyBindings = bindings;
      }
    }
  }
}

// "Invisibles" of the application's "vtextview" resource, or none.
void readInvisiblesColour() {
  const Names &n = names();
  vapplication *app = vapplicationGetCurrent();
  if (!app) return;
  vresource own = vapplicationGetToolkitResource(app, n.vtextview);
  vresource colour;
  if (own && vresourceTestGet(own, n.invisibles, &colour)) {
    // The new colour is loaded before the old one is released, so a load that raises leaves the
    // module holding the colour it had.
    vcolorShared *loaded = vcolorLoadIntern(colour);
    if (gModule.invisibles) vcolorRelease(gModule.invisibles);
    gModule.invisibles = loaded;
  }
}

// Undoes setUpModule and clears each pointer it frees, so that set-up can run a second time. A
// null scratch is what makes vtextviewGetClass do that. The class record is kept, so a later
// set-up does not build the class again.
void shutdown() {
  _vtextviewEditShutdown();
  _vtextviewTrackShutdown();
  _vtextviewClipShutdown();
  _vtextviewInputShutdown();
  if (gModule.blinkTimer) vtimerDestroy(gModule.blinkTimer);
  gModule.blinkTimer = nullptr;
  gModule.blinkView = nullptr;
  if (gModule.scratch) vmemFree(gModule.scratch);
  gModule.scratch = nullptr;
  if (gModule.lookKeyBindings) vcommandDestroyKeyDict(gModule.lookKeyBindings);
  gModule.lookKeyBindings = nullptr;
  if (gModule.invisibles) vcolorRelease(gModule.invisibles);
  gModule.invisibles = nullptr;
}

// ---- geometry --------------------------------------------------------------------------------------

void naturalBarSize(vcontrol *bar, int *w, int *h) { vdialogItemGetNaturalSize(&bar->item, w, h); }

// Adds the border, the bars and their gaps to a width and height.
void sizeWithParts(vtextview *v, int *w, int *h) {
  // The border is added before the bars, so a bar's minimum is compared with the bordered size.
  // From 100 by 50 with an inset of 2, a 48 by 16 horizontal bar and a gap of 2 give 104 by 72; a
  // 16 by 48 vertical bar with the same gap then makes it 122 by 72.
  if (hasBorder(v)) {
    *w += 2 * vtextviewGetBorderInset(v);
    *h += 2 * vtextviewGetBorderInset(v);
  }
  int bw = 0, bh = 0;
  // The horizontal bar costs height and sets a floor for the width. It comes first so that its
  // height already counts when the vertical bar's minimum height is compared.
  if (v->horizontalBar) {
    vdialogItemGetMinSize(&v->horizontalBar->item, &bw, &bh);
    *w = std::max(*w, bw);
    *h += bh + v->scrollBarMargin;
  }
  if (v->verticalBar) {
    vdialogItemGetMinSize(&v->verticalBar->item, &bw, &bh);
    *h = std::max(*h, bh);
    *w += bw + v->scrollBarMargin;
  }
}

// The smallest size has room for the margins and parts but for no text. Despite its name,
// rightMargin counts toward the height, here as well as in naturalSize and
// vtextviewGetContentRect.
void minSize(vdialogItem *item, int *w, int *h) {
  vtextview *v = asView(item);
  *w = v->leftMargin;
  *h = v->rightMargin + (isWin95() ? 1 : 0);
  sizeWithParts(v, w, h);
}

// Measures the widest line and the sum of the line heights, then adds margins and parts. A view
// without a text comes out at its minimum margins. The sums are 64 bits wide so that a long text
// cannot overflow them.
void naturalSize(vdialogItem *item, int *w, int *h) {
  vtextview *v = asView(item);
  int64_t widest = 0, height = 0;
  if (vtext *text = v->text) {
    for (int32_t line = 1; line <= text->lineCount; ++line) {
      vtextLineInfo info;
      vtextGetLineInfo(text, line, &info);
      // endX is a fixed-point number with 16 fraction bits, rounded up here so that the last
      // partly covered pixel fits: 1.5 is 0x18000, plus 0xFFFF gives 0x27FFF, and the shift leaves
      // 2.
      widest = std::max<int64_t>(widest, (static_cast<int64_t>(info.endX) + 0xFFFF) >> 16);
      // A line of length 0 adds no height.
      if (info.length > 0) height += info.height;
    }
  }
  // The results are capped at a quarter of INT_MAX, which leaves sizeWithParts room to add the
  // border and bars in plain int arithmetic.
  int64_t width = widest + v->leftMargin;
  height += v->rightMargin + (isWin95() ? 1 : 0);
  *w = static_cast<int>(std::min<int64_t>(width, INT_MAX / 4));
  *h = static_cast<int>(std::min<int64_t>(height, INT_MAX / 4));
  sizeWithParts(v, w, h);
}

// ---- item life -------------------------------------------------------------------------------------

void setDefaults(vtextview *v) {
  // Sets just the fields whose default is not zero, so clearFields has to run first. The item's
  // rectangle must be valid by then; it serves as text area and frame until the first layout.
  v->textArea = v->item.rect;
  v->frame = v->item.rect;
  v->scrollY = 1;
  v->leftMargin = 10;
  v->rightMargin = 3;
  // setTextSlot makes the observer from this class. A subclass of view may put its own class here
  // before a text is attached.
  v->observerClass = vtextviewObserverGetClass();
  // An empty caret rectangle at y -100, outside the view, until the caret is placed.
  v->caret = rectOf(0, -100, 0, 0);
  v->flags = vtextviewDEFAULT;
  int kind = _vtextviewLookKind();
  v->scrollBarMargin = static_cast<int8_t>(kind == vlafWINDOWS || kind == vlafWIN95 ? 0 : 2);
  // Points at the view itself or at one of its bars, so it has to be reset whenever the bars go
  // away.
  v->focusedPart = &v->item;
}

// Zeroes everything behind the dialog item part, which must stay the first member. Calling it on a
// view that already has a text, bars or an observer would lose those pointers without freeing
// them.
void clearFields(vtextview *v) {
  std::memset(reinterpret_cast<char *>(v) + sizeof(vdialogItem), 0, sizeof(vtextview) - sizeof(vdialogItem));
}

void viewInit(vinstance *instance) {
  // The parent goes first because it fills in the item's rectangle, which setDefaults copies.
  super(vinstanceSLOT_INIT, instance);
  vtextview *v = asView(instance);
  clearFields(v);
  setDefaults(v);
  // The first two look options switch on drag-and-drop editing and automatic insertion for new
  // views. A loaded view does not pass here; its stored flags decide.
  if (gModule.lookOptions[0]) v->flags |= vtextviewDRAG_DROP_EDIT;
  if (gModule.lookOptions[1]) v->flags |= vtextviewAUTO_INSERT;
  _vtextviewLayout(v, &v->item.rect);
  vdialogItemSetBorder(&v->item, 1);
  vdialogItemSetFocusable(&v->item, 1);
  vdialogItemSetClickFocus(&v->item, 1);
  vdialogItemSetTextFocusable(&v->item, 1);
  _vtextviewCreateInput(v);
}

// Besides clearing the pointers it moves focusedPart back to the view, since that may have pointed
// into a bar that is now gone.
void destroyBars(vtextview *v) {
  if (v->horizontalBar) vcontrolDestroy(v->horizontalBar);
  if (v->verticalBar) vcontrolDestroy(v->verticalBar);
  v->horizontalBar = v->verticalBar = nullptr;
  v->focusedPart = &v->item;
}

// Clears the offscreen pointer after destroying it, so calling this again on the same view does no
// harm. Both viewDestroy and viewCopy use it.
void dropBuffers(vtextview *v) {
  if (v->offscreen) vinstanceDestroy(reinterpret_cast<vinstance *>(v->offscreen));
  v->offscreen = nullptr;
  _vtextviewFreeLineCache(v);
}

// Detaching the text removes the observer while the view is still whole; the text itself is not
// destroyed. The bars go after that, because setTextSlot ends by updating them, and the parent
// goes last since the earlier steps still use the item's fields.
void viewDestroy(vinstance *instance) {
  vtextview *v = asView(instance);
  _vtextviewDestroyInput(v);
  vtextviewSetText(v, nullptr);
  _vtextviewUnregisterCursorRect(v);
  destroyBars(v);
  dropBuffers(v);
  _vtextviewForgetView(v);
  super(vinstanceSLOT_DESTROY, instance);
}

void viewOpen(vdialogItem *item) {
  // A second open stops here, so the bars are not opened twice and the input is not activated
  // twice.
  if (vdialogItemIsOpen(item)) return;
  super(vdialogItemSLOT_OPEN, item);
  vtextview *v = asView(item);
  if (v->verticalBar) {
    vdialogItemOpen(&v->verticalBar->item);
    vdialogItemSetFocusable(&v->verticalBar->item, 1);
  }
  if (v->horizontalBar) {
    vdialogItemOpen(&v->horizontalBar->item);
    vdialogItemSetFocusable(&v->horizontalBar->item, 1);
  }
  // Caret, I-beam area and input follow once the view and its bars are open.
  vtextviewPlaceCaret(v);
  _vtextviewRegisterCursorRect(v);
  _vtextviewInputActivate(v);
}

void viewClose(vdialogItem *item) {
  if (!vdialogItemIsOpen(item)) return;
  vtextview *v = asView(item);
  // Input and I-beam area are let go while the item is still open, before the parent's close takes
  // that state away.
  _vtextviewInputDeactivate(v);
  _vtextviewUnregisterCursorRect(v);
  super(vdialogItemSLOT_CLOSE, item);
  _vtextviewStopBlink(v);
  forEachBar(v, [](vdialogItem *bar) { vdialogItemClose(bar); });
  _vtextviewForgetView(v);
  // A closed view shows no caret: what is on the screen is gone with it.
  v->mode &= ~vtextviewMODE_CARET_PHASE_MASK;
}

void viewShow(vdialogItem *item) {
  vtextview *v = asView(item);
  _vtextviewRegisterCursorRect(v);
  super(vdialogItemSLOT_SHOW, item);
  forEachBar(v, [](vdialogItem *bar) { vdialogItemShow(bar); });
  // Registering checks whether the view is displayed, so it is repeated after the parent's show
  // has changed that.
  _vtextviewRegisterCursorRect(v);
}

void viewHide(vdialogItem *item) {
  vtextview *v = asView(item);
  // Removed before the view disappears, so that no I-beam area is left over a hidden view.
  _vtextviewUnregisterCursorRect(v);
  super(vdialogItemSLOT_HIDE, item);
  forEachBar(v, [](vdialogItem *bar) { vdialogItemHide(bar); });
}

void viewEnable(vdialogItem *item) {
  super(vdialogItemSLOT_ENABLE, item);
  forEachBar(asView(item), [](vdialogItem *bar) { vdialogItemEnable(bar); });
}

void viewDisable(vdialogItem *item) {
  super(vdialogItemSLOT_DISABLE, item);
  forEachBar(asView(item), [](vdialogItem *bar) { vdialogItemDisable(bar); });
}

void viewActivate(vdialogItem *item) {
  forEachBar(asView(item), [](vdialogItem *bar) { vdialogItemActivate(bar); });
  super(vdialogItemSLOT_ACTIVATE, item);
}

void viewDeactivate(vdialogItem *item) {
  forEachBar(asView(item), [](vdialogItem *bar) { vdialogItemDeactivate(bar); });
  super(vdialogItemSLOT_DEACTIVATE, item);
}

void viewSetItemList(vdialogItem *item, vdialogItemList *list) {
  super(vdialogItemSLOT_SET_ITEM_LIST, item, list);
  // The bars have to be in the same list as their view. cloneBar does the same for copied bars.
  forEachBar(asView(item), [list](vdialogItem *bar) { vdialogItemSetItemList(bar, list); });
}

void viewSetBorder(vdialogItem *item, int on) {
  vtextview *v = asView(item);
  // Both sides are reduced to 0 or 1, since on may be any nonzero value: with a border present, 4
  // counts as no change. A real change is invalidated before the flag moves, and the layout then
  // gives the text area its new inset.
  if ((hasBorder(v) ? 1 : 0) != (on ? 1 : 0)) vdialogItemInval(item, 0);
  super(vdialogItemSLOT_SET_BORDER, item, on);
  _vtextviewLayout(v, &item->rect);
}

void viewSetRect(vdialogItem *item, const vrect *rect) {
  // Works on a copy because the caller may pass a pointer to the item's own rectangle, which the
  // parent is about to overwrite. The layout then uses the rectangle the parent has left in the
  // item.
  vrect r = *rect;
  super(vdialogItemSLOT_SET_RECT, item, &r);
  _vtextviewLayout(asView(item), &item->rect);
}

void propagateNotify(vobject *object, const vname *selector, vdict *notification) {
  const Names &n = names();
  // The view has moved or changed size. The I-beam area is taken out and entered again at the new
  // place, and the input gets the new caret and client areas. The parent is called for other
  // selectors too.
  if (selector == n.bounds || selector == n.rect) {
    vtextview *v = asView(object);
    _vtextviewUnregisterCursorRect(v);
    _vtextviewRegisterCursorRect(v);
    _vtextviewInputSetCaretArea(v);
    _vtextviewInputSetClientArea(v);
  }
  super(vobjectSLOT_PROPAGATE_NOTIFY, object, selector, notification);
}

// Shown and State: the I-beam area follows whether the view is displayed
// and enabled (registering checks both).
void objectNotify(vobject *object, const vname *selector, vdict *notification) {
  const Names &n = names();
  if (selector == n.shown || selector == n.state) {
    vtextview *v = asView(object);
    _vtextviewUnregisterCursorRect(v);
    _vtextviewRegisterCursorRect(v);
  }
  super(vobjectSLOT_NOTIFY, object, selector, notification);
}

// ---- copying -------------------------------------------------------------------------------------------

vcontrol *cloneBar(vtextview *to, vcontrol *bar) {
  // A source without this bar gives a copy without it.
  if (!bar) return nullptr;
  vcontrol *copy = reinterpret_cast<vcontrol *>(vobjectClone(&bar->item.object));
  // The clone is tied to the new view through its data and its list. Whether it is opened and
  // activated depends on the new view's state, not on the source's.
  vdialogItemSetData(&copy->item, to);
  vdialogItemSetItemList(&copy->item, to->item.list);
  if (vdialogItemIsOpen(&to->item)) vdialogItemOpen(&copy->item);
  if (to->item.flags & vdialogItemACTIVE) vdialogItemActivate(&copy->item);
  return copy;
}

void viewCopy(vobject *sourceObject, vobject *destinationObject) {
  super(vobjectSLOT_COPY, sourceObject, destinationObject);
  vtextview *from = asView(sourceObject), *to = asView(destinationObject);
  // Clears out what the destination already owns before fields are overwritten; otherwise its
  // bars, input, observer and buffers would be lost. The destination must therefore be an
  // initialised view, which viewCopyInit sees to.
  destroyBars(to);
  _vtextviewDestroyInput(to);
  _vtextviewUnregisterCursorRect(to);
  vtextviewSetText(to, nullptr);
  dropBuffers(to);
  // The fields from the text area through the focused flag, as they are.
  to->textArea = from->textArea;
  to->scrollX = from->scrollX;
  to->scrollY = from->scrollY;
  to->leftMargin = from->leftMargin;
  to->rightMargin = from->rightMargin;
  // Copied before the text is attached below, so the copy's observer is made from the same class
  // as the source's.
  to->observerClass = from->observerClass;
  to->notify = from->notify;
  to->undoHook = from->undoHook;
  to->hideCount = from->hideCount;
  to->caret = from->caret;
  to->goalX = from->goalX;
  to->cursorRect = from->cursorRect;
  // The bits left out describe the source's live state: its registered or reserved I-beam area,
  // its caret phase and its nesting. The copy has done none of that yet.
  to->mode = from->mode & ~(vtextviewMODE_CURSOR_REGISTERED | vtextviewMODE_CURSOR_RESERVED |
                            vtextviewMODE_CARET_PHASE_MASK | vtextviewMODE_NESTING_MASK);
  to->flags = from->flags & vtextviewFLAGS_STORED;
  to->scrollBarMargin = from->scrollBarMargin;
  to->focused = from->focused;
  to->frame = from->frame;
  // The copy starts with no hides outstanding, since the shows that would balance the source's
  // hides are sent to the source.
  to->hideCount = 0;
  _vtextviewCreateInput(to);
  to->horizontalBar = cloneBar(to, from->horizontalBar);
  to->verticalBar = cloneBar(to, from->verticalBar);
  // The source's pointer leads into the source, so it is translated to the matching part of the
  // copy: view to view, bar to the same bar. The bars must have been cloned by now.
  if (from->focusedPart == &from->item || !from->focusedPart)
    to->focusedPart = &to->item;
  else if (from->horizontalBar && from->focusedPart == &from->horizontalBar->item)
    to->focusedPart = &to->horizontalBar->item;
  else if (from->verticalBar && from->focusedPart == &from->verticalBar->item)
    to->focusedPart = &to->verticalBar->item;
  // The text is shared, not duplicated: the copy adds an observer of its own to the same vtext.
  if (from->text) {
    // Attaching scrolls to the top; the copy keeps the source's offsets.
    vtextviewSetText(to, from->text);
    to->scrollX = from->scrollX;
    to->scrollY = from->scrollY;
    _vtextviewUpdateScrollBars(to);
  }
  // The pointer is taken over directly, so both views refer to one selection. It comes after the
  // text is attached, without the bracket calls of vtextviewSetSelection.
  to->selection = from->selection;
  // Asks the source's mode, because the bit was cleared in the copy above.
  if (from->mode & vtextviewMODE_CURSOR_REGISTERED) _vtextviewRegisterCursorRect(to);
}

// Goes through the class of the new memory, so a subclass runs its own init and copy. Init must
// come first, as viewCopy tears down an existing view.
vobject *viewCopyInit(vobject *source, vobject *memory) {
  vclassGetSlot(vobjectClassOf(memory), vinstanceSLOT_INIT)(&memory->instance);
  vclassGetSlot(vobjectClassOf(memory), vobjectSLOT_COPY)(source, memory);
  return memory;
}

// ---- loading and storing -----------------------------------------------------------------------------

struct Stored {
  int32_t flags, scrollX, scrollY, leftMargin, rightMargin, scrollTo, unfocusHilite, focusHilite, hiliteTo,
      scrollBarMargin;
};

// The message is the caller's literal: a raised exception keeps the pointer.
int32_t readFitting(vresource resource, const vname *name, int32_t low, int32_t high, const char *message) {
  // Both limits are allowed. For "ScrollBarMargin", 127 passes and 128 raises; without the check
  // the later narrowing to 8 bits would turn 128 into -128.
  int32_t value = vresourceGetInteger(resource, name);
  if (value < low || value > high) fail(&vexArgRangeClass, message, "vtextviewLoad");
  return value;
}

// All ten entries are read and checked before anything is made, so a
// refused load leaves nothing of the view to undo.
Stored readStored(vresource resource) {
  const Names &n = names();
  Stored s;
  s.flags = readFitting(resource, n.flags, 0, 0xFFFF,
                                "a stored text view's \"TextViewFlags\" does not fit 0 .. 65535");
  // The scroll offsets are pulled into range where the other entries are refused. Lines count from
  // 1, so a stored ScrollY of 0 becomes 1.
  s.scrollX = std::clamp(vresourceGetInteger(resource, n.scrollX), 0, kLargestScrollX);
  s.scrollY = std::max(vresourceGetInteger(resource, n.scrollY), 1);
  s.leftMargin = readFitting(resource, n.leftMargin, INT16_MIN, INT16_MAX,
                                "a stored text view's \"LeftMargin\" does not fit 16 bits");
  s.rightMargin = readFitting(resource, n.rightMargin, INT16_MIN, INT16_MAX,
                                "a stored text view's \"RightMargin\" does not fit 16 bits");
  // This limit and the next three match the width of the fields in mode, two or three bits. A
  // larger value would spill into the neighbouring field when viewLoadInit shifts it into place.
  s.scrollTo = readFitting(resource, n.scrollTo, 0, 3,
                                "a stored text view's \"ScrollTo\" does not fit 0 .. 3");
  s.unfocusHilite = readFitting(resource, n.unfocusHilite, 0, 7,
                                "a stored text view's \"UnfocusHilite\" does not fit 0 .. 7");
  s.focusHilite = readFitting(resource, n.focusHilite, 0, 7,
                                "a stored text view's \"FocusHilite\" does not fit 0 .. 7");
  s.hiliteTo = readFitting(resource, n.hiliteTo, 0, 3,
                                "a stored text view's \"HiliteTo\" does not fit 0 .. 3");
  s.scrollBarMargin = readFitting(resource, n.scrollBarMargin, INT8_MIN, INT8_MAX,
                                "a stored text view's \"ScrollBarMargin\" does not fit 8 bits");
  return s;
}

void viewLoadInit(vobject *memory, vresource resource) {
  Stored s = readStored(resource);
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  vtextview *v = asView(memory);
  // Clearing comes after the parent's load and before the bars are made. Border and focusability
  // are left as the parent loaded them, unlike in viewInit.
  clearFields(v);
  setDefaults(v);
  v->scrollX = s.scrollX;
  v->scrollY = s.scrollY;
  v->leftMargin = static_cast<int16_t>(s.leftMargin);
  v->rightMargin = static_cast<int16_t>(s.rightMargin);
  // Builds mode from nothing, so the caret phase, nesting and I-beam bits start at zero.
  v->mode = static_cast<uint32_t>(s.scrollTo) << vtextviewMODE_SCROLL_TO_SHIFT |
            static_cast<uint32_t>(s.hiliteTo) << vtextviewMODE_HILITE_TO_SHIFT |
            static_cast<uint32_t>(s.unfocusHilite) << vtextviewMODE_UNFOCUS_HILITE_SHIFT |
            static_cast<uint32_t>(s.focusHilite) << vtextviewMODE_FOCUS_HILITE_SHIFT;
  v->scrollBarMargin = static_cast<int8_t>(s.scrollBarMargin);
  uint16_t flags = static_cast<uint16_t>(s.flags) & vtextviewFLAGS_STORED;
  // The bars are made with the stored margin kept: the look may not
  // override what was stored.
  v->flags = flags | vtextviewKEEP_BAR_MARGIN;
  if (flags & vtextviewHORIZONTAL_BAR) vtextviewSetHorizontalBar(v, 1);
  if (flags & vtextviewVERTICAL_BAR) vtextviewSetVerticalBar(v, 1);
  // Puts back the stored flags, so the temporary keep-margin bit stays only if it was among them.
  // The layout below then sees the final flags, bars and margin.
  v->flags = flags;
  _vtextviewLayout(v, &v->item.rect);
  vdialogItemSetTextFocusable(&v->item, 1);
  _vtextviewCreateInput(v);
}

// Writes the ten entries readStored takes back, so names and ranges have to change in both. The
// text and the selection are not written here, and runtime flags are masked out.
void viewStore(vobject *object, vresource resource) {
  const Names &n = names();
  super(vobjectSLOT_STORE, object, resource);
  vtextview *v = asView(object);
  vresourceSetInteger(resource, n.flags, v->flags & vtextviewFLAGS_STORED);
  vresourceSetInteger(resource, n.scrollX, v->scrollX);
  vresourceSetInteger(resource, n.scrollY, v->scrollY);
  vresourceSetInteger(resource, n.leftMargin, v->leftMargin);
  vresourceSetInteger(resource, n.rightMargin, v->rightMargin);
  vresourceSetInteger(resource, n.scrollTo, vtextviewGetScrollToMode(v));
  vresourceSetInteger(resource, n.unfocusHilite, vtextviewGetUnfocusHilite(v));
  vresourceSetInteger(resource, n.focusHilite, vtextviewGetFocusHilite(v));
  vresourceSetInteger(resource, n.hiliteTo, vtextviewGetHiliteTo(v));
  vresourceSetInteger(resource, n.scrollBarMargin, v->scrollBarMargin);
}

// ---- attaching a text ----------------------------------------------------------------------------------

void setTextSlot(vtextview *v, vtext *text) {
  if (v->text) {
    // Attaching the same text again lets a running composition go on, although the observer is
    // still replaced.
    if (v->text != text) _vtextviewInputEndComposition(v);
    if (v->observer) {
      vtextObserver *observer = &v->observer->observer;
      // Cleared before the removal, which destroys the observer, so that code run on the way does
      // not find it through the view.
      v->observer = nullptr;
      // An owned observer goes with its removal from the text; one that is
      // in no text any more is destroyed here.
      if (observer->text)
        vtextRemoveObserver(observer->text, observer);
      else
        vinstanceDestroy(&observer->object.instance);
    }
    // What tracking, clipboard, scratch and line cache remember refers to the old text and is
    // dropped before the new one is set.
    _vtextviewTrackForget(v);
    _vtextviewClipForget(v);
    _vtextviewForgetScratch(v);
    _vtextviewFreeLineCache(v);
  }
  v->text = text;
  if (text) {
    // The guard owns the observer until the text has taken it. If adding it raises, the guard
    // destroys it and v->observer stays null. A null observerClass falls back to the plain one.
    vinstanceGuard made(vinstanceCreate(v->observerClass ? v->observerClass : vtextviewObserverGetClass()));
    auto *observer = reinterpret_cast<vtextviewObserver *>(made.get());
    observer->observer.data = &v->item.object;
    // Owned means the text destroys the observer when it is removed, which the detaching code
    // above relies on.
    observer->observer.flags |= vtextObserverOWNED;
    if (v->flags & vtextviewOBSERVER_GETS_VIEW) observer->observer.forward = 1;
    vtextAddObserver(text, &observer->observer);
    v->observer = reinterpret_cast<vtextviewObserver *>(made.release());
    // Comes after the observer is in place, and starts the new text at its first line with no
    // sideways offset. With a null text only the scroll bars and the redraw below remain.
    vtextviewScrollTo(v, 1, 0);
  }
  _vtextviewUpdateScrollBars(v);
  vdialogItemInval(&v->item, vdialogItemINVAL_COLOR);
}

void windowTextRect(vtextview *v, vrect *out) {
  vdialogItemList *list = v->item.list;
  vwindow *window = vdialogItemGetWindow(&v->item);
  // When the list belongs directly to the window, the text area is already in window coordinates.
  // For a list owned by something else, or with no window, it is transformed and clipped through
  // the list.
  if (list && !(window && list->owner == static_cast<void *>(window)))
    vdialogItemListTransformRectClipped(list, &v->textArea, out);
  else
    *out = v->textArea;
}

void notifySlot(vtextview *v, vevent *event, int code) {
  if (v->notify) v->notify(v, event, code);
}

// ---- the class -------------------------------------------------------------------------------------------

void fillClassData(vclass *cls) {
  vlafLook *look = vlafGetCurrent();
  // The inset is 3 for three-dimensional looks other than Windows 95 and 2 for the rest. The look
  // is read when the class is filled in, not for each view.
  int inset = ((look->flags & vlaf3D) && look->kind != vlafWIN95) ? 3 : 2;
  vclassSetSlot(cls, vtextviewWORD_BORDER_INSET, static_cast<vword>(inset));
  vclassSetSlot(cls, vtextviewWORD_IBEAM, vlafGetCursor(1));
}

void setUpModule() {
  // Names come first because the readers below use them as keys. A raise in a step leaves the
  // scratch null, so the next vtextviewGetClass starts over.
  names();
  readInvisiblesColour();
  _vtextviewTrackSetUp();
  readLookResources();
  _vtextviewClipSetUp();
  _vtextviewCreateBlinkTimer();
  _vtextviewInputSetUp();
  _vtextviewEditSetUp();
  vmoduleAddShutdown(shutdown);
  // The scratch last: its presence marks the module as set up.
  gModule.scratch = static_cast<vtextviewScratch *>(vmemAlloc(sizeof(vtextviewScratch)));
  std::memset(gModule.scratch, 0, sizeof(vtextviewScratch));
}

vclass *buildClass() {
  if (gModule.cls) return gModule.cls;
  // Makes sure the parent class exists before the record is built on it. Slots not listed below
  // keep the dialog item's version, and the dump slot is deliberately an empty function.
  itemClass();
  vclassBuildOnce(
      &gModule.cls, itemClass, vtextviewRECORD_SIZE, sizeof(vtextview), "vtextview", fillClassData,
      vobjectStoredSlots({viewInit, viewDestroy, viewCopy, viewCopyInit, viewLoadInit, viewStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, propagateNotify), vclassSlot(vobjectSLOT_NOTIFY, objectNotify),
      vclassSlot(vdialogItemSLOT_OPEN, viewOpen), vclassSlot(vdialogItemSLOT_CLOSE, viewClose),
      vclassSlot(vdialogItemSLOT_SHOW, viewShow), vclassSlot(vdialogItemSLOT_HIDE, viewHide),
      vclassSlot(vdialogItemSLOT_ENABLE, viewEnable), vclassSlot(vdialogItemSLOT_DISABLE, viewDisable),
      vclassSlot(vdialogItemSLOT_FOCUS, _vtextviewFocusSlot), vclassSlot(vdialogItemSLOT_UNFOCUS, _vtextviewUnfocusSlot),
      vclassSlot(vdialogItemSLOT_ACTIVATE, viewActivate), vclassSlot(vdialogItemSLOT_DEACTIVATE, viewDeactivate),
      vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, minSize), vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, naturalSize),
      vclassSlot(vdialogItemSLOT_DRAW, _vtextviewDrawSlot),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, _vtextviewButtonDown),
      vclassSlot(vdialogItemSLOT_BUTTON_UP, _vtextviewButtonUp), vclassSlot(vdialogItemSLOT_DRAG, _vtextviewDrag),
      vclassSlot(vdialogItemSLOT_SET_ITEM_LIST, viewSetItemList),
      vclassSlot(vdialogItemSLOT_SET_BORDER, viewSetBorder), vclassSlot(vdialogItemSLOT_SET_RECT, viewSetRect),
      vclassSlot(vtextviewSLOT_DRAW_CARET, _vtextviewDrawCaretSlot),
      vclassSlot(vtextviewSLOT_DRAW_BORDER, _vtextviewDrawBorderSlot),
      vclassSlot(vtextviewSLOT_DRAW_LINE, _vtextviewDrawLineSlot),
      vclassSlot(vtextviewSLOT_DRAW_RUN_DECORATION, _vtextviewDrawRunDecorationSlot),
      vclassSlot(vtextviewSLOT_DRAW_BACKGROUND, _vtextviewDrawBackgroundSlot),
      vclassSlot(vtextviewSLOT_DRAW_HIGHLIGHT, _vtextviewDrawHighlightSlot),
      vclassSlot(vtextviewSLOT_SET_RUN_APPEARANCE, _vtextviewSetRunAppearanceSlot),
      vclassSlot(vtextviewSLOT_CHANGE_BRACKET, _vtextviewChangeBracketSlot),
      vclassSlot(vtextviewSLOT_SET_CARET_SHOWN, _vtextviewSetCaretShownSlot),
      vclassSlot(vtextviewSLOT_PLACE_CARET, _vtextviewPlaceCaretSlot),
      vclassSlot(vtextviewSLOT_SCROLL_TO, _vtextviewScrollToSlot),
      vclassSlot(vtextviewSLOT_SCROLL_TO_SELECTION, _vtextviewScrollToSelectionSlot),
      vclassSlot(vtextviewSLOT_MOVE_CARET, _vtextviewMoveCaretSlot),
      vclassSlot(vtextviewSLOT_MOVE_CARET_TO_EDGE, _vtextviewMoveCaretToEdgeSlot),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, _vtextviewIssueSelectorSlot),
      vclassSlot(vobjectSLOT_QUERY_SELECTOR, _vtextviewQuerySelectorSlot),
      vclassSlot(vdialogItemSLOT_KEY_DOWN, _vtextviewKeyDownSlot),
      vclassSlot(vtextviewSLOT_SET_TEXT, setTextSlot),
      vclassSlot(vtextviewSLOT_GET_WINDOW_TEXT_RECT, windowTextRect), vclassSlot(vtextviewSLOT_NOTIFY, notifySlot));
  // The editing part adds to the finished record, so it has to follow the build.
  _vtextviewEditBuildClass(gModule.cls);
  // Under CUA the class's colour 2 follows entry 7 of the look's table.
  vlafSetClassSystemColor(vlafCUA, -1, gModule.cls, 2, 7);
  vclassGetSlot(gModule.cls, vclassSLOT_NAME_CHANGED)(gModule.cls);
  return gModule.cls;
}

}  // namespace

const vexClass vtextviewNoTextDataClass = {&vexArgClass, "No Text Data", sizeof(vexException), nullptr};

// ---- shared with the view's other files -------------------------------------------------------------

vtextviewModule *_vtextviewModule(void) { return &gModule; }

int _vtextviewLookKind(void) { return vlafGetCurrent()->kind; }

// Splits the item's rectangle into bars, frame and text area. With 0, 0, 200, 100, both bars 16
// thick, a gap of 2, an inset of 2 and the vertical bar on the right, the frame is 0, 18, 182, 82
// and the text area 2, 20, 178, 78. The vertical bar gets 184, 18, 16, 82 and the horizontal one
// 0, 0, 182, 16.
void _vtextviewLayout(vtextview *v, const vrect *rect) {
  // The I-beam area is withdrawn while the text area changes and entered again at the end with the
  // new one.
  _vtextviewUnregisterCursorRect(v);
  vrect area = *rect;
  int margin = v->scrollBarMargin;
  int hw = 0, hh = 0, vw = 0, vh = 0;
  if (v->horizontalBar) {
    naturalBarSize(v->horizontalBar, &hw, &hh);
    area.y = static_cast<int16_t>(area.y + hh + margin);
    area.height = static_cast<int16_t>(area.height - hh - margin);
  }
  // With left-hand bars the area also moves right by the bar and its gap; otherwise just its width
  // shrinks.
  bool leftBars = (vlafGetCurrent()->flags & vlafLEFT_SCROLL_BAR) != 0;
  if (v->verticalBar) {
    naturalBarSize(v->verticalBar, &vw, &vh);
    area.width = static_cast<int16_t>(area.width - vw - margin);
    if (leftBars) area.x = static_cast<int16_t>(area.x + vw + margin);
  }
  v->textArea = area;
  _vtextviewInputSetClientArea(v);
  v->frame = area;
  if (hasBorder(v)) {
    int inset = vtextviewGetBorderInset(v);
    v->textArea = rectOf(area.x + inset, area.y + inset, area.width - 2 * inset, area.height - 2 * inset);
  }
  // Under Windows 95 the bars line up with the text area and so lie inside the border. With a
  // width of 200, a bar of 16, no gap and an inset of 2, the text ends at 182 and the bar runs
  // from there to 198. Other looks put the bars outside the frame.
  const vrect &r = isWin95() ? v->textArea : v->frame;
  if (v->verticalBar) {
    int x = leftBars ? r.x - margin - vw : r.x + r.width + margin;
    vrect place = rectOf(x, r.y, vw, r.height);
    vdialogItemSetRect(&v->verticalBar->item, &place);
  }
  if (v->horizontalBar) {
    vrect place = rectOf(r.x, r.y - margin - hh, r.width, hh);
    vdialogItemSetRect(&v->horizontalBar->item, &place);
  }
  _vtextviewRegisterCursorRect(v);
  // Scroll bars and caret are worked out from the text area, so they follow once it is final.
  _vtextviewUpdateScrollBars(v);
  vtextviewPlaceCaret(v);
}

// ---- public ------------------------------------------------------------------------------------------------

vclass *vtextviewGetClass(void) {
  // The module is set up before the class is built (a view's defaults
  // read the look options), and again after a shutdown freed its scratch.
  if (!gModule.scratch) setUpModule();
  // The class outlives a shutdown, so after a renewed set-up this part is skipped.
  if (!gModule.cls) {
    buildClass();
    gModule.observerClass = vtextviewObserverGetClass();
  }
  return gModule.cls;
}

// Null gives 0. The question itself sets up the module when nothing has done so yet.
int vtextviewIsTextview(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vtextviewGetClass());
}

vtextview *vtextviewCreate(void) { return asView(vinstanceCreate(vtextviewGetClass())); }

vtextview *vtextviewCreateOfClass(vclass *cls) {
  // Null and classes outside the text view family are refused before an instance is made, as the
  // result is used as a vtextview.
  if (!cls || !vclassIsSubclass(cls, vtextviewGetClass()))
    fail(&vexArgClass, "the class is not a text view class", "vtextviewCreateOfClass");
  return asView(vinstanceCreate(cls));
}

void vtextviewDestroy(vtextview *view) { vinstanceDestroy(&view->item.object.instance); }

vtextview *vtextviewLoad(vresource resource) {
  return asView(
      vobjectLoadNewOfClass(resource, vtextviewGetClass(), "the stored object is not a text view", "vtextviewLoad"));
}

const vrect *vtextviewGetTextRect(vtextview *view) {
  // One copy serves all views, so the next call overwrites the result. Copy the rectangle to keep
  // it or to compare two views.
  static vrect copy;
  copy = view->textArea;
  return &copy;
}

const vrect *vtextviewGetContentRect(vtextview *view) {
  static vrect content;
  const vrect &a = view->textArea;
  // With the default margins of 10 and 3, a text area of 2, 20, 178, 78 gives 12, 20, 168, 75, or
  // a height of 74 under Windows 95. The result is shared between calls like that of
  // vtextviewGetTextRect.
  int less = view->rightMargin + (isWin95() ? 1 : 0);
  content = rectOf(a.x + view->leftMargin, a.y, a.width - view->leftMargin, a.height - less);
  return &content;
}

void vtextviewSetSelection(vtextview *view, vtextSelection *selection) {
  // The begin bracket runs with the old selection still set and the end bracket with the new one,
  // so the assignment has to stay between them. The view keeps the pointer and makes no copy.
  vtextviewChangeBracket(view, vtextviewBRACKET_BEGIN);
  view->selection = selection;
  vtextviewChangeBracket(view, vtextviewBRACKET_END);
  vtextviewPlaceCaret(view);
}

void vtextviewSetUnfocusHilite(vtextview *view, int style) {
  // Keeps the low three bits, so 9 acts as 1, and leaves the other fields of mode alone. The text
  // area is then invalidated to show the new style.
  view->mode = (view->mode & ~vtextviewMODE_UNFOCUS_HILITE_MASK) |
               (static_cast<uint32_t>(style & 7) << vtextviewMODE_UNFOCUS_HILITE_SHIFT);
  vdialogItemInvalRect(&view->item, &view->textArea, vdialogItemINVAL_COLOR);
}

void vtextviewSetFocusHilite(vtextview *view, int style) {
  view->mode = (view->mode & ~vtextviewMODE_FOCUS_HILITE_MASK) |
               (static_cast<uint32_t>(style & 7) << vtextviewMODE_FOCUS_HILITE_SHIFT);
}

void vtextviewSetScrollToMode(vtextview *view, int mode) {
  view->mode = (view->mode & ~vtextviewMODE_SCROLL_TO_MASK) | (static_cast<uint32_t>(mode & 3));
}

void vtextviewSetHiliteTo(vtextview *view, int hiliteTo) {
  view->mode = (view->mode & ~vtextviewMODE_HILITE_TO_MASK) |
               (static_cast<uint32_t>(hiliteTo & 3) << vtextviewMODE_HILITE_TO_SHIFT);
}

// Replaces the whole word. Changing a bar bit this way neither makes nor removes a bar and runs no
// layout; viewLoadInit goes through the bar setters for that.
void vtextviewSetFlags(vtextview *view, uint16_t flags) { view->flags = flags; }

void vtextviewSetMargins(vtextview *view, int left, int right) {
  view->leftMargin = static_cast<int16_t>(left);
  view->rightMargin = static_cast<int16_t>(right);
  // The margins change how much text fits, so the bars are updated and the caret is placed again.
  // The text area itself does not depend on them, so no layout is needed.
  _vtextviewUpdateScrollBars(view);
  vtextviewPlaceCaret(view);
}

void vtextviewSetScrollBarMargin(vtextview *view, int margin) {
  // Kept in 8 bits, so the gap has to lie within -128 .. 127. It shifts the bars and the text
  // area, hence the full layout.
  view->scrollBarMargin = static_cast<int8_t>(margin);
  _vtextviewLayout(view, &view->item.rect);
}

void vtextviewSetNotify(vtextview *view, vtextviewNotifyFunc notify) { view->notify = notify; }
void vtextviewSetUndoHook(vtextview *view, vtextviewUndoHookFunc hook) { view->undoHook = hook; }

// An index outside 0 .. 4 gives 0, the same as an option that is switched off.
int vtextviewGetLookOption(int index) { return index >= 0 && index < 5 ? gModule.lookOptions[index] : 0; }
int32_t vtextviewGetBlinkTime(void) { return gModule.blinkTime; }
int vtextviewGetHilite(void) { return gModule.hilite; }
