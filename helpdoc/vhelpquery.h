// The keyword query parser: what the user types into the Search dialog
// (printing AND (fonts OR colours)) into a constraint tree for a help domain.
//
// Words are keywords; parentheses group; a quoted text (' or ") is one
// token. The operator words come from the application's resources: the
// string arrays AND and OR of the dictionary "Search Keywords", read on the
// first parse. A token is an operator when it is a prefix of one of the
// words, compared ignoring case and accents ("a", "An" and "o" are
// operators with the words AND and OR), quoted or not. Terms side by side
// mean OR; after an AND word terms join with AND until an OR word comes;
// no precedence.
#pragma once

#include "helpdoc/vhelpdomain.h"

// Bounds of one query: groups nested deeper than this, or more terms than
// this, raise Arg (the tree built so far is destroyed). Terms are the
// keywords and the empty groups, which join the tree as terms too: past the
// bound a keyword raises "the search query holds too many keywords", an
// empty group "the search query holds too many terms".
inline constexpr int hqueryMAX_DEPTH = 64;
inline constexpr int hqueryMAX_KEYWORDS = 1000;

// The tree of the NUL-terminated query, or null when it holds no keyword.
// The text is written to: closing quotes become blanks. A missing "Search
// Keywords", AND or OR raises the resource layer's exception; the next
// parse tries to read the words again.
hdomainConstraint *hqueryParse(char *query);
