// Rulers on text: tab stops, the text's ruler table, ruler runs over whole
// lines, the ruler at a line, and justification.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "text/vtext_int.h"

namespace {

// Keeps rulers, which pair an attribute list with tab stops in ascending position, and ties them
// to whole lines of a text. A ruler is entered in the text's table, and runs that point at it are
// laid over ranges of characters; applying and removing go through class slots, and the line-based
// functions turn line numbers into positions. Reading the ruler at a line goes the other way: the
// runs found there are merged, one after another, into a new ruler. The stop array, its count, its
// capacity and lastTab must change together, because searching, merging and comparing depend on
// them.
vtextRuler *asRuler(void *object) { return static_cast<vtextRuler *>(object); }
vtextRuler *rulerOf(const vtextRun *run) { return static_cast<vtextRuler *>(run->data); }
const vname *on() { return vnameGetPredefined(vnameINDEX_On); }


// The slot is looked up on the text's own class, so a subclass's override is the one that runs.
// Callers pass 0, 0 when the change is not tied to particular lines.
void notifyRuler(vtext *text, vtextRuler *ruler, int32_t first, int32_t last) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_RULER_CHANGED)(text, ruler, first, last);
}

// Relies on ascending order: the last element is then also the largest position. It must run after
// a change to the array, or lastTab goes on describing the old stops.
void setLastTab(vtextRuler *ruler) { ruler->lastTab = ruler->tabCount ? ruler->tabs[ruler->tabCount - 1].position : 0; }

// Sets the stop array's room.
void growTabs(vtextRuler *ruler, int32_t capacity) {
  // The capacity is kept in 16 bits, where 65536 would become 0. Raising before the reallocation
  // leaves the array and its capacity as they were.
  if (capacity > 0xFFFF) _vexGenerate(&vexModuleLimitClass, vexEND);
  ruler->tabs = static_cast<vtextTabStop *>(vmemRealloc(ruler->tabs, static_cast<size_t>(capacity) * sizeof(vtextTabStop)));
  ruler->tabCapacity = static_cast<uint16_t>(capacity);
}

// Lines count from 1 and both ends are included: in a text of 10 lines, 10 to 10 passes, while 0
// to 3 and 10 to 11 raise.
void checkLines(vtext *text, int32_t first, int32_t last) {
  if (first < 1 || first > last || last > text->lineCount) _vexGenerate(&vexArgRangeClass, vexEND);
}

// The positions of whole lines: from the first's start to the start of
// the line after the last (the text's end for the last line).
void lineRange(vtext *text, int32_t first, int32_t last, int32_t *start, int32_t *end) {
  checkLines(text, first, last);
  *start = vtextGetLineStart(text, first);
  *end = last >= text->lineCount ? text->length : vtextGetLineStart(text, last + 1);
}

// The matches are gathered before the caller acts on them, so vtextDeleteRuler can remove and free
// runs while it walks this vector instead of the text's own tags.
std::vector<vtextRun *> runsOfRuler(vtext *text, const vtextRuler *ruler) {
  std::vector<vtextRun *> found;
  if (!text->styleRuler || !text->styleRuler->rulerRunCount) return found;
  vmemGuard<vtextRun *> all(vtextGetRulerTags(text));
  for (vtextRun **run = all.get(); *run; ++run)
    if (rulerOf(*run) == ruler) found.push_back(*run);
  return found;
}

// Stops of the source inserted before the first destination stop that is
// not smaller (equal positions: the source's first).
void mergeTabs(const vtextRuler *from, vtextRuler *to) {
  if (!from->tabCount) return;
  const int32_t needed = to->tabCount + from->tabCount;
  // Room is made once for the whole merge, so the insertions below need no check. With 2 stops
  // here and 6 in the source, 8 are needed and the capacity becomes 13.
  if (needed > to->tabCapacity) growTabs(to, needed + 5);
  for (int32_t i = 0; i < from->tabCount; ++i) {
    const vtextTabStop stop = from->tabs[i];
    // The search starts over for each source stop. With stops at 10, 20 and 30 and a source stop
    // at 20, at ends as 1 and the two stops from there on move up one place.
    int32_t at = 0;
    while (at < to->tabCount && to->tabs[at].position < stop.position) ++at;
    std::memmove(to->tabs + at + 1, to->tabs + at, static_cast<size_t>(to->tabCount - at) * sizeof(vtextTabStop));
    to->tabs[at] = stop;
    ++to->tabCount;
  }
  setLastTab(to);
}

}  // namespace

// 0 "Left", 1 "Right", 2 "Center", 3 "Full".
const vname *_vtextJustificationName(int index) {
  // The order is the justification's number, and other code relies on it. The index is not checked
  // here, so callers must keep it within 0 to 3.
  static const char *const names[] = {"Left", "Right", "Center", "Full"};
  return vnameInternLiteral(names[index]);
}

// ---- the class ----------------------------------------------------------------------------------

void _vtextRulerInit(vinstance *instance) {
  _vtextStyleInitShared(instance);
  vtextRuler *ruler = asRuler(instance);
  ruler->lastTab = 0;
  ruler->tabCount = ruler->tabCapacity = 0;
  // Null stands for no array yet: growTabs reallocates from it for the first stop, and destruction
  // passes it to vmemFree if no stop was added.
  ruler->tabs = nullptr;
}

void _vtextRulerDestroy(vinstance *instance) {
  vtextRuler *ruler = asRuler(instance);
  vmemFree(ruler->tabs);
  ruler->tabs = nullptr;
  _vtextStyleDestroyShared(instance);
}

void _vtextRulerCopy(vobject *source, vobject *destination) {
  _vtextStyleCopyShared(source, destination);
  vtextRuler *from = asRuler(source), *to = asRuler(destination);
  vtextTabStop *tabs = nullptr;
  // The capacity is copied as well as the count: a source with 2 stops in 5 places gives a
  // destination with 2 stops in 5 places. The new array is made before the old one is freed, so an
  // allocation that raises leaves the destination's stops in place.
  if (from->tabCapacity) {
    tabs = static_cast<vtextTabStop *>(vmemAlloc(static_cast<size_t>(from->tabCapacity) * sizeof(vtextTabStop)));
    std::memcpy(tabs, from->tabs, static_cast<size_t>(from->tabCount) * sizeof(vtextTabStop));
  }
  vmemFree(to->tabs);
  to->tabs = tabs;
  to->tabCount = from->tabCount;
  to->tabCapacity = from->tabCapacity;
  to->lastTab = from->lastTab;
  _vtextAnnounceChange(destination);
}

void _vtextRulerSetAttributeDefault(vobject *object, const vname *name, const void *pointer, vword integer) {
  vtextRuler *ruler = asRuler(object);
  vtextAttributesSet(vclassGetSlot(vobjectClassOf(object), vtextWORD_REGISTRY), &ruler->attributes, name, pointer,
                     integer);
  _vtextAnnounceChange(object);
}

void _vtextRulerChanged(vtext *text, vtextRuler *ruler) {
  if (ruler) {
    // A quiet ruler causes neither a new layout nor a notification.
    if (ruler->flags & vtextStyleQUIET) return;
    // A ruler that was not applied and is not the text's default has no effect on the layout, so
    // the work is saved. A null ruler skips both tests and does recalculate.
    if (!(ruler->flags & vtextStyleAPPLIED) && text->defaultRuler != ruler) return;
  }
  // The layout is redone first, so that observers called by the notification meet the new one.
  vtextRecalc(text);
  notifyRuler(text, ruler, 0, 0);
}

int vtextRulerEqual(const vtextRuler *a, const vtextRuler *b) {
  // Two nulls are equal, and a null differs from a ruler.
  if (!a || !b) return !a && !b;
  if (!vtextAttributesEqual(&a->attributes, &b->attributes) || a->tabCount != b->tabCount) return 0;
  // Both arrays ascend, so comparing index by index is enough. Spare capacity does not count as a
  // difference.
  for (int32_t i = 0; i < a->tabCount; ++i)
    if (a->tabs[i].position != b->tabs[i].position || a->tabs[i].type != b->tabs[i].type) return 0;
  return 1;
}

// ---- tab stops ----------------------------------------------------------------------------------

vfixed vtextRulerEditTabs(vtext *text, vtextRuler *ruler, vfixed position, int operation, int *type) {
  // Adding or removing gives 1 when the array changed and 0 when it did not, and clearing gives 1.
  // Finding returns the stop's position instead.
  vfixed result = 1;
  if (operation == vtextTAB_CLEAR) {
    vmemFree(ruler->tabs);
    ruler->tabs = nullptr;
    ruler->tabCount = ruler->tabCapacity = 0;
  } else {
    // Finding takes the first stop at most 0x50000 away from the position, while adding and
    // removing need an exact match. The sums are done in 64 bits so that positions far apart do
    // not overflow.
    const int64_t tolerance = operation == vtextTAB_FIND ? 0x50000 : 0;
    int32_t at = 0, found = -1;
    for (; at < ruler->tabCount; ++at) {
      const int64_t stop = ruler->tabs[at].position;
      if (std::llabs(stop - position) <= tolerance) {
        found = at;
        break;
      }
      // Later stops lie still further on, so the search can end. For an add, at is now the place
      // to insert: with stops at 10, 20 and 30, adding 25 stops at index 2. Without a break, at
      // equals the count and the new stop goes last.
      if (stop > position + tolerance) break;
    }
    if (operation == vtextTAB_FIND) {
      if (found < 0) return 0;
      if (type) *type = ruler->tabs[found].type;
      return ruler->tabs[found].position;
    }
    if (operation == vtextTAB_ADD) {
      if (found >= 0) {
        // An occupied position is left alone, its type included.
        result = 0;
      } else {
        if (ruler->tabCount == ruler->tabCapacity) growTabs(ruler, ruler->tabCapacity + 5);
        std::memmove(ruler->tabs + at + 1, ruler->tabs + at,
                     static_cast<size_t>(ruler->tabCount - at) * sizeof(vtextTabStop));
        ruler->tabs[at] = {position, static_cast<uint8_t>(type ? *type & 0xFF : 0)};
        ++ruler->tabCount;
      }
    } else if (operation == vtextTAB_REMOVE) {
      if (found < 0) {
        result = 0;
      } else {
        std::memmove(ruler->tabs + found, ruler->tabs + found + 1,
                     static_cast<size_t>(ruler->tabCount - found - 1) * sizeof(vtextTabStop));
        --ruler->tabCount;
      }
    } else {
      _vexGenerate(&vexArgClass, vexEND);
    }
  }
  // This point is also reached when an add or a remove changed nothing, so observers hear of those
  // too. A null text means a ruler edited on its own, with nobody to notify.
  setLastTab(ruler);
  if (text) notifyRuler(text, ruler, 0, 0);
  return result;
}

// ---- the table ----------------------------------------------------------------------------------

void vtextAddRuler(vtext *text, vtextRuler *ruler) {
  if (!ruler) _vexGenerate(&vexArgClass, vexEND);
  vtextStyleRuler *record = _vtextStyleRulerOf(text);
  _vtextTableAdd(text, ruler, &record->rulerCount, &record->rulerCapacity, &record->rulers);
}

void vtextDeleteRuler(vtext *text, vtextRuler *ruler) {
  // The record is read directly: a text without one has no ruler that could be deleted.
  vtextStyleRuler *record = text->styleRuler;
  if (!record) _vexGenerate(&vexArgClass, vexEND);
  _vtextTableCheck(text, ruler, record->rulerCount, record->rulers);
  // Runs must not outlive the ruler they point at.
  for (vtextRun *run : runsOfRuler(text, ruler)) {
    // Both positions are read before the tag is removed and the run freed, since the new layout
    // and the notification still need them.
    int32_t start = vtextGetTagStart(&run->tag), end = vtextGetTagEnd(&run->tag);
    vtextRemoveTag(text, &run->tag);
    _vtextFreeRun(text, run);
    vtextRelayoutRange(text, start, end);
    notifyRuler(text, ruler, vtextGetLineOfPosition(text, start), vtextGetLineOfPosition(text, end));
  }
  // The text must not keep a pointer to a ruler that may be destroyed below.
  if (text->defaultRuler == ruler) _vtextSetDefaultRulerField(text, nullptr);
  _vtextTableRemove(ruler, &record->rulerCount, record->rulers);
  // A ruler without the owned flag stays alive after leaving the table and remains its holder's to
  // release.
  if (ruler->flags & vtextStyleOWNED) vinstanceDestroy(&ruler->object.instance);
}

// ---- runs ---------------------------------------------------------------------------------------

void vtextAddRulerRun(vtext *text, vtextRuler *ruler, int32_t start, int32_t end) {
  if (!ruler) _vexGenerate(&vexArgNullClass, vexEND);
  // An empty range is accepted, which lets a ruler lie on an empty line.
  if (start < 0 || start > end || end > text->length) _vexGenerate(&vexArgRangeClass, vexEND);
  _vtextStyleRulerOf(text);
  _vtextDropLayoutCache(text);
  _vtextAddRun(text, vtextRulerKind(), ruler, start, end);
  // From now on _vtextRulerChanged treats a change to this ruler as a change to the text.
  ruler->flags |= vtextStyleAPPLIED;
}

void _vtextApplyRulerDefault(vtext *text, vtextRuler *ruler, int32_t first, int32_t last) {
  int32_t start, end;
  lineRange(text, first, last, &start, &end);
  // The run stops before the next line's start.
  if (last < text->lineCount && end > start) --end;
  vtextAddRulerRun(text, ruler, start, end);
  vtextRelayoutRange(text, start, end);
}

void _vtextRemoveRulerDefault(vtext *text, vtextRuler *ruler, int32_t first, int32_t last) {
  int32_t start, end;
  lineRange(text, first, last, &start, &end);
  vtextStyleRuler *record = text->styleRuler;
  // The removal itself happens inside this condition and is skipped when the text has no ruler
  // runs. Finding nothing raises only for a given ruler; with a null ruler it is accepted.
  if ((!record || !record->rulerRunCount || !_vtextRemoveRuns(text, vtextRulerKind(), ruler, start, end)) && ruler)
    _vexGenerate(&vtextNoAppliedRulerClass, vexEND);
  vtextRelayoutRange(text, start, end);
}

void vtextApplyRuler(vtext *text, vtextRuler *ruler, int32_t first, int32_t last) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_APPLY_RULER)(text, ruler, first, last);
}
void vtextRemoveRuler(vtext *text, vtextRuler *ruler, int32_t first, int32_t last) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_REMOVE_RULER)(text, ruler, first, last);
}

void vtextApplyRulerToLines(vtext *text, int32_t first, int32_t last, vtextRuler *ruler) {
  checkLines(text, first, last);
  int32_t from, to, ignored;
  auto bounds = vclassGetSlot(vtextClassOf(text), vtextSLOT_GET_PARAGRAPH_BOUNDS);
  bounds(text, first, &from, &ignored);
  bounds(text, last, &ignored, &to);
  vtextApplyRuler(text, ruler, from, to);
  notifyRuler(text, ruler, from, to);
}

void vtextApplyRulerToSelection(vtext *text, vtextSelection *selection, vtextRuler *ruler) {
  vtextApplyRulerToLines(text, vtextGetLineOfPosition(text, selection->start),
                         vtextGetLineOfPosition(text, selection->end), ruler);
}

vtextRuler *vtextCreateRulerAt(vtext *text, int32_t line) {
  // This comes before the line check, so in a text without ruler runs even a line out of range
  // gives null.
  if (!text->styleRuler || !text->styleRuler->rulerRunCount) return nullptr;
  checkLines(text, line, line);
  vtextRunIterator iterator;
  vtextRunIteratorInit(&iterator, text, vtextRulerKind(), vtextGetLineStart(text, line));
  vtextRunIteratorNext(&iterator);
  vtextRuler *made = nullptr;
  vexWITH_HANDLING {
    if (iterator.count) {
      // The new ruler belongs to the caller. Without a run at the line none is made, and the
      // text's default ruler is not consulted.
      made = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
      // From the oldest to the newest, so the newest run's values win.
      for (int32_t i = iterator.count; i-- > 0;) _vtextRulerMerge(rulerOf(iterator.runs[i]), made);
    }
  } vexON_EXCEPTION {
    vtextRunIteratorFree(&iterator);
    if (made) vinstanceDestroy(&made->object.instance);
    vexRERAISE();
  } vexEND_HANDLING;
  vtextRunIteratorFree(&iterator);
  return made;
}

// Stops add up instead of replacing one another: the result holds those of both rulers.
void _vtextRulerMerge(const vtextRuler *from, vtextRuler *to) {
  vtextAttributesMerge(&from->attributes, &to->attributes);
  mergeTabs(from, to);
}

// ---- attributes ---------------------------------------------------------------------------------

int vtextRulerGetBoolean(const vtextRuler *ruler, const vname *name) {
  // There are three results: -1 for an absent or null value, 1 for the On name and 0 for another
  // value. Names are interned, so comparing pointers is enough.
  vword value = vtextAttributesGet(&ruler->attributes, name);
  if (!value) return -1;
  return value == reinterpret_cast<vword>(on()) ? 1 : 0;
}

void vtextRulerSetJustification(vtextRuler *ruler, int justification) {
  const vname *name = vtextGetName(vtextNAME_JUSTIFICATION);
  if (justification == -1) {
    vtextAttributesSetInteger(&ruler->object, name, -1);
    return;
  }
  // A number outside 0 to 3 sets a null value, which vtextRulerGetJustification reports as -1.
  const vname *value = justification >= 0 && justification <= 3 ? _vtextJustificationName(justification) : nullptr;
  vtextSetAttribute(&ruler->object, name, value, 0);
}

// Names 0 to 2 are compared and 3 is the remainder, so a value that is none of the four names also
// gives 3.
int vtextRulerGetJustification(const vtextRuler *ruler) {
  vword value = vtextAttributesGet(&ruler->attributes, vtextGetName(vtextNAME_JUSTIFICATION));
  if (!value) return -1;
  for (int i = 0; i < 3; ++i)
    if (value == reinterpret_cast<vword>(_vtextJustificationName(i))) return i;
  return 3;
}
