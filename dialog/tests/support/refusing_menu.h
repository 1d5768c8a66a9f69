// A menu class whose copies always fail, for the tests of what an object
// holding menus undoes when its own copy fails part way.
#pragma once

#include "dialog/menu/vmenu.h"
#include "runtime/vex.h"

namespace dialogtest {

inline vobject *refuseMenuCopy(vobject *, vobject *) {
  _vexGenerate(&vexArgClass, vexSetMessage, "this menu refuses to be copied", vexEND);
}

inline vclass *refusingMenuClass() {
  static vclass *cls = nullptr;
  if (!cls) {
    cls = vclassSpawn(vmenuGetClass(), vmenuRECORD_SIZE);
    vclassSetSlot(cls, vobjectSLOT_COPY_INIT, refuseMenuCopy);
  }
  return cls;
}

}  // namespace dialogtest
