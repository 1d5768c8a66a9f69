// What the container files share: the interned names, the module record
// and the container operations the group classes build on.
#pragma once

#include "dialog/container/vcontainer.h"
#include "runtime/vex.h"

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
inline vdialogItem *asItem(void *object) { return static_cast<vdialogItem *>(object); }

// The look's kind is one of the Windows, CUA or Win95 looks.
bool windowsLikeLook(void);

// Announces an attribute of the container (OldValue, Value).
void announce(vcontainer *c, const vname *attribute, const void *old, const void *value);

// The group classes' slots (vcontainergroup.cpp), filled into the classes
// when they are built.
void fillGroupClass(vclass *cls);
void fillExclusiveGroupClass(vclass *cls);

// The grid layout of a group without a solution, in rectangle r.
void arrangeGrid(vcontainer *c, const vrect *r, bool spread);

}  // namespace vcontainerinternal
