// The keyword field: the Search dialog's query field coupled with its
// keyword list. While the user types, the list follows the word under the
// caret and selects the keyword that best matches it; Cmd+Space (the
// command "oompa loompa" in the field's own command space) completes the
// word to the one keyword it begins; a double click on a keyword puts it
// into the field at the caret, quoted when the query syntax needs it.
//
// One field is bound at a time (the server has one Search dialog). The
// steps below are also reachable without a dialog (on a bare text and a
// bare list) so that they can be driven directly.
#pragma once

#include <cstdint>

#include "text/vtext.h"
#include "view/list/vlist.h"
#include "view/listview/vlistview.h"
#include "view/textview/vtextitem.h"

// The word buffer: at most kwsearchWORD_MAX characters and a NUL.
inline constexpr int kwsearchWORD_MAX = 49;
inline constexpr int kwsearchWORD_SIZE = kwsearchWORD_MAX + 1;

// The key binding of the completion command: Space with the command
// modifier.
inline constexpr int32_t kwsearchCOMPLETE_KEY = 0x200008;

// ---- the binding ---------------------------------------------------------------------------------

// Couples the field with the keyword list view: the field's notify
// function, an observer on its text, the caret at 0, the list view's
// notify function and the completion command space (owned by the field).
// A field already bound is unbound first.
void kwsearchBindField(vtextitem *field, vlistview *keywords);
// Removes and destroys the observer and forgets the field and the list.
// Nothing happens when no field is bound.
void kwsearchUnbindField(void);
// The bound field, or null.
vtextitem *kwsearchGetField(void);
// Records the caret position and looks the word there up.
void kwsearchSetCaret(vtextitem *field, int32_t position);
int32_t kwsearchGetCaret(void);
// Suspends the lookup until the field's next selection change.
void kwsearchSuppressLookup(void);
// Puts the keyword into the field at the caret position: the typed part of
// the word before the caret is replaced when the keyword begins with it,
// the keyword is quoted when it needs quotes, one space follows it, and the
// caret goes after that.
void kwsearchInsertKeyword(vtextitem *field, const char *keyword, int32_t position);
// The completion command's work on the bound field: beeps and changes
// nothing when the word at the start of the selection cannot be completed.
void kwsearchComplete(void);

// ---- the steps ------------------------------------------------------------------------------------

// The word at the position of the text (length characters, NULs allowed):
// written to `word` (kwsearchWORD_SIZE bytes, NUL-terminated, cut to
// kwsearchWORD_MAX characters), its start to *start and whether it lies
// inside quotes to *quoted (either may be null). A position outside the
// text is clamped to it. Answers the word's full length (before cutting).
int32_t kwsearchWordAt(const char *text, int32_t length, int32_t position, char *word, int32_t *start,
                       int *quoted);
// The same over a text of the text model.
int32_t kwsearchTextWordAt(vtext *text, int32_t position, char *word, int32_t *start, int *quoted);
// The row whose column-0 text best matches the word as a case-folded
// prefix, or -1 when no row shares a first character with it.
int32_t kwsearchFindKeyword(vlist *list, const char *word);
// What completing the word against the list would insert: 1 with the row
// of the keyword when the word is a case-folded prefix of exactly one
// keyword in the run of matching rows (the text to add is the keyword from
// the word's length on, possibly empty); 0 when it cannot be completed.
int kwsearchCompletion(vlist *list, const char *word, int32_t *row);
// The keyword as it goes into a query: in double quotes when it holds a
// quote, a parenthesis or white space, in single quotes when it holds a
// double quote, as it is otherwise. Written to `out` (at most size - 1
// characters and a NUL); answers the length it needs.
int32_t kwsearchQuoteKeyword(const char *keyword, char *out, int32_t size);
// The lookup on the list view: unless suspended or the word equals the
// last one looked up, selects the best-matching keyword alone and scrolls
// it to the top (or unselects everything when none matches).
void kwsearchLookupWord(vlistview *keywords, const char *word);
// Forgets the last word looked up.
void kwsearchResetLookup(void);
