// Text items: the text field of dialogs. A text view that owns a text of
// its own (a vtextitemText), can be limited to one line, made read-only or
// not selectable, and is read and written as a whole string.
//
// The item's text keeps a default ruler and style that follow the item
// (vtextitemMANAGED): the ruler's RightIndent follows the item's width and
// the style's Font the item's font. Those derived attributes are never
// stored.
//
// Stored form, after the view's tags: "OneLine", "Modifyable" and
// "Selectable" (booleans), "Text" (the item's text), "DefaultRuler" (only
// when the text's default ruler differs from the plain one), and, read
// only, "Justification" and "Wrap" for an item-managed ruler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "view/textview/vtextview.h"

typedef struct vtextitem vtextitem;

// Flag of a text's default ruler or style that the item keeps up to date.
inline constexpr uint32_t vtextitemMANAGED = 0x4;

struct vtextitem {
  vtextview view;
  int32_t editable;    // the user can change the text ("Modifyable")
  int32_t selectable;  // the text can be selected and the item takes the focus ("Selectable")
  int32_t oneLine;     // a one-line field ("OneLine")
};

typedef void (*vtextitemSetStringFunc)(vtextitem *item, const char *characters);
typedef void (*vtextitemSetScribeFunc)(vtextitem *item, vscribe *scribe);
typedef vtext *(*vtextitemCreateTextFunc)(vtextitem *item);

inline constexpr vclassSlotId<124, vtextitemSetStringFunc> vtextitemSLOT_SET_STRING{};
inline constexpr vclassSlotId<125, vtextitemSetScribeFunc> vtextitemSLOT_SET_SCRIBE{};
inline constexpr vclassSlotId<126, vtextitemCreateTextFunc> vtextitemSLOT_CREATE_TEXT{};
inline constexpr int vtextitemRECORD_SIZE = vclassRecordSizeFor(126);

// The class "vtextitem"; the first call sets up the module (with the
// classes "vtextitemText", "vtextitemTextRuler" and "vtextitemTextStyle").
vclass *vtextitemGetClass(void);
vclass *vtextitemGetTextClass(void);
// Made and registered by name only, for stored class names.
vclass *vtextitemGetTextRulerClass(void);
vclass *vtextitemGetTextStyleClass(void);
// The plain default ruler (Wrap Off) and style the module keeps.
vtextRuler *vtextitemGetDefaultRuler(void);
vtextStyle *vtextitemGetDefaultStyle(void);

vtextitem *vtextitemCreate(void);
void vtextitemDestroy(vtextitem *item);
// 1 when the object is a text item.
int vtextitemIsTextitem(const vobject *object);

inline vclass *vtextitemClassOf(const vtextitem *item) { return item->view.item.object.instance.isa; }
inline vtextview *vtextitemView(vtextitem *item) { return &item->view; }
inline vdialogItem *vtextitemItem(vtextitem *item) { return &item->view.item; }
inline vtext *vtextitemGetText(const vtextitem *item) { return item->view.text; }

// The characters (null: empty) replace the whole text, also in a
// read-only item; the caret goes to the end of an editable item's text and
// to 0 otherwise.
inline void vtextitemSetString(vtextitem *item, const char *characters) {
  vclassGetSlot(vtextitemClassOf(item), vtextitemSLOT_SET_STRING)(item, characters);
}
// The same from a scribe, which is consumed.
inline void vtextitemSetScribe(vtextitem *item, vscribe *scribe) {
  vclassGetSlot(vtextitemClassOf(item), vtextitemSLOT_SET_SCRIBE)(item, scribe);
}
inline vtext *vtextitemCreateText(vtextitem *item) {
  return vclassGetSlot(vtextitemClassOf(item), vtextitemSLOT_CREATE_TEXT)(item);
}

// A new counted string with the whole text.
vstr *vtextitemGetString(vtextitem *item);
// At most size - 1 characters and a zero byte; their number. Nothing is
// written for a size below 1.
int32_t vtextitemCopyString(vtextitem *item, char *buffer, int32_t size);
// The text read as a real number; blanks may follow it, anything else
// raises Num/Syntax "Extra text after float.".
double vtextitemGetReal(vtextitem *item);

void vtextitemSetEditable(vtextitem *item, int on);
void vtextitemSetSelectable(vtextitem *item, int on);
void vtextitemSetOneLine(vtextitem *item, int on);
inline int vtextitemIsEditable(const vtextitem *item) { return item->editable != 0; }
inline int vtextitemIsSelectable(const vtextitem *item) { return item->selectable != 0; }
inline int vtextitemIsOneLine(const vtextitem *item) { return item->oneLine != 0; }
