// The confirm dialog: a dialog with a row of standard buttons ("Ok",
// "Apply", "Reset", "Cancel", "Defaults", "Help") and any buttons of the
// caller's own naming, under the caller's items (or as a column at their
// right). It arranges the row in the look's order and spacing, gives each
// standard button its title and mnemonic, routes each button to one of
// five action operations with a hook, and can run itself modally until a
// button is pressed (vconfirmProcessStart / Get / Stop).
//
// The buttons are vconfirmButtons, buttons that know their standard name
// (their tag); they live in the item list of the button container, a flat
// borderless vcontainer tagged "Detached" that is an item of the dialog
// (with, in the Motif look, a separator line tagged "Detached" too). The
// row is not part of the dialog's stored item list: it is stored under
// "ConfirmContainer".
//
// Class record: vdialog's words and slots 0-115, the confirm operations in
// slots 116-144, then the class data: the six default titles (words
// 145-150, in the order OK, Apply, Reset, Cancel, Defaults, Help) and their
// six mnemonic characters (word 151, one byte each, OK in the lowest byte).
//
// Destroying a confirm while it processes ends the processing: the nested
// loop stops, and the vconfirmProcessGet that ran it answers "Close".
#pragma once

#include <cstdint>

#include "dialog/button/vbutton.h"
#include "dialog/container/vcontainer.h"
#include "dialog/item/vdialog.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vevent.h"

typedef struct vconfirm vconfirm;
typedef struct vconfirmButton vconfirmButton;
typedef struct vconfirmProcess vconfirmProcess;

// A button's hook: non-zero means accepted.
typedef int (*vconfirmHookFunc)(vconfirm *confirm, vevent *event);

// ---- confirm flags -------------------------------------------------------------------------------

enum : uint16_t {
  vconfirmCOLUMN = 0x40,          // the buttons stand in a column at the right
  vconfirmMOTIF_CUSTOM = 0x400,   // Motif shows custom titles and mnemonics
  vconfirmNULL_DISABLES = 0x800,  // a hook set to none disables its button(s)
};
// The only flags stored and copied.
inline constexpr uint16_t vconfirmFLAGS_STORED = 0xC40;

// ---- confirm button flags ------------------------------------------------------------------------

enum : uint32_t {
  vconfirmButtonOWNS_TITLE = 0x1,   // the custom title is the button's
  vconfirmButtonHAS_TITLE = 0x2,    // the button has a custom title
  vconfirmButtonIMPLIED = 0x4,      // only implied (Apply, Cancel): Open Look hides it
};

// The standard buttons, in the order of the class's default titles.
enum vconfirmStandard : int {
  vconfirmOK = 0,
  vconfirmAPPLY = 1,
  vconfirmRESET = 2,
  vconfirmCANCEL = 3,
  vconfirmDEFAULTS = 4,
  vconfirmHELP = 5,
  vconfirmSTANDARD_COUNT = 6,
};

// ---- the instances -------------------------------------------------------------------------------

struct vconfirm {
  vdialog dialog;
  uint16_t confirmFlags;
  vconfirmHookFunc okHook, resetHook, defaultsHook, helpHook, otherHook;
  vcontainer *container;  // the button row (an item of the dialog)
  vdialogItem *separator;  // Motif: a line item of the dialog; else none
  const vname *result;    // the last processing result, or none
  vconfirmProcess *process;  // present only while processing
};

struct vconfirmButton {
  vbutton button;
  uint32_t confirmButtonFlags;
  uint16_t customMnemonic;  // 0 none
  const char *customTitle;  // zero-terminated, or null; the button's with vconfirmButtonOWNS_TITLE
};

// ---- the class -----------------------------------------------------------------------------------

typedef int (*vconfirmActionResultFunc)(vconfirm *confirm, vevent *event, int close);
typedef void (*vconfirmFunc)(vconfirm *confirm);
typedef void (*vconfirmSetTitleFunc)(vconfirm *confirm, vscribe *title);
typedef void (*vconfirmSetHookFunc)(vconfirm *confirm, vconfirmHookFunc hook);
typedef void (*vconfirmShowFunc)(vconfirm *confirm, int flag);
typedef void (*vconfirmShowButtonFunc)(vconfirm *confirm, const vname *name, int flag);
typedef const vname *(*vconfirmProcessGetFunc)(vconfirm *confirm);

inline constexpr vclassSlotId<116, vconfirmActionResultFunc> vconfirmSLOT_OK{};
inline constexpr vclassSlotId<117, vconfirmActionResultFunc> vconfirmSLOT_RESET{};
inline constexpr vclassSlotId<118, vconfirmActionResultFunc> vconfirmSLOT_DEFAULTS{};
inline constexpr vclassSlotId<119, vconfirmActionResultFunc> vconfirmSLOT_HELP{};
inline constexpr vclassSlotId<120, vconfirmActionResultFunc> vconfirmSLOT_OTHER{};
inline constexpr vclassSlotId<121, vconfirmFunc> vconfirmSLOT_ARRANGE_BUTTONS{};
inline constexpr vclassSlotId<122, vconfirmFunc> vconfirmSLOT_MAKE_DEFAULT_BUTTONS{};
inline constexpr vclassSlotId<123, vconfirmSetTitleFunc> vconfirmSLOT_SET_OK_TITLE{};
inline constexpr vclassSlotId<124, vconfirmSetTitleFunc> vconfirmSLOT_SET_APPLY_TITLE{};
inline constexpr vclassSlotId<125, vconfirmSetTitleFunc> vconfirmSLOT_SET_RESET_TITLE{};
inline constexpr vclassSlotId<126, vconfirmSetTitleFunc> vconfirmSLOT_SET_CANCEL_TITLE{};
inline constexpr vclassSlotId<127, vconfirmSetTitleFunc> vconfirmSLOT_SET_DEFAULTS_TITLE{};
inline constexpr vclassSlotId<128, vconfirmSetTitleFunc> vconfirmSLOT_SET_HELP_TITLE{};
inline constexpr vclassSlotId<129, vconfirmSetHookFunc> vconfirmSLOT_SET_OK_HOOK{};
inline constexpr vclassSlotId<130, vconfirmSetHookFunc> vconfirmSLOT_SET_RESET_HOOK{};
inline constexpr vclassSlotId<131, vconfirmSetHookFunc> vconfirmSLOT_SET_DEFAULTS_HOOK{};
inline constexpr vclassSlotId<132, vconfirmSetHookFunc> vconfirmSLOT_SET_HELP_HOOK{};
inline constexpr vclassSlotId<133, vconfirmSetHookFunc> vconfirmSLOT_SET_OTHER_HOOK{};
inline constexpr vclassSlotId<134, vconfirmShowFunc> vconfirmSLOT_SHOW_OK{};
inline constexpr vclassSlotId<135, vconfirmShowFunc> vconfirmSLOT_SHOW_CANCEL{};
inline constexpr vclassSlotId<136, vconfirmShowFunc> vconfirmSLOT_SHOW_APPLY{};
inline constexpr vclassSlotId<137, vconfirmShowFunc> vconfirmSLOT_SHOW_RESET{};
inline constexpr vclassSlotId<138, vconfirmShowFunc> vconfirmSLOT_SHOW_DEFAULTS{};
inline constexpr vclassSlotId<139, vconfirmShowFunc> vconfirmSLOT_SHOW_HELP{};
inline constexpr vclassSlotId<140, vconfirmShowButtonFunc> vconfirmSLOT_SHOW_BUTTON{};
inline constexpr vclassSlotId<141, vconfirmShowFunc> vconfirmSLOT_SET_FLAG{};
inline constexpr vclassSlotId<142, vconfirmFunc> vconfirmSLOT_PROCESS_START{};
inline constexpr vclassSlotId<143, vconfirmProcessGetFunc> vconfirmSLOT_PROCESS_GET{};
inline constexpr vclassSlotId<144, vconfirmFunc> vconfirmSLOT_PROCESS_STOP{};

// Class data after the operations: the default titles and mnemonics.
inline constexpr vclassSlotId<145, const char *> vconfirmWORD_OK_TITLE{};
inline constexpr vclassSlotId<146, const char *> vconfirmWORD_APPLY_TITLE{};
inline constexpr vclassSlotId<147, const char *> vconfirmWORD_RESET_TITLE{};
inline constexpr vclassSlotId<148, const char *> vconfirmWORD_CANCEL_TITLE{};
inline constexpr vclassSlotId<149, const char *> vconfirmWORD_DEFAULTS_TITLE{};
inline constexpr vclassSlotId<150, const char *> vconfirmWORD_HELP_TITLE{};
inline constexpr vclassSlotId<151, vword> vconfirmWORD_MNEMONICS{};

inline constexpr int vconfirmRECORD_SIZE = vclassRecordSizeFor(151);

// vconfirmButton: vbutton's slots 0-107.
inline constexpr int vconfirmButtonRECORD_SIZE = vbuttonRECORD_SIZE;

// The class "vconfirm" (built on first use with "vconfirmButton"; the
// default titles follow the look of that moment).
vclass *vconfirmGetClass(void);
vclass *vconfirmButtonGetClass(void);

vconfirm *vconfirmCreate(void);
// A new confirm of the class (a confirm class, else Arg).
vconfirm *vconfirmCreateOfClass(vclass *cls);
void vconfirmDestroy(vconfirm *confirm);
// A stored confirm (either format) that must be of a confirm class, else
// Arg and what was made is destroyed.
vconfirm *vconfirmLoad(vresource resource);

inline vclass *vconfirmClassOf(const vconfirm *c) { return c->dialog.window.object.instance.isa; }
inline vdialog *vconfirmDialog(vconfirm *c) { return &c->dialog; }
inline vwindow *vconfirmWindow(vconfirm *c) { return &c->dialog.window; }
inline vobject *vconfirmObject(vconfirm *c) { return &c->dialog.window.object; }
inline uint16_t vconfirmGetFlags(const vconfirm *c) { return c->confirmFlags; }
inline vcontainer *vconfirmGetContainer(const vconfirm *c) { return c->container; }
inline vdialogItem *vconfirmGetSeparator(const vconfirm *c) { return c->separator; }
// 1 when the object is a confirm (of any confirm class).
int vconfirmIsConfirm(const vobject *object);
// Sets or clears confirm flag 0x40 (the column); arranged at the next
// arrangement.
void vconfirmSetColumn(vconfirm *confirm, int on);
// Sets or clears confirm flag 0x800.
void vconfirmSetNullDisables(vconfirm *confirm, int on);

// The button of the row tagged `name`, or null.
vconfirmButton *vconfirmFindButton(vconfirm *confirm, const vname *name);
int vconfirmHasHelpButton(vconfirm *confirm);

// The standard button for a name ("Ok" .. "Help"), -1 for any other.
int vconfirmStandardIndex(const vname *name);
// The standard names, by index.
const vname *vconfirmStandardName(int index);

// The row's extent along and across (the row's or column's size over the
// shown buttons, as the dialog's size and arrangement use it).
void vconfirmGetRowSize(vconfirm *confirm, int *length, int *thickness);

// ---- slot dispatchers ----------------------------------------------------------------------------

#define vconfirm_SLOT(c, slot, ...) vclassGetSlot(vconfirmClassOf(c), slot)(c, ##__VA_ARGS__)
inline int vconfirmOk(vconfirm *c, vevent *e, int close) { return vconfirm_SLOT(c, vconfirmSLOT_OK, e, close); }
inline int vconfirmReset(vconfirm *c, vevent *e, int close) { return vconfirm_SLOT(c, vconfirmSLOT_RESET, e, close); }
inline int vconfirmDefaults(vconfirm *c, vevent *e, int close) { return vconfirm_SLOT(c, vconfirmSLOT_DEFAULTS, e, close); }
inline int vconfirmHelp(vconfirm *c, vevent *e, int close) { return vconfirm_SLOT(c, vconfirmSLOT_HELP, e, close); }
inline int vconfirmOther(vconfirm *c, vevent *e, int close) { return vconfirm_SLOT(c, vconfirmSLOT_OTHER, e, close); }
inline void vconfirmArrangeButtons(vconfirm *c) { vconfirm_SLOT(c, vconfirmSLOT_ARRANGE_BUTTONS); }
inline void vconfirmMakeDefaultButtons(vconfirm *c) { vconfirm_SLOT(c, vconfirmSLOT_MAKE_DEFAULT_BUTTONS); }
// Consume the scribe; null shows the default title. A button the row does
// not hold raises Arg and changes nothing.
inline void vconfirmSetOkTitle(vconfirm *c, vscribe *t) { vconfirm_SLOT(c, vconfirmSLOT_SET_OK_TITLE, t); }
inline void vconfirmSetApplyTitle(vconfirm *c, vscribe *t) { vconfirm_SLOT(c, vconfirmSLOT_SET_APPLY_TITLE, t); }
inline void vconfirmSetResetTitle(vconfirm *c, vscribe *t) { vconfirm_SLOT(c, vconfirmSLOT_SET_RESET_TITLE, t); }
inline void vconfirmSetCancelTitle(vconfirm *c, vscribe *t) { vconfirm_SLOT(c, vconfirmSLOT_SET_CANCEL_TITLE, t); }
inline void vconfirmSetDefaultsTitle(vconfirm *c, vscribe *t) { vconfirm_SLOT(c, vconfirmSLOT_SET_DEFAULTS_TITLE, t); }
inline void vconfirmSetHelpTitle(vconfirm *c, vscribe *t) { vconfirm_SLOT(c, vconfirmSLOT_SET_HELP_TITLE, t); }
inline void vconfirmSetOkHook(vconfirm *c, vconfirmHookFunc f) { vconfirm_SLOT(c, vconfirmSLOT_SET_OK_HOOK, f); }
inline void vconfirmSetResetHook(vconfirm *c, vconfirmHookFunc f) { vconfirm_SLOT(c, vconfirmSLOT_SET_RESET_HOOK, f); }
inline void vconfirmSetDefaultsHook(vconfirm *c, vconfirmHookFunc f) { vconfirm_SLOT(c, vconfirmSLOT_SET_DEFAULTS_HOOK, f); }
inline void vconfirmSetHelpHook(vconfirm *c, vconfirmHookFunc f) { vconfirm_SLOT(c, vconfirmSLOT_SET_HELP_HOOK, f); }
inline void vconfirmSetOtherHook(vconfirm *c, vconfirmHookFunc f) { vconfirm_SLOT(c, vconfirmSLOT_SET_OTHER_HOOK, f); }
inline void vconfirmShowOk(vconfirm *c, int on) { vconfirm_SLOT(c, vconfirmSLOT_SHOW_OK, on); }
inline void vconfirmShowCancel(vconfirm *c, int on) { vconfirm_SLOT(c, vconfirmSLOT_SHOW_CANCEL, on); }
inline void vconfirmShowApply(vconfirm *c, int on) { vconfirm_SLOT(c, vconfirmSLOT_SHOW_APPLY, on); }
inline void vconfirmShowReset(vconfirm *c, int on) { vconfirm_SLOT(c, vconfirmSLOT_SHOW_RESET, on); }
inline void vconfirmShowDefaults(vconfirm *c, int on) { vconfirm_SLOT(c, vconfirmSLOT_SHOW_DEFAULTS, on); }
inline void vconfirmShowHelp(vconfirm *c, int on) { vconfirm_SLOT(c, vconfirmSLOT_SHOW_HELP, on); }
inline void vconfirmShowButton(vconfirm *c, const vname *name, int on) { vconfirm_SLOT(c, vconfirmSLOT_SHOW_BUTTON, name, on); }
inline void vconfirmSetFlag(vconfirm *c, int on) { vconfirm_SLOT(c, vconfirmSLOT_SET_FLAG, on); }
inline void vconfirmProcessStart(vconfirm *c) { vconfirm_SLOT(c, vconfirmSLOT_PROCESS_START); }
inline const vname *vconfirmProcessGet(vconfirm *c) { return vconfirm_SLOT(c, vconfirmSLOT_PROCESS_GET); }
inline void vconfirmProcessStop(vconfirm *c) { vconfirm_SLOT(c, vconfirmSLOT_PROCESS_STOP); }
#undef vconfirm_SLOT

// ---- confirm buttons -----------------------------------------------------------------------------

inline vbutton *vconfirmButtonButton(vconfirmButton *b) { return &b->button; }
inline vdialogItem *vconfirmButtonItem(vconfirmButton *b) { return &b->button.item; }
inline uint32_t vconfirmButtonGetFlags(const vconfirmButton *b) { return b->confirmButtonFlags; }
inline const char *vconfirmButtonGetCustomTitle(const vconfirmButton *b) { return b->customTitle; }
inline int vconfirmButtonGetCustomMnemonic(const vconfirmButton *b) { return b->customMnemonic; }
vconfirmButton *vconfirmButtonCreate(void);
// 1 when the object is a confirm button.
int vconfirmButtonIsConfirmButton(const vobject *object);
