// Text items: a text view with a text of its own whose default ruler and
// style follow the item, editable and selectable switches, a one-line
// mode, and whole-string access.
#include "view/textview/vtextitem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vobject.h"
#include "resource/objects/vobjectload.h"
#include "resource/prefs/vnum.h"
#include "resource/vresource.h"
#include "runtime/vcharset.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "view/textview/vtextview.h"
#include "view/textview/vtextviewedit.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/font/vfont.h"
#include "window/look/vlaf.h"

namespace {

// Builds a dialog item class that wraps a text view around a text of its own, by overriding slots
// of the view class and of the text class. The two halves meet in the text's owningView: through
// it the text's edit slots ask whether the item is editable, and its update slots take the right
// indent and the font from the item. Default rulers and styles that follow the item this way carry
// vtextitemMANAGED, so a new font or width is applied by asking the text to recalculate. The
// overrides reach the inherited behaviour through super() and superText(). The shared gModule
// state is filled by buildClasses() on first use of a class getter.
struct Module {
  vclass *itemClass, *textClass, *rulerClass, *styleClass;
  vclass *createClass;  // the text class CreateText makes; null: vtextitemText
  // Templates for texts that come without a default style or ruler; such texts receive copies, and
  // shutdown() destroys the templates.
  vtextStyle *defaultStyle;
  vtextRuler *defaultRuler;
};
Module gModule;

struct Names {
  const vname *oneLine, *selectable, *modifyable, *modifiable, *text, *defaultRuler, *justification, *wrap, *font,
      *rightIndent, *select, *drag;
};
const Names &names() {
  static Names n;
  if (!n.oneLine) {
    n.selectable = vnameInternLiteral("Selectable");
    n.modifyable = vnameInternLiteral("Modifyable");
    n.modifiable = vnameInternLiteral("Modifiable");
    n.text = vnameInternLiteral("Text");
    n.defaultRuler = vnameInternLiteral("DefaultRuler");
    n.justification = vnameInternLiteral("Justification");
    n.wrap = vnameInternLiteral("Wrap");
    n.font = vnameInternLiteral("Font");
    n.rightIndent = vnameInternLiteral("RightIndent");
    n.select = vnameInternLiteral("Select");
    n.drag = vnameInternLiteral("Drag");
    // Assigned last because it doubles as the mark that the table is filled: should an earlier
    // interning raise, the next call starts over.
    n.oneLine = vnameInternLiteral("OneLine");
  }
  return n;
}

// A cast from void pointer neither checks nor adjusts, so the object must really be an item and
// its base record must sit at offset 0. Where the kind is in doubt, isItem() has to be asked
// first.
vtextitem *asItem(void *object) { return static_cast<vtextitem *>(object); }

// Looks the slot up in the view class, not in the instance's class. A class derived from the item
// therefore cannot make an override call itself again through here.
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vtextviewGetClass(), slot)(args...);
}
template <int N, class F, class... A>
auto superText(vclassSlotId<N, F> slot, A... args) {
  return vclassGetSlot(vtextGetClass(), slot)(args...);
}

int lookKind() { return vlafGetCurrent()->kind; }
bool openLook() { return lookKind() == vlafOPEN_LOOK; }
// Rounds 16.16 fixed point to the nearest integer, halves upwards: 0x18000 (1.5) gives 2 and
// -0x18000 (-1.5) gives -1. The sum is formed in 64 bits so that values near the 32-bit limit do
// not overflow.
int roundFixed(vfixed v) { return static_cast<int>((static_cast<int64_t>(v) + 0x8000) >> 16); }

// Before the item class is built there can be no items, so the answer is false and asking does not
// build the class.
bool isItem(const void *object) {
  return object && gModule.itemClass &&
         vinstanceIsKindOf(static_cast<const vinstance *>(object), gModule.itemClass);
}

// The item a text belongs to, or null.
vtextitem *itemOfText(const vtext *text) {
  return isItem(text->owningView) ? static_cast<vtextitem *>(text->owningView) : nullptr;
}

// Null counts as not managed, so a text's default ruler or style can be passed without a test
// first.
bool managed(const vtextRuler *ruler) { return ruler && (ruler->flags & vtextitemMANAGED); }
bool managed(const vtextStyle *style) { return style && (style->flags & vtextitemMANAGED); }

// Writes into the attribute list directly, with the registry of the object's own class. A font
// travels in the pointer argument and an indent in the integer; the caller passes null or 0 for
// the other.
void setAttributeQuietly(vobject *object, vtextAttributeList *list, const vname *name, const void *pointer,
                         vword integer) {
  auto *registry = vclassGetSlot(vobjectClassOf(object), vtextWORD_REGISTRY);
  vtextAttributesSet(registry, list, name, pointer, integer);
}

// The derived attributes of an item-managed ruler and style, set without
// announcing a change (they are asked for while the text recalculates).
void deriveRuler(vtextitem *item, vtextRuler *ruler) {
  // The indent is the content width less the left margin, as 16.16 fixed point: 200 wide with a
  // margin of 2 gives 198, stored as 0x00C60000. A view narrower than its margin gives 0, and the
  // shift is done unsigned to stay defined.
  const int width = vtextviewGetContentRect(&item->view)->width - item->view.leftMargin;
  const vword indent = static_cast<vword>(static_cast<int32_t>(static_cast<uint32_t>(std::max(width, 0)) << 16));
  setAttributeQuietly(&ruler->object, &ruler->attributes, names().rightIndent, nullptr, indent);
}
void deriveStyle(vtextitem *item, vtextStyle *style) {
  vfont *font = vdialogItemDetermineFont(&item->view.item);
  // With no font to be found, the style keeps the font attribute it had.
  if (font) setAttributeQuietly(&style->object, &style->attributes, names().font, font, 0);
}

void recalc(vtextitem *item) {
  if (item->view.text) vtextRecalc(item->view.text);
}

// ---- the text class ------------------------------------------------------------------------------

bool refused(vtext *text) {
  // A text without an item is not restricted. For a read-only item the callers return silently,
  // without an exception, which is why itemSetString() switches editable on for the time of its
  // own replacement.
  vtextitem *item = itemOfText(text);
  return item && !item->editable;
}

void textReplaceSelection(vtext *text, vtextSelection *selection, const char *characters, int32_t count) {
  if (refused(text)) return;
  superText(vtextSLOT_REPLACE_SELECTION, text, selection, characters, count);
}

void textDeleteSelection(vtext *text, vtextSelection *selection) {
  if (refused(text)) return;
  superText(vtextSLOT_DELETE_SELECTION, text, selection);
}

// Line processing edits the text without slots 19 and 22: refused as
// well, so that a read-only item cannot be changed by shifting lines.
void textProcessLines(vtext *text, vtextSelection *selection, vtextProcessFunc callback, int options,
                      int tabOptions) {
  // Processing that only observes lines changes nothing, so it is let through even for a read-only
  // item.
  if (!(options & vtextPROCESS_OBSERVE) && refused(text)) return;
  superText(vtextSLOT_PROCESS_LINES, text, selection, callback, options, tabOptions);
}

void textUpdateRuler(vtext *text, vtextRuler *ruler) {
  superText(vtextSLOT_UPDATE_RULER, text, ruler);
  vtextitem *item = itemOfText(text);
  // Runs after the inherited update so that the item's indent is the last value written. Other
  // rulers of the text, and a default ruler without the managed flag, keep their own indent.
  if (item && ruler == text->defaultRuler && managed(ruler)) deriveRuler(item, ruler);
}

void textUpdateStyle(vtext *text, vtextStyle *style) {
  superText(vtextSLOT_UPDATE_STYLE, text, style);
  vtextitem *item = itemOfText(text);
  // Same order as for the ruler: the inherited update first, then the item's font, on the managed
  // default style only.
  if (item && style == text->defaultStyle && managed(style)) deriveStyle(item, style);
}

// ---- the item-managed defaults ---------------------------------------------------------------------

// The text's default ruler and style become the item's: existing ones are
// marked, missing ones are copies of the module's, owned by the text.
void manageDefaults(vtextitem *item, vtext *text) {
  if (text->defaultRuler) {
    text->defaultRuler->flags |= vtextitemMANAGED;
  } else {
    vtextRuler *ruler = vtextRulerCopy(gModule.defaultRuler);
    ruler->flags |= vtextStyleOWNED | vtextitemMANAGED;
    vtextSetDefaultRuler(text, ruler);
  }
  if (text->defaultStyle) {
    text->defaultStyle->flags |= vtextitemMANAGED;
  } else {
    vtextStyle *style = vtextStyleCopy(gModule.defaultStyle);
    style->flags |= vtextStyleOWNED | vtextitemMANAGED;
    vtextSetDefaultStyle(text, style);
  }
  // From here on the text's slots find the item, so edits obey its editable switch and updates
  // derive its attributes.
  text->owningView = item;
}

// ---- the item's operations ----------------------------------------------------------------------

void attachNewSelection(vtextitem *item) {
  // Needs a text already attached to the view. The new selection starts as a caret at position 0.
  vtext *text = item->view.text;
  vtextSelection *selection = vtextCreateSelection(text);
  vtextSetSelectionRange(text, selection, 0, 0);
  vtextviewSetSelection(&item->view, selection);
}

void itemInit(vinstance *instance) {
  super(vinstanceSLOT_INIT, instance);
  vtextitem *item = asItem(instance);
  item->editable = 1;
  item->selectable = 1;
  item->oneLine = 0;
  vtextviewSetInputEnabled(&item->view, 1);
  vdialogItemSetFocusable(&item->view.item, 1);
  vtext *text = vtextitemCreateText(item);
  // Recalculation is held back while the text is attached, because attaching runs itemSetText(),
  // which installs the managed ruler and style. Resuming afterwards lays the text out with them in
  // place.
  text->mode |= vtextMODE_SUSPENDED;
  vtextviewSetText(&item->view, text);
  vtextResumeRecalc(text);
  attachNewSelection(item);
  vdialogItemSetBorder(&item->view.item, 1);
  item->view.rightMargin = 0;
  item->view.leftMargin = 2;
  item->view.flags &= static_cast<uint16_t>(~vtextviewNO_AUTO_HSCROLL);
}

// Accepts null and swallows exceptions, because it runs from a destructor and from the item's
// teardown, where a raise must not escape.
void destroyText(vtext *text) {
  if (text) vexDiscarding([&] { vtextDestroy(text); });
}

void itemDestroy(vinstance *instance) {
  vtextitem *item = asItem(instance);
  // Read before the inherited destroy takes the view apart. The text itself goes last, when the
  // view no longer displays it.
  vtext *text = item->view.text;
  super(vinstanceSLOT_DESTROY, instance);
  // Breaks the link back to the item, which is no longer usable, so that the text's slots do not
  // consult it while the text is destroyed.
  if (text && text->owningView == item) text->owningView = nullptr;
  destroyText(text);
}

void itemCopy(vobject *sourceObject, vobject *destinationObject) {
  // Copying an item onto itself would detach and rebuild its only text, so it ends here.
  if (sourceObject == destinationObject) return;
  vtextitem *from = asItem(sourceObject), *to = asItem(destinationObject);
  // Remembered now because the inherited copy replaces both pointers in the destination. When
  // called from itemCopyInit(), these are the text and selection that itemInit() has just made.
  vtext *own = to->view.text;
  vtextSelection *ownSelection = to->view.selection;
  super(vobjectSLOT_COPY, sourceObject, destinationObject);
  // The view's copy attached the source's text: the source keeps it, the
  // destination gets a text of its own with a copy of it.
  vtext *sourceText = from->view.text;
  // Attaching goes through itemSetText(), which claims a text that has no owner. This gives the
  // source its text back if that happened.
  if (sourceText) sourceText->owningView = from;
  vtextviewSetText(&to->view, nullptr);
  vtext *text = own ? own : vtextitemCreateText(to);
  if (sourceText) {
    vobjectCopy(&sourceText->object, &text->object);
  }
  // Cleared so that itemSetText() claims the text for the destination; with an owner other than
  // the destination it would leave the defaults unmanaged.
  text->owningView = nullptr;
  vtextviewSetText(&to->view, text);
  // The old selection can serve again only if it belongs to the text now attached; otherwise a new
  // one is made. It then takes the source's range, which fits because the characters were copied.
  vtextSelection *selection = ownSelection && ownSelection->text == text ? ownSelection : vtextCreateSelection(text);
  if (from->view.selection && sourceText)
    vtextSetSelectionRange(text, selection, from->view.selection->start, from->view.selection->end);
  // Drops the pointer left by the inherited copy, so the setter does not see an earlier selection.
  to->view.selection = nullptr;
  vtextviewSetSelection(&to->view, selection);
  to->editable = from->editable;
  to->selectable = from->selectable;
  to->oneLine = from->oneLine;
  // Focusability is taken from the source's flag, not worked out from selectable, so a value set
  // separately survives the copy.
  vdialogItemSetFocusable(&to->view.item, (from->view.item.flags & vdialogItemFOCUSABLE) != 0);
}

vobject *itemCopyInit(vobject *source, vobject *memory) {
  vtextitem *from = asItem(source);
  vclass *saved = gModule.createClass;
  struct Restore {
    vclass *saved;
    ~Restore() { gModule.createClass = saved; }
  } restore{saved};
  // Acts as a hidden argument to itemInit(): itemCreateText() reads it, so the copy gets a text of
  // the same class as the source's. Null falls back to the usual text class. Restore puts the
  // previous value back on return or raise, which also keeps nested copies right.
  gModule.createClass = from->view.text ? vtextClassOf(from->view.text) : nullptr;
  itemInit(&memory->instance);
  // The memory already holds a complete item at this point, so a failed copy has to destroy it
  // before the exception goes on.
  try {
    itemCopy(source, memory);
  } catch (...) {
    itemDestroy(&memory->instance);
    throw;
  }
  return memory;
}

// What the item's own tags hold, read before anything is made.
struct Stored {
  // These defaults stand for absent tags: with none of them present, the item is editable and
  // selectable, has several lines, and its ruler is left as it is.
  int32_t justification = 0, wrap = 0;
  int oneLine = 0, editable = 1, selectable = 1;
};

// A stored setting: a boolean, or an integer (not 0: on) as older and
// hand-written resources hold them; any other kind raises Arg.
bool readFlag(vresource resource, const vname *name, int *on) {
  bool found = false;
  // The call yields true when an Arg exception was caught and dropped, which is the cue to try an
  // integer. A stored 2 thus ends as on = 1. The second read is not shielded, so its exception
  // reaches the caller.
  if (vexDiscardingOnly(&vexArgClass, [&] { found = vresourceTestGetBoolean(resource, name, on) != 0; })) {
    int32_t value = 0;
    found = vresourceTestGetInteger(resource, name, &value) != 0;
    *on = value != 0;
  }
  return found;
}

Stored readStored(vresource resource) {
  const Names &n = names();
  Stored s;
  int32_t value = 0;
  int flag = 0;
  if (vresourceTestGetInteger(resource, n.justification, &value)) s.justification = value;
  if (vresourceTestGetInteger(resource, n.wrap, &value)) s.wrap = value;
  if (readFlag(resource, n.oneLine, &flag)) s.oneLine = flag != 0;
  if (readFlag(resource, n.modifyable, &flag)) s.editable = flag != 0;
  if (readFlag(resource, n.selectable, &flag)) s.selectable = flag != 0;
  return s;
}

void itemLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  const Stored s = readStored(resource);
  // The stored text and ruler are loaded first: nothing of the item is
  // made when either is refused.
  vresource entry;
  // The guards own the loaded objects until release() is called further down, so a raise from the
  // ruler's load or from the inherited load destroys what was already read.
  vinstanceGuard loadedText(vresourceTestGet(resource, n.text, &entry)
                                ? &vobjectLoadNewOfClass(entry, vtextGetClass(), "a text item's \"Text\" is not a text",
                                                         "vtextitemLoad")
                                       ->instance
                                : nullptr);
  // A stored ruler may name its class or not (read by a plain ruler).
  vinstanceGuard loadedRuler(vresourceTestGet(resource, n.defaultRuler, &entry)
                                 ? &vtextRulerLoad(entry)->object.instance
                                 : nullptr);
  super(vobjectSLOT_LOAD_INIT, memory, resource);
  vtextitem *item = asItem(memory);
  // itemInit() does not run for a loaded item, so the switches get their starting values here. The
  // setters that follow then bring the view's input and focus state into line with the stored
  // ones.
  item->editable = 1;
  item->selectable = 1;
  item->oneLine = 0;
  // Nothing below refuses the stored form: what could was read above.
  vtextitemSetEditable(item, s.editable);
  vtextitemSetSelectable(item, s.selectable);
  item->oneLine = s.oneLine;
  vtext *text = loadedText.get() ? reinterpret_cast<vtext *>(loadedText.release()) : vtextitemCreateText(item);
  vtextviewSetText(&item->view, nullptr);
  // Until the view has taken the text nothing else would free it, so this destroys it if a step in
  // between raises.
  struct Owned {
    vtext *text;
    ~Owned() { destroyText(text); }
  } owned{text};
  // Keeps the text from recalculating until its ruler, its view and its selection are all in
  // place; resumed at the very end.
  text->mode |= vtextMODE_SUSPENDED;
  // Without an owner the text can be claimed by itemSetText() when it is attached, and the ruler
  // changes made before that do not reach into the half-built item.
  text->owningView = nullptr;
  if (loadedRuler.get()) {
    auto *ruler = reinterpret_cast<vtextRuler *>(loadedRuler.release());
    ruler->flags |= vtextStyleOWNED | vtextitemMANAGED;
    vtextSetDefaultRuler(text, ruler);
  } else {
    // The text's own default ruler (or a plain one) becomes the item's.
    vtextRuler *ruler = text->defaultRuler;
    if (!ruler) {
      ruler = vtextRulerCopy(gModule.defaultRuler);
      ruler->flags |= vtextStyleOWNED;
      vtextSetDefaultRuler(text, ruler);
    }
    ruler->flags |= vtextitemMANAGED;
    // The two tags count only when no separate ruler was stored, and only when not 0. A ruler that
    // came with the text otherwise keeps its own justification and wrap.
    if (s.justification != 0) vtextRulerSetJustification(ruler, s.justification);
    if (s.wrap != 0) vtextAttributesSetBoolean(&ruler->object, n.wrap, 1);
  }
  vtextviewSetText(&item->view, text);
  // The view holds the text now and itemDestroy() will free it, so the local owner lets go.
  owned.text = nullptr;
  attachNewSelection(item);
  vtextResumeRecalc(text);
}

void itemStore(vobject *object, vresource resource) {
  const Names &n = names();
  super(vobjectSLOT_STORE, object, resource);
  vtextitem *item = asItem(object);
  // The dictionary may have been stored into before. The text and the ruler can be skipped below,
  // and an old entry left behind would then be loaded as if it were current.
  for (const vname *tag : {n.oneLine, n.modifyable, n.selectable, n.defaultRuler, n.text})
    vresourceRemoveIfPresent(resource, tag);
  vresourceSetBoolean(resource, n.oneLine, item->oneLine != 0);
  vresourceSetBoolean(resource, n.modifyable, item->editable != 0);
  vresourceSetBoolean(resource, n.selectable, item->selectable != 0);
  vtext *text = item->view.text;
  if (!text) return;
  // The derived attributes are not stored; they are derived again after.
  vtextRuler *ruler = managed(text->defaultRuler) ? text->defaultRuler : nullptr;
  vtextStyle *style = managed(text->defaultStyle) ? text->defaultStyle : nullptr;
  // The indent depends on the item's present width. Taking it off keeps it out of the resource and
  // also lets the comparison with the module's ruler below ignore the item's size.
  if (ruler && vtextAttributesGet(&ruler->attributes, n.rightIndent))
    vtextAttributesRemove(&ruler->attributes, n.rightIndent);
  if (style && vtextAttributesGet(&style->attributes, n.font)) vtextAttributesRemove(&style->attributes, n.font);
  // Puts the removed attributes back when the function ends, also when storing the ruler or the
  // text raises, so the live item keeps its layout.
  struct Rederive {
    vtextitem *item;
    vtextRuler *ruler;
    vtextStyle *style;
    ~Rederive() {
      if (ruler) deriveRuler(item, ruler);
      if (style) deriveStyle(item, style);
    }
  } rederive{item, ruler, style};
  // A ruler equal to the module's is left out, because loading fills in a missing one by itself.
  if (text->defaultRuler && !vtextRulerEqual(text->defaultRuler, gModule.defaultRuler))
    vobjectStore(&text->defaultRuler->object, vresourceCreate(resource, n.defaultRuler, vresDICTIONARY));
  vobjectStore(&text->object, vresourceCreate(resource, n.text, vresDICTIONARY));
}

void itemPropagateNotify(vobject *object, const vname *selector, vdict *notification) {
  vtextitem *item = asItem(object);
  // A font announcement can change what vdialogItemDetermineFont() returns, so the managed style
  // must be derived again. Identical old and new values skip the recalculation, and a style that
  // is not managed is unaffected.
  if (selector == names().font && item->view.text && managed(item->view.text->defaultStyle)) {
    const vname *oldValue = vnameInternLiteral("OldValue"), *value = vnameInternLiteral("Value");
    if (vdictGet(notification, oldValue) != vdictGet(notification, value)) recalc(item);
  }
  super(vobjectSLOT_PROPAGATE_NOTIFY, object, selector, notification);
}

// The selectors a read-only or unselectable item refuses.
bool refusedSelector(const vtextitem *item, int selector) {
  const bool editable = item->editable != 0, selectable = item->selectable != 0;
  if (editable && selectable) return false;
  // Tested before editable, so an item that cannot be selected refuses the edit selectors even
  // when it is marked editable.
  if (!selectable) {
    // Neither selection nor edits: every selector that selects, moves the
    // caret, edits or runs an edit command.
    return selector == vdialogItemSELECT || (selector >= vdialogItemBEGIN && selector <= vdialogItemPAGE_DOWN) ||
           (selector >= vdialogItemCUT && selector <= vdialogItemCLEAR) ||
           (selector >= vtextviewSELECT_FIRST && selector <= vtextviewSELECT_LAST);
  }
  // Selectable but read-only: among the edit selectors only those that
  // copy, select, move, scroll or switch a view setting pass; Shift edits
  // through line processing, which the item's text refuses.
  if (selector < vdialogItemCUT || selector > vtextviewSELECT_DUPLICATE) return false;
  // The tests around this switch rely on the numeric order of the selector constants. One inserted
  // between Cut and Duplicate is refused for read-only items, unless it is listed here or falls
  // after Clear and up to Goto Line.
  switch (selector) {
    case vdialogItemCOPY:
    case vtextviewSELECT_SELECT_ALL:
    case vtextviewSELECT_DISPLAY_SELECTION:
    case vtextviewSELECT_SCROLL_UP_LINE:
    case vtextviewSELECT_SCROLL_DOWN_LINE:
    case vtextviewSELECT_RECTANGULAR_EDIT:
    case vtextviewSELECT_SHIFT:
    case vtextviewSELECT_SHOW_INVISIBLES:
    case vtextviewSELECT_SHOW_KEY_CODE:
    case vtextviewSELECT_SHOW_HIDDEN_TEXT:
      return false;
    default:
      // Past Clear through Goto Line: the selecting and moving selectors.
      return !(selector > vdialogItemCLEAR && selector <= vtextviewSELECT_GOTO_LINE);
  }
}

int itemIssueSelector(vobject *object, int selector, vdict *arguments) {
  // A refused selector returns 0 and does not reach the view at all.
  if (refusedSelector(asItem(object), selector)) return 0;
  return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
}

void itemOpen(vdialogItem *dialogItem) {
  super(vdialogItemSLOT_OPEN, dialogItem);
  // The recalculation passes through textUpdateRuler() and textUpdateStyle(), so the indent and
  // font are derived again for the opened item.
  recalc(asItem(dialogItem));
}

void itemFocus(vdialogItem *dialogItem) {
  vtextitem *item = asItem(dialogItem);
  vtextview *view = &item->view;
  vdialogItemList *list = dialogItem->list;
  vtext *text = view->text;
  vtextSelection *selection = view->selection;
  // When the focus arrives by stepping forward or backward through the list, the whole text is
  // selected. A text already fully selected is skipped, and so is an empty one with its caret at
  // 0, since 0 to 0 is then the full range.
  if (list && (list->flags & (vdialogItemListMOVED_FORWARD | vdialogItemListMOVED_BACKWARD)) && text && selection &&
      !(selection->start == 0 && selection->end == text->length)) {
    vtextviewChangeBracket(view, vtextviewBRACKET_BEGIN);
    vtextSetSelectionRange(text, selection, 0, text->length);
    vtextviewChangeBracket(view, vtextviewBRACKET_END);
  }
  super(vdialogItemSLOT_FOCUS, dialogItem);
}

void itemUnfocus(vdialogItem *dialogItem) {
  vtextitem *item = asItem(dialogItem);
  vtextview *view = &item->view;
  vtextviewChangeBracket(view, vtextviewBRACKET_BEGIN);
  // Ends the bracket on each way out, including a raise from the inherited unfocus, so begin and
  // end stay paired.
  struct Close {
    vtextview *view;
    ~Close() { vtextviewChangeBracket(view, vtextviewBRACKET_END); }
  } close{view};
  super(vdialogItemSLOT_UNFOCUS, dialogItem);
  vdialogItemList *list = dialogItem->list;
  vtextSelection *selection = view->selection;
  // The selection collapses to the start only if the list now names another focus item. While this
  // item is still the list's choice, the selection is kept.
  if (view->text && selection && (!list || vdialogItemListGetFocusItem(list) != dialogItem) &&
      !(selection->start == 0 && selection->end == 0))
    vtextSetSelectionRange(view->text, selection, 0, 0);
}

void itemMinSize(vdialogItem *dialogItem, int *width, int *height) {
  super(vdialogItemSLOT_GET_MIN_SIZE, dialogItem, width, height);
  vfont *font = vdialogItemDetermineFont(dialogItem);
  // Room for two of the widest characters, rounded before doubling: a width of 10.5 becomes 11 and
  // asks for at least 22.
  if (font) *width = std::max(*width, 2 * roundFixed(vfontGetMaxCharWidth(font)));
}

void itemNaturalSize(vdialogItem *dialogItem, int *width, int *height) {
  super(vdialogItemSLOT_GET_NATURAL_SIZE, dialogItem, width, height);
  vtextitem *item = asItem(dialogItem);
  if (!item->oneLine) return;
  vfont *font = vdialogItemDetermineFont(dialogItem);
  // An empty text adds one font height, so that a one-line field still has room for a line before
  // something is typed.
  if (font && (!item->view.text || item->view.text->length == 0)) *height += roundFixed(vfontGetHeight(font));
  // In this look the height is raised to at least 12 dialog units of the font; a greater height
  // stays as it is.
  if (font && lookKind() == vlafWIN95) *height = std::max(*height, vlafDialogUnitsToHeight(font, 12));
}

void itemDraw(vdialogItem *dialogItem) {
  vtextitem *item = asItem(dialogItem);
  if (lookKind() != vlafWINDOWS || (dialogItem->flags & vdialogItemBORDER) || item->editable) {
    super(vdialogItemSLOT_DRAW, dialogItem);
    return;
  }
  // A read-only borderless field shows in its owner's colours: the class's
  // default foreground (when the item is enabled and has none of its own)
  // and background are set aside for the drawing.
  vclass *cls = vobjectClassOf(&dialogItem->object);
  // Read from the instance's own class, so for a derived class it is that class's colours that are
  // set aside.
  vcolorShared *foreground = vclassGetSlot(cls, vdialogItemWORD_FOREGROUND);
  vcolorShared *background = vclassGetSlot(cls, vdialogItemWORD_BACKGROUND);
  const bool dropForeground = vdialogItemIsEnabled(dialogItem) && !vdialogItemGetForeground(dialogItem);
  // The slots belong to the class and are shared by its other instances, so they must be put back
  // even if drawing raises.
  struct Restore {
    vclass *cls;
    vcolorShared *foreground, *background;
    ~Restore() {
      vclassSetSlot(cls, vdialogItemWORD_FOREGROUND, foreground);
      vclassSetSlot(cls, vdialogItemWORD_BACKGROUND, background);
    }
  } restore{cls, foreground, background};
  if (dropForeground) vclassSetSlot(cls, vdialogItemWORD_FOREGROUND, static_cast<vcolorShared *>(nullptr));
  vclassSetSlot(cls, vdialogItemWORD_BACKGROUND, static_cast<vcolorShared *>(nullptr));
  super(vdialogItemSLOT_DRAW, dialogItem);
}

// The right and top edges are outside: x = 10 with width 5 covers 10 to 14.
bool inside(const vrect &r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

int itemButtonDown(vdialogItem *dialogItem, vevent *event) {
  vtextitem *item = asItem(dialogItem);
  // Only the select and drag bindings inside the text area are dropped. Presses elsewhere, such as
  // on a scroll bar, still go to the view.
  if (!item->selectable && inside(item->view.textArea, event->u.pointer.x, event->u.pointer.y) &&
      (event->binding == names().select || event->binding == names().drag))
    return 0;
  return super(vdialogItemSLOT_BUTTON_DOWN, dialogItem, event);
}

int itemKeyDown(vdialogItem *dialogItem, vevent *event) {
  vtextitem *item = asItem(dialogItem);
  // The code is the upper half of the key word: 0xFC090000 gives 0xFC09. Shifting as unsigned
  // keeps sign bits out, without which the comparisons below would fail.
  const int code = static_cast<int>(static_cast<uint32_t>(event->u.key.keyWord) >> 16);
  if (code == 0xFC09) return 0;
  // In an editable one-line item these two codes are reported as an unfocus notification and count
  // as handled, so they do not get into the text. Otherwise the view deals with them.
  if ((code == 0xFC0D || code == 0xFC8D) && item->oneLine && item->editable) {
    vtextviewNotify(&item->view, event, vtextviewNOTIFY_UNFOCUS);
    return 1;
  }
  return super(vdialogItemSLOT_KEY_DOWN, dialogItem, event);
}

void itemSetFont(vdialogItem *dialogItem, vfont *font) {
  super(vdialogItemSLOT_SET_FONT, dialogItem, font);
  vtextitem *item = asItem(dialogItem);
  vtext *text = item->view.text;
  if (!text) return;
  if (!text->defaultStyle) {
    vtextStyle *style = vtextStyleCopy(gModule.defaultStyle);
    style->flags |= vtextStyleOWNED;
    vtextSetDefaultStyle(text, style);
  }
  // Recalculating derives the style from the new font. A style without the managed flag is left
  // alone.
  if (managed(text->defaultStyle)) vtextRecalc(text);
}

void itemSetRect(vdialogItem *dialogItem, const vrect *rect) {
  super(vdialogItemSLOT_SET_RECT, dialogItem, rect);
  vtextitem *item = asItem(dialogItem);
  vtext *text = item->view.text;
  if (!text || !text->defaultRuler) return;
  vtextRuler *ruler = text->defaultRuler;
  const bool left = vtextRulerGetJustification(ruler) == 0;
  const bool wrapOff = vtextRulerGetBoolean(ruler, names().wrap) == 0;
  // Left-justified text without wrapping does not depend on the width, so resizing can skip the
  // work. Any other justification, or wrapping, needs the right indent derived again.
  if (!(left && wrapOff)) vtextRecalc(text);
}

void itemDrawCaret(vtextview *view, const vrect *rect) {
  vtextitem *item = asItem(view);
  // An item that cannot be selected shows no caret.
  if (!item->selectable) return;
  if (openLook()) {
    super(vtextviewSLOT_DRAW_CARET, view, rect);
    return;
  }
  // The fill call takes a pointer to changeable data, so the caller's constant rectangle is copied
  // first.
  vrect r = *rect;
  vdrawCurrentPathOps->rectFill(&r, 1);
}

void itemDrawBorder(vtextview *view, const vrect *rect) {
  if (!openLook()) {
    super(vtextviewSLOT_DRAW_BORDER, view, rect);
    return;
  }
  vtextitem *item = asItem(view);
  vlafLook *look = vlafGetCurrent();
  const bool threeD = (look->flags & vlaf3D) != 0;
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(1);
  if (item->oneLine) {
    // Only a line along the bottom (y grows upwards).
    vrect line = {rect->x, rect->y, rect->width, static_cast<int16_t>(threeD ? 2 : 1)};
    vdrawCurrentOps->setColor(
        vdialogItemDetermineColor(&view->item, threeD ? vcolorSchemeSHADOW_BOTTOM : vcolorSchemeFOREGROUND));
    vdrawCurrentPathOps->rectFill(&line, 1);
  } else if (threeD) {
    vdrawBevelRects(rect, 1, nullptr, vdialogItemDetermineColor(&view->item, vcolorSchemeSHADOW_BOTTOM),
                    vdialogItemDetermineColor(&view->item, vcolorSchemeSHADOW_TOP));
  } else {
    // The same colour on both sides of the bevel gives a flat frame.
    vcolorShared *frame = vdialogItemDetermineColor(&view->item, vcolorSchemeFOREGROUND);
    vdrawBevelRects(rect, 1, nullptr, frame, frame);
  }
  saved.restore();
}

void itemDrawBackground(vtextview *view, const vrect *rect) {
  vtextitem *item = asItem(view);
  // A read-only item with neither border nor bars paints no background, so what its owner painted
  // shows through. itemSetString() has to allow for this when it changes the characters.
  if (item->editable || (view->item.flags & vdialogItemBORDER) || view->horizontalBar || view->verticalBar)
    super(vtextviewSLOT_DRAW_BACKGROUND, view, rect);
}

void itemSetText(vtextview *view, vtext *text) {
  super(vtextviewSLOT_SET_TEXT, view, text);
  vtextitem *item = asItem(view);
  // A text that belongs to someone else is shown but not claimed: its defaults and owner stay
  // untouched. itemCopy() depends on this while the source's text is briefly attached to the
  // destination.
  if (text && (!text->owningView || text->owningView == item)) manageDefaults(item, text);
}

void itemWindowTextRect(vtextview *view, vrect *out) {
  if (asItem(view)->selectable) {
    super(vtextviewSLOT_GET_WINDOW_TEXT_RECT, view, out);
    return;
  }
  *out = view->textArea;
  // With no width and no height, the rectangle keeps the text area's corner but contains no point.
  out->width = 0;
  out->height = 0;
}

void itemSetString(vtextitem *item, const char *characters) {
  if (!characters) characters = "";
  vtextview *view = &item->view;
  vtext *text = view->text;
  if (!text) return;
  // The limit is applied before narrowing, so an overlong string is cut at vtextMAX_LENGTH and the
  // count cannot turn negative.
  const int32_t count = static_cast<int32_t>(std::min<size_t>(std::strlen(characters), vtextMAX_LENGTH));
  vtextSelection *working = vtextCreateSelection(text);
  const int32_t wasEditable = item->editable;
  // The text's own replace slot refuses edits on a read-only item, so the switch is turned on for
  // the replacement and put back afterwards.
  item->editable = 1;
  vtextviewChangeBracket(view, vtextviewBRACKET_BEGIN);
  // Undoes whatever is still open if a step raises: the working selection, the editable switch and
  // the change bracket. Exceptions from the cleanup are dropped, because it may run while another
  // one is on its way.
  struct Restore {
    vtextitem *item;
    vtext *text;
    vtextSelection *working;
    int32_t wasEditable;
    bool done = false;
    ~Restore() {
      if (working) vexDiscarding([&] { vtextDestroySelection(text, working); });
      item->editable = wasEditable;
      if (!done) vexDiscarding([&] { vtextviewChangeBracket(&item->view, vtextviewBRACKET_END); });
    }
  } restore{item, text, working, wasEditable};
  vtextSelection *selection = view->selection;
  // Selection and scroll position go back to the start before the replacement, so that neither is
  // left at a place the new, perhaps shorter, text does not have.
  if (selection && selection->end != 0) {
    vtextSetSelectionRange(text, selection, 0, 0);
    vtextviewScrollToSelection(view, vtextviewSCROLL_HORIZONTAL | vtextviewSCROLL_VERTICAL);
  }
  vtextSetSelectionRange(text, working, 0, text->length);
  vtextReplaceSelection(text, working, characters, count);
  // The pointer is cleared before the call, so a raise inside it does not make Restore destroy the
  // same selection again.
  vtextDestroySelection(text, std::exchange(restore.working, nullptr));
  // An editable item ends with its caret behind the last character, at 3 for "abc". The length is
  // read again because the replacement changed it.
  if (wasEditable && selection) vtextSetSelectionRange(text, selection, text->length, text->length);
  item->editable = wasEditable;
  vtextviewScrollToSelection(view, vtextviewSCROLL_HORIZONTAL | vtextviewSCROLL_VERTICAL);
  // Set before the bracket is ended, so that a raise from that call does not end it a second time.
  restore.done = true;
  vtextviewChangeBracket(view, vtextviewBRACKET_END);
  // Such an item can skip its background, and the old characters would stay visible under the new
  // ones, so the item is invalidated to be drawn afresh.
  if (!item->editable && !(view->item.flags & vdialogItemBORDER)) vdialogItemInval(&view->item, 0);
}

void itemSetScribe(vtextitem *item, vscribe *scribe) {
  // Taken at once so that the scribe is let go on the early return too, or if the allocation
  // raises.
  vscribeGuard held(scribe);
  if (!scribe) {
    vtextitemSetString(item, nullptr);
    return;
  }
  // Measured while the scribe is still held. The buffer gets one byte more for the closing zero.
  const size_t length = std::min<size_t>(vscribeLength(scribe), vtextMAX_LENGTH);
  vmemGuard<char> buffer(static_cast<char *>(vmemAlloc(length + 1)));
  // Passes the scribe on to the copying call, after which the guard no longer holds it. The result
  // marks where the copied characters end.
  char *end = static_cast<char *>(vscribeCopyOutBounded(held.release(), buffer.get(), length));
  *end = 0;
  vtextitemSetString(item, buffer.get());
}

vtext *itemCreateText(vtextitem *) {
  return vtextCreate(gModule.createClass ? gModule.createClass : gModule.textClass);
}

// ---- the module --------------------------------------------------------------------------------------

void shutdown() {
  if (gModule.defaultStyle) vinstanceDestroy(&gModule.defaultStyle->object.instance);
  if (gModule.defaultRuler) vinstanceDestroy(&gModule.defaultRuler->object.instance);
  // Cleared so that a repeated shutdown finds nothing left to destroy.
  gModule.defaultStyle = nullptr;
  gModule.defaultRuler = nullptr;
}

void buildClasses() {
  // The view class has to exist first, since it is the base of the item class and the place where
  // super() looks up its slots.
  vtextviewGetClass();
  names();
  vclassBuildOnce(&gModule.textClass, vtextGetClass, vtextRECORD_SIZE, sizeof(vtext), "vtextitemText",
                  vclassSlot(vtextSLOT_REPLACE_SELECTION, textReplaceSelection),
                  vclassSlot(vtextSLOT_DELETE_SELECTION, textDeleteSelection),
                  vclassSlot(vtextSLOT_PROCESS_LINES, textProcessLines),
                  vclassSlot(vtextSLOT_UPDATE_RULER, textUpdateRuler),
                  vclassSlot(vtextSLOT_UPDATE_STYLE, textUpdateStyle));
  vclassBuildOnce(&gModule.rulerClass, vobjectGetClass, vtextRulerRECORD_SIZE, sizeof(vtextRuler),
                  "vtextitemTextRuler");
  vclassBuildOnce(&gModule.styleClass, vobjectGetClass, vtextStyleRECORD_SIZE, sizeof(vtextStyle),
                  "vtextitemTextStyle");
  // The style stands for the whole block: while it exists, the templates are not made again and
  // the shutdown is not registered twice.
  if (!gModule.defaultStyle) {
    gModule.defaultStyle = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    gModule.defaultStyle->flags |= vtextitemMANAGED;
    gModule.defaultRuler = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
    vtextAttributesSetBoolean(&gModule.defaultRuler->object, names().wrap, 0);
    gModule.defaultRuler->flags |= vtextitemMANAGED;
    vnameInternLiteral("Modifiable");
    vmoduleAddShutdown(shutdown);
  }
  // Built last, because vtextitemGetClass() tests this class alone: once it is set, the text class
  // and the templates are ready as well.
  vclassBuildOnce(
      &gModule.itemClass, vtextviewGetClass, vtextitemRECORD_SIZE, sizeof(vtextitem), "vtextitem",
      vobjectStoredSlots({itemInit, itemDestroy, itemCopy, itemCopyInit, itemLoadInit, itemStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, itemPropagateNotify),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, itemIssueSelector), vclassSlot(vdialogItemSLOT_OPEN, itemOpen),
      vclassSlot(vdialogItemSLOT_FOCUS, itemFocus), vclassSlot(vdialogItemSLOT_UNFOCUS, itemUnfocus),
      vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, itemMinSize),
      vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, itemNaturalSize), vclassSlot(vdialogItemSLOT_DRAW, itemDraw),
      vclassSlot(vdialogItemSLOT_BUTTON_DOWN, itemButtonDown), vclassSlot(vdialogItemSLOT_KEY_DOWN, itemKeyDown),
      vclassSlot(vdialogItemSLOT_SET_FONT, itemSetFont), vclassSlot(vdialogItemSLOT_SET_RECT, itemSetRect),
      vclassSlot(vtextviewSLOT_DRAW_CARET, itemDrawCaret), vclassSlot(vtextviewSLOT_DRAW_BORDER, itemDrawBorder),
      vclassSlot(vtextviewSLOT_DRAW_BACKGROUND, itemDrawBackground), vclassSlot(vtextviewSLOT_SET_TEXT, itemSetText),
      vclassSlot(vtextviewSLOT_GET_WINDOW_TEXT_RECT, itemWindowTextRect),
      vclassSlot(vtextitemSLOT_SET_STRING, itemSetString), vclassSlot(vtextitemSLOT_SET_SCRIBE, itemSetScribe),
      vclassSlot(vtextitemSLOT_CREATE_TEXT, itemCreateText));
}

}  // namespace

vclass *vtextitemGetClass(void) {
  if (!gModule.itemClass) buildClasses();
  return gModule.itemClass;
}
vclass *vtextitemGetTextClass(void) {
  if (!gModule.textClass) buildClasses();
  return gModule.textClass;
}
vclass *vtextitemGetTextRulerClass(void) {
  if (!gModule.rulerClass) buildClasses();
  return gModule.rulerClass;
}
vclass *vtextitemGetTextStyleClass(void) {
  if (!gModule.styleClass) buildClasses();
  return gModule.styleClass;
}
vtextRuler *vtextitemGetDefaultRuler(void) {
  // Getting the class first makes sure the template exists. The caller receives the module's own
  // object, so a change to it carries into rulers copied from it later.
  vtextitemGetClass();
  return gModule.defaultRuler;
}
vtextStyle *vtextitemGetDefaultStyle(void) {
  vtextitemGetClass();
  return gModule.defaultStyle;
}

vtextitem *vtextitemCreate(void) { return asItem(vtextviewCreateOfClass(vtextitemGetClass())); }
void vtextitemDestroy(vtextitem *item) { vtextviewDestroy(&item->view); }
int vtextitemIsTextitem(const vobject *object) { return isItem(object); }

// Returns a newly made string; an item without a text, or with an empty one, gives a string of
// length 0.
vstr *vtextitemGetString(vtextitem *item) {
  vtext *text = item->view.text;
  const int32_t length = text ? text->length : 0;
  vstr *string = vstrCreate(static_cast<size_t>(length));
  if (length > 0) vtextCopyRange(text, 0, length, string, length);
  return string;
}

int32_t vtextitemCopyString(vtextitem *item, char *buffer, int32_t size) {
  // Nothing is written for a null buffer or a size below 1. Otherwise one place is kept for the
  // closing zero: with size 5, "abcdefg" yields "abcd" and the result 4.
  if (!buffer || size < 1) return 0;
  vtext *text = item->view.text;
  const int32_t count = text ? vtextCopyRange(text, 0, text->length, buffer, size - 1) : 0;
  buffer[count] = 0;
  return count;
}

double vtextitemGetReal(vtextitem *item) {
  vtext *text = item->view.text;
  const int32_t length = text ? text->length : 0;
  vmemGuard<char> buffer(static_cast<char *>(vmemAlloc(static_cast<size_t>(length) + 1)));
  const int32_t count = text ? vtextCopyRange(text, 0, length, buffer.get(), length) : 0;
  buffer.get()[count] = 0;
  const char *end = nullptr;
  const double value = vnumParseReal(buffer.get(), static_cast<size_t>(count), &end);
  const char *stop = buffer.get() + count;
  // Only white space may follow the number: "3.5  " gives 3.5, while "3.5 x" raises the syntax
  // exception at the x. If the parser reports no end, there is nothing to scan.
  for (const char *c = end ? end : stop; c < stop; ++c)
    if (!(vcharClassTable[static_cast<unsigned char>(*c)] & vcharCLASS_SPACE))
      _vexGenerate(&vnumSyntaxClass, vexSetMessage, "Extra text after float.", vnumSetPositionArg, c, vexEND);
  return value;
}

void vtextitemSetEditable(vtextitem *item, int on) {
  // Two places must agree: the field is what the text's edit slots consult, and the view's input
  // switch governs typing.
  item->editable = on != 0;
  vtextviewSetInputEnabled(&item->view, on != 0);
}

void vtextitemSetSelectable(vtextitem *item, int on) {
  // Focusability follows the switch, so an unselectable item does not take the focus.
  item->selectable = on != 0;
  vdialogItemSetFocusable(&item->view.item, on != 0);
}

// Sets the field alone; no recalculation or redraw is requested here.
void vtextitemSetOneLine(vtextitem *item, int on) { item->oneLine = on != 0; }
