// The text view's observer.
#include "view/textview/vtextview_int.h"

namespace {
vclass *observerClass;
}

vclass *vtextviewObserverGetClass(void) {
  return vclassBuildOnce(&observerClass, vtextObserverGetClass, 0, sizeof(vtextviewObserver), "vtextviewObserver");
}
