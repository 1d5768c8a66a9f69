// What the container files share: the interned names, the module record
// and the container operations the group classes build on.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "dialog/container/vcontainer.h"
#include "runtime/vex.h"
#include "window/font/vfont.h"

namespace vcontainerinternal {

struct Names {
  const vname *bounds, *flags, *itemList, *className, *content, *flat, *scrollX, *scrollY, *focus, *defaultFocus,
      *solution, *selection, *rect, *minSize, *trueName, *falseName, *oldValue, *value, *operand, *direction, *text;
};
const Names &names(void);

struct Module {
  vclass *container, *group, *exclusive;
  vdict *attributes;
  // Exclusive groups spread their grid (0 in the Open Look look).
  bool spread;
  int kind;
};
Module &module(void);

[[noreturn]] void fail(const vexClass *kind, const char *message, const char *procedure);

inline vcontainer *asContainer(void *object) { return static_cast<vcontainer *>(object); }

inline int16_t clamp16(int value) { return static_cast<int16_t>(std::clamp(value, INT16_MIN, INT16_MAX)); }
inline int pixels(vfixed value) { return static_cast<int>((static_cast<int64_t>(value) + 0x8000) >> 16); }
inline int fontHeight(vfont *font) { return font ? pixels(vfontGetHeight(font)) : 0; }
inline int textWidth(vfont *font, const char *text) {
  return font && text ? pixels(vfontStringWidth(font, text, std::strlen(text))) : 0;
}
inline bool hasTitle(const vdialogItem *item) { return item->title && item->title[0]; }
inline bool bordered(const vcontainer *c) { return (c->item.flags & vdialogItemBORDER) != 0; }
inline bool rectEmpty(const vrect &r) { return r.width <= 0 || r.height <= 0; }
inline vdialogItem *asItem(void *object) { return static_cast<vdialogItem *>(object); }

// The look's kind is one of the Windows, CUA or Win95 looks.
bool windowsLikeLook(void);

// Announces an attribute of the container (OldValue, Value).
void announce(vcontainer *c, const vname *attribute, const void *old, const void *value);

// The group classes' slots (vcontainergroup.cpp), filled into the classes
// when they are built.
void fillGroupClass(vclass *cls);
void fillExclusiveGroupClass(vclass *cls);

// Slot 72: the container drawn over the damage.
void drawContainer(vdialogItem *item);
// Slot 65: a damage covering the whole container also covers the pixel
// round it that the bars' frames reach.
void invalContainerRect(vdialogItem *item, const vrect *rect, int flags);

// The grid layout of a group without a solution, in rectangle r.
void arrangeGrid(vcontainer *c, const vrect *r, bool spread);

}  // namespace vcontainerinternal
