// The menu bar item: fields, storage, the per-look layout and drawing, the
// keyboard and the pointer, and pulling menus down.
#include "dialog/menubar/vmenubar.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/item/vdialogitemsub.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menubar/vmswmenu.h"
#include "platform/window.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vsys.h"
#include "window/app/vwindowevent.h"
#include "window/app/vapp.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"
#include "window/native/vwindowmsw.h"

namespace {

// The arguments after the kind are tag and value pairs that vexEND must close. The generate call
// has to leave by an exception, because execution going past it would be undefined behaviour.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

struct Names {
  const vname *flags, *kw, *kwd, *menuList, *menuBar, *key, *select, *menu, *font, *systemFont, *left, *right, *up,
      *down, *abandon, *confirm, *minSize;
};

// Fills the table on the first call. The flags name is assigned last and doubles as the filled
// mark, so an exception halfway makes the next call start over; a new name belongs above it. Key
// bindings and selectors are later compared with these names by pointer.
const Names &names() {
  static Names n;
  if (!n.flags) {
    n.kw = vnameInternLiteral("vmenubarKWFlag");
    n.kwd = vnameInternLiteral("vmenubarKWDFlag");
    n.menuList = vnameInternLiteral("MenuList");
    n.menuBar = vnameInternLiteral("MenuBar");
    n.key = vnameInternLiteral("Key");
    n.select = vnameInternLiteral("Select");
    n.menu = vnameInternLiteral("Menu");
    n.font = vnameInternLiteral("Font");
    n.systemFont = vnameInternLiteral("SystemFont");
    n.left = vnameInternLiteral("Left");
    n.right = vnameInternLiteral("Right");
    n.up = vnameInternLiteral("Up");
    n.down = vnameInternLiteral("Down");
    n.abandon = vnameInternLiteral("Abandon");
    n.confirm = vnameInternLiteral("Confirm");
    n.minSize = vnameInternLiteral("MinSize");
    n.flags = vnameInternLiteral("vmenubarFlags");
  }
  return n;
}

struct Module {
  vclass *cls;
  int cxSize, cySize, cyMenu;
  // The bar whose keyboard highlight took the application's press handler.
  vmenubar *pressOwner;
} state;

// Valid only for a pointer to the very start of a bar. The slots hand over instance, object and
// item pointers, which all share that address.
vmenubar *asBar(void *object) { return static_cast<vmenubar *>(object); }
vclass *itemClass() { return vdialogItemGetClass(); }
template <int N, class F, class... A>
auto super(vclassSlotId<N, F> slot, A... args) {
  // Goes to the item class's slot directly. Asking the object's own class would find the bar's
  // override again and recurse without end.
  return vclassGetSlot(itemClass(), slot)(args...);
}

int lookKind() { return vlafGetCurrent()->kind; }
uint32_t lookFlags() { return vlafGetCurrent()->flags; }
bool windowsLook() { return lookKind() == vlafWINDOWS || lookKind() == vlafWIN95; }
bool motifOrCua() { return lookKind() == vlafMOTIF || lookKind() == vlafCUA; }
bool isNative(const vmenubar *bar) { return (bar->barFlags & vmenubarNATIVE) != 0; }

// Rounds a 16.16 fixed value to whole pixels: 0x18000 (1.5) plus 0x8000 is 0x20000, giving 2,
// while 0x14000 (1.25) gives 1. The 64-bit sum keeps a large value from overflowing.
int pixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }
int textWidth(vfont *font, const char *text) {
  return font && text ? pixels(vfontStringWidth(font, text, std::strlen(text))) : 0;
}
int fontHeight(vfont *font) { return font ? pixels(vfontGetHeight(font)) : 0; }
// The metrics function itself may be missing, in which case the ascent counts as 0; fontDescent
// does the same.
int fontAscent(vfont *font) { return font && vfontMetrics.ascent ? pixels(vfontMetrics.ascent(font)) : 0; }
int fontDescent(vfont *font) { return font && vfontMetrics.descent ? pixels(vfontMetrics.descent(font)) : 0; }
int16_t s16(int v) { return static_cast<int16_t>(v); }

// The list holds plain object pointers, so the cast relies on every element being a menu.
// barLoadInit checks that for stored lists.
vmenu *menuAt(const vmenubar *bar, int index) { return reinterpret_cast<vmenu *>(vobjectListAt(&bar->menus, index)); }
int menuCount(const vmenubar *bar) { return vobjectListCount(&bar->menus); }
// Gives an empty string for an untitled menu, so that callers can measure and draw it without a
// null check.
const char *titleOf(vmenu *menu) {
  const char *t = vwindowGetTitle(vmenuWindow(menu));
  return t ? t : "";
}
int lineWidthOf(vmenubar *bar) { return vdialogItemDetermineLineWidth(&bar->item); }
vfont *fontOf(vmenubar *bar) { return vdialogItemDetermineFont(&bar->item); }

// Must run again whenever the dialog window or the set of menus changes, hence the calls from
// open, setItemList, barCopy and barLoadInit.
void setLeaders(vmenubar *bar) {
  vwindow *dialog = vdialogItemGetWindow(&bar->item);
  for (int i = 0; i < menuCount(bar); ++i) vwindowSetLeader(vmenuWindow(menuAt(bar, i)), dialog);
}

bool menuIsOpen(vmenu *menu) { return vwindowIsOpen(vmenuWindow(menu)); }

// ---- keys ------------------------------------------------------------------------------------------

// A key dictionary's lookup key: key + 1, sign-extended as the windows store it.
const void *keyLookup(int32_t key) {
  // Registration and lookup must both come through here to meet. Key 0 becomes 1 and so differs
  // from a null key, while key -1 becomes null.
  return reinterpret_cast<const void *>(static_cast<vword>(static_cast<int64_t>(key) + 1));
}

// The first two dictionaries tell the owner which command a key issues and which item receives it;
// the third lets the bar find the menu meant. Each may be null, and users of the struct test them
// one by one.
struct KeyDicts {
  vdict *commands = nullptr;  // the owner's key -> command
  vdict *items = nullptr;     // the owner's key -> item
  vdict *own = nullptr;       // the bar's key -> menu
};

// Answers three nulls when the bar has no item list or is not open, which turns registering and
// unregistering into no-ops. Keys must therefore be taken back before the item closes.
KeyDicts keyDicts(vmenubar *bar) {
  KeyDicts d;
  vdialogItem *item = &bar->item;
  if (!item->list || !(item->flags & vdialogItemOPEN)) return d;
  const vdialogItemOwnerInterface *in = item->list->ownerInterface;
  void *owner = item->list->owner;
  d.commands = in && in->keyCommandDict ? in->keyCommandDict(owner) : nullptr;
  d.items = in && in->keyItemDict ? in->keyItemDict(owner) : nullptr;
  d.own = vdialogItemGetKeyItemDict(item);
  return d;
}

// Turning a key off writes null into each dictionary; a value that stood there before the bar
// registered is not brought back.
void setKey(const KeyDicts &d, int32_t key, const vname *command, vmenubar *bar, vmenu *menu, bool on) {
  if (d.commands) vdictSet(d.commands, keyLookup(key), on ? command : nullptr);
  if (d.items) vdictSet(d.items, keyLookup(key), on ? bar : nullptr);
  if (d.own) vdictSet(d.own, keyLookup(key), on ? menu : nullptr);
}

// Answers 0 for a menu without a mnemonic, which registerMenuKeys takes as nothing to register.
int32_t mnemonicKeyOf(vmenu *menu) {
  int c = vmenuGetMnemonic(menu);
  return c ? vdialogItemMnemonicKey(c, vlafGetCurrent()->mnemonicModifiers) : 0;
}

// One menu's accelerators (with its sub-menus') and mnemonic.
void registerMenuKeys(vmenubar *bar, vmenu *menu, bool on) {
  KeyDicts d = keyDicts(bar);
  const Names &n = names();
  // Accelerators are bound to Select and the mnemonic below to Menu. issueSelector tells them
  // apart by that: Select chooses an item directly, Menu pulls the menu down.
  if (d.commands) vmenuRegisterAccelerators(menu, d.commands, on ? n.select : nullptr);
  if (d.items) vmenuRegisterAccelerators(menu, d.items, on ? bar : nullptr);
  if (d.own) vmenuRegisterAccelerators(menu, d.own, on ? menu : nullptr);
  // The key is worked out afresh each time, so taking it back needs the same mnemonic and look
  // modifiers as when it was registered.
  if (int32_t key = mnemonicKeyOf(menu)) setKey(d, key, n.menu, bar, menu, on);
}

// The keys a command name is bound to, as the bar's commands resolve them.
const vcommandKeyBinding *bindingOf(vmenubar *bar, const vname *command) {
  return static_cast<const vcommandKeyBinding *>(vobjectQueryCommandAttribute(&bar->item.object, names().key, command));
}

// A null target clears the keys of the command. The bar's own dictionary is left alone, since
// these keys stand for the bar and not for one of its menus.
void registerCommand(vmenubar *bar, const vname *command, vdialogItem *target) {
  const vcommandKeyBinding *binding = bindingOf(bar, command);
  if (!binding) return;
  KeyDicts d = keyDicts(bar);
  for (int i = 0; i < vcommandGetKeyCount(binding); ++i) {
    int key = vcommandGetKey(binding, i);
    // keyLookup would turn -1 into a null dictionary key.
    if (key == -1) continue;
    if (d.commands) vdictSet(d.commands, keyLookup(key), target ? command : nullptr);
    if (d.items) vdictSet(d.items, keyLookup(key), target);
  }
}

void registerAllKeys(vmenubar *bar, bool on) {
  registerCommand(bar, names().menuBar, on ? &bar->item : nullptr);
  for (int i = 0; i < menuCount(bar); ++i) registerMenuKeys(bar, menuAt(bar, i), on);
}

// The navigation keys go to the bar while it is active; Abandon goes back
// to the dialog's abandon item after.
void takeNavigationKeys(vmenubar *bar, bool take) {
  const Names &n = names();
  for (const vname *command : {n.left, n.right, n.up, n.down, n.confirm})
    registerCommand(bar, command, take ? &bar->item : nullptr);
  // Stays null while the bar takes the keys or has no item list. On release, a null here makes
  // registerCommand clear the Abandon keys.
  vdialogItem *abandon = nullptr;
  if (!take && bar->item.list) abandon = vdialogItemListGetAbandonItem(bar->item.list);
  registerCommand(bar, n.abandon, take ? &bar->item : abandon);
}

// ---- layout ------------------------------------------------------------------------------------------

void ensurePositions(vmenubar *bar, int count) {
  // Makes room for at least 8 entries and never shrinks. Three menus ask for 4 and get 8; ten
  // menus ask for 11 and get exactly 11.
  if (count <= bar->positionCapacity) return;
  int capacity = std::max(count, 8);
  auto *grown = static_cast<int16_t *>(vmemAlloc(sizeof(int16_t) * static_cast<size_t>(capacity)));
  if (bar->positions) {
    // The old entries must be copied before their block is freed; positionCount still describes
    // the old contents at this point.
    std::memcpy(grown, bar->positions, sizeof(int16_t) * static_cast<size_t>(bar->positionCount));
    vmemFree(bar->positions);
  }
  bar->positions = grown;
  bar->positionCapacity = s16(capacity);
}

// The system's menu height counts only where the look matches the running system: the Windows look
// below major version 4, or the Win95 look from 4 on, there one pixel less. A result of 0 sets no
// minimum.
int smallestWindowsHeight() {
  bool four = (vsysWindowsVersion & 0xFF) >= 4;
  if (lookKind() == vlafWINDOWS && !four) return state.cyMenu;
  if (lookKind() == vlafWIN95 && four) return state.cyMenu - 1;
  return 0;
}

// Reads the bar's paddings, so layout has to assign them before it measures titles with this.
int titleWidth(vmenubar *bar, vfont *font, int index) {
  return textWidth(font, titleOf(menuAt(bar, index))) + bar->paddingLeft + bar->paddingRight;
}

// Open Look: each title an oval menu button.
constexpr int kOpenLookInset = 9, kOpenLookExtra = 4;

// Computes the paddings, the text height and the title positions for the current look.
// positions[i] is the right edge of title i in window coordinates, and the left edge is the entry
// before it. It must not call anything that ensures the layout, because the pending flag is still
// set until its last step.
void layout(vmenubar *bar) {
  vfont *font = fontOf(bar);
  int count = menuCount(bar);
  int lw = lineWidthOf(bar);
  int kind = lookKind();
  // The spare entry is for the right end that a right-aligned last title adds.
  ensurePositions(bar, count + 1);
  bar->positionCount = s16(count);
  int x = bar->item.rect.x;
  if (windowsLook()) {
    bar->marginLeft = 0;
    bar->marginRight = 12;
    int height = fontHeight(font);
    // With a font 16 high (ascent 13, descent 3) and no system minimum, the text height is 18, the
    // space below the baseline 0 + 3 + 2 = 5, the extra space 18 - 13 - 5 = 0 and each padding 8.
    int text = std::max(height + 2, smallestWindowsHeight());
    bar->textHeight = s16(text);
    bar->belowBaseline = s16((text - height - 2) / 2 + fontDescent(font) + 2);
    bar->extraSpace = s16(text - fontAscent(font) - bar->belowBaseline);
    bar->paddingLeft = bar->paddingRight = s16(height / 2);
    x += bar->marginLeft;
    // A running sum: for a bar at x 0 with paddings of 8, titles 30 and 40 wide end at 46 and 102.
    for (int i = 0; i < count; ++i) bar->positions[i] = s16(x += titleWidth(bar, font, i));
  } else if (kind == vlafOPEN_LOOK) {
    bar->marginLeft = bar->marginRight = 0;
    bar->paddingLeft = bar->paddingRight = 0;
    // A font 16 high gives max(20, 20) + 3 = 23, and one 20 high gives 27.
    bar->textHeight = s16(std::max(fontHeight(font) + 4, 20) + 3);
    x += lw;
    // The inset and extra room come to 13 on each side, so a title 30 wide takes 56.
    for (int i = 0; i < count; ++i)
      bar->positions[i] = s16(x += textWidth(font, titleOf(menuAt(bar, i))) + 2 * (kOpenLookInset + kOpenLookExtra));
  } else {
    vmenuFrameMetrics metrics{};
    // The first menu's metrics stand for all titles. Without menus there is nothing to ask, the
    // paddings are 0 and the text height is the font's ascent alone.
    if (count) vmenuGetFrameMetrics(menuAt(bar, 0), &metrics);
    // In the Motif look each title gets 3 pixels less on either side than the rows of its menu.
    int adjust = kind == vlafMOTIF ? 3 : 0;
    bar->paddingLeft = s16(count ? metrics.left - adjust : 0);
    bar->paddingRight = s16(count ? metrics.right - adjust : 0);
    bar->belowBaseline = s16(count ? metrics.belowBaseline : 0);
    bar->extraSpace = s16(count ? metrics.extra : 0);
    bar->textHeight = s16(fontAscent(font) + bar->belowBaseline + bar->extraSpace);
    bar->marginLeft = bar->marginRight = 0;
    x += bar->marginLeft + lw;
    for (int i = 0; i < count; ++i) bar->positions[i] = s16(x += titleWidth(bar, font, i));
    if ((bar->barFlags & vmenubarRIGHT_LAST) && motifOrCua() && count) {
      // One more position: the right end; the last title ends there and its
      // left edge takes its old position entry.
      int right = bar->item.rect.x + bar->item.rect.width - bar->marginRight - lw;
      int width = titleWidth(bar, font, count - 1);
      // In a bar 300 wide at x 0 with line width 1, titles 46 and 56 wide first end at 47 and 103.
      // The right end is 299, so the last title starts at 243 and the entries become 47, 243, 299.
      // The max keeps the title from sliding over the one before it in a narrow bar; a lone title
      // keeps its natural left edge, x - width.
      bar->positions[count - 1] = s16(std::max<int>(right - width, count > 1 ? bar->positions[count - 2] : x - width));
      bar->positions[count] = s16(right);
      bar->positionCount = s16(count + 1);
    }
  }
  // Cleared once all positions are in place, so an exception on the way leaves the layout pending
  // and the next use computes it again.
  bar->barFlags &= ~vmenubarLAYOUT_PENDING;
}

// The extra position is the mark of a right-aligned last title. The count is stale after menus
// come or go, so ensure the layout before asking.
bool rightAligned(const vmenubar *bar) { return bar->positionCount > menuCount(bar); }

// A native bar takes no room in the dialog. Otherwise the width is the sum of the titles, and the
// minimum differs from the natural width only in how often the paddings count.
void sizes(vmenubar *bar, int *width, int *height, bool minimum) {
  if (isNative(bar)) {
    *width = *height = 0;
    return;
  }
  vmenubarEnsureLayout(bar);
  vfont *font = fontOf(bar);
  int lw = lineWidthOf(bar);
  int count = menuCount(bar);
  int w = bar->marginLeft + bar->marginRight;
  if (lookKind() == vlafOPEN_LOOK) {
    for (int i = 0; i < count; ++i) w += textWidth(font, titleOf(menuAt(bar, i))) + 2 * (kOpenLookInset + kOpenLookExtra);
  } else {
    for (int i = 0; i < count; ++i) w += textWidth(font, titleOf(menuAt(bar, i)));
    int paddings = bar->paddingLeft + bar->paddingRight;
    // Three titles 30 wide with paddings of 16 together need 90 + 48 = 138 by nature, but 90 + 16
    // = 106 at the least.
    w += minimum ? (count ? paddings : 0) : count * paddings;
  }
  // The Windows looks have a single line, counted in the height; the others have one on all four
  // sides.
  if (windowsLook()) {
    *height = bar->textHeight + lw;
  } else {
    w += 2 * lw;
    *height = bar->textHeight + 2 * lw;
  }
  *width = w;
}

// ---- drawing -----------------------------------------------------------------------------------------

vrect titleRect(vmenubar *bar, int index) {
  // Brings the positions up to date first, so callers may ask right after a change. The index must
  // be that of an existing menu.
  vmenubarEnsureLayout(bar);
  vrect r = bar->item.rect;
  int lw = lineWidthOf(bar);
  if (motifOrCua()) vrectInset(&bar->item.rect, lw, lw, &r);
  // The first title has no entry before it and starts at the bar's edge plus margin, and plus the
  // line outside the Windows looks.
  int left = index == 0 ? bar->item.rect.x + bar->marginLeft + (windowsLook() ? 0 : lw) : bar->positions[index - 1];
  // Makes each oval begin one pixel early, on the right edge of its neighbour.
  if (lookKind() == vlafOPEN_LOOK) left -= 1;
  int right = bar->positions[index];
  // For a right-aligned last title the entries shift by one: its own entry is the left edge and
  // the extra one the right end.
  if (rightAligned(bar) && index == menuCount(bar) - 1) {
    left = bar->positions[index];
    right = bar->positions[index + 1];
  }
  r.x = s16(left);
  // Guards against a negative width when a narrow bar leaves the last title no room.
  r.width = s16(std::max(0, right - left));
  return r;
}

// Paints the title's background or bevel as the look wants it, then the text in one path shared by
// all looks. Colours that the scheme leaves null are skipped, and the one already set stays in
// force.
void drawTitle(vmenubar *bar, int index, bool hilited) {
  vmenu *menu = menuAt(bar, index);
  vrect r = titleRect(bar, index);
  vcolorScheme scheme{};
  // A disabled bar dims all its titles, whatever the state of their menus.
  bool enabled = vmenuIsEnabled(menu) && vdialogItemIsEnabled(&bar->item);
  // Colour and font are changed below; the bracket puts the drawing state back for whoever draws
  // next.
  vdrawSaveBracket saved;
  if (windowsLook() || lookKind() == vlafNONE) {
    vdialogItemDetermineColors(&bar->item, 0x505, &scheme);
    vcolorShared *fill = scheme.entries[hilited ? vcolorSchemeBACKGROUND_HILITE : vcolorSchemeBACKGROUND];
    vcolorShared *ink = scheme.entries[hilited ? vcolorSchemeFOREGROUND_HILITE : vcolorSchemeFOREGROUND];
    if (fill) vdrawCurrentOps->setColor(fill);
    vdrawCurrentPathOps->rectFill(&r, 1);
    if (ink) vdrawCurrentOps->setColor(ink);
  } else if (motifOrCua()) {
    vdialogItemDetermineDrawColors(&bar->item, 0x54, &scheme);
    if (hilited) {
      // A highlighted title is raised by its bevel only, without a fill. The other branch draws
      // the frame in the background colour, which paints over a bevel left from an earlier
      // highlight.
      vdrawBevelRects(&r, 1, nullptr, scheme.entries[vcolorSchemeSHADOW_TOP], scheme.entries[vcolorSchemeSHADOW_BOTTOM]);
    } else if (scheme.entries[vcolorSchemeBACKGROUND]) {
      vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeBACKGROUND]);
      vdrawFrameRects(&r, 1);
    }
    // Overwrites the scheme used for the bevel, so the text colour must be fetched after the frame
    // is drawn.
    vdialogItemDetermineColors(&bar->item, 0x1, &scheme);
    if (scheme.entries[vcolorSchemeFOREGROUND]) vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeFOREGROUND]);
  } else {
    vdialogItemDetermineDrawColors(&bar->item, 0x55, &scheme);
    vlafDrawOvalButton(&r, hilited ? 1 : 0, scheme.entries[vcolorSchemeSHADOW_TOP],
                       scheme.entries[vcolorSchemeSHADOW_BOTTOM], scheme.entries[vcolorSchemeBACKGROUND],
                       scheme.entries[vcolorSchemeSHADOW_BOTTOM]);
    if (scheme.entries[vcolorSchemeFOREGROUND]) vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeFOREGROUND]);
  }
  vrect text = r;
  text.x = s16(r.x + (lookKind() == vlafOPEN_LOOK ? kOpenLookInset + kOpenLookExtra : bar->paddingLeft));
  // Takes off the room at both ends: an Open Look title 56 wide keeps 56 - 13 - 13 = 30 for its
  // text.
  text.width = s16(std::max(0, r.width - (text.x - r.x) -
                                   (lookKind() == vlafOPEN_LOOK ? kOpenLookInset + kOpenLookExtra : bar->paddingRight)));
  vdrawCurrentOps->setFont(fontOf(bar));
  const char *title = titleOf(menu);
  if (!enabled) {
    vcolorScheme dim{};
    vdialogItemDetermineColors(&bar->item, 0x6, &dim);
    vlafDrawDimmedString(title, vmenuGetMnemonic(menu), &text, vdrawSTRING_CENTER_Y, &dim);
  } else if (lookFlags() & vlafMNEMONICS) {
    vlafDrawMnemonicString(title, vmenuGetMnemonic(menu), &text, vdrawSTRING_CENTER_Y);
  } else {
    vdrawStringInRect(title, static_cast<int>(std::strlen(title)), &text, vdrawSTRING_CENTER_Y);
  }
  saved.restore();
}

// Paints the whole bar first and the titles over it. A native bar has nothing to draw here.
void draw(vdialogItem *item) {
  vmenubar *bar = asBar(item);
  if (isNative(bar)) return;
  vmenubarEnsureLayout(bar);
  vcolorScheme scheme{};
  vdrawSaveBracket saved;
  if (motifOrCua()) {
    vdialogItemDetermineDrawColors(item, 0x54, &scheme);
    vdrawBevelRects(&item->rect, 1, scheme.entries[vcolorSchemeBACKGROUND], scheme.entries[vcolorSchemeSHADOW_TOP],
                    scheme.entries[vcolorSchemeSHADOW_BOTTOM]);
  } else {
    vdialogItemDetermineColors(item, 0x4, &scheme);
    if (scheme.entries[vcolorSchemeBACKGROUND]) vdrawCurrentOps->setColor(scheme.entries[vcolorSchemeBACKGROUND]);
    vdrawCurrentPathOps->rectFill(&item->rect, 1);
  }
  // Restored before the titles, since drawTitle opens a bracket of its own for each.
  saved.restore();
  // The highlighted index keeps its value while the bar is inactive (outside Open Look it starts
  // at 0), so the index alone does not mean a highlight.
  bool active = (bar->barFlags & vmenubarACTIVE) != 0;
  for (int i = 0; i < menuCount(bar); ++i) drawTitle(bar, i, active && i == bar->highlighted);
}

void damageTitle(vmenubar *bar, int index) {
  // Takes in the -1 that stands for no highlight in Open Look, so callers need not test for it.
  if (index < 0 || index >= menuCount(bar)) return;
  vrect r = titleRect(bar, index);
  vdialogItemInvalRect(&bar->item, &r, vdialogItemINVAL_COLOR);
}

// ---- pulling down and closing ---------------------------------------------------------------------------

// Item coordinates of a dialog's bar are the window's; the window's
// rectangle places them on the screen.
vrect toScreen(vmenubar *bar, const vrect &r) {
  // Without a window the rectangle comes back unchanged.
  vrect out = r;
  if (vwindow *window = vdialogItemGetWindow(&bar->item)) {
    out.x = s16(out.x + window->rect.x);
    out.y = s16(out.y + window->rect.y);
  }
  return out;
}

void menuFinished(vobject *anchor, vevent *event);
void handBack(vobject *anchor, vevent *event);

// Finds the open menu through the highlighted index. The highlight must therefore not move while
// the open flag is set; switchTo closes the menu first for this reason.
vmenu *openMenu(vmenubar *bar) {
  if (!(bar->barFlags & vmenubarMENU_OPEN)) return nullptr;
  if (bar->highlighted < 0 || bar->highlighted >= menuCount(bar)) return nullptr;
  return menuAt(bar, bar->highlighted);
}

void closeOpenMenu(vmenubar *bar) {
  vmenu *menu = openMenu(bar);
  // The menu has to be looked up before the flags go, because openMenu reads them. They go before
  // the menu is finished, so that a callback from there finds the bar without an open menu.
  bar->barFlags &= ~(vmenubarMENU_OPEN | vmenubarHANDING_BACK);
  if (menu && menuIsOpen(menu)) vmenuFinish(menu, nullptr, 0);
}

}  // namespace

// Shows the highlighted title's menu below the bar. It does nothing unless the bar is active with
// no menu open, its window is open and the menu is enabled, so callers may call it without
// testing. A disabled menu thus leaves its title highlighted with nothing shown.
void vmenubarPullDown(vmenubar *bar, vevent *event) {
  if (isNative(bar) || !(bar->barFlags & vmenubarACTIVE) || (bar->barFlags & vmenubarMENU_OPEN)) return;
  int index = bar->highlighted;
  if (index < 0 || index >= menuCount(bar)) return;
  vwindow *window = vdialogItemGetWindow(&bar->item);
  vmenu *menu = menuAt(bar, index);
  if (!window || !vwindowIsOpen(window) || !vmenuIsEnabled(menu)) return;
  vrect title = toScreen(bar, titleRect(bar, index));
  if (windowsLook()) {
    int lw = lineWidthOf(bar);
    // Takes the line off the low-y side: y goes up and the height down by the same amount, so the
    // opposite edge stays put.
    title.y = s16(title.y + lw);
    title.height = s16(std::max(0, title.height - lw));
  }
  // titleRect has just ensured the layout, so the position count read here is current.
  bool lastRight = rightAligned(bar) && index == menuCount(bar) - 1;
  int horizontal = lookKind() == vlafOPEN_LOOK ? 6 : (lastRight ? 11 : 3);
  vmenuPlaceRelative(menu, &title, horizontal, 1);
  if (lookKind() != vlafOPEN_LOOK && lookKind() != vlafNONE) {
    const vrect *screen = vwindowGetRect(vwindowGetRoot());
    const vrect *placed = vwindowGetRect(vmenuWindow(menu));
    // Places the menu again when it runs past the screen's low-y edge and the title lies in that
    // half. On a screen at y 0 and 1000 high, a title at 300 whose menu landed at -50 is placed
    // anew, while one at 600 keeps the first placement.
    if (placed->y < screen->y && title.y < screen->y + screen->height / 2) vmenuPlaceRelative(menu, &title, horizontal, 9);
  }
  // Set ahead of the popup, so that a callback arriving during it sees the menu as open.
  bar->barFlags |= vmenubarMENU_OPEN;
  // The anchor is what menuFinished and handBack get back and cast to the bar, so it must be the
  // bar itself.
  vmenuSetPopupAnchor(menu, &bar->item.object);
  vmenuSetPopupOwner(menu, menuFinished);
  vmenuSetPopupDragHandler(menu, handBack);
  vrect whole = toScreen(bar, bar->item.rect);
  // The parts of the bar beside the title. For a bar from 0 to 300 and a title from 46 to 102 they
  // are 0 to 46 and 102 to 300. An empty part is left out, and so is the right one for a
  // right-aligned last title.
  vrect sides[2];
  int count = 0;
  if (title.x > whole.x) sides[count++] = vrect{whole.x, whole.y, s16(title.x - whole.x), whole.height};
  int right = whole.x + whole.width, titleRight = title.x + title.width;
  if (!lastRight && titleRight < right) sides[count++] = vrect{s16(titleRight), whole.y, s16(right - titleRight), whole.height};
  vmenuSetPopupRects(menu, sides, count);
  vmenuSetPopupRect(menu, &title);
  vmenuPopupWithEvent(menu, event);
}

void vmenubarClose(vmenubar *bar) {
  closeOpenMenu(bar);
  // Tested after the menu is closed, because finishing it may already have taken the highlight
  // away.
  if (bar->barFlags & vmenubarACTIVE) vmenubarUnhiliteMenu(bar);
}

namespace {

// ---- the keyboard's hold on presses -----------------------------------------------------------------

veventFunc savedPress;

// Stands in for the application's press handler while a title is highlighted, and serves one
// press. A press outside the bar in its own window closes the bar; one inside is left to
// buttonDown. Either way the press then goes on to the saved handler.
int pressWhileHighlighted(vevent *event) {
  vmenubar *bar = state.pressOwner;
  veventHandlerTable *table = veventGetHandlerTable();
  // The handler goes back before the bar is closed. With the owner cleared, the releasePresses
  // call inside that close finds nothing left to undo.
  table->handlers[veventBUTTON_DOWN] = savedPress;
  state.pressOwner = nullptr;
  if (bar && event->window == vdialogItemGetWindow(&bar->item)) {
    const vrect &r = bar->item.rect;
    bool inside = event->u.pointer.x >= r.x && event->u.pointer.x < r.x + r.width && event->u.pointer.y >= r.y &&
                  event->u.pointer.y < r.y + r.height;
    if (!inside && (bar->barFlags & vmenubarACTIVE)) vmenubarClose(bar);
  }
  return savedPress ? savedPress(event) : 0;
}

void holdPresses(vmenubar *bar) {
  // One hold at a time. Taking a second would save pressWhileHighlighted as the handler to return
  // to, and it would then call itself.
  if (state.pressOwner) return;
  veventHandlerTable *table = veventGetHandlerTable();
  if (!table) return;
  savedPress = table->handlers[veventBUTTON_DOWN];
  table->handlers[veventBUTTON_DOWN] = pressWhileHighlighted;
  state.pressOwner = bar;
}

void releasePresses(vmenubar *bar) {
  // Another bar's hold stays untouched, and so does a handler table that a press has already put
  // back.
  if (state.pressOwner != bar) return;
  veventGetHandlerTable()->handlers[veventBUTTON_DOWN] = savedPress;
  state.pressOwner = nullptr;
}

// ---- selectors -----------------------------------------------------------------------------------------

vevent *eventOf(vdict *arguments) {
  // Answers null when there are no arguments or they carry no event; the selectors below allow for
  // that.
  return arguments ? static_cast<vevent *>(const_cast<void *>(vdictGet(arguments, vnameInternLiteral("Event"))))
                   : nullptr;
}

void switchTo(vmenubar *bar, int index, vevent *event) {
  // Read first, since closing the menu clears the flag. An open menu leads to the new title's menu
  // being opened, a bare highlight just moves.
  bool wasOpen = (bar->barFlags & vmenubarMENU_OPEN) != 0;
  closeOpenMenu(bar);
  vmenubarHiliteMenu(bar, index);
  if (wasOpen) vmenubarPullDown(bar, event);
}

// Chooses the item of the key without showing its menu.
bool chooseByAccelerator(vmenubar *bar, vmenu *menu, vevent *event) {
  // Other events count as key 0, which finds no item, and the answer is then false.
  int32_t key = event && (event->type == veventKEY_DOWN || event->type == veventKEY_UP) ? event->u.key.keyWord : 0;
  vmenuItem *item = key ? vmenuFindAcceleratorItem(menu, key) : nullptr;
  if (!item) return false;
  // A disabled item's key does nothing, and shows nothing.
  vmenu *holder = vmenuItemGetMenu(item);
  // The holder is the menu the item sits in, which may be a sub-menu of the one asked, so a
  // disabled sub-menu blocks its items too. True still means that the key belongs to this menu.
  if (!vmenuItemIsEnabled(item) || !vmenuIsEnabled(menu) || (holder && !vmenuIsEnabled(holder))) return true;
  int index = vmenubarGetMenuIndex(bar, menu);
  // The title is highlighted while the item runs and the highlight is dropped afterwards.
  vmenubarHiliteMenu(bar, index);
  vwindowSyncRequests();
  if (!vmenuGetPopupAnchor(menu)) vmenuSetPopupAnchor(menu, &bar->item.object);
  vmenuPerformAccelerator(menu, event);
  // The item's action may have closed the bar by now, so the flag is read again.
  if (bar->barFlags & vmenubarACTIVE) vmenubarUnhiliteMenu(bar);
  return true;
}

// Answers 1 for a selector the bar has used up and 0 for one it leaves to others. The active and
// open states are read once at the start, so each case decides by how things stood when the
// selector came.
int issueSelector(vobject *object, int selector, vdict *arguments) {
  vmenubar *bar = asBar(object);
  if (isNative(bar)) return 0;
  const Names &n = names();
  vevent *event = eventOf(arguments);
  const vname *binding = event ? event->binding : nullptr;
  bool active = (bar->barFlags & vmenubarACTIVE) != 0;
  bool open = (bar->barFlags & vmenubarMENU_OPEN) != 0;
  int count = menuCount(bar);
  auto keyMenu = [&]() -> vmenu * {
    if (!event || (event->type != veventKEY_DOWN && event->type != veventKEY_UP)) return nullptr;
    // The key dictionary is consulted for an open bar only, matching keyDicts, which registers for
    // an open bar only.
    if (!(bar->item.flags & vdialogItemOPEN)) return nullptr;
    vdict *own = vdialogItemGetKeyItemDict(&bar->item);
    // Each word tried is turned into its dictionary key by keyLookup, the same way registration
    // stored it.
    return _vwindowLookupKeyAsEither(static_cast<uint32_t>(event->u.key.keyWord), [own](uint32_t word) {
      return static_cast<vmenu *>(const_cast<void *>(vdictGet(own, keyLookup(static_cast<int32_t>(word)))));
    });
  };
  switch (selector) {
    case vdialogItemSELECT:
      // Abandon works in two steps: the first closes the open menu and leaves the title
      // highlighted, the next drops the highlight. Open Look does both at once.
      if (binding == n.abandon) {
        if (!active) return 0;
        if (open) {
          closeOpenMenu(bar);
          if (lookKind() == vlafOPEN_LOOK) vmenubarUnhiliteMenu(bar);
        } else {
          vmenubarUnhiliteMenu(bar);
        }
        return 1;
      }
      // Confirm toggles: it opens the highlighted title's menu, or closes the bar when the menu is
      // already showing.
      if (binding == n.confirm) {
        if (!active) return 0;
        if (open) {
          vmenubarClose(bar);
        } else {
          vmenubarPullDown(bar, event);
        }
        return 1;
      }
      if (vmenu *menu = keyMenu()) {
        // An accelerator chooses its item directly; one whose item cannot
        // be chosen (disabled) does nothing and shows nothing.
        chooseByAccelerator(bar, menu, event);
        return 1;
      }
      return 0;
    case vdialogItemMENU: {
      vmenu *menu = keyMenu();
      if (!menu) return 0;
      // An inactive bar wants the low 16 bits of the key word to equal the look's mnemonic
      // modifiers exactly. While it is active this test is skipped.
      if (!active && (event->u.key.keyWord & 0xFFFF) != static_cast<uint16_t>(vlafGetCurrent()->mnemonicModifiers))
        return 0;
      switchTo(bar, vmenubarGetMenuIndex(bar, menu), event);
      // switchTo opens the new menu only if one was open before; this call covers the other case
      // and returns at once when a menu already shows.
      vmenubarPullDown(bar, event);
      return 1;
    }
    // The key toggles the bar. It highlights the first title, and in Open Look also shows its
    // menu; a bar without menus has nothing to activate but still uses the key up.
    case vdialogItemMENU_BAR:
      if (active) {
        vmenubarClose(bar);
      } else if (count) {
        vmenubarHiliteMenu(bar, 0);
        if (lookKind() == vlafOPEN_LOOK) vmenubarPullDown(bar, event);
      }
      return 1;
    case vdialogItemLEFT:
    case vdialogItemRIGHT: {
      if (!active || bar->highlighted < 0 || !count) return 0;
      int step = selector == vdialogItemLEFT ? -1 : 1;
      // Adding the count keeps the remainder from going negative: of four titles, Left from 0
      // gives (0 - 1 + 4) % 4 = 3, and Right from 3 gives 8 % 4 = 0.
      switchTo(bar, (bar->highlighted + step + count) % count, event);
      return 1;
    }
    case vdialogItemUP:
    case vdialogItemDOWN:
      if (!active) return 0;
      vmenubarPullDown(bar, event);
      return 1;
    case vdialogItemMOVE_FOCUS:
    case vdialogItemACCELERATOR:
    case vdialogItemBEGIN:
    case vdialogItemEND:
      // Used up while the bar is active, so the item class does not act on them behind the
      // highlight.
      if (active) return 1;
      break;
    default:
      break;
  }
  return super(vobjectSLOT_ISSUE_SELECTOR, object, selector, arguments);
}

// Runs when a pulled-down menu ends, with the event that ended it. Left and Right go on to the
// neighbouring title's menu; any other end drops the highlight. A null event takes that plain path
// too.
void menuFinished(vobject *anchor, vevent *event) {
  vmenubar *bar = asBar(anchor);
  bar->barFlags &= ~vmenubarHANDING_BACK;
  const Names &n = names();
  if (event && event->type == veventKEY_DOWN) {
    const vname *b = event->binding;
    bool passed = b == n.left || b == n.right || (lookKind() != vlafNONE && (b == n.abandon || b == n.confirm));
    if (passed) {
      // Must be cleared before the next menu is pulled down, since vmenubarPullDown returns at
      // once while it is set.
      bar->barFlags &= ~vmenubarMENU_OPEN;
      if (b == n.left || b == n.right) {
        int count = menuCount(bar);
        if (count && bar->highlighted >= 0) {
          vmenubarHiliteMenu(bar, (bar->highlighted + (b == n.left ? -1 : 1) + count) % count);
          // A disabled neighbour does not open, but its title stays highlighted, so the next arrow
          // key goes on from there.
          vmenubarPullDown(bar, event);
        }
      } else if (b == n.confirm) {
        vmenubarClose(bar);
      } else if (bar->barFlags & vmenubarACTIVE) {
        vmenubarUnhiliteMenu(bar);
      }
      return;
    }
  }
  bar->barFlags &= ~vmenubarMENU_OPEN;
  if (bar->barFlags & vmenubarACTIVE) vmenubarUnhiliteMenu(bar);
}

// Receives pointer events from the open menu and passes them to the dialog's window, so that the
// bar's own press, drag and release functions can act on them.
void handBack(vobject *anchor, vevent *event) {
  vmenubar *bar = asBar(anchor);
  vwindow *window = vdialogItemGetWindow(&bar->item);
  if (!window || !event) return;
  if (event->type == veventBUTTON_DOWN) {
    // The bar closes first, so the window gets the press as a new one, with no menu open.
    vmenubarClose(bar);
    vclassGetSlot(window->object.instance.isa, vwindowSLOT_HANDLE_BUTTON_DOWN)(window, event);
  } else if (event->type == veventDRAG || event->type == veventDRAG_STEP) {
    // Remembers that a drag was passed on. A release goes to the window only after one, so a
    // release with no such drag before it is ignored here.
    bar->barFlags |= vmenubarHANDING_BACK;
    vclassGetSlot(window->object.instance.isa, vwindowSLOT_HANDLE_DRAG)(window, event);
  } else if (event->type == veventBUTTON_UP && (bar->barFlags & vmenubarHANDING_BACK)) {
    vclassGetSlot(window->object.instance.isa, vwindowSLOT_HANDLE_BUTTON_UP)(window, event);
  }
}

// ---- pointer -----------------------------------------------------------------------------------------

// Open Look: the title a press rests on, whose menu shows only when the
// press is held and moved; a click chooses its default item instead.
vmenubar *openLookPressBar;

// Chooses the menu's default item without showing the menu.
void chooseDefault(vmenubar *bar, vmenu *menu, vevent *event) {
  // A menu without a default item, or with either one disabled, lets the click pass without
  // effect.
  vmenuItem *item = vmenuGetDefault(menu);
  if (!item || !vmenuItemIsEnabled(item) || !vmenuIsEnabled(menu)) return;
  // An exclusive item is always set on, since clicking it again must not turn it off; other
  // toggles flip. This comes before the item is issued, so its action finds the new state.
  if (vmenuItemIsToggleCapable(item)) vmenuItemSetToggle(item, vmenuItemIsExclusive(item) ? 1 : !vmenuItemIsToggleOn(item));
  vmenuSetSelection(menu, item);
  vmenuSetPopupAnchor(menu, &bar->item.object);
  vmenuItemIssue(item, event);
}

// Shows the menu of the highlighted title with its default item under the
// pointer.
void showAtPointer(vmenubar *bar, vevent *event) {
  // The title must already be highlighted, because the menu is taken from that index without a
  // range check.
  vmenu *menu = menuAt(bar, bar->highlighted);
  vwindow *window = vdialogItemGetWindow(&bar->item);
  if (!window || !vmenuIsEnabled(menu)) return;
  // The event's point is relative to the window; adding the window's origin gives the screen
  // point.
  vmenuPlaceAtPoint(menu, window->rect.x + event->u.pointer.x, window->rect.y + event->u.pointer.y);
  bar->barFlags |= vmenubarMENU_OPEN;
  vmenuSetPopupAnchor(menu, &bar->item.object);
  vmenuSetPopupOwner(menu, menuFinished);
  vmenuSetPopupDragHandler(menu, handBack);
  vrect title = toScreen(bar, titleRect(bar, bar->highlighted));
  vmenuSetPopupRect(menu, &title);
  vmenuPopupWithEvent(menu, event);
}

// Shared by presses (drag false) and by drags and motion (drag true). A press on the current title
// closes the bar, while dragging over it changes nothing; reaching another title closes the old
// menu and opens the new one.
int press(vdialogItem *item, vevent *event, bool drag) {
  vmenubar *bar = asBar(item);
  int index = vmenubarFindTitle(bar, event->u.pointer.x, event->u.pointer.y);
  // Off the titles, a press is left to the item class, while a drag is just not used.
  if (index < 0) return drag ? 0 : super(vdialogItemSLOT_BUTTON_DOWN, item, event);
  bool active = (bar->barFlags & vmenubarACTIVE) != 0;
  if (lookKind() == vlafOPEN_LOOK) {
    if (!drag) {
      if (active) vmenubarClose(bar);
      vmenubarHiliteMenu(bar, index);
      // The press highlights the title and is remembered; whether it becomes a click or a held
      // press is decided by the next drag or release.
      openLookPressBar = bar;
    } else if (openLookPressBar == bar && (bar->barFlags & vmenubarACTIVE) && !(bar->barFlags & vmenubarMENU_OPEN)) {
      // Held and moved: the menu shows under the pointer.
      openLookPressBar = nullptr;
      if (index != bar->highlighted) vmenubarHiliteMenu(bar, index);
      showAtPointer(bar, event);
    }
    return 1;
  }
  if (active && index == bar->highlighted) {
    if (!drag) vmenubarClose(bar);
    return 1;
  }
  if (active) vmenubarClose(bar);
  // The bar was closed completely, so highlighting takes the navigation keys and the press hold
  // afresh.
  vmenubarHiliteMenu(bar, index);
  vmenubarPullDown(bar, event);
  return 1;
}

int buttonDown(vdialogItem *item, vevent *event) {
  if (isNative(asBar(item))) return super(vdialogItemSLOT_BUTTON_DOWN, item, event);
  return press(item, event, false);
}

int buttonUp(vdialogItem *item, vevent *event) {
  vmenubar *bar = asBar(item);
  // Still set only when no drag has shown the menu since the press, which makes this a click.
  if (lookKind() == vlafOPEN_LOOK && openLookPressBar == bar) {
    // A click on a title: its default item, the menu never shown.
    openLookPressBar = nullptr;
    int index = vmenubarFindTitle(bar, event->u.pointer.x, event->u.pointer.y);
    // Releasing away from the pressed title chooses nothing, but the bar still closes below.
    if (index >= 0 && index == bar->highlighted) chooseDefault(bar, menuAt(bar, index), event);
    vmenubarClose(bar);
    return 1;
  }
  // Catches a highlight without a menu, such as the one left by a press on a disabled menu's
  // title.
  if (!isNative(bar) && (bar->barFlags & vmenubarACTIVE) && !(bar->barFlags & vmenubarMENU_OPEN)) vmenubarClose(bar);
  return super(vdialogItemSLOT_BUTTON_UP, item, event);
}

int drag(vdialogItem *item, vevent *event) {
  if (isNative(asBar(item))) return 0;
  return press(item, event, true);
}

int motion(vdialogItem *item, vevent *event) {
  vmenubar *bar = asBar(item);
  // With a menu open, plain motion counts as a drag, so the menus follow the pointer from title to
  // title without a button held.
  if (!isNative(bar) && (bar->barFlags & vmenubarMENU_OPEN)) return press(item, event, true);
  return super(vdialogItemSLOT_POINTER_MOTION, item, event);
}

// In the Windows looks the MenuBar key activates on its release.
int keyDown(vdialogItem *item, vevent *event) {
  vmenubar *bar = asBar(item);
  if (isNative(bar)) return 0;
  if (windowsLook() && event->binding == names().menuBar) {
    if (bar->barFlags & vmenubarACTIVE) {
      // Forgets the waiting key, so that the release of this press does not activate the bar
      // again.
      bar->pendingMenuBarKey = nullptr;
      vmenubarClose(bar);
    } else {
      // Only notes where the key went down; keyUp does the rest if the bar is still inactive then.
      bar->pendingMenuBarKey = event->window ? event->window : vdialogItemGetWindow(item);
    }
    return 1;
  }
  return super(vdialogItemSLOT_KEY_DOWN, item, event);
}

int keyUp(vdialogItem *item, vevent *event) {
  vmenubar *bar = asBar(item);
  if (isNative(bar)) return 0;
  if (windowsLook() && event->binding == names().menuBar) {
    vwindow *waiting = bar->pendingMenuBarKey;
    // Cleared before the selector is issued, so one press leads to one activation at most.
    bar->pendingMenuBarKey = nullptr;
    if (waiting && !(bar->barFlags & vmenubarACTIVE)) {
      vdictGuard arguments(vdictCreate(vdictHashPointer));
      // issueSelector looks the event up under this name. The guard frees the dictionary even when
      // issuing throws.
      vdictSet(arguments.get(), vnameInternLiteral("Event"), event);
      vobjectIssueSelector(&item->object, vdialogItemMENU_BAR, arguments.get());
      return 1;
    }
    return 0;
  }
  return 0;
}

// ---- object life -------------------------------------------------------------------------------------

void initFields(vmenubar *bar) {
  bar->positions = nullptr;
  bar->positionCapacity = bar->positionCount = 0;
  bar->barFlags = vmenubarFLAGS_NEW;
  bar->paddingLeft = bar->paddingRight = bar->belowBaseline = bar->extraSpace = bar->textHeight = 0;
  // In Open Look -1 stands for no highlighted title. The other looks keep a valid index even while
  // inactive and rely on the active flag.
  bar->highlighted = s16(lookKind() == vlafOPEN_LOOK ? -1 : 0);
  bar->marginLeft = 0;
  bar->marginRight = s16(windowsLook() ? 12 : 0);
  bar->highlightRect = vrect{0, 0, 0, 0};
  bar->native = nullptr;
  bar->pendingMenuBarKey = nullptr;
}

// The item class sets up its part before the bar's fields, and the list of menus is constructed
// last.
void barInit(vinstance *instance) {
  vclassGetSlot(itemClass(), vinstanceSLOT_INIT)(instance);
  vmenubar *bar = asBar(instance);
  initFields(bar);
  vinstanceInitInPlace(&bar->menus, vobjectGetListClass());
}

void destroyMenus(vmenubar *bar) {
  vinstanceDestroy(&bar->menus.object.instance);
  if (bar->positions) vmemFree(bar->positions);
  bar->positions = nullptr;
}

// Undoes what points at the bar from outside, then closes it, then frees its parts. Closing walks
// the menus to take their keys back, so they must still exist. Exceptions from closing are
// dropped, because the rest has to be freed in any case.
void barDestroy(vinstance *instance) {
  vmenubar *bar = asBar(instance);
  releasePresses(bar);
  if (openLookPressBar == bar) openLookPressBar = nullptr;
  if (bar->barFlags & (vmenubarACTIVE | vmenubarMENU_OPEN)) vexDiscarding([&] { vmenubarClose(bar); });
  if (bar->item.flags & vdialogItemOPEN) vexDiscarding([&] { vdialogItemClose(&bar->item); });
  destroyMenus(bar);
  vclassGetSlot(itemClass(), vinstanceSLOT_DESTROY)(instance);
}

void copyMenus(vmenubar *from, vmenubar *to) {
  for (int i = 0; i < menuCount(from); ++i) {
    // The guard owns the clone until the list has taken it, so an append that throws does not leak
    // it.
    vinstanceGuard clone(&vobjectClone(vmenuObject(menuAt(from, i)))->instance);
    vobjectListAppend(&to->menus, reinterpret_cast<vobject *>(clone.get()));
    (void)clone.release();
  }
}

void barCopy(vobject *sourceObject, vobject *destinationObject) {
  // Copying a bar onto itself would empty the list it is about to copy from.
  if (sourceObject == destinationObject) return;
  vmenubar *from = asBar(sourceObject);
  vmenubar *to = asBar(destinationObject);
  // Noted while the destination is still native. A null here, for a bar that was not native, also
  // skips the rebuilding at the end.
  vwindow *window = isNative(to) ? vdialogItemGetWindow(&to->item) : nullptr;
  if (window) vmswmenuBarDetach(to, window);
  if (isNative(to)) vmswmenuBarDestroy(to);
  super(vobjectSLOT_COPY, sourceObject, destinationObject);
  while (menuCount(to)) {
    vobject *m = vobjectListAt(&to->menus, menuCount(to) - 1);
    // Taken off the list before it is destroyed, so the list never holds a dead menu. Working from
    // the end keeps the remaining indices valid.
    vobjectListRemoveAt(&to->menus, menuCount(to) - 1);
    vinstanceDestroy(&m->instance);
  }
  copyMenus(from, to);
  // Only the copied bits come from the source; the rest describe the destination itself and stay,
  // apart from the highlight and open menu cleared next.
  to->barFlags = static_cast<uint16_t>((to->barFlags & ~vmenubarFLAGS_COPIED) | (from->barFlags & vmenubarFLAGS_COPIED));
  to->barFlags &= ~(vmenubarACTIVE | vmenubarMENU_OPEN);
  setLeaders(to);
  // The native side is built anew from the cloned menus, since the old one was made for the menus
  // just destroyed.
  if (window) {
    vmswmenuBarCreate(to);
    vmswmenuBarAttach(window, to);
  }
  vmenubarSetLayoutDirty(to);
}

vobject *barCopyInit(vobject *source, vobject *memory) {
  // The bar must be a complete empty one first, because barCopy reads the destination's flags and
  // empties its list.
  barInit(&memory->instance);
  try {
    barCopy(source, memory);
  } catch (...) {
    // A fresh bar has no window: its menus and the item's part go, the
    // memory stays the cloner's (the destroy slot would free it too, and
    // the cloner frees it again).
    vmenubar *bar = asBar(memory);
    vexDiscarding([&] { destroyMenus(bar); });
    vexDiscarding([&] { vdialogItemReleaseLoaded(&bar->item); });
    throw;
  }
  return memory;
}

void barLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vclassGetSlot(itemClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vmenubar *bar = asBar(memory);
  initFields(bar);
  // Tells the handler below whether the list of menus was constructed; destroying it before that
  // would work on raw memory.
  bool listMade = false;
  try {
    vresource stored;
    if (vresourceTestGet(resource, n.menuList, &stored)) {
      vobjectListLoadInto(&bar->menus, stored);
      listMade = true;
      // menuAt casts the elements without a test, so anything but a menu has to be refused here.
      for (int i = 0; i < menuCount(bar); ++i)
        if (!vmenuIsMenu(vobjectListAt(&bar->menus, i)))
          fail(&vexArgClass, "a menu bar's MenuList holds menus only", "vmenubarLoad");
    } else {
      vinstanceInitInPlace(&bar->menus, vobjectGetListClass());
      listMade = true;
    }
    int32_t flags = 0;
    if (vresourceTestGetInteger(resource, n.flags, &flags)) {
      // The older layout kept the two stored bits at 0x20 and 0x80.
      if (flags & 0x20) flags |= vmenubarRIGHT_LAST;
      if (flags & 0x80) flags |= vmenubarFLAG;
      // A stored 0x20 has become vmenubarRIGHT_LAST by now, so the mask can drop all but the low
      // two bits. The flags of a new bar are added back because this assignment replaces them.
      bar->barFlags = static_cast<uint16_t>((flags & 0x3) | vmenubarFLAGS_NEW);
    }
    int on = 0;
    // These two bits are stored as separate booleans and must be added after the flags were
    // replaced, or they would be lost.
    if (vresourceTestGetBoolean(resource, n.kw, &on) && on) bar->barFlags |= vmenubarKW;
    if (vresourceTestGetBoolean(resource, n.kwd, &on) && on) bar->barFlags |= vmenubarKWD;
  } catch (...) {
    // Nothing loaded is kept: the menus go with the item's own fields. The
    // memory stays the caller's (the destroy slot would free it too, and the
    // caller frees it again).
    if (listMade) vexDiscarding([&] { vinstanceDestroy(&bar->menus.object.instance); });
    vexDiscarding([&] { vdialogItemReleaseLoaded(&bar->item); });
    throw;
  }
  setLeaders(bar);
}

void barStore(vobject *object, vresource resource) {
  const Names &n = names();
  super(vobjectSLOT_STORE, object, resource);
  vmenubar *bar = asBar(object);
  // Writes the names that barLoadInit reads. The mask leaves out the other bits; two of them are
  // stored as booleans below.
  vresourceSetInteger(resource, n.flags, bar->barFlags & 0x3);
  vresourceSetBoolean(resource, n.kw, (bar->barFlags & vmenubarKW) != 0);
  vresourceSetBoolean(resource, n.kwd, (bar->barFlags & vmenubarKWD) != 0);
  vobjectStore(&bar->menus.object, vresourceMake(resource, n.menuList));
}

// A change of the system font can alter the title widths even when the bar has no font of its own,
// so the layout is redone.
void propagateNotify(vobject *object, const vname *selector, vdict *arguments) {
  super(vobjectSLOT_PROPAGATE_NOTIFY, object, selector, arguments);
  vmenubar *bar = asBar(object);
  if (selector == names().systemFont) {
    vmenubarSetLayoutDirty(bar);
    if (isNative(bar)) vmswmenuBarChanged(bar, vdialogItemATTRIBUTE_FONT);
  }
}

void notify(vobject *object, const vname *selector, vdict *arguments) {
  super(vobjectSLOT_NOTIFY, object, selector, arguments);
  vmenubar *bar = asBar(object);
  if (selector == names().font) vmenubarSetLayoutDirty(bar);
  if (isNative(bar)) {
    // The native menu bar draws the titles itself and has to be told about these attributes. A
    // selector not listed here does not reach it.
    static const struct {
      const char *name;
      int attribute;
    } kHeard[] = {{"Font", vdialogItemATTRIBUTE_FONT},
                  {"Foreground", vdialogItemATTRIBUTE_FOREGROUND},
                  {"Background", vdialogItemATTRIBUTE_BACKGROUND},
                  {"State", vdialogItemATTRIBUTE_STATE}};
    for (const auto &h : kHeard)
      if (selector == vnameInternLiteral(h.name)) vmswmenuBarChanged(bar, h.attribute);
  }
}

// ---- item operations -------------------------------------------------------------------------------

bool windowShowsOtherNativeBar(vmenubar *bar, vwindow *window) {
  void *child = vwindowGetMSWChildMenuBar(window);
  if (child && child != bar) return true;
  void *frame = vwindowGetMSWFrameMenuBar(window);
  return frame && frame != bar;
}

}  // namespace

// The window is tested for null before windowShowsOtherNativeBar reads it, so a bar without a
// window answers 0.
int vmenubarOpensNatively(vmenubar *bar, vwindow *window) {
  return (lookFlags() & vlafNATIVE_MENU_BAR) && (bar->barFlags & vmenubarUSE_NATIVE) && window &&
         vmswmenuIsStarted() && !windowShowsOtherNativeBar(bar, window);
}

namespace {

void open(vdialogItem *item) {
  vmenubar *bar = asBar(item);
  // The item class opens first: registerAllKeys does nothing until the item counts as open.
  super(vdialogItemSLOT_OPEN, item);
  setLeaders(bar);
  vwindow *window = vdialogItemGetWindow(item);
  if (vmenubarOpensNatively(bar, window)) {
    vmswmenuBarCreate(bar);
    bar->barFlags |= vmenubarNATIVE;
    vmswmenuBarAttach(window, bar);
    // A native bar reports a size of 0 by 0, so the dialog has to learn that the minimum size has
    // changed.
    vobjectSendNotify(&item->object, names().minSize);
    return;
  }
  registerAllKeys(bar, true);
  if (lookKind() == vlafWIN95 && window) vwindowSetMotion(window, 1);
}

// Takes everything back before the item class closes the item, because the key dictionaries and
// the window are reached through the open item. A bar that is not open goes straight to the item
// class.
void close(vdialogItem *item) {
  vmenubar *bar = asBar(item);
  if (item->flags & vdialogItemOPEN) {
    if (isNative(bar)) {
      if (vwindow *window = vdialogItemGetWindow(item)) vmswmenuBarDetach(bar, window);
      vmswmenuBarDestroy(bar);
      bar->barFlags &= ~vmenubarNATIVE;
    } else {
      // Closing the bar first returns the navigation keys and removes the highlight; after that
      // the menus' own keys are cleared.
      vmenubarClose(bar);
      releasePresses(bar);
      registerAllKeys(bar, false);
    }
  }
  super(vdialogItemSLOT_CLOSE, item);
}

void activate(vdialogItem *item) {
  vmenubar *bar = asBar(item);
  if (isNative(bar)) vmswmenuBarActivate(bar);
  super(vdialogItemSLOT_ACTIVATE, item);
}

void deactivate(vdialogItem *item) {
  vmenubar *bar = asBar(item);
  if (isNative(bar)) vmswmenuBarDeactivate(bar);
  super(vdialogItemSLOT_DEACTIVATE, item);
  if (windowsLook() && !isNative(bar)) {
    vmenu *menu = openMenu(bar);
    // Only a bare highlight is dropped here; a menu that is showing stays up when the dialog loses
    // activation.
    if (!(menu && menuIsOpen(menu))) vmenubarClose(bar);
  }
}

void minSize(vdialogItem *item, int *w, int *h) { sizes(asBar(item), w, h, true); }
void naturalSize(vdialogItem *item, int *w, int *h) { sizes(asBar(item), w, h, false); }

// Looks with MDI or native menu bars want no gap around the bar. In the others, sides 4 and 5 get
// the item class's spacing and the rest 0.
int spacing(vdialogItem *item, vdialogItem *neighbour, int side) {
  if (lookFlags() & (vlafMDI | vlafNATIVE_MENU_BAR)) return 0;
  if (side == 4 || side == 5) return super(vdialogItemSLOT_GET_SPACING, item, neighbour, side);
  return 0;
}

void setFont(vdialogItem *item, vfont *font) {
  super(vdialogItemSLOT_SET_FONT, item, font);
  vmenubarSetLayoutDirty(asBar(item));
}

void setItemList(vdialogItem *item, vdialogItemList *list) {
  super(vdialogItemSLOT_SET_ITEM_LIST, item, list);
  setLeaders(asBar(item));
}

void setRect(vdialogItem *item, const vrect *rect) {
  // An unchanged rectangle must not cost a new layout. A changed one does, since the title
  // positions are counted from the bar's x.
  if (vrectEqual(&item->rect, rect)) return;
  super(vdialogItemSLOT_SET_RECT, item, rect);
  vmenubarSetLayoutDirty(asBar(item));
}

// ---- the bar's own operations ------------------------------------------------------------------------

void setLayoutDirty(vmenubar *bar) {
  bar->barFlags |= vmenubarLAYOUT_PENDING;
  vdialogItemInval(&bar->item, 0);
}

void addMenu(vmenubar *bar, vmenu *menu) {
  vobjectListAppend(&bar->menus, vmenuObject(menu));
  vwindowSetLeader(vmenuWindow(menu), vdialogItemGetWindow(&bar->item));
  vmenubarSetLayoutDirty(bar);
  // A native bar inserts the menu at the end. A bar that is not open registers nothing now, as
  // open registers the keys of all its menus.
  if (isNative(bar)) {
    vmswmenuBarInsertMenu(bar, menu, -1);
  } else if (bar->item.flags & vdialogItemOPEN) {
    registerMenuKeys(bar, menu, true);
  }
}

// Takes the menu out without destroying it; the menu goes on without a leader. A menu that is not
// in this bar is ignored.
void removeMenu(vmenubar *bar, vmenu *menu) {
  int index = vobjectListIndex(&bar->menus, vmenuObject(menu));
  if (index < 0) return;
  // Must come before the list changes, because the open menu is found by its index. The keys are
  // also taken back while the menu is still listed.
  if (openMenu(bar) == menu) vmenubarClose(bar);
  if (isNative(bar)) vmswmenuBarRemoveMenu(bar, menu);
  else if (bar->item.flags & vdialogItemOPEN) registerMenuKeys(bar, menu, false);
  vobjectListRemoveAt(&bar->menus, index);
  vwindowSetLeader(vmenuWindow(menu), nullptr);
  // The index may now lie past the end, for example 2 with two menus left, and goes back to its
  // starting value.
  if (bar->highlighted >= menuCount(bar)) bar->highlighted = s16(lookKind() == vlafOPEN_LOOK ? -1 : 0);
  vmenubarSetLayoutDirty(bar);
}

void moveMenu(vmenubar *bar, vmenu *menu, int index) {
  int from = vobjectListIndex(&bar->menus, vmenuObject(menu));
  if (from < 0) return;
  vobjectListMove(&bar->menus, from, index);
  if (isNative(bar)) vmswmenuBarMoveMenu(bar, menu, index);
  vmenubarSetLayoutDirty(bar);
}

// Makes the title at the index the current one and the bar active. An index out of range is
// ignored, which covers the -1 of vmenubarGetMenuIndex.
void hiliteMenu(vmenubar *bar, int index) {
  if (index < 0 || index >= menuCount(bar)) return;
  bool wasActive = (bar->barFlags & vmenubarACTIVE) != 0;
  int old = bar->highlighted;
  bar->highlighted = s16(index);
  bar->barFlags |= vmenubarACTIVE;
  bar->highlightRect = titleRect(bar, index);
  if (!isNative(bar)) {
    // The navigation keys and the press hold are taken when the bar becomes active, not on each
    // move between titles.
    if (!wasActive) {
      takeNavigationKeys(bar, true);
      holdPresses(bar);
    }
    if (wasActive && old != index) damageTitle(bar, old);
    damageTitle(bar, index);
  }
}

// The reverse of hiliteMenu; an inactive bar is left as it is.
void unhiliteMenu(vmenubar *bar) {
  if (!(bar->barFlags & vmenubarACTIVE)) return;
  bar->barFlags &= ~vmenubarACTIVE;
  if (!isNative(bar)) {
    takeNavigationKeys(bar, false);
    releasePresses(bar);
    // The title must be marked for redrawing before the index is reset below, since damageTitle
    // ignores -1.
    damageTitle(bar, bar->highlighted);
  }
  if (lookKind() == vlafOPEN_LOOK) bar->highlighted = -1;
  bar->highlightRect = vrect{0, 0, 0, 0};
}

void setLayoutFlag(vmenubar *bar, int on) {
  if (on) bar->barFlags |= vmenubarRIGHT_LAST;
  else bar->barFlags &= ~vmenubarRIGHT_LAST;
  // The flag moves the last title, so the positions have to be computed again.
  vmenubarSetLayoutDirty(bar);
}

void setFlag(vmenubar *bar, int on) {
  if (on) bar->barFlags |= vmenubarFLAG;
  else bar->barFlags &= ~vmenubarFLAG;
}

// Stricter than the native flag alone: the titles must be native as well.
int barIsNative(vmenubar *bar) {
  return isNative(bar) && (bar->barFlags & vmenubarNATIVE_TITLES) ? 1 : 0;
}

// ---- the class ----------------------------------------------------------------------------------------

void fillClassData(vclass *cls) {
  // The height stored with the class for each look, 19 for those not listed. The Open Look value
  // of 23 is what layout computes for a font up to 16 high.
  int height = 19;
  switch (lookKind()) {
    case vlafMOTIF: height = 26; break;
    case vlafOPEN_LOOK: height = 23; break;
    case vlafCUA: height = 22; break;
    default: break;
  }
  vclassSetSlot(cls, vmenubarWORD_TITLE_HEIGHT, vdialogItemPackPair(height, height));
}

// Builds the class once and answers the same one from then on. The slots not listed here keep the
// item class's behaviour.
vclass *buildClass() {
  if (state.cls) return state.cls;
  names();
  vclassBuildOnce(
      &state.cls, itemClass, vmenubarRECORD_SIZE, sizeof(vmenubar), "vmenubar", fillClassData,
      vobjectStoredSlots({barInit, barDestroy, barCopy, barCopyInit, barLoadInit, barStore}),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, propagateNotify), vclassSlot(vobjectSLOT_NOTIFY, notify),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector), vclassSlot(vdialogItemSLOT_OPEN, open),
      vclassSlot(vdialogItemSLOT_CLOSE, close), vclassSlot(vdialogItemSLOT_ACTIVATE, activate),
      vclassSlot(vdialogItemSLOT_DEACTIVATE, deactivate), vclassSlot(vdialogItemSLOT_GET_MIN_SIZE, minSize),
      vclassSlot(vdialogItemSLOT_GET_NATURAL_SIZE, naturalSize), vclassSlot(vdialogItemSLOT_GET_SPACING, spacing),
      vclassSlot(vdialogItemSLOT_DRAW, draw), vclassSlot(vdialogItemSLOT_BUTTON_DOWN, buttonDown),
      vclassSlot(vdialogItemSLOT_BUTTON_UP, buttonUp), vclassSlot(vdialogItemSLOT_DRAG, drag),
      vclassSlot(vdialogItemSLOT_POINTER_MOTION, motion), vclassSlot(vdialogItemSLOT_KEY_DOWN, keyDown),
      vclassSlot(vdialogItemSLOT_KEY_UP, keyUp), vclassSlot(vdialogItemSLOT_SET_FONT, setFont),
      vclassSlot(vdialogItemSLOT_SET_ITEM_LIST, setItemList), vclassSlot(vdialogItemSLOT_SET_RECT, setRect),
      vclassSlot(vmenubarSLOT_SET_LAYOUT_DIRTY, setLayoutDirty), vclassSlot(vmenubarSLOT_ADD_MENU, addMenu),
      vclassSlot(vmenubarSLOT_REMOVE_MENU, removeMenu), vclassSlot(vmenubarSLOT_MOVE_MENU, moveMenu),
      vclassSlot(vmenubarSLOT_LAYOUT, layout), vclassSlot(vmenubarSLOT_HILITE_MENU, hiliteMenu),
      vclassSlot(vmenubarSLOT_UNHILITE_MENU, unhiliteMenu), vclassSlot(vmenubarSLOT_SET_LAYOUT_FLAG, setLayoutFlag),
      vclassSlot(vmenubarSLOT_SET_FLAG, setFlag), vclassSlot(vmenubarSLOT_IS_NATIVE, barIsNative));
  // The menu colours in the Windows, CUA and Win95 looks; Win95 follows
  // the system font.
  for (int kind : {vlafWINDOWS, vlafCUA, vlafWIN95}) {
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeFOREGROUND, 15);
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeBACKGROUND, 14);
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeFOREGROUND_HILITE, 18);
    vlafSetClassSystemColor(kind, -1, state.cls, vcolorSchemeBACKGROUND_HILITE, 17);
  }
  vlafTrackSystemFont(vlafWIN95, state.cls, 1);
  for (int kind : {vlafWINDOWS, vlafCUA, vlafWIN95}) vlafTrackSystemColors(kind, state.cls);
  // The bindings are preferences of the class's name: the class reads its
  // preferences again.
  vclassGetSlot(state.cls, vclassSLOT_NAME_CHANGED)(state.cls);
  state.cxSize = GetSystemMetrics(SM_CXSIZE);
  state.cySize = GetSystemMetrics(SM_CYSIZE);
  // Used by smallestWindowsHeight. No bar can be laid out before its class exists, so the value is
  // there in time.
  state.cyMenu = GetSystemMetrics(SM_CYMENU);
  // Bars open natively only once this has run, as vmenubarOpensNatively asks whether it was
  // started.
  if (lookFlags() & vlafNATIVE_MENU_BAR) vmswmenuStartup();
  return state.cls;
}

}  // namespace

// ---- public --------------------------------------------------------------------------------------------

vclass *vmenubarGetClass(void) { return buildClass(); }

// A null object is answered with 0; instances of classes below the bar's count as menu bars too.
int vmenubarIsMenubar(const vobject *object) {
  return object && vclassIsSubclass(vobjectClassOf(object), vmenubarGetClass());
}

vmenubar *vmenubarCreate(void) { return asBar(vinstanceCreate(vmenubarGetClass())); }

void vmenubarDestroy(vmenubar *bar) { vinstanceDestroy(&bar->item.object.instance); }

vmenubar *vmenubarLoad(vresource resource) {
  vobject *object =
      vobjectLoadNewOfClass(resource, vmenubarGetClass(), "the stored object is not a menu bar", "vmenubarLoad");
  return asBar(object);
}

vmenu *vmenubarGetMenuAt(const vmenubar *bar, int index) { return menuAt(bar, index); }

// Answers -1 for no menu, which hiliteMenu takes without harm.
int vmenubarGetMenuIndex(const vmenubar *bar, vmenu *menu) {
  return menu ? vobjectListIndex(&bar->menus, vmenuObject(menu)) : -1;
}

void vmenubarEnsureLayout(vmenubar *bar) {
  if (bar->barFlags & vmenubarLAYOUT_PENDING) vmenubarLayout(bar);
}

void vmenubarGetTitleRect(vmenubar *bar, int index, vrect *out) { *out = titleRect(bar, index); }

// Answers -1 outside the bar's height and between or beside titles, such as in the gap before a
// right-aligned last one. Right edges are exclusive; where Open Look titles share a pixel, the
// earlier title wins.
int vmenubarFindTitle(vmenubar *bar, int x, int y) {
  vmenubarEnsureLayout(bar);
  const vrect &r = bar->item.rect;
  if (y < r.y || y >= r.y + r.height) return -1;
  for (int i = 0; i < menuCount(bar); ++i) {
    vrect t = titleRect(bar, i);
    if (x >= t.x && x < t.x + t.width) return i;
  }
  return -1;
}
