// What a window inherits along its leader chain to the application: cursor,
// icon, font, line width and colours by role (slot 102); the scratch file
// of system colours; the XOR colour test.
#include <cstdint>

#include "runtime/vex.h"
#include "window/app/vapp.h"
#include "window/app/vapp_int.h"
#include "window/app/vwindow.h"
#include "window/app/vwindow_int.h"
#include "window/app/vwindowhooks.h"

namespace vwindowinternal {

namespace {

// The first of: the window's own value, its class's, the same for each
// leader; else null.
template <class T, int Word>
T *alongLeaders(vwindow *window, T *vwindowExtension::*field, vclassSlotId<Word, T *> word) {
  // At each level the window's own field beats its class's word, and both beat anything a leader
  // holds. A window without an extension goes straight to the class word. So for a child with no
  // cursor of its own or in its class, the answer is its leader's cursor, then the cursor word of
  // the leader's class.
  for (vwindow *at = window; at; at = at->leader) {
    if (at->extension && at->extension->*field) return at->extension->*field;
    if (T *value = vclassGetSlot(vwindowClassOf(at), word)) return value;
  }
  return nullptr;
}

// Writes the colour into entry `index` of the working scheme when the
// scheme lacks that entry or holds null there.
void offer(vcolorScheme *known, int index, vcolorShared *colour) {
  // A null colour leaves the entry open for a source farther up the chain.
  if (!colour) return;
  // An entry counts as settled only when its mask bit is set and its pointer is not null, so a set
  // bit over a null entry is still filled. For index 2 the bit tested and set is 4.
  if (((known->mask >> index) & 1u) && known->entries[index]) return;
  known->entries[index] = colour;
  known->mask |= 1u << index;
}

// Gives the window's slot the void-pointer shape that the vappinternal resolvers take. It goes
// through the class slot instead of calling determineColors, so a class that fills the slot with
// its own function is honoured.
void throughWindow(void *owner, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vwindow *window = static_cast<vwindow *>(owner);
  vclassGetSlot(vwindowClassOf(window), vwindowSLOT_DETERMINE_COLORS)(window, known, mask, out);
}

}  // namespace

// Adds this window's colours to the working scheme, then passes the same scheme on to the leader
// or the application. Because offer leaves settled entries alone, the order of the calls is the
// precedence: nearer windows win over farther ones.
void determineColors(vwindow *window, vcolorScheme *known, uint32_t mask, vcolorScheme *out) {
  vclass *cls = vwindowClassOf(window);
  vcolorShared *foreground = vwindowGetForeground(window);
  vcolorShared *background = vwindowGetBackground(window);
  // The window's own colour comes before the class word. The two hilite roles below have no
  // per-window value here and come from the class word alone.
  offer(known, vcolorSchemeFOREGROUND, foreground ? foreground : vclassGetSlot(cls, vwindowWORD_FOREGROUND));
  offer(known, vcolorSchemeBACKGROUND, background ? background : vclassGetSlot(cls, vwindowWORD_BACKGROUND));
  offer(known, vcolorSchemeFOREGROUND_HILITE, vclassGetSlot(cls, vwindowWORD_FOREGROUND_HILITE));
  offer(known, vcolorSchemeBACKGROUND_HILITE, vclassGetSlot(cls, vwindowWORD_BACKGROUND_HILITE));
  // The leader's slot carries on up the chain by itself, so only a window without a leader hands
  // the scheme to an application.
  if (vwindow *leader = window->leader) {
    vclassGetSlot(vwindowClassOf(leader), vwindowSLOT_DETERMINE_COLORS)(leader, known, mask, out);
    return;
  }
  vapplication *application = window->application ? window->application : vapplicationGetCurrent();
  vclassGetSlot(vapplicationClassOf(application), vapplicationSLOT_DETERMINE_COLORS)(application, known, mask, out);
}

}  // namespace vwindowinternal

using namespace vwindowinternal;

// The application a window's inheritance ends at.
static vapplication *applicationOf(vwindow *window) {
  // Reads the window's own field and falls back to the current application; the leaders are not
  // asked.
  return window->application ? window->application : vapplicationGetCurrent();
}

// The application is asked only after the window and its whole leader chain have come up empty.
// Icon and font below follow the same order.
vcursor *vwindowDetermineCursor(vwindow *window) {
  if (vcursor *cursor = alongLeaders(window, &vwindowExtension::cursor, vwindowWORD_CURSOR)) return cursor;
  return vapplicationDetermineCursor(applicationOf(window));
}

// No window or class value takes part here: the answer comes straight from the application, as it
// does for the line width.
vcursor *vwindowDetermineBlockCursor(vwindow *window) { return vapplicationDetermineBlockCursor(applicationOf(window)); }

vimage *vwindowDetermineIcon(vwindow *window) {
  if (vimage *icon = alongLeaders(window, &vwindowExtension::icon, vwindowWORD_ICON)) return icon;
  return vapplicationDetermineIcon(applicationOf(window));
}

vfont *vwindowDetermineFont(vwindow *window) {
  if (vfont *font = alongLeaders(window, &vwindowExtension::font, vwindowWORD_FONT)) return font;
  return vapplicationDetermineFont(applicationOf(window));
}

int vwindowDetermineLineWidth(vwindow *window) { return vapplicationDetermineLineWidth(applicationOf(window)); }

vcolorShared *vwindowDetermineColor(vwindow *window, int index) {
  return vappinternal::resolveColor(throughWindow, window, index, "vwindowDetermineColor");
}

void vwindowDetermineColors(vwindow *window, uint32_t mask, vcolorScheme *out) {
  vappinternal::resolveColors(throughWindow, window, mask, out);
}

void vwindowDetermineColorList(vwindow *window, uint32_t mask, vcolorShared *const *colours, const int32_t *list,
                               int count, vcolorShared **out) {
  vappinternal::resolveColorList(throughWindow, window, mask, colours, list, count, out, "vwindowDetermineColorList");
}

int vwindowCheckXorColors(vcolorShared **colours, int rows, int columns) {
  // With fewer than two rows or two columns the answer is 1 and neither the installed check nor
  // the colours are touched; a 1 by 5 table passes this way.
  if (rows < 2 || columns < 2) return 1;
  vwindowStartup();
  return hooks.xorColors(colours, rows, columns);
}

vresource vwindowMakeColorResource(uint16_t red, uint16_t green, uint16_t blue, uint16_t ditherSize) {
  // Called for its effect alone, before the scratch fields of the module are read.
  vwindowGetClass();
  Module &m = module();
  uint32_t capacity = vresourceCount(m.scratchArray);
  // The array grows by doubling when every element is in use: 0 becomes 4, then 8, then 16. This
  // must come before the element is fetched, since with 4 of 4 used the next index, 4, lies past
  // the end.
  if (m.scratchUsed == capacity) vresourceSetArraySize(m.scratchArray, capacity ? capacity * 2 : 4);
  vresource element = vresourceGetElement(m.scratchArray, m.scratchUsed);
  vcolor colour;
  vcolorInit(&colour);
  vcolorSetRGB(&colour, red, green, blue);
  vcolorSetMaxDotDither(&colour, ditherSize);
  vcolorStore(&colour, element);
  // Each call takes a new element, even for a colour stored before; nothing here hands one back.
  ++m.scratchUsed;
  return element;
}

vresource vwindowGetColorPlaceholder(void) {
  vwindowGetClass();
  return vresourceGet(module().scratch, names().tag);
}
