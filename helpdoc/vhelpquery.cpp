// The keyword query parser: tokens, the operator words read from the
// application's resources, and one level of the query at a time.
#include "helpdoc/vhelpquery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "helpdoc/vhelpdoc_int.h"
#include "helpdoc/vhelpdomain_int.h"
#include "runtime/vcharset.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "window/app/vapp.h"

namespace {

struct WordList {
  vstr **words;
  int32_t count;
  // Length of the longest word in the list; isOperator uses it to reject longer tokens before
  // comparing any word.
  size_t longest;
};

struct QueryModule {
  bool loaded;
  bool exitHandler;
  WordList andWords;
  WordList orWords;
};
QueryModule module;

void freeWords(WordList *list) {
  for (int32_t i = 0; i < list->count; i++) vstrDestroy(list->words[i]);
  vmemFree(list->words);
  *list = WordList{};
}

void stopModule() {
  freeWords(&module.andWords);
  freeWords(&module.orWords);
  // Clearing the flags along with the lists makes a later parse read the words and register the
  // exit handler again.
  module = QueryModule{};
}

// Reads the array of strings into the list (left empty when it raises).
void readWords(vresource keywords, const char *tag, WordList *list) {
  vresource array = vresourceGet(keywords, vnameInternLiteral(tag));
  uint32_t count = vresourceCount(array);
  // Keeps both the byte size of the array and the int32_t count within range.
  if (count > uint32_t(INT32_MAX / sizeof(vstr *))) helpdocRaiseArg("too many search keywords");
  WordList made{};
  struct Undo {
    WordList *list;
    ~Undo() {
      if (list) freeWords(list);
    }
  } undo{&made};
  if (count) made.words = static_cast<vstr **>(vmemAllocZeroed(count * sizeof(vstr *)));
  for (uint32_t i = 0; i < count; i++) {
    made.words[i] = vstrFromScribe(vresourceGetElementScribe(array, i), nullptr);
    // The count goes up only once the word exists, so if a later element raises, undo destroys
    // exactly the words made so far.
    made.count = int32_t(i + 1);
    made.longest = std::max(made.longest, vstrLength(made.words[i]));
  }
  // Disarms the cleanup, since the words now pass to the caller's list.
  undo.list = nullptr;
  *list = made;
}

void loadWords() {
  if (module.loaded) return;
  // Tracked apart from loaded because reading the words can raise after the handler is registered;
  // the next attempt must not register it twice.
  if (!module.exitHandler) {
    vmoduleAddExitHandler(stopModule);
    module.exitHandler = true;
  }
  vapplication *application = vapplicationGetCurrent();
  vresource root = application && application->file ? application->file->root : 0;
  vresource keywords = vresourceGet(root, vnameInternLiteral("Search Keywords"));
  WordList andWords{}, orWords{};
  readWords(keywords, "AND", &andWords);
  // andWords is still a local here, so it has to be freed by hand if the second read raises. The
  // module lists are set only after both reads succeed.
  vexWITH_HANDLING {
    readWords(keywords, "OR", &orWords);
  } vexON_EXCEPTION {
    freeWords(&andWords);
    vexRERAISE();
  } vexEND_HANDLING;
  module.andWords = andWords;
  module.orWords = orWords;
  module.loaded = true;
}

bool isSpace(char c) { return (vcharClassTable[static_cast<unsigned char>(c)] & vcharCLASS_SPACE) != 0; }

struct Token {
  const char *start;
  size_t length;  // 0: no further token
};

// The next token from `*at`, which moves past it. A token of length 0 ends
// the query: `*at` is left at the end of the text, so every enclosing
// group ends there too.
Token nextToken(char **at) {
  char *p = *at;
  while (*p && isSpace(*p)) p++;
  Token token{p, 0};
  if (*p == '\'' || *p == '"') {
    char *close = std::strchr(p + 1, *p);
    // An unclosed quote or an empty pair ends the whole query: fonts "" colours yields only fonts.
    if (!close || close == p + 1) {
      *at = p + std::strlen(p);
      return Token{*at, 0};
    }
    *close = ' ';
    // The token points into the query text and leaves out both quotes, so 'a b' gives length 3.
    token = Token{p + 1, size_t(close - (p + 1))};
    *at = close + 1;
    return token;
  }
  if (*p == '(' || *p == ')') {
    *at = p + 1;
    return Token{p, 1};
  }
  // A quote inside a word does not end it: don't is one token.
  char *end = p;
  while (*end && !isSpace(*end) && *end != '(' && *end != ')') end++;
  *at = end;
  return Token{p, size_t(end - p)};
}

// Comparing only token.length characters is what accepts prefixes: "an" matches AND on two
// characters, while "andy" is longer than a longest word of 3 and is refused at once.
bool isOperator(const Token &token, const WordList &list) {
  if (token.length == 0 || token.length > list.longest) return false;
  for (int32_t i = 0; i < list.count; i++) {
    if (vcharCompareFoldedBounded(token.start, list.words[i], token.length) == 0) return true;
  }
  return false;
}

enum Mode { NOTHING = 0, AND = 1, OR = 2, TERM = 3 };

// Shared by all levels of one parse: a group resumes reading where its inner group stopped, and
// the count covers the whole query rather than one level.
struct Parse {
  char *at;
  int keywords;
};

// Builds the tree left to right, each new term joining everything read so far at this level: a OR
// b AND c becomes (a OR b) AND c. The caller owns the result, which is null for an empty group.
hdomainConstraint *parseLevel(Parse *parse, int depth) {
  hdomainConstraintGuard tree;
  Mode mode = NOTHING;
  for (;;) {
    Token token = nextToken(&parse->at);
    if (token.length == 0) return tree.release();
    // AND words are tried first, so a prefix common to both lists means AND. Of several operators
    // in a row, the last one counts.
    if (isOperator(token, module.andWords)) {
      mode = AND;
      continue;
    }
    if (isOperator(token, module.orWords)) {
      mode = OR;
      continue;
    }
    hdomainConstraintGuard term;
    if (token.length == 1 && *token.start == '(') {
      // The outermost level is depth 0, so 64 nested groups pass and the 65th raises.
      if (depth >= hqueryMAX_DEPTH) helpdocRaiseArg("the search query nests groups too deeply");
      term = hdomainConstraintGuard(parseLevel(parse, depth + 1));
      // An empty group holds no keyword yet still joins the tree as a
      // term: it counts against the same bound, so a run of "()" cannot
      // grow the tree without end.
      if (!term.get() && ++parse->keywords > hqueryMAX_KEYWORDS)
        helpdocRaiseArg("the search query holds too many terms");
    } else if (token.length == 1 && *token.start == ')') {
      return tree.release();
    } else {
      if (++parse->keywords > hqueryMAX_KEYWORDS) helpdocRaiseArg("the search query holds too many keywords");
      term = hdomainConstraintGuard(hdomainCreateKeywordConstraint(vscribeSized(token.start, token.length)));
    }
    switch (mode) {
      case NOTHING:
        tree = std::move(term);
        mode = TERM;
        break;
      case AND: {
        // The guards let go only after the join has returned; if it raises, they still own and
        // destroy both operands.
        hdomainConstraint *joined = hdomainCreateAndConstraint(tree.get(), term.get());
        tree.release();
        term.release();
        tree = hdomainConstraintGuard(joined);
        break;
      }
      case OR:
      case TERM: {
        hdomainConstraint *joined = hdomainCreateOrConstraint(tree.get(), term.get());
        tree.release();
        term.release();
        tree = hdomainConstraintGuard(joined);
        mode = OR;
        break;
      }
    }
  }
}

}  // namespace

hdomainConstraint *hqueryParse(char *query) {
  // Runs before the null check, so even a null query loads the words and can raise.
  loadWords();
  if (!query) return nullptr;
  Parse parse{query, 0};
  return parseLevel(&parse, 0);
}
