// Value cells: integer cells by kind, alignments and the Compound layout.
#include "session/values/vdatatagcell.h"

#include <algorithm>

#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap.h"

size_t vdatatagIntegerWidth(int kind) {
  switch (kind) {
    case vdatatagCHARACTER:
    case vdatatagBYTE:
    case vdatatagUNSIGNED_BYTE:
      return 1;
    case vdatatagSHORT:
    case vdatatagUNSIGNED_SHORT:
      return 2;
    case vdatatagBOOLEAN:
    case vdatatagINTEGER:
    case vdatatagUNSIGNED_INTEGER:
    case vdatatagFIXED:
      return 4;
    default:
      return 0;
  }
}

int32_t vdatatagCellGetInteger(int kind, const void *cell) {
  switch (kind) {
    case vdatatagBYTE:
      return vdatatagCellGet<int8_t>(cell);
    case vdatatagCHARACTER:
    case vdatatagUNSIGNED_BYTE:
      return vdatatagCellGet<uint8_t>(cell);
    case vdatatagSHORT:
      return vdatatagCellGet<int16_t>(cell);
    case vdatatagUNSIGNED_SHORT:
      return vdatatagCellGet<uint16_t>(cell);
    default:
      return vdatatagCellGet<int32_t>(cell);
  }
}

void vdatatagCellPutInteger(int kind, void *cell, int32_t value) {
  switch (vdatatagIntegerWidth(kind)) {
    case 1:
      vdatatagCellPut(cell, static_cast<uint8_t>(value));
      break;
    case 2:
      vdatatagCellPut(cell, static_cast<uint16_t>(value));
      break;
    default:
      vdatatagCellPut(cell, value);
      break;
  }
}

size_t vdatatagGetAlignment(vdatatag *datatag) {
  int kind = vdatatagGetKind(datatag);
  switch (kind) {
    case vdatatagCHARACTER:
    case vdatatagBYTE:
    case vdatatagUNSIGNED_BYTE:
    case vdatatagOPAQUE:
    case vdatatagLIST:
    case vdatatagSIZED_OPAQUE:
      return 1;
    case vdatatagSHORT:
    case vdatatagUNSIGNED_SHORT:
      return 2;
    case vdatatagBOOLEAN:
    case vdatatagINTEGER:
    case vdatatagUNSIGNED_INTEGER:
    case vdatatagLONGLONG:
    case vdatatagUNSIGNED_LONGLONG:
    case vdatatagFIXED:
    case vdatatagSINGLE_FLOAT:
    case vdatatagARRAY:
      return 4;
    case vdatatagDOUBLE_FLOAT:
      return alignof(double);
    case vdatatagSTRING:
    case vdatatagTAG:
    case vdatatagDATATAG:
    case vdatatagSCRAP:
    case vdatatagPOINTER:
      return alignof(void *);
    case vdatatagDICTIONARY:
      return alignof(vdict);
    case vdatatagSIZED_ARRAY: {
      vdatatag *element = vdatatagGetSizedArrayElement(datatag);
      return element ? vdatatagGetAlignment(element) : 1;
    }
    case vdatatagCOMPOUND:
      return _vdatatagListGetAlignment(vdatatagGetCompoundMembers(datatag));
    case vdatatagUNION:
      return _vdatatagGetMembersAlignment(datatag);
    default:
      return 1;
  }
}

size_t _vdatatagListGetAlignment(const vdatataglist *list) {
  size_t largest = 1;
  for (vdatatag **member = list->start; member != list->end; ++member)
    largest = std::max(largest, vdatatagGetAlignment(*member));
  return largest;
}

size_t _vdatatagGetMembersAlignment(vdatatag *datatag) {
  size_t largest = 1;
  vdatatagIterator iterator;
  vdatatagIterInit(&iterator, datatag);
  while (vdatatagIterNext(&iterator)) {
    vdatatag *member = vdatatagIterGet(&iterator);
    if (member) largest = std::max(largest, vdatatagGetAlignment(member));
  }
  return largest;
}

size_t vdatatagGetCompoundSize(const vdatataglist *members) {
  size_t offset = 0;
  size_t size = 0;
  for (vdatatag **member = members->start; member != members->end; ++member) {
    offset = vdatatagNextOffset(offset, size, vdatatagGetAlignment(*member));
    size = _vdatatagGetValueSize(*member);
  }
  return vdatatagNextOffset(offset, size, _vdatatagListGetAlignment(members));
}
