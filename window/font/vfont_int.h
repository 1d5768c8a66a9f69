// What the font registry's files share: parsed specification terms, face
// matching, the nearest font of a face, and the registry's state.
#pragma once

#include <cstdint>

#include "runtime/vdict.h"
#include "runtime/vmatrix.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "window/font/vfont.h"
#include "window/font/vfont_testing.h"

// Term kinds (the low seven bits of vfontTerm::kind); bit 7 negates.
enum : uint8_t {
  vfontTermWORD = 0,
  vfontTermFAMILY = 1,
  vfontTermFOUNDRY = 2,
  vfontTermENCODING = 3,
  vfontTermFACE = 4,
  vfontTermMATRIX = 5,
  vfontTermSIZE = 6,
  vfontTermDRIVER = 7,
  vfontTermNEGATED = 0x80,
};

typedef struct vfontTerm {
  uint8_t kind;
  union {
    struct {
      const vname *name;     // the text's name, or null when it was never interned
      const vname *variant;  // the text with its first letter's case swapped, or null
    } text;                  // kinds 0-4
    vmatrix matrix;          // kinds 5, 6 (a size s is [s 0 0 s 0 0])
    int driver;              // kind 7
  };
} vfontTerm;

typedef struct vfontTermList {
  vfontTerm *terms;
  int count;
  int capacity;
} vfontTermList;

// Parses a zero-terminated specification into `list` (appending; start it
// zeroed). Empty or blank words make no term. The caller frees the list,
// also after a raise.
void _vfontParseSpec(const char *specification, vfontTermList *list);
void _vfontFreeTerms(vfontTermList *list);
inline int _vfontTermKind(const vfontTerm *term) { return term->kind & 0x7F; }

int _vfontFaceMatches(vfontFace *face, const vfontTerm *term);
// The face's font nearest the matrix, only among fonts registered for the
// driver when it is 0 or more; null when there is none.
vfont *_vfontNearestSize(vfontFace *face, const vmatrix *matrix, int driver);

namespace vfontinternal {

struct Registry {
  bool started;
  vpool *familyPool, *facePool, *fontPool, *matrixPool;
  vfontFamily **families;  // varray
  bool familiesSorted;
  vfontFace **faces;       // varray of every face
  bool facesSorted;
  int driverCount;
  int driverCapacity;      // words in every per-driver array: 1, then doubling
  vdict *wordLists;        // face name -> vfontWordList
  vdict *cache;            // interned specification -> font
  const vmatrix **matrices;  // open-addressed table of interned matrices
  uint32_t matrixSlots, matrixCount;
  vfontTermList defaults;
  char *defaultsText;      // the default specification as it was set, or null
  vfontRegistrarFunc registrar;
  bool registering;
  vfontRegistrarFunc findAll;        // the family finder (vfontSetFamilyFinder)
  vfontFamilyFinderFunc findOne;
  bool foundAll, finding;
  vdict *familiesAsked;    // names asked of findOne -> the name
};

// The started registry.
Registry *registry();
// Calls the registrar when no face is registered; raises Module/Startup when
// still none is.
void ensureFonts(Registry *r);
void sortFaces(Registry *r);
// Every family of the family finder registered, once.
void findAllFamilies(Registry *r);
// Registers, before a find of `specification`, the families it can see:
// the one family that decides it when that is whole, else all.
void findFamiliesFor(Registry *r, const char *specification);
// [size 0 0 size 0 0]; a size with no finite single-precision form raises
// Arg/Range.
vmatrix sizeMatrix(double size);
// Arg/Range unless every element is finite.
void checkFinite(const vmatrix *matrix);

}  // namespace vfontinternal
