// The toolkit palette's range list: pairs (free length, used length) that
// describe the palette from index 0 upwards as alternating free and used
// runs. Blocks are placed first-fit at an alignment; a freed block joins the
// free runs beside it, so the list never holds an empty pair.
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "window/gdi/vcolormsw.h"

namespace {

typedef int32_t Pair[2];

// Room for one more pair, doubling the capacity when full.
void reserve(vcolorMSWState &s) {
  if (s.rangeLength < s.rangeCapacity) return;
  int capacity = s.rangeCapacity ? 2 * s.rangeCapacity : 4;
  s.ranges = static_cast<Pair *>(vmemRealloc(s.ranges, sizeof(Pair) * static_cast<size_t>(capacity)));
  s.rangeCapacity = capacity;
}

void insertPair(vcolorMSWState &s, int at, int32_t freeLength, int32_t usedLength) {
  reserve(s);
  std::memmove(s.ranges + at + 1, s.ranges + at, sizeof(Pair) * static_cast<size_t>(s.rangeLength - at));
  s.ranges[at][0] = freeLength;
  s.ranges[at][1] = usedLength;
  ++s.rangeLength;
}

void removePair(vcolorMSWState &s, int at) {
  std::memmove(s.ranges + at, s.ranges + at + 1, sizeof(Pair) * static_cast<size_t>(s.rangeLength - at - 1));
  --s.rangeLength;
}

[[noreturn]] void badRange(void) {
  _vexGenerate(&vexArgClass, vexSetMessage, "trying to free bad color range", vexSetProcedureName,
               "_vcolorMSWFreeRange", vexEND);
}

}  // namespace

int _vcolorMSWAllocRange(int count, int alignment, int *start, int *gap) {
  if (count < 1 || alignment < 1)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "bad color range request", vexSetProcedureName,
                 "_vcolorMSWAllocRange", vexEND);
  vcolorMSWState &s = *_vcolorMSWGetState();
  int64_t index = 0;
  for (int i = 0; i < s.rangeLength; ++i) {
    const int32_t freeLength = s.ranges[i][0], usedLength = s.ranges[i][1];
    const int64_t skip = (alignment - index % alignment) % alignment;
    if (freeLength >= count + skip) {
      const int32_t before = static_cast<int32_t>(skip);
      const int32_t after = freeLength - before - count;
      if (before == 0 && after == 0) {
        // The block fills the run: the used runs on either side become one.
        if (i == 0) {
          s.ranges[0][0] = 0;
          s.ranges[0][1] = count + usedLength;
        } else {
          s.ranges[i - 1][1] += count + usedLength;
          removePair(s, i);
        }
      } else if (before == 0) {
        // At the start of the run: it joins the used run before.
        if (i == 0) {
          s.ranges[0][0] = after;
          insertPair(s, 0, 0, count);
        } else {
          s.ranges[i - 1][1] += count;
          s.ranges[i][0] = after;
        }
      } else if (after == 0) {
        // At the end of the run: it joins the used run after.
        s.ranges[i][0] = before;
        s.ranges[i][1] = count + usedLength;
      } else {
        s.ranges[i][0] = before;
        s.ranges[i][1] = count;
        insertPair(s, i + 1, after, usedLength);
      }
      *start = static_cast<int>(index + skip);
      *gap = before;
      return 1;
    }
    index += static_cast<int64_t>(freeLength) + usedLength;
  }
  return 0;
}

void _vcolorMSWFreeRange(int start, int count) {
  vcolorMSWState &s = *_vcolorMSWGetState();
  if (count < 1 || start < 0) badRange();
  int64_t index = 0;
  const int64_t end = static_cast<int64_t>(start) + count;
  for (int i = 0; i < s.rangeLength; ++i) {
    const int64_t usedStart = index + s.ranges[i][0];
    const int64_t usedEnd = usedStart + s.ranges[i][1];
    if (start < usedEnd) {
      // The block must lie wholly inside this used run.
      if (start < usedStart || end > usedEnd) badRange();
      const bool atStart = start == usedStart, atEnd = end == usedEnd;
      const bool last = i + 1 == s.rangeLength;
      if (atStart && atEnd) {
        // A whole used run: the free runs on either side become one.
        if (last) {
          s.ranges[i][0] += count;
          s.ranges[i][1] = 0;
        } else {
          s.ranges[i + 1][0] += s.ranges[i][0] + count;
          removePair(s, i);
        }
      } else if (atStart) {
        s.ranges[i][0] += count;
        s.ranges[i][1] -= count;
      } else if (atEnd) {
        s.ranges[i][1] -= count;
        if (last)
          insertPair(s, i + 1, count, 0);
        else
          s.ranges[i + 1][0] += count;
      } else {
        const int32_t after = static_cast<int32_t>(usedEnd - end);
        s.ranges[i][1] = static_cast<int32_t>(start - usedStart);
        insertPair(s, i + 1, count, after);
      }
      return;
    }
    index = usedEnd;
  }
  badRange();
}
