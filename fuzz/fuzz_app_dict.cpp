// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h)
// and uses it twice: as a stored application, loaded, and as a user file,
// whose "Preferences" and whose dictionary of the application are applied
// to the running application and into which this run's dictionaries are
// merged as the write-back merges them into the file on disk.
//
// Checks:
// - loading raises only Arg exceptions (a class no class bears, one of the
//   wrong kind, a stored value of the wrong type), Module/Limit (nesting)
//   and Module/Startup or Module/Unimplemented (a font or pixels the process
//   cannot make), and leaves the current application and module as they
//   were;
// - a loaded application holds what it says it owns, of the classes its
//   fields expect, in a module of its own; stored and loaded again it has
//   the same title, name, owned objects, hot spots and colour entries;
// - nothing in a user file stops the preferences from applying, and the
//   merge never fails;
// - nothing is left behind: no ring member outlives the input.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "fuzz/pixmap_fuzz.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vapp_testing.h"
#include "window/raster/vcursor.h"

namespace {

using fuzzpixmap::check;

const char *const kWords[] = {
    "Class",        "Type",          "Tag",         "vapplication",   "vcursor",       "vimage",
    "vcommandSpace", "Title",        "Name",        "Cursor",         "BlockCursor",   "Icon",
    "Font",         "Space",         "Colors",      "Disable",        "Foreground",    "Background",
    "ShadowTop",    "ColorFocus",    "Preferences", "ApplicationPreferences", "fuzzapp", "laf",
    "colorscheme",  "colorschemedict", "Classes",   "doubleclickinterval", "mac",      "HotX",
    "HotY",         "Image",         "Map",         "Width",          "Height",        "Depth",
    "NumColors",    "vcolorClass",   "vcolorComponent1", "vcolorComponent2", "vcolorComponent3",
    "Dictionary",   "Attribute",     "Command",     "Key",            "Flags",         "Bits",
};

const vname *N(const char *text) { return vnameInternLiteral(text); }

vapplication *loadApplication(vresource resource) {
  vclass *cls = vapplicationGetClass();
  void *memory = vclassAllocInstanceMemory(cls);
  try {
    vresource named;
    if (vresourceTestGet(resource, N("Class"), &named)) {
      vobjectLoadIntoClass(memory, cls, resource);
    } else {
      auto *object = static_cast<vobject *>(memory);
      object->instance.isa = cls;
      vobjectLoadInit(object, resource);
    }
  } catch (...) {
    vclassFreeInstanceMemory(cls, memory);
    throw;
  }
  return static_cast<vapplication *>(memory);
}

void valid(vapplication *application) {
  check(vinstanceIsKindOf(&application->object.instance, vapplicationGetClass()));
  check(application->module && application->module != vmoduleGetMain());
  if (application->owned & vapplicationOWNS_CURSOR) check(application->cursor != nullptr);
  if (application->owned & vapplicationOWNS_BLOCK_CURSOR) check(application->blockCursor != nullptr);
  if (application->owned & vapplicationOWNS_ICON) check(application->icon != nullptr);
  if (application->owned & vapplicationOWNS_SPACE) check(application->space != nullptr);
  for (vcursor *cursor : {application->cursor, application->blockCursor})
    if (cursor) check(vinstanceIsKindOf(&cursor->image.pixmap.object.instance, vcursorGetClass()));
  if (application->icon) check(vinstanceIsKindOf(&application->icon->pixmap.object.instance, vimageGetClass()));
  if (application->space)
    check(vinstanceIsKindOf(&application->space->object.instance, vcommandGetSpaceClass()));
  check((application->scheme.mask >> 24) == 0);
}

void same(vapplication *a, vapplication *b) {
  check(a->title == b->title && a->name == b->name && a->owned == b->owned);
  check(a->scheme.mask == b->scheme.mask);
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i)
    if ((a->scheme.mask >> i) & 1u) check(vcolorEqual(&a->scheme.entries[i]->color, &b->scheme.entries[i]->color));
  if (a->cursor && (a->owned & vapplicationOWNS_CURSOR))
    check(a->cursor->hotX == b->cursor->hotX && a->cursor->hotY == b->cursor->hotY);
}

void destroy(vapplication *application) { vinstanceDestroy(&application->object.instance); }

void asStoredApplication(vresource root, vresource spare) {
  vapplication *current = vapplicationGetCurrent();
  vmodule *module = vmoduleGetCurrent();
  vapplication *application = nullptr;
  bool refused = fuzzpixmap::refused(
      {&vexArgClass, &vexModuleLimitClass, &vexModuleStartupClass, &vexModuleUnimplementedClass},
      [&] { application = loadApplication(root); });
  check(vapplicationGetCurrent() == current && vmoduleGetCurrent() == module);
  if (refused) return;
  valid(application);
  vobjectStore(&application->object, spare);
  vapplication *again = loadApplication(spare);
  same(application, again);
  destroy(again);
  destroy(application);
  check(vapplicationGetCurrent() == current && vmoduleGetCurrent() == module);
}

// The dictionary under the tag, or 0.
vresource dictionaryAt(vresource holder, const char *tag) {
  vresource found = 0;
  if (!vresourceTestGet(holder, N(tag), &found) || vresourceGetType(found, nullptr) != vresDICTIONARY) return 0;
  return found;
}

void emptied(vresource dict) {
  for (uint32_t n = vresourceCount(dict); n-- > 0;) vresourceRemove(dict, vresourceGetNthTag(dict, n));
}

void asUserFile(vresource root) {
  vapplication *application = vapplicationGetDefault();
  vresource preferences = vresourceGet(_vapplicationGetUserFile(), N("Preferences"));
  vresource own = vapplicationGetUserPrefDict(application);
  bool ran = false;
  uint32_t format = vresourceGetFormatFlags();
  vexWITH_HANDLING {
    emptied(preferences);
    emptied(own);
    if (vresource given = dictionaryAt(root, "Preferences")) vresourceCopyTree(given, preferences);
    vresource applications = dictionaryAt(root, "ApplicationPreferences");
    if (vresource given = applications ? dictionaryAt(applications, "fuzzapp") : 0) vresourceCopyTree(given, own);
    vapplicationApplyPreferences(application, 3);
    _vapplicationMergeUserFile(root);
    ran = true;
  } vexON_EXCEPTION {
    vexDumpChain(nullptr);
    vexDISCARD();
  } vexEND_HANDLING;
  vresourceSetDefaultFormat(format);
  check(ran);
}

void bothWays(vresource root, vresource spare) {
  asStoredApplication(root, spare);
  asUserFile(root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzapp::start("fuzzapp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzdict::run(data, size, kWords, sizeof kWords / sizeof kWords[0], bothWays);
  return 0;
}
