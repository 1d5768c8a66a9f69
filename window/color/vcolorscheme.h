// Colour schemes: the colours a window, dialog item or menu draws with, as
// twelve roles each in a normal and a disabled variant.
//
// Entry i belongs to role i / 2; even entries are normal, odd entries
// disabled. Bit i of the mask is set when entry i is present; an entry whose
// bit is clear means nothing. Masks have 24 bits: every function here keeps
// only those.
//
// Ownership: a scheme holds pointers to shared colours (window/color/
// vcolor.h) but no scheme function ever retains or releases one. Loading
// interns colours, so a loaded scheme holds one reference per entry it
// loaded; overwriting or clearing an entry does not release the old colour.
// Releasing the references is the business of whoever holds the scheme.
#pragma once

#include <cstdint>

#include "resource/prefs/vprefdict.h"
#include "resource/vresource.h"
#include "window/color/vcolor.h"

inline constexpr int vcolorSchemeENTRY_COUNT = 24;
inline constexpr uint32_t vcolorSchemeALL = 0xFFFFFF;

// Entries, normal and disabled, by role.
enum : int {
  vcolorSchemeFOREGROUND = 0,
  vcolorSchemeBACKGROUND = 2,
  vcolorSchemeSHADOW_TOP = 4,
  vcolorSchemeSHADOW_BOTTOM = 6,
  vcolorSchemeFOREGROUND_HILITE = 8,
  vcolorSchemeBACKGROUND_HILITE = 10,
  vcolorSchemeBACKGROUND_EMBOSS = 12,
  vcolorSchemeBACKGROUND_DEBOSS = 14,
  vcolorSchemeCOLOR_BORDER = 16,
  vcolorSchemeCOLOR_FOCUS = 18,
  vcolorSchemeSHADOW_TOP_DARK = 20,
  vcolorSchemeSHADOW_BOTTOM_DARK = 22,
  vcolorSchemeDISABLED = 1  // added to a role's entry for its disabled variant
};

typedef struct vcolorScheme {
  uint32_t mask;  // bit i: entry i present; bits 24-31 always 0
  vcolorShared *entries[vcolorSchemeENTRY_COUNT];
} vcolorScheme;

// The role name of entry `index` ("Foreground" for 0 and 1 ...); an index
// outside 0..23 raises Arg/Range.
const vname *vcolorSchemeGetRoleName(int index);

// The mask with bit (low byte of each entry AND 31) set, of the 24 defined
// bits only.
uint32_t vcolorSchemeMaskFromList(const int32_t *list, int count);
// Writes the numbers of the mask's set bits, lowest first (at most 24), and
// answers how many.
int vcolorSchemeListFromMask(uint32_t mask, int32_t *out);

// Adds the mask to the destination's and copies the source's entries at
// those bits, whatever the source's own mask says.
void vcolorSchemeMergeInto(const vcolorScheme *source, uint32_t mask, vcolorScheme *destination);
// The out scheme's mask becomes `mask`; its entries at those bits are the
// source's.
void vcolorSchemeExtract(const vcolorScheme *source, uint32_t mask, vcolorScheme *out);
// Copies the entries the mask selects and the scheme holds into a 24-entry
// array parallel to the scheme; the array's other entries are not touched.
void vcolorSchemeCopyMasked(const vcolorScheme *scheme, uint32_t mask, vcolorShared **entries);
// For each index, the entry when present, else null.
void vcolorSchemeGetEntries(const vcolorScheme *scheme, const int32_t *indexes, int count, vcolorShared **out);
// For each bit i of the mask: array[i] (parallel to the scheme) becomes
// entry i and its bit is set, or, when it is null, bit i is cleared.
void vcolorSchemeSetArray(vcolorScheme *scheme, uint32_t mask, vcolorShared *const *array);
// For each k: colours[k] becomes entry indexes[k] and its bit is set, or,
// when null, the bit is cleared. An index outside 0..23 raises Arg/Range
// before anything changes.
void vcolorSchemeSetEntries(vcolorScheme *scheme, const int32_t *indexes, int count, vcolorShared *const *colours);
// Each role whose disabled entry is present draws its normal entry with it.
void vcolorSchemeUseDisabled(vcolorScheme *scheme);

// Loads the normal entries from the role names of the dictionary and the
// disabled ones from its "Disable" sub-dictionary; the mask becomes exactly
// the entries found. A failure changes nothing and keeps no reference.
void vcolorSchemeLoad(vcolorScheme *scheme, vresource resource);
// For each entry the mask selects whose preference (the role name, in the
// sub-dictionary "Disable" for disabled entries) exists: its bit is set and
// the entry becomes the interned colour stored there, or null when the
// preference is not a dictionary. Other entries stay. A failure changes
// nothing and keeps no reference.
void vcolorSchemeLoadPrefs(vprefDict *preferences, uint32_t mask, vcolorScheme *scheme);
// Stores the present entries under their role names (disabled ones in
// "Disable", which is made empty first) and removes every stored entry the
// scheme does not hold, so a colour taken out of a scheme never comes back
// on load.
void vcolorSchemeStore(const vcolorScheme *scheme, vresource resource);
