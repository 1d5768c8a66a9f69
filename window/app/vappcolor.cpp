// Colour resolution: the application's two hooks (which entries depend on
// which, and how a missing entry is derived from the foreground and
// background), its slot 94 that resolves wanted entries through a caller's
// scheme, the application's scheme and its class's defaults, and the
// helpers that keep colour references straight while schemes are loaded.
#include <cstdint>

#include "resource/prefs/vpref.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vapp_int.h"

namespace vappinternal {

namespace {

constexpr uint32_t kAll = vcolorSchemeALL;
constexpr uint32_t kNormals = 0x555555;
// What Foreground's and Background's derived entries are.
constexpr uint32_t kForegroundDependents = 0x0F0C00;  // 10, 11, 16, 17, 18, 19
constexpr uint32_t kBackgroundDependents = 0xFAFBFA;  // 1, 3-9, 11-15, 17, 19-23

bool has(uint32_t mask, int index) { return (mask >> index) & 1u; }

// The entry when present, else null.
vcolorShared *entryOf(const vcolorScheme *scheme, int index) {
  return has(scheme->mask, index) ? scheme->entries[index] : nullptr;
}

[[noreturn]] void raiseArg(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

void checkIndex(int index, const char *procedure) {
  if (index < 0 || index >= vcolorSchemeENTRY_COUNT) raiseArg("colour entry outside 0..23", procedure);
}

vcolorShared *required(vcolorShared *colour, int index) {
  if (!colour) raiseArg(index == 0 ? "no foreground to derive from" : "no background to derive from",
                        "_vapplicationDeriveColor");
  return colour;
}

// A derived colour: RGB with matching tolerances 2047 and dither cells up
// to 16, interned (the caller holds the reference).
vcolorShared *made(uint32_t red, uint32_t green, uint32_t blue) {
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGBDeltas(&colour, 2047, 2047, 2047);
  vcolorSetMaxDotDither(&colour, 16);
  vcolorSetRGB(&colour, static_cast<uint16_t>(red), static_cast<uint16_t>(green), static_cast<uint16_t>(blue));
  return vcolorIntern(&colour);
}

uint32_t scaled(uint16_t component, uint32_t factor) {
  uint32_t value = static_cast<uint32_t>(component) * factor / 32767u;
  return value > 65535u ? 65535u : value;
}

vcolorShared *scale(const vcolorShared *colour, uint32_t factor) {
  const uint16_t *c = colour->color.component;
  return made(scaled(c[0], factor), scaled(c[1], factor), scaled(c[2], factor));
}

// (c + 2 x b) / 3 per component.
vcolorShared *mix(const vcolorShared *colour, const vcolorShared *background) {
  const uint16_t *c = colour->color.component;
  const uint16_t *b = background->color.component;
  auto one = [&](int k) { return (static_cast<uint32_t>(c[k]) + 2u * b[k]) / 3u; };
  return made(one(0), one(1), one(2));
}

// An existing colour handed out as a derived one: the caller holds a
// reference of it too.
vcolorShared *held(vcolorShared *colour) {
  vcolorRetain(colour);
  return colour;
}

// The scale factor of a disabled entry whose normal entry is absent.
uint32_t disabledFactor(int index) {
  switch (index) {
    case 7:
    case 23:
      return 27305;
    case 15:
      return 29490;
    default:  // 5, 13, 21
      return 36043;
  }
}

// Keeps a derived colour for the application: one reference per distinct
// colour, however often it is derived; answers it borrowed.
vcolorShared *keepDerived(vapplication *application, vcolorShared *colour) {
  if (!application->derived) {
    vdict *made = nullptr;
    try {
      made = vdictCreate(vdictHashPointer);
    } catch (...) {
      vexDiscarding([&] { vcolorRelease(colour); });
      throw;
    }
    application->derived = made;
  }
  if (vdictContains(application->derived, colour)) {
    vcolorRelease(colour);
    return colour;
  }
  try {
    vdictSet(application->derived, colour, colour);
  } catch (...) {
    vexDiscarding([&] { vcolorRelease(colour); });
    throw;
  }
  return colour;
}

void determineColors(vapplication *application, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  mask &= kAll;
  // 1. The disabled foreground comes with the foreground.
  if (has(mask, 1)) mask |= 1u;
  // 2. Everything wanted is known.
  if ((known->mask & mask) == mask) {
    vcolorSchemeExtract(known, mask, out);
    return;
  }
  const vcolorScheme *own = &application->scheme;
  vapplicationDependentsFunc dependents = application->dependents;
  // 3. The caller's overrides: what it knows that the application does not
  // hold with the same colour.
  uint32_t overrides = known->mask;
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(overrides, i) && has(own->mask, i) && own->entries[i] == known->entries[i]) overrides &= ~(1u << i);
  // 4. The application's entries that no override makes stale.
  uint32_t usable = own->mask & ~dependents(application, overrides) & kAll;
  // 5.
  if ((usable & mask) == mask) {
    vcolorSchemeExtract(own, mask, out);
    return;
  }
  // 6.
  if (usable) {
    vcolorSchemeMergeInto(own, usable, known);
    overrides = known->mask;
    if ((known->mask & mask) == mask) {
      vcolorSchemeExtract(known, mask, out);
      return;
    }
  }
  // 7. An override equal to the class default overrides nothing.
  vclass *cls = vapplicationClassOf(application);
  vcolorShared *defaults[vcolorSchemeENTRY_COUNT];
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) defaults[i] = vapplicationGetClassColor(cls, i);
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(overrides, i) && known->entries[i] == defaults[i]) overrides &= ~(1u << i);
  // 8. The class defaults for everything that depends on no override.
  vcolorSchemeSetArray(known, ~dependents(application, overrides) & kAll, defaults);
  // 9.
  uint32_t found = known->mask & mask;
  if (found) {
    vcolorSchemeExtract(known, found, out);
    mask &= ~found;
  } else {
    out->mask = 0;
  }
  // 10. The rest is derived.
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    if (!has(mask, i)) continue;
    vcolorShared *colour = application->derive(application, known, i);
    if (colour) {
      out->entries[i] = keepDerived(application, colour);
      out->mask |= 1u << i;
    } else {
      out->mask &= ~(1u << i);
    }
  }
}

}  // namespace

void takeScheme(vcolorScheme *into, vcolorScheme *loaded) {
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    vcolorShared *colour = entryOf(loaded, i);
    if (!colour) continue;
    vcolorShared *old = entryOf(into, i);
    into->entries[i] = colour;
    into->mask |= 1u << i;
    if (old) vcolorRelease(old);
  }
  loaded->mask = 0;
}

void releaseScheme(vcolorScheme *scheme) {
  uint32_t mask = scheme->mask;
  scheme->mask = 0;
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (has(mask, i) && scheme->entries[i]) vcolorRelease(scheme->entries[i]);
}

void retainScheme(const vcolorScheme *scheme) {
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if (vcolorShared *colour = entryOf(scheme, i)) vcolorRetain(colour);
}

void loadSchemePrefs(vprefDict *preferences, vcolorScheme *into) {
  // Usually every entry reads; when one does not, each is read alone so
  // that only the bad ones are skipped.
  vcolorScheme loaded{};
  if (skipping([&] { vcolorSchemeLoadPrefs(preferences, kAll, &loaded); })) {
    takeScheme(into, &loaded);
    return;
  }
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    vcolorScheme one{};
    skipping([&] { vcolorSchemeLoadPrefs(preferences, 1u << i, &one); });
    takeScheme(into, &one);
  }
}

void loadNamedScheme(const char *name, vcolorScheme *into) {
  vprefHold schemes{reinterpret_cast<vpref *>(vprefGetDict(vprefGetRoot(), vnameScribe(names().colorSchemeDict)))};
  if (!schemes.get()) return;
  vprefHold named{reinterpret_cast<vpref *>(vprefGetDict(reinterpret_cast<vprefDict *>(schemes.get()),
                                                          vscribeString(name)))};
  if (named.get()) loadSchemePrefs(reinterpret_cast<vprefDict *>(named.get()), into);
}

void releaseDerived(vapplication *application) {
  vdict *derived = application->derived;
  application->derived = nullptr;
  if (!derived) return;
  vdictIterator at;
  vdictInitIterator(&at, derived);
  while (vdictNext(&at)) vcolorRelease(static_cast<vcolorShared *>(const_cast<void *>(vdictIteratorKey(&at))));
  vdictDestroy(derived);
}

void applicationDetermineColors(vapplication *application, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  determineColors(application, known, mask, out);
}

}  // namespace vappinternal

using namespace vappinternal;

uint32_t _vapplicationColorDependents(vapplication *, uint32_t mask) {
  mask &= kAll;
  uint32_t dependents = mask | ((mask & kNormals) << 1);
  if (has(mask, vcolorSchemeFOREGROUND)) dependents |= kForegroundDependents;
  if (has(mask, vcolorSchemeBACKGROUND)) dependents |= kBackgroundDependents;
  return dependents & kAll;
}

vcolorShared *_vapplicationDeriveColor(vapplication *application, const vcolorScheme *scheme, int index) {
  checkIndex(index, "_vapplicationDeriveColor");
  vcolorShared *foreground = entryOf(scheme, vcolorSchemeFOREGROUND);
  vcolorShared *background = entryOf(scheme, vcolorSchemeBACKGROUND);
  switch (index) {
    case 0:
    case 2:
      raiseArg("foreground and background are never derived", "_vapplicationDeriveColor");
    case 1:
      return mix(required(foreground, 0), required(background, 2));
    case 3:
    case 8:
      return held(required(background, 2));
    case 4:
      return scale(required(background, 2), 40958);
    case 6:
      return scale(required(background, 2), 16383);
    case 10:
    case 16:
    case 18:
      return held(required(foreground, 0));
    case 12:
      return scale(required(background, 2), 36043);
    case 14:
      return scale(required(background, 2), 29490);
    case 20:
    case 22: {
      int from = index == 20 ? vcolorSchemeSHADOW_TOP : vcolorSchemeSHADOW_BOTTOM;
      if (vcolorShared *shadow = entryOf(scheme, from)) return held(shadow);
      return scale(required(background, 2), index == 20 ? 40958 : 16383);
    }
    case 9:
    case 11:
    case 17:
    case 19: {
      vcolorShared *normal = entryOf(scheme, index - 1);
      if (normal) return mix(normal, required(background, 2));
      // Derived by the application's own hook, which may be another one.
      vcolorShared *derived = application->derive(application, scheme, index - 1);
      if (!derived) raiseArg("no normal entry to derive a disabled one from", "_vapplicationDeriveColor");
      vcolorShared *result = nullptr;
      try {
        result = mix(derived, required(background, 2));
      } catch (...) {
        vexDiscarding([&] { vcolorRelease(derived); });
        throw;
      }
      vcolorRelease(derived);
      return result;
    }
    default: {  // 5, 7, 13, 15, 21, 23
      vcolorShared *normal = entryOf(scheme, index - 1);
      if (normal) return mix(normal, required(background, 2));
      return scale(required(background, 2), disabledFactor(index));
    }
  }
}

namespace vappinternal {

vcolorShared *resolveColor(ResolveColorsFunc resolve, void *owner, int index, const char *procedure) {
  checkIndex(index, procedure);
  vcolorScheme known{};
  vcolorScheme out{};
  resolve(owner, &known, 1u << index, &out);
  return entryOf(&out, index);
}

void resolveColors(ResolveColorsFunc resolve, void *owner, uint32_t mask, vcolorScheme *out) {
  vcolorScheme known{};
  resolve(owner, &known, mask & kAll, out);
}

void resolveColorList(ResolveColorsFunc resolve, void *owner, uint32_t mask, vcolorShared *const *colours,
                      const int32_t *list, int count, vcolorShared **out, const char *procedure) {
  if (count < 0) raiseArg("negative count", procedure);
  uint32_t wanted = 0;
  for (int k = 0; k < count; ++k) {
    int index = list[k] & 0xFF;
    checkIndex(index, procedure);
    wanted |= 1u << index;
  }
  vcolorScheme known{};
  if (colours) {
    int next = 0;
    for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
      if (!has(mask, i)) continue;
      vcolorShared *colour = colours[next++];
      known.entries[i] = colour;
      if (colour) known.mask |= 1u << i;
    }
  }
  vcolorScheme resolved{};
  resolve(owner, &known, wanted, &resolved);
  for (int k = 0; k < count; ++k) out[k] = entryOf(&resolved, list[k] & 0xFF);
}

}  // namespace vappinternal

namespace {

// Slot 94 of the application's own class.
void throughApplication(void *owner, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vapplication *application = static_cast<vapplication *>(owner);
  vclassGetSlot(vapplicationClassOf(application), vapplicationSLOT_DETERMINE_COLORS)(application, known, mask, out);
}

}  // namespace

vcolorShared *vapplicationDetermineColor(vapplication *application, int index) {
  return resolveColor(throughApplication, application, index, "vapplicationDetermineColor");
}

void vapplicationDetermineColors(vapplication *application, uint32_t mask, vcolorScheme *out) {
  resolveColors(throughApplication, application, mask, out);
}

void vapplicationDetermineColorList(vapplication *application, uint32_t mask, vcolorShared *const *colours,
                                    const int32_t *list, int count, vcolorShared **out) {
  resolveColorList(throughApplication, application, mask, colours, list, count, out,
                   "vapplicationDetermineColorList");
}
