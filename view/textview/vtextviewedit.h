// Editing a text view: the edit commands that keys, menus and programs
// issue, their selector numbers, and the dictionary the class command
// space holds them in.
//
// A key or menu item names a command; the view's class command space maps
// the name to a command object from this dictionary. A selector command
// sends its number to the view's vobjectIssueSelector (slot 34) with an
// argument dictionary; a synthetic command issues another command by name
// with preset argument values. The view also handles the dialog item's
// generic selectors (vdialogItemSELECT, MOVE_FOCUS, BEGIN..PAGE_DOWN and
// CUT..CLEAR).
#pragma once

#include "resource/objects/vcommand.h"
#include "runtime/vdict.h"
#include "view/textview/vtextview.h"

// ---- selector numbers of the edit commands --------------------------------------------------------

enum : int {
  vtextviewSELECT_NEXT_WORD = 29,
  vtextviewSELECT_PREVIOUS_WORD = 30,
  vtextviewSELECT_START_OF_LINE = 31,
  vtextviewSELECT_END_OF_LINE = 32,
  vtextviewSELECT_TOP_OF_VIEW = 33,
  vtextviewSELECT_BOTTOM_OF_VIEW = 34,
  vtextviewSELECT_SELECT_RANGE = 35,
  vtextviewSELECT_GOTO_LINE = 36,
  vtextviewSELECT_APPLY_STYLE = 37,
  vtextviewSELECT_APPLY_RULER = 38,
  vtextviewSELECT_SELECT_ALL = 39,
  vtextviewSELECT_TRANSPOSE = 40,
  vtextviewSELECT_DISPLAY_SELECTION = 41,
  vtextviewSELECT_DELETE_LINE = 42,
  vtextviewSELECT_DELETE_TO_END_OF_LINE = 43,
  vtextviewSELECT_DELETE_CHARACTER = 44,
  vtextviewSELECT_NEW_LINE = 45,
  vtextviewSELECT_SCROLL_UP_LINE = 46,
  vtextviewSELECT_SCROLL_DOWN_LINE = 47,
  vtextviewSELECT_BACKSPACE = 48,
  vtextviewSELECT_RECTANGULAR_EDIT = 49,
  vtextviewSELECT_OVERSTRIKE_EDIT = 50,
  vtextviewSELECT_AUTO_INDENT = 51,
  vtextviewSELECT_SHIFT = 52,
  vtextviewSELECT_UPPER_CASE = 53,
  vtextviewSELECT_LOWER_CASE = 54,
  vtextviewSELECT_CAPITALIZE = 55,
  vtextviewSELECT_TOGGLE_CASE = 56,
  vtextviewSELECT_SHOW_INVISIBLES = 57,
  vtextviewSELECT_SHOW_KEY_CODE = 58,
  vtextviewSELECT_SHOW_HIDDEN_TEXT = 59,
  vtextviewSELECT_SORT_LINES = 60,
  vtextviewSELECT_RETURN = 61,
  vtextviewSELECT_TAB = 62,
  vtextviewSELECT_SPACE = 63,
  vtextviewSELECT_DRAG_DROP_EDIT = 64,
  vtextviewSELECT_DUPLICATE = 65,
  vtextviewSELECT_SELECT_BLOCK = 66,
  vtextviewSELECT_EXTEND_SELECT = 67,
};

// The lowest and highest edit command selector.
inline constexpr int vtextviewSELECT_FIRST = vtextviewSELECT_NEXT_WORD;
inline constexpr int vtextviewSELECT_LAST = vtextviewSELECT_EXTEND_SELECT;

// ---- the command tables ---------------------------------------------------------------------------

// A selector command: its name and number.
typedef struct vtextviewEditSelector {
  const char *name;
  int selector;
} vtextviewEditSelector;

// A synthetic command: its name, the command it issues and one or two
// preset values (the first an interned name, the second, when present, a
// plain integer; name null when absent).
typedef struct vtextviewEditSynthetic {
  const char *name;
  const char *base;
  const char *firstName;
  const char *firstValue;
  const char *secondName;
  int secondValue;
} vtextviewEditSynthetic;

inline constexpr int vtextviewEDIT_SELECTOR_COUNT = 39;
inline constexpr int vtextviewEDIT_SYNTHETIC_COUNT = 23;

// The 39 selector commands and the 23 synthetic commands, in table order.
extern const vtextviewEditSelector vtextviewEditSelectors[vtextviewEDIT_SELECTOR_COUNT];
extern const vtextviewEditSynthetic vtextviewEditSynthetics[vtextviewEDIT_SYNTHETIC_COUNT];

// The edit command dictionary (interned name -> command object), built by
// the text view's module set-up and freed at exit; none before.
vdict *vtextviewGetEditCommandDict(void);

// ---- the view's edit operations -------------------------------------------------------------------

// The dispatcher (slot 34) and the query (slot 35) of the text view class.
int vtextviewIssueSelector(vtextview *view, int selector, vdict *arguments);
int vtextviewQuerySelector(vtextview *view, int selector, vdict *arguments);
// Types one character at the selection (TypeChar), closes the undo group
// "Typing" and scrolls the selection into view; 0 without a text or a
// selection.
int vtextviewTypeChar(vtextview *view, int character);
