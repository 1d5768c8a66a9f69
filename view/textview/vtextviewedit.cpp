// The edit commands of a text view: the command tables, the edit command
// dictionary, the class command space and key map, the dispatcher, the
// query and typing.
#include "view/textview/vtextviewedit.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "dialog/item/vdialogitemlist.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vnum.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vkey.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewedit_int.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/app/vappshared_int.h"
#include "window/native/vwindowmsw.h"

// Turns named edit commands and key presses into changes of a text view's text, selection and
// scroll position. The two tables feed buildCommands, whose dictionary is kept in gCommands and
// entered in the class command space under the name "Command". An issued command arrives as a
// selector number with an argument dictionary at vtextviewIssueSelector, which tries a focused
// scroll bar first and then runs dispatch; selectors unknown there go on to the dialog item class.
// Plain keys reach typeCharacter through the KeyDown slot. Module set-up and class building may
// come in either order, since each adds the dictionary to the space if the other has already run.
const vtextviewEditSelector vtextviewEditSelectors[vtextviewEDIT_SELECTOR_COUNT] = {
    {"Next Word", 29},
    {"Previous Word", 30},
    {"Start of Line", 31},
    {"End of Line", 32},
    {"Top of View", 33},
    {"Bottom of View", 34},
    {"Select Range", 35},
    {"Select Block", 66},
    {"Select All", 39},
    {"Goto Line", 36},
    {"Apply Style", 37},
    {"Apply Ruler", 38},
    {"Transpose", 40},
    {"Display Selection", 41},
    {"Delete Line", 42},
    {"Delete to End of Line", 43},
    {"Delete Character", 44},
    {"New Line", 45},
    {"Scroll Up Line", 46},
    {"Scroll Down Line", 47},
    {"Rectangular Edit", 49},
    {"Drag Drop Edit", 64},
    {"Show Invisibles", 57},
    {"Show Key Code", 58},
    {"Show Hidden Text", 59},
    {"Overstrike Edit", 50},
    {"Auto Indent", 51},
    {"Shift", 52},
    {"Upper Case", 53},
    {"Lower Case", 54},
    {"Capitalize", 55},
    {"Toggle Case", 56},
    {"Sort Lines", 60},
    {"Return", 61},
    {"Tab", 62},
    {"Space", 63},
    {"Duplicate", 65},
    {"Extend Select", 67},
    {"Backspace", 48},
};

// Each row works only through the argument values that dispatch compares. "Shift Left 1" issues
// Shift with Direction Left and Amount 1, which becomes a shift of -1. "Align" and "Center" match
// none of the directions tested there and so select the fallback branch of their command.
const vtextviewEditSynthetic vtextviewEditSynthetics[vtextviewEDIT_SYNTHETIC_COUNT] = {
    {"Shift Left", "Shift", "Direction", "Left", nullptr, 0},
    {"Shift Right", "Shift", "Direction", "Right", nullptr, 0},
    {"Shift Left 1", "Shift", "Direction", "Left", "Amount", 1},
    {"Shift Right 1", "Shift", "Direction", "Right", "Amount", 1},
    {"Align", "Shift", "Direction", "Align", nullptr, 0},
    {"Append Copy", "Copy", "Append", "Append", nullptr, 0},
    {"Append Cut", "Cut", "Append", "Append", nullptr, 0},
    {"Select Next Word", "Next Word", "Select", "Select", nullptr, 0},
    {"Select Previous Word", "Previous Word", "Select", "Select", nullptr, 0},
    {"Extend Select Next Word", "Next Word", "Select", "Extend", nullptr, 0},
    {"Extend Select Previous Word", "Previous Word", "Select", "Extend", nullptr, 0},
    {"Transpose Words", "Transpose", "Type", "Words", nullptr, 0},
    {"Transpose Lines", "Transpose", "Type", "Lines", nullptr, 0},
    {"Duplicate Block", "Duplicate", "Type", "Lines", nullptr, 0},
    {"Display Selection at Top", "Display Selection", "Direction", "Top", nullptr, 0},
    {"Display Selection at Bottom", "Display Selection", "Direction", "Bottom", nullptr, 0},
    {"Display Selection at Center", "Display Selection", "Direction", "Center", nullptr, 0},
    {"Extend Select Left", "Extend Select", "Direction", "Left", nullptr, 0},
    {"Extend Select Right", "Extend Select", "Direction", "Right", nullptr, 0},
    {"Extend Select Up", "Extend Select", "Direction", "Up", nullptr, 0},
    {"Extend Select Down", "Extend Select", "Direction", "Down", nullptr, 0},
    {"Extend Select Start of Line", "Start of Line", "Select", "Extend", nullptr, 0},
    {"Extend Select End of Line", "End of Line", "Select", "Extend", nullptr, 0},
};

namespace {

// Interned names used as argument keys and values. Interning gives one pointer per spelling, so
// the code below compares names with == and not by their text.
struct Names {
  const vname *command, *key, *direction, *amount, *select, *type, *words, *lines, *left, *right, *up, *down,
      *top, *bottom, *start, *end, *linenumber, *linetext, *toggle, *on, *off, *extend;
};
Names gNames;
bool gNamesReady;

// Interns the names on the first call and hands out the same table afterwards; the flag is raised
// last, once each field is filled.
const Names &names() {
  if (!gNamesReady) {
    Names &n = gNames;
    n.command = vnameInternLiteral("Command");
    n.key = vnameInternLiteral("Key");
    n.direction = vnameInternLiteral("Direction");
    n.amount = vnameInternLiteral("Amount");
    n.select = vnameInternLiteral("Select");
    n.type = vnameInternLiteral("Type");
    n.words = vnameInternLiteral("Words");
    n.lines = vnameInternLiteral("Lines");
    n.left = vnameInternLiteral("Left");
    n.right = vnameInternLiteral("Right");
    n.up = vnameInternLiteral("Up");
    n.down = vnameInternLiteral("Down");
    n.top = vnameInternLiteral("Top");
    n.bottom = vnameInternLiteral("Bottom");
    n.start = vnameInternLiteral("Start");
    n.end = vnameInternLiteral("End");
    n.linenumber = vnameInternLiteral("Linenumber");
    n.linetext = vnameInternLiteral("Linetext");
    n.toggle = vnameInternLiteral("Toggle");
    n.on = vnameInternLiteral("On");
    n.off = vnameInternLiteral("Off");
    n.extend = vnameInternLiteral("Extend");
    gNamesReady = true;
  }
  return gNames;
}

// Owned here: null until set-up builds it and null again after shutdown. The class command space
// refers to the same dictionary, so it has to be taken out there before it is freed.
vdict *gCommands;

// The slots receive the view as its embedded object or dialog item. The cast goes through void and
// adjusts nothing, so that part must stay at the very start of vtextview.
vtextview *asView(void *object) { return static_cast<vtextview *>(object); }
vclass *itemClass() { return vdialogItemGetClass(); }

constexpr int kScrollBoth = vtextviewSCROLL_HORIZONTAL | vtextviewSCROLL_VERTICAL;

// ---- arguments ------------------------------------------------------------------------------------
//
// Arguments travel as untyped words: a name is a pointer into the global
// name table's blocks, an integer any other value that fits 32 bits. A
// value of the other kind counts as absent.

bool isName(const void *value) {
  // A word counts as a name when it points into the used part of a block, from start up to but not
  // including cursor. It is only compared as an address and never dereferenced, so an arbitrary
  // integer may be passed.
  const vnameTable *table = vnameGetGlobalTable();
  const char *p = static_cast<const char *>(value);
  for (uint32_t i = 0; i < table->blockCount; ++i)
    if (p >= table->blocks[i].start && p < table->blocks[i].cursor) return true;
  // Predefined names are matched one by one by identity, so they are recognised even when they lie
  // outside the blocks.
  const vname *const *predefined = vnameGetPredefinedTable();
  for (int i = 0; i < vnamePREDEFINED_COUNT; ++i)
    if (predefined[i] == value) return true;
  return false;
}

// Leaves *out untouched when it returns false, so a caller can store its default there first, as
// shiftAmount does with 4.
bool integerArgument(vdict *arguments, const vname *name, int32_t *out) {
  // Presence is asked for separately because the integer 0 is stored as a null word and could not
  // be told from a missing entry by its value.
  if (!arguments || !vdictContains(arguments, name)) return false;
  const void *raw = vdictGet(arguments, name);
  intptr_t value = reinterpret_cast<intptr_t>(raw);
  // The name test is needed besides the range test: an address can be small enough to pass for a
  // 32-bit integer.
  if (value < INT32_MIN || value > INT32_MAX || isName(raw)) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// The name argument, or none (absent, or not a name).
const vname *nameArgument(vdict *arguments, const vname *name) {
  // Yields a pointer only after isName has accepted it, so an integer passed where a name belongs
  // ends up as null and not as a bad pointer.
  if (!arguments || !vdictContains(arguments, name)) return nullptr;
  const void *raw = vdictGet(arguments, name);
  return isName(raw) ? static_cast<const vname *>(raw) : nullptr;
}

// True also for a value of the wrong kind, which lets callers tell an unusable argument from a
// missing one.
bool present(vdict *arguments, const vname *name) { return arguments && vdictContains(arguments, name); }

// ---- the edit command dictionary ------------------------------------------------------------------

vdict *buildCommands() {
  vcommandSelectorEntry rows[vtextviewEDIT_SELECTOR_COUNT];
  for (int i = 0; i < vtextviewEDIT_SELECTOR_COUNT; ++i)
    rows[i] = {vtextviewEditSelectors[i].name, vtextviewEditSelectors[i].selector};
  // The guard owns the dictionary until the release at the end, so leaving early frees the
  // commands gathered so far.
  vguard<vdict, vcommandDestroyCommandDict> commands(
      vcommandCreateSelectorDict(vobjectGetCommandClass(), rows, vtextviewEDIT_SELECTOR_COUNT));
  for (const vtextviewEditSynthetic &row : vtextviewEditSynthetics) {
    auto *command = reinterpret_cast<vcommand *>(vinstanceCreate(vcommandGetSyntheticClass()));
    // Holds the new command while its base and values are added; the release below hands it to the
    // dictionary.
    vinstanceGuard held(&command->instance);
    vcommandAddSyntheticSelector(command, vnameInternLiteral(row.base));
    vcommandAddSyntheticValue(command, vnameInternLiteral(row.firstName), vnameInternLiteral(row.firstValue));
    // The second value is a plain integer carried in a pointer-sized word: 1 becomes the address
    // 1, which integerArgument later reads back as 1. It must not be interned or followed as a
    // name.
    if (row.secondName)
      vcommandAddSyntheticValue(command, vnameInternLiteral(row.secondName),
                                reinterpret_cast<const vname *>(static_cast<intptr_t>(row.secondValue)));
    vdictSet(commands.get(), vnameInternLiteral(row.name), held.release());
  }
  return commands.release();
}

// Null as long as the view class has not been built; set-up and shutdown then leave the space
// alone.
vcommandSpace *classSpace() {
  vtextviewModule *m = _vtextviewModule();
  return m->cls ? vobjectGetClassCommandSpace(m->cls) : nullptr;
}

// A copy of the look's key bindings (the module keeps its own).
vdict *copyKeyBindings(const vdict *bindings) {
  // Without look bindings the result is null too. Otherwise each binding is copied while the keys
  // are shared, and the caller receives the new dictionary.
  if (!bindings) return nullptr;
  vguard<vdict, vcommandDestroyKeyDict> copy(vdictCreate(vnameHash));
  vdictIterator it;
  vdictInitIterator(&it, bindings);
  while (vdictNext(&it))
    vdictSet(copy.get(), vdictIteratorKey(&it),
             vcommandCopyKeyBinding(static_cast<const vcommandKeyBinding *>(vdictIteratorValue(&it))));
  return copy.release();
}

// ---- the dispatcher --------------------------------------------------------------------------------

void typeCharacter(vtextview *v, int character) {
  // Also the way in for editing keys sent as character codes, such as 8 for Backspace and 127 for
  // Delete Character, so those close their undo group under "Typing" as well.
  vtextTypeChar(v->text, v->selection, character);
  _vtextviewCloseUndoGroup(v, "Typing");
  vtextviewScrollToSelection(v, kScrollBoth);
}

// The selection mode is `mode` while `f` runs, then restored.
template <class F>
void withMode(vtextview *v, int mode, F f) {
  // The old mode is put back by a destructor, so it is restored on an early exit from `f` too.
  // That destructor reads v->selection afresh, because `f` may have left the view without the
  // selection it started with.
  vtextSelection *s = v->selection;
  int was = s->mode;
  vtextSetSelectionModeQuietly(v->text, s, mode);
  struct Restore {
    vtextview *v;
    int was;
    ~Restore() {
      if (v->selection) vtextSetSelectionModeQuietly(v->text, v->selection, was);
    }
  } restore{v, was};
  f();
}

// The view, its vertical bar and its horizontal bar form a ring in this order; missing bars are
// null and skipped. The result is 1 when a bar takes the focus and 0 when it comes to the view
// itself.
int moveFocus(vtextview *v, vdict *arguments) {
  vdialogItem *parts[3] = {&v->item, v->verticalBar ? &v->verticalBar->item : nullptr,
                           v->horizontalBar ? &v->horizontalBar->item : nullptr};
  int32_t direction = 0;
  integerArgument(arguments, names().direction, &direction);
  int at = 0;
  // With no focused part yet, the walk starts from the view at index 0.
  for (int i = 0; i < 3; ++i)
    if (parts[i] && parts[i] == v->focusedPart) at = i;
  int next = at;
  // Adding 2 modulo 3 steps back by one. From the view with direction -1: 0 + 2 gives the
  // horizontal bar; if that is missing, 4 % 3 = 1 gives the vertical bar. A direction of 0 or none
  // also goes back. The loop ends because parts[0] is never null.
  do next = (next + (direction > 0 ? 1 : 2)) % 3;
  while (!parts[next]);
  // Without bars the ring leads from the view straight back to itself, and nothing is unfocused or
  // focused.
  if (parts[next] == v->focusedPart) return parts[next] == &v->item ? 0 : 1;
  vdialogItem *old = v->focusedPart;
  if (old && old != &v->item) vdialogItemUnfocus(old);
  if (parts[next] == &v->item) {
    v->focusedPart = &v->item;
    return 0;
  }
  // Runs the view's own unfocus slot while focusedPart still names the view; the field changes
  // only afterwards.
  if (old == &v->item) vclassGetSlot(vtextviewClassOf(v), vdialogItemSLOT_UNFOCUS)(&v->item);
  v->focusedPart = parts[next];
  vdialogItemFocus(parts[next]);
  return 1;
}

void gotoLine(vtextview *v, vdict *arguments) {
  // Linetext takes precedence over Linenumber. If Linetext is present but is not a name, the
  // number is not consulted either and the command does nothing.
  const Names &n = names();
  int32_t line = 0;
  bool found = false;
  if (const vname *text = nameArgument(arguments, n.linetext)) {
    vscribe *scribe = vnameScribe(text);
    // Keeps the scribe until it is released into vscribeCopyOut; the buffer is sized to its length
    // beforehand.
    vscribeGuard held(scribe);
    size_t length = vscribeLength(scribe);
    std::string digits(length, '\0');
    vscribeCopyOut(held.release(), digits.data());
    // Text that does not read as a number does nothing.
    vexWITH_HANDLING {
      line = vnumParseInteger(digits.c_str(), digits.size(), nullptr);
      found = true;
    } vexON_EXCEPTION {
      if (vexFindException(&vnumSyntaxClass) || vexFindException(&vnumRangeClass)) {
        vexDISCARD();
      } else {
        // Failures other than bad syntax or range do not concern the typed text, so they go on to
        // the caller.
        vexRERAISE();
      }
    } vexEND_HANDLING;
  } else if (!present(arguments, n.linetext)) {
    found = integerArgument(arguments, n.linenumber, &line);
  }
  // Lines count from 1, and a number outside the text is ignored and not clamped: with 120 lines,
  // 0 and 121 both do nothing.
  if (!found || line < 1 || line > v->text->lineCount) return;
  vtextSelectLines(v->text, v->selection, line, line, 1);
  // Centering is meant for this one jump, so the view's own scroll-to mode is saved and put back.
  int was = vtextviewGetScrollToMode(v);
  vtextviewSetScrollToMode(v, vtextviewSCROLL_CENTER);
  vtextviewScrollToSelection(v, kScrollBoth | vtextviewSCROLL_ALWAYS);
  vtextviewSetScrollToMode(v, was);
}

void displaySelection(vtextview *v, vdict *arguments) {
  const Names &n = names();
  // Only a given Direction forces a scroll, with its mode: Top, Bottom, or 0 for anything else.
  // Without one the view's current mode applies. The saved mode is put back in either case.
  int was = vtextviewGetScrollToMode(v);
  if (present(arguments, n.direction)) {
    const vname *d = nameArgument(arguments, n.direction);
    vtextviewSetScrollToMode(v, d == n.top ? vtextviewSCROLL_TOP : d == n.bottom ? vtextviewSCROLL_BOTTOM : 0);
    vtextviewScrollToSelection(v, kScrollBoth | vtextviewSCROLL_ALWAYS);
  } else {
    vtextviewScrollToSelection(v, kScrollBoth);
  }
  vtextviewSetScrollToMode(v, was);
}

void deleteRange(vtextview *v, int32_t start, int32_t end) {
  // Deletes by way of the selection, so whatever was selected before is replaced by the range
  // first.
  vtextSetSelectionRange(v->text, v->selection, start, end);
  vtextDeleteSelection(v->text, v->selection);
  _vtextviewCloseUndoGroup(v, "Delete");
  vtextviewScrollToSelection(v, kScrollBoth);
}

void scrollLine(vtextview *v, int delta) {
  // The module flag is raised only during the scroll and returns to its former value, not to 0, so
  // a scroll nested in another leaves the outer one's flag standing.
  vtextviewModule *m = _vtextviewModule();
  uint8_t was = m->scrollingFromBar;
  m->scrollingFromBar = 1;
  struct Lower {
    vtextviewModule *m;
    uint8_t was;
    ~Lower() { m->scrollingFromBar = was; }
  } lower{m, was};
  vtextviewScrollTo(v, v->scrollY + delta, v->scrollX);
}

int shiftAmount(vdict *arguments) {
  // The default of 4 holds when Amount is missing or is a name. Both limits are allowed: 1024
  // passes, 1025 raises vexArgRangeClass.
  int32_t amount = 4;
  if (integerArgument(arguments, names().amount, &amount) && (amount < -1024 || amount > 1024)) {
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "the shift amount lies outside -1024..1024", vexSetProcedureName,
                 "vtextviewIssueSelector", vexEND);
  }
  return amount;
}

int dispatch(vtextview *v, int selector, vdict *arguments) {
  // Uses the text and the selection without testing them; vtextviewIssueSelector has checked both.
  // A result of 1 means the selector was taken, even if there was nothing to change.
  const Names &n = names();
  vtext *text = v->text;
  vtextSelection *s = v->selection;
  switch (selector) {
    case vdialogItemSELECT:
      if (v->item.list) vdialogItemListSetFocusItem(v->item.list, &v->item);
      return 1;
    case vdialogItemMOVE_FOCUS:
      return moveFocus(v, arguments);
    case vdialogItemBEGIN:
      _vtextviewEditSelect(v, 0, 0);
      vtextviewScrollToSelection(v, kScrollBoth);
      return 1;
    case vdialogItemEND:
      _vtextviewEditSelect(v, text->length, text->length);
      vtextviewScrollToSelection(v, kScrollBoth);
      return 1;
    // Caret, page and edge moves share one direction code: 0 left, 1 up, 2 right, 3 down. For
    // edges this means start of line, top of view, end of line and bottom of view.
    case vdialogItemLEFT: vtextviewMoveCaret(v, 0); return 1;
    case vdialogItemRIGHT: vtextviewMoveCaret(v, 2); return 1;
    case vdialogItemUP: vtextviewMoveCaret(v, 1); return 1;
    case vdialogItemDOWN: vtextviewMoveCaret(v, 3); return 1;
    case vdialogItemPAGE_LEFT: _vtextviewPageStep(v, 0); return 1;
    case vdialogItemPAGE_RIGHT: _vtextviewPageStep(v, 2); return 1;
    case vdialogItemPAGE_UP: _vtextviewPageStep(v, 1); return 1;
    case vdialogItemPAGE_DOWN: _vtextviewPageStep(v, 3); return 1;
    case vdialogItemCUT:
      // Nothing is deleted that did not reach the clipboard.
      if (!_vtextviewEditCopy(v, s->start, s->end)) return 1;
      vtextDeleteSelection(text, s);
      _vtextviewCloseUndoGroup(v, "Cut");
      return 1;
    case vdialogItemCOPY:
      _vtextviewEditCopy(v, s->start, s->end);
      return 1;
    case vdialogItemPASTE:
      _vtextviewClipRequest(v, _vtextviewCLIP_GLOBAL);
      return 1;
    case vdialogItemCLEAR:
      vtextDeleteSelection(text, s);
      _vtextviewCloseUndoGroup(v, "Clear");
      return 1;
    case vtextviewSELECT_NEXT_WORD:
    case vtextviewSELECT_PREVIOUS_WORD: {
      const vname *how = nameArgument(arguments, n.select);
      // The name Select serves both as the argument's key and as one of its values. Without the
      // argument both flags are false and the caret simply moves.
      _vtextviewEditWordMove(v, s, selector == vtextviewSELECT_NEXT_WORD, how == n.select, how == n.extend);
      vtextviewScrollToSelection(v, kScrollBoth);
      return 1;
    }
    case vtextviewSELECT_START_OF_LINE:
    case vtextviewSELECT_END_OF_LINE: {
      int edge = selector == vtextviewSELECT_START_OF_LINE ? 0 : 2;
      // Here the mere presence of Select extends the selection, whatever its value, unlike the
      // word moves above.
      if (present(arguments, n.select))
        withMode(v, vtextSELECTION_EXTENDING, [&] { vtextviewMoveCaretToEdge(v, edge); });
      else
        vtextviewMoveCaretToEdge(v, edge);
      return 1;
    }
    case vtextviewSELECT_TOP_OF_VIEW: vtextviewMoveCaretToEdge(v, 1); return 1;
    case vtextviewSELECT_BOTTOM_OF_VIEW: vtextviewMoveCaretToEdge(v, 3); return 1;
    case vtextviewSELECT_SELECT_RANGE: {
      int32_t start, end;
      // Both ends are required; each is then brought into the text, so a range reaching past the
      // end is cut off there.
      if (integerArgument(arguments, n.start, &start) && integerArgument(arguments, n.end, &end)) {
        vtextClampPosition(text, &start);
        vtextClampPosition(text, &end);
        _vtextviewEditSelect(v, start, end);
        vtextviewScrollToSelection(v, kScrollBoth);
      }
      return 1;
    }
    case vtextviewSELECT_GOTO_LINE: gotoLine(v, arguments); return 1;
    case vtextviewSELECT_APPLY_STYLE:
    case vtextviewSELECT_APPLY_RULER: return 1;
    case vtextviewSELECT_SELECT_ALL: _vtextviewEditSelect(v, 0, text->length); return 1;
    case vtextviewSELECT_TRANSPOSE: {
      const vname *type = nameArgument(arguments, n.type);
      _vtextviewEditTranspose(v, type == n.words ? 1 : type == n.lines ? 2 : 0);
      return 1;
    }
    case vtextviewSELECT_DISPLAY_SELECTION: displaySelection(v, arguments); return 1;
    case vtextviewSELECT_DELETE_LINE: {
      int32_t line = vtextGetLineOfPosition(text, s->start);
      deleteRange(v, vtextGetLineStart(text, line),
                  line < text->lineCount ? vtextGetLineStart(text, line + 1) : text->length);
      return 1;
    }
    case vtextviewSELECT_DELETE_TO_END_OF_LINE: {
      int32_t line = vtextGetLineOfPosition(text, s->start);
      int32_t end = _vtextviewEditLineEnd(text, line);
      // With the caret already at the line's end, the line end itself is taken and the next line
      // joins on. In "ab\ncd", a caret at 1 deletes 1 to 2, while a caret at 2 deletes 2 to 3 and
      // gives "abcd".
      if (end == s->start && line < text->lineCount) end = vtextGetLineStart(text, line + 1);
      deleteRange(v, s->start, end);
      return 1;
    }
    case vtextviewSELECT_DELETE_CHARACTER:
      // An empty selection at the end of the text has nothing after it to delete; a non-empty one
      // reaching the end still goes through.
      if (!(s->start == s->end && s->end >= text->length)) typeCharacter(v, 127);
      return 1;
    case vtextviewSELECT_NEW_LINE: {
      // Moves to the end of the line before typing, so the line is not split where the caret
      // stood. The text's own line end character is used, whereas Return types 10 at the
      // selection.
      int32_t end = _vtextviewEditLineEnd(text, vtextGetLineOfPosition(text, s->start));
      _vtextviewEditSelect(v, end, end);
      typeCharacter(v, vtextGetLineEndChar(text));
      return 1;
    }
    case vtextviewSELECT_SCROLL_UP_LINE: scrollLine(v, -1); return 1;
    case vtextviewSELECT_SCROLL_DOWN_LINE: scrollLine(v, 1); return 1;
    case vtextviewSELECT_BACKSPACE: typeCharacter(v, 8); return 1;
    case vtextviewSELECT_RECTANGULAR_EDIT:
      // Switching rectangular mode off leads to the normal mode, not to whichever mode was set
      // before it.
      vtextSetSelectionMode(text, s,
                            s->mode == vtextSELECTION_RECTANGULAR ? vtextSELECTION_NORMAL : vtextSELECTION_RECTANGULAR);
      return 1;
    case vtextviewSELECT_OVERSTRIKE_EDIT: text->mode ^= vtextMODE_OVERSTRIKE; return 1;
    case vtextviewSELECT_AUTO_INDENT: text->mode ^= vtextMODE_AUTO_INDENT; return 1;
    case vtextviewSELECT_SHIFT: {
      // Left flips the sign, so Amount 4 gives -4 and Amount -2 gives 2. Any direction but Left or
      // Right, or none, means aligning; the amount is then passed as 0 but has still been
      // range-checked.
      int amount = shiftAmount(arguments);
      const vname *d = nameArgument(arguments, n.direction);
      if (d == n.left) amount = -amount;
      bool align = d != n.left && d != n.right;
      _vtextviewEditShift(v, align ? 0 : amount, align);
      return 1;
    }
    case vtextviewSELECT_UPPER_CASE:
    case vtextviewSELECT_LOWER_CASE:
    case vtextviewSELECT_CAPITALIZE:
    case vtextviewSELECT_TOGGLE_CASE: _vtextviewEditChangeCase(v, s, selector, false); return 1;
    // Invisibles (1) and key codes (2) are values of one field, so turning one on turns the other
    // off, and turning either off returns to 0.
    case vtextviewSELECT_SHOW_INVISIBLES: vtextSetView(text, text->view == 1 ? 0 : 1); return 1;
    case vtextviewSELECT_SHOW_KEY_CODE: vtextSetView(text, text->view == 2 ? 0 : 2); return 1;
    case vtextviewSELECT_SHOW_HIDDEN_TEXT:
      vtextSetShowHiddenText(text, !(text->mode & vtextMODE_SHOW_HIDDEN));
      return 1;
    case vtextviewSELECT_SORT_LINES: _vtextviewEditSortLines(v); return 1;
    case vtextviewSELECT_RETURN: typeCharacter(v, 10); return 1;
    case vtextviewSELECT_TAB: typeCharacter(v, 9); return 1;
    case vtextviewSELECT_SPACE: typeCharacter(v, 32); return 1;
    case vtextviewSELECT_DRAG_DROP_EDIT: v->flags ^= vtextviewDRAG_DROP_EDIT; return 1;
    case vtextviewSELECT_DUPLICATE: _vtextviewEditDuplicate(v, nameArgument(arguments, n.type) == n.lines); return 1;
    case vtextviewSELECT_SELECT_BLOCK: _vtextviewEditWholeLines(v); return 1;
    case vtextviewSELECT_EXTEND_SELECT: {
      const vname *d = nameArgument(arguments, n.direction);
      // A missing or unknown direction extends to the right.
      int move = d == n.up ? 1 : d == n.down ? 3 : d == n.left ? 0 : 2;
      withMode(v, vtextSELECTION_EXTENDING, [&] { vtextviewMoveCaret(v, move); });
      return 1;
    }
    default:
      // Takes the slot from the dialog item class, not from the view's own class, whose slot leads
      // back to this dispatcher.
      return vclassGetSlot(itemClass(), vobjectSLOT_ISSUE_SELECTOR)(&v->item.object, selector, arguments);
  }
}

}  // namespace

vdict *vtextviewGetEditCommandDict(void) { return gCommands; }

// The flag is set only after the copy has returned, and Cut relies on a false result to keep the
// text. A failure of vexArgClass ends in a beep; others are raised again.
bool _vtextviewEditCopy(vtextview *v, int32_t start, int32_t end) {
  bool copied = false;
  vexWITH_HANDLING {
    _vtextviewClipCopy(v, _vtextviewCLIP_GLOBAL, start, end);
    copied = true;
  } vexON_EXCEPTION {
    if (vexFindException(&vexArgClass)) {
      vexDISCARD();
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  if (!copied) vwindowBeep();
  return copied;
}

void _vtextviewEditSetUp(void) {
  // Calling this again keeps the existing dictionary. If the class is not built yet there is no
  // space to add to, and _vtextviewEditBuildClass adds the dictionary later.
  names();
  if (!gCommands) gCommands = buildCommands();
  // A class that outlived a shutdown gets the new dictionary.
  if (vcommandSpace *space = classSpace()) vcommandSpaceAddEntry(space, names().command, gCommands);
}

void _vtextviewEditShutdown(void) {
  if (!gCommands) return;
  // The entry is removed before the dictionary is freed, since the class space would otherwise
  // keep a dangling pointer. Clearing gCommands afterwards lets a later set-up build a new one.
  if (vcommandSpace *space = classSpace()) vcommandSpaceRemoveEntry(space, names().command, gCommands);
  vcommandDestroyCommandDict(gCommands);
  gCommands = nullptr;
}

void _vtextviewEditBuildClass(vclass *cls) {
  vclass *superclass = itemClass();
  // The inherited space is cloned, so the edit commands and bindings added below affect only this
  // class and not the other dialog items.
  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  auto *spaceOf = reinterpret_cast<vcommandSpace *>(space.get());
  if (gCommands) vcommandSpaceAddEntry(spaceOf, names().command, gCommands);
  vappinternal::addKeyBindings(spaceOf, copyKeyBindings(_vtextviewModule()->lookKeyBindings));
  // Made from the space only after the commands and bindings are in it. Both results stay guarded
  // until the class slots take them over.
  vdictGuard keyMap(vappinternal::makeKeyMap(superclass, spaceOf));
  vclassSetSlot(cls, vobjectSLOT_COMMAND_SPACE, reinterpret_cast<vcommandSpace *>(space.release()));
  vclassSetSlot(cls, vobjectSLOT_KEY_MAP, keyMap.release());
}

int _vtextviewIssueSelectorSlot(vobject *object, int selector, vdict *arguments) {
  return vtextviewIssueSelector(asView(object), selector, arguments);
}

int _vtextviewQuerySelectorSlot(vobject *object, int selector, vdict *arguments) {
  return vtextviewQuerySelector(asView(object), selector, arguments);
}

int vtextviewIssueSelector(vtextview *v, int selector, vdict *arguments) {
  if (!v->text || !v->selection) return 0;
  // A focused scroll bar is offered the selector first; what it declines falls through to the
  // view.
  if (v->focusedPart && v->focusedPart != &v->item &&
      vobjectIssueSelector(&v->focusedPart->object, selector, arguments))
    return 1;
  // While input is being composed, the view reports selectors as handled without acting on them,
  // so no command changes the text underneath the composition.
  if (_vtextviewInputIsComposing(v)) return 1;
  return dispatch(v, selector, arguments);
}

int vtextviewQuerySelector(vtextview *v, int selector, vdict *arguments) {
  const Names &n = names();
  vtext *text = v->text;
  // Stays -1 for commands without an on/off state, and where the needed text or selection is
  // missing; Toggle is then left unset.
  int on = -1;
  switch (selector) {
    case vtextviewSELECT_RECTANGULAR_EDIT:
      if (v->selection) on = v->selection->mode == vtextSELECTION_RECTANGULAR;
      break;
    case vtextviewSELECT_OVERSTRIKE_EDIT: if (text) on = (text->mode & vtextMODE_OVERSTRIKE) != 0; break;
    case vtextviewSELECT_AUTO_INDENT: if (text) on = (text->mode & vtextMODE_AUTO_INDENT) != 0; break;
    case vtextviewSELECT_SHOW_INVISIBLES: if (text) on = text->view == 1; break;
    case vtextviewSELECT_SHOW_KEY_CODE: if (text) on = text->view == 2; break;
    case vtextviewSELECT_SHOW_HIDDEN_TEXT: if (text) on = (text->mode & vtextMODE_SHOW_HIDDEN) != 0; break;
    case vtextviewSELECT_DRAG_DROP_EDIT: on = (v->flags & vtextviewDRAG_DROP_EDIT) != 0; break;
    default: break;
  }
  // The answer goes into the caller's own dictionary as the name On or Off. The item class's query
  // runs in each case and supplies the return value.
  if (on >= 0 && arguments) vdictSet(arguments, n.toggle, on ? n.on : n.off);
  return vclassGetSlot(itemClass(), vobjectSLOT_QUERY_SELECTOR)(&v->item.object, selector, arguments);
}

int vtextviewTypeChar(vtextview *v, int character) {
  if (!v->text || !v->selection) return 0;
  typeCharacter(v, character);
  return 1;
}

int _vtextviewKeyDownSlot(vdialogItem *item, vevent *event) {
  vtextview *v = asView(item);
  // Keys are declined while the view is tracking, so neither commands nor typing can interfere
  // with it.
  if (!v->text || (v->flags & vtextviewTRACKING)) return 0;
  vtextviewModule *m = _vtextviewModule();
  vevent *was = m->keyEvent;
  // Other code of the module can find the current event here while the key is handled. The
  // destructor restores the previous value, so a nested key press does not wipe out the outer one.
  m->keyEvent = event;
  struct Forget {
    vtextviewModule *m;
    vevent *was;
    ~Forget() { m->keyEvent = was; }
  } forget{m, was};
  // The item class gets the key first, and only a key it declines is typed as text.
  if (vclassGetSlot(itemClass(), vdialogItemSLOT_KEY_DOWN)(item, event)) return 1;
  int character = event->u.key.character;
  bool modified = (event->u.key.keyWord & (vkeyMODIFIER_CONTROL | vkeyMODIFIER_COMMAND)) != 0;
  // Without Control or Command any character but 0 is typed, so Tab (9) passes. With either of
  // them only characters above 31 are: Control+A arrives as 1 and is declined, while a combination
  // that produces '@' (64) is typed.
  if (!((!modified && character != 0) || character > 31)) return 0;
  // Tested only here, so keys the item class handles work in a view without a selection too.
  if (!v->selection) return 0;
  typeCharacter(v, character);
  return 1;
}
