// A list observer for tests and fuzz targets that writes every call it
// hears as a line of text ("inserted 5 2 rows", "s0 phase 0" ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/vclass.h"
#include "runtime/vname.h"
#include "view/list/vlist.h"

namespace listtest {

using Log = std::vector<std::string>;

// Anything other than vlistCOLUMNS reads as "rows", so a wrong dimension value would not show up
// in the log.
inline const char *dim(int which) { return which == vlistCOLUMNS ? "columns" : "rows"; }

// An observer that appends a line per call to its log. Selections are named
// by their slot in the list's selection table ("s0", "s1" ...).
typedef struct Recorder {
  // Has to stay the first field. The list knows a recorder by the address of its observer, and
  // record and the slot functions cast that pointer straight back to Recorder.
  vlistObserver observer;
  // Belongs to the caller and has to outlive the recorder's last call, including the one it hears
  // when its list is destroyed. While it is null, lines are dropped.
  Log *log;
  const char *name;  // prefixed to each line when set
  int destroyed;     // set by destroy when `destroyedFlag` points here
  // Normally points to an int outside the recorder, so a test can still read the result once the
  // instance is gone.
  int *destroyedFlag;
} Recorder;

inline void record(vlistObserver *observer, const std::string &line) {
  auto *recorder = reinterpret_cast<Recorder *>(observer);
  if (!recorder->log) return;
  recorder->log->push_back(recorder->name ? std::string(recorder->name) + ": " + line : line);
}

inline std::string sel(const vlistSelection *selection) { return "s" + std::to_string(selection->tableIndex); }
inline std::string num(int64_t n) { return std::to_string(n); }

vclass *recorderClass();

// Creating the instance runs the class's INIT slot, which nulls the fields; log and name are
// filled in afterwards. The name is kept as a pointer, so its text has to outlive the recorder.
// The caller ends the recorder with vinstanceDestroy unless it is flagged as owned and a list
// destroys it.
inline Recorder *makeRecorder(Log *log, const char *name = nullptr) {
  auto *recorder = reinterpret_cast<Recorder *>(vinstanceCreate(recorderClass()));
  recorder->log = log;
  recorder->name = name;
  recorder->destroyedFlag = nullptr;
  return recorder;
}

// Spawns the class on the first call and hands back the same pointer from then on, so all
// recorders share one set of slots and a subclass can be spawned from it.
inline vclass *recorderClass() {
  static vclass *cls = nullptr;
  if (cls) return cls;
  vclass *base = vlistGetObserverClass();
  cls = vclassSpawnNamed(base, vlistObserverRECORD_SIZE, sizeof(Recorder), "listtestRecorder");
  vclassSetSlot(cls, vinstanceSLOT_INIT, [](vinstance *instance) {
    // The parent's slot is fetched from the observer class by name. Going through the instance's
    // own class would find this same function again and recurse, for subclasses as well.
    vclassGetSlot(vlistGetObserverClass(), vinstanceSLOT_INIT)(instance);
    auto *recorder = reinterpret_cast<Recorder *>(instance);
    recorder->log = nullptr;
    recorder->name = nullptr;
    recorder->destroyed = 0;
    recorder->destroyedFlag = nullptr;
  });
  vclassSetSlot(cls, vinstanceSLOT_DESTROY, [](vinstance *instance) {
    auto *recorder = reinterpret_cast<Recorder *>(instance);
    // Written before the parent's DESTROY runs, because the recorder's fields must not be read
    // after that call.
    if (recorder->destroyedFlag) *recorder->destroyedFlag = 1;
    vclassGetSlot(vlistGetObserverClass(), vinstanceSLOT_DESTROY)(instance);
  });
  vclassSetSlot(cls, vlistObserverSLOT_CELL_CHANGED,
                [](vlistObserver *o, int32_t r, int32_t c) { record(o, "cell " + num(r) + " " + num(c)); });
  vclassSetSlot(cls, vlistObserverSLOT_INSERTED, [](vlistObserver *o, int32_t i, int32_t n, int w) {
    record(o, "inserted " + num(i) + " " + num(n) + " " + dim(w));
  });
  vclassSetSlot(cls, vlistObserverSLOT_DELETED, [](vlistObserver *o, int32_t i, int32_t n, int w) {
    record(o, "deleted " + num(i) + " " + num(n) + " " + dim(w));
  });
  vclassSetSlot(cls, vlistObserverSLOT_EXCHANGED, [](vlistObserver *o, int32_t a, int32_t b, int32_t n, int w) {
    record(o, "exchanged " + num(a) + " " + num(b) + " " + num(n) + " " + dim(w));
  });
  vclassSetSlot(cls, vlistObserverSLOT_MOVED, [](vlistObserver *o, int32_t a, int32_t b, int32_t n, int w) {
    record(o, "moved " + num(a) + " " + num(b) + " " + num(n) + " " + dim(w));
  });
  vclassSetSlot(cls, vlistObserverSLOT_SELECTION_CHANGED,
                [](vlistObserver *o, vlistSelection *s, int phase) { record(o, sel(s) + " phase " + num(phase)); });
  vclassSetSlot(cls, vlistObserverSLOT_SELECT_METHOD_CHANGED,
                [](vlistObserver *o, vlistSelection *s, int m) { record(o, sel(s) + " method " + num(m)); });
  vclassSetSlot(cls, vlistObserverSLOT_SELECTION_FLAGS_CHANGED,
                [](vlistObserver *o, vlistSelection *s) { record(o, sel(s) + " flags"); });
  vclassSetSlot(cls, vlistObserverSLOT_STORAGE_CHANGED, [](vlistObserver *o) { record(o, "storage"); });
  vclassSetSlot(cls, vlistObserverSLOT_COUNT_CHANGED, [](vlistObserver *o, int32_t a, int32_t b, int w) {
    // The std::string is needed because "count " and dim's result are both plain char pointers,
    // which + cannot join. Growth from no rows to three reads "count rows 0->3".
    record(o, std::string("count ") + dim(w) + " " + num(a) + "->" + num(b));
  });
  vclassSetSlot(cls, vlistObserverSLOT_ORIENTATION_CHANGED,
                [](vlistObserver *o, int c) { record(o, "orientation " + num(c)); });
  vclassSetSlot(cls, vlistObserverSLOT_LIST_DESTROYED, [](vlistObserver *o) { record(o, "destroyed"); });
  vclassSetSlot(cls, vlistObserverSLOT_SORT, [](vlistObserver *o, int phase) { record(o, "sort " + num(phase)); });
  // The single-step slots get words of their own, so a log shows both the block change and the
  // step that caused it, and in which order.
  vclassSetSlot(cls, vlistObserverSLOT_INSERTED_ONE,
                [](vlistObserver *o, int32_t i, int w) { record(o, "insertedOne " + num(i) + " " + dim(w)); });
  vclassSetSlot(cls, vlistObserverSLOT_DELETED_ONE,
                [](vlistObserver *o, int32_t i, int w) { record(o, "deletedOne " + num(i) + " " + dim(w)); });
  vclassSetSlot(cls, vlistObserverSLOT_EXCHANGED_ONE, [](vlistObserver *o, int32_t a, int32_t b, int w) {
    record(o, "exchangedOne " + num(a) + " " + num(b) + " " + dim(w));
  });
  vclassSetSlot(cls, vlistObserverSLOT_MOVED_ONE, [](vlistObserver *o, int32_t a, int32_t b, int w) {
    record(o, "movedOne " + num(a) + " " + num(b) + " " + dim(w));
  });
  return cls;
}

// The text of a selection's rectangles, "x,y,w,h" each, in their order.
inline std::string rectsText(const vlistSelection *selection) {
  // x and width count columns, y and height count rows. Selecting row 1 across two columns from
  // column 0 therefore reads "0,1,2,1". A selection without rectangles gives an empty string.
  std::string out;
  for (int32_t i = 0; i < selection->count; ++i) {
    const vrectFixed &r = selection->rects[i];
    if (!out.empty()) out += " ";
    out += num(r.x) + "," + num(r.y) + "," + num(r.width) + "," + num(r.height);
  }
  return out;
}

}  // namespace listtest
