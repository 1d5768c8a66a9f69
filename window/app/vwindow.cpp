// The window class: the class build and its class data, the root window,
// the class set-up (slot 10), the instance's life (init, destroy, copy,
// load, store), attributes by number, notifications and commands.
#include "window/app/vwindow.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobjectload.h"
#include "resource/prefs/vpref.h"
#include "resource/prefs/vprefdict.h"
#include "runtime/vdict.h"
#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"
#include "window/app/vapp_int.h"
#include "window/app/vapphooks.h"
#include "window/app/vwindow_int.h"
#include "window/app/vwindowhooks.h"

namespace vwindowinternal {

namespace {

// Holds what this code shares between windows: the class pointer, the class data made before it,
// the pool of window extensions, the scratch resource and the four hooks. buildClass fills it on
// its first successful run, and the public entry points that need the class go through buildClass.
// From then on the class's slot functions do the work for an instance, usually calling the
// superclass's slot and adding the window's part. The constinit zero start matters: a null cls,
// attributes, scratch or extensions means "not made yet".
constinit Module state = {};
// The root window: plain storage, initialised in place by the class build.
constinit vwindow rootStorage = {};

// Works because the object record, with the instance record inside it, lies at the start of a
// window, so the three share one address. Moving that member would break this cast and the
// reinterpret_casts further down.
vwindow *asWindow(void *object) { return static_cast<vwindow *>(object); }
// The superclass of the window class. The slot functions below take their inherited behaviour from
// its slots, not from the object's own class, which would lead back into the same function.
vclass *attributedClass() { return vobjectGetAttributedClass(); }
vobject *cursorObject(vcursor *cursor) { return &cursor->image.pixmap.object; }
vobject *imageObject(vimage *image) { return &image->pixmap.object; }
vobject *spaceObject(vcommandSpace *space) { return &space->object; }

// Raises and does not return, so callers can use it as the last statement of a check with no
// return after it.
[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure) {
  _vexGenerate(kind, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  __builtin_unreachable();
}

// Static text that stands for "no title", so window->title is not null after setDefaults or
// freeTitle. It is not heap memory and must not be paired with vwindowSTATE_OWNS_TITLE, or
// freeTitle would pass it to vmemFree.
constexpr const char kEmptyTitle[] = "";

// ---- fields -------------------------------------------------------------------------------

void setDefaults(vwindow *window) {
  // Overwrites the pointers without releasing anything, so this is only for a window that holds
  // nothing yet: windowInit and windowLoadInit call it right after the superclass's part. The
  // application is left null here, and both callers set it afterwards.
  window->notify = nullptr;
  window->data = nullptr;
  window->title = kEmptyTitle;
  window->extension = nullptr;
  window->style = vwindowSTYLE_DEFAULT;
  window->state = vwindowSTATE_DEFAULT;
  window->rect = {100, 100, 100, 100};
  window->restoreRect = window->rect;
  window->minSize = {0, 0};
  window->maxSize = {vwindowSIZE_MAX, vwindowSIZE_MAX};
  window->leader = nullptr;
  window->application = nullptr;
  window->native = nullptr;
}

// The state bit, not the pointer, decides whether the characters are freed; a borrowed title is
// merely dropped. Pointer and bit are reset together, so a second call finds nothing to free.
void freeTitle(vwindow *window) {
  if (window->state & vwindowSTATE_OWNS_TITLE) vmemFree(const_cast<char *>(window->title));
  window->title = kEmptyTitle;
  window->state &= static_cast<uint16_t>(~vwindowSTATE_OWNS_TITLE);
}

// Destroys the owned cursor and icon and detaches the space; the fields
// end empty.
void dropOwned(vwindow *window) {
  vwindowExtension *extension = window->extension;
  if (!extension) return;
  // Cursor and icon are destroyed only when their ownership bit is set. A shared one belongs to
  // somebody else and just has its pointer cleared below.
  if ((window->state & vwindowSTATE_OWNS_CURSOR) && extension->cursor)
    vinstanceDestroy(&cursorObject(extension->cursor)->instance);
  if ((window->state & vwindowSTATE_OWNS_ICON) && extension->icon)
    vinstanceDestroy(&imageObject(extension->icon)->instance);
  extension->cursor = nullptr;
  extension->icon = nullptr;
  // The bits must go with the pointers: a bit left set would make the next shared cursor or icon
  // stored here look owned, and it would be destroyed.
  window->state &= static_cast<uint16_t>(~(vwindowSTATE_OWNS_CURSOR | vwindowSTATE_OWNS_ICON));
  detachSpace(window);
}

// Each non-null field counts as one reference of its own, even when both name the same colour. The
// field is emptied before the release, so calling this again, or reaching the window during the
// release, cannot give the same reference back twice.
void releaseColours(vwindowExtension *extension) {
  if (vcolorShared *colour = std::exchange(extension->foreground, nullptr)) vcolorRelease(colour);
  if (vcolorShared *colour = std::exchange(extension->background, nullptr)) vcolorRelease(colour);
}

// Everything a window holds besides its place among leaders and children,
// given back.
void releaseHeld(vwindow *window) {
  // dropOwned has to run while window->extension is still set, since it finds the cursor, icon and
  // space through it. Only then is the record unhooked from the window, its colours and child
  // array released, and the record itself returned to the pool.
  vexDiscarding([&] { dropOwned(window); });
  if (vwindowExtension *extension = std::exchange(window->extension, nullptr)) {
    releaseColours(extension);
    vmemFree(extension->children);
    vpoolFree(state.extensions, extension);
  }
  // The title lives in the window and not in the extension, so it is freed even for a window that
  // had no extension.
  freeTitle(window);
}

// ---- the class ---------------------------------------------------------------------------

void windowInit(vinstance *instance) {
  // The superclass sets up its part first. setApplication comes last because setDefaults clears
  // the application field and would wipe out what it had set.
  vclassGetSlot(attributedClass(), vinstanceSLOT_INIT)(instance);
  vwindow *window = asWindow(instance);
  setDefaults(window);
  setApplication(window, vapplicationGetCurrent());
}

// Takes the window apart from the outside in: it is closed, its native part is unrealized, it
// leaves the application, its queued events and its leader, the children are let go, and only then
// is its own memory released. The superclass's destroy runs last because the earlier steps still
// use the object.
void windowDestroy(vinstance *instance) {
  vwindow *window = asWindow(instance);
  vexDiscarding([&] { hooks.destroying(window); });
  // The children open now are opened again on their own once the window
  // (and they with it) has closed.
  std::vector<vwindow *> wereOpen;
  // The list has to be gathered before the close below, because afterwards a child that closed
  // along with its leader can no longer be told from one that was closed already.
  forEachChild(window, false, [&](vwindow *child) {
    if (vwindowIsOpen(child)) wereOpen.push_back(child);
  });
  if (vwindowIsOpen(window)) vwindowClose(window);
  if (window->native) vexDiscarding([&] { hooks.native.unrealize(window); });
  leaveApplication(window);
  // Events still queued for the window go with it.
  veventWithdrawWindow(window);
  // removeChild needs the leader, so the field is cleared only after it. Clearing it also makes
  // the window stop passing notifications and commands to that leader.
  if (window->leader) vexDiscarding([&] { removeChild(window->leader, window); });
  window->leader = nullptr;
  // Each child loses its leader; an open one is opened again on its own,
  // the last child first.
  forEachChild(window, true, [&](vwindow *child) {
    removeChild(window, child);
    child->leader = nullptr;
    // A child that was closed before the destruction began is only detached and stays closed.
    if (std::find(wereOpen.begin(), wereOpen.end(), child) == wereOpen.end()) return;
    // A child that is still open here is closed first, so that the open that follows starts afresh
    // without the leader.
    if (vwindowIsOpen(child)) vwindowClose(child);
    vwindowOpen(child);
  });
  // Must come after the walk over the children, because the child array belongs to the extension
  // that is freed here.
  releaseHeld(window);
  vclassGetSlot(attributedClass(), vinstanceSLOT_DESTROY)(instance);
}

// An owned object of the source cloned, or the shared one.
template <class T>
T *cloneOrShare(T *object, bool owned, vobject *(*asObjectOf)(T *)) {
  // A null or shared object is handed back as it is, so the caller must remember which case it
  // had: only a clone is the caller's to destroy.
  if (!object || !owned) return object;
  return reinterpret_cast<T *>(vobjectClone(asObjectOf(object)));
}

// Works in two stages. First the leader is checked and the clones, the title text and the
// extension are made, with guards that give them back if a later one raises. Then the destination
// is closed if open, its old contents are dropped, the new ones are moved in, and it is opened
// again. New steps that can fail belong in the first stage.
void windowCopy(vobject *sourceObject, vobject *destinationObject) {
  // Copying a window onto itself must stop here: freeTitle and dropOwned would empty the very
  // fields that are read from the source afterwards, losing a borrowed title or a shared cursor.
  if (sourceObject == destinationObject) return;
  vwindow *source = asWindow(sourceObject);
  vwindow *to = asWindow(destinationObject);
  // The leader is changed near the end, but an unacceptable one has to be refused here, before the
  // destination has been touched.
  if (source->leader && source->leader != to->leader) checkLeader(to, source->leader, "vwindowCopy");
  vclassGetSlot(attributedClass(), vobjectSLOT_COPY)(sourceObject, destinationObject);
  uint16_t sourceState = source->state;
  vwindowExtension *from = source->extension;
  // Everything that can fail is made first.
  vinstanceGuard cursor(from && (sourceState & vwindowSTATE_OWNS_CURSOR) && from->cursor
                            ? &cloneOrShare(from->cursor, true, cursorObject)->image.pixmap.object.instance
                            : nullptr);
  vinstanceGuard icon(from && (sourceState & vwindowSTATE_OWNS_ICON) && from->icon
                          ? &cloneOrShare(from->icon, true, imageObject)->pixmap.object.instance
                          : nullptr);
  vinstanceGuard space(from && (sourceState & vwindowSTATE_OWNS_SPACE) && from->space
                           ? &cloneOrShare(from->space, true, spaceObject)->object.instance
                           : nullptr);
  // Only an owned title is duplicated, since the source will free its own. For a borrowed title
  // the guard stays null and the two windows end up pointing at the same characters.
  vmemGuard<char> title((sourceState & vwindowSTATE_OWNS_TITLE) ? vappinternal::copyText(vscribeLiteral(source->title)) : nullptr);
  // Allocated now, as this can fail, and only if the source has an extension. A destination that
  // already has one keeps it even when the source has none; its fields are then set to null below.
  if (from) extensionOf(to);

  // Remembered because the fields are replaced while the window is closed; the last line opens it
  // again with its new contents and leader.
  bool wasOpen = vwindowIsOpen(to);
  if (wasOpen) vwindowClose(to);
  if (to->native) {
    hooks.native.unrealize(to);
    hooks.native.realize(to);
  }

  to->notify = source->notify;
  to->data = source->data;
  to->style = source->style;
  to->rect = source->rect;
  to->restoreRect = source->restoreRect;
  to->minSize = source->minSize;
  to->maxSize = source->maxSize;
  // Goes before the assignment of the new title, since it judges by the old pointer and the old
  // ownership bit.
  freeTitle(to);
  to->title = title.get() ? title.release() : source->title;
  dropOwned(to);
  if (vwindowExtension *into = to->extension) {
    // Three outcomes, the same for icon and space: the clone if the source owned its object, the
    // source's own pointer if it only shared it, and null if it had none. release() hands the
    // clone over from the guard to the window.
    into->cursor = cursor.get() ? reinterpret_cast<vcursor *>(cursor.release()) : (from ? from->cursor : nullptr);
    into->icon = icon.get() ? reinterpret_cast<vimage *>(icon.release()) : (from ? from->icon : nullptr);
    into->space = space.get() ? reinterpret_cast<vcommandSpace *>(space.release()) : (from ? from->space : nullptr);
    into->font = from ? from->font : nullptr;
    vcolorShared *foreground = from ? from->foreground : nullptr;
    vcolorShared *background = from ? from->background : nullptr;
    // The destination needs references of its own, because releaseColours will later give back one
    // for each field. The old colours are released only after the new ones have been retained, so
    // a colour that both windows use is held throughout.
    if (foreground) vcolorRetain(foreground);
    if (background) vcolorRetain(background);
    releaseColours(into);
    into->foreground = foreground;
    into->background = background;
    // The destination observes its space whether it is a clone or shared with the source.
    if (into->space) vcommandSpaceAddObserver(into->space, &to->object);
  }
  // Built from two masks: bits in vwindowSTATE_COPIED come from the source, and bits in
  // vwindowSTATE_KEPT_BY_COPY stay as the destination has them. A bit in neither mask ends up 0,
  // so a new state bit has to be put in one of them to survive a copy.
  to->state = static_cast<uint16_t>((sourceState & vwindowSTATE_COPIED) | (to->state & vwindowSTATE_KEPT_BY_COPY));
  if (source->leader != to->leader) {
    if (to->leader) removeChild(to->leader, to);
    // The field is null between leaving the old leader and joining the new one, and is set only
    // once addChild has returned. If addChild raises, the window has no leader instead of naming
    // one that does not list it.
    to->leader = nullptr;
    if (source->leader) {
      addChild(source->leader, to);
      to->leader = source->leader;
    }
  }
  if (wasOpen) vwindowOpen(to);
}

// Initialises the memory as a complete default window first, because windowCopy expects a valid
// destination whose title, extension and leader it can examine and release.
vobject *windowCopyInit(vobject *source, vobject *memory) {
  windowInit(&memory->instance);
  vwindow *window = asWindow(memory);
  try {
    windowCopy(source, memory);
  } catch (...) {
    // The memory is the caller's to free.
    if (window->leader) vexDiscarding([&] { removeChild(window->leader, window); });
    // Leader and application must forget the window before the exception goes on, as they would
    // otherwise keep a pointer to memory that the caller is about to free.
    vexDiscarding([&] { leaveApplication(window); });
    releaseHeld(window);
    throw;
  }
  return memory;
}

// ---- the stored form -------------------------------------------------------------------------

constexpr int kMetricsCount = 8;

// A stored size: below 0 is 0.
int16_t storedSize(int value) { return static_cast<int16_t>(value < 0 ? 0 : value); }

// Reads x, y, width, height, minimum width and height, and maximum width and height, in that
// order, which windowStore must match. The window's fields are written only after the eight values
// have been accepted, so a bad array leaves the defaults in place.
void readMetrics(vwindow *window, vresource resource) {
  const Names &n = names();
  vresource metrics = vresourceGet(resource, n.metrics);
  // A missing or differently typed entry is refused along with a wrong count, so the element reads
  // below stay inside an integer array of known length.
  if (vresourceGetType(metrics, nullptr) != vresARRAY || vresourceGetElementType(metrics) != vresINTEGER ||
      vresourceCount(metrics) != kMetricsCount)
    fail(&vexArgClass, "\"Metrics\" is not an array of 8 integers", "vwindowLoad");
  int16_t values[kMetricsCount];
  for (int i = 0; i < kMetricsCount; ++i) {
    int32_t value = vresourceGetElementInteger(metrics, static_cast<uint32_t>(i));
    // Checked before the cast, which would otherwise change the value silently: 40000 would become
    // -25536.
    if (value < INT16_MIN || value > INT16_MAX)
      fail(&vexArgClass, "a \"Metrics\" value does not fit 16 bits", "vwindowLoad");
    values[i] = static_cast<int16_t>(value);
  }
  // The setters' rules: the maximum raised to the minimum, the rectangle
  // clamped between them.
  vwindowSize minimum{storedSize(values[4]), storedSize(values[5])};
  vwindowSize maximum{storedSize(values[6]), storedSize(values[7])};
  // For example, a stored minimum width of 50 with a maximum of 20 gives a maximum of 50. A stored
  // width of 10 then becomes 50 as well, as both bounds are now 50.
  if (maximum.width < minimum.width) maximum.width = minimum.width;
  if (maximum.height < minimum.height) maximum.height = minimum.height;
  // Needs low <= high, which raising the maximum just above guarantees. The result lies between
  // two 16-bit sizes, so the cast loses nothing.
  auto clamp = [](int value, int low, int high) { return static_cast<int16_t>(value < low ? low : value > high ? high : value); };
  // Only width and height are limited. The position is taken as stored and may be negative.
  window->rect = {values[0], values[1], clamp(storedSize(values[2]), minimum.width, maximum.width),
                  clamp(storedSize(values[3]), minimum.height, maximum.height)};
  // The restore rectangle is not part of the stored form, so a loaded window starts with it equal
  // to its rectangle.
  window->restoreRect = window->rect;
  window->minSize = minimum;
  window->maxSize = maximum;
}

// Builds a window from what windowStore wrote. Style, flags and metrics are read without a test
// for their presence, while title, cursor, icon, space, font and colours are optional and keep
// their defaults when absent. Each part is attached as soon as it is loaded, so that the catch
// block can release whatever has been gathered so far.
void windowLoadInit(vobject *memory, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vwindow *window = asWindow(memory);
  // Stays outside and ahead of the try block: releaseHeld reads the title, the state bits and the
  // extension, and needs them valid even if the first read fails.
  setDefaults(window);
  try {
    // Keeps the low 16 bits, the width of the field: a stored 0x12345 gives 0x2345.
    window->style = static_cast<uint16_t>(vresourceGetInteger(resource, n.style) & 0xFFFF);
    // The mask drops bits that are not part of the stored form. The ownership bits are set below,
    // next to the part they describe.
    window->state = static_cast<uint16_t>(vresourceGetInteger(resource, n.flags) & vwindowSTATE_STORED);
    readMetrics(window, resource);
    vscribe *title = nullptr;
    if (vresourceTestGetScribe(resource, n.title, &title)) {
      // copyText gives a heap copy whatever kind of text was read, so the ownership bit can be set
      // without looking further.
      window->title = vappinternal::copyText(title);
      window->state |= vwindowSTATE_OWNS_TITLE;
    }
    vresource stored;
    if (vresourceTestGet(resource, n.cursor, &stored)) {
      // Loaded into a local first, so a window without a cursor, or one whose cursor fails to
      // load, is not given an extension for it. A loaded cursor belongs to this window, hence the
      // bit. Icon and space follow the same pattern.
      vcursor *cursor = vcursorLoad(stored);
      extensionOf(window)->cursor = cursor;
      window->state |= vwindowSTATE_OWNS_CURSOR;
    }
    if (vresourceTestGet(resource, n.icon, &stored)) {
      vimage *icon = vimageLoad(stored);
      extensionOf(window)->icon = icon;
      window->state |= vwindowSTATE_OWNS_ICON;
    }
    if (vresourceTestGet(resource, n.space, &stored)) {
      vcommandSpace *space = vcommandSpaceLoadNew(stored);
      extensionOf(window)->space = space;
      window->state |= vwindowSTATE_OWNS_SPACE;
      // The window observes a loaded space just as windowCopy makes it observe a copied one.
      vcommandSpaceAddObserver(space, &window->object);
    }
    if (vresourceTestGet(resource, n.font, &stored)) {
      // The font has no ownership bit, and neither dropOwned nor releaseHeld gives it back.
      vfont *font = vfontLoad(stored);
      extensionOf(window)->font = font;
    }
    if (vresourceTestGet(resource, n.foreground, &stored)) {
      // The reference that comes with the interned colour stays in the field until releaseColours
      // gives it back.
      vcolorShared *colour = vcolorLoadIntern(stored);
      extensionOf(window)->foreground = colour;
    }
    if (vresourceTestGet(resource, n.background, &stored)) {
      vcolorShared *colour = vcolorLoadIntern(stored);
      extensionOf(window)->background = colour;
    }
    // Kept as the last step, so no later failure can leave the application listing a window that
    // the catch block has emptied.
    setApplication(window, vapplicationGetCurrent());
  } catch (...) {
    vexDiscarding([&] { releaseHeld(window); });
    throw;
  }
}

// Writes or removes each optional tag, so storing over a resource that held an earlier window
// leaves no old title, cursor or colour behind for windowLoadInit to pick up.
void windowStore(vobject *object, vresource resource) {
  const Names &n = names();
  vclassGetSlot(attributedClass(), vobjectSLOT_STORE)(object, resource);
  vwindow *window = asWindow(object);
  vresourceSetInteger(resource, n.style, window->style);
  vresourceSetInteger(resource, n.flags, window->state & vwindowSTATE_STORED);
  // An empty title is stored as a missing tag, which loads back as the default empty title. The
  // length given leaves out the terminating zero.
  if (window->title && window->title[0])
    vresourceSetString(resource, n.title, window->title, static_cast<uint32_t>(std::strlen(window->title)));
  else
    vresourceRemoveIfPresent(resource, n.title);
  // The old array is removed first, so the new one has exactly the type and the count that
  // readMetrics insists on.
  vresourceRemoveIfPresent(resource, n.metrics);
  vresource metrics = vresourceCreateArray(resource, n.metrics, vresINTEGER, kMetricsCount);
  // The order is that of the indexes in readMetrics: 0 to 3 for the rectangle, 4 and 5 for the
  // minimum, 6 and 7 for the maximum. Changing one side alone would mix up the values without an
  // error.
  const int values[kMetricsCount] = {window->rect.x,        window->rect.y,        window->rect.width,
                                     window->rect.height,   window->minSize.width, window->minSize.height,
                                     window->maxSize.width, window->maxSize.height};
  for (int i = 0; i < kMetricsCount; ++i) vresourceSetElementInteger(metrics, static_cast<uint32_t>(i), values[i]);
  vwindowExtension *extension = window->extension;
  // Only owned objects are written. A shared cursor, icon or space has its tag removed, so a
  // window loaded from this resource comes up without it.
  auto storeOwned = [&](const vname *tag, uint16_t bit, vobject *stored) {
    if ((window->state & bit) && stored)
      vobjectStore(stored, vresourceMake(resource, tag));
    else
      vresourceRemoveIfPresent(resource, tag);
  };
  storeOwned(n.cursor, vwindowSTATE_OWNS_CURSOR,
             extension && extension->cursor ? cursorObject(extension->cursor) : nullptr);
  storeOwned(n.icon, vwindowSTATE_OWNS_ICON, extension && extension->icon ? imageObject(extension->icon) : nullptr);
  storeOwned(n.space, vwindowSTATE_OWNS_SPACE, extension && extension->space ? spaceObject(extension->space) : nullptr);
  // Font and colours carry no ownership bit, so they are written whenever they are set.
  if (extension && extension->font)
    vfontStore(extension->font, vresourceMake(resource, n.font));
  else
    vresourceRemoveIfPresent(resource, n.font);
  auto storeColour = [&](const vname *tag, vcolorShared *colour) {
    if (colour)
      vcolorStore(&colour->color, vresourceMake(resource, tag));
    else
      vresourceRemoveIfPresent(resource, tag);
  };
  storeColour(n.foreground, extension ? extension->foreground : nullptr);
  storeColour(n.background, extension ? extension->background : nullptr);
}

// ---- attributes by number (27, 28) ----------------------------------------------------------

void setAttributeAt(vobject *object, int number, const void *value) {
  // Sends a numbered attribute on to the public setter, so setting by number follows the same
  // route as a direct call. A number without a case, including those of the hilites and the size
  // limits, is ignored without an error.
  vwindow *window = asWindow(object);
  void *given = const_cast<void *>(value);
  switch (number) {
    case vwindowATTRIBUTE_DATA:
      vwindowSetData(window, value);
      break;
    case vwindowATTRIBUTE_TITLE:
      // The title's value is an interned name and not a character pointer. Null means the empty
      // title.
      vwindowSetTitle(window, vnameScribe(value ? static_cast<const vname *>(value) : vnameInternLiteral("")));
      break;
    case vwindowATTRIBUTE_CURSOR:
      vwindowSetCursor(window, static_cast<vcursor *>(given));
      break;
    case vwindowATTRIBUTE_ICON:
      vwindowSetIcon(window, static_cast<vimage *>(given));
      break;
    case vwindowATTRIBUTE_FONT:
      vwindowSetFont(window, static_cast<vfont *>(given));
      break;
    case vwindowATTRIBUTE_FOREGROUND:
      vwindowSetForeground(window, static_cast<vcolorShared *>(given));
      break;
    case vwindowATTRIBUTE_BACKGROUND:
      vwindowSetBackground(window, static_cast<vcolorShared *>(given));
      break;
    case vwindowATTRIBUTE_RECT:
      // A rectangle has no "none" value, so null leaves the window where it is, unlike the cursor
      // or font, where null is passed on.
      if (value) vwindowSetRect(window, static_cast<const vrect *>(value));
      break;
    default:
      break;
  }
}

// Reads what setAttributeAt sets, with null for an unknown number or for a window without an
// extension. The title is not symmetrical: it comes back as plain characters, while the setter
// takes a name, so the result cannot be passed back in.
const void *getAttributeAt(vobject *object, int number) {
  vwindow *window = asWindow(object);
  vwindowExtension *extension = window->extension;
  switch (number) {
    case vwindowATTRIBUTE_DATA:
      return window->data;
    case vwindowATTRIBUTE_TITLE:
      return window->title;
    case vwindowATTRIBUTE_CURSOR:
      return extension ? extension->cursor : nullptr;
    case vwindowATTRIBUTE_ICON:
      return extension ? extension->icon : nullptr;
    case vwindowATTRIBUTE_FONT:
      return extension ? extension->font : nullptr;
    case vwindowATTRIBUTE_FOREGROUND:
      return extension ? extension->foreground : nullptr;
    case vwindowATTRIBUTE_BACKGROUND:
      return extension ? extension->background : nullptr;
    case vwindowATTRIBUTE_RECT:
      // Points into the window itself, so it follows later changes and is good only as long as the
      // window is.
      return &window->rect;
    default:
      return nullptr;
  }
}

// ---- notifications ---------------------------------------------------------------------------

// The attribute number the window's class gives the selector, or -1.
int attributeIndex(vwindow *window, const vname *selector) {
  // Asks the dictionary of the window's actual class, so names added by a subclass are found too.
  // The checks run before the integer is read, and the -1 for an unknown name falls below the
  // ranges its callers test.
  vdict *attributes = vobjectGetClassAttributeDict(vwindowClassOf(window));
  if (!selector || !attributes || !vdictContains(attributes, selector)) return -1;
  return vdictGetInteger(attributes, selector);
}

// Whether the window or its class sets the attribute itself.
bool setsItself(vwindow *window, int index) {
  // A value can come from the window's extension or from the class word that preferences fill. The
  // two hilite colours have only a class word. Other attributes count as not set, so their
  // notifications pass through.
  vclass *cls = vwindowClassOf(window);
  vwindowExtension *extension = window->extension;
  switch (index) {
    case vwindowATTRIBUTE_CURSOR:
      return (extension && extension->cursor) || vclassGetSlot(cls, vwindowWORD_CURSOR);
    case vwindowATTRIBUTE_ICON:
      return (extension && extension->icon) || vclassGetSlot(cls, vwindowWORD_ICON);
    case vwindowATTRIBUTE_FONT:
      return (extension && extension->font) || vclassGetSlot(cls, vwindowWORD_FONT);
    case vwindowATTRIBUTE_FOREGROUND:
      return (extension && extension->foreground) || vclassGetSlot(cls, vwindowWORD_FOREGROUND);
    case vwindowATTRIBUTE_FOREGROUND_HILITE:
      return vclassGetSlot(cls, vwindowWORD_FOREGROUND_HILITE) != nullptr;
    case vwindowATTRIBUTE_BACKGROUND:
      return (extension && extension->background) || vclassGetSlot(cls, vwindowWORD_BACKGROUND);
    case vwindowATTRIBUTE_BACKGROUND_HILITE:
      return vclassGetSlot(cls, vwindowWORD_BACKGROUND_HILITE) != nullptr;
    default:
      return false;
  }
}

// A notification coming down from the leader or the application.
void propagateNotify(vobject *object, const vname *selector, vdict *notification) {
  vwindow *window = asWindow(object);
  int index = attributeIndex(window, selector);
  // The lower bound also rejects -1, the answer for a name the class does not know.
  if (index < vwindowATTRIBUTE_CURSOR || index > vwindowATTRIBUTE_LINE_WIDTH) return;
  // Stops the notification for this window and for its children, which would have been reached
  // through windowNotify. A font change at the application, say, does not go past a window that
  // has a font of its own.
  if (setsItself(window, index)) return;
  vobjectNotify(object, selector, notification);
}

void windowNotify(vobject *object, const vname *selector, vdict *notification) {
  vwindow *window = asWindow(object);
  int index = attributeIndex(window, selector);
  // The native layer works with attribute numbers, so it is told only about names the class knows,
  // and only while the window has a native part.
  if (window->native && index >= 0) hooks.native.notify(window, index);
  // Font, colours and line width affect what is drawn, so a change to one of them invalidates the
  // window.
  if (index >= vwindowATTRIBUTE_FONT && index <= vwindowATTRIBUTE_LINE_WIDTH) vwindowInvalAll(window, 0);
  // Upwards the news goes to one place only, the leader if there is one and otherwise the
  // application. Downwards it goes through vobjectPropagateNotify, whose window slot is
  // propagateNotify, so children with a value of their own are skipped.
  if (window->leader)
    vobjectObserveNotify(&window->leader->object, selector, notification);
  else if (window->application)
    vobjectObserveNotify(&window->application->object, selector, notification);
  forEachChild(window, false, [&](vwindow *child) { vobjectPropagateNotify(&child->object, selector, notification); });
}

void refreshAttribute(vobject *object, const vname *attribute) {
  vclassGetSlot(attributedClass(), vobjectSLOT_REFRESH_ATTRIBUTE)(object, attribute);
  // The call goes through the child's own class, so for a child with this slot the refresh runs on
  // to its children and down the whole tree.
  forEachChild(asWindow(object), false, [&](vwindow *child) { vobjectRefreshAttribute(&child->object, attribute); });
}

void refreshAttributes(vobject *object) {
  vclassGetSlot(attributedClass(), vobjectSLOT_REFRESH_ATTRIBUTES)(object);
  forEachChild(asWindow(object), false, [&](vwindow *child) { vobjectRefreshAttributes(&child->object); });
}

void setAttributeFromDict(vobject *object, const vname *attribute, vdict *values) {
  vclassGetSlot(attributedClass(), vobjectSLOT_SET_ATTRIBUTE_FROM_DICT)(object, attribute, values);
  forEachChild(asWindow(object), false,
               [&](vwindow *child) { vobjectApplyAttributeDict(&child->object, attribute, values); });
}

// ---- commands --------------------------------------------------------------------------------

int issueSelector(vobject *object, int selector, vdict *arguments) {
  vwindow *window = asWindow(object);
  // Close and print are answered here, and 1 reports that the selector was handled. Other numbers
  // are left to the superclass, whose result is returned.
  if (selector == vwindowSELECTOR_CLOSE) {
    vwindowClose(window);
    return 1;
  }
  if (selector == vwindowSELECTOR_PRINT) {
    hooks.print(window);
    return 1;
  }
  return vclassGetSlot(attributedClass(), vobjectSLOT_ISSUE_SELECTOR)(object, selector, arguments);
}

int querySelector(vobject *object, int selector, vdict *arguments) {
  // Answers for selector 0 up to Print, whatever state the window is in: Close is reported as
  // enabled for a closed window too. A new window selector numbered above Print would need this
  // bound raised.
  if (selector >= 0 && selector <= vwindowSELECTOR_PRINT) {
    vdictSet(arguments, names().dispatch, names().enabled);
    return 1;
  }
  return vclassGetSlot(attributedClass(), vobjectSLOT_QUERY_SELECTOR)(object, selector, arguments);
}

// Where a window's commands go when it does not answer them: its leader,
// else its application.
vobject *upward(vwindow *window) {
  // The leader wins over the application, so commands climb the chain of leaders and reach the
  // application from the topmost window.
  if (window->leader) return &window->leader->object;
  return window->application ? &window->application->object : nullptr;
}

const void *lookupCommand(vobject *object, const vname *attribute, const vname *selector) {
  // Tries the window's own space, which is null without an extension, together with the place
  // given by upward(). collectCommand below uses the same pair, so looking up and collecting
  // follow the same route.
  return vappinternal::lookupCommandVia(object, vwindowGetSpace(asWindow(object)), upward(asWindow(object)), attribute, selector);
}

void collectCommand(vobject *object, const vname *selector, vdict *arguments) {
  vappinternal::collectCommandVia(object, vwindowGetSpace(asWindow(object)), upward(asWindow(object)), selector, arguments);
}

vdict *filterCommandDict(vobject *object, const vname *attribute, vdict *values) {
  // Unlike lookup and collection, this is given no upward object: only the window's own space
  // takes part.
  return vappinternal::filterCommandDictVia(object, vwindowGetSpace(asWindow(object)), attribute, values);
}

void help(vobject *object) { vappinternal::sendHelp(object, &asWindow(object)->rect); }

vobject *owner(vobject *object) { return upward(asWindow(object)); }

// ---- class data and set-up -------------------------------------------------------------------



// Slot 10: the superclass's defaults when it is a window class; then the
// class's own preferences under "Classes".
void applyClassPrefs(vclass *cls) {
  vappinternal::applyClassPrefs(cls, state.cls, vwindowWORD_FONT, vwindowWORD_FOREGROUND,
                                vwindowWORD_FOREGROUND_HILITE, vwindowWORD_BACKGROUND,
                                vwindowWORD_BACKGROUND_HILITE);
}

// The attribute dictionary, the command space and the key map, made before
// the class.
void makeClassData(Module &m) {
  // Builds the three parts under guards and hands them to the module at the very end. A failure
  // midway frees what was made and leaves m.attributes null, so the next buildClass starts over.
  const Names &n = names();
  vclass *superclass = attributedClass();
  // A clone, so the window's names are added without changing the superclass's dictionary. The
  // command space below is cloned for the same reason.
  vdictGuard attributes(vdictClone(vobjectGetClassAttributeDict(superclass)));
  vdictResize(attributes.get(), 30);
  // The numbers must agree with the vwindowATTRIBUTE_ constants used in the switches above. Eight
  // names, from ShadowTop to ShadowBottomDark, share the number 10, so code that is given only the
  // number cannot tell them apart.
  static const vobjectNamedValue kAttributes[] = {
      {"Data", 0},           {"Title", 1},           {"Cursor", 2},           {"BlockCursor", 3},
      {"Icon", 4},           {"Font", 5},            {"Foreground", 6},       {"ForegroundHilite", 7},
      {"Background", 8},     {"BackgroundHilite", 9}, {"ShadowTop", 10},      {"ShadowBottom", 10},
      {"BackgroundEmboss", 10}, {"BackgroundDeboss", 10}, {"ColorBorder", 10}, {"ColorFocus", 10},
      {"ShadowTopDark", 10}, {"ShadowBottomDark", 10}, {"LineWidth", 11},     {"Rect", 12},
      {"MinSize", 13},       {"MaxSize", 14},
  };
  vobjectAddNamedValues(attributes.get(), kAttributes, static_cast<int>(std::size(kAttributes)));

  vinstanceGuard space(&vobjectClone(&vobjectGetClassCommandSpace(superclass)->object)->instance);
  vcommandSpace *spaceOf = reinterpret_cast<vcommandSpace *>(space.get());
  static const vcommandSelectorEntry kSelectors[] = {{"Close", vwindowSELECTOR_CLOSE},
                                                     {"Print", vwindowSELECTOR_PRINT}};
  vguard<vdict, vcommandDestroyCommandDict> commands(
      vcommandCreateSelectorDict(vobjectGetCommandClass(), kSelectors, 2));
  // The guard lets go only after the dictionary has been added: if adding raises, it is still
  // destroyed here, and afterwards it belongs to the space.
  vcommandSpaceAddDict(spaceOf, n.command, commands.get());
  (void)commands.release();
  static const char *const kKeyPath[] = {"vwindow"};
  // Has to precede makeKeyMap, which collects its keys from the space; bindings added later would
  // be missing from the map. A null result, meaning no bindings in the preferences, is accepted.
  vappinternal::addKeyBindings(spaceOf, vappinternal::loadKeyBindings(kKeyPath, 1));
  vdictGuard keyMap(vappinternal::makeKeyMap(superclass, spaceOf));

  m.attributes = attributes.release();
  m.space = reinterpret_cast<vcommandSpace *>(space.release());
  m.keyMap = keyMap.release();
}

// Handed to vclassBuildOnce as its last argument. The null words mean "the class sets none" to
// setsItself, until applyClassPrefs puts preferences there.
void fillClassData(vclass *cls) {
  Module &m = state;
  vappinternal::setClassData(cls, {m.attributes, m.space, m.keyMap});
  vclassSetSlot(cls, vwindowWORD_CURSOR, nullptr);
  vclassSetSlot(cls, vwindowWORD_ICON, nullptr);
  vclassSetSlot(cls, vwindowWORD_FONT, nullptr);
  vclassSetSlot(cls, vwindowWORD_FOREGROUND, nullptr);
  vclassSetSlot(cls, vwindowWORD_FOREGROUND_HILITE, nullptr);
  vclassSetSlot(cls, vwindowWORD_BACKGROUND, nullptr);
  vclassSetSlot(cls, vwindowWORD_BACKGROUND_HILITE, nullptr);
}

// The in-memory file of system colours: "Array" of 4 dictionaries and an
// integer 0 under "Tag".
void makeScratch(Module &m) {
  const Names &n = names();
  m.scratch = vresourceCreateScratch();
  m.scratchArray = vresourceCreateArray(m.scratch, n.array, vresDICTIONARY, 4);
  vresourceSetInteger(m.scratch, n.tag, 0);
  m.scratchUsed = 0;
}

// Initialising in place runs windowInit, so the default style, state and rectangle are there first
// and are replaced here. The root is also moved from the current application, which windowInit
// chose, to the default one.
void makeRoot(vclass *cls) {
  vinstanceInitInPlace(&rootStorage, cls);
  rootStorage.style = vwindowSTYLE_ERASE;
  rootStorage.state = 0;
  rootStorage.rect = {0, 0, 1000, 1000};
  rootStorage.restoreRect = rootStorage.rect;
  setApplication(&rootStorage, vapplicationGetDefault());
}

// The application's window walk and its question whether the root window
// is open go through the native layer's table.
int rootOpen(void) { return state.cls && vwindowIsOpen(&rootStorage); }
vwindow *nextWindow(vapplicationWindowIterator *iterator) { return hooks.native.nextWindow(iterator); }

// Makes the class data, the class, the scratch resource, the extension pool and the root window,
// in that order, then opens the root through the class preferences and runs the optional build
// hooks. Later calls return the finished class at once.
vclass *buildClass() {
  Module &m = state;
  if (m.cls) return m.cls;
  const Names &n = names();
  // One pointer stands for all three parts, as makeClassData publishes them together.
  if (!m.attributes) makeClassData(m);
  vclassBuildOnce(
      &m.cls, attributedClass, vwindowRECORD_SIZE, sizeof(vwindow), "vwindow",
      vclassSlot(vclassSLOT_NAME_CHANGED, applyClassPrefs), vclassSlot(vinstanceSLOT_INIT, windowInit),
      vclassSlot(vinstanceSLOT_DESTROY, windowDestroy), vclassSlot(vobjectSLOT_COPY, windowCopy),
      vclassSlot(vobjectSLOT_COPY_INIT, windowCopyInit), vclassSlot(vobjectSLOT_LOAD_INIT, windowLoadInit),
      vclassSlot(vobjectSLOT_STORE, windowStore), vclassSlot(vobjectSLOT_DUMP, [](vobject *, vdebugStream *) {}),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_AT, setAttributeAt), vclassSlot(vobjectSLOT_GET_ATTRIBUTE_AT, getAttributeAt),
      vclassSlot(vobjectSLOT_PROPAGATE_NOTIFY, propagateNotify), vclassSlot(vobjectSLOT_NOTIFY, windowNotify),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTE, refreshAttribute),
      vclassSlot(vobjectSLOT_REFRESH_ATTRIBUTES, refreshAttributes),
      vclassSlot(vobjectSLOT_ISSUE_SELECTOR, issueSelector), vclassSlot(vobjectSLOT_QUERY_SELECTOR, querySelector),
      vclassSlot(vobjectSLOT_LOOKUP_COMMAND, lookupCommand), vclassSlot(vobjectSLOT_COLLECT_COMMAND, collectCommand),
      vclassSlot(vobjectSLOT_SET_ATTRIBUTE_FROM_DICT, setAttributeFromDict),
      vclassSlot(vobjectSLOT_FILTER_COMMAND_DICT, filterCommandDict), vclassSlot(vobjectSLOT_HELP, help),
      vclassSlot(vobjectSLOT_GET_OWNER, owner), vclassSlot(vwindowSLOT_OPEN, open),
      vclassSlot(vwindowSLOT_CLOSE, close), vclassSlot(vwindowSLOT_ICONIFY, iconify),
      vclassSlot(vwindowSLOT_DEICONIFY, deiconify), vclassSlot(vwindowSLOT_MAXIMIZE, maximize),
      vclassSlot(vwindowSLOT_UNMAXIMIZE, unmaximize), vclassSlot(vwindowSLOT_BLOCK, block),
      vclassSlot(vwindowSLOT_UNBLOCK, unblock), vclassSlot(vwindowSLOT_SET_FLAG2, setFlag2),
      vclassSlot(vwindowSLOT_CLEAR_FLAG2, clearFlag2), vclassSlot(vwindowSLOT_LOWER, lower),
      vclassSlot(vwindowSLOT_RAISE, raise), vclassSlot(vwindowSLOT_INVAL, inval),
      vclassSlot(vwindowSLOT_SCROLL, scroll), vclassSlot(vwindowSLOT_NOTIFY_EVENT, notifyEvent),
      vclassSlot(vwindowSLOT_DRAW, [](vwindow *) {}), vclassSlot(vwindowSLOT_DRAW_BEGIN, drawBegin),
      vclassSlot(vwindowSLOT_HANDLE_CONFIGURE, _vwindowHandleConfigure),
      vclassSlot(vwindowSLOT_HANDLE_STATE, _vwindowHandleState), vclassSlot(vwindowSLOT_HANDLE_EXPOSE, expose),
      vclassSlot(vwindowSLOT_HANDLE_ENTER, _vwindowHandleEnter),
      vclassSlot(vwindowSLOT_HANDLE_LEAVE, _vwindowHandleLeave),
      vclassSlot(vwindowSLOT_HANDLE_BUTTON_DOWN, _vwindowHandleButtonDown),
      vclassSlot(vwindowSLOT_HANDLE_BUTTON_UP, _vwindowHandleButtonUp),
      vclassSlot(vwindowSLOT_HANDLE_DRAG, _vwindowHandleDrag),
      vclassSlot(vwindowSLOT_HANDLE_DRAG_QUEUED, _vwindowHandleDragQueued),
      vclassSlot(vwindowSLOT_HANDLE_MOTION, _vwindowHandleMotion),
      vclassSlot(vwindowSLOT_HANDLE_FOCUS_IN, _vwindowHandleFocusIn),
      vclassSlot(vwindowSLOT_HANDLE_FOCUS_OUT, _vwindowHandleFocusOut),
      vclassSlot(vwindowSLOT_HANDLE_KEY_DOWN, _vwindowHandleKeyDown),
      vclassSlot(vwindowSLOT_HANDLE_KEY_UP, _vwindowHandleKeyUp), vclassSlot(vwindowSLOT_SET_NOTIFY, setNotify),
      vclassSlot(vwindowSLOT_SET_DATA, setData), vclassSlot(vwindowSLOT_SET_TITLE, setTitle),
      vclassSlot(vwindowSLOT_SET_CURSOR, setCursor), vclassSlot(vwindowSLOT_SET_ICON, setIcon),
      vclassSlot(vwindowSLOT_SET_FONT, setFont), vclassSlot(vwindowSLOT_SET_FOREGROUND, setForeground),
      vclassSlot(vwindowSLOT_SET_BACKGROUND, setBackground), vclassSlot(vwindowSLOT_SET_SPACE, setSpace),
      vclassSlot(vwindowSLOT_SET_STYLE, setStyle), vclassSlot(vwindowSLOT_SET_FLAG, setFlag),
      vclassSlot(vwindowSLOT_SET_SAVE_UNDER, setSaveUnder), vclassSlot(vwindowSLOT_SET_MODAL, setModal),
      vclassSlot(vwindowSLOT_SET_FOCUSABLE, setFocusable), vclassSlot(vwindowSLOT_SET_MOTION, setMotion),
      vclassSlot(vwindowSLOT_SET_RECT, setRect), vclassSlot(vwindowSLOT_SET_MIN_SIZE, setMinSize),
      vclassSlot(vwindowSLOT_SET_MAX_SIZE, setMaxSize), vclassSlot(vwindowSLOT_SET_LEADER, setLeader),
      vclassSlot(vwindowSLOT_SET_APPLICATION, setApplication),
      vclassSlot(vwindowSLOT_DETERMINE_COLORS, determineColors), fillClassData);
  try {
    // Scratch resource and pool outlive a failed build, hence the tests: a second attempt uses
    // them again instead of making new ones. The pool has to exist before the root window, since
    // extensionOf allocates from it.
    if (!m.scratch) makeScratch(m);
    if (!m.extensions) m.extensions = vpoolCreate(sizeof(vwindowExtension));
    // m.cls is already set at this point. That is what lets code called from here on, such as
    // readClassPrefs through vwindowGetRoot, call buildClass again and get the class back instead
    // of starting a second build.
    makeRoot(m.cls);
    (void)n.close;
    // Installed before the root opens, so the application can already ask about it and walk the
    // windows.
    vapplicationInstallWindowTable(rootOpen, nextWindow);
    // The class's own set-up opens the root window: the window system starts.
    applyClassPrefs(m.cls);
    const vwindowClassBuildHooks &build = hooks.classBuild;
    // Each hook is optional; a null one is skipped.
    if (build.fontRegistrar) vfontSetRegistrar(build.fontRegistrar);
    if (build.registerImageDriver) build.registerImageDriver();
    if (build.buildPrintClass) build.buildPrintClass();
    if (build.installInputMethods) build.installInputMethods();
  } catch (...) {
    // Clearing the class and its data pointers makes the next call build everything afresh. The
    // data was given to the class by fillClassData, so the module only forgets it here. The class
    // is destroyed after m.cls has been emptied, so nobody gets a half-built class from
    // buildClass.
    vclass *built = std::exchange(m.cls, nullptr);
    m.attributes = nullptr;
    m.space = nullptr;
    m.keyMap = nullptr;
    vexDiscarding([&] { vclassDestroy(built); });
    throw;
  }
  return m.cls;
}

}  // namespace

Module &module(void) { return state; }

// Interns the names on the first call. n.vwindow serves as the "done" mark and must stay the last
// assignment: if interning raises halfway, the mark is still null and the next call goes through
// the whole list again.
const Names &names(void) {
  static Names n;
  if (!n.vwindow) {
    n.data = vnameInternLiteral("Data");
    n.title = vnameInternLiteral("Title");
    n.cursor = vnameInternLiteral("Cursor");
    n.blockCursor = vnameInternLiteral("BlockCursor");
    n.icon = vnameInternLiteral("Icon");
    n.font = vnameInternLiteral("Font");
    n.foreground = vnameInternLiteral("Foreground");
    n.foregroundHilite = vnameInternLiteral("ForegroundHilite");
    n.background = vnameInternLiteral("Background");
    n.backgroundHilite = vnameInternLiteral("BackgroundHilite");
    n.lineWidth = vnameInternLiteral("LineWidth");
    n.rect = vnameInternLiteral("Rect");
    n.minSize = vnameInternLiteral("MinSize");
    n.maxSize = vnameInternLiteral("MaxSize");
    n.style = vnameInternLiteral("Style");
    n.flags = vnameInternLiteral("Flags");
    n.metrics = vnameInternLiteral("Metrics");
    n.space = vnameInternLiteral("Space");
    n.close = vnameInternLiteral("Close");
    n.print = vnameInternLiteral("Print");
    n.keys = vnameInternLiteral("Keys");
    n.key = vnameInternLiteral("Key");
    n.classes = vnameInternLiteral("Classes");
    n.array = vnameInternLiteral("Array");
    n.tag = vnameInternLiteral("Tag");
    n.command = vnameInternLiteral("Command");
    n.operand = vnameInternLiteral("Operand");
    n.dispatch = vnameInternLiteral("Dispatch");
    n.enabled = vnameInternLiteral("Enabled");
    n.vwindow = vnameInternLiteral("vwindow");
  }
  return n;
}

// Gives a window its extension on first need, so a plain window does without one and readers must
// accept null. The record is cleared before it is attached, as a pool record may hold old
// contents. The pool is made by buildClass, which has to have run.
vwindowExtension *extensionOf(vwindow *window) {
  if (!window->extension) {
    auto *extension = static_cast<vwindowExtension *>(vpoolAlloc(state.extensions));
    *extension = {};
    window->extension = extension;
  }
  return window->extension;
}

void announce(vwindow *window, const vname *attribute, const void *old, const void *value) {
  vobjectSendValueNotify(&window->object, attribute, old, value);
}

}  // namespace vwindowinternal

namespace vappinternal {

// Walks down from "Keys" in the preferences, one path element at a time: the path {"vwindow"} with
// count 1 ends at Keys, vwindow. The walk stops at the first missing level and the result is then
// null. With a count of 0 the bindings of "Keys" itself are read.
vdict *loadKeyBindings(const char *const *path, int count) {
  vprefHold level{reinterpret_cast<vpref *>(vprefGetDict(vprefGetRoot(), vnameScribe(vwindowinternal::names().keys)))};
  for (int i = 0; i < count && level.get(); ++i)
    level = vprefHold{reinterpret_cast<vpref *>(
        vprefGetDict(reinterpret_cast<vprefDict *>(level.get()), vscribeString(path[i])))};
  return level.get() ? vprefGetKeyBindings(reinterpret_cast<vprefDict *>(level.get())) : nullptr;
}

// Takes over the bindings: they end up in the space, or are destroyed if adding them raises. Null
// is allowed and does nothing.
void addKeyBindings(vcommandSpace *space, vdict *bindings) {
  if (!bindings) return;
  vguard<vdict, vcommandDestroyKeyDict> held(bindings);
  vcommandSpaceAddDict(space, vwindowinternal::names().key, bindings);
  (void)held.release();
}

vdict *makeKeyMap(vclass *superclass, vcommandSpace *space) {
  vdict *superKeys = vobjectGetClassKeyMap(superclass);
  // Starts from a copy of the superclass's keys, or from an empty map if it has none, so the
  // superclass's own map is not changed. The caller owns the result.
  vdictGuard keyMap(superKeys ? vdictClone(superKeys) : vdictCreate(vdictHashPointer));
  vcommandSpaceCollectKeys(space, keyMap.get());
  return keyMap.release();
}

void setClassData(vclass *cls, const ClassData &data) {
  vclassSetSlot(cls, vobjectSLOT_ATTRIBUTE_DICT, data.attributes);
  vclassSetSlot(cls, vobjectSLOT_COMMAND_SPACE, data.space);
  vclassSetSlot(cls, vobjectSLOT_KEY_MAP, data.keyMap);
}

// Uses up the text and returns a heap copy that ends in a zero, which the caller frees with
// vmemFree. The guard covers the text until vscribeCopyOut takes it over.
char *copyText(vscribe *text) {
  vscribeGuard held(text);
  size_t length = vscribeLength(text);
  // One byte more than the length, for the zero: "abc" takes 4 bytes, and the end returned by the
  // copy is the fourth.
  char *copy = static_cast<char *>(vmemAlloc(length + 1));
  char *end = static_cast<char *>(vscribeCopyOut(held.release(), copy));
  *end = '\0';
  return copy;
}

TitleText takeTitle(vscribe *text) {
  // Characters of a literal or an interned name can be used directly, so they are borrowed. Other
  // text is copied. The second field tells the caller which it was, and so whether the title has
  // to be freed later.
  if (text->flags & (vscribeFLAG_LITERAL | vscribeFLAG_NAME))
    return {static_cast<const char *>(vscribeTakeData(text)), false};
  return {copyText(text), true};
}

bool readClassPrefs(vclass *cls, bool *hasFont, vfont **font, vcolorScheme *scheme) {
  // The root is opened before the preferences are read. During the class build this is a nested
  // call that finds m.cls set.
  vwindowOpen(vwindowGetRoot());
  *hasFont = false;
  *font = nullptr;
  // A class without a name has no entry to look up. This and the two missing-level returns below
  // leave the scheme untouched, with hasFont false and font null.
  const vname *name = vclassGetName(cls);
  if (!name) return false;
  const vwindowinternal::Names &n = vwindowinternal::names();
  vprefHold classes{reinterpret_cast<vpref *>(vprefGetDict(vprefGetRoot(), vnameScribe(n.classes)))};
  if (!classes.get()) return false;
  vprefHold own{reinterpret_cast<vpref *>(vprefGetDict(reinterpret_cast<vprefDict *>(classes.get()), vnameScribe(name)))};
  if (!own.get()) return false;
  vprefDict *preferences = reinterpret_cast<vprefDict *>(own.get());
  if (vresource stored = vprefGetResource(preferences, vnameScribe(n.font))) {
    *hasFont = true;
    // hasFont is already true here, so a font entry of another type, or one that does not load, is
    // reported as present with a null font. Callers must not take hasFont as proof of a font.
    if (vresourceGetType(stored, nullptr) == vresTAG) skipping([&] { *font = vfontLoad(stored); });
  }
  vcolorSchemeLoadPrefs(preferences, 0x505, scheme);
  return true;
}

}  // namespace vappinternal

using namespace vwindowinternal;

// ---- public ------------------------------------------------------------------------------

vclass *vwindowGetDefaultClass(void) { return buildClass(); }
vclass *vwindowGetClass(void) { return buildClass(); }

// Building first matters, as the build initialises this storage. The address is the same on each
// call, and the memory is static, not allocated by vinstanceCreate.
vwindow *vwindowGetRoot(void) {
  buildClass();
  return &rootStorage;
}

vwindow *vwindowCreate(void) { return vwindowCreateOfClass(vwindowGetClass()); }

vwindow *vwindowCreateOfClass(vclass *cls) {
  // Null is tested first, so the subclass test gets a real class. Asking for the window class here
  // also builds it if needed.
  if (!cls || !vclassIsSubclass(cls, vwindowGetClass()))
    fail(&vexArgClass, "not a window class", "vwindowCreateOfClass");
  return reinterpret_cast<vwindow *>(vinstanceCreate(cls));
}

void vwindowDestroy(vwindow *window) { vinstanceDestroy(&window->object.instance); }

// Accepts only a stored object of the window class or a subclass; the new object's fields are then
// read by windowLoadInit through the class's load slot.
vwindow *vwindowLoad(vresource resource) {
  vobject *object =
      vobjectLoadNewOfClass(resource, vwindowGetClass(), "the stored object is not a window", "vwindowLoad");
  return reinterpret_cast<vwindow *>(object);
}

void vwindowStore(vwindow *window, vresource resource) { vobjectStore(&window->object, resource); }

const vname *vwindowGetCloseSelector(void) { return names().close; }

// There is one hook of each kind for the whole module, not one per window, and setting it replaces
// the one before.
void vwindowSetOpenHook(vwindowFunc hook) { state.openHook = hook; }
void vwindowSetCloseHook(vwindowFunc hook) { state.closeHook = hook; }
void vwindowSetResizeHook(vwindowFunc hook) { state.resizeHook = hook; }
void vwindowSetCloseRequestHook(vwindowFunc hook) { state.closeRequestHook = hook; }
vwindowFunc vwindowGetResizeHook(void) { return state.resizeHook; }
vwindowFunc vwindowGetCloseRequestHook(void) { return state.closeRequestHook; }

// This and the getters below only look: without an extension they answer null and do not create
// one. The result is the window's own setting, so null does not rule out a value from the class or
// from further up.
vcommandSpace *vwindowGetSpace(const vwindow *window) { return window->extension ? window->extension->space : nullptr; }
vcursor *vwindowGetCursor(const vwindow *window) { return window->extension ? window->extension->cursor : nullptr; }
vimage *vwindowGetIcon(const vwindow *window) { return window->extension ? window->extension->icon : nullptr; }
vfont *vwindowGetFont(const vwindow *window) { return window->extension ? window->extension->font : nullptr; }
vcolorShared *vwindowGetForeground(const vwindow *window) {
  return window->extension ? window->extension->foreground : nullptr;
}
vcolorShared *vwindowGetBackground(const vwindow *window) {
  return window->extension ? window->extension->background : nullptr;
}
