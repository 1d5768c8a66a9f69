// Preference levels: the application's resource file, the eight levels of
// the root preference dictionary, the process-wide preferences of the
// default application, the class set-up from "Classes", the colour
// preferences of the application, and the application name.
#include <cmath>
#include <cstring>
#include <string>

#include "resource/prefs/vinst.h"
#include "resource/prefs/vnum.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/app/vapp.h"
#include "window/app/vapp_int.h"

namespace vappinternal {

namespace {

// In nanoseconds: a third of a second until a preference replaces it. One value serves the whole
// process.
constinit uint32_t doubleClickInterval = 333333333u;

vpref *asPref(vprefDict *dict) { return reinterpret_cast<vpref *>(dict); }
vprefDict *asDict(vpref *pref) { return reinterpret_cast<vprefDict *>(pref); }

// A level that is 0 or holds something other than a dictionary is passed over, so callers hand in
// lookups unchecked.
void push(vprefDict *root, vresource level) {
  if (level && vresourceGetType(level, nullptr) == vresDICTIONARY) vprefSetResource(asPref(root), level);
}

// Level 1: what the native layer sets goes into a scratch dictionary pushed
// at the level's place, so that the application's files above it still
// override it (preferences set on the root itself would answer above every
// level).
void applyNativeDefaults(vprefDict *root) {
  Module &m = module();
  if (!m.levelOne) m.levelOne = vresourceCreateScratch();
  vresource level = m.levelOne;
  // The same scratch resource is reused each time, so the copy pushed by an earlier run must leave
  // the root before it is emptied and filled again.
  withdrawLevel(level);
  // Runs from the last tag down, so a removal does not shift the entries still to be visited.
  for (uint32_t n = vresourceCount(level); n-- > 0;) vresourceRemove(level, vresourceGetNthTag(level, n));
  // The hook writes into a preference dictionary, while levels are resources; vprefStore carries
  // the values over, and the hold gives the dictionary back at the end.
  vprefHold scratch{reinterpret_cast<vpref *>(vinstanceCreate(vprefGetDictClass()))};
  hooks.nativeDefaults(asDict(scratch.get()));
  vprefStore(scratch.get(), level);
  push(root, level);
}

// Levels 0 to 4 are pushed as resources, lowest first. Levels 5 to 7 work on the root preferences
// through calls that take no level resource. The default case is level 7, since
// vapplicationApplyPreferences admits only 0 to 7.
void applyLevel(vapplication *application, vprefDict *root, int level) {
  Module &m = module();
  const Names &n = names();
  switch (level) {
    case 0:
      if (m.toolkitFile) push(root, dictionaryAt(m.toolkitFile->root, n.preferences));
      break;
    case 1:
      applyNativeDefaults(root);
      break;
    case 2:
      if (application->file) push(root, dictionaryAt(application->file->root, n.preferences));
      break;
    case 3:
      push(root, m.userPreferences);
      break;
    case 4:
      push(root, application->userDict);
      break;
    case 5:
      vprefLoadEnvironment();
      break;
    case 6:
      hooks.nativeSettings();
      break;
    default:
      vprefParseArguments();
      hooks.afterCommandLine();
      break;
  }
}

// Seconds as the unsigned 32-bit count of nanoseconds: a negative value
// gives 0, one of 2^32 nanoseconds or more the largest count.
uint32_t nanosecondsOf(double seconds) {
  // For example 0.5 gives 500000000, while 5 seconds is 5000000000, over the limit, and gives
  // 0xFFFFFFFF. Both bounds are tested before the cast because converting a double outside the
  // target's range is undefined. The negated test also sends a NaN to 0.
  double nanoseconds = seconds * 1e9;
  if (!(nanoseconds > 0)) return 0;
  if (nanoseconds >= 4294967296.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(nanoseconds);
}

// The preferences only the default application applies, for the process.
void applyProcessPreferences(vprefDict *root) {
  const Names &n = names();
  // Only the presence of a string counts here; its text is not looked at.
  if (vprefGetString(root, vnameScribe(n.createOriginal))) vresourceSetDefaultFormat(0);
  const char *text = vprefGetString(root, vnameScribe(n.doubleClickInterval));
  if (!text) return;
  double seconds = 0;
  // Text that reads as no number (or as not a number) changes nothing.
  if (skipping([&] { seconds = vnumParseReal(text, vnumTO_END, nullptr); }) && !std::isnan(seconds))
    doubleClickInterval = nanosecondsOf(seconds);
}

// A scheme whose references are given back at the end of the scope.
struct LoadedScheme {
  // Starts with an empty mask, so a scope left before anything is loaded releases nothing. Copying
  // is deleted because two copies would release the same references.
  vcolorScheme scheme{};
  LoadedScheme() = default;
  LoadedScheme(const LoadedScheme &) = delete;
  LoadedScheme &operator=(const LoadedScheme &) = delete;
  ~LoadedScheme() { releaseScheme(&scheme); }
};

// Steps 5-7 of applying preferences: the named schemes of "laf" (unless
// "mac") and "colorscheme", then "Colors", into the application's scheme;
// with the root window open, each entry that changed is announced.
void applyColourPreferences(vapplication *application, vprefDict *root) {
  const Names &n = names();
  // Holds its own references to the old colours: takeScheme releases the ones it replaces, yet
  // they are still compared and passed to the notification below.
  LoadedScheme before;
  before.scheme = application->scheme;
  retainScheme(&before.scheme);
  const char *look = vprefGetString(root, vnameScribe(n.laf));
  if (look && std::strcmp(look, n.mac) != 0) {
    LoadedScheme named;
    loadNamedScheme(look, &named.scheme);
    // Moves the references and clears the mask of the loaded scheme, so its destructor does not
    // release them a second time. Each later source replaces only the entries it has: if the look
    // sets entries 0 and 2 and the colour scheme only 2, entry 0 stays from the look.
    takeScheme(&application->scheme, &named.scheme);
  }
  if (const char *scheme = vprefGetString(root, vnameScribe(n.colorScheme))) {
    LoadedScheme named;
    loadNamedScheme(scheme, &named.scheme);
    takeScheme(&application->scheme, &named.scheme);
  }
  vprefHold colours{reinterpret_cast<vpref *>(vprefGetDict(root, vnameScribe(n.colors)))};
  if (colours.get()) {
    LoadedScheme loaded;
    loadSchemePrefs(asDict(colours.get()), &loaded.scheme);
    takeScheme(&application->scheme, &loaded.scheme);
  }
  if (!hooks.rootOpen()) return;
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) {
    uint32_t bit = 1u << i;
    // An entry outside the mask counts as null, so a colour that was absent before is announced
    // too. Comparison is by pointer, not by colour components.
    vcolorShared *old = (before.scheme.mask & bit) ? before.scheme.entries[i] : nullptr;
    vcolorShared *now = (application->scheme.mask & bit) ? application->scheme.entries[i] : nullptr;
    if (old != now) vobjectSendValueNotify(&application->object, vcolorSchemeGetRoleName(i), old, now);
  }
}

// Applies the given level and every one above it, so the upper levels are laid over a changed
// lower one again: starting at 3 runs 3, 4, 5, 6 and 7. The process preferences, class slot and
// colours come after the loop because they depend on what the levels put in the root.
void applyFrom(vapplication *application, int level) {
  Module &m = module();
  vprefDict *root = vprefGetRoot();
  // Must come before the loop: the call also fills application->userDict, which level 4 pushes.
  if (m.userFile) vprefSetRootResource(vapplicationGetUserPrefDict(application));
  for (int at = level; at <= 7; ++at) applyLevel(application, root, at);
  if (application == m.defaultApp) applyProcessPreferences(root);
  vclass *cls = vapplicationClassOf(application);
  vclassGetSlot(cls, vclassSLOT_NAME_CHANGED)(cls);
  applyColourPreferences(application, root);
}

}  // namespace

// ---- files --------------------------------------------------------------------------------

vapplicationFile *newFileRecord(vresource root, uint32_t flags) {
  // The caller owns the first count. If the allocation raises, the root is still the caller's to
  // close, as openApplicationFile does.
  auto *record = static_cast<vapplicationFile *>(vmemAlloc(sizeof(vapplicationFile)));
  record->count = 1;
  record->flags = flags;
  record->root = root;
  return record;
}

// Null is accepted. The last release closes the root in the way the flags name; with neither flag
// the root is left open for whoever owns it.
void releaseFileRecord(vapplicationFile *record) {
  if (!record || --record->count > 0) return;
  // Copied out first, because the record is freed before the root is closed.
  vresource root = record->root;
  uint32_t flags = record->flags;
  vmemFree(record);
  if (flags & vapplicationFILE_CLOSE)
    vresourceCloseFile(root);
  else if (flags & vapplicationFILE_CLOSE_MEMORY)
    vresourceCloseMemoryFile(root);
}

// Answers a record even when no file can be found or opened: an empty scratch resource then takes
// its place, so callers can read the root without a special case. A null name looks for ".vr".
vapplicationFile *openApplicationFile(const vname *name) {
  std::string fileName = std::string(name ? name : "") + ".vr";
  vresource root = 0;
  // A failure in finding or opening the file is swallowed and leaves root at 0, which selects the
  // scratch resource below.
  skipping([&] {
    vfsPathGuard path(vinstFindFile(fileName.c_str()));
    root = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
  });
  uint32_t flags = vapplicationFILE_CLOSE;
  if (!root) {
    root = vresourceCreateScratch();
    flags = vapplicationFILE_CLOSE_MEMORY;
  }
  try {
    return newFileRecord(root, flags);
  } catch (...) {
    // No record owns the root yet, so it is closed here. An error while closing is discarded so
    // that the first exception is the one passed on.
    vexDiscarding([&] {
      if (flags & vapplicationFILE_CLOSE) vresourceCloseFile(root);
      else vresourceCloseMemoryFile(root);
    });
    throw;
  }
}

// Answers 0 alike for no holder, a missing tag and an entry of another type.
vresource dictionaryAt(vresource holder, const vname *tag) {
  vresource found = 0;
  if (!holder || !vresourceTestGet(holder, tag, &found)) return 0;
  return vresourceGetType(found, nullptr) == vresDICTIONARY ? found : 0;
}

vresource makeDictionaryAt(vresource holder, const vname *tag) {
  if (vresource found = dictionaryAt(holder, tag)) return found;
  return vresourceCreate(holder, tag, vresDICTIONARY);
}

// Gives the tag under which a name's user dictionary is kept. A pure ASCII name is returned as it
// is, even with a '%' in it. Once any byte is 0x80 or above, those bytes and each '%' are written
// as '%' and two hex digits: the bytes 41 25 E9 become "A%25%E9".
const vname *userDictTag(const vname *name) {
  if (!name) return name;
  const char *text = reinterpret_cast<const char *>(name);
  std::string tag;
  bool escaped = false;
  for (const char *c = text; *c; ++c) escaped |= static_cast<unsigned char>(*c) >= 0x80;
  if (!escaped) return name;
  static const char kHex[] = "0123456789ABCDEF";
  for (const char *c = text; *c; ++c) {
    auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x80 && byte != '%') {
      tag += *c;
      continue;
    }
    tag += '%';
    tag += kHex[byte >> 4];
    tag += kHex[byte & 0xF];
  }
  return vnameIntern(vscribeSized(tag.data(), tag.size()));
}

// Only looks: unlike vapplicationGetUserPrefDict it creates no dictionary and records no name.
vresource lookUpUserDict(const vname *name) { return dictionaryAt(module().userApplications, userDictTag(name)); }

void withdrawLevel(vresource level) {
  if (level) vprefRemoveResource(vprefGetRoot(), level);
}

// ---- the class set-up (slot 10) ------------------------------------------------------------

void classSetUp(vclass *cls) {
  // A class below the application class starts with its superclass's font and colours, and its own
  // entry in "Classes" then overrides them. The application class itself skips the copy, as its
  // superclass is not one of its subclasses. The superclass must therefore be set up first.
  vclass *superclass = vclassGetSuperclass(cls);
  vclass *base = vapplicationGetClass();
  if (superclass && vclassIsSubclass(superclass, base)) {
    vclassSetSlot(cls, vapplicationWORD_FONT, vclassGetSlot(superclass, vapplicationWORD_FONT));
    for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
      vapplicationSetClassColor(cls, i, vapplicationGetClassColor(superclass, i));
  }
  const vname *name = vclassGetName(cls);
  if (!name) return;
  const Names &n = names();
  vprefHold classes{reinterpret_cast<vpref *>(vprefGetDict(vprefGetRoot(), vnameScribe(n.classes)))};
  if (!classes.get()) return;
  vprefHold own{reinterpret_cast<vpref *>(vprefGetDict(asDict(classes.get()), vnameScribe(name)))};
  if (!own.get()) return;
  vprefDict *preferences = asDict(own.get());
  // A font that fails to load leaves the slot as it was, with the inherited font for a subclass.
  if (vresource font = vprefGetResource(preferences, vnameScribe(n.font)))
    skipping([&] { vclassSetSlot(cls, vapplicationWORD_FONT, vfontLoad(font)); });
  // Both sources gather here first, "Colors" over the named scheme, so each class colour is set
  // once with its final value; entries in neither keep the default they had.
  LoadedScheme scheme;
  if (const char *named = vprefGetString(preferences, vnameScribe(n.colorScheme)))
    loadNamedScheme(named, &scheme.scheme);
  vprefHold colours{reinterpret_cast<vpref *>(vprefGetDict(preferences, vnameScribe(n.colors)))};
  if (colours.get()) loadSchemePrefs(asDict(colours.get()), &scheme.scheme);
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if ((scheme.scheme.mask >> i) & 1u) vapplicationSetClassColor(cls, i, scheme.scheme.entries[i]);
}

}  // namespace vappinternal

using namespace vappinternal;

// ---- public --------------------------------------------------------------------------------

void vapplicationApplyPreferences(vapplication *application, int level) {
  if (level < 0 || level > 7)
    _vexGenerate(&vexArgClass, vexSetMessage, "preference level outside 0..7", vexSetProcedureName,
                 "vapplicationApplyPreferences", vexEND);
  startModule();
  inModuleOf(application, [&] { applyFrom(application, level); });
}

// With a user file, finds or creates the application's dictionary on first use and keeps it in
// userDict. Without one it answers what userDict holds, which may be 0. The tag goes into
// savedNames on every call, even when the dictionary was already there.
vresource vapplicationGetUserPrefDict(vapplication *application) {
  startModule();
  Module &m = module();
  if (!m.userFile) return application->userDict;
  const vname *tag = userDictTag(application->name);
  vdictSet(m.savedNames, tag, tag);
  if (!application->userDict) application->userDict = makeDictionaryAt(m.userApplications, tag);
  return application->userDict;
}

uint32_t vapplicationGetDoubleClickInterval(void) { return doubleClickInterval; }

// The first source that answers wins: the name preference, if "-name" is among the arguments; the
// resource name preference; then the program's name, unless no arguments remain.
const vname *vapplicationGetName(void) {
  const Names &n = names();
  vprefDict *root = vprefGetRoot();
  int count = 0;
  vstr **arguments = nullptr;
  vprefGetArguments(&count, &arguments);
  for (int i = 1; i < count; ++i) {
    // The length test makes this an exact match, so "-names" does not count, and it keeps memcmp
    // within the string.
    if (vstrLength(arguments[i]) != 5 || std::memcmp(arguments[i], "-name", 5) != 0) continue;
    if (const char *name = vprefGetString(root, vnameScribe(n.namePreference))) return vnameInternLiteral(name);
    // One "-name" is enough; if the preference has no string, the search moves on to the next
    // source.
    break;
  }
  if (const char *name = vprefGetString(root, vnameScribe(n.resourceName))) return vnameInternLiteral(name);
  int remaining = 0;
  vprefGetRemainingArguments(&remaining, nullptr);
  if (remaining == 0) return n.empty;
  const vstr *program = vfsGetProgramName();
  if (!program) return n.empty;
  size_t length = vstrLength(program);
  // Cuts at the first dot, not the last: "draw.test.exe" gives "draw". A name without a dot is
  // used whole.
  const char *dot = static_cast<const char *>(std::memchr(program, '.', length));
  return vnameIntern(vscribeSized(program, dot ? static_cast<size_t>(dot - program) : length));
}
