// The application object: the module's start-up, the class "vapplication"
// with its class data, the instance's life (init, load, copy, store,
// destroy), its setters and what windows inherit from it, and its part in
// commands and notifications.
#include "window/app/vapp.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/prefs/vinst.h"
#include "resource/prefs/vpref.h"
#include "runtime/vcharset.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "runtime/vsys.h"
#include "window/app/vapp_int.h"
#include "window/app/vapp_testing.h"
#include "window/app/vapphooks.h"
#include "window/app/vhelp.h"
#include "window/app/vwindowevent.h"

namespace vappinternal {

namespace {

// Constant-initialised, so it can be read before any static constructor has run. Its zeroed state
// has to mean kStopped, because startModule acts in that state alone.
constinit Module state = {};
// The static default application: plain storage, initialised in place.
constinit vapplication defaultStorage = {};
// Null until startModule builds the class through vclassBuildOnce. moduleShutdown leaves it set,
// so a later start reuses the same class.
vclass *applicationClass = nullptr;

vapplication *asApplication(void *object) { return static_cast<vapplication *>(object); }
// Relies on a window beginning with its object part, since the pointer is reinterpreted and not
// adjusted.
vobject *asObject(struct vwindow *window) { return reinterpret_cast<vobject *>(window); }

// The direct superclass. The overrides below fetch a slot from it to chain upwards, so the slot
// must come from this class and not from the instance's own, which would call the override again.
vclass *attributedClass() { return vobjectGetAttributedClass(); }

// ---- the class colour words -----------------------------------------------------------------

struct SchemeWord {
  vcolorShared *(*get)(const vclass *cls);
  void (*set)(vclass *cls, vcolorShared *colour);
};

// A slot id is a template argument, so an index known only at run time cannot form one. This
// expands to one getter and setter pair per colour entry, each with its slot fixed at compile
// time.
template <size_t... I>
constexpr std::array<SchemeWord, sizeof...(I)> schemeWords(std::index_sequence<I...>) {
  return {SchemeWord{
      [](const vclass *cls) { return vclassGetSlot(cls, vclassSlotId<vapplicationWORD_SCHEME + I, vcolorShared *>{}); },
      [](vclass *cls, vcolorShared *colour) {
        vclassSetSlot(cls, vclassSlotId<vapplicationWORD_SCHEME + I, vcolorShared *>{}, colour);
      }}...};
}
// Indexed by colour entry: kSchemeWords[5] reads and writes the class slot vapplicationWORD_SCHEME
// + 5. The table has no bounds check of its own, so callers run checkEntry first or loop up to
// vcolorSchemeENTRY_COUNT.
constexpr auto kSchemeWords = schemeWords(std::make_index_sequence<vcolorSchemeENTRY_COUNT>{});

// Raises an argument exception for an index below 0 or at vcolorSchemeENTRY_COUNT and above.
// setColor also depends on it before shifting 1u by the index.
void checkEntry(int index, const char *procedure) {
  if (index < 0 || index >= vcolorSchemeENTRY_COUNT)
    _vexGenerate(&vexArgClass, vexSetMessage, "colour entry outside 0..23", vexSetProcedureName, procedure, vexEND);
}

// ---- announcing and windows -----------------------------------------------------------------

void announce(vapplication *application, const vname *attribute, const void *old, const void *value) {
  vobjectSendValueNotify(&application->object, attribute, old, value);
}

// Calls body with each window the iterator yields, as an object. The window list comes from
// hooks.nextWindow, so this file needs no knowledge of how windows are kept.
template <class Body>
void forEachWindow(vapplication *application, Body body) {
  vapplicationWindowIterator iterator;
  vapplicationInitWindowIterator(&iterator, application);
  while (vapplicationNextWindow(&iterator)) body(asObject(vapplicationGetIteratorWindow(&iterator)));
}

void refreshTaskIcon(vapplication *application) {
  // The hook may answer with no icon; the task then keeps the one it has.
  if (HICON icon = hooks.taskIcon(vapplicationDetermineIcon(application), application->name)) vsysSetTaskIcon(icon);
}

void setTaskTitle(const vname *title) {
  // The system call wants a string in the host character set, so the title goes from interned name
  // to scribe to host string. The converted string is ours and is freed after the call.
  char *host = static_cast<char *>(vcharStringFromScribe(vcharScribeToHost(title)));
  vsysSetTaskTitle(host);
  vcharFreeString(host);
}

// ---- fields -------------------------------------------------------------------------------

// Every field empty, as nothing has been made yet.
void clearFields(vapplication *application) {
  // Runs before anything in init or load-init that can throw in their try blocks, because the
  // clean-up there is releaseFields, which reads these fields and must find null or a real value
  // in each.
  veventInitHandlerTable(&application->handlers);
  _vapplicationInstallHandlers(&application->handlers);
  application->notify = nullptr;
  application->data = nullptr;
  application->title = names().empty;
  application->name = names().empty;
  application->cursor = application->blockCursor = nullptr;
  application->icon = nullptr;
  application->font = nullptr;
  application->scheme.mask = 0;
  application->dependents = _vapplicationColorDependents;
  application->derive = _vapplicationDeriveColor;
  // Negative means not set: vapplicationDetermineLineWidth then takes the class's width. Zero is a
  // real width and is kept.
  application->lineWidth = -1;
  application->space = nullptr;
  application->owned = 0;
  application->file = nullptr;
  application->userDict = 0;
  application->mouseBindings = application->keys = nullptr;
  for (struct vwindow *&window : application->windows) window = nullptr;
  application->module = nullptr;
  application->derived = nullptr;
  application->leaving = nullptr;
}

// Everything that holds a pointer to the application lets go of it, each
// once; what one of them raises does not keep the others from hearing.
// Entries added while they are told are told as well.
void tellLeaving(vapplication *application) {
  while (vdict *watches = std::exchange(application->leaving, nullptr)) {
    vdictGuard held(watches);
    // The entries are copied out before the first call, so a callback cannot disturb the
    // iteration. The dictionary is already off the application by then: a watch added by a
    // callback lands in a fresh one, which the outer loop picks up on its next round.
    std::vector<std::pair<void *, vapplicationLeaveFunc>> told;
    vdictIterator at;
    vdictInitIterator(&at, watches);
    while (vdictNext(&at))
      told.emplace_back(const_cast<void *>(vdictIteratorKey(&at)),
                        reinterpret_cast<vapplicationLeaveFunc>(const_cast<void *>(vdictIteratorValue(&at))));
    for (const auto &watch : told) vexDiscarding([&] { watch.second(application, watch.first); });
  }
}

void detachSpace(vapplication *application) {
  // The field is emptied before the space is touched, so whatever the destruction or the observer
  // removal triggers no longer finds it on the application.
  vcommandSpace *space = std::exchange(application->space, nullptr);
  if (!space) return;
  // An owned space is destroyed outright. A shared one lives on elsewhere, so the application only
  // takes itself off its observers; left there, the space would keep a pointer to an application
  // that may be gone.
  if (application->owned & vapplicationOWNS_SPACE)
    vinstanceDestroy(&space->object.instance);
  else
    vcommandSpaceRemoveObserver(space, &application->object);
  application->owned &= ~vapplicationOWNS_SPACE;
}

void destroyOwned(vapplication *application) {
  // The owned bit decides, not the pointer: a cursor or icon without its bit belongs to someone
  // else and is merely forgotten below.
  if ((application->owned & vapplicationOWNS_CURSOR) && application->cursor)
    vinstanceDestroy(&application->cursor->image.pixmap.object.instance);
  if ((application->owned & vapplicationOWNS_BLOCK_CURSOR) && application->blockCursor)
    vinstanceDestroy(&application->blockCursor->image.pixmap.object.instance);
  if ((application->owned & vapplicationOWNS_ICON) && application->icon)
    vinstanceDestroy(&application->icon->pixmap.object.instance);
  application->cursor = application->blockCursor = nullptr;
  application->icon = nullptr;
  // Clears the cursor and icon bits but keeps the space bit, which detachSpace still has to read
  // to choose between destroying the space and leaving it. It clears that bit itself.
  application->owned &= vapplicationOWNS_SPACE;
  detachSpace(application);
}

// Lets the application's resource file go: its level leaves the root first.
// At process exit the storage formats may have closed the file already: the
// record goes all the same.
void releaseFile(vapplication *application) {
  // Taking the record out of the field first makes a second call harmless, as it finds null and
  // returns.
  vapplicationFile *file = std::exchange(application->file, nullptr);
  if (!file) return;
  // The record may be shared with copies of the application. Only the last holder withdraws the
  // preferences level; with a count of 2 the other application still uses it, and just the
  // reference goes.
  if (file->count == 1) vexDiscarding([&] { withdrawLevel(dictionaryAt(file->root, names().preferences)); });
  releaseFileRecord(file);
}

// Everything the application holds, given back; the fields end empty. Each
// part goes whatever became of the others (at process exit its files may be
// closed already).
void releaseFields(vapplication *application) {
  // Comes first, while the application is still whole, since the callbacks receive it as an
  // argument.
  tellLeaving(application);
  Module &m = module();
  // A current application that goes away must be replaced, because its handler table, installed by
  // vapplicationSetCurrent, lies inside it. The default application takes over, unless it is the
  // one going, in which case none is current.
  if (m.current == application) {
    vapplication *fallback = (application != m.defaultApp) ? m.defaultApp : nullptr;
    // Cleared before the switch, so that a failing vapplicationSetCurrent does not leave the
    // current pointer on the dying application.
    m.current = nullptr;
    if (fallback) vexDiscarding([&] { vapplicationSetCurrent(fallback); });
  }
  if (vdict *bindings = std::exchange(application->mouseBindings, nullptr)) vdictDestroy(bindings);
  if (vdict *keys = std::exchange(application->keys, nullptr)) vdictDestroy(keys);
  vexDiscarding([&] {
    // The file and the user dictionary are let go before the application's module is destroyed at
    // the end of this function. The inner guard makes sure a failing file release does not keep
    // the user dictionary's level in place.
    inModuleOf(application, [&] {
      vexDiscarding([&] { releaseFile(application); });
      withdrawLevel(std::exchange(application->userDict, 0));
    });
  });
  // Repeated because inModuleOf may raise before its body runs, and the field has to end empty
  // either way.
  application->userDict = 0;
  vexDiscarding([&] { destroyOwned(application); });
  vexDiscarding([&] { releaseScheme(&application->scheme); });
  vexDiscarding([&] { releaseDerived(application); });
  vmodule *own = std::exchange(application->module, nullptr);
  // The default application runs in the main module, which is not its to destroy; the others got
  // one from newModule.
  if (own && own != vmoduleGetMain()) vmoduleDestroy(own);
}

// For the catch handlers: an exception escaping from the clean-up would replace the one being
// passed on.
void releaseFieldsQuietly(vapplication *application) {
  vexDiscarding([&] { releaseFields(application); });
}

// A module of the application's own, leaving the current one current.
vmodule *newModule() {
  vmodule *before = vmoduleGetCurrent();
  vmodule *made = vmoduleCreate();
  vmoduleSetCurrent(before);
  return made;
}

// What init and load-init both do once the name is known: the resource
// file and user dictionary, the two dictionaries, the module, the
// preferences from level 0 and the help bridge's client name.
void finishInit(vapplication *application) {
  Module &m = module();
  // Needs application->name. Init and load-init set it just before, by different routes, and every
  // lookup by name here depends on it.
  application->file = openApplicationFile(application->name);
  application->userDict = lookUpUserDict(application->name);
  application->mouseBindings = vdictCreate(vdictHashPointer);
  application->keys = vdictCreate(vdictHashPointer);
  // Only load-init can arrive with a space already set; after a plain init there is none and the
  // key dictionary stays empty until setSpace.
  if (application->space) vcommandSpaceCollectKeys(application->space, application->keys);
  // makeDefaultApplication sets m.defaultApp before it initialises the storage, which is what lets
  // this comparison recognise the default application during its own init.
  application->module = application == m.defaultApp ? vmoduleGetMain() : newModule();
  // The second argument is the level to start from: 0 for a new application, 2 after its resource
  // file or name changed, 4 after only the user dictionary changed.
  vapplicationApplyPreferences(application, 0);
  vhelpSetClientName(vnameScribe(application->name));
}

// ---- instance slots -----------------------------------------------------------------------

void applicationInit(vinstance *instance) {
  vclassGetSlot(attributedClass(), vinstanceSLOT_INIT)(instance);
  vapplication *application = asApplication(instance);
  // The superclass's init has run, but the application's own fields are not yet valid. They are
  // cleared outside the try, so the handler below releases only defined values.
  clearFields(application);
  try {
    application->name = vapplicationGetName();
    finishInit(application);
  } catch (...) {
    releaseFieldsQuietly(application);
    throw;
  }
}

void applicationDestroy(vinstance *instance) {
  // The application's part goes before the superclass's, because the leave callbacks and the
  // removal from a space's observers need a live object.
  releaseFields(asApplication(instance));
  vclassGetSlot(attributedClass(), vinstanceSLOT_DESTROY)(instance);
}

// An owned object of the source cloned for a copy, or the shared one.
template <class T>
T *copied(T *object, bool owned, vobject *(*asObjectOf)(T *)) {
  // A shared object is passed through as it is; only an owned one is cloned, so that source and
  // copy do not both destroy the same object.
  if (!object || !owned) return object;
  return reinterpret_cast<T *>(vobjectClone(asObjectOf(object)));
}
vobject *cursorObject(vcursor *cursor) { return &cursor->image.pixmap.object; }
vobject *imageObject(vimage *image) { return &image->pixmap.object; }
vobject *spaceObject(vcommandSpace *space) { return &space->object; }

void applicationCopy(vobject *sourceObject, vobject *destinationObject) {
  // Onto itself: the clones would be made of what the copy frees.
  if (sourceObject == destinationObject) return;
  // The object part is copied by the superclass first. The application's own fields follow only
  // after all the clones below have succeeded.
  vclassGetSlot(attributedClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  vapplication *source = asApplication(sourceObject);
  vapplication *to = asApplication(destinationObject);
  // Taken as a snapshot; the same bits are given to the destination at the end, where they stand
  // for the clones and not for the source's objects.
  uint32_t owned = source->owned;
  // Everything that can fail is made first.
  vinstanceGuard cursor(owned & vapplicationOWNS_CURSOR && source->cursor
                            ? &copied(source->cursor, true, cursorObject)->image.pixmap.object.instance
                            : nullptr);
  vinstanceGuard blockCursor(owned & vapplicationOWNS_BLOCK_CURSOR && source->blockCursor
                                 ? &copied(source->blockCursor, true, cursorObject)->image.pixmap.object.instance
                                 : nullptr);
  vinstanceGuard icon(owned & vapplicationOWNS_ICON && source->icon
                          ? &copied(source->icon, true, imageObject)->pixmap.object.instance
                          : nullptr);
  vinstanceGuard space(owned & vapplicationOWNS_SPACE && source->space
                           ? &copied(source->space, true, spaceObject)->object.instance
                           : nullptr);
  // Both dictionaries are duplicated, so later key or mouse changes in one application do not show
  // in the other. Until they are released into the destination, the guards free them on an
  // exception.
  vdictGuard bindings(vdictClone(source->mouseBindings));
  vdictGuard keys(vdictClone(source->keys));

  veventCopyHandlerTable(&source->handlers, &to->handlers);
  // The fields are written directly and not through the setters, so the assignments here announce
  // no attribute changes.
  to->notify = source->notify;
  to->data = source->data;
  to->title = source->title;
  to->name = source->name;
  to->font = source->font;
  to->dependents = source->dependents;
  to->derive = source->derive;
  to->lineWidth = source->lineWidth;
  for (int i = 0; i < 3; ++i) to->windows[i] = source->windows[i];
  // The source's colours are retained before the destination's are released. If both schemes hold
  // the same colour, the reverse order could drop its last reference in between.
  retainScheme(&source->scheme);
  releaseScheme(&to->scheme);
  to->scheme = source->scheme;

  // The destination's former objects go only now that their replacements exist. This also detaches
  // its old space and clears its owned bits.
  destroyOwned(to);
  // A guard holding something means the source owned its cursor, and the clone moves in. An empty
  // guard means the cursor is shared, or absent, and the pointer itself is taken. Block cursor,
  // icon and space follow the same pattern.
  to->cursor = cursor.get() ? reinterpret_cast<vcursor *>(cursor.release()) : source->cursor;
  to->blockCursor = blockCursor.get() ? reinterpret_cast<vcursor *>(blockCursor.release()) : source->blockCursor;
  to->icon = icon.get() ? reinterpret_cast<vimage *>(icon.release()) : source->icon;
  to->space = space.get() ? reinterpret_cast<vcommandSpace *>(space.release()) : source->space;
  to->owned = owned;
  // The copy observes its space in its own right, whether that is a clone or one shared with the
  // source; detachSpace later undoes this for a shared space.
  if (to->space) vcommandSpaceAddObserver(to->space, &to->object);

  // The file record is shared and not opened again. The count goes up for the destination's
  // reference before its former record is let go.
  ++source->file->count;
  inModuleOf(to, [&] { releaseFile(to); });
  to->file = source->file;
  to->userDict = source->userDict;
  // The destination's old dictionaries are replaced first and destroyed after, so the fields do
  // not point at a destroyed dictionary.
  vdictDestroy(std::exchange(to->mouseBindings, bindings.release()));
  vdictDestroy(std::exchange(to->keys, keys.release()));
}

vobject *applicationCopyInit(vobject *source, vobject *memory) {
  // A complete init runs first, because applicationCopy expects a finished destination: it
  // releases the file, the dictionaries and the owned objects it finds there. The file opened here
  // for the default name is then exchanged for the source's.
  applicationInit(&memory->instance);
  try {
    applicationCopy(source, memory);
  } catch (...) {
    // The memory is the caller's to free.
    releaseFieldsQuietly(asApplication(memory));
    throw;
  }
  return memory;
}

void applicationLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vapplication *application = asApplication(memory);
  clearFields(application);
  try {
    const vname *tag = nullptr;
    // Title and name are optional in the resource. A missing title stays the empty name set by
    // clearFields, while a missing name falls back to vapplicationGetName, because finishInit
    // looks up files by it.
    if (vresourceTestGetTag(resource, n.title, &tag) && tag) application->title = tag;
    tag = nullptr;
    application->name = vresourceTestGetTag(resource, n.name, &tag) && tag ? tag : vapplicationGetName();
    vresource stored;
    if (vresourceTestGet(resource, n.cursor, &stored)) {
      application->cursor = vcursorLoad(stored);
      // The bit is set right after the load, so that a failure in any later step destroys the
      // cursor through releaseFields. The other loaded objects do the same.
      application->owned |= vapplicationOWNS_CURSOR;
    }
    if (vresourceTestGet(resource, n.blockCursor, &stored)) {
      application->blockCursor = vcursorLoad(stored);
      application->owned |= vapplicationOWNS_BLOCK_CURSOR;
    }
    if (vresourceTestGet(resource, n.icon, &stored)) {
      application->icon = vimageLoad(stored);
      application->owned |= vapplicationOWNS_ICON;
    }
    // The font gets no owned bit: there is none for fonts, and destroyOwned leaves the font alone.
    if (vresourceTestGet(resource, n.font, &stored)) application->font = vfontLoad(stored);
    if (vresourceTestGet(resource, n.space, &stored)) {
      application->space = vcommandSpaceLoadNew(stored);
      application->owned |= vapplicationOWNS_SPACE;
      // An owned space is observed as well. setSpace would do this by itself, but loading writes
      // the field directly.
      vcommandSpaceAddObserver(application->space, &application->object);
    }
    if (vresourceTestGet(resource, n.colors, &stored)) vcolorSchemeLoad(&application->scheme, stored);
    // Comes last, since it needs the name and collects the key bindings from the space loaded
    // above.
    finishInit(application);
  } catch (...) {
    releaseFieldsQuietly(application);
    throw;
  }
}

void applicationStore(vobject *object, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_STORE)(object, resource);
  vapplication *application = asApplication(object);
  vresourceSetTag(resource, n.title, application->title);
  vresourceSetTag(resource, n.name, application->name);
  // Writes an object only when the application owns it. For a shared or missing one, an entry left
  // by an earlier store is removed, so that a later load does not bring back an object the
  // application no longer owns.
  auto storeOwned = [&](const vname *tag, uint32_t bit, vobject *stored) {
    if ((application->owned & bit) && stored)
      vobjectStore(stored, vresourceMake(resource, tag));
    else
      vresourceRemoveIfPresent(resource, tag);
  };
  storeOwned(n.cursor, vapplicationOWNS_CURSOR, application->cursor ? cursorObject(application->cursor) : nullptr);
  storeOwned(n.blockCursor, vapplicationOWNS_BLOCK_CURSOR,
             application->blockCursor ? cursorObject(application->blockCursor) : nullptr);
  storeOwned(n.icon, vapplicationOWNS_ICON, application->icon ? imageObject(application->icon) : nullptr);
  storeOwned(n.space, vapplicationOWNS_SPACE, application->space ? spaceObject(application->space) : nullptr);
  // The font is stored whenever it is set, as it has no ownership bit to ask.
  if (application->font)
    vfontStore(application->font, vresourceMake(resource, n.font));
  else
    vresourceRemoveIfPresent(resource, n.font);
  vcolorSchemeStore(&application->scheme, makeDictionaryAt(resource, n.colors));
}

// ---- attributes by number (27, 28) --------------------------------------------------------

constexpr int kFirstColorAttribute = 8;
// Colour attributes are the even numbers 8 to 30, and the scheme entry is the number less 8:
// attribute 8 is entry 0, 10 is entry 2, 30 is entry 22. Odd entries cannot be reached by
// attribute number.
constexpr int kLastColorAttribute = 30;

void setAttributeAt(vobject *object, int number, const void *value) {
  vapplication *application = asApplication(object);
  // Title and name arrive as interned names, but their setters take text. A null value counts as
  // the empty name.
  auto nameOf = [](const void *name) { return vnameScribe(name ? static_cast<const vname *>(name) : names().empty); };
  switch (number) {
    case 0:
      vapplicationSetData(application, value);
      break;
    case 1:
      vapplicationSetTitle(application, nameOf(value));
      break;
    case 2:
      vapplicationSetName(application, nameOf(value));
      break;
    case 3:
      vapplicationSetCursor(application, static_cast<vcursor *>(const_cast<void *>(value)));
      break;
    case 4:
      vapplicationSetBlockCursor(application, static_cast<vcursor *>(const_cast<void *>(value)));
      break;
    case 5:
      vapplicationSetIcon(application, static_cast<vimage *>(const_cast<void *>(value)));
      break;
    case 6:
      vapplicationSetFont(application, static_cast<vfont *>(const_cast<void *>(value)));
      break;
    case 7:
      // The value is a pointer to the int and not the int itself, matching getAttributeAt; null is
      // ignored and leaves the width unchanged.
      if (value) vapplicationSetLineWidth(application, *static_cast<const int *>(value));
      break;
    default:
      // Unknown and odd numbers fall through without effect. A null colour is passed on and
      // removes the entry from the application's scheme.
      if (number >= kFirstColorAttribute && number <= kLastColorAttribute && number % 2 == 0)
        vapplicationSetColor(application, number - kFirstColorAttribute,
                             static_cast<vcolorShared *>(const_cast<void *>(value)));
      break;
  }
}

const void *getAttributeAt(vobject *object, int number) {
  vapplication *application = asApplication(object);
  switch (number) {
    case 0:
      return application->data;
    case 1:
      return application->title;
    case 2:
      return application->name;
    case 3:
      return application->cursor;
    case 4:
      return application->blockCursor;
    case 5:
      return application->icon;
    case 6:
      return application->font;
    case 7:
      // Returns the field's address, so the result is valid only as long as the application and
      // shows later changes to the width.
      return &application->lineWidth;
    default:
      if (number >= kFirstColorAttribute && number <= kLastColorAttribute && number % 2 == 0) {
        int index = number - kFirstColorAttribute;
        // A colour not set on the application itself reads as null; the class's colour is not
        // substituted here.
        return (application->scheme.mask >> index) & 1u ? application->scheme.entries[index] : nullptr;
      }
      return nullptr;
  }
}

// ---- notifications and commands -------------------------------------------------------------

void applicationNotify(vobject *object, const vname *selector, vdict *notification) {
  vapplication *application = asApplication(object);
  // Names are interned, so comparing pointers compares the text. By now application->name is
  // already the new name, as setName stores it before announcing.
  if (selector == names().name) {
    // The resource file and the user dictionary follow the name.
    inModuleOf(application, [&] {
      releaseFile(application);
      application->file = openApplicationFile(application->name);
      // The old dictionary's level is withdrawn before the lookup under the new name replaces the
      // field, which is the only record of it here.
      withdrawLevel(application->userDict);
      application->userDict = lookUpUserDict(application->name);
    });
    vapplicationApplyPreferences(application, 2);
  }
  // Windows hear of the change last, after the new file and preferences are in place, so what they
  // read from the application is already up to date.
  forEachWindow(application, [&](vobject *window) { vobjectPropagateNotify(window, selector, notification); });
}

void refreshAttribute(vobject *object, const vname *attribute) {
  vclassGetSlot(attributedClass(), vobjectSLOT_REFRESH_ATTRIBUTE)(object, attribute);
  // The application refreshes itself through the superclass first, and only then its windows,
  // which may take the attribute from it.
  forEachWindow(asApplication(object), [&](vobject *window) { vobjectRefreshAttribute(window, attribute); });
}

void refreshAttributes(vobject *object) {
  vclassGetSlot(attributedClass(), vobjectSLOT_REFRESH_ATTRIBUTES)(object);
  forEachWindow(asApplication(object), [&](vobject *window) { vobjectRefreshAttributes(window); });
}

void setAttributeFromDict(vobject *object, const vname *attribute, vdict *values) {
  vclassGetSlot(attributedClass(), vobjectSLOT_SET_ATTRIBUTE_FROM_DICT)(object, attribute, values);
  forEachWindow(asApplication(object),
                [&](vobject *window) { vobjectSetAttributeFromDict(window, attribute, values); });
}

int issueSelector(vobject *object, int selector, vdict *arguments) {
  // StopProcess is the one selector handled here: it ends the main event loop and reports itself
  // done with 1. The others go to the superclass.
  if (selector == vapplicationSELECTOR_STOP_PROCESS) {
    veventStopMain();
    return 1;
  }
  return vclassGetSlot(attributedClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}

int querySelector(vobject *object, int selector, vdict *arguments) {
  // Selectors from 0 up to StopProcess are reported as enabled without asking the superclass, by
  // setting "Dispatch" to "Enabled" in the arguments; 1 says the question was answered.
  if (selector >= 0 && selector <= vapplicationSELECTOR_STOP_PROCESS) {
    vdictSet(arguments, names().dispatch, names().enabled);
    return 1;
  }
  return vclassGetSlot(attributedClass(), vobjectSLOT_QUERY_SELECTOR)(object, selector, arguments);
}

const void *lookupCommand(vobject *object, const vname *attribute, const vname *selector) {
  // Passes no further object to ask: the search ends at the application.
  return lookupCommandVia(object, asApplication(object)->space, nullptr, attribute, selector);
}

void collectCommand(vobject *object, const vname *selector, vdict *arguments) {
  collectCommandVia(object, asApplication(object)->space, nullptr, selector, arguments);
}

vdict *filterCommandDict(vobject *object, const vname *attribute, vdict *values) {
  return filterCommandDictVia(object, asApplication(object)->space, attribute, values);
}

void help(vobject *object) { sendHelp(object, nullptr); }

// ---- the application's own slots (75-94) ---------------------------------------------------

void notifyEvent(vapplication *application, vevent *event) {
  // The callback set with setNotify runs first; the command under the object's tag, if it has one,
  // is issued afterwards in addition and not instead.
  if (application->notify) application->notify(application, event);
  if (const vname *tag = application->object.tag) vobjectIssueCommand(&application->object, tag, event);
}

void setNotify(vapplication *application, vapplicationNotifyFunc notify) { application->notify = notify; }

void setData(vapplication *application, const void *data) {
  // Announced even when the pointer is the same, unlike title or name, since the data behind an
  // unchanged pointer may differ.
  const void *old = std::exchange(application->data, data);
  announce(application, names().data, old, data);
}

void setTitle(vapplication *application, vscribe *text) {
  const vname *title = vnameIntern(text);
  // Both sides are interned, so equal pointers mean equal text, and setting the same title again
  // announces nothing.
  if (title == application->title) return;
  const vname *old = std::exchange(application->title, title);
  announce(application, names().title, old, title);
  setTaskTitle(title);
}

void setName(vapplication *application, vscribe *text) {
  const vname *name = vnameIntern(text);
  if (name == application->name) return;
  const vname *old = std::exchange(application->name, name);
  // The announcement makes applicationNotify reopen the resource file, look up the user dictionary
  // and reapply preferences. The field must therefore already hold the new name.
  announce(application, names().name, old, name);
  // Done after the announcement, so the icon is determined with the new name and with whatever the
  // reapplied preferences have set.
  refreshTaskIcon(application);
}

// Slots 80-82: the object is the application's only when it was, and it
// is the same object: setting another one clears the owned bit, and an
// owned object replaced goes.
template <class T>
void setObject(vapplication *application, T **field, uint32_t bit, T *value, const vname *attribute,
               vobject *(*asObjectOf)(T *)) {
  T *old = *field;
  // Read before the bit can be cleared below; the decision to destroy the old object depends on
  // how things stood on entry.
  bool wasOwned = (application->owned & bit) != 0;
  *field = value;
  if (value != old) application->owned &= ~bit;
  announce(application, attribute, old, value);
  // Destroyed only after the announcement, which still hands the old object to the observers.
  // Replacing an owned A by B clears the bit, announces A to B and then destroys A; setting A
  // again keeps both the bit and the object.
  if (wasOwned && old && old != value) vinstanceDestroy(&asObjectOf(old)->instance);
}

void setCursor(vapplication *application, vcursor *cursor) {
  setObject(application, &application->cursor, vapplicationOWNS_CURSOR, cursor, names().cursor, cursorObject);
}

void setBlockCursor(vapplication *application, vcursor *cursor) {
  setObject(application, &application->blockCursor, vapplicationOWNS_BLOCK_CURSOR, cursor, names().blockCursor,
            cursorObject);
}

void setIcon(vapplication *application, vimage *icon) {
  setObject(application, &application->icon, vapplicationOWNS_ICON, icon, names().icon, imageObject);
  refreshTaskIcon(application);
}

void setFont(vapplication *application, vfont *font) {
  if (font == application->font) return;
  vfont *old = std::exchange(application->font, font);
  announce(application, names().font, old, font);
}

void setColor(vapplication *application, int index, vcolorShared *colour) {
  checkEntry(index, "vapplicationSetColor");
  vcolorScheme *scheme = &application->scheme;
  uint32_t bit = 1u << index;
  vcolorShared *old = (scheme->mask & bit) ? scheme->entries[index] : nullptr;
  if (colour) {
    // The new colour is retained before the old one is released, so setting the colour already in
    // place cannot free it: the count goes up by one and down by one.
    vcolorRetain(colour);
    scheme->entries[index] = colour;
    scheme->mask |= bit;
  } else {
    scheme->entries[index] = nullptr;
    scheme->mask &= ~bit;
  }
  // The old colour is given back once the observers have seen it.
  struct Release {
    vcolorShared *colour;
    ~Release() {
      if (colour) vcolorRelease(colour);
    }
  } release{old};
  // The release above happens when the function is left, also when an observer raises. For an
  // unchanged colour nothing is announced and the two reference changes cancel out.
  if (old != colour) announce(application, vcolorSchemeGetRoleName(index), old, colour);
}

void setDependentsHook(vapplication *application, vapplicationDependentsFunc hook) {
  if (!hook)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null dependents hook", vexSetProcedureName,
                 "vapplicationSetDependentsHook", vexEND);
  // The hook may not be null: clearFields installs a default one, so whoever calls through the
  // field can rely on it being there.
  application->dependents = hook;
}

void setDeriveHook(vapplication *application, vapplicationDeriveFunc hook) {
  if (!hook)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null derivation hook", vexSetProcedureName,
                 "vapplicationSetDeriveHook", vexEND);
  application->derive = hook;
}

void setLineWidth(vapplication *application, int width) {
  if (width == application->lineWidth) return;
  int32_t old = std::exchange(application->lineWidth, width);
  // Observers receive pointers to the widths, as with attribute 7. The old one points at a local
  // variable and is valid only during the announcement.
  announce(application, names().lineWidth, &old, &application->lineWidth);
}

void setSpace(vapplication *application, vcommandSpace *space) {
  // Setting the same space again keeps its ownership and its observer entry, and only rebuilds the
  // keys below. That is how key changes made inside the space can be taken over.
  if (space != application->space) {
    detachSpace(application);
    application->space = space;
    if (space) vcommandSpaceAddObserver(space, &application->object);
  }
  // The key dictionary holds the bindings of the space, whatever it held.
  vdictGuard keys(vdictCreate(vdictHashPointer));
  // Collected into a new dictionary first: if this raises, the application keeps its old keys.
  // Without a space the new dictionary stays empty, but the field is not left null.
  if (space) vcommandSpaceCollectKeys(space, keys.get());
  if (vdict *old = std::exchange(application->keys, keys.release())) vdictDestroy(old);
}

void setResourceFile(vapplication *application, vresource root) {
  // Made before the current file is released, so a failure here leaves the application with its
  // old file.
  vapplicationFile *record = newFileRecord(root, 0);
  inModuleOf(application, [&] { releaseFile(application); });
  application->file = record;
  vapplicationApplyPreferences(application, 2);
}

void setUserDict(vapplication *application, vresource dict) {
  // The level is withdrawn only when the dictionary really changes. Passing the same one skips
  // this and simply applies the preferences from level 4 again.
  if (dict != application->userDict) inModuleOf(application, [&] { withdrawLevel(application->userDict); });
  application->userDict = dict;
  vapplicationApplyPreferences(application, 4);
}

template <int Which>
void setWindow(vapplication *application, struct vwindow *window) {
  // The pointer is only noted: nothing is retained or announced, so the window stays its owner's
  // to manage.
  application->windows[Which] = window;
}

// ---- the class ------------------------------------------------------------------------------

void setUpClass(vclass *cls) { classSetUp(cls); }

// What the class's records point at, made before the class itself: the
// attribute dictionary (the superclass's, the application's attributes
// added) and the command space (the superclass's copied, "StopProcess"
// added under "Command").
void makeClassData(Module &m) {
  const Names &n = names();
  vclass *superclass = attributedClass();
  // The superclass's dictionary is cloned because the names below must not appear on other
  // attributed classes.
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(superclass)));
  vdictResize(attributes.get(), 64);
  // The numbers are the cases of setAttributeAt and getAttributeAt and have to stay in step with
  // them. From 8 on they are 8 plus the scheme entry: "ShadowTop" at 12 is entry 4.
  static const vobjectNamedValue kAttributes[] = {
      {"Data", 0},           {"Title", 1},          {"Name", 2},
      {"Cursor", 3},         {"BlockCursor", 4},    {"Icon", 5},
      {"Font", 6},           {"LineWidth", 7},      {"Foreground", 8},
      {"Background", 10},    {"ShadowTop", 12},     {"ShadowBottom", 14},
      {"ForegroundHilite", 16}, {"BackgroundHilite", 18}, {"BackgroundEmboss", 20},
      {"BackgroundDeboss", 22}, {"ColorBorder", 24},  {"ColorFocus", 26},
      {"ShadowTopDark", 28}, {"ShadowBottomDark", 30},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));
  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  static const vcommandSelectorEntry kSelectors[] = {{"StopProcess", vapplicationSELECTOR_STOP_PROCESS}};
  vguard<vdict, vcommandDestroyCommandDict> commands(vcommandCreateSelectorDict(vobjectGetCommandClass(), kSelectors, 1));
  // The space takes over the command dictionary here, so the guard gives it up right after; before
  // that point the guard frees it on an exception.
  vcommandSpaceAddDict(reinterpret_cast<vcommandSpace *>(space.get()), n.command, commands.get());
  (void)commands.release();
  // Both results move into the module record at the very end. A failure further up leaves
  // m.attributes null, so the next startModule makes the class data again.
  m.attributes = attributes.release();
  m.space = reinterpret_cast<vcommandSpace *>(space.release());
}

void fillClassData(vclass *cls) {
  Module &m = module();
  vclassSetSlot(cls, vobjectSLOT_ATTRIBUTE_DICT, m.attributes);
  vclassSetSlot(cls, vobjectSLOT_COMMAND_SPACE, m.space);
  vclassSetSlot(cls, vapplicationWORD_CURSOR, nullptr);
  vclassSetSlot(cls, vapplicationWORD_BLOCK_CURSOR, nullptr);
  vclassSetSlot(cls, vapplicationWORD_ICON, nullptr);
  vclassSetSlot(cls, vapplicationWORD_FONT, nullptr);
  // Clears every colour word first, then gives black and white to foreground and background; the
  // other entries have no class colour to begin with.
  for (int i = 0; i < vcolorSchemeENTRY_COUNT; ++i) kSchemeWords[i].set(cls, nullptr);
  kSchemeWords[vcolorSchemeFOREGROUND].set(cls, vcolorGetBlack());
  kSchemeWords[vcolorSchemeBACKGROUND].set(cls, vcolorGetWhite());
  vclassSetSlot(cls, vapplicationWORD_LINE_WIDTH, vword{1});
  // Reads the toolkit file's record, so openFiles must have run before the class is built;
  // startModule keeps that order.
  vclassSetSlot(cls, vapplicationWORD_TOOLKIT_ROOT, vword{m.toolkitFile->root});
  vclassSetSlot(cls, vapplicationWORD_USER_PREFERENCES, vword{m.userPreferences});
}

vclass *buildClass() {
  // Each slot listed replaces the inherited one, and fillClassData sets the class's data words.
  // Dump is replaced by a function that does nothing.
  return vclassBuildOnce(
      &applicationClass, attributedClass, vapplicationRECORD_SIZE, sizeof(vapplication), "vapplication",
      vclassSlot(vclassSLOT_NAME_CHANGED, setUpClass), vclassSlot(vinstanceSLOT_INIT, applicationInit),
      vclassSlot(vinstanceSLOT_DESTROY, applicationDestroy), vclassSlot(vobjectSLOT_COPY, applicationCopy),
      vclassSlot(vobjectSLOT_COPY_INIT, applicationCopyInit), vclassSlot(vobjectSLOT_LOAD_INIT, applicationLoadInit),
      vclassSlot(vobjectSLOT_STORE, applicationStore),
      vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt), vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt),
      vclassSlot(vobjectSLOT_NOTIFY, applicationNotify), vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTE, refreshAttribute),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTES, refreshAttributes),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector), vclassSlot(vobjectSLOT_QUERY_SELECTOR, querySelector),
      vclassSlot(vobjectSLOT_LOOKUP_COMMAND, lookupCommand), vclassSlot(vobjectSLOT_COLLECT_COMMAND, collectCommand),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_FROM_DICT, setAttributeFromDict),
      vclassSlot(vobjectSLOT_FILTER_COMMAND_DICT, filterCommandDict), vclassSlot(vobjectSLOT_HELP, help),
      vclassSlot(vapplicationSLOT_NOTIFY_EVENT, notifyEvent), vclassSlot(vapplicationSLOT_SET_NOTIFY, setNotify),
      vclassSlot(vapplicationSLOT_SET_DATA, setData), vclassSlot(vapplicationSLOT_SET_TITLE, setTitle),
      vclassSlot(vapplicationSLOT_SET_NAME, setName), vclassSlot(vapplicationSLOT_SET_CURSOR, setCursor),
      vclassSlot(vapplicationSLOT_SET_BLOCK_CURSOR, setBlockCursor), vclassSlot(vapplicationSLOT_SET_ICON, setIcon),
      vclassSlot(vapplicationSLOT_SET_FONT, setFont), vclassSlot(vapplicationSLOT_SET_COLOR, setColor),
      vclassSlot(vapplicationSLOT_SET_DEPENDENTS_HOOK, setDependentsHook),
      vclassSlot(vapplicationSLOT_SET_DERIVE_HOOK, setDeriveHook),
      vclassSlot(vapplicationSLOT_SET_LINE_WIDTH, setLineWidth), vclassSlot(vapplicationSLOT_SET_SPACE, setSpace),
      vclassSlot(vapplicationSLOT_SET_RESOURCE_FILE, setResourceFile),
      vclassSlot(vapplicationSLOT_SET_USER_DICT, setUserDict),
      vclassSlot(vapplicationSLOT_SET_RESERVED_WINDOW, setWindow<vapplicationWINDOW_RESERVED>),
      vclassSlot(vapplicationSLOT_SET_BUTTON_WINDOW, setWindow<vapplicationWINDOW_BUTTON>),
      vclassSlot(vapplicationSLOT_SET_KEY_WINDOW, setWindow<vapplicationWINDOW_KEY>),
      vclassSlot(vapplicationSLOT_DETERMINE_COLORS, applicationDetermineColors), fillClassData);
}

// ---- the module ----------------------------------------------------------------------------

void moduleShutdown(void) {
  Module &m = module();
  // Makes a second call harmless, for instance when the shutdown registered with the runtime
  // follows one already made by _vapplicationResetForTests.
  if (m.state == kStopped) return;
  vexDiscarding([] { runModuleShutdowns(); });
  if (vapplication *application = std::exchange(m.defaultApp, nullptr)) {
    m.defaultApp = application;  // still the default while it goes
    vexDiscarding([&] { vinstanceDestroy(&application->object.instance); });
    m.defaultApp = nullptr;
  }
  m.current = nullptr;
  // Set last: startModule returns at once in any state but kStopped, so getters called while the
  // default application is being destroyed do not start the module again.
  m.state = kStopped;
}

void openFiles(Module &m) {
  // Each step is skipped when its result is still there. moduleShutdown does not close these
  // files, so a restart goes on with those already open. An override set for tests comes before
  // the instance's own resource.
  if (!m.toolkitFile) m.toolkitFile = newFileRecord(m.toolkitOverride ? m.toolkitOverride : vinstGetResource(), 0);
  if (!m.userFile) openUserFile(m);
  if (!m.savedNames) m.savedNames = vdictCreate(vnameHash);
}

void startTaskWindow() {
  const vname *name = vapplicationGetName();
  // No application exists yet, so the hook gets no image and has only the name to go by.
  if (HICON icon = hooks.taskIcon(nullptr, name)) vsysSetTaskIcon(icon);
  vsysStartup();
  setTaskTitle(name);
}

void makeDefaultApplication(Module &m) {
  // Set before the init, because finishInit compares against it to give this application the main
  // module. It is taken back if the init fails.
  m.defaultApp = &defaultStorage;
  try {
    vinstanceInitInPlace(&defaultStorage, applicationClass);
  } catch (...) {
    m.defaultApp = nullptr;
    throw;
  }
  // vapplicationSetCurrent does nothing for an application that is already current. Clearing the
  // field makes sure that handler table and module really are installed.
  m.current = nullptr;
  vapplicationSetCurrent(&defaultStorage);
  vmoduleAddShutdown(moduleShutdown);
}

}  // namespace

Module &module(void) { return state; }

void sendHelp(vobject *object, const vrect *rect) {
  int count = 0;
  // Owns the array of tags on the path to the object; an object without a path asks for no help.
  vmemGuard<const vname *> path(vobjectGetTagPath(object, &count));
  if (count <= 0) return;
  // The names travel as counted strings.
  std::vector<vstr *> contexts(static_cast<size_t>(count), nullptr);
  auto release = [&] {
    for (vstr *context : contexts) vstrDestroy(context);
  };
  // The strings are destroyed on both ways out, whether the help call returns or raises.
  try {
    for (int i = 0; i < count; ++i) contexts[i] = vstrFromScribe(vnameScribe(path.get()[i]), nullptr);
    vhelpSwitchContexts(vhelpGetDefaultWindow(), contexts.data(), count, rect);
  } catch (...) {
    release();
    throw;
  }
  release();
}

const Names &names(void) {
  static Names n;
  // The tag is assigned last and so marks the table as complete. If interning raises half-way, the
  // next call fills in all the names again.
  if (!n.tag) {
    n.empty = vnameInternLiteral("");
    n.applicationPreferences = vnameInternLiteral("ApplicationPreferences");
    n.preferences = vnameInternLiteral("Preferences");
    n.data = vnameInternLiteral("Data");
    n.title = vnameInternLiteral("Title");
    n.name = vnameInternLiteral("Name");
    n.cursor = vnameInternLiteral("Cursor");
    n.blockCursor = vnameInternLiteral("BlockCursor");
    n.icon = vnameInternLiteral("Icon");
    n.font = vnameInternLiteral("Font");
    n.lineWidth = vnameInternLiteral("LineWidth");
    n.space = vnameInternLiteral("Space");
    n.colors = vnameInternLiteral("Colors");
    n.command = vnameInternLiteral("Command");
    n.operand = vnameInternLiteral("Operand");
    n.dispatch = vnameInternLiteral("Dispatch");
    n.enabled = vnameInternLiteral("Enabled");
    n.laf = vnameInternLiteral("laf");
    n.mac = vnameInternLiteral("mac");
    n.colorScheme = vnameInternLiteral("colorscheme");
    n.colorSchemeDict = vnameInternLiteral("colorschemedict");
    n.classes = vnameInternLiteral("Classes");
    n.createOriginal = vnameInternLiteral("vresourceCREATE_ORIGINAL");
    n.doubleClickInterval = vnameInternLiteral("doubleclickinterval");
    n.resourceName = vnameInternLiteral("RESOURCE_NAME");
    n.namePreference = vnameInternLiteral("name");
    n.tag = vnameInternLiteral("Tag");
  }
  return n;
}

const void *lookUpInSpace(vcommandSpace *space, vobject *object, const vname *attribute, const vname *selector) {
  if (!space) return nullptr;
  const Names &n = names();
  // "Operand" is not stored in a space. An object is the operand of a selector when its space has
  // a "Command" for it, so the answer is the object itself.
  if (attribute == n.operand) return vcommandSpaceLookup(space, n.command, selector) ? object : nullptr;
  return vcommandSpaceLookup(space, attribute, selector);
}

void collectFromSpace(vcommandSpace *space, vobject *object, const vname *selector, vdict *arguments) {
  if (!space) return;
  vcommandSpaceCollect(space, selector, arguments);
  // Adds the same answer lookUpInSpace would give for "Operand": the object whose space defines
  // the command.
  if (vcommandSpaceLookup(space, names().command, selector)) vdictSet(arguments, names().operand, object);
}

vdict *filterWithSpace(vcommandSpace *space, const vname *attribute, vdict *values, vdict *filtered) {
  if (!space) return filtered;
  // The superclass's filter may have returned the caller's own dictionary or a new one. Only a new
  // one is guarded here, so the caller's is not destroyed by this function.
  vdictGuard between(filtered != values ? filtered : nullptr);
  vdict *result =
      vcommandSpaceFilterDict(space, attribute == names().operand ? names().command : attribute, filtered);
  // When the space's filter hands back the dictionary it was given, that is the result and must
  // survive; otherwise the intermediate one goes with the guard.
  if (result == filtered) (void)between.release();
  return result;
}

const void *lookupCommandVia(vobject *object, vcommandSpace *space, vobject *up, const vname *attribute,
                             const vname *selector) {
  // The nearest answer wins: the object's own space, then the superclass, then the object further
  // up, if there is one.
  if (const void *value = lookUpInSpace(space, object, attribute, selector)) return value;
  if (const void *value =
          vclassGetSlot(vobjectGetAttributedClass(), vobjectSLOT_LOOKUP_COMMAND)(object, attribute, selector))
    return value;
  return up ? vobjectLookupCommand(up, attribute, selector) : nullptr;
}

void collectCommandVia(vobject *object, vcommandSpace *space, vobject *up, const vname *selector, vdict *arguments) {
  // Runs in the opposite order to the lookup, from the outermost to the object's own space, so
  // that nearer values are entered after more distant ones.
  if (up) vobjectCollectCommand(up, selector, arguments);
  vclassGetSlot(vobjectGetAttributedClass(), vobjectSLOT_COLLECT_COMMAND)(object, selector, arguments);
  collectFromSpace(space, object, selector, arguments);
}

vdict *filterCommandDictVia(vobject *object, vcommandSpace *space, const vname *attribute, vdict *values) {
  vdict *filtered =
      vclassGetSlot(vobjectGetAttributedClass(), vobjectSLOT_FILTER_COMMAND_DICT)(object, attribute, values);
  return filterWithSpace(space, attribute, values, filtered);
}

void startModule(void) {
  Module &m = state;
  // Returns while the module is starting as well as when it runs. The start itself calls
  // vapplicationSetCurrent, which comes back here and must not begin again.
  if (m.state != kStopped) return;
  m.state = kStarting;
  try {
    names();
    // Must come before the class is built, as fillClassData reads the toolkit file's root and the
    // user preferences.
    openFiles(m);
    if (!applicationClass) {
      // The class data may be left from a start that failed while building the class; it is then
      // used as it is.
      if (!m.attributes) makeClassData(m);
      buildClass();
    }
    // The image manager starts before any application exists.
    vinstanceDestroy(vinstanceCreate(vimageGetClass()));
    startTaskWindow();
    registerWriteBack(m);
    makeDefaultApplication(m);
  } catch (...) {
    // Back to stopped, so the next call tries the start again. Steps that succeeded are recognised
    // by their non-null results and not repeated.
    m.state = kStopped;
    throw;
  }
  // Set before the startup functions run, so they find a running module with its default
  // application in place.
  m.state = kRunning;
  runModuleStartups();
}

}  // namespace vappinternal

using namespace vappinternal;

// ---- public ------------------------------------------------------------------------------

vclass *vapplicationGetClass(void) {
  // The class does not exist before the module has started, so asking for it starts the module.
  startModule();
  return applicationClass;
}

vcolorShared *vapplicationGetClassColor(const vclass *cls, int index) {
  checkEntry(index, "vapplicationGetClassColor");
  return kSchemeWords[index].get(cls);
}

// The replaced colour keeps its reference, as with the window and item
// classes' words (setClassColour): a subclass's words start as uncounted
// copies of its superclass's.
void vapplicationSetClassColor(vclass *cls, int index, vcolorShared *colour) {
  checkEntry(index, "vapplicationSetClassColor");
  if (kSchemeWords[index].get(cls) == colour) return;
  if (colour) vcolorRetain(colour);
  kSchemeWords[index].set(cls, colour);
}

vapplication *vapplicationGetCurrent(void) {
  startModule();
  return state.current;
}

vapplication *vapplicationGetDefault(void) {
  startModule();
  return state.defaultApp;
}

void vapplicationSetCurrent(vapplication *application) {
  startModule();
  if (!application)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null application", vexSetProcedureName, "vapplicationSetCurrent",
                 vexEND);
  if (application == state.current) return;
  // The handler table installed next lies inside the application, and so must not outlive it;
  // releaseFields switches away from an application that goes.
  state.current = application;
  veventSetHandlerTable(&application->handlers);
  // Null while an application is still in its init, before finishInit has given it a module; the
  // current module then stays.
  if (application->module) vmoduleSetCurrent(application->module);
}

void vapplicationSetIconOwned(vapplication *application, vimage *icon) {
  vapplicationSetIcon(application, icon);
  // Set after the setter, which clears the bit whenever the icon changes. Without an icon there is
  // nothing to own.
  if (icon) application->owned |= vapplicationOWNS_ICON;
}

void vapplicationSetSpaceOwned(vapplication *application, vcommandSpace *space) {
  vapplicationSetSpace(application, space);
  // Same order as for the icon: detachSpace, called by the setter, clears the bit for the space it
  // removes.
  if (space) application->owned |= vapplicationOWNS_SPACE;
}

vcursor *vapplicationDetermineCursor(vapplication *application) {
  return application->cursor ? application->cursor
                             : vclassGetSlot(vapplicationClassOf(application), vapplicationWORD_CURSOR);
}

vcursor *vapplicationDetermineBlockCursor(vapplication *application) {
  return application->blockCursor ? application->blockCursor
                                  : vclassGetSlot(vapplicationClassOf(application), vapplicationWORD_BLOCK_CURSOR);
}

vimage *vapplicationDetermineIcon(vapplication *application) {
  return application->icon ? application->icon
                           : vclassGetSlot(vapplicationClassOf(application), vapplicationWORD_ICON);
}

vfont *vapplicationDetermineFont(vapplication *application) {
  if (application->font) return application->font;
  vclass *cls = vapplicationClassOf(application);
  vfont *font = vclassGetSlot(cls, vapplicationWORD_FONT);
  if (!font) {
    // With no font on the application or its class, one is looked up and kept in the class word,
    // so the search is done once and later applications of the class share the result.
    font = vfontFind(vscribeLiteral(""));
    vclassSetSlot(cls, vapplicationWORD_FONT, font);
  }
  return font;
}

int vapplicationDetermineLineWidth(vapplication *application) {
  if (application->lineWidth >= 0) return application->lineWidth;
  // The class word is pointer-sized, hence the step through intptr_t to reach an int.
  return static_cast<int>(static_cast<intptr_t>(vclassGetSlot(vapplicationClassOf(application),
                                                              vapplicationWORD_LINE_WIDTH)));
}

void vapplicationAddLeaveWatch(vapplication *application, vapplicationLeaveFunc leave, void *data) {
  // None of the three may be null. The data pointer is also the key of the watch, so one data
  // pointer has one watch, and adding it again replaces the function.
  if (!application || !leave || !data)
    _vexGenerate(&vexArgNullClass, vexSetProcedureName, "vapplicationAddLeaveWatch", vexEND);
  if (!application->leaving) application->leaving = vdictCreate(vdictHashPointer);
  vdictSet(application->leaving, data, reinterpret_cast<const void *>(leave));
}

void vapplicationRemoveLeaveWatch(vapplication *application, void *data) {
  // Does nothing for a null argument, for an application without watches or for data that was not
  // added, so callers need not keep track.
  if (application && application->leaving && data && vdictContains(application->leaving, data))
    vdictRemove(application->leaving, data);
}

void vapplicationInitWindowIterator(vapplicationWindowIterator *iterator, vapplication *application) {
  iterator->application = application;
  // This file sets the position here and does not touch it again; moving it on is left to
  // hooks.nextWindow.
  iterator->position = 0;
  iterator->window = nullptr;
}

int vapplicationNextWindow(vapplicationWindowIterator *iterator) {
  // A null window ends the iteration, and the return value is then 0.
  iterator->window = hooks.nextWindow(iterator);
  return iterator->window != nullptr;
}

// ---- for tests ----------------------------------------------------------------------------

void _vapplicationResetForTests(void) {
  Module &m = state;
  // The shutdown goes first, because the default application still uses the files closed after it.
  // The class and its data remain for the next start.
  moduleShutdown();
  closeModuleFiles(m);
  if (vdict *saved = std::exchange(m.savedNames, nullptr)) vdictDestroy(saved);
  m.writeBackDone = false;
}

void _vapplicationUseToolkitFile(vresource root) { state.toolkitOverride = root; }

vresource vapplicationGetToolkitResource(vapplication *application, const vname *tag) {
  Module &m = module();
  // Asking for the current application is just a way to start the module, which opens the toolkit
  // file.
  if (!m.toolkitFile) vapplicationGetCurrent();
  vresource found = 0;
  // The application's own resource file is searched first, so it can override a toolkit resource
  // of the same tag; without an application or a file root the toolkit's is used.
  if (application && application->file && application->file->root &&
      vresourceTestGet(application->file->root, tag, &found))
    return found;
  return vresourceGet(m.toolkitFile->root, tag);
}
