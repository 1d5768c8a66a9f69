// The font registry: drivers, families, faces and fonts with their
// per-driver words, interned matrices, sorting, and the nearest font of a
// face.
#include "window/font/vfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/varray.h"
#include "runtime/vcharset.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "window/font/vfont_int.h"
#include "window/font/vfont_testing.h"

using namespace vfontinternal;

namespace {

// Plain data only: the registry lives for the process.
Registry state;

// Start size of the open-addressed matrix table. With at least four slots to be kept free, adding
// the 29th matrix leaves only three and doubles the table to 64.
constexpr uint32_t kFirstMatrixSlots = 32;
// Free slots the table keeps after each insertion. The probing loops have no other end than an
// empty slot, so the table must never fill up.
constexpr uint32_t kMinimumFreeMatrixSlots = 4;

[[noreturn]] void raiseRange(const char *message, const char *procedure) {
  _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

// Lets a negative driver through: in the registering calls it means no particular driver, and
// addDriver then sets no bit. Only numbers not yet handed out by vfontRegisterDriver raise.
void checkDriver(int driver, const char *procedure) {
  if (driver >= state.driverCount) raiseRange("font driver not registered", procedure);
}

// Stricter than checkDriver because the setters index driverWords with the number, so a negative
// one must raise here too.
void checkSetterDriver(int driver, const char *procedure) {
  if (driver < 0 || driver >= state.driverCount) raiseRange("font driver not registered", procedure);
}

// Sized by capacity, not by the number of drivers, so registering a driver needs no reallocation
// until the capacity is used up. Each family, face and font owns one such array, and a word is
// zero until its driver sets it.
vword *newDriverWords() {
  return static_cast<vword *>(vmemAllocZeroed(sizeof(vword) * static_cast<size_t>(state.driverCapacity)));
}

// Bit n of the mask stands for driver n. A driver below 0 leaves the mask alone, so a record may
// exist that no driver has claimed.
void addDriver(uint32_t *mask, int driver) {
  if (driver >= 0) *mask |= 1u << driver;
}

template <typename T>
T *newList(int capacity) {
  T *list = static_cast<T *>(varrayCreate(sizeof(T), 0, capacity));
  varraySetGrowStep(list, -1);
  return list;
}

template <typename T>
void append(T **list, T item) {
  varrayAppend(reinterpret_cast<void **>(list), &item, sizeof item);
}

// ---- matrices ---------------------------------------------------------------------------------

uint32_t matrixHash(const vmatrix *m) {
  // The floats are hashed by their bits, to agree with sameBits. 0.0 and -0.0 therefore count as
  // different matrices and get separate records.
  uint32_t words[6];
  static_assert(sizeof words == sizeof *m, "six single-precision numbers");
  std::memcpy(words, m, sizeof words);
  uint32_t sum = 0;
  // The sum wraps on overflow, which does no harm. It ignores position, so matrices with the same
  // six numbers in another order collide and are told apart by probing.
  for (uint32_t w : words) sum += w;
  return sum;
}

bool sameBits(const vmatrix *a, const vmatrix *b) { return std::memcmp(a, b, sizeof *a) == 0; }

// Used only to refill a larger table: the records are known to differ, so it looks for an empty
// slot without comparing. The caller must pass a table with at least one free slot.
void placeMatrix(const vmatrix **slots, uint32_t count, const vmatrix *m) {
  uint32_t i = matrixHash(m) % count;
  while (slots[i]) i = (i + 1) % count;
  slots[i] = m;
}

// The registry's record equal (bit for bit) to the matrix, added when new.
const vmatrix *internMatrix(const vmatrix *m) {
  // Done before hashing, so that no infinite or NaN matrix ever gets into the table.
  checkFinite(m);
  uint32_t i = matrixHash(m) % state.matrixSlots;
  // Linear probing from the hash's slot, wrapping at the end. The first empty slot proves the
  // matrix absent and is also where the new record goes, so i must stay unchanged until the store
  // below.
  for (; state.matrices[i]; i = (i + 1) % state.matrixSlots)
    if (sameBits(state.matrices[i], m)) return state.matrices[i];
  vmatrix *record = static_cast<vmatrix *>(vpoolAlloc(state.matrixPool));
  *record = *m;
  state.matrices[i] = record;
  ++state.matrixCount;
  // Checked after the insertion, so the next call always starts with free slots. The records stay
  // where they are in the pool and only the slot array is replaced, so matrix pointers held by
  // fonts remain valid.
  if (state.matrixSlots - state.matrixCount < kMinimumFreeMatrixSlots) {
    uint32_t grown = state.matrixSlots * 2;
    const vmatrix **slots = static_cast<const vmatrix **>(vmemAllocZeroed(sizeof(vmatrix *) * grown));
    // Each record must be placed anew because its slot depends on the table size: a hash of 40
    // starts at slot 8 of 32, but at slot 40 of 64.
    for (uint32_t k = 0; k < state.matrixSlots; ++k)
      if (state.matrices[k]) placeMatrix(slots, grown, state.matrices[k]);
    vmemFree(state.matrices);
    state.matrices = slots;
    state.matrixSlots = grown;
  }
  return record;
}

// ---- ordering -----------------------------------------------------------------------------------

int byteCompare(const vname *a, const vname *b) {
  // Equal pointers save the comparison, which is the common case for interned names. The order is
  // by bytes, so capitals sort before small letters.
  return a == b ? 0 : std::strcmp(a, b);  // strcmp compares as unsigned bytes
}

// Orders by name, then foundry, then encoding. sortFaces uses the same order, so faces come out
// grouped by family in the order of the sorted family list.
int compareFamilies(const vfontFamily *a, const vfontFamily *b) {
  int c = byteCompare(a->name, b->name);
  if (!c) c = byteCompare(a->foundry, b->foundry);
  if (!c) c = byteCompare(a->encoding, b->encoding);
  return c;
}

void sortFamilies() {
  if (state.familiesSorted) return;
  std::sort(state.families, state.families + varrayCount(state.families),
            [](const vfontFamily *a, const vfontFamily *b) { return compareFamilies(a, b) < 0; });
  state.familiesSorted = true;
}

// Sorts a face's fonts by vmatrixCompare. Insertion sort: it stays within
// the array whatever the comparison's tolerance does to transitivity, and a
// font appended to a sorted list costs one pass.
void sortSizes(vfontFace *face) {
  if (face->flags & vfontFaceSIZES_SORTED) return;
  vfont **fonts = face->fonts;
  int n = varrayCount(fonts);
  for (int i = 1; i < n; ++i) {
    vfont *font = fonts[i];
    int j = i;
    // Only strictly greater fonts move up, so fonts that compare as equal keep their order and the
    // loop stops at once for a font already in place.
    for (; j > 0 && vmatrixCompare(fonts[j - 1]->matrix, font->matrix, nullptr) > 0; --j) fonts[j] = fonts[j - 1];
    fonts[j] = font;
  }
  face->flags |= vfontFaceSIZES_SORTED;
}

// A driver below 0 accepts any font, even one with an empty mask. The upper bound is tested first
// so that the shift stays within the mask's width.
bool registeredFor(const vfont *font, int driver) {
  return driver < 0 || (driver < vfontMAX_DRIVERS && ((font->driverMask >> driver) & 1));
}

// ---- face words ---------------------------------------------------------------------------------

const vfontWordList *wordsOf(const vname *faceName) {
  // Lists are kept by face name, so faces of the same name in different families share one list.
  // It belongs to the registry, not to a face.
  if (auto *known = static_cast<const vfontWordList *>(vdictGet(state.wordLists, faceName))) return known;
  size_t length = std::strlen(faceName);
  // At most one word per two characters, plus one.
  size_t room = length / 2 + 1;
  // The header and the word pointers share one block, so a single vmemFree releases both, here on
  // failure and in freeState.
  auto *list = static_cast<vfontWordList *>(vmemAlloc(sizeof(vfontWordList) + sizeof(const vname *) * room));
  list->words = reinterpret_cast<const vname **>(list + 1);
  list->count = 0;
  try {
    for (size_t start = 0; start < length;) {
      size_t end = start;
      while (end < length && faceName[end] != ' ') ++end;
      // Leading, trailing and doubled spaces give an empty stretch, which is skipped. That keeps
      // the count within the room reckoned above.
      if (end > start) list->words[list->count++] = vnameIntern(vscribeSized(faceName + start, end - start));
      start = end + 1;
    }
    vdictSet(state.wordLists, faceName, list);
  } catch (...) {
    // Until vdictSet has succeeded nothing else owns the list, so it is released here.
    vmemFree(list);
    throw;
  }
  return list;
}

// Calls the registrar, unless it is running already (a registrar that
// itself asks for a font finds none instead of recursing).
void endRegistering(Registry *r) { r->registering = false; }

void runRegistrar(Registry *r) {
  if (!r->registrar || r->registering) return;
  r->registering = true;
  // The guard clears the flag even when the registrar raises; otherwise no later call would run it
  // again.
  vguard<Registry, endRegistering> running(r);
  r->registrar();
}

// Also clears up after a registry() that failed halfway, hence the null tests. Arrays and driver
// words are separate allocations reached through the records, so they must go before the pools
// that hold those records.
void freeState() {
  if (state.families) {
    for (int i = 0; i < varrayCount(state.families); ++i) {
      vfontFamily *family = state.families[i];
      // Only the family's list of faces goes here. The faces themselves are also in state.faces
      // and are cleared once, through that list.
      varrayDestroy(family->faces);
      vmemFree(family->driverWords);
    }
    varrayDestroy(state.families);
  }
  if (state.faces) {
    for (int i = 0; i < varrayCount(state.faces); ++i) {
      vfontFace *face = state.faces[i];
      for (int k = 0; k < varrayCount(face->fonts); ++k) vmemFree(face->fonts[k]->driverWords);
      varrayDestroy(face->fonts);
      vmemFree(face->driverWords);
    }
    varrayDestroy(state.faces);
  }
  if (state.wordLists) {
    vdictIterator iterator;
    vdictInitIterator(&iterator, state.wordLists);
    while (vdictNext(&iterator)) vmemFree(const_cast<void *>(vdictIteratorValue(&iterator)));
    vdictDestroy(state.wordLists);
  }
  if (state.cache) vdictDestroy(state.cache);
  if (state.familiesAsked) vdictDestroy(state.familiesAsked);
  vmemFree(state.defaultsText);
  vmemFree(state.matrices);
  for (vpool *pool : {state.familyPool, state.facePool, state.fontPool, state.matrixPool})
    if (pool) vpoolDestroy(pool);
  _vfontFreeTerms(&state.defaults);
  // Leaves a state that counts as not started, so the next registry() builds a new one. The
  // registrar and the family finders are wiped too, so a caller that needs them must save them
  // first.
  state = Registry{};
}

// A text whose first letter has the other case, or the text itself.
const vname *nameOrVariant(const char *text, bool variant) {
  if (!variant || !*text) return vnameFind(vscribeString(text));
  vguard<char, vmemFree> swapped(static_cast<char *>(vmemAlloc(std::strlen(text) + 1)));
  std::strcpy(swapped.get(), text);
  // Goes through unsigned char so that letters above 127 don't reach the case functions as
  // negative numbers.
  int first = static_cast<unsigned char>(swapped.get()[0]);
  int lower = vcharLower(first);
  // "courier" becomes "Courier" and "Courier" becomes "courier"; the rest of the text is kept as
  // it is. A first character without case comes back unchanged.
  swapped.get()[0] = static_cast<char>(lower != first ? lower : vcharUpper(first));
  return vnameFind(vscribeString(swapped.get()));
}

// The first registered family (in sorted order) of the name, as a family
// term matches it, registered by the driver (any when below 0); or null.
vfontFamily *registeredFamily(Registry *r, const char *text, int driver) {
  const vname *name = nameOrVariant(text, false), *variant = nameOrVariant(text, true);
  // Names are compared by pointer below. A family always has a name, so when just one of the two
  // is null it matches nothing and needs no test of its own.
  if (!name && !variant) return nullptr;
  // Sorting first makes the result independent of the order of registration when several foundries
  // or encodings share the name.
  sortFamilies();
  for (int i = 0; i < varrayCount(r->families); ++i) {
    vfontFamily *family = r->families[i];
    if ((family->name == name || family->name == variant) &&
        (driver < 0 || (driver < vfontMAX_DRIVERS && ((family->driverMask >> driver) & 1))))
      return family;
  }
  return nullptr;
}

bool familyRegistered(Registry *r, const char *text) { return registeredFamily(r, text, -1) != nullptr; }

void endFinding(Registry *r) { r->finding = false; }

// Asks the family finder for the family of the name, once a name; whether
// it is registered after.
bool findFamily(Registry *r, const char *text) {
  if (familyRegistered(r, text)) return true;
  // The finding flag keeps a finder that itself looks up a family from starting another search;
  // such a call sees only what is registered so far.
  if (!r->findOne || r->foundAll || r->finding) return false;
  const vname *name = vnameIntern(vscribeString(text));
  if (vdictGet(r->familiesAsked, name)) return false;
  // Noted before the finder runs, so a name it doesn't know, or on which it raises, is not asked
  // for again.
  vdictSet(r->familiesAsked, name, name);
  r->finding = true;
  vguard<Registry, endFinding> finding(r);
  r->findOne(text);
  return familyRegistered(r, text);
}

// The family a specification's first term names ("family:NAME", not
// negated), or "".
std::string decidingFamily(const char *text) {
  // Only the very start of the text counts: "family:Courier-size:12" gives "Courier", while
  // "size:12-family:Courier" gives "" and makes findFamiliesFor look for all families.
  const char keyword[] = "family:";
  size_t length = sizeof keyword - 1;
  if (vcharCompareFoldedBounded(text, keyword, length) != 0) return "";
  const char *end = std::strchr(text + length, '-');
  return end ? std::string(text + length, end) : std::string(text + length);
}

}  // namespace

namespace vfontinternal {

// Entry point to the shared state: the first call builds it, later calls return it at once. The
// public functions call it before touching the lists or pools, which are null until then.
Registry *registry() {
  if (state.started) return &state;
  // Built completely before it counts as started; only the registrar can
  // have been set before.
  state.driverCapacity = 1;
  try {
    state.familyPool = vpoolCreate(sizeof(vfontFamily));
    state.facePool = vpoolCreate(sizeof(vfontFace));
    state.fontPool = vpoolCreate(sizeof(vfont));
    state.matrixPool = vpoolCreate(sizeof(vmatrix));
    state.families = newList<vfontFamily *>(8);
    state.faces = newList<vfontFace *>(16);
    state.wordLists = vdictCreate(vnameHash);
    state.cache = vdictCreate(vnameHash);
    state.matrices = static_cast<const vmatrix **>(vmemAllocZeroed(sizeof(vmatrix *) * kFirstMatrixSlots));
    state.matrixSlots = kFirstMatrixSlots;
  } catch (...) {
    // freeState wipes the whole state, so the callbacks are carried across it. A later call can
    // then try again from the start with the registrar still in place.
    vfontRegistrarFunc registrar = state.registrar, findAll = state.findAll;
    vfontFamilyFinderFunc findOne = state.findOne;
    freeState();
    state.registrar = registrar;
    state.findAll = findAll;
    state.findOne = findOne;
    throw;
  }
  state.started = true;
  return &state;
}

void findAllFamilies(Registry *r) {
  // Does nothing while a search is under way, so a finder may call functions that end up here.
  if (!r->findAll || r->foundAll || r->finding) return;
  r->finding = true;
  vguard<Registry, endFinding> finding(r);
  r->findAll();
  // Reached only when the finder returns normally. If it raises, foundAll stays false and the next
  // call tries again.
  r->foundAll = true;
}

// Avoids the full search where one family will do. An empty specification is judged by the
// defaults' text, and a missing, unknown or unregistered family falls back to finding all.
void findFamiliesFor(Registry *r, const char *specification) {
  if (!r->findAll || r->foundAll) return;
  std::string family = decidingFamily(*specification ? specification : r->defaultsText ? r->defaultsText : "");
  if (family.empty() || !findFamily(r, family.c_str())) findAllFamilies(r);
}

void ensureFonts(Registry *r) {
  if (varrayCount(r->faces) == 0) runRegistrar(r);
  // Counted again because the registrar may have added nothing, or may be running already, in
  // which case runRegistrar returned without calling it.
  if (varrayCount(r->faces) == 0)
    _vexGenerate(&vexModuleStartupClass, vexSetMessage, "no fonts have been registered", vexSetProcedureName,
                 "vfontFind", vexEND);
}

// Sorts the registry's own list of all faces. The lists inside the families have a separate order
// and flag, kept by vfontSortFaces.
void sortFaces(Registry *r) {
  if (r->facesSorted) return;
  std::sort(r->faces, r->faces + varrayCount(r->faces), [](const vfontFace *a, const vfontFace *b) {
    int c = compareFamilies(a->family, b->family);
    if (!c) c = byteCompare(a->name, b->name);
    return c < 0;
  });
  r->facesSorted = true;
}

// Comparing and sorting matrices relies on ordinary numbers, so infinities and NaN are turned away
// before any search. The translation is checked as well.
void checkFinite(const vmatrix *m) {
  for (float v : {m->a, m->b, m->c, m->d, m->tx, m->ty})
    if (!std::isfinite(v)) raiseRange("font matrix is not finite", "vfont");
}

vmatrix sizeMatrix(double size) {
  // The bound is the largest float, so the conversion below can't overflow. Written as a negated
  // comparison, the test also catches NaN, for which every comparison is false. Negative sizes
  // pass.
  if (!(std::fabs(size) <= 3.4028234663852886e38)) raiseRange("font size out of range", "vfont");
  float s = static_cast<float>(size);
  vmatrix m{s, 0, 0, s, 0, 0};
  checkFinite(&m);
  return m;
}

}  // namespace vfontinternal

// ---- the platform's side ----------------------------------------------------------------------------

void vfontSetRegistrar(vfontRegistrarFunc registrar) { state.registrar = registrar; }

void vfontSetFamilyFinder(vfontRegistrarFunc all, vfontFamilyFinderFunc one) {
  Registry *r = registry();
  // findFamily uses this dictionary without a null test, so it must exist before findOne is set.
  if (!r->familiesAsked) r->familiesAsked = vdictCreate(vnameHash);
  r->findAll = all;
  r->findOne = one;
  // Lets the new finder be asked for all families even if an earlier one has already delivered its
  // own.
  r->foundAll = false;
}

vfontFamily *vfontFindFamily(const char *name, int driver) {
  Registry *r = registry();
  // The result is ignored on purpose: it says whether any driver has the family, while the lookup
  // below can still give null because this driver has not registered it.
  findFamily(r, name);
  return registeredFamily(r, name, driver);
}

int vfontRegisterDriver(void) {
  registry();
  // Driver numbers are bit positions in the masks as well as indexes, so their count has a fixed
  // limit.
  if (state.driverCount == vfontMAX_DRIVERS)
    _vexGenerate(&vexModuleLimitClass, vexSetMessage, "too many font drivers", vexSetProcedureName,
                 "vfontRegisterDriver", vexEND);
  // Capacity goes 1, 2, 4 and so on: the first driver fits, the second doubles it to 2, the third
  // to 4. Every existing driverWords array must grow along with it, since all are indexed by any
  // registered driver.
  if (state.driverCount == state.driverCapacity) {
    int capacity = state.driverCapacity * 2;
    size_t oldBytes = sizeof(vword) * static_cast<size_t>(state.driverCapacity);
    auto grow = [&](vword **words) {
      vword *grown = static_cast<vword *>(vmemAllocZeroed(sizeof(vword) * static_cast<size_t>(capacity)));
      // Copies only the old words; the new upper half stays zero, meaning not set for drivers to
      // come.
      std::memcpy(grown, *words, oldBytes);
      vmemFree(*words);
      *words = grown;
    };
    for (int i = 0; i < varrayCount(state.families); ++i) grow(&state.families[i]->driverWords);
    for (int i = 0; i < varrayCount(state.faces); ++i) {
      vfontFace *face = state.faces[i];
      grow(&face->driverWords);
      for (int k = 0; k < varrayCount(face->fonts); ++k) grow(&face->fonts[k]->driverWords);
    }
    // Raised only when every array has grown. If an allocation raises midway, the old capacity
    // still holds for all arrays, larger or not, and a later attempt can repeat the work.
    state.driverCapacity = capacity;
  }
  return state.driverCount++;
}

vfontFamily *vfontRegisterFamily(const vname *name, const vname *foundry, const vname *encoding, int fixedPitch,
                                 int driver) {
  registry();
  if (!name)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null family name", vexSetProcedureName, "vfontRegisterFamily",
                 vexEND);
  checkDriver(driver, "vfontRegisterFamily");
  const vname *empty = vnameGetPredefined(vnameINDEX_Empty);
  // Null and the empty name are made one and the same here, because the search below compares
  // pointers.
  if (!foundry) foundry = empty;
  if (!encoding) encoding = empty;
  for (int i = 0; i < varrayCount(state.families); ++i) {
    vfontFamily *family = state.families[i];
    // The three names together identify a family. On a match only the driver's bit is added, so
    // fixedPitch counts just for the first registration.
    if (family->name == name && family->foundry == foundry && family->encoding == encoding) {
      addDriver(&family->driverMask, driver);
      return family;
    }
  }
  vfontFamily *family = static_cast<vfontFamily *>(vpoolAlloc(state.familyPool));
  *family = vfontFamily{name, foundry, encoding,
                        static_cast<uint16_t>(vfontFamilyFACES_SORTED | (fixedPitch ? vfontFamilyFIXED_PITCH : 0)),
                        nullptr, 0, nullptr};
  try {
    family->faces = newList<vfontFace *>(4);
    family->driverWords = newDriverWords();
    // The last step that can fail, so the handler never has to take the family out of the list.
    // The record's null fields tell it which parts were made.
    append(&state.families, family);
  } catch (...) {
    if (family->faces) varrayDestroy(family->faces);
    vmemFree(family->driverWords);
    vpoolFree(state.familyPool, family);
    throw;
  }
  state.familiesSorted = false;
  addDriver(&family->driverMask, driver);
  return family;
}

vfontFace *vfontRegisterFace(vfontFamily *family, const vname *name, int driver) {
  registry();
  if (!name)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null face name", vexSetProcedureName, "vfontRegisterFace", vexEND);
  checkDriver(driver, "vfontRegisterFace");
  for (int i = 0; i < varrayCount(family->faces); ++i) {
    vfontFace *face = family->faces[i];
    // A face name is unique within its family only. Another family may have a face of the same
    // name, with its own record and sizes.
    if (face->name == name) {
      addDriver(&face->driverMask, driver);
      return face;
    }
  }
  vfontFace *face = static_cast<vfontFace *>(vpoolAlloc(state.facePool));
  *face = vfontFace{name, family, nullptr, vfontFaceSIZES_SORTED, nullptr, 0, nullptr};
  bool inFamily = false;
  try {
    face->words = wordsOf(name);
    face->fonts = newList<vfont *>(6);
    face->driverWords = newDriverWords();
    append(&family->faces, face);
    // From here on the family's list holds the face, so a failure in the second append must take
    // it out again before the record is freed.
    inFamily = true;
    append(&state.faces, face);
  } catch (...) {
    // Removes the last item, which is this face, as nothing was appended after it. The word list
    // is left alone because the registry keeps it by name.
    if (inFamily) varrayShrinkBy(reinterpret_cast<void **>(&family->faces), 1, sizeof face);
    if (face->fonts) varrayDestroy(face->fonts);
    vmemFree(face->driverWords);
    vpoolFree(state.facePool, face);
    throw;
  }
  family->flags &= static_cast<uint16_t>(~vfontFamilyFACES_SORTED);
  state.facesSorted = false;
  addDriver(&face->driverMask, driver);
  return face;
}

vfont *vfontRegisterSize(vfontFace *face, const vmatrix *matrix, int driver) {
  registry();
  checkDriver(driver, "vfontRegisterSize");
  checkFinite(matrix);
  // Searches the fonts of all drivers, so that drivers share one record for a matrix instead of
  // each adding its own.
  vfont *font = _vfontNearestSize(face, matrix, -1);
  // Equality is that of vmatrixCompare, with its tolerance, so the font returned may have a matrix
  // that differs by a hair from the one asked for. Callers should use font->matrix afterwards.
  if (!font || vmatrixCompare(font->matrix, matrix, nullptr) != 0) {
    const vmatrix *interned = internMatrix(matrix);
    uint16_t flags = 0;
    // Upright means neither turned nor mirrored: 12 0 0 12 gets both flags, 10 0 0 12 only the
    // upright one, and 12 0 0 -12, as for a device whose rows run down, gets none. The translation
    // plays no part.
    if (interned->b == 0 && interned->c == 0 && interned->a >= 0 && interned->d >= 0) {
      flags = vfontUPRIGHT;
      if (interned->a == interned->d) flags |= vfontPOINT_SIZE;
    }
    font = static_cast<vfont *>(vpoolAlloc(state.fontPool));
    *font = vfont{interned, face, nullptr, 0, flags, 0, nullptr};
    try {
      font->driverWords = newDriverWords();
      append(&face->fonts, font);
    } catch (...) {
      vmemFree(font->driverWords);
      vpoolFree(state.fontPool, font);
      throw;
    }
    // The font was appended at the end, so the order may be broken; sortSizes mends it at the next
    // search among two or more fonts.
    face->flags &= static_cast<uint16_t>(~vfontFaceSIZES_SORTED);
  }
  addDriver(&font->driverMask, driver);
  return font;
}

vfont *vfontRegisterPointSize(vfontFace *face, double points) {
  vmatrix matrix = sizeMatrix(points);
  // Passes no driver, so the font's mask gains no bit here.
  return vfontRegisterSize(face, &matrix, -1);
}

// Stores the word without setting the driver's bit in the mask; that bit comes only from
// registering the font with the driver.
void vfontSetDriverFont(vfont *font, int driver, vword native) {
  checkSetterDriver(driver, "vfontSetDriverFont");
  font->driverWords[driver] = native;
  vfontMetricsChanged();
}

void vfontSetFaceDriverData(vfontFace *face, int driver, vword data) {
  checkSetterDriver(driver, "vfontSetFaceDriverData");
  face->driverWords[driver] = data;
  vfontMetricsChanged();
}

int vfontSortFamilies(void) {
  Registry *r = registry();
  findAllFamilies(r);
  // The registrar is the last resort, called only if the family finder has left the list empty.
  if (varrayCount(r->families) == 0) runRegistrar(r);
  sortFamilies();
  return varrayCount(r->families);
}

// Gives the registry's own array, in sorted order only if vfontSortFamilies ran after the last
// registration. Registering another family may move the array, so the pointer must not be kept
// across that.
vfontFamily *const *vfontGetFamilies(void) {
  Registry *r = registry();
  findAllFamilies(r);
  return r->families;
}

int vfontSortFaces(vfontFamily *family) {
  if (!(family->flags & vfontFamilyFACES_SORTED)) {
    std::sort(family->faces, family->faces + varrayCount(family->faces),
              [](const vfontFace *a, const vfontFace *b) { return byteCompare(a->name, b->name) < 0; });
    family->flags |= vfontFamilyFACES_SORTED;
  }
  return varrayCount(family->faces);
}

// ---- nearest size ---------------------------------------------------------------------------

vfont *_vfontNearestSize(vfontFace *face, const vmatrix *matrix, int driver) {
  vfont **fonts = face->fonts;
  int n = varrayCount(fonts);
  if (n == 0) return nullptr;
  // With a single font there is nothing to choose: it is returned however far it is from the
  // matrix, which is why vfontRegisterSize compares again.
  if (n == 1) return registeredFor(fonts[0], driver) ? fonts[0] : nullptr;
  sortSizes(face);
  // The two neighbours of the matrix: the last font below it and the first
  // not below it.
  int low = 0, high = n;
  // Fonts before low are below the matrix and fonts from high on are not. With three fonts of
  // which two are below it, middle 1 sets low to 2, then middle 2 sets high to 2, and the loop
  // ends with low at 2.
  while (low < high) {
    int middle = low + (high - low) / 2;
    if (vmatrixCompare(fonts[middle]->matrix, matrix, nullptr) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  // In that example below is 1 and above is 2. The loops that follow move each outwards past fonts
  // the driver has not registered, possibly off the end of the list.
  int below = low - 1, above = low;
  while (below >= 0 && !registeredFor(fonts[below], driver)) --below;
  while (above < n && !registeredFor(fonts[above], driver)) ++above;
  if (below < 0) return above < n ? fonts[above] : nullptr;
  if (above >= n) return fonts[below];
  double belowDifference, aboveDifference;
  // The sign only tells the side, so the size of the code is used: the smaller code is the closer
  // kind of match, and an equal matrix gives 0 and wins.
  int belowCode = std::abs(vmatrixCompare(fonts[below]->matrix, matrix, &belowDifference));
  int aboveCode = std::abs(vmatrixCompare(fonts[above]->matrix, matrix, &aboveDifference));
  if (belowCode != aboveCode) return belowCode < aboveCode ? fonts[below] : fonts[above];
  // Both neighbours differ in the same way, so the smaller difference decides. On a tie the font
  // above is taken.
  return std::fabs(belowDifference) < std::fabs(aboveDifference) ? fonts[below] : fonts[above];
}

// Writes family names with their number of faces, such as "courier:2 helvetica:1", sorted by text
// so the result doesn't depend on registration order. A text too long for the buffer is cut off
// but still terminated.
void _vfontDescribeRegisteredForTests(char *buffer, int size) {
  if (!buffer || size <= 0) return;
  std::vector<std::string> names;
  Registry *r = registry();
  for (int i = 0; r->families && i < varrayCount(r->families); ++i)
    names.push_back(std::string(r->families[i]->name) + ":" + std::to_string(varrayCount(r->families[i]->faces)));
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : " ") + name;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

// Every family, face and font pointer obtained before is invalid afterwards, driver numbers start
// again at 0, and the registrar and finders must be set anew.
void _vfontResetForTests(void) {
  freeState();
  vfontMetricTable defaults{};
  vfontSetMetrics(&defaults);
}
