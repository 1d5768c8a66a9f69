// The observer keeping a list view in step with its list.
#include "view/listview/vlistview.h"
#include "view/listview/vlistview_int.h"

namespace {

vlistview *viewOf(vlistObserver *observer) { return static_cast<vlistview *>(observer->owner); }

void stale(vlistview *view) {
  view->state |= vlistviewSTATE_VISIBLE_RANGE | vlistviewSTATE_UPDATE_RANGES;
  _vlistviewInvalContent(view);
}

vclass *observerClass;

}  // namespace

vclass *vlistviewGetObserverClass(void) {
  return vclassBuildOnce(
      &observerClass, vlistGetObserverClass, vlistObserverRECORD_SIZE, sizeof(vlistviewObserver),
      "vlistviewObserver",
      vclassSlot(vlistObserverSLOT_INSERTED,
                 [](vlistObserver *o, int32_t index, int32_t count, int which) {
                   vlistsizeInsert(viewOf(o)->geometry, index, count, which);
                   stale(viewOf(o));
                 }),
      vclassSlot(vlistObserverSLOT_DELETED,
                 [](vlistObserver *o, int32_t index, int32_t count, int which) {
                   vlistsizeDelete(viewOf(o)->geometry, index, count, which);
                   stale(viewOf(o));
                 }),
      vclassSlot(vlistObserverSLOT_COUNT_CHANGED, [](vlistObserver *o, int32_t, int32_t, int) { stale(viewOf(o)); }),
      vclassSlot(vlistObserverSLOT_LIST_DESTROYED, [](vlistObserver *o) { vlistviewSetList(viewOf(o), nullptr); }));
}
