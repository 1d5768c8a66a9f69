// Builds an arbitrary resource dictionary from the input (fuzz/dict_builder.h)
// and loads it as a stored window ("Class" defaults to "vwindow"), then
// stores, loads again, opens, iconifies, maximizes, closes and destroys what
// it loaded, as a window of its own and as the leader of another.
//
// Checks:
// - loading raises only Arg exceptions (a missing or bad entry, a class no
//   class bears or one of the wrong kind), Module/Limit (nesting) and
//   Module/Startup or Module/Unimplemented (a font or pixels the process
//   cannot make);
// - a loaded window is closed, without a native window, in the current
//   application, holds what it says it owns, keeps only the stored state
//   bits, and its sizes obey its limits (0 <= minimum <= maximum);
// - stored and loaded again it has the same style, state, title, geometry
//   and colours;
// - opening, closing and destroying it (led or leading) leave no window
//   realised and nothing behind: no ring member outlives the input.
// fuzz-links: nembra_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/app_fuzz.h"
#include "fuzz/dict_builder.h"
#include "fuzz/pixmap_fuzz.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vapp_testing.h"
#include "window/app/vwindow.h"
#include "window/app/vwindow_testing.h"
#include "window/raster/vcursor.h"

namespace {

using fuzzpixmap::check;

const char *const kWords[] = {
    "Class",       "Type",           "Tag",           "vwindow",          "vcursor",          "vimage",
    "vcommandSpace", "Title",        "Cursor",        "Icon",             "Font",             "Space",
    "Foreground",  "Background",     "Style",         "Flags",            "Metrics",          "vcolorClass",
    "vcolorComponent1", "vcolorComponent2", "vcolorComponent3", "vcolorMaxDotDither", "HotX", "HotY",
    "Image",       "Map",            "Width",         "Height",           "Depth",            "NumColors",
    "Dictionary",  "Attribute",      "Command",       "Key",              "Bits",             "vapplication",
};

const vname *N(const char *text) { return vnameInternLiteral(text); }

bool loads(vresource resource, vwindow **window) {
  return !fuzzpixmap::refused(
      {&vexArgClass, &vexModuleLimitClass, &vexModuleStartupClass, &vexModuleUnimplementedClass},
      [&] { *window = vwindowLoad(resource); });
}

void valid(vwindow *window) {
  check(vinstanceIsKindOf(&window->object.instance, vwindowGetClass()));
  check(!vwindowIsOpen(window) && window->native == nullptr && window->leader == nullptr);
  check(window->application == vapplicationGetCurrent());
  uint16_t owned = window->state & (vwindowSTATE_OWNS_TITLE | vwindowSTATE_OWNS_CURSOR | vwindowSTATE_OWNS_ICON |
                                    vwindowSTATE_OWNS_SPACE);
  check((window->state & ~(vwindowSTATE_STORED | owned)) == 0);
  check(window->title != nullptr);
  if (window->state & vwindowSTATE_OWNS_CURSOR) check(vwindowGetCursor(window) != nullptr);
  if (window->state & vwindowSTATE_OWNS_ICON) check(vwindowGetIcon(window) != nullptr);
  if (window->state & vwindowSTATE_OWNS_SPACE) check(vwindowGetSpace(window) != nullptr);
  if (vcursor *cursor = vwindowGetCursor(window))
    check(vinstanceIsKindOf(&cursor->image.pixmap.object.instance, vcursorGetClass()));
  if (vimage *icon = vwindowGetIcon(window)) check(vinstanceIsKindOf(&icon->pixmap.object.instance, vimageGetClass()));
  if (vcommandSpace *space = vwindowGetSpace(window))
    check(vinstanceIsKindOf(&space->object.instance, vcommandGetSpaceClass()));
  check(0 <= window->minSize.width && window->minSize.width <= window->maxSize.width);
  check(0 <= window->minSize.height && window->minSize.height <= window->maxSize.height);
  check(window->minSize.width <= window->rect.width && window->rect.width <= window->maxSize.width);
  check(window->minSize.height <= window->rect.height && window->rect.height <= window->maxSize.height);
  check(std::memcmp(&window->rect, &window->restoreRect, sizeof window->rect) == 0);
}

void same(vwindow *a, vwindow *b) {
  check(a->style == b->style && a->state == b->state);
  check(std::strcmp(a->title, b->title) == 0);
  check(std::memcmp(&a->rect, &b->rect, sizeof a->rect) == 0);
  check(a->minSize.width == b->minSize.width && a->minSize.height == b->minSize.height);
  check(a->maxSize.width == b->maxSize.width && a->maxSize.height == b->maxSize.height);
  check(vwindowGetForeground(a) == vwindowGetForeground(b) && vwindowGetBackground(a) == vwindowGetBackground(b));
}

// Open, iconify, maximize, block and back, then closed.
void exercise(vwindow *window) {
  vwindowOpen(window);
  check(vwindowIsOpen(window));
  vwindowIconify(window);
  vwindowDeiconify(window);
  vwindowMaximize(window);
  vwindowBlock(window);
  vwindowUnmaximize(window);
  vwindowUnblock(window);
  check((window->state & (vwindowSTATE_ICONIFIED | vwindowSTATE_MAXIMIZED | vwindowSTATE_BLOCKED)) == 0);
  vwindowClose(window);
  check(!vwindowIsOpen(window) && window->native == nullptr);
}

void asStoredWindow(vresource root, vresource spare) {
  vresource named;
  if (!vresourceTestGet(root, N("Class"), &named) && !vresourceTestGet(root, N("Type"), &named))
    vresourceSetTag(root, N("Class"), N("vwindow"));
  vwindow *window = nullptr;
  if (!loads(root, &window)) return;
  valid(window);
  vwindowStore(window, spare);
  vwindow *again = nullptr;
  check(loads(spare, &again));
  valid(again);
  same(window, again);
  exercise(window);
  // Led by the copy, open: destroying the leader opens it on its own.
  vwindowSetLeader(window, again);
  vwindowOpen(again);
  vwindowOpen(window);
  vwindowDestroy(again);
  check(window->leader == nullptr && vwindowIsOpen(window));
  vwindowDestroy(window);
  check(_vwindowNullRealized().empty());
  _vwindowClearNullLog();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzapp::start("fuzzwindow");
  vwindowGetClass();
  _vwindowClearNullLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzdict::run(data, size, kWords, sizeof kWords / sizeof kWords[0], asStoredWindow);
  return 0;
}
