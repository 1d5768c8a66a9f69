// The keyword field: word at the caret, lookup in the keyword list,
// completion and insertion of a chosen keyword.
#include "server/dialogs/kwsearch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "runtime/vcharset.h"
#include "runtime/vclass.h"
#include "runtime/vdict.h"
#include "runtime/vname.h"
#include "runtime/vstr.h"
#include "view/listview/vlistitem.h"
#include "window/native/vwindowmsw.h"

namespace {

// Keeps a list's selection in step with the word at a text field's caret, and puts list entries
// back into the field. An observer on the field's text reports inserts, deletes and selection
// changes to lookup(), which extracts the word, finds the best row, selects it and scrolls to it.
// Completion and the double click go the other way: they work out a range of the text and replace
// it through a temporary selection. All of this shares one module state, where a suspended flag,
// dropped at the next selection change, holds lookups off.
struct Binding {
  vlistview *keywords;
  vlist *list;
  vtextSelection *selection;  // the field's
  vtextObserver *observer;
  vtextitem *field;
  vtext *text;
  char word[kwsearchWORD_SIZE];
  // Where lookup() reads the word and where a double click inserts; written from the field's
  // selection or directly by placeCaret and kwsearchSetCaret.
  int32_t caret;
};

struct Module {
  Binding binding;
  // While set, no lookup runs and fieldNotify leaves the caret alone. A selection change, the end
  // of a double click or unbinding clears it.
  bool suspended;
  // The word last handled, cut to the buffer. Empty is also the reset state, so an empty word
  // straight after a reset counts as a repeat.
  char lastWord[kwsearchWORD_SIZE];
  vclass *observerClass;
};
Module gModule;

const vname *N(const char *name) { return vnameInternLiteral(name); }

bool isQuote(unsigned char c) { return c == '"' || c == '\''; }
// The parameter is unsigned so that bytes above 127 index the table from its start and not with a
// negative number.
bool isDelimiter(unsigned char c) {
  return (vcharClassTable[c] & vcharCLASS_SPACE) != 0 || isQuote(c) || c == '(' || c == ')';
}

// The whole text of the model (a field holds one line).
std::string textOf(vtext *text) {
  std::string s;
  if (!text || text->length <= 0) return s;
  s.resize(static_cast<size_t>(text->length));
  // The copy may hand back fewer characters than asked for; the string shrinks to what arrived,
  // and a negative answer leaves it empty.
  const int32_t got = vtextCopyRange(text, 0, text->length, s.data(), text->length);
  s.resize(static_cast<size_t>(std::max<int32_t>(got, 0)));
  return s;
}

// Answers null for a row outside the list, which lets kwsearchCompletion ask for the row after the
// last one.
const char *cellText(vlist *list, int32_t row) {
  if (row < 0 || row >= vlistGetRowCount(list) || vlistGetColumnCount(list) < 1) return nullptr;
  return vlistGetCellText(list, row, 0);
}

// 1 when the keyword begins with the word, ignoring case and accents.
bool beginsWith(const char *keyword, const char *word, size_t wordLength) {
  return keyword && std::strlen(keyword) >= wordLength && vcharCompareFoldedBounded(keyword, word, wordLength) == 0;
}

// Replaces [start, end) of the text by the characters through a selection
// of its own, so the field's selection follows as any edit moves it.
void replaceRange(vtext *text, int32_t start, int32_t end, const char *characters, int32_t count) {
  vtextSelection *temporary = vtextCreateSelection(text);
  // A destructor does the clean-up, so the temporary selection is removed on every way out of this
  // scope.
  struct Drop {
    vtext *text;
    vtextSelection *selection;
    ~Drop() { vtextDestroySelection(text, selection); }
  } drop{text, temporary};
  vtextSetSelectionRange(text, temporary, start, end);
  vtextReplaceSelection(text, temporary, characters, count);
}

// The caret is recorded even when the text is gone, and after the selection call, whose
// notification may write b.caret as well.
void placeCaret(int32_t position) {
  Binding &b = gModule.binding;
  if (b.text && b.selection) vtextSetSelectionRange(b.text, b.selection, position, position);
  b.caret = position;
}

// One keystroke can arrive here several times, as an insert and as a selection change;
// kwsearchLookupWord drops the repeats because the word is unchanged.
void lookup() {
  Binding &b = gModule.binding;
  if (gModule.suspended || !b.text || !b.keywords) return;
  kwsearchTextWordAt(b.text, b.caret, b.word, nullptr, nullptr);
  kwsearchLookupWord(b.keywords, b.word);
}

// ---- the observer of the field's text ------------------------------------------------------------

void observedInsert(vobject *, int32_t, int32_t) { lookup(); }
void observedDelete(vobject *, int32_t, int32_t) { lookup(); }
void observedSelection(vobject *, vtextSelection *selection, int phase) {
  if (phase != 1) return;
  // The field's own notification of the move may come later: the caret is
  // taken from the selection itself so the lookup never trails a keystroke.
  if (!gModule.suspended && selection == gModule.binding.selection) {
    gModule.binding.caret = selection->start;
    lookup();
  }
  // One suspension covers a single phase 1 change: the flag drops here even when the change was
  // skipped because of it or belongs to another selection of the text.
  gModule.suspended = false;
}
// The text goes with its field: nothing of it may be used afterwards.
void observedTextDestroyed(vobject *) {
  Binding &b = gModule.binding;
  b.text = nullptr;
  b.selection = nullptr;
  b.field = nullptr;
  // kwsearchUnbindField tests this pointer too, and so does not try to remove the observer from a
  // text that is gone.
  if (b.observer) b.observer->text = nullptr;
}

vclass *observerClass() {
  return vclassBuildOnce(&gModule.observerClass, vtextObserverGetClass, vtextObserverRECORD_SIZE,
                         sizeof(vtextObserver), "kwsearchObserver", vclassSlot(vtextObserverSLOT_INSERTED, observedInsert),
                         vclassSlot(vtextObserverSLOT_DELETED, observedDelete),
                         vclassSlot(vtextObserverSLOT_SELECTION_CHANGED, observedSelection),
                         vclassSlot(vtextObserverSLOT_TEXT_DESTROYED, observedTextDestroyed));
}

// ---- notify functions ---------------------------------------------------------------------------

void fieldNotify(vtextview *view, vevent *event, int code) {
  Binding &b = gModule.binding;
  if (!b.field || view != vtextitemView(b.field)) return;
  // Losing the focus without an event also stops the caret tracking on the next line, so b.caret
  // keeps the position at which a double click in the list then inserts.
  if (code == vtextviewNOTIFY_UNFOCUS && !event) gModule.suspended = true;
  if (code == vtextviewNOTIFY_SELECTION && !gModule.suspended && b.selection) b.caret = b.selection->start;
}

void listNotify(vdialogItem *item, vevent *) {
  Binding &b = gModule.binding;
  if (!b.field || !b.keywords || item != vlistviewItem(b.keywords)) return;
  int32_t row = -1, column = -1;
  vlistGetFirstSelected(b.list, vlistviewGetSelection(b.keywords), &row, &column);
  // Single clicks only select in the list; the insertion waits for a click count of exactly 2.
  if (row < 0 || vlistviewGetClickCount(b.keywords) != 2) return;
  const char *keyword = vlistGetCellText(b.list, row, column);
  if (!keyword) return;
  gModule.suspended = true;
  std::string copy(keyword);  // the list may change under the insertion
  kwsearchInsertKeyword(b.field, copy.c_str(), b.caret);
  gModule.suspended = false;
  if (vwindow *window = vdialogItemGetDialog(vtextitemItem(b.field)))
    vdialogSetFocus(reinterpret_cast<vdialog *>(window), vtextitemItem(b.field));
}

// ---- the completion command -----------------------------------------------------------------------

int completeIssue(vcommand *, vdict *) {
  kwsearchComplete();
  return 1;
}
// Reports the command as enabled without looking at the word. Whether there is something to
// complete is decided when the command runs, which beeps if not.
int completeQuery(vcommand *, vdict *arguments) {
  if (arguments) vdictSet(arguments, N("Dispatch"), N("Enabled"));
  return 1;
}

vcommandSpace *completionSpace() {
  // The guard owns the space while its dictionaries are added; release() below passes it to the
  // caller once it is whole.
  vinstanceGuard made(&vcommandSpaceCreate()->object.instance);
  auto *space = reinterpret_cast<vcommandSpace *>(made.get());
  const vcommandFunctionEntry commands[] = {{"oompa loompa", completeIssue, completeQuery}};
  vcommandSpaceAddDict(space, N("Command"), vcommandCreateFunctionDict(vcommandGetFunctionClass(), commands, 1));
  vdict *keys = vdictCreate(vnameHash);
  vcommandKeyBinding *binding = vcommandCreateKeyBinding();
  vcommandAddKey(binding, kwsearchCOMPLETE_KEY);
  // Filed under the same name as the entry in commands; the two strings must stay equal for the
  // key to reach completeIssue.
  vdictSet(keys, N("oompa loompa"), binding);
  vcommandSpaceAddDict(space, N("Key"), keys);
  made.release();
  return space;
}

}  // namespace

// ---- the steps ------------------------------------------------------------------------------------

int32_t kwsearchWordAt(const char *text, int32_t length, int32_t position, char *word, int32_t *start, int *quoted) {
  if (!text || length < 0) length = 0;
  position = std::clamp(position, int32_t{0}, length);
  auto at = [&](int32_t i) -> unsigned char {
    return i >= 0 && i < length ? static_cast<unsigned char>(text[i]) : 0;
  };
  // A NUL inside the text (the query ends there) ends a word as a blank
  // does: the word handed back is then whole as a C string. Past the text
  // there is no delimiter.
  auto nulAt = [&](int32_t i) { return i >= 0 && i < length && text[i] == '\0'; };
  auto delimiterAt = [&](int32_t i) { return nulAt(i) || isDelimiter(at(i)); };
  // A caret on a delimiter first steps back to the word before it, then the second loop finds that
  // word's start. In "say hello", position 3 gives "say"; position 9 walks back to the blank at 3,
  // so s becomes 4 and the word is "hello".
  int32_t i = position;
  while (i > 0 && delimiterAt(i)) --i;
  const int32_t end0 = i;
  while (i > 0 && !delimiterAt(i)) --i;
  int32_t s = 0;
  bool inQuotes = false;
  // Both loops stop at 0 without testing the character there, so it is examined on its own: a
  // quote or other delimiter in front moves the start to 1.
  if (i > 0) {
    s = i + 1;
  } else if (isQuote(at(0))) {
    s = 1;
    inQuotes = true;
  } else if (delimiterAt(0)) {
    s = 1;
  }
  if (s > 0) {
    // An odd number of quotes before the start means the word lies inside an open quote, and it
    // then starts after the nearest one. In the text a "b c with the caret at 6, s is first 5; one
    // quote at 2 moves it to 3 and the word becomes b c. Both kinds of quote count alike.
    int32_t quotes = 0, nearest = -1;
    for (int32_t k = 0; k < s && k < length; ++k)
      if (isQuote(at(k))) {
        ++quotes;
        nearest = k;
      }
    if (quotes % 2) {
      s = nearest + 1;
      inQuotes = true;
    }
  }
  // Inside quotes the word runs from its start whatever the caret passed
  // (up to the closing quote or a NUL).
  int32_t end = inQuotes ? s : end0;
  while (end < length && !nulAt(end) && (inQuotes ? !isQuote(at(end)) : !isDelimiter(at(end)))) ++end;
  // The end can lie before the start: a text of one blank gives s = 1 and end = 0, which counts as
  // an empty word.
  const int32_t full = end > s ? end - s : 0;
  if (word) {
    // Only the copy is cut. The full length is still returned, which is how kwsearchComplete
    // notices a word too long for the buffer.
    const int32_t kept = std::min(full, int32_t{kwsearchWORD_MAX});
    if (kept > 0) std::memcpy(word, text + s, static_cast<size_t>(kept));
    word[kept] = '\0';
  }
  if (start) *start = s;
  if (quoted) *quoted = inQuotes ? 1 : 0;
  return full;
}

// Works on a copy of the whole text, so the word and offsets do not depend on later edits. A null
// text gives an empty word.
int32_t kwsearchTextWordAt(vtext *text, int32_t position, char *word, int32_t *start, int *quoted) {
  const std::string s = textOf(text);
  return kwsearchWordAt(s.data(), static_cast<int32_t>(s.size()), position, word, start, quoted);
}

// The list does the matching. One without rows or columns answers -1 before it is asked, and a
// null word is searched for as an empty one.
int32_t kwsearchFindKeyword(vlist *list, const char *word) {
  if (!list || vlistGetRowCount(list) < 1 || vlistGetColumnCount(list) < 1) return -1;
  int32_t row = 0, column = 0;
  if (!vlistFindString(list, word ? word : "", &row, &column, 0, 0, 0x1 | 0x2)) return -1;
  return row;
}

// Looks at the found row and the one after it, which is enough only while keywords with a common
// beginning stand next to each other. With "print" and "printer" in the list, "print" is refused
// as ambiguous, while "printe" yields the second row.
int kwsearchCompletion(vlist *list, const char *word, int32_t *row) {
  const size_t length = word ? std::strlen(word) : 0;
  const int32_t found = kwsearchFindKeyword(list, word);
  if (found < 0) return 0;
  // The row found is the best match and may share just the first letters, so the whole word is
  // checked against it.
  if (!beginsWith(cellText(list, found), word, length)) return 0;
  // Another keyword that begins with the word makes it ambiguous, even when
  // the first one is the word itself.
  if (beginsWith(cellText(list, found + 1), word, length)) return 0;
  if (row) *row = found;
  return 1;
}

// The keyword open file comes out as "open file" in double quotes and answers 11. With a null
// buffer or size 0 nothing is written, so a first call can measure.
int32_t kwsearchQuoteKeyword(const char *keyword, char *out, int32_t size) {
  const char *k = keyword ? keyword : "";
  bool needs = false, hasDouble = false;
  for (const char *c = k; *c; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (isQuote(u) || u == '(' || u == ')' || (vcharClassTable[u] & vcharCLASS_SPACE)) needs = true;
    if (u == '"') hasDouble = true;
  }
  std::string made;
  if (needs) {
    const char q = hasDouble ? '\'' : '"';
    made.push_back(q);
    made += k;
    made.push_back(q);
  } else {
    made = k;
  }
  if (out && size > 0) {
    const size_t kept = std::min(made.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, made.data(), kept);
    out[kept] = '\0';
  }
  return static_cast<int32_t>(made.size());
}

void kwsearchLookupWord(vlistview *keywords, const char *word) {
  if (gModule.suspended || !keywords) return;
  const char *w = word ? word : "";
  if (std::strcmp(w, gModule.lastWord) == 0) return;
  vlist *list = vlistviewGetList(keywords);
  vlistSelection *selection = vlistviewGetSelection(keywords);
  if (list && selection) {
    const int32_t row = kwsearchFindKeyword(list, w);
    const int32_t rows = vlistGetRowCount(list), columns = vlistGetColumnCount(list);
    // The old selection is cleared whether or not a row was found, so a word without a match
    // leaves nothing selected.
    if (rows > 0 && columns > 0) vlistUnselectRange(list, selection, 0, 0, rows, columns);
    if (row >= 0) {
      vlistSelectRange(list, selection, row, 0, 1, 1);
      vlistviewScrollToCell(keywords, row, 0);
    }
  }
  // Recorded even when nothing matched, so the same word is not searched for again until another
  // comes between or kwsearchResetLookup is called.
  const size_t kept = std::min(std::strlen(w), static_cast<size_t>(kwsearchWORD_MAX));
  std::memcpy(gModule.lastWord, w, kept);
  gModule.lastWord[kept] = '\0';
}

void kwsearchResetLookup(void) { gModule.lastWord[0] = '\0'; }

// ---- the binding ---------------------------------------------------------------------------------

void kwsearchBindField(vtextitem *field, vlistview *keywords) {
  kwsearchUnbindField();
  Binding &b = gModule.binding;
  // The guard destroys the observer if a step raises before release() below; from then on the
  // binding owns it and kwsearchUnbindField destroys it.
  vinstanceGuard observer(vinstanceCreate(observerClass()));
  vtext *text = vtextitemGetText(field);
  vtextAddObserver(text, reinterpret_cast<vtextObserver *>(observer.get()));
  b = Binding{};
  b.keywords = keywords;
  b.list = vlistviewGetList(keywords);
  b.selection = vtextviewGetSelection(vtextitemView(field));
  b.observer = reinterpret_cast<vtextObserver *>(observer.release());
  b.field = field;
  b.text = text;
  b.caret = 0;
  vtextviewSetNotify(vtextitemView(field), fieldNotify);
  vdialogItemSetNotify(vlistviewItem(keywords), listNotify);
  vdialogItemSetSpaceOwned(vtextitemItem(field), completionSpace());
}

void kwsearchUnbindField(void) {
  Binding &b = gModule.binding;
  // Both are tested because the observer can outlast the field: observedTextDestroyed clears the
  // field and the text but leaves the observer to be destroyed here.
  if (!b.observer && !b.field) return;
  if (vtextObserver *observer = std::exchange(b.observer, nullptr)) {
    if (b.text && observer->text) vtextRemoveObserver(b.text, observer);
    vinstanceDestroy(&observer->object.instance);
  }
  if (b.field) vtextviewSetNotify(vtextitemView(b.field), nullptr);
  if (b.keywords) vdialogItemSetNotify(vlistviewItem(b.keywords), nullptr);
  b = Binding{};
  // A suspension or last word left from the old field would keep the next field's first lookup
  // from running.
  gModule.suspended = false;
  kwsearchResetLookup();
}

vtextitem *kwsearchGetField(void) { return gModule.binding.field; }
int32_t kwsearchGetCaret(void) { return gModule.binding.caret; }

// Moves only the recorded caret, not the field's selection. The position is stored unchecked;
// kwsearchWordAt clamps it when the word is read.
void kwsearchSetCaret(vtextitem *field, int32_t position) {
  Binding &b = gModule.binding;
  if (!b.field || field != b.field) return;
  b.caret = position;
  lookup();
}

void kwsearchSuppressLookup(void) { gModule.suspended = true; }

// With "pri" typed, the caret at 3 and the keyword "print", start is 0 and end is 3, so "print "
// replaces the three letters and the caret goes to 6. If the word does not match, end stays at
// start and the keyword goes in before the word.
void kwsearchInsertKeyword(vtextitem *field, const char *keyword, int32_t position) {
  vtext *text = vtextitemGetText(field);
  if (!text || !keyword) return;
  position = std::clamp(position, int32_t{0}, text->length);
  // The first call only measures. The second writes its NUL just past the counted characters,
  // where std::string keeps its own terminator.
  std::string quoted(static_cast<size_t>(kwsearchQuoteKeyword(keyword, nullptr, 0)), '\0');
  kwsearchQuoteKeyword(keyword, quoted.data(), static_cast<int32_t>(quoted.size() + 1));
  quoted.push_back(' ');
  char word[kwsearchWORD_SIZE];
  int32_t start = 0;
  kwsearchTextWordAt(text, position, word, &start, nullptr);
  const size_t wordLength = std::strlen(word), keywordLength = std::strlen(keyword);
  int32_t end = start;
  if (wordLength && keywordLength && position > start &&
      vcharCompareFoldedBounded(keyword, word, std::min(wordLength, keywordLength)) == 0)
    end = position;
  replaceRange(text, start, end, quoted.data(), static_cast<int32_t>(quoted.size()));
  const int32_t caret = start + static_cast<int32_t>(quoted.size());
  // The bound field goes through placeCaret so that the recorded caret moves too; any other field
  // has only its selection moved.
  if (field == gModule.binding.field)
    placeCaret(caret);
  else
    vtextSetSelectionRange(text, vtextviewGetSelection(vtextitemView(field)), caret, caret);
}

void kwsearchComplete(void) {
  Binding &b = gModule.binding;
  if (!b.field || !b.text || !b.selection || !b.list) return;
  char word[kwsearchWORD_SIZE];
  int32_t start = 0, row = -1;
  const int32_t full = kwsearchTextWordAt(b.text, b.selection->start, word, &start, nullptr);
  // A word longer than the buffer cannot be completed where it ends.
  if (full > kwsearchWORD_MAX || !kwsearchCompletion(b.list, word, &row)) {
    vwindowBeep();
    return;
  }
  const char *keyword = vlistGetCellText(b.list, row, 0);
  const size_t wordLength = std::strlen(word), keywordLength = std::strlen(keyword);
  // The word is already the whole keyword: there is nothing to add, and this is no failure, so no
  // beep.
  if (wordLength == keywordLength) return;
  // Only the missing tail is inserted and the typed letters stay as they are: "pri" against
  // "print" adds "nt" at start + 3 and leaves the caret at start + 5.
  const std::string rest(keyword + wordLength);
  replaceRange(b.text, start + static_cast<int32_t>(wordLength), start + static_cast<int32_t>(wordLength),
               rest.data(), static_cast<int32_t>(rest.size()));
  placeCaret(start + static_cast<int32_t>(keywordLength));
}
