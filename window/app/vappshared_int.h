// What the window class and the classes built on it in other folders (the
// dialog items) do alike: class defaults read from the "Classes"
// preferences, class colour words, owned titles, commands through a
// command space and help sent to the help window. One copy of each lives
// here; the dialog items reach it through a crossing the layering script
// names.
#pragma once

#include <cstdint>
#include <cstring>

#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "runtime/vclass.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vrect.h"
#include "runtime/vscribe.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/font/vfont.h"

namespace vappinternal {

// ---- help ----------------------------------------------------------------------------------

// The object's help (slot 40): its tag path, when not empty, as nested
// contexts to the default help window (window/app/vhelp.h), placed at
// `rect` (null: no placement).
void sendHelp(vobject *object, const vrect *rect);

// ---- commands through a command space (the application's, a window's, an item's) ------------

// What the space binds to the selector under the attribute; "Operand"
// answers the object when the space binds a "Command". Null without a space
// or a binding.
const void *lookUpInSpace(vcommandSpace *space, vobject *object, const vname *attribute, const vname *selector);
// The space's bindings of the selector, and "Operand" = the object when it
// binds a "Command".
void collectFromSpace(vcommandSpace *space, vobject *object, const vname *selector, vdict *arguments);
// `filtered` (the inherited filter's answer to `values`) filtered by the
// space ("Operand" as "Command"); an intermediate dictionary that is neither
// is destroyed.
vdict *filterWithSpace(vcommandSpace *space, const vname *attribute, vdict *values, vdict *filtered);

// The command slots (38, 39, 41) of an attributed object with a command
// space that passes what it does not answer to `up` (its owner, or none):
// the space first, then the attributed class's own, then `up`; collecting
// runs the other way round.
const void *lookupCommandVia(vobject *object, vcommandSpace *space, vobject *up, const vname *attribute,
                             const vname *selector);
void collectCommandVia(vobject *object, vcommandSpace *space, vobject *up, const vname *selector, vdict *arguments);
vdict *filterCommandDictVia(vobject *object, vcommandSpace *space, const vname *attribute, vdict *values);

// ---- class data (words 19-21) --------------------------------------------------------------

// The class data an attributed subclass keeps in words 19-21.
struct ClassData {
  vdict *attributes;
  vcommandSpace *space;
  vdict *keyMap;
};
// The key bindings of the root preferences under "Keys" and then each name
// of `path` in turn (the form vprefGetKeyBindings reads), or null when a
// dictionary on the way is missing.
vdict *loadKeyBindings(const char *const *path, int count);
// Adds the bindings (owned by the space from then on; nothing for null)
// under "Key" to the space.
void addKeyBindings(vcommandSpace *space, vdict *bindings);
// A copy of the superclass's key map (an empty one when it has none) with
// the space's key bindings collected into it.
vdict *makeKeyMap(vclass *superclass, vcommandSpace *space);
// Words 19-21 of the class.
void setClassData(vclass *cls, const ClassData &data);

// ---- titles --------------------------------------------------------------------------------

// A text copied into memory its holder owns (freed with vmemFree); consumes
// the scribe.
char *copyText(vscribe *text);

// A title taken from a scribe (consumed): a literal's or a name's text is
// borrowed, any other copied and owned.
struct TitleText {
  const char *text;
  bool owned;
};
TitleText takeTitle(vscribe *text);

// Replaces a title field by the scribe's text, tells `setOwned(owned)`
// whether the holder owns the new text, then `announce(old, new)` when the
// text differs; the old text, when the holder owned it, is freed after the
// announcement.
template <class SetOwned, class Announce>
void replaceTitle(const char **field, bool wasOwned, vscribe *text, SetOwned setOwned, Announce announce);

// ---- class defaults ------------------------------------------------------------------------

// Sets a class colour word: the new colour gains a reference. The old one
// keeps its reference: a subclass is spawned with its superclass's words
// copied, without references of its own, so a word a class replaces may be
// its superclass's. Class colours change only with preferences and the
// system colours; the shared table gives every colour back at shut-down.
template <int Word>
void setClassColour(vclass *cls, vclassSlotId<Word, vcolorShared *> word, vcolorShared *colour) {
  if (vclassGetSlot(cls, word) == colour) return;
  if (colour) vcolorRetain(colour);
  vclassSetSlot(cls, word, colour);
}

// A class's preferences under "Classes" / its name: whether "Font" is
// given (a font when it is a tag that loads, else none) and the four
// colours the scheme takes (Foreground, ForegroundHilite, Background,
// BackgroundHilite) in `scheme`, whose references the caller gives back
// (releaseScheme). False when the class has no such dictionary. A
// preference that cannot be read is skipped. The screen's root window is
// opened first (the window system starts).
bool readClassPrefs(vclass *cls, bool *hasFont, vfont **font, vcolorScheme *scheme);
// Gives back the scheme's references and empties it.
void releaseScheme(vcolorScheme *scheme);

// Slot 10 of a class with default font and colour words: the superclass's
// defaults when it is of `base`, then the class's own preferences.
template <int Font, int Fg, int FgHilite, int Bg, int BgHilite>
void applyClassPrefs(vclass *cls, vclass *base, vclassSlotId<Font, vfont *> font,
                     vclassSlotId<Fg, vcolorShared *> foreground, vclassSlotId<FgHilite, vcolorShared *> foregroundHilite,
                     vclassSlotId<Bg, vcolorShared *> background, vclassSlotId<BgHilite, vcolorShared *> backgroundHilite);

// ---- definitions of the templates ----------------------------------------------------------

template <class SetOwned, class Announce>
void replaceTitle(const char **field, bool wasOwned, vscribe *text, SetOwned setOwned, Announce announce) {
  TitleText title = takeTitle(text);
  const char *old = *field;
  bool same = std::strcmp(old, title.text) == 0;
  *field = title.text;
  setOwned(title.owned);
  vmemGuard<char> free(wasOwned && old != title.text ? const_cast<char *>(old) : nullptr);
  if (!same) announce(old, title.text);
}

template <int Font, int Fg, int FgHilite, int Bg, int BgHilite>
void applyClassPrefs(vclass *cls, vclass *base, vclassSlotId<Font, vfont *> font,
                     vclassSlotId<Fg, vcolorShared *> foreground, vclassSlotId<FgHilite, vcolorShared *> foregroundHilite,
                     vclassSlotId<Bg, vcolorShared *> background, vclassSlotId<BgHilite, vcolorShared *> backgroundHilite) {
  vclass *superclass = vclassGetSuperclass(cls);
  bool inherits = superclass && base && vclassIsSubclass(superclass, base);
  bool hasFont = false;
  vfont *loaded = nullptr;
  vcolorScheme scheme{};
  struct Release {
    vcolorScheme *scheme;
    ~Release() { releaseScheme(scheme); }
  } release{&scheme};
  // The preferences are read first: reading them opens the root window,
  // whose start may set the superclass's defaults.
  bool own = readClassPrefs(cls, &hasFont, &loaded, &scheme);
  if (inherits) {
    vclassSetSlot(cls, font, vclassGetSlot(superclass, font));
    setClassColour(cls, foreground, vclassGetSlot(superclass, foreground));
    setClassColour(cls, foregroundHilite, vclassGetSlot(superclass, foregroundHilite));
    setClassColour(cls, background, vclassGetSlot(superclass, background));
    setClassColour(cls, backgroundHilite, vclassGetSlot(superclass, backgroundHilite));
  }
  if (!own) return;
  if (hasFont) vclassSetSlot(cls, font, loaded);
  auto take = [&](int entry, auto word) {
    if ((scheme.mask >> entry) & 1u) setClassColour(cls, word, scheme.entries[entry]);
  };
  take(vcolorSchemeFOREGROUND, foreground);
  take(vcolorSchemeFOREGROUND_HILITE, foregroundHilite);
  take(vcolorSchemeBACKGROUND, background);
  take(vcolorSchemeBACKGROUND_HILITE, backgroundHilite);
}

}  // namespace vappinternal
