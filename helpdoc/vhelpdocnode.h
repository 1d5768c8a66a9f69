// Node texts: a node's stored text turned into a vhelpdocText with its
// character styles, paragraph rulers, link runs and inline images.
//
// A node text (element i of NodeBlock's NodeTexts for node i) holds Text
// (the characters), TextAttributes (parallel integer arrays Attribute,
// Extra, Offsets, Lengths: one run each), LinkList (dictionaries LinkType,
// Offset, Length, Context, and Document for links into another document)
// and Image (parallel arrays Offsets and Name: an image before that
// character of Text). Without Text the node text is empty and nothing else
// is read.
//
// What the build makes of damaged or unusual stored values:
//   - runs, links and images are clipped to the characters of Text and
//     skipped when nothing is left; a ruler run of length 0 inside the
//     text takes the paragraph at its offset;
//   - a run the text model cannot lay out is ignored, as an unknown code
//     is: a 16.16 Extra or a paragraph spacing outside -32768..32767, a
//     tab width of 0 or less, a size outside 1..1000, a font number
//     outside the font table;
//   - links and images are sorted by offset (stably) before they are
//     applied, so stored order does not matter; an image's position counts
//     the images actually inserted before it.
// Recalculation is suspended from the first run to the end of the build,
// so styles, rulers and images cost one layout whatever their number.
#pragma once

#include <cstdint>

#include "helpdoc/vhelpdoctext.h"

// The attribute codes of TextAttributes.
enum : int32_t {
  helpdocATTR_PLAIN = 0,          // every style removed
  helpdocATTR_BOLD = 1,           // the shared Bold style
  helpdocATTR_ITALIC = 2,         // the shared Italic style
  helpdocATTR_FONT = 3,           // font number Extra of the document's font table
  helpdocATTR_SIZE = 4,           // a new style, Size = Extra
  helpdocATTR_FIRST_INDENT = 5,   // a new ruler, FirstLineIndent = Extra (16.16)
  helpdocATTR_LEFT_INDENT = 6,    // a new ruler, LeftIndent = Extra (16.16)
  helpdocATTR_WRAP = 7,           // a wrapping ruler, right margin = view width - Extra
  helpdocATTR_LEFT = 8,           // the shared rulers Justification Left,
  helpdocATTR_RIGHT = 9,          //   Right,
  helpdocATTR_CENTER = 10,        //   Center,
  helpdocATTR_FULL = 11,          //   Full
  helpdocATTR_TAB_WIDTH = 12,     // a new ruler, TabWidth = Extra (16.16)
  helpdocATTR_TAB_STOP = 13,      // 13 to 16: a tab stop at Extra (16.16), TabType code - 13
  helpdocATTR_TAB_STOP_LAST = 16,
  helpdocATTR_SPACE_BEFORE = 17,  // a new ruler, SpacingBefore = Extra
  helpdocATTR_SPACE_AFTER = 18,   // a new ruler, SpacingAfter = Extra
};

// The bounds the build keeps to.
inline constexpr int32_t helpdocMAX_UNITS = 32767;  // widths, margins, spacings, 16.16 Extras
inline constexpr int32_t helpdocMIN_UNITS = -32768;
inline constexpr int32_t helpdocMAX_SIZE = 1000;

// A new text of the node (of the document's loaded node table; Arg
// otherwise), owned by the caller. A missing required value raises the
// resource layer's exception and nothing is returned.
vhelpdocText *helpdocGetNodeText(helpdocDocument *document, helpdocNode *node);
// Destroys it with its link records and wrapping rulers.
void helpdocDestroyNodeText(vhelpdocText *text);
// The view width in whole units, 0..32767 (Arg/Range otherwise, nothing
// changed). Not 0: every wrapping ruler's right margin becomes the width
// less its wrap offset, kept within 0..32767, and the text is recalculated.
void helpdocSetTextWidth(vhelpdocText *text, int32_t width);
// The link whose run holds the position, a click position: Offset <
// position <= Offset + Length. Null when none.
helpdocLink *helpdocFindLink(vhelpdocText *text, int32_t position);
