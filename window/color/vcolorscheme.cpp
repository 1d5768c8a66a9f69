// Colour schemes: role names, masks and lists, entry copies, and the stored
// form in resources and preferences.
#include "window/color/vcolorscheme.h"

#include "resource/prefs/vpref.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"

namespace {

// Keeps sets of up to 24 shared colours, each set a mask plus a parallel array of pointers, and
// moves them between schemes, plain arrays, resources and preferences. The mask decides which
// entries count, so clearing an entry clears its bit and leaves the old pointer behind. Even
// entries are read from and written to the main dictionary and odd ones its disabled
// sub-dictionary, under the same role name. Both loaders collect into a local scheme under a guard
// and touch the caller's scheme only when nothing more can raise.
constexpr int kRoleCount = vcolorSchemeENTRY_COUNT / 2;

// Filled by roleName on its first call; element 0 doubles as the sign that the whole table is
// ready.
const vname *roleNames[kRoleCount];

const vname *roleName(int index) {
  if (!roleNames[0]) {
    static const char *const texts[kRoleCount] = {
        "Foreground",       "Background",       "ShadowTop",   "ShadowBottom",
        "ForegroundHilite", "BackgroundHilite", "BackgroundEmboss", "BackgroundDeboss",
        "ColorBorder",      "ColorFocus",       "ShadowTopDark",    "ShadowBottomDark"};
    // Runs downwards so that element 0 is set last. If interning raises part way, element 0 is
    // still null and the next call fills the table again.
    for (int i = kRoleCount - 1; i >= 0; --i) roleNames[i] = vnameInternLiteral(texts[i]);
  }
  // Both variants of a role share one name: entries 4 and 5 give "ShadowTop".
  return roleNames[index / 2];
}

const vname *disableName() { return vnameGetPredefined(vnameINDEX_Disable); }

inline bool has(uint32_t mask, int i) { return (mask >> i) & 1; }

// Gives back the references a half-loaded scheme holds.
void releaseLoaded(vcolorScheme *scheme) {
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(scheme->mask, i) && scheme->entries[i]) vcolorRelease(scheme->entries[i]);
}
// Releases what has been interned so far when a loader is left by an exception; a loader that
// succeeds calls release() on it and keeps the references.
typedef vguard<vcolorScheme, releaseLoaded> LoadedEntries;

// Loads entry i from the dictionary when its role name is there.
void loadEntry(vresource dictionary, int i, vcolorScheme *loaded) {
  vresource stored;
  if (!vresourceTestGet(dictionary, roleName(i), &stored)) return;
  loaded->entries[i] = vcolorLoadIntern(stored);
  // Set after the interning, so a raise there leaves the bit clear and the guard skips this entry.
  loaded->mask |= 1u << i;
}

}  // namespace

const vname *vcolorSchemeGetRoleName(int index) {
  if (index < 0 || index >= vcolorSchemeENTRY_COUNT)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "colour scheme entry out of range", vexSetProcedureName,
                 "vcolorSchemeGetRoleName", vexEND);
  return roleName(index);
}

uint32_t vcolorSchemeMaskFromList(const int32_t *list, int count) {
  uint32_t mask = 0;
  // The AND keeps the shift below 32, so 33 selects bit 1. A list value of -1 selects bit 31,
  // which the final mask drops, as it does all of 24 to 31.
  for (int k = 0; k < count; ++k) mask |= 1u << (list[k] & 0xFF & 31);
  return mask & vcolorSchemeALL;
}

int vcolorSchemeListFromMask(uint32_t mask, int32_t *out) {
  int n = 0;
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(mask, i)) out[n++] = i;
  return n;
}

void vcolorSchemeMergeInto(const vcolorScheme *source, uint32_t mask, vcolorScheme *destination) {
  mask &= vcolorSchemeALL;
  destination->mask |= mask;
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(mask, i)) destination->entries[i] = source->entries[i];
}

// Entries of `out` outside the mask keep their old pointers, which the new mask marks as absent.
void vcolorSchemeExtract(const vcolorScheme *source, uint32_t mask, vcolorScheme *out) {
  mask &= vcolorSchemeALL;
  out->mask = mask;
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(mask, i)) out->entries[i] = source->entries[i];
}

void vcolorSchemeCopyMasked(const vcolorScheme *scheme, uint32_t mask, vcolorShared **entries) {
  mask &= scheme->mask & vcolorSchemeALL;
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(mask, i)) entries[i] = scheme->entries[i];
}

void vcolorSchemeGetEntries(const vcolorScheme *scheme, const int32_t *indexes, int count, vcolorShared **out) {
  for (int k = 0; k < count; ++k) {
    int i = indexes[k];
    // The range test comes before the mask test, because a shift by a negative or too large index
    // is undefined.
    out[k] = i >= 0 && i < vcolorSchemeENTRY_COUNT && has(scheme->mask, i) ? scheme->entries[i] : nullptr;
  }
}

void vcolorSchemeSetArray(vcolorScheme *scheme, uint32_t mask, vcolorShared *const *array) {
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    if (!has(mask, i)) continue;
    if (array[i]) {
      scheme->entries[i] = array[i];
      scheme->mask |= 1u << i;
    } else {
      scheme->mask &= ~(1u << i);
    }
  }
}

void vcolorSchemeSetEntries(vcolorScheme *scheme, const int32_t *indexes, int count, vcolorShared *const *colours) {
  // A separate first pass, so a bad index at the end of the list raises before the earlier ones
  // have been stored. When an index occurs twice, the later colour wins.
  for (int k = 0; k < count; ++k) vcolorSchemeGetRoleName(indexes[k]);  // checks the index
  for (int k = 0; k < count; ++k) {
    int i = indexes[k];
    if (colours[k]) {
      scheme->entries[i] = colours[k];
      scheme->mask |= 1u << i;
    } else {
      scheme->mask &= ~(1u << i);
    }
  }
}

void vcolorSchemeUseDisabled(vcolorScheme *scheme) {
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; i += 2) {
    if (!has(scheme->mask, i + 1)) continue;
    // With entry 3 present, entry 2 takes its pointer and bit 2 is set; entry 3 stays as it was.
    // No reference is added for the second use.
    scheme->entries[i] = scheme->entries[i + 1];
    scheme->mask |= 1u << i;
  }
}

void vcolorSchemeLoad(vcolorScheme *scheme, vresource resource) {
  vcolorScheme loaded{};
  LoadedEntries held(&loaded);
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; i += 2) loadEntry(resource, i, &loaded);
  vresource disable;
  if (vresourceTestGet(resource, disableName(), &disable))
    for (int i = 1; i < vcolorSchemeENTRY_COUNT; i += 2) loadEntry(disable, i, &loaded);
  // Disarmed before the copy: from here on the references belong to the caller's scheme.
  held.release();
  vcolorSchemeExtract(&loaded, loaded.mask, scheme);
}

void vcolorSchemeLoadPrefs(vprefDict *preferences, uint32_t mask, vcolorScheme *scheme) {
  vprefDict *disable = vprefGetDict(preferences, vnameScribe(disableName()));
  vprefHold disableHeld{disable ? &disable->pref : nullptr};
  vcolorScheme found{};
  LoadedEntries held(&found);
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    if (!has(mask, i)) continue;
    // With no "Disable" dictionary `disable` is null, and the odd entries are passed over.
    vprefDict *place = i & 1 ? disable : preferences;
    if (!place) continue;
    vresource stored = vprefGetResource(place, vnameScribe(roleName(i)));
    if (!stored) continue;
    // A value of another type still counts as found: its bit is set with a null entry, which
    // replaces the scheme's colour in the merge below.
    found.entries[i] = vresourceGetType(stored, nullptr) == vresDICTIONARY ? vcolorLoadIntern(stored) : nullptr;
    found.mask |= 1u << i;
  }
  held.release();
  vcolorSchemeMergeInto(&found, found.mask, scheme);
}

void vcolorSchemeStore(const vcolorScheme *scheme, vresource resource) {
  vresourceRemoveIfPresent(resource, disableName());
  vresource disable = vresourceCreate(resource, disableName(), vresDICTIONARY);
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    vresource place = i & 1 ? disable : resource;
    // An entry whose bit is set but whose pointer is null is treated like an absent one, and its
    // stored form is removed.
    if (has(scheme->mask, i) && scheme->entries[i])
      vcolorStore(&scheme->entries[i]->color, vresourceCreate(place, roleName(i), vresDICTIONARY));
    else
      vresourceRemoveIfPresent(place, roleName(i));
  }
}
