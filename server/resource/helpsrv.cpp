// The help server's named resources, tracked resource files, window
// placement and the native layers' start.
#include "server/resource/helpsrv.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/menubar/vmenubar.h"
#include "platform/windows/metrics.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vobjectload.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "window/app/vapp.h"
#include "window/app/vwindow.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vwindowmsw.h"
#include "window/print/vprintsys.h"
#include "window/raster/vcursor.h"

namespace {

// ---- module data ---------------------------------------------------------------------------

// A tracked file opened by path: found again by its absolute path text,
// as long as the file on disk is the one opened.
struct OpenedByPath {
  vstr *key;
  vresource root;
  vtime modified;
  uint64_t size;
};

// Tracked files: the root handle of each file -> its number of uses; and
// those of them opened by path.
struct Data {
  vdict *tracked;
  OpenedByPath *byPath;  // vmem block
  int32_t byPathCount;
  int32_t byPathCapacity;
};

void **slot = nullptr;

void forgetPath(Data *data, int32_t index) {
  vstrDestroy(data->byPath[index].key);
  data->byPath[index] = data->byPath[--data->byPathCount];
}

void forgetPathOf(Data *data, vresource root) {
  for (int32_t i = 0; i < data->byPathCount; i++) {
    if (data->byPath[i].root == root) {
      forgetPath(data, i);
      return;
    }
  }
}

void shutdown() {
  helpsrvCloseTrackedResources();
  auto *data = static_cast<Data *>(*slot);
  vdictDestroy(data->tracked);
  data->tracked = nullptr;
  vmemFree(data->byPath);
  data->byPath = nullptr;
  data->byPathCapacity = 0;
}

Data *data() {
  if (!slot) slot = vmoduleReserveSlot();
  if (!*slot) {
    vmoduleAllocSlot(slot, sizeof(Data));
    auto *made = static_cast<Data *>(*slot);
    *made = Data{};
    made->tracked = vdictCreate(vdictHashPointer);
    vmoduleAddShutdown(shutdown);
  }
  return static_cast<Data *>(*slot);
}

// Dictionary keys are words: the handle as one, and back.
const void *keyOf(vresource root) { return reinterpret_cast<const void *>(static_cast<uintptr_t>(root)); }
vresource rootOf(const void *key) { return static_cast<vresource>(reinterpret_cast<uintptr_t>(key)); }
intptr_t usesOf(const void *value) { return reinterpret_cast<intptr_t>(value); }
const void *valueOf(intptr_t uses) { return reinterpret_cast<const void *>(uses); }

vresource named(const char *dictionary, const vname *name) {
  return vresourceGet(vresourceGet(helpsrvGetApplicationResource(), vnameInternLiteral(dictionary)), name);
}

// ---- placement ---------------------------------------------------------------------------

bool onScreen(const vrect &r, const vrect &screen) {
  const int32_t left = screen.x, bottom = screen.y;
  const int32_t right = left + screen.width, top = bottom + screen.height;
  return r.x >= left && r.y >= bottom && int32_t{r.x} + r.width <= right && int32_t{r.y} + r.height <= top;
}

}  // namespace

// ---- the native layers ---------------------------------------------------------------

void helpsrvInstallNativeLayers(void) {
  vwindowMSWInstall();
  vdrawMSWInstallHooks();
  vprintInstallWindowPrinting();
}

// ---- named application resources ---------------------------------------------------------

vresource helpsrvGetApplicationResource(void) { return vapplicationGetCurrent()->file->root; }

vresource helpsrvGetDialogResource(const vname *name) { return named("Dialogs", name); }

vdialogItem *helpsrvFindItem(vdialog *dialog, const vname *tag) {
  vdialogItemList *list = vdialogGetItemList(dialog);
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (vobjectGetTag(vdialogItemObject(item)) == tag) return item;
  }
  return nullptr;
}

vdialog *helpsrvLoadDialog(const vname *name) {
  return reinterpret_cast<vdialog *>(vobjectLoadNewOfClass(helpsrvGetDialogResource(name), vdialogGetClass(),
                                                           "the stored object is not a dialog", "helpsrvLoadDialog"));
}

vcommandSpace *helpsrvLoadCommandSpace(const vname *name) {
  return vcommandSpaceLoadNew(named("Command Spaces", name));
}

vdict *helpsrvLoadKeyDict(const vname *name) { return vcommandLoadKeyDict(named("Key Dicts", name)); }

vcursor *helpsrvLoadCursor(const vname *name) { return vcursorLoad(named("Cursors", name)); }

// ---- tracked resource files ---------------------------------------------------------------

namespace {

// The path's text made absolute against the current directory.
vstr *absoluteText(const vfsPath *path) {
  if ((path->type & vfsPathTYPE_MASK) == vfsPathTYPE_ABSOLUTE) return vfsPathToString(path);
  vfsPathGuard absolute(vfsPathResolve(vfsGetCurrentDirectory(), path));
  return vfsPathToString(absolute.get());
}

bool sameText(const vstr *a, const vstr *b) {
  size_t length = vstrLength(a);
  return length == vstrLength(b) && std::memcmp(a, b, length) == 0;
}

}  // namespace

vresource helpsrvOpenResourceFile(const vfsPath *path) {
  Data *d = data();
  vstrGuard key(absoluteText(path));
  vfsInfo info{};
  bool known = vexSucceeds([&] { vfsGetInfo(path, &info); });
  for (int32_t i = 0; i < d->byPathCount; i++) {
    OpenedByPath &open = d->byPath[i];
    if (!sameText(open.key, key.get())) continue;
    if (known && vtimeCompare(open.modified, info.modifyTime) == 0 && open.size == info.size) {
      helpsrvTrackResource(open.root);
      return open.root;
    }
    forgetPath(d, i);  // replaced on disk: its users keep the old opening
    break;
  }
  if (d->byPathCount == d->byPathCapacity) {
    int32_t capacity = d->byPathCapacity ? d->byPathCapacity * 2 : 8;
    d->byPath = static_cast<OpenedByPath *>(vmemRealloc(d->byPath, sizeof(OpenedByPath) * capacity));
    d->byPathCapacity = capacity;
  }
  vresource root = vresourceOpenFile(path, vfsOPEN_READ_ONLY);
  vexWITH_HANDLING {
    helpsrvTrackResource(root);
  } vexON_EXCEPTION {
    vexDiscarding([&] { vresourceCloseFile(root); });
    vexRERAISE();
  } vexEND_HANDLING;
  // A file whose time and size cannot be read is opened for each user.
  if (known) d->byPath[d->byPathCount++] = OpenedByPath{key.release(), root, info.modifyTime, info.size};
  return root;
}

bool helpsrvIsOutOfRoom(void) {
  return vexFindException(&vexModuleLimitClass) || vexFindException(&vexFSSystemMaximumClass) ||
         vexFindException(&vexMemoryClass);
}

void helpsrvTrackResource(vresource resource) {
  const void *key = keyOf(vresourceGetRoot(resource));
  vdict *tracked = data()->tracked;
  vdictSet(tracked, key, valueOf(usesOf(vdictGet(tracked, key)) + 1));
}

void helpsrvReleaseResource(vresource resource) {
  const vresource root = vresourceGetRoot(resource);
  const void *key = keyOf(root);
  vdict *tracked = data()->tracked;
  const intptr_t uses = usesOf(vdictGet(tracked, key));
  if (uses <= 0)
    _vexGenerate(&vexArgClass, vexSetMessage, "wasn't tracking this resource", vexSetProcedureName,
                 "helpsrvReleaseResource", vexEND);
  if (uses > 1) {
    vdictSet(tracked, key, valueOf(uses - 1));
    return;
  }
  // The entry goes first: a close that raises leaves no count for a file
  // that may be gone.
  vdictRemove(tracked, key);
  forgetPathOf(data(), root);
  vresourceCloseFile(root);
}

int helpsrvGetResourceUses(vresource resource) {
  return static_cast<int>(usesOf(vdictGet(data()->tracked, keyOf(vresourceGetRoot(resource)))));
}

void helpsrvCloseTrackedResources(void) {
  if (!slot || !*slot) return;
  vdict *tracked = static_cast<Data *>(*slot)->tracked;
  if (!tracked) return;
  auto *d = static_cast<Data *>(*slot);
  while (d->byPathCount > 0) forgetPath(d, d->byPathCount - 1);
  std::vector<vresource> roots;
  vdictIterator iterator;
  vdictInitIterator(&iterator, tracked);
  while (vdictNext(&iterator)) roots.push_back(rootOf(vdictIteratorKey(&iterator)));
  for (vresource root : roots) {
    vdictRemove(tracked, keyOf(root));
    vexDiscarding([&] { vresourceCloseFile(root); });
  }
}

// ---- windows -----------------------------------------------------------------------------

void helpsrvComputePlacement(const vrect *window, const vrect *anchor, const vrect *screen, vrect *out) {
  static const int kTries[][2] = {
      {vrectALIGN_AFTER_APART, vrectALIGN_END},     // right, tops aligned
      {vrectALIGN_BEFORE_APART, vrectALIGN_END},    // left, tops aligned
      {vrectALIGN_AFTER_APART, vrectALIGN_START},   // right, bottoms aligned
      {vrectALIGN_BEFORE_APART, vrectALIGN_START},  // left, bottoms aligned
      {vrectALIGN_START, vrectALIGN_AFTER_APART},   // above, left edges aligned
      {vrectALIGN_START, vrectALIGN_BEFORE_APART},  // below, left edges aligned
  };
  vrect placed;
  bool found = false;
  for (const auto &codes : kTries) {
    vrectPlace(window, anchor, codes[0], codes[1], &placed);
    if (onScreen(placed, *screen)) {
      found = true;
      break;
    }
  }
  if (!found) {
    // The side with more room, measured from where the window is now.
    const int32_t roomRight = int32_t{screen->x} + screen->width - (int32_t{window->x} + window->width);
    const int32_t roomLeft = int32_t{window->x} - screen->x;
    vrectPlace(window, anchor, roomRight >= roomLeft ? vrectALIGN_AFTER_APART : vrectALIGN_BEFORE_APART,
               vrectALIGN_END, &placed);
  }
  vrectMoveInside(&placed, screen, out);
}

namespace {

// The height a dialog's native menu bar adds to the top of its frame when
// the dialog first shows (the bar appears then); 0 for a window shown
// already, whose frame holds its bar, or without such a bar.
int barToCome(vwindow *window) {
  if (vwindowIsOpen(window) || !vclassIsSubclass(vobjectClassOf(&window->object), vdialogGetClass())) return 0;
  vdialogItemList *items = vdialogGetItemList(reinterpret_cast<vdialog *>(window));
  for (int i = 0; i < vdialogItemListCount(items); ++i) {
    vdialogItem *item = vdialogItemListItemAt(items, i);
    if (vmenubarIsMenubar(vdialogItemObject(item)) && vmenubarOpensNatively(reinterpret_cast<vmenubar *>(item), window))
      return GetSystemMetrics(SM_CYMENU);
  }
  return 0;
}

}  // namespace

void helpsrvPlaceWindow(vwindow *window, const vrect *anchor) {
  // The window's whole frame is placed and kept on the screen, not only
  // the client area inside it; with the native menu bar it will show.
  vrect frame, placed, client;
  _vwindowFrameRect(window, &window->rect, &frame, 0);
  const int bar = barToCome(window);
  frame.height = static_cast<int16_t>(frame.height + bar);
  helpsrvComputePlacement(&frame, anchor, &vwindowGetRoot()->rect, &placed);
  placed.height = static_cast<int16_t>(placed.height - bar);
  _vwindowFrameRect(window, &placed, &client, 1);
  vwindowSetRect(window, &client);
}

void helpsrvCascadeWindow(vwindow *window, const vwindow *from) {
  const vrect &at = from->rect;
  const vrect &screen = vwindowGetRoot()->rect;
  vrect placed = at;
  for (int step : {helpsrvCASCADE_STEP, -helpsrvCASCADE_STEP}) {
    // Right and down: y counts upwards.
    const vrect moved{static_cast<int16_t>(at.x + step), static_cast<int16_t>(at.y - step), window->rect.width,
                      window->rect.height};
    vrect frame, inside;
    _vwindowFrameRect(window, &moved, &frame, 0);
    vrectMoveInside(&frame, &screen, &inside);
    _vwindowFrameRect(window, &inside, &placed, 1);
    if (placed.x != at.x || placed.y != at.y) break;
  }
  vwindowSetRect(window, &placed);
}

void helpsrvRaiseWindow(vwindow *window) {
  if (window->state & vwindowSTATE_ICONIFIED)
    vwindowDeiconify(window);
  else if (window->state & vwindowSTATE_OPEN)
    vwindowRaise(window);
  else
    vwindowOpen(window);
}
