// Spring layout: the solution class, its stored form, and the two runs
// (arranging and determining the size). See vspring.h.
#include "dialog/layout/vspring.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"

namespace {

// Places items along chains of steps and works out how large their container must be. A solution
// keeps its steps in three parallel arrays; loading and setting both pass through adoptSteps,
// which checks the steps before replacing the old ones. A run gathers the client's data in a Run,
// then takes the chains in stored order, so a chain can build on edges placed by earlier ones.
// arrangeChain works with real coordinates and asks items for sizes, while Sizing makes a similar
// walk with terms in the unknown container extent. The client is reached through the slots of an
// arranger class.
vclass *solutionClass = nullptr;
vclass *arrangerClass = nullptr;

// Also keeps the arrays of a solution without steps from being allocated with size zero.
constexpr uint32_t kMinCapacity = 8;

struct Names {
  const vname *itemCount, *version, *index, *length, *flags, *steps;
};
Names names;

void internNames() {
  // The name assigned last marks the whole set as done, so a new name has to be interned before
  // it.
  if (names.steps) return;
  names.itemCount = vnameInternLiteral("ItemCount");
  names.version = vnameInternLiteral("Version");
  names.index = vnameInternLiteral("Index");
  names.length = vnameInternLiteral("Length");
  names.flags = vnameInternLiteral("Flags");
  names.steps = vnameInternLiteral("Steps");
}

vspringSolution *asSolution(void *object) { return static_cast<vspringSolution *>(object); }

[[noreturn]] void raise(const vexClass *cls, const char *message, const char *procedure) {
  _vexGenerate(cls, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

void checkSolution(const vspringSolution *solution, const char *procedure) {
  if (!solution) _vexGenerate(&vexArgNullClass, vexSetProcedureName, procedure, vexSetArgPosition, 1, vexEND);
}

// ---- step arrays --------------------------------------------------------------------------

// The three per-step arrays in one owner, so a load or copy that fails half
// way frees what it made.
struct StepArrays {
  // The guards own the arrays until moveInto releases them; a raise before that point frees all
  // three.
  vmemGuard<int16_t> indices;
  vmemGuard<int16_t> lengths;
  vmemGuard<uint8_t> flags;
  uint32_t capacity = 0;

  explicit StepArrays(uint32_t count) {
    capacity = std::max(count, kMinCapacity);
    indices.reset(static_cast<int16_t *>(vmemAlloc(sizeof(int16_t) * capacity)));
    lengths.reset(static_cast<int16_t *>(vmemAlloc(sizeof(int16_t) * capacity)));
    flags.reset(static_cast<uint8_t *>(vmemAlloc(capacity)));
  }
  // Hands the arrays to the solution (whose own arrays are freed first).
  void moveInto(vspringSolution *solution, uint32_t count) {
    // Frees whatever the fields hold, so they must be null or valid: fresh memory has to go
    // through clearFields first. Nothing is allocated from here on, so the solution cannot be left
    // with arrays of different lengths.
    vmemFree(solution->indices);
    vmemFree(solution->lengths);
    vmemFree(solution->stepFlags);
    solution->indices = indices.release();
    solution->lengths = lengths.release();
    solution->stepFlags = flags.release();
    solution->capacity = capacity;
    solution->stepCount = count;
  }
};

void releaseSteps(vspringSolution *solution) {
  vmemFree(solution->indices);
  vmemFree(solution->lengths);
  vmemFree(solution->stepFlags);
  // The cleared fields keep a later release or moveInto from freeing the same arrays again.
  solution->indices = solution->lengths = nullptr;
  solution->stepFlags = nullptr;
  solution->stepCount = solution->capacity = 0;
}

void copySteps(const vspringSolution *source, vspringSolution *destination) {
  // The new arrays are complete before the destination's old ones are freed, so the steps survive
  // even when source and destination are the same solution. The capacity follows the step count,
  // not the capacity of the source.
  StepArrays arrays(source->stepCount);
  if (source->stepCount) {
    std::memcpy(arrays.indices.get(), source->indices, sizeof(int16_t) * source->stepCount);
    std::memcpy(arrays.lengths.get(), source->lengths, sizeof(int16_t) * source->stepCount);
    std::memcpy(arrays.flags.get(), source->stepFlags, source->stepCount);
  }
  arrays.moveInto(destination, source->stepCount);
  destination->itemCount = source->itemCount;
  // The stale marks are copied along with the steps.
  destination->flags = source->flags;
}

// ---- the stored form ------------------------------------------------------------------------

constexpr const char *kLoad = "vspringSolutionLoad";

int32_t readInteger(vresource resource, const vname *tag, int32_t absent) {
  int32_t value = absent;
  // Resets the value after a failed read, so the result does not depend on what the call left in
  // it.
  if (!vresourceTestGetInteger(resource, tag, &value)) value = absent;
  return value;
}

// The array under `tag` and its element count; 0 elements when absent.
uint32_t arrayOf(vresource resource, const vname *tag, vresource *array) {
  if (!vresourceTestGet(resource, tag, array)) return 0;
  if (vresourceGetType(resource, tag) != vresARRAY) raise(&vexArgClass, "a spring solution's steps are not an array", kLoad);
  return vresourceCount(*array);
}

// Checks the steps `read` gives (step n's index, length and flags) against
// the item count and gives them to the solution; refused steps raise
// Arg/Range under `procedure` and leave the solution as it was.
template <class Read>
void adoptSteps(vspringSolution *solution, int32_t itemCount, uint32_t count, const char *procedure, Read read) {
  // The count is narrowed to 16 bits at the end, so vspringMAX_ITEM_COUNT has to stay within that
  // range.
  if (itemCount < 0 || itemCount > vspringMAX_ITEM_COUNT)
    raise(&vexArgRangeClass, "a spring solution's item count is out of range", procedure);
  StepArrays arrays(count);
  for (uint32_t n = 0; n < count; ++n) {
    int32_t index, length, flags;
    read(n, &index, &length, &flags);
    // Only the upper bound is refused. Any negative index means the container and is stored as -1;
    // with an item count of 0 nothing but the container can be named.
    if (index >= itemCount)
      raise(&vexArgRangeClass, "a spring step names an item the solution was not made for", procedure);
    if (length < INT16_MIN || length > INT16_MAX)
      raise(&vexArgRangeClass, "a spring step's length is out of range", procedure);
    arrays.indices.get()[n] = static_cast<int16_t>(index < 0 ? -1 : index);
    arrays.lengths.get()[n] = static_cast<int16_t>(length);
    arrays.flags.get()[n] = static_cast<uint8_t>(flags & 0xFF);
  }
  // With this rule each stored chain is closed within the arrays. An empty set of steps has no
  // chain to close and is accepted.
  if (count && !(arrays.flags.get()[count - 1] & vspringCHAIN_END))
    raise(&vexArgRangeClass, "a spring solution's last step does not end a chain", procedure);
  // From here nothing can be refused, so the old steps may go. The stale marks are left as they
  // are.
  arrays.moveInto(solution, count);
  solution->itemCount = static_cast<int16_t>(itemCount);
}

// Reads the steps of either stored form.
void loadSteps(vspringSolution *solution, vresource resource) {
  internNames();
  const int32_t itemCount = readInteger(resource, names.itemCount, 0);
  vresource steps = 0;
  uint32_t count = 0;
  vresource indices = 0, lengths = 0, flags = 0;
  // The presence of the Steps entry alone tells the older form, one resource per step, from the
  // newer one with three parallel arrays.
  const bool older = vresourceTestGet(resource, names.steps, &steps) != 0;
  if (older) {
    count = arrayOf(resource, names.steps, &steps);
  } else {
    // A missing version counts as the oldest accepted one and passes.
    if (readInteger(resource, names.version, vspringOLDEST_VERSION) < vspringOLDEST_VERSION)
      raise(&vexArgClass, "a spring solution's version is older than its form", kLoad);
    count = arrayOf(resource, names.index, &indices);
    // An absent array counts as 0 elements: three absent arrays give an empty solution, while one
    // absent beside two filled ones is refused.
    if (arrayOf(resource, names.length, &lengths) != count || arrayOf(resource, names.flags, &flags) != count)
      raise(&vexArgRangeClass, "a spring solution's step arrays differ in length", kLoad);
  }
  adoptSteps(solution, itemCount, count, kLoad, [&](uint32_t n, int32_t *index, int32_t *length, int32_t *stepFlags) {
    if (!older) {
      *index = vresourceGetElementInteger(indices, n);
      *length = vresourceGetElementInteger(lengths, n);
      *stepFlags = vresourceGetElementInteger(flags, n);
      return;
    }
    vresource step = vresourceGetElement(steps, n);
    const int32_t word = readInteger(step, names.flags, 0);
    *length = readInteger(step, names.length, 0);
    // A step with its own index uses the whole word as flags, which adoptSteps cuts to eight bits.
    // Without one the word itself names the item: 0x005 gives item 5, and 0x403 gives the
    // container because bit 0x400 is set.
    if (vresourceTestGetInteger(step, names.index, index)) {
      *stepFlags = word;
    } else {
      // The item lives in the flags word, and the step has no flags.
      *index = (word & 0x400) ? -1 : (word & 0x1FF);
      *stepFlags = 0;
    }
  });
}

void storeIntegers(vresource resource, const vname *tag, uint32_t count, int (*element)(const vspringSolution *, uint32_t),
                   const vspringSolution *solution) {
  // An earlier store may have left an array of another length under this tag, so it is removed and
  // made anew for the current count.
  vresourceRemoveIfPresent(resource, tag);
  vresource array = vresourceCreateArray(resource, tag, vresINTEGER, count);
  for (uint32_t n = 0; n < count; ++n) vresourceSetElementInteger(array, n, element(solution, n));
}

// ---- class slots ------------------------------------------------------------------------------

// Fresh memory as a solution without steps or arrays.
void clearFields(vspringSolution *solution) {
  solution->flags = 0;
  solution->itemCount = 0;
  solution->stepCount = solution->capacity = 0;
  solution->indices = solution->lengths = nullptr;
  solution->stepFlags = nullptr;
}

void solutionInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  vspringSolution *solution = asSolution(instance);
  // The fields must be cleared before moveInto, which frees the pointers it finds there. The
  // arrays made here have the minimum capacity and no steps.
  clearFields(solution);
  StepArrays(0).moveInto(solution, 0);
}

void solutionDestroy(vinstance *instance) {
  // The steps go first, while the object still exists; the superclass's destroy slot comes last.
  releaseSteps(asSolution(instance));
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void solutionCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  copySteps(asSolution(source), asSolution(destination));
}

vobject *solutionCopyInit(vobject *source, vobject *memory) {
  vobject *result = vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(source, memory);
  vspringSolution *copy = asSolution(memory);
  // The copy must not free or share the arrays of the source, so its pointers are nulled before
  // copySteps puts new arrays in.
  clearFields(copy);
  copySteps(asSolution(source), copy);
  return result;
}

void solutionLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vspringSolution *solution = asSolution(memory);
  // Gives moveInto null pointers to free, and leaves the new solution without stale marks;
  // solutionStore does not write them.
  clearFields(solution);
  loadSteps(solution, resource);
}

void solutionStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  internNames();
  const vspringSolution *solution = asSolution(object);
  vresourceSetInteger(resource, names.itemCount, solution->itemCount);
  vresourceSetInteger(resource, names.version, vspringVERSION);
  storeIntegers(resource, names.index, solution->stepCount,
                [](const vspringSolution *s, uint32_t n) { return static_cast<int>(s->indices[n]); }, solution);
  storeIntegers(resource, names.length, solution->stepCount,
                [](const vspringSolution *s, uint32_t n) { return static_cast<int>(s->lengths[n]); }, solution);
  storeIntegers(resource, names.flags, solution->stepCount,
                [](const vspringSolution *s, uint32_t n) { return static_cast<int>(s->stepFlags[n]); }, solution);
  // loadSteps takes a Steps entry as the sign of the older form, so one left behind would hide the
  // arrays just written.
  vresourceRemoveIfPresent(resource, names.steps);
}

// ---- default arranger callbacks ---------------------------------------------------------------

void *noItem(void *, int) { return nullptr; }
void keepRect(void *, void *, const vrect *) {}
void emptyRect(void *, void *, vrect *rect) { *rect = vrect{0, 0, 0, 0}; }
// Serves as the default for both the minimum and the natural size.
void zeroSize(void *, void *, int *width, int *height) {
  *width = 0;
  *height = 0;
}
// Leaving width and height untouched grants the item exactly what was asked for.
void keepHint(void *, void *, int *, int *) {}
int noSpacing(void *, void *, void *, int) { return 0; }

// ---- the working data of a run ----------------------------------------------------------------

// Positions are kept wide through a run; rectangles are clamped to their
// 16-bit fields only when handed back to the items.
struct Record {
  // Null in the container's record; the spacing slot receives that null when a gap touches the
  // container.
  void *item;
  int64_t x, y, width, height;
  // The size last granted by the item, starting at its minimum. The item's rectangle is kept apart
  // from it in width and height.
  int64_t currentWidth, currentHeight;
  int minWidth, minHeight;
  int naturalWidth, naturalHeight;
  bool naturalFetched;
};

struct Step {
  uint8_t flags;
  // Signed way from this step's edge to the next step's edge, negative when it leads left or
  // towards smaller y. The runs do not read it for the last step of a chain.
  int64_t distance;
  Record *record;
  bool across;  // the next step is the other edge of the same item
};

bool isVertical(uint8_t flags) { return (flags & vspringVERTICAL) != 0; }
bool isFar(uint8_t flags) { return (flags & vspringMINUS) != 0; }

struct Run {
  vclass *arranger;
  void *client;
  const vspringSolution *solution;
  vmemGuard<Record> records;  // one per item, then the container's
  vmemGuard<Step> steps;
  uint32_t count;

  Record *container() const { return records.get() + solution->itemCount; }
  Record *recordOf(int index) const { return index < 0 ? container() : records.get() + index; }

  void naturalSize(Record *record) {
    // Several measured steps may cross the same item; the client is asked once per run and both
    // directions are kept.
    if (record->naturalFetched) return;
    int width = 0, height = 0;
    vclassGetSlot(arranger, vspringArrangerSLOT_NATURAL_SIZE)(client, record->item, &width, &height);
    record->naturalWidth = width;
    record->naturalHeight = height;
    record->naturalFetched = true;
  }

  // Makes the item records and the built steps; false when the client does
  // not hold as many items as the solution was made for.
  bool build(const vrect &rect) {
    const int items = solution->itemCount;
    // The zeroed memory gives the container a null item and marks no natural size as fetched.
    records.reset(static_cast<Record *>(vmemAllocZeroed(sizeof(Record) * (static_cast<size_t>(items) + 1))));
    for (int n = 0; n < items; ++n) {
      Record *record = records.get() + n;
      record->item = vclassGetSlot(arranger, vspringArrangerSLOT_ITEM_AT)(client, n);
      // Ends before any step is built; both runs then return with the stale marks still set.
      if (!record->item) return false;
      vrect r{0, 0, 0, 0};
      vclassGetSlot(arranger, vspringArrangerSLOT_GET_RECT)(client, record->item, &r);
      record->x = r.x;
      record->y = r.y;
      record->width = r.width;
      record->height = r.height;
      int width = 0, height = 0;
      vclassGetSlot(arranger, vspringArrangerSLOT_MIN_SIZE)(client, record->item, &width, &height);
      record->minWidth = width;
      record->minHeight = height;
      // Until a chain has asked the item, its minimum stands for the granted size, so the first
      // size hint gets the minimum for the other direction.
      record->currentWidth = width;
      record->currentHeight = height;
    }
    Record *box = container();
    box->x = rect.x;
    box->y = rect.y;
    box->width = rect.width;
    box->height = rect.height;

    count = solution->stepCount;
    // Asks for one step when there are none, so that the allocation is never of size zero.
    steps.reset(static_cast<Step *>(vmemAlloc(sizeof(Step) * (count ? count : 1))));
    for (uint32_t i = 0; i < count; ++i) {
      Step &step = steps.get()[i];
      step.flags = solution->stepFlags[i];
      step.record = recordOf(solution->indices[i]);
      step.distance = solution->lengths[i];
      // The container is no item: two of its edges in a row are a gap.
      step.across = i + 1 < count && solution->indices[i] >= 0 && solution->indices[i] == solution->indices[i + 1];
      // builtDistance needs the record and the across mark, so it runs after both are set. The
      // very last step has no next edge and keeps its stored length.
      if (i + 1 < count) step.distance = builtDistance(i);
    }
    return true;
  }

  int64_t builtDistance(uint32_t i) {
    const uint8_t flags = solution->stepFlags[i];
    const bool vertical = isVertical(flags), far = isFar(flags);
    Step &step = steps.get()[i];
    Record *record = step.record;
    int64_t distance = solution->lengths[i];
    if (flags & vspringMEASURED) {
      if (step.across) {
        // The natural size replaces the stored length. It is negated when the step starts at the
        // far edge, because the walk then leads back to the near one.
        naturalSize(record);
        distance = vertical ? record->naturalHeight : record->naturalWidth;
        if (far) distance = -distance;
      } else {
        // Describes the gap to the client: its direction, and for each of the two edges whether it
        // is a far one.
        const int side = (vertical ? vspringSIDE_VERTICAL : 0) | (far ? vspringSIDE_FIRST_FAR : 0) |
                         (isFar(solution->stepFlags[i + 1]) ? vspringSIDE_SECOND_FAR : 0);
        const int64_t spacing = vclassGetSlot(arranger, vspringArrangerSLOT_SPACING)(
            client, record->item, recordOf(solution->indices[i + 1])->item, side);
        // A spacing of 8 gives 8 from the container's near edge and -8 from its far edge. From an
        // item the signs are the opposite, unless the step is marked reversed.
        if (solution->indices[i] < 0) {
          // From the container the gap leads inward.
          distance = far ? -spacing : spacing;
        } else {
          // From an item it leads outward.
          distance = far ? spacing : -spacing;
          if (flags & vspringREVERSED) distance = -distance;
        }
      }
    }
    // An item not on a spring never falls below its minimum: length 20 with minimum 30 gives 30,
    // and -20 from the far edge gives -30. Items on springs are left alone here, since their share
    // of the slack is still to come.
    if (step.across && !(flags & vspringSPRING)) {
      const int64_t minimum = vertical ? record->minHeight : record->minWidth;
      const int64_t extent = std::max(far ? -distance : distance, minimum);
      distance = far ? -extent : extent;
    }
    return distance;
  }

  // The last step of the chain that starts at `first`: its chain-end step
  // (the last step when a solution made in code has none).
  uint32_t chainEnd(uint32_t first) const {
    uint32_t end = first;
    while (end + 1 < count && !(steps.get()[end].flags & vspringCHAIN_END)) ++end;
    return end;
  }
};

int64_t &coordinate(Record *record, bool vertical) { return vertical ? record->y : record->x; }
int64_t &extentOf(Record *record, bool vertical) { return vertical ? record->height : record->width; }

int64_t edgeOf(const Step &step) {
  const bool vertical = isVertical(step.flags);
  return coordinate(step.record, vertical) + (isFar(step.flags) ? extentOf(step.record, vertical) : 0);
}

// Puts the step's edge at `position`: a near edge moves keeping the far edge
// where it is, a far edge changes the extent.
void placeEdge(const Step &step, int64_t position) {
  const bool vertical = isVertical(step.flags);
  int64_t &origin = coordinate(step.record, vertical);
  int64_t &extent = extentOf(step.record, vertical);
  // For an item at 0 with width 30, placing the near edge at 10 leaves width 20, and placing the
  // far edge at 40 then makes it 30 again.
  if (isFar(step.flags)) {
    extent = position - origin;
  } else {
    // The extent has to be computed before the origin is overwritten, as it needs the old far
    // edge.
    extent = origin + extent - position;
    origin = position;
  }
}

int clampToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }
int16_t clampCoordinate(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }
// A negative extent, left when edges have crossed, becomes 0.
int16_t clampSize(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, 0, INT16_MAX)); }

// Asks the item across `step` for its size with the extent `extent` along
// the chain; the granted extent becomes the item's current one and is
// answered with the sign of the edge.
int64_t askItem(Run &run, const Step &step, int64_t extent) {
  const bool vertical = isVertical(step.flags), far = isFar(step.flags);
  Record *record = step.record;
  // Removes the sign of the walk, so the minimum and the client work with a plain extent; the sign
  // is put back on return.
  if (far) extent = -extent;
  int width, height;
  if (vertical) {
    // The other direction goes in with the size granted so far. The order of the chains therefore
    // matters: a vertical chain after a horizontal one asks for the height at the width already
    // granted.
    width = clampToInt(record->currentWidth);
    height = clampToInt(std::max<int64_t>(extent, record->minHeight));
  } else {
    width = clampToInt(std::max<int64_t>(extent, record->minWidth));
    height = clampToInt(record->currentHeight);
  }
  vclassGetSlot(run.arranger, vspringArrangerSLOT_SIZE_HINT)(run.client, record->item, &width, &height);
  // The answer is taken as it is, even below the minimum, and the slack of the chain absorbs the
  // difference.
  int64_t granted = vertical ? height : width;
  (vertical ? record->currentHeight : record->currentWidth) = granted;
  return far ? -granted : granted;
}

void arrangeChain(Run &run, uint32_t first, uint32_t end) {
  Step *steps = run.steps.get();
  const int64_t start = edgeOf(steps[first]);
  int64_t sum = 0, springs = 0;
  for (uint32_t i = first; i < end; ++i) {
    sum += steps[i].distance;
    if (steps[i].flags & vspringSPRING) ++springs;
  }
  // What the fixed distances leave open between the two end edges; negative when the chain is too
  // long. In a container 100 wide, a gap of 10, an item of 30 and a spring gap of length 0 leave
  // 60.
  int64_t slack = edgeOf(steps[end]) - sum - start;
  // Items that do not stretch take what they grant.
  for (uint32_t i = first; i < end; ++i)
    if (steps[i].across && !(steps[i].flags & vspringSPRING))
      slack += steps[i].distance - askItem(run, steps[i], steps[i].distance);
  // Items on springs take a share first; the gaps share what is left.
  int64_t share = 0, remainder = 0;
  if (springs > 0) {
    // The share is fixed before the items are asked, while the slack follows what each one grants.
    // Whatever an item refuses, and the remainder of this division, is left for the gaps.
    share = slack / springs;
    for (uint32_t i = first; i < end; ++i)
      if (steps[i].across && (steps[i].flags & vspringSPRING)) {
        slack += steps[i].distance - askItem(run, steps[i], steps[i].distance + share);
        // After the loop springs counts only the gaps. If none remain, the rest of the slack is
        // not handed out.
        --springs;
      }
    if (springs > 0) {
      share = slack / springs;
      // The remainder has the sign of the slack, so the placement below spreads it in either
      // direction.
      remainder = slack % springs;
    }
  }
  int64_t position = start, accumulated = 0;
  for (uint32_t i = first; i < end; ++i) {
    const Step &step = steps[i];
    if (step.across) {
      const bool vertical = isVertical(step.flags);
      // Each crossed item was asked in one of the two loops above, so this is the size granted in
      // this chain and not the step's distance.
      const int64_t extent = vertical ? step.record->currentHeight : step.record->currentWidth;
      position += isFar(step.flags) ? -extent : extent;
    } else {
      position += step.distance;
      if ((step.flags & vspringSPRING) && springs > 0) {
        position += share;
        // Spreads the remainder one unit at a time: slack 7 over 3 gaps gives share 2 and
        // remainder 1, and the gaps become 2, 2 and 3. Slack -7 gives -2, -2 and -3.
        accumulated += remainder;
        if (accumulated >= springs) {
          ++position;
          accumulated -= springs;
        } else if (remainder < 0 && accumulated <= -springs) {
          --position;
          accumulated += springs;
        }
      }
    }
    // The end edge is the fixed point the slack was measured against, so it is not moved.
    if (i + 1 != end) placeEdge(steps[i + 1], position);
  }
}

// ---- exact terms ----------------------------------------------------------------------------------

// (c + k * s) / d, s the container extent; d stays positive.
struct Term {
  // Three integers keep the value exact, so dividing by the number of springs loses nothing before
  // solve. For example, half of what 40 leaves of the container is c -40, k 1, d 2.
  int64_t c, k, d;
};

constexpr const char *kDetermine = "vspringSolutionDetermineSize";

[[noreturn]] void overflow() { raise(&vexArgRangeClass, "a spring layout term does not fit 64 bits", kDetermine); }

// The three checked operations raise instead of wrapping, since a wrapped term would yield a wrong
// size without any sign of it.
int64_t mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) overflow();
  return r;
}
int64_t add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) overflow();
  return r;
}
int64_t sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) overflow();
  return r;
}
// Negates in unsigned arithmetic, because the smallest 64-bit integer has no positive counterpart.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }
// Euclid's greatest common divisor in its binary form (shifts and
// subtractions instead of divisions: it runs for every term operation).
uint64_t gcd(uint64_t a, uint64_t b) {
  // Zero has to be dealt with first: counting the trailing zeros of 0 is undefined.
  if (a == 0) return b;
  if (b == 0) return a;
  // Holds the common factors of two, which are put back at the end. For 12 and 18 it is 1; the odd
  // parts 3 and 9 lead to 3, and the shift makes that 6.
  const int shift = __builtin_ctzll(a | b);
  a >>= __builtin_ctzll(a);
  do {
    b >>= __builtin_ctzll(b);
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b);
  return a << shift;
}

Term reduced(Term t) {
  // A denominator of 1 leaves nothing to cancel.
  if (t.d == 1) return t;
  // The denominator and the factor of s stay small: most terms end here.
  uint64_t g = gcd(magnitude(t.d), magnitude(t.k));
  if (g == 1) return t;
  g = gcd(g, magnitude(t.c));
  if (g > 1) {
    // Divides the magnitude and then restores the sign. As g is at least 2, even the magnitude of
    // the smallest integer fits again afterwards.
    const auto divide = [g](int64_t v) {
      return v < 0 ? -static_cast<int64_t>(magnitude(v) / g) : static_cast<int64_t>(magnitude(v) / g);
    };
    t = {divide(t.c), divide(t.k), divide(t.d)};
  }
  return t;
}

Term plus(Term a, Term b) {
  // Equal denominators need no products, which keeps the numbers small and overflow further away.
  if (a.d == b.d) return reduced({add(a.c, b.c), add(a.k, b.k), a.d});
  return reduced({add(mul(a.c, b.d), mul(b.c, a.d)), add(mul(a.k, b.d), mul(b.k, a.d)), mul(a.d, b.d)});
}
Term minus(Term a, Term b) {
  if (a.d == b.d) return reduced({sub(a.c, b.c), sub(a.k, b.k), a.d});
  return reduced({sub(mul(a.c, b.d), mul(b.c, a.d)), sub(mul(a.k, b.d), mul(b.k, a.d)), mul(a.d, b.d)});
}
// Adding a multiple of d changes no common divisor with d: a reduced term
// stays reduced.
Term plusInteger(Term a, int64_t v) { return {add(a.c, mul(v, a.d)), a.k, a.d}; }
// The divisor must be positive to keep d positive; chain passes its number of springs, after
// testing that there are some.
Term dividedBy(Term a, int64_t n) { return reduced({a.c, a.k, mul(a.d, n)}); }

// The s at which the term reaches v, truncating toward zero; 0 when it does
// not depend on s.
int64_t solve(Term t, int64_t v) {
  if (t.k == 0) return 0;
  // Solves (c + k * s) / d = v for s: with c -40, k 1, d 2 and v 30 it is (60 + 40) / 1, or 100.
  return sub(mul(v, t.d), t.c) / t.k;
}

// An item's edges as terms: its near and far edge across and up. The far
// edge is kept rather than the extent: placing a near edge keeps the far one
// where it is, placing a far edge sets it, so neither needs arithmetic.
struct TermRecord {
  Term edges[2][2];  // [vertical][far]
};

struct Sizing {
  Run &run;
  vmemGuard<TermRecord> terms;
  int64_t width = 0, height = 0;

  Term &edgeOf(const Step &step) const {
    // Terms and records are parallel arrays, so a record's offset also finds its terms, the
    // container's at the end included.
    TermRecord *record = terms.get() + (step.record - run.records.get());
    return record->edges[isVertical(step.flags)][isFar(step.flags)];
  }

  void need(bool vertical, int64_t extent) {
    int64_t &result = vertical ? height : width;
    // Each demand can only raise the result, which starts at 0, so negative solutions drop out.
    result = std::max(result, extent);
  }

  void chain(uint32_t first, uint32_t end) {
    const Step *steps = run.steps.get();
    const bool vertical = isVertical(steps[first].flags);
    Term position = edgeOf(steps[first]);
    int64_t sum = 0, springs = 0;
    for (uint32_t i = first; i < end; ++i) {
      sum = add(sum, steps[i].distance);
      if (steps[i].flags & vspringSPRING) ++springs;
    }
    Term share{0, 0, 1};
    if (springs > 0) {
      // The share of one spring as a term in s. Unlike arrangeChain, every spring gets the same
      // share, and no item is asked for a size hint.
      share = dividedBy(plusInteger(minus(edgeOf(steps[end]), position), -sum), springs);
      // Demands the s at which the springs are neither stretched nor squeezed: fixed distances of
      // 40 between the container's edges demand 40. A chain without springs makes no demand.
      need(vertical, solve(share, 0));
    }
    for (uint32_t i = first; i < end; ++i) {
      const Step &step = steps[i];
      position = plusInteger(position, step.distance);
      if (step.flags & vspringSPRING) position = plus(position, share);
      if (step.across) {
        const bool far = isFar(step.flags);
        const int64_t extent = far ? -step.distance : step.distance;
        const int64_t minimum = isVertical(step.flags) ? step.record->minHeight : step.record->minWidth;
        // Only items on springs can be short here, as builtDistance raised the others. An item of
        // length 0 and minimum 30 between gaps of 10 has the share s - 20, which reaches 30 at s =
        // 50.
        if (extent < minimum) need(vertical, solve(share, far ? extent - minimum : minimum - extent));
      }
      // Later chains start from or aim at these terms, so they must be written in chain order,
      // just as arrangeChain places its edges.
      if (i + 1 != end) edgeOf(steps[i + 1]) = position;
    }
  }
};

// Runs `body` over each chain of the built steps.
template <class Body>
void forEachChain(const Run &run, Body body) {
  for (uint32_t first = 0; first < run.count;) {
    const uint32_t end = run.chainEnd(first);
    body(first, end);
    first = end + 1;
  }
}

}  // namespace

// ---- classes ------------------------------------------------------------------------------------

vclass *vspringSolutionGetClass(void) {
  // Called for its effect alone: the arranger class is there once the solution class has been
  // asked for.
  vspringArrangerGetClass();
  return vclassBuildOnce(&solutionClass, vobjectGetClass, vobjectRECORD_SIZE, sizeof(vspringSolution),
                         "vspringSolution", [](vclass *) { internNames(); },
                         vobjectStoredSlots({solutionInit, solutionDestroy, solutionCopy, solutionCopyInit,
                                             solutionLoadInit, solutionStore}));
}

vclass *vspringArrangerGetClass(void) {
  // An arranger is just a set of slots with instance size 0; the data behind them comes from the
  // client pointer handed to each call.
  return vclassBuildOnce(&arrangerClass, vclassGetRootClass, vspringArrangerRECORD_SIZE, 0, "vspringArrangerClass",
                         [](vclass *) { internNames(); }, vclassSlot(vspringArrangerSLOT_ITEM_AT, noItem),
                         vclassSlot(vspringArrangerSLOT_SET_RECT, keepRect),
                         vclassSlot(vspringArrangerSLOT_GET_RECT, emptyRect),
                         vclassSlot(vspringArrangerSLOT_MIN_SIZE, zeroSize),
                         vclassSlot(vspringArrangerSLOT_NATURAL_SIZE, zeroSize),
                         vclassSlot(vspringArrangerSLOT_SIZE_HINT, keepHint),
                         vclassSlot(vspringArrangerSLOT_SPACING, noSpacing));
}

// ---- solutions ----------------------------------------------------------------------------------

vspringSolution *vspringSolutionCreate(void) {
  return asSolution(vinstanceCreate(vspringSolutionGetClass()));
}

void vspringSolutionDestroy(vspringSolution *solution) {
  checkSolution(solution, "vspringSolutionDestroy");
  vinstanceDestroy(&solution->object.instance);
}

vspringSolution *vspringSolutionLoadNew(vresource resource) {
  vclass *cls = vspringSolutionGetClass();
  // Pool memory that goes back to the pool when the load raises.
  struct Memory {
    vclass *cls;
    void *block;
    ~Memory() {
      if (block) vclassFreeInstanceMemory(cls, block);
    }
  } memory{cls, vclassAllocInstanceMemory(cls)};
  vspringSolution *solution = asSolution(memory.block);
  // The class has to be in place before the load, which works on an object and not on bare memory.
  solution->object.instance.isa = cls;
  vobjectLoadInit(&solution->object, resource);
  // Hands the block to the caller; the guard's destructor then finds null and frees nothing.
  memory.block = nullptr;
  return solution;
}

vspringSolution *vspringSolutionLoad(vresource resource) {
  if (vobject *stored = vobjectLoadIfClassNamed(resource, vspringSolutionGetClass(),
                                                "stored object is not a spring solution", kLoad))
    return asSolution(stored);
  return vspringSolutionLoadNew(resource);
}

void vspringSolutionSetSteps(vspringSolution *solution, int itemCount, uint32_t count,
                             const vspringStepValues *steps) {
  checkSolution(solution, "vspringSolutionSetSteps");
  adoptSteps(solution, itemCount, count, "vspringSolutionSetSteps",
             [steps](uint32_t n, int32_t *index, int32_t *length, int32_t *flags) {
               *index = steps[n].index;
               *length = steps[n].length;
               *flags = steps[n].flags;
             });
}

void vspringSolutionStore(vspringSolution *solution, vresource resource) {
  checkSolution(solution, "vspringSolutionStore");
  vobjectStore(&solution->object, resource);
}

int vspringSolutionGetItemCount(const vspringSolution *solution) {
  checkSolution(solution, "vspringSolutionGetItemCount");
  return solution->itemCount;
}

uint32_t vspringSolutionGetStepCount(const vspringSolution *solution) {
  checkSolution(solution, "vspringSolutionGetStepCount");
  return solution->stepCount;
}

void vspringSolutionGetStep(const vspringSolution *solution, uint32_t n, int *index, int *length, int *flags) {
  checkSolution(solution, "vspringSolutionGetStep");
  // A step naming the container is answered with index -1.
  if (n >= solution->stepCount)
    _vexGenerate(&vexArgRangeClass, vexSetProcedureName, "vspringSolutionGetStep", vexSetArgPosition, 2, vexEND);
  *index = solution->indices[n];
  *length = solution->lengths[n];
  *flags = solution->stepFlags[n];
}

void vspringSolutionMarkStale(vspringSolution *solution, uint16_t marks) {
  checkSolution(solution, "vspringSolutionMarkStale");
  // Marks add up until a run that could build its records clears them.
  solution->flags |= marks;
}

uint16_t vspringSolutionGetStaleMarks(const vspringSolution *solution) {
  checkSolution(solution, "vspringSolutionGetStaleMarks");
  return solution->flags;
}

// ---- runs ---------------------------------------------------------------------------------------

void vspringSolutionArrange(vclass *arranger, void *client, vspringSolution *solution, const vrect *container) {
  checkSolution(solution, "vspringSolutionArrange");
  Run run{arranger, client, solution, vmemGuard<Record>(), vmemGuard<Step>(), 0};
  if (!run.build(*container)) return;
  // Cleared once build has succeeded, so a run given up for missing items leaves the marks for the
  // next one.
  solution->flags = 0;
  forEachChain(run, [&run](uint32_t first, uint32_t end) { arrangeChain(run, first, end); });
  // The items hear of their rectangles after the last chain, so none of them sees a position that
  // a later chain still changes. Items no step names get their old rectangle back.
  for (int n = 0; n < solution->itemCount; ++n) {
    const Record &record = run.records.get()[n];
    const vrect rect{clampCoordinate(record.x), clampCoordinate(record.y), clampSize(record.width),
                     clampSize(record.height)};
    vclassGetSlot(arranger, vspringArrangerSLOT_SET_RECT)(client, record.item, &rect);
  }
}

void vspringSolutionDetermineSize(vclass *arranger, void *client, vspringSolution *solution, int *width, int *height) {
  checkSolution(solution, "vspringSolutionDetermineSize");
  *width = *height = 0;
  Run run{arranger, client, solution, vmemGuard<Record>(), vmemGuard<Step>(), 0};
  // Sizing does not read the container's rectangle, as its extent is the unknown s, so an empty
  // one is enough for build.
  const vrect none{0, 0, 0, 0};
  if (!run.build(none)) return;
  solution->flags = 0;
  const size_t records = static_cast<size_t>(solution->itemCount) + 1;
  Sizing sizing{run, vmemGuard<TermRecord>(static_cast<TermRecord *>(vmemAlloc(sizeof(TermRecord) * records)))};
  // Each edge starts at 0 whatever the item's present rectangle, so the result depends on the
  // steps and sizes and not on where the items stand.
  for (size_t n = 0; n < records; ++n)
    for (auto &direction : sizing.terms.get()[n].edges) direction[0] = direction[1] = Term{0, 0, 1};
  // The container stands at 0, 0 and is s wide and high.
  for (auto &direction : sizing.terms.get()[solution->itemCount].edges) direction[1] = Term{0, 1, 1};
  forEachChain(run, [&sizing](uint32_t first, uint32_t end) { sizing.chain(first, end); });
  // Checked before the conversion, so a size too large raises while both results still hold 0.
  if (sizing.width > INT_MAX || sizing.height > INT_MAX)
    raise(&vexArgRangeClass, "a spring layout needs a size beyond the integers", kDetermine);
  *width = static_cast<int>(sizing.width);
  *height = static_cast<int>(sizing.height);
}
