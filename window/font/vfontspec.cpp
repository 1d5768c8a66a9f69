// Font specifications: parsing them into terms, matching faces, finding
// and deriving fonts, and the canonical specification of a font.
#include <cstring>

#include "resource/prefs/vnum.h"
#include "runtime/varray.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/font/vfont.h"
#include "window/font/vfont_int.h"

using namespace vfontinternal;

namespace {

// Turns specification strings into fonts, and fonts back into canonical strings. A find interns
// the string and tries the cache; on a miss it has the families registered, parses the string into
// terms, and narrows a copy of the face list by those terms and then by the default ones. The
// first face left is taken at the first size or matrix given, or at 12 points. Parsing only looks
// names up, so registration has to come before it. Deriving is a find on the given text followed
// by the font's own canonical string.
const vmatrix kDefaultMatrix = {12, 0, 0, 12, 0, 0};

// The returned pointer is good only until the next call, which may move the array. The array grows
// to 8, 16, 32 and so on, and each term starts zeroed, so its names are null until set.
vfontTerm *newTerm(vfontTermList *list, uint8_t kind) {
  if (list->count == list->capacity) {
    int capacity = list->capacity ? list->capacity * 2 : 8;
    list->terms = static_cast<vfontTerm *>(vmemRealloc(list->terms, sizeof(vfontTerm) * static_cast<size_t>(capacity)));
    list->capacity = capacity;
  }
  vfontTerm *term = &list->terms[list->count++];
  std::memset(term, 0, sizeof *term);
  term->kind = kind;
  return term;
}

// The position of the first of the stop characters from `from`, or the end.
size_t findStop(const char *text, size_t from, size_t length, const char *stops) {
  while (from < length && !std::strchr(stops, text[from])) ++from;
  return from;
}

// Walks the text once, with each branch returning the position where its term ended.
// "Times-face:Bold Italic-12" gives a word term Times, face terms Bold and Italic, and a size term
// 12. The scratch buffer is as long as the whole text plus a zero, so any single term fits in it.
class Parser {
 public:
  Parser(const char *text, vfontTermList *list)
      : text_(text), length_(std::strlen(text)), list_(list),
        scratch_(static_cast<char *>(vmemAlloc(length_ + 1))) {}

  void parse() {
    size_t at = 0;
    bool faceWords = false;
    while (at < length_) {
      uint8_t negated = 0;
      // After a final "~" the position is on the terminating zero, which reads as an empty word
      // and makes no term.
      if (text_[at] == '~') negated = vfontTermNEGATED, ++at;
      if (faceWords) {
        at = textTerm(vfontTermFACE | negated, at, " -", true);
      } else if (keyword(at, "family:")) {
        // An empty text after a keyword still makes a term, because "foundry:" or "encoding:" with
        // nothing behind it asks for the empty name that a family may carry.
        at = textTerm(vfontTermFAMILY | negated, at + 7, "-", false);
      } else if (keyword(at, "face:")) {
        at = textTerm(vfontTermFACE | negated, at + 5, " -", false);
        faceWords = true;
      } else if (keyword(at, "size:") || (text_[at] >= '0' && text_[at] <= '9')) {
        // A leading digit is already part of the number; otherwise the five characters of "size:"
        // are skipped.
        if (text_[at] < '0' || text_[at] > '9') at += 5;
        size_t end = findStop(text_, at, length_, "-");
        double size = vnumParseReal(text_ + at, end - at, nullptr);
        newTerm(list_, vfontTermSIZE | negated)->matrix = sizeMatrix(size);
        at = end;
      } else if (keyword(at, "matrix:") || text_[at] == '[') {
        if (text_[at] != '[') at += 7;
        // Without a "]" the matrix text runs to the end of the specification.
        size_t end = findStop(text_, at, length_, "]");
        if (end < length_) ++end;  // the term ends after the "]"
        std::memcpy(scratch_.get(), text_ + at, end - at);
        scratch_.get()[end - at] = '\0';
        vmatrix matrix;
        vmatrixParse(scratch_.get(), &matrix);
        checkFinite(&matrix);
        newTerm(list_, vfontTermMATRIX | negated)->matrix = matrix;
        at = end;
      } else if (keyword(at, "foundry:")) {
        at = textTerm(vfontTermFOUNDRY | negated, at + 8, "-", false);
      } else if (keyword(at, "encoding:")) {
        at = textTerm(vfontTermENCODING | negated, at + 9, "-", false);
      } else if (keyword(at, "device:")) {
        size_t end = findStop(text_, at + 7, length_, "-");
        int32_t driver = vnumParseInteger(text_ + at + 7, end - at - 7, nullptr);
        // The check also protects the face matching, which shifts a 32-bit mask by this index.
        if (driver < 0 || driver >= registry()->driverCount)
          _vexGenerate(&vexArgRangeClass, vexSetMessage, "font driver not registered", vexSetProcedureName,
                       "vfontFind", vexEND);
        newTerm(list_, vfontTermDRIVER | negated)->driver = driver;
        at = end;
      } else {
        at = textTerm(vfontTermWORD | negated, at, "-", true);
      }
      // After a term: a "-" ends face-word mode, a blank is skipped.
      if (at < length_ && text_[at] == '-') {
        ++at;
        faceWords = false;
      } else if (at < length_ && text_[at] == ' ') {
        ++at;
      }
    }
  }

 private:
  bool keyword(size_t at, const char *word) const {
    return vcharCompareFoldedBounded(text_ + at, word, std::strlen(word)) == 0;
  }

  // A term of the text from `start` to the first stop character; an empty
  // or blank one makes no term when `skipEmpty` is set.
  size_t textTerm(uint8_t kind, size_t start, const char *stops, bool skipEmpty) {
    size_t end = findStop(text_, start, length_, stops);
    size_t n = end - start;
    // The run of blanks can go past the stop when the stop is itself a blank, hence >= and not ==.
    if (skipEmpty && std::strspn(text_ + start, " ") >= n) return end;
    vfontTerm *term = newTerm(list_, kind);
    // A text that was never interned gives null, which equals no registered name; a negated term
    // then matches every face.
    term->text.name = vnameFind(vscribeSized(text_ + start, n));
    if (n > 0) {
      std::memcpy(scratch_.get(), text_ + start, n);
      int first = static_cast<unsigned char>(scratch_.get()[0]);
      int lower = vcharLower(first);
      // "times" also tries "Times", and "Times" also tries "times". Only the first letter is
      // swapped, so "TIMES" tries "tIMES" and does not find "Times".
      scratch_.get()[0] = static_cast<char>(lower != first ? lower : vcharUpper(first));
      term->text.variant = vnameFind(vscribeSized(scratch_.get(), n));
    }
    return end;
  }

  const char *text_;
  size_t length_;
  vfontTermList *list_;
  vguard<char, vmemFree> scratch_;
};

bool matchesName(const vfontTerm *term, const vname *name) {
  // Names are interned, so comparing pointers compares texts.
  return name == term->text.name || name == term->text.variant;
}

bool matchesFaceWord(const vfontFace *face, const vfontTerm *term) {
  // The whole name is tried before its words: in "Times-Bold Italic" the second term is the single
  // text "Bold Italic", which only a full face name can equal.
  if (matchesName(term, face->name)) return true;
  for (uint32_t i = 0; i < face->words->count; ++i)
    if (matchesName(term, face->words->words[i])) return true;
  return false;
}

// Keeps the candidates each term matches, in order: a term that matches none
// is ignored, and filtering ends once one candidate is left.
void filter(vfontFace **candidates, int *count, vfontFace **kept, const vfontTermList *terms) {
  // The count never drops to zero here, and the order of the candidates is kept. If none of 4
  // faces matches the first term and 2 match the second, those 2 remain.
  for (int t = 0; t < terms->count && *count > 1; ++t) {
    int n = 0;
    for (int i = 0; i < *count; ++i)
      if (_vfontFaceMatches(candidates[i], &terms->terms[t])) kept[n++] = candidates[i];
    if (n == 0) continue;
    std::memcpy(candidates, kept, sizeof *kept * static_cast<size_t>(n));
    *count = n;
  }
}

void freeTerms(vfontTermList *list) { _vfontFreeTerms(list); }

}  // namespace

void _vfontParseSpec(const char *specification, vfontTermList *list) {
  Parser parser(specification, list);
  parser.parse();
}

void _vfontFreeTerms(vfontTermList *list) {
  vmemFree(list->terms);
  *list = vfontTermList{};
}

int _vfontFaceMatches(vfontFace *face, const vfontTerm *term) {
  const vfontFamily *family = face->family;
  bool result = false;
  switch (_vfontTermKind(term)) {
    case vfontTermFAMILY:
      result = matchesName(term, family->name);
      break;
    case vfontTermFOUNDRY:
      result = matchesName(term, family->foundry);
      break;
    case vfontTermENCODING:
      result = matchesName(term, family->encoding);
      break;
    case vfontTermWORD:
      result = matchesName(term, family->name) || matchesName(term, family->foundry) ||
               matchesName(term, family->encoding) || matchesFaceWord(face, term);
      break;
    case vfontTermFACE:
      result = matchesFaceWord(face, term);
      break;
    case vfontTermMATRIX:
    case vfontTermSIZE: {
      // Only an exactly equal font that some driver has registered counts. Fonts that a find
      // creates start without a driver, so earlier finds alone do not make a face match a size.
      vfont *font = _vfontNearestSize(face, &term->matrix, -1);
      result = font && vmatrixCompare(font->matrix, &term->matrix, nullptr) == 0 && font->driverMask != 0;
      break;
    }
    case vfontTermDRIVER:
      result = (face->driverMask >> term->driver) & 1;
      break;
  }
  return (term->kind & vfontTermNEGATED) ? !result : result;
}

// The new terms and the copy of the text are complete before the old ones are freed, so a raise
// while parsing leaves the previous defaults in force.
void vfontSetDefaultSpec(vscribe *specification) {
  vscribeGuard held(specification);
  Registry *r = registry();
  vguard<char, vcharFreeString> text(static_cast<char *>(vcharStringFromScribe(held.release())));
  vfontTermList terms{};
  vguard<vfontTermList, freeTerms> termsHeld(&terms);
  _vfontParseSpec(text.get(), &terms);
  char *kept = static_cast<char *>(vmemAlloc(std::strlen(text.get()) + 1));
  std::strcpy(kept, text.get());
  termsHeld.release();
  _vfontFreeTerms(&r->defaults);
  r->defaults = terms;
  vmemFree(r->defaultsText);
  r->defaultsText = kept;
}

vfont *vfontFind(vscribe *specification) {
  vscribeGuard held(specification);
  Registry *r = registry();
  const vname *spec = vnameIntern(held.release());
  // The key is the text itself, so "12" and "size:12" are cached separately. A cached answer is
  // not affected by a later change of the default terms.
  if (auto *cached = static_cast<vfont *>(const_cast<void *>(vdictGet(r->cache, spec)))) return cached;
  findFamiliesFor(r, spec);
  // Guarantees at least one face, which the use of the first candidate below depends on.
  ensureFonts(r);
  sortFaces(r);

  vfontTermList terms{};
  vguard<vfontTermList, freeTerms> termsHeld(&terms);
  _vfontParseSpec(spec, &terms);
  // Points into the term list, which stays alive until the function returns. The size applies even
  // when its term matches no face and is ignored by the filter.
  const vmatrix *matrix = &kDefaultMatrix;
  for (int t = 0; t < terms.count; ++t) {
    int kind = _vfontTermKind(&terms.terms[t]);
    if (kind == vfontTermSIZE || kind == vfontTermMATRIX) {
      matrix = &terms.terms[t].matrix;
      break;
    }
  }

  int count = varrayCount(r->faces);
  vguard<vfontFace *, vmemFree> candidates(static_cast<vfontFace **>(vmemAlloc(sizeof(vfontFace *) * count)));
  vguard<vfontFace *, vmemFree> kept(static_cast<vfontFace **>(vmemAlloc(sizeof(vfontFace *) * count)));
  // Filtering overwrites its array, so it works on a copy and leaves the registry's sorted list
  // intact.
  std::memcpy(candidates.get(), r->faces, sizeof(vfontFace *) * count);
  filter(candidates.get(), &count, kept.get(), &terms);
  filter(candidates.get(), &count, kept.get(), &r->defaults);

  vfont *font = vfontRegisterSize(candidates.get()[0], matrix, -1);
  // Reached only after everything succeeded, so a find that raises is tried afresh next time.
  vdictSet(r->cache, spec, font);
  return font;
}

vfont *vfontDerive(vfont *font, vscribe *specification) {
  vscribeGuard held(specification);
  const vname *own = vfontGetSpec(font);
  // The given terms come first and so filter first, and the first size wins: "size:18" on a
  // 12-point font gives "size:18-family:...-size:12-...", found at 18. The "-" also ends a list of
  // face words that the given text leaves open.
  return vfontFind(vscribeCatenate(held.release(), vscribeLiteral("-"), vnameScribe(own), nullptr));
}

const vname *vfontGetSpec(vfont *font) {
  if (font->spec) return font->spec;
  const vfontFace *face = font->face;
  const vfontFamily *family = face->family;
  char matrixText[vmatrixFORMAT_SIZE];
  vscribe *size = nullptr;
  if (font->flags & vfontPOINT_SIZE) {
    // For a plain point size a equals d, so d alone is the size.
    vstr *points = vstrFromScribe(vnumPrintRealDefault(font->matrix->d), nullptr);
    // A size printed with an exponent below 1 holds a "-", which would end
    // the term: such a size is written as a matrix.
    if (std::strchr(points, '-'))
      vstrDestroy(points);
    else
      size = vscribeCatenate(vscribeLiteral("size:"), vstrScribe(points), nullptr);
  }
  if (!size) {
    vmatrixFormat(font->matrix, matrixText);
    size = vscribeCatenate(vscribeLiteral("matrix:"), vscribeString(matrixText), nullptr);
  }
  font->spec = vnameIntern(vscribeCatenate(vscribeLiteral("family:"), vnameScribe(family->name),
                                           vscribeLiteral("-face:"), vnameScribe(face->name), vscribeLiteral("-"),
                                           size, vscribeLiteral("-encoding:"), vnameScribe(family->encoding),
                                           vscribeLiteral("-foundry:"), vnameScribe(family->foundry), nullptr));
  return font->spec;
}

// A stored font that is not registered here still loads as some font, since terms that match no
// face are ignored.
vfont *vfontLoad(vresource resource) { return vfontFind(vnameScribe(vresourceGetTag(resource, nullptr))); }

void vfontStore(vfont *font, vresource resource) { vresourceSetTag(resource, nullptr, vfontGetSpec(font)); }
