// The confirm dialog: class data and build, the button row (making, showing,
// titles, order, size and arrangement), the actions and their hooks, copy,
// load and store in both formats, and modal processing.
#include "dialog/button/vconfirm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dialog/item/vdialogitemdetach.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/look/vlaf.h"

namespace {

// Raises the exception and does not come back. The compiler is told so, which holds only as long
// as _vexGenerate does not return.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

// Interned names, so the code compares them by address and not by text. The entries of standard
// stand in the order of the standard button indices.
struct Names {
  const vname *standard[vconfirmSTANDARD_COUNT];
  const vname *close, *detached, *confirmContainer, *confirmationFlags, *confirmFlags, *confirmButtonFlags, *help;
  const vname *oldTitles[4], *oldMnemonics[4];
};

const Names &names() {
  static Names n;
  // The close name serves as the mark that the table is filled. It is interned last, so if an
  // earlier step fails the next call starts again instead of using a half-filled table.
  if (!n.close) {
    const char *const standard[] = {"Ok", "Apply", "Reset", "Cancel", "Defaults", "Help"};
    for (int i = 0; i < vconfirmSTANDARD_COUNT; ++i) n.standard[i] = vnameInternLiteral(standard[i]);
    n.detached = vnameInternLiteral("Detached");
    n.confirmContainer = vnameInternLiteral("ConfirmContainer");
    n.confirmationFlags = vnameInternLiteral("ConfirmationFlags");
    n.confirmFlags = vnameInternLiteral("ConfirmFlags");
    n.confirmButtonFlags = vnameInternLiteral("ConfirmButtonFlags");
    n.help = vnameInternLiteral("Help");
    // The older format's titles and mnemonics: OK, Reset, Cancel, Defaults.
    const char *const titles[] = {"OkTitle", "ResetTitle", "CancelTitle", "DefaultsTitle"};
    const char *const mnemonics[] = {"OKMnemonic", "ResetMnemonic", "CancelMnemonic", "DefaultsMnemonic"};
    for (int i = 0; i < 4; ++i) {
      n.oldTitles[i] = vnameInternLiteral(titles[i]);
      n.oldMnemonics[i] = vnameInternLiteral(mnemonics[i]);
    }
    n.close = vnameInternLiteral("Close");
  }
  return n;
}

// The older format's four buttons with titles and mnemonics.
constexpr int kOldTitled[4] = {vconfirmOK, vconfirmRESET, vconfirmCANCEL, vconfirmDEFAULTS};

// The look is noted once, when the classes are built, and the layout and title rules here go by
// that value. A later change of look does not reach them.
struct Module {
  vclass *cls;
  vclass *buttonCls;
  int kind;  // the look kind when the classes were built
};
constinit Module state = {};

}  // namespace

// The processing record: what processing replaced, the nested loop, and
// how many vconfirmProcessGet calls run the loop now. A record whose confirm
// stopped processing (or went away) while a Get ran it is freed by that Get.
struct vconfirmProcess {
  // Modal state and close hook as they were before processing; endProcess puts both back.
  int savedModal;
  vdialogCloseHookFunc savedCloseHook;
  veventLoop *loop;
  // Counts nested Get calls. Above zero the record must outlive the confirm, because a Get still
  // reads it when its loop returns.
  int running;
  bool detached;
  // Kept here as well as in the confirm, since the confirm may be gone by the time a Get wants the
  // answer.
  const vname *result;
};

namespace {

// The casts go through void, so they are right only while the dialog, window and object parts sit
// at the very start of the record.
vconfirm *asConfirm(void *object) { return static_cast<vconfirm *>(object); }
vconfirmButton *asButton(void *object) { return static_cast<vconfirmButton *>(object); }
vclass *dialogClass() { return vdialogGetClass(); }
vclass *buttonSuper() { return vbuttonGetClass(); }
bool motif() { return state.kind == vlafMOTIF; }
bool openLook() { return state.kind == vlafOPEN_LOOK; }

const vname *tagOf(vdialogItem *item) { return vobjectGetTag(vdialogItemObject(item)); }

// Null until the container exists, and again while a copy has taken it away; callers test for
// this.
vdialogItemList *rowList(vconfirm *c) { return c->container ? vcontainerGetContent(c->container) : nullptr; }

// ---- class data -------------------------------------------------------------------------------------

const char *defaultTitle(vclass *cls, int index) {
  // Read from the class and not from a fixed table, so a subclass can supply other titles. A name
  // that is not standard arrives as -1 and gets an empty title.
  switch (index) {
    case vconfirmOK: return vclassGetSlot(cls, vconfirmWORD_OK_TITLE);
    case vconfirmAPPLY: return vclassGetSlot(cls, vconfirmWORD_APPLY_TITLE);
    case vconfirmRESET: return vclassGetSlot(cls, vconfirmWORD_RESET_TITLE);
    case vconfirmCANCEL: return vclassGetSlot(cls, vconfirmWORD_CANCEL_TITLE);
    case vconfirmDEFAULTS: return vclassGetSlot(cls, vconfirmWORD_DEFAULTS_TITLE);
    case vconfirmHELP: return vclassGetSlot(cls, vconfirmWORD_HELP_TITLE);
    default: return "";
  }
}

int defaultMnemonic(vclass *cls, int index) {
  if (index < 0 || index >= vconfirmSTANDARD_COUNT) return 0;
  // The six mnemonics share one word, a byte each: index 2 is found 16 bits up. Zero stands for no
  // mnemonic.
  return static_cast<int>((vclassGetSlot(cls, vconfirmWORD_MNEMONICS) >> (8 * index)) & 0xFF);
}

void fillClassData(vclass *cls) {
  const char *titles[vconfirmSTANDARD_COUNT] = {"OK", "Apply", "Reset", "Cancel", "Defaults", "Help"};
  unsigned char mnemonics[vconfirmSTANDARD_COUNT] = {'O', 'A', 'R', 'C', 'D', 'H'};
  // In the two Windows looks OK and Cancel have no mnemonic. In Open Look the OK button reads
  // Apply, and its mnemonic changes to match.
  if (state.kind == vlafWINDOWS || state.kind == vlafWIN95) {
    mnemonics[vconfirmOK] = 0;
    mnemonics[vconfirmCANCEL] = 0;
  } else if (state.kind == vlafOPEN_LOOK) {
    titles[vconfirmOK] = titles[vconfirmAPPLY];
    mnemonics[vconfirmOK] = 'A';
  }
  // The class keeps these pointers without a copy, which works because string literals last as
  // long as the program.
  vclassSetSlot(cls, vconfirmWORD_OK_TITLE, titles[0]);
  vclassSetSlot(cls, vconfirmWORD_APPLY_TITLE, titles[1]);
  vclassSetSlot(cls, vconfirmWORD_RESET_TITLE, titles[2]);
  vclassSetSlot(cls, vconfirmWORD_CANCEL_TITLE, titles[3]);
  vclassSetSlot(cls, vconfirmWORD_DEFAULTS_TITLE, titles[4]);
  vclassSetSlot(cls, vconfirmWORD_HELP_TITLE, titles[5]);
  vword packed = 0;
  // Packs the letters from the lowest byte up: O is 0x4F and A is 0x41, so the word ends in
  // 0x414F. Six letters need 48 bits, and defaultMnemonic unpacks them the same way.
  for (int i = 0; i < vconfirmSTANDARD_COUNT; ++i) packed |= static_cast<vword>(mnemonics[i]) << (8 * i);
  vclassSetSlot(cls, vconfirmWORD_MNEMONICS, packed);
}

// ---- buttons: finding them ----------------------------------------------------------------------------

// The confirm a button's window is, or none.
vconfirm *confirmOf(vdialogItem *item) {
  // A button that is in no window yet, or in one of another kind, gives null. Callers then fall
  // back on the plain class defaults or do nothing.
  vwindow *window = vdialogItemGetWindow(item);
  return window && vconfirmIsConfirm(&window->object) ? asConfirm(window) : nullptr;
}

vconfirmButton *findIn(vconfirm *c, const vname *name) {
  vdialogItemList *list = rowList(c);
  if (!list || !name) return nullptr;
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    // Both tests are needed: an ordinary item in the row may carry the same tag but lacks the
    // confirm button's fields. With two of one name the first is taken.
    if (tagOf(item) == name && vconfirmButtonIsConfirmButton(vdialogItemObject(item))) return asButton(item);
  }
  return nullptr;
}

vconfirmButton *standardButton(vconfirm *c, int index) { return findIn(c, names().standard[index]); }

// ---- button titles ------------------------------------------------------------------------------------

void plainTitle(vdialogItem *item, vscribe *title) {
  // Calls the plain button's version directly. Going through the item's own slot would reach
  // buttonSetTitle, which records a custom title and calls back into showTitle.
  vclassGetSlot(buttonSuper(), vdialogItemSLOT_SET_TITLE)(item, title);
}
void plainMnemonic(vdialogItem *item, int character) {
  vclassGetSlot(buttonSuper(), vdialogItemSLOT_SET_MNEMONIC)(item, character);
}

void releaseCustomTitle(vconfirmButton *b) {
  // The pointer is cleared before the text is freed, and only text the button owns is freed. The
  // mnemonic goes too, but the flag that says a title was given is the caller's to settle.
  const char *old = std::exchange(b->customTitle, nullptr);
  if (old && (b->confirmButtonFlags & vconfirmButtonOWNS_TITLE)) vmemFree(const_cast<char *>(old));
  b->confirmButtonFlags &= ~vconfirmButtonOWNS_TITLE;
  b->customMnemonic = 0;
}

char *copyText(const char *text) {
  size_t length = std::strlen(text);
  char *copy = static_cast<char *>(vmemAlloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

char *copyScribe(vscribe *text) {
  // The guard gives the text back if the allocation fails; from release on, vscribeCopyOut is
  // responsible for it.
  vscribeGuard held(text);
  size_t length = vscribeLength(text);
  char *copy = static_cast<char *>(vmemAlloc(length + 1));
  // The copy routine returns the position after the last character, which is where the closing
  // zero belongs.
  char *end = static_cast<char *>(vscribeCopyOut(held.release(), copy));
  *end = '\0';
  return copy;
}

// Shows the button's custom title and mnemonic when it has them (and, with
// `honourMotif`, the look lets it), else the default of its name.
void showTitle(vconfirmButton *b, bool honourMotif) {
  vdialogItem *item = vconfirmButtonItem(b);
  int index = vconfirmStandardIndex(tagOf(item));
  vconfirm *c = confirmOf(item);
  // Motif shows its default titles unless the confirm allows custom ones. A button outside a
  // confirm counts as not allowed.
  bool motifDefaults = honourMotif && motif() && !(c && (c->confirmFlags & vconfirmMOTIF_CUSTOM));
  if (!(b->confirmButtonFlags & vconfirmButtonHAS_TITLE) || !b->customTitle || motifDefaults) {
    // The confirm's actual class is asked, so that titles set by a subclass are used.
    vclass *cls = c ? vconfirmClassOf(c) : vconfirmGetClass();
    plainTitle(item, vscribeLiteral(defaultTitle(cls, index)));
    plainMnemonic(item, defaultMnemonic(cls, index));
    return;
  }
  plainTitle(item, vscribeString(b->customTitle));
  plainMnemonic(item, b->customMnemonic);
}

void buttonSetTitle(vdialogItem *item, vscribe *title) {
  vconfirmButton *b = asButton(item);
  // Buttons with names of their own have no default to return to, so the title goes straight to
  // the plain button, with null shown as empty.
  if (vconfirmStandardIndex(tagOf(item)) < 0) {
    plainTitle(item, title ? title : vscribeLiteral(""));
    return;
  }
  vscribeGuard held(title);
  // This clears the custom mnemonic as well, so a caller who wants both must set the title first
  // and the mnemonic after it.
  releaseCustomTitle(b);
  if (title) {
    // A literal's or a name's text is kept as it is, any other copied.
    if (title->flags & (vscribeFLAG_LITERAL | vscribeFLAG_NAME)) {
      b->customTitle = static_cast<const char *>(vscribeTakeData(held.release()));
    } else {
      b->customTitle = copyScribe(held.release());
      b->confirmButtonFlags |= vconfirmButtonOWNS_TITLE;
    }
    b->confirmButtonFlags |= vconfirmButtonHAS_TITLE;
  } else {
    // A null title is the way back to the default title, which showTitle then puts up.
    b->confirmButtonFlags &= ~vconfirmButtonHAS_TITLE;
  }
  // The text is recorded even if the look does not show it, so a later arrangement or store can
  // still use it.
  showTitle(b, true);
}

void buttonSetMnemonic(vdialogItem *item, int character) {
  vconfirmButton *b = asButton(item);
  if (vconfirmStandardIndex(tagOf(item)) < 0) {
    plainMnemonic(item, character);
    return;
  }
  // Just the low byte is kept. showTitle uses it again together with a custom title.
  b->customMnemonic = static_cast<uint16_t>(character & 0xFF);
  vconfirm *c = confirmOf(item);
  // In Motif without leave for custom titles the mnemonic is remembered but not shown, as with
  // titles.
  if (motif() && !(c && (c->confirmFlags & vconfirmMOTIF_CUSTOM))) return;
  plainMnemonic(item, b->customMnemonic);
}

// ---- buttons: actions ---------------------------------------------------------------------------------

bool openLookPinned(vconfirm *c) { return (c->dialog.window.state & vwindowSTATE_FLAG2) != 0; }

// One function is made per standard button, so the button's meaning is fixed in its notify
// pointer. The last argument tells the action whether to close the confirm afterwards.
template <int Index>
void standardNotify(vdialogItem *item, vevent *event) {
  vconfirm *c = confirmOf(item);
  if (!c) return;
  switch (Index) {
    // OK closes the confirm, except in Open Look while the window state flag is set. Apply runs
    // the same action but leaves it open.
    case vconfirmOK: vconfirmOk(c, event, openLook() && openLookPinned(c) ? 0 : 1); break;
    case vconfirmAPPLY: vconfirmOk(c, event, 0); break;
    // Reset closes only in Open Look with that flag clear. Cancel is the same action with closing
    // asked for, so both run the reset hook.
    case vconfirmRESET: vconfirmReset(c, event, openLook() && !openLookPinned(c) ? 1 : 0); break;
    case vconfirmCANCEL: vconfirmReset(c, event, 1); break;
    case vconfirmDEFAULTS: vconfirmDefaults(c, event, 0); break;
    case vconfirmHELP: vconfirmHelp(c, event, 0); break;
    default: vconfirmOther(c, event, 0); break;
  }
}

vdialogItemNotifyFunc notifyFor(int index) {
  switch (index) {
    case vconfirmOK: return standardNotify<vconfirmOK>;
    case vconfirmAPPLY: return standardNotify<vconfirmAPPLY>;
    case vconfirmRESET: return standardNotify<vconfirmRESET>;
    case vconfirmCANCEL: return standardNotify<vconfirmCANCEL>;
    case vconfirmDEFAULTS: return standardNotify<vconfirmDEFAULTS>;
    case vconfirmHELP: return standardNotify<vconfirmHELP>;
    default: return standardNotify<-1>;
  }
}

// The action is worked out afresh from the button's tag. A different notify function set on a
// button before processing is therefore not brought back.
void restoreNotify(vdialogItem *item) { vdialogItemSetNotify(item, notifyFor(vconfirmStandardIndex(tagOf(item)))); }

int act(vconfirm *c, vconfirmHookFunc hook, vevent *event, int close) {
  // A missing hook counts as agreement. A hook that answers 0 keeps the confirm open, whatever the
  // button asked for.
  int answer = hook ? hook(c, event) : 1;
  if (answer == 0 || close == 0) return answer;
  // The close hook may take over by answering non-zero, and then the window is not closed here.
  // With no hooks at all, Cancel gets 1, closes the window and returns 1.
  if (vdialogCloseHookFunc closeHook = vdialogGetCloseHook(&c->dialog))
    if (int taken = closeHook(&c->dialog, event)) return taken;
  vwindowClose(&c->dialog.window);
  return answer;
}

int actOk(vconfirm *c, vevent *e, int close) { return act(c, c->okHook, e, close); }
int actReset(vconfirm *c, vevent *e, int close) { return act(c, c->resetHook, e, close); }
int actDefaults(vconfirm *c, vevent *e, int close) { return act(c, c->defaultsHook, e, close); }
int actHelp(vconfirm *c, vevent *e, int close) { return act(c, c->helpHook, e, close); }
int actOther(vconfirm *c, vevent *e, int close) { return act(c, c->otherHook, e, close); }

int defaultHelpHook(vconfirm *c, vevent *event) {
  vobjectIssueCommand(vconfirmObject(c), names().help, event);
  // The zero keeps act from closing the confirm when help is asked for.
  return 0;
}

// ---- hooks -------------------------------------------------------------------------------------------

// A non-null hook enables its buttons; a null one with flag 0x800 disables
// them. `shownOnly` limits it to buttons that are shown.
void applyHook(vconfirm *c, bool set, std::initializer_list<int> indices, bool shownOnly) {
  // Clearing a hook normally leaves its buttons enabled; they are disabled only if the confirm has
  // asked for that.
  if (!set && !(c->confirmFlags & vconfirmNULL_DISABLES)) return;
  for (int index : indices) {
    vconfirmButton *b = standardButton(c, index);
    if (!b) continue;
    vdialogItem *item = vconfirmButtonItem(b);
    // Open Look hides and disables Apply. Without this test, setting the OK hook would enable that
    // hidden button.
    if (shownOnly && !(item->flags & vdialogItemSHOWN)) continue;
    if (set)
      vdialogItemEnable(item);
    else
      vdialogItemDisable(item);
  }
}

// OK and Apply share one hook, so they are enabled and disabled together.
void setOkHook(vconfirm *c, vconfirmHookFunc hook) {
  c->okHook = hook;
  applyHook(c, hook != nullptr, {vconfirmOK, vconfirmAPPLY}, true);
}
// Cancel runs this hook too but is not disabled with it, so that the user can still leave the
// confirm.
void setResetHook(vconfirm *c, vconfirmHookFunc hook) {
  c->resetHook = hook;
  applyHook(c, hook != nullptr, {vconfirmRESET}, true);
}
void setDefaultsHook(vconfirm *c, vconfirmHookFunc hook) {
  c->defaultsHook = hook;
  applyHook(c, hook != nullptr, {vconfirmDEFAULTS}, false);
}
void setHelpHook(vconfirm *c, vconfirmHookFunc hook) {
  c->helpHook = hook;
  applyHook(c, hook != nullptr, {vconfirmHELP}, false);
}
void setOtherHook(vconfirm *c, vconfirmHookFunc hook) { c->otherHook = hook; }

// Sets the fields directly and not through the setters: setFields calls this before the container
// field is set, when buttons cannot be looked up yet.
void resetHooks(vconfirm *c) {
  c->okHook = c->resetHook = c->defaultsHook = c->otherHook = nullptr;
  c->helpHook = defaultHelpHook;
}

// ---- buttons: making, showing, titles by name -------------------------------------------------------

vconfirmButton *makeButton(vconfirm *c, const vname *name, vscribe *title) {
  vscribeGuard held(title);
  int index = vconfirmStandardIndex(name);
  // The guard destroys the new button if a later step fails, up to the point where the container
  // owns it.
  vinstanceGuard made(vinstanceCreate(vconfirmButtonGetClass()));
  vconfirmButton *b = asButton(made.get());
  vdialogItem *item = vconfirmButtonItem(b);
  // Apply and Cancel start as merely implied, which lets Open Look leave them out. showButton
  // removes the mark when one is asked for by name.
  if (index == vconfirmAPPLY || index == vconfirmCANCEL) b->confirmButtonFlags |= vconfirmButtonIMPLIED;
  vdialogItemSetNotify(item, notifyFor(index));
  // The tag has to come before the title, since buttonSetTitle goes by it. The button also joins
  // the container first, so that confirmOf can find the confirm and its class's titles.
  vobjectSetTag(vdialogItemObject(item), name);
  vcontainerAddItem(c->container, item);
  (void)made.release();
  // A null title is passed on as well, and makes a standard button show its default.
  if (index >= 0) vdialogItemSetTitle(item, held.release());
  return b;
}

// Showing makes the button if there is none. Hiding removes and destroys it, so its custom title
// is lost and a later show starts with the default.
void showButton(vconfirm *c, const vname *name, int on) {
  if (!name || !c->container) return;
  vconfirmButton *b = findIn(c, name);
  if (on) {
    if (b) {
      vdialogItemShow(vconfirmButtonItem(b));
      vdialogItemEnable(vconfirmButtonItem(b));
    } else {
      b = makeButton(c, name, nullptr);
    }
    // Asked for by name, the button is no longer just implied, and Open Look will not hide it as
    // such.
    b->confirmButtonFlags &= ~vconfirmButtonIMPLIED;
    return;
  }
  if (!b) return;
  vdialogItem *item = vconfirmButtonItem(b);
  // Out of the container first, so that the list does not keep a pointer to a destroyed item.
  vcontainerRemoveItem(c->container, item);
  vdialogItemDestroy(item);
}

template <int Index>
void showStandard(vconfirm *c, int on) {
  showButton(c, names().standard[Index], on);
}

template <int Index>
void setStandardTitle(vconfirm *c, vscribe *title) {
  // The guard frees the title if the button is missing and the call fails.
  vscribeGuard held(title);
  vconfirmButton *b = standardButton(c, Index);
  if (!b) fail(&vexArgClass, "the confirm has no such button", "vconfirmSetTitle");
  vdialogItemSetTitle(vconfirmButtonItem(b), held.release());
}

// Before every arrangement and after a store: custom titles (Motif only
// with flag 0x400) or the defaults; Open Look hides Apply, and Cancel while
// it is only implied.
void lookTitles(vconfirm *c) {
  for (int i = 0; i < vconfirmSTANDARD_COUNT; ++i)
    if (vconfirmButton *b = standardButton(c, i)) showTitle(b, true);
  if (!openLook()) return;
  // OK already reads Apply in this look, so a separate Apply button would say the same thing
  // twice.
  if (vconfirmButton *apply = standardButton(c, vconfirmAPPLY)) {
    vdialogItemHide(vconfirmButtonItem(apply));
    vdialogItemDisable(vconfirmButtonItem(apply));
  }
  vconfirmButton *cancel = standardButton(c, vconfirmCANCEL);
  if (cancel && (cancel->confirmButtonFlags & vconfirmButtonIMPLIED)) {
    vdialogItemHide(vconfirmButtonItem(cancel));
    vdialogItemDisable(vconfirmButtonItem(cancel));
  }
}

// Makes only the button that is missing, so a second call adds no duplicates.
void makeDefaultButtons(vconfirm *c) {
  if (!standardButton(c, vconfirmOK)) makeButton(c, names().standard[vconfirmOK], nullptr);
  if (!standardButton(c, vconfirmCANCEL)) makeButton(c, names().standard[vconfirmCANCEL], nullptr);
}

// ---- button order ---------------------------------------------------------------------------------------

void arrangeButtons(vconfirm *c) {
  vdialogItemList *list = rowList(c);
  if (!list) return;
  static constexpr int kOrder[] = {vconfirmOK, vconfirmAPPLY, vconfirmRESET, vconfirmDEFAULTS, vconfirmCANCEL, vconfirmHELP};
  static constexpr int kWin95Order[] = {vconfirmOK,       vconfirmCANCEL, vconfirmAPPLY,
                                        vconfirmRESET,    vconfirmDEFAULTS, vconfirmHELP};
  const int *order = kOrder;
  // The Windows 95 order, with Cancel right after OK, is used only if both are present; otherwise
  // the common order applies.
  if (state.kind == vlafWIN95 && standardButton(c, vconfirmOK) && standardButton(c, vconfirmCANCEL)) order = kWin95Order;
  std::vector<vdialogItem *> present;
  for (int i = 0; i < vconfirmSTANDARD_COUNT; ++i)
    if (vconfirmButton *b = standardButton(c, order[i])) present.push_back(vconfirmButtonItem(b));
  if (present.size() < 2) return;
  bool rising = true;
  // Nothing is moved if the buttons already stand in the wanted order, which keeps repeated
  // arrangements cheap. Positions 0, 2 and 5 count as in order, since other buttons may stand
  // between.
  for (size_t i = 1; i < present.size(); ++i)
    if (vdialogItemListIndexOf(list, present[i - 1]) > vdialogItemListIndexOf(list, present[i])) rising = false;
  if (rising) return;
  // Out and in again, after the other buttons; the list owns them again at
  // once, so an exception leaves none of them unowned.
  for (vdialogItem *item : present) {
    // Taking each out and appending it moves the standard buttons behind the others. A row of
    // Cancel, X, OK becomes X, OK, Cancel.
    vdialogItemListRemoveAt(list, vdialogItemListIndexOf(list, item));
    vdialogItemListAppend(list, item);
  }
  // The two roles are given again, because both items have just left the list and come back.
  if (vconfirmButton *ok = standardButton(c, vconfirmOK)) vdialogItemListSetConfirm(list, vconfirmButtonItem(ok));
  if (vconfirmButton *cancel = standardButton(c, vconfirmCANCEL))
    vdialogItemListSetAbandon(list, vconfirmButtonItem(cancel));
}

// ---- the row's size and arrangement ---------------------------------------------------------------------

struct RowMetrics {
  // The space between two buttons, the margin at each end of the row, and the margin on either
  // side of it.
  int gap, along, across;
};

RowMetrics rowMetrics() {
  switch (state.kind) {
    case vlafWINDOWS: return {22, 10, 10};
    case vlafWIN95: return {5, 5, 6};
    default: return {15, 10, 10};
  }
}

bool column(const vconfirm *c) { return (c->confirmFlags & vconfirmCOLUMN) != 0; }

// Gives the visible items in list order, so it must run after the buttons are arranged. Items that
// are not confirm buttons count too, as they also take up room.
std::vector<vdialogItem *> shownButtons(vconfirm *c) {
  std::vector<vdialogItem *> shown;
  vdialogItemList *list = rowList(c);
  if (!list) return shown;
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (item->flags & vdialogItemSHOWN) shown.push_back(item);
  }
  return shown;
}

void rowSize(vconfirm *c, int *length, int *thickness) {
  RowMetrics m = rowMetrics();
  bool vertical = column(c);
  int along = 0, across = 0;
  std::vector<vdialogItem *> shown = shownButtons(c);
  for (vdialogItem *item : shown) {
    int w = 0, h = 0;
    vdialogItemGetNaturalSize(item, &w, &h);
    // A gap is added for each button and one is taken off at the end. With the default margins,
    // three buttons of 60 by 20 give 3 * 75 + 20 - 15 = 230 by 20 + 20 = 40.
    along += (vertical ? h : w) + m.gap;
    across = std::max(across, vertical ? w : h);
  }
  *length = along + 2 * m.along - m.gap;
  *thickness = across + 2 * m.across;
}

void determineSize(vdialog *d, int *width, int *height) {
  // The dialog's own size comes first and the row is added to it. The row's thickness is added in
  // one direction, while its length only sets a minimum in the other: 200 by 100 with a row of 230
  // by 40 and a separator becomes 230 by 145.
  vclassGetSlot(dialogClass(), vdialogSLOT_DETERMINE_SIZE)(d, width, height);
  vconfirm *c = asConfirm(d);
  int length = 0, thickness = 0;
  rowSize(c, &length, &thickness);
  if (c->separator) thickness += 5;
  if (column(c)) {
    *height = std::max(*height, length);
    *width += thickness;
  } else {
    *width = std::max(*width, length);
    *height += thickness;
  }
}

vrect rectOf(int x, int y, int w, int h) {
  // Narrows without clamping, so the values passed must fit in 16 bits.
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

bool sameRect(const vrect &a, const vrect &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// An item whose rectangle changes has its old one invalidated first.
void place(vdialogItem *item, const vrect &rect) {
  // An item that stays where it was is not touched, so arranging again without a change marks
  // nothing here for redrawing.
  if (sameRect(item->rect, rect)) return;
  vdialogItemInval(item, 0);
  vdialogItemSetRect(item, &rect);
}

void arrange(vdialog *d, const vrect *rect) {
  vconfirm *c = asConfirm(d);
  // There is no row while confirmCopy replaces it, and the dialog then gets the whole rectangle.
  if (!c->container) {
    vclassGetSlot(dialogClass(), vdialogSLOT_ARRANGE)(d, rect);
    return;
  }
  // The order counts: titles and hidden buttons affect the sizes, and the button order affects the
  // positions, so both are settled before anything is measured.
  lookTitles(c);
  vconfirmArrangeButtons(c);
  RowMetrics m = rowMetrics();
  int length = 0, thickness = 0;
  rowSize(c, &length, &thickness);
  std::vector<vdialogItem *> shown = shownButtons(c);
  int count = static_cast<int>(shown.size());
  vdialogItem *row = vcontainerItem(c->container);
  vrect rest = *rect;
  if (!column(c)) {
    place(row, rectOf(rect->x, rect->y, rect->width, thickness));
    if (c->separator) place(c->separator, rectOf(rect->x, rect->y + thickness + 2, rect->width, 2));
    int free = rect->width - length;
    // Centred by default. A row of 230 in a width of 300 leaves 70 free, so the first button
    // starts at 10 + 35 = 45 and the last ends 45 before the far edge.
    int x = m.along + free / 2, share = 0;
    // Motif spreads the free space between the buttons. With 70 free and three buttons each gap
    // grows by 35; a single button has no gap to widen and stays centred.
    if (motif() && count > 1) {
      x = m.along;
      share = free / (count - 1);
    } else if (state.kind == vlafWIN95) {
      // The free space all goes in front, which puts the buttons at the far end of the row.
      x = free + m.along;
    }
    for (vdialogItem *item : shown) {
      int w = 0, h = 0;
      vdialogItemGetNaturalSize(item, &w, &h);
      // Positions are relative to the container, which is why the dialog rectangle's own x and y
      // do not appear.
      place(item, rectOf(x, m.across, w, h));
      x += w + share + m.gap;
    }
    rest = rectOf(rect->x, rect->y + thickness, rect->width, rect->height - thickness);
  } else {
    place(row, rectOf(rect->x + rect->width - thickness, rect->y, thickness, rect->height));
    if (c->separator) place(c->separator, rectOf(rect->x + rect->width - thickness - 3, rect->y, 2, rect->height));
    // In a column the buttons all get the width of the widest one, while each keeps its own
    // height.
    int widest = 0;
    for (vdialogItem *item : shown) {
      int w = 0, h = 0;
      vdialogItemGetNaturalSize(item, &w, &h);
      widest = std::max(widest, w);
    }
    // The first button gets the highest y and the rest follow downwards in y. With height 300 and
    // three buttons 20 high at the default margins, the length is 110 and y starts at 195, so the
    // buttons sit at 175, 140 and 105.
    int y = rect->height - (rect->height - length) / 2 - m.along;
    for (vdialogItem *item : shown) {
      int w = 0, h = 0;
      vdialogItemGetNaturalSize(item, &w, &h);
      place(item, rectOf(m.along, y - h, widest, h));
      y -= h + m.gap;
    }
    rest = rectOf(rect->x, rect->y, rect->width - thickness, rect->height);
  }
  // The dialog arranges its own items in what the row has left over.
  vclassGetSlot(dialogClass(), vdialogSLOT_ARRANGE)(d, &rest);
}

// ---- the row detached from the dialog's list ---------------------------------------------------------

// Takes the row (container and separator) out of the dialog's item list
// for the length of a store or copy, without the list noticing: the list's
// elements and indices are put back exactly as they were.
class RowDetached : public vdialogItemListDetached {
 public:
  // A confirm lacking its container or separator hands over null in that place.
  explicit RowDetached(vconfirm *c)
      : vdialogItemListDetached(&c->dialog.items, {c->container ? vcontainerObject(c->container) : nullptr,
                                                   c->separator ? vdialogItemObject(c->separator) : nullptr}) {}
};

// ---- the instance ---------------------------------------------------------------------------------------

void setFields(vconfirm *c) {
  // Must run once the dialog part exists and before anything looks for a button, since until then
  // the container field holds no usable value.
  c->confirmFlags = 0;
  resetHooks(c);
  c->container = nullptr;
  c->separator = nullptr;
  c->result = nullptr;
  c->process = nullptr;
}

vcontainer *newContainer() {
  vcontainer *made = vcontainerCreate();
  // Guards the container until it is returned; after that the caller must get it into a list or
  // destroy it.
  vinstanceGuard held(&vcontainerObject(made)->instance);
  vobjectSetTag(vcontainerObject(made), names().detached);
  vdialogItemSetBorder(vcontainerItem(made), 0);
  vcontainerSetFlat(made, 1);
  (void)held.release();
  return made;
}

// The separator (Motif only) joins the dialog; then the container, which
// the confirm already holds.
void addRow(vconfirm *c) {
  // Skipped if a separator is already there, so a second call does not add another line.
  if (motif() && !c->separator) {
    vinstanceGuard line(&vdialogItemCreateOfClass(vdialogLineItemGetClass())->object.instance);
    vdialogItem *item = reinterpret_cast<vdialogItem *>(line.get());
    vobjectSetTag(vdialogItemObject(item), names().detached);
    vdialogAddItem(&c->dialog, item);
    // The field is set only after the dialog has accepted the line, so a failure leaves it null
    // and the guard destroys the line.
    c->separator = reinterpret_cast<vdialogItem *>(line.release());
  }
  vdialogAddItem(&c->dialog, vcontainerItem(c->container));
}

// Makes the container and separator and adds them; a failure leaves none.
void makeRow(vconfirm *c) {
  c->container = newContainer();
  try {
    addRow(c);
  } catch (...) {
    // If the container did not reach the list, nobody else owns it and it is destroyed here; if it
    // did, the list is its owner. Errors during this cleanup are dropped so that the first one is
    // passed on.
    if (vdialogItemListIndexOf(&c->dialog.items, vcontainerItem(c->container)) < 0)
      vexDiscarding([&] { vcontainerDestroy(c->container); });
    c->container = nullptr;
    throw;
  }
}

void confirmInit(vinstance *instance) {
  vclassGetSlot(dialogClass(), vinstanceSLOT_INIT)(instance);
  vconfirm *c = asConfirm(instance);
  // The fields must be cleared before makeRow, which tests the separator field.
  setFields(c);
  // Past the dialog part only memory can run out (the instance memory is
  // the creator's to give back, so the dialog part is not destroyed here).
  vwindowAddStyle(&c->dialog.window, 0x24f);
  makeRow(c);
  vconfirmMakeDefaultButtons(c);
}

// ---- processing -----------------------------------------------------------------------------------------

// Ends processing: the buttons get their actions back, the modal state and
// close hook come back, the loop stops. A record a Get still runs is left
// to it.
void endProcess(vconfirm *c) {
  // The record leaves the confirm first, so a call back into this function during the steps below
  // finds nothing to end. A second call does nothing for the same reason.
  vconfirmProcess *p = std::exchange(c->process, nullptr);
  if (!p) return;
  if (vdialogItemList *list = rowList(c))
    for (int i = 0; i < vdialogItemListCount(list); ++i) restoreNotify(vdialogItemListItemAt(list, i));
  // A failure to restore the modal state is dropped, since the hook and the loop must still be
  // dealt with.
  vexDiscarding([&] { vwindowSetModal(&c->dialog.window, p->savedModal); });
  vdialogSetCloseHook(&c->dialog, p->savedCloseHook);
  // A Get further up the stack still uses the record and its loop. It is marked and the loop told
  // to stop, and the last Get to leave frees both.
  if (p->running > 0) {
    p->detached = true;
    // A button already reported keeps its place as the answer; otherwise the Get returns the close
    // name.
    if (!p->result) p->result = names().close;
    veventStopLoop(p->loop);
    return;
  }
  veventDestroyLoop(p->loop);
  delete p;
}

void confirmDestroy(vinstance *instance) {
  vconfirm *c = asConfirm(instance);
  // Processing ends while the row and the window still exist, because endProcess works on both.
  endProcess(c);
  vclassGetSlot(dialogClass(), vinstanceSLOT_DESTROY)(instance);
}

int processCloseHook(vdialog *d, vevent *) {
  vconfirm *c = asConfirm(d);
  if (vconfirmProcess *p = c->process) {
    // Closing the window during processing is reported like a button, under the close name.
    p->result = c->result = names().close;
    if (p->running > 0) veventStopLoop(p->loop);
  }
  // The non-zero answer tells act that closing was taken care of, so the window stays open until
  // processStop.
  return 1;
}

void reportNotify(vdialogItem *item, vevent *) {
  vconfirm *c = confirmOf(item);
  if (!c || !c->process) return;
  vconfirmProcess *p = c->process;
  // While processing runs, this stands in for the buttons' own actions: no hook is called, and the
  // button's tag becomes the answer.
  p->result = c->result = tagOf(item);
  if (p->running > 0) veventStopLoop(p->loop);
}

void processStart(vconfirm *c) {
  vwindow *w = &c->dialog.window;
  if (vwindowIsOpen(w)) fail(&vexReturnClass, "Attempt to Process a confirm which is open.", "vconfirmProcessStart");
  // A processing the window left by closing some other way is over.
  if (c->process) {
    if (c->process->running > 0)
      fail(&vexReturnClass, "Attempt to Process a confirm which is open.", "vconfirmProcessStart");
    // Ended first, so that the hook saved below is the caller's own. Otherwise processCloseHook
    // would be saved and later restored as if it had been there before.
    endProcess(c);
  }
  auto *p = new vconfirmProcess{};
  p->savedModal = vwindowIsModal(w);
  p->savedCloseHook = vdialogGetCloseHook(&c->dialog);
  p->loop = veventCreateLoop();
  // Stored in the confirm before anything is changed, so that endProcess can undo whatever was
  // done when a later step fails.
  c->process = p;
  c->result = nullptr;
  try {
    vwindowSetModal(w, 1);
    vdialogSetCloseHook(&c->dialog, processCloseHook);
    if (vdialogItemList *list = rowList(c))
      for (int i = 0; i < vdialogItemListCount(list); ++i) vdialogItemSetNotify(vdialogItemListItemAt(list, i), reportNotify);
    vwindowOpen(w);
  } catch (...) {
    endProcess(c);
    throw;
  }
}

const vname *processGet(vconfirm *c) {
  if (!vwindowIsOpen(&c->dialog.window) || !c->process)
    fail(&vexReturnClass, "Attempt to get button on confirm process when closed", "vconfirmProcessGet");
  vconfirmProcess *p = c->process;
  // An answer left from an earlier Get is cleared, so what is returned belongs to this run of the
  // loop.
  p->result = nullptr;
  c->result = nullptr;
  ++p->running;
  // The confirm may go away while the loop runs: only the record is read
  // afterwards.
  struct Leave {
    vconfirmProcess *p;
    ~Leave() {
      // Runs on normal return and on exceptions alike. With two nested Gets the inner one brings
      // the count to 1 and the outer one to 0, and only then is a detached record freed.
      if (--p->running == 0 && p->detached) {
        veventDestroyLoop(p->loop);
        delete p;
      }
    }
  } leave{p};
  veventRunLoop(p->loop);
  // The result is read before the guard above goes out of scope, so the record still exists at
  // this point.
  return p->result ? p->result : names().close;
}

void processStop(vconfirm *c) {
  vwindow *w = &c->dialog.window;
  if (!vwindowIsOpen(w)) fail(&vexReturnClass, "Attempt to stop processing on a closed confirm", "vconfirmProcessStop");
  // The window closes first; only then do the buttons get their actions back.
  vwindowClose(w);
  if (c->process) {
    endProcess(c);
  } else if (vdialogItemList *list = rowList(c)) {
    for (int i = 0; i < vdialogItemListCount(list); ++i) restoreNotify(vdialogItemListItemAt(list, i));
  }
}

// ---- open ----------------------------------------------------------------------------------------------

void confirmOpen(vwindow *window) {
  // Opening an open confirm just brings it to the front, without setting the roles again.
  if (vwindowIsOpen(window)) {
    vwindowRaise(window);
    return;
  }
  vconfirm *c = asConfirm(window);
  if (vdialogItemList *list = rowList(c)) {
    vdialogItem *row = vcontainerItem(c->container);
    if (vconfirmButton *cancel = standardButton(c, vconfirmCANCEL)) {
      // The role is set on two levels: the dialog names the row as its item, and the row's list
      // names the button inside it. This is done at each opening, because buttons may have been
      // made or removed since.
      vdialogSetAbandon(&c->dialog, row);
      vdialogItemListSetAbandon(list, vconfirmButtonItem(cancel));
    }
    if (vconfirmButton *ok = standardButton(c, vconfirmOK)) {
      vdialogSetConfirm(&c->dialog, row);
      vdialogItemListSetConfirm(list, vconfirmButtonItem(ok));
    }
  }
  vclassGetSlot(dialogClass(), vwindowSLOT_OPEN)(window);
}

void confirmClose(vwindow *window) { vclassGetSlot(dialogClass(), vwindowSLOT_CLOSE)(window); }

// ---- copy ----------------------------------------------------------------------------------------------

void copyOwn(vconfirm *from, vconfirm *to) {
  // The hooks are copied as they are, without the setters, because the cloned buttons are not to
  // be enabled or disabled again.
  to->okHook = from->okHook;
  to->resetHook = from->resetHook;
  to->defaultsHook = from->defaultsHook;
  to->helpHook = from->helpHook;
  to->otherHook = from->otherHook;
  // Replaces the target's flags, keeping just those that are also written when a confirm is
  // stored.
  to->confirmFlags = static_cast<uint16_t>(from->confirmFlags & vconfirmFLAGS_STORED);
}

// The source's row cloned into the target's dialog.
void cloneRow(vconfirm *from, vconfirm *to) {
  // The target must have no row at this point, as its fields are overwritten. The guard owns each
  // clone until the dialog has taken it, and only then is the field set.
  if (from->container) {
    vinstanceGuard clone(&vobjectClone(vcontainerObject(from->container))->instance);
    vdialogAddItem(&to->dialog, reinterpret_cast<vdialogItem *>(clone.get()));
    to->container = reinterpret_cast<vcontainer *>(clone.release());
  }
  if (from->separator) {
    vinstanceGuard clone(&vobjectClone(vdialogItemObject(from->separator))->instance);
    vdialogAddItem(&to->dialog, reinterpret_cast<vdialogItem *>(clone.get()));
    to->separator = reinterpret_cast<vdialogItem *>(clone.release());
  }
}

void confirmCopy(vobject *sourceObject, vobject *destinationObject) {
  // Copying onto itself would destroy the row that is about to be cloned.
  if (sourceObject == destinationObject) return;
  vconfirm *from = asConfirm(sourceObject);
  vconfirm *to = asConfirm(destinationObject);
  {
    // The target's old row goes; the dialogs copy without their rows.
    RowDetached detachedFrom(from);
    vdialogItem *oldRow[2] = {to->container ? vcontainerItem(to->container) : nullptr, to->separator};
    for (vdialogItem *item : oldRow)
      if (item && vdialogItemListIndexOf(&to->dialog.items, item) >= 0) {
        vdialogItemInval(item, 0);
        vdialogItemListRemoveAt(&to->dialog.items, vdialogItemListIndexOf(&to->dialog.items, item));
      }
    // Cleared before the items are destroyed and the dialog is copied, so that code running
    // meanwhile does not find the old row.
    to->container = nullptr;
    to->separator = nullptr;
    for (vdialogItem *item : oldRow)
      if (item) vexDiscarding([&] { vdialogItemDestroy(item); });
    vclassGetSlot(dialogClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  }
  cloneRow(from, to);
  copyOwn(from, to);
}

vobject *confirmCopyInit(vobject *sourceObject, vobject *memory) {
  vconfirm *from = asConfirm(sourceObject);
  vconfirm *to = asConfirm(memory);
  {
    RowDetached detached(from);
    vclassGetSlot(dialogClass(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  }
  // The new memory has just its dialog part so far, so the confirm's fields must be set before
  // cloneRow fills them.
  setFields(to);
  cloneRow(from, to);
  copyOwn(from, to);
  return memory;
}

// ---- load and store -------------------------------------------------------------------------------------

// What a stored confirm holds beyond its dialog, read and checked before
// the dialog part loads: the dialog part cannot be undone without giving
// the instance memory back, which is the loader's to do.
struct StoredRow {
  // Tells which part of the record is filled: the titles and mnemonics, or the container.
  bool older = false;
  int32_t flags = 0;
  // The older format's custom titles and mnemonics of OK, Reset, Cancel
  // and Defaults.
  bool hasTitle[4] = {};
  std::string titles[4];
  bool hasMnemonic[4] = {};
  int mnemonics[4] = {};
  // The current format's row.
  vinstanceGuard container;
};

std::string readText(vscribe *scribe) {
  vscribeGuard held(scribe);
  // The string gets its full length first, because the text is copied straight into its storage.
  std::string text(vscribeLength(scribe), '\0');
  vscribeCopyOut(held.release(), text.data());
  // A title ends at its first zero, as a title string does.
  text.resize(std::strlen(text.c_str()));
  return text;
}

void readStoredRow(vresource resource, StoredRow &row) {
  const Names &n = names();
  // An entry under this name marks the older format, which lists its buttons as bits and has no
  // stored container.
  if (vresourceTestGetInteger(resource, n.confirmFlags, &row.flags)) {
    row.older = true;
    for (int i = 0; i < 4; ++i) {
      vscribe *title = nullptr;
      if (vresourceTestGetScribe(resource, n.oldTitles[i], &title) && title) {
        row.titles[i] = readText(title);
        // Remembered apart from the text, so that a stored empty title differs from no title at
        // all.
        row.hasTitle[i] = true;
      }
      row.hasMnemonic[i] = vresourceTestGetCharacter(resource, n.oldMnemonics[i], &row.mnemonics[i]) != 0;
    }
    return;
  }
  row.flags = vresourceGetInteger(resource, n.confirmationFlags);
  // Loaded into the guard, which destroys the container if the dialog part fails to load
  // afterwards.
  row.container.reset(&vobjectLoadNewOfClass(vresourceGet(resource, n.confirmContainer), vcontainerGetClass(),
                                              "\"ConfirmContainer\" is not a container", "vconfirmLoad")
                           ->instance);
}

// The older format: the buttons its low byte selects (OK always), with the
// optional titles and mnemonics of OK, Reset, Cancel and Defaults.
void loadOlder(vconfirm *c, const StoredRow &row) {
  const Names &n = names();
  makeRow(c);
  if (row.flags & 0x400) c->confirmFlags |= vconfirmMOTIF_CUSTOM;
  if (row.flags & 0x800) c->confirmFlags |= vconfirmNULL_DISABLES;
  struct Made {
    int index;
    int bit;
  } const kMade[] = {{vconfirmOK, 0x01},    {vconfirmCANCEL, 0x02},   {vconfirmAPPLY, 0x04},
                     {vconfirmRESET, 0x08}, {vconfirmDEFAULTS, 0x10}, {vconfirmHELP, 0x20}};
  for (const Made &m : kMade) {
    // With flags 0x0B the row gets OK, Cancel and Reset. OK is made even if its bit is clear.
    if (m.index != vconfirmOK && !(row.flags & m.bit)) continue;
    // Stays -1 for Apply and Help, for which the older format holds neither title nor mnemonic.
    int titled = -1;
    for (int i = 0; i < 4; ++i)
      if (kOldTitled[i] == m.index) titled = i;
    vscribe *title = titled >= 0 && row.hasTitle[titled] ? vscribeString(row.titles[titled].c_str()) : nullptr;
    vconfirmButton *b = makeButton(c, n.standard[m.index], title);
    // Set after makeButton has set the title, because setting a title clears the custom mnemonic.
    if (titled >= 0 && row.hasMnemonic[titled]) vdialogItemSetMnemonic(vconfirmButtonItem(b), row.mnemonics[titled] & 0xFF);
  }
}

// Past the dialog part only memory can run out.
void confirmLoadInit(vobject *memory, vresource resource) {
  StoredRow row;
  // Read completely before the dialog part loads, so a faulty entry fails while there is still
  // nothing to undo.
  readStoredRow(resource, row);
  vclassGetSlot(dialogClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vconfirm *c = asConfirm(memory);
  setFields(c);
  vwindowAddStyle(&c->dialog.window, 0x200);
  if (row.older) {
    loadOlder(c, row);
    return;
  }
  // From here the confirm is responsible for the container and the guard no longer destroys it,
  // hence the cleanup below.
  c->container = reinterpret_cast<vcontainer *>(row.container.release());
  vobjectSetTag(vcontainerObject(c->container), names().detached);
  c->confirmFlags = static_cast<uint16_t>(row.flags & vconfirmFLAGS_STORED);
  try {
    addRow(c);
  } catch (...) {
    // The same rule as in makeRow: the container is destroyed here only if the dialog's list has
    // not become its owner.
    if (vdialogItemListIndexOf(&c->dialog.items, vcontainerItem(c->container)) < 0)
      vexDiscarding([&] { vcontainerDestroy(c->container); });
    c->container = nullptr;
    throw;
  }
}

void confirmStore(vobject *object, vresource resource) {
  const Names &n = names();
  vconfirm *c = asConfirm(object);
  {
    // Keeps the row from being written among the dialog's ordinary items; it gets its own entry
    // below.
    RowDetached detached(c);
    vclassGetSlot(dialogClass(), vobjectSLOT_STORE)(object, resource);
  }
  if (c->container) {
    // Stored with the custom titles, shown as the look says again after.
    struct Again {
      vconfirm *c;
      ~Again() {
        vexDiscarding([&] { lookTitles(c); });
      }
    } again{c};
    // Custom titles are put up even where Motif would hide them, since the button's stored title
    // is what buttonLoadInit takes the custom title from.
    for (int i = 0; i < vconfirmSTANDARD_COUNT; ++i)
      if (vconfirmButton *b = standardButton(c, i)) showTitle(b, false);
    vobjectSetTag(vcontainerObject(c->container), n.detached);
    vobjectStore(vcontainerObject(c->container), vresourceMake(resource, n.confirmContainer));
  }
  vresource older;
  // A resource may still hold entries from the older format. They have to go, because the loader
  // would see the old flags and ignore the container just written.
  if (vresourceTestGet(resource, n.confirmFlags, &older)) {
    vresourceRemoveIfPresent(resource, n.confirmFlags);
    for (int i = 0; i < 4; ++i) {
      vresourceRemoveIfPresent(resource, n.oldTitles[i]);
      vresourceRemoveIfPresent(resource, n.oldMnemonics[i]);
    }
  }
  vresourceSetInteger(resource, n.confirmationFlags, c->confirmFlags & vconfirmFLAGS_STORED);
}

// ---- the confirm button's object life -------------------------------------------------------------------

void buttonInit(vinstance *instance) {
  vclassGetSlot(buttonSuper(), vinstanceSLOT_INIT)(instance);
  vconfirmButton *b = asButton(instance);
  b->confirmButtonFlags = 0;
  b->customMnemonic = 0;
  b->customTitle = nullptr;
}

void buttonDestroy(vinstance *instance) {
  // The title is released while the button's own fields are still valid, before the plain button
  // is destroyed.
  releaseCustomTitle(asButton(instance));
  vclassGetSlot(buttonSuper(), vinstanceSLOT_DESTROY)(instance);
}

void copyButtonFields(const vconfirmButton *from, vconfirmButton *to) {
  // The target's flags must be valid on entry, as they decide whether its old title is freed.
  releaseCustomTitle(to);
  if (from->customTitle) to->customTitle = copyText(from->customTitle);
  to->customMnemonic = from->customMnemonic;
  // The target owns its text whatever the source did: a source that merely points to a literal has
  // no ownership bit, yet the copy gets one because copyText allocated it.
  to->confirmButtonFlags = (from->confirmButtonFlags & ~vconfirmButtonOWNS_TITLE) |
                           (to->customTitle ? uint32_t{vconfirmButtonOWNS_TITLE} : 0u);
}

void buttonCopy(vobject *sourceObject, vobject *destinationObject) {
  if (sourceObject == destinationObject) return;
  vclassGetSlot(buttonSuper(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  copyButtonFields(asButton(sourceObject), asButton(destinationObject));
}

vobject *buttonCopyInit(vobject *sourceObject, vobject *memory) {
  vclassGetSlot(buttonSuper(), vobjectSLOT_COPY_INIT)(sourceObject, memory);
  vconfirmButton *to = asButton(memory);
  // New memory holds no usable title pointer or flags, and copyButtonFields would otherwise try to
  // free what it finds there.
  to->customTitle = nullptr;
  to->confirmButtonFlags = 0;
  to->customMnemonic = 0;
  copyButtonFields(asButton(sourceObject), to);
  return memory;
}

// The flags a stored confirm button keeps: the custom title and implied
// bits (the ownership bit describes memory, not the stored form).
inline constexpr uint32_t kButtonFlagsStored = vconfirmButtonHAS_TITLE | vconfirmButtonIMPLIED;

void buttonLoadInit(vobject *memory, vresource resource) {
  // Read before the button part is loaded, so a problem with this entry shows up first.
  int32_t stored = vresourceGetInteger(resource, names().confirmButtonFlags);
  vclassGetSlot(buttonSuper(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vconfirmButton *b = asButton(memory);
  vdialogItem *item = vconfirmButtonItem(b);
  b->customTitle = nullptr;
  b->customMnemonic = 0;
  b->confirmButtonFlags = static_cast<uint32_t>(stored) & kButtonFlagsStored;
  if (b->confirmButtonFlags & vconfirmButtonHAS_TITLE) {
    // The custom title is not stored separately: it is the item's title as stored, copied here so
    // that it survives when a default is shown instead.
    b->customTitle = copyText(item->title ? item->title : "");
    b->confirmButtonFlags |= vconfirmButtonOWNS_TITLE;
    b->customMnemonic = item->mnemonic;
  }
  int index = vconfirmStandardIndex(tagOf(item));
  // Open Look may have stored an implied button as hidden and disabled. It is turned on again
  // here, and lookTitles hides it anew if the present look wants that.
  if ((index == vconfirmAPPLY || index == vconfirmCANCEL) && (b->confirmButtonFlags & vconfirmButtonIMPLIED)) {
    item->flags |= vdialogItemSHOWN | vdialogItemENABLED;
  }
  // The action is not taken from the resource but derived from the tag.
  item->notify = notifyFor(index);
}

void buttonStore(vobject *object, vresource resource) {
  vclassGetSlot(buttonSuper(), vobjectSLOT_STORE)(object, resource);
  vresourceSetInteger(resource, names().confirmButtonFlags,
                      static_cast<int32_t>(asButton(object)->confirmButtonFlags & kButtonFlagsStored));
}

// ---- the classes ----------------------------------------------------------------------------------------

vclass *buildButtonClass() {
  if (state.buttonCls) return state.buttonCls;
  names();
  buttonSuper();
  vclassBuildOnce(&state.buttonCls, vbuttonGetClass, vconfirmButtonRECORD_SIZE, sizeof(vconfirmButton), "vconfirmButton",
                  vobjectStoredSlots({buttonInit, buttonDestroy, buttonCopy, buttonCopyInit, buttonLoadInit, buttonStore}),
                  vclassSlot(vdialogItemSLOT_SET_TITLE, buttonSetTitle),
                  vclassSlot(vdialogItemSLOT_SET_MNEMONIC, buttonSetMnemonic));
  return state.buttonCls;
}

vclass *buildClass() {
  if (state.cls) return state.cls;
  names();
  // Noted before the class is built, because fillClassData chooses titles and mnemonics by it
  // while the class is being made.
  state.kind = vlafGetCurrent()->kind;
  // The classes this one builds on are made first, so the row and its buttons can be created as
  // soon as a confirm is.
  vdialogGetClass();
  vdialogItemGetClass();
  vcontainerGetClass();
  buildButtonClass();
  vclassBuildOnce(
      &state.cls, vdialogGetClass, vconfirmRECORD_SIZE, sizeof(vconfirm), "vconfirm", fillClassData,
      vobjectStoredSlots({confirmInit, confirmDestroy, confirmCopy, confirmCopyInit, confirmLoadInit, confirmStore}),
      vclassSlot(vwindowSLOT_OPEN, confirmOpen), vclassSlot(vwindowSLOT_CLOSE, confirmClose),
      vclassSlot(vdialogSLOT_ARRANGE, arrange), vclassSlot(vdialogSLOT_DETERMINE_SIZE, determineSize),
      vclassSlot(vconfirmSLOT_OK, actOk), vclassSlot(vconfirmSLOT_RESET, actReset),
      vclassSlot(vconfirmSLOT_DEFAULTS, actDefaults), vclassSlot(vconfirmSLOT_HELP, actHelp),
      vclassSlot(vconfirmSLOT_OTHER, actOther), vclassSlot(vconfirmSLOT_ARRANGE_BUTTONS, arrangeButtons),
      vclassSlot(vconfirmSLOT_MAKE_DEFAULT_BUTTONS, makeDefaultButtons),
      vclassSlot(vconfirmSLOT_SET_OK_TITLE, setStandardTitle<vconfirmOK>),
      vclassSlot(vconfirmSLOT_SET_APPLY_TITLE, setStandardTitle<vconfirmAPPLY>),
      vclassSlot(vconfirmSLOT_SET_RESET_TITLE, setStandardTitle<vconfirmRESET>),
      vclassSlot(vconfirmSLOT_SET_CANCEL_TITLE, setStandardTitle<vconfirmCANCEL>),
      vclassSlot(vconfirmSLOT_SET_DEFAULTS_TITLE, setStandardTitle<vconfirmDEFAULTS>),
      vclassSlot(vconfirmSLOT_SET_HELP_TITLE, setStandardTitle<vconfirmHELP>),
      vclassSlot(vconfirmSLOT_SET_OK_HOOK, setOkHook), vclassSlot(vconfirmSLOT_SET_RESET_HOOK, setResetHook),
      vclassSlot(vconfirmSLOT_SET_DEFAULTS_HOOK, setDefaultsHook),
      vclassSlot(vconfirmSLOT_SET_HELP_HOOK, setHelpHook), vclassSlot(vconfirmSLOT_SET_OTHER_HOOK, setOtherHook),
      vclassSlot(vconfirmSLOT_SHOW_OK, showStandard<vconfirmOK>),
      vclassSlot(vconfirmSLOT_SHOW_CANCEL, showStandard<vconfirmCANCEL>),
      vclassSlot(vconfirmSLOT_SHOW_APPLY, showStandard<vconfirmAPPLY>),
      vclassSlot(vconfirmSLOT_SHOW_RESET, showStandard<vconfirmRESET>),
      vclassSlot(vconfirmSLOT_SHOW_DEFAULTS, showStandard<vconfirmDEFAULTS>),
      vclassSlot(vconfirmSLOT_SHOW_HELP, showStandard<vconfirmHELP>),
      vclassSlot(vconfirmSLOT_SHOW_BUTTON, showButton),
      vclassSlot(vconfirmSLOT_SET_FLAG,
                 [](vconfirm *c, int on) {
                   // Changes only the flag; the titles on screen follow at the next arrangement,
                   // through lookTitles.
                   c->confirmFlags = static_cast<uint16_t>(on ? c->confirmFlags | vconfirmMOTIF_CUSTOM
                                                              : c->confirmFlags & ~vconfirmMOTIF_CUSTOM);
                 }),
      vclassSlot(vconfirmSLOT_PROCESS_START, processStart), vclassSlot(vconfirmSLOT_PROCESS_GET, processGet),
      vclassSlot(vconfirmSLOT_PROCESS_STOP, processStop));
  return state.cls;
}

}  // namespace

// ---- public ---------------------------------------------------------------------------------------------

vclass *vconfirmGetClass(void) { return buildClass(); }
vclass *vconfirmButtonGetClass(void) {
  // Goes through the confirm's class, which also notes the look that the button's titles depend
  // on.
  buildClass();
  return state.buttonCls;
}

int vconfirmIsConfirm(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vconfirmGetClass());
}

int vconfirmButtonIsConfirmButton(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vconfirmButtonGetClass());
}

vconfirm *vconfirmCreate(void) { return vconfirmCreateOfClass(vconfirmGetClass()); }

vconfirm *vconfirmCreateOfClass(vclass *cls) {
  // Null and unrelated classes are refused, since the result is used as a confirm record whatever
  // class was passed.
  if (!cls || !vclassIsSubclass(cls, vconfirmGetClass())) fail(&vexArgClass, "not a confirm class", "vconfirmCreateOfClass");
  return asConfirm(vinstanceCreate(cls));
}

void vconfirmDestroy(vconfirm *confirm) { vinstanceDestroy(&vconfirmObject(confirm)->instance); }

vconfirm *vconfirmLoad(vresource resource) {
  return asConfirm(
      vobjectLoadNewOfClass(resource, vconfirmGetClass(), "the stored object is not a confirm", "vconfirmLoad"));
}

vconfirmButton *vconfirmButtonCreate(void) { return asButton(vinstanceCreate(vconfirmButtonGetClass())); }

void vconfirmSetColumn(vconfirm *confirm, int on) {
  // The row does not move yet; the flag is read when the dialog is next measured or arranged.
  confirm->confirmFlags =
      static_cast<uint16_t>(on ? confirm->confirmFlags | vconfirmCOLUMN : confirm->confirmFlags & ~vconfirmCOLUMN);
}

void vconfirmSetNullDisables(vconfirm *confirm, int on) {
  // Takes effect when a hook is next set. Hooks that are already null do not disable their buttons
  // because of this call.
  confirm->confirmFlags = static_cast<uint16_t>(on ? confirm->confirmFlags | vconfirmNULL_DISABLES
                                                   : confirm->confirmFlags & ~vconfirmNULL_DISABLES);
}

vconfirmButton *vconfirmFindButton(vconfirm *confirm, const vname *name) { return findIn(confirm, name); }

int vconfirmHasHelpButton(vconfirm *confirm) { return standardButton(confirm, vconfirmHELP) ? 1 : 0; }

int vconfirmStandardIndex(const vname *name) {
  // Null and names of the user's own give -1, which callers use to tell standard buttons from
  // others.
  if (!name) return -1;
  const Names &n = names();
  for (int i = 0; i < vconfirmSTANDARD_COUNT; ++i)
    if (n.standard[i] == name) return i;
  return -1;
}

const vname *vconfirmStandardName(int index) {
  // The reverse of vconfirmStandardIndex, with null for an index outside the table.
  return index >= 0 && index < vconfirmSTANDARD_COUNT ? names().standard[index] : nullptr;
}

// Covers the buttons and their margins only; the 5 units for a separator are added in
// determineSize.
void vconfirmGetRowSize(vconfirm *confirm, int *length, int *thickness) { rowSize(confirm, length, thickness); }
