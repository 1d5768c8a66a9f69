// Decodes the input into a random styled text in an open text view and a
// random string in a text item (editable or not, selectable or not, one
// line or not) beside it in one dialog, and a sequence of edits on either:
// the view's command selectors (the edit commands and the dialog item's
// generic ones) and the edit commands by name (selector and synthetic),
// each with arguments of any kind and value; key presses of any key code,
// modifiers and character; pastes of any bytes another program put on the
// clipboard, by selector, name or key; the clipboard held open by another
// program or emptied; selections set anywhere, rectangular or not; the
// item's flags switched; edits of the text by others; undo groups pending
// or not; compositions started and ended.
//
// Checks after each step:
// - both texts hold together (fuzz/text_fuzz.h) and both selections lie
//   within their texts; nothing is tracked, hidden or being drawn;
// - the item's text read as a real number (when it changed) either reads
//   or raises Num;
// - a read-only item's text has not changed;
// - Shift, Align, the four case changes and Sort Lines give what the
//   std::string model gives (view/tests/textedit/textedit_model.h), a
//   shift amount outside -1024..1024 raises Arg/Range and changes nothing,
//   a refused command changes nothing, and a composition swallows every
//   selector;
// and at the end the dialog closes and is destroyed leaving no request.
// fuzz-links: nembra_view
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "fuzz/dialog_app_fuzz.h"
#include "fuzz/byte_reader.h"
#include "fuzz/text_fuzz.h"
#include "platform/clipboard_testing.h"
#include "resource/objects/vobject.h"
#include "resource/objects/vundo.h"
#include "resource/prefs/vnum.h"
#include "runtime/vdict.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vkey.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "text/vtext.h"
#include "view/tests/textedit/textedit_model.h"
#include "view/textview/vtextitem.h"
#include "view/textview/vtextview.h"
#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewedit.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/app/vkeycode.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/support/test_font.h"

namespace {

// Aborts with the failed condition named.
#define CHECK(condition)                                                          \
  do {                                                                            \
    if (!(condition)) {                                                           \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

// Letters of every case pair and of none, blanks for shifting, line ends.
const char kAlphabet[] = "ab XYZ019e .-+\n\t\xe9\xc9\x8a\x9a\xff\x9f\xdf\xd7\xf7";

// A text past this many characters is cut back before the next step, so
// duplicates and shifts do not grow it without end.
constexpr int32_t kMostCharacters = 512;
constexpr int32_t kCutTo = 384;
// Steps in one input: a run stays short (every edit of an open view is
// drawn at once).
constexpr int kMostSteps = 32;

std::string piece(ByteReader &in, size_t most) {
  size_t n = in.byte() % (most + 1);
  std::string out;
  for (size_t i = 0; i < n; ++i) out += kAlphabet[in.byte() % (sizeof kAlphabet - 1)];
  return out;
}

std::string anyBytes(ByteReader &in, size_t most) {
  size_t n = in.byte() % (most + 1);
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(in.byte());
  return out;
}

int32_t word32(ByteReader &in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | in.byte();
  return static_cast<int32_t>(v);
}

// An integer: small, any 32-bit one, or one at an edge the commands test.
int64_t anyInteger(ByteReader &in) {
  static const int64_t edges[] = {0,    1,    -1,        2,         12,       -1024,
                                  1024, 1025, -1025,     INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1,
                                  int64_t{INT32_MIN} - 1, INT64_MAX};
  switch (in.byte() % 4) {
    case 0: return static_cast<int8_t>(in.byte());
    case 1: return word32(in);
    case 2: return edges[in.byte() % (sizeof edges / sizeof edges[0])];
    default: return in.byte();
  }
}

const vname *N(const char *name) { return vnameInternLiteral(name); }

// ---- arguments -------------------------------------------------------------------------------------

const char *const kKeys[] = {"Direction", "Amount", "Select", "Type", "Linenumber", "Linetext",
                             "Start",     "End",    "Append", "Toggle", "Key"};
const char *const kValues[] = {"Left",  "Right",  "Up",    "Down", "Top", "Bottom", "Center", "Align",
                               "Words", "Lines",  "Select", "Extend", "Append", "On", "Off", "Start"};

// What an argument was given as, to know what the commands make of it.
struct Value {
  bool isInteger;   // an integer word (in 32 bits or not)
  int64_t integer;
  const vname *name;
};

struct Arguments {
  std::map<std::string, Value> given;
  vdict *dict = nullptr;
  ~Arguments() {
    if (dict) vdictDestroy(dict);
  }
  // The integer argument as the commands read it: present, a word in 32 bits.
  bool integer(const char *key, int32_t *out) const {
    auto at = given.find(key);
    if (at == given.end() || !at->second.isInteger || at->second.integer < INT32_MIN || at->second.integer > INT32_MAX)
      return false;
    *out = static_cast<int32_t>(at->second.integer);
    return true;
  }
  const vname *name(const char *key) const {
    auto at = given.find(key);
    return at == given.end() || at->second.isInteger ? nullptr : at->second.name;
  }
  bool has(const char *key) const { return given.count(key) != 0; }
};

// Up to three arguments; a "Linetext" of up to three characters of digits,
// a sign, a blank and a letter (a bounded set of names).
void readArguments(ByteReader &in, Arguments &args) {
  args.dict = vdictCreate(vdictHashPointer);
  const int count = in.byte() % 4;
  for (int i = 0; i < count; ++i) {
    const char *key = kKeys[in.byte() % (sizeof kKeys / sizeof kKeys[0])];
    Value value{};
    switch (in.byte() % 3) {
      case 0:
        value.isInteger = true;
        value.integer = anyInteger(in);
        break;
      case 1: value.name = N(kValues[in.byte() % (sizeof kValues / sizeof kValues[0])]); break;
      default: {
        static const char digits[] = "0123456789- x";
        char text[4];
        size_t n = in.byte() % 4;
        for (size_t k = 0; k < n; ++k) text[k] = digits[in.byte() % (sizeof digits - 1)];
        value.name = vnameIntern(vscribeSized(text, n));
        break;
      }
    }
    args.given[key] = value;
    vdictSet(args.dict, N(key),
             value.isInteger ? reinterpret_cast<const void *>(static_cast<intptr_t>(value.integer)) : value.name);
  }
}

// ---- the state checked -----------------------------------------------------------------------------

struct Run {
  vdialog *dialog;
  vtextview *view;
  vtextitem *item;
  vtext *text;  // the view's
  vtextSelection *selection;
  std::string readOnly;  // the item's text while it is read-only
  std::string parsed;    // the item's text last read as a real number
  bool everParsed;
};

bool gSeedGroups;

// Finished groups are dropped; a new pending list lets the next group
// arrive (and Case Change records into it).
void undoHook(vtextview *view, vundoAction *action) {
  vinstanceDestroy(&action->instance);
  if (gSeedGroups && view->text && !view->text->undo)
    view->text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
}

std::string characters(vtext *t) { return fuzztext::characters(t); }

void checkView(vtextview *v) {
  vtext *t = v->text;
  CHECK(t && v->selection);
  fuzztext::holdsTogether(t);
  CHECK(v->selection->start >= 0 && v->selection->start <= v->selection->end && v->selection->end <= t->length);
  CHECK(!(v->flags & vtextviewTRACKING));
  CHECK(v->hideCount == 0);
  CHECK(vtextviewGetNesting(v) == 0);
  if (vtextviewInput *in = v->input; in && (in->flags & _vtextviewINPUT_COMPOSING))
    CHECK(in->start >= 0 && in->length >= 0 && in->start + in->length <= t->length);
}

// The texts a step may have changed are checked in full (their line
// tables rebuilt); the other's selection only.
void checkState(Run &r, bool viewText, bool itemText) {
  if (viewText) checkView(r.view);
  if (itemText) checkView(&r.item->view);
  for (vtextview *v : {r.view, &r.item->view})
    CHECK(v->selection->start >= 0 && v->selection->start <= v->selection->end && v->selection->end <= v->text->length);
  CHECK(_vtextviewObserverDepth() == 0);
  // The reading depends on the characters alone: read again when they
  // changed.
  const std::string now = characters(vtextitemGetText(r.item));
  if (!r.everParsed || now != r.parsed) {
    vexWITH_HANDLING {
      (void)vtextitemGetReal(r.item);
    } vexON_EXCEPTION {
      if (vexFindException(&vnumSyntaxClass) || vexFindException(&vnumRangeClass)) {
        vexDISCARD();
      } else {
        vexRERAISE();
      }
    } vexEND_HANDLING;
    r.parsed = now;
    r.everParsed = true;
  }
  if (!vtextitemIsEditable(r.item)) CHECK(now == r.readOnly);
}

// A text over the bound is cut back by another selection (an edit by
// others), a read-only item's as well.
void bound(Run &r, vtextview *v) {
  vtext *t = v->text;
  if (t->length <= kMostCharacters) return;
  const bool locked = v == &r.item->view && !vtextitemIsEditable(r.item);
  if (locked) vtextitemSetEditable(r.item, 1);
  vtextSelection *other = vtextCreateSelection(t);
  vtextSetSelectionRange(t, other, kCutTo, t->length);
  vtextDeleteSelection(t, other);
  vtextDestroySelection(t, other);
  if (locked) {
    vtextitemSetEditable(r.item, 0);
    r.readOnly = characters(t);
  }
}

// ---- the model's commands --------------------------------------------------------------------------

enum class Modelled { NONE, SHIFT, CASE, SORT };

struct Expectation {
  Modelled kind = Modelled::NONE;
  bool exact = true;  // the model knows the arguments the command sees
  int amount = 0;  // shift
  bool align = false;
  bool outOfRange = false;  // the amount raises
  int command = 0;          // case
};

// What the model makes of a shift: the amount 4 unless an integer is given,
// negated for Left; Align unless Left or Right.
Expectation shiftExpectation(const vname *direction, const int32_t *amount) {
  Expectation e;
  e.kind = Modelled::SHIFT;
  int64_t a = amount ? *amount : 4;
  e.outOfRange = a < -1024 || a > 1024;
  if (direction == N("Left")) a = -a;
  e.align = direction != N("Left") && direction != N("Right");
  e.amount = e.align ? 0 : static_cast<int>(a);
  return e;
}

Expectation bySelector(int selector, const Arguments &args) {
  Expectation e;
  if (selector == vtextviewSELECT_SHIFT) {
    int32_t amount;
    const bool given = args.integer("Amount", &amount);
    return shiftExpectation(args.name("Direction"), given ? &amount : nullptr);
  }
  if (selector >= vtextviewSELECT_UPPER_CASE && selector <= vtextviewSELECT_TOGGLE_CASE) {
    e.kind = Modelled::CASE;
    e.command = selector;
  } else if (selector == vtextviewSELECT_SORT_LINES) {
    e.kind = Modelled::SORT;
  }
  return e;
}

// By name: the selector commands as their selector; the synthetic shifts
// only when the arguments leave their preset values alone.
Expectation byName(const char *name, const Arguments &args) {
  for (const vtextviewEditSelector &s : vtextviewEditSelectors)
    if (std::strcmp(s.name, name) == 0) return bySelector(s.selector, args);
  for (const vtextviewEditSynthetic &s : vtextviewEditSynthetics) {
    if (std::strcmp(s.name, name) != 0 || std::strcmp(s.base, "Shift") != 0) continue;
    if (args.has("Direction") || args.has("Amount")) {
      // Given and preset values meet: not modelled, but an amount given
      // out of range may raise.
      Expectation e;
      e.kind = Modelled::SHIFT;
      e.exact = false;
      int32_t amount;
      e.outOfRange = args.integer("Amount", &amount) && (amount < -1024 || amount > 1024);
      return e;
    }
    int32_t amount = s.secondValue;
    return shiftExpectation(N(s.firstValue), s.secondName ? &amount : nullptr);
  }
  return {};
}

// ---- the steps -------------------------------------------------------------------------------------

const int kSelectors[] = {3,  4,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 29, 30, 31, 32, 33,
                          34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
                          55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67};
constexpr int kSelectorCount = sizeof kSelectors / sizeof kSelectors[0];
// The commands by name: the 39 selector ones, the 23 synthetic ones, and
// the dialog item's clipboard commands.
const char *const kGenericNames[] = {"Cut", "Copy", "Paste", "Clear"};
constexpr int kNameCount = vtextviewEDIT_SELECTOR_COUNT + vtextviewEDIT_SYNTHETIC_COUNT + 4;

const char *commandName(int which) {
  if (which < vtextviewEDIT_SELECTOR_COUNT) return vtextviewEditSelectors[which].name;
  which -= vtextviewEDIT_SELECTOR_COUNT;
  if (which < vtextviewEDIT_SYNTHETIC_COUNT) return vtextviewEditSynthetics[which].name;
  return kGenericNames[which - vtextviewEDIT_SYNTHETIC_COUNT];
}

const uint32_t kKeyCodes[] = {vkeyLEFT,   vkeyRIGHT,  vkeyUP,     vkeyDOWN,  vkeyHOME,      vkeyEND,
                              vkeyDELETE, vkeyBACKSPACE, vkeyRETURN, vkeyTAB, vkeyPAGE_UP,   vkeyPAGE_DOWN,
                              vkeyPRIOR,  vkeyNEXT,   vkeyINSERT, vkeyCUT,   vkeyCOPY,      vkeyPASTE,
                              'A',        'C',        'V',        'X',       'Z'};

int pressKey(vtextview *v, int32_t keyWord, int character) {
  vevent *event = veventCreateKeyDown();
  event->u.key.keyWord = keyWord;
  event->u.key.character = static_cast<uint8_t>(character);
  const int handled = vdialogItemKeyDown(&v->item, event);
  veventDestroy(event);
  return handled;
}

// Issues the command (a selector, or a name when `name` is set) and checks
// the model's commands against the model.
void issue(Run &r, vtextview *v, int selector, const char *name, Arguments &args) {
  const bool editable = v != &r.item->view || vtextitemIsEditable(r.item);
  Expectation e = name ? byName(name, args) : bySelector(selector, args);
  const bool ownFocus = !v->focusedPart || v->focusedPart == &v->item;
  // A composition swallows every selector the item lets through.
  const bool composing = _vtextviewInputIsComposing(v) && ownFocus;
  const bool applies = ((e.kind != Modelled::NONE && e.exact) || composing) && editable &&
                       v->selection->mode == vtextSELECTION_NORMAL && ownFocus;
  const std::string before = characters(v->text);
  const int32_t start = v->selection->start, end = v->selection->end;
  int handled = 0;
  bool raised = false;
  vexWITH_HANDLING {
    if (name) {
      vdictSet(args.dict, N("Operator"), vtextviewObject(v));
      handled = vobjectIssueCommandDict(vtextviewObject(v), N(name), args.dict);
    } else {
      handled = vobjectIssueSelector(vtextviewObject(v), selector, args.dict);
    }
  } vexON_EXCEPTION {
    // Only a shift amount out of range raises.
    if (e.kind == Modelled::SHIFT && e.outOfRange && vexFindException(&vexArgRangeClass)) {
      raised = true;
      vexDISCARD();
    } else {
      vexRERAISE();
    }
  } vexEND_HANDLING;
  const std::string after = characters(v->text);
  if (raised) CHECK(after == before);
  if (!applies) return;
  if (raised || !handled || composing) {
    CHECK(after == before);
    return;
  }
  CHECK(!e.outOfRange || e.kind != Modelled::SHIFT);
  const size_t s = static_cast<size_t>(start), t = static_cast<size_t>(end);
  switch (e.kind) {
    case Modelled::SHIFT: CHECK(after == texteditmodel::shiftModel(before, s, t, e.amount, e.align)); break;
    case Modelled::CASE:
      CHECK(after == texteditmodel::caseModel(before, s, t, e.command));
      CHECK(v->selection->start == start && v->selection->end == end);
      break;
    case Modelled::SORT: CHECK(texteditmodel::sortFault(before, s, t, after).empty()); break;
    case Modelled::NONE: break;
  }
}

void step(Run &r, ByteReader &in) {
  vtextview *v = (in.byte() & 1) ? &r.item->view : r.view;
  bound(r, v);
  const uint8_t op = in.byte() % 10;
  switch (op) {
    case 0:
    case 1: {
      Arguments args;
      const int selector = kSelectors[in.byte() % kSelectorCount];
      readArguments(in, args);
      issue(r, v, selector, nullptr, args);
      break;
    }
    case 2:
    case 3: {
      Arguments args;
      const char *name = commandName(in.byte() % kNameCount);
      readArguments(in, args);
      issue(r, v, 0, name, args);
      break;
    }
    case 4: {
      const uint8_t how = in.byte();
      uint32_t code = kKeyCodes[in.byte() % (sizeof kKeyCodes / sizeof kKeyCodes[0])];
      if (how & 0x80) code = static_cast<uint32_t>(in.byte()) << 8 | in.byte();
      pressKey(v, static_cast<int32_t>(code << 16 | (how & 0xF)), in.byte());
      break;
    }
    case 5: {
      // Another program puts any bytes on the clipboard (with a final zero
      // or not), then the view pastes them.
      std::string bytes = anyBytes(in, 48);
      const uint8_t how = in.byte();
      if (how & 1) bytes += '\0';
      platformTestClipboardWrite(CF_TEXT, bytes.data(), bytes.size());
      switch ((how >> 1) % 3) {
        case 0: {
          Arguments none;
          readArguments(in, none);
          issue(r, v, vdialogItemPASTE, nullptr, none);
          break;
        }
        case 1: {
          Arguments none;
          readArguments(in, none);
          issue(r, v, 0, "Paste", none);
          break;
        }
        default: pressKey(v, static_cast<int32_t>(uint32_t{'V'} << 16 | vkeyMODIFIER_CONTROL), 'V' & 0x1F); break;
      }
      break;
    }
    case 6: {
      const uint8_t how = in.byte() % 5;
      if (how == 0) {
        platformTestClipboardHold(true);
      } else if (how == 1) {
        platformTestClipboardHold(false);
      } else if (how == 2) {
        platformTestClipboardWrite(0, nullptr, 0);
      } else if (how == 3) {
        // An input method starts a composition of a few characters.
        std::string characters = piece(in, 6);
        if (vtextviewInput *input = v->input) {
          vclassGetSlot(input->input.instance.isa, vtextviewInputSLOT_START)(&input->input);
          // Underlined: characters not yet converted, so composing.
          const std::string attributes(characters.size(), '\x2');
          vtextviewCompositionUpdate u{};
          u.insertCount = static_cast<int32_t>(characters.size());
          u.characters = characters.c_str();
          u.attributes = reinterpret_cast<const uint8_t *>(attributes.data());
          u.further = 1;
          u.cursor = u.insertCount;
          vclassGetSlot(input->input.instance.isa, vtextviewInputSLOT_UPDATE)(&input->input, &u);
        }
      } else {
        _vtextviewInputEndComposition(v);
      }
      break;
    }
    case 7: {
      vtext *t = v->text;
      const uint8_t how = in.byte();
      if (how & 1) {
        vtextSetSelectionMode(t, v->selection,
                              v->selection->mode == vtextSELECTION_RECTANGULAR ? vtextSELECTION_NORMAL
                                                                              : vtextSELECTION_RECTANGULAR);
      } else {
        int32_t a = static_cast<int32_t>(in.byte() % (t->length + 1)), b = static_cast<int32_t>(in.byte() % (t->length + 1));
        vtextSetSelectionRange(t, v->selection, std::min(a, b), std::max(a, b));
      }
      break;
    }
    case 8: {
      const uint8_t how = in.byte() % 4;
      if (how == 0) {
        vtextitemSetEditable(r.item, !vtextitemIsEditable(r.item));
        r.readOnly = characters(vtextitemGetText(r.item));
      } else if (how == 1) {
        vtextitemSetSelectable(r.item, !vtextitemIsSelectable(r.item));
      } else if (how == 2) {
        vtextitemSetOneLine(r.item, !vtextitemIsOneLine(r.item));
      } else {
        gSeedGroups = !gSeedGroups;
      }
      break;
    }
    default: {
      // An edit of the view's text by others.
      v = r.view;
      vtext *t = r.text;
      vtextSelection *other = vtextCreateSelection(t);
      int32_t a = static_cast<int32_t>(in.byte() % (t->length + 1)), b = static_cast<int32_t>(in.byte() % (t->length + 1));
      vtextSetSelectionRange(t, other, std::min(a, b), std::max(a, b));
      std::string more = piece(in, 16);
      vtextReplaceSelection(t, other, more.data(), static_cast<int32_t>(more.size()));
      vtextDestroySelection(t, other);
      break;
    }
  }
  // Pastes and keys may reach the other item through the clipboard or a
  // focus move: both are checked after them.
  const bool both = op == 4 || op == 5 || op == 8;
  checkState(r, both || v == r.view, both || v == &r.item->view);
}

// The view's text: random lines with plain, bold, underlined and hidden
// runs (the text owns its styles).
vtext *makeText(ByteReader &in) {
  vtext *t = vtextCreate(vtextGetClass());
  {
    std::string start = piece(in, 120);
    vtextSelection *all = vtextCreateSelection(t);
    vtextReplaceSelection(t, all, start.data(), static_cast<int32_t>(start.size()));
    vtextDestroySelection(t, all);
  }
  const int runs = in.byte() % 4;
  static const char *const kinds[] = {"Bold", "Underline", "Hidden", "Strikethru"};
  for (int i = 0; i < runs; ++i) {
    auto *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    style->flags |= vtextStyleOWNED;
    vtextAttributesSetBoolean(&style->object, N(kinds[in.byte() % 4]), 1);
    vtextAddStyle(t, style);
    int32_t a = static_cast<int32_t>(in.byte() % (t->length + 1)), b = static_cast<int32_t>(in.byte() % (t->length + 1));
    vtextApplyStyleToRange(t, std::min(a, b), std::max(a, b), style);
  }
  return t;
}

void run(ByteReader &in) {
  platformTestClipboardHold(false);
  platformTestClipboardWrite(0, nullptr, 0);
  gSeedGroups = in.byte() & 1;
  vdialog *d = vdialogCreate();
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  vrect frame = {40, 40, 140, 100};
  vwindowSetRect(&d->window, &frame);

  Run r{};
  r.dialog = d;
  r.view = vtextviewCreate();
  vrect viewRect = {4, 4, 110, 48};
  vdialogItemSetRect(vtextviewItem(r.view), &viewRect);
  const uint8_t shape = in.byte();
  if (shape & 1) vtextviewSetVerticalBar(r.view, 1);
  vdialogAddItem(d, vtextviewItem(r.view));
  r.text = makeText(in);
  r.selection = vtextCreateSelection(r.text);
  vtextviewSetText(r.view, r.text);
  vtextviewSetSelection(r.view, r.selection);
  vtextviewSetUndoHook(r.view, undoHook);

  r.item = vtextitemCreate();
  vrect itemRect = {4, 56, 110, 30};
  vdialogItemSetRect(vtextitemItem(r.item), &itemRect);
  {
    std::string start = piece(in, 48);
    vtextitemSetString(r.item, start.c_str());
  }
  vtextitemSetEditable(r.item, !(shape & 2));
  vtextitemSetSelectable(r.item, !(shape & 4));
  vtextitemSetOneLine(r.item, (shape & 8) != 0);
  vtextviewSetUndoHook(&r.item->view, undoHook);
  r.readOnly = characters(vtextitemGetText(r.item));
  vdialogAddItem(d, vtextitemItem(r.item));
  if (gSeedGroups) {
    r.text->undo = reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
    vtextitemGetText(r.item)->undo =
        reinterpret_cast<vundoActionList *>(vinstanceCreate(vundoGetActionListClass()));
  }

  vwindowOpen(&d->window);
  vdialogItemListFocusNested(vdialogGetItemList(d), (shape & 16) ? vtextitemItem(r.item) : vtextviewItem(r.view));
  checkState(r, true, true);
  for (int i = 0; i < kMostSteps && in.more(); ++i) step(r, in);

  platformTestClipboardHold(false);
  vwindowClose(&d->window);
  vdialogDestroy(d);
  CHECK(_vtextviewCountClipRequests() == 0);
  vtextDestroySelection(r.text, r.selection);
  vtextDestroy(r.text);
  vdrawUseNullDevice();
  fuzzapp::runOffSpentEvents();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzapp::startWithDialogs("fuzztextcommands");
  vtextviewGetClass();
  vtextitemGetClass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in{data, size};
  run(in);
  return 0;
}
